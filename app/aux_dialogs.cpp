#include "app/aux_dialogs.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_layout.h"
#include "protocol/settings.h"

namespace {

// Ends a dialog that may also have been shown without waiting.
void EndWith(wxDialog* dialog, int result) {
    if (dialog->IsModal()) {
        dialog->EndModal(result);
    } else {
        dialog->SetReturnCode(result);
        dialog->Hide();
    }
}

// Width at which the longer layout texts wrap.
constexpr int kMessageWrap = 420;

}  // namespace

// ---- about box -----------------------------------------------------------------

CAboutDlg::CAboutDlg(wxWindow* parent, wxWindowID id, const wxString& title) {
    m_version = FromEngineText(px::GetProgramVersion());
    if (!LoadDialogLayout(this, parent, "IDD_ABOUTBOX"))
        return;
    SetId(id);
    if (!title.empty())
        SetTitle(title);
    if (auto* label = XRCCTRL(*this, "IDC_STATIC_VERSION", wxStaticText)) {
        label->SetLabelText(FillTextFields(label->GetLabelText(), {m_version}));
        Layout();
        if (GetSizer())
            GetSizer()->Fit(this);
    }
    CentreOnParent();
}

// ---- set up a new server? ------------------------------------------------------

CAskInitSetupDlg::CAskInitSetupDlg(wxWindow* parent, const wxString& title) {
    if (!LoadDialogLayout(this, parent, "IDD_ASK_INIT_SETUP"))
        return;
    if (!title.empty())
        SetTitle(title);
    m_message = XRCCTRL(*this, "IDC_MSG_ASK_INIT_SETUP", wxStaticText);
    m_noAskBox = XRCCTRL(*this, "IDC_CHECK_NO_ASK_AGAIN", wxCheckBox);
    Bind(wxEVT_INIT_DIALOG, &CAskInitSetupDlg::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CAskInitSetupDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CAskInitSetupDlg::OnCancel, this, wxID_CANCEL);
}

void CAskInitSetupDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    if (!m_message)
        return;
    // The layout's text is a format with two fields, name and address; each
    // ")" ends a line. A format without ")" stays as the layout has it.
    wxString format = m_message->GetLabelText();
    wxString text = FillTextFields(format, {m_serverName, m_serverAddress});
    if (text.Replace(")", ")\n") > 0) {
        m_message->SetLabelText(text);
        m_message->Wrap(kMessageWrap);
        if (GetSizer())
            GetSizer()->Fit(this);
        CentreOnParent();
    }
}

void CAskInitSetupDlg::OnOk(wxCommandEvent&) {
    Finish(wxID_OK);
}

void CAskInitSetupDlg::OnCancel(wxCommandEvent&) {
    Finish(wxID_CANCEL);
}

void CAskInitSetupDlg::Finish(int result) {
    m_noAskAgain = m_noAskBox && m_noAskBox->IsChecked();
    EndWith(this, result);
}

// ---- welcome notice ------------------------------------------------------------

namespace {
// Seen where the picture is missing; the picture's own background colour.
const wxColour kWelcomeBackground(22, 44, 71);
const wxColour kWelcomeTitle(177, 217, 91);
}  // namespace

CWelcomeInitDlg::CWelcomeInitDlg() {
    Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(500, 350),
           wxSTAY_ON_TOP | wxBORDER_NONE, "dialog");
    auto* panel = new wxPanel(this, wxID_ANY, wxPoint(0, 0), GetClientSize(),
                              wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    panel->SetBackgroundColour(kWelcomeBackground);

    const wxString picture = "res/img/WelcomeInit.bmp";
    if (wxFileName::FileExists(picture)) {
        wxLogNull quiet;  // a damaged file is simply not shown
        wxBitmap bitmap;
        if (bitmap.LoadFile(picture, wxBITMAP_TYPE_ANY) && bitmap.IsOk())
            new wxStaticBitmap(panel, wxID_ANY, bitmap, wxPoint(0, 0), panel->GetClientSize(), 0,
                               "staticBitmap");
    }

    auto* title = new wxStaticText(panel, wxID_ANY, _("Thank you for choosing Vumo product!"),
                                   wxPoint(50, 150), wxDefaultSize, 0, "staticText");
    title->SetForegroundColour(kWelcomeTitle);
    wxFont titleFont = title->GetFont();
    titleFont.SetPointSize(12);
    titleFont.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetFont(titleFont);
    // Its natural size in its own font (the size it was created with is
    // that of the default font).
    title->InvalidateBestSize();
    wxSize natural = title->GetTextExtent(title->GetLabelText());
    natural.IncTo(title->GetBestSize());
    title->SetSize(natural);

    wxString message = _("You will now be directed by the Pelnix to the web browser to complete "
                         "the quick configuration of the server. You will be able to use the "
                         "server after the quick configuration. Click ") +
                       "\"" + _("OK") + "\"" + _(" to proceed.");
    auto* text = new wxStaticText(panel, wxID_ANY, message, wxPoint(50, 170), wxSize(400, 80),
                                  wxST_NO_AUTORESIZE, "staticText");
    text->SetForegroundColour(*wxWHITE);
    wxFont textFont = text->GetFont();
    textFont.SetPointSize(9);
    text->SetFont(textFont);
    text->Wrap(400);

    wxFont buttonFont = textFont;
    buttonFont.SetPointSize(12);
    auto* ok = new wxButton(panel, wxID_OK, _("OK"), wxPoint(50, 250), wxSize(100, 30), 0,
                            wxDefaultValidator, "button");
    ok->SetFont(buttonFont);
    auto* cancel = new wxButton(panel, wxID_CANCEL, _("Cancel"), wxPoint(180, 250), wxSize(100, 30),
                                0, wxDefaultValidator, "button");
    cancel->SetFont(buttonFont);

    Centre(wxBOTH);
}

// ---- no server found -----------------------------------------------------------

CWarnNoServerDlg::CWarnNoServerDlg(wxWindow* parent, const wxString& title) {
    if (!LoadDialogLayout(this, parent, "IDD_WARN_NOSERVER"))
        return;
    if (!title.empty())
        SetTitle(title);
    CentreOnParent();
}
