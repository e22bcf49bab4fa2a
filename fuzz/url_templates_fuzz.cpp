// Download URL templates as the station database hands them to the finder:
// base URL, pattern, station name, country and data source are texts of the
// input (each ended by a zero byte); interval, data kind, Hatanaka flag,
// constellation mask and a time span of up to about a day come from bytes of
// the input.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tavrix/url_templates.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::InputCursor in(data, size);
    const int interval = static_cast<int>(in.u16()) - 1;
    const int dataKind = in.byte() % 4;
    const bool hatanaka = (in.byte() & 1) != 0;
    const int constellationMask = static_cast<std::int8_t>(in.byte());
    // 2018-07-29 00:00 GPS time plus up to 18 h, spans up to 36 h.
    const double start = 1216857600.0 + in.u16() * 1.0;
    const double end = start + in.u16() * 2.0;
    const std::string base = in.textUntil('\0');
    const std::string pattern = in.textUntil('\0');
    const std::string station = in.textUntil('\0');
    const std::string country = in.textUntil('\0');
    const std::string source = in.textUntil('\0');
    FormattedUrls::getUrls(base, pattern, station, country, source, interval, dataKind, hatanaka,
                           constellationMask, start, end);
    return 0;
}
