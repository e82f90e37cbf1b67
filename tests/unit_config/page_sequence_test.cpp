// Apply, OK and Cancel of a paged dialog with fake pages: the configuration
// dialog's orders, and the sequencing on its own.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/model/config_pages.h"
#include "pages/page_sequence.h"

namespace px {
namespace {

// Every fake in a test shares one vector, so it holds the pages' and the dialog's calls in the
// order they happened, and each test compares the whole sequence or its tail.
struct Log {
    std::vector<std::string> events;
};

// A page whose validate and apply calls are logged by name; a test sets the public fields before
// driving the sequence, and they decide what each call returns.
class FakePage : public SequencedPage {
public:
    FakePage(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool valid = true;
    // ShowsOwnMessages returns this flag. When it is false, the sequence first checks the page
    // quietly; if that check fails, it selects the page and checks it again aloud, as
    // PlainPagesAndDefaults shows.
    bool ownMessages = true;
    // Every Apply call returns this value. Anything other than RC_OK makes the sequence select and
    // report this page and stop applying, and the page stays marked modified.
    int applyResult = RC_OK;
    const std::string& Name() const { return m_name; }
    bool ShowsOwnMessages() const override { return ownMessages; }
    bool ValidatePage(bool quiet) override {
        // A quiet check is logged with a " quiet" suffix, so tests can tell the silent first pass
        // from the check that shows a message.
        m_log->events.push_back("validate " + m_name + (quiet ? " quiet" : ""));
        return valid;
    }
    int Apply() override {
        m_log->events.push_back("apply " + m_name);
        return applyResult;
    }

private:
    Log* m_log;
    std::string m_name;
};

// Records each UI callback the sequence makes, either as a log event or in the enable flags and
// end counter, and answers the restart question with yes.
class FakeDialog : public IPageSequenceUi {
public:
    explicit FakeDialog(Log* log) : m_log(log) {}
    bool yes = false;
    // RestartServer hands out these results one per call, front first.
    std::vector<int> restartResults;
    bool applyEnabled = true, dialogEnabled = true;
    // Counts EndDialog calls, so a test can see the dialog ends exactly once even when End is
    // called twice.
    int ended = 0;
    void EnableDialog(bool e) override { dialogEnabled = e; }
    void EnableApply(bool e) override { applyEnabled = e; }
    void SelectPage(SequencedPage& page) override {
        // The cast holds because every page these tests give the sequence is a FakePage.
        m_log->events.push_back("select " + static_cast<FakePage&>(page).Name());
    }
    void ReportApplyFailure(SequencedPage& page, int rc) override {
        m_log->events.push_back("report " + static_cast<FakePage&>(page).Name() + " " +
                                std::to_string(rc));
    }
    bool AskRestart() override {
        m_log->events.push_back("ask");
        return yes;
    }
    void Pause(int ms) override { m_log->events.push_back("pause " + std::to_string(ms)); }
    int RestartServer(int waitMs) override {
        m_log->events.push_back("restart " + std::to_string(waitMs));
        // With the queue empty, every further try returns RC_TIMEOUT, which the expectations spell
        // as -3.
        if (restartResults.empty())
            return RC_TIMEOUT;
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

// The configuration dialog's pages (the several-interface network page) in
// its check and apply orders, as the dialog sets them up.
struct ConfigPages {
    // The network page needs a restart only if IsNetworkPage classes the several-interface kind as
    // a network page, so the restart path follows the real classification.
    explicit ConfigPages(Log* log)
        : name(log, "name"), time(log, "time"), password(log, "password"),
          language(log, "language"), network(log, "network") {
        network.SetNeedsRestart(IsNetworkPage(ConfigPageKind::NetworkSeveral));
    }
    void SetUp(PageSequence& sequence) {
        // Maps each configuration page kind the fixture fakes to its page; the real order lists
        // may name kinds that have no fake here.
        std::map<ConfigPageKind, SequencedPage*> byKind = {
            {ConfigPageKind::ServerName, &name},  {ConfigPageKind::Time, &time},
            {ConfigPageKind::Password, &password}, {ConfigPageKind::Language, &language},
            {ConfigPageKind::NetworkSeveral, &network}};
        auto inOrder = [&byKind](const std::vector<ConfigPageKind>& kinds) {
            std::vector<SequencedPage*> pages;
            for (ConfigPageKind k : kinds)
                if (byKind.count(k))
                    pages.push_back(byKind[k]);
            return pages;
        };
        sequence.SetCheckOrder(inOrder(ConfigCheckOrder()));
        sequence.SetApplyOrder(inOrder(ConfigApplyOrder()));
        // From here on only pages marked modified are validated or applied.
        sequence.SetCheckOnlyModified(true);
    }
    // Returns null for an unknown name; callers dereference the result directly, so every name in
    // a case table must match a page.
    FakePage* Named(const std::string& n) {
        for (FakePage* p : {&name, &time, &password, &language, &network})
            if (p->Name() == n)
                return p;
        return nullptr;
    }
    FakePage name, time, password, language, network;
};

// Members are built in declaration order: log before the fakes that point at it, and ui before the
// PageSequence that holds it.
struct Fixture : ::testing::Test {
    Log log;
    FakeDialog ui{&log};
    ConfigPages pages{&log};
    PageSequence c{ui};
    FakePage &name = pages.name, &time = pages.time, &password = pages.password,
             &language = pages.language, &network = pages.network;
    void SetUp() override { pages.SetUp(c); }
};

TEST_F(Fixture, InvalidNameSendsNothingAndShowsItsTab) {
    // Name comes first in the check order, so its failure stops validation before time or network
    // is looked at, and nothing is applied.
    name.valid = false;
    name.SetModified(true);
    time.SetModified(true);
    network.SetModified(true);
    EXPECT_FALSE(c.Apply());
    EXPECT_EQ(log.events, (std::vector<std::string>{"validate name", "select name"}));
    EXPECT_TRUE(ui.dialogEnabled);
    // Ok runs the same check, so it fails too and does not end the dialog.
    EXPECT_FALSE(c.Ok());
    EXPECT_EQ(ui.ended, 0);
}

TEST_F(Fixture, ValidatesInOrderAndAppliesOnlyModifiedPages) {
    password.SetModified(true);
    EXPECT_TRUE(c.Apply());
    EXPECT_EQ(log.events, (std::vector<std::string>{"validate password", "apply password"}));
    // A successful Apply clears the modified flag and greys Apply out, but only Ok ends the
    // dialog.
    EXPECT_FALSE(password.IsModified());
    EXPECT_FALSE(ui.applyEnabled);
    EXPECT_EQ(ui.ended, 0);

    log.events.clear();
    password.valid = false;
    password.SetModified(true);
    language.SetModified(true);
    EXPECT_FALSE(c.Apply());
    EXPECT_EQ(log.events, (std::vector<std::string>{"validate language", "validate password",
                                                    "select password"}));  // checked last
}

TEST_F(Fixture, NetworkChangeAsksRestartNoKeepsTheDialogOpen) {
    // yes is left false, so the restart question is answered no.
    name.SetModified(true);
    network.SetModified(true);
    EXPECT_TRUE(c.Apply());
    // Only the tail is compared; the events before it are the validation of name and network.
    EXPECT_EQ(std::vector<std::string>(log.events.end() - 3, log.events.end()),
              (std::vector<std::string>{"apply name", "apply network", "ask"}));
    EXPECT_EQ(ui.ended, 0);
    EXPECT_FALSE(ui.applyEnabled);
    EXPECT_TRUE(ui.dialogEnabled);
}

// Each case gives the restart results to queue, the number of restart calls expected and the
// failure report or null. With {-3, 1} the first try returns -3 and a second try returns 1, which
// ends the loop with no report. {-2} ends after one try, also without a report. Four failures stop
// at four tries.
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
        net.SetNeedsRestart(true);
        net.SetModified(true);
        PageSequence ctl(d);
        // No apply order is set, so applying follows the check order.
        ctl.SetCheckOrder({&net});
        ctl.SetCheckOnlyModified(true);
        EXPECT_TRUE(ctl.Ok());
        // The yes answer is followed by one 2000 ms pause before the first try, and each try waits
        // up to 240000 ms.
        std::vector<std::string> expected = {"validate net", "apply net", "ask", "pause 2000"};
        for (int i = 0; i < k.calls; ++i)
            expected.push_back("restart 240000");
        if (k.report)
            expected.push_back(k.report);
        EXPECT_EQ(l.events, expected);
        // The dialog ends once whether the restart came back or was reported as failed.
        EXPECT_EQ(d.ended, 1);
    }
}

// Only changed pages are checked, and a failed request is reported with its
// result, stops the sending, keeps Apply enabled and the dialog open.
TEST(ConfigApply, FailedRequestsAndUnchangedPages) {
    using V = std::vector<std::string>;
    // A case lists the pages marked modified, the page whose Apply returns rc (rc is unused when
    // no page fails), the exact event log and what Ok returns.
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
         V{"validate name", "validate network", "validate password", "apply name",
           "select name", "report name -6"},
         false},
        {"a failed password request after a sent name", {"name", "password"}, "password", -4,
         V{"validate name", "validate password", "apply name", "apply password",
           "select password", "report password -4"},
         false},
        {"the password is sent before the code page and the network",
         {"network", "language", "password"}, "language", -3,
         V{"validate language", "validate network", "validate password", "apply password",
           "apply language", "select language", "report language -3"},
         false},
        {"a failed network page: no restart question", {"network"}, "network", -3,
         V{"validate network", "apply network", "select network", "report network -3"}, false},
    };
    // Every modified page is validated in check order before the first Apply, and applying then
    // runs in apply order. In the third case name, network and password all pass validation, name
    // is applied first, and its -6 stops the rest.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Log l;
        FakeDialog d(&l);
        d.yes = true;
        ConfigPages pages(&l);
        pages.time.valid = false;  // would ask (and be refused) if it were checked
        PageSequence ctl(d);
        pages.SetUp(ctl);
        for (const char* m : k.modified)
            pages.Named(m)->SetModified(true);
        if (k.failing)
            pages.Named(k.failing)->applyResult = k.rc;
        EXPECT_EQ(ctl.Ok(), k.result);
        EXPECT_EQ(l.events, k.events);
        EXPECT_EQ(d.ended, k.result ? 1 : 0);  // OK after a failure keeps the dialog open
        // The dialog is left enabled in every case.
        EXPECT_TRUE(d.dialogEnabled);
        // Apply stays enabled exactly when Ok failed, so the user can send again.
        EXPECT_EQ(d.applyEnabled, !k.result);
        if (k.failing) {
            EXPECT_TRUE(pages.Named(k.failing)->IsModified());  // kept for another try
        }
    }
}

