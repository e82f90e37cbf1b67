// The wake-on-LAN dialog's plain models: MAC field editing, the listed
// devices, splitting the field and following woken servers.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "wol/wake_watch.h"
#include "wol/wol_dialog_model.h"
#include "wol/wol_store.h"

namespace px {
namespace {

// A text field as the user edits it: typing replaces the selection, the
// model's answer is written back with its selection.
class FieldSim {
public:
    explicit FieldSim(std::vector<std::string> stored = {}) : m_stored(std::move(stored)) {}

    // Each character goes through a separate replace-and-apply round, so the model sees every
    // intermediate text, as it would from real keystrokes.
    void Type(const std::string& keys) {
        for (char c : keys) Replace(std::string(1, c));
    }
    void Paste(const std::string& s) { Replace(s); }
    // With a selection, only the selected text is removed. Otherwise the character before the
    // cursor is removed.
    void Backspace() {
        if (m_from != m_to) {
            Replace("");
            return;
        }
        // At the start of the field there is nothing to remove, and the model is not asked.
        if (m_from == 0)
            return;
        m_text.erase(static_cast<size_t>(m_from - 1), 1);
        m_from = m_to = m_from - 1;
        Apply();
    }

    std::string text() const { return m_text; }
    bool wake() const { return m_wake; }
    long selFrom() const { return m_from; }
    long selTo() const { return m_to; }

private:
    // Replaces the half-open range [m_from, m_to) with s and leaves the cursor just after the
    // inserted text. For example, "00-" with the cursor at 3 and typing "1" gives "00-1" with the
    // cursor at 4, before the model's answer.
    void Replace(const std::string& s) {
        m_text.replace(static_cast<size_t>(m_from), static_cast<size_t>(m_to - m_from), s);
        m_from = m_to = m_from + static_cast<long>(s.size());
        Apply();
    }
    // The model's text always replaces the field. The selection is taken over only when moveCursor
    // is set; otherwise the simulated cursor stays where the edit left it.
    void Apply() {
        MacFieldModel::Result r = m_model.OnUserChange(m_text, m_stored);
        m_text = r.text;
        if (r.moveCursor) {
            m_from = r.selFrom;
            m_to = r.selTo;
        }
        m_wake = r.wakeEnabled;
    }

