// The contract every page follows, whether it sits in a notebook
// (CPagedDialog) or in a wizard (CWizardPageBase).
//
// A page edits a plain, GUI-free model that its dialog owns and hands to it by
// reference at construction. It holds no sockets and no protocol state:
//   FillControls()  model -> controls (when the page is shown or reset)
//   ReadControls()  controls -> model
//   Check()         is the model (as read) acceptable? A message and the
//                   control to focus when not; never shows anything itself.
//   Apply()         carries the model out (core calls) and yields the engine's
//                   result; only for modified pages (px::SequencedPage).
// A page whose check has to show its own messages or ask questions (pings,
// Yes/No) overrides ValidatePage() instead of Check() and says so with
// ShowsOwnMessages(). A page whose Apply() takes effect only after a restart
// of the server is marked with SetNeedsRestart(true).
// A control handler calls NotifyChanged() when the user edits something: the
// page is marked modified and the dialog's change handler runs.
#pragma once

#include <functional>

#include <wx/string.h>

#include "pages/page_sequence.h"

class wxWindow;

// The outcome of a page's check.
struct PageCheck {
    // Empty when the page is acceptable; otherwise the whole sentence shown.
    wxString message;
    // The control given the focus with the message (may be null).
    wxWindow* focus = nullptr;
    // Caption of the box showing the message; empty: "Message".
    wxString caption;

    bool Ok() const { return message.empty(); }
    static PageCheck Pass() { return {}; }
    static PageCheck Fail(const wxString& message, wxWindow* focus = nullptr,
                          const wxString& caption = wxString()) {
        return {message, focus, caption};
    }
};

class IDialogPage : public px::SequencedPage {
public:
    using ChangeHandler = std::function<void(IDialogPage& page)>;

    virtual ~IDialogPage() = default;

    // The page's window (the notebook page or the wizard page itself).
    virtual wxWindow* GetPageWindow() = 0;
    // The notebook tab text or the wizard step's title.
    virtual wxString GetPageTitle() const = 0;

    virtual void FillControls() = 0;
    virtual void ReadControls() = 0;
    // Default: always acceptable.
    virtual PageCheck Check() { return PageCheck::Pass(); }

    // Reads the controls into the model and checks it. Unless `quiet`, a
    // failure is shown in a message box (OK button, the check's caption) and
    // its control focused afterwards. True when the page is acceptable.
    bool ValidatePage(bool quiet) override;

    // Who hears about edits (one handler; the dialog or wizard sets it).
    void SetChangeHandler(ChangeHandler handler) { m_onChange = std::move(handler); }
    // Marks the page modified and tells the change handler.
    void NotifyChanged();

private:
    ChangeHandler m_onChange;
};

// Loads the panel layout `name` into `page` (a child panel filling it through
// a sizer), so notebook and wizard pages share layouts the same way. Shows the
// missing-layout message and yields null when the layout is missing.
wxWindow* LoadPageLayout(wxWindow* page, const char* name);
