// GLONASS front-end bias storage: the calibration test, the start-up seeding
// of the bias states and the in-memory non-volatile image.
#include "engine/filters/common/feb_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

// Decides whether the two estimated GLONASS front-end biases have settled, keeps the values that
// pass and seeds the filter's bias states from them. performFEBTest sums epochs into a window; a
// passing window updates the stored pair and, at the top quality, a record of the image.
// initFromNVRAM goes the other way, from the stored pair, the image or a receiver-type default
// into the estimate. Both directions share s_storage and its two arrays without a lock, so the
// caller must serialise the calls. The functions that take a filter index do nothing to this state
// unless it is kGenKfMainDd.
static dbg_module_t s_dbgStorage = {"febiasstorage", "febiasstorage", -1};
static dbg_module_t s_dbgNvram = {"febiasstorage", "febiasnvram", -1};
static dbg_module_t s_dbgQuality = {"febiasstorage", "febiasquality", -1};

namespace {

// The first value alone sets the L1 slope; the L2 slope needs both, see l1Slope and l2Slope.
constexpr int kFebValues = 2;

// Test window and warm-up.
constexpr int kWarmupSteps = 9;
constexpr int kWindowEpochs = 30;
// Steps up to the lower bound are skipped and steps above the upper one empty the window, so a
// window holds epochs about one second apart.
constexpr double kMinStepInterval = 0.999;  // s
constexpr double kMaxStepInterval = 1.001;  // s
// Pass criteria of a window.
constexpr double kMaxMeanQ = 3.0;
constexpr double kMinMeanGps = 5.0;
constexpr double kMinMeanGlonass = 4.0;
// These two limit the variances that the filter reports at the last epoch of the window, while
// kMaxSpread limits the scatter of the values themselves.
constexpr double kMaxVarianceB0 = 1e-6;
constexpr double kMaxVarianceB1 = 3e-6;
// Corresponds to a standard deviation of 0.001.
constexpr double kMaxSpread = 1e-6;  // variance of the values over a window or long period
// Long period of the quality upgrade: 900 / Q epochs.
constexpr int kLongPeriodEpochs = 900;
// A first pass confirms the stored values within half a channel-spacing unit.
constexpr double kConfirmB0 = 0.5 / 56.25;
// About 0.0114; the limit for the first value is about 0.0089.
constexpr double kConfirmB1 = 0.5 / 43.75;
// Possible L1 bias slopes.
constexpr float kMinL1Slope = -2.0f;
constexpr float kMaxL1Slope = 6.0f;
// Image matching.
constexpr double kSamePositionM = 0.01;
// Receiver-type codes of the base-type defaults.
constexpr std::int32_t kBaseTypeUnknown = 0;
constexpr std::int32_t kBaseTypeNoDefault = 1;
constexpr std::int32_t kBaseTypeCalibrated = 2;  // default biases of Q 4
// Variance floors by Q (1..4) and caps.
constexpr float kQualityFloor[kFebMaxQuality + 1] = {2e-4f, 2e-4f, 1e-5f, 1e-6f, 1e-7f};
// The caps win over the floors. At Q1 the first variance comes out as exactly 2e-4; at Q1 and Q2
// the floor lies above the second cap, so the second variance is 5e-6 whatever was passed in.
constexpr float kCapVarianceB0 = 2e-4f;
constexpr float kCapVarianceB1 = 5e-6f;

// Window sums: q, GPS count, GLONASS count, b0, b1, b0^2, b1^2.
enum WindowSum { kSumQ, kSumGps, kSumGlonass, kSumB0, kSumB1, kSumB0Sq, kSumB1Sq };
// Long sums.
enum LongSum { kLongB0, kLongB1, kLongB0Sq, kLongB1Sq };

FEBiasStorage s_storage;
float s_values[kFebValues];
float s_variances[kFebValues];

// The stored vectors over the module's arrays (also before initFEBStorage).
void bindStoredVectors() {
    // A null data pointer means that the vector has not been bound yet. Entry points that may run
    // before initFEBStorage call this first.
    if (s_storage.storedValues.data == nullptr)
        vectorInit(&s_storage.storedValues, kVectorPlain, kFebValues, s_values);
    if (s_storage.storedVars.data == nullptr)
        vectorInit(&s_storage.storedVars, kVectorPlain, kFebValues, s_variances);
}

void clearWindow(FEBiasStorage& s) {
    // Count and sums must be cleared together, because the means divide one by the other.
    s.windowCount = 0;
    for (double& v : s.windowSums) v = 0.0;
}

void clearLong(FEBiasStorage& s) {
    s.longCount = 0;
    for (double& v : s.longSums) v = 0.0;
}

// Mean of the squares less the square of the mean: 1 and 3 give sum 4, sumSq 10 and 10 / 2 - 4 =
// 1. n must not be 0; the callers pass at least 30.
double spread(double sum, double sumSq, int n) {
    const double mean = sum / n;
    return sumSq / n - mean * mean;
}

bool isBase(const CorrSourceRef* base) { return base != nullptr && base->station != nullptr; }

void basePosition(const BaseStation& b, double out[3]) {
    out[0] = b.arp.x;
    out[1] = b.arp.y;
    out[2] = b.arp.z;
}

// A text of at most 32 characters into a zero-padded half.
void copyHalf(char out[kFebDescriptorHalf], const char* text) {
    // The text need not be terminated within the half. One that fills it is stored without a
    // closing zero, so readers must compare with a length limit, as FEBiasNVRAM_load does with
    // strncmp.
    const std::size_t n = strnlen(text, kFebDescriptorHalf);
    std::memset(out, 0, kFebDescriptorHalf);
    std::memcpy(out, text, n);
}

// GPS or GLONASS satellites of the selector-2 blocks fixed on both signal slots.
int countFixedSats(const RtkState& state, Constellation constellation) {
    if (state.ambFixedFlag == nullptr) return 0;
    const GenericState& reg = state.genState;
    const int group = genericStateGetGroup(&reg, constellation);
    if (group < 0) return 0;
    int count = 0;
    for (int k = 0; k < reg.groupSize[group]; ++k) {
        const int i0 = genericStateGetIndex(&reg, 2, group, 0, k);
        const int i1 = genericStateGetIndex(&reg, 2, group, 1, k);
        // Both indices are checked against nrAmb2 before the flags are read. A satellite fixed on
        // one slot only does not count.
        if (i0 >= 0 && i1 >= 0 && i0 < state.nrAmb2 && i1 < state.nrAmb2 && state.ambFixedFlag[i0] != 0 &&
            state.ambFixedFlag[i1] != 0)
            ++count;
    }
    return count;
}

float l1Slope(float b0) { return b0 * kFebL1SlopePerBias; }
// The second value acts as an addition to the first: with b1 = 0 both slopes are equal.
float l2Slope(float b0, float b1) { return b0 * kFebL1SlopePerBias + b1 * kFebL2SlopePerBias; }

}  // namespace

