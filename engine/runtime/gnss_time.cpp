// GPS week/time-of-week values and conversions between GPS time and UTC
// calendar dates (IS-GPS-200 20.3.3.5.2.4: GPS time zero 1980-01-06 00:00:00,
// no leap seconds applied). Calendar arithmetic uses the proleptic Gregorian
// calendar with 64-bit day counts, so no platform time-zone state is involved.
#include "engine/runtime/gnss_time.h"

#include <cmath>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

[[maybe_unused]] static dbg_module_t s_dbg = {"NavTools", "CT_ClockConversion", -1};

namespace {

constexpr std::int64_t kSecondsPerDay = GnssTime::kSecondsPerDay;
constexpr std::uint16_t kWeekNotAvailable = GnssTime::kWeekNotAvailable;
constexpr std::uint32_t kTowNotAvailable = GnssTime::kTowNotAvailable;
constexpr std::uint32_t kSecondsPerWeek = GnssTime::kSecondsPerWeek;
constexpr std::uint32_t kMillisecondsPerWeek = GnssTime::kMillisecondsPerWeek;
constexpr std::int64_t kGpsEpochUnixSeconds = GnssTime::kGpsEpochUnixSeconds;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct BrokenDown {
    std::int64_t year;
    int month;      // 1-12
    int day;        // 1-31
    int dayOfYear;  // 1-366
    int hour;
    int minute;
    int second;
};

// UTC calendar fields of Unix seconds.
BrokenDown breakDown(std::int64_t unixSeconds) {
    const std::int64_t days = floorDiv(unixSeconds, kSecondsPerDay);
    const std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doyMar = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doyMar + 2) / 153;
    BrokenDown b{};
    b.day = static_cast<int>(doyMar - (153 * mp + 2) / 5 + 1);
    b.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    b.year = yoe + era * 400 + (b.month <= 2 ? 1 : 0);
    b.dayOfYear = static_cast<int>(days - daysFromCivil(b.year, 1, 1) + 1);
    b.hour = static_cast<int>(secondOfDay / 3600);
    b.minute = static_cast<int>((secondOfDay % 3600) / 60);
    b.second = static_cast<int>(secondOfDay % 60);
    return b;
}

std::int64_t expandYear(std::uint32_t year) {
    if (year <= 1900) return year < 80 ? std::int64_t{year} + 2000 : std::int64_t{year} + 1900;
    return year;
}

// Unix seconds of the start of the calendar time's minute; out-of-range
// month, day, hour and minute roll over into the neighbouring fields.
std::int64_t calendarMinuteToUnix(const CalendarTime& c) {
    std::int64_t year = expandYear(c.year);
    std::int64_t month0 = static_cast<std::int64_t>(c.month) - 1;
    year += floorDiv(month0, 12);
    month0 -= floorDiv(month0, 12) * 12;
    const std::int64_t days = daysFromCivil(year, month0 + 1, 1) + (static_cast<std::int64_t>(c.day) - 1);
    return days * kSecondsPerDay + std::int64_t{c.hour} * 3600 + std::int64_t{c.minute} * 60;
}

