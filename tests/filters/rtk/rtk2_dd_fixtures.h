// Crafted double-difference fixtures of the RTK geometry tests: measurement
// nodes of MAIN DD or AUX1 DD with both ends filled by hand (signal data,
// geometry record, clock and troposphere records, usage records), so the
// single differences are exactly the values a test writes. Header only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/rtk/rtk2_sat_geometry.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/kel_matrix.h"
#include "tests/filters/rtk/rtk_test_fixtures.h"

namespace kel::test {

inline constexpr int kDdBaseSlot0 = 160;  // first base satellite-data slot

// One end of a crafted signal: code (m), carrier (m; stored in cycles) and
// the computed range of its geometry record (m).
struct DdEnd {
    double code;
    double carrierM;
    double range;
};

class RtkDdFixture : public RtkStateFixture {
protected:
    RtkDdFixture()
        : pf_(std::make_unique<PosFilterState>()), aux_(std::make_unique<PosFilterAux>()), config_() {
        arenaBuffer_.resize(kPosFilterArenaBytes);
        config_.zenithModel = 3;  // troposphere off
    }

    // An empty list of filter f over a clean state.
    void startList(int filterIdx) {
        filterIdx_ = filterIdx;
        std::memset(static_cast<void*>(pf_.get()), 0, sizeof(PosFilterState));
        for (PosFilterMeasEpoch& e : pf_->measEpoch) std::memset(e.satIdxBySvid, 0xFF, sizeof e.satIdxBySvid);
        pf_->filterData[filterIdx].rxIdx = 0;
        pf_->filterData[filterIdx].rxIdx2 = 1;
        list_ = std::make_unique<MeasListBuilder>(pf_->filterData[filterIdx]);
        blocks_ = 0;
    }

    // s again with an empty registry and no references (a LIGHT state takes
    // a quarter of the arena, so loops reuse one).
    static void resetRegistry(RtkState& s) {
        Kel::Nav::genericStateReset(&s.genState);
        for (RtkRefSat& r : s.refSat) r = {kRtkNone, kRtkNone, 0};
    }

    // A satellite block at both receivers (returns its block index).
    int addSatellite(std::uint8_t svid, std::uint8_t gloFreqCode = 0) {
        const int b = blocks_++;
        for (int rx = 0; rx < 2; ++rx) {
            PosFilterMeasEpoch& e = pf_->measEpoch[rx];
            e.satIdxBySvid[svid] = static_cast<std::uint8_t>(b);
            e.nrSats = static_cast<std::uint8_t>(blocks_);
            PosFilterSatMeasEpoch& s = e.sat[b];
            s.svid = svid;
            s.gloFreqCode = gloFreqCode;
            s.constellation = rtkStateConstellationOfSvid(svid);
            s.clockCorr[0].valid = 1;
            s.clockCorr[0].sigType = 0;
            s.tropoCorr.valid = 1;
            const int slot = rx == 0 ? b : kDdBaseSlot0 + b;
            s.satFilterSlot[0] = static_cast<std::uint8_t>(slot);
            pf_->satFilterData[slot].svid = svid;
        }
        return b;
    }

    // A signal of a satellite block: the node at the end of the list, the
    // signal data and ranges of both ends, the usage record of the first end,
    // and its states in the registry.
    FilterMeas& addSignal(RtkState& s, int block, std::int32_t sigType, const DdEnd& rover,
                          const DdEnd& base) {
        const std::uint8_t svid = pf_->measEpoch[0].sat[block].svid;
        const std::uint8_t gfc = pf_->measEpoch[0].sat[block].gloFreqCode;
        const int idx = kSigIndexTable[sigType].index;
        FilterMeas& m = list_->add(svid, sigType);
        m.gloFreqCode = gfc;
        m.rxIdx = 0;
        m.satFilterSlot = static_cast<std::uint8_t>(block);
        m.satBlock = static_cast<std::uint8_t>(block);
        m.sigIdx = static_cast<std::uint8_t>(idx);
        m.ephSlot = 0;
        m.rxIdx2 = 1;
        m.satFilterSlot2 = static_cast<std::uint8_t>(kDdBaseSlot0 + block);
        m.satBlock2 = static_cast<std::uint8_t>(block);
        m.sigIdx2 = static_cast<std::uint8_t>(idx);
        m.ephSlot2 = 0;
        m.codeUsed = 1;
        m.phaseUsed = 1;
        const double lambda = GetSignalWavelength(static_cast<SignalType>(sigType), gfc);
        const DdEnd* ends[2] = {&rover, &base};
        const int slots[2] = {m.satFilterSlot, m.satFilterSlot2};
        for (int k = 0; k < 2; ++k) {
            SignalData& d = pf_->satFilterData[slots[k]].sig[idx];
            d.present = 1;
            d.usable = 1;
            d.sigType = sigType;
            d.wavelength = lambda;
            d.code.value = ends[k]->code;
            d.phase.value = ends[k]->carrierM / lambda;
            d.cn0 = 45.0f;
            d.measWord = 0x8000;  // no code correction
            pf_->satFilterData[slots[k]].geometry[0].record[filterIdx_].range = ends[k]->range;
        }
        DA_increaseCounterSignalUsage(&m, &pf_->measEpoch[0].sat[block].usage[filterIdx_],
                                      &pf_->filterData[filterIdx_].usage);
        Kel::Nav::genericStateAdd(&s.genState, m.constellation, svid, static_cast<std::uint8_t>(sigType));
        Kel::Nav::genericStateSortActive(&s.genState);
        return m;
    }

    SignalData& roverSig(const FilterMeas& m) { return pf_->satFilterData[m.satFilterSlot].sig[m.sigIdx]; }
    SignalData& baseSig(const FilterMeas& m) { return pf_->satFilterData[m.satFilterSlot2].sig[m.sigIdx2]; }

    // A nrAmbStates array of NaN (rows not formed).
    std::vector<double> values(const RtkState& s) const {
        return std::vector<double>(static_cast<std::size_t>(s.nrAmbStates),
                                   std::numeric_limits<double>::quiet_NaN());
    }

    // y and mark over vectors of nrAmbStates entries.
    struct Meas {
        std::vector<float> y, mark;
        Rtk2MeasRecord rec{};
        explicit Meas(int n)
            : y(static_cast<std::size_t>(n), -1.0f), mark(static_cast<std::size_t>(n), -1.0f) {
            Kel::Nav::vectorInit(&rec.y, 0, n, y.data());
            Kel::Nav::vectorInit(&rec.mark, 0, n, mark.data());
        }
    };

    std::unique_ptr<PosFilterState> pf_;
    std::unique_ptr<PosFilterAux> aux_;
    PosFilterConfig config_;
    std::unique_ptr<MeasListBuilder> list_;
    int filterIdx_ = 3;
    int blocks_ = 0;
};

}  // namespace kel::test
