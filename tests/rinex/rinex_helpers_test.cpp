// RINEX helpers: identification of the real files and of synthetic version
// lines, strict number readers (also under a decimal-comma locale), satellite
// numbers, leap seconds against `date -u`, the GLONASS frequency-number file,
// epoch-line checks and the small field helpers.
#include "engine/rinex/rinex_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/qbn/qbn_block.h"
#include "tests/support/comma_locale.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::TempDir;

constexpr kel_error_t kRinex2Success = 0x00040580;

// Identification of one open file.
struct Identified {
    int code;
    RinexFileInfo info;
};

Identified identify(const std::string& path) {
    Identified r{};
    r.info.file = std::fopen(path.c_str(), "r");
    if (r.info.file == nullptr) {
        r.code = -1;
        return r;
    }
    r.code = RDHelp_identifyFile(&r.info);
    std::fclose(r.info.file);
    r.info.file = nullptr;
    return r;
}

// Output of a shell command (general tools only: date, gzip, uncompress).
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Identification

struct RealFileCase {
    const char* file;
    std::int32_t versionClass;
    std::int32_t fileType;
    std::int32_t navSystem;
    std::uint8_t compact;
};

// Read off the first lines of each file by hand (version, type letter in
// column 21, system letter in column 41, "CRINEX VERS" first line).
// clang-format off
const RealFileCase kRealFiles[] = {
    {"BRDC00IGS_R_20201360000_01D_MN.rnx",    6, 2, 8, 0},  // 3.04 N M
    {"P43300USA_R_20190012056_17M_15S_MO.crx", 6, 1, 0, 1}, // Compact 3.0 of 3.03 O
    {"ac660270.18d",                          4, 1, 0, 1},  // Compact 1.0 of 2.11 O
    {"badtime.10o",                           4, 1, 0, 0},  // 2.11 O
    {"blank.10n",                             4, 2, 0, 0},  // 2.11 N
    {"blank.10o",                             4, 1, 0, 0},
    {"blank3.10o",                            6, 1, 0, 0},  // 3.01 O
    {"brdc2800.15n",                          3, 2, 0, 0},  // "2" N
    {"ceda2100.18e",                          0, 0, 0, 0},  // 2.12 E: no decoder, skipped
    {"default_time_system2.10o",              4, 1, 0, 0},
    {"default_time_system3.10o",              6, 1, 0, 0},
    {"demo.10n",                              4, 2, 0, 0},
    {"demo.10o",                              4, 1, 0, 0},
    {"demo3.10o",                             6, 1, 0, 0},
    {"demo_nav3.17n",                         6, 2, 1, 0},  // 3.02 N G
    {"galileo3.15n",                          6, 2, 4, 0},  // 3.03 N E
    {"junk_time_obs3.10o",                    6, 1, 0, 0},
    {"minimal2.10n",                          4, 2, 0, 0},
    {"minimal2.10o",                          4, 1, 0, 0},
    {"minimal3.10n",                          6, 2, 3, 0},  // 3.01 N S
    {"minimal3.10o",                          6, 1, 0, 0},
    {"p1462100.18g",                          4, 3, 0, 0},  // 2.11 G
    {"qzss_nav3.14n",                         6, 2, 6, 0},  // 3.03 N J
    {"rinex2onesat.10o",                      4, 1, 0, 0},
    {"sample.crx",                            6, 1, 0, 1},  // Compact 3.0 of 3.01 O
    {"sample.rnx",                            6, 1, 0, 0},
    {"spare_filled_nav3.rnx",                 6, 2, 8, 0},  // 3.03 N M
    {"wrong_obs2_count.10o",                  4, 1, 0, 0},
};
// clang-format on

TEST(RinexIdentify, EveryPlainAndCompactSharedFileMatchesItsFirstLines) {
    for (const RealFileCase& c : kRealFiles) {
        SCOPED_TRACE(c.file);
        const std::string path = kel::test::sharedData(std::string("rinex/") + c.file);
        const Identified r = identify(path);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.info.versionClass, c.versionClass);
        EXPECT_EQ(r.info.fileType, c.fileType);
        EXPECT_EQ(r.info.navSystem, c.navSystem);
        EXPECT_EQ(r.info.compact, c.compact);
        const std::int64_t expectedSize =
            c.versionClass == 0 ? 0 : static_cast<std::int64_t>(std::filesystem::file_size(path));
        EXPECT_EQ(r.info.fileSize, expectedSize);
    }
}

