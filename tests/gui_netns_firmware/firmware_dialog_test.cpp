// The firmware update dialog with a real engine in the test network: a local
// image sent to three servers of one model at once, one of which fails, and
// the batch's record; and the automatic mode's latest-version question per
// checked row.
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/dataview.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

#include "firmware_dialog_fixture.h"
#include "firmware_images.h"
#include "gui_test.h"
#include "http_servers.h"
#include "listing.h"
#include "net/release_catalogue.h"
#include "test_support.h"
#include "ui/accessible_name.h"

using namespace px::guitest;
using nlohmann::json;

namespace {

// Gives 00-1B-2C-02-00-01 for i = 1; the string assumes a single digit, so i = 10 would give
// …-010.
std::string Mac(int i) {
    return "00-1B-2C-02-00-0" + std::to_string(i);
}

json Fleet() {
    json servers = json::array();
    // Three updatable servers of one model, each writing for one second; only server 2 also gets
    // fail_at 40, which makes it the row expected to fail.
    for (int i = 1; i <= 3; ++i) {
        json upload = {{"write_seconds", 1}};
        if (i == 2)
            upload["fail_at"] = 40;
        servers.push_back(px::test::UpdatableServer(Mac(i), "10.41.4." + std::to_string(i),
                                                    "Rack " + std::to_string(i), upload));
    }
    // Another model is never listed.
    servers.push_back({{"mac", "00-1B-2C-02-00-09"},
                       {"ip", "10.41.4.9"},
                       {"discovery",
                        {{"name", "Other"},
                         {"version_hex", "42fe330000000000"},
                         {"model", "NX-156"},
                         {"protocol_version", 0x3000000}}}});
    // Four servers in all, which is the count SetUp waits for, though the dialog lists only the
    // three NX-256 ones.
    return {{"servers", servers}};
}

std::string Image() {
    // 512 KiB image of 'x'; its SHA-free bytes are what the passing servers end up storing.
    return px::test::FirmwareImage(512 * 1024, 'x');
}

class FirmwareDialogTest : public ::testing::Test, protected FirmwareDialogFixture {
protected:
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        // 4 counts the NX-156 server too: the fleet is ready only once every server, listed or
        // not, was found.
        ASSERT_NO_FATAL_FAILURE(StartUpdateFleet(Fleet(), 4, Mac(1), Image()));
    }
    void TearDown() override {
        EndUpdateFleet();
        // Clears entries a test parsed so they cannot leak into the next test's automatic mode.
        px::GetFirmwareCatalogue().Clear();
    }

    // Shows the dialog modelessly and waits until it is on screen, so tests can drive it directly
    // without a modal loop.
    CUpdateFirmwareDlg& Open() {
        MakeDialog(Mac(1));
        m_dialog->Show();
        WaitShown(m_dialog.get());
        return *m_dialog;
    }
    wxDataViewListCtrl* List() { return XRCCTRL(*m_dialog, "IDC_LIST_DETAIL", wxDataViewListCtrl); }
    // Text of a column of the list (0 server name ... 5 status); the table's
    // first column holds the check marks.
    // The progress bar's value is read as the percentage it shows.
    std::string Cell(long row, int col) {
        wxVariant value;
        // The +1 skips the check-mark column, so Cell's column 0 is the list's column 1, the
        // server name.
        List()->GetValue(value, static_cast<unsigned>(row), static_cast<unsigned>(col) + 1);
        // A progress cell holds a long rather than text: a value of 100 comes back as "100%".
        if (value.GetType() == "long")
            return std::to_string(value.GetLong()) + "%";
        return std::string(value.GetString().utf8_str());
    }
};

