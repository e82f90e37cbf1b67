/*
 * Implements the network page of a server with one interface, and the per-interface IP settings
 * page. CWizardNetworkPanel keeps five address fields, indexed like SingleNetworkModel's fields,
 * plus a DHCP radio pair and a DNS mode radio box. It corrects each field on focus loss, enables
 * fields from the model's dhcp and dnsMode, and writes the model's normalised texts back during
 * ValidatePage. CPageIPSettings is loaded from an XRC layout and holds three address fields for
 * one interface. It reports each edit by posting an event to the listener given through
 * SetListener; the several-interface panels use it as a tab page.
 */
#include "config/network_panel.h"

#include <cstdlib>

#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"
#include "ui/message_box.h"
#include "protocol/engine.h"

namespace {
// The order must match the SingleNetworkModel field indices, since m_fields[f] is addressed with
// kAddress through kDns2.
const char* const kSingleFields[] = {"IDC_TRM_IPADDRESS", "IDC_TRM_SUBNETMASK", "IDC_TRM_GATEWAY",
                                     "IDC_TRM_DNS_1", "IDC_TRM_DNS_2"};
}

CWizardNetworkPanel::CWizardNetworkPanel(wxWindow* parent)
    : CConfigPage(parent, "IDD_WIZARD_STEP_NETWORK", _("Network Settings")) {
    m_dhcp = Find<wxRadioButton>("IDC_TRM_BY_DHCP");
    m_fixed = Find<wxRadioButton>("IDC_TRM_BY_FIXED_IP");
    m_dnsBox = Find<wxRadioBox>("IDC_CONTROLS_RADIOBOX");
    for (int f = 0; f < px::SingleNetworkModel::kFieldCount; ++f) {
        m_fields[f] = Find<wxTextCtrl>(kSingleFields[f]);
        if (!m_fields[f])
            continue;
        AcceptAddressChars(m_fields[f]);
        m_fields[f]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { NotifyChanged(); });
        m_fields[f]->Bind(wxEVT_KILL_FOCUS, [this, f](wxFocusEvent& e) {
            e.Skip();
            CorrectField(f);
        });
    }
    for (wxRadioButton* r : {m_dhcp, m_fixed})
        if (r)
            r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnDhcpChosen(); });
    if (m_dnsBox)
        m_dnsBox->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { OnDnsModeChosen(); });
}

void CWizardNetworkPanel::CorrectField(int f) {
    if (!m_fields[f])
        return;
    // The model returns replacement text when the typed text needs correcting, or an empty string
    // to leave the field as it is.
    std::string fix = m_model.Correct(f, ToEngineText(m_fields[f]->GetValue()));
    if (!fix.empty())
        m_fields[f]->ChangeValue(fix);
}

void CWizardNetworkPanel::UpdateFields() {
    // Address, mask and gateway are editable only for a fixed address (dhcp 0). The DNS fields are
    // editable only for manual DNS (dnsMode 0).
    bool fixed = m_model.dhcp == 0;
    for (int f = px::SingleNetworkModel::kAddress; f <= px::SingleNetworkModel::kGateway; ++f)
        if (m_fields[f])
            m_fields[f]->Enable(fixed);
    for (int f = px::SingleNetworkModel::kDns1; f <= px::SingleNetworkModel::kDns2; ++f)
        if (m_fields[f])
            m_fields[f]->Enable(m_model.dnsMode == 0);
}

void CWizardNetworkPanel::FillControls() {
    if (m_dhcp && m_fixed)
        (m_model.dhcp ? m_dhcp : m_fixed)->SetValue(true);
    for (int f = 0; f < px::SingleNetworkModel::kFieldCount; ++f)
        if (m_fields[f])
            m_fields[f]->ChangeValue(px::FormatAddress(m_model.values[f]));
    // The configuration dialog asks only about DNS servers the user changed.
    if (!IsWizardMode())
        m_model.RememberDns();
    // Depends on the firmware text given through SetFirmwareVersion, which must therefore be set
    // before FillControls.
    m_dnsShown = px::ShowsDnsChoice(m_firmware);
    if (!m_dnsShown) {
        for (const char* name : {"IDC_CONTROLS_RADIOBOX", "IDC_STATIC_DNS_1", "IDC_STATIC_DNS_2",
                                 "IDC_TRM_DNS_1", "IDC_TRM_DNS_2"})
            if (wxWindow* w = FindWindow(name))
                w->Hide();
    } else if (m_dnsBox && m_dnsBox->GetCount() >= 2) {
        m_dnsBox->SetString(0, _("Obtain DNS server address automatically:"));
        m_dnsBox->SetString(1, _("Use the following DNS server address:"));
        // Item 0 of the box means automatic, so dnsMode 1 selects item 0 and dnsMode 0 selects
        // item 1. OnDnsModeChosen uses the same inverse mapping.
        m_dnsBox->SetSelection(m_model.dnsMode == 1 ? 0 : 1);
    }
    UpdateFields();
    SetModified(false);
}

