// RTCM 3 frames as a feeder hands them to the engine: records of rover time,
// leap seconds and frame (fuzz/correction_feed.h) through slot 2 of the
// parser table and the message store. No CRC check: the parser decodes what
// it is given.
#include <cstdint>

#include "fuzz/correction_feed.h"

namespace {

constexpr int kRtcm3Slot = 2;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::feedCorrectionFrames(data, size, kRtcm3Slot);
    return 0;
}
