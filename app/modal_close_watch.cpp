#include "app/modal_close_watch.h"

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

namespace {

// The toolkit's C interface, looked up at run time like the program's other
// few native calls (no GTK headers at build time).
using EventFunc = void (*)(void* event, void* data);
using SetHandler = void (*)(EventFunc func, void* data, void (*notify)(void*));
using MainDoEvent = void (*)(void* event);
using GetWindow = void* (*)(void* widget);

template <typename F>
F Lookup(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// The head every GdkEvent starts with (stable ABI).
struct GdkEventHead {
    int type;
    void* window;
};
constexpr int kGdkDelete = 0;

// The toolkit drops a close request for a window below a modal dialog's
// grab before any signal or filter sees it, so the watch sits in front of
// its event dispatch and passes every event on unchanged.
void Dispatch(void* event, void* data) {
    static auto mainDoEvent = Lookup<MainDoEvent>("gtk_main_do_event");
    auto* watch = static_cast<CModalCloseWatch*>(data);
    if (event && watch->IsCloseRequest(event))
        watch->Notify();
    if (mainDoEvent)
        mainDoEvent(event);
}

}  // namespace

CModalCloseWatch::CModalCloseWatch(wxTopLevelWindow* window, std::function<void()> onRequest)
    : m_window(window), m_onRequest(std::move(onRequest)) {
    Install();
    // The toolkit's yield puts its own dispatcher in and then restores the
    // default one: take the place again whenever the program is idle.
    if (m_window)
        m_window->Bind(wxEVT_IDLE, &CModalCloseWatch::OnIdle, this);
}

CModalCloseWatch::~CModalCloseWatch() {
    if (m_window)
        m_window->Unbind(wxEVT_IDLE, &CModalCloseWatch::OnIdle, this);
    static auto set = Lookup<SetHandler>("gdk_event_handler_set");
    static auto mainDoEvent = Lookup<MainDoEvent>("gtk_main_do_event");
    if (set && mainDoEvent)
        set(reinterpret_cast<EventFunc>(mainDoEvent), nullptr, nullptr);
}

void CModalCloseWatch::Install() {
    static auto set = Lookup<SetHandler>("gdk_event_handler_set");
    static auto mainDoEvent = Lookup<MainDoEvent>("gtk_main_do_event");
    if (set && mainDoEvent)
        set(&Dispatch, this, nullptr);
}

void CModalCloseWatch::OnIdle(wxIdleEvent& event) {
    event.Skip();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop || !loop->IsYielding())
        Install();
}

bool CModalCloseWatch::IsCloseRequest(const void* event) const {
    const auto* head = static_cast<const GdkEventHead*>(event);
    if (head->type != kGdkDelete || !m_window || !m_window->GetHandle())
        return false;
    static auto getWindow = Lookup<GetWindow>("gtk_widget_get_window");
    return getWindow && head->window && head->window == getWindow(m_window->GetHandle());
}

void CModalCloseWatch::Notify() {
    if (m_window && m_onRequest)
        m_window->CallAfter([this] { m_onRequest(); });
}
