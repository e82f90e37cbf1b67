// The code page and time pages.
#pragma once

#include <vector>

#include <wx/timer.h>

#include "config/config_page.h"
#include "config/model/time_rules.h"

class wxChoice;
class wxRadioButton;

class CWizardLanguagePanel : public CConfigPage {
public:
    explicit CWizardLanguagePanel(wxWindow* parent);
    // -1 keeps the default for the computer's language.
    void SetCodePage(int codePage);
    int GetCodePage() const { return m_codePage; }
    void FillControls() override;
    bool ValidatePage(bool quiet) override;
    int Apply() override;
    // Translated name of a code page, "" when it is not offered.
    static wxString CodePageName(int codePage);

private:
    int m_codePage;
    // Position of the entry that shows a code page not in the list, or -1.
    int m_unknownEntry = -1;
    wxChoice* m_choice = nullptr;
};

class CWizardTimePanel : public CConfigPage {
public:
    explicit CWizardTimePanel(wxWindow* parent);
    ~CWizardTimePanel() override;

    void SetModelName(const std::string& model) { m_model = model; }
    void SetFirmwareVersion(const std::string& v) { m_firmware = v; }
    void SetServerZoneText(const std::string& zone) { m_serverZone = zone; }
    void SetServerZones(const std::vector<std::string>& zones) { m_serverZones = zones; }
    void SetTimeServer(const std::string& host) { m_timeServer = host; }
    // 1 selects time-server mode, 0 manual mode.
    void SetTimeServerMode(bool sync) { m_sync = sync; }
    void SetServerClock(px::CivilSeconds clock, px::CivilSeconds readAt) {
        m_clock.Set(clock, readAt);
    }
    void SuppressMyanmar(bool suppress) { m_suppressMyanmar = suppress; }

    void FillControls() override;
    bool ValidatePage(bool quiet) override;
    int Apply() override;

    // Values of the last successful check.
    int GetZoneIndex() const { return m_zoneIndex; }
    const std::string& GetZoneText() const { return m_zoneText; }
    bool IsManual() const;
    const std::string& GetDateText() const { return m_date; }
    const std::string& GetTimeText() const { return m_time; }
    const std::string& GetTimeServer() const { return m_timeServer; }
    const px::ServerClockModel& Clock() const { return m_clock; }

private:
    void OnTimer(wxTimerEvent&);
    void OnModeChosen(bool sync);
    void UpdateModeControls();
    void ShowClock(px::CivilSeconds moment);

    std::string m_model, m_firmware, m_serverZone, m_zoneText, m_date, m_time;
    std::string m_timeServer = "pool.ntp.org";
    std::vector<std::string> m_serverZones, m_zones;
    // The time server and mode the server has (shown or last applied): the
    // configuration dialog pings the time server only when either changed.
    std::string m_knownTimeServer;
    bool m_knownSync = false;
    bool m_sync = false;
    bool m_suppressMyanmar = false;
    int m_zoneIndex;
    px::ServerClockModel m_clock;
    wxTimer m_timer;
    wxChoice* m_zoneChoice = nullptr;
    wxRadioButton* m_syncRadio = nullptr;
    wxRadioButton* m_manualRadio = nullptr;
    wxTextCtrl* m_serverField = nullptr;
    wxTextCtrl* m_dateField = nullptr;
    wxTextCtrl* m_timeField = nullptr;
    bool m_filling = false;
};
