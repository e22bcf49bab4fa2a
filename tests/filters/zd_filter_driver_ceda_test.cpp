// The zero-difference driver on a real day: the CEDA station's 23 h of
// Galileo and GLONASS observations through the epoch host, MAIN SA and
// MAIN ZD in rover mode StandAlone with Galileo as the time reference,
// integrity monitoring off, started 10 km east of the header's APPROX
// POSITION XYZ. The python3 count of the satellite-epochs with a code
// observation and a valid record (tests/filters/reference/ceda_satellite_count.py)
// gives the epochs with four valid Galileo satellites. The receiver's clock
// is unsteered (its pseudoranges carry -6 to -18 ms over the Galileo hours)
// and, beyond that, the file's epoch tags lie about 3 s behind the Galileo
// signals: single-epoch fits with the broadcast orbits and the header
// position put the reception at the tag + 2.98 to 2.99 s - clock offset. So
// the file also runs with every epoch tag moved by +3 s and by +2.985 s.
// Per run the status counts and the median and 95th percentile of the
// status-0 positions' distance from the header position are printed. A last
// run starts without an a-priori position.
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

#include "engine/filters/generic_filter_helpers.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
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

// The observation file with every epoch line and the first and last
// observation times moved by milliseconds.
bool shiftedCopy(const std::string& in, const std::string& out, int milliseconds) {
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
            const double moved = s + milliseconds / 1000.0;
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

    const std::string observation = env.dir().file("ceda.obs");
    const std::string shifted = env.dir().file("ceda_shifted.obs");
    const std::string navigation = env.dir().file("ceda.nav");
    ASSERT_EQ(std::system(("gzip -dc " + std::string(kObservation) + " > " + observation).c_str()), 0);
    ASSERT_EQ(std::system(("gzip -dc " + std::string(kGalileoNav) + " > " + navigation).c_str()), 0);
    const std::string nearer = env.dir().file("ceda_shifted_2985.obs");
    ASSERT_TRUE(shiftedCopy(observation, shifted, 3000));
    ASSERT_TRUE(shiftedCopy(observation, nearer, 2985));
    const double approx[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

    double best = 1e30;
    for (const int shiftMs : {0, 3000, 2985}) {
        SCOPED_TRACE(shiftMs);
        const std::string& file = shiftMs == 0 ? observation : shiftMs == 3000 ? shifted : nearer;
        const CedaRun run = runDay(file, navigation, approx, galileo, shiftMs);
        ASSERT_EQ(run.epochs, 4675);
        for (int i = 0; i < 2; ++i) {
            const FilterRun& f = run.filter[i];
            std::printf(
                "[ CEDA     ] tags +%.3f s, %s: %d status-0 epochs, %d of them among the Galileo "
                "epochs, distance median %.2f m, 95th percentile %.2f m; epochs by status:",
                shiftMs / 1000.0, kFilterNames[i], f.statusZero, f.statusZeroGalileo, f.median, f.p95);
            for (const auto& [status, n] : f.statuses) {
                std::printf(" %d: %d", status, n);
                EXPECT_TRUE(status >= 0 && status <= 7) << status;
            }
            std::printf("\n");
        }
        const FilterRun& zd = run.filter[1];
        EXPECT_GE(zd.statusZeroGalileo, 100);
        if (zd.median >= 0.0) best = std::min(best, zd.median);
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
