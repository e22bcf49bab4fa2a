// Records of the RTCM 3 coordinate-transformation messages (RTCM 10403
// section 3.5.9): 1021 Helmert / abridged Molodenski and 1022
// Molodenski-Badekas parameters, 1023 and 1024 residuals on an ellipsoidal
// and a plane grid, 1025 projection parameters, 1026 Lambert conic conformal
// (two parallels) and 1027 oblique Mercator projections. Raw wire integers
// in the units of the standard; the transformation store scales them.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm3_network_records.h"
#include "engine/runtime/kelcg_runtime.h"

// Points of the residual grids of 1023 and 1024, always all on the wire.
inline constexpr unsigned kRtcm3GridPoints = 16;

// Source and target names: 5-bit counters, up to 31
// characters and a terminating zero.
#define RTCM3_TRANSFORMATION_NAMES             \
    std::uint8_t SOURCE_NAME_COUNTER;          \
    char SOURCE_NAME[32];                      \
    std::uint8_t TARGET_NAME_COUNTER;          \
    char TARGET_NAME[32];                      \
    std::uint8_t SYSTEM_IDENTIFICATION_NUMBER; \
    std::uint16_t UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR

// Bits 0-4 of the utilized-message indicator (1023, 1024, 1025, 1026,
// 1027), then plate, computation and height indicators, the
// validity area (2 arcseconds) and the translations (0.001 m), rotations
// (0.00002 arcseconds) and scale correction (0.00001 ppm).
#define RTCM3_TRANSFORMATION_PARAMETERS \
    std::uint8_t UTILIZED_FLAG_0;       \
    std::uint8_t UTILIZED_FLAG_1;       \
    std::uint8_t UTILIZED_FLAG_2;       \
    std::uint8_t UTILIZED_FLAG_3;       \
    std::uint8_t UTILIZED_FLAG_4;       \
    std::uint8_t PLATE_NUMBER;          \
    std::uint8_t COMPUTATION_INDICATOR; \
    std::uint8_t HEIGHT_INDICATOR;      \
    std::int32_t PHIV;                  \
    std::int32_t LAMBDAV;               \
    std::uint16_t DPHIV;                \
    std::uint16_t DLAMBDAV;             \
    std::int32_t DX;                    \
    std::int32_t DY;                    \
    std::int32_t DZ;                    \
    std::int32_t R1;                    \
    std::int32_t R2;                    \
    std::int32_t R3;                    \
    std::int32_t DS

// Additional ellipsoid parameters (0.001 m) and the quality
// indicators.
#define RTCM3_TRANSFORMATION_TAIL              \
    std::uint32_t ADD_AS;                      \
    std::uint32_t ADD_BS;                      \
    std::uint32_t ADD_AT;                      \
    std::uint32_t ADD_BT;                      \
    std::uint8_t HORIZONTAL_QUALITY_INDICATOR; \
    std::uint8_t VERTICAL_QUALITY_INDICATOR;   \
    std::uint8_t RESERVED1

struct RTCM3_HelmertTransformationMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    RTCM3_TRANSFORMATION_NAMES;
    RTCM3_TRANSFORMATION_PARAMETERS;
    RTCM3_TRANSFORMATION_TAIL;
    std::uint8_t CRC[3];
};

// 1022 adds the rotation point (0.001 m) after DS.
struct RTCM3_MolodenskiBadekasTransformationMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    RTCM3_TRANSFORMATION_NAMES;
    RTCM3_TRANSFORMATION_PARAMETERS;
    std::int64_t XP;
    std::int64_t YP;
    std::int64_t ZP;
    RTCM3_TRANSFORMATION_TAIL;
    std::uint8_t CRC[3];
};

#undef RTCM3_TRANSFORMATION_NAMES
#undef RTCM3_TRANSFORMATION_PARAMETERS
#undef RTCM3_TRANSFORMATION_TAIL

