// Calendar arithmetic on wall-clock times without a time zone: the server's
// clock and the local clock are both kept as seconds since 1970-01-01 00:00:00
// of their own wall time, so adding elapsed seconds never meets a DST shift.
#pragma once

#include <cstdint>
#include <string>

namespace px {

using CivilSeconds = int64_t;

struct CivilTime {
    int year = 1970, month = 1, day = 1;  // month 1-12
    int hour = 0, minute = 0, second = 0;
};

bool IsValidCivil(const CivilTime& t);
CivilSeconds ToSeconds(const CivilTime& t);
CivilTime FromSeconds(CivilSeconds s);
// The local wall clock now.
CivilSeconds LocalNow();

// "%Y-%m-%d" and "%H:%M:%S".
std::string FormatDate(CivilSeconds s);
std::string FormatTime(CivilSeconds s);
// Strict readers of the same forms (digits, separators, valid values); the
// date reader also refuses years outside 1970 to 2037 when `limitYears`.
bool ParseDateText(const std::string& text, bool limitYears, int* year, int* month, int* day);
bool ParseTimeText(const std::string& text, int* hour, int* minute, int* second);

}  // namespace px
