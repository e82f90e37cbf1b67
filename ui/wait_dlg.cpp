/*
 * Shows a progress dialog whose bar either fills with elapsed time against a duration or mirrors a
 * percentage counter, ticked by a 200 ms timer. Complete and Cancel both go through Finish, which
 * records the outcome once, may notify the parent, and then ends the modal loop. While another
 * modal dialog, recorded by a process-wide hook, sits on top, that end is deferred tick by tick.
 * WaitDialogUi shows one such dialog per engine wait; EndWait from any thread posts an end to the
 * innermost one, or keeps a pending outcome for the next ShowWait.
 */
#include "ui/wait_dlg.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/modalhook.h>
#include <wx/thread.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"

wxDEFINE_EVENT(wxEVT_WAIT_PROGRESS_NOTIFY, wxCommandEvent);

namespace {

// The modal dialogs being shown, innermost last. A modal loop can only be
// left while it is the innermost one: ending an outer dialog from inside a
// nested one hides it but leaves its loop running for ever. A wait dialog
// that must end while another modal dialog sits on top of it therefore
// waits (on its timer) until it is innermost again.
class ModalStack : public wxModalDialogHook {
public:
    // Created and registered on first use; modal dialogs entered before that first call are never
    // on the stack.
    static ModalStack& Get() {
        // Never destroyed: the toolkit's hook list may be gone at exit.
        static ModalStack* stack = new ModalStack;
        return *stack;
    }
    bool IsInnermost(const wxDialog* dialog) const {
        return !m_stack.empty() && m_stack.back() == dialog;
    }

protected:
    int Enter(wxDialog* dialog) override {
        m_stack.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        // Erases the innermost occurrence (next(it).base() is the forward iterator of the same
        // element); a dialog that was never recorded is ignored.
        auto it = std::find(m_stack.rbegin(), m_stack.rend(), dialog);
        if (it != m_stack.rend())
            m_stack.erase(std::next(it).base());
    }

private:
    ModalStack() { Register(); }
    std::vector<wxDialog*> m_stack;
};

}  // namespace

// ---- wait dialog ---------------------------------------------------------------

CWaitProgressDlg::CWaitProgressDlg(wxWindow* parent, int durationMs, bool notify, int completedId,
                                   int cancelledId)
    : m_duration(std::max(durationMs, 0)),
      m_notify(notify),
      m_completedId(completedId),
      m_cancelledId(cancelledId) {
    // A negative duration became 0 above, which means untimed: with no percent counter nothing
    // moves the bar, and only OK, Cancel or a call ends the wait.
    Setup(parent);
}

CWaitProgressDlg::CWaitProgressDlg(wxWindow* parent, const std::atomic<int>* percent)
    : m_percent(percent) {
    Setup(parent);
}

void CWaitProgressDlg::Setup(wxWindow* parent) {
    m_stopwatch.Start();
    ModalStack::Get();
    if (!parent && wxTheApp)
        parent = wxTheApp->GetTopWindow();
    LoadLayout(parent, "IDD_WAIT_PROGRESS");
    SetTitle(wxEmptyString);
    m_gauge = Control<wxGauge>("IDC_PROGRESS");
    NameByLabel(m_gauge, FindWindow(XRCID("IDC_STATIC_WAIT")));
    // Ticks come to this dialog under the timer's id; the timer starts only in OnInitDialog, so
    // time counts from showing, not from building.
    m_timer.SetOwner(this);
    Bind(wxEVT_INIT_DIALOG, &CWaitProgressDlg::OnInitDialog, this);
    Bind(wxEVT_TIMER, &CWaitProgressDlg::OnTick, this, m_timer.GetId());
    Bind(wxEVT_BUTTON, &CWaitProgressDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CWaitProgressDlg::OnCancel, this, wxID_CANCEL);
    if (parent)
        CentreOnParent();
}

CWaitProgressDlg::~CWaitProgressDlg() {
    m_timer.Stop();
}

