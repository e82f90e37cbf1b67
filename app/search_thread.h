// The thread that starts one search: it registers the panel's server callback
// with the engine and calls Refresh, which broadcasts the discovery request
// three times over 600 ms; the answers arrive later on the engine's own
// receive thread.
#pragma once

#include <atomic>

#include <wx/thread.h>

#include "protocol/engine.h"

class wxFunThread : public wxThread {
public:
    // Joinable: the panel waits for it before deleting it.
    wxFunThread(px::Vide_VID_Dll* engine, px::ServerCallback callback, void* userData,
                const std::atomic<bool>* stop);

protected:
    ExitCode Entry() override;

private:
    px::Vide_VID_Dll* m_engine;
    px::ServerCallback m_callback;
    void* m_userData;
    const std::atomic<bool>* m_stop;
};
