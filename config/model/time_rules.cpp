/*
 * Supplies the time page's zone lists, default zone positions and model checks, and keeps the
 * server clock as a reading (serverClock) taken at a local moment (readAt). Set records a reading;
 * Tick, EditTime and EditDate move it, LeaveDate and LeaveTime give texts to restore, and
 * CheckTexts then SendTexts produce the MMDDYYYY and HHMMSS texts to send, advanced by the time
 * elapsed since the reading.
 */
#include "config/model/time_rules.h"

#include <cstdio>
#include <cstdlib>

namespace px {

// A zone's index here is the value the server gets, so inserting or reordering entries changes
// what every later index means.
const std::vector<std::string>& TimeZones64() {
    static const std::vector<std::string> kZones = {
        "(GMT-12:00) Eniwetok,Kwajalein",
        "(GMT-11:00) MidwayIsland,Samoa",
        "(GMT-10:00) Hawaii",
        "(GMT-09:00) Alaska",
        "(GMT-08:00) Pacific Time(US & Canada); Tijuana",
        "(GMT-07:00) Arizona",
        "(GMT-07:00) Mountain Time(US & Canada)",
        "(GMT-06:00) Central Time(US & Canada)",
        "(GMT-06:00) Mexico City, Tegucigalpa",
        "(GMT-06:00) Saskatchewan",
        "(GMT-05:00) Bogota, Lima, Quito",
        "(GMT-05:00) Eastern Time(US & Canada)",
        "(GMT-05:00) Indiana(East)",
        "(GMT-04:00) Atlantic Time(Canada)",
        "(GMT-04:00) Caracas, La Paz",
        "(GMT-04:00) Santiago",
        "(GMT-03:30) Newfoundland",
        "(GMT-03:00) Brasilia",
        "(GMT-03:00) Buenos Aires, Georgetown",
        "(GMT-02:00) Mid-Atlantic",
        "(GMT-01:00) Azores, Cape Verde Is.",
        "(GMT) Casablanca, Monrovia",
        "(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London",
        "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna",
        "(GMT+01:00) Belgrade, Bratislava, Budapest, Ljubljana, Prague",
        "(GMT+01:00) Brussels, Copenhagen, Madrid, Paris, Vilnius",
        "(GMT+01:00) Sarajevo, Skopje, Sofija, Warsaw, Zagreb",
        "(GMT+02:00) Athens, Istanbul, Minsk",
        "(GMT+02:00) Bucharest",
        "(GMT+02:00) Cairo",
        "(GMT+02:00) Harare, Pretoria",
        "(GMT+02:00) Helsinki, Riga, Tallinn",
        "(GMT+02:00) Israel",
        "(GMT+03:00) Baghdad, Kuwait, Riyadh",
        "(GMT+03:00) Minsk",
        "(GMT+03:00) Nairobi",
        "(GMT+03:30) Tehran",
        "(GMT+04:00) Abu Dhabi, Muscat",
        "(GMT+04:00) Baku, Tbilisi",
        "(GMT+04:00) Moscow, St. Peterburg, Volgograd",
        "(GMT+04:30) Kabul",
        "(GMT+05:00) Islamabad, Karachi, Tashkent",
        "(GMT+05:30) Bombay, Calcutta, Madras, New Delhi",
        "(GMT+05:30) Colombo",
        "(GMT+06:00) Almaty, Dhaka",
        "(GMT+06:00) Yekaterinburg",
        "(GMT+07:00) Bangkok, Hanoi, Jakarta",
        "(GMT+08:00) Beijing, Chongqing, Hong Kong, Urumqi",
        "(GMT+08:00) Perth",
        "(GMT+08:00) Singapore",
        "(GMT+08:00) Taipei",
        "(GMT+09:00) Osaka, Sapporo, Tokyo",
        "(GMT+09:00) Seoul",
        "(GMT+09:30) Adelaide",
        "(GMT+09:30) Darwin",
        "(GMT+10:00) Brisbane",
        "(GMT+10:00) Canberra, Melbourne, Sydney",
        "(GMT+10:00) Guam, Port Moresby",
        "(GMT+10:00) Hobart",
        "(GMT+10:00) Yakutsk",
        "(GMT+11:00) Vladivostok, Solomon Is., New Caledonia",
        "(GMT+12:00) Auckland, Wellington",
        "(GMT+12:00) Fiji, Kamchatka, Marshall Is.",
        "(GMT+12:00) Magadan",
    };
    return kZones;
}

std::vector<std::string> TimeZones63() {
    std::vector<std::string> list = TimeZones64();
    // Index 34 is the GMT+03:00 Minsk entry; removing it shifts every later zone down by one.
    list.erase(list.begin() + 34);
    return list;
}

// Reads the number before the first dot as major, and only the character right after the dot and
// the one three places after it as minor and patch. Examples: "3.8.2" is true, "3.8.3" and "4.0.5"
// are false; empty text or text without a dot is false.
bool UsesOlderZoneList(const std::string& v) {
    size_t dot = v.find('.');
    if (v.empty() || dot == std::string::npos)
        return false;
    int major = atoi(v.substr(0, dot).c_str());
    char minor = dot + 1 < v.size() ? v[dot + 1] : '\0';
    char patch = dot + 3 < v.size() ? v[dot + 3] : '\0';
    if (major > 3)
        return false;
    return minor <= '7' || (minor == '8' && patch <= '2');
}

// Older firmware always gets the 63-entry list, even when the server offered zones; next comes the
// server's list, and only then the built-in list.
std::vector<std::string> ZoneListFor(const std::string& firmwareVersion,
                                     const std::vector<std::string>& serverZones,
                                     bool suppressMyanmar) {
    if (UsesOlderZoneList(firmwareVersion))
        return TimeZones63();
    if (!serverZones.empty())
        return serverZones;
    std::vector<std::string> list = TimeZones64();
    // The Myanmar entry goes at index 46, after the two GMT+06:00 entries, so every later index
    // moves up by one.
    if (firmwareVersion.find("4.0.5") != std::string::npos && !suppressMyanmar)
        list.insert(list.begin() + 46, "(GMT+06:30) Myanmar");
    return list;
}

// Returns positions in the shown zone list; languages not listed fall back to 11.
int DefaultZoneIndex(SystemLanguage language) {
    switch (language) {
    case SystemLanguage::Chinese: return 49;
    case SystemLanguage::ChineseSimplified: return 46;
    case SystemLanguage::French:
    case SystemLanguage::Spanish: return 25;
    case SystemLanguage::German:
    case SystemLanguage::Italian: return 23;
    case SystemLanguage::Japanese: return 50;
    case SystemLanguage::Korean: return 51;
    case SystemLanguage::Russian: return 34;
    default: return 11;
    }
}

// Exact, case-sensitive comparison of the whole model name.
bool HasNoTimeServer(const std::string& model) {
    return model == "MPX-7000" || model == "MPX-7000P";
}

bool TimeFailureCountsAsSuccess(const std::string& model) {
    return model == "NX-146" || model == "NX-156" || model == "NX-256" || model == "NX-246";
}

namespace {

size_t CountChar(const std::string& s, char c) {
    size_t n = 0;
    for (char x : s)
        n += x == c;
    return n;
}

CivilSeconds WithTime(CivilSeconds day, int h, int m, int s) {
    CivilTime t = FromSeconds(day);
    t.hour = h, t.minute = m, t.second = s;
    return ToSeconds(t);
}

std::string Chars(const std::string& s, size_t pos, size_t n) {
    return pos < s.size() ? s.substr(pos, n) : std::string();
}

}  // namespace

bool ServerClockModel::Tick(CivilSeconds now, std::string* date, std::string* time) {
    // Before any reading, or when the local moment has not moved past readAt, the reading is
    // re-anchored to now and the outputs are left untouched.
    if (!readAtSet || now <= readAt) {
        Set(serverClock, now);
        return false;
    }
    // Example: serverClock 1000, readAt 50 and now 80 show 1030.
    CivilSeconds shown = serverClock + (now - readAt);
    *date = FormatDate(shown);
    *time = FormatTime(shown);
    return true;
}

void ServerClockModel::EditTime(const std::string& text, CivilSeconds now) {
    int h, m, s;
    // Exactly two colons are required; other text leaves the clock as it is.
    if (CountChar(text, ':') != 2 || !ParseTimeText(text, &h, &m, &s))
        return;
    Set(WithTime(serverClock, h, m, s), now);
}

void ServerClockModel::EditDate(const std::string& dateText, const std::string& timeText,
                                CivilSeconds now, std::string* timeFix) {
    timeFix->clear();
    CivilTime t;
    // Needs exactly two dashes; an unreadable date leaves the clock and *timeFix empty.
    if (CountChar(dateText, '-') != 2 || !ParseDateText(dateText, true, &t.year, &t.month, &t.day))
        return;
    CivilTime old = FromSeconds(serverClock);
    // With an unreadable time field the old time of day is kept and the field is given the
    // reading's time to put back.
    if (!ParseTimeText(timeText, &t.hour, &t.minute, &t.second)) {
        *timeFix = FormatTime(serverClock);
        t.hour = old.hour, t.minute = old.minute, t.second = old.second;
    }
    Set(ToSeconds(t), now);
}

std::string ServerClockModel::LeaveDate(const std::string& text) const {
    int y, m, d;
    // A readable text yields "" so the field keeps it; otherwise the reading's date, not the
    // running clock, is restored.
    return ParseDateText(text, true, &y, &m, &d) ? std::string() : FormatDate(serverClock);
}

std::string ServerClockModel::LeaveTime(const std::string& text) const {
    int h, m, s;
    return ParseTimeText(text, &h, &m, &s) ? std::string() : FormatTime(serverClock);
}

void ServerClockModel::CheckTexts(const std::string& dateField, const std::string& timeField,
                                  std::string* date, std::string* time) const {
    // Without a reading the field texts are rearranged by position, assuming "YYYY-MM-DD" and
    // "HH:MM:SS"; missing characters just shorten the result.
    if (!readAtSet) {
        *date = Chars(dateField, 5, 2) + Chars(dateField, 8, 2) + Chars(dateField, 0, 4);
        *time = Chars(timeField, 0, 2) + Chars(timeField, 3, 2) + Chars(timeField, 6, 2);
        return;
    }
    // With a reading the stored serverClock is formatted without the elapsed time; SendTexts adds
    // it later.
    CivilTime t = FromSeconds(serverClock);
    char d[32], h[32];
    snprintf(d, sizeof d, "%.2d%.2d%.4d", t.month, t.day, t.year);
    snprintf(h, sizeof h, "%.2d%.2d%.2d", t.hour, t.minute, t.second);
    *date = d, *time = h;
}

void ServerClockModel::SendTexts(const std::string& date, const std::string& time,
                                 CivilSeconds now, std::string* outDate,
                                 std::string* outTime) const {
    *outDate = date, *outTime = time;
    // The texts pass through unchanged unless a reading exists, time has elapsed since it, the
    // lengths are 8 and 6, and the fields form a valid civil time.
    if (!readAtSet || now == readAt || date.size() != 8 || time.size() != 6)
        return;
    CivilTime t;
    t.month = atoi(date.substr(0, 2).c_str());
    t.day = atoi(date.substr(2, 2).c_str());
    t.year = atoi(date.substr(4, 4).c_str());
    t.hour = atoi(time.substr(0, 2).c_str());
    t.minute = atoi(time.substr(2, 2).c_str());
    t.second = atoi(time.substr(4, 2).c_str());
    if (!IsValidCivil(t))
        return;
    // Example: time "235950" with 15 seconds elapsed becomes "000005" and the date rolls to the
    // next day.
    CivilTime n = FromSeconds(ToSeconds(t) + (now - readAt));
    char d[32], h[32];
    snprintf(d, sizeof d, "%.2d%.2d%.4d", n.month, n.day, n.year);
    snprintf(h, sizeof h, "%.2d%.2d%.2d", n.hour, n.minute, n.second);
    *outDate = d, *outTime = h;
}

}  // namespace px
