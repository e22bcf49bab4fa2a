// What the RINEX 2 and RINEX 3 navigation decoders share: the block time of
// an ephemeris from its transmission time, the URA index of IS-GPS-200,
// range-safe conversions of file values to block integers, the block-field
// writers and the blocks' finishing.
//
// Formats: RINEX 2.11 section A (navigation records), RINEX 3.04 sections 6
// and A; IS-GPS-200 20.3.3.3.1.3 (URA).
#pragma once

#include <cstdint>
#include <limits>

#include "engine/qbn/nav_block_layout.h"
#include "engine/rinex/rinex_decode_context.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

inline constexpr std::uint32_t RINEX_NAV_SECONDS_PER_WEEK = GnssTime::kSecondsPerWeek;
inline constexpr std::uint32_t RINEX_NAV_MS_PER_WEEK = GnssTime::kMillisecondsPerWeek;
// Block time of a record without a usable transmission time: toc - 1 h.
inline constexpr std::uint32_t RINEX_NAV_UNKNOWN_TRANSMISSION_OFFSET_MS = 3600000;
// Smallest "LEAP SECONDS" header value taken as GPS - UTC, s.
inline constexpr std::int32_t RINEX_NAV_MIN_HEADER_LEAP_SECONDS = 13;
// GLONav values the files do not carry: P1 (minutes between adjacent tb) and
// the health byte B of an unhealthy satellite (bit 2, malfunction).
inline constexpr std::uint8_t RINEX_NAV_GLO_P1_MINUTES = 30;
inline constexpr std::uint8_t RINEX_NAV_GLO_UNHEALTHY = 4;

// ---- times ----

struct RinexNavBlockTime {
    std::uint32_t tow;  // ms of the GPS week
    std::uint16_t wnc;  // GPS week
};

// Block time of an ephemeris from its transmission time t (s of week, as
// read) and its clock epoch (week, time of week in ms). A t that is not
// finite or whose magnitude reaches a week (RINEX 3 writes 0.9999E9 for
// "unknown"), or exactly 0 when zeroIsUnknown (the RINEX 2 rule), gives the
// clock epoch - 3,600 s. Otherwise t + shiftSeconds (BeiDou: 14 s from BDT to
// GPS time): a negative time lies in the week before the clock epoch's, one
// that reaches 604,800 s in the week after it.
RinexNavBlockTime RinexNav_blockTime(double transmissionTime, double shiftSeconds, std::uint16_t clockWeek,
                                     std::uint32_t clockTowMs, bool zeroIsUnknown);

// URA index of an SV accuracy in metres (IS-GPS-200): 0 up to 2.4 m, 1 to 14
// up to 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48, 96, 192, 384, 768, 1536, 3072
// and 6144 m, 15 above (and for a value that is not a number).
std::uint8_t RinexNav_uraIndex(double accuracyMetres);

// ---- GLONASS channels ----

// Frequency code of a channel: channel + 8, 1..GLONASS_CHANNEL_INDEX_MAX for
// the channels -7..6.
inline constexpr int RINEX_NAV_GLONASS_CODE_OFFSET = 8;

// The frequency byte of a GLONASS block: the channel read from the file + 8,
// kept to 8 bits (a channel far outside -7..6 gives some byte, never an
// overflow).
inline std::uint8_t RinexNav_glonassFrequencyByte(std::int32_t channel) {
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(channel) + RINEX_NAV_GLONASS_CODE_OFFSET);
}

// Stores the frequency channel of a GLONASS slot in the context's table,
// unless a frequency-number file was read; only slots 1..30 and channels
// -7..6 are taken.
void RinexNav_noteGlonassChannel(RinexDecodeContext* context, std::int32_t slot, std::int32_t channel);

// ---- conversions ----

// A file value truncated toward zero into an integer type; values beyond the
// type's range give its nearest limit, a value that is not a number 0.
template <typename T>
T RinexNav_truncate(double v) {
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Writes the common time stamp and the Qbn satellite byte of a block image.
void RinexNav_stampBlock(std::uint8_t* block, std::uint32_t tow, std::uint16_t wnc, std::uint8_t qbnSvid);
// Body field of a block image (offsets of engine/qbn/nav_block_layout.h).
inline std::uint8_t* RinexNav_field(std::uint8_t* block, std::size_t bodyOffset) {
    return block + QbnNavLayout::kHeaderSize + bodyOffset;
}

// Little-endian body fields of a block image; doubles stored as floats are
// rounded to single precision.
inline void RinexNav_putF32(std::uint8_t* block, std::size_t bodyOffset, double v) {
    Le_putF32(RinexNav_field(block, bodyOffset), static_cast<float>(v));
}
inline void RinexNav_putF64(std::uint8_t* block, std::size_t bodyOffset, double v) {
    Le_putF64(RinexNav_field(block, bodyOffset), v);
}
inline void RinexNav_putU8(std::uint8_t* block, std::size_t bodyOffset, std::uint8_t v) {
    *RinexNav_field(block, bodyOffset) = v;
}
inline void RinexNav_putU16(std::uint8_t* block, std::size_t bodyOffset, std::uint16_t v) {
    Le_putU16(RinexNav_field(block, bodyOffset), v);
}
inline void RinexNav_putU32(std::uint8_t* block, std::size_t bodyOffset, std::uint32_t v) {
    Le_putU32(RinexNav_field(block, bodyOffset), v);
}
