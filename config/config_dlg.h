// The server configuration dialog: one tab per settings page, Apply, OK and
// Cancel, and the restart question after a network change.
#pragma once

#include <string>

#include "ui/dialog_base.h"

#include "config/model/config_controller.h"
#include "config/model/config_snapshot.h"

namespace px {
class Vide_VID_Dll;
struct SERVER_NODE;
}  // namespace px
class CConfigPagePanel;
class wxButton;
class wxNotebook;

class CDlgConfigProperty : public CPelnixDialog, private px::IConfigDialogUi {
public:
    CDlgConfigProperty(wxWindow* parent, px::Vide_VID_Dll* engine);
    ~CDlgConfigProperty() override;

    // Inputs, set before the dialog is shown.
    std::string m_serverName, m_serverKey, m_modelName, m_adminUser, m_firmwareVersion;

    // Apply and OK as the buttons run them; true when everything was applied.
    bool Apply();
    bool Ok();
    // The page of a kind (null when the dialog has none).
    CConfigPagePanel* Page(px::ConfigPageKind kind) const {
        return m_pages[static_cast<int>(kind)];
    }
    const px::ConfigSnapshot& Snapshot() const { return m_snapshot; }
    wxNotebook* Notebook() const { return m_tabs; }
    wxButton* ApplyButton() const { return m_apply; }
    // Reads the snapshot and builds the pages (done by the dialog's
    // initialisation; tests may call it before showing).
    void BuildPages();

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnPageChanged(wxCommandEvent& event);
    CConfigPagePanel* Add(px::ConfigPageKind kind, CConfigPagePanel* page);
    // IConfigDialogUi
    void EnableDialog(bool enable) override;
    void EnableApply(bool enable) override;
    void SelectPage(px::ConfigPageKind kind) override;
    void ReportApplyFailure(px::ConfigPageKind kind, int result) override;
    bool AskRestart() override;
    void Pause(int ms) override;
    int RestartServer(int waitMs) override;
    void ReportRestartFailure(int result) override;
    void EndDialog() override;

    px::Vide_VID_Dll* m_engine;
    px::ConfigSnapshot m_snapshot;
    px::ConfigApplyController m_controller;
    CConfigPagePanel* m_pages[static_cast<int>(px::ConfigPageKind::Count)] = {};
    wxNotebook* m_tabs = nullptr;
    wxButton* m_apply = nullptr;
    bool m_built = false;
};

// Shows the configuration dialog for a server whose login and configuration
// read succeeded; the dialog is the engine's wait-dialog parent while shown.
// Yields px::kDialogOk (always, as the dialog ends with OK).
int ShowServerConfigDialog(wxWindow* parent, px::Vide_VID_Dll* engine, const px::SERVER_NODE& node);
