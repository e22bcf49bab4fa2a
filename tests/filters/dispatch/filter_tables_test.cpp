// Dispatch tables of the position filters: which function each SOLTYPE and
// each selection step reaches, with the seams in place.
#include "engine/filters/dispatch/filter_tables.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/filters/rtk/rtk2_app.h"
#include "engine/filters/select/sat_usability.h"
#include "engine/filters/zd/dgps_rover.h"
#include "engine/filters/zd/ppp_rover.h"
#include "engine/filters/zd/sbas_rover.h"
#include "engine/filters/zd/standalone_rover.h"
#include "engine/filters/zd/zd_filter_driver.h"

namespace {

TEST(FilterTables, EntriesBySolType) {
    // SOLTYPE 0-7: zero-difference driver; 9, 10: RTK entry; 8, 11: none.
    for (int t = 0; t < kSolTypeComputeEntries; ++t) {
        SCOPED_TRACE(t);
        if (t <= 7)
            EXPECT_EQ(solTypeComputeTable[t], &PosKF_computePositionZDFilter);
        else if (t == 9 || t == 10)
            EXPECT_EQ(solTypeComputeTable[t], &rtk2ComputeEntry);
        else
            EXPECT_EQ(solTypeComputeTable[t], nullptr);
    }
    const struct {
        int solType;
        SatUsableFn usable;
        RoverErrorFn rover;
    } rows[] = {
        {0, satUsableRoverStandalone, PosKF_determineErrorComputeResStandaloneRover},
        {1, satUsableRoverStandalone, PosKF_determineErrorComputeResStandaloneRover},
        {2, satUsableRoverStandalone, PosKF_determineErrorComputeResStandaloneRover},
        {3, satUsableRoverStandalone, PosKF_determineErrorComputeResStandaloneRover},
        {4, satUsableRoverSBAS, PosKF_determineErrorComputeResSBASRover},
        {5, satUsableRoverDGPS, PosKF_determineErrorComputeResDGPSRover},
        {6, satUsableRoverPPP, PosKF_determineErrorComputeResPPPRover},
        {7, satUsableRoverStandalone, PosKF_determineErrorComputeResStandaloneRover},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(satUsableTable[r.solType], r.usable) << r.solType;
        EXPECT_EQ(roverErrorTable[r.solType], r.rover) << r.solType;
    }
}

TEST(FilterTables, SelectionStepsRunInOrderOnTheirOwnRecords) {
    auto state = std::make_unique<PosFilterState>();
    auto aux = std::make_unique<PosFilterAux>();
    PosFilterConfig config{};
    DataSelectContext context;
    SignalPresence presence{};
    auto rover = std::make_unique<MeasEpochRecord>();  // no satellites
    DataSelectArgs args{&config,     &context, nullptr, nullptr, state.get(), aux.get(), &presence,
                        rover.get(), nullptr,  0,       nullptr, nullptr,     0.0,       0.0};
    state->measEpoch[0].valid = 1;
    state->measEpoch[1].valid = 1;
    // Store steps: nothing stored (rover 1, base 8); the rover epoch is
    // valid without satellites, the base epoch without a base is not.
    EXPECT_EQ(dataSelectTable[0](args), 1);
    EXPECT_EQ(dataSelectTable[1](args), 8);
    EXPECT_EQ(state->measEpoch[0].valid, 1);
    EXPECT_EQ(state->measEpoch[0].nrSats, 0);
    EXPECT_EQ(state->measEpoch[1].valid, 0);
    EXPECT_EQ(args.slotCounter, 160);
    EXPECT_EQ(dataSelectTable[2](args), 0);
    EXPECT_EQ(dataSelectTable[3](args), 0);
    // Steps 4-10 select for filterIdx 0-6, each on its own record only. With
    // no SOLTYPE enabled BASE ZD and MAIN DD set only their SOLTYPE, AUX1 ZD
    // and AUX1 DD nothing.
    const std::int32_t solType[kPosFilterFilterCount] = {16, 16, 16, 16, 16, 77, 77};
    const std::int32_t altSolType[kPosFilterFilterCount] = {77, 16, 16, 77, 16, 77, 77};
    for (int f = 0; f < kPosFilterFilterCount; ++f) {
        for (FilterData& d : state->filterData) d.solType = d.altSolType = 77;
        EXPECT_EQ(dataSelectTable[4 + f](args), 0) << f;
        for (int g = 0; g < kPosFilterFilterCount; ++g) {
            EXPECT_EQ(state->filterData[g].solType, g == f ? solType[f] : 77) << f << " " << g;
            EXPECT_EQ(state->filterData[g].altSolType, g == f ? altSolType[f] : 77) << f << " " << g;
        }
    }
}

}  // namespace
