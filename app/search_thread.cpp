// Search thread.
#include "app/search_thread.h"

#include <wx/log.h>

#include "ui/trace.h"

// Only stores the arguments; `stop` may be null, which Entry treats as never stopped.
wxFunThread::wxFunThread(px::Vide_VID_Dll* engine, px::ServerCallback callback, void* userData,
                         const std::atomic<bool>* stop)
    : wxThread(wxTHREAD_JOINABLE),
      m_engine(engine),
      m_callback(callback),
      m_userData(userData),
      m_stop(stop) {}

wxThread::ExitCode wxFunThread::Entry() {
    // No search without an engine, or when the stop flag is already set as the thread starts.
    if (m_engine && !(m_stop && m_stop->load())) {
        // The callback is registered before Refresh sends the request, so answers to this
        // broadcast reach it.
        m_engine->SetCallback(m_callback, m_userData);
        m_engine->Refresh();
        wxLogTrace(px::app::kTraceDiscovery, "discovery sent on %d endpoint(s)",
                   m_engine->GetEndpointCount());
    }
    return nullptr;
}
