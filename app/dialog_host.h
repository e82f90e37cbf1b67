// The dialogs the engine's main-window operations open, and the user
// interface the engine needs while a request waits (modal wait dialog, login
// prompt). One per main panel.
#pragma once

#include <memory>

#include "protocol/engine_ui.h"

namespace px {
class Vide_VID_Dll;
}

struct PelnixServices;

class CPelnixDialogHost : public px::IDialogHost {
public:
    enum Dialog { kDetailsDialog, kConfigDialog, kFirmwareDialog, kWizard, kMapShareDialog };

    CPelnixDialogHost();
    ~CPelnixDialogHost() override;

    // Gives the engine this host, the wait dialog and the login prompt.
    void Attach(px::Vide_VID_Dll* engine);
    // The services the dialogs are given (set by their owner, CAppServices).
    void SetServices(PelnixServices* services) { m_services = services; }
    // Whether the program has the dialog yet; commands whose dialog is missing
    // do nothing.
    bool HasDialog(Dialog which) const;
    // Whether the setup-wizard command may run for a server of this internal
    // model: the wizard models need the program's wizard; the others open
    // their web setup.
    bool CanRunSetupWizard(const char* internalModel) const;

    int ShowConfigDialog(void* parent, const px::SERVER_NODE& node) override;
    void ShowDetailsDialog(void* parent, const std::vector<uint8_t>& reply,
                           const px::SERVER_NODE& node) override;
    int ShowFirmwareUpdateDialog(void* parent, const px::SERVER_NODE& node) override;
    int RunSetupWizard(void* parent, const px::SERVER_NODE& node, const std::string& title,
                       px::WIZARD_SETUP_PLAN* plan, bool* mapShare) override;
    int ShowMapShareDialog(const std::string& address, const std::string& serverName) override;

private:
    px::Vide_VID_Dll* m_engine = nullptr;
    std::unique_ptr<px::IWaitUi> m_waitUi;
    std::unique_ptr<px::ILoginPrompt> m_login;
    PelnixServices* m_services = nullptr;
};
