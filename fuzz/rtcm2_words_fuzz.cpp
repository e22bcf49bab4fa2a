// RTCM 2 messages as the feeder hands them to slots 0 and 1: a fresh
// decoding-driver state per input, then records of
//   u16 message length in bytes (little-endian), u8 slot (bit 0: 1 the
//   variant parser), i8 leap seconds, the message's 32-bit words (cut at the
//   end of the input)
// each through RTCM2Parser_decode of that variant and, when the parser
// produced a message, through the message store at a fixed rover time.
// Every message lies in a heap block of exactly its length; lengths that
// are not whole words are passed on as they are.
#include <cstdint>
#include <vector>

#include "engine/corrections/corr_parser_table.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "engine/runtime/gnss_defs.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::uint32_t kTowMs = 345600000;
constexpr std::uint16_t kWeek = 2000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PPEComputeState* state = nullptr;
    const std::uint32_t mode = kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides;
    if (PPECompute_InitQBNBlockProcessing(UNKNOWN_VALUE, UNKNOWN_VALUE, mode, &state) == kPPEComputeSuccess) {
        NavEngineContext& engine = *PPECompute_getEngine(state);
        for (std::uint8_t& b : engine.diffCorrContext.settings.rtcm2State.enable) b = 0xFF;
        kel::fuzz::InputCursor in(data, size);
        while (in.remaining() > 0) {
            const std::uint16_t length = in.u16();
            CorrParser* parser = engine.parserTable.parsers[in.byte() & 1];
            const auto leapSeconds = static_cast<std::int8_t>(in.byte());
            const std::vector<std::uint8_t> words = in.bytes(length);
            const std::vector<std::uint8_t> room = words.empty() ? std::vector<std::uint8_t>(1) : words;
            std::int32_t reported = 0;
            if (parser != nullptr &&
                parser->decode(parser, room.data(), static_cast<std::int32_t>(words.size()),
                               &state->lastMessage, &reported))
                store(kTowMs, kWeek, leapSeconds, state->storePosition, &state->lastMessage, &engine.stores,
                      &engine, &state->storeResult);
        }
    }
    PPECompute_FreeQBNBlockProcessing(&state);
    return 0;
}
