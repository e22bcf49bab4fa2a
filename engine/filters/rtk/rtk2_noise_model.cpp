// Noise model of the RTK2 filters (see rtk2_noise_model.h).
#include "engine/filters/rtk/rtk2_noise_model.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>

#include "engine/filters/common/error_models.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/qa/qa_filter.h"
#include "engine/filters/qa/qa_statistics.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/expert_options.h"

using namespace Kel::Nav;

namespace {

dbg_module_t s_dbg = {"noisemodel", "noisemodel", -1};

// Start value of each DQ entry in computeProcessNoise. A state that gets no process noise of its
// own keeps infinity there, while its UQ row stays zero.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Lower bound of the baseline when the state's vrs flag is set: 2 km becomes 10 km, 15 km stays 15
// km.
constexpr double kVrsBaseline = 10000.0;  // m
constexpr double kLowIonoDivisor = 6.0;
constexpr float kAmbiguityInitVariance = 20000.0f;
// Multiplies variances, so 25 means five times the sigma. It applies when both signals of the
// satellite are fixed, and not to the reference satellite's block.
constexpr float kFixedCodeFactor = 25.0f;
constexpr float kMaxG2Scale = 1.01f;
// Marks a missing reference pair in place of a pair number, so pair numbers must stay below 255.
constexpr int kNoPair = 255;

// Spectral position noise by dynamics type: table selector 1, selector 0.
constexpr double kQwTable[4][2] = {{5.0, 25.0}, {0.5, 5.0}, {0.1, 1.0}, {0.01, 0.1}};

// Values below kKnownAbove count as not known and add nothing to a variance sum. Adding them raw
// would distort the result.
double orZero(double v) { return v < kKnownAbove ? 0.0 : v; }

bool isGlonassSvid(int svid) { return kSvidGlonass.contains(svid); }

bool isFirstFrequency(int signal) {
    return signal == SIGNAL_GPS_L1CA || signal == SIGNAL_GLONASS_L1CA || signal == SIGNAL_GALILEO_E1BC ||
           signal == SIGNAL_BEIDOU_B1I;
}

bool isSecondFrequency(int signal) {
    switch (signal) {
        case SIGNAL_GPS_L2P:
        case SIGNAL_GPS_L2C:
        case SIGNAL_GLONASS_L2P:
        case SIGNAL_GLONASS_L2CA:
        case SIGNAL_GALILEO_E6BC:
        case SIGNAL_GALILEO_E5A:
        case SIGNAL_GALILEO_E5B:
        case SIGNAL_GALILEO_E5ALTBOC:
        case SIGNAL_BEIDOU_B2I:
        case SIGNAL_BEIDOU_B3I:
            return true;
        default:
            return false;
    }
}

// (z x 0.0032 + 0.34 + t x 0.023)^2 x 0.5 at elevation e (deg).
double codeVarianceAt(double elevationDeg) {
    // z is the zenith distance, and the extra slope t starts below 20 deg elevation. At 90 deg the
    // result is 0.34^2 x 0.5 = 0.0578. At 10 deg, z = 80 and t = 10 give 0.826^2 x 0.5 = 0.341.
    const double z = 90.0 - elevationDeg;
    const double t = z >= 70.0 ? z - 70.0 : 0.0;
    const double v = z * 0.0032 + 0.34 + t * 0.023;
    return v * v * 0.5;
}

// z x 0.26 + 6.2 + t x 0.94 at elevation e (deg).
double phaseSigmaAt(double elevationDeg) {
    // Gives 6.2 at 90 deg, 24.4 at 20 deg and 36.4 at 10 deg. The value is unscaled: callers
    // square it and apply their own factor. For a zero baseline the factor in computeSatNoiseTerms
    // is 3 x 5e-7 = 1.5e-6, the same one lightMeasurementNoise uses.
    const double z = 90.0 - elevationDeg;
    const double t = z >= 70.0 ? z - 70.0 : 0.0;
    return z * 0.26 + 6.2 + t * 0.94;
}

// Mean elevation (deg) of a satellite at both receivers; 0 without a slot.
double meanElevationDeg(const RtkState& s, std::uint8_t constellation, std::uint8_t svid) {
    const int i = genericStateGetSatIndex(&s.genState, constellation, svid);
    // A satellite that is not found counts as being at the horizon, where the code and phase
    // closed forms are largest between 0 and 90 deg.
    if (i < 0 || i >= s.nrSats || s.satElevation == nullptr || s.satElevationBase == nullptr) return 0.0;
    return 0.5 * (s.satElevation[i] + s.satElevationBase[i]) * kRadiansToDegrees;
}

// Elevation (deg) at one receiver. It needs just the array that base selects, whereas
// meanElevationDeg needs both.
double ambElevationDeg(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, bool base) {
    const int i = genericStateGetSatIndex(&s.genState, constellation, svid);
    const double* e = base ? s.satElevationBase : s.satElevation;
    if (i < 0 || i >= s.nrSats || e == nullptr) return 0.0;
    return e[i] * kRadiansToDegrees;
}

// Accumulates instead of overwriting, because several satellite pairs contribute to the same
// element. Row and column are logical and are swapped here for a transposed matrix. Negative or
// too large indices are dropped silently, which lets callers pass -1 for a state that does not
// exist.
void addElement(KelMatrix* m, int row, int col, float value) {
    if (m == nullptr || row < 0 || col < 0) return;
    const bool t = matrixGetTransposed(m) != 0;
    const int i = t ? col : row;
    const int j = t ? row : col;
    if (i >= m->rows || j >= m->cols) return;
    matrixAt(m, i, j) += value;
}

float at(const KelMatrix* N, int i, int j) { return matrixAt(N, i, j); }

// Null for any index out of range; callers test the result before reading the signal.
const SignalData* signalOf(const PosFilterState& pf, int slot, int sigIdx) {
    if (slot < 0 || slot >= kPosFilterSatFilterSlots || sigIdx < 0 || sigIdx >= kPosFilterSignalIndices)
        return nullptr;
    return &pf.satFilterData[slot].sig[sigIdx];
}

// The signal type the second end of a measurement holds (the first end's
// type when it has none).
int baseSignalType(const PosFilterState& pf, const FilterMeas& m) {
    const SignalData* d = m.rxIdx2 != kFilterMeasNone ? signalOf(pf, m.satFilterSlot2, m.sigIdx2) : nullptr;
    return d != nullptr ? d->sigType : m.sigType;
}

// Prefers the wavelength stored with the signal and otherwise derives it from the type and the
// GLONASS frequency code. A null measurement gives 0, so a caller may ask for the second signal
// before knowing whether there is one.
double wavelengthOf(const PosFilterState& pf, const FilterMeas* m) {
    if (m == nullptr) return 0.0;
    const SignalData* d = signalOf(pf, m->satFilterSlot, m->sigIdx);
    if (d != nullptr && d->wavelength > 0.0) return d->wavelength;
    return GetSignalWavelength(static_cast<SignalType>(m->sigType), m->gloFreqCode);
}

struct EndNoise {
    Rtk2SatNoise rover;
    Rtk2SatNoise base;
};

// The age goes to the base end alone and the rover end gets age 0, so the ionosphere age variance
// enters once per measurement. Without a second end the base terms stay zero.
EndNoise endNoise(const Rtk2NoiseContext& c, const FilterMeas& m) {
    EndNoise e{};
    e.rover = computeSatNoiseTerms(*c.pf, c.filterIdx, m.satFilterSlot, m.ephSlot, m.sigIdx, c.baseline, 0.0);
    if (m.rxIdx2 != kFilterMeasNone)
        e.base = computeSatNoiseTerms(*c.pf, c.filterIdx, m.satFilterSlot2, m.ephSlot2, m.sigIdx2, c.baseline,
                                      c.age);
    return e;
}

// Variances of the first (F) and second (G) signal of one receiver, and their covariance. A member
// may hold an unknown value, so readers pass it through orZero or compare it with kKnownAbove.
struct Thermal {
    double codeF;
    double phaseF;
    double phaseG;
    double covG;
};

Thermal thermal(const QAFilterState& qa, int slot, std::uint8_t svid, int typeF, int typeG) {
    Thermal t{};
    QAThermalNoise_getVariances(qa, slot, svid, typeF, typeG, &t.codeF, &t.phaseF, &t.phaseG, &t.covG);
    return t;
}

// 1/sqrt(scale) per unfixed flag; 1 with scale 0.
double unfixedFactor(float scale, std::uint8_t a, std::uint8_t b) {
    // Scale 0 means no scaling and must not reach the division. With scale 0.25 an unfixed flag
    // gives 2: one unfixed flag doubles the variance, two make it 4 times as large.
    if (scale == 0.0f) return 1.0;
    const double f = 1.0 / std::sqrt(static_cast<double>(scale));
    return (a == 0 ? f : 1.0) * (b == 0 ? f : 1.0);
}

// Station-record age variance of the filter (only when its base position
// comes from the station record): getDiffCorrAgeVariance(x, span).
bool stationRecordSpan(const PosFilterState& pf, int filterIdx, float* span) {
    // *span is written only when the result is true, so callers preset it to 0.
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount) return false;
    const FilterData& fd = pf.filterData[filterIdx];
    if (fd.basePosFromStation == 0) return false;
    const int rx2 = fd.rxIdx2;
    *span = rx2 >= 0 && rx2 < kPosFilterReceivers ? pf.measEpoch[rx2].timing.extrapSpan : 0.0f;
    return true;
}