    MacFieldModel m_model;
    std::vector<std::string> m_stored;
    std::string m_text;
    // Character offsets of the selection. Equal values mean a plain cursor with nothing selected.
    long m_from = 0, m_to = 0;
    bool m_wake = false;
};

TEST(MacFieldTest, TypedSequences) {
    struct Case {
        const char* what;
        std::vector<std::string> stored;
        std::function<void(FieldSim&)> edit;
        std::string text;
        bool wake;
    };
    // Typing "001" becomes "00-1", and only the second entry begins with that, so it is the one
    // completed.
    const std::vector<std::string> stored = {"11-22-33-44-55-66", "00-1B-2C-0A-FF-01"};
    const std::vector<Case> cases = {
        {"twelve digits", {}, [](FieldSim& f) { f.Type("001b2c0aff01"); }, "00-1B-2C-0A-FF-01",
         true},
        {"eleven digits", {}, [](FieldSim& f) { f.Type("001b2c0aff0"); }, "00-1B-2C-0A-FF-0",
         false},
        {"a G is refused", {}, [](FieldSim& f) { f.Type("00-1BG"); }, "00-1B-", false},
        {"a typed hyphen after a pair is refused", {}, [](FieldSim& f) { f.Type("00-"); },
         "00-", false},
        {"a thirteenth digit is cut", {}, [](FieldSim& f) { f.Type("001b2c0aff019"); },
         "00-1B-2C-0A-FF-01", true},
        {"a 40-character paste keeps 17", {},
         [](FieldSim& f) { f.Paste("aa-bb-cc-dd-ee-ff, 11-22-33-44-55-66xxxx"); },
         "AA-BB-CC-DD-EE-FF", true},
        {"a pasted text with a bad character is cut there", {},
         [](FieldSim& f) { f.Paste("12-34:56"); }, "12-34", false},
        {"completion from a stored MAC", stored, [](FieldSim& f) { f.Type("001"); },
         "00-1B-2C-0A-FF-01", true},
        {"no completion without a stored beginning", stored, [](FieldSim& f) { f.Type("AB"); },
         "AB-", false},
        {"deleting the hyphen keeps the pair", {},
         [](FieldSim& f) {
             // "00" becomes "00-" through the automatic hyphen. Backspace then removes that
             // hyphen, and the model does not add it again on a deletion.
             f.Type("00");
             f.Backspace();
         },
         "00", false},
        {"typing after a deleted hyphen puts it back", {},
         [](FieldSim& f) {
             f.Type("00");
             f.Backspace();
             f.Type("1");
         },
         "00-1", false},
        {"deleting from a whole MAC disables wake", {},
         [](FieldSim& f) {
             // Removing the last digit leaves eleven digits, so wake turns off again.
             f.Type("001b2c0aff01");
             f.Backspace();
         },
         "00-1B-2C-0A-FF-0", false},
        {"clearing the field", {},
         [](FieldSim& f) {
             // "00-" loses its hyphen, then both digits. The field is empty before "a" is typed,
             // and "a" comes back uppercase with no hyphen.
             f.Type("00");
             f.Backspace();
             f.Backspace();
             f.Backspace();
             f.Type("a");
         },
         "A", false},
    };
    // Each case gets a fresh FieldSim, and so a fresh model, so text remembered from one case
    // cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FieldSim f(c.stored);
        c.edit(f);
        EXPECT_EQ(f.text(), c.text);
        EXPECT_EQ(f.wake(), c.wake);
    }
}

TEST(MacFieldTest, CompletionSelectsTheAddedPart) {
    FieldSim f({"00-1B-2C-0A-FF-01"});
    // After "001" the whole stored MAC is filled in, with 4 to 17 selected. Typing "b" over that
    // selection gives "00-1b", which completes again from "00-1B-".
    f.Type("001b");
    EXPECT_EQ(f.text(), "00-1B-2C-0A-FF-01");
    EXPECT_EQ(f.selFrom(), 6);  // after "00-1B-"
    EXPECT_EQ(f.selTo(), 17);
    // Typing over the selection goes on from the typed beginning.
    f.Type("3");
    EXPECT_EQ(f.text(), "00-1B-3");
    EXPECT_FALSE(f.wake());
}

// SetProgrammatic sets the text the next user change is compared with. Because the new text is one
// character shorter, it counts as a deletion: no completion is attempted, the text is cut to 17
// characters, and its twelve digits enable wake.
TEST(MacFieldTest, ProgrammaticTextIsThePreviousText) {
    MacFieldModel m;
    m.SetProgrammatic("00-1B-2C-0A-FF-01, 00-1B-2C-0A-FF-02");
    // The user deletes one character at the end: a deletion, cut to 17.
    auto r = m.OnUserChange("00-1B-2C-0A-FF-01, 00-1B-2C-0A-FF-0", {});
    EXPECT_EQ(r.text, "00-1B-2C-0A-FF-01");
    EXPECT_TRUE(r.wakeEnabled);
}

// Pieces are split at commas, blanks around them are trimmed, and empty pieces are dropped. That
// is why a leading comma still yields one MAC.
TEST(SplitMacTextsTest, Table) {
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, V>> cases = {
        {"", {}},
        {"00-1B-2C-0A-FF-01", {"00-1B-2C-0A-FF-01"}},
        {"AA-BB-CC-DD-EE-01, AA-BB-CC-DD-EE-02",
         {"AA-BB-CC-DD-EE-01", "AA-BB-CC-DD-EE-02"}},
        // The third text onward would keep a leading blank without trimming.
        {"AA-BB-CC-DD-EE-01, AA-BB-CC-DD-EE-02, AA-BB-CC-DD-EE-03, AA-BB-CC-DD-EE-04",
         {"AA-BB-CC-DD-EE-01", "AA-BB-CC-DD-EE-02", "AA-BB-CC-DD-EE-03", "AA-BB-CC-DD-EE-04"}},
        {", AA-BB-CC-DD-EE-01", {"AA-BB-CC-DD-EE-01"}},
        {" AA-BB-CC-DD-EE-01 ", {"AA-BB-CC-DD-EE-01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(SplitMacTexts(c.first), c.second);
    }
}

class WolDeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store keeps its file under res/, so that directory has to exist in the fresh
        // temporary directory.
        ASSERT_EQ(mkdir(m_dir.File("res").c_str(), 0755), 0);
        m_store = std::make_unique<CWOLDeviceInfoArray>(m_dir.File("res/WOL.ini"));
    }
    void Add(const std::string& name, const std::string& model, std::vector<std::string> macs,
             bool seen) {
        // Only the name, the displayed model, the MACs and seen vary. The internal model is always
        // NX-238, and the final false means nothing is saved.
        m_store->AddOrUpdate(name, "10.41.1.1", "4.2.0", "NX-238", model, macs, seen, false);
    }
    std::vector<std::string> Names(const WolDeviceList& l) {
        std::vector<std::string> out;
        for (const auto& r : l.Rows()) out.push_back(r.name);
        return out;
    }
    test::TempDir m_dir{"pxwoldlg"};
    std::unique_ptr<CWOLDeviceInfoArray> m_store;
};

TEST_F(WolDeviceListTest, ListsUnseenDevicesWithoutExcludedModels) {
    Add("beta", "NX-238", {"00-1B-2C-00-00-02"}, false);
    Add("seen", "NX-238", {"00-1B-2C-00-00-03"}, true);
    Add("excl", "nx-449u", {"00-1B-2C-00-00-04"}, false);  // case is ignored
    Add("Alpha", "NX-538", {"00-1B-2C-00-00-01", "00-1B-2C-00-00-0A"}, false);
    // Fill keeps only unseen devices, drops those whose displayed model is excluded, and keeps the
    // store's order.
    WolDeviceList l;
    l.Fill(*m_store);
    EXPECT_EQ(Names(l), (std::vector<std::string>{"beta", "Alpha"}));
    // JoinMacs separates the MACs with ", ".
    EXPECT_EQ(JoinMacs(l.Rows()[1].macs), "00-1B-2C-00-00-01, 00-1B-2C-00-00-0A");

    // Sorting the same column again reverses the direction. Switching to another column starts
    // ascending.
    l.SortBy(0);
    EXPECT_EQ(Names(l), (std::vector<std::string>{"Alpha", "beta"}));
    l.SortBy(0);
    EXPECT_EQ(Names(l), (std::vector<std::string>{"beta", "Alpha"}));
    l.SortBy(2);  // first MAC, ascending again
    EXPECT_TRUE(l.Ascending());
    EXPECT_EQ(Names(l), (std::vector<std::string>{"Alpha", "beta"}));
    // Column 1 is the model, and "NX-238" (beta) sorts before "NX-538" (Alpha).
    l.SortBy(1);
    EXPECT_EQ(Names(l), (std::vector<std::string>{"beta", "Alpha"}));
}

TEST(WolDeviceListColumns, Scaling) {
    // 886 gives exactly twice the widths for 453, and 300 gives smaller ones. A width as small as
    // 10 falls back to the widths for 453.
    EXPECT_EQ(WolDeviceList::ColumnWidths(453), (std::vector<int>{117, 86, 230}));
    EXPECT_EQ(WolDeviceList::ColumnWidths(886), (std::vector<int>{234, 172, 460}));
    EXPECT_EQ(WolDeviceList::ColumnWidths(300), (std::vector<int>{75, 55, 148}));
    EXPECT_EQ(WolDeviceList::ColumnWidths(10), (std::vector<int>{117, 86, 230}));
}

// A discovery stand-in: a server answers once `wakeAt` has passed.
class FakeProbe : public IDiscoveryProbe {
public:
    void SendDiscovery() override { ++sent; }
    // A MAC that is not in wakeAt never answers. A listed one answers from its time onward.
    bool HasAnswered(const std::string& mac) override {
        auto it = wakeAt.find(mac);
        return it != wakeAt.end() && now >= it->second;
    }
    std::map<std::string, int64_t> wakeAt;
    int64_t now = 0;
    int sent = 0;
};

TEST(WakeWatchTest, MarksEachDeviceWhenItAnswersAndEndsInTime) {
    FakeProbe probe;
    probe.wakeAt["B2"] = 7000;  // the second MAC of the second device answers
    // Two devices, given as MAC lists. The watch starts at 0, probes every 3000 ms, and gives up
    // after 120000 ms.
    WakeWatch w(&probe, {{"A1"}, {"B1", "B2"}}, 0, 3000, 120000);
    std::vector<std::pair<int64_t, size_t>> woke;
    // The test ticks every 500 ms well past the give-up time, so it also checks that nothing
    // happens after the end.
    for (int64_t t = 0; t <= 200000; t += 500) {
        probe.now = t;
        for (size_t i : w.Tick(t)) woke.push_back({t, i});
    }
    // Device 1 is reported once, even though B2 keeps answering on every later tick.
    ASSERT_EQ(woke.size(), 1u);
    EXPECT_EQ(woke[0], (std::pair<int64_t, size_t>{7000, 1}));
    EXPECT_FALSE(w.IsAwake(0));
    EXPECT_FALSE(w.Running());
    // One discovery every 3 s for two minutes, then nothing.
    EXPECT_EQ(probe.sent, 41);
}

TEST(WakeWatchTest, EndsWhenAllAwakeOrStopped) {
    FakeProbe probe;
    probe.wakeAt["A1"] = 1000;
    // Only the probe and the start time are passed, so the default interval and length apply.
    WakeWatch w(&probe, {{"A1"}}, 0);
    probe.now = 1000;
    // Tick returns only the indexes that woke during that call. Once every device is awake, the
    // watch stops by itself.
    EXPECT_EQ(w.Tick(1000), std::vector<size_t>{0});
    EXPECT_FALSE(w.Running());
    const int sent = probe.sent;
    // A finished watch sends no more discoveries, even long afterwards.
    w.Tick(10000);
    EXPECT_EQ(probe.sent, sent);

    WakeWatch stopped(&probe, {{"C1"}}, 0);
    // The first tick sends one discovery, and nothing is sent after Stop.
    stopped.Tick(0);
    stopped.Stop();
    EXPECT_TRUE(stopped.Tick(60000).empty());
    EXPECT_EQ(stopped.DiscoveriesSent(), 1);
}

}  // namespace
}  // namespace px
