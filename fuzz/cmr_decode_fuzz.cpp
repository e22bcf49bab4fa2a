// CMR and CMR+ decoders: the input is one whole CMR frame and one CMR+
// record run, each decoded without a state and again with a state made of
// the input's first bytes (zero-filled when shorter), into the payload of a
// message (4 bytes past an 8-byte boundary, as the parser decodes). A
// success must account for no more bits than the input holds and name a
// message kind; every result must have a name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/corrections/cmr_codec.h"
#include "engine/corrections/cmrp_codec.h"
#include "engine/qbn/nav_message.h"
#include "fuzz/fuzz_support.h"

namespace {

void checkSuccess(std::int32_t result, std::size_t size, const std::uint8_t* payload, std::uint32_t maxKind) {
    if (result <= 0) return;
    kelcg_header header;
    std::memcpy(&header, payload, sizeof header);
    if (static_cast<std::size_t>(result) > 8 * (size & 0xFFFF)) std::abort();
    if (header.kind == 0 || header.kind > maxKind) std::abort();
    if (header.consumedBits != static_cast<std::uint32_t>(result)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto message = std::make_unique<Kel::Nav::Message>();
    std::uint8_t* payload = message->payload;
    const auto length = static_cast<std::int32_t>(size);

    std::int32_t r = CMR_decode(nullptr, data, length, payload);
    if (CMR_errorName(r) == nullptr) std::abort();
    checkSuccess(r, size, payload, kCmrKindCount);
    CMRState state{};
    std::memcpy(&state, data, size < sizeof state ? size : sizeof state);
    r = CMR_decode(&state, data, length, payload);
    if (CMR_errorName(r) == nullptr) std::abort();
    checkSuccess(r, size, payload, kCmrKindCount);

    const auto plusSize = static_cast<std::uint16_t>(size);
    r = CMRP_decode(nullptr, data, plusSize, payload);
    if (CMRP_errorName(r) == nullptr) std::abort();
    checkSuccess(r, size, payload, kCmrpKindCount);
    CMRPState plusState{};
    std::memcpy(&plusState, data, size < sizeof plusState ? size : sizeof plusState);
    r = CMRP_decode(&plusState, data, plusSize, payload);
    if (CMRP_errorName(r) == nullptr) std::abort();
    checkSuccess(r, size, payload, kCmrpKindCount);
    return 0;
}
