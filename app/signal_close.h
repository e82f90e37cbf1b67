// Ending on SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl-C in a
// terminal) the way closing the main window ends the program: the device
// store is saved and the lock file removed. The handler itself only writes
// the signal number into a pipe; a watcher thread hands it to the GUI thread.
#pragma once

#include <functional>

class wxDialog;

namespace px::app {

// Installs the handlers once; `onSignal` then runs on the watcher thread for
// every signal received (it must only post work to the GUI thread). False
// when the pipe or a handler could not be set up.
bool InstallSignalPipe(const std::function<void(int signum)>& onSignal);

// The program's use of it: each signal closes the main window on the GUI
// thread, ending open modal dialogs first; the lock file is removed once
// the window is closed. A dialog whose servers are writing firmware
// (ui/close_guard.h) is not ended: the close waits until the write is over,
// then takes the dialog's Cancel path with its question answered Yes.
void InstallSignalClose();

// The innermost modal dialog being shown (message boxes included), or null.
// Tracking starts with the first call of this or InstallSignalClose().
wxDialog* InnermostModalDialog();

// For tests: what is done instead of closing the main window and leaving
// the main loop once every modal dialog has ended (empty: the program's).
void SetSignalCloseAction(std::function<void()> action);

}  // namespace px::app
