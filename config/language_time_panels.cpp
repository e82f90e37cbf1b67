/*
 * Two pages of the configuration dialog and setup wizard: one picks the server's code page, the
 * other its time zone and either a time server or a manually entered date and time. FillControls
 * loads each page from values set beforehand and clears its modified flag. ValidatePage copies the
 * controls into members, and Apply sends those members to the engine under the server key,
 * clearing the flag only on success. The time page runs a one-second timer that advances the shown
 * clock through its clock model, and m_filling keeps the page's own field writes from counting as
 * edits.
 */
#include "config/language_time_panels.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "ui/char_filter.h"
#include "ui/dialog_layout.h"
#include "protocol/engine.h"

namespace {
// Id of the time page's clock timer; the wxEVT_TIMER binding in the constructor is filtered by it.
constexpr int kClockTimerId = 999;

void LimitChars(wxTextCtrl* field, const char* chars, int maxLength) {
    if (!field)
        return;
    AcceptOnlyChars(field, chars);
    field->SetMaxLength(maxLength);
}
}  // namespace

// Starts with the default code page for the computer's language, which SetCodePage or a user
// choice may replace; a selection change is reported through NotifyChanged.
CWizardLanguagePanel::CWizardLanguagePanel(wxWindow* parent)
    : CConfigPage(parent, "IDD_WIZARD_STEP_LANGUAGE", _("Codepage")),
      m_codePage(px::DefaultCodePage(CurrentSystemLanguage())) {
    m_choice = Find<wxChoice>("IDC_CODEPAGE");
    if (m_choice)
        m_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { NotifyChanged(); });
}

// Any other value is stored even when the list does not offer it; FillControls then shows it as an
// extra entry.
void CWizardLanguagePanel::SetCodePage(int codePage) {
    if (codePage != -1)
        m_codePage = codePage;
}

wxString CWizardLanguagePanel::CodePageName(int codePage) {
    int pos = px::CodePagePosition(codePage);
    return pos < 0 ? wxString() : wxGetTranslation(px::CodePages()[pos].name);
}

void CWizardLanguagePanel::FillControls() {
    if (m_choice) {
        // Cleared first so repeated fills do not duplicate entries. Entries are appended in
        // CodePages order, so a position in the choice is also an index into CodePages.
        m_choice->Clear();
        for (const px::CodePageEntry& e : px::CodePages())
            m_choice->Append(wxGetTranslation(e.name));
        int pos = px::CodePagePosition(m_codePage);
        m_unknownEntry = -1;
        if (pos < 0) {
            // A code page the list does not know is shown as itself, so that
            // the page stays valid and keeps the value unless changed.
            m_unknownEntry = m_choice->Append(wxString::Format(_("unknown: %d"), m_codePage));
            pos = m_unknownEntry;
        }
        m_choice->SetSelection(pos);
    }
    SetModified(false);
}

// Fails without a message when nothing is selected. The extra unknown entry keeps m_codePage as it
// is; any other entry replaces it with that list entry's code page.
bool CWizardLanguagePanel::ValidatePage(bool) {
    int sel = m_choice ? m_choice->GetSelection() : wxNOT_FOUND;
    if (sel == wxNOT_FOUND)
        return false;
    if (sel != m_unknownEntry)
        m_codePage = px::CodePages()[static_cast<size_t>(sel)].codePage;
    return true;
}

// The code page is sent as decimal text. Without an engine the result is RC_NO_ENDPOINT and the
// page stays modified.
int CWizardLanguagePanel::Apply() {
    int rc = m_engine ? m_engine->SetLanguage(m_serverKey.c_str(), std::to_string(m_codePage),
                                              nullptr)
                      : px::RC_NO_ENDPOINT;
    if (rc == px::RC_OK)
        SetModified(false);
    return rc;
}

