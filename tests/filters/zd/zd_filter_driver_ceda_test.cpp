// The zero-difference driver on a real day: the CEDA station's 23 h of
// Galileo and GLONASS observations through the epoch host, MAIN SA and
// MAIN ZD in rover mode StandAlone with Galileo as the time reference,
// integrity monitoring off, started 10 km east of the header's APPROX
// POSITION XYZ. The python3 count of the satellite-epochs with a code
// observation and a valid record (tests/filters/reference/ceda_satellite_count.py)
// gives the epochs with four valid Galileo satellites.
//
// The file's epoch tags are not the receiver's clock readings that RINEX
// asks for. The receiver clock runs free (its codes carry +36 ms drifting
// to -43 ms over 12 hours), yet the tags are whole seconds that lie a
// constant 2.991 s behind the GPS time of reception: the receiver wrote
// its tags with its clock offset removed and 3 s off, its codes with the
// offset in them. Both come from tests/filters/reference/ceda_receiver_clock.py
// (broadcast Galileo orbits at the header position): a cubic of the clock
// offset over the day, and per epoch the tag offset fitted with the clock
// offset on the iono-free codes. The filters take the reception time as
// tag - clock bias / c, so a tag moved by a constant meets the signals
// only where the clock offset is small; the file therefore also runs as
// RINEX would have it, each tag moved by the fitted offset plus the clock
// offset, and there the filters' positions are best. Per run the status
// counts and the median and 95th percentile of the status-0 positions'
// distance from the header position are printed. A last run starts without
// an a-priori position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr const char* kObservation = "../shared/data/rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz";
constexpr const char* kGalileoNav = "../shared/data/rinex/CEDA00USA_R_20182100000_01D_MN.rnx.gz";
constexpr const char* kGlonassNav = "../shared/data/rinex/p1462100.18g";
constexpr std::int64_t kWeekSeconds = 604800;

// GPS seconds of the epochs with at least four counted Galileo satellites.
bool galileoEpochs(std::set<std::int64_t>* out) {
    bool ran = false;
    const std::string text =
        runPython("tests/filters/reference/ceda_satellite_count.py",
                  std::string(kObservation) + " " + kGalileoNav + " --glonass " + kGlonassNav, &ran);
    if (!ran) return false;
    std::map<std::int64_t, int> perEpoch;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        std::string first, system;
        std::int64_t week = 0;
        int prn = 0;
        if (!(row >> first) || first == "LATE" || first.empty() ||
            !std::isdigit(static_cast<unsigned char>(first[0])))
            continue;
        if (row >> week >> system >> prn && system == "E")
            ++perEpoch[week * kWeekSeconds + std::stoll(first)];
    }
    for (const auto& [t, n] : perEpoch)
        if (n >= 4) out->insert(t);
    return true;
}

// The receiver clock offset of the reference program: cubics over stretches
// of the day (GPS seconds), and the median tag offset of its fits.
struct ClockStretch {
    double first, last, t0;
    double c[4];  // s, in hours from t0
};
struct ReceiverClock {
    std::vector<ClockStretch> stretches;
    double tagOffset = 0.0;  // s, GPS time of reception minus tag
    int satellitesOff = 0;   // satellite-epochs whose code is more than 1 ms off the clock

    // s; 0 outside the stretches.
    double at(double t) const {
        for (const ClockStretch& c : stretches)
            if (t >= c.first && t <= c.last) {
                const double h = (t - c.t0) / 3600.0;
                return c.c[0] + h * (c.c[1] + h * (c.c[2] + h * c.c[3]));
            }
        return 0.0;
    }
};

bool receiverClock(const double approx[3], ReceiverClock* out) {
    bool ran = false;
    char position[96];
    std::snprintf(position, sizeof position, " %.4f %.4f %.4f", approx[0], approx[1], approx[2]);
    const std::string text = runPython("tests/filters/reference/ceda_receiver_clock.py",
                                       std::string(kObservation) + " " + kGalileoNav + position, &ran);
    if (!ran) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        std::string key;
        row >> key;
        ClockStretch c{};
        if (key == "CLOCK" && row >> c.first >> c.last >> c.t0 >> c.c[0] >> c.c[1] >> c.c[2] >> c.c[3])
            out->stretches.push_back(c);
        else if (key == "OFF")
            ++out->satellitesOff;
        else if (key == "MEDIAN_TAU")
            row >> out->tagOffset;
    }
    return !out->stretches.empty() && out->tagOffset != 0.0;
}

constexpr std::int64_t kGpsEpochUnix = 315964800;  // 1980-01-06 00:00:00 in Unix seconds

