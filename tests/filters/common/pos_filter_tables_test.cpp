// Constant tables of the position filters, checked against the values the
// filter description lists, written out here per signal type and SVID range.
#include "engine/filters/common/pos_filter_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/filters/common/pos_filter_state.h"

namespace {

// Compares the lookup tables of the position filters with values spelled out case by case. The
// signal tables are walked over all signal types, so a type without an entry must give -1 as well.
// The satellite index is checked both ways, from SVID to index and back, and the last case stores
// counts too large for one byte in the filter data.
TEST(PosFilterTablesTest, SolTypeRangePerFilter) {
    const struct {
        int filterIdx;
        // Both ends are inclusive, and ranges may overlap: type 3 belongs to filter 1 and also
        // lies in the range 2 to 5 of filter 2.
        int first;
        int last;
    } cases[] = {{0, 0, 1}, {1, 3, 3}, {2, 2, 5}, {3, 9, 9}, {4, 6, 6}, {5, 7, 7}, {6, 10, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(kSolTypeRangeFirst[c.filterIdx], c.first) << c.filterIdx;
        EXPECT_EQ(kSolTypeRangeLast[c.filterIdx], c.last) << c.filterIdx;
    }
}

TEST(PosFilterTablesTest, BandAndFrequencyOfEverySignalType) {
    // {signal type, band, frequency index}; every type not listed has -1, -1.
    const struct {
        int type;
        // In the listed rows even bands go with frequency index 0 and odd bands with 1. Several
        // types can share a band, as 2 and 3 do.
        int band;
        int freq;
    } listed[] = {{0, 0, 0},  {2, 1, 1},  {3, 1, 1},  {8, 2, 0},  {10, 3, 1}, {11, 3, 1},
                  {17, 4, 0}, {20, 5, 1}, {21, 5, 1}, {28, 6, 0}, {29, 7, 1}, {30, 7, 1}};
    for (int t = 0; t < SIGNAL_TYPE_COUNT; ++t) {
        int band = -1;
        int freq = -1;
        for (const auto& c : listed)
            if (c.type == t) {
                band = c.band;
                freq = c.freq;
            }
        EXPECT_EQ(kSigToBandTable[t], band) << t;
        EXPECT_EQ(kSigToFreqIdxTable[t], freq) << t;
    }
    // Galileo E6 BC and E5 AltBOC have state slots in the RTK filter but no band.
    EXPECT_EQ(kSigToBandTable[19], -1);
    EXPECT_EQ(kSigToBandTable[22], -1);
}

TEST(PosFilterTablesTest, SignalSlotAndIndexOfEverySignalType) {
    // Index within the constellation, by signal type 0..33 (-1: no entry).
    const int index[SIGNAL_TYPE_COUNT] = {0,  1, 2, 3, 4, 5,     // GPS
                                          0,  1,                 // QZSS
                                          0,  1, 2, 3, 4,        // GLONASS
                                          3,  4,                 // BeiDou
                                          0,                     // NavIC
                                          0,  1, 2, 6, 4, 3, 5,  // Galileo
                                          -1,                    // 23
                                          0,  1, 2, 3, 0, 1, 2,  // SBAS, QZSS, BeiDou
                                          -1, 0, 0};             // 31, 32, 33
    for (int t = 0; t < SIGNAL_TYPE_COUNT; ++t) {
        int slot = t;  // types 0..22
        if (t == 23 || t == 31) slot = -1;
        // Type 23 has no slot, so the types after it move down by one: 24 gets slot 23 and 30 gets
        // slot 29.
        if (t >= 24 && t <= 30) slot = t - 1;
        // These two types share slot 0 with type 0, so a slot does not identify a single signal
        // type.
        if (t == 32 || t == 33) slot = 0;
        EXPECT_EQ(kSigIndexTable[t].slot, slot) << t;
        EXPECT_EQ(kSigIndexTable[t].index, index[t]) << t;
        // The upper bounds keep the entries inside arrays of these sizes. The value -1 passes as
        // well, so code that indexes with an entry has to test for it first.
        EXPECT_LT(kSigIndexTable[t].slot, kPosFilterSignalSlots);
        EXPECT_LT(kSigIndexTable[t].index, kPosFilterSignalIndices);
    }
}

TEST(PosFilterTablesTest, QaSatelliteIndexRangesAndInverse) {
    const struct {
        // The cases sit on the edges of four SVID ranges with 32, 30, 36 and 37 satellites, 135 in
        // total. Within a range the distance is constant: 71 to 106 map to 62 to 97, which is the
        // SVID minus 9.
        int svid;
        int index;
    } cases[] = {{0, -1},    {1, 0},    {32, 31},  {33, -1},  {37, -1},  {38, 32},  {67, 61},
                 {68, -1},   {70, -1},  {71, 62},  {106, 97}, {107, -1}, {160, -1}, {161, 98},
                 {197, 134}, {198, -1}, {120, -1}, {201, -1}, {224, -1}, {255, -1}};
    for (const auto& c : cases) EXPECT_EQ(qaSatIndexFromSvid(c.svid), c.index) << c.svid;
    int withIndex = 0;
    for (int svid = 0; svid <= 255; ++svid) {
        const int index = qaSatIndexFromSvid(svid);
        if (index < 0) continue;
        ++withIndex;
        EXPECT_EQ(qaSvidFromSatIndex(index), svid);
    }
    EXPECT_EQ(withIndex, kQaSatellites);
    // An index outside the table gives 255, on the low side as well as from 135 upwards.
    for (int index : {135, 136, 200, 255, -1}) EXPECT_EQ(qaSvidFromSatIndex(index), 255) << index;
}

TEST(PosFilterTablesTest, MeasurementCountsHoldMoreThan255Nodes) {
    auto data = std::make_unique<FilterData>();
    // A one-byte count would keep 800 - 3 * 256 = 32 here, and the last node index 799 would
    // become 31.
    data->nrMeas = kFilterMeasNodes;
    data->meas[kFilterMeasNodes - 1].measIdx = kFilterMeasNodes - 1;
    data->usage.nrCode = kFilterMeasNodes;
    EXPECT_EQ(data->nrMeas, 800);
    EXPECT_EQ(data->meas[kFilterMeasNodes - 1].measIdx, 799);
    EXPECT_EQ(data->usage.nrCode, 800);
}

}  // namespace
