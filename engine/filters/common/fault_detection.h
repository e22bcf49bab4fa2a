// Fault detection of the position filters: critical values of the normal
// distribution for the w-test and the minimal detectable bias (Baarda's
// reliability theory, Delft 1968), the chi-square quantiles of the
// overall-model test, and the three tests themselves (Teunissen, Testing
// theory, 2006: the w-test of one residual, the MDB, the overall-model test
// of an epoch). The tests raise an assertion for a standard deviation that is
// not positive and compute their value all the same. The module also keeps
// the RAIM work buffer of the RTK filters.
#pragma once

#include <cstdint>

struct RtkState;

// RAIM work buffer: the state count of the RTK filter that allocated it last
// and its n entries of three floats, all zero.
struct RaimBuffer {
    std::int32_t n;
    float (*entries)[3];
};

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

// w = |residual| / sigmaPost (0 for a residual of exactly 0) into outW;
// outAccepted 1 and false when critical > w, else outAccepted 0 and true
// (an outlier).
bool FDE_evaluateWtest(double residual, double sigmaPost, double critical, float* outW,
                       std::uint8_t* outAccepted);
// Minimal detectable bias sigmaPrior * sqrtLambda / sigmaPost.
void FDE_determineMDB(double sigmaPrior, double sigmaPost, double sqrtLambda, float* outMdb);
// Overall-model test: value sumSquares / redundancy against the threshold
// table[redundancy - 1] * factor; outPass 1 when the threshold exceeds the
// value. Redundancy below 1 gives value, threshold and pass 0; redundancy
// above the table's kPosFilterOmTableSize entries uses its last entry.
void FDE_evaluateOverallModelTest(double factor, double sumSquares, std::int32_t redundancy,
                                  const double* table, float* outValue, float* outThreshold,
                                  std::uint8_t* outPass);

// Takes n * 12 bytes (n = the state's nrStates) from the work-space arena,
// clears them and records n and the block; a second call replaces the record
// (the earlier block stays in the arena). A refused block records null.
void RaimBuffer_allocate(const RtkState& state);
const RaimBuffer& raimBuffer();
