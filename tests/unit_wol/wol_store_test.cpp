// The wake-on-LAN device store: file layout, loading rules, updates and removal.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/ini_file.h"
#include "test_support.h"
#include "wol/wol_store.h"

namespace px {
namespace {

using Macs = std::vector<std::string>;

const char kMacA[] = "00-1B-2C-00-00-01";
const char kMacA2[] = "00-1B-2C-00-00-02";
const char kMacB[] = "00-1B-2C-00-00-0B";
const char kMacC[] = "00-1B-2C-00-00-0C";
const char kMacD[] = "00-1B-2C-00-00-0D";

// Reads the file in binary mode so the byte-for-byte comparison before and after sees the exact
// contents.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class WolStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store writes res/WOL.ini, so its directory must exist before any store is created.
        ASSERT_EQ(mkdir(m_dir.File("res").c_str(), 0755), 0);
        m_path = m_dir.File("res/WOL.ini");
    }
    void WriteFile(const std::string& text) { m_dir.Write("res/WOL.ini", text); }

    // Adds a plain device named `name` with the given MACs.
    static void Add(CWOLDeviceInfoArray& s, const std::string& name, const Macs& macs,
                    bool seen = false, bool save = false) {
        // Everything but the name, MACs and seen is fixed, so devices added through this helper
        // differ only in those.
        s.AddOrUpdate(name, "10.41.1.1", "4.23", "NX-238", "NX-238", macs, seen, save);
    }

    static std::vector<std::string> Names(const CWOLDeviceInfoArray& s) {
        std::vector<std::string> names;
        for (int i = 0; i < s.GetCount(); ++i) names.push_back(s.GetAt(i)->GetName());
        return names;
    }

    test::TempDir m_dir{"pxwol"};
    std::string m_path;
};

TEST_F(WolStoreTest, RoundTripWritesTheGroupLayoutAndKeepsLastMac) {
    // The file starts out holding only LastMac. The store then loads zero devices, and its save
    // has to keep LastMac.
    ASSERT_TRUE(WriteLastMac(m_path, "00-11-22-33-44-55"));
    {
        CWOLDeviceInfoArray s(m_path);
        EXPECT_EQ(s.GetCount(), 0);
        s.AddOrUpdate("NAS-01", "10.41.1.1", "4.23", "NX-238", "NX-238 Pro", {kMacA, kMacA2}, true,
                      false);
        s.AddOrUpdate("Back up", "10.41.1.2", "3.8.EUR", "NX-156", "NX-156", {kMacB}, false, false);
    }  // destruction saves

    IniFile ini;
    ASSERT_TRUE(ini.Load(m_path));
    // Each device's group is directly followed by its MAC group, and the header group comes first.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"WOLInfo", "WOL-0", "WOL-0-SvrMac", "WOL-1",
                                                        "WOL-1-SvrMac"}));
    struct {
        const char* group;
        const char* key;
        const char* value;
    } const expected[] = {
        {"WOLInfo", "Count", "2"},
        {"WOLInfo", "LastMac", "00-11-22-33-44-55"},
        {"WOL-0", "SvrName", "NAS-01"},
        {"WOL-0", "SvrIPAddr", "10.41.1.1"},
        {"WOL-0", "SvrVersion", "4.23"},
        {"WOL-0", "SvrType", "NX-238"},
        {"WOL-0", "SvrModel", "NX-238 Pro"},
        {"WOL-0", "SvrMac", "2"},
        {"WOL-0-SvrMac", "0", kMacA},
        {"WOL-0-SvrMac", "1", kMacA2},
        {"WOL-1", "SvrName", "Back up"},
        {"WOL-1", "SvrVersion", "3.8.EUR"},
        {"WOL-1", "SvrMac", "1"},
        {"WOL-1-SvrMac", "0", kMacB},
    };
    // "<missing>" as the default lets a key that is absent show up as a mismatch instead of as an
    // empty value.
    for (const auto& e : expected)
        EXPECT_EQ(ini.Get(e.group, e.key, "<missing>"), e.value) << e.group << "/" << e.key;

    CWOLDeviceInfoArray again(m_path);
    ASSERT_EQ(again.GetCount(), 2);
    const CWOLDeviceInfo* d0 = again.GetAt(0);
    EXPECT_EQ(d0->GetName(), "NAS-01");
    EXPECT_EQ(d0->GetAddress(), "10.41.1.1");
    EXPECT_EQ(d0->GetVersion(), "4.23");
    EXPECT_EQ(d0->GetInternalModel(), "NX-238");
    EXPECT_EQ(d0->GetModel(), "NX-238 Pro");
    EXPECT_EQ(d0->GetMacs(), (Macs{kMacA, kMacA2}));
    EXPECT_FALSE(d0->IsSeen());  // loaded devices start unseen
    EXPECT_EQ(again.GetAt(1)->GetName(), "Back up");
    // An index past the end gives nullptr, not a failure.
    EXPECT_EQ(again.GetAt(2), nullptr);
    EXPECT_EQ(ReadLastMac(m_path), "00-11-22-33-44-55");
}

