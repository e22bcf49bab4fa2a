// Noise model of the RTK2 filters (MAIN DD, filterIdx 3, and AUX1 DD,
// filterIdx 6): the state transition F, the process noise of the position by
// receiver dynamics, the process noise of the LIGHT code and ionosphere
// states, the initial variances of new ambiguity, code and ionosphere states
// and the measurement noise R of the double differences. Every matrix is
// single precision and indexed by the RtkState layout.
//
// The variances of a band pair are built per satellite as a 4 x 4 block N
// (index kind A: (0,0) first signal, (1,1) second signal, (0,1) their
// covariance; index kind B likewise at (2,2), (3,3), (2,3)/(3,2)); the
// reference satellite's block is added to every pair of non-reference
// satellites, which gives the double-difference structure. Not-available
// terms of the QA filter (below -1e10) count as 0.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/kel_kalman.h"
#include "engine/runtime/kel_matrix.h"

// Two signals of one satellite in a band pair. signal2 0xFF and meas2 null
// when the satellite has no signal in the second band; pairs built from the
// registry carry fixed flags 0 and no measurements.
struct Rtk2SignalPair {
    std::uint8_t constellation;
    std::uint8_t svid;
    std::uint8_t signal1;
    std::uint8_t signal2;
    std::uint8_t fixed1;
    std::uint8_t fixed2;
    const FilterMeas* meas1;
    const FilterMeas* meas2;
};

// Index of a key in one of the layouts; -1 for none.
using Rtk2NoiseIndexFn = int (*)(const RtkState& s, const Kel::Nav::GenericStateKey& key);

// Inputs every per-pair noise function may read.
struct Rtk2NoiseContext {
    const PosFilterState* pf;
    const RtkState* state;
    const QAFilterState* qa;
    const PosFilterConfig* config;
    int filterIdx;
    double baseline;  // T, m
    double age;       // of the base data, s
    float scale;      // measurement scale, or dt of the process noise
};

// Fills the 4 x 4 block N (zeroed first) for pair: its own noise (cross
// false, the fixed flags of the pair twice) or the reference satellite's
// noise common to pairs p and q (cross true: fixedP of p, fixedQ of q).
using Rtk2PairNoiseFn = void (*)(const Rtk2NoiseContext& ctx, const Rtk2SignalPair& pair, bool cross,
                                 const std::uint8_t fixedP[2], const std::uint8_t fixedQ[2],
                                 Kel::Nav::KelMatrix* N);

// A packed upper-triangular covariance of 12 states, row by row, as a
// solution keeps it.
struct Rtk2CovRecord {
    double value[99];
};

// Position process noise by dynamics type (config.dynamicsLevel 0..3) and
// table selector, doubled with base mode word 1, times dt; velocity and
// front-end-bias states 0. Another type raises "%d Invalid type dynamics"
// and gives 0.
void noiseModelComputeQw(const RtkState& s, Kel::Nav::Estimate* Qw, float dt, const PosFilterConfig& config,
                         std::uint8_t selector, std::int32_t baseMode);
// Qw: U zero, D +infinity, then the position noise (selector 1) and, in
// LIGHT mode, the code and ionosphere noise M (nrAmb1SatStates square).
void computeProcessNoise(const RtkState& s, const Kel::Nav::KelMatrix* M, Kel::Nav::Estimate* Qw, float dt,
                         const PosFilterConfig& config, std::int32_t baseMode);
// result (nrDynStates square, transposed flag set on return) = R^T N R, N the
// mean of the four records' east/north/up position blocks times dt^2 and R
// the rover's local frame. The rotation comes from arena 0.
void computeDynamicProcessNoise(const RtkState& s, Kel::Nav::KelMatrix* result, const Rtk2CovRecord& a,
                                const Rtk2CovRecord& b, const Rtk2CovRecord& c, const Rtk2CovRecord& d,
                                float dt);
// F (nrStates square; its transpose when transposed): identity on the
// position, velocity and front-end-bias states and on the ambiguities (G2),
// or setRTK2LightF for every state key (LIGHT).
void computeTransitionMatrix(const RtkState& s, bool transposed, float dt, Kel::Nav::KelMatrix* F);
void setRTK2LightF(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                   bool occluded, bool transposed, float dt, Kel::Nav::KelMatrix* F);

// Front ends of buildPairNoise.
// out: nrAmb2 square, the initial variances of the ambiguities.
void computeAmbiguityInitNoise(const RtkState& s, const PosFilterState& pf, int filterIdx,
                               Kel::Nav::KelMatrix* out);
// out: nrAmb1SatStates square (LIGHT only), code and ionosphere states.
void computeLightSatInitNoise(const RtkState& s, const PosFilterState& pf, const QAFilterState& qa,
                              int filterIdx, Kel::Nav::KelMatrix* out);
