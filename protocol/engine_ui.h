// What the engine needs from a user interface. The program implements these
// with dialogs; tests implement them with fakes.
#pragma once

#include <string>

namespace px {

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

}  // namespace px
