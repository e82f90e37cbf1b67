// Time from the end of the login to a configuration dialog with every tab
// filled: the snapshot and zone reads, the pages built and their controls
// filled, against the simulated server given on the command line.
//
//   bench_config_dialog MAC ROUNDS LABEL   (run by bench/bench_config_dialog.sh)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/notebook.h>
#include <wx/xrc/xmlres.h>

#include "config/config_dlg.h"
#include "protocol/engine.h"

namespace {

// The engine's wait while a request from this thread runs: keeps the
// toolkit's events flowing and ends when the reply came.
class BenchWaitUi : public px::IWaitUi {
public:
    px::WaitOutcome ShowWait(void*, int timeoutMs) override {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_done.exchange(false) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return px::WaitOutcome::Completed;
    }
    void EndWait(px::WaitOutcome) override { m_done = true; }
    void Idle(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    std::atomic<bool> m_done{false};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MAC ROUNDS LABEL\n", argv[0]);
        return 2;
    }
    const char* mac = argv[1];
    int rounds = std::max(1, atoi(argv[2]));
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "the toolkit could not start\n");
        return 77;
    }
    wxXmlResource::Get()->InitAllHandlers();
    if (!wxXmlResource::Get()->Load("res/Vide_Vid.xrc")) {
        std::fprintf(stderr, "res/Vide_Vid.xrc not found (run from the installation folder)\n");
        return 1;
    }
    px::Vide_VID_Dll engine;
    BenchWaitUi wait;
    engine.SetWaitUi(&wait);
    engine.OpenSockets(true);
    engine.Refresh();
    for (int i = 0; i < 50 && engine.FindServerIndex(mac) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (engine.FindServerIndex(mac) < 0) {
        std::fprintf(stderr, "server %s not found\n", mac);
        return 1;
    }
    engine.SetServerCredentials(mac, "admin", "admin");
    px::SERVER_NODE node;
    engine.FindServer(mac, &node);

    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        auto dialog = std::make_unique<CDlgConfigProperty>(nullptr, &engine);
        dialog->m_serverName = node.ServerName;
        dialog->m_serverKey = node.MacText;
        dialog->m_modelName = node.ModelName;
        dialog->m_firmwareVersion = node.FirmwareVersion;
        dialog->BuildPages();
        // The pages fill their controls from queued calls.
        while (wxTheApp->HasPendingEvents() || wxTheApp->Pending()) {
            wxTheApp->ProcessPendingEvents();
            while (wxTheApp->Pending())
                wxTheApp->Dispatch();
        }
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        std::printf("%s round %d: %.1f ms, %zu tabs, snapshot %s\n", argv[3], r + 1, ms.back(),
                    dialog->Notebook() ? dialog->Notebook()->GetPageCount() : 0,
                    dialog->Snapshot().read ? "read" : "missing");
        dialog->Destroy();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s median: %.1f ms (min %.1f, max %.1f)\n", argv[3], ms[ms.size() / 2], ms.front(),
                ms.back());
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
