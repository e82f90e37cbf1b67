#include "net/ui/update_check_threads.h"

#include <atomic>
#include <mutex>

#include <wx/log.h>

#include "net/release_catalogue.h"
#include "net/update_checks.h"

namespace {

std::mutex g_firmwareThreadLock;
std::mutex g_updateCheckLock;
std::atomic<bool> g_firmwareRunning{false};

void Post(wxEvtHandler* owner, wxEventType type, int id) {
    if (owner && id != 0)
        wxQueueEvent(owner, new wxCommandEvent(type, id));
}

}  // namespace

GetFirmwareInfoThread::GetFirmwareInfoThread(wxEvtHandler* owner, int obtainedId, int failedId,
                                             wxEventType type)
    : wxThread(wxTHREAD_DETACHED),
      m_owner(owner),
      m_obtainedId(obtainedId),
      m_failedId(failedId),
      m_type(type) {}

wxThread::ExitCode GetFirmwareInfoThread::Entry() {
    px::UpdateServers servers = px::ReadUpdateServers();
    int id = px::RunFirmwareInfoCheck(servers, px::FetchOptions(), m_owner != nullptr,
                                      m_obtainedId, m_failedId);
    g_firmwareRunning = false;
    Post(m_owner, m_type, id);
    return nullptr;
}

CheckPelnixUpdateThread::CheckPelnixUpdateThread(wxEvtHandler* owner, wxEventType type)
    : wxThread(wxTHREAD_DETACHED), m_owner(owner), m_type(type) {}

wxThread::ExitCode CheckPelnixUpdateThread::Entry() {
    px::UpdateServers servers = px::ReadUpdateServers();
    Post(m_owner, m_type,
         px::RunPelnixUpdateCheck(servers, px::FetchOptions(), m_owner != nullptr));
    return nullptr;
}

int StartFirmwareInfoThread(wxEvtHandler* owner, int obtainedId, int failedId, wxEventType type) {
    std::lock_guard<std::mutex> lock(g_firmwareThreadLock);
    if (g_firmwareRunning.load())
        return 1;
    auto* thread = new GetFirmwareInfoThread(owner, obtainedId, failedId, type);
    g_firmwareRunning = true;
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        g_firmwareRunning = false;
        wxLogError("Can't create the thread!");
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
    std::lock_guard<std::mutex> lock(g_updateCheckLock);
    auto* thread = new CheckPelnixUpdateThread(owner, type);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogError("Can't create the thread!");
        delete thread;
        return -1;
    }
    return 1;
}
