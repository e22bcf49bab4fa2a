// Storage of the GLONASS front-end bias calibration of the MAIN DD filter:
// the running test that grades the calibration with a quality Q (0..4), the
// module-wide calibration record and the 1,024-byte non-volatile image of
// eight 128-byte records, and the seeding of the filter's two bias states
// (GLONASS L1 C/A and L2 C/A) from the record, the image or a default for a
// known base receiver type.
//
// Bias units: the states hold the L1 bias b0 and the L2 term b1; b0 x 56.25
// is the L1 bias slope and b0 x 56.25 + b1 x 43.75 the L2 one (562.5 and
// 437.5 kHz, the GLONASS L1 and L2 channel spacings of GLONASS ICD 3.3.1.4,
// in units of 10 kHz).
//
// The image is little-endian bytes, read and written only through
// febImageReadRecord and febImageWriteRecord. The platform keeps no
// non-volatile data (its read and write report success and keep nothing),
// so the module's image is the only copy and lives for the run.
//
// Invariants: storedValues and storedVars hold a calibration while
// storedValid is set; a record of the image is empty while its quality is
// 0; records enter the image only with Q 4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/kel_matrix.h"

struct BaseStation;

inline constexpr int kFebImageRecords = 8;
inline constexpr int kFebRecordBytes = 128;
inline constexpr int kFebImageBytes = 1024;
inline constexpr int kFebDescriptorHalf = 32;
inline constexpr std::int32_t kFebMaxQuality = 4;
// Receiver-type code and position components of a record stored without a base.
inline constexpr std::int32_t kFebNoBaseTypeCode = 10;
inline constexpr double kFebNoBasePosition = -2e10;
// L1 and L2 bias slopes per unit of b0 and b1 (channel spacings / 10 kHz).
inline constexpr float kFebL1SlopePerBias = 56.25f;
inline constexpr float kFebL2SlopePerBias = 43.75f;

// Byte offsets of the fields of an image record.
inline constexpr int kFebRecTime = 0;         // f64, s
inline constexpr int kFebRecBaseId = 8;       // i32
inline constexpr int kFebRecTypeCode = 12;    // i32
inline constexpr int kFebRecPosition = 16;    // 3 x f64, ECEF m
inline constexpr int kFebRecValues = 40;      // 2 x f32
inline constexpr int kFebRecVariances = 48;   // 2 x f32
inline constexpr int kFebRecQuality = 56;     // i32
inline constexpr int kFebRecDescriptor = 60;  // 2 x 32 characters
inline constexpr int kFebRecReserved = 124;   // 4 bytes, written as zeros
static_assert(kFebRecReserved + 4 == kFebRecordBytes && kFebRecordBytes == 128);
static_assert(kFebImageRecords * kFebRecordBytes == kFebImageBytes && kFebImageBytes == 1024);

// One record of the image, decoded.
struct FEBiasImageRecord {
    double time;  // s, the RTK state's last update time when stored
    std::int32_t baseId;
    std::int32_t receiverType;  // kFebNoBaseTypeCode when stored without a base
    double basePos[3];          // ECEF m, kFebNoBasePosition without a base
    float values[2];            // b0, b1
    float variances[2];
    std::int32_t quality;                    // 0 = empty record
    char descriptor[2][kFebDescriptorHalf];  // not terminated when full
};

struct FEBiasImage {
    std::uint8_t bytes[kFebImageBytes];
};
static_assert(sizeof(FEBiasImage) == kFebImageBytes);

FEBiasImageRecord febImageReadRecord(const FEBiasImage& image, int index);
void febImageWriteRecord(FEBiasImage& image, int index, const FEBiasImageRecord& record);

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

// For filterIdx 3 only. Unless keepCalibration: Q, storedValid, the sums,
// counters, times and the stored values and variances become 0. Always:
// firstTestDone 0 and the window cleared.
void resetFEBTest(int filterIdx, bool keepCalibration);

// One test step of MAIN DD (filterIdx 3; nothing for another) after an update
// of a state with front-end bias states: values and variances are the
// current b0, b1 and their variances, q the fix quality of the epoch, base
// the active base (null, or a null station: none). At most one step per
// second; 9 warm-up steps, then windows of 30 fixed epochs 1 s apart. A
// passed window raises Q as its rules say and, when the L1 slope of the
// filter's type-8 bias state is possible (-2..6), stores the calibration,
// offers it to the image and asks for a filter reset while Q < 4. An
// impossible slope stores nothing, clears storedValid and takes Q down to
// at most 2.
void performFEBTest(const RtkState& state, int filterIdx, const CorrSourceRef* base,
                    const Kel::Nav::KelVector* values, const Kel::Nav::KelVector* variances, float q,
                    bool* resetRequest);

// Seeds the two bias states of MAIN DD (filterIdx 3) at the filter's
// initialisation: from the stored calibration when Q >= 2, else from the
// image, else from the default of the base's receiver-type code (2: Q 4,
// other than 0 and 1: Q 3).
void initFromNVRAM(RtkState& state, int filterIdx, const CorrSourceRef* base);

std::int32_t getFEBQuality();

// State index of the front-end bias of the signal slot of a GLONASS signal
// type; -1 when the type is not GLONASS or its slot has no bias state.
int rtkStateGetFEBiasIndex(const RtkState& state, int signalType);

// Biases of the base from the image: its own record, else (receiver-type
// code not 0) the nearest record of the same receiver descriptor, else the
// first record stored without a base. False when none (or the platform read
// fails); else *quality, values and variances are set.
bool FEBiasNVRAM_load(const CorrSourceRef* base, Kel::Nav::KelVector* values, Kel::Nav::KelVector* variances,
                      std::int32_t* quality);
// Offers a calibration of quality Q to the image: only Q 4 is kept. The
// base's record (or, without one, the record with the oldest time) is
// replaced unless it holds a better quality, or the same with a b0 variance
// not above twice the new one.
void FEBiasNVRAM_store(double time, std::int32_t baseId, const BaseStation* base,
                       const Kel::Nav::KelVector* values, const Kel::Nav::KelVector* variances,
                       std::int32_t quality);
// First record with Q >= 1, every position component within 0.01 m, equal
// id and type code; -1 when none.
int FEBiasNVRAM_find(const double position[3], std::int32_t id, std::int32_t typeCode);
// Copies the values; the variances get the floor of Q (Q1 2e-4, Q2 1e-5, Q3
// 1e-6, Q4 1e-7) and the caps 2e-4 (b0) and 5e-6 (b1).
void FEBias_setBiases(const float values[2], const float variances[2], std::int32_t quality,
                      Kel::Nav::KelVector* outValues, Kel::Nav::KelVector* outVariances);
