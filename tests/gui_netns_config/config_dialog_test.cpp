// The configuration dialog with a real engine against simulated servers in
// the test network: pages filled from the server's snapshot, Apply sending
// only what was changed, the restart question after a network change.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "config/config_dlg.h"
#include "config/config_page.h"
#include "fake_wait_ui.h"
#include "gui_frames.h"
#include "gui_test.h"
#include "network_servers.h"
#include "peer_process.h"
#include "config/model/config_snapshot.h"
#include "protocol/engine.h"
#include "protocol/trace.h"
#include "test_support.h"

using namespace px::guitest;
using nlohmann::json;

namespace {

// These MACs key the three simulated servers. The same strings are used for FindServer, Open,
// State and Patch.
constexpr const char* kSingle = "00-1B-2C-00-0C-01";
constexpr const char* kQuad = "00-1B-2C-00-0C-04";
constexpr const char* kRecords = "00-1B-2C-00-0C-05";

json Fleet() {
    json creds = {{"user", "admin"}, {"password", "admin"}};
    json single = {
        {"mac", kSingle}, {"ip", "10.41.3.1"}, {"agent", 1061}, {"codepage", "850"},
        {"time", {{"zone_text", "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"}}},
        {"discovery",
         {{"name", "NAS-Single"}, {"model", "NX-238"}, {"version_hex", "4203"},
          {"initialized", 1}, {"protocol_version", 50331648}, {"nic_count", 1}}},
        {"network",
         {{"layout", "classic"},
          {"dns_mode", 0},
          {"dns", {"0.0.0.0", "0.0.0.0"}},
          {"interfaces",
           {{{"mac", kSingle}, {"dhcp", 1}, {"ip", nullptr}, {"mask", "255.255.0.0"},
             {"gateway", "10.41.0.1"}}}}}}};
    json quad = px::test::QuadPortServer(kQuad, "10.41.3.4", "NAS-Quad");
    json records = px::test::InterfaceRecordServer(kRecords, "10.41.3.5", "NAS-Rec");
    return {{"defaults", {{"credentials", creds}}}, {"servers", {single, quad, records}}};
}

// Sends `control` the event a user's choice would (radio button, choice).
void Chosen(wxWindow* control, wxEventType type) {
    // Builds the command event with the control's id and object, then runs it through the
    // control's own handlers. The pages react to the change as though a user had made it; SetValue
    // and SetSelection alone send no such event.
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
}

class ConfigDialogTest : public ::testing::Test, protected GuiFleetFixture {
protected:
    void SetUp() override {
        // Skips the whole fixture when the test network is unavailable.
        PX_SKIP_UNLESS_TESTNET();
        ASSERT_NO_FATAL_FAILURE(
            StartGuiFleet(Fleet(), 3, &m_wait, {kSingle, kQuad, kRecords}, true, 500));
    }
    void TearDown() override {
        // The dialog was given the engine's raw pointer, so it is destroyed before the fleet is
        // ended.
        m_dialog.reset();
        EndGuiFleet();
    }

    // Finds the server by MAC and copies its node fields into the dialog. It builds the pages,
    // then pumps so they fill their controls. It clears the peer's log last, so Commands() sees
    // only what the test itself triggers. A second call replaces and destroys the previous dialog.
    CDlgConfigProperty& Open(const char* mac) {
        px::SERVER_NODE node;
        EXPECT_GE(m_engine->FindServer(mac, &node), 0);
        m_dialog = std::make_unique<CDlgConfigProperty>(nullptr, m_engine.get());
        m_dialog->m_serverName = node.ServerName;
        m_dialog->m_serverKey = node.MacText;
        m_dialog->m_modelName = node.ModelName;
        m_dialog->m_adminUser = node.AdminUser;
        m_dialog->m_firmwareVersion = "4.2.0";
        m_dialog->BuildPages();
        Pump(200);  // the pages fill their controls
        m_peer->ClearLog();
        return *m_dialog;
    }

    template <typename T>
    T* Control(px::ConfigPageKind kind, const char* name) {
        // Searches only the given page; the result is null when no window has that name or it is
        // not of type T.
        return dynamic_cast<T*>(m_dialog->Page(kind)->FindWindow(name));
    }

