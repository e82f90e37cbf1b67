/*
 * Calendar conversions for the zone-free second scale. ToSeconds and FromSeconds map between
 * broken-down times and seconds, and LocalNow reads the local wall clock onto that scale. The
 * format and parse functions turn dates and times into and out of fixed text. The parsers read
 * fields with Number, then let IsValidCivil reject impossible values.
 */
#include "config/model/clock.h"

#include <cstdio>
#include <ctime>

namespace px {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects m in 1..12; IsValidCivil checks the month before calling it. 1900 is not a leap year
// (divisible by 100), but 2000 is (divisible by 400).
int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is shifted to start in March so that February's leap day falls at its end. Tracing
    // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4*146097 + 135080 minus the
    // final offset is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads 1 to `maxWidth` digits, advancing *pos.
bool Number(const std::string& text, size_t* pos, size_t maxWidth, int* value) {
    // Stops at the first non-digit or after maxWidth digits, so "2024-1-5" is read. A fifth year
    // digit is left for the separator check to reject.
    size_t start = *pos;
    int v = 0;
    while (*pos < text.size() && *pos - start < maxWidth && text[*pos] >= '0' && text[*pos] <= '9')
        v = v * 10 + (text[(*pos)++] - '0');
    if (*pos == start)
        return false;
    *value = v;
    return true;
}

}  // namespace

bool IsValidCivil(const CivilTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
           t.second <= 59;
}

CivilSeconds ToSeconds(const CivilTime& t) {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime FromSeconds(CivilSeconds s) {
    // Uses floor division for negative seconds: -1 gives days -1 and rest 86399, which is
    // 1969-12-31 23:59:59.
    int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    int64_t rest = s - days * 86400;
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

CivilSeconds LocalNow() {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    CivilTime t;
    t.year = tmv.tm_year + 1900;
    t.month = tmv.tm_mon + 1;
    t.day = tmv.tm_mday;
    t.hour = tmv.tm_hour;
    t.minute = tmv.tm_min;
    // A leap second of 60 is clamped to 59, so the result stays valid for IsValidCivil and the
    // parsers.
    t.second = tmv.tm_sec > 59 ? 59 : tmv.tm_sec;
    return ToSeconds(t);
}

std::string FormatDate(CivilSeconds s) {
    CivilTime t = FromSeconds(s);
    char buf[32];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

std::string FormatTime(CivilSeconds s) {
    CivilTime t = FromSeconds(s);
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

bool ParseDateText(const std::string& text, bool limitYears, int* year, int* month, int* day) {
    size_t pos = 0;
    CivilTime t;
    if (!Number(text, &pos, 4, &t.year) || pos >= text.size() || text[pos++] != '-' ||
        !Number(text, &pos, 2, &t.month) || pos >= text.size() || text[pos++] != '-' ||
        !Number(text, &pos, 2, &t.day) || pos != text.size())
        return false;
    if (!IsValidCivil(t) || (limitYears && (t.year < 1970 || t.year > 2037)))
        return false;
    *year = t.year, *month = t.month, *day = t.day;
    return true;
}

bool ParseTimeText(const std::string& text, int* hour, int* minute, int* second) {
    size_t pos = 0;
    // t keeps its default date of 1970-01-01, so IsValidCivil in effect checks only the hour,
    // minute and second.
    CivilTime t;
    if (!Number(text, &pos, 2, &t.hour) || pos >= text.size() || text[pos++] != ':' ||
        !Number(text, &pos, 2, &t.minute) || pos >= text.size() || text[pos++] != ':' ||
        !Number(text, &pos, 2, &t.second) || pos != text.size())
        return false;
    if (!IsValidCivil(t))
        return false;
    *hour = t.hour, *minute = t.minute, *second = t.second;
    return true;
}

}  // namespace px
