// One server's firmware update and the procedure a worker thread runs for it:
// open the upload port, send the image, follow the server's progress while it
// writes the image, close the port and restart the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace px {

class Vide_VID_Dll;

enum UpdateJobState : int {
    kJobIdle = 0,
    kJobConnecting = 1,
    kJobDownloading = 2,
    kJobUploading = 3,
    kJobUpdating = 4,
    kJobRestarting = 5,
    kJobFinished = 6,
};

// Shared between the worker that runs it and the dialog that shows it: the
// worker writes state, progress, result and done; the dialog writes cancel.
struct UpdateJob {
    char macText[18] = {};   // at most 17 characters
    void* thread = nullptr;  // the dialog's worker thread, opaque here
    std::string imagePath;   // set before the worker starts
    // The image's version and build (from its trailer), set before the worker
    // starts. With a version, a restarted server must come back announcing it.
    std::string imageVersion;
    std::string imageBuild;
    // "version (build)" the server announced before and after the update;
    // written by the worker before done, read by others once done is set.
    std::string oldVersion;
    std::string newVersion;
    int32_t row = 0;
    int32_t retries = 2;  // tries per step minus one
    std::atomic<int> cancel{0};
    std::atomic<int> done{0};
    std::atomic<int> state{kJobIdle};
    std::atomic<int> progress{0};
    std::atomic<int> result{0};
    // Set once the restart request is about to go out: from then on the
    // server has its new image and a cancel no longer leaves it unrestarted.
    std::atomic<int> restartSent{0};
    // Wall-clock seconds (since the epoch) when the worker began and ended.
    std::atomic<int64_t> startedAt{0};
    std::atomic<int64_t> endedAt{0};

    void SetMac(const char* mac);
};

// Time limits and ports of the procedure; tests shorten the stall limit.
struct UpdateLimits {
    int uploadPort = 8099;
    int maxFailedPolls = 10;     // consecutive failed progress requests
    int maxStalledPolls = 1200;  // consecutive answers without a higher percentage
    int pollPauseMs = 100;       // after each answer without progress
    int restartDelayMs = 2000;   // between closing the port and the restart
    int restartWaitMs = 240000;  // for the server to come back
    bool restartFlag = false;    // item 32 of the restart request
    // After the restart: how long the server's record may take to show the
    // image's version (its discovery answer may arrive just after the wait
    // for it ended), and how often a search is sent meanwhile.
    int verifyWaitMs = 20000;
    int verifyProbeMs = 2000;
};

// Runs the update of `job` against `engine` on the calling thread. Writes the
// job's state and progress as it goes (1 connecting, 3 uploading with progress
// 10 to 20, 4 updating with 20 to 80, 5 restarting at 90, 6 and 100 at the
// end), then its result (1 success, -2 cancelled, -3 the server's progress
// stalled, other failures as the engine reports them) and finally done.
// When the job names the image's version, a restarted server counts as
// updated only once its record announces that version; coming back with
// another one gives kResultVersionUnchanged (update_list.h). The
// acknowledgement "1" restarts nothing and is taken as it is.
void RunUpdateProcedure(Vide_VID_Dll* engine, UpdateJob* job, const UpdateLimits& limits = {});

}  // namespace px
