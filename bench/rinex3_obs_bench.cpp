// Throughput of the RINEX 3 observation decoder: a generated RINEX 3.04 file
// of about 55 MB (22 satellites, 8 types per system, 1 s epochs) and the
// unpacked CEDA file of the shared data, each decoded into an own stream
// (header, every epoch, encoding and appending; the merge into the shared
// stream excluded), and that merge timed on its own. The peak resident size
// of the process is reported with each; run one benchmark per process
// (--benchmark_filter) to compare them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/rinex/rinex3_obs.h"
#include "engine/rinex/rinex_decode_context.h"
#include "engine/rinex/rinex_obs_driver.h"
#include "engine/rinex/rinex_stream_output.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"
#include "engine/sdk/kelqbnstream.h"
#include "engine/sdk/kelsdk.h"
#include "tests/support/test_env.h"

namespace {

constexpr kel_error_t kRinex3Success = rinexSuccessWord(Kel::Error::kSubmoduleRinex300);
constexpr std::size_t kGeneratedBytes = 55u << 20;

// One SDK and the test files for the whole run.
struct Setup {
    kel::test::ScopedUserEnv env;
    kel_handle_t sdk{};
    std::string generated;
    std::string ceda;

    Setup() {
        KELSDK_init(&sdk);
        generated = env.dir().file("generated.rnx");
        writeGenerated(generated);
        ceda = env.dir().file("ceda.rnx");
        const std::string command = "gzip -dc '" +
                                    kel::test::sharedData("rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz") +
                                    "' > '" + ceda + "'";
        if (std::system(command.c_str()) != 0) ceda.clear();
    }
    ~Setup() { KELSDK_deinit(sdk); }

    // GPS and Galileo satellites whose ranges change smoothly; phases and
    // Dopplers consistent with them (RINEX 3.04 section 5 layout).
    static void writeGenerated(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return;
        auto header = [f](const char* data, const char* label) {
            std::fprintf(f, "%-60s%-20s\n", data, label);
        };
        header("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
        header("BENCH", "MARKER NAME");
        header("   4789028.4701    176610.0133   4195017.0310", "APPROX POSITION XYZ");
        header("G    8 C1C L1C D1C S1C C2W L2W D2W S2W", "SYS / # / OBS TYPES");
        header("E    8 C1C L1C D1C S1C C5Q L5Q D5Q S5Q", "SYS / # / OBS TYPES");
        header("", "END OF HEADER");
        const double gpsBand2 = kGpsL2FrequencyHz, galileoBand2 = kL5FrequencyHz, band1 = kGpsL1FrequencyHz;
        long bytes = 0;
        for (int epoch = 0; bytes < static_cast<long>(kGeneratedBytes); ++epoch) {
            const int hh = epoch / 3600 % 24, mm = epoch / 60 % 60, ss = epoch % 60;
            bytes += std::fprintf(f, "> 2019 01 01 %02d %02d %02d.0000000  0 22\n", hh, mm, ss);
            for (int s = 0; s < 22; ++s) {
                const bool gps = s < 12;
                const double rate = -700.0 + 63.0 * s;  // m/s
                const double range = 2.1e7 + 1.0e5 * s + rate * epoch + 0.002 * epoch * epoch;
                const double f2 = gps ? gpsBand2 : galileoBand2;
                const double speed = rate + 0.004 * epoch;
                bytes += std::fprintf(
                    f, "%c%02d%14.3f  %14.3f  %14.3f  %14.3f  %14.3f  %14.3f  %14.3f  %14.3f  \n",
                    gps ? 'G' : 'E', gps ? s + 1 : s - 11, range, range * band1 / kSpeedOfLightMps,
                    -speed * band1 / kSpeedOfLightMps, 45.0 + s % 7, range + 1.5,
                    (range + 1.5) * f2 / kSpeedOfLightMps, -speed * f2 / kSpeedOfLightMps, 40.0 + s % 5);
            }
        }
        std::fclose(f);
    }
};

Setup& setup() {
    static const auto s = std::make_unique<Setup>();
    return *s;
}

std::unique_ptr<RinexDecodeContext> makeContext() {
    auto context = std::make_unique<RinexDecodeContext>();
    *context = RinexDecodeContext{};
    context->useBuiltInGlonassChannels = 1;
    context->leapSeconds = RINEX_LEAP_SECONDS_UNKNOWN;
    for (std::int32_t& ch : context->glonassChannel) ch = RINEX_GLONASS_CHANNEL_UNKNOWN;
    return context;
}

// Decodes the file into a new stream; returns the stream (closed by the caller).
kel_handle_t decodeToStream(const std::string& path, RinexDecodeContext* context, benchmark::State* state) {
    kel_handle_t own{};
    KELQBNStream_create(setup().sdk, &own);
    RinexFileInfo info{};
    info.file = std::fopen(path.c_str(), "rb");
    auto decoderState = std::make_unique<RinexObs3State>();
    std::memset(decoderState.get(), 0, sizeof *decoderState);
    const kel_error_t status = RinexObs_decodeToStream(kRinex3ObsFormat, decoderState.get(), &info, own,
                                                       nullptr, nullptr, -2e10, -2e10, context);
    std::fclose(info.file);
    if (status != kRinex3Success && state != nullptr) state->SkipWithError("decoding failed");
    return own;
}

double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Statistics of the repetitions: each applies to every column, so the least
// time is in the "best" row and the highest rate in the "max" row.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void decodeBenchmark(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("no input file");
        return;
    }
    auto context = makeContext();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const kel_handle_t own = decodeToStream(path, context.get(), &state);
        state.PauseTiming();
        KELQBNStream_close(own);
        state.ResumeTiming();
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        bytes += std::ftell(f);
        std::fclose(f);
    }
    state.SetBytesProcessed(bytes);
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

void BM_Rinex3Decode_Generated(benchmark::State& state) { decodeBenchmark(state, setup().generated); }
void BM_Rinex3Decode_Ceda(benchmark::State& state) { decodeBenchmark(state, setup().ceda); }

// The merge of a decoded file's own stream into an empty shared stream.
void mergeBenchmark(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("no input file");
        return;
    }
    auto context = makeContext();
    for (auto _ : state) {
        state.PauseTiming();
        const kel_handle_t own = decodeToStream(path, context.get(), &state);
        KELQBNStream_create(setup().sdk, &context->sharedStream);
        state.ResumeTiming();
        if (RinexOutput_mergeIntoShared(setup().sdk, nullptr, own, context.get(), kRinex3Success) !=
            kRinex3Success)
            state.SkipWithError("merge failed");
        state.PauseTiming();
        KELQBNStream_close(context->sharedStream);
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

void BM_Rinex3Merge_Generated(benchmark::State& state) { mergeBenchmark(state, setup().generated); }
void BM_Rinex3Merge_Ceda(benchmark::State& state) { mergeBenchmark(state, setup().ceda); }

}  // namespace

BENCHMARK(BM_Rinex3Decode_Generated)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("best", minimum)
    ->ComputeStatistics("max", maximum)
    ->UseRealTime();
BENCHMARK(BM_Rinex3Decode_Ceda)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("best", minimum)
    ->ComputeStatistics("max", maximum)
    ->UseRealTime();
BENCHMARK(BM_Rinex3Merge_Generated)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_Rinex3Merge_Ceda)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
