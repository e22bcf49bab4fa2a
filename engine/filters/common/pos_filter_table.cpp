// Constant tables of the position filters.
#include "engine/filters/common/pos_filter_tables.h"

namespace {

// Satellite ranges of the QA index: each range maps onto consecutive indices
// from firstIndex. GLONASS SVID 68 (slot unknown) has no index.
struct QaSvidRange {
    SvidRange svids;
    int firstIndex;
};
constexpr QaSvidRange kQaRanges[] = {
    {kSvidGps, 0},
    {kSvidGlonassSlots, kSvidGps.count()},
    {kSvidGalileo, kSvidGps.count() + kSvidGlonassSlots.count()},
    {kSvidBeiDou, kSvidGps.count() + kSvidGlonassSlots.count() + kSvidGalileo.count()},
};
static_assert(kSvidGps.count() + kSvidGlonassSlots.count() + kSvidGalileo.count() + kSvidBeiDou.count() ==
              kQaSatellites);

}  // namespace

// filterIdx:             BASE ZD, MAIN SA, MAIN ZD, MAIN DD, MAIN PPP, AUX1 ZD, AUX1 DD
const std::int32_t kSolTypeRangeFirst[kPosFilterFilterCount] = {0, 3, 2, 9, 6, 7, 10};
const std::int32_t kSolTypeRangeLast[kPosFilterFilterCount] = {1, 3, 5, 9, 6, 7, 10};

// By signal type 0..33.
const std::int32_t kSigToBandTable[SIGNAL_TYPE_COUNT] = {
    0,  -1, 1,  1,  -1, -1,      // GPS
    -1, -1,                      // QZSS
    2,  -1, 3,  3,  -1,          // GLONASS
    -1, -1,                      // BeiDou B1C, B2a
    -1,                          // NavIC
    -1, 4,  -1, -1, 5,  5,  -1,  // Galileo
    -1,                          // L-band
    -1, -1,                      // SBAS
    -1, -1,                      // QZSS L5, L6
    6,  7,  7,                   // BeiDou B1I, B2I, B3I
    -1, -1, -1,                  // spare, QZSS L1C, L1 1023
};

const std::int32_t kSigToFreqIdxTable[SIGNAL_TYPE_COUNT] = {
    0,  -1, 1,  1,  -1, -1,      // GPS
    -1, -1,                      // QZSS
    0,  -1, 1,  1,  -1,          // GLONASS
    -1, -1,                      // BeiDou B1C, B2a
    -1,                          // NavIC
    -1, 0,  -1, -1, 1,  1,  -1,  // Galileo
    -1,                          // L-band
    -1, -1,                      // SBAS
    -1, -1,                      // QZSS L5, L6
    0,  1,  1,                   // BeiDou B1I, B2I, B3I
    -1, -1, -1,                  // spare, QZSS L1C, L1 1023
};

// {signal slot, index within the constellation} by signal type 0..33.
const SignalSlotIndex kSigIndexTable[SIGNAL_TYPE_COUNT] = {
    {0, 0},   {1, 1},  {2, 2},  {3, 3},  {4, 4},  {5, 5},            // GPS
    {6, 0},   {7, 1},                                                // QZSS
    {8, 0},   {9, 1},  {10, 2}, {11, 3}, {12, 4},                    // GLONASS
    {13, 3},  {14, 4},                                               // BeiDou B1C, B2a
    {15, 0},                                                         // NavIC
    {16, 0},  {17, 1}, {18, 2}, {19, 6}, {20, 4}, {21, 3}, {22, 5},  // Galileo
    {-1, -1},                                                        // L-band
    {23, 0},  {24, 1},                                               // SBAS
    {25, 2},  {26, 3},                                               // QZSS L5, L6
    {27, 0},  {28, 1}, {29, 2},                                      // BeiDou B1I, B2I, B3I
    {-1, -1},                                                        // spare
    {0, 0},   {0, 0},                                                // QZSS L1C, L1 1023
};

int qaSatIndexFromSvid(int svid) {
    for (const QaSvidRange& r : kQaRanges)
        if (r.svids.contains(svid)) return r.firstIndex + r.svids.indexOf(svid);
    return -1;
}

std::uint8_t qaSvidFromSatIndex(int index) {
    for (const QaSvidRange& r : kQaRanges)
        if (index >= r.firstIndex && index < r.firstIndex + r.svids.count())
            return static_cast<std::uint8_t>(r.svids.first + (index - r.firstIndex));
    return kQaNoSvid;
}
