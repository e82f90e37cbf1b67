// The network page of a server with one interface, and the IP settings page
// that the several-interface pages place on their tabs.
#pragma once

#include "config/config_page.h"
#include "config/model/network_rules.h"

class wxRadioBox;
class wxRadioButton;

class CWizardNetworkPanel : public CConfigPage {
public:
    explicit CWizardNetworkPanel(wxWindow* parent);
    void SetFirmwareVersion(const std::string& v) { m_firmware = v; }
    px::SingleNetworkModel& Model() { return m_model; }
    void FillControls() override;
    bool ValidatePage(bool quiet) override;
    int Apply() override;

private:
    void OnDhcpChosen();
    void OnDnsModeChosen();
    void CorrectField(int field);
    void UpdateFields();
    std::string m_firmware;
    px::SingleNetworkModel m_model;
    bool m_dnsShown = true;
    wxRadioButton* m_dhcp = nullptr;
    wxRadioButton* m_fixed = nullptr;
    wxRadioBox* m_dnsBox = nullptr;
    wxTextCtrl* m_fields[px::SingleNetworkModel::kFieldCount] = {};
};

// Address settings of one interface or trunk (layout IDD_PAGE_NETWORK_SETTINGS).
class CPageIPSettings : public wxPanel {
public:
    CPageIPSettings();  // created by name: index -1, no parent
    CPageIPSettings(int index, wxWindow* parent);
    bool Create(int index, wxWindow* parent);

    void Reset();
    px::IpSettingsModel& Model() { return m_model; }
    void FillControls();
    bool Enable(bool enable = true) override;
    // Shows the message of a failing field and yields it; null when acceptable.
    wxTextCtrl* ValidatePage(bool quiet);
    // The three fields parsed without any check.
    void ReadAddresses(uint8_t address[4], uint8_t mask[4], uint8_t gateway[4]) const;
    void SetListener(wxEvtHandler* listener, wxEventType type) {
        m_listener = listener, m_type = type;
    }
    bool IsModified() const { return m_modified; }

private:
    void RefreshStates();
    void MarkModified();
    px::IpSettingsModel m_model;
    bool m_modified = false;
    wxEvtHandler* m_listener = nullptr;
    wxEventType m_type = 0;
    wxRadioButton* m_dhcp = nullptr;
    wxRadioButton* m_fixed = nullptr;
    wxTextCtrl* m_fields[3] = {};
    wxWindow* m_labels[3] = {};

    wxDECLARE_DYNAMIC_CLASS(CPageIPSettings);
};
