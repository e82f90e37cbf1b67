#include "app/aux_dialogs.h"

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_layout.h"
#include "protocol/settings.h"

namespace {

// Width at which the longer layout texts wrap.
constexpr int kMessageWrap = 420;

}  // namespace

// ---- about box -----------------------------------------------------------------

CAboutDlg::CAboutDlg(wxWindow* parent, wxWindowID id, const wxString& title) {
    m_version = FromEngineText(px::GetProgramVersion());
    if (!LoadLayout(parent, "IDD_ABOUTBOX"))
        return;
    SetId(id);
    if (!title.empty())
        SetTitle(title);
    if (auto* label = Control<wxStaticText>("IDC_STATIC_VERSION")) {
        label->SetLabelText(FillTextFields(label->GetLabelText(), {m_version}));
        Layout();
        if (GetSizer())
            GetSizer()->Fit(this);
    }
    CentreOnParent();
}

// ---- set up a new server? ------------------------------------------------------

CAskInitSetupDlg::CAskInitSetupDlg(wxWindow* parent, const wxString& title) {
    if (!LoadLayout(parent, "IDD_ASK_INIT_SETUP"))
        return;
    if (!title.empty())
        SetTitle(title);
    m_message = Control<wxStaticText>("IDC_MSG_ASK_INIT_SETUP");
    m_noAskBox = Control<wxCheckBox>("IDC_CHECK_NO_ASK_AGAIN");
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
    EndWith(result);
}

// ---- welcome notice ------------------------------------------------------------

CWelcomeInitDlg::CWelcomeInitDlg() {
    if (!LoadLayout(nullptr, "IDD_WELCOME_INIT"))
        return;
    // The layout holds a placeholder for the picture, so that it lies behind
    // the texts; a missing or damaged picture removes it.
    if (auto* placeholder = Control<wxStaticBitmap>("staticBitmap")) {
        const wxString picture = "res/img/WelcomeInit.bmp";
        wxLogNull quiet;
        wxBitmap bitmap;
        if (wxFileName::FileExists(picture) && bitmap.LoadFile(picture, wxBITMAP_TYPE_ANY) &&
            bitmap.IsOk())
            placeholder->SetBitmap(bitmap);
        else
            placeholder->Destroy();
    }

    if (auto* title = Control<wxStaticText>("staticText")) {
        // Its natural size in its own font (the layout sized it in the default one).
        title->InvalidateBestSize();
        wxSize natural = title->GetTextExtent(title->GetLabelText());
        natural.IncTo(title->GetBestSize());
        title->SetSize(natural);
    }
    if (auto* text = Control<wxStaticText>("IDC_STATIC_WELCOME_TEXT")) {
        wxString message =
            _("You will now be directed by the Pelnix to the web browser to complete "
              "the quick configuration of the server. You will be able to use the "
              "server after the quick configuration. Click ") +
            "\"" + _("OK") + "\"" + _(" to proceed.");
        text->SetLabel(message);
        text->Wrap(400);
    }
    Centre(wxBOTH);
}

// ---- no server found -----------------------------------------------------------

CWarnNoServerDlg::CWarnNoServerDlg(wxWindow* parent, const wxString& title) {
    if (!LoadLayout(parent, "IDD_WARN_NOSERVER"))
        return;
    if (!title.empty())
        SetTitle(title);
    CentreOnParent();
}
