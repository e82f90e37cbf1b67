// The configuration dialog's Apply under a fault between any two of its
// requests: each page's request loses its reply, is refused, or the server
// vanishes after the request before it; then the restart that follows a
// network change. Apply must report the failing page (never success) and
// send nothing after it.
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/model/config_pages.h"
#include "fault_fixture.h"
#include "pages/page_sequence.h"

namespace px::test {
namespace {

using nlohmann::json;
using K = ConfigPageKind;

// What one Apply did, as the dialog would have shown it.
struct ApplyOutcome {
    bool applied = false;               // Apply's result
    std::vector<std::string> reported;  // "page <kind> <result>", "restart <result>"
    std::vector<K> selected;
    int restarts = 0;
    bool ended = false;
};

// The dialog's pages and window, reduced to what Apply asks of them; the
// pages send the requests the real ones send, in the dialog's check and apply
// orders. The only place that knows the page sequence's classes.
class ApplyRig : public IPageSequenceUi {
public:
    ApplyRig(Vide_VID_Dll& engine, const char* mac) : m_engine(engine), m_mac(mac) {}

    struct Page : SequencedPage {
        K kind = K::Count;
        std::function<int()> send;
        bool ValidatePage(bool) override { return true; }
        int Apply() override {
            const int rc = send();
            if (after)
                after();
            return rc;
        }
        std::function<void()> after;  // runs once the request returned
    };

    // Every page modified; `between` runs after the request of `kind`.
    ApplyOutcome Apply(K afterKind = K::Count, std::function<void()> between = nullptr) {
        const char* m = m_mac;
        Vide_VID_Dll& e = m_engine;
        Page pages[5];
        const K kinds[5] = {K::ServerName, K::Time, K::Password, K::Language, K::NetworkSingle};
        pages[0].send = [&] { return e.SetServerName(m, "NAS-CHANGED", nullptr); };
        pages[1].send = [&] { return e.SetDateTime(m, 3, false, "", "", false, "", nullptr); };
        pages[2].send = [&] { return e.ChangePassword(m, "admin", "admin", nullptr); };
        pages[3].send = [&] { return e.SetLanguage(m, "1252", nullptr); };
        pages[4].send = [&] {
            NetworkSingle n;
            n.iface.mode = 1;  // DHCP: the server keeps its address
            return e.SetNetwork(m, n, nullptr);
        };
        for (int i = 0; i < 5; ++i) {
            pages[i].kind = kinds[i];
            pages[i].SetModified(true);
            pages[i].SetNeedsRestart(IsNetworkPage(kinds[i]));
            if (kinds[i] == afterKind)
                pages[i].after = between;
        }
        auto inOrder = [&pages](const std::vector<K>& order) {
            std::vector<SequencedPage*> out;
            for (K kind : order)
                for (Page& page : pages)
                    if (page.kind == kind)
                        out.push_back(&page);
            return out;
        };
        PageSequence sequence(*this);
        sequence.SetCheckOrder(inOrder(ConfigCheckOrder()));
        sequence.SetApplyOrder(inOrder(ConfigApplyOrder()));
        sequence.SetCheckOnlyModified(true);
        m_out = ApplyOutcome();
        m_out.applied = sequence.Apply();
        return m_out;
    }

