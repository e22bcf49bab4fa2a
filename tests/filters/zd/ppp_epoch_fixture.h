// A crafted PPP epoch of filter 4 for the PPP rover's tests and benchmark:
// satellites with ionosphere-free code and carrier at a fixed range, zero
// broadcast clocks and one precise entry each, added one by one.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/zd/ppp_rover.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"

namespace kel::test {

// Builds by hand the records that one call of the PPP rover reads, so that it can run without a
// simulator or an epoch host. A caller starts from an empty epoch, adds satellites one at a time
// and calls run(), with newEpoch() between repeated runs. Each satellite takes the same index in
// the ephemeris, correction, epoch, signal and measurement arrays, and the records refer to one
// another by pointer or by that index. The fixture owns all of them, and reset() replaces them
// together.
inline constexpr double kPppEpochLambda1 = 299792458.0 / 1575.42e6;
inline constexpr double kPppEpochLambda2 = 299792458.0 / 1227.60e6;
inline constexpr double kPppEpochTime = 1200000000.0;  // after the switch date
inline constexpr double kPppEpochRange = 2.2e7;
// Size of the record vectors, and so the most satellites that may be added between two resets.
inline constexpr int kPppEpochSatellites = 40;

struct PppCraftedEpoch {
    PppCraftedEpoch() { reset(); }

    // An epoch without satellites.
    void reset() {
        // New heap objects replace the old ones, so pointers taken from the fixture before a reset
        // are no longer valid; sol_ and fd_ are set again below.
        state_ = std::make_unique<PosFilterState>();
        output_ = std::make_unique<PosFilterOutput>();
        work_ = std::make_unique<PosFilterWorkArea>();
        diffCorr_ = std::make_unique<DiffCorrContext>();
        config_ = std::make_unique<PosFilterConfig>();
        // The vectors get their full size here and do not grow in addSat, because the epoch keeps
        // the addresses of their elements.
        eph_.assign(kPppEpochSatellites, SatNavGPSEph{});
        gloEph_.assign(kPppEpochSatellites, SatNavGLOEph{});
        entries_.assign(kPppEpochSatellites, RTCMVEntry{});
        rows_ = -1;
        PosFilter_initWorkMatrices(work_.get());
        work_->output = output_.get();
        output_->diffCorr = diffCorr_.get();
        diffCorr_->meanGpsPreciseClock = 0.0f;
        config_->zenithModel = 3;
        sol_ = &output_->solution[4];
        sol_->solType = kSolTypePpp;
        sol_->time = kPppEpochTime;
        sol_->interval = 1.0f;
        sol_->llh[0] = 0.9;
        sol_->llh[1] = 0.1;
        sol_->llh[2] = 100.0;
        sol_->tropoIndex = 9;
        sol_->nrStates = 9;
        for (PosFilterOffsetIndex& o : sol_->stateIndex[0].offsets) o = {0xFF, 0xFFFF};
        fd_ = &state_->filterData[4];
        fd_->solType = kSolTypePpp;
        fd_->rxIdx = 0;
    }