TEST_F(Fixture, ApplyButtonFollowsTheShownPageAndCancelEnds) {
    time.SetModified(true);
    // Name is not modified, so showing it greys Apply out; showing the modified time page enables
    // it again.
    c.OnPageChanged(&name);
    EXPECT_FALSE(ui.applyEnabled);
    c.OnPageChanged(&time);
    EXPECT_TRUE(ui.applyEnabled);
    c.End();
    // A second End does not end the dialog again.
    c.End();
    EXPECT_EQ(ui.ended, 1);
}

// Pages that do not show their own messages are checked quietly first, so
// that their tab is in front when the message shows; every page is checked
// unless told otherwise; the apply order defaults to the check order; only
// pages marked as needing it lead to the restart question.
TEST(PageSequence, PlainPagesAndDefaults) {
    Log l;
    FakeDialog d(&l);
    FakePage a(&l, "a"), b(&l, "b"), c(&l, "c");
    for (FakePage* p : {&a, &b, &c})
        p->ownMessages = false;
    // SetCheckOnlyModified is never called, so every page in the check order is validated,
    // modified or not.
    PageSequence s(d);
    s.SetCheckOrder({&c, &a, &b});
    a.valid = false;
    // Validate returns the first failing page. c passes quietly and a fails quietly, so a is
    // selected and then checked aloud, and its message appears over its own tab; b is never
    // reached.
    EXPECT_EQ(s.Validate(false), &a);
    EXPECT_EQ(l.events, (std::vector<std::string>{"validate c quiet", "validate a quiet",
                                                  "select a", "validate a"}));
    l.events.clear();
    // With quiet set to true, the check aloud is skipped, which leaves the page selected with no
    // message.
    EXPECT_EQ(s.Validate(true), &a);
    EXPECT_EQ(l.events, (std::vector<std::string>{"validate c quiet", "validate a quiet",
                                                  "select a"}));

    a.valid = true;
    a.SetModified(true);
    c.SetModified(true);
    l.events.clear();
    // All three pass their quiet checks, so no check aloud runs. Only c and a are modified, and
    // they apply in check order because no apply order was set.
    EXPECT_TRUE(s.Apply());
    EXPECT_EQ(l.events, (std::vector<std::string>{"validate c quiet", "validate a quiet",
                                                  "validate b quiet", "apply c", "apply a"}));

    b.SetNeedsRestart(true);
    a.SetNeedsRestart(true);
    a.SetModified(true);
    a.applyResult = RC_TIMEOUT;
    b.SetModified(true);
    // The new apply order puts b before a, so b is sent before a fails.
    s.SetApplyOrder({&b, &a});
    l.events.clear();
    EXPECT_FALSE(s.Apply());  // b went through, a failed: no restart question
    EXPECT_EQ(std::vector<std::string>(l.events.end() - 4, l.events.end()),
              (std::vector<std::string>{"apply b", "apply a", "select a", "report a -3"}));
    EXPECT_EQ(d.ended, 0);
}

}  // namespace
}  // namespace px
