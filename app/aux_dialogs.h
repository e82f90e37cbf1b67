// The small modal dialogs of the main window: the about box, the question
// for a server that is not set up yet, the welcome notice before its setup,
// and the notice that a search found no server.
#pragma once

#include <wx/string.h>

#include "ui/dialog_base.h"

class wxCheckBox;
class wxStaticText;

// Layout IDD_ABOUTBOX; IDC_STATIC_VERSION shows the program version.
class CAboutDlg : public CPelnixDialog {
public:
    CAboutDlg(wxWindow* parent, wxWindowID id = 100, const wxString& title = wxEmptyString);
    // The version shown: "/Info/Version" of the settings file, or the
    // build-date version when that is empty.
    const wxString& GetVersion() const { return m_version; }

private:
    wxString m_version;
};

// Layout IDD_ASK_INIT_SETUP: asks whether to set up a new server now. Set
// the server's name and address before showing it; read the check box
// "do not ask again" afterwards, whichever way it ended.
class CAskInitSetupDlg : public CPelnixDialog {
public:
    explicit CAskInitSetupDlg(wxWindow* parent = nullptr, const wxString& title = wxEmptyString);

    void SetServerName(const wxString& name) { m_serverName = name; }
    void SetServerAddress(const wxString& address) { m_serverAddress = address; }
    bool GetNoAskAgain() const { return m_noAskAgain; }

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void Finish(int result);

    wxString m_serverName;
    wxString m_serverAddress;
    bool m_noAskAgain = false;
    wxStaticText* m_message = nullptr;
    wxCheckBox* m_noAskBox = nullptr;
};

// Layout IDD_WELCOME_INIT: a borderless 500 x 350 notice with the picture
// "res/img/WelcomeInit.bmp" (when present), two texts, OK and Cancel.
class CWelcomeInitDlg : public CPelnixDialog {
public:
    CWelcomeInitDlg();
};

// Layout IDD_WARN_NOSERVER; its buttons end it.
class CWarnNoServerDlg : public CPelnixDialog {
public:
    explicit CWarnNoServerDlg(wxWindow* parent = nullptr, const wxString& title = wxEmptyString);
};
