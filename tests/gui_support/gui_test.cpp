/*
 * Implements the GUI test helpers: pumping events and waiting, simulated mouse and keyboard input,
 * tracking and answering modal dialogs, layout and keyboard checks, and finding resources,
 * translations and screenshots. Every wait goes through PumpUntil, which yields to the active
 * event loop, so the helpers work inside a modal dialog's loop as well as the main one.
 * ModalTracker keeps the stack of open modal dialogs. InnermostModal, OnNextModal's watcher,
 * ModalGuard and EndModalDialog all read that stack, so the tracker must be registered before the
 * first dialog is shown.
 */
#include "gui_test.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/arrstr.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/ctrlsub.h>
#include <wx/dataview.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/translation.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/wxcrt.h>

#include "gui_test_internal.h"
#include "ui/accessible_name.h"

namespace px::guitest {

// ---- events and time ------------------------------------------------------------

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    // pred is checked before each round of events and once more at the timeout, so a condition
    // that turns true during the last round still counts.
    wxStopWatch watch;
    while (!pred()) {
        if (watch.Time() > timeoutMs)
            return pred();
        // Yields to whichever loop is running, modal ones too, then runs queued CallAfter calls.
        // The 5 ms sleep keeps the wait from spinning.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL);
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    }
    return true;
}

void Press(wxWindow* top, int buttonId) {
    // Unlike Click, this sends the button event straight to the button's handler, with no mouse
    // involved. It fails the test when no button has that id.
    auto* button = dynamic_cast<wxButton*>(top->FindWindow(buttonId));
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, buttonId);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

px::test::FleetOptions GuiFleet(px::IWaitUi* waitUi) {
    px::test::FleetOptions options;
    options.waitUi = waitUi;
    // The fleet's waits pump GUI events, so the toolkit keeps running while the fleet is awaited.
    options.waitFor = [](const std::function<bool()>& pred, int ms) { return PumpUntil(pred, ms); };
    return options;
}

void Pump(int ms) {
    wxStopWatch watch;
    // The ms + 1000 timeout is never reached, because the predicate ends the pump after ms;
    // Pump(50) returns after about 50 ms of handling events.
    PumpUntil([&] { return watch.Time() >= ms; }, ms + 1000);
}

bool WaitShown(wxWindow* window, int timeoutMs) {
    if (!PumpUntil([&] { return window->IsShownOnScreen(); }, timeoutMs))
        return false;
    Pump(150);  // let the window manager-less placement and the first paint settle
    return true;
}

// ---- simulated input -------------------------------------------------------------

wxPoint ScreenPoint(wxWindow* window, wxPoint offset) {
    wxSize size = window->GetClientSize();
    // wxDefaultPosition means the centre: a 200x100 client area gives (100, 50) in client
    // coordinates, which is then converted to screen coordinates.
    wxPoint local = offset == wxDefaultPosition ? wxPoint(size.x / 2, size.y / 2) : offset;
    return window->ClientToScreen(local);
}

void MoveMouseToScreen(wxPoint screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    Pump(60);
}

void MoveMouseTo(wxWindow* window, wxPoint offset) {
    MoveMouseToScreen(ScreenPoint(window, offset));
}

void LeftDown() {
    wxUIActionSimulator sim;
    sim.MouseDown();
    Pump(60);
}

void LeftUp() {
    wxUIActionSimulator sim;
    sim.MouseUp();
    Pump(60);
}

void Click(wxWindow* window) {
    // The pointer is moved to the window's centre first, because the simulated click lands
    // wherever the pointer is.
    MoveMouseTo(window);
    wxUIActionSimulator sim;
    sim.MouseClick();
    Pump(80);
}

void TypeText(const char* text) {
    wxUIActionSimulator sim;
    sim.Text(text);
    // Each input helper pumps afterwards, so its events are delivered before the next step.
    Pump(80);
}

void PressKey(int keyCode, int modifiers) {
    wxUIActionSimulator sim;
    sim.Char(keyCode, modifiers);
    Pump(80);
}