// Such a pair comes from the states alone: its measurement pointers are null and its fixed flags
// start at 0. The measurement noise functions return a zero block for it.
Rtk2SignalPair pairFromKeys(std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal1,
                            std::uint8_t signal2) {
    return Rtk2SignalPair{constellation, svid, signal1, signal2, 0, 0, nullptr, nullptr};
}

// The flag array starts at the first ambiguity state, hence the subtraction of startAmb2. A
// missing signal or ambiguity reads as not fixed.
std::uint8_t fixedFlagOf(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, int signal) {
    if (signal < 0 || signal == kFilterMeasNone || s.ambFixedFlag == nullptr) return 0;
    const int a = rtkStateGetAmbIndex(s, constellation, svid, static_cast<std::uint8_t>(signal));
    return a < 0 ? 0 : s.ambFixedFlag[a - s.startAmb2];
}

int bandOf(int signal) { return signal >= 0 && signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1; }

bool measUsed(const FilterMeas& m) { return m.codeUsed != 0 || m.phaseUsed != 0; }

// Linear search by SVID alone, which keeps the list at one pair per satellite; -1 when the
// satellite is not listed yet.
int findPair(const Rtk2SignalPair* pairs, int n, std::uint8_t svid) {
    for (int i = 0; i < n; ++i)
        if (pairs[i].svid == svid) return i;
    return -1;
}

// Position i in out belongs to row and column i of the 4 x 4 noise block: 0 and 1 are kind A of
// signal 1 and 2, 2 and 3 are kind B. Both index functions use -1 for "no such row", and a missing
// second signal sets positions 1 and 3 to -1.
void indicesOf(const RtkState& s, const Rtk2SignalPair& p, Rtk2NoiseIndexFn fa, Rtk2NoiseIndexFn fb,
               int out[4]) {
    const GenericStateKey k1{p.constellation, p.svid, p.signal1};
    out[0] = fa(s, k1);
    out[2] = fb(s, k1);
    if (p.signal2 == kFilterMeasNone) {
        out[1] = out[3] = -1;
        return;
    }
    const GenericStateKey k2{p.constellation, p.svid, p.signal2};
    out[1] = fa(s, k2);
    out[3] = fb(s, k2);
}

// The context keeps pointers to the arguments, not copies, so it must not outlive them.
Rtk2NoiseContext contextOf(const RtkState& s, const PosFilterState& pf, const QAFilterState* qa,
                           const PosFilterConfig* config, int filterIdx, double baseline, double age,
                           float scale) {
    return Rtk2NoiseContext{&pf, &s, qa, config, filterIdx, baseline, age, scale};
}

}  // namespace

// ---------------------------------------------------------------------------
// Process noise and transition

void noiseModelComputeQw(const RtkState& s, Estimate* Qw, float dt, const PosFilterConfig& config,
                         std::uint8_t selector, std::int32_t baseMode) {
    const int type = config.dynamicsLevel;
    double q = 0.0;
    if (type >= 0 && type <= 3) {
        // Selector 1 takes the first column, any other value the second. Level 1 with selector 1
        // gives 0.5; over 0.2 s that becomes 0.1, or 0.2 with baseMode 1.
        q = kQwTable[type][selector == 1 ? 0 : 1];
    } else {
        // An invalid level is reported and leaves q at 0, so the positions then get no process
        // noise.
        KEL_ASSERT(s_dbg, false, "%d Invalid type dynamics", type);
    }
    if (baseMode == 1) q *= 2.0;
    // The absolute value keeps the variance non-negative when dt is negative.
    q *= std::fabs(rtk2ToolsFloatToDouble(dt));
    // Writes the value to DQ and to the same diagonal place in UQ, so both stay consistent. Index
    // -1, as for a bias state that does not exist, is skipped.
    const auto put = [&](int i, float v) {
        if (i < 0 || i >= Qw->DQ.length) return;
        Qw->DQ.data[i] = v;
        if (i < Qw->UQ.rows && i < Qw->UQ.cols) matrixAt(&Qw->UQ, i, i) = v;
    };
    for (int k = 0; k < 3; ++k) {
        put(s.posIdx[k], static_cast<float>(q));
        // The explicit zero matters: it replaces the infinity computeProcessNoise has put into DQ.
        // The GLONASS bias states below need it for the same reason.
        put(s.velIdx[k], 0.0f);
    }
    put(rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L1CA), 0.0f);
    put(rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L2CA), 0.0f);
}

