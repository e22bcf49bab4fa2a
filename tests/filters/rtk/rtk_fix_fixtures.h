// Fixtures of the RTK2 fixing and reference-satellite tests: a converged
// float filter written by the test. GPS satellites seen by the simulator
// (tests/filters/sim) from the fixture's rover give line-of-sight vectors at
// k epochs; a double-difference model with known integers (L1 C/A and L2C
// carrier and code rows, the position corrections and the ambiguities of the
// satellites other than the reference, and in LIGHT mode their code and
// ionosphere states) is accumulated densely in double from those vectors, its
// covariance P is stored as the filter's float U and D and the truth plus a
// seeded error of covariance P as its values; the skip arrays are rebuilt.
// Header only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/qbn/meas_epoch.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "tests/filters/rtk/rtk_test_fixtures.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/ils_reference.h"

namespace kel::test {

// IS-GPS-200 3.3.1.1 carrier frequencies.
inline constexpr double kFixSpeedOfLight = 299792458.0;  // m/s
inline constexpr double kFixL1Wavelength = kFixSpeedOfLight / 1575.42e6;
inline constexpr double kFixL2Wavelength = kFixSpeedOfLight / 1227.60e6;
// (f1 / f2)^2: the L2 ionosphere delay in L1 units.
inline constexpr double kFixL2IonoFactor = (1575.42 / 1227.60) * (1575.42 / 1227.60);

inline constexpr std::uint8_t kFixL1 = SIGNAL_GPS_L1CA;
inline constexpr std::uint8_t kFixL2 = SIGNAL_GPS_L2C;

// Double-difference integers (cycles) of the satellites after the reference,
// in order of decreasing elevation: {N1, N2}.
inline constexpr int kFixIntegers[][2] = {{3, -2}, {-1, 4}, {2, 2},   {-4, 1},
                                          {1, -3}, {5, 0},  {-2, -5}, {0, 3}};

struct FixSat {
    std::uint8_t svid = 0;
    double elevation = 0.0;                  // rad, first epoch
    std::vector<std::array<double, 3>> los;  // unit rover -> satellite, ECEF, per epoch
    int n1 = 0;                              // DD integers against the reference (0 for it)
    int n2 = 0;
};

// GPS satellites seen above 15 degrees from kRtkRoverXyz at every one of
// `epochs` epochs `interval` s apart (2015-10-07 from 01:00 GPS time),
// highest first, at most `count`. The first is the reference (integers 0).
inline std::vector<FixSat> simulatedFixGeometry(int count, int epochs, double interval) {
    SimConfig config;
    config.week = 1865;
    config.firstTow = 262800.0;
    config.interval = interval;
    config.count = epochs;
    config.elevationMaskDeg = 15.0;
    config.rover.present = true;
    std::memcpy(config.rover.xyz, kRtkRoverXyz, sizeof config.rover.xyz);
    GnssSimulator sim(config);
    EXPECT_TRUE(sim.ok());
    auto record = std::make_unique<MeasEpochRecord>();
    std::vector<SimTruth> truths(static_cast<std::size_t>(epochs));
    for (int k = 0; k < epochs; ++k)
        sim.epoch(k, record.get(), nullptr, &truths[static_cast<std::size_t>(k)]);
    std::vector<FixSat> sats;
    for (const SimSatTruth& t : truths[0].rover.sats[0]) {
        FixSat f;
        f.svid = t.svid;
        f.elevation = t.elevation;
        for (const SimTruth& truth : truths) {
            const SimSatTruth* match = nullptr;
            for (const SimSatTruth& u : truth.rover.sats[0])
                if (u.svid == t.svid) match = &u;
            if (match == nullptr) break;
            std::array<double, 3> e{};
            double r = 0.0;
            for (int i = 0; i < 3; ++i) {
                e[static_cast<std::size_t>(i)] = match->position[i] - truth.rover.position[0][i];
                r += e[static_cast<std::size_t>(i)] * e[static_cast<std::size_t>(i)];
            }
            for (double& v : e) v /= std::sqrt(r);
            f.los.push_back(e);
        }
        if (static_cast<int>(f.los.size()) == epochs) sats.push_back(f);
    }
    std::sort(sats.begin(), sats.end(),
              [](const FixSat& a, const FixSat& b) { return a.elevation > b.elevation; });
    if (static_cast<int>(sats.size()) > count) sats.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 1; i < sats.size(); ++i) {
        sats[i].n1 = kFixIntegers[(i - 1) % std::size(kFixIntegers)][0];
        sats[i].n2 = kFixIntegers[(i - 1) % std::size(kFixIntegers)][1];
    }
    return sats;
}

