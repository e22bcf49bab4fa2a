// RINEX 2 navigation decoders (version classes 3 and 4): GPS ('N') into
// GPSNav with GPSIon and GPSUtc from the header, GLONASS ('G') into GLONav,
// GEO ('H') into GEONav and SBAS broadcast data ('B') into GEORawL1.
//
// Formats: RINEX 2.11 sections 6 and A (tables A3, A4, A10-A12, A15, A16),
// RINEX 2.10 SBAS broadcast data files; IS-GPS-200 20.3.3.3.1.3 (URA).
// Status words: module 4, submodule 5 (0x00040580 success; 0x00040584 end of
// file; 0x800405A5 a record line that does not read; 0x800405A6 no END OF
// HEADER; 0x800405A1 a failed seek).
#pragma once

#include <cstdint>

#include "engine/qbn/nav_block_layout.h"
#include "engine/rinex/rinex_decode_context.h"

inline constexpr std::uint32_t QBN_GPS_NAV_LENGTH =
    QbnNavLayout::blockLength(QbnNavLayout::GpsNav::kBodySize);
inline constexpr std::uint32_t QBN_GPS_ION_LENGTH =
    QbnNavLayout::blockLength(QbnNavLayout::GpsIon::kBodySize);
inline constexpr std::uint32_t QBN_GPS_UTC_LENGTH =
    QbnNavLayout::blockLength(QbnNavLayout::GpsUtc::kBodySize);
inline constexpr std::uint32_t QBN_GLO_NAV_LENGTH =
    QbnNavLayout::blockLength(QbnNavLayout::GloNav::kBodySize);
inline constexpr std::uint32_t QBN_GEO_NAV_LENGTH =
    QbnNavLayout::blockLength(QbnNavLayout::GeoNav::kBodySize);
inline constexpr std::uint32_t QBN_GEO_RAW_L1_LENGTH = 84;

// Header blocks of a RINEX 2 GPS navigation file, written once before the
// next GPSNav block.
struct GpsNavHeaderBlocks {
    std::uint8_t ion[QBN_GPS_ION_LENGTH];
    std::uint8_t utc[QBN_GPS_UTC_LENGTH];
    bool ionPending;
    bool utcPending;
};

// Header readers: from the current position up to "END OF HEADER". The GPS
// reader fills the pending blocks (cleared first); both take "LEAP SECONDS"
// into *leapSeconds while it is -128 and the value is at least 13.
kel_error_t RNX210_GPSNav_readHeader(RinexFileInfo* info, std::int8_t* leapSeconds,
                                     GpsNavHeaderBlocks* header);
kel_error_t RNX210_GLONav_readHeader(RinexFileInfo* info, std::int8_t* leapSeconds);

// Record readers: one record into the block buffer (zeroed first, finished
// with sync, length and CRC). 0x00040580 for a whole record, 0x00040584 at the
// end of the file, 0x800405A5 for a line that does not read. A block whose
// satellite byte is 0 (GLONASS records off the whole minute) or 255 (no Qbn
// number) is read but not to be written.
kel_error_t RNX210_GPSNav_readRecord(RinexFileInfo* info, std::uint8_t* block);
kel_error_t RNX210_GLONav_readRecord(RinexFileInfo* info, RinexDecodeContext* context, std::uint8_t* block);
kel_error_t RNX210_GEONav_readRecord(RinexFileInfo* info, std::uint8_t* block);
kel_error_t RNX210_GEORAWNav_readRecord(RinexFileInfo* info, std::uint8_t* block);

// The decoders (RinexNavDecodeFn).
kel_error_t RNX210_GPSNav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                 const RinexProgressInfo* progress, bool* cancel,
                                 RinexDecodeContext* context);
kel_error_t RNX210_GLONav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                 const RinexProgressInfo* progress, bool* cancel,
                                 RinexDecodeContext* context);
kel_error_t RNX210_GEONav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                 const RinexProgressInfo* progress, bool* cancel,
                                 RinexDecodeContext* context);
kel_error_t RNX210_GEORAWNav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                    const RinexProgressInfo* progress, bool* cancel,
                                    RinexDecodeContext* context);
