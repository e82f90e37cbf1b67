// Ending on SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl-C in a
// terminal) the way closing the main window ends the program: the device
// store is saved and the lock file removed. The handler itself only writes
// the signal number into a pipe; a watcher thread hands it to the GUI thread.
#pragma once

#include <functional>

namespace px::app {

// Installs the handlers once; `onSignal` then runs on the watcher thread for
// every signal received (it must only post work to the GUI thread). False
// when the pipe or a handler could not be set up.
bool InstallSignalPipe(const std::function<void(int signum)>& onSignal);

// The program's use of it: each signal closes the main window on the GUI
// thread, ending open modal dialogs first; the lock file is removed once
// the window is closed.
void InstallSignalClose();

}  // namespace px::app