bool CWaitProgressDlg::Destroy() {
    m_timer.Stop();
    return CPelnixDialog::Destroy();
}

void CWaitProgressDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    if (m_started || m_ended)
        return;  // one wait per dialog
    m_started = true;
    m_timer.Start(kTickMs);
    // Started at 50 ms on the stopwatch with 3000 ms to wait, the end is at 3050.
    if (m_duration > 0) {
        m_start = m_stopwatch.Time();
        m_end = m_start + m_duration;
    }
}

void CWaitProgressDlg::OnTick(wxTimerEvent&) {
    // After Finish the timer runs only for a deferred modal end: each tick retries EndNow until
    // this dialog is innermost.
    if (m_ended) {
        if (m_endPending)
            EndNow();
        return;
    }
    if (m_duration > 0) {
        long now = m_stopwatch.Time();
        if (now > m_end) {
            SetBar(100);
            Complete();
        } else {
            // Elapsed share in integer steps: with end 3050, duration 3000 and now 1550, this
            // gives 100 - 1500 * 100 / 3000 = 50.
            SetBar(static_cast<int>(100 - (m_end - now) * 100 / m_duration));
        }
    } else if (m_percent) {
        SetBar(m_percent->load());
    }
}

void CWaitProgressDlg::OnOk(wxCommandEvent&) {
    Complete();
}

void CWaitProgressDlg::OnCancel(wxCommandEvent&) {
    Cancel();
}

void CWaitProgressDlg::Complete() {
    Finish(wxID_OK, m_completedId);
}

void CWaitProgressDlg::Cancel() {
    Finish(wxID_CANCEL, m_cancelledId);
}

void CWaitProgressDlg::Finish(int outcome, int notifyId) {
    if (m_ended)
        return;
    m_ended = true;
    m_outcome = outcome;
    SetReturnCode(outcome);
    m_timer.Stop();
    if (m_notify) {
        if (wxWindow* parent = GetParent()) {
            // Cleared if the dialog is destroyed while the parent's handlers run; then no member
            // may be touched, so Finish stops there.
            wxWeakRef<CWaitProgressDlg> self(this);
            wxCommandEvent note(wxEVT_WAIT_PROGRESS_NOTIFY, notifyId);
            note.SetInt(outcome);
            note.SetEventObject(this);
            parent->GetEventHandler()->ProcessEvent(note);
            if (!self)
                return;
        }
    }
    EndNow();
}

void CWaitProgressDlg::EndNow() {
    if (IsModal()) {
        if (ModalStack::Get().IsInnermost(this)) {
            m_endPending = false;
            m_timer.Stop();
            EndModal(m_outcome);
        } else if (!m_endPending) {
            // Restarts the timer that Finish stopped; OnTick then calls EndNow every 200 ms until
            // the nested dialog closes.
            m_endPending = true;
            m_timer.Start(kTickMs);
        }
    } else {
        EndWith(m_outcome);
    }
}

int CWaitProgressDlg::ShowModal() {
    // Without this, a dialog ended before showing would sit in a loop that nothing ends:
    // OnInitDialog will not start the timer, and OK or Cancel return at once.
    if (m_ended)
        return m_outcome;
    return wxDialog::ShowModal();
}

void CWaitProgressDlg::SetBar(int value) {
    if (m_gauge)
        m_gauge->SetValue(std::clamp(value, 0, 100));
}

int CWaitProgressDlg::GetBarValue() const {
    return m_gauge ? m_gauge->GetValue() : 0;
}

// ---- the engine's modal wait --------------------------------------------------------

struct WaitDialogUi::State {
    // The dialog is a local of ShowWait, so a later wait may sit at the same address; the token
    // keeps a late end from hitting it.
    struct Shown {
        uint64_t token;
        CWaitProgressDlg* dialog;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Shown> shown;  // innermost last; touched on the GUI thread only
    uint64_t nextToken = 1;
    bool pending = false;  // an end that came while no wait was shown
    px::WaitOutcome pendingOutcome = px::WaitOutcome::Completed;

