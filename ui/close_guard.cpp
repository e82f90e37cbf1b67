/*
 * Keeps one shared list of close guards in registration order: the newest counts as innermost, and
 * a window is a guard only while listed.
 */
#include "ui/close_guard.h"

#include <algorithm>
#include <vector>

#include <wx/window.h>

namespace {

std::vector<ICloseGuard*>& Guards() {
    static std::vector<ICloseGuard*> guards;
    return guards;
}

}  // namespace

void RegisterCloseGuard(ICloseGuard* guard) {
    if (guard)
        Guards().push_back(guard);
}

void UnregisterCloseGuard(ICloseGuard* guard) {
    auto& guards = Guards();
    // Drops every copy, so a guard registered twice goes with one call; an unknown one is ignored.
    guards.erase(std::remove(guards.begin(), guards.end(), guard), guards.end());
}

ICloseGuard* InnermostCloseGuard() {
    return Guards().empty() ? nullptr : Guards().back();
}

ICloseGuard* CloseGuardOf(wxWindow* window) {
    auto* guard = dynamic_cast<ICloseGuard*>(window);
    const auto& guards = Guards();
    return guard && std::find(guards.begin(), guards.end(), guard) != guards.end() ? guard
                                                                                    : nullptr;
}
