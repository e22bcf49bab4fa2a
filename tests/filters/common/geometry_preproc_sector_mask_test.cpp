// The sector mask that the filters apply to single measurements, on written
// entries.
#include <gtest/gtest.h>

#include <string>

#include "engine/filters/common/geometry_preproc.h"

namespace kel::test {
namespace {

// Feeds satInSectorMask with hand-written sectors and compares its verdict with a table of
// headings, azimuths, elevations and antennas. The table is kept in degrees and converted with
// this factor at the call, while the entries hold radians. The parameterised test builds a fresh
// array for each case; the last test changes one array step by step, so the order of its
// assignments matters.
constexpr float kDeg = static_cast<float>(3.14159265358979323846 / 180.0);

// The table rows fill this struct by position, so a new or moved field means changing each row.
struct SectorCase {
    const char* name;
    float heading;  // deg; below -1e9: unknown
    bool allAzimuths;
    std::int32_t antenna;  // argument
    float azimuth;         // deg
    float elevation;       // deg
    bool masked;
};

// One sector from 350 to 10 degrees, elevations 10 to 60 degrees, main antenna.
SectorMaskEntry sector(bool allAzimuths) {
    SectorMaskEntry e{};
    e.enabled = 1;
    e.antenna = 0;
    // The start is greater than the end, so the sector wraps through north and is 20 degrees wide.
    // With heading 90 it spans 350 + 90 - 360 = 80 to 10 + 90 = 100 degrees.
    e.azStart = 350.0f * kDeg;
    e.azEnd = 10.0f * kDeg;
    // The cases at the limits multiply the same 10 and 60 by the same factor, so they test exact
    // equality and not a nearby value.
    e.elMin = 10.0f * kDeg;
    e.elMax = 60.0f * kDeg;
    e.allAzimuths = allAzimuths ? 1 : 0;
    return e;
}

class SatInSectorMaskTest : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SatInSectorMaskTest, Masks) {
    const SectorCase& c = GetParam();
    SectorMaskEntry masks[8] = {};
    masks[0] = sector(c.allAzimuths);
    // The unknown marker is passed unscaled. Converted like a real heading, -2e10 would become
    // about -3.5e8, which no longer lies below the -1e9 bound used here.
    const float heading = c.heading < -1e9f ? -2e10f : c.heading * kDeg;
    EXPECT_EQ(satInSectorMask(heading, masks, c.antenna, c.azimuth * kDeg, c.elevation * kDeg, 5, 2, 0.0, 0),
              c.masked);
}

INSTANTIATE_TEST_SUITE_P(Table, SatInSectorMaskTest,
                         ::testing::Values(
                             // Heading 0: the sector passes north.
                             SectorCase{"north_355", 0.0f, false, 0, 355.0f, 30.0f, true},
                             SectorCase{"north_5", 0.0f, false, 0, 5.0f, 30.0f, true},
                             SectorCase{"north_20_outside", 0.0f, false, 0, 20.0f, 30.0f, false},
                             SectorCase{"north_340_outside", 0.0f, false, 0, 340.0f, 30.0f, false},
                             SectorCase{"north_90_outside", 0.0f, false, 0, 90.0f, 30.0f, false},
                             // Heading 90: the sector turns to 80..100 degrees.
                             SectorCase{"east_85", 90.0f, false, 0, 85.0f, 30.0f, true},
                             SectorCase{"east_95", 90.0f, false, 0, 95.0f, 30.0f, true},
                             SectorCase{"east_5_outside", 90.0f, false, 0, 5.0f, 30.0f, false},
                             SectorCase{"east_355_outside", 90.0f, false, 0, 355.0f, 30.0f, false},
                             SectorCase{"east_105_outside", 90.0f, false, 0, 105.0f, 30.0f, false},
                             // Unknown heading: only a sector of every azimuth masks.
                             SectorCase{"unknown_heading", -2e10f, false, 0, 5.0f, 30.0f, false},
                             SectorCase{"unknown_heading_all_azimuths", -2e10f, true, 0, 200.0f, 30.0f, true},
                             // Elevations exactly at the limits are never masked.
                             SectorCase{"at_el_min", 0.0f, true, 0, 0.0f, 10.0f, false},
                             SectorCase{"at_el_max", 0.0f, true, 0, 0.0f, 60.0f, false},
                             SectorCase{"below_el_min", 0.0f, true, 0, 0.0f, 9.9f, false},
                             SectorCase{"above_el_max", 0.0f, true, 0, 0.0f, 60.1f, false},
                             // Other antennas: the auxiliary one has no sector, antenna 2 never.
                             SectorCase{"aux_antenna", 0.0f, true, 1, 0.0f, 30.0f, false},
                             SectorCase{"antenna_2", 0.0f, true, 2, 0.0f, 30.0f, false}),
                         [](const ::testing::TestParamInfo<SectorCase>& info) {
                             // GoogleTest needs names that are unique within the suite and made of
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(SatInSectorMask, AnEntryOfAnotherAntennaOrDisabledDoesNotCount) {
    SectorMaskEntry masks[8] = {};
    masks[0] = sector(true);
    // Azimuth 0 and elevation 30 lie inside the sector, so the enabled flag alone decides the
    // first result.
    masks[0].enabled = 0;
    EXPECT_FALSE(satInSectorMask(0.0f, masks, 0, 0.0f, 30.0f * kDeg, 5, 2, 0.0, 0));
    masks[0].enabled = 1;
    // The same entry now masks antenna 1 and no longer antenna 0, so the antenna argument must
    // match the entry.
    masks[0].antenna = 1;
    EXPECT_TRUE(satInSectorMask(0.0f, masks, 1, 0.0f, 30.0f * kDeg, 5, 2, 0.0, 0));
    EXPECT_FALSE(satInSectorMask(0.0f, masks, 0, 0.0f, 30.0f * kDeg, 5, 2, 0.0, 0));
}

}  // namespace
}  // namespace kel::test