void FocusForTyping(wxWindow* field) {
    MoveMouseTo(field);
    // The pointer is moved onto the field and the focus is set explicitly, so the keys typed next
    // reach it.
    field->SetFocus();
    Pump(60);
}

// ---- modal dialogs --------------------------------------------------------------

ModalTracker& ModalTracker::Get() {
    static ModalTracker* tracker = new ModalTracker;  // outlives the toolkit's hook list
    return *tracker;
}

int ModalTracker::Enter(wxDialog* dialog) {
    m_stack.push_back(dialog);
    // Records the dialog and returns wxID_NONE, which lets the dialog be shown as usual.
    return wxID_NONE;
}

void ModalTracker::Exit(wxDialog* dialog) {
    // Searched from the innermost end, so the most recent entry for that dialog is removed; a
    // dialog not on the stack is ignored. std::next(it).base() is the forward iterator to the
    // found element.
    auto it = std::find(m_stack.rbegin(), m_stack.rend(), dialog);
    if (it != m_stack.rend())
        m_stack.erase(std::next(it).base());
}

wxDialog* InnermostModal() {
    const auto& s = ModalTracker::Get().Stack();
    // Null when no modal dialog is open.
    return s.empty() ? nullptr : s.back();
}

int ModalDepth() {
    return static_cast<int>(ModalTracker::Get().Stack().size());
}

void EndModalDialog(wxDialog* dialog, int result) {
    if (!dialog)
        return;
    if (dynamic_cast<wxMessageDialog*>(dialog)) {
        // A native GTK message box runs its own loop; answer it natively.
        using Response = void (*)(void*, int);
        static auto response =
            reinterpret_cast<Response>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        constexpr int kGtkResponseCancel = -6;
        constexpr int kGtkResponseOk = -5;
        constexpr int kGtkResponseYes = -8;
        constexpr int kGtkResponseNo = -9;
        // Any result other than Cancel, Yes or No is answered as OK.
        const int code = result == wxID_CANCEL ? kGtkResponseCancel
                         : result == wxID_YES  ? kGtkResponseYes
                         : result == wxID_NO   ? kGtkResponseNo
                                               : kGtkResponseOk;
        if (response)
            response(dialog->GetHandle(), code);
        return;
    }
    // A dialog that is not modal is left as it is.
    if (dialog->IsModal())
        dialog->EndModal(result);
}

namespace {

class ModalWatcher : public wxTimer {
public:
    ModalWatcher(std::function<void(wxDialog*)> fn, int timeoutMs)
        : m_fn(std::move(fn)), m_timeout(timeoutMs), m_depth(ModalDepth()) {
        m_watch.Start();
        Start(20);
    }

    void Notify() override {
        // A new dialog that is not yet on screen is checked again on the next 20 ms tick.
        wxDialog* dialog = ModalDepth() > m_depth ? InnermostModal() : nullptr;
        // A native message box never reports itself shown; it is up once it is modal.
        if (dialog && (dialog->IsShownOnScreen() || dynamic_cast<wxMessageDialog*>(dialog))) {
            auto fn = std::move(m_fn);  // this watcher is deleted while events are pumped
            Finish();
            // The pump gives the dialog time to lay out and paint before fn runs.
            Pump(150);
            fn(dialog);
            return;
        }
        // On timeout the callback is dropped and the test fails; no dialog is answered.
        if (m_watch.Time() > m_timeout) {
            Finish();
            ADD_FAILURE() << "no modal dialog appeared within " << m_timeout << " ms";
        }
    }

private:
    void Finish() {
        Stop();
        ModalWatcher* self = this;
        // The watcher is deleted later from the event loop, not inside its own Notify.
        wxTheApp->CallAfter([self] { delete self; });
    }

    std::function<void(wxDialog*)> m_fn;
    int m_timeout;
    int m_depth;
    wxStopWatch m_watch;
};

}  // namespace

void OnNextModal(std::function<void(wxDialog*)> fn, int timeoutMs) {
    // Returns at once. fn runs later, from the watcher's timer inside the modal loop.
    new ModalWatcher(std::move(fn), timeoutMs);  // deletes itself
}

