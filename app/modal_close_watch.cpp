#include "app/modal_close_watch.h"

#include <dlfcn.h>

#include <wx/toplevel.h>

namespace {

// The toolkit's C interface, looked up at run time like the rest of the
// program's few native calls (no GTK headers at build time).
using FilterFn = int (*)(void* xevent, void* event, void* data);
using AddFilter = void (*)(void* window, FilterFn filter, void* data);
using GetWindow = void* (*)(void* widget);
using GetXid = unsigned long (*)(void* gdkWindow);
using GetAtom = unsigned long (*)(const char* name);

template <typename F>
F Lookup(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// The X11 client message as the window manager sends it (stable ABI).
struct XClientMessage {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long window;
    unsigned long messageType;
    int format;
    long data[5];
};
constexpr int kClientMessage = 33;
constexpr int kFilterContinue = 0;

int Filter(void* xevent, void*, void* data) {
    auto* watch = static_cast<CModalCloseWatch*>(data);
    if (xevent && watch->IsCloseRequest(xevent))
        watch->Notify();
    return kFilterContinue;  // the toolkit handles the event as always
}

}  // namespace

CModalCloseWatch::CModalCloseWatch(wxTopLevelWindow* window, std::function<void()> onRequest)
    : m_window(window), m_onRequest(std::move(onRequest)) {
    if (auto add = Lookup<AddFilter>("gdk_window_add_filter")) {
        add(nullptr, &Filter, this);
        m_installed = true;
    }
}

CModalCloseWatch::~CModalCloseWatch() {
    if (!m_installed)
        return;
    if (auto remove = Lookup<AddFilter>("gdk_window_remove_filter"))
        remove(nullptr, &Filter, this);
}

bool CModalCloseWatch::IsCloseRequest(const void* xevent) const {
    const auto* msg = static_cast<const XClientMessage*>(xevent);
    if (msg->type != kClientMessage || msg->format != 32 || !m_window)
        return false;
    static auto getWindow = Lookup<GetWindow>("gtk_widget_get_window");
    static auto getXid = Lookup<GetXid>("gdk_x11_window_get_xid");
    static auto getAtom = Lookup<GetAtom>("gdk_x11_get_xatom_by_name");
    if (!getWindow || !getXid || !getAtom)
        return false;
    void* gdkWindow = m_window->GetHandle() ? getWindow(m_window->GetHandle()) : nullptr;
    if (!gdkWindow || msg->window != getXid(gdkWindow))
        return false;
    return msg->messageType == getAtom("WM_PROTOCOLS") &&
           static_cast<unsigned long>(msg->data[0]) == getAtom("WM_DELETE_WINDOW");
}

void CModalCloseWatch::Notify() {
    if (m_window && m_onRequest)
        m_window->CallAfter([this] { m_onRequest(); });
}
