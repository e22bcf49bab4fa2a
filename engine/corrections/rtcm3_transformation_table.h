// Field tables of the RTCM 3 coordinate-transformation messages 1021-1027
// and of the grid points of 1023 and 1024, in wire order with their widths
// in bits (RTCM 10403 section 3.5.9). Included only by
// rtcm3_codec_table.cpp, which sets them into the record catalogue.
#pragma once

#include <array>

#include "engine/corrections/rtcm3_codec.h"
#include "engine/corrections/rtcm3_network_table.h"

namespace rtcm3tables {

// Names, system id and utilized-message indicator with its bits 0-4, plate,
// computation and height indicators, validity area, translations, rotations
// and scale: the common part of 1021 and 1022.
template <class M>
constexpr std::array<Field, 28> transformationHead() {
    return {KELCG_UNSIGNED(M, SOURCE_NAME_COUNTER, 5).withPreset(0),
            kelcg::counted(KELCG_TEXT(M, SOURCE_NAME), KELCG_VALUE(M, SOURCE_NAME_COUNTER)),
            KELCG_UNSIGNED(M, TARGET_NAME_COUNTER, 5).withPreset(0),
            kelcg::counted(KELCG_TEXT(M, TARGET_NAME), KELCG_VALUE(M, TARGET_NAME_COUNTER)),
            KELCG_UNSIGNED(M, SYSTEM_IDENTIFICATION_NUMBER, 8),
            KELCG_UNSIGNED(M, UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 10),
            KELCG_BIT_COPY(M, UTILIZED_FLAG_0, UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 0).withPreset(0),
            KELCG_BIT_COPY(M, UTILIZED_FLAG_1, UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 1).withPreset(0),
            KELCG_BIT_COPY(M, UTILIZED_FLAG_2, UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 2).withPreset(0),
            KELCG_BIT_COPY(M, UTILIZED_FLAG_3, UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 3).withPreset(0),
            KELCG_BIT_COPY(M, UTILIZED_FLAG_4, UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 4).withPreset(0),
            KELCG_UNSIGNED(M, PLATE_NUMBER, 5), KELCG_UNSIGNED(M, COMPUTATION_INDICATOR, 4),
            KELCG_UNSIGNED(M, HEIGHT_INDICATOR, 2), KELCG_SIGNED(M, PHIV, 19), KELCG_SIGNED(M, LAMBDAV, 20),
            KELCG_UNSIGNED(M, DPHIV, 14), KELCG_UNSIGNED(M, DLAMBDAV, 14), KELCG_SIGNED(M, DX, 23),
            KELCG_SIGNED(M, DY, 23), KELCG_SIGNED(M, DZ, 23), KELCG_SIGNED(M, R1, 32),
            KELCG_SIGNED(M, R2, 32), KELCG_SIGNED(M, R3, 32), KELCG_SIGNED(M, DS, 25),
            // 1022 inserts the rotation point here.
            KELCG_UNSIGNED(M, ADD_AS, 24), KELCG_UNSIGNED(M, ADD_BS, 25), KELCG_UNSIGNED(M, ADD_AT, 24)};
}

// ADD_BT, the quality indicators and the reserved bits (4 in 1021, 3 in 1022).
template <class M>
constexpr std::array<Field, 4> transformationTail(unsigned reservedBits) {
    return {KELCG_UNSIGNED(M, ADD_BT, 25), KELCG_UNSIGNED(M, HORIZONTAL_QUALITY_INDICATOR, 3),
            KELCG_UNSIGNED(M, VERTICAL_QUALITY_INDICATOR, 3),
            KELCG_UNSIGNED(M, RESERVED1, reservedBits).withPreset(0)};
}

using Helmert = RTCM3_HelmertTransformationMessage;
using Badekas = RTCM3_MolodenskiBadekasTransformationMessage;

inline constexpr auto k1021 = kelcg::join(frameFields<Helmert>(1021), transformationHead<Helmert>(),
                                          transformationTail<Helmert>(4), crcField<Helmert>());

// 1022: the rotation point between DS and the additional parameters.
constexpr std::array<Field, 28 + 3> badekasHead() {
    const auto head = transformationHead<Badekas>();
    std::array<Field, 31> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 25; ++i) out[n++] = head[i];
    out[n++] = KELCG_SIGNED(Badekas, XP, 35);
    out[n++] = KELCG_SIGNED(Badekas, YP, 35);
    out[n++] = KELCG_SIGNED(Badekas, ZP, 35);
    for (std::size_t i = 25; i < head.size(); ++i) out[n++] = head[i];
    return out;
}
inline constexpr auto k1022 = kelcg::join(frameFields<Badekas>(1022), badekasHead(),
                                          transformationTail<Badekas>(3), crcField<Badekas>());

// Grid points: three 9-bit signed values each.
using Llh = RTCM3_LlhResidual;
using Enu = RTCM3_EnuResidual;
inline constexpr std::array<Field, 3> kLlhResidual = {
    KELCG_SIGNED(Llh, DPHI, 9), KELCG_SIGNED(Llh, DLAMBDA, 9), KELCG_SIGNED(Llh, DH, 9)};
inline constexpr std::array<Field, 3> kEnuResidual = {KELCG_SIGNED(Enu, DN, 9), KELCG_SIGNED(Enu, DE, 9),
                                                      KELCG_SIGNED(Enu, DH, 9)};

