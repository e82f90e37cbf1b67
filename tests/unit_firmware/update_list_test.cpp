// The firmware update dialog's models: rows, which servers are listed, state
// texts, Cancel while a server writes its image, the summary, and the jobs
// built from the checked rows with the downgrade question.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/update_batch.h"
#include "firmware/update_list.h"
#include "protocol/engine.h"

namespace px {
namespace {

// The node is zeroed first, so every member not set below starts at zero. Each CopyText writes
// into its fixed-size field, and the server name is "srv-" followed by the MAC.
SERVER_NODE Node(const char* mac, const char* model, const char* version, const char* build = "",
                 int region = 0, const char* display = "") {
    SERVER_NODE n;
    std::memset(&n, 0, sizeof n);
    CopyText(n.MacText, sizeof n.MacText, mac);
    CopyText(n.ServerName, sizeof n.ServerName, (std::string("srv-") + mac).c_str());
    CopyText(n.ModelName, sizeof n.ModelName, model);
    CopyText(n.DisplayModel, sizeof n.DisplayModel, display);
    CopyText(n.FirmwareVersion, sizeof n.FirmwareVersion, version);
    CopyText(n.FirmwareBuild, sizeof n.FirmwareBuild, build);
    n.RegionCode = region;
    return n;
}

// The build is appended in parentheses only when it is non-empty. A non-empty display model
// replaces the model name, and with noBrand 1 the rule then maps VR- names to "NVR" and NX- or KR-
// names to "NAS", while MPX-7000 keeps its name. Every new row starts checked.
TEST(UpdateRowTest, ContentsAndModelDisplayRule) {
    struct Case {
        const char* model;
        const char* display;
        const char* build;
        int noBrand;
        const char* shownModel;
        const char* shownVersion;
    } cases[] = {
        {"NX-256", "", "20160101", 0, "NX-256", "4.2.3 (20160101)"},
        {"NX-256", "", "", 0, "NX-256", "4.2.3"},
        {"NX-256", "", "", 1, "NAS", "4.2.3"},
        {"KR-100", "", "", 1, "NAS", "4.2.3"},
        {"VR-8", "", "", 1, "NVR", "4.2.3"},
        {"NX-256", "Cube 2", "", 0, "Cube 2", "4.2.3"},  // the display model wins
        {"NX-256", "VR-4", "", 1, "NVR", "4.2.3"},       // and passes the rule too
        {"MPX-7000", "", "", 1, "MPX-7000", "4.2.3"},
    };
    for (const Case& c : cases) {
        UpdateRow row =
            MakeUpdateRow(Node("00-11-22-33-44-55", c.model, "4.2.3", c.build, 0, c.display),
                          c.noBrand);
        EXPECT_EQ(row.model, c.shownModel) << c.model << " / " << c.display;
        EXPECT_EQ(row.version, c.shownVersion);
        EXPECT_EQ(row.mac, "00-11-22-33-44-55");
        EXPECT_EQ(row.serverName, "srv-00-11-22-33-44-55");
        EXPECT_TRUE(row.checked);
    }
}

// The flag is 1 for a version ending in u or U in region 0, and 0 in every other case, including
// any version in region 3, even "4.2.3u.EUR".
TEST(UpdateRowTest, CatalogueSourceFlagAndModel) {
    struct {
        const char* version;
        int region;
        int flag;
    } flags[] = {{"4.2.3", 0, 0}, {"4.2.3u", 0, 1}, {"4.2.3U", 0, 1},
                 {"4.2.3u.EUR", 3, 0}, {"4.2.3", 3, 0}};
    for (auto& c : flags)
        EXPECT_EQ(CatalogueSourceFlag(Node("m", "NX-256", c.version, "", c.region)), c.flag)
            << c.version << " region " << c.region;

    // A trailing P, p, E or e is dropped and the rest keeps its case, so "nx-256p" becomes
    // "nx-256". "NX-256X" and "NX-546" stay as they are.
    struct {
        const char* model;
        const char* catalogue;
    } models[] = {{"NX-156P", "NX-156"}, {"NX-156e", "NX-156"}, {"nx-256p", "nx-256"},
                  {"NX-256E", "NX-256"}, {"NX-256", "NX-256"},  {"NX-256X", "NX-256X"},
                  {"NX-546", "NX-546"}};
    for (auto& c : models) EXPECT_EQ(CatalogueModel(c.model), c.catalogue) << c.model;
}

// Each server differs from the dialog's server in one way only (model, catalogue source, region,
// or the case of the model), to show which of them may be listed beside it.
TEST(UpdateRowTest, FillTheList) {
    std::vector<SERVER_NODE> servers = {
        Node("AA-00-00-00-00-01", "NX-256", "4.2.3"),
        Node("AA-00-00-00-00-02", "NX-256P", "4.2.3"),   // other model
        Node("AA-00-00-00-00-03", "NX-256", "4.2.3u"),   // other catalogue source
        Node("AA-00-00-00-00-04", "NX-256", "4.2.1"),    // the dialog's own server
        Node("AA-00-00-00-00-05", "NX-256", "4.2.3.EUR", "", 3),  // region: source 0
        Node("AA-00-00-00-00-06", "nx-256", "4.2.3"),    // model compared exactly
    };
    auto macs = [](const std::vector<UpdateRow>& rows) {
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r.mac);
        return out;
    };
    using V = std::vector<std::string>;
    // With true, the dialog's server, matched by MAC whatever its case, comes first. The others
    // with the exact same model and catalogue source follow in their order. Server 5, in region 3,
    // has source 0 and joins. Servers 2, 3 and 6 are left out.
    EXPECT_EQ(macs(FillUpdateList(servers, "aa-00-00-00-00-04", true, 0)),
              (V{"AA-00-00-00-00-04", "AA-00-00-00-00-01", "AA-00-00-00-00-05"}));
    // With false, only the dialog's own server is listed.
    EXPECT_EQ(macs(FillUpdateList(servers, "AA-00-00-00-00-04", false, 0)),
              (V{"AA-00-00-00-00-04"}));
    // No other server shares server 3's source 1, so it is listed alone; the same holds for server
    // 2's model.
    EXPECT_EQ(macs(FillUpdateList(servers, "AA-00-00-00-00-03", true, 0)),
              (V{"AA-00-00-00-00-03"}));
    EXPECT_EQ(macs(FillUpdateList(servers, "AA-00-00-00-00-02", true, 0)),
              (V{"AA-00-00-00-00-02"}));
    // An unknown MAC gives an empty list, not a list of the others.
    EXPECT_TRUE(FillUpdateList(servers, "AA-00-00-00-00-99", true, 0).empty());

}

// The latest-version question and the main list's status follow one rule:
// both sides with their build, the region suffix dropped.
TEST(UpdateListTest, CatalogueComparedWithBuilds) {
    // The regional node's ".EUR" suffix is dropped before comparing, so both nodes should compare
    // alike.
    SERVER_NODE plain = Node("AA-00-00-00-00-01", "NX-256", "4.2.3", "20160101", 0);
    SERVER_NODE regional = Node("AA-00-00-00-00-02", "NX-256", "4.2.3.EUR", "20160101", 3);
    FirmwareEntry newerBuild;
    newerBuild.version = "4.2.3";
    newerBuild.buildNumber = "20170101";
    FirmwareEntry same = newerBuild;
    same.buildNumber = "20160101";
    // Codes are as for CompareVersions. The row compares with its build, and the regional suffix
    // is removed. A newer catalogue build gives 2, and an equal one gives 0. A null node is
    // accepted, and then a newer row version gives 1.
    struct {
        const char* row;
        const SERVER_NODE* node;
        const FirmwareEntry* latest;
        int result;
    } cases[] = {
        {"4.2.3 (20160101)", &plain, &newerBuild, 2},
        {"4.2.3.EUR (20160101)", &regional, &newerBuild, 2},
        {"4.2.3 (20160101)", &plain, &same, 0},
        {"4.2.3.EUR (20160101)", &regional, &same, 0},
        {"4.2.4 (20150101)", nullptr, &same, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareWithCatalogue(c.row, c.node, *c.latest), c.result) << c.row;
}

// A snapshot is done, result, state, progress. Done jobs succeed only with RC_OK; RC_CANCELLED
// reads "Cancelled.", and other results read "Failed." even in the finished state. Running jobs
// show their state's text, and the idle state reads "Updating system.".
TEST(JobViewTest, StateTextsCountsAndSummary) {
    struct {
        JobSnapshot job;
        const char* text;
        JobOutcome outcome;
    } states[] = {
        {{true, RC_OK, kJobFinished, 100}, "Finished.", JobOutcome::Succeeded},
        {{true, RC_CANCELLED, kJobUploading, 15}, "Cancelled.", JobOutcome::Failed},
        {{true, RC_TIMEOUT, kJobUpdating, 40}, "Failed.", JobOutcome::Failed},
        {{true, kResultVersionUnchanged, kJobFinished, 100}, "Failed.", JobOutcome::Failed},
        {{false, 0, kJobConnecting, 1}, "Connecting.", JobOutcome::Running},
        {{false, 0, kJobDownloading, 30}, "Downloading firmware.", JobOutcome::Running},
        {{false, 0, kJobUploading, 12}, "Uploading system firmware.", JobOutcome::Running},
        {{false, 0, kJobUpdating, 50}, "Updating system.", JobOutcome::Running},
        {{false, 0, kJobRestarting, 90}, "Restarting system.", JobOutcome::Running},
        {{false, 0, kJobIdle, 0}, "Updating system.", JobOutcome::Running},
    };
    for (auto& s : states) {
        EXPECT_STREQ(JobStateText(s.job), s.text);
        EXPECT_EQ(OutcomeOf(s.job), s.outcome) << s.text;
    }

    // The list ok, bad, running, ok, cancelled gives 2 succeeded, 2 failed (a cancel counts as
    // failed) and 1 running.
    JobSnapshot ok{true, RC_OK, kJobFinished, 100}, bad{true, RC_UNKNOWN, kJobUpdating, 44},
        cancelled{true, RC_CANCELLED, kJobUploading, 12}, running{false, 0, kJobUpdating, 50};
    JobCounts c = CountJobs({ok, bad, running, ok, cancelled});
    EXPECT_EQ(c.succeeded, 2);
    EXPECT_EQ(c.failed, 2);
    EXPECT_EQ(c.running, 1);

    // The wording is chosen from the counts: all succeeded, some of each with both numbers filled
    // in, or none succeeded.
    struct {
        std::vector<JobSnapshot> jobs;
        const char* text;
    } summaries[] = {
        {{ok, ok, ok}, "System update operation finished successfully."},
        {{ok, ok, bad},
         "System update completed. 2 server(s) updated successfully, 1 server(s) failed to be "
         "updated."},
        {{ok, cancelled, bad},
         "System update completed. 1 server(s) updated successfully, 2 server(s) failed to be "
         "updated."},
        {{bad, cancelled},
         "System update failed. Please check the network connection and the firmware version of "
         "the system; or update the firmware from the system administration web page."},
    };
    for (auto& s : summaries) EXPECT_EQ(SummaryText(CountJobs(s.jobs)), s.text);
}

// Any running job in kJobUpdating disables Cancel, wherever it sits in the list. Uploading,
// downloading and restarting jobs do not, and neither does a job that ended while updating. An
// empty list leaves Cancel enabled.
TEST(JobViewTest, CancelDisabledWhileAServerWritesItsImage) {
    auto running = [](int state, int progress) { return JobSnapshot{false, 0, state, progress}; };
    struct {
        std::vector<JobSnapshot> jobs;
        bool enabled;
    } cases[] = {
        {{running(kJobUploading, 19)}, true},
        {{running(kJobUpdating, 20)}, false},
        {{running(kJobUpdating, 89)}, false},
        {{running(kJobRestarting, 90)}, true},
        {{running(kJobDownloading, 50)}, true},  // downloading, not writing
        {{running(kJobRestarting, 95), running(kJobUpdating, 40)}, false},
        {{running(kJobUpdating, 40), running(kJobRestarting, 95)}, false},
        // A job that failed while writing no longer holds Cancel.
        {{JobSnapshot{true, RC_UNKNOWN, kJobUpdating, 44}}, true},
        {{}, true},
    };
    int i = 0;
    for (auto& c : cases) EXPECT_EQ(CancelEnabled(c.jobs), c.enabled) << "case " << i++;
}

// Every way of leaving the dialog waits for the write, and for a written
// image's restart request, which a cancel in the pause before it would skip.
TEST(JobViewTest, WriteInProgressUntilTheRestartRequestIsOut) {
    // The fifth member records whether the restart request was sent. done defaults to false, so
    // the job counts as running.
    auto job = [](int state, int progress, bool restartSent = false, bool done = false) {
        return JobSnapshot{done, 0, state, progress, restartSent};
    };
    // Writing covers kJobUpdating, and kJobRestarting until the restart request is out. A done job
    // never counts, and neither do connecting or uploading jobs.
    struct {
        std::vector<JobSnapshot> jobs;
        bool writing;
    } cases[] = {
        {{job(kJobConnecting, 1)}, false},
        {{job(kJobUploading, 15)}, false},
        {{job(kJobUpdating, 20)}, true},
        {{job(kJobUpdating, 80)}, true},
        {{job(kJobRestarting, 90)}, true},  // image written, restart not yet asked for
        {{job(kJobRestarting, 90, true)}, false},
        {{job(kJobRestarting, 90, true), job(kJobUpdating, 50)}, true},
        {{job(kJobRestarting, 90, false, true)}, false},  // cancelled in the pause
        {{}, false},
    };
    int i = 0;
    for (auto& c : cases) EXPECT_EQ(WriteInProgress(c.jobs), c.writing) << "case " << i++;
}

// Answers the downgrade question with a fixed value and counts the calls, so a test can check how
// often it was asked.
class FakeDowngrade : public IDowngradeQuestion {
public:
    explicit FakeDowngrade(bool answer) : m_answer(answer) {}
    bool ConfirmDowngrade() override {
        ++asked;
        return m_answer;
    }
    int asked = 0;

private:
    bool m_answer;
};

// Rows 1 and 3 are checked. Row 2 is unchecked and has the newest build, so it must not raise the
// question. BuildJobs returns the job count, or -1 when the downgrade is refused.
TEST(BuildJobsTest, CheckedRowsInOrderWithTheDowngradeQuestion) {
    auto row = [](const char* mac, const char* version, bool checked) {
        UpdateRow r;
        r.mac = mac;
        r.version = version;
        r.checked = checked;
        return r;
    };
    std::vector<UpdateRow> rows = {row("AA-00-00-00-00-01", "4.2.3 (20160301)", true),
                                   row("AA-00-00-00-00-02", "4.2.3 (20160901)", false),
                                   row("AA-00-00-00-00-03", "4.2.3 (20160501)", true)};
    // A same-version image older than any checked row's build asks exactly once, however many rows
    // it is older than. Being older only than the unchecked row asks nothing.
    struct {
        const char* version;
        const char* build;
        bool answer;
        int asked;
        int result;
    } cases[] = {
        {"4.2.3", "20160401", true, 1, 2},   // older than row 3: asked, confirmed
        {"4.2.3", "20160401", false, 1, -1}, // refused: no jobs
        {"4.2.3", "20160201", false, 1, -1}, // older than both: asked once
        {"4.2.3", "20160601", false, 0, 2},  // newer than the checked rows: no question
        {"4.2.4", "20150101", false, 0, 2},  // another version is never a downgrade
        {"", "", false, 0, 2},               // no image named (catalogue download)
    };
    for (auto& c : cases) {
        FirmwareBatch batch(nullptr);
        FakeDowngrade ask(c.answer);
        // The last argument, 2, becomes each job's retries count.
        EXPECT_EQ(batch.BuildJobs(rows, c.version, c.build, &ask, 2), c.result)
            << c.version << " " << c.build;
        EXPECT_EQ(ask.asked, c.asked) << c.version << " " << c.build;
        // Jobs follow the checked rows in order. Each keeps its index into rows (0 and 2) and that
        // row's version text as oldVersion.
        if (c.result > 0) {
            ASSERT_EQ(batch.Jobs().size(), 2u);
            EXPECT_STREQ(batch.Jobs()[0]->macText, "AA-00-00-00-00-01");
            EXPECT_EQ(batch.Jobs()[0]->row, 0);
            EXPECT_STREQ(batch.Jobs()[1]->macText, "AA-00-00-00-00-03");
            EXPECT_EQ(batch.Jobs()[1]->row, 2);
            EXPECT_EQ(batch.Jobs()[1]->retries, 2);
            EXPECT_EQ(batch.Jobs()[1]->oldVersion, "4.2.3 (20160501)");
        } else {
            EXPECT_TRUE(batch.Jobs().empty());
        }
    }
    // Every row unchecked: no jobs.
    for (auto& r : rows) r.checked = false;
    // With nothing checked the result is 0 and no question is needed, so a null question object is
    // passed and retries is left at its default.
    FirmwareBatch batch(nullptr);
    EXPECT_EQ(batch.BuildJobs(rows, "4.2.3", "20000101", nullptr), 0);
}

}  // namespace
}  // namespace px