// The zone index starts at the default for the computer's language; FillControls replaces it with
// the position of the server's zone text when the list contains it.
CWizardTimePanel::CWizardTimePanel(wxWindow* parent)
    : CConfigPage(parent, "IDD_WIZARD_STEP_TIME", _("Date/Time")),
      m_zoneIndex(px::DefaultZoneIndex(CurrentSystemLanguage())),
      m_timer(this, kClockTimerId) {
    m_zoneChoice = Find<wxChoice>("IDC_TRM_TIMEZONE");
    m_syncRadio = Find<wxRadioButton>("IDC_SYNC_TIME_SERV");
    m_manualRadio = Find<wxRadioButton>("IDC_CHANGE_TIME");
    m_serverField = Find<wxTextCtrl>("IDC_EDIT_TIME_SERV");
    m_dateField = Find<wxTextCtrl>("IDC_TRM_DATE");
    m_timeField = Find<wxTextCtrl>("IDC_TRM_TIME");
    LimitChars(m_dateField, "0123456789-", 10);
    LimitChars(m_timeField, "0123456789:", 8);
    Bind(wxEVT_TIMER, &CWizardTimePanel::OnTimer, this, kClockTimerId);
    if (m_syncRadio)
        m_syncRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnModeChosen(true); });
    if (m_manualRadio)
        m_manualRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnModeChosen(false); });
    if (m_zoneChoice)
        m_zoneChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { NotifyChanged(); });
    if (m_serverField)
        m_serverField->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            // Writes made while m_filling is set come from the page itself and are not reported as
            // changes.
            if (!m_filling)
                NotifyChanged();
        });
    if (m_timeField) {
        m_timeField->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            if (m_filling)
                return;
            // The typed text is passed to the clock model together with the current local time
            // before the change is reported.
            m_clock.EditTime(ToEngineText(m_timeField->GetValue()), px::LocalNow());
            NotifyChanged();
        });
        m_timeField->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            // Skip lets the control's normal focus handling run. A non-empty result from LeaveTime
            // replaces the text through ChangeValue, which raises no wxEVT_TEXT and so does not
            // re-enter the text handler.
            e.Skip();
            std::string fix = m_clock.LeaveTime(ToEngineText(m_timeField->GetValue()));
            if (!fix.empty())
                m_timeField->ChangeValue(fix);
        });
    }
    if (m_dateField) {
        m_dateField->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            if (m_filling)
                return;
            std::string timeFix;
            // A date edit can also yield a corrected time text, which is written to the time field
            // without a text event.
            m_clock.EditDate(ToEngineText(m_dateField->GetValue()),
                             m_timeField ? ToEngineText(m_timeField->GetValue()) : std::string(),
                             px::LocalNow(), &timeFix);
            if (!timeFix.empty() && m_timeField)
                m_timeField->ChangeValue(timeFix);
            NotifyChanged();
        });
        m_dateField->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            std::string fix = m_clock.LeaveDate(ToEngineText(m_dateField->GetValue()));
            if (!fix.empty())
                m_dateField->ChangeValue(fix);
        });
    }
}

CWizardTimePanel::~CWizardTimePanel() { m_timer.Stop(); }

bool CWizardTimePanel::IsManual() const { return m_manualRadio && m_manualRadio->GetValue(); }

void CWizardTimePanel::ShowClock(px::CivilSeconds moment) {
    m_filling = true;
    if (m_dateField)
        m_dateField->ChangeValue(px::FormatDate(moment));
    if (m_timeField)
        m_timeField->ChangeValue(px::FormatTime(moment));
    m_filling = false;
}

void CWizardTimePanel::FillControls() {
    const px::CivilSeconds now = px::LocalNow();
    // If the clock model has not been set yet, it is set from the local time for both the clock
    // and the read moment; otherwise the stored server clock is shown.
    if (!m_clock.readAtSet)
        m_clock.Set(now, now);
    else
        ShowClock(m_clock.serverClock);
    m_filling = true;
    if (m_serverField)
        m_serverField->ChangeValue(m_timeServer);
    m_filling = false;
    bool noTimeServer = px::HasNoTimeServer(m_model);
    // For models without a time server the sync controls and notes are hidden and manual mode is
    // forced, whatever SetTimeServerMode gave.
    if (noTimeServer) {
        for (const char* name : {"IDC_SYNC_TIME_SERV", "IDC_EDIT_TIME_SERV",
                                 "IDC_EDIT_TIME_SERV_TITLE", "IDC_TIPS", "IDC_STATIC_TRM_NOTE"})
            if (wxWindow* w = FindWindow(name))
                w->Hide();
        m_sync = false;
    }
    if (m_syncRadio && m_manualRadio) {
        m_syncRadio->SetValue(m_sync);
        m_manualRadio->SetValue(!m_sync);
    }
    // These remembered values let ValidatePage skip the ping in the configuration dialog while the
    // time server and mode are unchanged.
    m_knownTimeServer = m_timeServer;
    m_knownSync = !IsManual();
    m_timer.Start(1000);
    UpdateModeControls();
    m_zones = px::ZoneListFor(m_firmware, m_serverZones, m_suppressMyanmar);
    // The last zone whose text equals the server's zone wins; with no match the index keeps its
    // previous value.
    if (!m_serverZone.empty())
        for (size_t i = 0; i < m_zones.size(); ++i)
            if (m_zones[i] == m_serverZone)
                m_zoneIndex = static_cast<int>(i);
    if (m_zoneChoice) {
        m_zoneChoice->Clear();
        for (const std::string& z : m_zones)
            m_zoneChoice->Append(FromEngineText(z));
        m_zoneChoice->SetSelection(m_zoneIndex < static_cast<int>(m_zones.size()) ? m_zoneIndex
                                                                                    : wxNOT_FOUND);
    }
    SetModified(false);
}

