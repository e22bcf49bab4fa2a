// GPS week/TOW and calendar conversions. Expected values were computed outside
// the engine: Unix seconds with `date -u -d '<calendar>' +%s` minus 315964800,
// week and TOW with exact rational arithmetic in python3, year and day of year
// with `date -u -d @<unix> '+%Y %j'`.
#include "engine/runtime/gnss_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct CalendarCase {
    const char* name;
    CalendarTime calendar;  // year, day, month, hour, minute, seconds
    std::int64_t minuteStartGps;
    double gpsSeconds;
    std::uint16_t week;
    std::uint32_t towMs;
    int year;  // full year for the reverse conversion
    int dayOfYear;
};

// year, day, month order follows CalendarTime.
// clang-format off
const CalendarCase kCalendarCases[] = {
    {"GpsZero", {1980, 6, 1, 0, 0, 0.0}, 0, 0.0, 0, 0, 1980, 6},
    {"GpsZeroQuarterSecond", {1980, 6, 1, 0, 0, 0.25}, 0, 0.25, 0, 250, 1980, 6},
    {"LastMsBeforeRollover1999", {1999, 21, 8, 23, 59, 59.999}, 619315140, 619315199.999, 1023, 604799999, 1999, 233},
    {"Rollover1999", {1999, 22, 8, 0, 0, 0.0}, 619315200, 619315200.0, 1024, 0, 1999, 234},
    {"HalfSecondBeforeRollover2019", {2019, 6, 4, 23, 59, 59.5}, 1238630340, 1238630399.5, 2047, 604799500, 2019, 96},
    {"Rollover2019", {2019, 7, 4, 0, 0, 0.0}, 1238630400, 1238630400.0, 2048, 0, 2019, 97},
    {"Y2kNoonHalfSecond", {2000, 1, 1, 12, 0, 0.5}, 630763200, 630763200.5, 1042, 561600500, 2000, 1},
    {"LeapDay2000", {2000, 29, 2, 12, 34, 56.789}, 635862840, 635862896.789, 1051, 218096789, 2000, 60},
    {"DayAfterLeapDay2000", {2000, 1, 3, 0, 0, 0.0}, 635904000, 635904000.0, 1051, 259200000, 2000, 61},
    {"LastSecondOf2009", {2009, 31, 12, 23, 59, 59.0}, 946339140, 946339199.0, 1564, 431999000, 2009, 365},
    {"FirstSecondOf2010", {2010, 1, 1, 0, 0, 0.0}, 946339200, 946339200.0, 1564, 432000000, 2010, 1},
    {"LastDayOfLeapYear2016", {2016, 31, 12, 23, 59, 59.125}, 1167263940, 1167263999.125, 1929, 604799125, 2016, 366},
    {"LeapDay2024", {2024, 29, 2, 23, 59, 30.0}, 1393286340, 1393286370.0, 2303, 431970000, 2024, 60},
    {"NoLeapDay2100", {2100, 28, 2, 23, 59, 30.25}, 3791577540, 3791577570.25, 6269, 86370250, 2100, 59},
    {"March2100", {2100, 1, 3, 0, 0, 0.0}, 3791577600, 3791577600.0, 6269, 86400000, 2100, 60},
};
// clang-format on

class CalendarConversion : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(CalendarConversion, CalendarToGpsSecondsAndWeekTow) {
    const CalendarCase& c = GetParam();
    double gps = -1.0;
    EXPECT_EQ(CT_calendarToGpsSeconds(c.calendar, &gps), c.minuteStartGps);
    EXPECT_DOUBLE_EQ(gps, c.gpsSeconds);

    std::uint16_t week = 0;
    std::uint32_t tow = 0;
    EXPECT_EQ(CT_calendarToWeekTow(c.calendar, &week, &tow), c.towMs);
    EXPECT_EQ(week, c.week);
    EXPECT_EQ(tow, c.towMs);
}

TEST_P(CalendarConversion, GpsSecondsBackToCalendar) {
    const CalendarCase& c = GetParam();
    CalendarTime back{};
    CT_gpsSecondsToCalendar(c.gpsSeconds, &back);
    EXPECT_EQ(back.year, c.calendar.year);
    EXPECT_EQ(back.month, c.calendar.month);
    EXPECT_EQ(back.day, c.calendar.day);
    EXPECT_EQ(back.hour, c.calendar.hour);
    EXPECT_EQ(back.minute, c.calendar.minute);
    EXPECT_NEAR(back.seconds, c.calendar.seconds, 1e-6);

    int year = 0, doy = 0;
    CT_gpsSecondsToYearDoy(c.gpsSeconds, &year, &doy);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(doy, c.dayOfYear);

    CT_weekTowToYearDoy(c.week, c.towMs / 1000, &year, &doy);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(doy, c.dayOfYear);

    double viaWeek = 0.0;
    EXPECT_EQ(CT_weekTowToGpsSeconds(c.week, c.towMs / 1000.0, &viaWeek), &viaWeek);
    EXPECT_NEAR(viaWeek, c.gpsSeconds, 5e-4);
}