struct ModalGuard::Timer : public wxTimer {
    // One-shot: it fires once, ms after the guard is made.
    explicit Timer(int ms) : m_ms(ms) { StartOnce(ms); }
    void Notify() override {
        wxDialog* dialog = InnermostModal();
        // With nothing open the guard does nothing; after it has ended a dialog, it keeps ticking
        // idly like this.
        if (!dialog)
            return;
        ADD_FAILURE() << "a modal dialog (\"" << dialog->GetTitle().utf8_string()
                      << "\") was still open after " << m_ms << " ms; ending it";
        EndModalDialog(dialog, wxID_CANCEL);
        // Repeats every 200 ms, so nested dialogs are ended one after another, innermost first.
        Start(200);  // then the next one out, if any
    }
    int m_ms;
};

ModalGuard::ModalGuard(int timeoutMs) : m_timer(std::make_unique<Timer>(timeoutMs)) {}

ModalGuard::~ModalGuard() {
    // Stopped before the timer is destroyed with the guard.
    m_timer->Stop();
}

// ---- layout checks ----------------------------------------------------------------

namespace {

void CollectTextMisfits(wxWindow* top, wxWindow* w, wxString* report) {
    for (wxWindow* child : w->GetChildren()) {
        // Hidden windows and other top-level windows are skipped together with everything inside
        // them.
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        const bool text = dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxCheckBox*>(child) ||
                          dynamic_cast<wxButton*>(child);
        if (text) {
            wxSize have = child->GetSize();
            wxSize need = child->GetBestSize();
            // A label that does not resize itself needs room only for its text.
            if (dynamic_cast<wxStaticText*>(child) && child->HasFlag(wxST_NO_AUTORESIZE))
                need = child->GetTextExtent(child->GetLabel());
            // A button given a fixed size only needs room for its text (the
            // theme's own padding may be squeezed).
            if (dynamic_cast<wxButton*>(child))
                need = child->GetTextExtent(wxControl::RemoveMnemonics(child->GetLabel())) +
                       wxSize(8, 2);
            wxRect inTop(top->ScreenToClient(child->GetScreenPosition()), have);
            wxRect client(wxPoint(0, 0), top->GetClientSize());
            // One pixel of slack each way: a 80x20 control that needs 81x21 passes, while one that
            // needs 82x20 is reported. A control that reaches past the top window's client area is
            // reported too.
            if (have.x + 1 < need.x || have.y + 1 < need.y || !client.Contains(inTop))
                *report += wxString::Format("  \"%s\": %dx%d at (%d, %d), needs %dx%d in %dx%d\n",
                                            child->GetLabel(), have.x, have.y, inTop.x, inTop.y,
                                            need.x, need.y, client.width, client.height);
        }
        // Recurses into every visible child, since panels nest.
        CollectTextMisfits(top, child, report);
    }
}

}  // namespace

