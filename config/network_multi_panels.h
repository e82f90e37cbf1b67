// The network pages of servers with several interfaces: the classic layout
// (interface mode and trunk grouping) and the interface-record layout (pair
// groups edited in the bonding dialog).
#pragma once

#include <functional>
#include <vector>

#include "config/config_page.h"
#include "config/model/record_network.h"
#include "config/model/several_network.h"

class CPageIPSettings;
class wxChoice;
class wxNotebook;
class wxRadioButton;

// The DNS texts both pages share: digits and "." only; leaving one with an
// invalid text shows the stored address again.
class DnsFields {
public:
    void Attach(wxWindow* page, px::Address4* dns1, px::Address4* dns2,
                const std::function<void()>& changed);
    void Show();
    wxTextCtrl* Field(int i) const { return m_fields[i]; }
    std::string Text(int i) const;

private:
    wxTextCtrl* m_fields[2] = {};
    px::Address4* m_values[2] = {};
};

class CWizardNetworkExPanel : public CConfigPage {
public:
    explicit CWizardNetworkExPanel(wxWindow* parent);
    px::SeveralNetworkModel& Model() { return m_model; }
    void FillControls() override;
    bool ValidatePage(bool quiet) override;
    int Apply() override;

private:
    void ModeUpdate();
    px::SeveralNetworkModel m_model;
    CPageIPSettings* m_pages[px::SeveralNetworkModel::kSlots] = {};
    wxNotebook* m_tabs = nullptr;
    wxChoice* m_mode = nullptr;
    wxChoice* m_trunking = nullptr;
    std::vector<int> m_modeCodes;
    DnsFields m_dns;
    px::KnownDns m_knownDns;  // not asked about again
};

class CWizardNetworkAd : public CConfigPage {
public:
    explicit CWizardNetworkAd(wxWindow* parent);
    px::RecordNetworkModel& Model() { return m_model; }
    void FillControls() override;
    bool ValidatePage(bool quiet) override;
    int Apply() override;

private:
    void LayoutTabs();
    void DnsChoice();
    void SelectGateway();
    void DnsModeUpdate();
    void OnBonding();
    px::RecordNetworkModel m_model;
    std::vector<px::RecordTab> m_tabModels;
    std::vector<CPageIPSettings*> m_pages;
    std::vector<int> m_gatewayCodes;
    wxNotebook* m_tabs = nullptr;
    wxChoice* m_gateway = nullptr;
    wxRadioButton* m_dnsAuto = nullptr;
    wxRadioButton* m_dnsGiven = nullptr;
    DnsFields m_dns;
    px::KnownDns m_knownDns;  // not asked about again
};
