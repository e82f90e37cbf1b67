// Desktop notifications.
#include "app/desktop_notifier.h"

#include <wx/log.h>
#include <wx/notifmsg.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "ui/trace.h"

bool CDesktopNotifier::IsSeenIn(wxWindow* shownIn) {
    // A null or hidden window counts as not seen, so the notification goes out.
    if (!shownIn || !shownIn->IsShownOnScreen())
        return false;
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(shownIn));
    // The event only counts as seen when its top-level parent is a wxTopLevelWindow that is active
    // and not minimised.
    return top && top->IsActive() && !top->IsIconized();
}

void CDesktopNotifier::NotifyEvent(const std::string& title, const std::string& text,
                                   void* shownIn) {
    // The interface carries the window untyped, so it is cast back to wxWindow here.
    Notify(wxString::FromUTF8(title), wxString::FromUTF8(text), static_cast<wxWindow*>(shownIn));
}

void CDesktopNotifier::Notify(const wxString& title, const wxString& text, wxWindow* shownIn) {
    if (!m_enabled || IsSeenIn(shownIn))
        return;
    wxNotificationMessage message(title, text, nullptr, wxICON_INFORMATION);
    bool shown = message.Show(wxNotificationMessage::Timeout_Auto);
    // Counted even when Show reports failure, so SentCount counts attempts rather than
    // notifications displayed.
    ++m_sent;
    wxLogTrace(px::app::kTraceDiscovery, "notification \"%s\": %s (%s)", title, text,
               shown ? "sent" : "not shown");
}