// Truncation toward zero that stays defined for any double (NaN gives 0).
std::int64_t truncToInt64(double x) {
    constexpr double kLimit = 4.0e18;
    if (!(x == x)) return 0;
    if (x >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (x <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(x);
}

BrokenDown breakDownGpsSeconds(double gpsSeconds, std::int64_t* whole) {
    *whole = truncToInt64(gpsSeconds);
    return breakDown(*whole + kGpsEpochUnixSeconds);
}

}  // namespace

std::int64_t GnssTime::operator-(const GnssTime& other) const {
    return (static_cast<std::int64_t>(week_) - static_cast<std::int64_t>(other.week_)) *
               kMillisecondsPerWeek +
           static_cast<std::int64_t>(towMs_) - static_cast<std::int64_t>(other.towMs_);
}

bool GnssTime::operator>(const GnssTime& other) const {
    if (week_ != other.week_) return week_ > other.week_;
    return towMs_ > other.towMs_;
}

double GnssTime::toSeconds() const {
    if (!isValid()) return UNKNOWN_VALUE;
    return static_cast<double>(static_cast<std::int64_t>(week_) * kSecondsPerWeek) + towMs_ * 0.001;
}

std::int64_t CT_calendarToGpsSeconds(const CalendarTime& calendar, double* gpsSeconds) {
    const std::int64_t minuteStart = calendarMinuteToUnix(calendar) - kGpsEpochUnixSeconds;
    if (gpsSeconds) *gpsSeconds = static_cast<double>(minuteStart) + calendar.seconds;
    return minuteStart;
}

std::uint32_t CT_calendarToWeekTow(const CalendarTime& calendar, std::uint16_t* week, std::uint32_t* towMs) {
    double t = 0.0;
    CT_calendarToGpsSeconds(calendar, &t);
    std::uint16_t w = kWeekNotAvailable;
    std::uint32_t tow = kTowNotAvailable;
    // Times before GPS zero, and weeks that do not fit below the marker, have no week/TOW.
    if (t >= 0.0 && t < static_cast<double>(kWeekNotAvailable) * kSecondsPerWeek) {
        std::uint64_t weekNumber = static_cast<std::uint64_t>(t) / kSecondsPerWeek;
        std::uint64_t ms = static_cast<std::uint64_t>(
            (t - static_cast<double>(weekNumber) * kSecondsPerWeek) * 1000.0 + 0.5);
        if (ms >= kMillisecondsPerWeek) {  // rounded up into the next week
            ms -= kMillisecondsPerWeek;
            ++weekNumber;
        }
        if (weekNumber < kWeekNotAvailable) {
            w = static_cast<std::uint16_t>(weekNumber);
            tow = static_cast<std::uint32_t>(ms);
        }
    }
    if (week) *week = w;
    if (towMs) *towMs = tow;
    return tow;
}

double* CT_weekTowToGpsSeconds(std::uint32_t week, double secondsOfWeek, double* gpsSeconds) {
    if (gpsSeconds) *gpsSeconds = week * static_cast<double>(kSecondsPerWeek) + secondsOfWeek;
    return gpsSeconds;
}

void CT_weekTowToYearDoy(std::uint32_t week, std::uint32_t secondsOfWeek, int* year, int* dayOfYear) {
    CT_gpsSecondsToYearDoy(week * static_cast<double>(kSecondsPerWeek) + secondsOfWeek, year, dayOfYear);
}

void CT_gpsSecondsToCalendar(double gpsSeconds, CalendarTime* calendar) {
    if (calendar == nullptr) return;
    std::int64_t whole = 0;
    const BrokenDown b = breakDownGpsSeconds(gpsSeconds, &whole);
    calendar->year = static_cast<std::uint32_t>(b.year);
    calendar->month = static_cast<std::uint32_t>(b.month);
    calendar->day = static_cast<std::uint32_t>(b.day);
    calendar->hour = b.hour;
    calendar->minute = b.minute;
    calendar->seconds = (gpsSeconds - static_cast<double>(whole)) + b.second;
}

void CT_gpsSecondsToYearDoy(double gpsSeconds, int* year, int* dayOfYear) {
    std::int64_t whole = 0;
    const BrokenDown b = breakDownGpsSeconds(gpsSeconds, &whole);
    if (year) *year = static_cast<int>(b.year);
    if (dayOfYear) *dayOfYear = b.dayOfYear;
}

void CT_gpsSecondsToYearFracDoy(double gpsSeconds, int* year, float* dayOfYear) {
    std::int64_t whole = 0;
    const BrokenDown b = breakDownGpsSeconds(gpsSeconds, &whole);
    if (year) *year = static_cast<int>(b.year);
    if (dayOfYear)
        *dayOfYear =
            static_cast<float>(std::fmod(gpsSeconds, 86400.0) / 86400.0) + static_cast<float>(b.dayOfYear);
}

int roundToNearestInt(double x) { return x >= 0 ? static_cast<int>(x + 0.5) : static_cast<int>(x - 0.5); }

double roundHalfAwayFromZero(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }
