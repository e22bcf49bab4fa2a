// Correction parser table: the common head of the correction parsers
// (decode and reset operations), the parser objects of the four formats,
// the table of four parser slots (0 RTCM 2, 1 RTCM 2 variant, 2 RTCM 3,
// 3 CMR) and the state of the ephemeris decoder of correction streams. The
// parsers live in the engine context beside the table, which only points at
// them; a feeder picks a slot, calls its decode with one whole frame and
// hands a produced message to the message store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/corrections/rtcm2_state.h"
#include "engine/corrections/rtcm3_codec.h"
#include "engine/qbn/nav_message.h"
#include "engine/runtime/signals.h"

struct CorrParser;
// One whole frame (length in bytes) into message; *size receives the bytes
// of the identifier and the record. True when a message was produced.
using CorrParserDecode = bool (*)(CorrParser* parser, const std::uint8_t* frame, std::int32_t length,
                                  Kel::Nav::Message* message, std::int32_t* size);
// Sets the codec's default enable bits again.
using CorrParserReset = void (*)(CorrParser* parser);

// Head of every parser object, its first member; the format's body follows.
struct CorrParser {
    CorrParserDecode decode;
    CorrParserReset reset;
};

// RTCM 2 parser (used twice, rtcm2_parser.h): the decoder state,
// initialised and reset, not consulted; then the variant flag (1: the RTCM 2
// variant, message class 10).
struct RTCM2Parser {
    CorrParser head;
    RTCM2State state;
    std::uint8_t variant;
};

// RTCM 3 parser: the decoder state, initialised and reset, not consulted.
struct RTCM3Parser {
    CorrParser head;
    RTCM3State state;
};

inline constexpr int kDiffCorrParserSlots = 4;
struct DiffCorrDecoder {
    CorrParser* parsers[kDiffCorrParserSlots];
};

// Ephemerides carried in correction streams. Only the layout and the
// initial values are fixed (nothing reads them yet); the member names are
// the values' likely roles.
struct DiffCorrEphGps {
    std::uint16_t issue;  // 0xFFFF none
    std::uint32_t time;   // 0xFFFFFFFF none
};
struct DiffCorrEphGlo {
    std::uint32_t issue;  // 0xFFFFFFFF none
    double value;         // -2e10 unknown
    std::uint32_t time;   // 0xFFFFFFFF none
};
struct DiffCorrEphGal {
    std::uint16_t issue;   // 1024: none (IODnav is 10 bits)
    std::uint16_t health;  // 0xF000 none
    std::uint8_t sisa;     // 255 unknown
    float value;           // -2e10 unknown
    std::uint32_t time;    // 0xFFFFFFFF none
};
struct DiffCorrEphDecoderState {
    std::uint16_t last;  // 0xFFFF none
    DiffCorrEphGps gps[kSvidGps.count()];
    DiffCorrEphGlo glo[kSvidGlonassSlots.count()];
    DiffCorrEphGal gal[kSvidGalileo.count()];
};

// Builds the RTCM 2 parser of a variant (rtcm2_parser.cpp): the operations,
// the flag and the default state; returns the state. The CMR parser is in
// cmr_parser.h.
RTCM2State* RTCM2Parser_init(RTCM2Parser* parser, std::uint8_t variant);

// Zero-fills the state (padding included), then writes the initial values.
void DiffCorrEphDecoder_init(DiffCorrEphDecoderState* state);

DiffCorrDecoder* DiffCorrDecoder_init(DiffCorrDecoder* table);
// Slots outside 0..3 are ignored.
DiffCorrDecoder* DiffCorrDecoder_setParser(DiffCorrDecoder* table, int slot, CorrParser* parser);
// Calls the reset of every parser in the table, slot 0 to 3.
void DiffCorrDecoder_resetParsers(DiffCorrDecoder* table);

static_assert(offsetof(RTCM2Parser, head) == 0 && offsetof(RTCM3Parser, head) == 0,
              "a parser object starts with its head");