struct FixSpec {
    int satellites = 7;
    int epochs = 10;
    double interval = 60.0;   // s
    double errorScale = 0.3;  // value error = errorScale * (a draw of covariance P)
    std::uint64_t seed = 7;
    double carrierSigma = 0.005;  // m, double difference
    double codeSigma = 0.3;       // m
    double ionoSigma = 0.005;     // m, a-priori DD ionosphere (LIGHT)
};

// RtkStateFixture over an arena of the filters' size, with a position-filter
// state whose measurement list the fixing and reference choice read.
class RtkFixFixture : public RtkStateFixture {
public:
    RtkFixFixture() : pf_(std::make_unique<PosFilterState>()) { arenaBuffer_.resize(kPosFilterArenaBytes); }

    static int filterOf(std::int32_t mode) { return mode == kRtkModeLight ? 3 : 6; }

    // The satellites in the registry (L1 C/A and L2C), the first the
    // reference of bands 0 and 1, their measurement list in pf_ (L1 then L2
    // per satellite, satellite-data slot = position in sats, elevations set)
    // and satElevation; nothing fixed.
    RtkState& registered(std::int32_t mode, const std::vector<FixSat>& sats) {
        RtkState& s = state(mode);
        sats_ = sats;
        std::memset(s.ambFixedFlag, 0, static_cast<std::size_t>(s.nrAmb2 + s.nrPairStates));
        startList(mode);
        for (const FixSat& f : sats)
            addSatellite(s, CONSTELLATION_GPS, f.svid, kFixL1, kFixL2, f.elevation, 0);
        s.refSat[0] = {sats[0].svid, kFixL1, 0};
        s.refSat[1] = {sats[0].svid, kFixL2, 0};
        return s;
    }

    // s again without satellites, references, fixes or band fix states, and
    // an empty measurement list (states are reused inside loops: a LIGHT
    // state takes an eighth of the arena).
    void reuse(RtkState& s) {
        genericStateReset(&s.genState);
        for (RtkRefSat& r : s.refSat) r = {kRtkNone, kRtkNone, 0};
        std::memset(s.ambFixedFlag, 0, static_cast<std::size_t>(s.nrAmb2 + s.nrPairStates));
        for (std::int32_t& b : s.bandFixState) b = 0;
        s.nrSavedWideLanes = 0;
        rtkStateRebuildSkips(s);
        startList(s.rtk2Mode);
    }

    // An empty measurement list for the filter of mode.
    void startList(std::int32_t mode) {
        list_ = std::make_unique<MeasListBuilder>(pf_->filterData[filterOf(mode)]);
        nextSatSlot_ = 0;
    }
    // A satellite with one or two signals (signal2 0xFF: one) in the registry
    // and, in this order, its measurements at the end of the list, on the
    // next satellite-data slot with the elevation (rad) and GLONASS
    // frequency code given; satElevation too.
    void addSatellite(RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal1,
                      std::uint8_t signal2, double elevation, std::uint8_t freqCode) {
        const int slot = nextSatSlot_++;
        for (std::uint8_t sig : {signal1, signal2}) {
            if (sig == kRtkNone) continue;
            EXPECT_TRUE(genericStateAdd(&s.genState, constellation, svid, sig));
            FilterMeas& node = list_->add(svid, sig);
            node.satFilterSlot = static_cast<std::uint8_t>(slot);
            node.ephSlot = 0;
            node.gloFreqCode = freqCode;
        }
        pf_->satFilterData[slot].geometry[0].elevation = elevation;
        s.satElevation[genericStateGetSatIndex(&s.genState, constellation, svid)] = elevation;
        genericStateSortActive(&s.genState);
    }