TEST(RinexIdentify, CompressedSharedFilesOnceUnpacked) {
    struct Case {
        const char* command;
        std::int32_t versionClass, fileType, navSystem;
    };
    const Case cases[] = {
        {"gzip -dc ../shared/data/rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz", 6, 1, 0},  // 3.03 O
        {"gzip -dc ../shared/data/rinex/CEDA00USA_R_20182100000_01D_MN.rnx.gz", 6, 2, 8},      // 3.03 N M
        {"uncompress -c ../shared/data/rinex/ac660270.18o.Z", 4, 1, 0},                        // 2.11 O
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string path = dir.file("unpacked");
        const std::string bytes = run(c.command);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(kel::test::writeFile(path, bytes));
        const Identified r = identify(path);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.info.versionClass, c.versionClass);
        EXPECT_EQ(r.info.fileType, c.fileType);
        EXPECT_EQ(r.info.navSystem, c.navSystem);
        EXPECT_EQ(r.info.fileSize, static_cast<std::int64_t>(bytes.size()));
    }
}

// A RINEX version line: version F9.2 in columns 1-9, type in column 21,
// system in column 41, label in columns 61-80.
std::string versionLine(const char* version, char type, char system) {
    char line[81];
    std::snprintf(line, sizeof line, "%9s%11s%c%19s%c%19s%-20s", version, "", type, "", system, "",
                  "RINEX VERSION / TYPE");
    return line;
}

TEST(RinexIdentify, VersionTypeAndSystemTable) {
    struct Case {
        const char* version;
        char type;
        char system;
        int code;
        std::int32_t versionClass, fileType, navSystem;
    };
    // clang-format off
    const Case cases[] = {
        {"2.11", 'O', 'M',  0, 4, 1, 0},
        {"3.04", 'N', 'E',  0, 6, 2, 4},
        {"2.10", 'N', ' ',  0, 3, 2, 0},
        {"2.00", 'O', ' ',  0, 3, 1, 0},
        {"2.01", 'H', ' ',  0, 3, 4, 0},
        {"2.11", 'B', ' ',  0, 4, 5, 0},
        {"3.99", 'O', 'M',  0, 6, 1, 0},
        {"3.05", 'N', 'M',  0, 6, 2, 8},
        {"2.12", 'O', ' ', 37, 0, 0, 0},  // observation file of an unlisted version
        {"2.20", 'O', ' ', 37, 0, 0, 0},
        {"4.00", 'O', 'M', 37, 0, 0, 0},
        {"3.04", 'X', ' ', 77, 0, 0, 0},  // unknown type from 3.00 on
        {"4.00", 'X', ' ', 77, 0, 0, 0},
        {"3.04", 'N', 'Q', 77, 0, 0, 0},
        {"1.0",  'O', ' ',  0, 0, 0, 0},  // RINEX 1: nothing set, skipped
        {"2.11", 'X', ' ',  0, 0, 0, 0},  // RINEX 2 of another type: skipped
        {"2.12", 'N', ' ',  0, 0, 0, 0},  // RINEX 2 navigation of an unlisted version: skipped
        {"2.12", 'E', ' ',  0, 0, 0, 0},
        {"3.04", 'N', 'I',  0, 0, 0, 0},  // NavIC navigation: skipped
        {"4.00", 'N', 'I', 77, 0, 0, 0},
    };
    // clang-format on
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.type + " " + c.system);
        const std::string path = dir.file("v.rnx");
        const std::string text =
            versionLine(c.version, c.type, c.system) + "\n" + std::string(60, ' ') + "END OF HEADER\n";
        ASSERT_TRUE(kel::test::writeFile(path, text));
        const Identified r = identify(path);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.info.versionClass, c.versionClass);
        EXPECT_EQ(r.info.fileType, c.fileType);
        EXPECT_EQ(r.info.navSystem, c.navSystem);
        EXPECT_EQ(r.info.fileSize, c.versionClass == 0 ? 0 : static_cast<std::int64_t>(text.size()));
    }
}

