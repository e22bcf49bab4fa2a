// RINEX conversion as the station finder's job runs it: a decoder object
// under the process's SDK, the Doppler option, the files, an open time span,
// the output stream closed again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rinex/kelrnxdec.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/kel_error.h"
#include "engine/sdk/kelqbnstream.h"
#include "engine/sdk/kelsdk.h"
#include "fuzz/fuzz_support.h"

namespace kel::fuzz {

inline kel_handle_t processSdk() {
    static const kel_handle_t sdk = [] {
        kel_handle_t h{};
        KELSDK_init(&h);
        return h;
    }();
    return sdk;
}

// Decoder option 4 (Doppler) and its value "from the phase where missing".
inline constexpr int kRinexOptionDoppler = 4;
inline constexpr std::int32_t kRinexDopplerWhereMissing = 2;

inline void convertRinex(const std::vector<std::string>& paths) {
    kel_handle_t decoder{};
    if (Kel::Error::isFailureWord(KELRNXDec_create(processSdk(), &decoder))) return;
    KELRNXDec_setOption(decoder, kRinexOptionDoppler, &kRinexDopplerWhereMissing);
    for (const std::string& path : paths) KELRNXDec_addFile(decoder, path.c_str());
    kel_handle_t stream{};
    if (!Kel::Error::isFailureWord(KELRNXDec_convert(decoder, UNKNOWN_VALUE, UNKNOWN_VALUE, &stream)))
        KELQBNStream_close(stream);
    KELRNXDec_close(decoder);
}

}  // namespace kel::fuzz
