/*
 * Converts between calendar dates and day-number values, and measures the time of day between two
 * values. Both directions go through a count of days from 1970-01-01, shifted by kZeroDay to the
 * zero date, so ToDateTime and FromDateTime must keep using the same shift. Fractions of a day are
 * rounded to whole seconds before they are split into hours, minutes and seconds.
 */
#include "core/MTime.h"

#include <cmath>

#include "core/Platform.h"

namespace MTime {

namespace {

constexpr double kSecondsPerDay = 86'400.0;

// Days between 1970-01-01 and a civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, long long m, long long d) {
    // The year is counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // The 153/5 step gives the days before each month, counted from March: 0, 31, 61 and so on.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

const long long kZeroDay = DaysFromCivil(1899, 12, 30);

}  // namespace

std::optional<long> ElapsedTime(double start, double end, TimeUnit unit) {
    // Rounding comes first because day fractions are inexact: ten minutes may come out just under
    // 600 seconds and would then count as nine.
    const double seconds = std::round((end - start) * kSecondsPerDay);
    if (!std::isfinite(seconds)) return std::nullopt;
    // Whole days drop out; a negative difference counts by its absolute value.
    const long timeOfDay = static_cast<long>(std::fmod(std::fabs(seconds), kSecondsPerDay));
    const long h = timeOfDay / 3600;
    const long m = timeOfDay % 3600 / 60;
    const long s = timeOfDay % 60;
    switch (unit) {
        case TimeUnit::Seconds:
            return h * 3600 + m * 60 + s;
        case TimeUnit::Minutes:
            return h * 60 + m;
        case TimeUnit::Hours:
            return h;
    }
    return std::nullopt;
}

double ToDateTime(const DateTimeParts& p) {
    return ToDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

double ToDateTime(int year, int month, int day, int hour, int minute, int second) {
    // Months outside 1-12 carry into the year, as date arithmetic expects.
    long long y = year;
    long long m = month - 1;
    // Rounds down for negative months too: month 0 is December of the year before, month 13
    // January of the year after.
    y += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12 + 1;
    // The day is a plain offset from the first, so day 0 is the last day of the month before.
    const long long days = DaysFromCivil(y, m, 1) + (day - 1) - kZeroDay;
    const double time = (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
    // Before the zero date the fraction still counts forward from midnight.
    if (days < 0 && time > 0.0 && time < 1.0) return static_cast<double>(days) - time;
    return static_cast<double>(days) + time;
}

DateTimeParts FromDateTime(double value) {
    DateTimeParts parts;
    // The calendar's range: years 100 to 9999.
    if (!std::isfinite(value) || value < -657'434.0 || value >= 2'958'466.0) return parts;
    // Truncating toward zero splits -1.25 into day -1 and 0.25, which is 06:00; rounding down
    // would give day -2.
    double dayPart = std::trunc(value);
    double fraction = std::fabs(value - dayPart);
    long long seconds = std::llround(fraction * kSecondsPerDay);
    // A fraction of 0.999999 rounds to 86,400 seconds, which would read as hour 24.
    if (seconds >= 86'400) {
        seconds -= 86'400;
        dayPart += value < 0 ? -1.0 : 1.0;
    }
    CivilFromDays(static_cast<long long>(dayPart) + kZeroDay, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds % 3600 / 60);
    parts.second = static_cast<int>(seconds % 60);
    return parts;
}

double Now() { return GetPlatform().Now(); }

}  // namespace MTime
