// RTCM 2 decoder: the input is one message's unpacked data bytes, decoded
// without a state and again with a state made of the input's first 9 bytes
// (zero-filled when shorter), each time into the payload of a message (4
// bytes past an 8-byte boundary, as a parser decodes). A success must
// account for no more bits than the input holds and name a message kind of
// the catalogue; every result must have a name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/corrections/rtcm2_codec.h"
#include "engine/qbn/nav_message.h"
#include "fuzz/fuzz_support.h"

namespace {

void decodeOnce(RTCM2State* state, const std::uint8_t* data, std::size_t size, Kel::Nav::Message& message) {
    const std::int32_t result = RTCM2_decode(state, data, static_cast<std::int32_t>(size), message.payload);
    if (RTCM2_errorName(result) == nullptr) std::abort();
    if (result <= 0) return;
    kelcg_header header;
    std::memcpy(&header, message.payload, sizeof header);
    if (static_cast<std::size_t>(result) > 8 * (size & 0xFFFF)) std::abort();
    if (header.kind < kRtcm2FirstMessageKind || header.kind > kRtcm2KindCount) std::abort();
    if (header.consumedBits != static_cast<std::uint32_t>(result)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto message = std::make_unique<Kel::Nav::Message>();
    decodeOnce(nullptr, data, size, *message);
    RTCM2State state{};
    std::memcpy(&state, data, size < sizeof state ? size : sizeof state);
    decodeOnce(&state, data, size, *message);
    return 0;
}
