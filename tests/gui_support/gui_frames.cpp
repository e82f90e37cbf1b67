/*
 * Implements the set-up and tear-down of the GUI fixtures: a plain shown frame guarded by a
 * ModalGuard, a simulated server fleet with its engine, and the program's main window opened
 * against an unreachable update server. Each test calls the opening helper itself. TearDown undoes
 * only what was opened, so a test that never opened a window tears down without touching one.
 */
#include "gui_frames.h"

#include <optional>

#include <wx/app.h>

#include "app/main_frame.h"
#include "app/main_panel.h"
#include "app/server_table.h"
#include "list/server_list_model.h"
#include "net/release_catalogue.h"
#include "net/ui/update_check_threads.h"
#include "test_support.h"

namespace px::guitest {

void TopFrameTest::ShowFrame(const char* title, wxSize size, int guardMs) {
    // The guard is made before the frame, so a modal dialog opened while the frame is shown is
    // still ended after guardMs.
    m_guard = std::make_unique<ModalGuard>(guardMs);
    m_frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), size);
    wxTheApp->SetTopWindow(m_frame);
    m_frame->Show();
    ASSERT_TRUE(WaitShown(m_frame));
}

void TopFrameTest::TearDown() {
    if (m_frame) {
        // The frame stops being the top window before it is destroyed. The pump lets the deferred
        // destruction of the top-level window run before the guard goes.
        wxTheApp->SetTopWindow(nullptr);
        m_frame->Destroy();
        Pump(50);
    }
    m_guard.reset();
}

void GuiFleetFixture::StartGuiFleet(const nlohmann::json& fleet, int servers,
                                    px::IWaitUi* waitUi, const std::vector<std::string>& logins,
                                    bool openSockets, int settleMs) {
    auto options = GuiFleet(waitUi);
    options.openSockets = openSockets;
    // StartFleet returns an empty string on success and an error text otherwise, which the
    // assertion prints.
    ASSERT_EQ(px::test::StartFleet(fleet, servers, &m_peer, &m_engine, options), "");
    if (settleMs > 0)
        Pump(settleMs);
    for (const std::string& mac : logins)
        m_engine->SetServerCredentials(mac.c_str(), "admin", "admin");
    // Cleared last, so the log holds only the test's own traffic, not the search, the settling or
    // the logins.
    m_peer->ClearLog();
}

void GuiFleetFixture::EndGuiFleet() {
    // The engine goes first, while the fleet it talks to still runs.
    m_engine.reset();
    m_peer.reset();
}

void MainWindowTest::SetUp() {
    PX_SKIP_UNLESS_TESTNET();
    px::GetFirmwareCatalogue().Clear();
    // The start-up catalogue check finds no update server here: its
    // connections are refused at once.
    px::UpdateServers none;
    // Port 1 on loopback has no listener, so each check fails straight away instead of waiting for
    // a timeout.
    none.primary = none.secondary = "http://127.0.0.1:1";
    SetUpdateCheckServers(none);
}

void MainWindowTest::TearDown() {
    if (m_frame) {
        // The panel is destroyed before its frame; the pump then runs the frame's deferred
        // destruction.
        m_frame->DestroyPanel();
        m_frame->Destroy();
        Pump(100);
    }
    px::GetFirmwareCatalogue().Clear();
    SetUpdateCheckServers(std::nullopt);
}

void MainWindowTest::OpenWindow() {
    m_frame = new PelnixMainFrame(nullptr);
    m_frame->Show();
    ASSERT_TRUE(WaitShown(m_frame));
    // The panel is made only after the frame is on screen; GetPanel must then return it.
    m_frame->CreatePanel();
    m_panel = m_frame->GetPanel();
    ASSERT_NE(m_panel, nullptr);
    // No set-up questions after the search in these tests.
    m_panel->SetNoAskAgain(true);
    PreparePanel();
    m_list = m_panel->GetList();
    // Waits up to 3 s until the panel reports its first search as running.
    ASSERT_TRUE(PumpUntil([&] { return m_panel->IsSearching(); }, 3000));
}

bool MainWindowTest::WaitSearchEnd() {
    // Waits up to 15 s. The pump below runs even when the wait timed out.
    bool ended =
        PumpUntil([&] { return !m_panel->IsSearching() && m_panel->ControlsEnabled(); }, 15000);
    Pump(300);  // what follows the end of a search runs queued
    return ended;
}

long MainWindowTest::RowOf(const std::string& mac) const {
    // Linear scan over the MAC column; the first matching row is returned.
    for (long i = 0; i < m_list->GetItemCount(); ++i)
        if (m_list->GetItemText(i, px::app::kColMac) == mac)
            return i;
    return -1;
}

}  // namespace px::guitest
