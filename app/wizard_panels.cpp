// The wizard pages that reuse the configuration dialog's panels: each panel
// is prefilled from the wizard's reading of the server and, when its own
// check passes, writes its values into the plan.
#include "app/wizard_panels.h"

#include "config/language_time_panels.h"
#include "config/name_password_panels.h"
#include "config/network_panel.h"
#include "protocol/wizard_plan.h"
#include "wizard/model/wizard_prefill.h"
#include "wizard/model/wizard_sequence.h"

namespace {

// Reads `s` as UTF-8; c_str() means the text ends at the first embedded NUL.
wxString FromUtf8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// Gives every panel the server key, the engine and wizard mode before any prefill; returns the
// same pointer so creation and setup fit in one expression.
template <typename Panel>
Panel* Prepare(Panel* panel, px::Vide_VID_Dll* engine, const px::WIZARD_SETUP_PLAN& plan) {
    panel->SetServerKey(plan.MacText);
    panel->SetEngine(engine);
    panel->SetWizardMode(true);
    return panel;
}

// An absent value leaves the destination as it was, so the model keeps its own default for that
// field.
void CopyAddress(const std::optional<std::array<uint8_t, 4>>& from, px::Address4* to) {
    if (from)
        std::copy(from->begin(), from->end(), to->begin());
}

// Each builder returns the panel and a closure that writes the panel's values into a plan. The
// closure captures the raw panel pointer, so it may only run while the panel exists.
WizardSharedPanel NamePanel(wxWindow* parent, px::Vide_VID_Dll* engine,
                            const px::WIZARD_SETUP_PLAN& plan, const px::WizardPrefill& p) {
    auto* panel = Prepare(new CWizardServerNamePanel(parent), engine, plan);
    // Prefilled only when the reading found a name; otherwise the panel keeps its own value.
    if (p.serverName)
        panel->SetServerName(FromUtf8(*p.serverName));
    return {panel,
            [panel](px::WIZARD_SETUP_PLAN* out) {
                // The full check (false): on failure the closure returns false before touching the
                // plan.
                if (!panel->ValidatePage(false))
                    return false;
                px::SetPlanText(out->NewServerName, panel->GetServerName().utf8_string());
                return true;
            }};
}

WizardSharedPanel PasswordPanel(wxWindow* parent, px::Vide_VID_Dll* engine,
                                const px::WIZARD_SETUP_PLAN& plan, const px::WizardPrefill& p) {
    auto* panel = Prepare(new CWizardPasswordPanel(parent), engine, plan);
    // Unlike the other fields, the admin user is always set: to an empty text when the reading had
    // none.
    panel->SetAdminUser(FromUtf8(p.adminUser.value_or("")));
    return {panel,
            [panel](px::WIZARD_SETUP_PLAN* out) {
                if (!panel->ValidatePage(false))
                    return false;
                // 0 when the current password is kept; the new password's text is written either
                // way.
                out->SetNewPassword = panel->KeepsCurrentPassword() ? 0 : 1;
                px::SetPlanText(out->AdminUser, panel->GetAdminUser().utf8_string());
                px::SetPlanText(out->NewPassword, panel->GetNewPassword().utf8_string());
                return true;
            }};
}

WizardSharedPanel TimePanel(wxWindow* parent, px::Vide_VID_Dll* engine,
                            const px::WIZARD_SETUP_PLAN& plan, const px::WizardPrefill& p) {
    auto* panel = Prepare(new CWizardTimePanel(parent), engine, plan);
    panel->SetModelName(plan.ModelName);
    if (p.zoneText)
        panel->SetServerZoneText(*p.zoneText);
    // An empty time server counts as unknown and leaves the panel's value.
    if (p.timeServer && !p.timeServer->empty())
        panel->SetTimeServer(*p.timeServer);
    // Unchanged leaves the panel's mode as it is; any other mode sets whether the time server is
    // used.
    if (p.timeMode != px::WizardTimeMode::Unchanged)
        panel->SetTimeServerMode(p.timeMode == px::WizardTimeMode::TimeServer);
    const px::CivilSeconds now = px::LocalNow();
    // The server's clock is used only when it was read and the server is initialized. Otherwise
    // the clock starts at local now, read at now.
    if (p.serverClock && p.initialized)
        panel->SetServerClock(*p.serverClock, p.readAt);
    else
        panel->SetServerClock(now, now);
    return {panel,
            [panel](px::WIZARD_SETUP_PLAN* out) {
                if (!panel->ValidatePage(false))
                    return false;
                out->TimeZoneIndex = static_cast<uint8_t>(panel->GetZoneIndex());
                px::SetPlanText(out->TimeZoneText, panel->GetZoneText());
                // ManualTime and NtpSync are always set opposite to each other.
                out->ManualTime = panel->IsManual() ? 1 : 0;
                out->NtpSync = panel->IsManual() ? 0 : 1;
                px::SetPlanText(out->SetDate, panel->GetDateText());
                px::SetPlanText(out->SetTime, panel->GetTimeText());
                // The date and time stored are the server clock as last read
                // or edited: they hold at that moment, not at this one.
                const px::ServerClockModel& clock = panel->Clock();
                // A read time that is unset or 0 counts as missing, and the current local time
                // stands in.
                const px::CivilSeconds at =
                    clock.readAtSet && clock.readAt != 0 ? clock.readAt : px::LocalNow();
                // Seconds to milliseconds: 1000 s becomes 1,000,000.
                out->TimeTakenAt = static_cast<int64_t>(at) * 1000;
                px::SetPlanText(out->NtpServer, panel->GetTimeServer());
                return true;
            }};
}

WizardSharedPanel LanguagePanel(wxWindow* parent, px::Vide_VID_Dll* engine,
                                const px::WIZARD_SETUP_PLAN& plan, const px::WizardPrefill& p) {
    auto* panel = Prepare(new CWizardLanguagePanel(parent), engine, plan);
    // The code page is set only when the reading found one.
    if (p.codePage)
        panel->SetCodePage(*p.codePage);
    return {panel,
            [panel](px::WIZARD_SETUP_PLAN* out) {
                if (!panel->ValidatePage(false))
                    return false;
                out->CodePage = panel->GetCodePage();
                return true;
            }};
}

WizardSharedPanel NetworkPanel(wxWindow* parent, px::Vide_VID_Dll* engine,
                               const px::WIZARD_SETUP_PLAN& plan, const px::WizardPrefill& p) {
    auto* panel = Prepare(new CWizardNetworkPanel(parent), engine, plan);
    // The prefill goes straight into the panel's model through this reference.
    px::SingleNetworkModel& m = panel->Model();
    // Set only when the reading knew the DHCP state: true gives 1, false gives 0.
    if (p.dhcp)
        m.dhcp = *p.dhcp ? 1 : 0;
    CopyAddress(p.address, &m.values[px::SingleNetworkModel::kAddress]);
    CopyAddress(p.mask, &m.values[px::SingleNetworkModel::kMask]);
    CopyAddress(p.gateway, &m.values[px::SingleNetworkModel::kGateway]);
    CopyAddress(p.dns1, &m.values[px::SingleNetworkModel::kDns1]);
    CopyAddress(p.dns2, &m.values[px::SingleNetworkModel::kDns2]);
    return {panel,
            [panel](px::WIZARD_SETUP_PLAN* out) {
                // The wizard hides the DNS fields (they keep what the server
                // reported), so they are neither asked about nor pinged: the
                // quiet check leaves out only those questions.
                if (!panel->ValidatePage(true))
                    return false;
                // Every field is a four-byte address copied into the plan's byte arrays; the DNS
                // values are copied too, holding what was prefilled.
                const px::SingleNetworkModel& n = panel->Model();
                out->UseDhcp = n.dhcp ? 1 : 0;
                auto put = [&n](int field, uint8_t* to) {
                    std::copy(n.values[field].begin(), n.values[field].end(), to);
                };
                put(px::SingleNetworkModel::kAddress, out->IpAddress);
                put(px::SingleNetworkModel::kMask, out->SubnetMask);
                put(px::SingleNetworkModel::kGateway, out->Gateway);
                put(px::SingleNetworkModel::kDns1, out->PrimaryDns);
                put(px::SingleNetworkModel::kDns2, out->SecondaryDns);
                return true;
            }};
}

}  // namespace

WizardPanelFactory MakeWizardPanelFactory() {
    return [](int pageId, wxWindow* parent, px::Vide_VID_Dll* engine,
              const px::WIZARD_SETUP_PLAN& plan, const px::WizardPrefill& p) {
        // The page id picks the builder; any other id yields a default-constructed
        // WizardSharedPanel.
        switch (pageId) {
        case px::kPageServerName: return NamePanel(parent, engine, plan, p);
        case px::kPagePassword: return PasswordPanel(parent, engine, plan, p);
        case px::kPageTime: return TimePanel(parent, engine, plan, p);
        case px::kPageLanguage: return LanguagePanel(parent, engine, plan, p);
        case px::kPageNetwork: return NetworkPanel(parent, engine, plan, p);
        default: return WizardSharedPanel();
        }
    };
}

CodePageNamer MakeCodePageNamer() {
    // CodePageName is called as a static member, so no panel is created to name a code page.
    return [](int codePage) { return CWizardLanguagePanel::CodePageName(codePage); };
}
