// The correction-frame feed of the feed targets: a fresh decoding-driver
// state per input, then records of
//   u16 frame length (little-endian), u32 rover time of week (ms), u16 week,
//   i8 leap seconds, the frame's bytes (cut at the end of the input)
// each through the parser of one slot of the parser table and, when the
// parser produced a message, through the message store with that rover
// time. Every frame lies in a heap block of exactly its length. An optional
// callback sees the engine after the last frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/corrections/corr_parser_table.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "engine/runtime/gnss_defs.h"
#include "fuzz/fuzz_support.h"

namespace kel::fuzz {

using AfterFeed = void (*)(NavEngineContext& engine);

inline void feedCorrectionFrames(const std::uint8_t* data, std::size_t size, int slot,
                                 AfterFeed after = nullptr) {
    PPEComputeState* state = nullptr;
    const std::uint32_t mode = kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides;
    if (PPECompute_InitQBNBlockProcessing(UNKNOWN_VALUE, UNKNOWN_VALUE, mode, &state) == kPPEComputeSuccess) {
        NavEngineContext& engine = *PPECompute_getEngine(state);
        CorrParser* parser = engine.parserTable.parsers[slot];
        InputCursor in(data, size);
        while (parser != nullptr && in.remaining() > 0) {
            const std::uint16_t length = in.u16();
            const std::uint32_t towLow = in.u16();  // two statements: the halves are read in order
            const std::uint32_t tow = towLow | static_cast<std::uint32_t>(in.u16()) << 16;
            const std::uint16_t week = in.u16();
            const auto leapSeconds = static_cast<std::int8_t>(in.byte());
            const std::vector<std::uint8_t> frame = in.bytes(length);
            // An empty vector has no block of its own: give it one byte of
            // room and a length of 0.
            const std::vector<std::uint8_t> room = frame.empty() ? std::vector<std::uint8_t>(1) : frame;
            std::int32_t reported = 0;
            if (parser->decode(parser, room.data(), static_cast<std::int32_t>(frame.size()),
                               &state->lastMessage, &reported))
                store(tow, week, leapSeconds, state->storePosition, &state->lastMessage, &engine.stores,
                      &engine, &state->storeResult);
        }
        if (after != nullptr) after(engine);
    }
    PPECompute_FreeQBNBlockProcessing(&state);
}

}  // namespace kel::fuzz
