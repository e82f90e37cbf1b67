// The settings panels the wizard shares with the server configuration dialog
// (name, password, time, code page, network). The application hands the
// wizard a factory that builds them, so that this folder needs none of the
// configuration dialog's headers.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

class IDialogPage;
class wxWindow;
namespace px {
struct WIZARD_SETUP_PLAN;
struct WizardPrefill;
class Vide_VID_Dll;
}  // namespace px

struct WizardSharedPanel {
    // A child of the wizard page; null when it could not be built. Its
    // controls are filled once, when the wizard is built.
    IDialogPage* page = nullptr;
    // Checks the page (showing its own messages) and writes the plan
    // fields; false keeps the wizard on the page.
    std::function<bool(px::WIZARD_SETUP_PLAN* plan)> store;
};

// Builds the panel of a shared page id (ui: wizard/model/wizard_sequence.h)
// over `parent`, prefilled; an empty panel for other ids.
using WizardPanelFactory = std::function<WizardSharedPanel(
    int pageId, wxWindow* parent, px::Vide_VID_Dll* engine, const px::WIZARD_SETUP_PLAN& plan,
    const px::WizardPrefill& prefill)>;

// The translated name of a code page (empty when not offered), for the summary.
using CodePageNamer = std::function<wxString(int codePage)>;
