/*
 * Runs the two catalogue checks on detached threads and tells the owning window when one finishes.
 * Each thread reads the servers, runs its check from net/update_checks, and passes the resulting
 * id to Post, which queues a command event to the owner on the user-interface thread if the owner
 * still exists. Only one firmware fetch may run at a time: g_firmwareRunning is set under
 * g_firmwareThreadLock when one starts and cleared by the thread itself. A server override, read
 * under g_serversLock, replaces the settings for every later check.
 */
#include "net/ui/update_check_threads.h"

#include <atomic>
#include <mutex>

#include <wx/app.h>
#include <wx/log.h>

#include "net/release_catalogue.h"
#include "net/update_checks.h"

namespace {

std::mutex g_firmwareThreadLock;
std::mutex g_updateCheckLock;
std::atomic<bool> g_firmwareRunning{false};
std::mutex g_serversLock;
std::optional<px::UpdateServers> g_servers;

UpdateCheckOwner MakeOwner(wxEvtHandler* owner) {
    // A null owner stays null, so the check yields 0 on success and Post returns at once.
    return owner ? std::make_shared<wxWeakRef<wxEvtHandler>>(owner) : nullptr;
}

// Hands the completion to the user-interface thread, which tells the owner
// if it still exists; the owner reference is released there too.
void Post(UpdateCheckOwner owner, wxEventType type, int id) {
    if (!owner || !wxTheApp)
        return;
    // The lambda runs on the user-interface thread, so the weak reference is read there and the
    // last shared reference to it is released there.
    wxTheApp->CallAfter([owner = std::move(owner), type, id]() {
        // Id 0 means there is nothing to tell, and a destroyed handler has left the weak reference
        // empty.
        if (id != 0 && owner->get())
            wxQueueEvent(owner->get(), new wxCommandEvent(type, id));
    });
}

}  // namespace

GetFirmwareInfoThread::GetFirmwareInfoThread(wxEvtHandler* owner, int obtainedId, int failedId,
                                             wxEventType type)
    : wxThread(wxTHREAD_DETACHED),
      m_owner(MakeOwner(owner)),
      m_obtainedId(obtainedId),
      m_failedId(failedId),
      m_type(type) {}

wxThread::ExitCode GetFirmwareInfoThread::Entry() {
    px::UpdateServers servers = UpdateCheckServers();
    int id = px::RunFirmwareInfoCheck(servers, px::FetchOptions(), m_owner != nullptr,
                                      m_obtainedId, m_failedId);
    // The flag is cleared before posting, so the owner's handler already sees
    // FirmwareInfoThreadRunning() false and can start another fetch.
    g_firmwareRunning = false;
    Post(std::move(m_owner), m_type, id);
    return nullptr;
}

CheckPelnixUpdateThread::CheckPelnixUpdateThread(wxEvtHandler* owner, wxEventType type)
    : wxThread(wxTHREAD_DETACHED), m_owner(MakeOwner(owner)), m_type(type) {}

wxThread::ExitCode CheckPelnixUpdateThread::Entry() {
    px::UpdateServers servers = UpdateCheckServers();
    int id = px::RunPelnixUpdateCheck(servers, px::FetchOptions(), m_owner != nullptr);
    Post(std::move(m_owner), m_type, id);
    return nullptr;
}

void SetUpdateCheckServers(const std::optional<px::UpdateServers>& servers) {
    std::lock_guard<std::mutex> lock(g_serversLock);
    g_servers = servers;
}

px::UpdateServers UpdateCheckServers() {
    {
        std::lock_guard<std::mutex> lock(g_serversLock);
        // The override is copied out under the lock; the settings file at the end is read without
        // holding it.
        if (g_servers)
            return *g_servers;
    }
    return px::ReadUpdateServers();
}

int StartFirmwareInfoThread(wxEvtHandler* owner, int obtainedId, int failedId, wxEventType type) {
    std::lock_guard<std::mutex> lock(g_firmwareThreadLock);
    // A second request while one runs also returns 1, so callers cannot tell it from a fresh
    // start.
    if (g_firmwareRunning.load())
        return 1;
    auto* thread = new GetFirmwareInfoThread(owner, obtainedId, failedId, type);
    // The flag is set before Run, so a thread that finishes at once cannot have its clearing
    // overwritten afterwards.
    g_firmwareRunning = true;
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        g_firmwareRunning = false;
        wxLogError("Can't create the thread!");
        // Run failed, so the object never became a running detached thread and is deleted here.
        delete thread;
        return -1;
    }
    return 1;
}

bool FirmwareInfoThreadRunning() {
    return g_firmwareRunning.load();
}

int StartPelnixUpdateCheck(wxEvtHandler* owner, wxEventType type) {
    px::ClearSoftwareCatalogue();
    // The lock covers only creating and starting the thread, not the fetch it performs.
    std::lock_guard<std::mutex> lock(g_updateCheckLock);
    auto* thread = new CheckPelnixUpdateThread(owner, type);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogError("Can't create the thread!");
        delete thread;
        return -1;
    }
    return 1;
}
