// Per-constellation navigation store: every distinct broadcast ephemeris,
// newest first by reception time, each with its validity interval, plus the
// almanac, ionosphere, UTC and time records; the raw navigation frame and the
// raw-frame router that hands it to its constellation's frame decoder.
//
// Invariants: a list holds `count` entries ordered newest first (index 0);
// count never exceeds the list kind's capacity word; an entry is its record
// followed by its validity interval (end, then start, GPS seconds). Nothing
// leaves a list except the oldest entry of a full list. The stores are large
// (about 39 MB with the SBAS store) and are only ever heap allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/navdecode/bds_nav_records.h"
#include "engine/navdecode/gal_nav_records.h"
#include "engine/navdecode/glo_nav_records.h"
#include "engine/navdecode/gps_nav_records.h"
#include "engine/navdecode/qzs_nav_records.h"
#include "engine/navdecode/sbas_nav_records.h"
#include "engine/runtime/signals.h"

namespace Kel::Nav {
struct Message;
}

// Constellation indices (equal to the constellation codes of the signal table).
enum SatNavConstellation : int {
    kSatNavGPS = CONSTELLATION_GPS,
    kSatNavGAL = CONSTELLATION_GALILEO,
    kSatNavSBAS = CONSTELLATION_SBAS,
    kSatNavGLO = CONSTELLATION_GLONASS,
    kSatNavBDS = CONSTELLATION_BEIDOU,
    kSatNavQZS = CONSTELLATION_QZSS,
    kSatNavOther = CONSTELLATION_NONE,
};

// The list kinds (SatNavListKind, the kind byte of a stored record) are in
// engine/qbn/nav_store_records.h.

inline constexpr std::uint16_t kSatNavListCapacity = 200;

// Frame kinds of a raw navigation frame (3 and 4 are routed to Galileo but
// never produced).
enum SatNavFrameKind : std::uint8_t {
    kFrameGALFnav = 0,
    kFrameGALInav = 1,
    kFrameGALCnav = 2,
    kFrameGPSL1CA = 5,
    kFrameGPSL2C = 6,
    kFrameGPSL5 = 7,
    kFrameSBASL1 = 9,
    kFrameGLOL1CA = 11,
    kFrameBDS = 14,
    kFrameQZSL1CA = 17,
    kFrameQZSL2C = 18,
    kFrameQZSL5 = 19,
};

// One raw navigation frame as the raw-page block decoders fill it.
struct SatNavRawFrame {
    std::uint32_t TOW;  // ms of week of the block
    std::uint16_t WNc;  // week of the block
    std::uint8_t SVID;  // internal satellite number
    // 0 Galileo F/NAV, 1 Galileo I/NAV, 2 Galileo C/NAV, 5 GPS L1 C/A, 6 GPS L2C,
    // 7 GPS L5, 9 SBAS L1, 11 GLONASS C/A, 14 BeiDou, 17 QZSS L1 C/A, 18 QZSS
    // L2C, 19 QZSS L5.
    std::uint8_t frameKind;
    std::uint8_t crcPassed;     // 1 when the receiver's parity or CRC check passed
    std::uint8_t viterbiCount;  // Viterbi error count
    std::uint8_t galSide;       // Galileo page side or band; 0 elsewhere
    std::uint8_t sbasTag;       // 40 in SBAS frames, 0 elsewhere
    std::uint8_t rxChannel;     // receiver channel
    std::uint8_t spare;
    std::uint16_t bitCount;     // navigation bits held
    std::uint8_t signalType;    // SignalType of the tracked signal
    std::uint8_t freqNr;        // GLONASS frequency number + 8; 0 elsewhere
    std::uint32_t navBits[18];  // as the raw-page block carries them
};

// List entries: the record, then its validity interval.
template <class Rec>
struct SatNavListEntry {
    Rec rec;
    std::int32_t validEnd;    // GPS s (week x 604,800 + s of week)
    std::int32_t validStart;  // GPS s
};

