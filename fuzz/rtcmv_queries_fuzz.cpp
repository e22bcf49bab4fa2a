// RTCM 2 variant messages as the feeder hands them to the engine: records of
// rover time, leap seconds and the message's parser words
// (fuzz/correction_feed.h) through slot 1 of the parser table and the
// message store; then every correction query for SVIDs 0-255, PRNs 0-33 and
// both station tables at two times around the rover's hour. The answers at
// one time must not change when asked again (the queries' caches hold what
// they compute), and no engine assertion may be counted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/runtime/trace.h"
#include "fuzz/correction_feed.h"
#include "tests/corrections/diffcorr_query_answers.h"

namespace {

constexpr int kVariantSlot = 1;
constexpr double kHourS = 2000.0 * 604800 + 345600;  // rover hour of the seeds
constexpr float kMaxAge = 30.0f;

int assertionsCounted() {
    int errors = 0;
    int asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    return asserts;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void askEveryQuery(NavEngineContext& engine) {
    const Xyz rover(-3989020.8480, 48645.1764, 4959993.9990);
    for (double t : {kHourS + 300.0, kHourS + 1020.0}) {
        const std::vector<double> first = querytest::answers(engine.diffCorr, rover, t, kMaxAge);
        if (!sameBits(querytest::answers(engine.diffCorr, rover, t, kMaxAge), first)) {
            std::fprintf(stderr, "query answers changed when asked again\n");
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    SdkHal_installErrorHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int assertionsBefore = assertionsCounted();
    kel::fuzz::feedCorrectionFrames(data, size, kVariantSlot, askEveryQuery);
    if (assertionsCounted() != assertionsBefore) {
        std::fprintf(stderr, "engine assertion counted\n");
        std::abort();
    }
    return 0;
}
