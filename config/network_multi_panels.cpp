/*
 * Binds the DNS text fields shared by the two several-interface network pages and implements those
 * pages. DnsFields links two text controls to two addresses held in the owning panel's model.
 * CWizardNetworkExPanel edits a SeveralNetworkModel through mode and trunking choices plus one
 * CPageIPSettings tab per interface slot. CWizardNetworkAd edits a RecordNetworkModel whose tabs,
 * gateway choice and DNS radios come from the model's tab list, which the bonding dialog can
 * regroup. Each panel expects FillControls after its model is loaded, and ValidatePage before
 * Apply; Apply sends the model through the engine and clears the modified mark only on success.
 */
#include "config/network_multi_panels.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "ui/dialog_layout.h"
#include "config/bonding_dlg.h"
#include "config/network_panel.h"
#include "protocol/engine.h"

namespace {
// Formats a tab or gateway label from the model's port text, for example "1+2" gives the
// translated "Ethernet 1+2".
wxString EthernetLabel(const std::string& numbers) {
    return FillTextFields(_("Ethernet %s"), {wxString(numbers)});
}
}  // namespace

// Looks both fields up by name; a missing field stays null, and Show, Text and the panels skip it.
// The pointers in dns1 and dns2 are kept, so they must stay valid while the fields exist. Each
// edit calls changed. On focus loss, a non-empty result from CorrectAddressText replaces the text.
// Focus is then handed back through CallAfter, after the focus change has finished, so the user
// stays on the corrected field. ChangeValue raises no text event, so the correction itself does
// not call changed.
void DnsFields::Attach(wxWindow* page, px::Address4* dns1, px::Address4* dns2,
                       const std::function<void()>& changed) {
    const char* names[] = {"IDC_TRM_DNS_1", "IDC_TRM_DNS_2"};
    m_values[0] = dns1, m_values[1] = dns2;
    for (int i = 0; i < 2; ++i) {
        wxTextCtrl* f = dynamic_cast<wxTextCtrl*>(page->FindWindow(names[i]));
        m_fields[i] = f;
        if (!f)
            continue;
        AcceptAddressChars(f);
        f->Bind(wxEVT_TEXT, [changed](wxCommandEvent&) { changed(); });
        f->Bind(wxEVT_KILL_FOCUS, [this, i](wxFocusEvent& e) {
            e.Skip();
            std::string fix = px::CorrectAddressText(Text(i), *m_values[i], true);
            if (!fix.empty()) {
                m_fields[i]->ChangeValue(fix);
                m_fields[i]->CallAfter([f = m_fields[i]] {
                    f->SetFocus();
                    f->SelectAll();
                });
            }
        });
    }
}

void DnsFields::Show() {
    for (int i = 0; i < 2; ++i)
        if (m_fields[i])
            m_fields[i]->ChangeValue(px::FormatAddress(*m_values[i]));
}

std::string DnsFields::Text(int i) const {
    return m_fields[i] ? ToEngineText(m_fields[i]->GetValue()) : std::string("0.0.0.0");
}

// ---- several interfaces ---------------------------------------------------------

CWizardNetworkExPanel::CWizardNetworkExPanel(wxWindow* parent)
    : CConfigPage(parent, "IDD_WIZARD_STEP_NETWORK_MULTILAN", _("Network Settings")) {
    m_tabs = Find<wxNotebook>("IDC_TAB");
    m_mode = Find<wxChoice>("IDC_NIC_MODE");
    m_trunking = Find<wxChoice>("IDC_NIC_TRUNKING_MODE");
    if (m_mode)
        m_mode->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            ModeUpdate();
            NotifyChanged();
        });
    if (m_trunking)
        m_trunking->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            int sel = m_trunking->GetSelection();
            if (sel != wxNOT_FOUND)
                m_model.interfaceMode = px::TrunkingModeEntries()[static_cast<size_t>(sel)].code;
            NotifyChanged();
        });
    m_dns.Attach(this, &m_model.dns1, &m_model.dns2, [this] { NotifyChanged(); });
    // Tab pages post this event to the panel. Events whose object is the panel itself are ignored,
    // and any other sender marks the panel changed.
    Bind(EVT_CONFIG_PAGE_CHANGED, [this](wxCommandEvent& e) {
        if (e.GetEventObject() != this)
            NotifyChanged();
    });
}

