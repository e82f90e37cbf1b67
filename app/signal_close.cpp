#include "app/signal_close.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include "app/single_instance.h"
#include "ui/close_guard.h"
#include "ui/trace.h"

namespace px::app {

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signum) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(signum);
    // Async-signal-safe; a full pipe already carries a pending request.
    ssize_t n = write(g_pipe[1], &b, 1);
    (void)n;
    errno = saved;
}

// How long open modal dialogs are given to end before the program ends
// without its window's normal close.
constexpr int kModalRetries = 25;
constexpr int kRetryMs = 200;
// While a dialog reports servers writing their firmware the close waits for
// them: each job leaves the write by itself, at the latest when its own
// limits end it (no progress for 1200 polls, 10 failed polls). This bound
// lies well beyond those and only keeps a hung program from lingering.
constexpr int kWriteWaitMs = 30 * 60 * 1000;

std::atomic<bool> g_closing{false};
std::atomic<bool> g_closed{false};
// Set on the GUI thread while a dialog refuses to end because of a write.
std::atomic<bool> g_waitingForWrite{false};
std::function<void()> g_closeAction;

// The modal dialogs being shown, innermost last (message boxes included,
// which are not wx windows with a modal loop of their own).
class ModalStack : public wxModalDialogHook {
public:
    std::vector<wxDialog*> open;

protected:
    int Enter(wxDialog* dialog) override {
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        auto it = std::find(open.rbegin(), open.rend(), dialog);
        if (it != open.rend())
            open.erase(std::next(it).base());
    }
};

ModalStack* g_modals = nullptr;

void EnsureModalStack() {
    if (!g_modals) {
        g_modals = new ModalStack;  // lives as long as the program
        g_modals->Register();
    }
}

// Ends the innermost modal dialog as Cancel would; true when there was one.
// A dialog whose servers are writing is left running (g_waitingForWrite).
bool EndInnermostModal() {
    g_waitingForWrite = false;
    if (!g_modals || g_modals->open.empty())
        return false;
    wxDialog* dialog = g_modals->open.back();
    if (ICloseGuard* guard = CloseGuardOf(dialog)) {
        if (guard->WouldCutWrite()) {
            g_waitingForWrite = true;
            return true;
        }
        // Its Cancel path, the abort question answered Yes.
        if (!guard->RequestClose(ICloseGuard::Source::Signal))
            g_waitingForWrite = true;
        return true;
    }
    if (dynamic_cast<wxMessageDialog*>(dialog)) {
        // GTK's native box runs its own loop and answers only natively.
        using Response = void (*)(void*, int);
        static auto response =
            reinterpret_cast<Response>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        constexpr int kGtkResponseCancel = -6;
        if (response && dialog->GetHandle())
            response(dialog->GetHandle(), kGtkResponseCancel);
    } else if (dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
    }
    return true;
}

// On the GUI thread: true once the main window has been closed.
void CloseMainWindow(int signum) {
    if (g_closed)
        return;
    if (EndInnermostModal())
        return;  // the watcher asks again once the dialog's loop has ended
    g_closed = true;
    if (g_closeAction) {
        g_closeAction();
        return;
    }
    wxLogTrace(kTraceApp, "signal %d: closing the main window", signum);
    if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
        top->Close(true);  // saves the device store, as the window manager's close does
    RemoveLockFile(LockFilePath());
    if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

}  // namespace

bool InstallSignalPipe(const std::function<void(int)>& onSignal) {
    if (g_pipe[0] >= 0)
        return true;
    if (pipe2(g_pipe, O_CLOEXEC) != 0)
        return false;
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    std::thread([onSignal] {
        for (;;) {
            unsigned char b = 0;
            ssize_t n = read(g_pipe[0], &b, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            onSignal(b);
        }
    }).detach();
    struct sigaction sa = {};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ok = sigaction(s, &sa, nullptr) == 0 && ok;
    return ok;
}

void SetSignalCloseAction(std::function<void()> action) {
    g_closeAction = std::move(action);
    g_closed = false;
    g_closing = false;
}

wxDialog* InnermostModalDialog() {
    EnsureModalStack();
    return g_modals->open.empty() ? nullptr : g_modals->open.back();
}

void InstallSignalClose() {
    EnsureModalStack();
    InstallSignalPipe([](int signum) {
        if (g_closing.exchange(true))
            return;  // the first signal's close is under way
        bool told = false;
        for (int i = 0, waited = 0; i < kModalRetries && !g_closed; ++i) {
            if (wxTheApp)
                wxTheApp->CallAfter([signum] { CloseMainWindow(signum); });
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
            if (g_waitingForWrite && waited < kWriteWaitMs) {
                if (!told && wxTheApp)
                    wxTheApp->CallAfter([signum] {
                        wxLogTrace(kTraceApp, "signal %d: waiting for the firmware write", signum);
                    });
                told = true;
                waited += kRetryMs;
                i = -1;  // the dialogs get their full time once the write is over
            }
        }
        if (!g_closed) {
            // A dialog that would not end: leave at least no lock file behind.
            RemoveLockFile(LockFilePath());
            _exit(0);
        }
    });
}

}  // namespace px::app
