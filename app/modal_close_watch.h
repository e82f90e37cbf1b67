// While a modal dialog is open the toolkit drops the window manager's
// request to close the main window without a word. This watch sees such a
// request and hands it to the program, which can then ask the dialog.
#pragma once

#include <functional>

class wxTopLevelWindow;

class CModalCloseWatch {
public:
    // `onRequest` runs later on the user-interface thread for every close
    // request the window manager sends `window`.
    CModalCloseWatch(wxTopLevelWindow* window, std::function<void()> onRequest);
    ~CModalCloseWatch();
    CModalCloseWatch(const CModalCloseWatch&) = delete;
    CModalCloseWatch& operator=(const CModalCloseWatch&) = delete;

    // Called by the watch's filter: whether the raw window-system event
    // `xevent` is a close request for the window.
    bool IsCloseRequest(const void* xevent) const;
    void Notify();

private:
    wxTopLevelWindow* m_window;
    std::function<void()> m_onRequest;
    bool m_installed = false;
};