// ---------------------------------------------------------------------------
// Image

FEBiasImageRecord febImageReadRecord(const FEBiasImage& image, int index) {
    FEBiasImageRecord r{};
    // The zeroed record returned here has quality 0, which the searches treat as empty.
    if (index < 0 || index >= kFebImageRecords) return r;
    // Fields are read one by one at fixed offsets in little-endian order, so the image does not
    // depend on the padding or byte order of the struct in memory. febImageWriteRecord must use
    // the same offsets.
    const std::uint8_t* p = image.bytes + index * kFebRecordBytes;
    r.time = Le_getF64(p + kFebRecTime);
    r.baseId = Le_getI32(p + kFebRecBaseId);
    r.receiverType = Le_getI32(p + kFebRecTypeCode);
    for (int k = 0; k < 3; ++k) r.basePos[k] = Le_getF64(p + kFebRecPosition + 8 * k);
    for (int k = 0; k < 2; ++k) {
        r.values[k] = Le_getF32(p + kFebRecValues + 4 * k);
        r.variances[k] = Le_getF32(p + kFebRecVariances + 4 * k);
    }
    r.quality = Le_getI32(p + kFebRecQuality);
    std::memcpy(r.descriptor, p + kFebRecDescriptor, sizeof r.descriptor);
    return r;
}

