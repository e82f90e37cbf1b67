// Apply, OK and Cancel of the configuration dialog with fake pages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/model/config_controller.h"

namespace px {
namespace {

struct Log {
    std::vector<std::string> events;
};

class FakePage : public IConfigPage {
public:
    FakePage(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool valid = true, modified = false;
    bool IsModified() const override { return modified; }
    bool ValidatePage(bool quiet) override {
        m_log->events.push_back("validate " + m_name + (quiet ? " quiet" : ""));
        return valid;
    }
    int ApplyPage() override {
        m_log->events.push_back("apply " + m_name);
        modified = false;
        return 1;
    }

private:
    Log* m_log;
    std::string m_name;
};

class FakeDialog : public IConfigDialogUi {
public:
    explicit FakeDialog(Log* log) : m_log(log) {}
    bool yes = false;
    std::vector<int> restartResults;
    bool applyEnabled = true, dialogEnabled = true;
    int ended = 0;
    void EnableDialog(bool e) override { dialogEnabled = e; }
    void EnableApply(bool e) override { applyEnabled = e; }
    void SelectPage(ConfigPageKind k) override {
        m_log->events.push_back("select " + std::to_string(static_cast<int>(k)));
    }
    bool AskRestart() override {
        m_log->events.push_back("ask");
        return yes;
    }
    void Pause(int ms) override { m_log->events.push_back("pause " + std::to_string(ms)); }
    int RestartServer(int waitMs) override {
        m_log->events.push_back("restart " + std::to_string(waitMs));
        if (restartResults.empty())
            return -3;
        int rc = restartResults.front();
        restartResults.erase(restartResults.begin());
        return rc;
    }
    void EndDialog() override { ++ended; }

private:
    Log* m_log;
};

struct Fixture : ::testing::Test {
    Log log;
    FakeDialog ui{&log};
    FakePage name{&log, "name"}, time{&log, "time"}, password{&log, "password"},
        language{&log, "language"}, network{&log, "network"};
    ConfigApplyController c{&ui};
    void SetUp() override {
        c.SetPage(ConfigPageKind::ServerName, &name);
        c.SetPage(ConfigPageKind::Time, &time);
        c.SetPage(ConfigPageKind::Password, &password);
        c.SetPage(ConfigPageKind::Language, &language);
        c.SetPage(ConfigPageKind::NetworkSeveral, &network);
    }
};

TEST_F(Fixture, InvalidNameSendsNothingAndShowsItsTab) {
    name.valid = false;
    time.modified = network.modified = true;
    EXPECT_FALSE(c.Apply());
    EXPECT_EQ(log.events, (std::vector<std::string>{"validate name", "select 0"}));
    EXPECT_TRUE(ui.dialogEnabled);
    EXPECT_FALSE(c.Ok());
    EXPECT_EQ(ui.ended, 0);
}

TEST_F(Fixture, ValidatesInOrderAndAppliesOnlyModifiedPages) {
    password.modified = true;
    EXPECT_TRUE(c.Apply());
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"validate name", "validate time", "validate language",
                                        "validate network", "validate password",
                                        "apply password"}));
    EXPECT_FALSE(ui.applyEnabled);
    EXPECT_EQ(ui.ended, 0);

    log.events.clear();
    password.valid = false;
    language.modified = true;
    EXPECT_FALSE(c.Apply());
    EXPECT_EQ(log.events.back(), "select 2");  // the password tab, checked last
}

TEST_F(Fixture, NetworkChangeAsksRestartNoKeepsTheDialogOpen) {
    name.modified = network.modified = true;
    EXPECT_TRUE(c.Apply());
    EXPECT_EQ(std::vector<std::string>(log.events.end() - 3, log.events.end()),
              (std::vector<std::string>{"apply name", "apply network", "ask"}));
    EXPECT_EQ(ui.ended, 0);
    EXPECT_FALSE(ui.applyEnabled);
    EXPECT_TRUE(ui.dialogEnabled);
}

TEST_F(Fixture, YesRestartsUpToFourTimesAndEnds) {
    struct Case {
        std::vector<int> results;
        int calls;
    } cases[] = {{{}, 4}, {{-3, 1}, 2}, {{-2}, 1}, {{-1, -6, -3, -3}, 4}};
    for (const Case& k : cases) {
        Log l;
        FakeDialog d(&l);
        d.yes = true;
        d.restartResults = k.results;
        FakePage net(&l, "net");
        net.modified = true;
        ConfigApplyController ctl(&d);
        ctl.SetPage(ConfigPageKind::NetworkSingle, &net);
        EXPECT_TRUE(ctl.Ok());
        std::vector<std::string> expected = {"validate net", "apply net", "ask", "pause 2000"};
        for (int i = 0; i < k.calls; ++i)
            expected.push_back("restart 240000");
        EXPECT_EQ(l.events, expected);
        EXPECT_EQ(d.ended, 1);
    }
}

TEST_F(Fixture, ApplyButtonFollowsTheShownPageAndCancelEnds) {
    time.modified = true;
    c.OnPageChanged(&name);
    EXPECT_FALSE(ui.applyEnabled);
    c.OnPageChanged(&time);
    EXPECT_TRUE(ui.applyEnabled);
    c.Cancel();
    EXPECT_EQ(ui.ended, 1);
}

}  // namespace
}  // namespace px
