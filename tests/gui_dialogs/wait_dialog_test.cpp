// The wait dialog (timed, mirroring, notifications), the engine's modal wait
// built on it, and the downgrade confirmation.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stopwatch.h>
#include <wx/xrc/xmlres.h>

#include "app/aux_dialogs.h"
#include "dialog_fixture.h"
#include "firmware/ui/downgrade_dlg.h"
#include "ui/wait_dlg.h"

using namespace px::guitest;
using px::WaitOutcome;

namespace {

class WaitDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_frame->Bind(wxEVT_WAIT_PROGRESS_NOTIFY, [this](wxCommandEvent& e) {
            m_notes.push_back(e.GetId());
            m_outcomes.push_back(e.GetInt());
        });
    }
    std::vector<int> m_notes;
    std::vector<int> m_outcomes;
};

}  // namespace

TEST_F(WaitDialogTest, TimedDialogFillsWithTheTimeAndCompletesItself) {
    // The main window's search wait, shortened: shown without waiting, notifying.
    auto* dialog = new CWaitProgressDlg(m_frame, 2000, true, 9999, 9998);
    EXPECT_EQ(dialog->GetTitle(), "");
    dialog->Show();
    ASSERT_TRUE(WaitShown(dialog));
    EXPECT_TRUE(dialog->IsTimerRunning());

    // The bar as seen between events until the end: it only grows, passes
    // through several partly filled steps, and the dialog ends full.
    std::vector<int> seen;
    bool shot = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            seen.push_back(dialog->GetBarValue());
            if (!shot && seen.back() > 0) {
                MaybeScreenshot(dialog, "wait_progress");
                shot = true;
            }
            return dialog->HasEnded();
        },
        10000));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    std::set<int> partial;
    for (int v : seen)
        if (v > 0 && v < 100)
            partial.insert(v);
    EXPECT_GE(partial.size(), 2u);
    EXPECT_EQ(dialog->GetBarValue(), 100);
    EXPECT_EQ(dialog->GetOutcome(), wxID_OK);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsTimerRunning());
    EXPECT_EQ(m_notes, std::vector<int>{9999});
    EXPECT_EQ(m_outcomes, std::vector<int>{wxID_OK});
    dialog->Destroy();
}

TEST_F(WaitDialogTest, CancelTellsTheParentOnce) {
    auto* dialog = new CWaitProgressDlg(m_frame, 60000, true, 9999, 9998);
    dialog->Show();
    ASSERT_TRUE(WaitShown(dialog));
    Click(dialog->FindWindow(wxID_CANCEL));
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasEnded(); }));
    dialog->Cancel();
    dialog->Complete();
    Pump(300);
    EXPECT_EQ(m_notes, std::vector<int>{9998});
    EXPECT_EQ(dialog->GetOutcome(), wxID_CANCEL);
    EXPECT_FALSE(dialog->IsShown());
    dialog->Destroy();

    // Without notify the parent hears nothing.
    auto* quiet = new CWaitProgressDlg(m_frame, 60000);
    quiet->Show();
    ASSERT_TRUE(WaitShown(quiet));
    quiet->Complete();
    Pump(100);
    EXPECT_EQ(m_notes.size(), 1u);
    quiet->Destroy();
}

TEST_F(WaitDialogTest, MirroringDialogFollowsThePercentageAndNeverEndsByItself) {
    std::atomic<int> percent{37};
    auto* dialog = new CWaitProgressDlg(m_frame, &percent);
    dialog->Show();
    ASSERT_TRUE(WaitShown(dialog));
    EXPECT_TRUE(PumpUntil([&] { return dialog->GetBarValue() == 37; }, 2000));
    std::thread worker([&] { percent = 80; });
    worker.join();
    EXPECT_TRUE(PumpUntil([&] { return dialog->GetBarValue() == 80; }, 2000));
    percent = 250;  // out of range values are held at the end of the bar
    EXPECT_TRUE(PumpUntil([&] { return dialog->GetBarValue() == 100; }, 2000));
    Pump(600);
    EXPECT_FALSE(dialog->HasEnded());
    EXPECT_TRUE(dialog->IsShown());
    // Deleted only when the loop is idle: no tick may read *percent after
    // Destroy(), since the counter's owner may be gone by then.
    dialog->Destroy();
    EXPECT_FALSE(dialog->IsTimerRunning());
}