void febImageWriteRecord(FEBiasImage& image, int index, const FEBiasImageRecord& r) {
    if (index < 0 || index >= kFebImageRecords) return;
    std::uint8_t* p = image.bytes + index * kFebRecordBytes;
    Le_putF64(p + kFebRecTime, r.time);
    Le_putI32(p + kFebRecBaseId, r.baseId);
    Le_putI32(p + kFebRecTypeCode, r.receiverType);
    for (int k = 0; k < 3; ++k) Le_putF64(p + kFebRecPosition + 8 * k, r.basePos[k]);
    for (int k = 0; k < 2; ++k) {
        Le_putF32(p + kFebRecValues + 4 * k, r.values[k]);
        Le_putF32(p + kFebRecVariances + 4 * k, r.variances[k]);
    }
    Le_putI32(p + kFebRecQuality, r.quality);
    std::memcpy(p + kFebRecDescriptor, r.descriptor, sizeof r.descriptor);
    // Clears the tail of the record, so no old bytes remain behind the last field.
    std::memset(p + kFebRecReserved, 0, kFebRecordBytes - kFebRecReserved);
}

FEBiasStorage& febStorage() { return s_storage; }

// Afterwards each record reads as quality 0 and time 0: the searches skip it, and
// FEBiasNVRAM_store prefers it to records with a later time.
void FEBiasNVRAM_clear() { std::memset(&s_storage.image, 0, sizeof s_storage.image); }

// ---------------------------------------------------------------------------
// Start-up and reset

void initFEBStorage(int filterIdx) {
    if (filterIdx != kGenKfMainDd) return;
    FEBiasStorage& s = s_storage;
    std::memset(s_values, 0, sizeof s_values);
    std::memset(s_variances, 0, sizeof s_variances);
    // Binds without the null test of bindStoredVectors, so vectors that pointed elsewhere return
    // to the module's arrays.
    vectorInit(&s.storedValues, kVectorPlain, kFebValues, s_values);
    vectorInit(&s.storedVars, kVectorPlain, kFebValues, s_variances);
    s.lastTestTime = 0.0;
    clearWindow(s);
    clearLong(s);
    s.warmup = 0;
    s.firstTestDone = 0;
    s.quality = 0;
    s.storedValid = 0;
    // The image is wiped as well, unlike in resetFEBTest, which leaves it alone even when the
    // calibration is dropped.
    FEBiasNVRAM_clear();
}

void resetFEBTest(int filterIdx, bool keepCalibration) {
    if (filterIdx != kGenKfMainDd) return;
    FEBiasStorage& s = s_storage;
    bindStoredVectors();
    // With keepCalibration the stored pair, its quality, the long sums, the warm-up count and the
    // last test time all stay.
    if (!keepCalibration) {
        s.quality = 0;
        s.storedValid = 0;
        clearLong(s);
        s.warmup = 0;
        // With the time at 0, the next epoch normally shows a large step and starts with an empty
        // window.
        s.lastTestTime = 0.0;
        std::memset(s_values, 0, sizeof s_values);
        std::memset(s_variances, 0, sizeof s_variances);
    }
    // Reopens the first-pass step: if the calibration was kept, the next passing window can raise
    // the quality by one by confirming the stored values.
    s.firstTestDone = 0;
    clearWindow(s);
}

std::int32_t getFEBQuality() { return s_storage.quality; }

int rtkStateGetFEBiasIndex(const RtkState& state, int signalType) {
    // The range test must come first, as it guards the table lookup after it.
    if (signalType < 0 || signalType >= SIGNAL_TYPE_COUNT ||
        kSignalTypeInfo[signalType].constellation != CONSTELLATION_GLONASS)
        return -1;
    const int slot = state.genState.signalSlotOfType[signalType];
    // The slot indexes febIdx, so it is held to the size of that array.
    if (slot < 0 || slot >= kRtkFebSlots) return -1;
    return state.febIdx[slot];
}

// ---------------------------------------------------------------------------
// Test

