// Field tables of the RTCM 3 legacy observation messages 1001-1004 and
// 1009-1012 (RTCM 10403 section 3.5.2, data fields DF002-DF050; widths in
// bits), for the codec's tables. A number of 1009-1012, read into the
// message, selects the GLONASS widths and fields; the sub-records read it
// from their grandfather.
#pragma once

#include <array>
#include <cstddef>

#include "engine/corrections/rtcm3_codec.h"

namespace rtcm3tables {

using kelcg::Field;
using kelcg::ValueRange;
using Observation = RTCM3_ObservationMessage;

inline constexpr unsigned kObservationNumbers[8] = {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012};
inline constexpr ValueRange kObservationRanges[] = {{1001, 1004}, {1009, 1012}};
inline constexpr ValueRange kGlonassObservationRanges[] = {{1009, 1012}};

// The message number as a sub-record of an entry reads it.
inline constexpr kelcg::ValueRef kGrandfatherNumber =
    KELCG_GRANDFATHER_VALUE(Observation, MESSAGE_NUMBER, kRtcm3GuardSimpleHeader);
inline constexpr kelcg::Condition kCodeIndicatorCarried =
    kelcg::inRanges(kGrandfatherNumber, kObservationRanges);
inline constexpr kelcg::Condition kGlonassEntry =
    kelcg::inRanges(kGrandfatherNumber, kGlonassObservationRanges);
inline constexpr kelcg::Condition kGlonassMessage =
    kelcg::inRanges(KELCG_VALUE(Observation, MESSAGE_NUMBER), kGlonassObservationRanges);

// DF009-DF013 / DF038-DF043.
inline constexpr std::array<Field, 6> kRefSigBasic = {
    KELCG_UNSIGNED(RTCM3_RefSigBasic, SATELLITE_ID, 6),
    KELCG_UNSIGNED(RTCM3_RefSigBasic, CODE_INDICATOR, 1).when(kCodeIndicatorCarried),
    KELCG_UNSIGNED(RTCM3_RefSigBasic, FREQUENCY_NUMBER, 5).when(kGlonassEntry),
    KELCG_UNSIGNED(RTCM3_RefSigBasic, PSEUDORANGE, 24).widthWhen(kGlonassEntry, 25),
    KELCG_SIGNED(RTCM3_RefSigBasic, PHASERANGE_MIN_PSEUDORANGE, 20),
    KELCG_UNSIGNED(RTCM3_RefSigBasic, LOCK_TIME_INDICATOR, 7)};
// DF014, DF015 / DF044, DF045.
inline constexpr std::array<Field, 2> kRefSigExtended = {
    KELCG_UNSIGNED(RTCM3_RefSigExtended, MODULUS_AMBIGUITY, 8).widthWhen(kGlonassEntry, 7),
    KELCG_UNSIGNED(RTCM3_RefSigExtended, CNR, 8)};
// DF016-DF019 / DF046-DF049.
inline constexpr std::array<Field, 4> kDeltaSigBasic = {
    KELCG_UNSIGNED(RTCM3_DeltaSigBasic, CODE_INDICATOR, 2),
    KELCG_SIGNED(RTCM3_DeltaSigBasic, PSEUDORANGE_MIN_PSEUDORANGE, 14),
    KELCG_SIGNED(RTCM3_DeltaSigBasic, PHASERANGE_MIN_PSEUDORANGE, 20),
    KELCG_UNSIGNED(RTCM3_DeltaSigBasic, LOCK_TIME_INDICATOR, 7)};
// DF020 / DF050.
inline constexpr std::array<Field, 1> kDeltaSigExtended = {KELCG_UNSIGNED(RTCM3_DeltaSigExtended, CNR, 8)};

inline constexpr std::array<Field, 1> kBasic1 = {
    KELCG_RECORD(RTCM3_Basic1, REFSIG_BASIC, RTCM3_REFSIG_BASIC)};
inline constexpr std::array<Field, 2> kExtended1 = {
    KELCG_RECORD(RTCM3_Extended1, REFSIG_BASIC, RTCM3_REFSIG_BASIC),
    KELCG_RECORD(RTCM3_Extended1, REFSIG_EXTENDED, RTCM3_REFSIG_EXTENDED)};
inline constexpr std::array<Field, 2> kBasic2 = {
    KELCG_RECORD(RTCM3_Basic2, REFSIG_BASIC, RTCM3_REFSIG_BASIC),
    KELCG_RECORD(RTCM3_Basic2, DELTASIG_BASIC, RTCM3_DELTASIG_BASIC)};
inline constexpr std::array<Field, 4> kExtended2 = {
    KELCG_RECORD(RTCM3_Extended2, REFSIG_BASIC, RTCM3_REFSIG_BASIC),
    KELCG_RECORD(RTCM3_Extended2, REFSIG_EXTENDED, RTCM3_REFSIG_EXTENDED),
    KELCG_RECORD(RTCM3_Extended2, DELTASIG_BASIC, RTCM3_DELTASIG_BASIC),
    KELCG_RECORD(RTCM3_Extended2, DELTASIG_EXTENDED, RTCM3_DELTASIG_EXTENDED)};

// DF004-DF008 / DF034-DF037 after the message number and station id.
inline constexpr std::array<Field, 5> kObservationHeader = {
    KELCG_UNSIGNED(Observation, EPOCH_TIME, 30).widthWhen(kGlonassMessage, 27),
    KELCG_UNSIGNED(Observation, SYNC_FLAG, 1), KELCG_UNSIGNED(Observation, NR_OF_SATELLITES, 5).withPreset(0),
    KELCG_UNSIGNED(Observation, SMOOTHING_INDICATOR, 1), KELCG_UNSIGNED(Observation, SMOOTHING_INTERVAL, 3)};

// The satellite entries of 1001, 1002, 1003, 1004 (and 1009-1012).
inline constexpr kelcg::ValueRef kSatelliteCount = KELCG_VALUE(Observation, NR_OF_SATELLITES);
inline constexpr std::array<Field, 4> kEntryArrays = {
    kelcg::counted(KELCG_RECORD(Observation, L1_BASIC, RTCM3_BASIC_1), kSatelliteCount),
    kelcg::counted(KELCG_RECORD(Observation, L1_EXTENDED, RTCM3_EXTENDED_1), kSatelliteCount),
    kelcg::counted(KELCG_RECORD(Observation, L1_L2_BASIC, RTCM3_BASIC_2), kSatelliteCount),
    kelcg::counted(KELCG_RECORD(Observation, L1_L2_EXTENDED, RTCM3_EXTENDED_2), kSatelliteCount)};
inline constexpr std::uint32_t kEntryKinds[4] = {RTCM3_BASIC_1, RTCM3_EXTENDED_1, RTCM3_BASIC_2,
                                                 RTCM3_EXTENDED_2};

// Message tables in the order of kObservationNumbers; head(n) gives the
// frame header with n preset, crc the CRC field.
template <class Head>
constexpr std::array<std::array<Field, 12>, 8> observationTables(Head head, const std::array<Field, 1>& crc) {
    std::array<std::array<Field, 12>, 8> out{};
    for (std::size_t j = 0; j < 8; ++j)
        out[j] = kelcg::join(head(kObservationNumbers[j]), kObservationHeader,
                             std::array<Field, 1>{kEntryArrays[j % 4]}, crc);
    return out;
}

inline constexpr std::array<kelcg::DispatchEntry, 8> kObservationDispatch = {{
    {1001, RTCM3_MESSAGE_TYPE_1001},
    {1002, RTCM3_MESSAGE_TYPE_1002},
    {1003, RTCM3_MESSAGE_TYPE_1003},
    {1004, RTCM3_MESSAGE_TYPE_1004},
    {1009, RTCM3_MESSAGE_TYPE_1009},
    {1010, RTCM3_MESSAGE_TYPE_1010},
    {1011, RTCM3_MESSAGE_TYPE_1011},
    {1012, RTCM3_MESSAGE_TYPE_1012},
}};

static_assert(offsetof(Observation, MESSAGE_NUMBER) == offsetof(RTCM3_MT1005, MESSAGE_NUMBER));

}  // namespace rtcm3tables