::testing::AssertionResult TextsFit(wxWindow* top) {
    wxString report;
    CollectTextMisfits(top, top, &report);
    if (report.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "texts cut off:\n" << report.utf8_string();
}

namespace {

void CollectUnnamed(wxWindow* parent, wxString* report) {
    for (wxWindow* child : parent->GetChildren()) {
        // Only windows actually on screen count.
        if (child->IsTopLevel() || !child->IsShownOnScreen())
            continue;
        // A notebook is announced by its tabs, each named by its text.
        if (auto* control = dynamic_cast<wxControl*>(child);
            control && control->AcceptsFocus() && !dynamic_cast<wxBookCtrlBase*>(control)) {
            wxString name = GetAccessibleName(control);
            // A choice-like control whose name equals its selected text counts as unnamed; data
            // view controls are exempt from this.
            if (auto* choice = dynamic_cast<wxItemContainerImmutable*>(control);
                choice && !dynamic_cast<wxDataViewCtrl*>(control) && name == choice->GetStringSelection())
                name.clear();  // the toolkit's fallback: the shown item
            if (name.Trim().empty())
                *report += wxString::Format("  %s (%s)\n", child->GetName(),
                                            child->GetClassInfo()->GetClassName());
        }
        // The inner windows of a data view are not inspected.
        if (!dynamic_cast<wxDataViewCtrl*>(child))
            CollectUnnamed(child, report);
    }
}

void CollectMnemonics(wxWindow* parent, std::map<wxChar, wxArrayString>* seen) {
    auto add = [seen](const wxString& label) {
        wxString plain;
        // FindAccelIndex gives the letter's index in the label without '&': "&Save" gives 0 and
        // "Save", filed under 'S'.
        const int at = wxControl::FindAccelIndex(label, &plain);
        if (at != wxNOT_FOUND && at < static_cast<int>(plain.length()))
            (*seen)[wxToupper(plain[at])].push_back(plain);
    };
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen())
            continue;
        if (dynamic_cast<wxAnyButton*>(child) || dynamic_cast<wxStaticText*>(child) ||
            dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxRadioButton*>(child) ||
            dynamic_cast<wxStaticBox*>(child))
            add(child->GetLabel());
        if (auto* book = dynamic_cast<wxBookCtrlBase*>(child))
            for (size_t i = 0; i < book->GetPageCount(); ++i) add(book->GetPageText(i));
        CollectMnemonics(child, seen);
    }
}

// Whether `w` or a window inside it takes the focus.
bool TakesFocus(wxWindow* w) {
    if (w->IsTopLevel() || !w->IsShownOnScreen())
        return false;
    // A control answers for itself; only non-control containers such as panels are searched
    // inside.
    if (auto* control = dynamic_cast<wxControl*>(w))
        return control->AcceptsFocus();
    for (wxWindow* child : w->GetChildren())
        if (TakesFocus(child))
            return true;
    return false;
}

wxString Described(wxWindow* w) {
    const wxString label = wxControl::RemoveMnemonics(w->GetLabel());
    // The window's name alone, or its name followed by the label without '&'.
    return label.empty() ? w->GetName() : w->GetName() + " \"" + label + "\"";
}

void CollectTabMisorder(wxWindow* parent, wxString* report) {
    wxWindow* previous = nullptr;
    // Siblings are visited in child order, and each is compared with the previous one that takes
    // the focus.
    for (wxWindow* child : parent->GetChildren()) {
        if (!TakesFocus(child))
            continue;
        if (previous) {
            const wxRect r = child->GetScreenRect(), p = previous->GetScreenRect();
            // A child is reported when it lies wholly above the previous one, or overlaps its rows
            // and lies wholly to its left. For example, a previous control at x 100..180 and a
            // child at x 10..90 on the same row is reported.
            const bool above = r.GetBottom() < p.GetTop();
            const bool left = r.GetBottom() >= p.GetTop() && r.GetTop() <= p.GetBottom() &&
                              r.GetRight() < p.GetLeft();
            if (above || left)
                *report += wxString::Format("  %s after %s\n", Described(child),
                                            Described(previous));
        }
        previous = child;
        // Recurses into panels and notebooks, whose children are ordered among themselves.
        if (!dynamic_cast<wxControl*>(child) || dynamic_cast<wxBookCtrlBase*>(child))
            CollectTabMisorder(child, report);
    }
}

}  // namespace

::testing::AssertionResult KeyboardReady(wxWindow* top) {
    wxString unnamed, twice, misordered;
    CollectUnnamed(top, &unnamed);
    std::map<wxChar, wxArrayString> seen;
    CollectMnemonics(top, &seen);
    // A letter claimed by two or more labels is listed with all of them, joined by '|'.
    for (const auto& [letter, labels] : seen)
        if (labels.size() > 1)
            twice += wxString::Format("  Alt+%c: \"%s\"\n", letter, wxJoin(labels, '|'));
    CollectTabMisorder(top, &misordered);
    if (unnamed.empty() && twice.empty() && misordered.empty())
        return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    if (!unnamed.empty())
        result << "controls without a name:\n" << unnamed.utf8_string();
    if (!twice.empty())
        result << "mnemonics used twice:\n" << twice.utf8_string();
    if (!misordered.empty())
        result << "tab order against the layout:\n" << misordered.utf8_string();
    return result;
}

