// Probability distributions (see probdist.h). The constants of the series
// and approximations are those of the published methods named there.
#include "engine/runtime/probdist.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"NavModule", "ProbDist", -1};

namespace Kel::Nav {

namespace {

constexpr double kSeriesTolerance = 3e-7;
constexpr int kIterations = 100;
// Safety bound for the series once 100 terms did not meet the tolerance; the
// series converges for every x < a + 1, well before this bound.
constexpr int kSeriesExtraTerms = 1000000;
constexpr double kTiny = 1e-30;
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kNewtonTolerance = 1.68179283050743e-12;

// Assertion "ERROR" under the qualified name of the reporting function.
void assertError(const char* function, int line) {
    dbg_ResolveModule(s_dbg);
    dbg_Assert(s_dbg.module, s_dbg.submodule, function, __FILE__, line, "ERROR");
}

// Series of P(a, x) for x < a + 1. Runs 100 terms, keeping the last result
// whose term met the tolerance; when none did, it goes on until one does.
double gser(double a, double x) {
    if (x <= 0.0) {
        if (x < 0.0) assertError("Kel::Nav::gser", __LINE__);
        return 0.0;
    }
    const double scale = std::exp(a * std::log(x) - x - logGamma(a));
    double ap = a;
    double term = 1.0 / a;
    double sum = term;
    bool converged = false;
    double result = 0.0;
    const auto addTerm = [&] {
        ap += 1.0;
        term = term * x / ap;
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kSeriesTolerance) {
            result = sum * scale;
            converged = true;
        }
    };
    for (int n = 0; n < kIterations; ++n) addTerm();
    for (int n = 0; !converged && n < kSeriesExtraTerms; ++n) addTerm();
    return result;
}

// Continued fraction of 1 - P(a, x) for x >= a + 1 (modified Lentz).
double gcf(double a, double x) {
    double b = x + 1.0 - a;
    double c = 9.999999999999999e29;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= kIterations; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kSeriesTolerance) break;
    }
    return 1.0 - std::exp(a * std::log(x) - x - logGamma(a)) * h;
}

// erf(y) through P(1/2, y^2).
double erfFromGamma(double y) {
    const double p = gammp(0.5, y * y);
    return y < 0.0 ? -p : p;
}

// First approximation of erf^-1 in the tails |x| > 0.7, t = sqrt(-ln((1 - |x|) / 2)).
double erfTailApproximation(double t) {
    return (((1.641345311 * t + 3.429567803) * t - 1.624906493) * t - 1.970840454) /
           ((1.6370678 * t + 3.5438892) * t + 1.0);
}

// clang-format off
// R(t) of the tails of erfc^-1 (Acklam's tail coefficients scaled by -1/sqrt(2)).
double tailApproximation(double t) {
    const double num =
        ((((0.005504751339936943 * t + 0.2279687217114118) * t + 1.697592457770869) * t + 1.80293316878195) * t -
         3.093354679843504) * t - 2.077595676404383;
    const double den = (((0.007784695709041462 * t + 0.3224671290700398) * t + 2.445134137142996) * t +
                        3.754408661907416) * t + 1.0;
    return num / den;
}

// Central region of erfc^-1: Acklam's central rational function at p = x/2,
// scaled by -1/sqrt(2).
double centralApproximation(double x) {
    const double q = x / 2.0 - 0.5;
    const double r = q * q;
    const double num = (((((-3.969683028665376e+01 * r + 2.209460984245205e+02) * r - 2.759285104469687e+02) * r +
                          1.383577518672690e+02) * r - 3.066479806614716e+01) * r + 2.506628277459239e+00) * q;
    const double den = ((((-5.447609879822406e+01 * r + 1.615858368580409e+02) * r - 1.556989798598866e+02) * r +
                         6.680131188771972e+01) * r - 1.328068155288572e+01) * r + 1.0;
    return -(num / den) / std::sqrt(2.0);
}
// clang-format on

}  // namespace

