#include "pages/page_sequence.h"

#include "protocol/text_mark.h"

namespace px {

const char* const kRestartQuestion = PX_TEXT(
    "The server configuration has been changed, you need to restart the server for changes to "
    "take effect. Restart the server now?");

const char* const kPageNotApplied = PX_TEXT("The settings on the page \"%s\" were not applied.");

const char* const kRestartNotConfirmed =
    PX_TEXT("The settings were applied, but the server did not confirm its restart. Restart it "
    "from the server list for the changes to take effect.");

SequencedPage* PageSequence::Validate(bool quiet) {
    for (SequencedPage* page : m_check) {
        if (m_onlyModified && !page->IsModified())
            continue;
        if (page->ShowsOwnMessages()) {
            // Its messages and questions are part of the check: shown once,
            // over whatever tab is in front.
            if (page->ValidatePage(quiet))
                continue;
            m_ui.SelectPage(*page);
            return page;
        }
        // Quietly first, so that the page is in front before its message shows.
        if (page->ValidatePage(true))
            continue;
        m_ui.SelectPage(*page);
        if (!quiet)
            page->ValidatePage(false);
        return page;
    }
    return nullptr;
}

SequencedPage* PageSequence::ApplyModified(bool* restart) {
    bool needed = false;
    for (SequencedPage* page : ApplyOrder()) {
        if (!page->IsModified())
            continue;
        const int rc = page->Apply();
        if (rc != RC_OK) {
            // The page keeps its changes for another try.
            m_ui.SelectPage(*page);
            m_ui.ReportApplyFailure(*page, rc);
            m_ui.EnableApply(true);
            if (restart)
                *restart = false;
            return page;
        }
        page->SetModified(false);
        needed = needed || page->NeedsRestart();
    }
    if (restart)
        *restart = needed;
    return nullptr;
}

bool PageSequence::Apply() {
    m_ui.EnableDialog(false);
    bool restart = false;
    if (Validate(false) || ApplyModified(&restart)) {
        // The dialog stays open and usable.
        m_ui.EnableDialog(true);
        return false;
    }
    if (restart && m_ui.AskRestart()) {
        m_ui.Pause(kRestartPauseMs);
        int rc = RC_TIMEOUT;
        for (int i = 0; i < kRestartTries; ++i) {
            rc = m_ui.RestartServer(kRestartWaitMs);
            if (rc == RC_OK || rc == RC_CANCELLED)
                break;
        }
        // The dialog ends either way (the settings are on the server), but a
        // restart that never came back is not passed off as done.
        if (rc != RC_OK && rc != RC_CANCELLED)
            m_ui.ReportRestartFailure(rc);
        End();
    }
    m_ui.EnableApply(false);
    m_ui.EnableDialog(true);
    return true;
}

bool PageSequence::Ok() {
    if (!Apply())
        return false;
    End();
    return true;
}

void PageSequence::End() {
    if (m_ended)
        return;
    m_ended = true;
    m_ui.EndDialog();
}

void PageSequence::OnPageChanged(const SequencedPage* shown) {
    m_ui.EnableApply(shown && shown->IsModified());
}

}  // namespace px
