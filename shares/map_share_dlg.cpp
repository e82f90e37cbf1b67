/*
 * Drives mapping a server's SMB share: one dialog lists the shares and performs the mount, the
 * other asks for a user name and password. The share dialog fills its list while initialising,
 * then OK takes the selected share and asks for credentials. It then asks for a directory, checks
 * it with the share core, and mounts on a worker thread while a modal wait dialog runs. The
 * credentials prompt writes straight into the share dialog's user and password strings through
 * references. Both the directory chooser and the prompt can be replaced through public function
 * members.
 */
#include "shares/map_share_dlg.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"
#include "ui/message_box.h"
#include "ui/secure_text.h"
#include "ui/wait_dlg.h"
#include "protocol/product.h"
#include "protocol/engine_ui.h"
#include "shares/core/share_core.h"

namespace {

// The turning progress while smbclient lists the shares; shown only once
// the listing takes longer than a moment (the first idle second).
class ListingProgress : public px::IProgressDisplay {
public:
    // Update with 100 or more marks the listing done without opening anything, and later updates
    // are ignored, so a finished listing never reopens the progress window; the window is created
    // at the first update below 100.
    explicit ListingProgress(wxWindow* parent) : m_parent(parent) {}
    void Open(const std::string& title, const std::string& message) override {
        m_title = FromEngineText(title);
        m_message = FromEngineText(message);
    }
    void Update(int value) override {
        if (value >= 100) {
            m_done = true;
            return;
        }
        if (m_done)
            return;
        if (!m_dialog)
            m_dialog = std::make_unique<wxProgressDialog>(m_title, m_message, 100, m_parent,
                                                          wxPD_APP_MODAL | wxPD_AUTO_HIDE);
        m_dialog->Update(value);
    }
    void Close() override { m_dialog.reset(); }

private:
    wxWindow* m_parent;
    wxString m_title, m_message;
    bool m_done = false;
    std::unique_ptr<wxProgressDialog> m_dialog;
};

}  // namespace

// ---- credentials -------------------------------------------------------------------

CMapNetworkAuthDlg::CMapNetworkAuthDlg(wxWindow* parent, wxString& user, wxString& password)
    : m_user(user), m_password(password) {
    // If the layout fails to load the field pointers stay null, and OK then ends the dialog
    // without touching the strings.
    if (!LoadLayout(parent, "IDD_DLG_CONNECT_NAS"))
        return;
    m_userField = Control<wxTextCtrl>("IDC_EDIT_USER_NAME");
    m_passwordField = Control<wxTextCtrl>("IDC_EDIT_PASSWORD");
    NameByLabel(m_userField, FindWindow(XRCID("IDC_STATIC_USER_NAME")));
    NameByLabel(m_passwordField, FindWindow(XRCID("IDC_STATIC_PASSWORD")));
    Bind(wxEVT_BUTTON, &CMapNetworkAuthDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CMapNetworkAuthDlg::OnCancel, this, wxID_CANCEL);
}

void CMapNetworkAuthDlg::SetServer(const wxString& serverName, const wxString& share) {
    if (auto* name = Control<wxStaticText>("IDC_STATIC_SERVER_NAME_IP_DATA"))
        name->SetLabelText(serverName);
    if (auto* folder = Control<wxStaticText>("IDC_STATIC_SHARE_FOLDER_DATA"))
        folder->SetLabelText(share);
    if (GetSizer())
        GetSizer()->Fit(this);
    CentreOnParent();
}

// The referenced strings change only on OK; Cancel leaves them as they were.
void CMapNetworkAuthDlg::OnOk(wxCommandEvent&) {
    if (m_userField)
        m_user = m_userField->GetValue();
    if (m_passwordField)
        m_password = m_passwordField->GetValue();
    EndWith(wxID_OK);
}

void CMapNetworkAuthDlg::OnCancel(wxCommandEvent&) {
    EndWith(wxID_CANCEL);
}

// ---- share list and mounting ---------------------------------------------------------

CMapNetworkShareDlg::CMapNetworkShareDlg(wxWindow* parent) {
    if (!LoadLayout(parent, "IDD_DLG_MAP_NETWORK_FOLDER"))
        return;
    m_list = Control<wxListBox>("IDC_SHAREFOLDERLIST");
    NameByLabel(m_list, FindWindow(XRCID("IDC_STATIC_SHARE_HINT")));
    Bind(wxEVT_INIT_DIALOG, &CMapNetworkShareDlg::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CMapNetworkShareDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(wxID_CANCEL); }, wxID_CANCEL);
}

void CMapNetworkShareDlg::SetServer(const std::string& serverName, const std::string& address) {
    m_serverName = FromEngineText(serverName);
    m_address = address;
}

