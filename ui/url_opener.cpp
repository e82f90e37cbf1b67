// Desktop handler for addresses.
#include "ui/url_opener.h"

#include <wx/log.h>
#include <wx/utils.h>

#include "ui/process_launch.h"
#include "ui/trace.h"

bool CDesktopUrlOpener::OpenUrl(const std::string& url) {
    // Checked before either launcher is chosen, so a refused address reaches neither, and the call
    // returns false.
    if (!px::app::IsOpenableUrl(url)) {
        wxLogTrace(px::app::kTraceRequests, "refused to open an address that is not plain");
        return false;
    }
    bool ok = false;
    // This only tests that xdg-open is present; SpawnDetached finds it through PATH again.
    if (!px::app::FindProgram("xdg-open").empty())
        ok = px::app::SpawnDetached({"xdg-open", url});
    else
        ok = wxLaunchDefaultBrowser(wxString::FromUTF8(url));
    wxLogTrace(px::app::kTraceRequests, "open %s: %s", url, ok ? "started" : "failed");
    return ok;
}