    // registered() plus the converged float filter of spec.
    RtkState& floatFilter(std::int32_t mode, const FixSpec& spec) {
        const std::vector<FixSat> sats = simulatedFixGeometry(spec.satellites, spec.epochs, spec.interval);
        EXPECT_EQ(static_cast<int>(sats.size()), spec.satellites);
        RtkState& s = registered(mode, sats);
        writeFloatFilter(s, spec);
        return s;
    }

    // Filter indices of satellite i's states (-1 none).
    int ambState(const RtkState& s, std::size_t i, std::uint8_t sig) const {
        return rtkStateGetAmbIndex(s, CONSTELLATION_GPS, sats_[i].svid, sig);
    }
    int n1(const RtkState& s, std::size_t i) const { return ambState(s, i, kFixL1) - s.startAmb2; }
    int n2(const RtkState& s, std::size_t i) const { return ambState(s, i, kFixL2) - s.startAmb2; }
    int wl(const RtkState& s, std::size_t i) const {
        return rtkStateGetPairIndex(s, CONSTELLATION_GPS, sats_[i].svid, kFixL1, kFixL2);
    }
    int ionoState(const RtkState& s, std::size_t i) const {
        return s.rtk2Mode == kRtkModeLight ? rtkStateGetIonoIndex(s, CONSTELLATION_GPS, sats_[i].svid) : -1;
    }
    int codeState(const RtkState& s, std::size_t i, std::uint8_t sig) const {
        return s.rtk2Mode == kRtkModeLight ? rtkStateGetCodeIndex(s, CONSTELLATION_GPS, sats_[i].svid, sig)
                                           : -1;
    }

    // Covariance of the filter's float U and D in double (deficient and
    // reduced states give 0 rows).
    static Dense filterCovariance(const RtkState& s) {
        const int n = s.nrStates;
        std::vector<int> used;
        std::vector<double> d(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i)
            if (std::isfinite(s.dqBuf[i])) {
                used.push_back(i);
                d[static_cast<std::size_t>(i)] = s.dqBuf[i];
            }
        const auto at = [&s](int i, int k) {
            return i == k ? 1.0 : static_cast<double>(Kel::Nav::matrixAt(&s.estimate.UQ, i, k));
        };
        return udCovariance(n, at, d, used);
    }
    static std::vector<double> filterValues(const RtkState& s) {
        return std::vector<double>(s.valueBuf, s.valueBuf + s.nrStates);
    }