void performFEBTest(const RtkState& state, int filterIdx, const CorrSourceRef* base, const KelVector* values,
                    const KelVector* variances, float q, bool* resetRequest) {
    *resetRequest = false;
    if (filterIdx != kGenKfMainDd) return;
    FEBiasStorage& s = s_storage;
    bindStoredVectors();
    // The absolute value lets a clock that jumps backwards count as a step too.
    const double dt = std::fabs(state.lastUpdateTime - s.lastTestTime);
    // Leaves lastTestTime alone, so faster epochs are thinned out rather than lost: at 0.2 s
    // spacing four are skipped and the fifth, 1.0 s after the last one taken, goes on.
    if (dt <= kMinStepInterval) return;
    // Only the window restarts; the long sums carry on, and the present epoch becomes the first of
    // the new window once the warm-up is over.
    if (state.fixed == 0 || dt > kMaxStepInterval) clearWindow(s);
    s.lastTestTime = state.lastUpdateTime;
    // The first nine accepted steps are not summed. The tenth opens the window, so the earliest
    // verdict comes at step 39.
    if (s.warmup < kWarmupSteps) {
        ++s.warmup;
        return;
    }

    // Both vectors need at least two entries; neither pointer is tested here.
    const float b0f = values->data[0];
    const float b1f = values->data[1];
    const double b0 = b0f;
    const double b1 = b1f;
    ++s.windowCount;
    ++s.longCount;
    s.windowSums[kSumQ] += q;
    s.windowSums[kSumGps] += countFixedSats(state, CONSTELLATION_GPS);
    s.windowSums[kSumGlonass] += countFixedSats(state, CONSTELLATION_GLONASS);
    s.windowSums[kSumB0] += b0;
    s.windowSums[kSumB1] += b1;
    s.windowSums[kSumB0Sq] += b0 * b0;
    s.windowSums[kSumB1Sq] += b1 * b1;
    // The long sums take the same epochs as the window but outlive it, so slow drift across many
    // windows shows up in their spread.
    s.longSums[kLongB0] += b0;
    s.longSums[kLongB1] += b1;
    s.longSums[kLongB0Sq] += b0 * b0;
    s.longSums[kLongB1Sq] += b1 * b1;
    if (s.windowCount < kWindowEpochs) return;

    const int n = s.windowCount;
    const double* w = s.windowSums;
    // The conditions must hold together. Quality, satellite counts and spreads are judged over the
    // whole window, the variances at this epoch alone. A failed window leaves the stored
    // calibration as it was.
    const bool passed =
        w[kSumQ] / n <= kMaxMeanQ && w[kSumGps] / n >= kMinMeanGps && w[kSumGlonass] / n >= kMinMeanGlonass &&
        variances->data[0] <= kMaxVarianceB0 && variances->data[1] <= kMaxVarianceB1 &&
        spread(w[kSumB0], w[kSumB0Sq], n) <= kMaxSpread && spread(w[kSumB1], w[kSumB1Sq], n) <= kMaxSpread;
    if (passed) {
        // Quality upgrade after a long period of stable values.
        if (s.quality >= 1 && s.quality <= 3 && s.longCount >= kLongPeriodEpochs / s.quality) {
            // The period shrinks as the quality rises: 900 epochs at Q1, 450 at Q2, 300 at Q3. It
            // is looked at only when a window passes, so it can run longer.
            const int m = s.longCount;
            if (spread(s.longSums[kLongB0], s.longSums[kLongB0Sq], m) <= kMaxSpread &&
                spread(s.longSums[kLongB1], s.longSums[kLongB1Sq], m) <= kMaxSpread) {
                ++s.quality;
                KEL_TRACE_AS(s_dbgQuality, KEL_LEVEL_DETAIL0, "Kel::Nav::performFEBTest",
                             "long-period upgrade to Q%d", s.quality);
            }
            // Cleared whether or not the upgrade was granted, so a failed attempt has to collect a
            // full new period.
            clearLong(s);
        }
        // First pass after a start: Q 1, or one more when it confirms the stored values.
        if (s.firstTestDone == 0) {
            // This comparison must run before s_values is overwritten further down, or the new
            // values would confirm themselves. The upper limit matters because the long-period
            // step may have raised the quality in this same call.
            if (s.quality == 0) {
                s.quality = 1;
            } else if (std::fabs(static_cast<double>(s_values[0]) - b0) < kConfirmB0 &&
                       std::fabs(static_cast<double>(s_values[1]) - b1) < kConfirmB1 &&
                       s.quality < kFebMaxQuality) {
                ++s.quality;
            }
            s.firstTestDone = 1;
        }
        // The slope is checked before anything is stored: an impossible one
        // must not reach the stored calibration or the image.
        const int febIndex = rtkStateGetFEBiasIndex(state, SIGNAL_GLONASS_L1CA);
        // Prefers the filter's own L1 state for the slope and falls back on the passed value when
        // there is no such state.
        const float estimate = febIndex >= 0 && febIndex < state.estimate.value.length
                                   ? state.estimate.value.data[febIndex]
                                   : b0f;
        const float slope = l1Slope(estimate);
        // Both limits themselves are still accepted.
        if (slope < kMinL1Slope || slope > kMaxL1Slope) {
            KEL_TRACE_AS(s_dbgStorage, KEL_LEVEL_DETAIL0, "Kel::Nav::performFEBTest",
                         "L1BiasSlope(%.1f) impossible", static_cast<double>(slope));
            // Clearing storedValid makes the next initFromNVRAM turn to the image or the defaults
            // instead of this pair. No reset is requested on this path.
            s.storedValid = 0;
            s.quality = std::min(s.quality, 2);
        } else {
            s_values[0] = b0f;
            s_values[1] = b1f;
            s_variances[0] = variances->data[0];
            s_variances[1] = variances->data[1];
            s.storedValid = 1;
            const bool withBase = isBase(base);
            // Called at each accepted pass, but it returns at once below the top quality, so lower
            // grades live only in s_storage. The id -1 goes with a null station.
            FEBiasNVRAM_store(state.lastUpdateTime, withBase ? base->id : -1,
                              withBase ? base->station : nullptr, values, variances, s.quality);
            // The requests stop once the top quality is reached.
            if (s.quality < kFebMaxQuality) *resetRequest = true;
        }
    }
    // Passed or failed, the next window starts empty, so windows do not overlap.
    clearWindow(s);
}