TEST_F(FirmwareDialogTest, LocalImageToThreeServersAtOnceWithOneFailing) {
    ModalGuard guard(90000);
    CUpdateFirmwareDlg& dlg = Open();
    dlg.reportFolder = m_dir.File("state/updates");
    // Three rows: the NX-156 server is filtered out and the opener's own server Mac(1) comes
    // first.
    ASSERT_EQ(List()->GetItemCount(), 3);  // own server first, same model only
    EXPECT_TRUE(KeyboardReady(&dlg));
    EXPECT_EQ(Cell(0, 3), Mac(1));
    EXPECT_EQ(Cell(1, 2), "4.2.3 (20160101)");

    dlg.EnterPath(m_imagePath);
    ASSERT_TRUE(XRCCTRL(dlg, "IDC_START", wxWindow)->IsEnabled());
    dlg.Start();
    // Start returns while the batch is still running, so IsUpdating holds here; PumpUntil then
    // runs events for up to 80 s until it ends.
    ASSERT_TRUE(dlg.IsUpdating());
    EXPECT_FALSE(XRCCTRL(dlg, "IDC_START", wxWindow)->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !dlg.IsUpdating(); }, 80000));

    EXPECT_EQ(Cell(0, 5), "Finished.");
    // Row 1 is Rack 2, the server given fail_at.
    EXPECT_EQ(Cell(1, 5), "Failed.");
    EXPECT_EQ(Cell(2, 5), "Finished.");
    EXPECT_EQ(Cell(0, 4), "100%");
    // Screen readers read the drawn bar's percentage as the cell's name.
    for (long row = 0; row < 3; ++row)
        EXPECT_EQ(GetCellName(List(), static_cast<unsigned>(row), 5).utf8_string(), Cell(row, 4))
            << "row " << row;
    MaybeScreenshot(&dlg, "firmware_done");
    // The arrow form "before → after" appears only on rows that were updated; row 1 keeps its old
    // version alone.
    EXPECT_EQ(Cell(0, 2), "4.2.3 (20160101) \u2192 4.2.4 (20170101)");
    EXPECT_EQ(Cell(1, 2), "4.2.3 (20160101)");  // not updated: no change shown
    EXPECT_EQ(XRCCTRL(dlg, "wxID_CANCEL", wxWindow)->GetLabel(), "Close");
    EXPECT_TRUE(XRCCTRL(dlg, "wxID_CANCEL", wxWindow)->IsEnabled());
    ASSERT_FALSE(m_messages.empty());
    // Only the summary's first line, up to the first newline, is compared; the per-server lines
    // after it are searched for separately.
    EXPECT_EQ(m_messages.back().substr(0, m_messages.back().find('\n')),
              "System update completed. 2 server(s) updated successfully, 1 server(s) failed to "
              "be updated.");
    EXPECT_NE(m_messages.back().find("Rack 3: 4.2.3 (20160101) \u2192 4.2.4 (20170101)"),
              std::string::npos);
    EXPECT_EQ(m_peer->State(Mac(1))["runtime"]["restarts"].size(), 1u);

    // The record of the batch: one line per server, its path in the summary.
    const std::string& path = dlg.ReportPath();
    // rfind with position 0 is a starts-with check: the report lies in reportFolder and its name
    // begins with "update-".
    ASSERT_EQ(path.rfind(m_dir.File("state/updates/update-"), 0), 0u) << path;
    EXPECT_NE(m_messages.back().find(path), std::string::npos);
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    // The text "admin" must not appear anywhere in the report, so no stored login leaks into it.
    EXPECT_EQ(whole.str().find("admin"), std::string::npos);  // no credential
    std::istringstream lines(whole.str());
    std::map<std::string, json> byMac;
    // Each line is one JSON object; keying by mac makes line order irrelevant, and a duplicate mac
    // would overwrite and be caught by the size check.
    for (std::string line; std::getline(lines, line);) {
        json j = json::parse(line);
        byMac[j["mac"]] = j;
    }
    ASSERT_EQ(byMac.size(), 3u);
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(Mac(i));
        const json& j = byMac[Mac(i)];
        EXPECT_EQ(j["name"], "Rack " + std::to_string(i));
        EXPECT_EQ(j["address"], "10.41.4." + std::to_string(i));
        EXPECT_EQ(j["model"], "NX-256");
        EXPECT_EQ(j["version_before"], "4.2.3");
        EXPECT_EQ(j["build_before"], "20160101");
        bool failed = i == 2;
        EXPECT_EQ(j["version_after"], failed ? "4.2.3" : "4.2.4");
        EXPECT_EQ(j["build_after"], failed ? "20160101" : "20170101");
        EXPECT_EQ(j["result"], failed ? -1 : 1);
        EXPECT_EQ(j["result_text"], failed ? "Failed." : "Finished.");
        EXPECT_TRUE(std::regex_match(j["started"].get<std::string>(), iso)) << j["started"];
        EXPECT_TRUE(std::regex_match(j["ended"].get<std::string>(), iso)) << j["ended"];
        // Both stamps share the fixed-width UTC format checked above, so string order equals time
        // order.
        EXPECT_LE(j["started"].get<std::string>(), j["ended"].get<std::string>());
    }
}

