// Desktop notifications through the toolkit's notification message (the
// desktop's notification service). Off unless switched on; nothing is sent
// while the window showing the event is the focused one.
#pragma once

#include <string>

#include <wx/string.h>

#include "protocol/engine_ui.h"

class wxWindow;

class CDesktopNotifier : public px::IEventNotifier {
public:
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    // Whether an event shown in `shownIn` is visible to the user right now:
    // its top-level window is shown, not iconised and active.
    static bool IsSeenIn(wxWindow* shownIn);

    void NotifyEvent(const std::string& title, const std::string& text, void* shownIn) override;
    void Notify(const wxString& title, const wxString& text, wxWindow* shownIn);
    // Notifications sent so far (tests).
    int SentCount() const { return m_sent; }

private:
    bool m_enabled = false;
    int m_sent = 0;
};