void computeProcessNoise(const RtkState& s, const KelMatrix* M, Estimate* Qw, float dt,
                         const PosFilterConfig& config, std::int32_t baseMode) {
    matrixZero(&Qw->UQ);
    // This fill must come before noiseModelComputeQw, which overwrites the entries of the states
    // it knows.
    for (int i = 0; i < Qw->DQ.length; ++i) Qw->DQ.data[i] = kInf;
    noiseModelComputeQw(s, Qw, dt, config, 1, baseMode);
    // In LIGHT mode M supplies the satellite states. Its row 0 belongs to state startSel1, the
    // layout computeLightSatProcessNoise produces through lightCodeIndex and lightIonoIndex.
    if (s.rtk2Mode != kRtkModeLight || M == nullptr) return;
    const int n = std::min({s.nrAmb1SatStates, M->rows, M->cols});
    for (int i = 0; i < n; ++i) {
        const int r = s.startSel1 + i;
        if (r >= Qw->UQ.rows || r >= Qw->DQ.length) break;
        for (int j = 0; j < n; ++j) {
            const int c = s.startSel1 + j;
            if (c < Qw->UQ.cols) matrixAt(&Qw->UQ, r, c) = matrixAt(M, i, j);
        }
        // UQ takes the whole block, DQ just its diagonal. A zero diagonal means M has no noise for
        // that state, whose DQ entry then stays infinite.
        if (matrixAt(M, i, i) != 0.0f) Qw->DQ.data[r] = matrixAt(M, i, i);
    }
}

// Turns the position covariances of four records into process noise over dt. Their mean, in local
// east, north, up axes, fills N; R holds the rotation between these axes and the Earth-fixed ones.
// The result is marked transposed on the failure path too, so callers see the same storage order
// either way.
void computeDynamicProcessNoise(const RtkState& s, KelMatrix* result, const Rtk2CovRecord& a,
                                const Rtk2CovRecord& b, const Rtk2CovRecord& c, const Rtk2CovRecord& d,
                                float dt) {
    matrixZero(result);
    const int n = s.nrDynStates;
    const double t = rtk2ToolsFloatToDouble(dt);
    // Sum of four times t^2 / 4 is the mean times t^2. Four values of 0.01 with dt = 0.5 give 0.04
    // x 0.0625 = 0.0025, which is 0.01 x 0.25.
    const double scale = t * t / 4.0;
    const auto mean = [&](int k) { return (a.value[k] + b.value[k] + c.value[k] + d.value[k]) * scale; };
    // One block holds the three n x n matrices N, R and W back to back.
    const std::uint32_t bytes = static_cast<std::uint32_t>(3 * n * n) * sizeof(float);
    ArenaBlockHolder block(bytes);
    if (!block) {
        KEL_ASSERT(s_dbg, false, "out of memory");
        matrixSetTransposed(result, 1);
        return;
    }
    float* data = static_cast<float*>(block.get());
    KelMatrix N{}, R{}, W{};
    matrixInit(&N, kMatrixGeneral, n, n, data);
    matrixInit(&R, kMatrixGeneral, n, n, data + n * n);
    matrixInit(&W, kMatrixGeneral, n, n, data + 2 * n * n);
    matrixZero(&N);
    matrixZero(&R);
    // Records' states 1, 0, 2 are east, north, up.
    const int p0 = s.posIdx[0], p1 = s.posIdx[1], p2 = s.posIdx[2];
    // The record is an upper triangle packed by rows, the first row having 12 entries. Row 1
    // therefore starts at 12 and row 2 at 12 + 11 = 23, which are the diagonal elements. Since
    // record state 1 is east, the east variance is element 12, north is 0, and the east-up
    // covariance is 13.
    matrixAt(&N, p0, p0) = static_cast<float>(mean(12));
    matrixAt(&N, p1, p1) = static_cast<float>(mean(0));
    matrixAt(&N, p2, p2) = static_cast<float>(mean(23));
    matrixAt(&N, p0, p1) = matrixAt(&N, p1, p0) = static_cast<float>(mean(1));
    matrixAt(&N, p0, p2) = matrixAt(&N, p2, p0) = static_cast<float>(mean(13));
    matrixAt(&N, p1, p2) = matrixAt(&N, p2, p1) = static_cast<float>(mean(2));
    const double phi = s.roverLlh[0];
    const double lam = s.roverLlh[1];
    // Rows are the east, north and up axes in Earth-fixed coordinates at the rover's latitude phi
    // and longitude lam. At phi = lam = 0 they are (0,1,0), (0,0,1) and (1,0,0).
    const double rows[3][3] = {
        {-std::sin(lam), std::cos(lam), 0.0},
        {-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)},
        {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)},
    };
    // Position and velocity take the same rotation. Their indices must lie below nrDynStates, the
    // size of N and R.
    for (const int* idx : {s.posIdx, s.velIdx})
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) matrixAt(&R, idx[r], idx[k]) = static_cast<float>(rows[r][k]);
    matrixMatrixMultiply(&N, &R, &W);
    matrixMatrixMultiply(&R, &W, result);
    matrixSetTransposed(result, 1);
}

// Sets the diagonal elements of one signal's states. The ambiguity is carried over with 1, while
// the code and ionosphere states, which hang on the first-frequency signal, decay with time. The
// decay constants must match those in lightProcessNoise, or the added noise no longer fits the
// decay.
void setRTK2LightF(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                   bool occluded, bool transposed, float dt, KelMatrix* F) {
    // An occluded signal gets no element here, so its ambiguity keeps the zero from
    // computeTransitionMatrix and is not carried over.
    if (!occluded) {
        const int a = rtkStateGetAmbIndex(s, constellation, svid, signal);
        setNoiseMatrixElement(F, a, a, 1.0f, transposed);
    }
    if (isFirstFrequency(signal)) {
        const double t = rtk2ToolsFloatToDouble(dt);
        const double e = meanElevationDeg(s, constellation, svid);
        // Decay per second: 0.90 at 10 deg up to 0.96 at 90 deg, and 0.03 less for GLONASS. At 90
        // deg a GPS code state keeps 0.96^2 = 0.9216 over 2 s.
        const double b = (e - 10.0) * 0.06 / 80.0 + (isGlonassSvid(svid) ? 0.87 : 0.9);
        const int c = rtkStateGetCodeIndex(s, constellation, svid, signal);
        setNoiseMatrixElement(F, c, c, static_cast<float>(std::pow(b, t)), transposed);
        // Correlation time in seconds, growing with elevation and baseline. At 90 deg and 10 km it
        // is 4.3006 x 10 = 43 s, so one second keeps exp(-1/43) = 0.977 of the ionosphere state.
        const double d = (e * 0.0222 + 2.3026) * noiseBaseline(s) / 1000.0;
        const int i = rtkStateGetIonoIndex(s, constellation, svid);
        setNoiseMatrixElement(F, i, i, static_cast<float>(std::exp(-t / d)), transposed);
        return;
    }
    // A second-frequency signal has no further states to set; a signal in neither frequency list
    // is reported.
    if (!isSecondFrequency(signal)) KEL_ASSERT(s_dbg, false, "unsupported sigId");
}

