/*
 * Tests the window-free logic behind the server list. It covers column widths, the text length
 * limit, and how a server's report and stored properties become a row. It also covers model name
 * cutting, sorting through SortState and CompareRows, row colours, which controls each action bit
 * enables, menu mnemonics, and firmware status against parsed catalogues. The helpers build
 * ServerRowRecord and SERVER_NODE values with fixed text fields. Names sorts pointers with
 * std::stable_sort, so rows with equal keys keep their input order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "list/server_list_model.h"
#include "net/release_catalogue.h"
#include "protocol/server_node.h"

using namespace px;
using namespace px::app;

namespace {

// The fields are filled through SetRowText so the 100-character cut applies. The defaults give
// every row the same MAC and version, so only the name and address differ.
ServerRowRecord Row(const char* name, const char* address, const char* mac = "00-00-00-00-00-01",
                    const char* version = "4.2.0") {
    ServerRowRecord r{};
    SetRowText(r.name, name);
    SetRowText(r.address, address);
    SetRowText(r.mac, mac);
    SetRowText(r.version, version);
    return r;
}

std::vector<std::string> Names(std::vector<const ServerRowRecord*> rows, const SortState& s) {
    std::stable_sort(
        rows.begin(), rows.end(),
        [&](const ServerRowRecord* a, const ServerRowRecord* b) { return s.Compare(a, b) < 0; });
    std::vector<std::string> names;
    for (const ServerRowRecord* r : rows) names.push_back(r ? r->name : "<none>");
    return names;
}

}  // namespace

// The base widths sum to 815, which is checked below against kBaseWidthSum. The expected rows give
// scale 1 at 835, doubled widths at 1650, and halved widths with fractions dropped at 428 (125
// becomes 62). A list of 20 or 5 keeps scale 1 instead of shrinking the columns to zero.
TEST(ServerListModel, ColumnsScaleWithTheListWidth) {
    struct Case {
        int width;
        std::array<int, kColumnCount> widths;
    } cases[] = {
        {835, {20, 110, 120, 150, 150, 140, 125}},   // scale 1
        {1650, {40, 220, 240, 300, 300, 280, 250}},  // scale 2
        {428, {10, 55, 60, 75, 75, 70, 62}},         // scale 0.5, truncated toward zero
        {20, {20, 110, 120, 150, 150, 140, 125}},    // scale would be 0: 1 instead
        {5, {20, 110, 120, 150, 150, 140, 125}},
    };
    for (const Case& c : cases) EXPECT_EQ(ColumnWidths(c.width), c.widths) << c.width;
    int sum = 0;
    for (int w : kColumnBaseWidths) sum += w;
    EXPECT_EQ(sum, kBaseWidthSum);
}

// SetRowText copies at most 100 characters and terminates the text, so a 250-character name leaves
// strlen at 100.
TEST(ServerListModel, RecordTextsAreCutTo100Characters) {
    ServerRowRecord r{};
    SetRowText(r.name, std::string(250, 'x'));
    EXPECT_EQ(std::strlen(r.name), 100u);
}

// Both the live relay suffix and the test suffix are recognised. When the suffix is missing, the
// result is empty.
TEST(ServerListModel, CloudNameShowsThePartBeforeTheRelaySuffix) {
    const std::string relay = kCloudRelaySuffix, test = kCloudRelayTestSuffix;
    struct Case {
        std::string in, shown;
    } cases[] = {
        {"office" + relay, "office"},
        {"Office.RELAY.MySkyrell.COM", "Office"},  // searched without regard to case
        {"lab" + test, "lab"},
        {relay, ""},         // found at position 0: nothing before it
        {"home-cloud", ""},  // no suffix: shown as "--"
        {"--", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudNameAsShown(c.in), c.shown) << c.in;
}

// With a record, primaryMac keeps the first stored address in its lower-case spelling, while macs
// lists every stored address upper-cased in interface order. The model comes from the record's
// name with its variant letter cut, so "nx-156p" becomes "nx-156".
TEST(ServerListModel, RowContentFromTheReportAndTheRecord) {
    ServerReport report{"NAS",     "10.41.1.3",         "4.10 (20150101)",
                        "NX-156P", "00-1B-2C-00-00-21", "office.relay.myskyrell.com"};
    ServerProperties props;
    props.macAddress[0] = "00-1b-2c-00-00-20";
    props.macAddress[1] = "00-1b-2c-00-00-21";
    props.internalModel = "NX-156";
    props.hasModelName = true;
    props.modelName = "nx-156p";
    RowContent row = FormatServerRow(report, props, 0);
    // Keyed by the first interface, not by the MAC that answered.
    EXPECT_EQ(row.primaryMac, "00-1b-2c-00-00-20");
    EXPECT_EQ(row.macs, (std::vector<std::string>{"00-1B-2C-00-00-20", "00-1B-2C-00-00-21"}));
    EXPECT_EQ(row.serverType, "NX-156P");
    EXPECT_EQ(row.cloudName, "office");
    EXPECT_EQ(row.model, "nx-156");

    // Branded model texts with "No Brand" set; no record: the report alone.
    report.model = "NX-238";
    report.cloudName = "--";
    // With an empty ServerProperties, the answering MAC becomes the key, the MAC list stays empty,
    // and a "--" cloud name shows as empty. The third argument changes serverType: NX-238 with 1
    // shows "NAS", VR-12 with 2 shows "NVR", and the unknown "Tavlin" is kept as it is.
    row = FormatServerRow(report, ServerProperties{}, 1);
    EXPECT_EQ(row.serverType, "NAS");
    EXPECT_EQ(row.primaryMac, report.mac);
    EXPECT_TRUE(row.macs.empty());
    EXPECT_EQ(row.cloudName, "");
    EXPECT_EQ(row.model, "NX-238");
    report.model = "VR-12";
    EXPECT_EQ(FormatServerRow(report, ServerProperties{}, 2).serverType, "NVR");
    report.model = "Tavlin";
    EXPECT_EQ(FormatServerRow(report, ServerProperties{}, 1).serverType, "Tavlin");
}

// The expected values drop one trailing letter after the digits (P, p or e), keep a two-letter
// tail such as "PX", and leave plain names unchanged.
TEST(ServerListModel, ModelVariantsUseTheirFamilyEntry) {
    EXPECT_EQ(CatalogueModelName("NX-156P"), "NX-156");
    EXPECT_EQ(CatalogueModelName("nx-156p"), "nx-156");  // equal only ignoring case: still cut
    EXPECT_EQ(CatalogueModelName("NX-256e"), "NX-256");
    EXPECT_EQ(CatalogueModelName("NX-156"), "NX-156");
    EXPECT_EQ(CatalogueModelName("NX-156PX"), "NX-156PX");
    EXPECT_EQ(CatalogueModelName("NX-238"), "NX-238");
}

TEST(ServerListModel, ClickingAColumnTwiceFlipsTheOrder) {
    ServerRowRecord b = Row("beta", "10.41.1.2"), a = Row("alpha", "10.41.1.10"),
                    c = Row("Gamma", "10.41.1.9");
    std::vector<const ServerRowRecord*> rows{&b, &a, &c};
    SortState s;
    EXPECT_FALSE(s.Click(-1));
    ASSERT_TRUE(s.Click(kColName));
    EXPECT_TRUE(s.Ascending());
    // Byte-wise: upper case sorts before lower case.
    EXPECT_EQ(Names(rows, s), (std::vector<std::string>{"Gamma", "alpha", "beta"}));
    s.Click(kColName);
    EXPECT_FALSE(s.Ascending());
    EXPECT_EQ(Names(rows, s), (std::vector<std::string>{"beta", "alpha", "Gamma"}));
    // Another column starts ascending again; addresses compare as numbers.
    s.Click(kColAddress);
    EXPECT_TRUE(s.Ascending());
    EXPECT_EQ(Names(rows, s), (std::vector<std::string>{"beta", "Gamma", "alpha"}));
    s.Click(kColAddress);
    EXPECT_EQ(Names(rows, s), (std::vector<std::string>{"alpha", "Gamma", "beta"}));
    s.Click(kColAddress);
    EXPECT_TRUE(s.Ascending());
}

// CompareRows places a null record after any real one, returning 1 or -1, and the status column
// compares every pair as equal. In descending order SortState reverses the result, so the null row
// comes first.
TEST(ServerListModel, MissingRecordsAndColumnZero) {
    ServerRowRecord a = Row("a", "10.0.0.1"), b = Row("b", "10.0.0.2");
    EXPECT_EQ(CompareRows(nullptr, &a, kColName), 1);
    EXPECT_EQ(CompareRows(&a, nullptr, kColName), -1);
    EXPECT_EQ(CompareRows(&a, &b, kColStatus), 0);
    SortState s;
    s.Click(kColName);
    std::vector<const ServerRowRecord*> rows{nullptr, &b, &a};
    EXPECT_EQ(Names(rows, s), (std::vector<std::string>{"a", "b", "<none>"}));
    s.Click(kColName);
    EXPECT_EQ(Names(rows, s), (std::vector<std::string>{"<none>", "b", "a"}));
}

// Even rows get 248 grey and odd rows get 255 white on all three channels.
TEST(ServerListModel, RowsAlternateWhiteAndGrey) {
    for (int i = 0; i < 4; ++i) {
        Rgb c = RowBackground(i);
        int expect = i % 2 ? 255 : 248;
        EXPECT_EQ(c.r, expect);
        EXPECT_EQ(c.g, expect);
        EXPECT_EQ(c.b, expect);
    }
}

// Each bit on its own must enable exactly its listed controls, and kActUnused enables none. Mask 0
// enables nothing, 0x3FF enables the union of all lists, and the default mask enables only the
// details and connect controls.
TEST(ServerListModel, EachMaskBitEnablesItsControls) {
    const std::map<int, std::set<std::string>> byBit = {
        {px::kActConfigure, {"IDC_BTN_CONFIG", "IDM_CONFIGURE_SETTINGS"}},
        {px::kActDetails, {"IDC_BTN_DETAIL", "IDM_DEVICE_DETAILS"}},
        {px::kActUnused, {}},
        {px::kActWizard, {"IDM_RUN_TORMELIN"}},
        {px::kActConnect, {"IDC_BTN_CONNECT", "IDM_OPEN_ADMIN_WEB", "IDM_OPEN_VIA_BROWSER"}},
        {px::kActRestart, {"IDM_RESTART_DEVICE"}},
        {px::kActShutdown, {"IDM_SHUTDOWN_DEVICE"}},
        {px::kActShares, {"IDC_BTN_SHAREFOLDER", "IDM_MAP_NETWORK_DRIVE", "IDM_OPEN_VIA_FTP"}},
        {px::kActFirmware, {"IDM_UPDATE_FIRMWARE"}},
        {px::kActFileManager, {"IDM_OPEN_VIA_EXPLORER"}},
    };
    auto enabled = [](int mask) {
        std::set<std::string> names;
        for (const ControlState& s : ActionStates(mask))
            if (s.enabled)
                names.insert(s.name);
        return names;
    };
    std::set<std::string> all;
    for (const auto& [bit, names] : byBit) {
        EXPECT_EQ(enabled(bit), names) << std::hex << bit;
        all.insert(names.begin(), names.end());
    }
    EXPECT_TRUE(enabled(0).empty());
    EXPECT_EQ(enabled(0x3FF), all);
    EXPECT_EQ(enabled(kDefaultActionMask),
              (std::set<std::string>{"IDC_BTN_DETAIL", "IDM_DEVICE_DETAILS", "IDC_BTN_CONNECT",
                                     "IDM_OPEN_ADMIN_WEB", "IDM_OPEN_VIA_BROWSER"}));
    // Menu items name the menu that holds them; buttons none.
    for (const ControlState& s : ActionStates(0)) {
        // rfind with position 0 tests only for the "IDC_" prefix, which marks a button.
        bool button = s.name.rfind("IDC_", 0) == 0;
        EXPECT_EQ(s.menu == nullptr, button) << s.name;
    }
}

// The key is compared with the letter after '&' without regard to case, so "Confi&gure" matches
// 'G'. A key outside the char range (300), a label with no '&', or a trailing '&' never match.
TEST(ServerListModel, MnemonicsMatchTheLetterAfterTheAmpersand) {
    struct Case {
        const char* label;
        int key;
        bool match;
    } cases[] = {
        {"&Connect", 'C', true}, {"Confi&gure", 'G', true}, {"E&xit", 'X', true},
        {"E&xit", 'E', false},   {"Refresh", 'R', false},   {"&Refresh", 300, false},
        {"Ends &", 'E', false},
    };
    for (const Case& c : cases) EXPECT_EQ(MnemonicMatches(c.label, c.key), c.match) << c.label;
}

// ---- firmware status ---------------------------------------------------------

namespace {

// NX-238 lists two builds, the newest being 4.2.3 with build 20160101, and NX-156 lists one. The
// regional document below gives NX-238 the newer 4.3.0.
const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<docRoot><storage>
  <model><productName>Home</productName><modelName>NX-238</modelName>
    <internalModelName>NX-238</internalModelName>
    <firmware><version>4.2.3</version><buildNumber>20160101</buildNumber></firmware>
    <firmware><version>4.2.1</version><buildNumber>20150101</buildNumber></firmware>
  </model>
  <model><productName>Pro</productName><modelName>NX-156</modelName>
    <firmware><version>4.2.0</version><buildNumber>20150601</buildNumber></firmware>
  </model>
</storage></docRoot>)";

const char kRegionalCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<docRoot><storage>
  <model><modelName>NX-238</modelName>
    <firmware><version>4.3.0</version><buildNumber>20170101</buildNumber></firmware>
  </model>
</storage></docRoot>)";

// CopyText is bounded by sizeof each fixed array.
SERVER_NODE Node(const char* version, const char* build, int region) {
    SERVER_NODE n{};
    CopyText(n.FirmwareVersion, sizeof n.FirmwareVersion, version);
    CopyText(n.FirmwareBuild, sizeof n.FirmwareBuild, build);
    n.RegionCode = region;
    return n;
}

}  // namespace

TEST(ServerListModel, FirmwareStatusOfARow) {
    FirmwareCatalogue empty;
    FirmwareCatalogue cat;
    // The second Parse argument keys the document: 0 for the plain catalogue and 1 for the
    // regional one used by the "u" case.
    ASSERT_TRUE(cat.Parse(kCatalogue, 0));
    ASSERT_TRUE(cat.Parse(kRegionalCatalogue, 1));

    SERVER_NODE plain = Node("4.2.1", "20150101", 0);
    SERVER_NODE regional = Node("4.2.3.EUR", "20160101", 3);
    SERVER_NODE regionalOld = Node("4.2.1.EUR", "20150101", 3);
    SERVER_NODE variant = Node("4.2.3u", "20160101", 0);  // regional catalogue

    struct Case {
        const FirmwareCatalogue* cat;
        bool usable;
        const char* model;
        const char* version;
        const SERVER_NODE* node;
        int image;
        const char* text;
    } cases[] = {
        // No catalogue yet.
        {&empty, true, "NX-238", "4.2.1 (20150101)", &plain, kStatusUnknown, kStatusNotSupported},
        // The fetch failed.
        {&cat, false, "NX-238", "4.2.1 (20150101)", &plain, kStatusFailed, kStatusFailedToCheck},
        {&cat, true, "NX-238", "4.2.1 (20150101)", &plain, kStatusReminder, kStatusUpdateAvailable},
        {&cat, true, "NX-238", "4.2.3 (20160101)", &plain, kStatusLatest, kStatusUpToDate},
        {&cat, true, "NX-238", "4.2.4 (20160101)", &plain, kStatusLatest, kStatusUpToDate},
        {&cat, true, "NX-238", "4.2.3 (20150101)", &plain, kStatusReminder, kStatusUpdateAvailable},
        // The region suffix is dropped before comparing.
        {&cat, true, "NX-238", "4.2.3.EUR (20160101)", &regional, kStatusLatest, kStatusUpToDate},
        {&cat, true, "NX-238", "4.2.1.EUR (20150101)", &regionalOld, kStatusReminder,
         kStatusUpdateAvailable},
        // A "u" firmware without region looks in the regional document (4.3.0 there).
        {&cat, true, "NX-238", "4.2.3u (20160101)", &variant, kStatusReminder,
         kStatusUpdateAvailable},
        // Unknown model, unknown server, undecidable comparison.
        {&cat, true, "NX-999", "4.2.1 (20150101)", &plain, kStatusUnknown, kStatusNotSupported},
        {&cat, true, "NX-156", "4.2 (20150101)", nullptr, kStatusUnknown, kStatusNotSupported},
        {&cat, true, "NX-156", "4.2.0 (20150601)", nullptr, kStatusLatest, kStatusUpToDate},
    };
    // The version text is the version followed by the build in brackets, and the build counts as
    // well: 4.2.3 with the older build 20150101 still shows an update. A higher version (4.2.4)
    // counts as current, a two-part "4.2" cannot be compared, and a null node is allowed.
    for (const Case& c : cases) {
        FirmwareStatus s = EvaluateFirmwareStatus(*c.cat, c.usable, c.model, c.version, c.node);
        EXPECT_EQ(s.image, c.image) << c.model << " " << c.version;
        EXPECT_STREQ(s.text, c.text) << c.model << " " << c.version;
    }
}
