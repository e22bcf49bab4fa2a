// VIREO position-delta integration over the rings of the external-sensor
// store. The walking time t starts at the newest sample and moves towards the
// start of the interval by each sample's interval (positions) or by one
// second (covariances); a sample examined after a gap is examined again with
// the next t.
#include "engine/models/vireo_integration.h"

#include <cmath>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/nav_matrix.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"KalmanFilt", "ExtSensorPreProc", -1};
constexpr const char* kSource = "extsensorpreproc";

// Joins adjacent string literals, so the name must be a literal and not a variable.
#define PREPROC_FUNCTION(name) "Kel::Nav::" name

// The do-while wrapper makes the macro a single statement, which lets it stand as the body of an
// if without braces.
#define PREPROC_TRACE_ERROR(function, ...)                                                             \
    do {                                                                                               \
        dbg_ResolveModule(s_dbg);                                                                      \
        dbg_Trace(KEL_LEVEL_ERROR, s_dbg.module, s_dbg.submodule, PREPROC_FUNCTION(function), kSource, \
                  __LINE__, __VA_ARGS__);                                                              \
    } while (0)

// The level mask is tested first, so with detail tracing off neither the module lookup nor the
// time window is evaluated. The trace arguments are evaluated only when all three conditions hold.
#define PREPROC_TRACE_DETAIL(function, ...)                                                                  \
    do {                                                                                                     \
        if ((g_dbgLevelMask & KEL_LEVEL_DETAIL0) != 0 && dbg_ResolveModule(s_dbg) == 1 && inTimeWindow())    \
            dbg_Trace(KEL_LEVEL_DETAIL0, s_dbg.module, s_dbg.submodule, PREPROC_FUNCTION(function), kSource, \
                      __LINE__, __VA_ARGS__);                                                                \
    } while (0)

// Walking time after it passed the start of the interval.
constexpr double kStopMarker = UNKNOWN_VALUE;

constexpr double kMinEpochInterval = 1.0;   // s: the filters run at 1 Hz
constexpr double kMaxEpochInterval = 11.0;  // s: what the rings hold
constexpr double kSampleInterval = 0.1;     // s: 10 Hz samples
constexpr double kSampleAlignment = 0.05;   // s: a sample this close to t is aligned
// With 10 Hz samples this bridges one missing sample but not two: the predecessor is then 0.2 s or
// 0.3 s away from t.
constexpr double kBridgeReach = 0.25;       // s: predecessor distance that still bridges
constexpr double kCovInterval = 1.0;        // s: 1 Hz covariance samples
constexpr double kCovAlignment = 0.5;       // s
constexpr double kCovReach = 1.5;           // s: farthest misaligned sample still used
// Nine times the variance is three times the standard deviation.
constexpr double kCovInflation = 9.0;       // factor of a misaligned covariance sample

// The double modulo also maps a negative index into the ring: -1 becomes size - 1.
int ringSlot(std::int32_t index, int size) { return ((index % size) + size) % size; }
int previousSlot(int index, int size) { return (index + size - 1) % size; }

double sampleTime(const VIREOSample& s) { return VIREO_sampleTime(s.wnc, s.tow); }
double sampleTime(const VIREOCovSample& c) { return VIREO_sampleTime(c.wnc, c.tow); }

// Moves the walking time one step towards a; the stop marker once it passes
// a by more than the alignment.
double stepTowardsStart(double t, double step, double a, double b, double alignment) {
    // The alignment tolerance absorbs rounding in t. From a = 100 to b = 101 in steps of 0.1 s,
    // the walk visits 101.0 down to 100.1 and stops near 100.0. With a and b exchanged it visits
    // 100.1 up to 101.0, so the same ten epochs are used in both directions.
    if (b > a) {
        t -= step;
        return t < a + alignment ? kStopMarker : t;
    }
    t += step;
    return t > a + alignment ? kStopMarker : t;
}

