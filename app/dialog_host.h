// The dialogs the engine's main-window operations open, and the user
// interface the engine needs while a request waits (modal wait dialog, login
// prompt). One per main panel.
#pragma once

#include <memory>

#include "protocol/engine_ui.h"

namespace px {
class Vide_VID_Dll;
}

class CPelnixDialogHost : public px::IDialogHost {
public:
    enum Dialog { kDetailsDialog, kConfigDialog, kFirmwareDialog, kWizard, kMapShareDialog };

    CPelnixDialogHost();
    ~CPelnixDialogHost() override;

    // Gives the engine this host, the wait dialog and the login prompt.
    void Attach(px::Vide_VID_Dll* engine);
    // Whether the program has the dialog yet; commands whose dialog is missing
    // do nothing.
    bool HasDialog(Dialog which) const;

    int ShowConfigDialog(void* parent, const px::SERVER_NODE& node) override;
    void ShowDetailsDialog(void* parent, const std::vector<uint8_t>& reply,
                           const px::SERVER_NODE& node) override;
    int ShowFirmwareUpdateDialog(void* parent, const px::SERVER_NODE& node) override;
    int RunSetupWizard(void* parent, const px::SERVER_NODE& node, const std::string& title,
                       void* plan, bool* mapShare) override;
    int ShowMapShareDialog(const std::string& address, const std::string& serverName) override;

private:
    px::Vide_VID_Dll* m_engine = nullptr;
    std::unique_ptr<px::IWaitUi> m_waitUi;
    std::unique_ptr<px::ILoginPrompt> m_login;
};
