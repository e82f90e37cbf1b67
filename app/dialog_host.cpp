// Dialogs of the engine's main-window operations.
#include "app/dialog_host.h"

#include <wx/log.h>
#include <wx/window.h>

#include "config/config_dlg.h"
#include "ui/dialog_layout.h"
#include "ui/trace.h"
#include "details/detail_dlg.h"
#include "firmware/ui/update_firmware_dlg.h"
#include "ui/login_dlg.h"
#include "ui/services.h"
#include "ui/wait_dlg.h"
#include "protocol/engine.h"
#include "protocol/requests.h"
#include "shares/map_share_dlg.h"
#include "app/wizard_panels.h"
#include "wizard/wizard_dlg.h"

CPelnixDialogHost::CPelnixDialogHost()
    : m_waitUi(std::make_unique<WaitDialogUi>()), m_login(std::make_unique<LoginDialogPrompt>()) {}

CPelnixDialogHost::~CPelnixDialogHost() = default;

// Registers this host, its wait dialog and its login prompt with the engine. The raw engine
// pointer is kept only for the firmware dialog.
void CPelnixDialogHost::Attach(px::Vide_VID_Dll* engine) {
    m_engine = engine;
    engine->SetDialogHost(this);
    engine->SetWaitUi(m_waitUi.get());
    engine->SetLoginPrompt(m_login.get());
}

bool CPelnixDialogHost::HasDialog(Dialog which) const {
    // Every value of the Dialog enum is listed, so this returns true for each of them.
    return which == kDetailsDialog || which == kMapShareDialog || which == kConfigDialog ||
           which == kFirmwareDialog || which == kWizard;
}

bool CPelnixDialogHost::CanRunSetupWizard(const char* internalModel) const {
    // While the wizard dialog is present any model may run. Otherwise only models that are not
    // wizard models pass.
    return HasDialog(kWizard) || !px::IsWizardModel(internalModel);
}

int CPelnixDialogHost::ShowConfigDialog(void* parent, const px::SERVER_NODE& node) {
    // Before SetServices no dialog opens, and the engine receives a cancel.
    return m_services ? ShowServerConfigDialog(WindowOrTop(parent), *m_services, node)
                      : px::kDialogCancel;
}

void CPelnixDialogHost::ShowDetailsDialog(void* parent, const std::vector<uint8_t>& reply,
                                          const px::SERVER_NODE& node) {
    wxLogTrace(px::app::kTraceRequests, "details of %s: %zu bytes", node.MacText, reply.size());
    // Without services nothing is shown; the method returns nothing either way.
    if (m_services)
        ::ShowDetailsDialog(WindowOrTop(parent), *m_services, reply, node);
}

int CPelnixDialogHost::ShowFirmwareUpdateDialog(void* parent, const px::SERVER_NODE& node) {
    // Uses the engine kept by Attach rather than the services, so it does not depend on
    // SetServices.
    return ::ShowFirmwareUpdateDialog(WindowOrTop(parent), m_engine, node);
}

int CPelnixDialogHost::RunSetupWizard(void* parent, const px::SERVER_NODE& node,
                                      const std::string& title, px::WIZARD_SETUP_PLAN* plan,
                                      bool* mapShare) {
    // Cleared first so it reads false on every early return, including the one for missing
    // services.
    if (mapShare)
        *mapShare = false;
    if (!m_services)
        return px::kDialogCancel;
    // The title arrives as UTF-8 and is translated here. The wizard returns 1 for OK and a
    // negative value for failure; 0 or any other positive value is a cancel.
    const int done = RunQuickSetupWizard(WindowOrTop(parent), *m_services, node,
                                         wxGetTranslation(wxString::FromUTF8(title.c_str())),
                                         plan, MakeWizardPanelFactory(), MakeCodePageNamer(),
                                         mapShare);
    // A run that failed ends neither as OK nor as a cancel: the engine
    // reports it as a failure.
    return done == 1 ? px::kDialogOk : done < 0 ? px::kDialogFailed : px::kDialogCancel;
}

int CPelnixDialogHost::ShowMapShareDialog(const std::string& address,
                                          const std::string& serverName) {
    // Any result other than wxID_OK, a close included, is reported as a cancel.
    return ::ShowMapShareDialog(address, serverName) == wxID_OK ? px::kDialogOk
                                                                : px::kDialogCancel;
}