// One grid point of 1023 (0.00003 arcseconds, 0.001 m) and of
// 1024 (0.001 m).
struct RTCM3_LlhResidual {
    kelcg_header header;
    std::int16_t DPHI;
    std::int16_t DLAMBDA;
    std::int16_t DH;
};

struct RTCM3_EnuResidual {
    kelcg_header header;
    std::int16_t DN;
    std::int16_t DE;
    std::int16_t DH;
};

// Grid indicators, MJD.
#define RTCM3_GRID_TAIL                                     \
    std::uint8_t HORIZONTAL_INTERPOLATION_METHOD_INDICATOR; \
    std::uint8_t VERTICAL_INTERPOLATION_METHOD_INDICATOR;   \
    std::uint8_t HORIZONTAL_GRID_QUALITY_INDICATOR;         \
    std::uint8_t VERTICAL_GRID_QUALITY_INDICATOR;           \
    std::uint16_t MJD_NUMBER

// 1023: grid origin and extension in 1/7200 degree
// (0.5 arcseconds), mean offsets 0.001 arcseconds and 0.01 m.
struct RTCM3_EllipsoidalGridResidualMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SYSTEM_IDENTIFICATION_NUMBER;
    std::uint8_t HORIZONTAL_SHIFT_INDICATOR;
    std::uint8_t VERTICAL_SHIFT_INDICATOR;
    std::int32_t PHI0;
    std::int32_t LAMBDA0;
    std::uint16_t DPHI;
    std::uint16_t DLAMBDA;
    std::int8_t MEAN_DPHI;
    std::int8_t MEAN_DLAMBDA;
    std::int16_t MEAN_DH;
    RTCM3_LlhResidual RESIDUALS[kRtcm3GridPoints];
    RTCM3_GRID_TAIL;
    std::uint8_t RESERVED1;
    std::uint8_t CRC[3];
};

// 1024: origin and extension in 10 m,
// mean offsets 0.01 m.
struct RTCM3_PlaneGridResidualMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SYSTEM_IDENTIFICATION_NUMBER;
    std::uint8_t HORIZONTAL_SHIFT_INDICATOR;
    std::uint8_t VERTICAL_SHIFT_INDICATOR;
    std::int32_t N0;
    std::uint32_t E0;
    std::uint16_t DN;
    std::uint16_t DE;
    std::int16_t MEAN_DN;
    std::int16_t MEAN_DE;
    std::int16_t MEAN_DH;
    RTCM3_EnuResidual RESIDUALS[kRtcm3GridPoints];
    RTCM3_GRID_TAIL;
    std::uint8_t CRC[3];
};

#undef RTCM3_GRID_TAIL

// 1025: angles 0.000000011 degrees, distances
// 0.001 m, scale (ADD_SNO) 0.00001 ppm above 993000 ppm.
struct RTCM3_ProjectionMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SYSTEM_IDENTIFICATION_NUMBER;
    std::uint8_t PROJECTION_TYPE;
    std::int64_t LANO;
    std::int64_t LONO;
    std::uint32_t ADD_SNO;
    std::uint64_t FE;
    std::int64_t FN;
    std::uint8_t CRC[3];
};

// 1026.
struct RTCM3_LambertProjectionMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SYSTEM_IDENTIFICATION_NUMBER;
    std::uint8_t PROJECTION_TYPE;
    std::int64_t LAFO;
    std::int64_t LOFO;
    std::int64_t LASP1;
    std::int64_t LASP2;
    std::uint64_t EFO;
    std::int64_t NFO;
    std::uint8_t CRC[3];
};

// 1027.
struct RTCM3_ObliqueMercatorProjectionMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SYSTEM_IDENTIFICATION_NUMBER;
    std::uint8_t PROJECTION_TYPE;
    std::uint8_t RECTIFICATION_FLAG;
    std::int64_t LAPC;
    std::int64_t LOPC;
    std::uint64_t AZIL;
    std::int32_t DIFF_ARSG;
    std::uint32_t ADD_SIL;
    std::uint64_t EPC;
    std::int64_t NPC;
    std::uint8_t CRC[3];
};
