// Test-side variant correction messages (types 38-57) in the RTCM 2 framing,
// written apart from the codec on the word builder of
// rtcm2_message_builder.h. The variant has no public standard: the order,
// width and signedness of every field, the error code of each field and
// the first code of each message are typed here from the message layouts
// the codec documents for these types.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/corrections/rtcm2_message_builder.h"

namespace rtcmvtest {

using rtcm2test::Header;
using rtcm2test::Message;
using rtcm2test::MessageBuilder;

// First code (PREAMBLE) of each message's code range.
inline std::int32_t firstCode(unsigned type) {
    switch (type) {
        case 38:
            return -387;
        case 39:
            return -401;
        case 40:
            return -415;
        case 44:
            return -429;
        case 46:
            return -439;
        case 47:
            return -453;
        case 48:
            return -467;
        case 49:
            return -481;
        case 50:
            return -495;
        case 51:
            return -509;
        case 52:
            return -523;
        case 53:
            return -536;
        case 54:
            return -550;
        case 55:
            return -565;
        case 56:
            return -575;
        case 57:
            return -589;
        default:
            return 0;
    }
}

// The header words a store reads: health, station id and Z-count (0.6 s).
struct HeaderWords {
    unsigned health = 6;
    unsigned stationId = 0x2A5;
    unsigned zCount = 0x1ABC;
};

inline MessageBuilder builder(unsigned type, int dataWords, const HeaderWords& w) {
    Header h;
    h.type = type;
    h.stationId = w.stationId;
    h.zCount = w.zCount;
    h.sequence = 5;
    h.health = w.health;
    h.dataWords = dataWords;
    return MessageBuilder(h, firstCode(type));
}
inline MessageBuilder builder(unsigned type, int dataWords = -1, unsigned health = 6,
                              unsigned stationId = 0x2A5) {
    return builder(type, dataWords, HeaderWords{health, stationId});
}

// --- entries ------------------------------------------------------------------

// GPS orbit correction of types 46 and 50 (60 bits).
struct Jpl46 {
    unsigned iode = 0;  // 8
    unsigned sf = 0;    // 1
    int dx = 0;         // 11 signed
    int dy = 0;         // 11 signed
    int dz = 0;         // 11 signed
    int rocX = 0;       // 6 signed
    int rocY = 0;       // 6 signed
    int rocZ = 0;       // 6 signed
};
inline void put(MessageBuilder& b, const Jpl46& e) {
    b.field("IODE", 8, e.iode, -101)
        .field("SF", 1, e.sf, -102)
        .field("DELTA_X", 11, e.dx, -103)
        .field("DELTA_Y", 11, e.dy, -104)
        .field("DELTA_Z", 11, e.dz, -105)
        .field("ROC_X", 6, e.rocX, -106)
        .field("ROC_Y", 6, e.rocY, -107)
        .field("ROC_Z", 6, e.rocZ, -108);
}

// GPS clock correction of type 47 (20 bits).
struct Jpl47 {
    unsigned iode = 0;  // 8
    unsigned sf = 0;    // 1
    int dt = 0;         // 11 signed
};
inline void put(MessageBuilder& b, const Jpl47& e) {
    b.field("IODE", 8, e.iode, -111).field("SF", 1, e.sf, -112).field("DELTA_T", 11, e.dt, -113);
}

// GLONASS orbit correction of types 38 and 48 (65 bits).
struct Jpl48 {
    unsigned tb = 0;  // 7
    int dx = 0;       // 13 signed
    int dy = 0;       // 13 signed
    int dz = 0;       // 13 signed
    int rocX = 0;     // 6 signed
    int rocY = 0;     // 6 signed
    int rocZ = 0;     // 6 signed
    unsigned sf = 0;  // 1
};
inline void put(MessageBuilder& b, const Jpl48& e) {
    b.field("TB", 7, e.tb, -116)
        .field("DELTA_X", 13, e.dx, -117)
        .field("DELTA_Y", 13, e.dy, -118)
        .field("DELTA_Z", 13, e.dz, -119)
        .field("ROC_X", 6, e.rocX, -120)
        .field("ROC_Y", 6, e.rocY, -121)
        .field("ROC_Z", 6, e.rocZ, -122)
        .field("SF", 1, e.sf, -123);
}

// GLONASS clock correction of type 49 (21 bits).
struct Jpl49 {
    unsigned tb = 0;  // 7
    int dt = 0;       // 13 signed
    unsigned sf = 0;  // 1
};
inline void put(MessageBuilder& b, const Jpl49& e) {
    b.field("TB", 7, e.tb, -126).field("DELTA_T", 13, e.dt, -127).field("SF", 1, e.sf, -128);
}

// Orbit and clock correction of type 44 (60 bits).
struct WaCorrection {
    unsigned iode = 0;  // 8
    int dx = 0;         // 11 signed
    unsigned prn = 0;   // 5
    unsigned sfo = 0;   // 1
    int dy = 0;         // 11 signed
    unsigned sfc = 0;   // 1
    int dz = 0;         // 11 signed
    int dt = 0;         // 12 signed
};
inline void put(MessageBuilder& b, const WaCorrection& e) {
    b.field("IODE", 8, e.iode, -91)
        .field("DELTA_X", 11, e.dx, -92)
        .field("PRN", 5, e.prn, -93)
        .field("SFO", 1, e.sfo, -94)
        .field("DELTA_Y", 11, e.dy, -95)
        .field("SFC", 1, e.sfc, -96)
        .field("DELTA_Z", 11, e.dz, -97)
        .field("DELTA_T", 12, e.dt, -98);
}

// Phase bias and jump counter of type 54 (15 bits).
struct Ocds54 {
    int phaseBias = 0;  // 11 signed
    unsigned jump = 0;  // 4
};
inline void put(MessageBuilder& b, const Ocds54& e) {
    b.field("PHASE_BIAS", 11, e.phaseBias, -146).field("JUMP_COUNTER", 4, e.jump, -147);
}

// Orbit refinement of type 55: six signed 3-bit steps (18 bits).
struct Ocds55 {
    int v[6] = {};  // DELTA_X/Y/Z, ROC_X/Y/Z refinements
};
inline void put(MessageBuilder& b, const Ocds55& e) {
    const char* names[6] = {"DELTA_X_REFINEMENT", "DELTA_Y_REFINEMENT", "DELTA_Z_REFINEMENT",
                            "ROC_X_REFINEMENT",   "ROC_Y_REFINEMENT",   "ROC_Z_REFINEMENT"};
    for (int i = 0; i < 6; ++i) b.field(names[i], 3, e.v[i], -150 - i);
}

// Orbit correction of type 56 (80 bits).
struct Ocds56 {
    unsigned sfo = 0;   // 1
    unsigned iode = 0;  // 10
    int dx = 0;         // 14 signed
    int dy = 0;         // 14 signed
    int dz = 0;         // 14 signed
    int rocX = 0;       // 9 signed
    int rocY = 0;       // 9 signed
    int rocZ = 0;       // 9 signed
};
inline void put(MessageBuilder& b, const Ocds56& e) {
    b.field("SFO", 1, e.sfo, -158)
        .field("IODE", 10, e.iode, -159)
        .field("DELTA_X", 14, e.dx, -160)
        .field("DELTA_Y", 14, e.dy, -161)
        .field("DELTA_Z", 14, e.dz, -162)
        .field("ROC_X", 9, e.rocX, -163)
        .field("ROC_Y", 9, e.rocY, -164)
        .field("ROC_Z", 9, e.rocZ, -165);
}

// One-field entries: clock of 39 (18 bits), wide-lane bias of 40 (16), clock
// of 51 (16), clock partial of 52 (9 signed), code bias of 53 (12 signed),
// clock of 57 (16).
struct OneField {
    const char* name;
    unsigned width;
    std::int32_t code;
};
inline OneField oneFieldEntry(unsigned type) {
    switch (type) {
        case 39:
            return {"CLOCK", 18, -131};
        case 40:
            return {"WL_BIAS", 16, -134};
        case 51:
            return {"CLOCK", 16, -137};
        case 52:
            return {"CLOCK_PARTIAL", 9, -140};
        case 53:
            return {"CODE_BIAS", 12, -143};
        default:
            return {"CLOCK", 16, -168};  // 57
    }
}
inline void putOne(MessageBuilder& b, unsigned type, std::int64_t value) {
    const OneField f = oneFieldEntry(type);
    b.field(f.name, f.width, value, f.code);
}

// --- messages -------------------------------------------------------------------

// Fixed fields of types 38-51 except 44: VERSION 2, SOURCE 2, SPARE, bitmap.
struct BitmapLayout {
    unsigned spareBits;
    const char* bitmapName;
    unsigned bitmapBits;
};
inline BitmapLayout bitmapLayout(unsigned type) {
    switch (type) {
        case 38:
        case 48:
        case 49:
            return {4, "SLOT_BITMAP", 24};
        case 39:
        case 40:
            return {20, "SLOT_BITMAP", 24};
        case 51:
            return {4, "PRN_BITMAP", 32};
        default:  // 46, 47, 50
            return {12, "PRN_BITMAP", 32};
    }
}
struct BitmapHead {
    unsigned version = 1;
    unsigned source = 2;
    std::uint32_t spare = 0;
    std::uint32_t bitmap = 0;
};
inline MessageBuilder bitmapMessage(unsigned type, const BitmapHead& h, int dataWords = -1,
                                    const HeaderWords& w = {}) {
    MessageBuilder b = builder(type, dataWords, w);
    const BitmapLayout l = bitmapLayout(type);
    const std::int32_t c = firstCode(type) - 7;
    b.field("VERSION", 2, h.version, c)
        .field("SOURCE", 2, h.source, c - 1)
        .field("SPARE", l.spareBits, h.spare, c - 2)
        .field(l.bitmapName, l.bitmapBits, h.bitmap, c - 3);
    return b;
}

// Type 52.
inline MessageBuilder clockPartials(unsigned constellation, unsigned baseType, unsigned baseTime,
                                    int dataWords = -1, const HeaderWords& w = {}) {
    MessageBuilder b = builder(52, dataWords, w);
    b.field("CONSTELLATION", 3, constellation, -530)
        .field("BASE_MESSAGE_TYPE", 6, baseType, -531)
        .field("BASE_MESSAGE_TIME", 6, baseTime, -532);
    return b;
}

// Types 53 and 54: SOURCE 2, CONSTELLATION 3, TRACKING_MODE 3, 35-bit PRN
// bitmap, and for 54 the 35-bit integer bitmap.
struct BiasHead {
    unsigned source = 1;
    unsigned constellation = 0;
    unsigned trackingMode = 0;
    std::uint64_t prnBitmap = 0;
    std::uint64_t integerBitmap = 0;
};
inline MessageBuilder biasMessage(unsigned type, const BiasHead& h, int dataWords = -1,
                                  const HeaderWords& w = {}) {
    MessageBuilder b = builder(type, dataWords, w);
    const std::int32_t c = type == 53 ? -543 : -557;
    b.field("SOURCE", 2, h.source, c)
        .field("CONSTELLATION", 3, h.constellation, c - 1)
        .field("TRACKING_MODE", 3, h.trackingMode, c - 2)
        .field("PRN_BITMAP", 35, static_cast<std::int64_t>(h.prnBitmap), c - 3);
    if (type == 54) b.field("INTEGER_BITMAP", 35, static_cast<std::int64_t>(h.integerBitmap), c - 4);
    return b;
}

// Types 56 and 57: SOURCE 2, CONSTELLATION 3, LENGTH 1, SVID_BITMAP 32.
struct SvidHead {
    unsigned source = 3;
    unsigned constellation = 1;
    unsigned length = 1;
    std::uint32_t svidBitmap = 0;
};
inline MessageBuilder svidMessage(unsigned type, const SvidHead& h, int dataWords = -1) {
    MessageBuilder b = builder(type, dataWords);
    const std::int32_t c = type == 56 ? -582 : -596;
    b.field("SOURCE", 2, h.source, c)
        .field("CONSTELLATION", 3, h.constellation, c - 1)
        .field("LENGTH", 1, h.length, c - 2)
        .field("SVID_BITMAP", 32, h.svidBitmap, c - 3);
    return b;
}

}  // namespace rtcmvtest
