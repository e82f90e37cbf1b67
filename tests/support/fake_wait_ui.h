// Stand-in for the program's modal wait dialog: ShowWait blocks the calling
// thread until EndWait, the time-out or a simulated user cancel.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/engine_ui.h"

namespace px::test {

class FakeWaitUi : public IWaitUi {
public:
    WaitOutcome ShowWait(void* parent, int timeoutMs) override;
    void EndWait(WaitOutcome outcome) override;
    void Idle(int ms) override;

    // The next ShowWait ends as cancelled after `ms` (as if the user pressed
    // Cancel); -1 switches this off.
    void CancelNextAfter(int ms);

    int Shows() const { return m_shows.load(); }
    int Ends() const { return m_ends.load(); }
    int Idles() const { return m_idles.load(); }
    // Threads that called ShowWait, in order.
    std::vector<std::thread::id> ShowThreads() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pending = false;  // EndWait arrived before ShowWait
    WaitOutcome m_pendingOutcome = WaitOutcome::Completed;
    int m_cancelAfterMs = -1;
    std::vector<std::thread::id> m_showThreads;
    std::atomic<int> m_shows{0}, m_ends{0}, m_idles{0};
};

}  // namespace px::test