void sumPositionDeltas(double a, double b, const ExtSensorContext& rings, VIREODeltaResult& r) {
    constexpr int n = kExtSensorMeasRing;
    const int writeIndex = ringSlot(rings.measWriteIndex, n);
    double t = b;
    // The write index marks the end of the walk, so the walk starts one slot before it. A time of
    // 0 or less marks a slot without a usable sample.
    int i = previousSlot(writeIndex, n);
    if (sampleTime(rings.meas[i]) <= 0) r.sumDeltaValid = 0;
    if (a > b && sampleTime(rings.meas[i]) > 0) {
        // Reverse order: skip the samples that lie before b.
        t = b + kSampleInterval;
        while (r.sumDeltaValid != 0 && sampleTime(rings.meas[i]) < t && sampleTime(rings.meas[i]) > 0) {
            i = previousSlot(i, n);
            // Back at the write index means that the whole ring was searched without finding a
            // sample late enough.
            if (i == writeIndex) r.sumDeltaValid = 0;
        }
        if (sampleTime(rings.meas[i]) <= 0) r.sumDeltaValid = 0;
    }

    while (r.sumDeltaValid != 0 && t != kStopMarker) {
        const VIREOSample& s = rings.meas[i];
        if (s.deltaValid != 0 && std::fabs(s.dtow) < kSampleInterval)
            PREPROC_TRACE_ERROR("integrateVIREOPos", "unexpected vireo deltatime (%.3f): must be @10Hz",
                                s.dtow);
        const double sTime = sampleTime(s);
        // Running into the write index or an empty slot before t reaches the start means that the
        // ring does not cover the interval, so the sum is incomplete.
        if (i == writeIndex || sTime <= 0) {
            r.sumDeltaValid = 0;
            break;
        }
        if (s.dtow == 0) {
            // The walking time would not move: the walk cannot go on.
            PREPROC_TRACE_DETAIL("integrateVIREOPos", "vireo deltatime 0 at T=%.3f; position delta invalid",
                                 sTime);
            r.sumDeltaValid = 0;
            break;
        }
        // If the sample at 100.5 is missing, t = 100.5 meets the one at 100.4. The 0.1 s
        // difference counts as a gap, and the step is bridged from velocities.
        const bool gap = std::fabs(sTime - t) > kSampleAlignment;
        if (!gap && s.deltaValid != 0) {
            r.sumDelta[0] += s.dx;
            r.sumDelta[1] += s.dy;
            r.sumDelta[2] += s.dz;
        } else {
            // Bridge from the sample to t with the mean velocity of the
            // sample and its predecessor over the sample's interval.
            const VIREOSample& p = rings.meas[previousSlot(i, n)];
            if (s.velValid != 0 && p.velValid != 0 && std::fabs(sampleTime(p) - t) < kBridgeReach) {
                const double tau = t - sTime;
                // Half of the velocity change extrapolated over tau, which gives the mean velocity
                // of the bridged stretch. With tau = dtow = 0.1, vx = 2.0 and a predecessor of
                // 1.8, w is 0.5, the mean is 2.1 and 0.21 is added.
                const double w = 0.5 * tau / s.dtow;
                r.sumDelta[0] += ((s.vx - p.vx) * w + s.vx) * tau;
                r.sumDelta[1] += ((s.vy - p.vy) * w + s.vy) * tau;
                r.sumDelta[2] += ((s.vz - p.vz) * w + s.vz) * tau;
            } else {
                // Ends the walk through the loop condition. The partial sum stays in sumDelta, so
                // the flag must be checked before the sum is used.
                r.sumDeltaValid = 0;
            }
        }
        t = stepTowardsStart(t, std::fabs(s.dtow), a, b, kSampleAlignment);
        // After a gap the same sample is kept: in the example above t steps to 100.4, where that
        // sample is aligned and its own delta is added.
        if (!gap) i = previousSlot(i, n);
    }
}

void addCovariance(VIREODeltaResult& r, const double cov[6]) {
    for (int k = 0; k < 6; ++k) r.sumCov[k] += cov[k];
}

