// The orbit-fit store on the road: the RINEX navigation files of the
// reference table go through the RINEX decoder (KELRNXDec_convert), the
// decoding driver fills its navigation store from the blocks, and the store's
// best ephemeris of each reference record, fitted by OM_computeSatPosVel,
// gives the reference positions of tests/models/orbit_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/models/orbit_module.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/trace.h"
#include "tests/models/orbit_reference_table.h"
#include "tests/rinex/rinex_test_util.h"

namespace {

using kel::test::orbitReference;
using kel::test::ReferenceRecord;
using kel::test::svidOfRecord;

struct RoadFile {
    const char* name;  // in ../shared/data/rinex
    bool gzip;
    int servedRecords;  // records the store chooses at one of their reference times at least
};

// The RINEX 3 and RINEX 2 navigation files of the reference table. Left
// out: ceda2100.18e (RINEX 2.12, which the decoder does not read) and
// galileo3.15n (its header's time-system correction line does not convert).
const RoadFile kFiles[] = {
    {"brdc2800.15n", false, 420},
    {"p1462100.18g", false, 154},
    {"demo_nav3.17n", false, 4},
    {"spare_filled_nav3.rnx", false, 4},
    // E24 three times with IODnav 80, once with M0 rounded otherwise: the
    // store keeps one record per issue of data.
    {"BRDC00IGS_R_20201360000_01D_MN.rnx", false, 3},
    {"CEDA00USA_R_20182100000_01D_MN.rnx.gz", true, 35},
    {"qzss_nav3.14n", false, 1},
    {"minimal3.10n", false, 1},
};

// Every reference position of every record of the files: where the store's
// best ephemeris at that time (asked with the record's issue of data for GPS
// and Galileo, any for the others) is the record (the same orbit), its fit
// gives the position within 1 mm. Where the store has no such record at that
// time (outside its validity window, or another record of the satellite
// chosen) the position is not compared.
TEST(OrbitFitRoad, DecodedEphemeridesGiveTheReferencePositionsWithinOneMillimetre) {
    const auto& table = orbitReference();
    ASSERT_EQ(table.error, "");
    std::map<std::string, std::vector<const kel::test::ReferencePosition*>> positionsOf;
    for (const auto& p : table.positions)
        if (p.available) positionsOf[p.id].push_back(&p);
    // The files are converted in one SDK session; the driver and the store
    // then run with the trace framework reset, so the store's trace record
    // is not resolved under the session's filters (it keeps its answer for
    // the process).
    std::vector<kel::test::StreamContent> converted;
    {
        kel::test::SdkSession session;
        const std::string home = session.env.home();
        for (const RoadFile& file : kFiles) {
            std::string path = kel::test::sharedData(std::string("rinex/") + file.name);
            if (file.gzip) {
                const std::string plain = home + "/road.rnx";
                ASSERT_TRUE(kel::test::writeFile(plain, kel::test::runCommand("gzip -dc '" + path + "'")));
                path = plain;
            }
            converted.push_back(kel::test::convertAndRead(session.sdk, {path}, home));
            ASSERT_FALSE(converted.back().blocks.empty()) << file.name;
        }
    }
    dbg_ResetForTests();
    for (std::size_t f = 0; f < std::size(kFiles); ++f) {
        const RoadFile& file = kFiles[f];
        const kel::test::StreamContent& content = converted[f];
        SCOPED_TRACE(file.name);
        PPEComputeState* state = nullptr;
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state), 0x000C1080u);
        for (const auto& block : content.blocks) PPECompute_handleNavBlock(block.data(), state);
        const SatNavStore* stores = PPECompute_getNavStores(state);

        OM_init(nullptr);
        const std::string prefix = std::string(file.name) + "#";
        int records = 0;
        int servedRecords = 0;
        int positions = 0;
        double worst = 0.0;
        for (const ReferenceRecord& rec : table.records) {
            if (rec.id.rfind(prefix, 0) != 0) continue;
            SCOPED_TRACE(rec.id);
            ++records;
            const SVID svid = svidOfRecord(rec);
            const OrbitModelFunction model = kel::test::orbitModelOf(rec);
            const double t0 = kel::test::referenceTimeOf(rec);
            // GPS and Galileo records carry their issue of data (IODE, IODnav);
            // the others are asked for with any.
            const bool withIod = rec.type == "GPSEph" || rec.type == "GALEph";
            const std::uint16_t recordIod =
                withIod ? SatNav_RecordIOD(rec.data(), SatNav_SvidToConstellation(svid)) : kOrbitFitIodeAny;
            int served = 0;
            int unserved = 0;
            for (const kel::test::ReferencePosition* p : positionsOf[rec.id]) {
                std::uint16_t iod = recordIod;
                std::uint16_t tk = 0;
                const void* stored = nullptr;
                Xyz mine, theirs;
                if (!SatNav_GetBestEphemeris(stores, svid, p->time, 0xFFFFFFFFu, &iod, 1, &tk, &stored) ||
                    !model(rec.data(), p->time, &mine) || !model(stored, p->time, &theirs) ||
                    std::hypot(mine.x - theirs.x, mine.y - theirs.y, mine.z - theirs.z) > 1e-6) {
                    ++unserved;
                    continue;  // not this record at this time
                }
                ++served;
                Xyz x, v, a;
                double rel = 0.0, rate = 0.0;
                std::uint32_t start = 0;
                if (!OM_computeSatPosVel(stored, 1, svid, p->time, iod, &x, &v, &a, &rel, &rate, &start)) {
                    // A GLONASS fit that would reach 1,920 s from tb.
                    EXPECT_EQ(rec.type, "GLOEph") << p->time;
                    EXPECT_GT(std::fabs(p->time - t0), 1600.0) << p->time;
                    continue;
                }
                const double d = std::hypot(x.x - p->xyz[0], x.y - p->xyz[1], x.z - p->xyz[2]);
                EXPECT_LE(d, 1e-3) << p->time;
                worst = std::max(worst, d);
                ++positions;
            }
            if (served > 0) ++servedRecords;
            // The store keeps a GPS record over the whole reference span.
            if (rec.type == "GPSEph") {
                EXPECT_EQ(unserved, 0);
            }
        }
        PPECompute_FreeQBNBlockProcessing(&state);
        std::printf("%-40s %4d records, %4d served, %5d positions, worst %.3g m\n", file.name, records,
                    servedRecords, positions, worst);
        EXPECT_GT(positions, 0);
        EXPECT_EQ(servedRecords, file.servedRecords);
    }
}

}  // namespace
