// The truncation driver: a written frame cut at every shorter length, each
// cut decoded, and the code the frame's written fields give for it: the
// code of the first field that does not end within the bytes kept
// (EXT_BUFFER_OVERFLOW of that field, the CRC code in the padding or the
// CRC), RTCM3_ERR_INVALID_MESSAGE (-2084) for a cut under 5 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/corrections/rtcm3_frames.h"
#include "tests/corrections/rtcm3_reference.h"

namespace rtcm3test {

// The code expected for the frame cut to `length` bytes (0 for the whole).
inline std::int32_t cutCode(const Frame& f, std::size_t length) {
    if (length < 5) return -2084;
    for (const WrittenField& w : f.fields)
        if (w.first + w.width > 8 * length) return w.code;
    return 0;
}

struct Cut {
    std::size_t length;
    std::int32_t result;    // of RTCM3_decode
    std::int32_t expected;  // by the written fields
};

// Every cut of the frame from 0 to its length - 1 bytes.
inline std::vector<Cut> cutEverywhere(const Frame& f) {
    std::vector<Cut> out;
    for (std::size_t n = 0; n < f.bytes.size(); ++n)
        out.push_back({n, decode(f.bytes, n).result, cutCode(f, n)});
    return out;
}

}  // namespace rtcm3test
