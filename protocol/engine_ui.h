// What the engine needs from a user interface. The program implements these
// with dialogs; tests implement them with fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace px {

struct SERVER_NODE;
struct WIZARD_SETUP_PLAN;

enum class WaitOutcome { Completed, Cancelled };

// The modal wait shown while a request from the user-interface thread waits.
class IWaitUi {
public:
    virtual ~IWaitUi() = default;
    // Shows the wait for up to timeoutMs; returns Completed when EndWait(Completed)
    // was called or the time ran out, Cancelled when the user cancelled.
    virtual WaitOutcome ShowWait(void* parent, int timeoutMs) = 0;
    // Ends the wait being shown (or the next one, if it is not shown yet).
    // Called from any thread.
    virtual void EndWait(WaitOutcome outcome) = 0;
    // Lets the user interface breathe for about `ms` while a request on its
    // thread waits for another request to finish.
    virtual void Idle(int ms) = 0;
};

// Administrator login prompt and the one message the engine shows itself.
class ILoginPrompt {
public:
    virtual ~ILoginPrompt() = default;
    // False when the user cancelled. `user` comes in pre-filled (may be empty).
    virtual bool AskLogin(void* parent, const std::string& serverName, std::string* user,
                          std::string* password) = 0;
    // Shows "Incorrect name or password, please try again." captioned "Error".
    virtual void ShowLoginRefused(void* parent) = 0;
};

// Opens addresses (web pages, ftp:// and smb:// locations) in the desktop's handler.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual bool OpenUrl(const std::string& url) = 0;
};

// The turning progress display of the host utilities (a progress dialog with
// range 100 in the program). All calls come from the thread that runs the command.
class IProgressDisplay {
public:
    virtual ~IProgressDisplay() = default;
    virtual void Open(const std::string& title, const std::string& message) = 0;
    virtual void Update(int value) = 0;  // 0 to 100
    virtual void Close() = 0;
};

// Results of the modal dialogs below, as the toolkit reports them.
constexpr int kDialogOk = 5100;
constexpr int kDialogCancel = 5101;
// A dialog that ended without doing what it was for (a setup run that failed).
constexpr int kDialogFailed = -1;

// The dialogs the main-window operations open once their engine side is done.
// The program implements them with its dialogs; each gets a copy of the record.
class IDialogHost {
public:
    virtual ~IDialogHost() = default;
    // Configuration dialog of a server whose login and configuration read
    // succeeded. While it is shown it makes itself the engine's wait-dialog
    // parent. Yields kDialogOk or kDialogCancel.
    virtual int ShowConfigDialog(void* parent, const SERVER_NODE& node) = 0;
    // Detail dialog showing the whole details reply (header and items).
    virtual void ShowDetailsDialog(void* parent, const std::vector<uint8_t>& reply,
                                   const SERVER_NODE& node) = 0;
    // Firmware update dialog for one server; yields the dialog's result code.
    virtual int ShowFirmwareUpdateDialog(void* parent, const SERVER_NODE& node) = 0;
    // Setup wizard run modally with the caller's plan and the (untranslated)
    // title; yields kDialogOk, kDialogCancel or another code, and sets
    // *mapShare when the user asked to map a share afterwards.
    virtual int RunSetupWizard(void* parent, const SERVER_NODE& node, const std::string& title,
                               WIZARD_SETUP_PLAN* plan, bool* mapShare) = 0;
    // Map-share dialog for an address ("%lu.%lu.%lu.%lu") and a server name;
    // yields kDialogOk or kDialogCancel.
    virtual int ShowMapShareDialog(const std::string& address, const std::string& serverName) = 0;
};

// Tells the user of an event while they may be looking elsewhere (a desktop
// notification). `shownIn` is the window that shows the event itself (null:
// none); nothing is sent while that window's top-level window is focused.
// Called on the GUI thread; off unless the user switched it on.
class IEventNotifier {
public:
    virtual ~IEventNotifier() = default;
    virtual void NotifyEvent(const std::string& title, const std::string& text,
                             void* shownIn) = 0;
};

}  // namespace px
