// The ".Z" reader: the input is the packed file, read through to its end in
// chunks whose sizes the reader's callers use (64 KiB, as the finder reads)
// or, for a file whose last byte is odd, in chunks of 1 to 255 bytes taken
// from that byte.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/rinex/lzw_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kel::fuzz::homeFolder() + "/input.Z";
    kel::fuzz::writeFile(path, data, size);
    LzwFile* file = LzwFile_open(path.c_str());
    if (file == nullptr) return 0;
    const unsigned chunk = (size > 0 && (data[size - 1] & 1) != 0) ? 1u + (data[size - 1] >> 1) : 64u * 1024u;
    std::vector<std::uint8_t> buffer(chunk);
    // An output of more than 64 MiB is enough for any input of a few KiB.
    std::size_t total = 0;
    int got;
    do {
        got = LzwFile_read(file, buffer.data(), chunk);
        if (got > 0) total += static_cast<std::size_t>(got);
    } while (got == static_cast<int>(chunk) && total < (64u << 20));
    LzwFile_close(file);
    return 0;
}