// ---- resources ---------------------------------------------------------------------

std::string SourceDir() {
    // The environment variable wins over the built-in path.
    if (const char* env = wxGetenv("PELNIX_SOURCE_DIR"))
        return wxString(env).utf8_string();
#ifdef PELNIX_SOURCE_DIR
    // A compiler cache with a base folder makes __FILE__ relative.
    return PELNIX_SOURCE_DIR;
#endif
    // This file is tests/gui_support/gui_test.cpp of the source tree.
    wxFileName here(wxString::FromUTF8(__FILE__));
    // The file's directory is tests/gui_support; two levels up is the source root, so
    // /src/tests/gui_support/gui_test.cpp gives /src.
    here.RemoveLastDir();
    here.RemoveLastDir();
    return here.GetPath().utf8_string();
}

bool UsingMergedLayouts() {
    return HarnessState::Get().mergedLayouts;
}

ScopedTranslations::ScopedTranslations(const wxString& canonical) {
    // Catalogues are also looked up under res/Lang in the working directory.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxGetCwd() + "/res/Lang");
    auto* t = new wxTranslations;
    t->SetLanguage(canonical);
    t->AddStdCatalog();  // the toolkit's own texts, as the program loads them
    bool a = t->AddCatalog("Pelnix");
    bool b = t->AddCatalog("Rori_VED");
    // True when either of the two catalogues loaded.
    m_loaded = a || b;
    wxTranslations::Set(t);  // replaces (and deletes) any earlier one
}

ScopedTranslations::~ScopedTranslations() {
    // Deletes the installed translations, so texts show untranslated again.
    wxTranslations::Set(nullptr);
}

wxImage GrabScreen(const wxRect& rect) {
    // The toolkit's screen context shows stale pictures under GTK 3; the X
    // server's own copy is read with ImageMagick instead.
    wxString file = wxFileName::CreateTempFileName("pxshot");
    // CreateTempFileName creates an empty file. The shot goes to a second file named after it with
    // ".png" added, and both are removed at the end.
    if (file.empty())
        return wxImage();
    wxString target = file + ".png";
    // ImageMagick's crop geometry: a 300x200 rect at (10, 20) gives 300x200+10+20.
    wxString geometry = wxString::Format("%dx%d+%d+%d", rect.width, rect.height, rect.x, rect.y);
    // Started and awaited directly: wxExecute's blocking mode learns of the
    // child's end from SIGCHLD, which a sanitizer runtime may hold back while
    // the toolkit sleeps in select(), and the wait would never end.
    std::string geo = geometry.ToStdString(), out = target.ToStdString();
    std::vector<std::string> args = {"import", "-silent", "-window", "root", "-crop", geo, out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = -1;
    pid_t pid = -1;
    // posix_spawnp searches PATH for import. waitpid is retried when a signal interrupts it.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    wxImage image;
    // pid and status stay -1 when the start failed; that case and any non-zero exit both give an
    // empty image.
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // wxLogNull keeps a load error out of the log.
        wxLogNull quiet;
        image.LoadFile(target, wxBITMAP_TYPE_PNG);
    }
    wxRemoveFile(file);
    wxRemoveFile(target);
    return image;
}

wxString MaybeScreenshot(wxWindow* window, const wxString& name) {
    wxString dir;
    // Does nothing unless PELNIX_SCREENSHOTS names a directory, which is then created along with
    // its parents.
    if (!wxGetEnv("PELNIX_SCREENSHOTS", &dir) || dir.empty() || !window)
        return wxString();
    wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // Lets the window finish painting before the capture.
    Pump(200);
    wxImage shot = GrabScreen(window->GetScreenRect());
    wxString path = dir + "/" + name + ".png";
    // Returns the saved file's path, or an empty string when the capture or the save failed.
    return shot.IsOk() && shot.SaveFile(path, wxBITMAP_TYPE_PNG) ? path : wxString();
}

}  // namespace px::guitest