TEST(RinexIdentify, MissingOrUnreadableVersionLine) {
    const std::string crinex =
        "1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n";
    const std::string cases[] = {
        "",                                  // empty file
        std::string(60, ' ') + "COMMENT\n",  // no version label
        "     x.yz           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n",  // unreadable
        crinex,  // Compact header cut short
        crinex + "RNX2CRX ver.4.1.0                       12-Dec-26 01:33     CRINEX PROG / DATE\n",
    };
    TempDir dir;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(kel::test::writeFile(dir.file("bad.rnx"), text));
        EXPECT_EQ(identify(dir.file("bad.rnx")).code, 37);
    }
    RinexFileInfo none{};
    EXPECT_EQ(RDHelp_identifyFile(&none), 14);
}

TEST(RinexIdentify, RinexHeaderNextKeepsThePosition) {
    TempDir dir;
    const std::string header =
        versionLine("2.11", 'N', ' ') + "\n" + std::string(60, ' ') + "END OF HEADER\n";
    const std::string text = header + "record line\n" + header;
    ASSERT_TRUE(kel::test::writeFile(dir.file("joined.10n"), text));
    RinexFileInfo info{};
    info.file = std::fopen(dir.file("joined.10n").c_str(), "r");
    ASSERT_NE(info.file, nullptr);
    EXPECT_TRUE(RDHelp_isRinexHeaderNext(&info));
    EXPECT_EQ(std::ftell(info.file), 0);
    const long record = static_cast<long>(header.size());
    std::fseek(info.file, record, SEEK_SET);
    EXPECT_FALSE(RDHelp_isRinexHeaderNext(&info));
    EXPECT_EQ(std::ftell(info.file), record);
    std::fseek(info.file, record + 12, SEEK_SET);
    EXPECT_TRUE(RDHelp_isRinexHeaderNext(&info));
    std::fseek(info.file, 0, SEEK_END);
    EXPECT_FALSE(RDHelp_isRinexHeaderNext(&info));
    std::fclose(info.file);
    RinexFileInfo none{};
    EXPECT_FALSE(RDHelp_isRinexHeaderNext(&none));
}

// ---------------------------------------------------------------------------
// Number readers

TEST(RinexFields, ReadDoubleTable) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"  24799319.672", true, 24799319.672},
        {"-.839701388031E-03", true, -.839701388031e-3},
        {"+3.5 ", true, 3.5},
        {"12 ", true, 12.0},
        {"  ", true, 0.0},
        {"", true, 0.0},
        {"12a", false, 12.0},
        {"1.5.2", false, 1.5},
        {"0 .0000000", false, 0.0},
        {"abc", false, 0.0},
        {"1D-3", false, 1.0},  // a Fortran exponent must be replaced first
        {"+-1", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double v = -1.0;
        EXPECT_EQ(RDHelp_readDouble(c.text, &v), c.ok);
        EXPECT_EQ(v, c.value);
    }
    for (const char* nonFinite : {"nan", "inf", "-inf", "infinity", "1e400", "-1e999"}) {
        SCOPED_TRACE(nonFinite);
        double v = 0.0;
        EXPECT_FALSE(RDHelp_readDouble(nonFinite, &v));
    }
}

TEST(RinexFields, ReadIntTable) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12 ", true, 12},
        {"12a", false, 12},
        {"  ", true, 0},
        {" -7", true, -7},
        {"+7", true, 7},
        {"1.5", false, 1},
        {"2147483646", true, 2147483646},
        {"-2147483647", true, -2147483647},
        {"2147483647", false, 2147483647},  // the extremes are refused
        {"-2147483648", false, -2147483647 - 1},
        {"99999999999", false, 2147483647},  // beyond: clamped and refused
        {"-99999999999999999999999", false, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t v = -1;
        EXPECT_EQ(RDHelp_readInt(c.text, &v), c.ok);
        EXPECT_EQ(v, c.value);
    }
}

