// Geoid undulation from the built-in table and from the EGM96 grid file
// (opened, read and closed on every call), the zenith delays of both zenith
// models and the mapping functions of both mapping models, with the built-in
// geoid. Positions cycle through a fixed set spread over the globe. HOME is
// a fresh folder, so no receiver.conf names a geoid file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/models/geoid.h"
#include "engine/models/troposphere.h"
#include "engine/runtime/gnss_constants.h"
#include "tests/support/test_env.h"

namespace {

std::vector<Llh> positions() {
    std::vector<Llh> out;
    for (int i = 0; i < 64; ++i) {
        const double lat = -85.0 + 170.0 * ((i * 37) % 64) / 63.0;
        const double lon = -180.0 + 359.0 * ((i * 11) % 64) / 63.0;
        out.emplace_back(lat * kDegreesToRadians, lon * kDegreesToRadians, 10.0 * i);
    }
    return out;
}

// KEL_GEOID_FILE as given (unset for an empty path) with a fresh HOME for
// the lifetime of the object.
class GeoidSetting {
public:
    explicit GeoidSetting(const std::string& path) {
        if (path.empty())
            unsetenv("KEL_GEOID_FILE");
        else
            setenv("KEL_GEOID_FILE", path.c_str(), 1);
    }
    ~GeoidSetting() { unsetenv("KEL_GEOID_FILE"); }

private:
    kel::test::ScopedUserEnv env_;
};

// getGeoidUndulation over the positions, one per iteration.
void lookUpUndulations(benchmark::State& state) {
    const std::vector<Llh> p = positions();
    std::size_t i = 0;
    float n = 0;
    for (auto _ : state) {
        getGeoidUndulation(&p[i++ % p.size()], &n);
        benchmark::DoNotOptimize(n);
    }
}

void BM_GeoidUndulationBuiltIn(benchmark::State& state) {
    GeoidSetting geoid("");
    lookUpUndulations(state);
}
BENCHMARK(BM_GeoidUndulationBuiltIn);

void BM_GeoidUndulationEgm96File(benchmark::State& state) {
    const std::string path = std::string(KEL_EGM96_GRID_DIR) + "/egm96_15_float.bin";
    if (std::string(KEL_EGM96_GTX).empty()) {
        state.SkipWithError("egm96_15.gtx of proj-data not found: run scripts/install-deps.sh");
        return;
    }
    GeoidSetting geoid(path);
    GeoidGridFile grid;
    if (!openGeoidFile(&grid)) {
        closeGeoidFile(&grid);
        state.SkipWithError(("cannot open " + path).c_str());
        return;
    }
    closeGeoidFile(&grid);
    lookUpUndulations(state);
}
BENCHMARK(BM_GeoidUndulationEgm96File)->Unit(benchmark::kMicrosecond);

// Argument: the zenith model (0 Saastamoinen, 1 DO-229).
void BM_ZenithDelaysBuiltInGeoid(benchmark::State& state) {
    GeoidSetting geoid("");
    const std::vector<Llh> p = positions();
    const auto model = static_cast<std::uint8_t>(state.range(0));
    std::size_t i = 0;
    float zh = 0, zhVar = 0, zw = 0, zwVar = 0;
    for (auto _ : state) {
        const Llh& position = p[i++ % p.size()];
        TropoDelay_computeZenithDelays(model, &position, 123.5f, 0.00228f, 288.15f, 1013.25f, 0.5f, &zh,
                                       &zhVar, &zw, &zwVar);
        benchmark::DoNotOptimize(zh);
        benchmark::DoNotOptimize(zw);
    }
}
BENCHMARK(BM_ZenithDelaysBuiltInGeoid)->Arg(0)->Arg(1);

// Argument: the mapping model (0 Niell, 1 DO-229); elevations 3 to 90 degrees.
void BM_MappingBuiltInGeoid(benchmark::State& state) {
    GeoidSetting geoid("");
    const std::vector<Llh> p = positions();
    const auto model = static_cast<std::uint8_t>(state.range(0));
    std::size_t i = 0;
    float m[4];
    for (auto _ : state) {
        const Llh& position = p[i % p.size()];
        const float s = 0.05f + 0.95f * static_cast<float>(i % 16) / 15.0f;
        ++i;
        TropoDelay_niellMapping(model, &position, 123.5f, s, &m[0], &m[1], &m[2], &m[3]);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MappingBuiltInGeoid)->Arg(0)->Arg(1);

}  // namespace
