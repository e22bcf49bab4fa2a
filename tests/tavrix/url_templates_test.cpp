// URL templates expanded over time spans. Calendar fields of the expected
// names come from `LC_ALL=C date -u -d @$((t+315964800)) '+%Y %y %j %m %b %d %H %M'`
// (GPS seconds t; the GPS calendar has no leap seconds), quoted beside each time.
#include "tavrix/url_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FormattedUrls::getUrls;
using FormattedUrls::replaceAll;
using Urls = std::vector<std::string>;

// 2018 18 362 12 Dec 28 02 30 (a quarter-hour boundary)
constexpr double kDec28At0230 = 1229999400.0;
// 2019 19 365 12 Dec 31 23 50
constexpr double kDec31At2350 = 1261871400.0;
// 2020 20 001 01 Jan 01 00 10
constexpr double kJan01At0010 = 1261872600.0;

Urls observation(const std::string& base, const std::string& pattern, double start, double end,
                 bool hatanaka = false, int interval = 30) {
    return getUrls(base, pattern, "Wtzr", "DEU", "R", interval, FormattedUrls::kDataKindObservation, hatanaka,
                   0, start, end);
}

TEST(FormattedUrls, EveryTokenOfOneQuarterHour) {
    // One second inside 02:30-02:45 of 2018-12-28: one URL.
    const Urls urls = getUrls("ftp://host/<T>/<yyyy>/",
                              "<yyyy>|<yy>|<ddd>|<qq>|<hh>|<h>|<H>|<SSSS>|<ssss>|<CCC>|<S>|"
                              "<FFF>|<MMM>|<dd>|<MM>|<t>|<T>",
                              "Wtzr", "DEU", "R", 30, FormattedUrls::kDataKindObservation, false, 0,
                              kDec28At0230 + 100, kDec28At0230 + 101);
    // Of the tokens only "<T>" is replaced in the base.
    EXPECT_EQ(urls, Urls{"ftp://host/O/<yyyy>/2018|18|362|30|02|c|C|WTZR|wtzr|DEU|R|30S|Dec|28|12|o|O"});
}

TEST(FormattedUrls, SpansThatEndAtOrBeforeTheAlignedStartAreEmpty) {
    EXPECT_TRUE(observation("", "<ssss><ddd>0.<yy>o", kDec28At0230 + 100, kDec28At0230).empty());
    EXPECT_TRUE(observation("", "<ssss><ddd>0.<yy>o", kDec28At0230 + 100, kDec28At0230 - 50).empty());
    EXPECT_EQ(observation("", "<ssss><ddd>0.<yy>o", kDec28At0230 + 100, kDec28At0230 + 1).size(), 1u);
}

// A time so large that adding a quarter hour leaves it unchanged (1e20 s,
// whose neighbouring doubles are 16,384 s apart) ends the walk after one step.
TEST(FormattedUrls, SpanWhereAQuarterHourNoLongerCountsEnds) {
    EXPECT_EQ(observation("", "<ssss><qq>", 1e20, 1e30).size(), 1u);
    EXPECT_EQ(observation("", "<ssss><qq>", -1e30, -1e20).size(), 1u);
}

