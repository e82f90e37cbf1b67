// The settings panels the wizard shares with the server configuration dialog
// (name, password, time, code page, network). The application hands the
// wizard a factory that builds them, so that this folder needs none of the
// configuration dialog's headers.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

class wxWindow;
namespace px {
struct WIZARD_SETUP_PLAN;
struct WizardPrefill;
class Vide_VID_Dll;
}  // namespace px

struct WizardSharedPanel {
    wxWindow* window = nullptr;  // child of the page; null when it could not be built
    std::function<void()> init;  // fills the controls (once)
    // Checks the inputs (showing the panel's own message) and writes the
    // plan fields; false keeps the page.
    std::function<bool(px::WIZARD_SETUP_PLAN* plan)> store;
};

// Builds the panel of a shared page id (ui: wizard/model/wizard_sequence.h)
// over `parent`, prefilled; an empty panel for other ids.
using WizardPanelFactory = std::function<WizardSharedPanel(
    int pageId, wxWindow* parent, px::Vide_VID_Dll* engine, const px::WIZARD_SETUP_PLAN& plan,
    const px::WizardPrefill& prefill)>;

// The translated name of a code page (empty when not offered), for the summary.
using CodePageNamer = std::function<wxString(int codePage)>;
