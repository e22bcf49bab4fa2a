// The two antenna-file readers: the input is written as the file and opened
// by both (each checks its own magic), every antenna and offset record read
// by index, converted, and searched by name as the antenna lookups do.
// File data must never raise the readers' assertion, so assertions abort.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/models/antenna_db.h"
#include "engine/runtime/trace.h"
#include "fuzz/fuzz_support.h"

namespace {

// Enough records for any input of a few KiB; a count beyond the file's end
// is the readers' to refuse.
constexpr unsigned kMaxRecords = 4096;

void readAntinfo(const char* path) {
    AntinfoFile reader{};
    if (!antinfo_openFile(&reader, path)) return;
    const unsigned count = std::min<unsigned>(reader.header.antennaCount, kMaxRecords);
    for (unsigned i = 0; i < count; ++i) {
        AntinfoRecord record{};
        AntennaRecord antenna{};
        if (antinfo_get_antenna(&reader, i, &record)) antennaFromAntinfo(&record, &antenna);
    }
    AntennaRecord found{};
    search_antinfo_antenna(&reader, "QXA-2200", 5, &found);
    search_antinfo_antenna(&reader, "", 0, &found);
    antinfo_close(&reader);
}

void readAntex(const char* path) {
    AntexFile reader{};
    if (!antex_openFile(&reader, path)) return;
    const unsigned antennas = std::min<unsigned>(reader.header.antennaCount, kMaxRecords);
    for (unsigned i = 0; i < antennas; ++i) {
        AntexAntennaRecord record{};
        AntennaRecord antenna{};
        if (antex_get_antenna(&reader, i, &record)) antennaFromAntex(&reader, &record, &antenna);
    }
    const unsigned offsets = std::min<unsigned>(reader.header.offsetCount, kMaxRecords);
    for (unsigned i = 0; i < offsets; ++i) {
        AntexOffsets block{};
        antex_get_offsets(&reader, i, &block);
    }
    AntennaRecord found{};
    search_antex_antenna(&reader, "QXA-2200", &found);
    search_antex_antenna(&reader, "", &found);
    antinfo_close(&reader);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    // A reader assertion on file data is a fault: make it end the run.
    dbg_ResetForTests();
    dbg_Init("KEL_QUILLET_LOGFILE", 0, 0, 128);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kel::fuzz::homeFolder() + "/antennas.bin";
    if (!kel::fuzz::writeFile(path, data, size)) return 0;
    readAntinfo(path.c_str());
    readAntex(path.c_str());
    return 0;
}