TEST_P(CalendarConversion, GnssTimeSecondsMatch) {
    const CalendarCase& c = GetParam();
    const GnssTime t(c.week, c.towMs);
    EXPECT_TRUE(t.isValid());
    EXPECT_NEAR(t.toSeconds(), c.gpsSeconds, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(Dates, CalendarConversion, ::testing::ValuesIn(kCalendarCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CalendarYears, TwoDigitYearsExpand) {
    struct Case {
        std::uint32_t year;
        std::int64_t minuteStartGps;  // of <year>-03-04 05:06, or the stated date
        std::uint32_t month, day;
        std::int32_t hour, minute;
    } const cases[] = {
        {80, 0, 1, 6, 0, 0},               // 1980-01-06 00:00
        {5, 793947960, 3, 4, 5, 6},        // 2005-03-04 05:06
        {79, 3155327940, 12, 31, 23, 59},  // 2079-12-31 23:59
        {99, 599184000, 1, 1, 0, 0},       // 1999-01-01 00:00
        {1999, 599184000, 1, 1, 0, 0},     // full year as it stands
    };
    for (const Case& c : cases) {
        const CalendarTime cal{c.year, c.day, c.month, c.hour, c.minute, 0.0};
        double gps = 0.0;
        EXPECT_EQ(CT_calendarToGpsSeconds(cal, &gps), c.minuteStartGps) << c.year;
        EXPECT_DOUBLE_EQ(gps, static_cast<double>(c.minuteStartGps)) << c.year;
    }
}

TEST(CalendarRollOver, OutOfRangeFieldsRollIntoNextUnit) {
    // 2019-04-06 23:60 and 2019-04-06 24:00 are both the 2019 week roll-over.
    for (const CalendarTime cal :
         {CalendarTime{2019, 6, 4, 23, 60, 0.0}, CalendarTime{2019, 6, 4, 24, 0, 0.0}}) {
        std::uint16_t week = 0;
        std::uint32_t tow = 1;
        CT_calendarToWeekTow(cal, &week, &tow);
        EXPECT_EQ(week, 2048);
        EXPECT_EQ(tow, 0u);
    }
}

TEST(CalendarBeforeGpsZero, WeekTowNotAvailableSecondsNegative) {
    const CalendarTime cal{1980, 5, 1, 23, 59, 59.0};
    double gps = 0.0;
    EXPECT_EQ(CT_calendarToGpsSeconds(cal, &gps), -60);
    EXPECT_DOUBLE_EQ(gps, -1.0);
    std::uint16_t week = 0;
    std::uint32_t tow = 0;
    EXPECT_EQ(CT_calendarToWeekTow(cal, &week, &tow), 0xFFFFFFFFu);
    EXPECT_EQ(week, 0xFFFF);
    EXPECT_EQ(tow, 0xFFFFFFFFu);
}

TEST(CalendarToWeekTow, RoundingAtWeekEndCarriesIntoNextWeek) {
    // 1980-01-12 23:59:59.9996 is 604799.9996 GPS seconds: to the nearest ms it is week 1, TOW 0.
    const CalendarTime cal{1980, 12, 1, 23, 59, 59.9996};
    std::uint16_t week = 0;
    std::uint32_t tow = 1;
    CT_calendarToWeekTow(cal, &week, &tow);
    EXPECT_EQ(week, 1);
    EXPECT_EQ(tow, 0u);
}

TEST(CalendarToWeekTow, WeeksBeyondSixteenBitsAreNotAvailable) {
    // Week 65535 would begin in the year 3236 (65535 * 604800 s after GPS zero).
    const CalendarTime cal{3300, 1, 1, 0, 0, 0.0};
    std::uint16_t week = 0;
    std::uint32_t tow = 0;
    CT_calendarToWeekTow(cal, &week, &tow);
    EXPECT_EQ(week, 0xFFFF);
    EXPECT_EQ(tow, 0xFFFFFFFFu);
}

TEST(GpsSecondsToCalendar, FractionSurvives) {
    CalendarTime cal{};
    CT_gpsSecondsToCalendar(0.25, &cal);
    EXPECT_EQ(cal.year, 1980u);
    EXPECT_EQ(cal.month, 1u);
    EXPECT_EQ(cal.day, 6u);
    EXPECT_EQ(cal.hour, 0);
    EXPECT_EQ(cal.minute, 0);
    EXPECT_DOUBLE_EQ(cal.seconds, 0.25);
}

TEST(GpsSecondsToYearFracDoy, SinglePrecisionSum) {
    int year = 0;
    float doy = 0.0f;
    CT_gpsSecondsToYearFracDoy(630763200.5, &year, &doy);
    EXPECT_EQ(year, 2000);
    // float(1) + float(43200.5 / 86400) rounded to float (python3 struct 'f'): 1.5000057220458984
    EXPECT_EQ(doy, 1.5000057220458984f);
}

TEST(GnssTimeValue, DefaultIsNotAvailable) {
    const GnssTime t;
    EXPECT_EQ(t.getWeek(), 0xFFFF);
    EXPECT_EQ(t.getTowMs(), 0xFFFFFFFFu);
    EXPECT_FALSE(t.isValid());
    EXPECT_EQ(t.toSeconds(), -2e10);
    EXPECT_FALSE(GnssTime(0xFFFF, 0).isValid());
    EXPECT_FALSE(GnssTime(0, 0xFFFFFFFF).isValid());
    EXPECT_EQ(GnssTime(0xFFFF, 0).toSeconds(), -2e10);
    EXPECT_EQ(GnssTime(100, 0xFFFFFFFF).toSeconds(), -2e10);
}

TEST(GnssTimeValue, SubtractionAcrossWeeks) {
    const GnssTime later(2000, 100);
    const GnssTime earlier(1999, 604799900);
    EXPECT_EQ(later - earlier, 200);
    EXPECT_EQ(earlier - later, -200);
    // Largest spread of valid values needs 64 bits: 65534 weeks.
    EXPECT_EQ(GnssTime(65534, 0) - GnssTime(0, 0), 65534LL * 604800000LL);
}

TEST(GnssTimeValue, Ordering) {
    struct Case {
        GnssTime a, b;
        bool aLater;
    } const cases[] = {
        {GnssTime(2000, 0), GnssTime(1999, 604799999), true},
        {GnssTime(1999, 604799999), GnssTime(2000, 0), false},
        {GnssTime(2000, 5), GnssTime(2000, 4), true},
        {GnssTime(2000, 4), GnssTime(2000, 4), false},
        {GnssTime(), GnssTime(2000, 4), true},  // not-available values compare as the numbers they hold
    };
    for (const Case& c : cases) EXPECT_EQ(c.a > c.b, c.aLater) << c.a.getWeek() << "/" << c.a.getTowMs();
    EXPECT_TRUE(GnssTime(7, 8) == GnssTime(7, 8));
    EXPECT_FALSE(GnssTime(7, 8) == GnssTime(7, 9));
    EXPECT_FALSE(GnssTime(7, 8) == GnssTime(8, 8));
}

TEST(GnssTimeValue, SecondsOfLateWeeksDoNotOverflow) {
    // Week 6269 (year 2100) times 604800 exceeds 32 bits.
    EXPECT_DOUBLE_EQ(GnssTime(6269, 86370250).toSeconds(), 3791577570.25);
    EXPECT_DOUBLE_EQ(GnssTime(1042, 561600500).toSeconds(), 630763200.5);
}

TEST(Rounding, HalfAwayFromZero) {
    struct Case {
        double x;
        int nearest;
        double rounded;
    } const cases[] = {
        {2.5, 3, 3.0},     {-2.5, -3, -3.0}, {-2.4, -2, -2.0}, {2.4, 2, 2.0},
        {-0.5, -1, -1.0},  {0.5, 1, 1.0},    {0.0, 0, 0.0},    {1e9 + 0.5, 1000000001, 1000000001.0},
        {-7.49, -7, -7.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundToNearestInt(c.x), c.nearest) << c.x;
        EXPECT_EQ(roundHalfAwayFromZero(c.x), c.rounded) << c.x;
    }
}

// A ten-bit week becomes the full week within half a roll-over period
// (512 weeks) of the reference week: 2100 = 2 x 1024 + 52.
TEST(NearestFullWeek, TenBitWeekNearestToTheReference) {
    struct Case {
        std::uint16_t tenBit, reference, expected;
    };
    const Case cases[] = {
        {52, 2100, 2100},    // the same week
        {53, 2100, 2101},    // one week later
        {1023, 2048, 2047},  // just before the second roll-over
        {0, 2047, 2048},     // just after it
        {512, 2048, 2560},   // exactly half a period away: the later week
        {513, 2048, 1537},   // just beyond half a period: the earlier week
        {1000, 100, 1000},   // no week before GPS zero
        {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CT_nearestFullWeek(c.tenBit, c.reference), c.expected)
            << c.tenBit << " near " << c.reference;
    static_assert(CT_nearestFullWeek(52, 2100) == 2100);
}

}  // namespace
