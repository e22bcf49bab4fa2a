// RINEX navigation files (versions 2 and 3) converted by a fresh decoder
// object per input, as the station finder's job converts a download. The
// input holds one or two files, split at the first byte 0x00: a job hands
// the decoder several navigation files at once.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/rinex_fuzz_convert.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    kel::fuzz::processSdk();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::InputCursor in(data, size);
    const std::string first = in.textUntil('\0');
    const std::vector<std::uint8_t> second = in.rest();
    std::vector<std::string> paths = {kel::fuzz::homeFolder() + "/input1.nav"};
    kel::fuzz::writeFile(paths[0], first);
    if (!second.empty()) {
        paths.push_back(kel::fuzz::homeFolder() + "/input2.nav");
        kel::fuzz::writeFile(paths[1], second.data(), second.size());
    }
    kel::fuzz::convertRinex(paths);
    return 0;
}
