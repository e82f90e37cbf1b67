// Set-up of the firmware update dialog's suites.
#include "firmware_dialog_fixture.h"

#include <gtest/gtest.h>


namespace px::guitest {

void FirmwareDialogFixture::StartUpdateFleet(const nlohmann::json& fleet, int servers,
                                             const std::string& opener,
                                             const std::string& image) {
    // A fatal failure in StartGuiFleet returns here before fw.img is written, which is why callers
    // wrap this in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NO_FATAL_FAILURE(StartGuiFleet(fleet, servers, &m_waitUi, {opener}));
    m_imagePath = m_dir.Write("fw.img", image);
}

CUpdateFirmwareDlg& FirmwareDialogFixture::MakeDialog(const std::string& opener) {
    m_dialog = std::make_unique<CUpdateFirmwareDlg>(nullptr, m_engine.get(), opener);
    m_dialog->messageBox = [this](const wxString& text, const wxString&, long style) {
        m_messages.push_back(std::string(text.utf8_str()));
        // Without a yes/no choice a box is a notice: it is recorded and answered wxOK, and
        // m_answers is left untouched.
        if (!(style & wxYES_NO))
            return static_cast<int>(wxOK);
        int answer = wxYES;
        // Answers are taken front first, so a test lists them in the order the questions come.
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.erase(m_answers.begin());
        }
        return answer;
    };
    return *m_dialog;
}

void FirmwareDialogFixture::EndUpdateFleet() {
    // The dialog was built over m_engine.get(), so it is destroyed before EndGuiFleet ends the
    // fleet.
    m_dialog.reset();
    EndGuiFleet();
}

bool FirmwareDialogFixture::Said(const char* text) const {
    for (const auto& m : m_messages)
        if (m == text)
            return true;
    return false;
}

}  // namespace px::guitest
