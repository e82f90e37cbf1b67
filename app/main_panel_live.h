// State of the main panel's live list: the quiet background search, which
// servers answered in the current round, which rows are offline, and the
// desktop notifier. Included where the panel is built and destroyed.
#pragma once

#include <ctime>
#include <map>
#include <set>
#include <string>

#include <wx/string.h>
#include <wx/timer.h>

#include "app/desktop_notifier.h"
#include "app/main_panel.h"
#include "protocol/server_watch.h"

struct CGeneralPelnixDlg::LiveState {
    px::LiveListSettings settings;
    px::ServerWatch watch;
    wxTimer roundTimer;                          // one round per interval
    wxTimer stepTimer;                           // the requests inside a round and its end
    int step = -1;                               // -1: no round runs
    int rounds = 0;                              // rounds finished
    std::set<std::string> heard;                 // upper-case MAC texts answering this round
    std::map<std::string, std::string> shown;    // MAC -> the report its row shows
    std::map<std::string, std::time_t> offline;  // MAC -> offline since
    std::map<std::string, wxString> savedTips;   // tooltips replaced while offline
    CDesktopNotifier notifier;
};