TEST(RinexFields, ScanReadsFreeFormatNumbers) {
    double d[4] = {};
    EXPECT_EQ(RDHelp_scanDoubles("   4789028.4701    176610.0133   4195017.0310", d, 3), 3);
    EXPECT_EQ(d[0], 4789028.4701);
    EXPECT_EQ(d[1], 176610.0133);
    EXPECT_EQ(d[2], 4195017.0310);
    // Numbers separated by the sign of the next one; the scan stops at text.
    EXPECT_EQ(RDHelp_scanDoubles("-9.872019290924E-08 5.456968210638E-12-1.5 ABC 7", d, 4), 3);
    EXPECT_EQ(d[1], 5.456968210638e-12);
    EXPECT_EQ(d[2], -1.5);
    EXPECT_EQ(RDHelp_scanDoubles("nan 1", d, 2), 0);
    std::int32_t n[4] = {};
    EXPECT_EQ(RDHelp_scanInts("    18    18  1929     7", n, 4), 4);
    EXPECT_EQ(n[2], 1929);
    EXPECT_EQ(RDHelp_scanInts("    16 x", n, 4), 1);
}

TEST(RinexFields, NumbersReadTheSameUnderADecimalCommaLocale) {
    kel::test::CommaLocale locale;
    ASSERT_TRUE(locale.active())
        << "no decimal-comma locale: install Debian's locales (scripts/install-deps.sh)";
    double v = 0.0;
    EXPECT_TRUE(RDHelp_readDouble(" 130321269.801", &v));
    EXPECT_EQ(v, 130321269.801);
    EXPECT_FALSE(RDHelp_readDouble("1,5", &v));
    double d[3] = {};
    EXPECT_EQ(RDHelp_scanDoubles("0.9030 0.0 -1.25", d, 3), 3);
    EXPECT_EQ(d[0], 0.9030);
    EXPECT_EQ(d[2], -1.25);
}

TEST(RinexFields, TextHelpers) {
    EXPECT_TRUE(RDHelp_isBlank(""));
    EXPECT_TRUE(RDHelp_isBlank(" \t\r\n"));
    EXPECT_FALSE(RDHelp_isBlank("  x "));

    char out[16];
    RDHelp_copyField("MARKER NAME", 7, 4, out);
    EXPECT_STREQ(out, "NAME");
    RDHelp_copyField("SHORT", 3, 10, out);  // the line ends first
    EXPECT_STREQ(out, "RT");
    RDHelp_copyField("SHORT", 9, 3, out);
    EXPECT_STREQ(out, "");

    char buffer[16] = "ab c \t\r\n";
    EXPECT_STREQ(RDHelp_trimRight(buffer, sizeof buffer), "ab c");
    char untouched[16] = "abc   ";
    EXPECT_STREQ(RDHelp_trimRight(untouched, 4), "abc");  // from the 4th character back

    RDHelp_replaceAll("D", "E", "-.8397D-03 .1D+01", out, sizeof out);
    EXPECT_STREQ(out, "-.8397E-03 .1E+");  // cut to fit 16 bytes
    char wide[32];
    RDHelp_replaceAll("ab", "xyz", "abcab", wide, sizeof wide);
    EXPECT_STREQ(wide, "xyzcxyz");

    EXPECT_EQ(RDHelp_qbnLength(136), 136u);
    EXPECT_EQ(RDHelp_qbnLength(137), 140u);
    EXPECT_EQ(RDHelp_qbnLength(0), 0u);
}

// ---------------------------------------------------------------------------
// Satellites and time

TEST(RinexSatellites, SvidFromRinexTable) {
    struct Case {
        char system;
        int number;
        int svid;
    };
    // clang-format off
    const Case cases[] = {
        {'R', 1, 38}, {'R', 30, 67}, {'R', 31, 255}, {'E', 36, 106}, {'E', 37, 255}, {'G', 32, 32},
        {'G', 33, 255}, {'G', 0, 255}, {' ', 5, 5}, {'S', 20, 120}, {'S', 58, 158}, {'S', 19, 255},
        {'S', 59, 255}, {'C', 1, 161}, {'C', 37, 197}, {'C', 38, 255}, {'J', 1, 201}, {'J', 7, 207},
        {'J', 8, 255}, {'I', 1, 211}, {'I', 14, 224}, {'I', 15, 255}, {'X', 1, 255}, {'M', 3, 255},
        {'R', -1, 255},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.system << c.number);
        EXPECT_EQ(RDHelp_svidFromRinex(c.system, c.number), c.svid);
    }
}

