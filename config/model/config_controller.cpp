#include "config/model/config_controller.h"

#include "protocol/engine.h"
#include "protocol/text_mark.h"

namespace px {

const char* const kRestartQuestion =
    PX_TEXT("The server configuration has been changed, you need to restart the server for changes to "
    "take effect. Restart the server now?");

const char* const kPageNotApplied = PX_TEXT("The settings on the page \"%s\" were not applied.");

const char* const kRestartNotConfirmed =
    PX_TEXT("The settings were applied, but the server did not confirm its restart. Restart it "
    "from the server list for the changes to take effect.");

namespace {
using K = ConfigPageKind;
const K kValidateOrder[] = {K::ServerName,    K::Time,           K::Language,
                            K::NetworkSingle, K::NetworkSeveral, K::NetworkRecords,
                            K::Password};
const K kApplyOrder[] = {K::ServerName,    K::Time,           K::Password,      K::Language,
                         K::NetworkSingle, K::NetworkSeveral, K::NetworkRecords};

bool IsNetwork(K k) { return k == K::NetworkSingle || k == K::NetworkSeveral || k == K::NetworkRecords; }
}  // namespace

bool ConfigApplyController::Apply() {
    m_ui->EnableDialog(false);
    // Pages the user left alone are not checked: their values are the
    // server's own, and nothing of them is sent.
    for (K kind : kValidateOrder) {
        IConfigPage* page = Page(kind);
        if (page && page->IsModified() && !page->ValidatePage(false)) {
            m_ui->SelectPage(kind);
            // The dialog stays open and usable.
            m_ui->EnableDialog(true);
            return false;
        }
    }
    bool restart = false;
    for (K kind : kApplyOrder) {
        IConfigPage* page = Page(kind);
        if (!page || !page->IsModified())
            continue;
        const int rc = page->ApplyPage();
        if (rc != RC_OK) {
            // Nothing more is sent; the page keeps its changes for another try.
            m_ui->SelectPage(kind);
            m_ui->ReportApplyFailure(kind, rc);
            m_ui->EnableApply(true);
            m_ui->EnableDialog(true);
            return false;
        }
        restart = restart || IsNetwork(kind);
    }
    if (restart && m_ui->AskRestart()) {
        m_ui->Pause(kRestartPauseMs);
        int rc = RC_TIMEOUT;
        for (int i = 0; i < kRestartTries; ++i) {
            rc = m_ui->RestartServer(kRestartWaitMs);
            if (rc == RC_OK || rc == RC_CANCELLED)
                break;
        }
        // The dialog ends either way (the settings are on the server), but a
        // restart that never came back is not passed off as done.
        if (rc != RC_OK && rc != RC_CANCELLED)
            m_ui->ReportRestartFailure(rc);
        End();
    }
    m_ui->EnableApply(false);
    m_ui->EnableDialog(true);
    return true;
}

bool ConfigApplyController::Ok() {
    if (!Apply())
        return false;
    End();
    return true;
}

void ConfigApplyController::Cancel() { End(); }

void ConfigApplyController::OnPageChanged(const IConfigPage* shown) {
    m_ui->EnableApply(shown && shown->IsModified());
}

void ConfigApplyController::End() {
    if (m_ended)
        return;
    m_ended = true;
    m_ui->EndDialog();
}

}  // namespace px
