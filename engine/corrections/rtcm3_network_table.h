// Field tables of the RTCM 3 network RTK messages and of the proprietary
// message 4089 (sub-types 1 and 2), in wire order with their widths in bits
// (RTCM 10403 section 3.5.6-3.5.8; 4089 is this system's own layout).
// Included only by rtcm3_codec_table.cpp, which sets them into the record
// catalogue.
#pragma once

#include <array>
#include <cstddef>

#include "engine/corrections/rtcm3_codec.h"

namespace rtcm3tables {

using kelcg::Field;

inline constexpr std::uint8_t kFramePreamble = 0xD3;  // RTCM 10403 transport layer

// Preamble, reserved bits, length and DF002, the number preset to the decoder's own.
template <class M>
constexpr std::array<Field, 4> frameFields(unsigned number) {
    return {KELCG_UNSIGNED(M, PREAMBLE, 8).withPreset(kFramePreamble),
            KELCG_UNSIGNED(M, RESERVED, 6).withPreset(0), KELCG_UNSIGNED(M, MESSAGE_LENGTH, 10).withPreset(0),
            KELCG_UNSIGNED(M, MESSAGE_NUMBER, 12).withPreset(number)};
}

template <class M>
constexpr std::array<Field, 1> crcField() {
    return {KELCG_CHECK_BYTES(M, CRC)};
}

// --- 4089 -------------------------------------------------------------------

// Sub-type, time tag and status with the copies of its bits 0-2 (and 14,
// 15 in sub-type 1), written as soon as STATUS is read.
template <class M>
constexpr std::array<Field, 7> vireoHead(unsigned subType) {
    return {KELCG_UNSIGNED(M, KEL_ID, 12).withPreset(subType),
            KELCG_UNSIGNED(M, TOW, 32),
            KELCG_UNSIGNED(M, WNC, 16),
            KELCG_UNSIGNED(M, STATUS, 16),
            KELCG_BIT_COPY(M, statusBit0, STATUS, 0).withPreset(0),
            KELCG_BIT_COPY(M, statusBit1, STATUS, 1).withPreset(0),
            KELCG_BIT_COPY(M, statusBit2, STATUS, 2).withPreset(0)};
}

inline constexpr auto kVireo1 = kelcg::join(
    frameFields<VIREO_1>(4089), vireoHead<VIREO_1>(1),
    std::array<Field, 13>{
        KELCG_BIT_COPY(VIREO_1, statusBit14, STATUS, 14).withPreset(0),
        KELCG_BIT_COPY(VIREO_1, statusBit15, STATUS, 15).withPreset(0), KELCG_SIGNED(VIREO_1, X, 40),
        KELCG_SIGNED(VIREO_1, Y, 40), KELCG_SIGNED(VIREO_1, Z, 40), KELCG_UNSIGNED(VIREO_1, DATUM, 8),
        KELCG_SIGNED(VIREO_1, VX, 32), KELCG_SIGNED(VIREO_1, VY, 32), KELCG_SIGNED(VIREO_1, VZ, 32),
        KELCG_UNSIGNED(VIREO_1, DTOW, 16), KELCG_SIGNED(VIREO_1, DELTAX, 32),
        KELCG_SIGNED(VIREO_1, DELTAY, 32), KELCG_SIGNED(VIREO_1, DELTAZ, 32)},
    crcField<VIREO_1>());

// Standard deviations (unsigned) and correlations (signed), 24 bits each.
#define RTCM3_VIREO_SIGMAS(a, b, c)                                                       \
    KELCG_UNSIGNED(VIREO_2, SIGMA_##a##a, 24), KELCG_UNSIGNED(VIREO_2, SIGMA_##b##b, 24), \
        KELCG_UNSIGNED(VIREO_2, SIGMA_##c##c, 24), KELCG_SIGNED(VIREO_2, RHO_##a##b, 24), \
        KELCG_SIGNED(VIREO_2, RHO_##a##c, 24), KELCG_SIGNED(VIREO_2, RHO_##b##c, 24)
inline constexpr auto kVireo2 =
    kelcg::join(frameFields<VIREO_2>(4089), vireoHead<VIREO_2>(2),
                std::array<Field, 18>{RTCM3_VIREO_SIGMAS(X, Y, Z), RTCM3_VIREO_SIGMAS(VX, VY, VZ),
                                      RTCM3_VIREO_SIGMAS(DELTAX, DELTAY, DELTAZ)},
                crcField<VIREO_2>());
#undef RTCM3_VIREO_SIGMAS

// --- network RTK ------------------------------------------------------------

// 1014: DF059, DF072, DF058, DF060, DF061, DF062-DF064.
using Aux = RTCM3_NetworkAuxStationMessage;
inline constexpr auto k1014 = kelcg::join(
    frameFields<Aux>(1014),
    std::array<Field, 8>{KELCG_UNSIGNED(Aux, NETWORK_ID, 8), KELCG_UNSIGNED(Aux, SUBNETWORK_ID, 4),
                         KELCG_UNSIGNED(Aux, NR_OF_STATIONS, 5), KELCG_UNSIGNED(Aux, MASTER_ID, 12),
                         KELCG_UNSIGNED(Aux, AUXILIARY_ID, 12), KELCG_SIGNED(Aux, DELTA_LATITUDE, 20),
                         KELCG_SIGNED(Aux, DELTA_LONGITUDE, 21), KELCG_SIGNED(Aux, DELTA_HEIGHT, 23)},
    crcField<Aux>());

// Entries: DF068 satellite, DF074 ambiguity status, DF075 non-sync count,
// DF069 ionospheric and DF070 geometric difference, DF071 IODE.
using IonoEntry = RTCM3_IonosphericCorrectionDifference;
using GeoEntry = RTCM3_GeometricCorrectionDifference;
using CombinedEntry = RTCM3_CombinedCorrectionDifference;
inline constexpr std::array<Field, 4> kIonosphericEntry = {
    KELCG_UNSIGNED(IonoEntry, SATELLITE_ID, 6), KELCG_UNSIGNED(IonoEntry, AMBIGUITY_STATUS_FLAG, 2),
    KELCG_UNSIGNED(IonoEntry, NON_SYNC_COUNT, 3),
    KELCG_SIGNED(IonoEntry, IONOSPHERIC_CORRECTION_DIFFERENCE, 17)};
inline constexpr std::array<Field, 5> kGeometricEntry = {
    KELCG_UNSIGNED(GeoEntry, SATELLITE_ID, 6), KELCG_UNSIGNED(GeoEntry, AMBIGUITY_STATUS_FLAG, 2),
    KELCG_UNSIGNED(GeoEntry, NON_SYNC_COUNT, 3), KELCG_SIGNED(GeoEntry, GEOMETRIC_CORRECTION_DIFFERENCE, 17),
    KELCG_UNSIGNED(GeoEntry, IODE, 8)};
inline constexpr std::array<Field, 6> kCombinedEntry = {
    KELCG_UNSIGNED(CombinedEntry, SATELLITE_ID, 6),
    KELCG_UNSIGNED(CombinedEntry, AMBIGUITY_STATUS_FLAG, 2),
    KELCG_UNSIGNED(CombinedEntry, NON_SYNC_COUNT, 3),
    KELCG_SIGNED(CombinedEntry, GEOMETRIC_CORRECTION_DIFFERENCE, 17),
    KELCG_UNSIGNED(CombinedEntry, IODE, 8),
    KELCG_SIGNED(CombinedEntry, IONOSPHERIC_CORRECTION_DIFFERENCE, 17)};

// The GLONASS correction messages carry a 20-bit epoch time (DF233), the
// GPS ones 23 bits (DF065): chosen by the message number read.
inline constexpr kelcg::ValueRange kGlonassCorrectionNumbers[] = {{1037, 1039}};
inline constexpr kelcg::Condition kGlonassEpochTime = kelcg::inRanges(
    KELCG_VALUE(RTCM3_IonosphericCorrectionMessage, MESSAGE_NUMBER), kGlonassCorrectionNumbers);
static_assert(offsetof(RTCM3_IonosphericCorrectionMessage, MESSAGE_NUMBER) ==
                  offsetof(RTCM3_GeometricCorrectionMessage, MESSAGE_NUMBER) &&
              offsetof(RTCM3_IonosphericCorrectionMessage, MESSAGE_NUMBER) ==
                  offsetof(RTCM3_CombinedCorrectionMessage, MESSAGE_NUMBER));

// DF059, DF072, DF065/DF233, DF066, DF060, DF058, DF067, then the entries.
template <class M>
constexpr auto networkCorrection(unsigned number, std::uint32_t entryKind) {
    return kelcg::join(
        frameFields<M>(number),
        std::array<Field, 8>{
            KELCG_UNSIGNED(M, NETWORK_ID, 8), KELCG_UNSIGNED(M, SUBNETWORK_ID, 4),
            KELCG_UNSIGNED(M, EPOCH_TIME, 23).widthWhen(kGlonassEpochTime, 20),
            KELCG_UNSIGNED(M, MULTIPLE_MESSAGE_INDICATOR, 1), KELCG_UNSIGNED(M, MASTER_ID, 12),
            KELCG_UNSIGNED(M, AUXILIARY_ID, 12), KELCG_UNSIGNED(M, NR_OF_SATS, 4).withPreset(0),
            kelcg::counted(KELCG_RECORD(M, CORRECTIONS, entryKind), KELCG_VALUE(M, NR_OF_SATS))},
        crcField<M>());
}
inline constexpr auto k1015 =
    networkCorrection<RTCM3_IonosphericCorrectionMessage>(1015, RTCM3_IONOSPHERIC_CORRECTION_DIFFERENCE);
inline constexpr auto k1016 =
    networkCorrection<RTCM3_GeometricCorrectionMessage>(1016, RTCM3_GEOMETRIC_CORRECTION_DIFFERENCE);
inline constexpr auto k1017 =
    networkCorrection<RTCM3_CombinedCorrectionMessage>(1017, RTCM3_COMBINED_CORRECTION_DIFFERENCE);
inline constexpr auto k1037 =
    networkCorrection<RTCM3_IonosphericCorrectionMessage>(1037, RTCM3_IONOSPHERIC_CORRECTION_DIFFERENCE);
inline constexpr auto k1038 =
    networkCorrection<RTCM3_GeometricCorrectionMessage>(1038, RTCM3_GEOMETRIC_CORRECTION_DIFFERENCE);
inline constexpr auto k1039 =
    networkCorrection<RTCM3_CombinedCorrectionMessage>(1039, RTCM3_COMBINED_CORRECTION_DIFFERENCE);

// Residual entry: DF068, DF218-DF222 (s_oc, s_od, s_oh, s_ic, s_id).
using ResidualEntry = RTCM3_NetworkRtkResidual;
inline constexpr std::array<Field, 6> kResidualEntry = {
    KELCG_UNSIGNED(ResidualEntry, SATELLITE_ID, 6), KELCG_UNSIGNED(ResidualEntry, S_OC, 8),
    KELCG_UNSIGNED(ResidualEntry, S_OD, 9),         KELCG_UNSIGNED(ResidualEntry, S_OH, 6),
    KELCG_UNSIGNED(ResidualEntry, S_IC, 10),        KELCG_UNSIGNED(ResidualEntry, S_ID, 10)};

// 1030 GPS epoch time DF012 (20 bits), 1031 GLONASS DF225 (17 bits); DF003,
// DF223 N_refs, DF006 satellites, then the entries.
using Residuals = RTCM3_NetworkResidualMessage;
inline constexpr kelcg::ValueRange kGlonassResidualNumbers[] = {{1031, 1031}};
inline constexpr kelcg::Condition kGlonassResidualEpochTime =
    kelcg::inRanges(KELCG_VALUE(Residuals, MESSAGE_NUMBER), kGlonassResidualNumbers);
constexpr auto networkResiduals(unsigned number) {
    return kelcg::join(
        frameFields<Residuals>(number),
        std::array<Field, 5>{
            KELCG_UNSIGNED(Residuals, EPOCH_TIME, 20).widthWhen(kGlonassResidualEpochTime, 17),
            KELCG_UNSIGNED(Residuals, REFERENCE_STATION_ID, 12), KELCG_UNSIGNED(Residuals, N_REFS, 7),
            KELCG_UNSIGNED(Residuals, NR_OF_SATELLITES, 5).withPreset(0),
            kelcg::counted(KELCG_RECORD(Residuals, RESIDUALS, RTCM3_NETWORK_RTK_RESIDUAL),
                           KELCG_VALUE(Residuals, NR_OF_SATELLITES))},
        crcField<Residuals>());
}
inline constexpr auto k1030 = networkResiduals(1030);
inline constexpr auto k1031 = networkResiduals(1031);

// 1032: DF003, DF226, DF021, DF025-DF027.
using Physical = RTCM3_PhysicalStationPositionMessage;
inline constexpr auto k1032 =
    kelcg::join(frameFields<Physical>(1032),
                std::array<Field, 6>{KELCG_UNSIGNED(Physical, REFERENCE_STATION_ID, 12),
                                     KELCG_UNSIGNED(Physical, PHYSICAL_REFERENCE_STATION_ID, 12),
                                     KELCG_UNSIGNED(Physical, ITRF_REALIZATION_YEAR, 6),
                                     KELCG_SIGNED(Physical, ECEF_X, 38), KELCG_SIGNED(Physical, ECEF_Y, 38),
                                     KELCG_SIGNED(Physical, ECEF_Z, 38)},
                crcField<Physical>());

}  // namespace rtcm3tables