// Builds a purely diagonal F: position, velocity and the GLONASS biases get 1, and position is not
// coupled to velocity. Satellite states follow from the state keys. States not reached here stay
// zero, because F is cleared first.
void computeTransitionMatrix(const RtkState& s, bool transposed, float dt, KelMatrix* F) {
    matrixZero(F);
    for (int k = 0; k < 3; ++k) {
        setNoiseMatrixElement(F, s.posIdx[k], s.posIdx[k], 1.0f, transposed);
        setNoiseMatrixElement(F, s.velIdx[k], s.velIdx[k], 1.0f, transposed);
    }
    for (int type : {static_cast<int>(SIGNAL_GLONASS_L1CA), static_cast<int>(SIGNAL_GLONASS_L2CA)}) {
        const int f = rtkStateGetFEBiasIndex(s, type);
        setNoiseMatrixElement(F, f, f, 1.0f, transposed);
    }
    GenericStateKey keys[kGenericStateMaxStates];
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    const int count = genericStateCollectKeys(&s.genState, &it, nullptr, keys);
    for (int k = 0; k < count; ++k) {
        const GenericStateKey& key = keys[k];
        if (s.rtk2Mode == kRtkModeLight) {
            // A signal without a slot counts as visible, so its ambiguity is still carried over.
            const RtkStateSlot* slot = rtkStateFindSlot(s, key.constellation, key.svid, key.signal);
            setRTK2LightF(s, key.constellation, key.svid, key.signal, slot != nullptr && slot->occluded != 0,
                          transposed, dt, F);
        } else {
            const int a = rtkStateGetAmbIndex(s, key.constellation, key.svid, key.signal);
            setNoiseMatrixElement(F, a, a, 1.0f, transposed);
        }
    }
}

// ---------------------------------------------------------------------------
// Closed forms

namespace {

// Ionosphere variance after age x (s) per constellation:
// (1 - exp(-rate x)) level, plus growth x^2 for GPS and GLONASS.
struct IonoAgeModel {
    double ratePerS;       // 1/s
    double levelM2;        // m^2
    double growthM2PerS2;  // m^2/s^2
};
constexpr IonoAgeModel kIonoAgeGps{0.05, 1e-5, 4.9e-7};
constexpr IonoAgeModel kIonoAgeGlonass{0.5, 5e-5, 4.9e-7};
constexpr IonoAgeModel kIonoAgeBeiDou{0.03, 2e-5, 0.0};
constexpr IonoAgeModel kIonoAgeGalileo{0.05, 1e-5, 0.0};

double saturatingIonoVariance(const IonoAgeModel& m, double x) {
    // Starts at 0 for age 0 and approaches levelM2, the faster the larger the rate.
    return (1.0 - std::exp(-m.ratePerS * x)) * m.levelM2;
}

}  // namespace

// For GPS at 10 s: (1 - exp(-0.5)) x 1e-5 = 3.9e-6 plus 4.9e-7 x 100 = 4.9e-5, together about
// 5.3e-5 m^2. The quadratic part thus dominates at larger ages. SVIDs outside the four ranges give
// 0.
double ionoVarianceByAge(int svid, double x) {
    if (kSvidGps.contains(svid))
        return saturatingIonoVariance(kIonoAgeGps, x) + kIonoAgeGps.growthM2PerS2 * x * x;
    if (isGlonassSvid(svid))
        return saturatingIonoVariance(kIonoAgeGlonass, x) + kIonoAgeGlonass.growthM2PerS2 * x * x;
    if (kSvidBeiDou.contains(svid)) return saturatingIonoVariance(kIonoAgeBeiDou, x);
    if (kSvidGalileo.contains(svid)) return saturatingIonoVariance(kIonoAgeGalileo, x);
    return 0.0;
}

// Closed-form code and phase variance of one signal at one receiver. The phase term is relative to
// the squared wavelength, and g2MeasurementNoise multiplies it by that. Indices out of range give
// zero terms.
Rtk2SatNoise computeSatNoiseTerms(const PosFilterState& pf, int filterIdx, int satFilterSlot, int ephSlot,
                                  int sigIdx, double baseline, double age) {
    Rtk2SatNoise out{};
    const SignalData* sig = signalOf(pf, satFilterSlot, sigIdx);
    if (sig == nullptr || filterIdx < 0 || filterIdx >= kPosFilterFilterCount || ephSlot < 0 ||
        ephSlot >= kPosFilterEphSlots)
        return out;
    const SatFilterData& data = pf.satFilterData[satFilterSlot];
    const double e = data.geometry[ephSlot].record[filterIdx].elevation * kRadiansToDegrees;
    out.code = codeVarianceAt(e);
    const double sigma = phaseSigmaAt(e);
    // At 90 deg, age 0 and zero baseline: 38.44 x 3 x 5e-7 = 5.8e-5. A 10 km baseline raises the
    // factor 3 to 13 and the result to 2.5e-4.
    out.phase = sigma * sigma * (baseline * 0.001 + 3.0) * 5e-7 + ionoVarianceByAge(data.svid, age);
    float span = 0.0f;
    if (stationRecordSpan(pf, filterIdx, &span)) {
        // Rounds the span to tenths of a second: 1.26 becomes 13 / 10 = 1.3.
        const float rounded = static_cast<float>(std::round(span * 10.0f) / 10.0);
        float ageVar = 0.0f;
        getDiffCorrAgeVariance(1.0, rounded, &ageVar);
        // Must be added before the next line, which scales the whole phase term. That scaling is
        // neutral at an age variance of 1 / 400 = 0.0025.
        out.phase += sig->wavelength * sig->wavelength * 0.00125;
        out.phase *= 400.0 * ageVar;
    }
    if (isSecondFrequency(sig->sigType)) out.phase *= 1.1;
    if (filterIdx == kGenKfMainDd && isGlonassSvid(data.svid)) out.code += 2.0;
    return out;
}

// Baseline in metres for the noise formulas. A configured length wins and skips the adjustments
// below. Otherwise the order matters: the VRS minimum comes first, then the LIGHT divisor. A 3 km
// VRS baseline in LIGHT mode with ionoMode 0 gives 10000 / 6 = 1667 m.
double noiseBaseline(const RtkState& s) {
    if (noiseModelBaselineKm > 0) return noiseModelBaselineKm * 1000.0;
    double t = s.baselineLength;
    if (s.vrs != 0) t = std::max(t, kVrsBaseline);
    if (s.rtk2Mode == kRtkModeLight && s.ionoMode == 0) t /= kLowIonoDivisor;
    return t;
}

// ---------------------------------------------------------------------------
// Per-pair noise functions

void ambiguityInitNoise(const Rtk2NoiseContext&, const Rtk2SignalPair&, bool, const std::uint8_t*,
                        const std::uint8_t*, KelMatrix* N) {
    matrixZero(N);
    // The reference satellite returns the same block, so after assembly an ambiguity has 20000 +
    // 20000 = 40000 on the diagonal and 20000 towards the other satellites of its band pair.
    matrixAt(N, 2, 2) = kAmbiguityInitVariance;
    matrixAt(N, 3, 3) = kAmbiguityInitVariance;
}

