// The sequencing of the configuration dialog's Apply, OK and Cancel and of
// its Apply button, driven through small interfaces so that it runs with
// real panels in the dialog and with fakes in tests.
#pragma once

#include <string>

namespace px {

// The kinds of page, one of each at most; exactly one network kind exists.
enum class ConfigPageKind {
    ServerName,
    Time,
    Password,
    Language,
    NetworkSingle,
    NetworkSeveral,
    NetworkRecords,
    Count
};

// What the dialog asks of a page.
class IConfigPage {
public:
    virtual ~IConfigPage() = default;
    // The user changed the page since it was filled or last applied.
    virtual bool IsModified() const = 0;
    // Shows its own message unless quiet; true when the page may be applied.
    virtual bool ValidatePage(bool quiet) = 0;
    // Sends the page's request: the engine's result code, 1 on success.
    virtual int ApplyPage() = 0;
};

// What the sequencing asks of the dialog.
class IConfigDialogUi {
public:
    virtual ~IConfigDialogUi() = default;
    virtual void EnableDialog(bool enable) = 0;
    virtual void EnableApply(bool enable) = 0;
    virtual void SelectPage(ConfigPageKind kind) = 0;
    // Tells the user that the request of this page failed with `result`.
    virtual void ReportApplyFailure(ConfigPageKind kind, int result) = 0;
    // The restart question; true for Yes.
    virtual bool AskRestart() = 0;
    virtual void Pause(int ms) = 0;
    // RestartServer for the dialog's server with this wait.
    virtual int RestartServer(int waitMs) = 0;
    // Tells the user that the server did not confirm the restart (`result`
    // of the last try); the settings were applied.
    virtual void ReportRestartFailure(int result) = 0;
    // Ends the dialog with wxID_OK.
    virtual void EndDialog() = 0;
};

extern const char* const kRestartQuestion;
// "The settings on the page \"%s\" were not applied." (the page title).
extern const char* const kPageNotApplied;
extern const char* const kRestartNotConfirmed;
constexpr int kRestartPauseMs = 2000;
constexpr int kRestartWaitMs = 240000;
constexpr int kRestartTries = 4;

class ConfigApplyController {
public:
    explicit ConfigApplyController(IConfigDialogUi* ui) : m_ui(ui) {}
    void SetPage(ConfigPageKind kind, IConfigPage* page) { m_pages[static_cast<int>(kind)] = page; }
    IConfigPage* Page(ConfigPageKind kind) const { return m_pages[static_cast<int>(kind)]; }

    // Validates the modified pages in order and stops at the first failing
    // one (its tab in front); applies the modified pages in order and stops
    // at the first failing request (reported, its tab in front, Apply left
    // enabled, nothing sent after it); then handles the restart. True when
    // everything modified was applied.
    bool Apply();
    // Apply, then end the dialog when it succeeded.
    bool Ok();
    // Cancel ends the dialog with OK as well.
    void Cancel();
    // A page reported a change; `shown` is the page in front (may be null).
    void OnPageChanged(const IConfigPage* shown);
    bool Ended() const { return m_ended; }

private:
    void End();
    IConfigDialogUi* m_ui;
    IConfigPage* m_pages[static_cast<int>(ConfigPageKind::Count)] = {};
    bool m_ended = false;
};

}  // namespace px