    void EnableDialog(bool) override {}
    void EnableApply(bool) override {}
    void SelectPage(SequencedPage& page) override {
        m_out.selected.push_back(static_cast<Page&>(page).kind);
    }
    void ReportApplyFailure(SequencedPage& page, int result) override {
        m_out.reported.push_back("page " +
                                 std::to_string(static_cast<int>(static_cast<Page&>(page).kind)) +
                                 " " + std::to_string(result));
    }
    bool AskRestart() override { return true; }
    void Pause(int) override {}
    int RestartServer(int waitMs) override {
        ++m_out.restarts;
        return m_engine.RestartServer(m_mac, std::min(waitMs, 600), false, nullptr);
    }
    void ReportRestartFailure(int result) override {
        m_out.reported.push_back("restart " + std::to_string(result));
    }
    void EndDialog() override { m_out.ended = true; }

private:
    Vide_VID_Dll& m_engine;
    const char* m_mac;
    ApplyOutcome m_out;
};

std::string Page(K kind, int result) {
    return "page " + std::to_string(static_cast<int>(kind)) + " " + std::to_string(result);
}

class ConfigFaults : public FaultTest {};

struct PageRequest {
    K kind;
    int cmd;
};
// In the order Apply sends them.
const PageRequest kRequests[] = {{K::ServerName, CMD_SET_NAME},
                                 {K::Time, CMD_SET_TIME},
                                 {K::Password, CMD_CHANGE_ACCOUNT},
                                 {K::Language, CMD_SET_LANGUAGE},
                                 {K::NetworkSingle, CMD_SET_NETWORK}};

TEST_F(ConfigFaults, FailingPageIsReportedAndNothingIsSentAfterIt) {
    ApplyRig rig(engine(), kConfigServer);
    for (size_t i = 0; i < std::size(kRequests); ++i) {
        const PageRequest& r = kRequests[i];
        struct Fault {
            const char* name;
            json patch;  // on the page's command
            int result;
            bool vanish;  // the server goes between the previous request and this one
        } faults[] = {
            {"drop", {{"drop_reply", true}}, RC_TIMEOUT, false},
            {"refused", {{"item255", -1}}, RC_FAILED, false},
            {"credentials", {{"item255", -2}}, RC_REFUSED, false},
            {"cut", {{"malformed", "cut_item"}}, RC_UNKNOWN, false},
            {"vanish", json::object(), RC_TIMEOUT, true},
        };
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::to_string(r.cmd) + " " + f.name);
            Reset(kConfigServer);
            if (!f.vanish)
                Patch(kConfigServer,
                      {{"behaviour", {{"commands", {{std::to_string(r.cmd), f.patch}}}}}});
            else if (i == 0)
                PowerOff(kConfigServer);
            const ApplyOutcome out = rig.Apply(i > 0 && f.vanish ? kRequests[i - 1].kind : K::Count,
                                               [&] { PowerOff(kConfigServer); });

            EXPECT_FALSE(out.applied);
            EXPECT_FALSE(out.ended);
            EXPECT_EQ(out.reported, std::vector<std::string>{Page(r.kind, f.result)});
            EXPECT_EQ(out.selected, std::vector<K>{r.kind});
            EXPECT_EQ(out.restarts, 0);
            // The requests before this one once each, then this one's tries only.
            std::vector<int> sent = Commands(kConfigServer);
            std::vector<int> expected;
            for (size_t j = 0; j < i; ++j) expected.push_back(kRequests[j].cmd);
            ASSERT_GE(sent.size(), expected.size() + (f.vanish ? 0 : 1)) << LogSummary();
            EXPECT_EQ(std::vector<int>(sent.begin(), sent.begin() + i), expected) << LogSummary();
            for (size_t k = i; k < sent.size(); ++k)
                EXPECT_EQ(sent[k], r.cmd) << "sent after the failing request\n" << LogSummary();
        }
    }
}

// After the pages, the restart: a server that never confirms it is tried
// the set number of times, and the user is told it did not restart.
TEST_F(ConfigFaults, RestartThatFailsIsReportedNotTakenForDone) {
    ApplyRig rig(engine(), kConfigServer);
    struct {
        const char* name;
        json patch;
        int result;
    } rows[] = {
        {"drop", {{"behaviour", {{"commands", {{"25", {{"drop_reply", true}}}}}}}}, RC_TIMEOUT},
        {"refused", {{"behaviour", {{"commands", {{"25", {{"item255", -1}}}}}}}}, RC_FAILED},
        {"never_back", {{"behaviour", {{"restart_seconds", 60}}}}, RC_TIMEOUT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset(kConfigServer);
        Patch(kConfigServer, row.patch);
        const ApplyOutcome out = rig.Apply();
        EXPECT_EQ(out.restarts, kRestartTries);
        EXPECT_EQ(out.reported, std::vector<std::string>{"restart " + std::to_string(row.result)})
            << LogSummary();
        EXPECT_TRUE(out.ended);  // the settings are on the server either way
    }
    // A restart that comes back ends the dialog without a report.
    Reset(kConfigServer);
    const ApplyOutcome ok = rig.Apply();
    EXPECT_TRUE(ok.applied);
    EXPECT_TRUE(ok.ended);
    EXPECT_EQ(ok.restarts, 1);
    EXPECT_TRUE(ok.reported.empty());
}

}  // namespace
}  // namespace px::test
