// The bonding dialog: groups a server's interfaces in pairs into trunk
// groups and picks each group's bonding mode. Its grid is built in code.
#pragma once

#include <vector>

#include <wx/dialog.h>
#include <wx/panel.h>

#include "config/model/record_network.h"
#include "ui/dialog_base.h"

class wxChoice;
class wxRadioButton;

// A grid cell with a title and, when asked, the choice of bonding modes.
class BondingTitle : public wxPanel {
public:
    BondingTitle(wxWindow* parent, const wxString& title, bool withChoice, bool grey);
    wxChoice* GetChoice() const { return m_choice; }

private:
    wxChoice* m_choice = nullptr;
};

// A grid cell with a visible radio button and a hidden one that clears it.
class MyRadioButton : public wxPanel {
public:
    explicit MyRadioButton(wxWindow* parent);
    wxRadioButton* Visible() const { return m_visible; }
    wxRadioButton* Hidden() const { return m_hidden; }

private:
    wxRadioButton* m_hidden = nullptr;
    wxRadioButton* m_visible = nullptr;
};

class CNetworkInterfaceBondingSetupDlg : public CPelnixDialog {
public:
    static constexpr int kResultOk = 4;
    // The pair assignments are edited in place while the dialog is open;
    // the group modes are written by OK.
    CNetworkInterfaceBondingSetupDlg(unsigned interfaces, std::vector<int>* pairs,
                                     std::vector<int>* modes);

    // For tests: the visible button of a cell and the mode choices.
    wxRadioButton* CellButton(int cell) const { return m_visible[static_cast<size_t>(cell)]; }
    const std::vector<wxChoice*>& ModeChoices() const { return m_choices; }
    void ClickCell(int cell);

private:
    void OnInit(wxInitDialogEvent& event);
    void OnOk(wxCommandEvent& event);
    void ShowSelection();

    px::BondingGridModel m_grid;
    std::vector<int>* m_pairs;
    std::vector<int>* m_modes;
    std::vector<wxRadioButton*> m_visible, m_hidden;
    std::vector<wxChoice*> m_choices;
};
