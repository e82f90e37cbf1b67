// The wait dialog with its progress bar, and the engine's modal wait built on it.
#pragma once

#include <atomic>
#include <memory>

#include <wx/event.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "protocol/engine_ui.h"
#include "ui/dialog_base.h"

class wxGauge;

// Sent synchronously to the parent of a notifying wait dialog when it ends.
// The event's id is the completed or the cancelled id given to the dialog,
// GetInt() the outcome (wxID_OK or wxID_CANCEL), the event object the dialog.
// The parent may Destroy() the dialog from its handler (never delete it).
wxDECLARE_EVENT(wxEVT_WAIT_PROGRESS_NOTIFY, wxCommandEvent);

// Layout IDD_WAIT_PROGRESS with the bar IDC_PROGRESS (0 to 100). The bar
// either fills with the time elapsed out of a duration, completing the
// dialog when the time is up, or mirrors a percentage someone else updates.
class CWaitProgressDlg : public CPelnixDialog {
public:
    static constexpr int kTickMs = 200;

    // Timed. parent null: the application's top window.
    CWaitProgressDlg(wxWindow* parent, int durationMs, bool notify = false, int completedId = 0,
                     int cancelledId = 0);
    // Mirroring: the bar follows *percent (read on every tick; may be written
    // by another thread). It never completes by itself.
    CWaitProgressDlg(wxWindow* parent, const std::atomic<int>* percent);
    ~CWaitProgressDlg() override;
    // Stops the timer at once: the toolkit deletes the dialog only later,
    // and no tick may read the mirrored counter in between.
    bool Destroy() override;

    // Ends the wait as completed (wxID_OK) or cancelled (wxID_CANCEL): stops
    // the timer, tells the parent when notify is on, then ends the modal loop
    // or hides the dialog. Only the first call of either has an effect.
    void Complete();
    void Cancel();

    // Ends at once, without showing anything, when the wait already ended.
    int ShowModal() override;

    bool HasEnded() const { return m_ended; }
    // wxID_OK or wxID_CANCEL once ended, 0 before.
    int GetOutcome() const { return m_outcome; }
    int GetDuration() const { return m_duration; }
    int GetBarValue() const;
    bool IsTimerRunning() const { return m_timer.IsRunning(); }

private:
    void Setup(wxWindow* parent);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnTick(wxTimerEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void Finish(int outcome, int notifyId);
    void EndNow();
    void SetBar(int value);

    wxGauge* m_gauge = nullptr;
    wxTimer m_timer;
    int m_duration = 0;
    bool m_notify = false;
    int m_completedId = 0;
    int m_cancelledId = 0;
    long m_start = 0;
    long m_end = 0;
    wxStopWatch m_stopwatch;
    const std::atomic<int>* m_percent = nullptr;
    int m_outcome = 0;
    bool m_ended = false;
    bool m_started = false;
    bool m_endPending = false;  // modal end waiting for a nested modal dialog to close
};

// The engine's modal wait: a CWaitProgressDlg shown modally on the
// user-interface thread. EndWait may come from any thread (the engine's
// receive thread); it ends the wait being shown, or the next one.
class WaitDialogUi : public px::IWaitUi {
public:
    WaitDialogUi();
    ~WaitDialogUi() override;

    px::WaitOutcome ShowWait(void* parent, int timeoutMs) override;
    void EndWait(px::WaitOutcome outcome) override;
    // On the user-interface thread: keeps timers, datagrams and repainting
    // going for about `ms`, holding back user input meanwhile.
    void Idle(int ms) override;

    // The innermost wait dialog being shown, or null (user-interface thread).
    CWaitProgressDlg* CurrentDialog() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
