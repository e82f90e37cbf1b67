#include "firmware/update_job.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "firmware/update_list.h"
#include "protocol/engine.h"

namespace px {

void UpdateJob::SetMac(const char* mac) {
    std::memset(macText, 0, sizeof macText);
    if (mac)
        std::strncpy(macText, mac, sizeof macText - 1);
}

namespace {

bool IsCancelled(const UpdateJob* job) {
    return job->cancel.load() != 0;
}

// Runs one step up to retries + 1 times; the first success ends it, and so
// does a cancel, seen before a try or reported by it.
template <class Step>
int TrySteps(UpdateJob* job, Step step) {
    int r = RC_FAILED;
    int tries = std::max(0, static_cast<int>(job->retries)) + 1;
    for (int i = 0; i < tries; ++i) {
        if (IsCancelled(job))
            return RC_CANCELLED;
        r = step();
        if (r == RC_OK)
            return r;
        if (r == RC_CANCELLED || IsCancelled(job))
            return RC_CANCELLED;
    }
    return r;
}

// Sleeps `ms` in short steps; false when the job was cancelled meanwhile.
bool PauseUnlessCancelled(const UpdateJob* job, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (IsCancelled(job))
            return false;
        auto left = end - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
    return !IsCancelled(job);
}

// Follows the server's progress while it writes the image: 1 once it reports
// more than 99 percent, else -1, -2 or -3 (see UpdateLimits).
int PollProgress(Vide_VID_Dll* engine, UpdateJob* job, const UpdateLimits& limits,
                 const ProgressLink& link) {
    int best = 0;
    int failed = 0;
    int stalled = 0;
    for (;;) {
        if (IsCancelled(job))
            return RC_CANCELLED;
        int32_t value = 0;
        int r = engine->GetStatusValue(job->macText, &value, &link);
        if (r == RC_CANCELLED || IsCancelled(job))
            return RC_CANCELLED;
        if (r != RC_OK) {
            if (++failed > limits.maxFailedPolls)
                return RC_UNKNOWN;
            continue;
        }
        failed = 0;
        if (value > 99) {
            job->progress = 80;
            return RC_OK;
        }
        if (value < 0)
            return RC_UNKNOWN;
        if (value > best) {
            best = value;
            stalled = 0;
        } else {
            if (++stalled > limits.maxStalledPolls)
                return RC_TIMEOUT;
            if (!PauseUnlessCancelled(job, limits.pollPauseMs))
                return RC_CANCELLED;
        }
        job->progress = 20 + best * 60 / 100;
    }
}

std::string AnnouncedVersion(const SERVER_NODE& node) {
    std::string v = node.FirmwareVersion;
    if (node.FirmwareBuild[0])
        v += std::string(" (") + node.FirmwareBuild + ")";
    return v;
}

// Whether the record announces the image: the same version (without the
// region suffix of servers that have a region code) and, when both name one,
// the same build.
bool AnnouncesImage(const SERVER_NODE& node, const UpdateJob& job) {
    std::string version = node.FirmwareVersion;
    if (node.RegionCode != 0) {
        size_t dot = version.rfind('.');
        if (dot != std::string::npos)
            version.resize(dot);
    }
    if (version != job.imageVersion)
        return false;
    return job.imageBuild.empty() || !node.FirmwareBuild[0] || job.imageBuild == node.FirmwareBuild;
}

// The server is back from its restart: its record (refreshed by its
// discovery answers) must carry the image's version.
int VerifyNewVersion(Vide_VID_Dll* engine, UpdateJob* job, const UpdateLimits& limits) {
    auto start = std::chrono::steady_clock::now();
    auto nextProbe = start + std::chrono::milliseconds(limits.verifyProbeMs);
    SERVER_NODE node;
    for (;;) {
        bool known = engine->FindServer(job->macText, &node) >= 0;
        if (known) {
            job->newVersion = AnnouncedVersion(node);
            if (AnnouncesImage(node, *job))
                return RC_OK;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - start >= std::chrono::milliseconds(limits.verifyWaitMs))
            return known ? kResultVersionUnchanged : RC_UNKNOWN;
        if (now >= nextProbe) {
            engine->SendDiscovery();
            nextProbe = now + std::chrono::milliseconds(limits.verifyProbeMs);
        }
        if (!PauseUnlessCancelled(job, 100))
            return RC_CANCELLED;
    }
}

}  // namespace

void RunUpdateProcedure(Vide_VID_Dll* engine, UpdateJob* job, const UpdateLimits& limits) {
    if (!job)
        return;
    if (!engine || job->imagePath.empty()) {
        // Nothing to do, but the owner waits for the done flag.
        job->result = RC_UNKNOWN;
        job->done = 1;
        return;
    }
    job->startedAt = static_cast<int64_t>(std::time(nullptr));
    const char* mac = job->macText;
    {
        SERVER_NODE before;
        if (job->oldVersion.empty() && engine->FindServer(mac, &before) >= 0)
            job->oldVersion = AnnouncedVersion(before);
    }
    std::atomic<int> scratch{0};
    ProgressLink link;
    link.cancel = &job->cancel;
    link.percent = &scratch;

    job->progress = 1;
    job->state = kJobConnecting;
    int r = TrySteps(job, [&] { return engine->OpenUploadPort(mac, limits.uploadPort, &link); });
    if (r == RC_OK) {
        job->progress = 10;
        job->state = kJobUploading;
        ProgressLink upload;
        upload.cancel = &job->cancel;
        upload.percent = &job->progress;
        int ack = -1;
        r = TrySteps(job, [&] {
            ack = -1;
            return engine->SendUploadFile(mac, job->imagePath, std::string(), limits.uploadPort,
                                          &upload, 10, 20, &ack);
        });
        if (r == RC_OK && ack == '1') {
            // The server took the image and needs nothing more.
            job->progress = 100;
            job->result = RC_OK;
            job->endedAt = static_cast<int64_t>(std::time(nullptr));
            job->done = 1;
            return;
        }
        if (r == RC_OK) {
            job->progress = 20;
            job->state = kJobUpdating;
            r = PollProgress(engine, job, limits, link);
        }
        if (r == RC_OK) {
            job->progress = 80;
            r = TrySteps(job, [&] { return engine->OpenUploadPort(mac, 0, &link); });
            if (r == RC_OK) {
                job->progress = 90;
                job->state = kJobRestarting;
                if (!PauseUnlessCancelled(job, limits.restartDelayMs)) {
                    r = RC_CANCELLED;
                } else {
                    job->restartSent = 1;
                    // Only the request is repeated: a server that took it is
                    // restarting and must not be sent another one while it
                    // comes back, however long that takes.
                    r = TrySteps(job, [&] {
                        return engine->RestartServer(mac, 0, limits.restartFlag, &link);
                    });
                    if (r == RC_OK)
                        r = engine->WaitServerBack(mac, limits.restartWaitMs, &link);
                }
                if (r == RC_OK && !job->imageVersion.empty())
                    r = VerifyNewVersion(engine, job, limits);
                if (r != RC_CANCELLED) {
                    job->state = kJobFinished;
                    job->progress = 100;
                }
            }
        }
    }
    job->result = r;
    job->endedAt = static_cast<int64_t>(std::time(nullptr));
    job->done = 1;
}

}  // namespace px