    // Lists the command numbers the peer received, in order. Entries whose cmd is not a number are
    // skipped, and so is command 1.
    std::vector<int> Commands() {
        std::vector<int> out;
        for (const json& e : m_peer->Received())
            if (e["cmd"].is_number() && e["cmd"] != 1)
                out.push_back(e["cmd"].get<int>());
        return out;
    }

    px::test::FakeWaitUi m_wait;
    std::unique_ptr<CDlgConfigProperty> m_dialog;
};

// The single-interface server shows five tabs in a fixed order. The controls hold the snapshot's
// values, and Apply starts disabled because nothing has changed yet.
TEST_F(ConfigDialogTest, PagesShowTheSnapshotInTabOrder) {
    CDlgConfigProperty& d = Open(kSingle);
    ASSERT_EQ(d.Notebook()->GetPageCount(), 5u);
    std::vector<std::string> tabs;
    for (size_t i = 0; i < 5; ++i)
        tabs.push_back(d.Notebook()->GetPageText(i).ToStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Server Name", "Date/Time", "Password", "Codepage",
                                              "Network Settings"}));
    using K = px::ConfigPageKind;
    EXPECT_EQ(Control<wxTextCtrl>(K::ServerName, "IDC_TRM_SVRNAME")->GetValue(), "NAS-Single");
    EXPECT_EQ(Control<wxChoice>(K::Language, "IDC_CODEPAGE")->GetSelection(), 9);  // 850
    EXPECT_EQ(Control<wxChoice>(K::Time, "IDC_TRM_TIMEZONE")->GetStringSelection(),
              "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna");
    EXPECT_TRUE(Control<wxRadioButton>(K::NetworkSingle, "IDC_TRM_BY_DHCP")->GetValue());
    EXPECT_EQ(Control<wxTextCtrl>(K::NetworkSingle, "IDC_TRM_SUBNETMASK")->GetValue(),
              "255.255.0.0");
    EXPECT_FALSE(d.ApplyButton()->IsEnabled());
}

// Each tab (and each tab inside one) for every kind of server, shown with the
// dialog's buttons: every control named, no mnemonic twice, Tab in reading
// order.
TEST_F(ConfigDialogTest, EveryTabServesKeyboardAndReader) {
    // Each server kind gets its own dialog, since each one has a different set of network tabs.
    for (const char* mac : {kSingle, kQuad, kRecords}) {
        SCOPED_TRACE(mac);
        CDlgConfigProperty& d = Open(mac);
        ModalGuard guard;
        // Selects each page in turn and pumps so it is shown, then checks the whole dialog. It
        // searches the page's children breadth first. Any nested notebook is walked recursively
        // with a path such as "/Network Settings/Ethernet 1+2", and its children are left to that
        // recursion.
        std::function<void(wxNotebook*, const wxString&)> walk = [&](wxNotebook* book,
                                                                     const wxString& path) {
            for (size_t i = 0; i < book->GetPageCount(); ++i) {
                book->SetSelection(i);
                Pump(100);
                const wxString tab = path + "/" + book->GetPageText(i);
                EXPECT_TRUE(KeyboardReady(&d)) << tab;
                wxWindowList pending = book->GetPage(i)->GetChildren();
                while (!pending.empty()) {
                    wxWindow* w = pending.front();
                    pending.pop_front();
                    if (auto* inner = dynamic_cast<wxNotebook*>(w))
                        walk(inner, tab);
                    else
                        for (wxWindow* c : w->GetChildren()) pending.push_back(c);
                }
            }
        };
        OnNextModal([&](wxDialog* shown) {
            walk(d.Notebook(), "");
            EndModalDialog(shown, wxID_CANCEL);
        });
        d.ShowModal();
    }
}

// The name "01234" is rejected. Apply fails after a message box and jumps back to the Server Name
// tab from tab 3. The valid password change is not sent either.
TEST_F(ConfigDialogTest, InvalidNameSendsNothingAndShowsItsTab) {
    CDlgConfigProperty& d = Open(kSingle);
    using K = px::ConfigPageKind;
    d.Notebook()->SetSelection(3);
    Control<wxTextCtrl>(K::ServerName, "IDC_TRM_SVRNAME")->SetValue("01234");
    Control<wxCheckBox>(K::Password, "IDC_TRM_PWD_ORIGINAL")->SetValue(false);
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_FIRST")->SetValue("pw");
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_SECOND")->SetValue("pw");
    ModalGuard guard;
    bool messageShown = false;
    OnNextModal([&](wxDialog* box) {
        messageShown = true;
        EndModalDialog(box, wxID_OK);
    });
    EXPECT_FALSE(d.Apply());
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(d.Notebook()->GetSelection(), 0);
    // Gives any late command time to reach the peer's log before checking that none came.
    Pump(300);
    EXPECT_TRUE(Commands().empty());
}

