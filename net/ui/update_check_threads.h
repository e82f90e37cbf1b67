// The background threads that fetch the release catalogues and tell a window
// when they are done, by a command event queued to its event handler.
#pragma once

#include <memory>
#include <optional>

#include <wx/event.h>

#include "net/update_servers.h"
#include <wx/thread.h>
#include <wx/weakref.h>

// The owner as the threads hold it: made and read on the user-interface
// thread only, so a window that went away in the meantime is not told.
using UpdateCheckOwner = std::shared_ptr<wxWeakRef<wxEvtHandler>>;

// Fetches the firmware catalogues (primary, then regional) and posts a
// command event with the obtained or the failed id. Detached.
class GetFirmwareInfoThread : public wxThread {
public:
    GetFirmwareInfoThread(wxEvtHandler* owner, int obtainedId, int failedId, wxEventType type);

protected:
    ExitCode Entry() override;

private:
    UpdateCheckOwner m_owner;
    int m_obtainedId;
    int m_failedId;
    wxEventType m_type;
};

// Fetches the software catalogue and posts 32804 (fetched) or 32805 (failed).
// Detached.
class CheckPelnixUpdateThread : public wxThread {
public:
    CheckPelnixUpdateThread(wxEvtHandler* owner, wxEventType type);

protected:
    ExitCode Entry() override;

private:
    UpdateCheckOwner m_owner;
    wxEventType m_type;
};

// Where the checks fetch from: the update servers of res/Pelnix.ini, unless
// other servers were set here (tests point them at their own servers).
void SetUpdateCheckServers(const std::optional<px::UpdateServers>& servers);
px::UpdateServers UpdateCheckServers();

// Starts the firmware catalogue fetch for `owner` unless one already runs
// (then nothing more is started). -1 when the thread could not be created
// ("Can't create the thread!" is logged), else 1. The owner must outlive the
// thread (the main panel does).
int StartFirmwareInfoThread(wxEvtHandler* owner, int obtainedId, int failedId,
                            wxEventType type = wxEVT_MENU);
// True while a firmware catalogue fetch runs.
bool FirmwareInfoThreadRunning();

// Clears the software catalogue and starts its fetch for `owner` under the
// program-wide update-check lock. -1 when the thread could not be created.
int StartPelnixUpdateCheck(wxEvtHandler* owner, wxEventType type = wxEVT_MENU);