CalendarTime calendarOfUnix(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    CalendarTime c{};
    c.year = static_cast<std::uint32_t>(tm.tm_year + 1900);
    c.month = static_cast<std::uint32_t>(tm.tm_mon + 1);
    c.day = static_cast<std::uint32_t>(tm.tm_mday);
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.seconds = tm.tm_sec;
    return c;
}

TEST(RinexLeapSeconds, EveryBoundaryMatchesDateArithmetic) {
    // The dates of the 18 leap seconds since 1980 (IERS Bulletin C), newest first.
    const char* dates[] = {"2017-01-01", "2015-07-01", "2012-07-01", "2009-01-01", "2006-01-01",
                           "1999-01-01", "1997-07-01", "1996-01-01", "1994-07-01", "1993-07-01",
                           "1992-07-01", "1991-01-01", "1990-01-01", "1988-01-01", "1985-07-01",
                           "1983-07-01", "1982-07-01", "1981-07-01"};
    const std::int64_t gpsZero = std::stoll(run("date -u -d 1980-01-06 +%s"));
    for (int i = 0; i < 18; ++i) {
        const int n = 18 - i;
        SCOPED_TRACE(dates[i]);
        const std::int64_t unix = std::stoll(run(std::string("date -u -d ") + dates[i] + " +%s"));
        const std::int64_t days = (unix - gpsZero) / 86400;
        const double threshold = static_cast<double>(days * 86400 + n - 1);
        EXPECT_EQ(leapSecondTable[i].leapSeconds, n);
        EXPECT_EQ(leapSecondTable[i].threshold, threshold);
        // UTC: the new value from midnight on, the old one the second before.
        EXPECT_EQ(RDHelp_leapSecondsAt(calendarOfUnix(unix), true), n);
        EXPECT_EQ(RDHelp_leapSecondsAt(calendarOfUnix(unix - 1), true), n - 1);
        // GPS time: the same instant is n - 1 seconds later on the GPS clock.
        EXPECT_EQ(RDHelp_leapSecondsAt(calendarOfUnix(unix + n - 1), false), n - 1);
        EXPECT_EQ(RDHelp_leapSecondsAt(calendarOfUnix(unix + n), false), n);
    }
    EXPECT_EQ(RDHelp_leapSecondsAt(CalendarTime{1981, 30, 6, 12, 0, 0.0}, true), 0);
    EXPECT_EQ(RDHelp_leapSecondsAt(CalendarTime{1980, 6, 1, 0, 0, 0.0}, false), 0);
}

TEST(RinexCalendar, ValidityAndTimeOfDayDifference) {
    EXPECT_TRUE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 1, 0, 0, 30.0}));
    EXPECT_TRUE(RDHelp_isValidCalendar(CalendarTime{2019, 31, 12, 23, 59, 60.0}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 13, 0, 0, 0.0}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 0, 1, 0, 0, 0.0}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 1, 24, 0, 0.0}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 1, -1, 0, 0.0}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 1, 0, 60, 0.0}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 1, 0, 0, 60.5}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 1, 0, 0, -0.5}));
    EXPECT_FALSE(RDHelp_isValidCalendar(CalendarTime{2019, 1, 1, 0, 0, std::nan("")}));

    EXPECT_EQ(RDHelp_timeOfDayDifference(CalendarTime{2019, 2, 1, 0, 0, 10.0},
                                         CalendarTime{2019, 1, 1, 23, 59, 30.0}),
              40.0);
    EXPECT_EQ(RDHelp_timeOfDayDifference(CalendarTime{2019, 1, 1, 12, 0, 30.5},
                                         CalendarTime{2019, 1, 1, 12, 0, 0.0}),
              30.5);
    // Dates are not looked at: two days apart at the same time of day is 0.
    EXPECT_EQ(
        RDHelp_timeOfDayDifference(CalendarTime{2019, 3, 1, 6, 0, 0.0}, CalendarTime{2019, 1, 1, 6, 0, 0.0}),
        0.0);
}

// ---------------------------------------------------------------------------
// GLONASS frequency-number file

