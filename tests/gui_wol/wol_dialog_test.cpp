// The wake-on-LAN dialog in-process: which devices it lists, the MAC field
// typed for real, and removals reaching the main panel's store and its file.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/dataview.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "gui_frames.h"
#include "gui_test.h"
#include "ui/accessible_name.h"
#include "test_support.h"
#include "wol/ui/wol_dlg.h"
#include "wol/wol_store.h"

using namespace px::guitest;
using Macs = std::vector<std::string>;

namespace {

// Five addresses; D1 and D2 both belong to one device, which the list shows joined in a single
// cell.
const char kMacA[] = "00-1B-2C-00-00-0A";
const char kMacB[] = "00-1B-2C-00-00-0B";
const char kMacC[] = "00-1B-2C-00-00-0C";
const char kMacD1[] = "00-1B-2C-00-00-D1";
const char kMacD2[] = "00-1B-2C-00-00-D2";

// Each test gets a temporary folder with a res/ subfolder holding the store file, and the main
// frame shown at 700x520 before the test body runs.
class WolDialogTest : public TopFrameTest {
protected:
    void SetUp() override {
        // The store path below lies in res/, so the folder must be created first; a failure here
        // stops SetUp.
        ASSERT_EQ(mkdir(m_dir.File("res").c_str(), 0755), 0);
        m_path = m_dir.File("res/WOL.ini");
        // ASSERT_NO_FATAL_FAILURE makes a failed assertion inside ShowFrame end SetUp too, instead
        // of running the test without a frame.
        ASSERT_NO_FATAL_FAILURE(ShowFrame("Main", wxSize(700, 520), 30000));
    }
    // Text of column `column` in each row, top to bottom.
    std::vector<wxString> Column(wxDataViewListCtrl* list, int column) {
        std::vector<wxString> out;
        for (int i = 0; i < list->GetItemCount(); ++i)
            out.push_back(list->GetTextValue(i, column));
        return out;
    }
    // Looks the control up by its layout name and dereferences it directly, so the name must exist
    // in the shown dialog.
    bool Enabled(wxDialog* d, const char* name) { return d->FindWindow(XRCID(name))->IsEnabled(); }

