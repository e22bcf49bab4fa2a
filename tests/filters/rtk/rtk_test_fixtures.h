// Fixtures of the RTK tests: RTK2 states made as the application makes them
// (rtk2AppInit, then rtkStateInitFromPosition) over the arena of
// KelArenaTest, and a builder of measurement lists over a filter's node
// pool. Header only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/signals.h"
#include "tests/support/kel_arena_fixture.h"

namespace kel::test {

// Base station and rover (ECEF m), the rover 3 m east, 4 m north of the base
// (50.798 N, 4.359 E).
inline constexpr double kRtkBaseXyz[3] = {4027881.628, 307045.600, 4919474.911};
inline constexpr double kRtkRoverXyz[3] = {4027878.309, 307048.356, 4919477.439};

// A-priori variances of the states before the ambiguities: position 100 m^2,
// velocity 1 (m/s)^2, front-end biases 0.25 m^2.
inline constexpr float kRtkPosVariance = 100.0f;
inline constexpr float kRtkVelVariance = 1.0f;
inline constexpr float kRtkFebVariance = 0.25f;

// Test fixture with trace level "all": state(mode) makes an RTK2 state (with
// its block shapes) of
// MAIN DD (LIGHT, with front-end biases) or of the G2 filter (without),
// initialised at kRtkRoverXyz; every state made is released in reverse order
// before the arena's checks.
class RtkStateFixture : public KelArenaTest {
protected:
    RtkStateFixture() { setenv("KEL_TRACELEVEL", "all", 1); }
    void TearDown() override {
        for (auto it = states_.rbegin(); it != states_.rend(); ++it) rtkStateFreeBuffers(**it);
        states_.clear();
        KelArenaTest::TearDown();
    }

    // Registry empty, no reference satellites, nothing fixed.
    RtkState& state(std::int32_t mode) {
        states_.push_back(std::make_unique<RtkState>());
        RtkState& s = *states_.back();
        rtk2AppInit(mode, mode == kRtkModeLight, s);
        initShapeParams(s);
        // A LIGHT state takes about a quarter of the arena.
        EXPECT_NE(s.satElevationBaseBlock, nullptr) << "arena exhausted";
        for (int k = 0; k < 3; ++k) s.baseXyz[k] = kRtkBaseXyz[k];
        std::vector<float> values(static_cast<std::size_t>(s.nrNonAmbStates), 0.0f);
        std::vector<float> variances(static_cast<std::size_t>(s.nrNonAmbStates), kRtkFebVariance);
        for (int k = 0; k < 3; ++k) {
            variances[static_cast<std::size_t>(s.posIdx[k])] = kRtkPosVariance;
            variances[static_cast<std::size_t>(s.velIdx[k])] = kRtkVelVariance;
        }
        rtkStateInitFromPosition(s, kRtkRoverXyz, values.data(), variances.data());
        return s;
    }

private:
    std::vector<std::unique_ptr<RtkState>> states_;
};

// Builds the measurement list of a filter over its node pool: nodes are
// taken in pool order and linked in the order of add().
class MeasListBuilder {
public:
    explicit MeasListBuilder(FilterData& data) : data_(data) {
        data_.measHead = nullptr;
        data_.nrMeas = 0;
    }
    // A node of svid and signal type, its constellation that of the signal.
    FilterMeas& add(std::uint8_t svid, std::int32_t sigType) {
        FilterMeas& node = data_.meas[data_.nrMeas];
        node = FilterMeas{};
        node.svid = svid;
        node.sigType = sigType;
        node.constellation =
            static_cast<std::uint8_t>(GetSignalConstellation(static_cast<SignalType>(sigType)));
        node.rxIdx2 = 0xFF;
        node.measIdx = data_.nrMeas;
        node.prev = last_;
        if (last_ != nullptr)
            last_->next = &node;
        else
            data_.measHead = &node;
        last_ = &node;
        ++data_.nrMeas;
        return node;
    }
    FilterMeas* head() const { return data_.measHead; }

private:
    FilterData& data_;
    FilterMeas* last_ = nullptr;
};

}  // namespace kel::test