// ---------------------------------------------------------------------------
// Seeding of the bias states

void FEBias_setBiases(const float values[2], const float variances[2], std::int32_t quality,
                      KelVector* outValues, KelVector* outVariances) {
    // The clamp keeps the index inside the table: a quality of 0 uses the floor of Q1.
    const float floor = kQualityFloor[std::clamp(quality, 1, kFebMaxQuality)];
    // The floor stops a very small stored variance from pinning the state too tightly. At Q3,
    // variances of 5e-7 and 2e-8 both become 1e-6.
    const float v0 = std::max(variances[0], floor);
    const float v1 = std::max(variances[1], floor);
    // Written so that a NaN, which fails the comparison, ends up at the cap.
    outVariances->data[0] = v0 < kCapVarianceB0 ? v0 : kCapVarianceB0;
    outVariances->data[1] = v1 < kCapVarianceB1 ? v1 : kCapVarianceB1;
    outValues->data[0] = values[0];
    outValues->data[1] = values[1];
}

void initFromNVRAM(RtkState& state, int filterIdx, const CorrSourceRef* base) {
    if (filterIdx != kGenKfMainDd) return;
    FEBiasStorage& s = s_storage;
    bindStoredVectors();
    // Restarts the warm-up even when nothing is seeded below, so the test lets nine steps pass
    // before it sums again.
    s.warmup = 0;
    const int first = rtkStateGetFEBiasIndex(state, SIGNAL_GLONASS_L1CA);
    // The two bias states must lie side by side, starting at the L1 index; both have to fit in the
    // estimate.
    if (first < 0 || first + kFebValues > state.estimate.value.length) return;
    KelVector values;
    KelVector variances;
    // Nothing copies these two back, so the seeding relies on them being windows onto the
    // estimate's own value and DQ entries.
    vectorSubvector(&values, &state.estimate.value, first, first + kFebValues);
    vectorSubvector(&variances, &state.estimate.DQ, first, first + kFebValues);

    if (s.storedValid != 0) {
        // At Q1 the pair is left out and the filter keeps its current states. In either case the
        // image is not consulted.
        if (s.quality >= 2) FEBias_setBiases(s_values, s_variances, s.quality, &values, &variances);
        return;
    }
    std::int32_t loaded = 0;
    // On success the states have already been written through the two vectors, with the limits of
    // the record's quality applied.
    if (FEBiasNVRAM_load(base, &values, &variances, &loaded)) {
        s.quality = loaded;
    } else {
        // Codes 0 and 1 (and no base) have no default: nothing changes.
        if (!isBase(base)) return;
        const std::int32_t code = base->station->receiverTypeCode;
        if (code == kBaseTypeUnknown || code == kBaseTypeNoDefault) return;
        // Other codes that reach this point get Q3. With zero variances passed in, the floors
        // decide: 1e-7 for both at Q4 and 1e-6 at Q3.
        const std::int32_t quality = code == kBaseTypeCalibrated ? kFebMaxQuality : 3;
        const float zero[kFebValues] = {0.0f, 0.0f};
        FEBias_setBiases(zero, zero, quality, &values, &variances);
        KEL_TRACE_AS(s_dbgStorage, KEL_LEVEL_DETAIL0, "Kel::Nav::initFromNVRAM",
                     "set RTK GLO front-end biases for known base type: %.2f %.2f (Q%d)",
                     static_cast<double>(l1Slope(values.data[0])),
                     static_cast<double>(l2Slope(values.data[0], values.data[1])), quality);
        s.quality = quality;
    }
    // Read back from the states after floor and cap, so the stored pair equals what the filter was
    // given. Setting storedValid then makes later calls take the short path above.
    s_values[0] = values.data[0];
    s_values[1] = values.data[1];
    s_variances[0] = variances.data[0];
    s_variances[1] = variances.data[1];
    s.storedValid = 1;
}

