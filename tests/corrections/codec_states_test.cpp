// Default enable states of the RTCM 2 and CMR decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/corrections/cmr_state.h"
#include "engine/corrections/rtcm2_state.h"
#include "engine/runtime/kelcg_codec.h"

namespace {

std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

TEST(CodecStates, Rtcm2DefaultsEnableEveryMessageKind) {
    RTCM2State state;
    std::memset(&state, 0xA5, sizeof state);
    EXPECT_EQ(RTCM2_initState(&state), &state);
    EXPECT_EQ(bytesOf(&state, sizeof state),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    // Kind 22 (type 1) is the first message kind, kind 54 (type 57) the last.
    const auto* bits = state.enable;
    EXPECT_FALSE(kelcg::isEnabled(bits, 21));
    for (std::uint32_t kind = 22; kind <= 54; ++kind) EXPECT_TRUE(kelcg::isEnabled(bits, kind)) << kind;
}

TEST(CodecStates, CmrDefaultsEnableTheFiveMessageKinds) {
    CMRState state;
    std::memset(&state, 0xA5, sizeof state);
    EXPECT_EQ(CMR_initState(&state), &state);
    EXPECT_EQ(bytesOf(&state, sizeof state), (std::vector<std::uint8_t>{0x5C, 0x01, 0x00}));
    const std::uint8_t* bits = state.enable;
    for (std::uint32_t kind : {1u, 3u, 4u, 5u, 7u}) EXPECT_TRUE(kelcg::isEnabled(bits, kind)) << kind;
    for (std::uint32_t kind : {2u, 6u}) EXPECT_FALSE(kelcg::isEnabled(bits, kind)) << kind;  // entry kinds
}

}  // namespace