// LIGHT-mode ionosphere terms over the elevation e: initial sigma
// sin(e)^kLightIonoSigmaExponent * sqrt(baseline in km) * kLightIonoSigmaScale,
// process variance kLightIonoVarianceScale / sin(e)^kLightIonoVarianceExponent.
constexpr double kLightIonoSigmaExponent = -1.1812;
constexpr double kLightIonoSigmaScale = 7.8968e-4;      // m/sqrt(km)
constexpr double kLightIonoVarianceScale = 3.43396e-7;  // m^2
constexpr double kLightIonoVarianceExponent = 2.57326;

void lightInitNoise(const Rtk2NoiseContext& c, const Rtk2SignalPair& p, bool, const std::uint8_t*,
                    const std::uint8_t*, KelMatrix* N) {
    matrixZero(N);
    const double e = meanElevationDeg(*c.state, p.constellation, p.svid);
    const double f = codeVarianceAt(e);
    const auto pemOr = [&](int slot) {
        const double pem =
            c.qa != nullptr ? QAPem_getSatValue(*c.qa, p.svid, p.signal1, slot) : UNKNOWN_VALUE;
        // The QA value can raise the variance but not lower it below the closed form; an unknown
        // one leaves the closed form alone.
        return pem < kKnownAbove ? f : std::max(pem, f);
    };
    // Sum over both receivers, each with the closed form at the mean elevation as its floor. With
    // no QA values at 90 deg this is 2 x 0.0578 = 0.1156. Rows 1 and 3 stay zero, as the code and
    // ionosphere states exist for the first frequency alone.
    matrixAt(N, 0, 0) = static_cast<float>(pemOr(1) + pemOr(0));
    const double sigma = std::pow(std::sin(e * kDegreesToRadians), kLightIonoSigmaExponent) *
                         std::sqrt(c.baseline / 1000.0) * kLightIonoSigmaScale;
    matrixAt(N, 2, 2) = static_cast<float>(sigma * sigma);
}

void lightProcessNoise(const Rtk2NoiseContext& c, const Rtk2SignalPair& p, bool, const std::uint8_t*,
                       const std::uint8_t*, KelMatrix* N) {
    matrixZero(N);
    const double e = meanElevationDeg(*c.state, p.constellation, p.svid);
    const double dt = rtk2ToolsFloatToDouble(c.scale);
    double f, k;
    // Sigma in millimetres falls piecewise with elevation, and the pieces meet closely: at 20 deg
    // 227 - 111 = 116 against 115, at 40 deg 115 - 42 = 73 on both sides. At 90 deg it is 73 - 12
    // = 61.
    if (e <= 20.0) {
        f = (e - 5.0) * 7.4;
        k = 227.0;
    } else if (e <= 40.0) {
        f = (e - 20.0) * 2.1;
        k = 115.0;
    } else {
        f = (e - 40.0) * 0.24;
        k = 73.0;
    }
    const bool glonass = isGlonassSvid(p.svid);
    const double b = (e - 10.0) * 0.06 / 80.0 + (glonass ? 0.87 : 0.9);
    const double sigma = (k - f + (glonass ? 60.0 : 0.0)) / 1000.0;
    const double g = sigma * sigma;
    // Noise that goes with a state decaying by b per second, as set in setRTK2LightF. For dt = 1
    // it equals g. At 90 deg, GPS, dt = 2: 0.061^2 x (1 + 0.9216) = 0.00715.
    matrixAt(N, 0, 0) = static_cast<float>((1.0 - std::pow(b, 2.0 * dt)) * g / (1.0 - b * b));
    const double d = (e * 0.0222 + 2.3026) * c.baseline / 1000.0;
    const double decay = std::exp(-dt / d);
    const double once = std::exp(-1.0 / d);
    // Same form as the code term: the factor is 1 for dt = 1 and grows towards a limit for longer
    // steps.
    matrixAt(N, 2, 2) = static_cast<float>(
        kLightIonoVarianceScale / std::pow(std::sin(e * kDegreesToRadians), kLightIonoVarianceExponent) *
        (1.0 - decay * decay) / (1.0 - once * once));
}

// Noise block of one satellite for the non-LIGHT modes. With cross set, p is the reference
// satellite, and fixedP and fixedQ are the flags of the two satellites that share it. Otherwise
// both are the flags of p itself, so an unfixed signal gets the scale factor twice.
void g2MeasurementNoise(const Rtk2NoiseContext& c, const Rtk2SignalPair& p, bool cross,
                        const std::uint8_t fixedP[2], const std::uint8_t fixedQ[2], KelMatrix* N) {
    matrixZero(N);
    if (p.meas1 == nullptr) return;
    const PosFilterState& pf = *c.pf;
    const int fi = c.filterIdx;
    const bool main = fi == kGenKfMainDd;
    // Receiver slots for the thermal lookup. The main filter skips that lookup, so its slots have
    // no effect.
    const int roverSlot = main ? 0 : (fi == kGenKfAux1Dd ? 2 : 3);
    const int baseSlot = main ? 1 : (fi == kGenKfAux1Dd ? 0 : 3);
    // A satellite without a second signal carries a second flag of 0, so it never counts as all
    // fixed.
    const bool allFixed = fixedP[0] != 0 && fixedP[1] != 0 && fixedQ[0] != 0 && fixedQ[1] != 0;
    const double k = !cross && allFixed ? kFixedCodeFactor : 1.0;

    const EndNoise e1 = endNoise(c, *p.meas1);
    const double w1 = wavelengthOf(pf, p.meas1);
    const int type2 = p.meas2 != nullptr ? p.meas2->sigType : -1;
    const int baseType1 = baseSignalType(pf, *p.meas1);
    const int baseType2 = p.meas2 != nullptr ? baseSignalType(pf, *p.meas2) : -1;
    Thermal tr{}, tb{};
    if (!main) {
        tr = thermal(*c.qa, roverSlot, p.svid, p.meas1->sigType, type2);
        tb = thermal(*c.qa, baseSlot, p.svid, baseType1, baseType2);
    }
    double code = k * e1.rover.code + k * e1.base.code;
    const double sum1 = e1.rover.phase + e1.base.phase;
    double phase = w1 * w1 * sum1;
    if (!main) {
        code += orZero(tr.codeF) + orZero(tb.codeF);
        // The factor 9 on the variance corresponds to three times the thermal sigma.
        phase += 9.0 * (orZero(tr.phaseF) + orZero(tb.phaseF));
    }
    const double f1 = unfixedFactor(c.scale, fixedP[0], fixedQ[0]);
    matrixAt(N, 0, 0) = static_cast<float>(code * f1);
    matrixAt(N, 2, 2) = static_cast<float>(phase * f1);
    // Without a second signal row 3 stays zero. Row 1, the second code, stays zero in either case.
    if (p.meas2 == nullptr) return;

    const EndNoise e2 = endNoise(c, *p.meas2);
    const double w2 = wavelengthOf(pf, p.meas2);
    const bool gps = p.constellation == CONSTELLATION_GPS;
    // With everything fixed in the main filter, the second phase is weakened by the factor 25: the
    // base term for each constellation, the rover term for GPS alone. The first phase is not
    // weakened.
    const double sum2 = e2.rover.phase * (main && gps ? k : 1.0) + e2.base.phase * (main ? k : 1.0);
    double phase2 = sum2 * w2 * w2;
    if (!main) phase2 += 9.0 * (orZero(tr.phaseG) + orZero(tb.phaseG));
    matrixAt(N, 3, 3) = static_cast<float>(phase2 * unfixedFactor(c.scale, fixedP[1], fixedQ[1]));

    if (cross || !allFixed) {
        double rho = std::sqrt(sum2 * sum1) * w1 * w2;
        // sum2 contains the 1.1 that computeSatNoiseTerms puts on second-frequency signals;
        // dividing by its root takes it out again.
        if (main) rho *= 0.8 / std::sqrt(1.1);
        // Only GPS L2P is treated as correlated with the first phase; other second signals get a
        // covariance of 0.
        rho *= type2 == SIGNAL_GPS_L2P ? 0.3 : 0.0;
        // Each element combines the flag of one signal of P with that of the other signal of Q.
        // The two elements differ when the flags do, which is why addPairBlockNoise reads both for
        // kind B.
        matrixAt(N, 2, 3) = static_cast<float>(rho * unfixedFactor(c.scale, fixedP[0], fixedQ[1]));
        matrixAt(N, 3, 2) = static_cast<float>(rho * unfixedFactor(c.scale, fixedP[1], fixedQ[0]));
    }
}