struct SatNavGLOEntry {
    SatNavGLOEph rec;
    std::int32_t validEnd;    // GPS s
    std::int32_t validStart;  // GPS s
    // Highest and lowest tk of the frames that carried the record (hours in
    // bits 7-11, minutes in bits 1-6, half minute in bit 0); 0xFFFF not yet seen.
    std::uint16_t tkHigh;
    std::uint16_t tkLow;
};

template <class Entry, int Capacity>
struct SatNavList {
    std::uint16_t count;
    Entry entries[Capacity];
};

using SatNavGPSList = SatNavList<SatNavListEntry<SatNavGPSEph>, kSatNavListCapacity>;
using SatNavGALList = SatNavList<SatNavListEntry<SatNavGALEph>, kSatNavListCapacity>;
using SatNavGLOList = SatNavList<SatNavGLOEntry, kSatNavListCapacity>;
using SatNavBDSList = SatNavList<SatNavListEntry<SatNavBDSEph>, kSatNavListCapacity>;
using SatNavQZSList = SatNavList<SatNavListEntry<SatNavGPSLnavEph>, kSatNavListCapacity>;

struct SatNavGPSStore {
    std::uint16_t capacityLnav;
    std::uint16_t capacityCnav;
    SatNavGPSList lnav[kSvidGps.count()];
    SatNavGPSList cnav[kSvidGps.count()];
    SatNavGPSAlm almanacs[kSvidGps.count()];
    SatNavGPSIono iono;
    SatNavGPSUtc utc;
};

struct SatNavGALStore {
    std::uint16_t capacityInav;
    std::uint16_t capacityFnav;
    SatNavGALList inav[kSvidGalileo.count()];
    SatNavGALList fnav[kSvidGalileo.count()];
    SatNavGALAlm almanacs[kSvidGalileo.count()];
    SatNavGALIono iono;
    SatNavGALUtc utc;
    SatNavGALGstGps gstGps;
    std::uint64_t dummyMasks[3];  // E5a, E1-B, E5b
};

struct SatNavGLOStore {
    std::uint16_t capacity;
    SatNavGLOList lists[kSvidGlonassSlots.count()];
    SatNavGLOAlm almanacs[kSvidGlonassSlots.count()];
    SatNavGPSAlm gpsAlmanacs[kSvidGlonassSlots.count()];
    SatNavGLOTime time;
    std::int8_t leapSeconds;  // -128 not available
};

struct SatNavBDSStore {
    std::uint16_t capacity;
    SatNavBDSList lists[kSvidBeiDou.count()];
    SatNavBDSAlm almanacs[kSvidBeiDou.count()];
    SatNavBDSIono iono;
    SatNavBDSUtc utc;
};

struct SatNavQZSStore {
    std::uint16_t capacity;
    SatNavQZSList lists[kSvidQzss.count()];
    SatNavGPSAlm almanacs[kSvidQzss.count()];
};

// The six stores of one engine, in this order.
struct SatNavStore {
    SatNavGPSStore* gps;
    SatNavGALStore* gal;
    SatNavGLOStore* glo;
    SatNavBDSStore* bds;
    DO229Store* sbas;
    SatNavQZSStore* qzs;
};

// The five frame-decoder states of one engine, in this order.
struct SatNavDecoderStates {
    GPSDecoderState* gps;
    SatNavGALDecoderState* gal;
    SatNavGLODecoderState* glo;
    SatNavBDSDecoderState* bds;
    QZSDecoderState* qzs;
};

// Set-up (any pointer may be null).
void SatNav_InitStores(SatNavGPSStore* gps, SatNavGALStore* gal, SatNavGLOStore* glo, DO229Store* sbas,
                       SatNavBDSStore* bds, SatNavQZSStore* qzs, SatNavStore* set);
