// Host utilities: command runners with their progress display, the output
// reader's line rules and idle limit, and the ping that no shell ever sees.
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/host_utils.h"
#include "test_support.h"

namespace px {
namespace {

// Records each call a runner makes, so tests can check the open and close counts, the title, the
// message and the sequence of progress values.
class FakeProgress : public IProgressDisplay {
public:
    void Open(const std::string& t, const std::string& m) override {
        ++opens;
        title = t;
        message = m;
    }
    void Update(int value) override { values.push_back(value); }
    void Close() override { ++closes; }
    int opens = 0, closes = 0;
    std::string title, message;
    std::vector<int> values;
};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

TEST(SplitCompleteLines, KeepsTheUnfinishedRestForLater) {
    std::string pending;
    std::vector<std::string> lines;
    // Only text up to a newline becomes a line. The rest waits in pending and starts the next
    // chunk, so "cd" and "e" join as "cde", and two newlines in a row yield an empty line.
    SplitCompleteLines("ab\ncd", 5, &pending, &lines);
    SplitCompleteLines("e\n\nf", 4, &pending, &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cde", ""}));
    EXPECT_EQ(pending, "f");
}

TEST(ReadCommandOutput, AddsCompleteLinesOnlyAcrossBursts) {
    struct Case {
        const char* command;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"printf 'one\\ntwo\\nthree'", {"one", "two"}},
        {"printf 'a\\n\\nb\\n'", {"a", "", "b"}},
        // Output that comes in two bursts is read to its end.
        {"printf 'x\\n'; sleep 1.2; printf 'y\\nz'", {"x", "y"}},
        // A long line spans several read blocks.
        {"head -c 3000 /dev/zero | tr '\\0' q; echo", {std::string(3000, 'q')}},
    };
    for (const Case& c : cases) {
        FakeProgress progress;
        // New lines are appended after the existing "kept" entry. An unterminated final line is
        // dropped, as with "three" and "z".
        std::vector<std::string> lines = {"kept"};
        // The idle argument 5 allows for the 1.2-second gap between the two bursts.
        ReadCommandOutput(c.command, "Title", "Msg", &lines, 5, &progress);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(lines, expected) << c.command;
        EXPECT_EQ(progress.opens, 1);
        EXPECT_EQ(progress.closes, 1);
        ASSERT_FALSE(progress.values.empty());
        // After each read the display ends at 100.
        EXPECT_EQ(progress.values.back(), 100) << c.command;
    }
}

TEST(ReadCommandOutput, SilentCommandEndsAtTheIdleLimitWithNoLines) {
    FakeProgress progress;
    std::vector<std::string> lines;
    test::TempDir dir;
    std::string marker = dir.File("still-running");
    auto t0 = Clock::now();
    // The command is ended when the reader gives up: the marker never appears.
    ReadCommandOutput("sleep 4; touch " + marker, "T", "M", &lines, 1, &progress);
    double took = SecondsSince(t0);
    EXPECT_TRUE(lines.empty());
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 3.5);
    EXPECT_EQ(progress.values, (std::vector<int>{7, 14}));
    EXPECT_EQ(progress.closes, 1);
    // Waiting past the command's four-second sleep shows it was ended rather than left running.
    sleep(3);
    struct stat st;
    EXPECT_NE(stat(marker.c_str(), &st), 0);
}

TEST(RunShellCommand, EndsWithTheChildOrGivesUpAfterThePolls) {
    FakeProgress done;
    // The child's exit status 3 does not matter: the call returns 0 once the child ends. Progress
    // starts at 5 and ends at 100.
    EXPECT_EQ(RunShellCommand("exit 3", "PelNix", "Waiting...", 10, &done), 0);
    EXPECT_EQ(done.title, "PelNix");
    EXPECT_EQ(done.message, "Waiting...");
    EXPECT_EQ(done.values.back(), 100);
    EXPECT_EQ(done.values.front(), 5);

    FakeProgress slow;
    auto t0 = Clock::now();
    // With 2 polls, the three-second command is given up with -1. Progress steps by 5 and then
    // jumps to 100 before closing.
    EXPECT_EQ(RunShellCommand("sleep 3", "T", "M", 2, &slow), -1);
    EXPECT_LT(SecondsSince(t0), 2.5);
    EXPECT_EQ(slow.values, (std::vector<int>{5, 10, 15, 100}));
    EXPECT_EQ(slow.closes, 1);
}

TEST(StartShellCommand, ConnectsBothPipes) {
    int in = -1, out = -1;
    // Returns the child pid, the write end of its stdin in `in` and the read end of its stdout in
    // `out`.
    pid_t pid = StartShellCommand("tr a-z A-Z", &in, &out);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(write(in, "hello\n", 6), 6);
    // Closing the input gives tr end of file so it exits, and the read loop below then ends.
    close(in);
    char buf[16] = {};
    std::string got;
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(got, "HELLO\n");
    // An empty argument list starts nothing and returns -1.
    EXPECT_EQ(StartProgram({}, nullptr, nullptr), -1);
}

TEST(PingHost, HostTextNeverReachesAShell) {
    test::TempDir dir;
    std::string marker = dir.File("injected");
    PingResult r;
    r.reachable = true;
    // The host text goes to ping as one argument and never through a shell. A text that is not a
    // host gives 0 and clears reachable, which was set beforehand.
    EXPECT_EQ(PingHost("127.0.0.1; touch " + marker, &r, 1000), 0);
    EXPECT_FALSE(r.reachable);
    EXPECT_EQ(PingHost("$(touch " + marker + ")", &r, 1000), 0);
    EXPECT_EQ(PingHost("-c", &r, 1000), 0);  // an option-like text stays a host name
    EXPECT_EQ(PingHost("", &r, 1000), 0);
    struct stat st;
    EXPECT_NE(stat(marker.c_str(), &st), 0);
    // Loopback answers (this stays on the machine).
    EXPECT_EQ(PingHost("127.0.0.1", &r, 1000), 1);
    EXPECT_TRUE(r.reachable);
}

}  // namespace
}  // namespace px