    CWaitProgressDlg* Find(uint64_t token) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Shown& s : shown)
            if (s.token == token)
                return s.dialog;
        return nullptr;
    }
};

// Shared so that an end posted by EndWait keeps the state alive even when this object is gone
// before the end runs.
WaitDialogUi::WaitDialogUi() : m_state(std::make_shared<State>()) {}

WaitDialogUi::~WaitDialogUi() = default;

px::WaitOutcome WaitDialogUi::ShowWait(void* parent, int timeoutMs) {
    State& st = *m_state;
    {
        std::unique_lock<std::mutex> lock(st.mutex);
        // An end that came before this wait ends it at once, without a dialog.
        if (st.pending) {
            st.pending = false;
            return st.pendingOutcome;
        }
        if (!wxThread::IsMain()) {
            // No dialog off the user-interface thread: wait for the end or the time.
            bool ended =
                st.changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                    [&] { return st.pending; });
            // Running out of time counts as completed, like a timed dialog whose bar filled.
            if (!ended)
                return px::WaitOutcome::Completed;
            st.pending = false;
            return st.pendingOutcome;
        }
    }

    CWaitProgressDlg dialog(WindowOrTop(parent), timeoutMs);
    uint64_t token;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        // An answer may have come while the dialog was being built: it found
        // no dialog and was kept as pending.
        if (st.pending) {
            st.pending = false;
            return st.pendingOutcome;
        }
        token = st.nextToken++;
        // Recorded under the same lock as the pending check, so an EndWait either finds this
        // dialog or was already taken by that check.
        st.shown.push_back({token, &dialog});
    }
    int result = dialog.ShowModal();
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        auto it = std::find_if(st.shown.begin(), st.shown.end(),
                               [&](const State::Shown& s) { return s.token == token; });
        if (it != st.shown.end())
            st.shown.erase(it);
    }
    return result == wxID_CANCEL ? px::WaitOutcome::Cancelled : px::WaitOutcome::Completed;
}

void WaitDialogUi::EndWait(px::WaitOutcome outcome) {
    std::shared_ptr<State> st = m_state;
    uint64_t token = 0;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        // With nothing shown, or no application object, the outcome is stored; a later EndWait
        // overwrites it, so the last one before the next ShowWait wins. notify_all wakes a waiter
        // off the user-interface thread.
        if (st->shown.empty() || !wxTheApp) {
            st->pending = true;
            st->pendingOutcome = outcome;
            st->changed.notify_all();
            return;
        }
        token = st->shown.back().token;
    }
    // The dialog belongs to the user-interface thread: end it there, unless
    // its wait is over by the time this runs.
    wxTheApp->CallAfter([st, token, outcome] {
        // A wait that has already closed is not found, and the outcome is then dropped, not kept
        // pending.
        if (CWaitProgressDlg* dialog = st->Find(token)) {
            if (outcome == px::WaitOutcome::Cancelled)
                dialog->Cancel();
            else
                dialog->Complete();
        }
    });
}

void WaitDialogUi::Idle(int ms) {
    if (!wxThread::IsMain()) {
        wxMilliSleep(static_cast<unsigned long>(std::max(ms, 0)));
        return;
    }
    wxStopWatch watch;
    // Yields, then sleeps at most 10 ms per round: for ms = 25 with quick yields that is 10, 10
    // and 5 ms; 0 or less runs no round.
    while (watch.Time() < ms) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
        long left = ms - watch.Time();
        if (left > 0)
            wxMilliSleep(static_cast<unsigned long>(std::min(left, 10L)));
    }
}

CWaitProgressDlg* WaitDialogUi::CurrentDialog() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->shown.empty() ? nullptr : m_state->shown.back().dialog;
}
