// First fix of the epoch host.
#include "engine/driver/first_fix.h"

#include <array>
#include <cmath>
#include <cstring>

#include "engine/filters/common/pos_filter_tables.h"
#include "engine/models/orbit_models.h"
#include "engine/models/sat_clock.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/meas_epoch.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

namespace Kel::Driver {
namespace {

// Computes a single-point position from one epoch of code measurements by least squares, with a
// receiver clock unknown per constellation. computeFirstFix gathers a code and an ephemeris record
// per satellite, then loops: it renumbers the clocks in use, lets iterate solve, and drops the
// satellite with the largest residual beyond the limit while redundancy remains. iterate asks
// satelliteAt for satellite positions at each pass, because they depend on the receiver position,
// and solve for the step. The result is written only on success.
constexpr double kC = kSpeedOfLightMps;
constexpr double kOmegaE = kEarthRotationRateGps;
constexpr double kWeekSeconds = GnssTime::kSecondsPerWeek;
constexpr int kMaxClocks = kOrbitModelConstellations;
// Worst-case size of the system: three coordinates and a clock per constellation. The solver works
// on the leading k by k part.
constexpr int kMaxUnknowns = 3 + kMaxClocks;
constexpr int kMaxIterations = 30;
constexpr double kConverged = 1e-4;       // m, position and clock step
constexpr double kResidualLimit = 100.0;  // m
constexpr double kMinHeight = -10e3;      // m
constexpr double kMaxHeight = 1000e3;     // m

struct CodeMeas {
    std::uint8_t svid;
    Constellation constellation;
    int clock;  // index of the receiver clock unknown
    SignalType type;
    double code;  // m
    // Passed untyped to the orbit and clock models, so it must belong to the constellation that
    // selects them.
    const void* record;
    bool used;
    // Measured minus computed code, m; the outlier test and the rms use it.
    double residual;
};

// The first-frequency code of antenna 0 with the lowest signal index, else
// any present code; false when the satellite has none.
bool pickCode(const SatMeasRecord& sat, SignalType* type, double* code) {
    int best = -1, bestRank = 1 << 20;
    for (int s = 0; s < MEAS_SLOTS_PER_ANTENNA; ++s) {
        const SignalMeasRecord& m = sat.signals[s];
        // The negated comparison also rejects NaN, and the type bound must hold before the tables
        // below are indexed.
        if ((m.flags & MEAS_FLAG_PRESENT) == 0 || !(m.pseudorange > 0.0) || !std::isfinite(m.pseudorange) ||
            m.signalType >= SIGNAL_TYPE_COUNT)
            continue;
        const int freq = kSigToFreqIdxTable[m.signalType];
        const int index = kSigIndexTable[m.signalType].index;
        // Lower wins. First-frequency index 3 ranks 3, while second-frequency index 0 ranks 1000,
        // so another frequency is taken only when the first has no usable code. A type without an
        // index counts as 100.
        const int rank = (freq == 0 ? 0 : 1000) + (index >= 0 ? index : 100);
        if (rank < bestRank) {
            bestRank = rank;
            best = s;
        }
    }
    if (best < 0) return false;
    *type = static_cast<SignalType>(sat.signals[best].signalType);
    *code = sat.signals[best].pseudorange;
    return true;
}

// Broadcast relativistic clock term -2 r.v / c (m) applies to these.
bool relativisticTermApplies(Constellation c) {
    return c == CONSTELLATION_GPS || c == CONSTELLATION_GALILEO || c == CONSTELLATION_BEIDOU ||
           c == CONSTELLATION_QZSS;
}

// Satellite position rotated into the frame of the reception time, and the
// satellite clock (m, with the group delay of the signal subtracted as the
// computed range adds it), for the receiver at `rx`. False when the models
// give nothing.
bool satelliteAt(const CodeMeas& m, double tag, const double rx[3], double pos[3], double* clock) {
    const OrbitModelFunction orbit = orbitModelTable[m.constellation * 2 + kOrbitModelSourceEphemeris];
    const ClockModelFunction clockModel = clockModelTable[m.constellation].ephemeris;
    if (orbit == nullptr || clockModel == nullptr) return false;
    // The satellite clock's reading at transmission, then GPS time.
    const double tSat = tag - m.code / kC;
    double bias = 0.0, drift = 0.0, groupDelay = 0.0;
    clockModel(m.record, m.type, tSat, &bias, &drift, &groupDelay);
    const double tTx = tSat - bias / kC;
    Xyz p, before, after;
    if (!orbit(m.record, tTx, &p)) return false;
    double relativistic = 0.0;
    if (relativisticTermApplies(m.constellation)) {
        // The two positions lie one second apart, so their plain difference is already the
        // velocity in m/s.
        if (!orbit(m.record, tTx - 0.5, &before) || !orbit(m.record, tTx + 0.5, &after)) return false;
        const double v[3] = {after.x - before.x, after.y - before.y, after.z - before.z};
        relativistic = -2.0 * (p.x * v[0] + p.y * v[1] + p.z * v[2]) / kC;
    }
    const double dx[3] = {p.x - rx[0], p.y - rx[1], p.z - rx[2]};
    // The Earth turns while the signal travels: 0.07 s gives about 5.1e-6 rad, which shifts a
    // satellite at 26000 km radius by up to some 130 m.
    const double angle = kOmegaE * std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]) / kC;
    pos[0] = std::cos(angle) * p.x + std::sin(angle) * p.y;
    pos[1] = -std::sin(angle) * p.x + std::cos(angle) * p.y;
    pos[2] = p.z;
    *clock = bias + relativistic - groupDelay;
    return true;
}

