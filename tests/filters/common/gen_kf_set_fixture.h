// A PosFilterState with GPS blocks in both measurement epochs, and a
// filter's set built through the data administration: the fixture of the
// tests of the shared filter steps.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/filters/common/data_admin.h"
#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"

namespace kel::test {

// A PosFilterState with GPS blocks in both measurement epochs and helpers
// that build a filter's set through the data administration.
class GenKfSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        state_ = std::make_unique<PosFilterState>();
        std::memset(static_cast<void*>(state_.get()), 0, sizeof *state_);
        output_ = std::make_unique<PosFilterOutput>();
        std::memset(static_cast<void*>(output_.get()), 0, sizeof *output_);
        std::memset(static_cast<void*>(&config_), 0, sizeof config_);
        for (PosFilterMeasEpoch& e : state_->measEpoch) {
            e.nrSats = 24;
            for (int b = 0; b < 24; ++b) {
                e.sat[b].constellation = 0;
                e.sat[b].svid = static_cast<std::uint8_t>(b + 1);
            }
        }
    }
    FilterData& fd(int f) { return state_->filterData[f]; }
    void start(int f, int rx = 0) {
        FilterData& d = fd(f);
        d.rxIdx = rx;
        d.solType = 3;
        d.nrMeas = 0;
        std::memset(&d.usage, 0, sizeof d.usage);
        d.measHead = &d.meas[0];
        d.meas[0].prev = nullptr;
        d.meas[0].next = nullptr;
        current_ = &d.meas[0];
        filter_ = f;
    }
    // Adds a code+carrier node of GPS L1 C/A on a block of receiver rx.
    FilterMeas* add(int block, int rx = 0, int rx2 = 0xFF, int block2 = 0xFF) {
        FilterData& d = fd(filter_);
        FilterMeas* n = current_;
        n->next = nullptr;
        n->measIdx = d.nrMeas;
        n->rxIdx = static_cast<std::uint8_t>(rx);
        n->satBlock = static_cast<std::uint8_t>(block);
        n->rxIdx2 = static_cast<std::uint8_t>(rx2);
        n->satBlock2 = static_cast<std::uint8_t>(block2);
        n->sigIdx2 = 0;
        n->sigType = 0;
        n->sigIdx = 0;
        n->svid = static_cast<std::uint8_t>(block + 1);
        n->constellation = 0;
        n->codeUsed = n->phaseUsed = 1;
        n->dopplerUsed = 0;
        EXPECT_TRUE(
            DA_increaseCounterSignalUsage(n, &state_->measEpoch[rx].sat[block].usage[filter_], &d.usage));
        ++d.nrMeas;
        DA_appendMeasurement(&current_);
        return n;
    }
    // A node of a signal type with chosen code and Doppler use.
    FilterMeas* addSig(int block, int sigType, bool code, bool doppler) {
        FilterData& d = fd(filter_);
        FilterMeas* n = current_;
        n->next = nullptr;
        n->measIdx = d.nrMeas;
        n->rxIdx = 0;
        n->satBlock = static_cast<std::uint8_t>(block);
        n->rxIdx2 = 0xFF;
        n->sigType = sigType;
        n->sigIdx = static_cast<std::uint8_t>(kSigIndexTable[sigType].index);
        n->satFilterSlot = static_cast<std::uint8_t>(block);
        n->svid = state_->measEpoch[0].sat[block].svid;
        n->constellation = state_->measEpoch[0].sat[block].constellation;
        n->codeUsed = code ? 1 : 0;
        n->phaseUsed = 0;
        n->dopplerUsed = doppler ? 1 : 0;
        EXPECT_TRUE(
            DA_increaseCounterSignalUsage(n, &state_->measEpoch[0].sat[block].usage[filter_], &d.usage));
        ++d.nrMeas;
        DA_appendMeasurement(&current_);
        return n;
    }
    void finish() {
        DA_dropLastNode(&current_);
        DA_countSignalUsage(&state_->measEpoch[fd(filter_).rxIdx], filter_, &fd(filter_));
    }
    std::vector<int> svids(int f) {
        std::vector<int> v;
        for (FilterMeas* n = fd(f).measHead; n != nullptr; n = n->next) v.push_back(n->svid);
        return v;
    }
    // Usage of GPS L1 C/A of a block in filter f at receiver rx; with a
    // measurement node index when count is 1.
    SatFilterUsageSignal& usageSig(int f, int block, int rx = 0) {
        return state_->measEpoch[rx].sat[block].usage[f].sig[0];
    }

    ScopedUserEnv env_;
    std::unique_ptr<PosFilterState> state_;
    std::unique_ptr<PosFilterOutput> output_;
    PosFilterConfig config_{};
    FilterMeas* current_ = nullptr;
    int filter_ = 0;
};

}  // namespace kel::test