TEST(RinexGlonassFile, ReadsSlotsAndRefusesBadLines) {
    struct Case {
        const char* text;
        kel_error_t status;
        std::vector<std::pair<int, int>> channels;  // slot, channel expected afterwards (others -8)
        bool loaded;
    };
    const Case cases[] = {
        {"1 1\n2,-4\n3 5\n", kRinex2Success, {{1, 1}, {2, -4}, {3, 5}}, true},
        {"1 1\r\n30\t6\r\n", kRinex2Success, {{1, 1}, {30, 6}}, true},
        {"", kRinex2Success, {}, true},
        {"1 1\n31 2\n", 0x8004058F, {{1, 1}}, false},  // slot 31
        {"1 7\n", 0x8004058F, {}, false},              // channel 7
        {"0 1\n", 0x8004058F, {}, false},
        {"4 -8\n", 0x8004058F, {}, false},
        {"1 1\n\n2 2\n", 0x8004058F, {{1, 1}}, false},  // an empty line
        {"1\n", 0x8004058F, {}, false},
        {"x y\n", 0x8004058F, {}, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(kel::test::writeFile(dir.file("glo.txt"), c.text));
        RinexDecodeContext context{};
        for (std::int32_t& ch : context.glonassChannel) ch = 99;
        EXPECT_EQ(RDHelp_readGlonassFrequencyFile(&context, dir.file("glo.txt").c_str()), c.status);
        EXPECT_EQ(context.frequencyFileLoaded, c.loaded ? 1 : 0);
        std::int32_t expected[30];
        for (std::int32_t& ch : expected) ch = -8;
        for (const auto& [slot, channel] : c.channels) expected[slot - 1] = channel;
        for (int s = 0; s < 30; ++s) EXPECT_EQ(context.glonassChannel[s], expected[s]) << "slot " << s + 1;
    }
}

TEST(RinexGlonassFile, StopsAfterThirtyLinesAndReportsAMissingFile) {
    std::string text;
    for (int slot = 1; slot <= 30; ++slot) text += std::to_string(slot) + " 1\n";
    for (int slot = 1; slot <= 5; ++slot) text += std::to_string(slot) + " -2\n";
    TempDir dir;
    ASSERT_TRUE(kel::test::writeFile(dir.file("glo.txt"), text));
    RinexDecodeContext context{};
    EXPECT_EQ(RDHelp_readGlonassFrequencyFile(&context, dir.file("glo.txt").c_str()), kRinex2Success);
    for (int s = 0; s < 30; ++s) EXPECT_EQ(context.glonassChannel[s], 1);

    RinexDecodeContext missing{};
    EXPECT_EQ(RDHelp_readGlonassFrequencyFile(&missing, dir.file("none.txt").c_str()), 0x8004059Du);
    EXPECT_EQ(missing.frequencyFileLoaded, 0);
}

// ---------------------------------------------------------------------------
// Epoch lines

TEST(RinexEpochLines, Rinex2Table) {
    struct Case {
        const char* line;
        bool valid;
    };
    // Columns: yy 2-3, mm 5-6, dd 8-9, hh 11-12, mi 14-15, ss 16-26, flag 29, count 30-32.
    const Case cases[] = {
        {" 19  1  1  0  0 30.0000000  0  8G01G02G03G04G05G06G07G08", true},
        {" 19  1  1  0  0 30.0000000  7  8G01G02G03G04G05G06G07G08", false},  // flag 7
        {" 19 13  1  0  0 30.0000000  0  8G01G02G03G04G05G06G07G08", false},  // month 13
        {" 19  1  1  0  0 60.0000000  0  1G01", true},                        // 60 s is the next minute
        {" 19  1  1  0  0 60.5000000  0  1G01", false},
        {"                            4  2", true},   // event without a date
        {"                            6  2", false},  // flag 6 needs a date
        {"                            1  2", false},
        {"                            0  2", true},
        {" 191  1  0  0 30.0000000  0  1G01", false},  // column 4 not blank
        {" 19  1  1  0  0 30.0000000  ", false},       // no flag
        {" ", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RDHelp_parseEpochLine210(c.line), c.valid);
    }
    // Columns 71-80 hold the receiver clock offset: digits pass, letters fail.
    const std::string head = " 19  1  1  0  0 30.0000000  0  1G01";
    const std::string padded = head + std::string(70 - head.size(), ' ');
    EXPECT_TRUE(RDHelp_parseEpochLine210((padded + " -0.123456").c_str()));
    EXPECT_FALSE(RDHelp_parseEpochLine210((padded + "CLK").c_str()));
    EXPECT_FALSE(RDHelp_parseEpochLine210((padded + "         x").c_str()));
}

TEST(RinexEpochLines, Rinex3Table) {
    struct Case {
        const char* line;
        bool valid;
    };
    // Columns: '>' 1, yyyy 3-6, mm 8-9, dd 11-12, hh 14-15, mi 17-18, ss 20-29, flag 32, count 33-35.
    const Case cases[] = {
        {"> 2019 01 01 00 00 30.0000000  0  8", true},
        {"> 2019 01 01 00 00 30.0000000  0105      -0.123456789012", true},
        {"> 2019 01 01 00 00 30.0000000  6  8", false},  // flag 6 is RINEX 2 only
        {"> 2019 01 01 00 00 30.0000000  5  8", true},
        {">                              4  2", true},
        {">                              0  2", false},
        {">                              3  2", false},
        {"> 2019 01 32 00 00 30.0000000  0  8", false},
        {"  2019 01 01 00 00 30.0000000  0  8", false},
        {"> 23 29", false},
        {">2019 01 01 00 00 30.0000000  0  8", false},
        {"> 2019 01 01 00 00 30.0000000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RDHelp_parseEpochLine300(c.line), c.valid);
    }
}

// ---------------------------------------------------------------------------
// Phases and blocks

TEST(RinexPhases, NearCodeAndWholeCycleOffset) {
    const double lambda = RDHelp_wavelength(0, 0);
    EXPECT_NEAR(lambda, 299792458.0 / 1575.42e6, 1e-15);
    // GLONASS L1 of channel +3 (frequency code 11): 1602 MHz + 3 x 562.5 kHz.
    EXPECT_NEAR(RDHelp_wavelength(8, 11), 299792458.0 / (1602e6 + 3 * 562.5e3), 1e-15);
    const double pr = 20000000.0;
    EXPECT_TRUE(RDHelp_isPhaseNearCode(pr, pr / lambda + 3999.9, lambda));
    EXPECT_FALSE(RDHelp_isPhaseNearCode(pr, pr / lambda - 4000.0, lambda));
    const double carrier = pr / lambda - 10000.25;
    EXPECT_EQ(RDHelp_phaseOffset(pr, carrier, lambda), 10000.0);
    EXPECT_EQ(RDHelp_phaseOffset(pr, pr / lambda + 7.5, lambda), -8.0);  // half away from zero
}

TEST(RinexBlocks, PvtCartesianDefaults) {
    std::uint8_t block[88];
    std::memset(block, 0xAB, sizeof block);
    EXPECT_TRUE(RDHelp_initPvtCartesian(4007, block));
    for (std::uint8_t b : block) EXPECT_EQ(b, 0xAB);

    EXPECT_TRUE(RDHelp_initPvtCartesian(4006, block));
    auto f32 = [&](int o) { return Le_getF32(block + o); };
    auto f64 = [&](int o) { return Le_getF64(block + o); };
    for (int o = 0; o < 4; ++o) EXPECT_EQ(block[o], 0);
    EXPECT_EQ(block[4] | (block[5] << 8), 4006);
    for (int o = 6; o < 14; ++o) EXPECT_EQ(block[o], 0);
    EXPECT_EQ(block[14], 1);
    EXPECT_EQ(block[15], 0);
    for (int o : {16, 24, 32, 60}) EXPECT_EQ(f64(o), -2e10);
    for (int o : {40, 44, 48, 52, 56, 68}) EXPECT_EQ(f32(o), -2e10f);
    EXPECT_EQ(block[72], 255);
    EXPECT_EQ(block[73], 255);
    EXPECT_EQ(block[74], 255);
    EXPECT_EQ(block[75], 0);
    for (int o = 76; o < 80; ++o) EXPECT_EQ(block[o], 0xFF);
    for (int o = 80; o < 88; ++o) EXPECT_EQ(block[o], 0);
}

}  // namespace
