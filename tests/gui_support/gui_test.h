// In-process GUI tests: the harness brings wxWidgets up itself (no
// gtest_main), runs every test inside the toolkit's event loop and turns
// failed toolkit asserts into test failures. These helpers drive windows
// with simulated input (XTEST) and keep modal dialogs from hanging a test.
//
// The test binaries run under scripts/run-under-xvfb.sh with the
// installation folder (the one holding res/) as working directory. At start
// the harness loads res/Vide_Vid.xrc from there, or, when that file is
// missing, the layout fragments res/xrc/*.xrc of the source tree.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>
#include <wx/window.h>

#include "test_fleet.h"

class wxTranslations;

namespace px::guitest {

// ---- events and time ------------------------------------------------------------

// Handles pending events until `pred` holds or `timeoutMs` passed; yields the
// last value of `pred`. Usable inside modal loops and event handlers.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Handles events for about `ms`.
void Pump(int ms);
// Options for px::test::StartFleet in a GUI suite: the engine's wait UI, and
// waiting by handling events.
px::test::FleetOptions GuiFleet(px::IWaitUi* waitUi);
// Waits until `window` is shown on screen, then lets it settle.
bool WaitShown(wxWindow* window, int timeoutMs = 5000);

// ---- simulated input -------------------------------------------------------------

// Screen position of a point of `window` (its centre by default).
wxPoint ScreenPoint(wxWindow* window, wxPoint offset = wxDefaultPosition);
void MoveMouseTo(wxWindow* window, wxPoint offset = wxDefaultPosition);
void MoveMouseToScreen(wxPoint screen);
// Sends the click event of button `buttonId` below `top` (a wizard's Next or
// Back, a dialog's OK), as a click would, without moving the pointer.
void Press(wxWindow* top, int buttonId);
// Moves to the window's centre and clicks the left button.
void Click(wxWindow* window);
void LeftDown();
void LeftUp();
// Types into the window that has the keyboard (the pointer's top-level
// window when there is no window manager).
void TypeText(const char* text);
void PressKey(int keyCode, int modifiers = 0);
// Gives `field` the focus with the pointer over its window, so typed keys reach it.
void FocusForTyping(wxWindow* field);

// ---- modal dialogs --------------------------------------------------------------

// The innermost modal dialog being shown (any kind), or null.
wxDialog* InnermostModal();
int ModalDepth();
// Ends a modal dialog: EndModal for toolkit dialogs, the native response for
// message boxes.
void EndModalDialog(wxDialog* dialog, int result);

// Runs `fn` once, inside the modal loop, with the next modal dialog opened
// deeper than the ones open now, when it is shown on screen. Fails the test
// when none appears within `timeoutMs`. Call it before ShowModal().
void OnNextModal(std::function<void(wxDialog*)> fn, int timeoutMs = 5000);

// Ends every modal dialog still open `timeoutMs` after construction and
// fails the test, so that a broken test fails instead of hanging. Stops on
// destruction.
class ModalGuard {
public:
    explicit ModalGuard(int timeoutMs = 15000);
    ~ModalGuard();
    ModalGuard(const ModalGuard&) = delete;
    ModalGuard& operator=(const ModalGuard&) = delete;

private:
    struct Timer;
    std::unique_ptr<Timer> m_timer;
};

// Every text label, check box and button below `top` is at least as large as
// its text needs and lies inside `top`'s client area. The failure names the
// offenders.
::testing::AssertionResult TextsFit(wxWindow* top);

// What `top` offers the keyboard and screen readers, as shown now:
// - every shown control that takes the focus (text fields, choices, lists,
//   buttons, check boxes ...) has a name for readers (a choice announcing
//   only its shown item has none);
// - no two shown controls (with the tabs of a shown notebook) share a
//   mnemonic letter, compared regardless of case;
// - Tab moves in reading order: among siblings, no control that takes the
//   focus lies wholly above the one before it, or beside it to the left.
// The failure names the offenders by their layout names or texts.
::testing::AssertionResult KeyboardReady(wxWindow* top);

// ---- resources ---------------------------------------------------------------------

// Source folder of the project (for fixtures).
std::string SourceDir();
// Whether res/Vide_Vid.xrc was found in the working directory (else the
// source fragments were loaded).
bool UsingMergedLayouts();

// Installs the catalogues "Pelnix" and "Rori_VED" of `canonical` (for
// example "de_DE") from res/Lang under the working directory for the
// lifetime of the object; the previous translations come back afterwards.
class ScopedTranslations {
public:
    explicit ScopedTranslations(const wxString& canonical);
    ~ScopedTranslations();
    // False when no catalogue of that language could be loaded.
    bool Loaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};

// What the screen shows inside `rect` (an invalid image when it cannot be read).
wxImage GrabScreen(const wxRect& rect);

// Writes what `window` shows on screen to a PNG file when the environment
// variable PELNIX_SCREENSHOTS names a folder: PELNIX_SCREENSHOTS/name.png.
// Yields the path written, or "" when nothing was written.
wxString MaybeScreenshot(wxWindow* window, const wxString& name);

}  // namespace px::guitest