// Noise block of one satellite in LIGHT mode. It sums base and rover closed forms, thermal
// variances and age terms, and uses QA values to raise the rover part. The cross and fixed
// arguments have no effect, so the reference block is computed like any other.
void lightMeasurementNoise(const Rtk2NoiseContext& c, const Rtk2SignalPair& p, bool, const std::uint8_t*,
                           const std::uint8_t*, KelMatrix* N) {
    matrixZero(N);
    if (p.meas1 == nullptr) return;
    const PosFilterState& pf = *c.pf;
    const RtkState& s = *c.state;
    const double e1 = ambElevationDeg(s, p.constellation, p.svid, false);
    const double e2 = ambElevationDeg(s, p.constellation, p.svid, true);
    const double w1 = wavelengthOf(pf, p.meas1);
    const double w2 = wavelengthOf(pf, p.meas2);
    const auto m = [](double e) {
        const double sigma = phaseSigmaAt(e);
        return sigma * sigma * 1.5e-6;
    };
    const int type2 = p.meas2 != nullptr ? p.meas2->sigType : -1;
    const int baseType2 = p.meas2 != nullptr ? baseSignalType(pf, *p.meas2) : -1;
    const Thermal tr = thermal(*c.qa, 0, p.svid, p.meas1->sigType, type2);
    const Thermal tb = thermal(*c.qa, 1, p.svid, baseSignalType(pf, *p.meas1), baseType2);
    double q1 = 0.0, q2 = 0.0;
    QAFilter_getNoiseVariances(*c.qa, 0, p.svid, p.meas1->sigType, type2, &q1, &q2);
    q1 = orZero(q1);
    q2 = orZero(q2);
    // Applied once whatever the fixed flags say: scale 4 halves the closed-form and QA phase
    // terms. Thermal and age terms are not scaled.
    const double sc = c.scale == 0.0f ? 1.0 : 1.0 / std::sqrt(static_cast<double>(c.scale));
    const double v = ionoVarianceByAge(p.svid, c.age);
    double a1 = 0.0, a2 = 0.0;
    float span = 0.0f;
    if (stationRecordSpan(pf, c.filterIdx, &span)) {
        float f = 0.0f;
        getDiffCorrAgeVariance(w1, span, &f);
        a1 = f;
        getDiffCorrAgeVariance(w2, span, &f);
        a2 = f;
    }
    // An end without a thermal code variance takes the closed form (age 0).
    const FilterMeas& m1 = *p.meas1;
    const auto codeOf = [&](double thermalVar, int slot, int eph, int sig) {
        // A known thermal variance replaces the closed form completely; the two are not added.
        if (thermalVar >= kKnownAbove) return thermalVar;
        return computeSatNoiseTerms(pf, c.filterIdx, slot, eph, sig, c.baseline, 0.0).code;
    };
    const double codeBase =
        m1.rxIdx2 != kFilterMeasNone ? codeOf(tb.codeF, m1.satFilterSlot2, m1.ephSlot2, m1.sigIdx2) : 0.0;
    const double codeRover = codeOf(tr.codeF, m1.satFilterSlot, m1.ephSlot, m1.sigIdx);
    matrixAt(N, 0, 0) = static_cast<float>(codeBase + codeRover);
    matrixAt(N, 2, 2) = static_cast<float>(m(e2) * w1 * w1 * sc + orZero(tb.phaseF) + v + a1 +
                                           std::max(q1, m(e1) * w1 * w1) * sc + orZero(tr.phaseF));
    if (p.meas2 == nullptr) return;
    const double floor2 = m(e1) * w2 * w2;
    // Takes the second signal's QA variance if it exceeds the closed form, else the first signal's
    // if that does, else the closed form. With a floor of 2, q2 = 1 and q1 = 5 the result is 5.
    const double r2 = q2 > floor2 ? q2 : (q1 > floor2 ? q1 : floor2);
    matrixAt(N, 3, 3) =
        static_cast<float>(m(e2) * w2 * w2 * sc + orZero(tb.phaseG) + v + a2 + r2 * sc + orZero(tr.phaseG));
    // Holds what both signals share: the ionosphere age variance, the thermal covariances, and the
    // station age terms, taken as fully correlated through the product of their roots.
    const float cov =
        static_cast<float>(v + orZero(tb.covG) + std::sqrt(a1) * std::sqrt(a2) + orZero(tr.covG));
    matrixAt(N, 2, 3) = cov;
    matrixAt(N, 3, 2) = cov;
}

// ---------------------------------------------------------------------------
// Assembly

