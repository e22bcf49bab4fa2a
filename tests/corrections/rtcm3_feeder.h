// The feeder of the correction tests: a decoding-driver state made by
// PPECompute_InitQBNBlockProcessing (fresh HOME and TMP, counted non-fatal
// assertions, every trace line kept in the history), whose parser table
// decodes each frame in the slot of its format, and whose message store
// (`store`) receives what the parser produces, with a rover time, the leap
// seconds and the driver's position record. The store's result word is
// preset to 0xFFFFFFFF before each frame. An RTCM 3 frame whose CRC-24Q
// fails is dropped before the parser, as a framer would, unless the test
// passes it on purpose.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "engine/runtime/trace.h"
#include "tests/corrections/rtcm3_frames.h"
#include "tests/support/test_env.h"

namespace rtcm3test {

// Rover time as `store` takes it: time of week in ms and week.
struct RoverTime {
    std::uint32_t towMs;
    std::uint16_t week;
};
inline constexpr RoverTime kKnownTime{345600000, 2000};
inline constexpr RoverTime kUnknownTime{0xFFFFFFFFu, 0xFFFF};

inline constexpr int kRtcm3Slot = 2;  // slot of the RTCM 3 parser

// What became of one frame.
struct Fed {
    bool crcPassed = false;
    bool produced = false;     // the parser's decode result
    std::int32_t size = -1;    // reported size, -1 when not written
    std::uint32_t id = 0;      // message identifier, 0 when not written
    std::uint32_t result = 0;  // the store's result word after the frame
};

class Feeder {
public:
    Feeder() {
        setenv("KEL_TRACELEVEL", "all", 1);
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        initStatus_ = PPECompute_InitQBNBlockProcessing(
            -2e10, -2e10, kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides, &state_);
        std::memset(message_.get(), 0, sizeof *message_);
    }
    ~Feeder() { PPECompute_FreeQBNBlockProcessing(&state_); }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    kel_error_t initStatus() const { return initStatus_; }
    PPEComputeState* state() const { return state_; }
    NavEngineContext& engine() const { return *PPECompute_getEngine(state_); }
    const Kel::Nav::Message& message() const { return *message_; }

    // Engine assertions counted so far.
    static int assertions() {
        int errors = 0;
        int asserts = 0;
        SdkHal_getErrorCounts(&errors, &asserts);
        return asserts;
    }

    // One frame through the slot's parser and, when it produced a message,
    // through the store.
    Fed feed(const std::vector<std::uint8_t>& frame, RoverTime time = kKnownTime,
             std::int8_t leapSeconds = -128, bool checkCrc = true, int slot = kRtcm3Slot) {
        Fed out;
        out.crcPassed = frame.size() >= 6 && crc24q(frame.data(), frame.size() - 3) ==
                                                 (static_cast<std::uint32_t>(frame[frame.size() - 3]) << 16 |
                                                  static_cast<std::uint32_t>(frame[frame.size() - 2]) << 8 |
                                                  frame[frame.size() - 1]);
        state_->storeResult = 0xFFFFFFFFu;
        out.result = state_->storeResult;
        if (checkCrc && !out.crcPassed) return out;
        message_->id = 0;
        NavEngineContext* engine = PPECompute_getEngine(state_);
        CorrParser* parser = engine->parserTable.parsers[slot];
        out.produced = parser->decode(parser, frame.data(), static_cast<std::int32_t>(frame.size()),
                                      message_.get(), &out.size);
        out.id = message_->id;
        if (out.produced)
            store(time.towMs, time.week, leapSeconds, state_->storePosition, message_.get(), &engine->stores,
                  engine, &state_->storeResult);
        out.result = state_->storeResult;
        return out;
    }

private:
    kel::test::ScopedUserEnv env_;  // before the first engine call
    kel_error_t initStatus_ = 0;
    PPEComputeState* state_ = nullptr;
    std::unique_ptr<Kel::Nav::Message> message_ = std::make_unique<Kel::Nav::Message>();
};

}  // namespace rtcm3test
