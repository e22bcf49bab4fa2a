// lookupAntennaByName on a generated file of 300 antenna types, in both
// layouts: every call opens the file, runs the binary search and closes it.
// The names are asked in turn, one per iteration, in three spellings (the
// stored form, the type alone, an unknown name). Run from the repository root
// (or with KEL_SOURCE_DIR set): the files are written by
// tools/antex_to_antenna_files.py.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/models/antenna_db.h"
#include "tests/models/antenna_test_util.h"
#include "tests/support/test_env.h"

namespace {

const kel::test::GeneratedAntennaFiles& generatedFiles() {
    static const kel::test::TempDir dir;
    static const kel::test::GeneratedAntennaFiles files =
        kel::test::writeGeneratedAntennaFiles(dir.path(), 300);
    return files;
}

enum Spelling { kStored, kTypeOnly, kUnknown };

void BM_LookupAntennaByName(benchmark::State& state, bool antex, Spelling spelling) {
    const kel::test::GeneratedAntennaFiles& files = generatedFiles();
    if (!files.ok) {
        state.SkipWithError("the antenna files could not be written (python3, tools/)");
        return;
    }
    kel::test::useAntennaFile(antex ? files.antex : files.antinfo);
    std::vector<std::string> asked;
    for (const std::string& name : files.names) {
        if (spelling == kStored) asked.push_back(name);
        if (spelling == kTypeOnly) asked.push_back(name.substr(0, name.find(' ')));
        if (spelling == kUnknown) asked.push_back("QGZ" + name.substr(3));
    }
    AntennaRecord record;
    std::size_t next = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        found += lookupAntennaByName(asked[next].c_str(), 0, &record);
        benchmark::DoNotOptimize(record);
        next = next + 1 == asked.size() ? 0 : next + 1;
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
    kel::test::useAntennaFile("");
}

BENCHMARK_CAPTURE(BM_LookupAntennaByName, antex_stored, true, kStored)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupAntennaByName, antex_type_only, true, kTypeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupAntennaByName, antex_unknown, true, kUnknown)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupAntennaByName, antinfo_stored, false, kStored)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupAntennaByName, antinfo_unknown, false, kUnknown)->Unit(benchmark::kMicrosecond);

}  // namespace
