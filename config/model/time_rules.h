// Rules of the time page: the zone lists, the zone defaults, and the server
// clock with its editing rules.
#pragma once

#include <string>
#include <vector>

#include "config/model/clock.h"
#include "config/model/page_rules.h"

namespace px {

// The built-in zone lists; the position in the list shown is what the
// server receives, so their order is fixed.
const std::vector<std::string>& TimeZones64();
std::vector<std::string> TimeZones63();  // the older list, without "(GMT+03:00) Minsk"
// True for firmware versions that know only the older list (3.7.x and below, 3.8.0-3.8.2).
bool UsesOlderZoneList(const std::string& firmwareVersion);
// The list the time page shows for a firmware version and the zones the
// server offered (may be empty).
std::vector<std::string> ZoneListFor(const std::string& firmwareVersion,
                                     const std::vector<std::string>& serverZones,
                                     bool suppressMyanmar);
int DefaultZoneIndex(SystemLanguage language);
// Models without a time-server option.
bool HasNoTimeServer(const std::string& modelName);
// Models whose failure answer to the time request still means success.
bool TimeFailureCountsAsSuccess(const std::string& modelName);

// The server's clock: its time at any moment is serverClock + (moment - readAt).
class ServerClockModel {
public:
    CivilSeconds serverClock = 0;
    CivilSeconds readAt = 0;  // 0: never set
    bool readAtSet = false;

    void Set(CivilSeconds clock, CivilSeconds at) {
        serverClock = clock, readAt = at, readAtSet = true;
    }
    // Running clock: false when nothing is to be shown (read at moved to now).
    bool Tick(CivilSeconds now, std::string* date, std::string* time);
    // Text of the time field changed: a full "H:M:S" moves the clock.
    void EditTime(const std::string& text, CivilSeconds now);
    // Text of the date field changed. When the time field cannot be read,
    // *timeFix receives the text to put back into it (else it is cleared).
    void EditDate(const std::string& dateText, const std::string& timeText, CivilSeconds now,
                  std::string* timeFix);
    // A field lost the focus: the text to put back, or "" to keep it.
    std::string LeaveDate(const std::string& text) const;
    std::string LeaveTime(const std::string& text) const;
    // Texts of the manual-mode check: MMDDYYYY and HHMMSS.
    void CheckTexts(const std::string& dateField, const std::string& timeField, std::string* date,
                    std::string* time) const;
    // The texts to send at `now`: the checked texts moved on by the seconds
    // elapsed since read at.
    void SendTexts(const std::string& date, const std::string& time, CivilSeconds now,
                   std::string* outDate, std::string* outTime) const;
};

}  // namespace px
