// Mapping a server's SMB share as a network drive: the share list, the
// credentials prompt and the mount on a chosen empty directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shares/core/share_core.h"
#include "ui/dialog_base.h"
#include <wx/string.h>

class CWaitProgressDlg;
class wxListBox;
class wxTextCtrl;

// Asks for the user name and password of a share.
class CMapNetworkAuthDlg : public CPelnixDialog {
public:
    // `user` and `password` are filled when the dialog ends with OK.
    CMapNetworkAuthDlg(wxWindow* parent, wxString& user, wxString& password);
    void SetServer(const wxString& serverName, const wxString& share);

    virtual void OnOk(wxCommandEvent& event);
    virtual void OnCancel(wxCommandEvent& event);

private:
    wxString& m_user;
    wxString& m_password;
    wxTextCtrl* m_userField = nullptr;
    wxTextCtrl* m_passwordField = nullptr;
};

class CMapNetworkShareDlg : public CPelnixDialog {
public:
    CMapNetworkShareDlg(wxWindow* parent = nullptr);

    void SetServer(const std::string& serverName, const std::string& address);
    const std::vector<std::string>& GetShares() const { return m_shares; }
    wxListBox* GetShareList() const { return m_list; }

    // Replaceable steps (tests): the directory chooser (empty text: cancelled)
    // and the credentials prompt (false: cancelled).
    std::function<wxString()> chooseDirectory;
    std::function<bool(const wxString& share, wxString* user, wxString* password)> askCredentials;

    virtual void OnOk(wxCommandEvent& event);
    virtual void OnInitDialog(wxInitDialogEvent& event);

    // The password of the attempt under way: overwritten and emptied when
    // the OK handler returns, whichever way it ends.
    const wxString& GetPassword() const { return m_password; }
    // The wait dialog shown while mount runs (null otherwise).
    CWaitProgressDlg* GetMountWait() const { return m_mountWait; }

private:
    // Runs mount on a worker while the wait dialog shows; Cancel stops it.
    px::MountOutcome RunMount(const std::string& share, const std::string& target);
    void ShowDriveError(const wxString& path);
    wxString AskDirectory();
    bool AskCredentials(const wxString& share);

    wxString m_serverName;
    std::string m_address;
    wxString m_share;
    wxString m_user;
    wxString m_password;
    std::vector<std::string> m_shares;
    wxListBox* m_list = nullptr;
    CWaitProgressDlg* m_mountWait = nullptr;
};

// Shows the share dialog for one server modally; wxID_OK when a share was
// mounted.
int ShowMapShareDialog(const std::string& address, const std::string& serverName);