void CWizardNetworkExPanel::FillControls() {
    if (m_mode && m_trunking) {
        m_mode->Clear();
        m_trunking->Clear();
        m_modeCodes.clear();
        // With fewer than two interfaces both choices are disabled and the trunking list stays
        // empty. m_modeCodes is rebuilt beside the mode list so that index i of each refers to the
        // same entry.
        m_mode->Enable(m_model.interfaceCount >= 2);
        m_trunking->Enable(m_model.interfaceCount >= 2);
        for (const px::CodedEntry& e : m_model.ModeEntries()) {
            m_mode->Append(wxGetTranslation(e.label));
            m_modeCodes.push_back(e.code);
        }
        if (m_model.interfaceCount >= 2)
            for (const px::CodedEntry& e : px::TrunkingModeEntries())
                m_trunking->Append(wxGetTranslation(e.label));
        // A non-zero interface mode selects the stored trunking position and the mode whose code
        // matches InitialModeCode. If no code matches, the cleared choice keeps no selection, and
        // ModeUpdate then treats the mode as code 0.
        if (m_model.interfaceMode != 0) {
            m_trunking->SetSelection(m_model.TrunkingPosition());
            int code = m_model.InitialModeCode();
            for (size_t i = 0; i < m_modeCodes.size(); ++i)
                if (m_modeCodes[i] == code)
                    m_mode->SetSelection(static_cast<int>(i));
        } else {
            m_mode->SetSelection(m_modeCodes.empty() ? wxNOT_FOUND : 0);
            m_trunking->SetSelection(m_trunking->IsEmpty() ? wxNOT_FOUND : 0);
        }
    }
    // Each interface slot, up to kSlots, gets a page filled from a copy of its dhcp flag and
    // addresses. ValidatePage later copies the page values back into the same slot.
    for (int i = 0; i < m_model.interfaceCount && i < px::SeveralNetworkModel::kSlots; ++i) {
        auto* page = new CPageIPSettings(i, m_tabs ? static_cast<wxWindow*>(m_tabs) : this);
        const px::SnapshotInterface& f = m_model.interfaces[i];
        page->Model().dhcp = f.dhcp != 0;
        page->Model().address = f.address;
        page->Model().mask = f.mask;
        page->Model().gateway = f.gateway;
        page->FillControls();
        m_pages[i] = page;
    }
    m_dns.Show();
    // Records the loaded DNS pair as already known, so validation does not ask about it again.
    m_knownDns = {m_model.dns1, m_model.dns2};
    ModeUpdate();
    SetModified(false);
}

void CWizardNetworkExPanel::ModeUpdate() {
    // No mode selection counts as code 0, and no trunking selection as code 10. The model decides
    // from both whether the trunking controls are shown.
    int sel = m_mode ? m_mode->GetSelection() : wxNOT_FOUND;
    int code = sel == wxNOT_FOUND ? 0 : m_modeCodes[static_cast<size_t>(sel)];
    int tsel = m_trunking ? m_trunking->GetSelection() : wxNOT_FOUND;
    int trunkCode = tsel == wxNOT_FOUND ? 10 : px::TrunkingModeEntries()[static_cast<size_t>(tsel)].code;
    bool trunk = m_model.ModeUpdate(code, trunkCode);
    for (const char* name : {"IDC_TRUNKING_MODE_TITLE", "IDC_NIC_TRUNKING_MODE"})
        if (wxWindow* w = FindWindow(name))
            w->Show(trunk);
    if (!m_tabs)
        return;
    // RemovePage only detaches pages; they stay owned through m_pages. The tabs are then rebuilt
    // in label order: label i belongs to slot i, and an empty label hides that slot's page.
    while (m_tabs->GetPageCount() > 0)
        m_tabs->RemovePage(0);
    std::vector<std::string> labels = m_model.TabLabels();
    for (size_t i = 0; i < labels.size(); ++i) {
        CPageIPSettings* page = m_pages[i];
        if (!page)
            continue;
        if (labels[i].empty()) {
            page->Hide();
            continue;
        }
        m_tabs->AddPage(page, EthernetLabel(labels[i]));
        page->Show();
        // Registers the panel again as listener, so edits on a re-added page mark it.
        page->SetListener(this, EVT_CONFIG_PAGE_CHANGED);
    }
    Layout();
}

