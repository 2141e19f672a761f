#pragma once

#include <optional>

// Date-time values are days since the zero date, 1899-12-30 00:00 local time,
// with the time of day as the fraction (before the zero date the fraction still
// counts forward from that day's midnight: -1.25 is 1899-12-29 06:00).
namespace MTime {

enum class TimeUnit { Seconds, Minutes, Hours };

// Whole units of the time-of-day part of end - start, the difference first
// rounded to the second; whole days are dropped and a negative difference counts
// by its absolute value. Nothing for a unit outside TimeUnit or a non-finite value.
std::optional<long> ElapsedTime(double start, double end, TimeUnit unit);

struct DateTimeParts {
    int year = 1899;
    int month = 12;  // 1-12
    int day = 30;    // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
    bool operator==(const DateTimeParts&) const = default;
};

// The value of a date and time of day (no range checks beyond the calendar's arithmetic).
double ToDateTime(const DateTimeParts& parts);
double ToDateTime(int year, int month, int day, int hour, int minute, int second);
// Date and time of day of a value, rounded to the nearest second.
DateTimeParts FromDateTime(double value);

// The current local date-time (the platform's clock).
double Now();

}  // namespace MTime
