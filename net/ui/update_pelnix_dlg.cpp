/*
 * Builds the program-update dialog from one of two layouts and opens the release's download
 * address when OK is pressed. ShowPelnixUpdateResult reads the software catalogue's first release
 * and decides whether it is newer from the completion id and a version comparison. The constructor
 * fills the version texts, and OnOk hands DownloadAddress's result to the URL opener before
 * closing.
 */
#include "net/ui/update_pelnix_dlg.h"

#include <strings.h>

#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_layout.h"
#include "net/update_checks.h"
#include "protocol/product.h"
#include "protocol/engine_ui.h"
#include "protocol/settings.h"

CUpdatePelnixDlg::CUpdatePelnixDlg(wxWindow* parent, bool newer,
                                   const std::optional<px::SoftwareRelease>& release,
                                   px::IUrlOpener* urls)
    : m_newer(newer), m_release(release), m_urls(urls) {
    // When the layout does not load, nothing below runs: no texts are set, no OK handler is bound
    // and no sizing is done.
    if (!LoadLayout(parent, newer ? "IDD_RUN_SOFTWARE_UPDATE" : "IDD_NO_SOFTWARE_UPDATE"))
        return;
    if (auto* text = Control<wxStaticText>("IDC_STATIC_CHECK_UPDATTE_TEXT"))
        text->SetLabel(wxString(px::kProgramTitle) + " " + FromEngineText(px::GetProgramVersion()));
    if (auto* version = Control<wxStaticText>("IDC_STATIC_VERSION")) {
        if (release) {
            version->SetLabel(FillTextFields(
                version->GetLabel(),
                {FromEngineText(release->version + "." + release->buildNumber)}));
        } else {
            version->Hide();  // its format text would show an empty field
        }
    }
    Bind(wxEVT_BUTTON, &CUpdatePelnixDlg::OnOk, this, wxID_OK);
    Fit();
    CentreOnParent();
}

std::string CUpdatePelnixDlg::DownloadAddress(bool newer,
                                              const std::optional<px::SoftwareRelease>& release) {
    // The up-to-date dialog never opens anything, even when the catalogue holds a release.
    if (!newer || !release)
        return std::string();
    const std::string& url = release->downloadURL;
    size_t first = url.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = url.find_last_not_of(" \t\r\n");
    std::string trimmed = url.substr(first, last - first + 1);
    // The address comes from the network: only web addresses are opened.
    if (strncasecmp(trimmed.c_str(), "http://", 7) != 0 &&
        strncasecmp(trimmed.c_str(), "https://", 8) != 0)
        return std::string();
    return trimmed;
}

void CUpdatePelnixDlg::OnOk(wxCommandEvent&) {
    std::string url = DownloadAddress(m_newer, m_release);
    // A null opener or a refused address only closes the dialog.
    if (!url.empty() && m_urls)
        m_urls->OpenUrl(url);
    EndWith(wxID_OK);
}

void ShowPelnixUpdateResult(wxWindow* parent, int eventId, px::IUrlOpener* urls) {
    std::optional<px::SoftwareRelease> release = px::GetSoftwareCatalogue().FirstRelease();
    // The failure id is never newer, whatever the catalogue holds.
    bool newer = eventId == px::kPelnixUpdateFetchedId && px::IsNewerProgramAvailable();
    CUpdatePelnixDlg dialog(parent, newer, release, urls);
    dialog.SetTitle(px::kProductTitle);
    wxLogTrace("updates", "program update dialog: %s, release %s",
               newer ? "newer version" : "latest version",
               release ? FromEngineText(release->version + "." + release->buildNumber)
                       : wxString("none"));
    dialog.ShowModal();
}
