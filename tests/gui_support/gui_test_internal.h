// Parts of the GUI test harness shared by its own files.
#pragma once

#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>

namespace px::guitest {

// Every modal dialog being shown, innermost last (registered at start-up).
class ModalTracker : public wxModalDialogHook {
public:
    static ModalTracker& Get();
    const std::vector<wxDialog*>& Stack() const { return m_stack; }
    using wxModalDialogHook::Register;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    ModalTracker() = default;
    std::vector<wxDialog*> m_stack;
};

struct HarnessState {
    static HarnessState& Get() {
        static HarnessState state;
        return state;
    }
    bool mergedLayouts = false;
};

}  // namespace px::guitest