void CWizardNetworkPanel::OnDhcpChosen() {
    m_model.dhcp = m_dhcp && m_dhcp->GetValue() ? 1 : 0;
    UpdateFields();
    NotifyChanged();
}

void CWizardNetworkPanel::OnDnsModeChosen() {
    m_model.dnsMode = m_dnsBox && m_dnsBox->GetSelection() == 0 ? 1 : 0;
    UpdateFields();
    // The DNS servers are part of what Apply sends.
    NotifyChanged();
}

bool CWizardNetworkPanel::ValidatePage(bool quiet) {
    std::string texts[px::SingleNetworkModel::kFieldCount];
    for (int f = 0; f < px::SingleNetworkModel::kFieldCount; ++f)
        texts[f] = m_fields[f] ? ToEngineText(m_fields[f]->GetValue()) : std::string("0.0.0.0");
    CheckUi ui(this);
    int focus = -1;
    // DNS fields that are not shown are not asked about.
    bool ok = m_model.Check(m_dhcp && m_dhcp->GetValue(), texts, quiet || !m_dnsShown, &ui, &focus);
    for (int f = 0; f < px::SingleNetworkModel::kFieldCount; ++f)
        if (m_fields[f] && m_fields[f]->GetValue() != FromEngineText(texts[f]))
            m_fields[f]->ChangeValue(FromEngineText(texts[f]));
    if (!ok && focus >= 0)
        FocusAndSelect(m_fields[focus]);
    return ok;
}

int CWizardNetworkPanel::Apply() {
    // Each field is run through the model's correction before the model is sent.
    for (int f = 0; f < px::SingleNetworkModel::kFieldCount; ++f)
        CorrectField(f);
    int rc = m_engine ? m_engine->SetNetwork(m_serverKey.c_str(), m_model.Form(), nullptr)
                      : px::RC_NO_ENDPOINT;
    if (rc == px::RC_OK) {
        if (!IsWizardMode())
            m_model.RememberDns();
        SetModified(false);
    }
    return rc;
}

// ---- CPageIPSettings ------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(CPageIPSettings, wxPanel);

CPageIPSettings::CPageIPSettings() { Reset(); }

CPageIPSettings::CPageIPSettings(int index, wxWindow* parent) { Create(index, parent); }

// The index survives Reset. If the layout cannot be loaded, a plain empty panel is created instead
// and its result returned. All control pointers then stay null, and every method skips them.
bool CPageIPSettings::Create(int index, wxWindow* parent) {
    Reset();
    m_model.index = index;
    if (!wxXmlResource::Get()->LoadPanel(this, parent, "IDD_PAGE_NETWORK_SETTINGS")) {
        ShowMissingLayoutMessage();
        return wxPanel::Create(parent);
    }
    NameControlsByLabels(this);
    m_dhcp = dynamic_cast<wxRadioButton*>(FindWindow("IDC_TRM_BY_DHCP"));
    m_fixed = dynamic_cast<wxRadioButton*>(FindWindow("IDC_TRM_BY_FIXED_IP"));
    const char* fields[] = {"IDC_TRM_IPADDRESS", "IDC_TRM_SUBNETMASK", "IDC_TRM_GATEWAY"};
    const char* labels[] = {"IDC_STATIC_IP", "IDC_STATIC_MASK", "IDC_STATIC_GATEWAY"};
    for (int f = 0; f < 3; ++f) {
        m_fields[f] = dynamic_cast<wxTextCtrl*>(FindWindow(fields[f]));
        m_labels[f] = FindWindow(labels[f]);
        if (!m_fields[f])
            continue;
        m_fields[f]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { MarkModified(); });
        m_fields[f]->Bind(wxEVT_KILL_FOCUS, [this, f](wxFocusEvent& e) {
            e.Skip();
            // Like DnsFields but without handing focus back: the corrected text is only selected.
            std::string fix = px::CorrectAddressText(ToEngineText(m_fields[f]->GetValue()),
                                                     m_model.Stored(f), false);
            if (!fix.empty()) {
                m_fields[f]->ChangeValue(fix);
                m_fields[f]->SelectAll();
            }
        });
    }
    for (wxRadioButton* r : {m_dhcp, m_fixed})
        if (r)
            r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
                RefreshStates();
                MarkModified();
            });
    return true;
}