// Interpolation methods, grid qualities and MJD after the grid.
template <class M>
constexpr std::array<Field, 5> gridTail() {
    return {KELCG_UNSIGNED(M, HORIZONTAL_INTERPOLATION_METHOD_INDICATOR, 2),
            KELCG_UNSIGNED(M, VERTICAL_INTERPOLATION_METHOD_INDICATOR, 2),
            KELCG_UNSIGNED(M, HORIZONTAL_GRID_QUALITY_INDICATOR, 3),
            KELCG_UNSIGNED(M, VERTICAL_GRID_QUALITY_INDICATOR, 3), KELCG_UNSIGNED(M, MJD_NUMBER, 16)};
}

using Ellipsoidal = RTCM3_EllipsoidalGridResidualMessage;
inline constexpr auto k1023 = kelcg::join(
    frameFields<Ellipsoidal>(1023),
    std::array<Field, 11>{KELCG_UNSIGNED(Ellipsoidal, SYSTEM_IDENTIFICATION_NUMBER, 8),
                          KELCG_UNSIGNED(Ellipsoidal, HORIZONTAL_SHIFT_INDICATOR, 1),
                          KELCG_UNSIGNED(Ellipsoidal, VERTICAL_SHIFT_INDICATOR, 1),
                          KELCG_SIGNED(Ellipsoidal, PHI0, 21), KELCG_SIGNED(Ellipsoidal, LAMBDA0, 22),
                          KELCG_UNSIGNED(Ellipsoidal, DPHI, 12), KELCG_UNSIGNED(Ellipsoidal, DLAMBDA, 12),
                          KELCG_SIGNED(Ellipsoidal, MEAN_DPHI, 8), KELCG_SIGNED(Ellipsoidal, MEAN_DLAMBDA, 8),
                          KELCG_SIGNED(Ellipsoidal, MEAN_DH, 15),
                          KELCG_RECORD(Ellipsoidal, RESIDUALS, RTCM3_LLH_RESIDUAL)},
    gridTail<Ellipsoidal>(), std::array<Field, 1>{KELCG_UNSIGNED(Ellipsoidal, RESERVED1, 6).withPreset(0)},
    crcField<Ellipsoidal>());

using Plane = RTCM3_PlaneGridResidualMessage;
inline constexpr auto k1024 = kelcg::join(
    frameFields<Plane>(1024),
    std::array<Field, 11>{KELCG_UNSIGNED(Plane, SYSTEM_IDENTIFICATION_NUMBER, 8),
                          KELCG_UNSIGNED(Plane, HORIZONTAL_SHIFT_INDICATOR, 1),
                          KELCG_UNSIGNED(Plane, VERTICAL_SHIFT_INDICATOR, 1), KELCG_SIGNED(Plane, N0, 25),
                          KELCG_UNSIGNED(Plane, E0, 26), KELCG_UNSIGNED(Plane, DN, 12),
                          KELCG_UNSIGNED(Plane, DE, 12), KELCG_SIGNED(Plane, MEAN_DN, 10),
                          KELCG_SIGNED(Plane, MEAN_DE, 10), KELCG_SIGNED(Plane, MEAN_DH, 15),
                          KELCG_RECORD(Plane, RESIDUALS, RTCM3_ENU_RESIDUAL)},
    gridTail<Plane>(), crcField<Plane>());

// System id and projection type of 1025-1027.
template <class M>
constexpr std::array<Field, 2> projectionHead() {
    return {KELCG_UNSIGNED(M, SYSTEM_IDENTIFICATION_NUMBER, 8), KELCG_UNSIGNED(M, PROJECTION_TYPE, 6)};
}

using Projection = RTCM3_ProjectionMessage;
inline constexpr auto k1025 =
    kelcg::join(frameFields<Projection>(1025), projectionHead<Projection>(),
                std::array<Field, 5>{KELCG_SIGNED(Projection, LANO, 34), KELCG_SIGNED(Projection, LONO, 35),
                                     KELCG_UNSIGNED(Projection, ADD_SNO, 30),
                                     KELCG_UNSIGNED(Projection, FE, 36), KELCG_SIGNED(Projection, FN, 35)},
                crcField<Projection>());

using Lambert = RTCM3_LambertProjectionMessage;
inline constexpr auto k1026 =
    kelcg::join(frameFields<Lambert>(1026), projectionHead<Lambert>(),
                std::array<Field, 6>{KELCG_SIGNED(Lambert, LAFO, 34), KELCG_SIGNED(Lambert, LOFO, 35),
                                     KELCG_SIGNED(Lambert, LASP1, 34), KELCG_SIGNED(Lambert, LASP2, 34),
                                     KELCG_UNSIGNED(Lambert, EFO, 36), KELCG_SIGNED(Lambert, NFO, 35)},
                crcField<Lambert>());

using Oblique = RTCM3_ObliqueMercatorProjectionMessage;
inline constexpr auto k1027 = kelcg::join(
    frameFields<Oblique>(1027), projectionHead<Oblique>(),
    std::array<Field, 8>{KELCG_UNSIGNED(Oblique, RECTIFICATION_FLAG, 1), KELCG_SIGNED(Oblique, LAPC, 34),
                         KELCG_SIGNED(Oblique, LOPC, 35), KELCG_UNSIGNED(Oblique, AZIL, 35),
                         KELCG_SIGNED(Oblique, DIFF_ARSG, 26), KELCG_UNSIGNED(Oblique, ADD_SIL, 30),
                         KELCG_UNSIGNED(Oblique, EPC, 36), KELCG_SIGNED(Oblique, NPC, 35)},
    crcField<Oblique>());

}  // namespace rtcm3tables