TEST_F(WolStoreTest, SavingFewerDevicesDeletesTheGroupsBeyondTheNewCount) {
    {
        CWOLDeviceInfoArray s(m_path);
        Add(s, "d0", {kMacA, kMacA2});
        for (int i = 1; i < 5; ++i)
            Add(s, "d" + std::to_string(i), {"00-00-00-00-00-0" + std::to_string(i)});
        ASSERT_TRUE(s.Save());
    }
    {
        CWOLDeviceInfoArray s(m_path);
        ASSERT_EQ(s.GetCount(), 5);
        // The first MAC matches an existing device, so this updates d0 in place and cuts its MAC
        // list to one entry.
        Add(s, "d0", {kMacA}, true);                // found again with one MAC less
        Add(s, "d3", {"00-00-00-00-00-03"}, true);  // found again unchanged
        // d1, d2 and d4 are still unseen and are removed, and the true saves at once. d3 moves
        // from index 3 to index 1, which is why WOL-1 names d3 below.
        s.RemoveAllUnseen(true);
        EXPECT_EQ(Names(s), (std::vector<std::string>{"d0", "d3"}));
    }
    IniFile ini;
    ASSERT_TRUE(ini.Load(m_path));
    // The groups WOL-2 to WOL-4, and the second MAC group, are gone from the file, not just left
    // out of the count.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"WOLInfo", "WOL-0", "WOL-0-SvrMac", "WOL-1",
                                                        "WOL-1-SvrMac"}));
    EXPECT_EQ(ini.Get("WOLInfo", "Count"), "2");
    EXPECT_EQ(ini.Get("WOL-1", "SvrName"), "d3");
    EXPECT_EQ(ini.Get("WOL-0", "SvrMac"), "1");
    EXPECT_FALSE(ini.Has("WOL-0-SvrMac", "1"));  // no stale entry of the longer list
}

