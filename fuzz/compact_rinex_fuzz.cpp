// Compact RINEX expansion as the RINEX decoder runs it (runCRX2RNX on a copy
// named like a Compact RINEX 3 file); the expanded file is removed after
// each input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/rinex/crx2rnx.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string base = kel::fuzz::homeFolder() + "/input";
    std::remove((base + ".rnx").c_str());
    kel::fuzz::writeFile(base + ".crx", data, size);
    runCRX2RNX((base + ".crx").c_str());
    std::remove((base + ".rnx").c_str());
    return 0;
}
