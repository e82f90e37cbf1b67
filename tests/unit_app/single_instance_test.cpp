#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "test_support.h"

using namespace px::app;

namespace {


// A child process that lives until it is killed; `exec` replaces it by
// another program, otherwise it stays a copy of this test binary.
class Child {
public:
    explicit Child(const char* exec = nullptr) {
        m_pid = fork();
        if (m_pid == 0) {
            if (exec)
                execl(exec, exec, "30", static_cast<char*>(nullptr));
            pause();
            _exit(0);
        }
    }
    ~Child() { Stop(); }
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};


}  // namespace

TEST(SingleInstance, TemporaryDirectoryComesFromTheEnvironmentInOrder) {
    px::test::ScopedEnv noRuntimeDir("XDG_RUNTIME_DIR", nullptr);
    {
        px::test::ScopedEnv a("TMPDIR", nullptr), b("TMP", "/var/tmp/x"), c("TEMP", "/other");
        EXPECT_EQ(TempDirectory(), "/var/tmp/x");
        EXPECT_EQ(LockFilePath(), "/var/tmp/x/PelNix.lock");
    }
    {
        px::test::ScopedEnv a("TMPDIR", ""), b("TMP", nullptr), c("TEMP", "/other");
        EXPECT_EQ(TempDirectory(), "/other");
    }
    {
        px::test::ScopedEnv a("TMPDIR", "/t1"), b("TMP", "/t2"), c("TEMP", "/t3");
        EXPECT_EQ(TempDirectory(), "/t1");
    }
    {
        px::test::ScopedEnv a("TMPDIR", nullptr), b("TMP", nullptr), c("TEMP", nullptr);
        EXPECT_EQ(TempDirectory(), "/tmp");
    }
}

TEST(SingleInstance, LockFileContentIsParsedAsLeadingDigits) {
    px::test::TempDir dir;
    std::string path = dir.File("PelNix.lock");
    EXPECT_EQ(ReadLockPid(path), 0);  // missing
    struct Case {
        std::string content;
        pid_t pid;
    } cases[] = {
        {"4242", 4242},
        {"4242\n", 4242},
        {"77abc", 77},
        {"abc", 0},
        {"", 0},
        {"00012345678901234567", 0},    // 16 bytes read: too large for a process id
        {"0000000000001234999", 1234},  // only the first 16 bytes count
    };
    for (const Case& c : cases) {
        dir.Write("PelNix.lock", c.content);
        EXPECT_EQ(ReadLockPid(path), c.pid) << c.content;
    }
}

TEST(SingleInstance, OnlyALiveInstanceOfThisProgramBlocks) {
    px::test::TempDir dir;
    std::string path = dir.File("PelNix.lock");
    std::string self = OwnExecutable();
    ASSERT_FALSE(self.empty());

    // No file: start.
    EXPECT_FALSE(CheckLockFile(path, self).otherInstance);

    // Another running copy of this program blocks start-up.
    Child twin;
    ASSERT_TRUE(WriteLockFile(path, twin.Pid()));
    LockCheck check = CheckLockFile(path, self);
    EXPECT_TRUE(check.otherInstance);
    EXPECT_EQ(check.pid, twin.Pid());

    // Once it has ended the file is stale.
    twin.Stop();
    EXPECT_FALSE(CheckLockFile(path, self).otherInstance);

    // A stale id now used by an unrelated program (e.g. after a reboot) does
    // not block: the process exists, but it is not this program.
    Child other("/bin/sleep");
    ASSERT_TRUE(px::test::WaitFor(
        [&] {
            char buf[256] = {};
            ssize_t n = readlink(("/proc/" + std::to_string(other.Pid()) + "/exe").c_str(), buf,
                                 sizeof buf - 1);
            return n > 0 && std::string(buf, n) != self;
        },
        5000));
    ASSERT_TRUE(WriteLockFile(path, other.Pid()));
    EXPECT_TRUE(ProcessExists(other.Pid()));
    EXPECT_FALSE(CheckLockFile(path, self).otherInstance);

    // Our own id (a lock left by an earlier boot that had the same id).
    ASSERT_TRUE(WriteLockFile(path, getpid()));
    EXPECT_FALSE(CheckLockFile(path, self).otherInstance);
}

TEST(SingleInstance, StaleFileIsOverwrittenWithTheNewId) {
    px::test::TempDir dir;
    std::string path = dir.Write("PelNix.lock", "999999999999");
    ASSERT_TRUE(WriteLockFile(path, 1234));
    EXPECT_EQ(px::test::ReadFile(path), "1234");  // truncated, no line end
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);  // not writable by others
    RemoveLockFile(path);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(SingleInstance, SymbolicLinksAndSpecialFilesAreNotFollowed) {
    px::test::TempDir dir;
    std::string target = dir.Write("victim", "precious");
    std::string path = dir.File("PelNix.lock");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(ReadLockPid(path), 0);
    EXPECT_FALSE(WriteLockFile(path, 1234));
    RemoveLockFile(path);
    EXPECT_EQ(px::test::ReadFile(target), "precious");

    // A FIFO neither blocks the check nor takes the id.
    std::string fifo = dir.File("fifo.lock");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadLockPid(fifo), 0);
    EXPECT_FALSE(WriteLockFile(fifo, 1234));
}
