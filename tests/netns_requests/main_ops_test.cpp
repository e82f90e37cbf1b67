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

// The model that restarts without answering: its missing reply is the
// restart taken, never a failure to repeat; a refusal it does send stays one.
// Its return ends the wait whether it comes before or after the reply's wait.
TEST_F(MainOps, SilentModelsUnansweredRestartIsTakenAndSentOnce) {
    const nlohmann::json dropped = {{"drop_reply", true}};
    const struct {
        const char* name;
        nlohmann::json fault;  // on command 25
        double restartS;
        int waitMs;
        int expected;
    } rows[] = {
        {"no wait", dropped, 1.5, 0, 1},
        {"back after the reply's wait", dropped, 1.5, 3000, 1},
        {"back within the reply's wait", dropped, 0.2, 3000, 1},
        {"refused", {{"item255", -1}}, 1.5, 0, RC_FAILED},
    };
    RequestTiming timing;
    timing.requestMs = 500;
    engine().SetTiming(timing);
    auto prepare = [&](double restartS, const nlohmann::json& fault) {
        // The previous restart is over first: its return is not this one's.
        ASSERT_TRUE(WaitFor([&] { return State(kSilent)["runtime"]["power"] == "on"; }, 5000));
        Reset(kSilent);
        Patch(kSilent, {{"behaviour", {{"restart_seconds", restartS},
                                       {"announce_on_boot", true},
                                       {"commands", {{"25", fault}}}}}});
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        prepare(row.restartS, row.fault);
        EXPECT_EQ(engine().RestartServer(kSilent, row.waitMs, false, &m_link), row.expected);
        EXPECT_EQ(Received(kSilent, 25).size(), 1u);
        EXPECT_TRUE(Received(kSilent, 5).empty()) << "back without its details";
    }
    // From the list: the login, one restart, the wait for the return.
    for (double restartS : {1.5, 0.2}) {
        SCOPED_TRACE(restartS);
        prepare(restartS, dropped);
        login().answers = {{"admin", "admin"}};
        EXPECT_EQ(engine().RestartFromList(kSilent), 1);
        EXPECT_EQ(Received(kSilent, 25).size(), 1u);
        EXPECT_TRUE(Received(kSilent, 5).empty()) << "back without its details";
    }
    engine().SetTiming(RequestTiming());
}

}  // namespace
}  // namespace px::test
