// GPS time: the week/time-of-week value carried by navigation records, the
// conversions between GPS time and UTC calendar dates, and the engine's two
// rounding helpers.
//
// GPS time zero is 1980-01-06 00:00:00, Unix time 315964800 (IS-GPS-200
// 3.3.4, 20.3.3.5.2.4). No leap seconds are applied anywhere: calendar and
// GPS time differ by that fixed offset only.
#pragma once

#include <cstdint>

// Week number (no roll-over, 0xFFFF = not available) and time of week in
// milliseconds (0xFFFFFFFF = not available).
class GnssTime {
public:
    static constexpr std::uint16_t kWeekNotAvailable = 0xFFFF;
    static constexpr std::uint32_t kTowNotAvailable = 0xFFFFFFFF;
    static constexpr std::uint32_t kSecondsPerWeek = 604800;
    static constexpr std::uint32_t kMillisecondsPerWeek = 604800000;
    static constexpr std::int64_t kGpsEpochUnixSeconds = 315964800;  // Unix time of GPS zero
    static constexpr std::uint32_t kSecondsPerDay = 86400;
    // BeiDou time (BDT) starts at 2006-01-01 00:00:00 UTC, GPS week 1356, and
    // runs 14 s behind GPS time (BDS SIS ICD 4.2).
    static constexpr std::uint16_t kBeiDouWeekOffset = 1356;      // GPS week of BDT week 0
    static constexpr std::int32_t kBeiDouTimeOffsetSeconds = 14;  // GPS time - BDT
    // GLONASS time is UTC(SU) + 3 h, Moscow time (GLONASS ICD 3.3.3).
    static constexpr std::int32_t kGlonassMoscowOffsetSeconds = 10800;

    GnssTime() = default;
    GnssTime(std::uint16_t week, std::uint32_t towMs) : week_(week), towMs_(towMs) {}

    bool operator==(const GnssTime& other) const { return week_ == other.week_ && towMs_ == other.towMs_; }
    // Difference in milliseconds, signed 64-bit.
    std::int64_t operator-(const GnssTime& other) const;
    // Later: larger week, then larger towMs (unavailable values compare as the numbers they hold).
    bool operator>(const GnssTime& other) const;

    // GPS seconds, or UNKNOWN_VALUE when week or towMs is not available.
    double toSeconds() const;
    bool isValid() const { return week_ != kWeekNotAvailable && towMs_ != kTowNotAvailable; }
    std::uint16_t getWeek() const { return week_; }
    std::uint32_t getTowMs() const { return towMs_; }

private:
    std::uint16_t week_ = kWeekNotAvailable;
    std::uint32_t towMs_ = kTowNotAvailable;
};

// UTC calendar time. A year of 1900 or less is a two-digit year: below 80
// means 20xx, 80 to 1900 means 19xx (year + 1900).
struct CalendarTime {
    std::uint32_t year;
    std::uint32_t day;    // day of month, 1-31
    std::uint32_t month;  // 1-12
    std::int32_t hour;
    std::int32_t minute;
    double seconds;  // seconds of the minute, with fraction
};

// *gpsSeconds gets the GPS seconds of the calendar time; returns the GPS
// seconds of the start of its minute. Out-of-range fields roll over (minute 60
// is the next hour). Times before GPS zero give negative values.
std::int64_t CT_calendarToGpsSeconds(const CalendarTime& calendar, double* gpsSeconds);

// Week and time of week (rounded to the nearest ms) of the calendar time;
// returns the time of week. A time before GPS zero, or beyond the last
// representable week, gives week 0xFFFF and time of week 0xFFFFFFFF.
std::uint32_t CT_calendarToWeekTow(const CalendarTime& calendar, std::uint16_t* week, std::uint32_t* towMs);

// *gpsSeconds = week * 604800 + secondsOfWeek; returns gpsSeconds.
double* CT_weekTowToGpsSeconds(std::uint32_t week, double secondsOfWeek, double* gpsSeconds);

// The full week nearest to referenceWeek whose ten low bits are tenBitWeek
// (the 10-bit weeks of the GPS LNAV and Qbn GPSNav, QZSNav and GLONav
// layouts); half a roll-over period away rounds up.
constexpr std::uint16_t CT_nearestFullWeek(std::uint16_t tenBitWeek, std::uint16_t referenceWeek) {
    const int w = tenBitWeek;
    return static_cast<std::uint16_t>(w + 1024 * ((static_cast<int>(referenceWeek) - w + 512) / 1024));
}

// Year and day of year (1 = 1 January) of a week and whole seconds of week.
void CT_weekTowToYearDoy(std::uint32_t week, std::uint32_t secondsOfWeek, int* year, int* dayOfYear);

// Calendar time of GPS seconds; the seconds field keeps the input's fraction.
void CT_gpsSecondsToCalendar(double gpsSeconds, CalendarTime* calendar);

// Year and day of year (1-based) of GPS seconds.
void CT_gpsSecondsToYearDoy(double gpsSeconds, int* year, int* dayOfYear);

// Year and fractional day of year: day of year + seconds of day / 86400,
// summed in single precision.
void CT_gpsSecondsToYearFracDoy(double gpsSeconds, int* year, float* dayOfYear);

// Half away from zero, truncating conversion: 2.5 -> 3, -2.5 -> -3.
int roundToNearestInt(double x);
// floor(x + 0.5) for x >= 0, ceil(x - 0.5) otherwise.
double roundHalfAwayFromZero(double x);