    px::test::TempDir m_dir{"pxwolgui"};
    std::string m_path;
};

TEST_F(WolDialogTest, ListsSleepingDevicesAndRemovalsReachThePanelStore) {
    // The main panel's store: one device seen in the last search, one of a
    // model the dialog never lists, and two sleeping ones.
    px::CWOLDeviceInfoArray panel(m_path);
    // Of these four devices only Alpha and Delta are expected in the dialog's list; Seen and Excl
    // are left out.
    panel.AddOrUpdate("Alpha", "10.41.1.10", "4.2.0", "NX-238", "NX-238", {kMacA}, false, true);
    panel.AddOrUpdate("Seen", "10.41.1.11", "4.2.0", "NX-238", "NX-238", {kMacB}, true, true);
    panel.AddOrUpdate("Excl", "10.41.1.12", "4.2.0", "NX-238", "nx-156", {kMacC}, false, true);
    panel.AddOrUpdate("Delta", "10.41.1.13", "4.2.0", "NX-538", "NX-538", {kMacD1, kMacD2},
                      false, true);
    // The last MAC stored in the file fills the field when the dialog opens, before any row is
    // selected.
    ASSERT_TRUE(px::WriteLastMac(m_path, "00-1B-2C-00-00-99"));
    // Binds the frame's store events to `panel`, so removals made in the dialog change this store
    // and its file; the count and file checks below rely on it.
    BindWolStoreEvents(m_frame, &panel);

    CWOLDlg dialog(m_frame, m_path, nullptr);
    dialog.MergeStore(panel);
    wxDataViewListCtrl* list = dialog.GetList();
    wxTextCtrl* field = dialog.GetMacField();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(field, nullptr);
    // All checks run inside the modal loop, because ShowModal blocks until the dialog ends.
    OnNextModal([&](wxDialog* shown) {
        EXPECT_TRUE(TextsFit(shown));
        EXPECT_TRUE(KeyboardReady(shown));
        EXPECT_EQ(Column(list, 0), (std::vector<wxString>{"Alpha", "Delta"}));
        EXPECT_EQ(Column(list, 1), (std::vector<wxString>{"NX-238", "NX-538"}));
        EXPECT_EQ(list->GetTextValue(1, 2), wxString(kMacD1) + ", " + kMacD2);
        ASSERT_EQ(list->GetColumnCount(), 3u);
        EXPECT_EQ(list->GetColumn(0)->GetTitle(), "Name");
        EXPECT_EQ(list->GetColumn(1)->GetTitle(), "Server Type");
        EXPECT_EQ(list->GetColumn(2)->GetTitle(), "MAC Address");
        // Named for screen readers after the labels beside them.
        EXPECT_EQ(GetAccessibleName(list), "Servers that did not answer the last search");
        EXPECT_EQ(GetAccessibleName(field), "MAC Address");
        EXPECT_EQ(field->GetValue(), "00-1B-2C-00-00-99");  // LastMac
        EXPECT_TRUE(Enabled(shown, "IDC_WAKEUP"));
        // Remove Selected stays disabled until a row is selected, while Remove All is enabled as
        // long as the list has rows.
        EXPECT_FALSE(Enabled(shown, "IDC_REMOVE_SELECTED"));
        EXPECT_TRUE(Enabled(shown, "IDC_REMOVE_ALL"));

        // A click on the second row selects it, as a user does.
        wxRect rowRect = list->GetItemRect(list->RowToItem(1));
        // The point is 20 pixels in from the row's left edge at its vertical middle, so the click
        // lands on the row's first cell.
        MoveMouseTo(list, rowRect.GetPosition() + wxPoint(20, rowRect.height / 2));
        LeftDown();
        LeftUp();
        // The selection arrives through events, so the button state is polled by pumping for up to
        // 3 s.
        EXPECT_TRUE(PumpUntil([&] { return Enabled(shown, "IDC_REMOVE_SELECTED"); }, 3000));
        EXPECT_EQ(field->GetValue(), wxString(kMacD1) + ", " + kMacD2);
        MaybeScreenshot(shown, "wol_dialog");

        Click(shown->FindWindow(XRCID("IDC_REMOVE_SELECTED")));
        EXPECT_TRUE(PumpUntil([&] { return list->GetItemCount() == 1; }, 3000));
        // The panel removed it and saved the file at once.
        EXPECT_EQ(panel.GetCount(), 3);
        EXPECT_EQ(px::test::ReadFile(m_path).find(kMacD1), std::string::npos);
        // The remaining row is selected and shown.
        EXPECT_EQ(field->GetValue(), kMacA);

        // Remove All empties the list and also takes Excl out of the store, though it was never
        // listed; only Seen remains, both in memory and in the saved file.
        Click(shown->FindWindow(XRCID("IDC_REMOVE_ALL")));
        EXPECT_TRUE(PumpUntil([&] { return list->GetItemCount() == 0; }, 3000));
        ASSERT_EQ(panel.GetCount(), 1);
        EXPECT_EQ(panel.GetAt(0)->GetName(), "Seen");
        const std::string saved = px::test::ReadFile(m_path);
        EXPECT_EQ(saved.find(kMacA), std::string::npos);
        EXPECT_EQ(saved.find(kMacC), std::string::npos);
        EXPECT_NE(saved.find(kMacB), std::string::npos);
        // With the list empty, both remove buttons are disabled and the field is cleared.
        EXPECT_FALSE(Enabled(shown, "IDC_REMOVE_SELECTED"));
        EXPECT_FALSE(Enabled(shown, "IDC_REMOVE_ALL"));
        EXPECT_TRUE(field->GetValue().empty());

        // Typed for real: hyphens come by themselves, "G" is refused.
        FocusForTyping(field);
        // Of the 13 characters, "g" is refused; the 12 hex digits left are upper-cased and grouped
        // in pairs with hyphens, giving 00-1B-2C-0A-FF-01.
        TypeText("001b2cg0aff01");
        EXPECT_TRUE(PumpUntil([&] { return field->GetValue() == "00-1B-2C-0A-FF-01"; }, 5000))
            << field->GetValue();
        EXPECT_TRUE(Enabled(shown, "IDC_WAKEUP"));
        // Ending the dialog here lets ShowModal return and the test finish.
        EndModalDialog(shown, wxID_CANCEL);
    });
    dialog.ShowModal();
}

}  // namespace
