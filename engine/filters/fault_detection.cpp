// Critical values of the fault-detection tests, on the probability
// functions of the runtime (inverse error function, chi-square quantile).
#include "engine/filters/fault_detection.h"

#include <cmath>

#include "engine/runtime/probdist.h"

static constexpr double kSqrt2 = 1.4142135623730951;
static constexpr double kNegligibleCriticalValue = 1e-7;

// sqrt(2) erf^-1(x): the normal quantile of (1 + x) / 2.
static double FDE_scaledInverseErf(double x) {
    double y = 0.0;
    Kel::Nav::inverseErf(x, &y);
    return kSqrt2 * y;
}

void FDE_computeCriticalValueAlpha(double alpha, double* out) {
    *out = (alpha > 0.0 && alpha < 1.0) ? FDE_scaledInverseErf(1.0 - alpha) : 0.0;
}

void FDE_computeCriticalValueBeta(double beta, double* out) {
    *out = (beta > 0.0 && beta < 1.0) ? FDE_scaledInverseErf(1.0 - 2.0 * beta) : 0.0;
}

void FDE_sumCriticalValues(double a, double b, double* out) {
    *out = (std::fabs(a) > kNegligibleCriticalValue && std::fabs(b) > kNegligibleCriticalValue) ? a + b : 0.0;
}

void FDE_chiSquareQuantile(double probability, std::uint32_t degreesOfFreedom, double* out) {
    Kel::Nav::chiSquareQuantile(probability, degreesOfFreedom, out);
}