// out: nrAmb1SatStates square (LIGHT only; nothing for a null out).
void computeLightSatProcessNoise(const RtkState& s, const PosFilterState& pf, const QAFilterState& qa,
                                 int filterIdx, float dt, Kel::Nav::KelMatrix* out);
// out: nrAmbStates square, the covariance of the double differences.
void computeMeasurementNoise(const RtkState& s, const PosFilterState& pf, const QAFilterState& qa,
                             int filterIdx, const PosFilterConfig& config, double age, float scale,
                             Kel::Nav::KelMatrix* out);

// Zeroes out, then buildBandPairNoise for GPS and, when they have satellite
// slots, GLONASS, BeiDou and Galileo.
void buildPairNoise(const Rtk2NoiseContext& ctx, bool fromMeasurements, bool withOccluded,
                    Rtk2PairNoiseFn noise, Rtk2NoiseIndexFn indexA, Rtk2NoiseIndexFn indexB,
                    Kel::Nav::KelMatrix* out);
// One band pair; the pair buffer comes from arena 0.
void buildBandPairNoise(const Rtk2NoiseContext& ctx, int band1, int band2, bool fromMeasurements,
                        bool withOccluded, Rtk2PairNoiseFn noise, Rtk2NoiseIndexFn indexA,
                        Rtk2NoiseIndexFn indexB, Kel::Nav::KelMatrix* out);
// Pairs of the band pair into pairs (room: maxSatsPerGroup); returns their
// count and sets *refPair to the reference satellite's pair (255 none).
int collectSignalPairs(const PosFilterState& pf, int filterIdx, const RtkState& s, int band1, int band2,
                       bool fromMeasurements, bool withOccluded, Rtk2SignalPair* pairs, int* refPair);
// Adds the reference block M at rows of pair p (indices a1p, a2p, b1p, b2p)
// and columns of pair q, mirrored; samePair when p is q.
void addPairBlockNoise(Kel::Nav::KelMatrix* out, const Kel::Nav::KelMatrix* M, const int p[4], const int q[4],
                       bool samePair);

// Per-pair noise functions.
void ambiguityInitNoise(const Rtk2NoiseContext& ctx, const Rtk2SignalPair& pair, bool cross,
                        const std::uint8_t fixedP[2], const std::uint8_t fixedQ[2], Kel::Nav::KelMatrix* N);
void lightInitNoise(const Rtk2NoiseContext& ctx, const Rtk2SignalPair& pair, bool cross,
                    const std::uint8_t fixedP[2], const std::uint8_t fixedQ[2], Kel::Nav::KelMatrix* N);
void lightProcessNoise(const Rtk2NoiseContext& ctx, const Rtk2SignalPair& pair, bool cross,
                       const std::uint8_t fixedP[2], const std::uint8_t fixedQ[2], Kel::Nav::KelMatrix* N);
void g2MeasurementNoise(const Rtk2NoiseContext& ctx, const Rtk2SignalPair& pair, bool cross,
                        const std::uint8_t fixedP[2], const std::uint8_t fixedQ[2], Kel::Nav::KelMatrix* N);
void lightMeasurementNoise(const Rtk2NoiseContext& ctx, const Rtk2SignalPair& pair, bool cross,
                           const std::uint8_t fixedP[2], const std::uint8_t fixedQ[2],
                           Kel::Nav::KelMatrix* N);

// Ionosphere variance of a satellite after age x (s).
double ionoVarianceByAge(int svid, double age);

// Code and phase variance of one end of one signal.
struct Rtk2SatNoise {
    double code;   // m^2
    double phase;  // multiplied by the wavelength squared where it is used
};
Rtk2SatNoise computeSatNoiseTerms(const PosFilterState& pf, int filterIdx, int satFilterSlot, int ephSlot,
                                  int sigIdx, double baseline, double age);

// T (m): noiseModelBaselineKm x 1000 when positive, else baselineLength
// (at least 10000 with vrs), divided by 6 in LIGHT mode with ionoMode LOW.
double noiseBaseline(const RtkState& s);

// Index functions.
int noIndex(const RtkState& s, const Kel::Nav::GenericStateKey& key);
int ambBlockIndex(const RtkState& s, const Kel::Nav::GenericStateKey& key);
int lightCodeIndex(const RtkState& s, const Kel::Nav::GenericStateKey& key);
int lightIonoIndex(const RtkState& s, const Kel::Nav::GenericStateKey& key);
int codeRowIndex(const RtkState& s, const Kel::Nav::GenericStateKey& key);
int phaseRowIndex(const RtkState& s, const Kel::Nav::GenericStateKey& key);

// Element (row, col) of m, or (col, row) when transposed; nothing for a
// negative index or one outside the array.
void setNoiseMatrixElement(Kel::Nav::KelMatrix* m, int row, int col, float value, bool transposed);
