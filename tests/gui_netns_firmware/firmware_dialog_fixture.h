// What the firmware update dialog's suites in the test network share: a
// fleet of updatable servers and an engine that found it, the opener's login
// done, an image file, and the dialog with its message boxes recorded and
// answered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "firmware/ui/update_firmware_dlg.h"
#include "gui_frames.h"
#include "test_support.h"
#include "ui/wait_dlg.h"

namespace px::guitest {

class FirmwareDialogFixture : protected GuiFleetFixture {
protected:
    // Starts `fleet`, waits until `servers` servers are listed, stores the
    // credentials the opener's login stored for `opener`, and writes `image`
    // as fw.img (m_imagePath). Call under ASSERT_NO_FATAL_FAILURE, inside the
    // test network.
    void StartUpdateFleet(const nlohmann::json& fleet, int servers, const std::string& opener,
                          const std::string& image);
    // Makes the dialog opened for `opener`: every message box text goes to
    // m_messages; a yes/no question takes the next of m_answers (wxYES when
    // they ran out).
    CUpdateFirmwareDlg& MakeDialog(const std::string& opener);
    // Deletes the dialog, then the engine, and stops the fleet.
    void EndUpdateFleet();
    // Whether a message box showed exactly `text`.
    bool Said(const char* text) const;

    WaitDialogUi m_waitUi;
    px::test::TempDir m_dir{"pxfwdlg"};
    std::string m_imagePath;
    std::unique_ptr<CUpdateFirmwareDlg> m_dialog;
    std::vector<std::string> m_messages;
    std::vector<int> m_answers;
};

}  // namespace px::guitest
