/*
 * Tests the helpers that start outside programs. They build a file-manager command for a server
 * address, screen URLs before opening them, spawn a detached process from an argument vector, find
 * programs on PATH, and plan and start a relaunch of the running program. The spawn and relaunch
 * tests run small shell scripts that write a marker file, and they poll for that file with WaitFor
 * because the child runs on its own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/process_launch.h"
#include "test_support.h"

using namespace px::app;

TEST(ProcessLaunch, FileManagerGetsTheAddressAsOneArgument) {
    using V = std::vector<std::string>;
    EXPECT_EQ(FileManagerCommand("10.41.1.7", true), (V{"nautilus", "smb://10.41.1.7"}));
    EXPECT_EQ(FileManagerCommand("10.41.1.7", false), (V{"xdg-open", "smb://10.41.1.7"}));
    for (const char* bad : {"", "10.41.1", "10.41.1.7 &", "10.41.1.7;rm", "-x", "300.1.1.1",
                            "10.41.1.7\n", "10.41.1.07a"})
        EXPECT_TRUE(FileManagerCommand(bad, true).empty()) << bad;
}

TEST(ProcessLaunch, OnlyPlainAddressesAreOpened) {
    for (const char* ok : {"http://10.41.1.7:80/index.html", "https://www.pelnix.net/support/",
                           "ftp://admin@10.41.1.7:21/", "smb://10.41.1.7", "HTTP://x"})
        EXPECT_TRUE(IsOpenableUrl(ok)) << ok;
    for (const char* bad : {"", "http://", "file:///etc/passwd", "--help", "javascript:x",
                            "http://a b", "http://a\nb", "http://a\tb", "mailto:x@y"})
        EXPECT_FALSE(IsOpenableUrl(bad)) << bad;
}

TEST(ProcessLaunch, SpawnRunsTheProgramWithoutAShell) {
    px::test::TempDir dir;
    // A shell would expand this; an argument vector hands it over verbatim.
    std::string marker = dir.File("out");
    std::string script = dir.Write("record.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$2\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    // The second element holds shell syntax, and the script receives it as $1 and writes it
    // unchanged.
    ASSERT_TRUE(SpawnDetached({script, "$(id) ; `x` *", marker}));
    ASSERT_TRUE(px::test::WaitFor([&] { return access(marker.c_str(), F_OK) == 0; }, 5000));
    std::string content;
    // The file can exist before printf has written to it, so the wait continues until it has
    // content.
    ASSERT_TRUE(px::test::WaitFor(
        [&] { return !(content = px::test::ReadFile(marker)).empty(); }, 5000));
    EXPECT_EQ(content, "$(id) ; `x` *");

    // A program that cannot be started and an empty vector both return false.
    EXPECT_FALSE(SpawnDetached({"pelnix-no-such-program"}));
    EXPECT_FALSE(SpawnDetached({}));
}

// /proc/self/cmdline separates arguments with NUL bytes, so the text before the first NUL is
// argv[0]. The plan keeps it as argv0 and also resolves an executable path.
TEST(ProcessLaunch, RelaunchTakesTheFirstCommandLineEntryOnly) {
    RelaunchPlan plan = PlanRelaunch();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(plan.argv0, cmdline.substr(0, cmdline.find('\0')));
    EXPECT_FALSE(plan.execPath.empty());
    EXPECT_EQ(access(plan.execPath.c_str(), X_OK), 0);
}

// An absolute path comes back unchanged when it is executable, and a bare name is looked up on
// PATH.
TEST(ProcessLaunch, FindProgramSearchesPath) {
    EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
    EXPECT_FALSE(FindProgram("sh").empty());
    EXPECT_TRUE(FindProgram("pelnix-no-such-program").empty());
    EXPECT_TRUE(FindProgram("/etc/passwd").empty());  // not executable
}

TEST(ProcessLaunch, RelaunchStartsTheProgramAfterTheCallerEnded) {
    px::test::TempDir dir;
    std::string marker = dir.File("relaunched");
    // Records its arguments and whether the process that asked for the
    // relaunch was still there.
    std::string script = dir.Write("again.sh",
                                   "#!/bin/sh\n"
                                   "state=$(awk '{print $3}' /proc/$PX_CALLER/stat 2>/dev/null)\n"
                                   "case \"$state\" in ''|Z) s=after ;; *) s=early ;; esac\n"
                                   "printf '%s %s' \"$#\" \"$s\" > \"$PX_MARKER\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    px::test::ScopedEnv markerEnv("PX_MARKER", marker.c_str());

    // The forked child plays the program that asks for the relaunch, and PX_CALLER gives the
    // script its pid so it can read field 3, the process state, from /proc.
    pid_t caller = fork();
    if (caller == 0) {
        setenv("PX_CALLER", std::to_string(getpid()).c_str(), 1);
        RelaunchPlan plan{script, "Pelnix"};
        bool ok = StartRelaunch(plan);
        // Keeping the child alive 300 ms after StartRelaunch returns means a relaunch that did not
        // wait would record "early".
        usleep(300 * 1000);  // the relaunch must wait for this
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(caller, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string content;
    ASSERT_TRUE(px::test::WaitFor(
        [&] { return !(content = px::test::ReadFile(marker)).empty(); }, 10000));
    // "0" is the argument count the script received. "after" means the caller's /proc entry was
    // gone or showed the zombie state Z when the script ran.
    EXPECT_EQ(content, "0 after");
}
