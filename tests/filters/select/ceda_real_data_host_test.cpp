// A real day through the epoch host: the CEDA station's 23 h of Galileo and
// GLONASS observations (RINEX 3, 15 s), its mixed navigation file (Galileo)
// and a GLONASS navigation file of the same day, rover mode StandAlone. A
// python3 count written from RINEX 3 and the broadcast validity windows finds
// per epoch the satellites with a code observation and a valid record. After
// the selection steps of every epoch (also when the gate fails) MAIN ZD's set
// holds one node per satellite, only satellites the count finds (or, for
// GLONASS, whose record the lookup still accepts within 100 s after its
// window), and at least 95 % of the counted ones. The satellite-epochs it
// leaves out are listed with their reasons.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
constexpr int kMainZd = 2;
constexpr std::int64_t kWeekSeconds = 604800;
constexpr std::uint8_t kStandAlone = 0x80;  // pmRoverMode bit

using SatEpoch = std::pair<std::int64_t, int>;  // GPS seconds, SVID

int svidOf(char system, int prn) { return system == 'E' ? 70 + prn : system == 'R' ? 37 + prn : -1; }

struct ReferenceCount {
    std::set<SatEpoch> counted;
    std::set<SatEpoch> late;  // only within the GLONASS lookup's grace after the window
    std::map<std::string, int> totals;
};

bool runReference(ReferenceCount* out) {
    bool ran = false;
    const std::string text =
        runPython("tests/filters/reference/ceda_satellite_count.py",
                  std::string(kObservation) + " " + kGalileoNav + " --glonass " + kGlonassNav, &ran);
    if (!ran) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        std::string first;
        row >> first;
        const bool late = first == "LATE";
        if (late) row >> first;
        std::int64_t week = 0;
        std::string system;
        int prn = 0;
        if (row >> week >> system >> prn && !first.empty() &&
            std::isdigit(static_cast<unsigned char>(first[0]))) {
            const SatEpoch key{week * kWeekSeconds + std::stoll(first), svidOf(system[0], prn)};
            (late ? out->late : out->counted).insert(key);
            continue;
        }
        std::istringstream total(line);
        std::string name;
        int n = 0;
        if (total >> name >> n) out->totals[name] = n;
    }
    return true;
}

// Why the selection left a counted satellite out of an epoch: the rover
// record, the block storage, the ephemeris lookup with the filter's own
// navigation preference (from the block's ionosphere record B), or no
// present signal that is enabled and healthy.
std::string reasonFor(EpochHost& host, const MeasEpochRecord& rover, int svid) {
    bool present = false;
    for (int i = 0; i < rover.satCount && i < MEAS_MAX_SATELLITES; ++i) present |= rover.sats[i].svid == svid;
    if (!present) return "not in the converted epoch";
    const PosFilterState& state = host.engine().posFilterState;
    const PosFilterMeasEpoch& epoch = state.measEpoch[0];
    const PosFilterSatMeasEpoch* block = nullptr;
    for (int b = 0; b < epoch.nrSats && b < kPosFilterEpochSatellites; ++b)
        if (epoch.sat[b].svid == svid) block = &epoch.sat[b];
    if (block == nullptr || block->satFilterSlot[0] >= kPosFilterSatFilterSlots)
        return "not stored for the rover";
    const SatFilterUsage& usage = block->usage[kMainZd];
    if (usage.sig[0].state == 1) {
        const IonoCorr& b = usage.ionoB;
        return "no record for the filter's preference (ionosphere B valid " + std::to_string(b.valid) +
               ", signal types " + std::to_string(b.sigType1) + "/" + std::to_string(b.sigType2) + ")";
    }
    std::ostringstream reason;
    reason << "no enabled healthy signal; present:";
    const SatFilterData& slot = state.satFilterData[block->satFilterSlot[0]];
    for (int k = 0; k < kPosFilterSignalIndices; ++k)
        if (slot.sig[k].present != 0)
            reason << ' ' << slot.sig[k].sigType << " (health " << block->ephSet[0].health[k] << ')';
    return reason.str();
}

