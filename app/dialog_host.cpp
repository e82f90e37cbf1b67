// Dialogs of the engine's main-window operations.
#include "app/dialog_host.h"

#include <wx/log.h>
#include <wx/window.h>

#include "ui/dialog_layout.h"
#include "ui/trace.h"
#include "details/detail_dlg.h"
#include "firmware/ui/update_firmware_dlg.h"
#include "ui/login_dlg.h"
#include "ui/wait_dlg.h"
#include "protocol/engine.h"

CPelnixDialogHost::CPelnixDialogHost()
    : m_waitUi(std::make_unique<WaitDialogUi>()), m_login(std::make_unique<LoginDialogPrompt>()) {}

CPelnixDialogHost::~CPelnixDialogHost() = default;

void CPelnixDialogHost::Attach(px::Vide_VID_Dll* engine) {
    m_engine = engine;
    engine->SetDialogHost(this);
    engine->SetWaitUi(m_waitUi.get());
    engine->SetLoginPrompt(m_login.get());
}

bool CPelnixDialogHost::HasDialog(Dialog which) const {
    // The configuration dialog, the setup wizard and the map-share dialog are
    // not part of the program yet.
    return which == kDetailsDialog || which == kFirmwareDialog;
}

int CPelnixDialogHost::ShowConfigDialog(void*, const px::SERVER_NODE&) {
    return px::kDialogCancel;
}

void CPelnixDialogHost::ShowDetailsDialog(void* parent, const std::vector<uint8_t>& reply,
                                          const px::SERVER_NODE& node) {
    wxLogTrace(px::app::kTraceRequests, "details of %s: %zu bytes", node.MacText, reply.size());
    CDunmoorFindSrvDetailDlg dialog(WindowOrTop(parent));
    dialog.SetDetails(
        reply.data(), reply.size(), FromEngineText(node.ServerName),
        node.CloudDeviceName[0] ? FromEngineText(node.CloudDeviceName) : wxString("--"));
    dialog.ShowModal();
}

int CPelnixDialogHost::ShowFirmwareUpdateDialog(void* parent, const px::SERVER_NODE& node) {
    return ::ShowFirmwareUpdateDialog(WindowOrTop(parent), m_engine, node);
}

int CPelnixDialogHost::RunSetupWizard(void*, const px::SERVER_NODE&, const std::string&, void*,
                                      bool* mapShare) {
    if (mapShare)
        *mapShare = false;
    return px::kDialogCancel;
}

int CPelnixDialogHost::ShowMapShareDialog(const std::string&, const std::string&) {
    return px::kDialogCancel;
}