bool CWizardNetworkExPanel::ValidatePage(bool quiet) {
    CheckUi ui(this);
    // Checks the DNS texts first. A non-negative result is the index of the bad field. The call is
    // given the model's DNS addresses and m_knownDns to update.
    int bad = px::CheckDnsTexts(m_dns.Text(0), m_dns.Text(1), true, quiet, true, &ui,
                                &m_model.dns1, &m_model.dns2, &m_knownDns);
    if (bad >= 0) {
        FocusAndSelect(m_dns.Field(bad));
        return false;
    }
    // Only slots that are currently tabs are checked. Hidden slots keep the interface values they
    // already had. The first failing page is brought to front with its field selected.
    for (int i = 0; i < px::SeveralNetworkModel::kSlots; ++i) {
        CPageIPSettings* page = m_pages[i];
        int tab = page && m_tabs ? m_tabs->FindPage(page) : wxNOT_FOUND;
        if (tab == wxNOT_FOUND)
            continue;
        if (wxTextCtrl* field = page->ValidatePage(quiet)) {
            m_tabs->SetSelection(static_cast<size_t>(tab));
            FocusAndSelect(field);
            return false;
        }
        // The page values reach the model only here; Apply sends m_model as it stands.
        px::SnapshotInterface& f = m_model.interfaces[i];
        f.dhcp = page->Model().dhcp ? 1 : 0;
        f.address = page->Model().address;
        f.mask = page->Model().mask;
        f.gateway = page->Model().gateway;
    }
    return true;
}

int CWizardNetworkExPanel::Apply() {
    // Without an engine the result is RC_NO_ENDPOINT. On any failure the panel stays modified and
    // its known DNS pair is unchanged.
    int rc = m_engine ? m_engine->SetNetwork(m_serverKey.c_str(), m_model.Form(), nullptr)
                      : px::RC_NO_ENDPOINT;
    if (rc == px::RC_OK) {
        m_knownDns = {m_model.dns1, m_model.dns2};
        SetModified(false);
    }
    return rc;
}

// ---- interface records --------------------------------------------------------------

CWizardNetworkAd::CWizardNetworkAd(wxWindow* parent)
    : CConfigPage(parent, "IDD_WIZARD_STEP_NETWORK_MULTILAN_AD", _("Network Settings")) {
    m_tabs = Find<wxNotebook>("IDC_TAB_AD");
    m_gateway = Find<wxChoice>("IDC_DEFAULT_GATEWAY");
    m_dnsAuto = Find<wxRadioButton>("IDC_TRM_DISKINIT_SINGLE1");
    m_dnsGiven = Find<wxRadioButton>("IDC_TRM_DISKINIT_RAID01");
    if (wxWindow* b = FindWindow("IDC_BUTTON_SETTINGS_NETWORK_LAN"))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBonding(); });
    for (wxRadioButton* r : {m_dnsAuto, m_dnsGiven})
        if (r)
            r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
                DnsModeUpdate();
                NotifyChanged();
            });
    if (m_gateway)
        m_gateway->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { NotifyChanged(); });
    m_dns.Attach(this, &m_model.dns1, &m_model.dns2, [this] { NotifyChanged(); });
    // Changes on a tab's page mark the panel.
    Bind(EVT_CONFIG_PAGE_CHANGED, [this](wxCommandEvent& e) {
        if (e.GetEventObject() != this)
            NotifyChanged();
    });
}

// Rebuilds everything from m_model.LayoutTabs(). DeleteAllPages destroys the old pages. Afterwards
// m_tabModels, m_pages, m_gatewayCodes and the gateway choice's items are parallel: index i of
// each refers to the same tab.
void CWizardNetworkAd::LayoutTabs() {
    if (m_gateway)
        m_gateway->Clear();
    m_gatewayCodes.clear();
    if (m_tabs)
        m_tabs->DeleteAllPages();
    m_pages.clear();
    m_tabModels = m_model.LayoutTabs();
    for (const px::RecordTab& t : m_tabModels) {
        wxString label = EthernetLabel(t.label);
        auto* page = new CPageIPSettings(t.page.index, m_tabs ? static_cast<wxWindow*>(m_tabs) : this);
        page->Model() = t.page;
        page->FillControls();
        page->SetListener(this, EVT_CONFIG_PAGE_CHANGED);
        if (m_tabs)
            m_tabs->AddPage(page, label);
        m_pages.push_back(page);
        if (m_gateway)
            m_gateway->Append(label);
        m_gatewayCodes.push_back(t.gatewayCode);
    }
}

// Defaults to the first tab. Every tab whose code equals gatewayInterface is selected in turn, so
// the last match wins.
void CWizardNetworkAd::SelectGateway() {
    if (!m_gateway || m_gateway->IsEmpty())
        return;
    m_gateway->SetSelection(0);
    for (size_t i = 0; i < m_gatewayCodes.size(); ++i)
        if (m_gatewayCodes[i] == m_model.gatewayInterface)
            m_gateway->SetSelection(static_cast<int>(i));
}

