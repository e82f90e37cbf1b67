// pelnix-cli wake (with a server that boots 3 s after its magic packet) and
// restart / shutdown with credentials from the environment and from files.
#include <sys/stat.h>

#include <algorithm>

#include "cli_fixture.h"

namespace px::test {
namespace {

using nlohmann::json;

constexpr const char kMac[] = "00-1B-2C-55-00-01";
constexpr const char kPassword[] = "s3cret-Pw!";

TEST_F(CliTest, WakeWaitsForTheServerToAnswer) {
    json sleeper = CliServer(kMac, "10.41.5.1", "Sleepy");
    sleeper["behaviour"]["wake_seconds"] = 3;
    StartPeer({{"servers", {sleeper}}});
    // The desktop program's store names the device; it must stay untouched.
    const std::string store =
        "[WOLInfo]\nCount=1\nLastMac=\n[WOL-0]\nSvrName=Sleepy\nSvrIPAddr=10.41.5.1\n"
        "SvrVersion=4.2.3\nSvrType=NX-238\nSvrModel=NX-238\nSvrMac=1\n[WOL-0-SvrMac]\n0=" +
        std::string(kMac) + "\n";
    std::string storePath = m_res->Write("WOL.ini", store);
    chmod(storePath.c_str(), 0644);

    // Switched off: a search finds nothing.
    EXPECT_EQ(Cli({"discover", "--timeout", "0.7"}).exit, 1);

    CliRun run = Cli({"wake", "sleepy", "--wait", "20"});
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("sleepy is back (Sleepy, 10.41.5.1)"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(storePath), store);

    // The peer saw the magic packet for the MAC and came on only then.
    bool woke = false;
    for (const auto& e : m_peer->Log())
        woke = woke || (e.value("dir", "") == "wol" && e.value("server", json()) == kMac &&
                        e.value("note", "") == "waking in 3 s");
    EXPECT_TRUE(woke);

    // A MAC nobody answers for: the wait ends with exit 1 and says so.
    CliRun lost = Cli({"wake", kMac, "00:1b:2c:55:00:99", "--wait", "2"});
    EXPECT_EQ(lost.exit, 1) << lost.out << lost.err;
    EXPECT_NE(lost.out.find(std::string(kMac) + " is back"), std::string::npos) << lost.out;
    EXPECT_NE(lost.out.find("00:1b:2c:55:00:99 did not answer"), std::string::npos) << lost.out;
    // An unknown device name is an error before anything is sent.
    EXPECT_EQ(Cli({"wake", "Nobody"}).exit, 2);
}

TEST_F(CliTest, RestartTakesCredentialsOnlyFromSafePlaces) {
    StartPeer({{"servers", {CliServer(kMac, "10.41.5.1", "Target")}}});
    std::string good = m_res->Write("good.cred", "# admin login\nuser=admin\npassword=" +
                                                      std::string(kPassword) + "\n");
    chmod(good.c_str(), 0600);
    std::string open = m_res->Write("open.cred", "user=admin\npassword=" + std::string(kPassword));
    chmod(open.c_str(), 0644);
    std::string wrong = m_res->Write("wrong.cred", "user=admin\npassword=guess\n");
    chmod(wrong.c_str(), 0600);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exit;
        int restarts;       // restarts the server counts afterwards
        const char* inErr;  // part of the error line
    } cases[] = {
        {"environment", {"restart", "Target", "--no-wait"},
         {{"PELNIX_USER", "admin"}, {"PELNIX_PASSWORD", kPassword}}, 0, 1, nullptr},
        {"0600 file, waits for the return", {"restart", kMac, "--credentials", good}, {}, 0, 2,
         nullptr},
        {"0644 file", {"restart", "Target", "--credentials", open}, {}, 2, 2, "chmod 600"},
        {"wrong password", {"restart", "Target", "--credentials", wrong}, {}, 1, 2, "(code -4)"},
        {"no credentials, no terminal", {"restart", "Target"}, {}, 2, 2, "PELNIX_PASSWORD"},
        {"shutdown", {"shutdown", "10.41.5.1"}, {{"PELNIX_PASSWORD", kPassword}}, 0, 2, nullptr},
    };
    for (const auto& c : cases) {
        bool leaked = false;
        CliRun run = Cli(c.args, c.env, 60000, [&](pid_t) {
            for (const auto& line : AllCommandLines())
                leaked = leaked || line.find(kPassword) != std::string::npos;
        });
        EXPECT_EQ(run.exit, c.exit) << c.what << ": " << run.out << run.err;
        EXPECT_FALSE(leaked) << c.what << ": the password is in a command line";
        json state = m_peer->State(kMac);
        EXPECT_EQ(state["runtime"]["restarts"].size(), static_cast<size_t>(c.restarts)) << c.what;
        if (c.inErr) {
            EXPECT_NE(run.err.find(c.inErr), std::string::npos) << c.what << run.err;
        }
        if (c.exit == 0) {
            EXPECT_NE(run.out.find("please wait for a while."), std::string::npos) << run.out;
        }
    }
    // The login the server checked came with the file's or environment's password.
    bool checked = false;
    for (const auto& e : m_peer->Received(3))
        for (const auto& item : e["items"])
            checked = checked || (item["tag"] == 10 && FromHex(item["hex"]).size() >= 10 &&
                                  std::string(reinterpret_cast<const char*>(
                                                  FromHex(item["hex"]).data()),
                                              10) == kPassword);
    EXPECT_TRUE(checked);
    EXPECT_EQ(m_peer->State(kMac)["runtime"]["shutdowns"], 1);
}

}  // namespace
}  // namespace px::test