// ---------------------------------------------------------------------------
// Image operations

int FEBiasNVRAM_find(const double position[3], std::int32_t id, std::int32_t typeCode) {
    for (int i = 0; i < kFebImageRecords; ++i) {
        const FEBiasImageRecord r = febImageReadRecord(s_storage.image, i);
        // Id and type code must match exactly; a quality below 1 marks an empty record.
        if (r.quality < 1 || r.baseId != id || r.receiverType != typeCode) continue;
        // The limit applies per axis, so a shift of 9 mm on all three, almost 16 mm in total,
        // still matches.
        if (std::fabs(r.basePos[0] - position[0]) < kSamePositionM &&
            std::fabs(r.basePos[1] - position[1]) < kSamePositionM &&
            std::fabs(r.basePos[2] - position[2]) < kSamePositionM)
            return i;
    }
    return -1;
}

bool FEBiasNVRAM_load(const CorrSourceRef* base, KelVector* values, KelVector* variances,
                      std::int32_t* quality) {
    const int err = returnZeroStub();  // the platform's read of the image
    if (err != 0) {
        KEL_TRACE_AS(s_dbgNvram, KEL_LEVEL_DETAIL0, "Kel::Nav::FEBiasNVRAM_load",
                     "nvdata_feBiasesRead returned an error %d", err);
        return false;
    }
    int found = -1;
    if (isBase(base)) {
        const BaseStation& b = *base->station;
        double position[3];
        basePosition(b, position);
        // First choice is the record of this very base. The weaker matches below are tried only
        // while found is negative.
        found = FEBiasNVRAM_find(position, base->id, b.receiverTypeCode);
        if (found < 0 && b.receiverTypeCode != kBaseTypeUnknown) {
            // The nearest record of a receiver with the same descriptor.
            double best = 0.0;
            for (int i = 0; i < kFebImageRecords; ++i) {
                const FEBiasImageRecord r = febImageReadRecord(s_storage.image, i);
                if (r.quality <= 0 ||
                    std::strncmp(r.descriptor[0], b.receiverType, kFebDescriptorHalf) != 0 ||
                    std::strncmp(r.descriptor[1], b.receiverFirmware, kFebDescriptorHalf) != 0)
                    continue;
                double d2 = 0.0;
                // The squared distance is enough to rank the candidates. No upper limit applies,
                // so a far-off record is taken if none is nearer.
                for (int k = 0; k < 3; ++k) d2 += (r.basePos[k] - position[k]) * (r.basePos[k] - position[k]);
                // The test of found lets the first candidate in while best is still meaningless;
                // on a tie the earlier record stays.
                if (found < 0 || d2 < best) {
                    found = i;
                    best = d2;
                }
            }
        }
    }
    if (found < 0) {
        // Last resort, with or without a base: the first filled record that was stored without
        // one.
        for (int i = 0; i < kFebImageRecords && found < 0; ++i) {
            const FEBiasImageRecord r = febImageReadRecord(s_storage.image, i);
            if (r.quality >= 1 && r.receiverType == kFebNoBaseTypeCode) found = i;
        }
    }
    if (found < 0) return false;
    const FEBiasImageRecord r = febImageReadRecord(s_storage.image, found);
    *quality = r.quality;
    // The caller's vectors receive the limited variances, not the raw ones of the record.
    FEBias_setBiases(r.values, r.variances, r.quality, values, variances);
    KEL_TRACE_AS(s_dbgNvram, KEL_LEVEL_DETAIL0, "Kel::Nav::FEBiasNVRAM_load",
                 "loaded RTK GLO front-end biases from NVRAM: %.2f %.2f (Q%d)",
                 static_cast<double>(l1Slope(r.values[0])),
                 static_cast<double>(l2Slope(r.values[0], r.values[1])), r.quality);
    return true;
}