void CWizardTimePanel::UpdateModeControls() {
    bool manual = IsManual();
    if (m_dateField)
        m_dateField->Enable(manual);
    if (m_timeField)
        m_timeField->Enable(manual);
    if (m_serverField)
        m_serverField->Enable(!manual);
}

void CWizardTimePanel::OnModeChosen(bool sync) {
    // The two radio buttons sit in different parts of the layout.
    if (m_syncRadio && m_manualRadio) {
        m_syncRadio->SetValue(sync);
        m_manualRadio->SetValue(!sync);
    }
    UpdateModeControls();
    NotifyChanged();
}

void CWizardTimePanel::OnTimer(wxTimerEvent&) {
    // Nothing is updated while the date or time field has focus, so a tick never overwrites text
    // being typed. The fields are rewritten only when Tick returns true.
    wxWindow* focus = FindFocus();
    if (focus && (focus == m_dateField || focus == m_timeField))
        return;
    std::string date, time;
    if (m_clock.Tick(px::LocalNow(), &date, &time)) {
        m_filling = true;
        if (m_dateField)
            m_dateField->ChangeValue(date);
        if (m_timeField)
            m_timeField->ChangeValue(time);
        m_filling = false;
    }
}

bool CWizardTimePanel::ValidatePage(bool quiet) {
    // The zone is taken only from a selection inside the list; otherwise the previous index and
    // text stay.
    int sel = m_zoneChoice ? m_zoneChoice->GetSelection() : wxNOT_FOUND;
    if (sel != wxNOT_FOUND && static_cast<size_t>(sel) < m_zones.size()) {
        m_zoneIndex = sel;
        m_zoneText = m_zones[static_cast<size_t>(sel)];
    }
    if (!IsManual()) {
        m_timeServer = m_serverField ? ToEngineText(m_serverField->GetValue()) : std::string();
        // An empty time server fails the check without a message and focuses the field.
        if (m_timeServer.empty()) {
            FocusAndSelect(m_serverField);
            return false;
        }
        if (quiet)
            return true;
        // In the configuration dialog a time server the server already uses
        // is not asked about again.
        if (!IsWizardMode() && m_knownSync && m_timeServer == m_knownTimeServer)
            return true;
        // The server is pinged once under a busy cursor. If it does not answer, Yes to the
        // question still passes the check; quiet checks returned before this point.
        CheckUi ui(this);
        return ui.Reachable(m_timeServer) ||
               AskYesNo("Cannot connect to the specified NTP server, do you want to use this NTP "
                        "server any way?");
    }
    // In manual mode the clock model derives m_date and m_time from the field texts, and the check
    // always passes.
    m_clock.CheckTexts(m_dateField ? ToEngineText(m_dateField->GetValue()) : std::string(),
                       m_timeField ? ToEngineText(m_timeField->GetValue()) : std::string(),
                       &m_date, &m_time);
    return true;
}

int CWizardTimePanel::Apply() {
    if (!m_engine)
        return px::RC_NO_ENDPOINT;
    bool manual = IsManual();
    std::string date = m_date, time = m_time;
    // In manual mode the clock model turns the checked texts into the date and time actually sent,
    // given the current local time; time-server mode sends them as stored.
    if (manual)
        m_clock.SendTexts(m_date, m_time, px::LocalNow(), &date, &time);
    int rc = m_engine->SetDateTime(m_serverKey.c_str(), m_zoneIndex, manual, date, time, !manual,
                                   m_timeServer, nullptr);
    // For some models RC_FAILED counts as success: the remembered mode and server are updated and
    // RC_OK is returned.
    if (rc == px::RC_OK || (rc == px::RC_FAILED && px::TimeFailureCountsAsSuccess(m_model))) {
        m_knownSync = !manual;
        if (!manual)
            m_knownTimeServer = m_timeServer;
        SetModified(false);
        return px::RC_OK;
    }
    return rc;
}