// Solves the symmetric system n x = b (size k) by Gaussian elimination with
// partial pivoting; false when singular.
bool solve(std::array<std::array<double, kMaxUnknowns>, kMaxUnknowns> n, std::array<double, kMaxUnknowns> b,
           int k, double* x) {
    // n and b are passed by value, so the elimination can swap and overwrite rows without touching
    // the caller's system.
    for (int c = 0; c < k; ++c) {
        int pivot = c;
        for (int r = c + 1; r < k; ++r)
            if (std::fabs(n[r][c]) > std::fabs(n[pivot][c])) pivot = r;
        // An absolute threshold suits the normal matrix here, whose terms are sums of products of
        // direction cosines and ones, free of units. A clock without measurements leaves a zero
        // column and ends here.
        if (std::fabs(n[pivot][c]) < 1e-9) return false;
        std::swap(n[c], n[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < k; ++r) {
            const double f = n[r][c] / n[c][c];
            for (int j = c; j < k; ++j) n[r][j] -= f * n[c][j];
            b[r] -= f * b[c];
        }
    }
    // Back substitution runs from the last row upwards, as each row needs the unknowns after it.
    for (int r = k - 1; r >= 0; --r) {
        double s = b[r];
        for (int j = r + 1; j < k; ++j) s -= n[r][j] * x[j];
        x[r] = s / n[r][r];
    }
    return true;
}

// Gauss-Newton from the Earth's centre over the used measurements; false
// when it does not converge or the geometry is singular.
bool iterate(CodeMeas* meas, int count, int clocks, double tag, double x[kMaxUnknowns], int* iterations) {
    std::fill(x, x + kMaxUnknowns, 0.0);
    const int k = 3 + clocks;
    for (int it = 1; it <= kMaxIterations; ++it) {
        std::array<std::array<double, kMaxUnknowns>, kMaxUnknowns> n{};
        std::array<double, kMaxUnknowns> b{};
        for (int i = 0; i < count; ++i) {
            CodeMeas& m = meas[i];
            if (!m.used) continue;
            double pos[3], clock = 0.0;
            // A satellite the models cannot place leaves this solve only: meas is the caller's
            // working copy, which is rebuilt for each round.
            if (!satelliteAt(m, tag, x, pos, &clock)) {
                m.used = false;
                continue;
            }
            const double d[3] = {pos[0] - x[0], pos[1] - x[1], pos[2] - x[2]};
            const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            double row[kMaxUnknowns] = {};
            // Derivative of the range by the receiver position: moving towards the satellite
            // shortens it, hence the minus sign.
            for (int j = 0; j < 3; ++j) row[j] = -d[j] / rho;
            row[3 + m.clock] = 1.0;
            m.residual = m.code - (rho + x[3 + m.clock] - clock);
            for (int r = 0; r < k; ++r) {
                b[r] += row[r] * m.residual;
                for (int c = 0; c < k; ++c) n[r][c] += row[r] * row[c];
            }
        }
        double dx[kMaxUnknowns] = {};
        if (!solve(n, b, k, dx)) return false;
        double step = 0.0;
        for (int j = 0; j < k; ++j) {
            x[j] += dx[j];
            step = std::max(step, std::fabs(dx[j]));
        }
        *iterations = it;
        // The residuals above belong to the position before the last step, so they are formed
        // again at the final one for the outlier test.
        if (step < kConverged) {
            // Residuals at the solution.
            for (int i = 0; i < count; ++i) {
                CodeMeas& m = meas[i];
                double pos[3], clock = 0.0;
                if (!m.used || !satelliteAt(m, tag, x, pos, &clock)) continue;
                const double d[3] = {pos[0] - x[0], pos[1] - x[1], pos[2] - x[2]};
                m.residual =
                    m.code - (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + x[3 + m.clock] - clock);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

bool computeFirstFix(const MeasEpochRecord& rover, const SatNavStore* stores, FirstFix* out) {
    if (stores == nullptr || rover.tow == MEAS_TOW_NOT_AVAILABLE || rover.wnc == MEAS_WNC_NOT_AVAILABLE)
        return false;
    const double tag = rover.wnc * kWeekSeconds + rover.tow / 1000.0;
    // Fixed storage: the host's epochs take nothing from the heap.
    std::array<CodeMeas, MEAS_MAX_SATELLITES> meas{};
    // Compacted copy of the measurements still in use, with renumbered clocks; meas keeps the
    // original clock numbers between rounds.
    std::array<CodeMeas, MEAS_MAX_SATELLITES> used{};
    int total = 0;
    int clockOf[kMaxClocks];
    std::fill(clockOf, clockOf + kMaxClocks, -1);
    int clocks = 0;
    for (int i = 0; i < rover.satCount && i < MEAS_MAX_SATELLITES; ++i) {
        const SatMeasRecord& sat = rover.sats[i];
        CodeMeas m{};
        m.svid = sat.svid;
        m.constellation = Svid_getConstellation(sat.svid);
        if (m.constellation >= kOrbitModelConstellations || m.constellation == CONSTELLATION_SBAS) continue;
        if (!pickCode(sat, &m.type, &m.code)) continue;
        std::uint16_t iod = 0xFFFF;
        if (!SatNav_GetBestEphemeris(stores, sat.svid, tag, 0xFFFFFFFFu, &iod, 0, nullptr, &m.record) ||
            m.record == nullptr)
            continue;
        // QZSS keeps GPS time.
        const int system = m.constellation == CONSTELLATION_QZSS ? CONSTELLATION_GPS : m.constellation;
        // Clocks are numbered in order of first appearance. With GPS, Galileo and QZSS satellites
        // in that order the numbers are 0, 1 and 0.
        if (clockOf[system] < 0) clockOf[system] = clocks++;
        m.clock = clockOf[system];
        m.used = true;
        meas[static_cast<std::size_t>(total++)] = m;
    }
    double x[kMaxUnknowns] = {};
    int iterations = 0;
    for (;;) {
        // Unknowns: the position and the clock of each constellation still used.
        int count[kMaxClocks] = {};
        for (int i = 0; i < total; ++i)
            if (meas[i].used) ++count[meas[i].clock];
        int remap[kMaxClocks], active = 0;
        // Closes gaps left by dropped constellations, since an unused clock would make the system
        // singular: counts 5, 0, 2 become clocks 0, -1, 1.
        for (int c = 0; c < clocks; ++c) remap[c] = count[c] > 0 ? active++ : -1;
        int n = 0;
        for (int i = 0; i < total; ++i)
            if (meas[i].used) {
                used[static_cast<std::size_t>(n)] = meas[i];
                used[static_cast<std::size_t>(n++)].clock = remap[meas[i].clock];
            }
        // As many measurements as unknowns are needed: GPS with Galileo has two clocks and so
        // takes at least five satellites.
        if (active == 0 || n < 3 + active) return false;
        if (!iterate(used.data(), n, active, tag, x, &iterations)) return false;
        // Drop the worst residual above the limit while redundancy remains.
        int worst = -1, still = 0;
        for (int j = 0; j < n; ++j) {
            if (!used[j].used) continue;
            ++still;
            if (std::fabs(used[j].residual) > kResidualLimit &&
                (worst < 0 || std::fabs(used[j].residual) > std::fabs(used[worst].residual)))
                worst = j;
        }
        // With only as many measurements as unknowns, dropping another would leave the system
        // underdetermined. Two clocks need five, so a drop takes at least six. The count is taken
        // again here because iterate may have removed some.
        if (worst < 0 || still <= 3 + active) {
            if (still < 3 + active) return false;
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                if (used[j].used) sum += used[j].residual * used[j].residual;
            const Xyz xyz(x[0], x[1], x[2]);
            Llh llh;
            GT_convertXyzToLlh(&xyz, &llh);
            // The iteration starts at the Earth's centre and may settle far from the surface; such
            // a height is refused. The negated form refuses NaN too.
            if (!(llh.z > kMinHeight && llh.z < kMaxHeight)) return false;
            std::memcpy(out->xyz, x, sizeof out->xyz);
            out->llh[0] = llh.x;
            out->llh[1] = llh.y;
            out->llh[2] = llh.z;
            // The first clock still in use; other constellations' clocks are not returned.
            out->clockBias = x[3];
            out->satellites = still;
            out->rms = std::sqrt(sum / still);
            out->iterations = iterations;
            return true;
        }
        // Matched by SVID because used is compacted and its indices differ from those of meas.
        // Each round removes at least one satellite, so the loop ends.
        for (int i = 0; i < total; ++i)
            if (meas[i].svid == used[worst].svid) meas[i].used = false;
    }
}

}  // namespace Kel::Driver
