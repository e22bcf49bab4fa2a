// Special functions for the statistical tests of the position filters and
// the fault detection: regularised lower incomplete gamma function, log-gamma,
// inverse error function and its complement, chi-square quantile. Double
// precision; chi-square quantiles are kept for repeated questions. Methods: Lanczos series for ln Gamma;
// series and modified-Lentz continued fraction for P(a, x); rational first approximations refined by one
// Halley step for the inverse error functions (P. J. Acklam's approximation of the inverse normal
// distribution function for erfc^-1); Newton iteration on P(n/2, q/2) for the chi-square quantile.
#pragma once

namespace Kel::Nav {

// P(a, x) = gamma(a, x) / Gamma(a).
double gammp(double a, double x);
// ln Gamma(x) for x > 0.
double logGamma(double x);
// y with erf(y) = x, for -1 < x < 1.
void inverseErf(double x, double* out);
// y with erfc(y) = x, for 0 < x < 2.
void inverseErfc(double x, double* out);
// q with P(n/2, q/2) = p: the chi-square value below which the probability
// is p for n degrees of freedom.
void chiSquareQuantile(double p, unsigned n, double* out);

}  // namespace Kel::Nav
