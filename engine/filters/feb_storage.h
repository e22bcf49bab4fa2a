// Storage of the GLONASS front-end bias calibration of the MAIN DD filter:
// the module-wide calibration record and the 1,024-byte non-volatile image of
// eight 128-byte records. The platform keeps no non-volatile data, so the
// image lives in memory for the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/runtime/kel_matrix.h"

inline constexpr int kFebImageRecords = 8;
inline constexpr int kFebDescriptorHalf = 32;

// One record of the image (little-endian on this platform).
struct FEBiasImageRecord {
    double time;  // s, the RTK state's last update time when stored
    std::int32_t baseId;
    std::int32_t receiverType;  // 10 when stored without a base
    double basePos[3];          // ECEF m, -2e10 without a base
    float values[2];            // b0, b1
    float variances[2];
    std::int32_t quality;  // 0 = empty record
    char descriptor[2][kFebDescriptorHalf];
    std::uint8_t reserved[4];
};
static_assert(sizeof(FEBiasImageRecord) == 128);
static_assert(offsetof(FEBiasImageRecord, baseId) == 8 && offsetof(FEBiasImageRecord, receiverType) == 12 &&
              offsetof(FEBiasImageRecord, basePos) == 16 && offsetof(FEBiasImageRecord, values) == 40 &&
              offsetof(FEBiasImageRecord, variances) == 48 && offsetof(FEBiasImageRecord, quality) == 56 &&
              offsetof(FEBiasImageRecord, descriptor) == 60 && offsetof(FEBiasImageRecord, reserved) == 124);

struct FEBiasImage {
    FEBiasImageRecord records[kFebImageRecords];
};
static_assert(sizeof(FEBiasImage) == 1024);

struct FEBiasStorage {
    Kel::Nav::KelVector storedValues;  // b0 (type 8), b1 (type 11)
    Kel::Nav::KelVector storedVars;
    double lastTestTime;  // s
    // Window sums: q, GPS count, GLONASS count, b0, b1, b0^2, b1^2.
    double windowSums[7];
    // Long sums: b0, b1, b0^2, b1^2.
    double longSums[4];
    std::int32_t windowCount;
    std::int32_t warmup;
    std::int32_t longCount;
    std::uint8_t firstTestDone;
    std::int32_t quality;  // Q, 0..4
    std::uint8_t storedValid;
    FEBiasImage image;
};

// For filterIdx 3 only: the stored vectors become two zero floats, Q, the
// flags, the sums, the counters and lastTestTime 0, and the image is cleared.
void initFEBStorage(int filterIdx);
void FEBiasNVRAM_clear();
// The module's storage.
FEBiasStorage& febStorage();