// A password change alone sends command 20 and nothing else. No restart question is asked, so the
// modal depth stays 0. Apply turns disabled again once the change is stored.
TEST_F(ConfigDialogTest, OnlyPasswordSendsOnlyCommand20WithoutRestartQuestion) {
    CDlgConfigProperty& d = Open(kSingle);
    using K = px::ConfigPageKind;
    Control<wxCheckBox>(K::Password, "IDC_TRM_PWD_ORIGINAL")->SetValue(false);
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_FIRST")->SetValue("n3w-secret");
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_SECOND")->SetValue("n3w-secret");
    // Tab 2 is the Password tab in the order checked above.
    d.Notebook()->SetSelection(2);
    Pump(100);
    EXPECT_TRUE(d.ApplyButton()->IsEnabled());
    ModalGuard guard;
    EXPECT_TRUE(d.Apply());
    EXPECT_EQ(ModalDepth(), 0);
    EXPECT_EQ(Commands(), std::vector<int>{20});
    json state = m_peer->State(kSingle);
    EXPECT_EQ(state["credentials"]["password"], "n3w-secret");
    EXPECT_FALSE(d.ApplyButton()->IsEnabled());
}

// A name change plus a fixed address sends command 19 and then command 23. Answering No to the
// restart question keeps the dialog open.
TEST_F(ConfigDialogTest, NameAndFixedAddressThenNoToTheRestart) {
    CDlgConfigProperty& d = Open(kSingle);
    using K = px::ConfigPageKind;
    Control<wxTextCtrl>(K::ServerName, "IDC_TRM_SVRNAME")->SetValue("NAS-02");
    auto* fixed = Control<wxRadioButton>(K::NetworkSingle, "IDC_TRM_BY_FIXED_IP");
    fixed->SetValue(true);
    // Without this event the page does not switch to fixed-address mode.
    Chosen(fixed, wxEVT_RADIOBUTTON);
    Control<wxTextCtrl>(K::NetworkSingle, "IDC_TRM_IPADDRESS")->SetValue("10.41.3.9");
    Control<wxTextCtrl>(K::NetworkSingle, "IDC_TRM_GATEWAY")->SetValue("10.41.0.1");
    ModalGuard guard;
    bool asked = false;
    OnNextModal([&](wxDialog* box) {
        asked = true;
        EndModalDialog(box, wxID_NO);
    });
    EXPECT_TRUE(d.Apply());
    EXPECT_TRUE(asked);
    EXPECT_FALSE(d.ApplyButton()->IsEnabled());
    EXPECT_NE(d.GetReturnCode(), wxID_OK);  // still open
    EXPECT_EQ(Commands(), (std::vector<int>{19, 23}));
    auto sets = m_peer->Received(23);
    ASSERT_EQ(sets.size(), 1u);
    std::vector<std::pair<int, std::string>> items;
    for (const json& i : sets[0]["items"])
        items.emplace_back(i["tag"].get<int>(), i["hex"].get<std::string>());
    std::vector<std::pair<int, std::string>> expected = {
        {8, "02"},        {5, "0a290309"},  {7, "ffff0000"},   {6, "0a290001"},
        {452, "00000000"}, {43, "00000000"}, {44, "00000000"}, {11, "61646d696e00"},
        {10, "61646d696e00"}};
    EXPECT_EQ(items, expected);
    json state = m_peer->State(kSingle);
    EXPECT_EQ(state["discovery"]["name"], "NAS-02");
    EXPECT_EQ(state["network"]["interfaces"][0]["ip"], "10.41.3.9");
}