int collectSignalPairs(const PosFilterState& pf, int filterIdx, const RtkState& s, int band1, int band2,
                       bool fromMeasurements, bool withOccluded, Rtk2SignalPair* pairs, int* refPair) {
    // Fills pairs with at most maxSatsPerGroup entries, one per satellite, and returns their
    // number. The list comes either from the used measurements, optionally followed by occluded
    // satellites, or from the state keys. *refPair receives the position of band1's reference
    // satellite, or kNoPair if it is not in the list.
    int n = 0;
    const int room = s.maxSatsPerGroup;
    const std::uint8_t refSvid =
        band1 >= 0 && band1 < kRtkCarrierBands ? s.refSat[band1].svid : kFilterMeasNone;
    GenericStateKey keys[kGenericStateMaxStates];
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    const int count = genericStateCollectKeys(&s.genState, &it, nullptr, keys);
    const auto secondKey = [&](std::uint8_t svid) -> int {
        for (int k = 0; k < count; ++k)
            if (keys[k].svid == svid && bandOf(keys[k].signal) == band2) return keys[k].signal;
        return kFilterMeasNone;
    };
    FilterMeas* head =
        filterIdx >= 0 && filterIdx < kPosFilterFilterCount ? pf.filterData[filterIdx].measHead : nullptr;
    if (fromMeasurements) {
        for (const FilterMeas* m = head; m != nullptr && n < room; m = m->next) {
            if (!measUsed(*m) || bandOf(m->sigType) != band1) continue;
            // The first used measurement of a satellite in band1 wins; further ones are passed
            // over.
            if (findPair(pairs, n, m->svid) >= 0) continue;
            Rtk2SignalPair& p = pairs[n++];
            p = Rtk2SignalPair{
                m->constellation, m->svid, static_cast<std::uint8_t>(m->sigType), kFilterMeasNone, 0, 0, m,
                nullptr};
            for (const FilterMeas* o = head; o != nullptr; o = o->next)
                if (o->svid == m->svid && measUsed(*o) && bandOf(o->sigType) == band2) {
                    p.signal2 = static_cast<std::uint8_t>(o->sigType);
                    p.meas2 = o;
                    break;
                }
            p.fixed1 = fixedFlagOf(s, p.constellation, p.svid, p.signal1);
            p.fixed2 = fixedFlagOf(s, p.constellation, p.svid, p.signal2);
        }
        if (withOccluded) {
            for (int k = 0; k < count && n < room; ++k) {
                const GenericStateKey& key = keys[k];
                if (bandOf(key.signal) != band1) continue;
                const RtkStateSlot* slot = rtkStateFindSlot(s, key.constellation, key.svid, key.signal);
                if (slot == nullptr || slot->occluded == 0 || findPair(pairs, n, key.svid) >= 0) continue;
                // A satellite whose measurement of this signal is still in the filter's set is not
                // added as occluded, even if that measurement is unused.
                if (rtk2ToolsFindMeas(head, key.svid, key.signal) != nullptr) continue;
                Rtk2SignalPair& p = pairs[n++];
                p = pairFromKeys(key.constellation, key.svid, key.signal,
                                 static_cast<std::uint8_t>(secondKey(key.svid)));
                p.fixed1 = fixedFlagOf(s, p.constellation, p.svid, p.signal1);
                p.fixed2 = fixedFlagOf(s, p.constellation, p.svid, p.signal2);
            }
        }
    } else {
        for (int k = 0; k < count && n < room; ++k) {
            const GenericStateKey& key = keys[k];
            if (bandOf(key.signal) != band1 || findPair(pairs, n, key.svid) >= 0) continue;
            const RtkStateSlot* slot = rtkStateFindSlot(s, key.constellation, key.svid, key.signal);
            if (slot != nullptr && slot->occluded != 0 && !withOccluded) continue;
            pairs[n++] = pairFromKeys(key.constellation, key.svid, key.signal,
                                      static_cast<std::uint8_t>(secondKey(key.svid)));
        }
    }
    const int r = refSvid == kFilterMeasNone ? -1 : findPair(pairs, n, refSvid);
    *refPair = r < 0 ? kNoPair : r;
    return n;
}

// Adds the reference satellite's block to the places where satellites p and q meet. It writes both
// triangles itself, so a caller must pass each combination of p and q once. With p equal to q the
// mirrored writes are left out, as they would count twice. Elements between kind A and kind B are
// not written.
void addPairBlockNoise(KelMatrix* out, const KelMatrix* M, const int p[4], const int q[4], bool samePair) {
    const auto add = [&](int r, int c, float v) {
        if (r >= 0 && c >= 0) addElement(out, r, c, v);
    };
    // Index arrays: A1, A2, B1, B2; block: kind A at 0/1, kind B at 2/3.
    for (int o : {0, 2}) {
        const int x1p = p[o], x2p = p[o + 1], x1q = q[o], x2q = q[o + 1];
        add(x1p, x1q, at(M, o, o));
        if (x1p != x1q) add(x1q, x1p, at(M, o, o));
        add(x2p, x2q, at(M, o + 1, o + 1));
        if (x2p != x2q) add(x2q, x2p, at(M, o + 1, o + 1));
        const float c01 = at(M, o, o + 1);
        if (o == 0) {
            add(x1p, x2q, c01);
            add(x2p, x1q, c01);
            if (!samePair) {
                add(x1q, x2p, c01);
                add(x2q, x1p, c01);
            }
        } else {
            const float c10 = at(M, o + 1, o);
            add(x1p, x2q, c01);
            add(x2q, x1p, c01);
            if (!samePair) {
                add(x2p, x1q, c10);
                add(x1q, x2p, c10);
            }
        }
    }
}

// Assembles the double-difference noise of one constellation's band pair. A satellite's own noise
// goes on its diagonal block, and the reference satellite's noise is added to each combination of
// two satellites, since all of them are differenced against it. Works on top of what out already
// holds.
void buildBandPairNoise(const Rtk2NoiseContext& ctx, int band1, int band2, bool fromMeasurements,
                        bool withOccluded, Rtk2PairNoiseFn noise, Rtk2NoiseIndexFn indexA,
                        Rtk2NoiseIndexFn indexB, KelMatrix* out) {
    const RtkState& s = *ctx.state;
    const int room = s.maxSatsPerGroup;
    if (room <= 0) return;
    // Arena blocks are 4-byte aligned: room for aligning the records.
    ArenaBlockHolder pairBlock(static_cast<std::uint32_t>(room) * sizeof(Rtk2SignalPair) +
                               alignof(Rtk2SignalPair));
    ArenaBlockHolder blocks(2 * 16 * sizeof(float));
    if (!pairBlock || !blocks) {
        KEL_ASSERT(s_dbg, false, "out of memory");
        return;
    }
    void* raw = pairBlock.get();
    // Must equal the size requested above, because std::align checks the room left against it.
    std::size_t space = static_cast<std::size_t>(room) * sizeof(Rtk2SignalPair) + alignof(Rtk2SignalPair);
    auto* pairs =
        static_cast<Rtk2SignalPair*>(std::align(alignof(Rtk2SignalPair), sizeof(Rtk2SignalPair), raw, space));
    float* data = static_cast<float*>(blocks.get());
    KelMatrix N{}, M{};
    matrixInit(&N, kMatrixGeneral, 4, 4, data);
    matrixInit(&M, kMatrixGeneral, 4, 4, data + 16);
    int ref = kNoPair;
    const int n = collectSignalPairs(*ctx.pf, ctx.filterIdx, s, band1, band2, fromMeasurements, withOccluded,
                                     pairs, &ref);
    for (int p = 0; p < n; ++p) {
        // The reference satellite has no row of its own; its noise enters through the blocks added
        // below.
        if (p == ref) continue;
        const Rtk2SignalPair& pp = pairs[p];
        int ip[4];
        indicesOf(s, pp, indexA, indexB, ip);
        const std::uint8_t fp[2] = {pp.fixed1, pp.fixed2};
        noise(ctx, pp, false, fp, fp, &N);
        for (int kind = 0; kind < 2; ++kind) {
            const int o = 2 * kind;
            const int x1 = ip[o], x2 = ip[o + 1];
            // Ends this kind alone; the other kind may still have rows. The second signal is
            // written only together with the first.
            if (x1 < 0) continue;
            addElement(out, x1, x1, at(&N, o, o));
            if (x2 < 0) continue;
            addElement(out, x2, x2, at(&N, o + 1, o + 1));
            addElement(out, x1, x2, at(&N, o, o + 1));
            addElement(out, x2, x1, at(&N, o, o + 1));
        }
        // Without a reference satellite just the satellites' own blocks remain.
        if (ref == kNoPair) continue;
        // Starts at p so that each combination occurs once. With three satellites and the
        // reference at 1, the calls are (0,0), (0,2) and (2,2).
        for (int q = p; q < n; ++q) {
            if (q == ref) continue;
            const Rtk2SignalPair& qq = pairs[q];
            int iq[4];
            indicesOf(s, qq, indexA, indexB, iq);
            const std::uint8_t fq[2] = {qq.fixed1, qq.fixed2};
            // Evaluated again for each combination because the fixed flags of p and q can change
            // the reference block.
            noise(ctx, pairs[ref], true, fp, fq, &M);
            addPairBlockNoise(out, &M, ip, iq, p == q);
        }
    }
}

