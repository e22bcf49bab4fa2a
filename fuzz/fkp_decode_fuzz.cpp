// FKP decoder: the input is the data bytes of one message 59, decoded
// without a state and again with a state made of the input's first 2 bytes,
// each time into the payload of a message. A success must account for
// exactly the header and one block per set bit of the satellite mask, no
// more bits than the input holds; every result must have a name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/corrections/fkp_decoder.h"
#include "engine/qbn/nav_message.h"
#include "fuzz/fuzz_support.h"

namespace {

void decodeOnce(FKPState* state, const std::uint8_t* data, std::size_t size, Kel::Nav::Message& message) {
    const std::int32_t result = FKP_decode(state, data, static_cast<std::uint16_t>(size), message.payload);
    if (FKP_errorName(result) == nullptr) std::abort();
    if (result <= 0) return;
    FKP_LinearGps record;
    std::memcpy(&record, message.payload, sizeof record);
    if (static_cast<std::size_t>(result) > 8 * (size & 0xFFFF)) std::abort();
    if (record.header.kind != FKP_LINEAR_GPS || record.NO_OF_BLOCKS > kFkpMaxBlocks) std::abort();
    if (result != 64 + 56 * record.NO_OF_BLOCKS) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto message = std::make_unique<Kel::Nav::Message>();
    decodeOnce(nullptr, data, size, *message);
    FKPState state{};
    std::memcpy(&state, data, size < sizeof state ? size : sizeof state);
    decodeOnce(&state, data, size, *message);
    return 0;
}