// Picking the two-trunk mode by its text rebuilds the inner tabs into two trunk tabs. The second
// trunk then gets a fixed address. The stored network shows that address on interface 2, the first
// port of that trunk.
TEST_F(ConfigDialogTest, FourPortsTwoTrunksSendTheSeveralInterfaceForm) {
    CDlgConfigProperty& d = Open(kQuad);
    using K = px::ConfigPageKind;
    auto* mode = Control<wxChoice>(K::NetworkSeveral, "IDC_NIC_MODE");
    ASSERT_NE(mode, nullptr);
    int pick = mode->FindString("Trunking: Ethernet 1+2, Ethernet 3+4");
    ASSERT_NE(pick, wxNOT_FOUND);
    mode->SetSelection(pick);
    // The event makes the page rebuild its inner tabs; the page count is checked right after.
    Chosen(mode, wxEVT_CHOICE);
    auto* tabs = Control<wxNotebook>(K::NetworkSeveral, "IDC_TAB");
    ASSERT_EQ(tabs->GetPageCount(), 2u);
    EXPECT_EQ(tabs->GetPageText(0), "Ethernet 1+2");
    EXPECT_EQ(tabs->GetPageText(1), "Ethernet 3+4");
    auto* trunking = Control<wxChoice>(K::NetworkSeveral, "IDC_NIC_TRUNKING_MODE");
    trunking->SetSelection(4);  // IEEE 802.3ad
    Chosen(trunking, wxEVT_CHOICE);
    // The second trunk gets a fixed address of its own.
    wxWindow* second = tabs->GetPage(1);
    auto* fixed = dynamic_cast<wxRadioButton*>(second->FindWindow("IDC_TRM_BY_FIXED_IP"));
    fixed->SetValue(true);
    Chosen(fixed, wxEVT_RADIOBUTTON);
    const char* fields[] = {"IDC_TRM_IPADDRESS", "IDC_TRM_SUBNETMASK", "IDC_TRM_GATEWAY"};
    const char* values[] = {"10.41.5.3", "255.255.255.0", "10.41.5.1"};
    for (int i = 0; i < 3; ++i)
        dynamic_cast<wxTextCtrl*>(second->FindWindow(fields[i]))->SetValue(values[i]);
    ModalGuard guard;
    // Any restart question is answered No, so the dialog stays open.
    OnNextModal([&](wxDialog* box) { EndModalDialog(box, wxID_NO); });
    EXPECT_TRUE(d.Apply());
    json net = m_peer->State(kQuad)["network"];
    EXPECT_EQ(net["mode"], 14);
    EXPECT_EQ(net["group"], 2);
    EXPECT_EQ(net["value75"], 10);
    ASSERT_EQ(net["interfaces"].size(), 4u);
    EXPECT_EQ(net["interfaces"][0]["dhcp"], 0);
    EXPECT_EQ(net["interfaces"][2]["dhcp"], 0);
    EXPECT_EQ(net["interfaces"][2]["ip"], "10.41.5.3");
    EXPECT_EQ(net["interfaces"][2]["mask"], "255.255.255.0");
    EXPECT_EQ(net["interfaces"][2]["gateway"], "10.41.5.1");
    EXPECT_EQ(net["interfaces"][3]["dhcp"], 1);  // hidden behind the trunk: sent as it was
}

// The record server yields three tabs, and the first one is a trunk of ports 0 and 1. Editing its
// address and applying rebuilds the records: bond0 with the new address and its members, followed
// by eth2 and eth3.
TEST_F(ConfigDialogTest, InterfaceRecordsGiveTabsAndAreRebuiltOnApply) {
    CDlgConfigProperty& d = Open(kRecords);
    using K = px::ConfigPageKind;
    auto* tabs = Control<wxNotebook>(K::NetworkRecords, "IDC_TAB_AD");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetPageCount(), 3u);
    EXPECT_EQ(tabs->GetPageText(0), "Ethernet 1+2");
    EXPECT_EQ(tabs->GetPageText(2), "Ethernet 4");
    auto* gateway = Control<wxChoice>(K::NetworkRecords, "IDC_DEFAULT_GATEWAY");
    EXPECT_EQ(gateway->GetStringSelection(), "Ethernet 1+2");
    auto* address = dynamic_cast<wxTextCtrl*>(tabs->GetPage(0)->FindWindow("IDC_TRM_IPADDRESS"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->GetValue(), "10.41.3.50");
    address->SetValue("10.41.3.60");
    // Lets the page handle the text-change event that SetValue sent.
    Pump(100);
    ModalGuard guard;
    OnNextModal([&](wxDialog* box) { EndModalDialog(box, wxID_NO); });
    EXPECT_TRUE(d.Apply());
    json net = m_peer->State(kRecords)["network"];
    ASSERT_EQ(net["interfaces"].size(), 3u) << net.dump();
    EXPECT_EQ(net["interfaces"][0]["name"], "bond0");
    EXPECT_EQ(net["interfaces"][0]["ip"], "10.41.3.60");
    EXPECT_EQ(net["interfaces"][0]["mac"], "00-1B-2C-00-0D-01");
    EXPECT_EQ(net["interfaces"][0]["flag23"], 7);
    EXPECT_EQ(net["interfaces"][0]["members"], json({0, 1}));
    EXPECT_EQ(net["interfaces"][1]["name"], "eth2");
    EXPECT_EQ(net["interfaces"][2]["name"], "eth3");
    EXPECT_EQ(net["record_mode"], 1);
    EXPECT_EQ(net["dns_mode"], 1);
}

