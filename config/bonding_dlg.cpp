/*
 * Builds the bonding dialog's grid of radio cells in code and keeps it in step with the
 * px::BondingGridModel m_grid. The grid has a title row, then one row per interface with a cell
 * for Standalone and for each trunk group, then a blank row. A cell's click goes to the model's
 * Click, and when that reports a change, ShowSelection copies the model's Selected state into
 * every cell. The groups' mode choices are set from *m_modes when the dialog initialises and
 * written back only by OK.
 */
#include "config/bonding_dlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"

BondingTitle::BondingTitle(wxWindow* parent, const wxString& title, bool withChoice, bool grey)
    : wxPanel(parent) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(new wxStaticText(this, wxID_ANY, title), 0, wxALL, 4);
    if (withChoice) {
        m_choice = new wxChoice(this, wxID_ANY);
        for (const px::CodedEntry& e : px::BondingModeEntries())
            m_choice->Append(wxGetTranslation(e.label));
        m_choice->SetSelection(0);
        box->Add(m_choice, 0, wxALL | wxEXPAND, 4);
        NameControlsByLabels(this);  // the choice after its title
    }
    // The grey background is set only for the header cells the dialog asks for.
    if (grey)
        SetBackgroundColour(wxColour("GREY"));
    SetSizer(box);
}

MyRadioButton::MyRadioButton(wxWindow* parent) : wxPanel(parent) {
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    // The hidden button starts a radio group within this panel alone, so selecting it clears this
    // cell's visible button without touching other cells. It starts selected, so a new cell shows
    // clear.
    m_hidden = new wxRadioButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxRB_GROUP);
    m_visible = new wxRadioButton(this, wxID_ANY, wxEmptyString);
    m_hidden->Hide();
    m_hidden->SetValue(true);
    box->Add(m_hidden);
    box->Add(m_visible, 0, wxALL | wxALIGN_CENTRE_VERTICAL, 6);
    SetSizer(box);
}

CNetworkInterfaceBondingSetupDlg::CNetworkInterfaceBondingSetupDlg(unsigned interfaces,
                                                                   std::vector<int>* pairs,
                                                                   std::vector<int>* modes)
    : m_grid(interfaces, pairs), m_pairs(pairs), m_modes(modes) {
    // The grid depends on the interface count, so it is built here rather
    // than loaded from a layout.
    Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE, "dialog");
    const int g = m_grid.Groups();
    // Rows are the title row, one per interface and a blank row; columns are interface names,
    // Standalone and g groups. For example, 4 interfaces and 2 groups give 6 rows of 4.
    auto* grid = new wxFlexGridSizer(static_cast<int>(interfaces) + 2, g + 2, 2, 2);
    grid->Add(new BondingTitle(this, _("Interface"), false, true), 0, wxEXPAND);
    grid->Add(new BondingTitle(this, _("Standalone"), false, true), 0, wxEXPAND);
    // A cell's radio button is named by its row and column: "Ethernet 2,
    // Trunking Group 1".
    std::vector<wxString> columns = {_("Standalone")};
    for (int k = 1; k <= g; ++k) {
        columns.push_back(FillTextFields(_("Trunking Group %d"), {wxString::Format("%d", k)}));
        auto* title = new BondingTitle(this, columns.back(), true, true);
        m_choices.push_back(title->GetChoice());
        grid->Add(title, 0, wxEXPAND);
    }
    for (unsigned i = 0; i < interfaces; ++i) {
        const wxString row = FillTextFields(_("Ethernet %s"), {wxString::Format("%u", i + 1)});
        grid->Add(new BondingTitle(this, row, false, false), 0, wxEXPAND);
        for (int c = 0; c <= g; ++c) {
            auto* cell = new MyRadioButton(this);
            SetAccessibleName(cell->Visible(), row + ", " + columns[static_cast<size_t>(c)]);
            // Cells are numbered row by row, g+1 per interface. With g = 2, Ethernet 2's Trunking
            // Group 1 cell is 1*3+1 = 4. The lambda captures that number by value.
            int index = static_cast<int>(m_visible.size());
            m_visible.push_back(cell->Visible());
            m_hidden.push_back(cell->Hidden());
            cell->Visible()->Bind(wxEVT_RADIOBUTTON,
                                  [this, index](wxCommandEvent&) { ClickCell(index); });
            grid->Add(cell, 0, wxALIGN_CENTRE);
        }
    }
    // These g+2 empty texts fill the final grid row.
    for (int c = 0; c < g + 2; ++c)
        grid->Add(new wxStaticText(this, wxID_ANY, wxEmptyString));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALL, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALL, 6);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxALL | wxEXPAND, 10);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 6);
    SetSizerAndFit(top);
    Bind(wxEVT_INIT_DIALOG, &CNetworkInterfaceBondingSetupDlg::OnInit, this);
    Bind(wxEVT_BUTTON, &CNetworkInterfaceBondingSetupDlg::OnOk, this, wxID_OK);
}

void CNetworkInterfaceBondingSetupDlg::OnInit(wxInitDialogEvent& event) {
    // Skip lets wx's default handling of the init event still run.
    event.Skip();
    std::vector<int> positions = m_grid.InitialModePositions(*m_modes);
    // When the counts of positions and choices differ, the extras on either side are ignored.
    for (size_t k = 0; k < m_choices.size() && k < positions.size(); ++k)
        m_choices[k]->SetSelection(positions[k]);
    ShowSelection();
}

void CNetworkInterfaceBondingSetupDlg::ShowSelection() {
    for (size_t i = 0; i < m_visible.size(); ++i) {
        // An unselected cell is cleared by selecting its hidden partner in the same one-cell
        // group.
        if (m_grid.Selected(static_cast<int>(i)))
            m_visible[i]->SetValue(true);
        else
            m_hidden[i]->SetValue(true);
    }
}

void CNetworkInterfaceBondingSetupDlg::ClickCell(int cell) {
    // The cells are redrawn only when the model reports that the click changed something.
    if (m_grid.Click(cell))
        ShowSelection();
}

void CNetworkInterfaceBondingSetupDlg::OnOk(wxCommandEvent&) {
    std::vector<int> positions;
    for (wxChoice* c : m_choices)
        positions.push_back(c->GetSelection() == wxNOT_FOUND ? 0 : c->GetSelection());
    *m_modes = px::BondingGridModel::ModesFromPositions(positions);
    // The pair assignments were already edited in place through the model, so only the modes are
    // written here. The event is not skipped, so wx's own OK handling does not also run.
    EndWith(kResultOk);
}
