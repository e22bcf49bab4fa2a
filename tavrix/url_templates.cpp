// Expansion of the station database's URL templates over a time span.
#include "tavrix/url_templates.h"

#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"
#include "tavrix/tavrix_station.h"

namespace FormattedUrls {

namespace {

static dbg_module_t s_dbg = {"Tavrix", "FormattedUrls", -1};

constexpr double kStepSeconds = 900.0;  // a quarter hour: the finest period a pattern names

const char* const kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string formatted(const char* format, int value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "<FFF>": whole minutes from 60 s on ("01M", "15M"), else seconds ("30S").
std::string frequencyText(int interval) {
    return interval >= 60 ? formatted("%02dM", interval / 60) : formatted("%02dS", interval);
}

// Entries the pattern is expanded for: the observation type, then one
// navigation letter per wanted constellation in table order.
std::vector<std::string> typeList(int dataKind, bool hatanaka, int constellationMask, bool rinex3) {
    std::vector<std::string> types;
    if (dataKind == kDataKindObservation || dataKind == kDataKindBoth) types.push_back(hatanaka ? "d" : "o");
    if (dataKind == kDataKindNavigation || dataKind == kDataKindBoth) {
        for (const ConstellationInfo& row : constellationTable) {
            if (constellationMask == -1 || (constellationMask & row.mask) != 0)
                types.push_back(rinex3 ? row.rinexLetter : row.rinex2NavLetter);
        }
    }
    return types;
}

// The pattern with every time and station token of one step replaced, the
// longer tokens before their shorter relatives.
std::string expandStep(const std::string& pattern, double t, const std::string& upperStation,
                       const std::string& lowerStation, const std::string& country,
                       const std::string& dataSource, const std::string& frequency) {
    CalendarTime cal;
    CT_gpsSecondsToCalendar(t, &cal);
    int year = 0;
    int dayOfYear = 0;
    CT_gpsSecondsToYearDoy(t, &year, &dayOfYear);
    const int hour = cal.hour;
    const unsigned month = cal.month >= 1 && cal.month <= 12 ? cal.month : 1;

    char dayText[16];
    std::snprintf(dayText, sizeof dayText, "%03u", unsigned(dayOfYear));
    std::string s = pattern;
    s = replaceAll(std::move(s), "<yyyy>", formatted("%04d", int(cal.year)));
    s = replaceAll(std::move(s), "<yy>", formatted("%02d", int(cal.year % 100)));
    s = replaceAll(std::move(s), "<ddd>", dayText);
    s = replaceAll(std::move(s), "<qq>", formatted("%02d", cal.minute));
    s = replaceAll(std::move(s), "<hh>", formatted("%02d", hour));
    s = replaceAll(std::move(s), "<h>", std::string(1, char('a' + hour)));
    s = replaceAll(std::move(s), "<H>", std::string(1, char('A' + hour)));
    s = replaceAll(std::move(s), "<SSSS>", upperStation);
    s = replaceAll(std::move(s), "<ssss>", lowerStation);
    s = replaceAll(std::move(s), "<CCC>", country);
    s = replaceAll(std::move(s), "<S>", dataSource);
    s = replaceAll(std::move(s), "<FFF>", frequency);
    s = replaceAll(std::move(s), "<MMM>", kMonthAbbreviations[month - 1]);
    s = replaceAll(std::move(s), "<dd>", formatted("%02d", int(cal.day)));
    s = replaceAll(std::move(s), "<MM>", formatted("%02d", int(month)));
    return s;
}

}  // namespace

std::string replaceAll(std::string subject, const std::string& token, const std::string& value) {
    if (token.empty() || token == value) return subject;
    std::size_t found = subject.find(token);
    if (found == std::string::npos) return subject;
    std::string result;
    result.reserve(subject.size() + value.size());
    std::size_t from = 0;
    while (found != std::string::npos) {
        result.append(subject, from, found - from);
        result += value;
        from = found + token.size();
        found = subject.find(token, from);
    }
    result.append(subject, from, std::string::npos);
    return result;
}

std::string toLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

std::string toUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

std::vector<std::string> getUrls(std::string base, std::string pattern, std::string stationName,
                                 std::string country, std::string dataSource, int interval, int dataKind,
                                 bool hatanaka, int constellationMask, double start, double end) {
    dbg_ResolveModule(s_dbg);
    const bool rinex3 =
        pattern.find(".crx") != std::string::npos || pattern.find(".rnx") != std::string::npos;
    const std::string frequency = frequencyText(interval);
    const std::string upperStation = toUpper(stationName);
    const std::string lowerStation = toLower(stationName);
    // Values of "<t>" and "<T>" per entry of the type list.
    struct TypeTokens {
        std::string lower;
        std::string upper;
    };
    std::vector<TypeTokens> types;
    for (const std::string& type : typeList(dataKind, hatanaka, constellationMask, rinex3))
        types.push_back({toLower(type), type == "d" ? std::string("d") : toUpper(type)});

    // The list keeps the first of equal URLs; the set holds indices into it.
    std::vector<std::string> urls;
    auto hashAt = [&urls](std::size_t i) { return std::hash<std::string>()(urls[i]); };
    auto equalAt = [&urls](std::size_t a, std::size_t b) { return urls[a] == urls[b]; };
    std::unordered_set<std::size_t, decltype(hashAt), decltype(equalAt)> seen(64, hashAt, equalAt);

    std::string previous;
    bool first = true;
    // Where a quarter hour no longer changes a time of that size the walk
    // ends after the step, instead of never.
    for (double t = start - std::fmod(start, kStepSeconds); end > t;) {
        std::string expanded =
            expandStep(pattern, t, upperStation, lowerStation, country, dataSource, frequency);
        if (first || expanded != previous) {  // else the same period as the step before
            first = false;
            for (const TypeTokens& type : types) {
                urls.push_back(replaceAll(base + replaceAll(expanded, "<t>", type.lower), "<T>", type.upper));
                if (!seen.insert(urls.size() - 1).second) urls.pop_back();
            }
            previous = std::move(expanded);
        }
        const double next = t + kStepSeconds;
        if (!(next > t)) break;
        t = next;
    }
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL2, "%zu URLs from %s%s", urls.size(), base.c_str(), pattern.c_str());
    return urls;
}

}  // namespace FormattedUrls
