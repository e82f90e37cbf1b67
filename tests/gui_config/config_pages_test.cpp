// The IP settings page and the bonding dialog on screen: enable states,
// the restore rule of the address fields, the paired radio cells.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "config/bonding_dlg.h"
#include "config/language_time_panels.h"
#include "config/network_panel.h"
#include "gui_frames.h"
#include "gui_test.h"

using namespace px::guitest;

namespace {

class ConfigPagesTest : public TopFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShowFrame("Config pages", wxSize(600, 400), 20000));
    }
};

template <typename T>
T* Child(wxWindow* w, const char* name) {
    return dynamic_cast<T*>(w->FindWindow(name));
}

TEST_F(ConfigPagesTest, IpSettingsEnableStatesAndRestoreRule) {
    auto* page = new CPageIPSettings(0, m_frame);
    page->Model().dhcp = false;
    page->Model().address = {10, 0, 0, 5};
    page->FillControls();
    auto* address = Child<wxTextCtrl>(page, "IDC_TRM_IPADDRESS");
    auto* dhcp = Child<wxRadioButton>(page, "IDC_TRM_BY_DHCP");
    ASSERT_TRUE(address && dhcp);
    EXPECT_TRUE(address->IsEnabled());
    EXPECT_FALSE(page->IsModified());

    dhcp->SetValue(true);
    wxCommandEvent chosen(wxEVT_RADIOBUTTON, dhcp->GetId());
    chosen.SetEventObject(dhcp);
    dhcp->ProcessWindowEvent(chosen);
    EXPECT_FALSE(address->IsEnabled());
    EXPECT_FALSE(Child<wxWindow>(page, "IDC_STATIC_GATEWAY")->IsEnabled());
    EXPECT_TRUE(page->IsModified());
    // Disabled as a whole, the radio buttons go too; enabled again, the
    // fields follow the DHCP choice.
    page->Enable(false);
    EXPECT_FALSE(dhcp->IsEnabled());
    page->Enable(true);
    EXPECT_TRUE(dhcp->IsEnabled());
    EXPECT_FALSE(address->IsEnabled());
    // With DHCP whatever the fields hold is accepted and nothing is stored.
    address->ChangeValue("garbage");
    EXPECT_EQ(page->ValidatePage(false), nullptr);
    EXPECT_EQ(page->Model().address, (px::Address4{10, 0, 0, 5}));

    // Leaving an emptied field puts the stored address back.
    Child<wxRadioButton>(page, "IDC_TRM_BY_FIXED_IP")->SetValue(true);
    page->Enable(true);
    address->ChangeValue("");
    wxFocusEvent left(wxEVT_KILL_FOCUS, address->GetId());
    left.SetEventObject(address);
    address->ProcessWindowEvent(left);
    EXPECT_EQ(address->GetValue(), "10.0.0.5");

    // A gateway of 0.0.0.0 is refused with its own message.
    Child<wxTextCtrl>(page, "IDC_TRM_SUBNETMASK")->ChangeValue("255.0.0.0");
    bool shown = false;
    OnNextModal([&](wxDialog* box) {
        shown = true;
        EndModalDialog(box, wxID_OK);
    });
    EXPECT_EQ(page->ValidatePage(false), Child<wxTextCtrl>(page, "IDC_TRM_GATEWAY"));
    EXPECT_TRUE(shown);
}

TEST_F(ConfigPagesTest, BondingCellsMoveBothRowsOfAPairAndOkWritesModes) {
    std::vector<int> pairs = {0, 0};
    std::vector<int> modes = {14};  // wrong length: every list stays on the first mode
    CNetworkInterfaceBondingSetupDlg dialog(4, &pairs, &modes);
    ASSERT_EQ(dialog.ModeChoices().size(), 2u);
    OnNextModal([&](wxDialog* d) {
        auto* bonding = static_cast<CNetworkInterfaceBondingSetupDlg*>(d);
        EXPECT_EQ(bonding->ModeChoices()[0]->GetSelection(), 0);
        EXPECT_TRUE(bonding->CellButton(0)->GetValue());  // interface 1, standalone
        bonding->ClickCell(1 * 3 + 1);                      // interface 2, group 1
        EXPECT_TRUE(bonding->CellButton(0 * 3 + 1)->GetValue());
        EXPECT_FALSE(bonding->CellButton(0)->GetValue());
        EXPECT_TRUE(bonding->CellButton(3 * 3 + 0)->GetValue());  // pair 2 untouched
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        bonding->ProcessWindowEvent(ok);
    });
    EXPECT_EQ(dialog.ShowModal(), CNetworkInterfaceBondingSetupDlg::kResultOk);
    EXPECT_EQ(pairs, (std::vector<int>{1, 0}));
    EXPECT_EQ(modes, (std::vector<int>{10, 10}));
}

// In the configuration dialog a code page the list does not know is shown as
// itself and kept; a time server the server already uses is not asked about.
TEST_F(ConfigPagesTest, UnchangedServerValuesPassTheirChecks) {
    auto* language = new CWizardLanguagePanel(m_frame);
    language->SetWizardMode(false);
    language->SetCodePage(1361);
    language->FillControls();
    auto* choice = Child<wxChoice>(language, "IDC_CODEPAGE");
    EXPECT_EQ(choice->GetStringSelection(), "unknown: 1361");
    EXPECT_TRUE(language->ValidatePage(false));
    EXPECT_EQ(language->GetCodePage(), 1361);
    choice->SetSelection(0);
    EXPECT_TRUE(language->ValidatePage(false));
    EXPECT_NE(language->GetCodePage(), 1361);

    // Not a plain host name: never pinged, so the question comes at once.
    auto* time = new CWizardTimePanel(m_frame);
    time->SetWizardMode(false);
    time->SetTimeServerMode(true);
    time->SetTimeServer("time server");
    time->FillControls();
    auto* zone = Child<wxChoice>(time, "IDC_TRM_TIMEZONE");
    zone->SetSelection(zone->GetSelection() == 0 ? 1 : 0);
    EXPECT_EQ(ModalDepth(), 0);
    EXPECT_TRUE(time->ValidatePage(false));
    Child<wxTextCtrl>(time, "IDC_EDIT_TIME_SERV")->SetValue("other server");
    wxString asked;
    OnNextModal([&](wxDialog* box) {
        if (auto* m = dynamic_cast<wxMessageDialogBase*>(box))
            asked = m->GetMessage();
        EndModalDialog(box, wxID_NO);
    });
    EXPECT_FALSE(time->ValidatePage(false));
    EXPECT_TRUE(asked.StartsWith("Cannot connect to the specified NTP server")) << asked;
}

}  // namespace
