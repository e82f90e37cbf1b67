// Login through the prompt, the protocol-version gates of the list actions,
// the restart's wait for the server to come back, and the port release.
#include <chrono>

#include "net_fixture.h"

namespace px::test {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class MainOps : public NetTest {};

TEST_F(MainOps, LoginAsksAgainOnEmptyNameAndStoresWhatWasAccepted) {
    Reset(kTable);
    engine().SetServerCredentials(kTable, "admin", "");
    login().answers = {{"", "x"}, {"admin", "admin"}};
    EXPECT_EQ(engine().Login(kTable), 1);
    EXPECT_EQ(login().prefilled, (std::vector<std::string>{"admin", ""}));
    EXPECT_EQ(login().names[0], "NAS-TABLE");
    auto rx = Received(kTable, 3);
    ASSERT_EQ(rx.size(), 1u) << LogSummary();
    EXPECT_EQ(Items(rx[0]), (std::vector<std::pair<int, std::string>>{{11, TextHex("admin")},
                                                                      {10, TextHex("admin")}}));
    EXPECT_STREQ(Record(kTable).AdminPassword, "admin");
    EXPECT_EQ(login().refusals, 0);
}

TEST_F(MainOps, LoginRefusalShowsTheMessageAndKeepsTheStoredCredentials) {
    Reset(kTable);
    engine().SetServerCredentials(kTable, "admin", "old");
    login().answers = {{"admin", "bad"}};
    EXPECT_EQ(engine().Login(kTable), -4);
    EXPECT_EQ(login().refusals, 1);
    EXPECT_STREQ(Record(kTable).AdminPassword, "old");
    // The stored credentials are checked the same way.
    EXPECT_EQ(engine().CheckLogin(kTable), -4);
    EXPECT_EQ(login().refusals, 2);
    // Cancelling the prompt sends nothing.
    peer().ClearLog();
    EXPECT_EQ(engine().Login(kTable), -2);
    EXPECT_TRUE(Received(kTable, 3).empty());
}

TEST_F(MainOps, LoginCutsUserNameAndPassword) {
    Reset(kTable);
    const std::string user(20, 'u'), password(70, 'p');
    Patch(kTable,
          {{"credentials", {{"user", user.substr(0, 16)}, {"password", password.substr(0, 64)}}}});
    login().answers = {{user, password}};
    EXPECT_EQ(engine().Login(kTable), 1);
    auto rx = Received(kTable, 3);
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_EQ(Items(rx[0]),
              (std::vector<std::pair<int, std::string>>{{11, TextHex(user.substr(0, 16))},
                                                        {10, TextHex(password.substr(0, 64))}}));
    SERVER_NODE n = Record(kTable);
    EXPECT_EQ(std::string(n.AdminUser), user.substr(0, 16));
    EXPECT_EQ(std::string(n.AdminPassword), password.substr(0, 64));
}

TEST_F(MainOps, RestartFromListIsGatedByProtocolVersion) {
    Reset(kOld);
    EXPECT_EQ(engine().RestartFromList(kOld), 0);
    EXPECT_EQ(engine().ShutdownFromList(kOld), 0);
    EXPECT_TRUE(login().prefilled.empty());  // no login either
    EXPECT_TRUE(Received(kOld, 3).empty());
    EXPECT_TRUE(Received(kOld, 25).empty());

    // With the gate off the restart runs, waits for the server's return and,
    // as asked, lets the port go afterwards. The shut-down gate stays.
    EngineSettings s;
    s.ignoreProtocolVersion = true;
    s.releasePortAfterUse = true;
    engine().SetSettings(s);
    Patch(kOld, {{"behaviour", {{"restart_seconds", 0.5}, {"announce_on_boot", true}}}});
    EXPECT_EQ(engine().ShutdownFromList(kOld), 0);
    login().answers = {{"admin", "admin"}};
    auto t0 = Clock::now();
    EXPECT_EQ(engine().RestartFromList(kOld), 1);
    EXPECT_LT(Since(t0), 10.0);  // ended by the announcement, not by the 120 s
    EXPECT_EQ(engine().GetEndpointCount(), 0);
    auto restarts = State(kOld)["runtime"]["restarts"];
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_TRUE(restarts[0]["flag32"].is_null());
    auto rx = Received(kOld, 25);
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_EQ(Items(rx[0]).size(), 2u);  // credentials only
}

TEST_F(MainOps, RestartFallsBackToDetailsWhenNoAnnouncementComes) {
    Reset(kTable);
    Patch(kTable, {{"behaviour", {{"restart_seconds", 0.2}}}});  // back, but silent about it
    auto t0 = Clock::now();
    EXPECT_EQ(engine().RestartServer(kTable, 1200, false, &m_link), 1);
    EXPECT_GE(Since(t0), 1.1);
    // After the six waits: one discovery broadcast, then the details request.
    auto log = peer().Control({{"op", "log"}, {"dir", "rx"}})["log"];
    std::vector<int> commands;
    for (auto& e : log)
        if (e["cmd"].is_number())
            commands.push_back(e["cmd"].get<int>());
    auto restart = std::find(commands.begin(), commands.end(), 25);
    ASSERT_NE(restart, commands.end());
    std::vector<int> after(restart + 1, commands.end());
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after.back(), 5);
}

TEST_F(MainOps, RestartWaitCanBeCancelled) {
    Reset(kTable);
    Patch(kTable, {{"behaviour", {{"restart_seconds", 30}}}});
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        m_cancel = 1;
    });
    auto t0 = Clock::now();
    EXPECT_EQ(engine().RestartServer(kTable, 60000, false, &m_link), -2);
    canceller.join();
    EXPECT_LT(Since(t0), 5.0);
    EXPECT_TRUE(Received(kTable, 5).empty());
}

}  // namespace
}  // namespace px::test