void sumCovariances(double a, double b, const ExtSensorContext& rings, VIREODeltaResult& r) {
    constexpr int n = kExtSensorCovRing;
    const int writeIndex = ringSlot(rings.covWriteIndex, n);
    double t = b;
    int j = previousSlot(writeIndex, n);
    if (sampleTime(rings.cov[j]) <= 0) r.sumCovValid = 0;
    if (a > b && sampleTime(rings.cov[j]) > 0) {
        // Starts one covariance interval after b, for the same reason as the position walk: a =
        // 101 and b = 100 use the epoch 101, as the forward order does.
        t = b + kCovInterval;
        while (r.sumCovValid != 0 && t > sampleTime(rings.cov[j]) && sampleTime(rings.cov[j]) > 0) {
            j = previousSlot(j, n);
            if (j == writeIndex) r.sumCovValid = 0;
        }
        if (sampleTime(rings.cov[j]) <= 0) r.sumCovValid = 0;
    }

    while (r.sumCovValid != 0 && t != kStopMarker) {
        const VIREOCovSample& c = rings.cov[j];
        const double cTime = sampleTime(c);
        if (j == writeIndex || cTime <= 0) {
            r.sumCovValid = 0;
            break;
        }
        const double offset = std::fabs(cTime - t);
        const bool gap = offset > kCovAlignment;
        if (!gap && c.deltaCovValid != 0) {
            if (isVIREOCovarianceValid(c.deltaCov))
                addCovariance(r, c.deltaCov);
            else
                r.sumCovValid = 0;
        } else if (c.deltaCovValid != 0 && offset < kCovReach) {
            double inflated[6];
            for (int k = 0; k < 6; ++k) inflated[k] = kCovInflation * c.deltaCov[k];
            if (isVIREOCovarianceValid(inflated)) {
                addCovariance(r, inflated);
            } else {
                r.sumCovValid = 0;
                ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected,
                               "T=%.f invalid VIREO deltaPos covariance matrix", cTime);
            }
        } else {
            r.sumCovValid = 0;
        }
        t = stepTowardsStart(t, kCovInterval, a, b, kCovAlignment);
        if (!gap) j = previousSlot(j, n);
    }
}

void clearFlags(VIREODeltaResult* r) {
    if (r == nullptr) return;
    // Only the flags are cleared; sums from an earlier call remain in the structure.
    r->sumDeltaValid = 0;
    r->sumCovValid = 0;
}

}  // namespace

// The six values are the upper triangle row by row: 11, 12, 13, 22, 23, 33. The matrix counts as
// valid when the decomposition returns 0. Indices start at 1, which is why d has four elements for
// three values.
bool isVIREOCovarianceValid(const double cov[6]) {
    NavMatrixBlock3x3 aBlock;
    NavMatrixBlock3x3 lBlock;
    const NavMatrix m = NavMatrix_init3x3(&aBlock);
    const NavMatrix l = NavMatrix_init3x3(&lBlock);
    Math_zeroMatrix(l, 3, 3);
    m[1][1] = cov[0];
    m[1][2] = m[2][1] = cov[1];
    m[1][3] = m[3][1] = cov[2];
    m[2][2] = cov[3];
    m[2][3] = m[3][2] = cov[4];
    m[3][3] = cov[5];
    double d[4] = {};
    return Math_LtDLDecomposition(m, 3, d, l) == 0;
}

void integrateVIREOPos(double a, double b, const ExtSensorContext* rings, VIREODeltaResult* result) {
    if (result == nullptr) return;
    *result = VIREODeltaResult{};
    if (rings == nullptr) return;
    // Both flags start as valid, and each walk clears only its own, so the position sum can be
    // usable while the covariance sum is not, and the reverse.
    result->sumDeltaValid = 1;
    result->sumCovValid = 1;
    sumPositionDeltas(a, b, *rings, *result);
    sumCovariances(a, b, *rings, *result);
}

VIREODeltaResult* PreProc_integrateVIREOData(double tStart, double tEnd, const ExtSensorContext* rings,
                                             VIREODeltaResult* result, VIREODeltaResult* second) {
    const double interval = std::fabs(tEnd - tStart);
    // Only reported: a short but non-zero interval is still integrated.
    if (interval < kMinEpochInterval)
        PREPROC_TRACE_ERROR("PreProc_integrateVIREOData", "Unexpected timeDiff(%.3f): PVT must run @1Hz",
                            interval);
    // An empty interval has no direction to walk in, and one longer than the limit is refused
    // before the rings are read.
    if (tEnd == tStart || interval > kMaxEpochInterval) {
        clearFlags(result);
        clearFlags(second);
        return second;
    }
    integrateVIREOPos(tStart, tEnd, rings, result);
    // The second result is never filled here. It is marked invalid and its pointer is returned,
    // which may be null.
    clearFlags(second);
    return second;
}
