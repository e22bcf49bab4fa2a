// RTCM 3 frames as a feeder hands them to the engine: records of rover time,
// leap seconds and frame (fuzz/correction_feed.h) through slot 2 of the
// parser table and the message store. No CRC check: the parser decodes what
// it is given. An engine assertion counted while an input runs (the parser
// and the correction stores) ends the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/runtime/trace.h"
#include "fuzz/correction_feed.h"

namespace {

constexpr int kRtcm3Slot = 2;

int assertionsCounted() {
    int errors = 0;
    int asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    return asserts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    SdkHal_installErrorHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int assertionsBefore = assertionsCounted();
    kel::fuzz::feedCorrectionFrames(data, size, kRtcm3Slot);
    if (assertionsCounted() != assertionsBefore) {
        std::fprintf(stderr, "engine assertion counted\n");
        std::abort();
    }
    return 0;
}
