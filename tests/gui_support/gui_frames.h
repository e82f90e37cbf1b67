// The windows the GUI suites open before their tests: a plain top-level frame
// for dialogs and pages, and the program's main window. One fixture each, so
// that a suite states only what it does differently.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/frame.h>

#include "gui_test.h"
#include "peer_process.h"
#include "protocol/engine.h"

class PelnixMainFrame;
class CGeneralPelnixDlg;
class CServerTable;

namespace px::guitest {

// A shown top-level frame (the parent of the dialog or page under test),
// guarded against a modal dialog that nobody closes.
class TopFrameTest : public ::testing::Test {
protected:
    // Shows frame `title` of `size` at the screen's corner; call under
    // ASSERT_NO_FATAL_FAILURE.
    void ShowFrame(const char* title, wxSize size, int guardMs);
    void TearDown() override;

    wxFrame* m_frame = nullptr;
    std::unique_ptr<ModalGuard> m_guard;
};

// The program's main window in the test network, with no update server to
// reach and an empty firmware catalogue.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the main window, which starts the first search at once, and
    // waits until that search runs; call under ASSERT_NO_FATAL_FAILURE.
    void OpenWindow();
    // Called between creating the panel and its first search.
    virtual void PreparePanel() {}
    // Waits until the search ended and the controls are back.
    bool WaitSearchEnd();
    // The list row showing `mac`, or -1.
    long RowOf(const std::string& mac) const;

    PelnixMainFrame* m_frame = nullptr;
    CGeneralPelnixDlg* m_panel = nullptr;
    CServerTable* m_list = nullptr;
};

// A simulated fleet and an engine that found it, for the suites whose dialogs
// talk to servers (mixed into their test class).
class GuiFleetFixture {
protected:
    // Starts `fleet` in LAN 1 with the GUI's hooks and `waitUi`, the engine's
    // sockets opened first when `openSockets`, and waits until `servers`
    // servers are listed; then pumps events for `settleMs` (answers to the
    // later broadcasts refresh the records), stores admin/admin as the login
    // of each of `logins` and empties the fleet's log. Call under
    // ASSERT_NO_FATAL_FAILURE, inside the test network.
    void StartGuiFleet(const nlohmann::json& fleet, int servers, px::IWaitUi* waitUi,
                       const std::vector<std::string>& logins, bool openSockets = false,
                       int settleMs = 0);
    // Deletes the engine, then stops the fleet.
    void EndGuiFleet();

    std::unique_ptr<px::test::PeerProcess> m_peer;
    std::unique_ptr<px::Vide_VID_Dll> m_engine;
};

}  // namespace px::guitest