// The same for stores whose memory is all zero (fresh zero pages): they are
// not cleared again, so only the records given start values are written.
void SatNav_InitClearedStores(SatNavGPSStore* gps, SatNavGALStore* gal, SatNavGLOStore* glo, DO229Store* sbas,
                              SatNavBDSStore* bds, SatNavQZSStore* qzs, SatNavStore* set);
void SatNav_InitDecoderStates(GPSDecoderState* gps, SatNavGALDecoderState* gal, SatNavGLODecoderState* glo,
                              SatNavBDSDecoderState* bds, QZSDecoderState* qzs, SatNavDecoderStates* set);

// Hands a raw frame to its constellation's frame decoder; true when a
// message was produced. count receives the decoder's produced count (0 when
// the frame was not routed).
bool SatNav_RouteRawFrame(SatNavDecoderStates* states, SatNavRawFrame* frame, Kel::Nav::Message* message,
                          std::int32_t* count, std::uint32_t* pending);

// Numbering.
int SatNav_SvidToConstellation(std::uint8_t svid);
int SatNav_SvidToIndex(std::uint8_t svid);
int SatNav_MaxSatIndex(int constellation);
// Bit of `nuNavData` enabling a signal type; -1 when none (or beyond the mask).
int SatNav_SignalTypeToNavDataBit(unsigned signalType);

// Queries. Records are returned as pointers to the stored record (typed by
// constellation: SatNavGPSEph, SatNavGALEph, SatNavGEOEph, SatNavGLOEph,
// SatNavBDSEph, SatNavGPSLnavEph for QZSS).
const void* SatNav_GetLatestNavRecord(const SatNavStore* stores, std::uint8_t listKind, std::uint8_t svid);
bool SatNav_GetBestEphemeris(const SatNavStore* stores, std::uint8_t svid, double time,
                             std::uint32_t signalMask, std::uint16_t* iod, std::uint8_t gloFlag,
                             std::uint16_t* gloTk, const void** record);
void SatNav_GetEphValidity(const void* record, int constellation, std::int32_t* start, std::int32_t* end);
// First entry (newest first) of the satellite's list of that kind matching
// the time, IOD and mode; null when none.
const void* SatNav_FindRecord(const SatNavStore* stores, std::int64_t time, std::uint8_t listKind,
                              std::uint16_t iod, int mode, std::uint8_t svid);
void SatNav_TraceEphemerides(const SatNavStore* stores);

// Writers.
void SatNav_StoreNavRecord(SatNavStore* stores, const void* record, int constellation);
void* SatNav_FindMatchingRecord(SatNavStore* stores, const void* record, int constellation);
void SatNav_UpdateGLOTkWindow(SatNavStore* stores, std::uint8_t svid, std::uint16_t iod, std::uint16_t tk,
                              std::uint16_t week, std::uint32_t toe);
bool SatNav_UpdateGALSatStatus(SatNavGALAlm* stored, const SatNavGALAlm* incoming);
void SatNav_WeeksOfToeToc(std::uint32_t towSeconds, std::uint32_t toe, std::uint32_t toc, std::uint16_t week,
                          std::uint16_t* weekToe, std::uint16_t* weekToc);

// Record helpers.
std::uint8_t SatNav_RecordListKind(const void* record, int constellation);
std::int32_t SatNav_RecordRefTime(const void* record, int constellation);
std::uint16_t SatNav_RecordIOD(const void* record, int constellation);
std::uint8_t SatNav_RecordSvid(const void* record, int constellation);

// GPS ephemeris conversions.
void SatNav_QbnNavToGPSEph(const SatNavGPSLnavEph* body, SatNavGPSEph* out);
void SatNav_CNAVToGPSEph(const SatNavGPSCnavEph* cnav, SatNavGPSEph* out);
void SatNav_GPSEphToQbnNav(const SatNavGPSEph* eph, SatNavGPSLnavEph* body);