void FEBiasNVRAM_store(double time, std::int32_t baseId, const BaseStation* base, const KelVector* values,
                       const KelVector* variances, std::int32_t quality) {
    // Lower grades do not reach the image, so they cannot push out a record.
    if (quality < kFebMaxQuality) return;
    double position[3] = {kFebNoBasePosition, kFebNoBasePosition, kFebNoBasePosition};
    std::int32_t typeCode = kFebNoBaseTypeCode;
    int target = -1;
    if (base != nullptr) {
        basePosition(*base, position);
        typeCode = base->receiverTypeCode;
        target = FEBiasNVRAM_find(position, baseId, typeCode);
    }
    FEBiasImageRecord r{};
    if (target < 0) {
        // The record with the oldest time (the first of equals) is given up.
        target = 0;
        // A cleared record has time 0 and is therefore used up before records with later times.
        double oldest = febImageReadRecord(s_storage.image, 0).time;
        for (int i = 1; i < kFebImageRecords; ++i) {
            const double t = febImageReadRecord(s_storage.image, i).time;
            if (t < oldest) {
                oldest = t;
                target = i;
            }
        }
        r = febImageReadRecord(s_storage.image, target);
        // Changes only the local copy, so that the two quality checks below do not protect the
        // record being given up; the image stays intact until the write.
        r.quality = 0;
    } else {
        r = febImageReadRecord(s_storage.image, target);
    }
    if (r.quality > quality) return;
    // At equal quality a record is replaced only when its first variance is more than twice the
    // new one: with 1e-7 arriving, 4e-7 gives way and 1.5e-7 stays. This avoids rewriting for
    // small gains.
    if (r.quality == quality && !(r.variances[0] > 2.0f * variances->data[0])) return;

    r.time = time;
    r.baseId = baseId;
    r.receiverType = typeCode;
    for (int k = 0; k < 3; ++k) r.basePos[k] = position[k];
    if (base != nullptr) {
        // copyHalf zeroes the whole half first, so no rest of a longer earlier text survives.
        copyHalf(r.descriptor[0], base->receiverType);
        copyHalf(r.descriptor[1], base->receiverFirmware);
    } else {
        // No descriptor of another base may stay in a record without a base.
        std::memset(r.descriptor, 0, sizeof r.descriptor);
    }
    for (int k = 0; k < 2; ++k) {
        // The raw values and variances are stored; floors and caps are applied on loading.
        r.values[k] = values->data[k];
        r.variances[k] = variances->data[k];
    }
    r.quality = quality;
    febImageWriteRecord(s_storage.image, target, r);
    const int err = returnZeroStub();  // the platform's write of the image
    if (err != 0)
        KEL_TRACE_AS(s_dbgNvram, KEL_LEVEL_DETAIL0, "Kel::Nav::FEBiasNVRAM_store",
                     "nvdata_feBiasesWrite returned error %d", err);
}