double logGamma(double x) {
    if (x == 0.5) return 0.5723649429247;
    const double tmp = x + 5.5 - (x + 0.5) * std::log(x + 5.5);
    const double ser = 1.000000000190015 + 76.18009172947146 / (x + 1.0) - 86.50532032941678 / (x + 2.0) +
                       24.01409824083091 / (x + 3.0) - 1.231739572450155 / (x + 4.0) +
                       0.001208650973866179 / (x + 5.0) - 5.395239384953e-06 / (x + 6.0);
    return std::log(2.5066282746310007 * ser / x) - tmp;
}

double gammp(double a, double x) {
    if (x <= 0.0 && a <= 0.0) assertError("Kel::Nav::gammp", __LINE__);
    if (x < a + 1.0) return gser(a, x);
    return gcf(a, x);
}

void inverseErf(double x, double* out) {
    double y;
    if (x > 0.7) {
        y = erfTailApproximation(std::sqrt(-std::log((1.0 - x) / 2.0)));
    } else if (x < -0.7) {
        y = -erfTailApproximation(std::sqrt(-std::log((1.0 + x) / 2.0)));
    } else {
        const double s = x * x;
        y = x * (((-0.140543331 * s + 0.914624893) * s - 1.645349621) * s + 0.886226899) /
            ((((0.012229801 * s - 0.329097515) * s + 1.442710462) * s - 2.118377725) * s + 1.0);
    }
    const double e = (erfFromGamma(y) - x) / (kTwoOverSqrtPi * std::exp(-y * y));
    *out = y - e / (1.0 + y * e);
}

void inverseErfc(double x, double* out) {
    double y;
    if (x < 0.0485) {
        y = tailApproximation(std::sqrt(-2.0 * std::log(x / 2.0)));
    } else if (x > 1.9515) {
        y = -tailApproximation(std::sqrt(-2.0 * std::log(1.0 - x / 2.0)));
    } else {
        y = centralApproximation(x);
    }
    const double e = (1.0 - erfFromGamma(y) - x) / (kTwoOverSqrtPi * std::exp(-y * y));
    *out = y - e / (1.0 + y * e);
}

namespace {

double computeChiSquareQuantile(double p, unsigned n) {
    double z;
    inverseErfc(2.0 * p, &z);
    const double a = n / 2.0;
    const double lnA = std::log(a);
    const double dLn = std::log(a + 1.0) - lnA;
    double g = std::exp(lnA - dLn / 2.0 - std::sqrt(2.0 * dLn) * z);
    if (g * kNewtonTolerance < 1.0) {
        for (int i = 0; i < 500; ++i) {
            const double f = gammp(a, g);
            const double h = (f - p) / std::exp((a - 1.0) * std::log(g) - g - logGamma(a));
            double step;
            if (g - h < 0.0) {
                step = g - g / 10.0;
                g = g / 10.0;
            } else {
                step = h;
                g = g - h;
            }
            if (std::fabs(step) <= g * kNewtonTolerance) break;
        }
    }
    return 2.0 * g;
}

// Every engine initialisation asks for the same quantiles again (a table of
// some 900 degrees of freedom): the last one of each degree of freedom is
// kept, per thread.
struct QuantileMemo {
    std::uint64_t pBits = 0;
    double q = 0.0;
    bool set = false;
};
constexpr unsigned kMemoSize = 4096;
thread_local std::vector<QuantileMemo> t_quantiles;

}  // namespace

void chiSquareQuantile(double p, unsigned n, double* out) {
    if (n >= kMemoSize) {
        *out = computeChiSquareQuantile(p, n);
        return;
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &p, sizeof bits);
    if (t_quantiles.size() <= n) t_quantiles.resize(n + 1);
    QuantileMemo& m = t_quantiles[n];
    if (!m.set || m.pBits != bits) m = QuantileMemo{bits, computeChiSquareQuantile(p, n), true};
    *out = m.q;
}

}  // namespace Kel::Nav
