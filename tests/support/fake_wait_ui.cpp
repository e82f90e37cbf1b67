/*
 * ShowWait waits on a condition variable until EndWait sets a pending outcome, the time-out
 * passes, or a cancel armed by CancelNextAfter fires. An EndWait that arrives first is kept, and
 * the next ShowWait returns it at once. Atomic counters record how many shows, ends and idles
 * happened.
 */
#include "fake_wait_ui.h"

#include <chrono>

namespace px::test {

WaitOutcome FakeWaitUi::ShowWait(void*, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_shows;
    m_showThreads.push_back(std::this_thread::get_id());
    int limit = timeoutMs;
    bool cancels = false;
    // With a 1000 ms time-out, a 200 ms cancel ends the wait as Cancelled, while a 1500 ms cancel
    // is ignored and the wait ends as Completed. In both cases the arm is cleared.
    if (m_cancelAfterMs >= 0 && m_cancelAfterMs < timeoutMs) {
        limit = m_cancelAfterMs;
        cancels = true;
    }
    m_cancelAfterMs = -1;
    bool ended = m_cv.wait_for(lock, std::chrono::milliseconds(limit), [&] { return m_pending; });
    if (ended) {
        m_pending = false;
        return m_pendingOutcome;
    }
    // The real dialog closes itself as completed when its time runs out.
    return cancels ? WaitOutcome::Cancelled : WaitOutcome::Completed;
}

void FakeWaitUi::EndWait(WaitOutcome outcome) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ends;
    m_pending = true;
    m_pendingOutcome = outcome;
    m_cv.notify_all();
}

void FakeWaitUi::Idle(int ms) {
    ++m_idles;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FakeWaitUi::CancelNextAfter(int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelAfterMs = ms;
}

std::vector<std::thread::id> FakeWaitUi::ShowThreads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_showThreads;
}

}  // namespace px::test