// The observation file with every epoch line and the first and last
// observation times moved by milliseconds; with `clock`, each epoch line
// also by the receiver clock offset at its time.
bool shiftedCopy(const std::string& in, const std::string& out, int milliseconds,
                 const ReceiverClock* clock = nullptr) {
    std::ifstream src(in);
    std::ofstream dst(out);
    if (!src || !dst) return false;
    bool header = true;
    for (std::string line; std::getline(src, line);) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        double s = 0.0;
        const bool epoch = !header && !line.empty() && line[0] == '>';
        const bool timeLine = header && (line.find("TIME OF FIRST OBS") != std::string::npos ||
                                         line.find("TIME OF LAST OBS") != std::string::npos);
        if (epoch || timeLine) {
            std::istringstream fields(epoch ? line.substr(1) : line);
            fields >> y >> mo >> d >> h >> mi >> s;
            std::tm tm{};
            tm.tm_year = y - 1900;
            tm.tm_mon = mo - 1;
            tm.tm_mday = d;
            tm.tm_hour = h;
            tm.tm_min = mi;
            double moved = s + milliseconds / 1000.0;
            if (epoch && clock != nullptr)
                moved += clock->at(static_cast<double>(timegm(&tm) - kGpsEpochUnix) + s);
            const double whole = std::floor(moved);
            s = moved;
            tm.tm_sec = static_cast<int>(whole);
            const std::time_t t = timegm(&tm);
            std::tm n{};
            gmtime_r(&t, &n);
            char buf[64];
            if (epoch) {
                std::snprintf(buf, sizeof buf, "> %04d %02d %02d %02d %02d%11.7f", n.tm_year + 1900,
                              n.tm_mon + 1, n.tm_mday, n.tm_hour, n.tm_min, n.tm_sec + (s - whole));
                line = std::string(buf) + line.substr(29);
            } else {
                std::snprintf(buf, sizeof buf, "  %4d    %2d    %2d    %2d    %2d   %10.7f", n.tm_year + 1900,
                              n.tm_mon + 1, n.tm_mday, n.tm_hour, n.tm_min, n.tm_sec + (s - whole));
                line = std::string(buf) + line.substr(43);
            }
        }
        if (line.find("END OF HEADER") != std::string::npos) header = false;
        dst << line << '\n';
    }
    return true;
}

struct FilterRun {
    int statusZero = 0;
    int statusZeroGalileo = 0;  // among the epochs with four valid Galileo satellites
    double median = -1.0;       // m, of the status-0 positions from the header position
    double p95 = -1.0;          // m, 95th percentile of the same
    std::map<std::int32_t, int> statuses;
    std::vector<double> distances;
};

struct CedaRun {
    int epochs = 0;
    FilterRun filter[2];  // MAIN SA, MAIN ZD
};

constexpr int kFilters[2] = {kGenKfMainSa, kGenKfMainZd};
constexpr const char* kFilterNames[2] = {"MAIN SA", "MAIN ZD"};

// The value below which a share q of the sorted values lies (nearest rank).
double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return -1.0;
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// coldStart: no a-priori position; the host's first fix starts the filters.
CedaRun runDay(const std::string& observation, const std::string& navigation, const double approx[3],
               const std::set<std::int64_t>& galileo, int shiftMs, bool coldStart = false) {
    CedaRun out;
    HostScenario scenario;
    scenario.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x80;  // StandAlone
        rlMode = -1;
        tsSystem = 1;  // GST
    };
    const Xyz x(approx[0], approx[1], approx[2]);
    Llh llh;
    GT_convertXyzToLlh(&x, &llh);
    double perLon = 0.0, perLat = 0.0;
    GT_computeMetersPerRadian(&llh, &perLon, &perLat);
    if (!coldStart) scenario.apriori = HostApriori{llh.x, llh.y + 10000.0 / perLon, llh.z};
    scenario.rinexObservation = observation;
    scenario.rinexNavigation = {navigation, kGlonassNav};
    EpochHost host(scenario);
    if (!host.ok()) return out;
    HostEpochRecord record{};
    for (const auto& epoch : host.rinexEpochs()) {
        host.runEpoch(*epoch, nullptr, &record);
        ++out.epochs;
        for (int i = 0; i < 2; ++i) {
            FilterRun& run = out.filter[i];
            const HostFilterRecord& f = record.filter[kFilters[i]];
            if (f.entry == nullptr) continue;  // the filter did not run
            ++run.statuses[f.status];
            if (f.status != 0) continue;
            ++run.statusZero;
            if (galileo.count(std::llround(record.t - shiftMs / 1000.0)) != 0) ++run.statusZeroGalileo;
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k) d2 += (f.xyz[k] - approx[k]) * (f.xyz[k] - approx[k]);
            run.distances.push_back(std::sqrt(d2));
        }
    }
    for (FilterRun& run : out.filter) {
        std::sort(run.distances.begin(), run.distances.end());
        if (!run.distances.empty()) run.median = run.distances[run.distances.size() / 2];
        run.p95 = percentile(run.distances, 0.95);
    }
    return out;
}

