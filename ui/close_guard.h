// A dialog that runs work no close may cut short (servers writing their new
// firmware) tells the ways of leaving it whether it may end now. The dialog
// itself, the main window and the signal closer ask it before they end it.
#pragma once

class wxWindow;

class ICloseGuard {
public:
    // Who asks the dialog to end.
    enum class Source {
        Dialog,      // its close box, Alt+F4 or Escape
        MainWindow,  // the main window is being closed
        Signal,      // SIGTERM, SIGINT or SIGHUP: nobody is there to answer questions
    };

    virtual ~ICloseGuard() = default;

    // True while ending the dialog now would cut a write short.
    virtual bool WouldCutWrite() const = 0;

    // Asks the dialog to end. While a write runs nothing ends: the user is
    // told (not for Source::Signal) and the result is false. Otherwise the
    // dialog takes its Cancel path with its abort question, which a signal
    // answers Yes; true when the dialog has ended.
    virtual bool RequestClose(Source source) = 0;
};

// The guards of the dialogs open now, innermost last (user-interface thread
// only). A guarding dialog registers itself while it exists.
void RegisterCloseGuard(ICloseGuard* guard);
void UnregisterCloseGuard(ICloseGuard* guard);
// The last registered guard, or null.
ICloseGuard* InnermostCloseGuard();
// The guard of `window` itself when it is one, else null.
ICloseGuard* CloseGuardOf(wxWindow* window);
