// Tells the user whether a newer version of this program has been released
// and, on OK, opens its download address in the browser.
#pragma once

#include <optional>


#include "net/release_catalogue.h"
#include "ui/dialog_base.h"

namespace px {
class IUrlOpener;
}

// Layout IDD_RUN_SOFTWARE_UPDATE when `newer`, else IDD_NO_SOFTWARE_UPDATE:
// IDC_STATIC_CHECK_UPDATTE_TEXT names this program's version, the format
// text IDC_STATIC_VERSION the release's "version.build" when a release is
// given. OK opens the release's download address through `urls` (only when
// newer, only http or https) and closes with wxID_OK.
class CUpdatePelnixDlg : public CPelnixDialog {
public:
    CUpdatePelnixDlg(wxWindow* parent, bool newer,
                     const std::optional<px::SoftwareRelease>& release, px::IUrlOpener* urls);

    // The address OK opens: the release's download address trimmed of blanks
    // at both ends; empty when not newer, no release, or not http/https.
    static std::string DownloadAddress(bool newer,
                                       const std::optional<px::SoftwareRelease>& release);

private:
    void OnOk(wxCommandEvent& event);

    bool m_newer;
    std::optional<px::SoftwareRelease> m_release;
    px::IUrlOpener* m_urls;
};

// The reaction to the software catalogue check (ids 32804/32805): shows the
// dialog modally over `parent` titled "Tormelin", newer when the fetch
// succeeded and the catalogue's first release is newer than this program.
void ShowPelnixUpdateResult(wxWindow* parent, int eventId, px::IUrlOpener* urls);