TEST(CedaRealDataHost, MainZdSetHoldsTheCountedSatellites) {
    ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    ReferenceCount reference;
    ASSERT_TRUE(runReference(&reference));
    // The count of the reference program over the three files.
    EXPECT_EQ(reference.totals["TOTAL"], 5928);
    EXPECT_EQ(reference.totals["E"], 5638);
    EXPECT_EQ(reference.totals["R"], 290);
    EXPECT_EQ(reference.totals["R14"], 290);
    ASSERT_EQ(reference.counted.size(), 5928u);

    HostScenario scenario;
    scenario.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = kStandAlone;
    };
    // Unpacked with gzip for the host's conversion.
    const std::string observation = env.dir().file("ceda.obs");
    const std::string galileoNav = env.dir().file("ceda.nav");
    ASSERT_EQ(std::system(("gzip -dc " + std::string(kObservation) + " > " + observation).c_str()), 0);
    ASSERT_EQ(std::system(("gzip -dc " + std::string(kGalileoNav) + " > " + galileoNav).c_str()), 0);
    scenario.rinexObservation = observation;
    scenario.rinexNavigation = {galileoNav, kGlonassNav};
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.rinexEpochs().size(), 4675u);

    std::set<SatEpoch> selected;
    std::set<SatEpoch> late;
    std::vector<std::string> problems;
    std::vector<std::string> misses;
    std::map<std::string, int> reasons;
    HostEpochRecord record{};
    for (const auto& epoch : host.rinexEpochs()) {
        host.selectEpoch(*epoch, nullptr, &record);
        const auto t = static_cast<std::int64_t>(std::llround(record.t));
        const FilterData& zd = host.engine().posFilterState.filterData[kMainZd];
        std::set<int> here;
        int guard = 0;
        for (const FilterMeas* m = zd.measHead; m != nullptr && guard <= kFilterMeasNodes;
             m = m->next, ++guard) {
            const std::string what = "SVID " + std::to_string(m->svid) + " at " + std::to_string(t);
            if (!here.insert(m->svid).second) problems.push_back(what + ": a second node");
            const SatEpoch key{t, m->svid};
            if (reference.counted.count(key) != 0)
                selected.insert(key);
            else if (reference.late.count(key) != 0)
                late.insert(key);
            else
                problems.push_back(what + ": not counted");
        }
        ASSERT_LE(guard, kFilterMeasNodes);
        for (auto it = reference.counted.lower_bound({t, 0}); it != reference.counted.end() && it->first == t;
             ++it) {
            if (here.count(it->second) != 0) continue;
            const std::string reason = reasonFor(host, *epoch, it->second);
            misses.push_back(std::to_string(t) + " SVID " + std::to_string(it->second) + ": " + reason);
            ++reasons[reason];
        }
    }
    for (const std::string& p : problems) ADD_FAILURE() << p;
    // A GLONASS lookup without an issue of data takes a record up to 100 s
    // past its window: the satellite-epochs the reference lists as late, and
    // all of them, are in the set beside the counted ones.
    EXPECT_EQ(late, reference.late);
    EXPECT_EQ(reference.late.size(), 6u);

    std::ostringstream list;
    list << "[ CEDA     ] " << selected.size() << " of " << reference.counted.size()
         << " counted satellite-epochs selected, " << late.size() << " late GLONASS; " << misses.size()
         << " missed:";
    for (const auto& [reason, n] : reasons) list << "\n  " << n << " x " << reason;
    for (const std::string& m : misses) list << "\n  " << m;
    std::cout << list.str() << "\n";
    EXPECT_EQ(selected.size() + misses.size(), reference.counted.size());
    EXPECT_GE(selected.size() * 100, reference.counted.size() * 95);
}

}  // namespace
}  // namespace kel::test