void CPageIPSettings::Reset() {
    int index = m_model.index;
    // Reset clears the model to its defaults but keeps the index, so a page keeps its slot.
    m_model = px::IpSettingsModel();
    m_model.index = index;
    m_modified = false;
}

void CPageIPSettings::FillControls() {
    if (m_dhcp && m_fixed)
        (m_model.dhcp ? m_dhcp : m_fixed)->SetValue(true);
    const px::Address4* values[] = {&m_model.address, &m_model.mask, &m_model.gateway};
    for (int f = 0; f < 3; ++f) {
        if (!m_fields[f])
            continue;
        AcceptAddressChars(m_fields[f]);
        m_fields[f]->ChangeValue(px::FormatAddress(*values[f]));
    }
    RefreshStates();
    m_modified = false;
}

void CPageIPSettings::RefreshStates() {
    // The DHCP radio is read back into the model before the enable states are computed from it.
    if (m_dhcp)
        m_model.dhcp = m_dhcp->GetValue();
    for (wxRadioButton* r : {m_dhcp, m_fixed})
        if (r)
            r->Enable(m_model.RadiosEnabled());
    for (int f = 0; f < 3; ++f) {
        if (m_fields[f])
            m_fields[f]->Enable(m_model.FieldsEnabled());
        if (m_labels[f])
            m_labels[f]->Enable(m_model.FieldsEnabled());
    }
}

// Stores the flag in the model instead of enabling the panel itself, then recomputes the radio and
// field states. The return value is the stored flag.
bool CPageIPSettings::Enable(bool enable) {
    m_model.enabled = enable;
    RefreshStates();
    return m_model.enabled;
}

void CPageIPSettings::MarkModified() {
    m_modified = true;
    // Posts a change notice of type m_type to the listener; the several-interface panels listen
    // for EVT_CONFIG_PAGE_CHANGED.
    PostPageChange(m_listener, m_type, this);
}

wxTextCtrl* CPageIPSettings::ValidatePage(bool) {
    std::string texts[3];
    for (int f = 0; f < 3; ++f)
        texts[f] = m_fields[f] ? ToEngineText(m_fields[f]->GetValue()) : std::string();
    const char* message = nullptr;
    // Validate returns a field index, or kNone when all three texts pass. A missing field is
    // checked as an empty text.
    auto field = m_model.Validate(m_dhcp && m_dhcp->GetValue(), texts, &message);
    if (field == px::IpSettingsModel::kNone)
        return nullptr;
    // Messages are always shown here, whatever the caller asked.
    ShowMessageBox(wxGetTranslation(message), _("Error"), wxOK, this);
    return m_fields[field];
}

void CPageIPSettings::ReadAddresses(uint8_t address[4], uint8_t mask[4], uint8_t gateway[4]) const {
    uint8_t* out[] = {address, mask, gateway};
    for (int f = 0; f < 3; ++f) {
        if (!m_fields[f])
            continue;
        // Splits on "." and reads at most four parts. Bytes with no part are left untouched, and
        // atoi values are truncated to a byte. For example "10.0.300" writes 10, 0, 44 and leaves
        // the fourth byte as it was.
        wxStringTokenizer parts(m_fields[f]->GetValue(), ".");
        for (int i = 0; i < 4 && parts.HasMoreTokens(); ++i)
            out[f][i] = static_cast<uint8_t>(atoi(parts.GetNextToken().mb_str()));
    }
}