// Runs the listing on the user-interface thread; Skip keeps the default initialisation.
void CMapNetworkShareDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    ListingProgress progress(this);
    // An address that is not plain IPv4 gives an empty list, so OK then does nothing.
    m_shares = px::ListShares(m_address, px::kProgramTitle, &progress);
    if (!m_list)
        return;
    m_list->Clear();
    // m_shares keeps smbclient's raw bytes in list order, so a list index maps back to the exact
    // name.
    for (const auto& s : m_shares) m_list->Append(FromEngineText(s));
    if (!m_shares.empty())
        m_list->SetSelection(0);
}

wxString CMapNetworkShareDlg::AskDirectory() {
    if (chooseDirectory)
        return chooseDirectory();
    wxDirDialog chooser(this, _("Choose input directory"), "/mnt",
                        wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER, wxDefaultPosition,
                        wxDefaultSize, "wxDirCtrl");
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

bool CMapNetworkShareDlg::AskCredentials(const wxString& share) {
    // A replacement prompt fills m_user and m_password itself.
    if (askCredentials)
        return askCredentials(share, &m_user, &m_password);
    CMapNetworkAuthDlg auth(this, m_user, m_password);
    auth.SetServer(m_serverName, share);
    return auth.ShowModal() == wxID_OK;
}

void CMapNetworkShareDlg::ShowDriveError(const wxString& path) {
    ShowMessageBox(wxString::Format(_("The Network Drive (%s) cannot be created."), path),
                   _("Error"), wxOK | wxICON_ERROR, this);
}

void CMapNetworkShareDlg::OnOk(wxCommandEvent&) {
    // The password is not kept beyond this one attempt, however it ends.
    struct ClearPassword {
        wxString& password;
        ~ClearPassword() { SecureClear(password); }
    } clearPassword{m_password};
    if (!m_list || m_list->GetCount() == 0)
        return;
    int index = m_list->GetSelection();
    // The index is checked against m_shares as well, since the list box could differ from the
    // vector.
    if (index == wxNOT_FOUND || static_cast<size_t>(index) >= m_shares.size())
        return;
    // The share exactly as smbclient named it (not as the list box shows it).
    const std::string share = m_shares[static_cast<size_t>(index)];
    m_share = FromEngineText(share);
    if (share.empty() || !AskCredentials(m_share))
        return;
    const wxString path = AskDirectory();
    if (path.empty())
        return;
    const std::string target = ToEngineText(path);
    // Anything but an empty directory that is no mount point is refused before mount runs.
    if (px::CheckMountTarget(target) != px::MountTarget::Usable) {
        ShowDriveError(path);
        return;
    }
    px::MountOutcome outcome = RunMount(share, target);
    if (outcome.cancelled)
        return;  // the user stopped it: nothing to report
    if (!outcome.ok) {
        ShowDriveError(path);
        return;
    }
    ShowMessageBox(_("Success to mount remote folder ") + FromEngineText(m_address) + "/" +
                       m_share + _(" to local folder ") + path,
                   _("Success"), wxOK | wxICON_INFORMATION, this);
    EndWith(wxID_OK);
}

px::MountOutcome CMapNetworkShareDlg::RunMount(const std::string& share,
                                               const std::string& target) {
    // Engine-text copies for the worker; both are cleared once the worker has been joined.
    std::string user = ToEngineText(m_user);
    std::string password = ToEngineText(m_password);
    std::atomic<bool> cancel{false};
    px::MountOutcome outcome;
    // The bar fills over the time mount is given; Cancel stops mount.
    CWaitProgressDlg wait(this, px::kMountTimeoutSeconds * 1000);
    m_mountWait = &wait;
    // The worker captures locals by reference; that holds because join precedes every return.
    std::thread worker([&] {
        outcome = px::MountShare(m_address, share, target, user, password,
                                 px::kMountTimeoutSeconds, &cancel);
        // Ends the wait on the user-interface thread; the dialog outlives
        // the worker (joined below), and a wait already ended stays so.
        wait.CallAfter([&wait] { wait.Complete(); });
    });
    // After Cancel, MountShare notices within about 100 ms, then the half-second grace, so the
    // join below waits briefly.
    if (wait.ShowModal() == wxID_CANCEL)
        cancel = true;
    worker.join();
    m_mountWait = nullptr;
    px::SecureClear(password);
    px::SecureClear(user);
    return outcome;
}

// SetServer must come before ShowModal so that OnInitDialog lists the right address.
int ShowMapShareDialog(const std::string& address, const std::string& serverName) {
    CMapNetworkShareDlg dialog(nullptr);
    dialog.SetServer(serverName, address);
    return dialog.ShowModal();
}
