// Time of the setup wizard's configuring run (all nine steps, default pauses
// and polls) against a simulated server whose disk build and firmware write
// take a fixed time, next to the run's own fixed pauses.
//
//   bench_wizard_run MAC IMAGE WORK_SECONDS   (run by bench/bench_wizard_run.sh)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "protocol/engine.h"
#include "wizard/model/configuring_run.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MAC IMAGE WORK_SECONDS\n", argv[0]);
        return 2;
    }
    const char* mac = argv[1];
    const int workSeconds = std::atoi(argv[3]);
    px::Vide_VID_Dll engine;
    if (!engine.OpenSockets(true)) {
        std::fprintf(stderr, "no endpoint\n");
        return 1;
    }
    px::SERVER_NODE node;
    for (int i = 0; i < 50 && engine.FindServer(mac, &node) < 0; ++i) {
        engine.Refresh();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (engine.FindServer(mac, &node) < 0) {
        std::fprintf(stderr, "server %s not found\n", mac);
        return 1;
    }
    engine.SetServerCredentials(mac, "admin", "admin");
    px::WIZARD_SETUP_PLAN plan;
    px::SetPlanText(plan.MacText, mac);
    px::SetPlanText(plan.ModelName, node.ModelName);
    px::SetPlanText(plan.NewServerName, "NAS-Bench");
    px::SetPlanText(plan.SetDate, "01022026");
    px::SetPlanText(plan.SetTime, "030405");
    plan.ManualTime = 1;
    plan.UseDhcp = 1;
    plan.DiskInitMode = 2;
    plan.InstallFirmware = 1;
    px::SetPlanText(plan.FirmwarePath, argv[2]);

    const px::ConfiguringLimits limits;
    px::EngineConfiguring requests(engine, mac);
    px::ConfiguringRun run(requests, plan, node.ProtocolVersion, limits);
    const auto start = std::chrono::steady_clock::now();
    run.Start();
    int questions = 0;
    for (;;) {
        const int step = run.Shared().step.load();
        if (step == px::kStepAllDone || step == px::kStepAborted)
            break;
        px::ConfiguringQuestion q;
        if (run.Shared().PendingQuestion(&q)) {
            ++questions;
            std::printf("question at step %d: %s\n", step, q.text.c_str());
            run.Shared().Answer(px::kAnswerCancel);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Stop();
    // Pauses of the run itself: 500 ms before and after each of the nine
    // rows, 2 s after starting the disk setup, 25 s for the upload port.
    const double pauses =
        (18 * limits.rowPauseMs + limits.diskStartPauseMs + limits.portSettleMs) / 1000.0;
    std::printf("configuring run: %.1f s (last step %d, %d questions)\n", total,
                run.Shared().step.load(), questions);
    std::printf("  fixed pauses of the run:      %.1f s\n", pauses);
    std::printf("  server work (disk + firmware): %d s\n", 2 * workSeconds);
    std::printf("  remainder (polls at 1 s / 2 s, requests, restart): %.1f s\n",
                total - pauses - 2 * workSeconds);
    return run.Shared().step.load() == px::kStepAllDone ? 0 : 1;
}