TEST(ZdDriverCeda, RealDayEndsEveryEpochWithAStatusOfTheTable) {
    ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    std::set<std::int64_t> galileo;
    ASSERT_TRUE(galileoEpochs(&galileo));
    std::printf("[ CEDA     ] %zu epochs with four valid Galileo satellites\n", galileo.size());
    ASSERT_EQ(galileo.size(), 388u);

    const double approx[3] = {-1882182.8402, -4464343.6597, 4136557.1040};
    ReceiverClock clock;
    ASSERT_TRUE(receiverClock(approx, &clock));
    std::printf(
        "[ CEDA     ] receiver clock over %zu stretches, %d satellite-epochs' codes off by over 1 ms; tags "
        "%.6f s behind the signals (median)\n",
        clock.stretches.size(), clock.satellitesOff, clock.tagOffset);
    // The tags' offset is a constant, 2.991 s: not 3 s plus or minus the
    // clock offset (-6 ms to -18 ms at the fitted epochs).
    EXPECT_NEAR(clock.tagOffset, 2.991, 0.003);
    const int fittedMs = static_cast<int>(std::lround(clock.tagOffset * 1000.0));

    const std::string observation = env.dir().file("ceda.obs");
    const std::string navigation = env.dir().file("ceda.nav");
    ASSERT_EQ(std::system(("gzip -dc " + std::string(kObservation) + " > " + observation).c_str()), 0);
    ASSERT_EQ(std::system(("gzip -dc " + std::string(kGalileoNav) + " > " + navigation).c_str()), 0);

    struct Tags {
        int shiftMs;
        bool withClock;  // the tags also carry the receiver clock offset
    };
    const Tags runs[] = {{0, false}, {3000, false}, {2985, false}, {3000, true}, {fittedMs, true}};
    double best = 1e30;
    for (const Tags& tags : runs) {
        SCOPED_TRACE(std::to_string(tags.shiftMs) + (tags.withClock ? " ms and the clock" : " ms"));
        std::string file = observation;
        if (tags.shiftMs != 0 || tags.withClock) {
            file = env.dir().file("ceda_" + std::to_string(tags.shiftMs) + (tags.withClock ? "_clock" : "") +
                                  ".obs");
            ASSERT_TRUE(shiftedCopy(observation, file, tags.shiftMs, tags.withClock ? &clock : nullptr));
        }
        const CedaRun run = runDay(file, navigation, approx, galileo, tags.shiftMs);
        ASSERT_EQ(run.epochs, 4675);
        for (int i = 0; i < 2; ++i) {
            const FilterRun& f = run.filter[i];
            std::printf(
                "[ CEDA     ] tags +%.3f s%s, %s: %d status-0 epochs, %d of them among the Galileo "
                "epochs, distance median %.2f m, 95th percentile %.2f m; epochs by status:",
                tags.shiftMs / 1000.0, tags.withClock ? " + clock offset" : "", kFilterNames[i], f.statusZero,
                f.statusZeroGalileo, f.median, f.p95);
            for (const auto& [status, n] : f.statuses) {
                std::printf(" %d: %d", status, n);
                EXPECT_TRUE(status >= 0 && status <= 7) << status;
            }
            std::printf("\n");
        }
        const FilterRun& zd = run.filter[1];
        EXPECT_GE(zd.statusZeroGalileo, 100);
        if (zd.median >= 0.0) best = std::min(best, zd.median);
        if (tags.withClock && tags.shiftMs == fittedMs) {
            // Tags as RINEX has them at the offset the signals give: the
            // reception times are right, the positions the best of the runs
            // (3.6 m and 6.3 m; 10.2 m and 11.4 m when the tag is taken for
            // the reception time).
            EXPECT_LT(run.filter[0].median, 5.0);
            EXPECT_LT(zd.median, 8.0);
        }
    }
    EXPECT_LT(best, 30.0);

    // Without an a-priori position.
    const CedaRun cold = runDay(observation, navigation, approx, galileo, 0, true);
    const FilterRun& coldZd = cold.filter[1];
    std::printf(
        "[ CEDA     ] cold start, MAIN ZD: %d status-0 epochs, distance median %.2f m; epochs by status:",
        coldZd.statusZero, coldZd.median);
    for (const auto& [status, n] : coldZd.statuses) std::printf(" %d: %d", status, n);
    std::printf("\n");
    EXPECT_GE(coldZd.statusZeroGalileo, 100);
}

}  // namespace
}  // namespace kel::test