TEST(FormattedUrls, OneUrlPerPeriodThePatternNames) {
    struct Case {
        const char* pattern;
        double start;
        double end;
        Urls expected;
    };
    const Case cases[] = {
        // Daily over 23:50 of 31 December to 00:10 of 1 January: one file per day.
        {"<ssss><ddd>0.<yy><t>", kDec31At2350, kJan01At0010, {"wtzr3650.19o", "wtzr0010.20o"}},
        // Hourly letters over the same span: the "x" file of the first day and the "a" file of the second.
        {"<ssss><ddd><h>.<yy><t>", kDec31At2350, kJan01At0010, {"wtzr365x.19o", "wtzr001a.20o"}},
        // Quarter hours 02:30 to 03:15 (2018 18 362 ... 02 30, 02 45, 03 00, 03 15), in time order.
        {"<SSSS>_<yyyy><ddd><hh><qq>_15M",
         kDec28At0230,
         kDec28At0230 + 3600.0,
         {"WTZR_20183620230_15M", "WTZR_20183620245_15M", "WTZR_20183620300_15M", "WTZR_20183620315_15M"}},
        // Month texts: December and January.
        {"<MMM><MM><dd>", kDec31At2350, kJan01At0010, {"Dec1231", "Jan0101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(observation("", c.pattern, c.start, c.end), c.expected);
    }
}

TEST(FormattedUrls, ObservationTypeLetters) {
    // Compact RINEX: "<t>" becomes "d" and "<T>" stays "d"; else "o" and "O".
    EXPECT_EQ(observation("", "x.<t>.<T>", kDec28At0230, kDec28At0230 + 1, true), Urls{"x.d.d"});
    EXPECT_EQ(observation("", "x.<t>.<T>", kDec28At0230, kDec28At0230 + 1, false), Urls{"x.o.O"});
}

TEST(FormattedUrls, NavigationTypesFollowTheConstellationTable) {
    struct Case {
        const char* pattern;
        int mask;
        Urls expected;
    };
    const Case cases[] = {
        {"<ssss>_<t>N.rnx", 5, {"wtzr_gN.rnx", "wtzr_eN.rnx"}},
        {"<ssss>_<T>N.rnx", 5, {"wtzr_GN.rnx", "wtzr_EN.rnx"}},
        {"<ssss>_<T>N.crx", 2, {"wtzr_RN.crx"}},
        {"<ssss>3620.18<t>", 5, {"wtzr3620.18n", "wtzr3620.18l"}},
        // IRNSS has no RINEX 2 navigation letter.
        {"<ssss>3620.18<t>", 64, {"wtzr3620.18?"}},
        {"<ssss>3620.18<t>",
         -1,
         {"wtzr3620.18n", "wtzr3620.18g", "wtzr3620.18l", "wtzr3620.18i", "wtzr3620.18h", "wtzr3620.18q",
          "wtzr3620.18?"}},
        // A pattern without a type token yields each distinct URL once.
        {"brdc3620.18n", 5, {"brdc3620.18n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(getUrls("", c.pattern, "WTZR", "", "", 30, FormattedUrls::kDataKindNavigation, false,
                          c.mask, kDec28At0230, kDec28At0230 + 1),
                  c.expected);
    }
    // Both kinds: the observation type first, then the navigation letters.
    EXPECT_EQ(getUrls("", "f.<t>", "WTZR", "", "", 30, FormattedUrls::kDataKindBoth, true, 3, kDec28At0230,
                      kDec28At0230 + 1),
              (Urls{"f.d", "f.n", "f.g"}));
}

TEST(FormattedUrls, FrequencyText) {
    const std::pair<int, const char*> cases[] = {{0, "00S"},  {1, "01S"},  {30, "30S"},  {59, "59S"},
                                                 {60, "01M"}, {90, "01M"}, {900, "15M"}, {3600, "60M"}};
    for (const auto& [interval, text] : cases) {
        SCOPED_TRACE(interval);
        EXPECT_EQ(observation("", "<FFF>", kDec28At0230, kDec28At0230 + 1, false, interval), Urls{text});
    }
}

TEST(FormattedUrls, ReplaceAll) {
    struct Case {
        const char* subject;
        const char* token;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"<yy>/<yy>/x", "<yy>", "19", "19/19/x"},
        {"no token", "<yy>", "19", "no token"},
        {"a<t>b", "<t>", "<t>", "a<t>b"},
        // A value that holds the token is inserted once (no endless loop).
        {"a<t>b<t>", "<t>", "x<t>", "ax<t>bx<t>"},
        // A value that forms the token with its neighbours is not expanded again.
        {"<<t>t>", "<t>", "", "<t>"},
        {"abc", "", "x", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(replaceAll(c.subject, c.token, c.value), c.expected);
    }
}

TEST(FormattedUrls, StationNameHoldingItsOwnTokenExpandsOnce) {
    EXPECT_EQ(getUrls("", "<ssss>/<SSSS>", "<ssss>", "", "", 30, FormattedUrls::kDataKindObservation, false,
                      0, kDec28At0230, kDec28At0230 + 1),
              Urls{"<ssss>/<SSSS>"});
}

TEST(FormattedUrls, CaseConversionIsCharacterWise) {
    EXPECT_EQ(FormattedUrls::toLower("AbC-1_Z\xC4"), "abc-1_z\xC4");
    EXPECT_EQ(FormattedUrls::toUpper("aBc-1_z\xE4"), "ABC-1_Z\xE4");
}

}  // namespace
