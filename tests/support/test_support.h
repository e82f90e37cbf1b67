// Small helpers shared by the tests: temporary folders, waiting for a
// condition, and skipping a test outside the test network.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace px::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on
// destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "pxtest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path + "/" + name (nothing is created).
    std::string File(const std::string& name) const;
    // Writes `content` to File(name) and yields its path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string m_path;
};

// Polls `pred` every `pollMs` until it holds or `timeoutMs` passed; yields
// the last value of `pred`.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs = 10);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// Sets (or, with a null value, clears) an environment variable for the
// lifetime of the object and restores the previous state afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// The environment variable, or "" when unset.
std::string EnvOr(const char* name, const std::string& def = std::string());

// True inside the network built by tools/testnet.sh (PX_NS_WS is set).
bool InTestNetwork();

// The threads this process runs now (/proc/self/task).
int ThreadCount();
// The thread count once it is back to `expected`, or after `timeoutMs`: a
// worker that handed over its result (a detached name lookup, say) may still
// be on its way out when the caller already has the answer.
int SettledThreadCount(int expected, int timeoutMs = 3000);
// The thread count to compare with later: once it has stayed the same for
// `quietMs` (at most `timeoutMs`), so that a worker of an earlier test still
// on its way out is not counted.
int QuietThreadCount(int quietMs = 500, int timeoutMs = 5000);

}  // namespace px::test

// Skips the current test, with the reason, when it does not run inside the
// test network. Use as the first statement of a test body or SetUp().
#define PX_SKIP_UNLESS_TESTNET()                                                         \
    do {                                                                                 \
        if (!::px::test::InTestNetwork())                                                \
            GTEST_SKIP() << "not inside the test network (PX_NS_WS unset); run through " \
                            "tools/testnet.sh run";                                      \
    } while (0)
