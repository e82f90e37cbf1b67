// While a modal dialog is open the toolkit drops the window manager's
// request to close the main window without a word. This watch sees such a
// request and hands it to the program, which can then ask the dialog.
#pragma once

#include <functional>

class wxIdleEvent;
class wxTopLevelWindow;

class CModalCloseWatch {
public:
    // `onRequest` runs later on the user-interface thread for every close
    // request the window manager sends `window`.
    CModalCloseWatch(wxTopLevelWindow* window, std::function<void()> onRequest);
    ~CModalCloseWatch();
    CModalCloseWatch(const CModalCloseWatch&) = delete;
    CModalCloseWatch& operator=(const CModalCloseWatch&) = delete;

    // Called by the watch's dispatcher: whether the toolkit's event `event`
    // is a close request for the window.
    bool IsCloseRequest(const void* event) const;
    void Notify();

private:
    void Install();
    void OnIdle(wxIdleEvent& event);

    wxTopLevelWindow* m_window;
    std::function<void()> m_onRequest;
};
