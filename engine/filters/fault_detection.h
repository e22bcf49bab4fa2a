// Fault detection of the position filters: critical values of the normal
// distribution for the w-test and the minimal detectable bias (Baarda's
// reliability theory, Delft 1968), and the chi-square quantiles of the
// overall-model test.
#pragma once

#include <cstdint>

// Two-sided normal critical value sqrt(2) erf^-1(1 - alpha); 0 unless
// 0 < alpha < 1.
void FDE_computeCriticalValueAlpha(double alpha, double* out);
// One-sided normal critical value sqrt(2) erf^-1(1 - 2 beta); 0 unless
// 0 < beta < 1.
void FDE_computeCriticalValueBeta(double beta, double* out);
// a + b, or 0 when either lies within 1e-7 of 0.
void FDE_sumCriticalValues(double a, double b, double* out);
// Chi-square quantile of a probability for a number of degrees of freedom.
void FDE_chiSquareQuantile(double probability, std::uint32_t degreesOfFreedom, double* out);
