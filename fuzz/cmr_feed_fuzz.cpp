// CMR frames as a feeder hands them to the engine: records of rover time,
// leap seconds and frame (fuzz/correction_feed.h) through slot 3 of the
// parser table (the CMR parser, CMR+ page sets gathered across records) and
// the message store (observables, CMR and CMR+ locations) of one engine
// state per input.
#include <cstdint>

#include "fuzz/correction_feed.h"

namespace {

constexpr int kCmrSlot = 3;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::feedCorrectionFrames(data, size, kCmrSlot);
    return 0;
}
