// Critical values of the fault-detection tests, on the probability
// functions of the runtime (inverse error function, chi-square quantile),
// and the w-test, MDB and overall-model test of the filters; the RAIM work
// buffer.
#include "engine/filters/common/fault_detection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/runtime/probdist.h"
#include "engine/runtime/trace.h"

// Turns error probabilities into test limits and judges residuals by them. The critical values for
// alpha and beta go through one inverse-error-function helper and can be summed; the tests take
// their limits, tables and deviations as arguments, so no order of calls links them. The work
// buffer is kept between calls: RaimBuffer_allocate records it and raimBuffer hands it out
// read-only.
static dbg_module_t s_dbg = {"NavTools", "FDE_HypothesisTest", -1};

static constexpr double kSqrt2 = 1.4142135623730951;
static constexpr double kNegligibleCriticalValue = 1e-7;

// sqrt(2) erf^-1(x): the normal quantile of (1 + x) / 2.
static double FDE_scaledInverseErf(double x) {
    double y = 0.0;
    Kel::Nav::inverseErf(x, &y);
    return kSqrt2 * y;
}

// Alpha is split over both tails: 0.05 passes 0.95 to the helper and gives about 1.96. The open
// interval keeps out alpha = 0, where the inverse error function is infinite.
void FDE_computeCriticalValueAlpha(double alpha, double* out) {
    *out = (alpha > 0.0 && alpha < 1.0) ? FDE_scaledInverseErf(1.0 - alpha) : 0.0;
}

// One tail: beta = 0.2 passes 0.6 and gives about 0.84; a beta above 0.5 gives a negative value.
void FDE_computeCriticalValueBeta(double beta, double* out) {
    *out = (beta > 0.0 && beta < 1.0) ? FDE_scaledInverseErf(1.0 - 2.0 * beta) : 0.0;
}

// The two functions above return 0 for an invalid probability, so a 0 on either side makes the sum
// 0 instead of passing on half of it.
void FDE_sumCriticalValues(double a, double b, double* out) {
    *out = (std::fabs(a) > kNegligibleCriticalValue && std::fabs(b) > kNegligibleCriticalValue) ? a + b : 0.0;
}

void FDE_chiSquareQuantile(double probability, std::uint32_t degreesOfFreedom, double* out) {
    Kel::Nav::chiSquareQuantile(probability, degreesOfFreedom, out);
}

bool FDE_evaluateWtest(double residual, double sigmaPost, double critical, float* outW,
                       std::uint8_t* outAccepted) {
    KEL_ASSERT(s_dbg, sigmaPost > 0.0, "Std of a posteriori residual is close to zero");
    // An exact 0 skips the division, which would be 0 / 0 if sigmaPost were 0 as well.
    const double w = residual == 0.0 ? 0.0 : std::fabs(residual) / sigmaPost;
    *outW = static_cast<float>(w);
    // A tie counts as an outlier, and so does a NaN: w = 3 against a critical value of 2.8 returns
    // true.
    const bool accepted = critical > w;
    *outAccepted = accepted ? 1 : 0;
    return !accepted;
}

void FDE_determineMDB(double sigmaPrior, double sigmaPost, double sqrtLambda, float* outMdb) {
    KEL_ASSERT(s_dbg, sigmaPrior > 0.0, "Std of a priori residual is close to zero");
    KEL_ASSERT(s_dbg, sigmaPost > 0.0, "Std of a posteriori residual is close to zero");
    *outMdb = static_cast<float>(sigmaPrior * sqrtLambda / sigmaPost);
}

void FDE_evaluateOverallModelTest(double factor, double sumSquares, std::int32_t redundancy,
                                  const double* table, float* outValue, float* outThreshold,
                                  std::uint8_t* outPass) {
    // Returning here keeps out a division by 0 and a negative table index.
    if (redundancy < 1) {
        *outValue = 0.0f;
        *outThreshold = 0.0f;
        *outPass = 0;
        return;
    }
    // The table ends at kPosFilterOmTableSize degrees of freedom; a larger
    // redundancy takes its last entry instead of reading past it.
    const int entry = std::min(redundancy, kPosFilterOmTableSize) - 1;
    *outValue = static_cast<float>(sumSquares / redundancy);
    *outThreshold = static_cast<float>(table[entry] * factor);
    *outPass = *outThreshold > *outValue ? 1 : 0;
}

static RaimBuffer s_raim;

const RaimBuffer& raimBuffer() { return s_raim; }

void RaimBuffer_allocate(const RtkState& state) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(state.nrStates) * sizeof(float[3]);
    // n is recorded before the request is made, so a reader must test entries, not n, to know that
    // there is a block.
    s_raim.n = state.nrStates;
    s_raim.entries = static_cast<float(*)[3]>(rtk2ToolsAlloc(bytes));
    if (s_raim.entries != nullptr) std::memset(s_raim.entries, 0, bytes);
}