TEST_F(FirmwareDialogTest, AutomaticModeAsksForEveryServerOnTheLatestVersion) {
    // The catalogue's newest entry is exactly the servers' 4.2.3 build 20160101, so every checked
    // row is on the latest version and asks.
    ASSERT_TRUE(px::GetFirmwareCatalogue().Parse(
        R"(<?xml version="1.0"?><docRoot><storage><model><modelName>NX-256</modelName>
           <firmware><version>4.2.3</version><buildNumber>20160101</buildNumber>
           <downloadURL>https://10.41.0.2/Storage/fw.zip</downloadURL></firmware>
           </model></storage></docRoot>)",
        0));
    CUpdateFirmwareDlg& dlg = Open();
    // One answer per row in row order: Rack 2 gets wxNO and is unchecked, the others stay checked.
    m_answers = {wxYES, wxNO, wxYES};
    m_messages.clear();
    dlg.SelectAutomatic();
    // Three questions, one for each listed row.
    ASSERT_EQ(m_messages.size(), 3u);
    EXPECT_EQ(m_messages[1],
              "The server(Rack 2) is running the latest firmware version. Are you sure you want "
              "to update the firmware?");
    std::vector<bool> checked;
    for (const auto& row : dlg.Rows()) checked.push_back(row.checked);
    EXPECT_EQ(checked, (std::vector<bool>{true, false, true}));
    // The table's check marks show the same.
    for (unsigned row = 0; row < checked.size(); ++row)
        EXPECT_EQ(List()->GetToggleValue(row, 0), checked[row]) << "row " << row;
    EXPECT_TRUE(XRCCTRL(dlg, "IDC_AUTO_FIRMWARE_UPDATE_INFO", wxWindow)->IsShown());
    EXPECT_TRUE(XRCCTRL(dlg, "IDC_START", wxWindow)->IsEnabled());

    // A newer build of the servers' version is an update, as the main list
    // says: no server is called the latest.
    px::GetFirmwareCatalogue().Clear();
    ASSERT_TRUE(px::GetFirmwareCatalogue().Parse(
        R"(<?xml version="1.0"?><docRoot><storage><model><modelName>NX-256</modelName>
           <firmware><version>4.2.3</version><buildNumber>20170101</buildNumber>
           <downloadURL>https://10.41.0.2/Storage/fw.zip</downloadURL></firmware>
           </model></storage></docRoot>)",
        0));
    m_messages.clear();
    dlg.SelectAutomatic();
    // front() is evaluated only when the expectation fails, that is, when there is a message to
    // print.
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();

    // Without a catalogue entry the dialog falls back to manual mode.
    px::GetFirmwareCatalogue().Clear();
    m_messages.clear();
    dlg.SelectAutomatic();
    // With the catalogue empty exactly one notice is shown, and the manual radio button is
    // selected again.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "Failed to find the firmware");
    EXPECT_TRUE(XRCCTRL(dlg, "IDC_MANUALLY_FIRMWARE_UPDATE", wxRadioButton)->GetValue());
}