// The message box shown next: its text (empty when none came), answered `answer`.
struct NextBox {
    explicit NextBox(int answer, int timeoutMs = 15000) {
        OnNextModal(
            [this, answer](wxDialog* box) {
                // The text stays empty when the shown dialog is not a message dialog.
                if (auto* m = dynamic_cast<wxMessageDialogBase*>(box))
                    text = m->GetMessage().ToStdString();
                EndModalDialog(box, answer);
            },
            timeoutMs);
    }
    std::string text;
};

// The patch makes the server fail command 19. Apply then stops after the name, so the password
// (20) is never sent, and the error names the tab. It returns to that tab with Apply and the
// dialog still enabled.
TEST_F(ConfigDialogTest, RefusedNameIsReportedAndNothingIsSentAfterIt) {
    m_peer->Patch(kSingle, {{"behaviour", {{"commands", {{"19", {{"item255", -1}}}}}}}});
    CDlgConfigProperty& d = Open(kSingle);
    using K = px::ConfigPageKind;
    Control<wxTextCtrl>(K::ServerName, "IDC_TRM_SVRNAME")->SetValue("NAS-02");
    Control<wxCheckBox>(K::Password, "IDC_TRM_PWD_ORIGINAL")->SetValue(false);
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_FIRST")->SetValue("n3w-secret");
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_SECOND")->SetValue("n3w-secret");
    d.Notebook()->SetSelection(2);
    Pump(100);
    ModalGuard guard;
    {
        NextBox box(wxID_OK);
        EXPECT_FALSE(d.Apply());
        EXPECT_NE(box.text.find("\"Server Name\" were not applied"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("The server reported a failure."), std::string::npos) << box.text;
    }
    EXPECT_EQ(Commands(), std::vector<int>{19});
    EXPECT_EQ(d.Notebook()->GetSelection(), 0);
    EXPECT_TRUE(d.ApplyButton()->IsEnabled());
    EXPECT_TRUE(d.IsEnabled());
    {
        NextBox box(wxID_OK);
        // OK resends command 19, fails again and does not close the dialog; the second 19 in the
        // log comes from this call.
        EXPECT_FALSE(d.Ok());  // OK after a failure keeps the dialog open
        EXPECT_FALSE(box.text.empty());
    }
    EXPECT_NE(d.GetReturnCode(), wxID_OK);
    EXPECT_EQ(Commands(), (std::vector<int>{19, 19}));
    json state = m_peer->State(kSingle);
    // Neither change reached the server state.
    EXPECT_EQ(state["discovery"]["name"], "NAS-Single");
    EXPECT_EQ(state["credentials"]["password"], "admin");
}

// Sets a 64-character password through the dialog. It then shows that the server compares the full
// string: the first 31 characters alone are refused.
TEST_F(ConfigDialogTest, SixtyFourCharacterPasswordLogsInAfterwards) {
    const std::string pw =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
    ASSERT_EQ(pw.size(), 64u);
    CDlgConfigProperty& d = Open(kSingle);
    using K = px::ConfigPageKind;
    Control<wxCheckBox>(K::Password, "IDC_TRM_PWD_ORIGINAL")->SetValue(false);
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_FIRST")->SetValue(pw);
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_SECOND")->SetValue(pw);
    ModalGuard guard;
    EXPECT_TRUE(d.Apply());
    EXPECT_EQ(m_peer->State(kSingle)["credentials"]["password"], pw);
    // The server checks the whole password: the first 31 characters are refused.
    m_engine->SetServerCredentials(kSingle, "admin", pw.substr(0, 31).c_str());
    EXPECT_EQ(m_engine->CheckLogin(kSingle), px::RC_REFUSED);
    m_engine->SetServerCredentials(kSingle, "admin", pw.c_str());
    EXPECT_EQ(m_engine->CheckLogin(kSingle), px::RC_OK);
}

// The snapshot points at an NTP server and a DNS server that do not answer. Changing only the
// password and time zone asks nothing and sends 21 and then 20.
TEST_F(ConfigDialogTest, OnlyChangedFieldsAreAskedAbout) {
    // Neither the time server nor the DNS server the server uses answers.
    m_peer->Patch(kSingle, {{"time", {{"ntp", true}, {"ntp_server", "10.41.9.8"}}},
                            {"network", {{"dns", {"10.41.9.9", "0.0.0.0"}}}}});
    CDlgConfigProperty& d = Open(kSingle);
    using K = px::ConfigPageKind;
    ASSERT_EQ(Control<wxTextCtrl>(K::NetworkSingle, "IDC_TRM_DNS_1")->GetValue(), "10.41.9.9");
    Control<wxCheckBox>(K::Password, "IDC_TRM_PWD_ORIGINAL")->SetValue(false);
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_FIRST")->SetValue("n3w-secret");
    Control<wxTextCtrl>(K::Password, "IDC_TRM_PWD_SECOND")->SetValue("n3w-secret");
    auto* zone = Control<wxChoice>(K::Time, "IDC_TRM_TIMEZONE");
    // Flips between entries 0 and 1, so the selection always differs from the one loaded.
    zone->SetSelection(zone->GetSelection() == 0 ? 1 : 0);
    Chosen(zone, wxEVT_CHOICE);
    ModalGuard guard(20000);
    EXPECT_TRUE(d.Apply());
    EXPECT_EQ(ModalDepth(), 0);
    EXPECT_EQ(Commands(), (std::vector<int>{21, 20}));

    // A changed DNS server is asked about; No keeps the dialog open, nothing sent.
    m_peer->ClearLog();
    Control<wxTextCtrl>(K::NetworkSingle, "IDC_TRM_DNS_2")->SetValue("10.41.9.7");
    NextBox box(wxID_NO, 20000);
    // Changing the secondary DNS server triggers a question. Answering No makes Apply fail without
    // sending anything.
    EXPECT_FALSE(d.Apply());
    EXPECT_NE(box.text.find("secondary DNS server"), std::string::npos) << box.text;
    EXPECT_TRUE(Commands().empty());
}

// The snapshot is read from the reply to its own request, even when another
// request's reply arrived right after it.
px::Vide_VID_Dll* g_traceEngine = nullptr;
// Is set before the nested request, so the traces that request produces return early instead of
// recursing. The test also reads it to confirm the sink fired.
bool g_traceBusy = false;
// Fires on the first request trace whose text starts with "command 2 to ". From inside the sink it
// asks the quad server for its details, so another reply arrives right after command 2's.
void RequestRightAfterCommand2(const char* mask, const char* text) {
    if (g_traceBusy || std::string(mask) != px::kTraceRequests ||
        std::string(text).rfind("command 2 to ", 0) != 0)
        return;
    g_traceBusy = true;
    // The reply lands in this buffer and is discarded; only its arrival matters.
    uint8_t buffer[2048];
    int length = 0;
    g_traceEngine->GetServerDetails(kQuad, buffer, sizeof buffer, &length, nullptr);
}

// Installs the sink around one snapshot fetch for the single server. g_traceBusy proves that the
// extra request happened, and the snapshot still holds the single server's name and codepage, not
// the quad's.
TEST_F(ConfigDialogTest, SnapshotIsReadFromItsOwnReply) {
    g_traceEngine = m_engine.get();
    g_traceBusy = false;
    px::SetTraceSink(&RequestRightAfterCommand2);
    px::ConfigSnapshot snapshot;
    int rc = px::FetchConfigSnapshot(m_engine.get(), kSingle, &snapshot);
    // The sink is removed at once, so later traces never call into the engine.
    px::SetTraceSink(nullptr);
    EXPECT_TRUE(g_traceBusy);
    EXPECT_EQ(rc, px::RC_OK);
    EXPECT_EQ(snapshot.serverName, "NAS-Single");
    EXPECT_EQ(snapshot.codePage, 850);
}

}  // namespace
