/*
 * Runs getaddrinfo, or the test replacement, on a detached helper thread and waits for it on a
 * condition variable in steps of at most 100 ms, checking the cancel flag and the time budget
 * between steps. The caller and the helper share one Lookup record through a shared_ptr, so the
 * record outlives whichever side finishes last. The abandoned flag, read and written under the
 * record's mutex, decides which side frees the address list.
 */
#include "net/name_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace px {

namespace {

// Longest single wait before the cancel flag is looked at again.
constexpr int kLookupStepMs = 100;

std::mutex g_fnMutex;
LookupFunction g_fn;

// State shared by one caller and its helper thread; every field is read and written under mutex.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;  // the caller stopped waiting: the helper frees the result
    int rc = 0;
    int sysErrno = 0;
    struct addrinfo* list = nullptr;
};

}  // namespace

void SetLookupFunctionForTesting(LookupFunction fn) {
    std::lock_guard<std::mutex> lock(g_fnMutex);
    g_fn = std::move(fn);
}

bool LookUpHost(const std::string& host, const std::string& service, int* timeoutMs,
                const std::atomic<int>* cancel, struct addrinfo** list, int* error) {
    *list = nullptr;
    auto job = std::make_shared<Lookup>();
    LookupFunction fn;
    {
        std::lock_guard<std::mutex> lock(g_fnMutex);
        // The function is copied under its lock and captured by value, so replacing it later does
        // not affect a lookup already running.
        fn = g_fn;
    }
    try {
        std::thread([job, host, service, fn] {
            struct addrinfo hints;
            std::memset(&hints, 0, sizeof hints);
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            struct addrinfo* result = nullptr;
            int rc = fn ? fn(host.c_str(), service.c_str(), &hints, &result)
                        : ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            // errno is taken straight after the call; it is reported only when rc is EAI_SYSTEM.
            int err = errno;
            std::lock_guard<std::mutex> lock(job->mutex);
            if (job->abandoned) {
                if (result)
                    ::freeaddrinfo(result);
            } else {
                job->rc = rc;
                job->sysErrno = err;
                job->list = result;
            }
            job->finished = true;
            job->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        *error = EAGAIN;
        // Thread creation failed; the time-out is left as it was.
        return false;
    }

    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    // A negative time-out counts as zero, so a lookup not yet finished at the first check fails at
    // once with ETIMEDOUT.
    const int budget = std::max(0, *timeoutMs);
    std::unique_lock<std::mutex> lock(job->mutex);
    for (;;) {
        if (job->finished)
            break;
        int spent = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        bool cancelled = cancel && cancel->load() != 0;
        if (cancelled || spent >= budget) {
            job->abandoned = true;
            *timeoutMs = std::max(0, budget - spent);
            *error = cancelled ? ECANCELED : ETIMEDOUT;
            return false;
        }
        // Example: with 250 ms left the waits are about 100, 100 and 50 ms; a notify from the
        // helper ends a wait early.
        job->done.wait_for(lock,
                           std::chrono::milliseconds(std::min(kLookupStepMs, budget - spent)));
    }
    int spent = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    *timeoutMs = std::max(0, budget - spent);
    if (job->rc != 0 || !job->list) {
        if (job->list)
            ::freeaddrinfo(job->list);
        *error = job->rc == EAI_SYSTEM ? job->sysErrno : EHOSTUNREACH;
        return false;
    }
    *list = job->list;
    job->list = nullptr;
    return true;
}

}  // namespace px