// A catalogue archive holding two images is refused with its reason before
// anything is sent, and the private download folder is gone afterwards.
TEST_F(FirmwareDialogTest, ArchiveWithTwoImagesIsRefusedAndNothingIsSent) {
    // A web root for the archive, an install folder holding res/, and a runtime folder for the
    // download.
    px::test::TempDir root("pxfwsite"), inst("pxfwinst"), runtime("pxfwrun");
    ASSERT_EQ(px::test::RunArgv({"mkdir", "-p", root.File("Storage"), inst.File("res")}), 0);
    std::string img = m_dir.Write("fw.img", Image());
    std::string other = m_dir.Write("other.img", Image());
    // zip -j stores both files without their paths, giving an archive with two images at its top
    // level.
    ASSERT_EQ(px::test::RunArgv({"zip", "-j", "-q", root.File("Storage/fw.zip"), img, other}), 0);
    px::test::NginxServer site;
    ASSERT_TRUE(site.Start(root.Path())) << site.Error();
    // The site is served over plain http on loopback, so the settings file allows plain http
    // images.
    inst.Write("res/Pelnix.ini", "[Info]\nAllow Plain HTTP Images=1\n");
    ASSERT_TRUE(px::GetFirmwareCatalogue().Parse(
        "<?xml version=\"1.0\"?><docRoot><storage><model><modelName>NX-256</modelName>"
        "<firmware><version>4.2.4</version><buildNumber>20170101</buildNumber><downloadURL>"
        "http://127.0.0.1:" + std::to_string(site.Port()) + "/Storage/fw.zip"
        "</downloadURL></firmware></model></storage></docRoot>",
        0));
    // The download folder is created under XDG_RUNTIME_DIR, so pointing it at runtime lets the
    // test check that the folder is removed.
    px::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    const std::string cwd = buf;
    // Every path below is absolute, so the changed directory only affects where the settings are
    // read.
    ASSERT_EQ(chdir(inst.Path().c_str()), 0);  // the settings are read from res/ here
    ModalGuard guard(30000);
    CUpdateFirmwareDlg& dlg = Open();
    dlg.SelectAutomatic();
    m_messages.clear();
    dlg.Start();
    // Two messages are expected: the archive's reason first, then the batch summary.
    bool ended = PumpUntil([&] { return m_messages.size() >= 2; }, 20000);
    // The directory is restored before checking the wait's result, so a timeout does not leave
    // later tests in inst.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(m_messages[0], "The downloaded archive holds more than one firmware image.");
    EXPECT_EQ(m_messages[1].substr(0, 21), "System update failed.");
    for (long row = 0; row < List()->GetItemCount(); ++row) EXPECT_EQ(Cell(row, 5), "Failed.");
    // An empty runtime folder shows the private download folder was deleted after the refusal.
    EXPECT_TRUE(px::test::Listing(runtime.Path()).empty());
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(m_peer->State(Mac(i))["runtime"]["uploads"].empty()) << Mac(i);
}

TEST_F(FirmwareDialogTest, DownloadWithoutImageFailsEveryRowAndSaysSo) {
    // A plain http address on a host that is no update server is refused.
    ASSERT_TRUE(px::GetFirmwareCatalogue().Parse(
        R"(<?xml version="1.0"?><docRoot><storage><model><modelName>NX-256</modelName>
           <firmware><version>4.2.4</version><buildNumber>20170101</buildNumber>
           <downloadURL>http://10.41.0.99/Storage/fw.zip</downloadURL></firmware>
           </model></storage></docRoot>)",
        0));
    ModalGuard guard(30000);
    CUpdateFirmwareDlg& dlg = Open();
    dlg.SelectAutomatic();
    m_messages.clear();
    dlg.Start();
    // Waits only for the first message; the summary is read as the last one.
    ASSERT_TRUE(PumpUntil([&] { return !m_messages.empty(); }, 20000));
    for (long row = 0; row < List()->GetItemCount(); ++row) EXPECT_EQ(Cell(row, 5), "Failed.");
    EXPECT_EQ(m_messages.back().substr(0, 21), "System update failed.");
    EXPECT_EQ(XRCCTRL(dlg, "wxID_CANCEL", wxWindow)->GetLabel(), "Close");
    EXPECT_TRUE(XRCCTRL(dlg, "wxID_CANCEL", wxWindow)->IsEnabled());
    // Checking the opener's server is enough to show that no upload took place.
    EXPECT_TRUE(m_peer->State(Mac(1))["runtime"]["uploads"].empty());
}

}  // namespace
