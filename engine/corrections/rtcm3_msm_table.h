// Field tables of the RTCM 3 MSM1-MSM7 messages of the six constellations
// (RTCM 10403 section 3.5.12, DF393-DF420; widths in bits), for the codec's
// tables. The decoded message number selects the fields: its last digit is
// the subtype, 1081-1087 take the GLONASS day of week, 27-bit epoch time and
// frequency channel. The cell mask holds NR_OF_SATELLITES x NR_OF_SIGNALS
// bits counted in full, at most 64.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "engine/corrections/rtcm3_codec.h"

namespace rtcm3tables {

using Msm = RTCM3_MsmMessage;
using MsmSatellites = RTCM3_MsmSatelliteData;
using MsmSignals = RTCM3_MsmSignalData;

// First message number of each constellation: GPS, GLONASS, Galileo, SBAS,
// QZSS, BeiDou; subtypes 1-7 follow it.
inline constexpr unsigned kMsmFirstNumbers[6] = {1071, 1081, 1091, 1101, 1111, 1121};
inline constexpr unsigned kMsmTypes = 42;
inline constexpr unsigned kGlonassMsmBit = 1u << 1;

// One range per message number of the constellations (bit c of
// constellations) and subtypes (bit s of subtypes) given.
template <std::size_t N>
constexpr std::array<kelcg::ValueRange, N> msmNumbers(unsigned constellations, unsigned subtypes) {
    std::array<kelcg::ValueRange, N> out{};
    std::size_t n = 0;
    for (unsigned c = 0; c < 6; ++c)
        for (unsigned s = 1; s <= 7; ++s)
            if ((constellations >> c & 1u) != 0 && (subtypes >> s & 1u) != 0) {
                if (n == N) kelcg::tableEntryDoesNotFitItsMember();
                out[n++] = {kMsmFirstNumbers[c] + s - 1, kMsmFirstNumbers[c] + s - 1};
            }
    if (n != N) kelcg::tableEntryDoesNotFitItsMember();
    return out;
}
constexpr unsigned subtypes(std::initializer_list<unsigned> list) {
    unsigned bits = 0;
    for (unsigned s : list) bits |= 1u << s;
    return bits;
}
inline constexpr unsigned kAllConstellations = 0x3F;
inline constexpr unsigned kNotGlonass = kAllConstellations & ~kGlonassMsmBit;

inline constexpr auto kAllSubtypes = msmNumbers<42>(kAllConstellations, subtypes({1, 2, 3, 4, 5, 6, 7}));
inline constexpr auto kMsm4To7 = msmNumbers<24>(kAllConstellations, subtypes({4, 5, 6, 7}));
inline constexpr auto kMsm5And7 = msmNumbers<12>(kAllConstellations, subtypes({5, 7}));
inline constexpr auto kMsm5And7NotGlonass = msmNumbers<10>(kNotGlonass, subtypes({5, 7}));
inline constexpr auto kGlonassMsm5And7 = msmNumbers<2>(kGlonassMsmBit, subtypes({5, 7}));
inline constexpr auto kMsm1345 = msmNumbers<24>(kAllConstellations, subtypes({1, 3, 4, 5}));
inline constexpr auto kMsm2To5 = msmNumbers<24>(kAllConstellations, subtypes({2, 3, 4, 5}));
inline constexpr auto kMsm6And7 = msmNumbers<12>(kAllConstellations, subtypes({6, 7}));
inline constexpr auto kMsm2To7 = msmNumbers<36>(kAllConstellations, subtypes({2, 3, 4, 5, 6, 7}));
inline constexpr auto kMsm4And5 = msmNumbers<12>(kAllConstellations, subtypes({4, 5}));
inline constexpr kelcg::ValueRange kGlonassMsmRange[] = {{1081, 1087}};

// The father's message number, asserted to be a simple-header message.
inline constexpr kelcg::ValueRef kFatherNumber =
    KELCG_FATHER_VALUE(Msm, MESSAGE_NUMBER, kRtcm3GuardSimpleHeader);
template <std::size_t N>
constexpr kelcg::Condition carriedBy(const std::array<kelcg::ValueRange, N>& numbers) {
    return kelcg::Condition{kFatherNumber, 0, numbers.data(), static_cast<std::uint8_t>(N)};
}
inline constexpr kelcg::Condition kInAll = carriedBy(kAllSubtypes);
inline constexpr kelcg::Condition kIn4To7 = carriedBy(kMsm4To7);
inline constexpr kelcg::Condition kIn5And7 = carriedBy(kMsm5And7);
inline constexpr kelcg::Condition kIn5And7NotGlonass = carriedBy(kMsm5And7NotGlonass);
inline constexpr kelcg::Condition kInGlonass5And7 = carriedBy(kGlonassMsm5And7);
inline constexpr kelcg::Condition kIn1345 = carriedBy(kMsm1345);
inline constexpr kelcg::Condition kIn2To5 = carriedBy(kMsm2To5);
inline constexpr kelcg::Condition kIn6And7 = carriedBy(kMsm6And7);
inline constexpr kelcg::Condition kIn2To7 = carriedBy(kMsm2To7);
inline constexpr kelcg::Condition kIn4And5 = carriedBy(kMsm4And5);
inline constexpr kelcg::Condition kGlonassMsm =
    kelcg::inRanges(KELCG_VALUE(Msm, MESSAGE_NUMBER), kGlonassMsmRange);

// Counts of the father, asserted to be an MSM.
inline constexpr kelcg::ValueRef kFatherSatellites =
    KELCG_FATHER_VALUE(Msm, NR_OF_SATELLITES, kRtcm3GuardMsmHeader);
inline constexpr kelcg::ValueRef kFatherCells = KELCG_FATHER_VALUE(Msm, NR_OF_CELLS, kRtcm3GuardMsmHeader);

#define RTCM3_MSM_ARRAY(R, kind, name, width, count, carried) \
    ::kelcg::counted(KELCG_##kind(R, name, width), (count)).when(carried)

// Satellite data, field by field (DF397, extended information, DF419, DF398, DF399).
inline constexpr std::array<kelcg::Field, 5> kMsmSatelliteData = {
    RTCM3_MSM_ARRAY(MsmSatellites, UNSIGNED, SATELLITE_ROUGH_RANGE_INTEGER_MS, 8, kFatherSatellites, kIn4To7),
    RTCM3_MSM_ARRAY(MsmSatellites, UNSIGNED, EXTENDED_SATELLITE_INFORMATION, 4, kFatherSatellites,
                    kIn5And7NotGlonass),
    RTCM3_MSM_ARRAY(MsmSatellites, UNSIGNED, GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER, 4, kFatherSatellites,
                    kInGlonass5And7),
    RTCM3_MSM_ARRAY(MsmSatellites, UNSIGNED, SATELLITE_ROUGH_RANGE_MOD_1MS, 10, kFatherSatellites, kInAll),
    RTCM3_MSM_ARRAY(MsmSatellites, SIGNED, SATELLITE_ROUGH_PHASERANGERATE, 14, kFatherSatellites, kIn5And7)};

// Signal data, field by field (DF400-DF408, DF420, DF404).
inline constexpr std::array<kelcg::Field, 10> kMsmSignalData = {
    RTCM3_MSM_ARRAY(MsmSignals, SIGNED, FINE_PSEUDORANGE, 15, kFatherCells, kIn1345),
    RTCM3_MSM_ARRAY(MsmSignals, SIGNED, FINE_PHASERANGE, 22, kFatherCells, kIn2To5),
    RTCM3_MSM_ARRAY(MsmSignals, UNSIGNED, PHASERANGE_LOCK_TIME_INDICATOR, 4, kFatherCells, kIn2To5),
    RTCM3_MSM_ARRAY(MsmSignals, SIGNED, FINE_PSEUDORANGE_EXTENDED_RESOLUTION, 20, kFatherCells, kIn6And7),
    RTCM3_MSM_ARRAY(MsmSignals, SIGNED, FINE_PHASERANGE_EXTENDED_RESOLUTION, 24, kFatherCells, kIn6And7),
    RTCM3_MSM_ARRAY(MsmSignals, UNSIGNED, PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION, 10,
                    kFatherCells, kIn6And7),
    RTCM3_MSM_ARRAY(MsmSignals, UNSIGNED, HALFCYCLE_AMBIGUITY_INDICATOR, 1, kFatherCells, kIn2To7),
    RTCM3_MSM_ARRAY(MsmSignals, UNSIGNED, CNR, 6, kFatherCells, kIn4And5),
    RTCM3_MSM_ARRAY(MsmSignals, UNSIGNED, CNR_EXTENDED_RESOLUTION, 10, kFatherCells, kIn6And7),
    RTCM3_MSM_ARRAY(MsmSignals, SIGNED, FINE_PHASERANGERATE, 15, kFatherCells, kIn5And7)};

#undef RTCM3_MSM_ARRAY

// DF416/DF034 or the GNSS epoch time, DF393, DF409, reserved, DF411, DF412,
// DF417, DF418, the masks DF394-DF396 and the counts derived from them.
inline constexpr std::uint16_t kCellMaskField = 19;  // index in the message table
inline constexpr std::array<kelcg::Field, 16> kMsmHeader = {
    KELCG_UNSIGNED(Msm, DAY_OF_WEEK, 3).when(kGlonassMsm),
    KELCG_UNSIGNED(Msm, EPOCH_TIME, 30).widthWhen(kGlonassMsm, 27),
    KELCG_UNSIGNED(Msm, MULTIPLE_MESSAGE_FLAG, 1),
    KELCG_UNSIGNED(Msm, IODS, 3),
    KELCG_UNSIGNED(Msm, RESERVED1, 7).withPreset(0),
    KELCG_UNSIGNED(Msm, CLOCK_STEERING_INDICATOR, 2),
    KELCG_UNSIGNED(Msm, EXTERNAL_CLOCK_INDICATOR, 2),
    KELCG_UNSIGNED(Msm, SMOOTHING_INDICATOR, 1),
    KELCG_UNSIGNED(Msm, SMOOTHING_INTERVAL, 3),
    KELCG_UNSIGNED(Msm, SATELLITE_MASK, 64),
    KELCG_BIT_COUNT(Msm, NR_OF_SATELLITES, SATELLITE_MASK).withPreset(0),
    KELCG_UNSIGNED(Msm, SIGNAL_MASK, 32),
    KELCG_BIT_COUNT(Msm, NR_OF_SIGNALS, SIGNAL_MASK).withPreset(0),
    KELCG_COUNT_PRODUCT(Msm, NR_OF_CELL_MASK_BITS, NR_OF_SATELLITES, NR_OF_SIGNALS).withPreset(0),
    kelcg::counted(KELCG_UNSIGNED(Msm, CELL_MASK, 1), KELCG_VALUE(Msm, NR_OF_SATELLITES),
                   KELCG_VALUE(Msm, NR_OF_SIGNALS)),
    KELCG_ONES_COUNT(Msm, NR_OF_CELLS, kCellMaskField, NR_OF_CELL_MASK_BITS).withPreset(0)};

inline constexpr std::array<kelcg::Field, 2> kMsmData = {
    KELCG_RECORD(Msm, MSM_SATELLITE_DATA, RTCM3_MSM_SATELLITE_DATA).withPreset(RTCM3_MSM_SATELLITE_DATA),
    KELCG_RECORD(Msm, MSM_SIGNAL_DATA, RTCM3_MSM_SIGNAL_DATA).withPreset(RTCM3_MSM_SIGNAL_DATA)};

// The message number of MSM type k (0-41).
constexpr unsigned msmNumber(unsigned k) { return kMsmFirstNumbers[k / 7] + k % 7; }

// Message tables of the 42 types in kind order; head(n) gives the frame
// header with n preset, crc the CRC field.
template <class Head>
constexpr std::array<std::array<kelcg::Field, 24>, kMsmTypes> msmTables(
    Head head, const std::array<kelcg::Field, 1>& crc) {
    std::array<std::array<kelcg::Field, 24>, kMsmTypes> out{};
    for (unsigned k = 0; k < kMsmTypes; ++k)
        out[k] = kelcg::join(head(msmNumber(k)), kMsmHeader, kMsmData, crc);
    return out;
}

constexpr std::array<kelcg::DispatchEntry, kMsmTypes> msmDispatch() {
    std::array<kelcg::DispatchEntry, kMsmTypes> out{};
    for (unsigned k = 0; k < kMsmTypes; ++k) out[k] = {msmNumber(k), RTCM3_MESSAGE_TYPE_1071 + k};
    return out;
}
inline constexpr auto kMsmDispatch = msmDispatch();

static_assert(offsetof(Msm, MESSAGE_NUMBER) == offsetof(RTCM3_MT1005, MESSAGE_NUMBER));
static_assert(RTCM3_MESSAGE_TYPE_1127 - RTCM3_MESSAGE_TYPE_1071 + 1 == kMsmTypes);

}  // namespace rtcm3tables
