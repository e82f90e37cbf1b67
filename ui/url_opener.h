// Opens addresses (web pages, ftp:// and smb:// locations) in the desktop's
// handler for the engine and the main window's actions.
#pragma once

#include <string>

#include "protocol/engine_ui.h"

class CDesktopUrlOpener : public px::IUrlOpener {
public:
    // Runs "xdg-open URL" (argument vector, no shell); without xdg-open, the
    // toolkit's default-browser launcher. Addresses that are not http, https,
    // ftp or smb, or that hold blanks or control characters, are refused.
    bool OpenUrl(const std::string& url) override;
};
