// What a paged dialog does when its pages are applied, without the toolkit:
// the pages are checked in one order and applied in another, the first page
// that fails stops the run (its tab in front, a failed request reported), and
// a server whose applied pages need a restart is offered one. The notebook
// dialog (ui/paged_dialog.h) drives it; tests drive it with fakes.
#pragma once

#include <vector>

#include "protocol/engine.h"

namespace px {

// The part of a page that the sequencing sees. Dialog pages
// (ui/dialog_page.h) derive from it and add the controls.
class SequencedPage {
public:
    virtual ~SequencedPage() = default;

    // Reads and checks the page. Unless `quiet`, a failure is shown (and any
    // question the check has is asked). True when the page may be applied.
    virtual bool ValidatePage(bool quiet) = 0;
    // True for a page whose check shows its own messages and asks its own
    // questions (pings, Yes/No): it is checked once, not quietly first, so
    // nothing is asked twice.
    virtual bool ShowsOwnMessages() const { return false; }
    // Carries the page out: the engine's result, RC_OK when it went through.
    virtual int Apply() { return RC_OK; }

    // The user changed the page since it was filled or last applied.
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    // Applying this page takes effect only after the server restarted.
    bool NeedsRestart() const { return m_needsRestart; }
    void SetNeedsRestart(bool needs) { m_needsRestart = needs; }

private:
    bool m_modified = false;
    bool m_needsRestart = false;
};

// What the sequencing asks of the dialog.
class IPageSequenceUi {
public:
    virtual ~IPageSequenceUi() = default;
    virtual void EnableDialog(bool enable) = 0;
    virtual void EnableApply(bool enable) = 0;
    // Brings the page to the front.
    virtual void SelectPage(SequencedPage& page) = 0;
    // Tells the user that the page was not applied: kPageNotApplied with the
    // page's title, and the message of `result`.
    virtual void ReportApplyFailure(SequencedPage& page, int result) = 0;
    // The restart question (kRestartQuestion); true for Yes.
    virtual bool AskRestart() = 0;
    virtual void Pause(int ms) = 0;
    // Restarts the dialog's server, waiting up to `waitMs` for it to return.
    virtual int RestartServer(int waitMs) = 0;
    // Tells the user that the server did not confirm the restart (`result`
    // of the last try); the settings were applied.
    virtual void ReportRestartFailure(int result) = 0;
    // Ends the dialog with OK.
    virtual void EndDialog() = 0;
};

extern const char* const kRestartQuestion;
// "The settings on the page \"%s\" were not applied." (the page title).
extern const char* const kPageNotApplied;
// The restart after applied pages was not confirmed (kRestartTries tries).
extern const char* const kRestartNotConfirmed;
constexpr int kRestartPauseMs = 2000;
constexpr int kRestartWaitMs = 240000;
constexpr int kRestartTries = 4;

class PageSequence {
public:
    explicit PageSequence(IPageSequenceUi& ui) : m_ui(ui) {}

    // The order pages are checked in; pages left out are neither checked nor
    // applied.
    void SetCheckOrder(std::vector<SequencedPage*> order) { m_check = std::move(order); }
    const std::vector<SequencedPage*>& CheckOrder() const { return m_check; }
    // The order pages are applied in; empty: the check order.
    void SetApplyOrder(std::vector<SequencedPage*> order) { m_apply = std::move(order); }
    const std::vector<SequencedPage*>& ApplyOrder() const {
        return m_apply.empty() ? m_check : m_apply;
    }
    // Only modified pages are checked (the others hold the server's own
    // values and nothing of them is sent). Off: every page is checked.
    void SetCheckOnlyModified(bool only) { m_onlyModified = only; }

    // Checks the pages in the check order up to the first failing one, which
    // is brought to the front and, unless `quiet`, shows its message. Yields
    // it, or null when every page passed.
    SequencedPage* Validate(bool quiet);
    // Applies the modified pages in the apply order, clearing their modified
    // mark. The first page whose request fails stops it: brought to the
    // front, reported, Apply left enabled, nothing sent after it. Yields that
    // page, or null; *restart tells whether an applied page needs a restart.
    SequencedPage* ApplyModified(bool* restart = nullptr);
    // The Apply button: the dialog disabled meanwhile, Validate(), then
    // ApplyModified(), then the restart question when a page needs it (Yes:
    // pause, restart up to kRestartTries times, the dialog ends). True when
    // everything modified was applied.
    bool Apply();
    // OK: Apply(), then the dialog ends when it succeeded.
    bool Ok();
    // Ends the dialog (once, however often asked).
    void End();
    bool Ended() const { return m_ended; }
    // A page reported a change; `shown` is the page in front (may be null).
    // Apply is enabled exactly when the shown page is modified.
    void OnPageChanged(const SequencedPage* shown);

private:
    IPageSequenceUi& m_ui;
    std::vector<SequencedPage*> m_check, m_apply;
    bool m_onlyModified = false;
    bool m_ended = false;
};

}  // namespace px