    // Adds GPS satellite svid (or GLONASS from SVID 38 on: frequency number
    // 0, L1 C/A and L2 C/A) with ionosphere-free code kPppEpochRange +
    // codeOffset and carrier kPppEpochRange + phaseOffset (m), a zero
    // broadcast clock, and a precise entry of clock kind `kind` with every
    // value unknown. At the zenith; the line-of-sight azimuth steps 0.7 rad
    // per satellite.
    void addSat(int svid, double codeOffset, double phaseOffset, std::int32_t kind) {
        // The next free slot, used for every array below. nrMeas is raised near the end, so i
        // stays the index of this satellite throughout.
        const int i = fd_->nrMeas;
        const bool glonass = svid >= 38;
        SatNavGPSEph& e = eph_[i];
        e = SatNavGPSEph{};
        e.kind = kListGPSLnav;
        e.SVID = static_cast<std::uint8_t>(svid);
        gloEph_[i] = SatNavGLOEph{};
        const void* ephRecord = glonass ? static_cast<const void*>(&gloEph_[i]) : &e;
        RTCMVEntry& c = entries_[i];
        std::memset(&c, 0, sizeof c);
        c.clockState = kind;
        // After the memset these fields are 0, which would count as a real correction, so the
        // unknown markers have to be written one by one.
        c.clockCorrection = UNKNOWN_VALUE;
        c.clockCorrectionWithIod = UNKNOWN_VALUE;
        c.continuousOffset = UNKNOWN_VALUE;
        c.continuousIod = 0xFFFF;
        c.timeOffset = UNKNOWN_VALUE_F;
        c.secondTime = UNKNOWN_VALUE;
        c.clockTime = kPppEpochTime - 5.0;
        c.codeBiasTime[0] = c.codeBiasTime[1] = UNKNOWN_VALUE;
        c.phaseBiasTime[0] = c.phaseBiasTime[1] = UNKNOWN_VALUE;

        PosFilterSatMeasEpoch& b = state_->measEpoch[0].sat[i];
        b.svid = static_cast<std::uint8_t>(svid);
        b.constellation = glonass ? CONSTELLATION_GLONASS : CONSTELLATION_GPS;
        b.nrEph = 1;
        b.ephSet[0].eph = ephRecord;
        b.ephSet[0].iode = 20;
        b.tropoCorr.valid = 1;
        b.sbasRangeTime = UNKNOWN_VALUE;
        b.pppCorr = &c;

        SatFilterData& s = state_->satFilterData[i];
        s.svid = svid;
        // Code is stored in metres, carrier in cycles: with no offset, L1 gets 2.2e7 / 0.1903,
        // about 1.156e8 cycles. Both frequencies carry the same metres, and the ionosphere-free
        // weights add up to 1, so the combination returns exactly range + offset.
        auto fill = [&](SignalData& sig, int type, double lambda) {
            sig.present = 1;
            sig.usable = 1;
            sig.sigType = type;
            sig.wavelength = lambda;
            sig.wavelength2 = lambda * lambda;
            sig.code.value = kPppEpochRange + codeOffset;
            sig.phase.value = (kPppEpochRange + phaseOffset) / lambda;
            sig.phase.var = 1e-4f;
            sig.doppler.value = 0.0;
            sig.cn0 = 45.0f;
        };
        // The second signal sits in slot 3 for GLONASS but in slot 2 for GPS. The first is in slot
        // 0 for both, which is what sigIdx = 0 below refers to.
        if (glonass) {
            fill(s.sig[0], 8, 299792458.0 / 1602e6);
            fill(s.sig[3], 11, 299792458.0 / 1246e6);
        } else {
            fill(s.sig[0], 0, kPppEpochLambda1);
            fill(s.sig[2], 2, kPppEpochLambda2);
        }
        SatFilterGeometry& g = s.filterGeometry[4];
        g.txTime = kPppEpochTime - 0.07;
        g.range = kPppEpochRange;
        g.sinElevation = 1.0;
        g.elevation = M_PI / 2;
        // The line of sight has unit length for any azimuth (0.36 + 0.64 = 1): satellite 0 gets
        // (0.6, 0, 0.8), satellite 1 about (0.459, 0.387, 0.8). The row counts from 1, with -1 in
        // column 4.
        const double a = 0.7 * i;
        g.row[1] = std::cos(a) * 0.6;
        g.row[2] = std::sin(a) * 0.6;
        g.row[3] = 0.8;
        g.row[4] = -1.0;

        FilterMeas& m = fd_->meas[i];
        m = FilterMeas{};
        m.rxIdx = 0;
        m.satFilterSlot = static_cast<std::uint8_t>(i);
        m.satBlock = static_cast<std::uint8_t>(i);
        m.sigIdx = 0;
        m.srcIdx = 13;
        m.ephSlot = 0;
        m.codeUsed = m.phaseUsed = m.dopplerUsed = 1;
        m.rxIdx2 = 0xFF;
        m.svid = static_cast<std::uint8_t>(svid);
        m.constellation = glonass ? CONSTELLATION_GLONASS : CONSTELLATION_GPS;
        m.sigType = glonass ? 8 : 0;
        if (i > 0) {
            fd_->meas[i - 1].next = &m;
            m.prev = &fd_->meas[i - 1];
        } else {
            fd_->measHead = &m;
        }
        ++fd_->nrMeas;
        ++fd_->usage.nrCode;
        ++fd_->usage.nrPhase;
        ++fd_->usage.nrDoppler;
        ++fd_->usage.nrSats;
        ++fd_->usage.codePerSlot[0];
        ++fd_->usage.phasePerSlot[0];
        ++fd_->usage.dopplerPerSlot[0];
        ++fd_->usage.measPerSlot[0];
        fd_->usage.satsPerConst[0] = fd_->usage.nrSats;
        fd_->usage.codeSatsPerConst[0] = fd_->usage.nrSats;
        state_->measEpoch[0].sat[i].usage[4].state = 2;
        state_->measEpoch[0].sat[i].usage[4].sig[0].state = 2;
        state_->measEpoch[0].sat[i].usage[4].sig[0].count = 1;
        // Links the epoch's signal back to its node in fd_->meas; measIdx in the node holds the
        // same number, so both must change together.
        state_->measEpoch[0].sat[i].usage[4].sig[0].measIdx[0] = static_cast<std::uint16_t>(i);
        m.measIdx = static_cast<std::uint16_t>(i);
        ++state_->measEpoch[0].nrSats;
    }

    // Clears the clock records of the added satellites, as a new epoch does.
    void newEpoch() {
        // Measurements, geometry, precise entries and the filter state stay as they are, so a
        // repeated run sees the same satellites.
        for (int i = 0; i < fd_->nrMeas; ++i)
            for (SatClockCorr& c : state_->measEpoch[0].sat[i].clockCorr) c = SatClockCorr{};
    }

    // Runs the rover on filter 4 and returns its result unchanged. rows_ goes in by address and is
    // set back to -1 by reset(), not between runs.
    std::int32_t run() {
        return PosKF_determineErrorComputeResPPPRover(
            4, 0, nullptr, config_.get(), &work_->aux, fd_, state_->measEpoch, state_->satFilterData,
            state_->corrSource, &sol_->reference, sol_, sol_, work_->design, 0, 0, &rows_, work_->normal,
            work_->rhs, state_.get(), work_.get(), sol_, 0);
    }

    std::unique_ptr<PosFilterState> state_;
    std::unique_ptr<PosFilterOutput> output_;
    std::unique_ptr<PosFilterWorkArea> work_;
    std::unique_ptr<DiffCorrContext> diffCorr_;
    std::unique_ptr<PosFilterConfig> config_;
    std::vector<SatNavGPSEph> eph_;
    std::vector<SatNavGLOEph> gloEph_;
    std::vector<RTCMVEntry> entries_;
    // Not owned: sol_ points into output_ and fd_ into state_.
    PosFilterSolution* sol_ = nullptr;
    FilterData* fd_ = nullptr;
    std::int32_t rows_ = -1;
};

}  // namespace kel::test