TEST_F(WaitDialogTest, EngineWaitEndsFromAnotherThreadTimesOutOrIsCancelled) {
    WaitDialogUi ui;

    // The receive thread's end reaches the dialog being shown.
    std::atomic<bool> ended{false};
    std::thread receiver([&] {
        while (!ui.CurrentDialog()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ui.EndWait(WaitOutcome::Completed);
        ended = true;
    });
    // The guard would end a wait left open as cancelled.
    EXPECT_EQ(ui.ShowWait(m_frame, 60000), WaitOutcome::Completed);
    receiver.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(ui.CurrentDialog(), nullptr);

    // An end that comes before the wait is shown ends the next wait at once.
    std::thread early([&] { ui.EndWait(WaitOutcome::Completed); });
    early.join();
    EXPECT_EQ(ui.ShowWait(m_frame, 60000), WaitOutcome::Completed);

    // The time running out completes the wait.
    wxStopWatch watch;
    EXPECT_EQ(ui.ShowWait(m_frame, 500), WaitOutcome::Completed);
    EXPECT_GE(watch.Time(), 400);

    // The user's Cancel.
    OnNextModal([](wxDialog* shown) { Click(shown->FindWindow(wxID_CANCEL)); });
    EXPECT_EQ(ui.ShowWait(m_frame, 60000), WaitOutcome::Cancelled);
}

TEST_F(WaitDialogTest, IdleKeepsTimersGoing) {
    WaitDialogUi ui;
    wxTimer timer;
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(20);
    ui.Idle(400);
    timer.Stop();
    EXPECT_GE(ticks, 3);
}

TEST_F(WaitDialogTest, ModalWaitThatEndsUnderAnotherModalDialogEndsWhenThatCloses) {
    // The wait's time runs out while a second modal dialog sits on top of it;
    // it must end once that one closes instead of leaving its loop running.
    CWaitProgressDlg wait(m_frame, 300);
    bool endedUnderneath = false;
    OnNextModal([&](wxDialog*) {
        CWarnNoServerDlg notice(m_frame);
        OnNextModal([&](wxDialog* top) {
            PumpUntil([&] { return wait.HasEnded(); }, 3000);
            endedUnderneath = wait.HasEnded() && wait.IsModal();
            EndModalDialog(top, wxID_OK);
        });
        notice.ShowModal();
    });
    EXPECT_EQ(wait.ShowModal(), wxID_OK);
    EXPECT_TRUE(endedUnderneath);
}

TEST_F(DialogTest, DowngradeStartFollowsTheCheckBox) {
    for (bool confirm : {false, true}) {
        CConfirmDowngradeDlg dialog(m_frame);
        wxWindow* start = dialog.FindWindow(XRCID("IDC_START"));
        auto* box = XRCCTRL(dialog, "IDC_CHECK_CONFIRM", wxCheckBox);
        ASSERT_NE(start, nullptr);
        ASSERT_NE(box, nullptr);
        OnNextModal([&](wxDialog* shown) {
            EXPECT_FALSE(start->IsEnabled());
            Click(box);
            EXPECT_TRUE(PumpUntil([&] { return start->IsEnabled(); }, 2000));
            if (confirm) {
                MaybeScreenshot(shown, "downgrade_confirm");
                Click(start);
                return;
            }
            Click(box);
            EXPECT_TRUE(PumpUntil([&] { return !start->IsEnabled(); }, 2000));
            Click(shown->FindWindow(wxID_CANCEL));
        });
        EXPECT_EQ(dialog.ShowModal(), confirm ? wxID_OK : wxID_CANCEL);
    }
}