// Shared entry of the noise builders below: the noise function supplies the 4 x 4 block of a
// satellite, the index functions say where its rows go. Clearing out comes first since the rest
// only adds. Each band pair has its own reference satellite, so no covariance arises between
// constellations.
void buildPairNoise(const Rtk2NoiseContext& ctx, bool fromMeasurements, bool withOccluded,
                    Rtk2PairNoiseFn noise, Rtk2NoiseIndexFn indexA, Rtk2NoiseIndexFn indexB, KelMatrix* out) {
    matrixZero(out);
    const RtkState& s = *ctx.state;
    buildBandPairNoise(ctx, 0, 1, fromMeasurements, withOccluded, noise, indexA, indexB, out);
    if (s.nrSatsGLO > 0)
        buildBandPairNoise(ctx, 2, 3, fromMeasurements, withOccluded, noise, indexA, indexB, out);
    if (s.nrSatsBDS > 0)
        buildBandPairNoise(ctx, 6, 7, fromMeasurements, withOccluded, noise, indexA, indexB, out);
    if (s.nrSatsGAL > 0)
        buildBandPairNoise(ctx, 4, 5, fromMeasurements, withOccluded, noise, indexA, indexB, out);
}

void computeAmbiguityInitNoise(const RtkState& s, const PosFilterState& pf, int filterIdx, KelMatrix* out) {
    const Rtk2NoiseContext ctx = contextOf(s, pf, nullptr, nullptr, filterIdx, 0.0, 0.0, 0.0f);
    buildPairNoise(ctx, true, true, ambiguityInitNoise, noIndex, ambBlockIndex, out);
}

void computeLightSatInitNoise(const RtkState& s, const PosFilterState& pf, const QAFilterState& qa,
                              int filterIdx, KelMatrix* out) {
    // In other modes out is left as it was, not cleared.
    if (s.rtk2Mode != kRtkModeLight) return;
    const Rtk2NoiseContext ctx = contextOf(s, pf, &qa, nullptr, filterIdx, noiseBaseline(s), 0.0, 0.0f);
    buildPairNoise(ctx, true, true, lightInitNoise, lightCodeIndex, lightIonoIndex, out);
}

void computeLightSatProcessNoise(const RtkState& s, const PosFilterState& pf, const QAFilterState& qa,
                                 int filterIdx, float dt, KelMatrix* out) {
    if (out == nullptr || s.rtk2Mode != kRtkModeLight) return;
    // The last argument, scale in the other contexts, carries the time step dt here;
    // lightProcessNoise reads it as such.
    const Rtk2NoiseContext ctx = contextOf(s, pf, &qa, nullptr, filterIdx, noiseBaseline(s), 0.0, dt);
    // Goes through the states and not the measurements, with occluded satellites included, because
    // these states decay in time whether or not they are observed in this epoch.
    buildPairNoise(ctx, false, true, lightProcessNoise, lightCodeIndex, lightIonoIndex, out);
}

void computeMeasurementNoise(const RtkState& s, const PosFilterState& pf, const QAFilterState& qa,
                             int filterIdx, const PosFilterConfig& config, double age, float scale,
                             KelMatrix* out) {
    const bool g2 = s.rtk2Mode != kRtkModeLight;
    // Outside LIGHT mode a scale above 1.01 is dropped: 1.02 becomes 1, while 1.005 is kept.
    // Unfixed signals thus do not gain noticeable weight from a large scale.
    const float sc = g2 && scale > kMaxG2Scale ? 1.0f : scale;
    const Rtk2NoiseContext ctx = contextOf(s, pf, &qa, &config, filterIdx, noiseBaseline(s), age, sc);
    // Occluded satellites are left out, as they have no measurement to weight.
    buildPairNoise(ctx, true, false, g2 ? g2MeasurementNoise : lightMeasurementNoise, codeRowIndex,
                   phaseRowIndex, out);
}

// ---------------------------------------------------------------------------
// Index functions

int noIndex(const RtkState&, const GenericStateKey&) { return -1; }

// Row within the ambiguity block, which starts at state startAmb2. A missing ambiguity stays -1,
// so the assembly skips it.
int ambBlockIndex(const RtkState& s, const GenericStateKey& k) {
    const int a = rtkStateGetAmbIndex(s, k.constellation, k.svid, k.signal);
    return a < 0 ? -1 : a - s.startAmb2;
}

// Row relative to startSel1. Second-frequency signals have no code state and give -1, as does a
// filter without this block (startSel1 negative).
int lightCodeIndex(const RtkState& s, const GenericStateKey& k) {
    if (!isFirstFrequency(k.signal) || s.startSel1 < 0) return -1;
    const int c = rtkStateGetCodeIndex(s, k.constellation, k.svid, k.signal);
    return c < 0 ? -1 : c - s.startSel1;
}

// There is one ionosphere state per satellite, so just its first-frequency signal maps to it;
// otherwise both signals would add noise to the same row.
int lightIonoIndex(const RtkState& s, const GenericStateKey& k) {
    if (!isFirstFrequency(k.signal) || s.startSel1 < 0) return -1;
    const int i = rtkStateGetIonoIndex(s, k.constellation, k.svid);
    return i < 0 ? -1 : i - s.startSel1;
}

// Row in the measurement vector, not in the state vector, unlike the three index functions above.
int codeRowIndex(const RtkState& s, const GenericStateKey& k) {
    return rtkStateGetAmbVecIndex1(s, k.constellation, k.svid, k.signal);
}

int phaseRowIndex(const RtkState& s, const GenericStateKey& k) {
    return rtkStateGetAmbVecIndex2(s, k.constellation, k.svid, k.signal);
}

// Overwrites where addElement accumulates, and takes the storage order from the argument instead
// of the matrix. Negative or too large indices are ignored, so states that do not exist need no
// check by the caller.
void setNoiseMatrixElement(KelMatrix* m, int row, int col, float value, bool transposed) {
    if (m == nullptr || row < 0 || col < 0) return;
    const int i = transposed ? col : row;
    const int j = transposed ? row : col;
    if (i >= m->rows || j >= m->cols) return;
    matrixAt(m, i, j) = value;
}