void CWizardNetworkAd::DnsChoice() {
    if (!m_dnsAuto || !m_dnsGiven)
        return;
    // When AllFixed holds for the tab models, automatic DNS is disabled, the manual radio is
    // forced on and both DNS fields are enabled. Otherwise only the automatic radio is enabled
    // again, and the current choice is left as it is.
    if (px::RecordNetworkModel::AllFixed(m_tabModels)) {
        m_dnsAuto->Disable();
        m_dnsGiven->SetValue(true);
        for (int i = 0; i < 2; ++i)
            if (m_dns.Field(i))
                m_dns.Field(i)->Enable();
    } else {
        m_dnsAuto->Enable();
    }
}

void CWizardNetworkAd::DnsModeUpdate() {
    // dnsMode is 1 for automatic and 0 for manual. A missing automatic radio counts as manual, and
    // the DNS fields are enabled only in the manual case.
    bool automatic = m_dnsAuto && m_dnsAuto->GetValue();
    m_model.dnsMode = automatic ? 1 : 0;
    for (int i = 0; i < 2; ++i)
        if (m_dns.Field(i))
            m_dns.Field(i)->Enable(!automatic);
}

void CWizardNetworkAd::FillControls() {
    // Groups are derived before the tabs are laid out. The gateway choice and DNS availability
    // depend on those tabs. The stored dnsMode then sets the radio, and DnsModeUpdate brings the
    // fields and model into line with it.
    m_model.DeriveGroups();
    LayoutTabs();
    SelectGateway();
    DnsChoice();
    m_dns.Show();
    m_knownDns = {m_model.dns1, m_model.dns2};
    if (m_dnsAuto && m_dnsGiven)
        (m_model.dnsMode != 0 ? m_dnsAuto : m_dnsGiven)->SetValue(true);
    DnsModeUpdate();
    SetModified(false);
}

void CWizardNetworkAd::OnBonding() {
    m_model.DeriveGroups();
    // The dialog edits pairGroups and groupModes in place through pointers. The copies taken here
    // let a cancel restore both vectors exactly.
    std::vector<int> pairs = m_model.pairGroups, modes = m_model.groupModes;
    CNetworkInterfaceBondingSetupDlg dialog(static_cast<unsigned>(m_model.portCount),
                                            &m_model.pairGroups, &m_model.groupModes);
    if (dialog.ShowModal() == CNetworkInterfaceBondingSetupDlg::kResultOk) {
        // After OK the tabs, DNS availability and gateway selection are rebuilt for the new
        // grouping, and the panel is marked changed.
        LayoutTabs();
        DnsChoice();
        SelectGateway();
        NotifyChanged();
    } else {
        m_model.pairGroups = pairs;
        m_model.groupModes = modes;
    }
}

bool CWizardNetworkAd::ValidatePage(bool quiet) {
    // An unmodified page is accepted without any checks.
    if (!IsModified())
        return true;
    // Pages are checked in tab order; the first failure selects its tab and field. Each page that
    // passes updates its tab model, which Form later reads.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (wxTextCtrl* field = m_pages[i]->ValidatePage(quiet)) {
            if (m_tabs)
                m_tabs->SetSelection(i);
            FocusAndSelect(field);
            return false;
        }
        m_tabModels[i].page = m_pages[i]->Model();
    }
    // Automatic DNS needs no server check.
    if (m_dnsAuto && m_dnsAuto->GetValue())
        return true;
    CheckUi ui(this);
    int bad = px::CheckDnsTexts(m_dns.Text(0), m_dns.Text(1), false, quiet, false, &ui,
                                &m_model.dns1, &m_model.dns2, &m_knownDns);
    if (bad >= 0) {
        FocusAndSelect(m_dns.Field(0));
        return false;
    }
    // The secondary server is sent as typed when it reads as an address.
    px::ParseAddressText(m_dns.Text(1), &m_model.dns2);
    return true;
}

int CWizardNetworkAd::Apply() {
    // The gateway code is taken from the choice at send time. Page values are copied again, so
    // Apply sends current values even when ValidatePage returned early for an unmodified page.
    int sel = m_gateway ? m_gateway->GetSelection() : wxNOT_FOUND;
    if (sel != wxNOT_FOUND)
        m_model.gatewayInterface = m_gatewayCodes[static_cast<size_t>(sel)];
    for (size_t i = 0; i < m_pages.size(); ++i)
        m_tabModels[i].page = m_pages[i]->Model();
    int rc = m_engine ? m_engine->SetNetwork(m_serverKey.c_str(), m_model.Form(m_tabModels), nullptr)
                      : px::RC_NO_ENDPOINT;
    if (rc == px::RC_OK) {
        m_knownDns = {m_model.dns1, m_model.dns2};
        SetModified(false);
    }
    return rc;
}
