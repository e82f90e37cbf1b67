// Apply, OK and Cancel of the configuration dialog with fake pages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/model/config_controller.h"

namespace px {
namespace {

// Collects every call from the fake pages and the fake dialog in order, so each test can compare
// the whole sequence of validate, apply, select, report and restart steps.
struct Log {
    std::vector<std::string> events;
};

// ValidatePage logs the call and returns valid. ApplyPage logs the call and clears modified only
// when applyResult is 1, so a page whose request fails stays marked as changed.
class FakePage : public IConfigPage {
public:
    FakePage(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool valid = true, modified = false;
    int applyResult = 1;
    bool IsModified() const override { return modified; }
    bool ValidatePage(bool quiet) override {
        m_log->events.push_back("validate " + m_name + (quiet ? " quiet" : ""));
        return valid;
    }
    int ApplyPage() override {
        m_log->events.push_back("apply " + m_name);
        if (applyResult == 1)
            modified = false;
        return applyResult;
    }

private:
    Log* m_log;
    std::string m_name;
};

// AskRestart answers with yes. RestartServer hands out restartResults from the front and returns
// -3 once the list is empty. EndDialog only counts its calls, so tests can check whether the
// dialog was closed.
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
    void ReportApplyFailure(ConfigPageKind k, int rc) override {
        m_log->events.push_back("report " + std::to_string(static_cast<int>(k)) + " " +
                                std::to_string(rc));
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
    void ReportRestartFailure(int rc) override {
        m_log->events.push_back("restart failed " + std::to_string(rc));
    }
    void EndDialog() override { ++ended; }

private:
    Log* m_log;
};

// Each test gets five pages registered under their kinds. Kinds appear in the log as integers, for
// example ServerName as 0, Password as 2 and NetworkSeveral as 5.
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

// The invalid name stops Apply after its own check: no other page is validated or applied, the
// name tab is selected, and the dialog stays enabled. Ok fails in the same way and does not end
// the dialog.
TEST_F(Fixture, InvalidNameSendsNothingAndShowsItsTab) {
    name.valid = false;
    name.modified = time.modified = network.modified = true;
    EXPECT_FALSE(c.Apply());
    EXPECT_EQ(log.events, (std::vector<std::string>{"validate name", "select 0"}));
    EXPECT_TRUE(ui.dialogEnabled);
    EXPECT_FALSE(c.Ok());
    EXPECT_EQ(ui.ended, 0);
}

// Only the modified page is validated and applied. After a successful Apply the Apply button is
// disabled, but the dialog stays open.
TEST_F(Fixture, ValidatesInOrderAndAppliesOnlyModifiedPages) {
    password.modified = true;
    EXPECT_TRUE(c.Apply());
    EXPECT_EQ(log.events, (std::vector<std::string>{"validate password", "apply password"}));
    EXPECT_FALSE(ui.applyEnabled);
    EXPECT_EQ(ui.ended, 0);

    log.events.clear();
    password.valid = false;
    password.modified = language.modified = true;
    EXPECT_FALSE(c.Apply());
    // The language page passes its check, so the last event is the selection of the password tab,
    // kind 2.
    EXPECT_EQ(log.events.back(), "select 2");  // the password tab, checked last
}

// The modified network page is applied after the name, and only then is the restart question
// asked. Answering no leaves the dialog open and enabled, with Apply disabled.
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
    // A restart that never came back is reported with the last try's result.
    struct Case {
        std::vector<int> results;
        int calls;
        const char* report;
    } cases[] = {{{}, 4, "restart failed -3"},
                 {{-3, 1}, 2, nullptr},
                 {{-2}, 1, nullptr},
                 {{-1, -6, -3, -6}, 4, "restart failed -6"}};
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
        // Before the first restart the controller pauses for 2000 ms, and each restart is given
        // 240000 ms. In every case here Ok returns true and ends the dialog, whatever the restart
        // result.
        std::vector<std::string> expected = {"validate net", "apply net", "ask", "pause 2000"};
        for (int i = 0; i < k.calls; ++i)
            expected.push_back("restart 240000");
        if (k.report)
            expected.push_back(k.report);
        EXPECT_EQ(l.events, expected);
        EXPECT_EQ(d.ended, 1);
    }
}

// Only changed pages are checked, and a failed request is reported with its
// result, stops the sending, keeps Apply enabled and the dialog open.
TEST(ConfigApply, FailedRequestsAndUnchangedPages) {
    using V = std::vector<std::string>;
    // The expected events show that every modified page is validated first, in the order name,
    // network, password, before any page is applied. A failing request stops the sending, selects
    // that page's tab and reports its result code.
    struct Case {
        const char* what;
        std::vector<const char*> modified;
        const char* failing;  // page whose request fails, or null
        int rc;
        V events;
        bool result;
    } cases[] = {
        {"only the password changed: nothing else is checked", {"password"}, nullptr, 1,
         V{"validate password", "apply password"}, true},
        {"an unchanged page that would fail its check is not checked", {"language"}, nullptr, 1,
         V{"validate language", "apply language"}, true},
        {"a refused name: reported, nothing sent after it", {"name", "password", "network"},
         "name", -6,
         V{"validate name", "validate network", "validate password", "apply name", "select 0",
           "report 0 -6"},
         false},
        {"a failed password request after a sent name", {"name", "password"}, "password", -4,
         V{"validate name", "validate password", "apply name", "apply password", "select 2",
           "report 2 -4"},
         false},
        {"a failed network page: no restart question", {"network"}, "network", -3,
         V{"validate network", "apply network", "select 5", "report 5 -3"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Log l;
        FakeDialog d(&l);
        d.yes = true;
        FakePage name(&l, "name"), time(&l, "time"), password(&l, "password"),
            language(&l, "language"), network(&l, "network");
        // Time is never listed as modified, so any extra "validate time" event would break the
        // comparison of the event lists.
        time.valid = false;  // would ask (and be refused) if it were checked
        ConfigApplyController ctl(&d);
        FakePage* pages[] = {&name, &time, &password, &language, &network};
        const char* names[] = {"name", "time", "password", "language", "network"};
        ConfigPageKind kinds[] = {ConfigPageKind::ServerName, ConfigPageKind::Time,
                                  ConfigPageKind::Password, ConfigPageKind::Language,
                                  ConfigPageKind::NetworkSeveral};
        // Registers each page under its kind and marks it modified when its name is in the case's
        // list. The failing page gets the case's result code in place of 1.
        for (int i = 0; i < 5; ++i) {
            ctl.SetPage(kinds[i], pages[i]);
            for (const char* m : k.modified)
                pages[i]->modified = pages[i]->modified || std::string(m) == names[i];
            if (k.failing && std::string(k.failing) == names[i])
                pages[i]->applyResult = k.rc;
        }
        EXPECT_EQ(ctl.Ok(), k.result);
        EXPECT_EQ(l.events, k.events);
        // Ok returns false after a failed request and does not end the dialog.
        EXPECT_EQ(d.ended, k.result ? 1 : 0);  // OK after a failure keeps the dialog open
        EXPECT_TRUE(d.dialogEnabled);
        // Apply stays enabled only after a failure; a successful Ok leaves it disabled.
        EXPECT_EQ(d.applyEnabled, !k.result);
    }
}

// OnPageChanged enables Apply according to IsModified of the page now shown, and Cancel ends the
// dialog.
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