    std::unique_ptr<PosFilterState> pf_;
    std::unique_ptr<MeasListBuilder> list_;
    int nextSatSlot_ = 0;
    std::vector<FixSat> sats_;
    std::vector<double> truth_;  // per filter state: the simulated value (0 unless an ambiguity)
    std::vector<int> used_;      // states of the dense model, ascending

private:
    void writeFloatFilter(RtkState& s, const FixSpec& spec) {
        const int n = s.nrStates;
        // States of the model.
        std::vector<int> index(static_cast<std::size_t>(n), -1);
        std::vector<double> prior;
        used_.clear();
        const auto use = [&](int state, double variance) {
            if (state < 0 || index[static_cast<std::size_t>(state)] >= 0) return;
            index[static_cast<std::size_t>(state)] = 0;
            used_.push_back(state);
            prior.push_back(variance);
        };
        for (int k = 0; k < 3; ++k) use(s.posIdx[k], kRtkPosVariance);
        for (int k = 0; k < 3; ++k) use(s.velIdx[k], kRtkVelVariance);
        for (int k = 0; k < s.nrFEBStates; ++k) use(s.startFEB + k, kRtkFebVariance);
        for (std::size_t i = 1; i < sats_.size(); ++i) {
            use(ambState(s, i, kFixL1), 1e4);
            use(ambState(s, i, kFixL2), 1e4);
            use(ionoState(s, i), spec.ionoSigma * spec.ionoSigma);
            use(codeState(s, i, kFixL1), 1.0);
            use(codeState(s, i, kFixL2), 1.0);
        }
        // Ascending order, as the UD factor of the filter holds them.
        std::vector<std::size_t> order(used_.size());
        for (std::size_t a = 0; a < order.size(); ++a) order[a] = a;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return used_[a] < used_[b]; });
        std::vector<int> sortedUsed;
        std::vector<double> sortedPrior;
        for (std::size_t a : order) {
            sortedUsed.push_back(used_[a]);
            sortedPrior.push_back(prior[a]);
        }
        used_ = sortedUsed;
        const int m = static_cast<int>(used_.size());
        for (int a = 0; a < m; ++a) index[static_cast<std::size_t>(used_[static_cast<std::size_t>(a)])] = a;

        // Information of the prior and of k epochs of DD rows.
        Dense info = denseZeros(m, m);
        for (int a = 0; a < m; ++a) info[a][a] = 1.0 / sortedPrior[static_cast<std::size_t>(a)];
        const auto addRow = [&](const std::vector<std::pair<int, double>>& row, double sigma) {
            for (const auto& [i, hi] : row) {
                if (i < 0) continue;
                for (const auto& [j, hj] : row) {
                    if (j < 0) continue;
                    info[index[static_cast<std::size_t>(i)]][index[static_cast<std::size_t>(j)]] +=
                        hi * hj / (sigma * sigma);
                }
            }
        };
        const std::size_t epochs = sats_[0].los.size();
        for (std::size_t e = 0; e < epochs; ++e)
            for (std::size_t i = 1; i < sats_.size(); ++i) {
                // d(DD range)/d(rover position) = -(e_s - e_ref).
                std::vector<std::pair<int, double>> geometry;
                for (int k = 0; k < 3; ++k)
                    geometry.push_back({s.posIdx[k], -(sats_[i].los[e][static_cast<std::size_t>(k)] -
                                                       sats_[0].los[e][static_cast<std::size_t>(k)])});
                const int iono = ionoState(s, i);
                auto l1 = geometry;
                l1.push_back({ambState(s, i, kFixL1), kFixL1Wavelength});
                l1.push_back({iono, -1.0});
                addRow(l1, spec.carrierSigma);
                auto l2 = geometry;
                l2.push_back({ambState(s, i, kFixL2), kFixL2Wavelength});
                l2.push_back({iono, -kFixL2IonoFactor});
                addRow(l2, spec.carrierSigma);
                auto c1 = geometry;
                c1.push_back({iono, 1.0});
                c1.push_back({codeState(s, i, kFixL1), 1.0});
                addRow(c1, spec.codeSigma);
                auto c2 = geometry;
                c2.push_back({iono, kFixL2IonoFactor});
                c2.push_back({codeState(s, i, kFixL2), 1.0});
                addRow(c2, spec.codeSigma);
            }
        const Dense p = denseInverse(info);

        // Truth plus errorScale * U sqrt(D) w.
        Dense u;
        std::vector<double> d;
        upperUdFactor(p, u, d);
        truth_.assign(static_cast<std::size_t>(n), 0.0);
        for (std::size_t i = 1; i < sats_.size(); ++i) {
            truth_[static_cast<std::size_t>(ambState(s, i, kFixL1))] = sats_[i].n1;
            truth_[static_cast<std::size_t>(ambState(s, i, kFixL2))] = sats_[i].n2;
        }
        std::mt19937_64 rng(spec.seed);
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::vector<double> w(static_cast<std::size_t>(m));
        for (double& v : w) v = gauss(rng) * spec.errorScale;

        std::memset(s.uqBuf, 0, static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * sizeof(float));
        for (int i = 0; i < n; ++i) {
            s.valueBuf[i] = 0.0f;
            s.dqBuf[i] = std::numeric_limits<float>::infinity();
        }
        for (int a = 0; a < m; ++a) {
            const int i = used_[static_cast<std::size_t>(a)];
            double error = 0.0;
            for (int b = a; b < m; ++b) error += u[a][b] * std::sqrt(d[static_cast<std::size_t>(b)]) * w[b];
            s.valueBuf[i] = static_cast<float>(truth_[static_cast<std::size_t>(i)] + error);
            s.dqBuf[i] = static_cast<float>(d[static_cast<std::size_t>(a)]);
            for (int b = a; b < m; ++b)
                Kel::Nav::matrixAt(&s.estimate.UQ, i, used_[static_cast<std::size_t>(b)]) =
                    static_cast<float>(u[a][b]);
        }
        rtkStateRebuildSkips(s);
    }
};

}  // namespace kel::test
