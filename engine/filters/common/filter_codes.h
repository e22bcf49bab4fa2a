// Codes that more than one family of the position filters reads: the
// selection stage, the zero-difference filters, the RTK engine, the QA filter
// and the dispatch tables. Each family keeps its own codes in its codes
// header (select/select_codes.h, zd/zd_codes.h, rtk/rtk_codes.h); SOLTYPE
// codes are in sol_type.h, filter indices and configuration bits in
// pos_filter_config.h.
#pragma once

#include <cstdint>

// Receiver index of a measurement end (rxIdx, rxIdx2 of the filter records).
inline constexpr int kRover = 0;       // the rover's main antenna
inline constexpr int kBase = 1;        // the base station
inline constexpr int kNoReceiver = 3;  // no second end: a zero-difference measurement

// State index of the receiver clock in the zero-difference layout (1-based,
// see filter_epoch.h).
inline constexpr std::int32_t kClockState = 4;

// Correction kind of a base signal (SignalData::corrKind, from the base
// record's range kind); 0 is a plain observation.
inline constexpr std::int32_t kAmbKindMs1 = 1;         // code known modulo 1 light-ms
inline constexpr std::int32_t kAmbKindMs2 = 2;         // code known modulo 2 light-ms
inline constexpr std::int32_t kAmbKindCorrection = 3;  // correction values

// Markers of an empty field in the filter records.
inline constexpr std::uint8_t kNoSvid = 0xFF;   // no satellite
inline constexpr std::int32_t kNoSignal = 255;  // no signal type