TEST_F(WolStoreTest, ReadOnlyFileIsNeitherWrittenNorReplaced) {
    {
        CWOLDeviceInfoArray s(m_path);
        Add(s, "kept", {kMacA});
        ASSERT_TRUE(s.Save());
    }
    ASSERT_TRUE(WriteLastMac(m_path, kMacA));
    // With the file read-only, every write below should fail while the memory state still changes.
    ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
    const std::string before = ReadAll(m_path);
    {
        CWOLDeviceInfoArray s(m_path);
        ASSERT_EQ(s.GetCount(), 1);
        // The final true asks for an immediate save, which cannot succeed on this file.
        Add(s, "new", {kMacB}, false, true);
        s.RemoveDevice({kMacA}, true);
        EXPECT_FALSE(s.Save());
        EXPECT_FALSE(WriteLastMac(m_path, kMacB));
        // The store goes on working in memory.
        EXPECT_EQ(Names(s), (std::vector<std::string>{"new"}));
    }
    EXPECT_EQ(ReadAll(m_path), before);
    // An unchanged mode of 0444 shows the file was not replaced by a newly created one.
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(WolStoreTest, LoadKeepsOnlyCompleteDeviceGroups) {
    // good0 and good1 are complete device groups.
    const std::string good0 =
        "[WOL-0]\nSvrName=a\nSvrIPAddr=10.41.1.1\nSvrVersion=4.2\nSvrType=NX-238\n"
        "SvrModel=NX-238\nSvrMac=1\n[WOL-0-SvrMac]\n0=00-1B-2C-00-00-01\n";
    const std::string good1 =
        "[WOL-1]\nSvrName=b\nSvrIPAddr=10.41.1.2\nSvrVersion=4.2\nSvrType=NX-238\n"
        "SvrModel=NX-238\nSvrMac=1\n[WOL-1-SvrMac]\n0=00-1B-2C-00-00-02\n";
    const std::string head1 = "[WOLInfo]\nCount=1\n";
    const std::string head2 = "[WOLInfo]\nCount=2\n";
    // tail1 finishes a WOL-1 group from SvrModel onward. b1 starts one up to SvrVersion, so each
    // case can put the line it is testing between them.
    const std::string tail1 = "SvrModel=NX-238\nSvrMac=1\n[WOL-1-SvrMac]\n0=00-1B-2C-00-00-02\n";
    const std::string b1 = "[WOL-1]\nSvrName=b\nSvrIPAddr=10.41.1.2\nSvrVersion=4.2\n";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> expected;  // "name macs..." per device
    } const cases[] = {
        {"missing file", "", {}},
        {"both complete", head2 + good0 + good1, {"a 00-1B-2C-00-00-01", "b 00-1B-2C-00-00-02"}},
        {"group beyond Count", head1 + good0 + good1, {"a 00-1B-2C-00-00-01"}},
        // Groups without a Count are a damaged header, not an empty store.
        {"no Count", good0, {"a 00-1B-2C-00-00-01"}},
        {"missing version",
         head2 + good0 + "[WOL-1]\nSvrName=b\nSvrIPAddr=10.41.1.2\nSvrType=NX-238\n" + tail1,
         {"a 00-1B-2C-00-00-01"}},
        {"empty model",
         head2 + good0 + b1 +
             "SvrType=NX-238\nSvrModel=\nSvrMac=1\n"
             "[WOL-1-SvrMac]\n0=00-1B-2C-00-00-02\n",
         {"a 00-1B-2C-00-00-01"}},
        {"all MAC entries empty",
         head2 + good0 + b1 +
             "SvrType=NX-238\nSvrModel=NX-238\n"
             "SvrMac=2\n[WOL-1-SvrMac]\n0=\n",
         {"a 00-1B-2C-00-00-01"}},
        {"SvrMac 0 hides the entries",
         head2 + good0 + b1 +
             "SvrType=NX-238\nSvrModel=NX-238\n"
             "SvrMac=0\n[WOL-1-SvrMac]\n0=00-1B-2C-00-00-02\n",
         {"a 00-1B-2C-00-00-01"}},
        {"empty entry skipped, later kept, beyond SvrMac ignored",
         head2 + good0 + b1 +
             "SvrType=NX-238\nSvrModel=NX-238\nSvrMac=3\n[WOL-1-SvrMac]\n0=\n"
             "2=00-1B-2C-00-00-22\n3=00-1B-2C-00-00-33\n",
         {"a 00-1B-2C-00-00-01", "b 00-1B-2C-00-00-22"}},
        {"excluded model in the file",
         head2 + good0 + b1 + "SvrType=nx-446\n" + tail1,
         {"a 00-1B-2C-00-00-01"}},
        {"same first MAC twice: the later one updates",
         head2 + good0 + b1 +
             "SvrType=NX-238\nSvrModel=NX-238\nSvrMac=2\n[WOL-1-SvrMac]\n"
             "0=00-1B-2C-00-00-01\n1=00-1B-2C-00-00-05\n",
         {"b 00-1B-2C-00-00-01 00-1B-2C-00-00-05"}},
        // A damaged count must not make loading walk billions of indexes.
        {"huge counts",
         "[WOLInfo]\nCount=999999999999\n" + good0 +
             "[WOL-5]\nSvrName=f\nSvrIPAddr=10.41.1.6\nSvrVersion=4.2\n"
             "SvrType=NX-238\nSvrModel=NX-238\nSvrMac=999999999999\n"
             "[WOL-5-SvrMac]\n0=00-1B-2C-00-00-06\n",
         {"a 00-1B-2C-00-00-01", "f 00-1B-2C-00-00-06"}},
    };
    // All cases share m_path, so each case writes or deletes the file first. Whatever the previous
    // case's store left there then plays no part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file.empty()) {
            unlink(m_path.c_str());
        } else {
            WriteFile(c.file);
        }
        std::vector<std::string> got;
        {
            CWOLDeviceInfoArray s(m_path);
            for (int i = 0; i < s.GetCount(); ++i) {
                std::string line = s.GetAt(i)->GetName();
                for (const auto& m : s.GetAt(i)->GetMacs()) line += " " + m;
                got.push_back(line);
                // A loaded device always starts unseen, whatever the file says.
                EXPECT_FALSE(s.GetAt(i)->IsSeen());
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(WolStoreTest, ExcludedInternalModelsAreNeverStoredWhateverTheirCase) {
    // Exclusion goes by the internal model, the fourth argument, and case does not matter.
    const char* const excluded[] = {"NX-146",  "NX-246",  "NX-446", "NX-456U", "NX-156P",
                                    "NX-256P", "NX-456P", "NX-147", "NX-247",  "NX-447",
                                    "NX-447U", "NX-449U", "nx-147", "Nx-456u", "nX-256p"};
    CWOLDeviceInfoArray s(m_path);
    for (const char* model : excluded) {
        // Each excluded model is refused at once, so the count stays at zero.
        s.AddOrUpdate("n", "10.41.1.1", "4.2", model, "M", {kMacA}, true, false);
        EXPECT_EQ(s.GetCount(), 0) << model;
    }
    // Only hidden from the wake dialog's list, still remembered here.
    const char* const stored[] = {"NX-156", "NX-256", "NX-449", "NX-1470", "NX-147 "};
    int n = 0;
    for (const char* model : stored) {
        // Every model gets a different first MAC, so each call adds a device instead of updating
        // the previous one.
        s.AddOrUpdate("n", "10.41.1.1", "4.2", model, "M", {"00-00-00-00-01-0" + std::to_string(n)},
                      true, false);
        EXPECT_EQ(s.GetCount(), ++n) << model;
    }
}

TEST_F(WolStoreTest, AddOrUpdateRewritesOnlyWhenSomethingDiffers) {
    const std::string sentinel = "[Sentinel]\nuntouched=1\n";
    struct Case {
        const char* what;
        std::vector<std::string> texts;  // name, address, version, internal model, model
        Macs macs;
        bool rewritten;
        int count;
    } const cases[] = {
        {"identical", {"NAS", "10.41.1.1", "4.2", "NX-238", "NX-238"}, {kMacA, kMacA2}, false, 1},
        {"name", {"NAS2", "10.41.1.1", "4.2", "NX-238", "NX-238"}, {kMacA, kMacA2}, true, 1},
        {"address", {"NAS", "10.41.1.9", "4.2", "NX-238", "NX-238"}, {kMacA, kMacA2}, true, 1},
        {"version", {"NAS", "10.41.1.1", "4.3", "NX-238", "NX-238"}, {kMacA, kMacA2}, true, 1},
        {"internal model",
         {"NAS", "10.41.1.1", "4.2", "NX-239", "NX-238"},
         {kMacA, kMacA2},
         true,
         1},
        {"model", {"NAS", "10.41.1.1", "4.2", "NX-238", "nx-238"}, {kMacA, kMacA2}, true, 1},
        {"second MAC", {"NAS", "10.41.1.1", "4.2", "NX-238", "NX-238"}, {kMacA, kMacB}, true, 1},
        {"MAC added",
         {"NAS", "10.41.1.1", "4.2", "NX-238", "NX-238"},
         {kMacA, kMacA2, kMacB},
         true,
         1},
        {"MAC dropped", {"NAS", "10.41.1.1", "4.2", "NX-238", "NX-238"}, {kMacA}, true, 1},
        {"other first MAC",
         {"NAS", "10.41.1.1", "4.2", "NX-238", "NX-238"},
         {kMacB, kMacA2},
         true,
         2},
        {"first MAC in other case",
         {"NAS", "10.41.1.1", "4.2", "NX-238", "NX-238"},
         {"00-1b-2c-00-00-01", kMacA2},
         true,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir("pxwol");
        const std::string path = dir.File("WOL.ini");
        CWOLDeviceInfoArray s(path);
        s.AddOrUpdate("NAS", "10.41.1.1", "4.2", "NX-238", "NX-238", {kMacA, kMacA2}, false, true);
        // Writing the sentinel over the saved file means a WOLInfo Count found afterwards can only
        // come from the second call's save.
        dir.Write("WOL.ini", sentinel);

        const auto& t = c.texts;
        // The final true saves only if something changed. The "identical" case therefore leaves
        // the sentinel file untouched.
        s.AddOrUpdate(t[0], t[1], t[2], t[3], t[4], c.macs, true, true);

        ASSERT_EQ(s.GetCount(), c.count);
        // An updated device keeps its place, and a device with a new first MAC is appended. In
        // both cases the last index holds the one being checked.
        const CWOLDeviceInfo* d = s.GetAt(c.count - 1);
        EXPECT_TRUE(d->IsSeen());
        EXPECT_EQ(std::vector<std::string>({d->GetName(), d->GetAddress(), d->GetVersion(),
                                            d->GetInternalModel(), d->GetModel()}),
                  t);
        EXPECT_EQ(d->GetMacs(), c.macs);
        IniFile ini;
        ASSERT_TRUE(ini.Load(path));
        EXPECT_EQ(ini.Get("WOLInfo", "Count", "<none>"),
                  c.rewritten ? std::to_string(c.count) : "<none>");
        EXPECT_TRUE(ini.HasSection("Sentinel"));  // a rewrite keeps foreign groups
    }
}

TEST_F(WolStoreTest, RemovalSparesSeenDevicesAndKeepsOrder) {
    CWOLDeviceInfoArray s(m_path);
    Add(s, "A", {kMacA}, true);
    Add(s, "B", {kMacB});
    Add(s, "C", {kMacC});
    Add(s, "D", {kMacD});

    s.RemoveDevice({kMacA}, true);                // seen: stays
    s.RemoveDevice({}, true);                     // nobody has an empty first MAC
    // MAC comparison is case-sensitive, so the lowercase form does not find B.
    s.RemoveDevice({"00-1b-2c-00-00-0b"}, true);  // exact comparison
    EXPECT_EQ(Names(s), (std::vector<std::string>{"A", "B", "C", "D"}));

    s.RemoveDevice({kMacB, kMacA}, true);  // only the first entry identifies
    EXPECT_EQ(Names(s), (std::vector<std::string>{"A", "C", "D"}));
    // Removal with true saves at once. C moves from index 2 to index 1 in the file.
    IniFile ini;
    ASSERT_TRUE(ini.Load(m_path));
    EXPECT_EQ(ini.Get("WOLInfo", "Count"), "3");
    EXPECT_EQ(ini.Get("WOL-1", "SvrName"), "C");

    // false removes only in memory, without saving.
    s.RemoveAllUnseen(false);
    EXPECT_EQ(Names(s), (std::vector<std::string>{"A"}));
    // After MarkAllUnseen, A is no longer protected and can be removed.
    s.MarkAllUnseen();
    EXPECT_FALSE(s.GetAt(0)->IsSeen());
    s.RemoveDevice({kMacA}, false);
    EXPECT_EQ(s.GetCount(), 0);
}

TEST_F(WolStoreTest, ControlCharactersFromTheNetworkCannotBreakTheFile) {
    {
        CWOLDeviceInfoArray s(m_path);
        // Each control character is replaced by one blank: CR, LF, tab, 0x01, NUL and DEL. The
        // version is built with an explicit length of 6, so its embedded NUL and the 'x' after it
        // reach the store.
        s.AddOrUpdate("NAS\r\n[WOL-7]\nSvrName=evil", "10.41.1.1", std::string("4.2\x01\0x", 6),
                      "NX-238", "NX\t238\x7f", {std::string(kMacA) + "\n0=x"}, false, false);
        ASSERT_EQ(s.GetCount(), 1);
        EXPECT_EQ(s.GetAt(0)->GetName(), "NAS  [WOL-7] SvrName=evil");
        EXPECT_EQ(s.GetAt(0)->GetVersion(), "4.2  x");
        EXPECT_EQ(s.GetAt(0)->GetModel(), "NX 238 ");
        EXPECT_EQ(s.GetAt(0)->GetMacs(), (Macs{std::string(kMacA) + " 0=x"}));
        ASSERT_TRUE(WriteLastMac(m_path, std::string(kMacA) + "\n[WOL-8]"));
    }
    IniFile ini;
    ASSERT_TRUE(ini.Load(m_path));
    // The bracketed texts stay inside values, so the file holds only one device group and one MAC
    // entry.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"WOLInfo", "WOL-0", "WOL-0-SvrMac"}));
    EXPECT_EQ(ini.Get("WOL-0", "SvrName"), "NAS  [WOL-7] SvrName=evil");
    EXPECT_FALSE(ini.Has("WOL-0-SvrMac", "1"));
    EXPECT_EQ(ReadLastMac(m_path), std::string(kMacA) + " [WOL-8]");

    // Reading the file again gives the same cleaned version, which shows the replacement itself
    // was saved.
    CWOLDeviceInfoArray again(m_path);
    ASSERT_EQ(again.GetCount(), 1);
    EXPECT_EQ(again.GetAt(0)->GetVersion(), "4.2  x");
}

TEST_F(WolStoreTest, DefaultStoreLivesUnderTheWorkingDirectory) {
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The default store path depends on the working directory, so the test moves into the
    // temporary directory.
    ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
    {
        CWOLDeviceInfoArray s;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // The expected path is built from getcwd, which is the same source the store's path is
        // compared against.
        EXPECT_EQ(s.GetPath(), std::string(cwd) + "/res/WOL.ini");
        Add(s, "here", {kMacA});
    }
    // The old working directory is restored so later tests do not run inside the temporary
    // directory.
    ASSERT_EQ(chdir(old), 0);
    IniFile ini;
    ASSERT_TRUE(ini.Load(m_path));
    // Add did not save, so the device reaching the file shows the store's destruction wrote it to
    // res/WOL.ini.
    EXPECT_EQ(ini.Get("WOL-0", "SvrName"), "here");
}

}  // namespace
}  // namespace px
