// Navigation store: per-satellite ephemeris lists (newest first, with validity
// intervals and capacities), their lookups, the best-ephemeris choice, the GPS
// ephemeris conversions (IS-GPS-200 20.3.3 LNAV, 30.3.3 CNAV field sets) and
// the store initialisation. What differs between constellations (accepted
// satellites, list kind, reference time, IOD, validity window, same-record
// and acceptance tests, best-record search) is one row of traits each; a new
// constellation or record kind adds a row.
#include "engine/navdecode/nav_store.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Keeps received ephemerides in per-satellite lists and answers queries for the one that fits a
// time. A record enters through SatNav_StoreNavRecord, where the traits row of its constellation
// judges it, names its list and supplies the duplicate test, and the reception time decides its
// place. A query runs from SatNav_GetBestEphemeris through the row's best function to
// SatNav_FindRecord, which walks the list from the newest entry and returns the first match. All
// lists live in stores owned by the caller and reached through SatNavStore, and they must be
// initialised first, because a list of zero capacity takes nothing. Returned pointers aim into the
// lists, so a later insertion can shift other data under them.
static dbg_module_t s_dbg = {"navdatadecoder", "SatNavDecoder", -1};

namespace {

// Signed 64-bit, so week products neither wrap nor turn unsigned.
constexpr std::int64_t kSecondsPerWeek = GnssTime::kSecondsPerWeek;
constexpr std::int64_t kWideningSeconds = 300;
// A GLONASS entry searched without an IOD still matches this long after its
// validity window ends, s.
constexpr std::int64_t kGlonassAnyIodExtension = 100;

// A list of one satellite and kind, seen as bytes: entry i starts at
// entries + i * stride, its record at offset 0, its validity behind it.
struct ListRef {
    // Points at the live count word in the store, so an insertion through this view changes the
    // store itself.
    std::uint16_t* count;
    std::uint8_t* entries;
    std::size_t stride;
    std::size_t recordSize;
    std::size_t endOffset;
    std::size_t startOffset;
    // A copy of the capacity word limited to the array size; the word in the store stays as it
    // was.
    std::uint16_t capacity;
    int constellation;
};

// Erases the entry type so that one set of list functions serves all record kinds. Entry types
// must keep rec at offset 0, since pointers to entries are handed out as pointers to records.
template <class List>
ListRef makeListRef(List& list, std::uint16_t capacity, int constellation) {
    using Entry = std::remove_reference_t<decltype(list.entries[0])>;
    ListRef ref;
    ref.count = &list.count;
    ref.entries = reinterpret_cast<std::uint8_t*>(&list.entries[0]);
    ref.stride = sizeof(Entry);
    ref.recordSize = sizeof(Entry::rec);
    ref.endOffset = offsetof(Entry, validEnd);
    ref.startOffset = offsetof(Entry, validStart);
    // A capacity word beyond the array (a corrupted store) is never trusted.
    const std::uint16_t arraySize = static_cast<std::uint16_t>(sizeof(list.entries) / sizeof(Entry));
    ref.capacity = capacity < arraySize ? capacity : arraySize;
    ref.constellation = constellation;
    return ref;
}

// Copies through memcpy because the field is reached by a byte offset and not by its type, which
// avoids alignment and aliasing trouble.
std::int32_t readInt32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeInt32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

// Codes above CONSTELLATION_QZSS fold into kSatNavOther, so this relies on the constellations with
// a store having the lowest codes.
int SatNav_SvidToConstellation(std::uint8_t svid) {
    // The constellations with a store are numbered as their constellation codes.
    const Constellation c = Svid_getConstellation(svid);
    return c <= CONSTELLATION_QZSS ? static_cast<int>(c) : static_cast<int>(kSatNavOther);
}

// A satellite outside the stored constellations gets its own number back, which is not a list
// index. Check the constellation before using the result as one.
int SatNav_SvidToIndex(std::uint8_t svid) {
    return SatNav_SvidToConstellation(svid) != kSatNavOther ? Svid_getIndexInConstellation(svid) : svid;
}

// --- per-constellation traits ------------------------------------------------

namespace {

// Validity windows of the stored ephemerides, s: a half-width around the
// reference time, or a length from it.
// GPS LNAV: fit interval flag 0 = 4 h fit (IS-GPS-200 20.3.3.4.3.1), else by
// IODC (IS-GPS-200 20.3.4.4, table 20-XII: 6 h ... 74 h fits).
constexpr std::int32_t kGpsLnavHalfWindow = 7200;
// GPS CNAV: 3 h fit interval around t_oe (IS-GPS-200 30.3.3.1).
constexpr std::int32_t kGpsCnavHalfWindow = 5400;
// Galileo: 4 h from t_oe.
constexpr std::int32_t kGalileoValidity = 14400;
// SBAS GEO navigation: 240 s from the message.
constexpr std::int32_t kSbasValidity = 240;
// GLONASS: +-15 min around tb, or +-P1/2 for longer tb intervals (P1 in
// minutes, GLONASS ICD 5.1 4.4), the end 10 s later.
constexpr std::int32_t kGlonassMinHalfWindow = 900;
// Half of P1 in seconds: P1 * 60 / 2. A P1 of 60 gives 1800 s on each side of the reference time.
constexpr std::int32_t kGlonassHalfWindowPerP1Minute = 30;
constexpr std::int32_t kGlonassEndExtension = 10;
// BeiDou: 3 h from t_oe.
constexpr std::int32_t kBeiDouValidity = 10800;
// QZSS: +-2 h around t_oe (the 4 h LNAV fit of the GPS layout).
constexpr std::int32_t kQzssHalfWindow = 7200;
// BeiDou time (BDT) runs behind GPS time.
constexpr std::int32_t kBeiDouTimeOffset = GnssTime::kBeiDouTimeOffsetSeconds;

// Half-width of the LNAV curve-fit interval by IODC when FitIntFlg is set
// (IS-GPS-200 20.3.4.4, table 20-XII).
std::int32_t SatNav_LnavFitHalfWidth(std::uint16_t iodc) {
    // Results are half widths in seconds: IODC 240 gives 14400, which the caller lays on both
    // sides of t_oe for a window of 8 h in total.
    if (iodc >= 240 && iodc <= 247) return 14400;
    if ((iodc >= 248 && iodc <= 255) || iodc == 496) return 25200;
    if (iodc >= 497 && iodc <= 503) return 46800;
    if (iodc >= 504 && iodc <= 510) return 90000;
    if (iodc == 511 || (iodc >= 752 && iodc <= 756)) return 97200;
    if (iodc >= 757 && iodc <= 763) return 176400;
    if ((iodc >= 764 && iodc <= 767) || (iodc >= 1008 && iodc <= 1010)) return 219600;
    if (iodc >= 1011 && iodc <= 1020) return 262800;
    // An IODC outside the ranges above, such as 100, gets 3 h on each side, a 6 h window.
    return 10800;
}

// One best-ephemeris query (SatNav_GetBestEphemeris): wanted is the IOD asked
// for (0xFFFF any), mode the list search mode that goes with it.
struct BestQuery {
    const SatNavStore* stores;
    std::uint8_t svid;
    std::int64_t t;  // GPS s
    // Copied from *iod before the search, because iod points at the same word and is overwritten
    // with the answer.
    std::uint16_t wanted;
    // 0 for any IOD, 3 for a given one. The GLONASS row ignores this field and derives its own
    // mode from gloFlag.
    int mode;
    std::uint32_t signalMask;
    std::uint8_t gloFlag;
    std::uint16_t* iod;    // receives the IOD of the record found; may be null
    std::uint16_t* gloTk;  // GLONASS: receives the entry's highest tk; may be null
};

// The best record of a constellation with one list kind.
template <std::uint8_t ListKind, int Constellation>
const void* bestOfOneList(const BestQuery& q) {
    // When nothing is found *iod is left alone, so the caller still sees the IOD it asked for.
    const void* found = SatNav_FindRecord(q.stores, q.t, ListKind, q.wanted, q.mode, q.svid);
    if (found != nullptr && q.iod != nullptr) *q.iod = SatNav_RecordIOD(found, Constellation);
    return found;
}

// What the store does differently for one constellation.
struct ConstellationTraits {
    // Wider than listed only in the GLONASS row: a satellite can pass this test and still have no
    // list, and SatNav_StoreNavRecord then drops its record when it looks the list up.
    SvidRange accepted;  // satellites whose records are stored
    SvidRange listed;    // satellites with lists in the store (index 0 = first)
    // Chooses between the lists of one constellation, so the answer may depend on the record's
    // content, as it does for GPS and Galileo.
    std::uint8_t (*listKind)(const void* record);
    std::int64_t (*refTime)(const void* record);  // GPS s
    std::uint16_t (*iod)(const void* record);
    // Validity interval from the reference time t.
    void (*validity)(const void* record, std::int32_t t, std::int32_t* start, std::int32_t* end);
    // One side may be a list entry instead of a bare record, which works because the record starts
    // the entry.
    bool (*sameRecord)(const void* a, const void* b);  // same broadcast data set
    bool (*storable)(const void* record);              // tests beyond the satellite number
    // Must return null when nothing fits, and may write the query's iod and gloTk only when
    // something was found.
    const void* (*best)(const BestQuery& query);       // record for SatNav_GetBestEphemeris
};

// An unchecked cast: the constellation code passed along with the record is the only thing that
// vouches for its type.
template <class Rec>
const Rec& as(const void* record) {
    return *static_cast<const Rec*>(record);
}

// The 64-bit week length widens the product before it is added. Week 2300 with t_oe 7200 gives
// 2300 * 604800 + 7200 = 1391047200.
template <class Rec>
std::int64_t toeTime(const void* record) {
    return as<Rec>(record).WNt_oe * kSecondsPerWeek + as<Rec>(record).t_oe;
}

void windowAround(std::int32_t t, std::int32_t half, std::int32_t* start, std::int32_t* end) {
    *start = t - half;
    *end = t + half;
}

void windowFrom(std::int32_t t, std::int32_t length, std::int32_t* start, std::int32_t* end) {
    *start = t;
    *end = t + length;
}

// Stands in for the storable test in rows that have no condition beyond the satellite range, so
// callers need no null check on the function pointer.
bool always(const void*) { return true; }

// Initialisers are matched to the ConstellationTraits fields by position alone, so their order
// must follow the struct. LNAV and CNAV share one record type here, and kind tells them apart.
const ConstellationTraits kGpsTraits = {
    kSvidGps,
    kSvidGps,
    [](const void* r) { return as<SatNavGPSEph>(r).kind; },
    toeTime<SatNavGPSEph>,
    [](const void* r) {
        const auto& e = as<SatNavGPSEph>(r);
        // CNAV records carry no usable IODE (the conversion writes 255), so their t_oe in steps of
        // 300 s serves as the IOD: 7200 gives 24.
        return e.kind == kListGPSLnav ? std::uint16_t{e.IODE} : static_cast<std::uint16_t>(e.t_oe / 300);
    },
    [](const void* r, std::int32_t t, std::int32_t* start, std::int32_t* end) {
        const auto& e = as<SatNavGPSEph>(r);
        std::int32_t h = kGpsCnavHalfWindow;
        // The fit flag is read for LNAV only. A converted CNAV record holds 255 there, which would
        // otherwise count as a set flag and send its filler IODC to the table. For LNAV, flag 1
        // with IODC 248 gives 25200 s.
        if (e.kind == kListGPSLnav)
            h = e.FitIntFlg == 0 ? kGpsLnavHalfWindow : SatNav_LnavFitHalfWidth(e.IODC);
        windowAround(t, h, start, end);
    },
    [](const void* a, const void* b) {
        const auto& x = as<SatNavGPSEph>(a);
        const auto& y = as<SatNavGPSEph>(b);
        // Converted CNAV records all carry IODC 0xFFFF, so for them t_oe and its week make the
        // difference.
        return x.kind == y.kind && x.IODC == y.IODC && x.t_oe == y.t_oe && x.WNt_oe == y.WNt_oe;
    },
    [](const void* r) { return as<SatNavGPSEph>(r).IODE == (as<SatNavGPSEph>(r).IODC & 0xFF); },
    // LNAV first (its IOD reported), then CNAV when no IOD is asked for (the
    // IOD is left alone).
    [](const BestQuery& q) -> const void* {
        // Bit n of the mask stands for list kind n, hence the shifts by the kind constants below.
        const std::uint8_t kinds = SatNav_GPSGetEphKindMask(q.signalMask);
        if ((kinds & (1u << kListGPSLnav)) != 0) {
            const void* found = SatNav_FindRecord(q.stores, q.t, kListGPSLnav, q.wanted, q.mode, q.svid);
            if (found != nullptr) {
                if (q.iod != nullptr) *q.iod = as<SatNavGPSEph>(found).IODE;
                return found;
            }
        }
        // A requested IOD is an IODE, which CNAV records lack, so a request that names one must
        // not fall through to this list. After a CNAV hit a non-null iod still holds 0xFFFF, and
        // the kind of the record tells which list answered.
        if (q.wanted == 0xFFFF && (kinds & (1u << kListGPSCnav)) != 0)
            return SatNav_FindRecord(q.stores, q.t, kListGPSCnav, 0xFFFF, 0, q.svid);
        return nullptr;
    },
};

const ConstellationTraits kGalileoTraits = {
    kSvidGalileo,
    kSvidGalileo,
    [](const void* r) {
        // A record with another source is dropped on storing because SatNav_GetList refuses its
        // list kind. That holds as long as no real list kind takes the number of kNoList.
        const std::uint8_t source = as<SatNavGALEph>(r).Source;
        constexpr std::uint8_t kNoList = 24;  // a source that is neither I/NAV nor F/NAV
        return source == kGalSourceInav   ? std::uint8_t{kListGALInav}
               : source == kGalSourceFnav ? std::uint8_t{kListGALFnav}
                                          : kNoList;
    },
    toeTime<SatNavGALEph>,
    [](const void* r) { return as<SatNavGALEph>(r).IODnav; },
    [](const void*, std::int32_t t, std::int32_t* start, std::int32_t* end) {
        windowFrom(t, kGalileoValidity, start, end);
    },
    [](const void* a, const void* b) {
        const auto& x = as<SatNavGALEph>(a);
        const auto& y = as<SatNavGALEph>(b);
        // The I/NAV and F/NAV versions of one data set count as different records. A repeat with
        // other health or group delay values still counts as the same one;
        // SatNav_FindMatchingRecord carries such changes over.
        return x.Source == y.Source && x.IODnav == y.IODnav && x.t_oe == y.t_oe && x.WNt_oe == y.WNt_oe;
    },
    always,
    // I/NAV first, then F/NAV, as the signal mask allows.
    [](const BestQuery& q) -> const void* {
        // Bit value 2 allows I/NAV and bit value 1 allows F/NAV. F/NAV is also searched when both
        // are allowed but no I/NAV entry matches.
        const std::uint8_t sources = SatNav_GALSourceFromPreference(q.signalMask);
        const void* found = nullptr;
        if ((sources & 2) != 0)
            found = SatNav_FindRecord(q.stores, q.t, kListGALInav, q.wanted, q.mode, q.svid);
        if (found == nullptr && (sources & 1) != 0)
            found = SatNav_FindRecord(q.stores, q.t, kListGALFnav, q.wanted, q.mode, q.svid);
        if (found != nullptr && q.iod != nullptr) *q.iod = SatNav_RecordIOD(found, kSatNavGAL);
        return found;
    },
};

// The reference time is the message time, with TOW turned from milliseconds into whole seconds.
// The window therefore opens at the message: one from second 1000 is valid for 1000..1240.
const ConstellationTraits kSbasTraits = {
    kSvidSbas,
    kSvidSbas,
    [](const void*) { return std::uint8_t{kListSBAS}; },
    [](const void* r) { return as<SatNavGEOEph>(r).WNc * kSecondsPerWeek + as<SatNavGEOEph>(r).TOW / 1000; },
    [](const void* r) { return static_cast<std::uint16_t>(as<SatNavGEOEph>(r).IODN & 0xFF); },
    [](const void*, std::int32_t t, std::int32_t* start, std::int32_t* end) {
        windowFrom(t, kSbasValidity, start, end);
    },
    [](const void* a, const void* b) {
        // Records are told apart by message time alone, so a later message with unchanged content
        // is stored as a new entry and brings a fresh validity window.
        return as<SatNavGEOEph>(a).TOW == as<SatNavGEOEph>(b).TOW &&
               as<SatNavGEOEph>(a).WNc == as<SatNavGEOEph>(b).WNc;
    },
    [](const void* r) {
        const auto& e = as<SatNavGEOEph>(r);
        // The number of a satellite is not enough here: all three conditions must hold, or the
        // record is dropped before any list is touched.
        return e.t0 != 0xFFFFFFFFu && e.URA < 13 && e.aGf0 != 0.0f;
    },
    bestOfOneList<kListSBAS, kSatNavSBAS>,
};

// Accepts the whole GLONASS range but has lists for numbered slots only, as a list index is
// derived from the slot.
const ConstellationTraits kGlonassTraits = {
    kSvidGlonass,
    kSvidGlonassSlots,
    [](const void*) { return std::uint8_t{kListGLO}; },
    toeTime<SatNavGLOEph>,
    [](const void* r) { return as<SatNavGLOEph>(r).tb; },
    [](const void* r, std::int32_t t, std::int32_t* start, std::int32_t* end) {
        const std::uint8_t p1 = as<SatNavGLOEph>(r).P1;
        // Both branches meet at P1 = 30, which gives 900 s either way, so the window never falls
        // below 15 minutes per side. A P1 of 45 gives 1350 s before the reference time and 1360 s
        // after it, with the end extension.
        const std::int32_t h = p1 < 30 ? kGlonassMinHalfWindow : p1 * kGlonassHalfWindowPerP1Minute;
        windowAround(t, h, start, end);
        *end += kGlonassEndExtension;
    },
    [](const void* a, const void* b) {
        const auto& x = as<SatNavGLOEph>(a);
        const auto& y = as<SatNavGLOEph>(b);
        // The x coordinate is compared as well, so a changed orbit for the same tb and time is
        // kept as a new entry, while a difference of up to 0.1 still counts as a repeat.
        return x.tb == y.tb && x.t_oe == y.t_oe && x.WNt_oe == y.WNt_oe && std::fabs(x.x - y.x) <= 0.1;
    },
    [](const void* r) {
        // All-ones values mark a week or time that was not set. Through toeTime they would give
        // the entry a meaningless validity window.
        return as<SatNavGLOEph>(r).WNt_oe != 0xFFFF && as<SatNavGLOEph>(r).t_oe != 0xFFFFFFFFu;
    },
    // An IOD asked for is tb (gloFlag 0) or tb / 15 (gloFlag 1), searched in
    // mode gloFlag + 1; the entry's highest tk is reported.
    [](const BestQuery& q) -> const void* {
        std::uint16_t lookup = q.wanted;
        int mode = 0;
        // With gloFlag 0 the search runs in mode 1, which tests the number against the tk range of
        // an entry; with gloFlag 1 it runs in mode 2, which compares tb. A wanted 4 with gloFlag 1
        // is looked up as tb 60. A gloFlag above 1 leads to a mode that matches no GLONASS entry.
        if (q.wanted != 0xFFFF) {
            if (q.gloFlag != 0) lookup = static_cast<std::uint16_t>(q.wanted * 15);
            mode = q.gloFlag + 1;
        }
        const void* found = SatNav_FindRecord(q.stores, q.t, kListGLO, lookup, mode, q.svid);
        if (found == nullptr) return nullptr;
        // The cast back to the entry holds because the record is its first member. The value is
        // 0xFFFF until SatNav_UpdateGLOTkWindow has seen a tk for this entry.
        if (q.gloTk != nullptr) *q.gloTk = static_cast<const SatNavGLOEntry*>(found)->tkHigh;
        if (q.iod != nullptr) *q.iod = SatNav_RecordIOD(found, kSatNavGLO);
        return found;
    },
};

// The reference time is shifted from BDT to GPS time, so windows can be compared with query times
// directly. The IOD comes from t_oc: 7200 / 720 gives 10, and the number repeats after 240 * 720 =
// 172800 s, two days, which is why a search by IOD also checks the time window.
const ConstellationTraits kBeiDouTraits = {
    kSvidBeiDou,
    kSvidBeiDou,
    [](const void*) { return std::uint8_t{kListBDS}; },
    [](const void* r) { return toeTime<SatNavBDSEph>(r) + kBeiDouTimeOffset; },
    [](const void* r) { return static_cast<std::uint16_t>((as<SatNavBDSEph>(r).t_oc / 720) % 240); },
    [](const void*, std::int32_t t, std::int32_t* start, std::int32_t* end) {
        windowFrom(t, kBeiDouValidity, start, end);
    },
    [](const void* a, const void* b) {
        // The clock reference time and week alone identify a data set, so of several records that
        // share them the first one stored stays.
        return as<SatNavBDSEph>(a).t_oc == as<SatNavBDSEph>(b).t_oc &&
               as<SatNavBDSEph>(a).WNt_oc == as<SatNavBDSEph>(b).WNt_oc;
    },
    always,
    bestOfOneList<kListBDS, kSatNavBDS>,
};

// Uses the broadcast LNAV record itself and not the common GPS form, so both IODE copies are still
// there to be compared.
const ConstellationTraits kQzssTraits = {
    kSvidQzss,
    kSvidQzss,
    [](const void*) { return std::uint8_t{kListQZS}; },
    toeTime<SatNavGPSLnavEph>,
    [](const void* r) { return std::uint16_t{as<SatNavGPSLnavEph>(r).IODE3}; },
    [](const void*, std::int32_t t, std::int32_t* start, std::int32_t* end) {
        windowAround(t, kQzssHalfWindow, start, end);
    },
    [](const void* a, const void* b) {
        const auto& x = as<SatNavGPSLnavEph>(a);
        const auto& y = as<SatNavGPSLnavEph>(b);
        return x.IODC == y.IODC && x.t_oe == y.t_oe && x.WNt_oe == y.WNt_oe;
    },
    [](const void* r) {
        const auto& e = as<SatNavGPSLnavEph>(r);
        // The issue numbers from the separately sent parts must agree, or the record would mix two
        // data sets. With IODC 0x15A both IODE2 and IODE3 must be 0x5A.
        return e.IODE3 == e.IODE2 && e.IODE3 == (e.IODC & 0xFF);
    },
    bestOfOneList<kListQZS, kSatNavQZS>,
};

// Rows by constellation code; null for constellations without a store.
const ConstellationTraits* traitsOf(int constellation) {
    // Callers must expect null and choose their own fallback. A new constellation needs a case
    // here as well as in listOfKind and constellationOfListKind.
    switch (constellation) {
        case kSatNavGPS:
            return &kGpsTraits;
        case kSatNavGAL:
            return &kGalileoTraits;
        case kSatNavSBAS:
            return &kSbasTraits;
        case kSatNavGLO:
            return &kGlonassTraits;
        case kSatNavBDS:
            return &kBeiDouTraits;
        case kSatNavQZS:
            return &kQzssTraits;
        default:
            return nullptr;
    }
}

// The list of one list kind and satellite index in the stores: its count,
// entries and capacity word; false when the store is missing.
bool listOfKind(const SatNavStore* stores, std::uint8_t listKind, int index, ListRef* out) {
    // The index is used unchecked, so it must come from the listed range of the right
    // constellation, as SatNav_GetList ensures. The view can be written through even though the
    // set is const, because the set only holds pointers to the stores.
    switch (listKind) {
        case kListGPSLnav:
            if (stores->gps == nullptr) return false;
            *out = makeListRef(stores->gps->lnav[index], stores->gps->capacityLnav, kSatNavGPS);
            return true;
        case kListGPSCnav:
            if (stores->gps == nullptr) return false;
            *out = makeListRef(stores->gps->cnav[index], stores->gps->capacityCnav, kSatNavGPS);
            return true;
        case kListGALInav:
            if (stores->gal == nullptr) return false;
            *out = makeListRef(stores->gal->inav[index], stores->gal->capacityInav, kSatNavGAL);
            return true;
        case kListGALFnav:
            if (stores->gal == nullptr) return false;
            *out = makeListRef(stores->gal->fnav[index], stores->gal->capacityFnav, kSatNavGAL);
            return true;
        case kListSBAS:
            if (stores->sbas == nullptr) return false;
            *out = makeListRef(stores->sbas->lists[index], stores->sbas->listCapacity, kSatNavSBAS);
            return true;
        case kListGLO:
            if (stores->glo == nullptr) return false;
            *out = makeListRef(stores->glo->lists[index], stores->glo->capacity, kSatNavGLO);
            return true;
        case kListBDS:
            if (stores->bds == nullptr) return false;
            *out = makeListRef(stores->bds->lists[index], stores->bds->capacity, kSatNavBDS);
            return true;
        case kListQZS:
            if (stores->qzs == nullptr) return false;
            *out = makeListRef(stores->qzs->lists[index], stores->qzs->capacity, kSatNavQZS);
            return true;
        default:
            return false;
    }
}

// Constellation a list kind belongs to; kSatNavOther for an unknown kind.
int constellationOfListKind(std::uint8_t listKind) {
    switch (listKind) {
        case kListGPSLnav:
        case kListGPSCnav:
            return kSatNavGPS;
        case kListGALInav:
        case kListGALFnav:
            return kSatNavGAL;
        case kListSBAS:
            return kSatNavSBAS;
        case kListGLO:
            return kSatNavGLO;
        case kListBDS:
            return kSatNavBDS;
        case kListQZS:
            return kSatNavQZS;
        default:
            return kSatNavOther;
    }
}

}  // namespace

// Gives the highest valid list index, so a loop must include it; -1 makes such a loop run zero
// times for a constellation without lists.
int SatNav_MaxSatIndex(int constellation) {
    const ConstellationTraits* traits = traitsOf(constellation);
    return traits != nullptr ? traits->listed.count() - 1 : -1;
}

// The list of a satellite and list kind; false when the kind and the
// satellite do not belong together, the satellite has no list (a GLONASS
// satellite without slot) or the store is missing.
static bool SatNav_GetList(const SatNavStore* stores, std::uint8_t listKind, std::uint8_t svid,
                           ListRef* out) {
    if (stores == nullptr) return false;
    const int constellation = SatNav_SvidToConstellation(svid);
    const ConstellationTraits* traits = traitsOf(constellation);
    // The kind must match the satellite because the index counts from the first satellite of its
    // own constellation. A Galileo satellite asked for with kListGPSLnav would otherwise read some
    // GPS satellite's list.
    if (traits == nullptr || constellationOfListKind(listKind) != constellation ||
        !traits->listed.contains(svid))
        return false;
    return listOfKind(stores, listKind, traits->listed.indexOf(svid), out);
}

// Entries in use: the count word, never beyond the capacity.
static int SatNav_ListCount(const ListRef& list) {
    // Keeps each walk over a list inside its array even when the count word is larger than it
    // should be.
    return *list.count < list.capacity ? *list.count : list.capacity;
}

// Does no range check: i must stay below the capacity, also for the target of a move.
static std::uint8_t* SatNav_ListEntry(const ListRef& list, int i) {
    return list.entries + static_cast<std::size_t>(i) * list.stride;
}

static std::int32_t SatNav_EntryStart(const ListRef& list, const std::uint8_t* entry) {
    return readInt32(entry + list.startOffset);
}

static std::int32_t SatNav_EntryEnd(const ListRef& list, const std::uint8_t* entry) {
    return readInt32(entry + list.endOffset);
}

// 255 is the answer for a constellation without traits.
std::uint8_t SatNav_RecordListKind(const void* record, int constellation) {
    const ConstellationTraits* traits = traitsOf(constellation);
    return traits != nullptr ? traits->listKind(record) : 255;
}

std::uint8_t SatNav_RecordSvid(const void* record, int constellation) {
    // Every stored record carries its satellite number at byte 6.
    (void)constellation;
    return static_cast<const std::uint8_t*>(record)[6];
}

// Narrowed to the 32-bit form in which entries keep their validity. An unknown constellation gives
// 0, which cannot be told from a real time by its value.
std::int32_t SatNav_RecordRefTime(const void* record, int constellation) {
    const ConstellationTraits* traits = traitsOf(constellation);
    return static_cast<std::int32_t>(traits != nullptr ? traits->refTime(record) : 0);
}

// The fallback 0xFFFF is the same value that means any IOD in a best-ephemeris query.
std::uint16_t SatNav_RecordIOD(const void* record, int constellation) {
    const ConstellationTraits* traits = traitsOf(constellation);
    return traits != nullptr ? traits->iod(record) : 0xFFFF;
}

// Either output may be null. An unknown constellation yields -1 for both. A GPS LNAV record with
// fit flag 0 and reference time 1391047200 yields 1391040000 and 1391054400.
void SatNav_GetEphValidity(const void* record, int constellation, std::int32_t* start, std::int32_t* end) {
    std::int32_t lo = -1;
    std::int32_t hi = -1;
    const ConstellationTraits* traits = traitsOf(constellation);
    if (traits != nullptr) traits->validity(record, SatNav_RecordRefTime(record, constellation), &lo, &hi);
    if (start != nullptr) *start = lo;
    if (end != nullptr) *end = hi;
}

// Same broadcast data set (the de-duplication test of insertion).
static bool SatNav_IsSameRecord(const void* a, const void* b, int constellation) {
    const ConstellationTraits* traits = traitsOf(constellation);
    return traits != nullptr && traits->sameRecord(a, b);
}

// Acceptance test of insertion.
static bool SatNav_IsStorable(const void* record, int constellation) {
    // The satellite range is tested before the row's own test, so a record whose satellite number
    // does not belong to the given constellation is turned away before its other fields are read.
    const ConstellationTraits* traits = traitsOf(constellation);
    return traits != nullptr && traits->accepted.contains(SatNav_RecordSvid(record, constellation)) &&
           traits->storable(record);
}

// Moves the entries from `at` on down by one (dropping the oldest of a full
// list) and writes the record with its validity at `at`.
static void SatNav_InsertRecordAt(const ListRef& list, int at, const void* record) {
    // Expects a capacity of at least 1 and a position no greater than the count. With capacity 4,
    // count 4 and position 1 the count is lowered to 3, entries 1 and 2 move to 2 and 3, the old
    // entry 3 is lost, and the count ends at 4 again.
    std::uint16_t count = *list.count;
    if (count >= list.capacity) count = static_cast<std::uint16_t>(list.capacity - 1);
    if (count > at)
        std::memmove(SatNav_ListEntry(list, at + 1), SatNav_ListEntry(list, at),
                     static_cast<std::size_t>(count - at) * list.stride);
    std::uint8_t* entry = SatNav_ListEntry(list, at);
    // Removes what the previous occupant left in the fields behind the record and in the padding,
    // since the copy below covers the record only.
    std::memset(entry, 0, list.stride);
    // The record must not lie in this same list, because the move above may already have shifted
    // it.
    std::memcpy(entry, record, list.recordSize);
    // 0xFFFF marks the tk range as not yet known. The zeros left by the memset would pass for a
    // real tk of 0.
    if (list.constellation == kSatNavGLO) {
        auto* glo = reinterpret_cast<SatNavGLOEntry*>(entry);
        glo->tkHigh = 0xFFFF;
        glo->tkLow = 0xFFFF;
    }
    std::int32_t start = 0;
    std::int32_t end = 0;
    SatNav_GetEphValidity(entry, list.constellation, &start, &end);
    writeInt32(entry + list.endOffset, end);
    writeInt32(entry + list.startOffset, start);
    *list.count = static_cast<std::uint16_t>(count + 1);
}

// Drops the record silently when it fails the row's tests, has no list, repeats a stored data set
// or is too old for a full list. The caller gets no sign of which case applied.
void SatNav_StoreNavRecord(SatNavStore* stores, const void* record, int constellation) {
    if (stores == nullptr || record == nullptr || !SatNav_IsStorable(record, constellation)) return;
    const std::uint8_t svid = SatNav_RecordSvid(record, constellation);
    ListRef list;
    if (!SatNav_GetList(stores, SatNav_RecordListKind(record, constellation), svid, &list)) return;
    // A zero capacity would make the capacity - 1 in SatNav_InsertRecordAt wrap to a huge count.
    if (list.capacity == 0) return;

    // Record types share a common head: TOW in milliseconds in bytes 0 to 3, the week in bytes 4
    // and 5, then the satellite number. That lets the age be compared without knowing the type.
    const auto* head = static_cast<const std::uint8_t*>(record);
    std::uint32_t newTow;
    std::uint16_t newWnc;
    std::memcpy(&newTow, head, 4);
    std::memcpy(&newWnc, head + 4, 2);

    const int count = SatNav_ListCount(list);
    // If no stored entry turns out older, the record goes behind the last one.
    int at = count;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* entry = SatNav_ListEntry(list, i);
        // Tested before the age, because a repeat of the newest data set arrives with a later TOW
        // and would otherwise be stored again in front of it.
        if (SatNav_IsSameRecord(record, entry, constellation)) return;
        std::uint32_t tow;
        std::uint16_t wnc;
        std::memcpy(&tow, entry, 4);
        std::memcpy(&wnc, entry + 4, 2);
        // Signed seconds by which the new record is later, across week changes too. A new record
        // at week 2301, TOW 0 against an entry at week 2300, TOW 604797000 ms gives 604800 -
        // 604797 = 3. Differences under one second in the same week come out as 0.
        const std::int64_t later = (static_cast<std::int64_t>(newWnc) - wnc) * kSecondsPerWeek +
                                   (static_cast<std::int64_t>(newTow) - tow) / 1000;
        // Strictly later, so a record of equal time is placed behind the entry already there.
        if (later > 0) {
            at = i;
            break;
        }
    }
    // The list is full and nothing in it is older, so inserting would push out a newer entry.
    if (at >= list.capacity) return;
    SatNav_InsertRecordAt(list, at, record);
}

// Whether entry i matches time, IOD and mode (GLONASS rules apart).
static bool SatNav_EntryMatches(const ListRef& list, const std::uint8_t* entry, std::int64_t t,
                                std::uint16_t iod, int mode) {
    const std::int64_t start = SatNav_EntryStart(list, entry);
    const std::int64_t end = SatNav_EntryEnd(list, entry);
    if (list.constellation == kSatNavGLO) {
        const auto* glo = reinterpret_cast<const SatNavGLOEntry*>(entry);
        // Without an IOD only the end is extended: a window of 1000..2000 matches up to 2100 but
        // not at 999.
        if (mode == 0) return start <= t && t <= end + kGlonassAnyIodExtension;
        if (mode != 1 && mode != 2) return false;
        if (t < start - kWideningSeconds || t > end + kWideningSeconds) return false;
        if (mode == 2) return glo->rec.tb == iod;
        // An entry that has not been given a tk range yet cannot match a search by tk.
        if (glo->tkHigh == 0xFFFF || glo->tkLow == 0xFFFF) return false;
        // Only the low seven bits are compared, for the stored limits and the wanted number alike.
        // A range of 140 to 150 becomes 12 to 22, so a wanted 15 matches.
        const int hi = glo->tkHigh % 128;
        const int lo = glo->tkLow % 128;
        const int d = iod % 128;
        return lo <= d && d <= hi + 120 * (hi < lo ? 1 : 0);
    }
    if (mode == 0) return start <= t && t <= end;
    // The IOD can repeat over time, so it counts only near the entry's own window. Modes other
    // than 0 and 3 match nothing here.
    if (mode == 3)
        return start - kWideningSeconds <= t && t <= end + kWideningSeconds &&
               SatNav_RecordIOD(entry, list.constellation) == iod;
    return false;
}

// Where validity windows overlap, the most recently received entry wins, because the walk starts
// at the front and stops at the first match. The pointer returned serves as a pointer to the
// record and to its entry.
const void* SatNav_FindRecord(const SatNavStore* stores, std::int64_t time, std::uint8_t listKind,
                              std::uint16_t iod, int mode, std::uint8_t svid) {
    ListRef list;
    if (!SatNav_GetList(stores, listKind, svid, &list)) return nullptr;
    const int count = SatNav_ListCount(list);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* entry = SatNav_ListEntry(list, i);
        if (SatNav_EntryMatches(list, entry, time, iod, mode)) return entry;
    }
    return nullptr;
}

// Looks at reception order only: the record may already be out of its validity window, so the
// caller has to judge its age.
const void* SatNav_GetLatestNavRecord(const SatNavStore* stores, std::uint8_t listKind, std::uint8_t svid) {
    ListRef list;
    if (!SatNav_GetList(stores, listKind, svid, &list) || *list.count == 0) return nullptr;
    return SatNav_ListEntry(list, 0);
}

bool SatNav_GetBestEphemeris(const SatNavStore* stores, std::uint8_t svid, double time,
                             std::uint32_t signalMask, std::uint16_t* iod, std::uint8_t gloFlag,
                             std::uint16_t* gloTk, const void** record) {
    // Cleared before any test, so the caller never keeps an old pointer after a failed query.
    if (record != nullptr) *record = nullptr;
    const ConstellationTraits* traits = traitsOf(SatNav_SvidToConstellation(svid));
    if (traits == nullptr) return false;
    // A null iod asks the same as 0xFFFF: any issue will do, and only the strict validity window
    // decides. The time is rounded to the nearest second, so 99.5 is searched as 100.
    const std::uint16_t wanted = iod != nullptr ? *iod : 0xFFFF;
    const BestQuery query{stores,
                          svid,
                          static_cast<std::int64_t>(roundHalfAwayFromZero(time)),
                          wanted,
                          wanted == 0xFFFF ? 0 : 3,
                          signalMask,
                          gloFlag,
                          iod,
                          gloTk};
    const void* found = traits->best(query);
    if (found == nullptr) return false;
    if (record != nullptr) *record = found;
    return true;
}

void* SatNav_FindMatchingRecord(SatNavStore* stores, const void* record, int constellation) {
    if (record == nullptr) return nullptr;
    const std::uint8_t svid = SatNav_RecordSvid(record, constellation);
    // The record's own reference time is the search time, as it lies inside the window of a stored
    // copy of the same data set. With the IOD added, a different set that is valid at that moment
    // is not taken for a match.
    const std::int32_t t = SatNav_RecordRefTime(record, constellation);
    const std::uint16_t iod = SatNav_RecordIOD(record, constellation);
    // GLONASS needs mode 2, since its record IOD is tb and mode 1 would compare that with the tk
    // range.
    const int mode = constellation == kSatNavGLO ? 2 : 3;
    void* found = const_cast<void*>(
        SatNav_FindRecord(stores, t, SatNav_RecordListKind(record, constellation), iod, mode, svid));
    // These fields may change while IODnav stays the same. SatNav_StoreNavRecord would drop such a
    // record as a repeat, so the new values are written into the stored entry here. Orbit and
    // clock fields are left as they are.
    if (found != nullptr && constellation == kSatNavGAL) {
        auto* stored = static_cast<SatNavGALEph*>(found);
        const auto* incoming = static_cast<const SatNavGALEph*>(record);
        stored->health = incoming->health;
        stored->healthPRS = incoming->healthPRS;
        stored->BGD_L1E5a = incoming->BGD_L1E5a;
        stored->BGD_L1E5b = incoming->BGD_L1E5b;
        stored->BGD_L1AE6A = incoming->BGD_L1AE6A;
        stored->inavSpareBits = incoming->inavSpareBits;
    }
    return found;
}

// Keeps the tk range that a mode 1 search relies on. The record has to be stored first, since a tk
// with no matching entry is ignored.
void SatNav_UpdateGLOTkWindow(SatNavStore* stores, std::uint8_t svid, std::uint16_t iod, std::uint16_t tk,
                              std::uint16_t week, std::uint32_t toe) {
    ListRef list;
    if (svid == kSvidGlonassSlotUnknown || !SatNav_GetList(stores, kListGLO, svid, &list)) return;
    const std::int64_t h = week * kSecondsPerWeek + toe;
    const int count = SatNav_ListCount(list);
    for (int i = 0; i < count; ++i) {
        auto* entry = reinterpret_cast<SatNavGLOEntry*>(SatNav_ListEntry(list, i));
        // Besides the time, tb must match, because windows of neighbouring data sets overlap once
        // they are widened.
        if (h < static_cast<std::int64_t>(entry->validStart) - kWideningSeconds ||
            h > static_cast<std::int64_t>(entry->validEnd) + kWideningSeconds || entry->rec.tb != iod)
            continue;
        // The first tk becomes both limits and later ones stretch them: 100, then 102, then 98
        // leaves the range 98 to 102.
        if (entry->tkHigh == 0xFFFF || entry->tkLow == 0xFFFF) {
            entry->tkHigh = tk;
            entry->tkLow = tk;
        } else {
            if (tk < entry->tkLow) entry->tkLow = tk;
            if (tk > entry->tkHigh) entry->tkHigh = tk;
        }
        // Only the first matching entry from the front, the most recently received one, is
        // updated.
        return;
    }
}

// Merges a new almanac into the stored one without losing health bits that the new one does not
// carry. Everything else is replaced by the incoming values.
bool SatNav_UpdateGALSatStatus(SatNavGALAlm* stored, const SatNavGALAlm* incoming) {
    static const std::uint16_t kGroups[3] = {0x8007, 0x8038, 0x81C0};  // E1-B, E5b, E5a
    SatNavGALAlm merged = *incoming;
    bool taken = false;
    for (std::uint16_t group : kGroups) {
        // A group with no bit set counts as not supplied. The test reads incoming and not merged,
        // as bit 15 belongs to all three groups and would hide the next one once carried over.
        // Incoming 0x0007 with stored 0x8038 gives 0x803F.
        if ((incoming->almHealth & group) == 0 && (stored->almHealth & group) != 0) {
            merged.almHealth = static_cast<std::uint16_t>(merged.almHealth | (stored->almHealth & group));
            taken = true;
        }
    }
    // The result then holds data from both almanacs, so the source bits of both are kept.
    if (taken) merged.Source = static_cast<std::uint8_t>(merged.Source | stored->Source);
    *stored = merged;
    return taken;
}

void SatNav_WeeksOfToeToc(std::uint32_t towSeconds, std::uint32_t toe, std::uint32_t toc, std::uint16_t week,
                          std::uint16_t* weekToe, std::uint16_t* weekToc) {
    auto weekOf = [&](std::uint32_t param) -> std::uint16_t {
        // Widened to signed 64-bit so that adding half a week cannot wrap.
        const std::int64_t p = param;
        const std::int64_t s = towSeconds;
        // A difference of more than half a week (302400 s) means that the parameter lies across a
        // week boundary. TOW 604000 with toe 0 belongs to week + 1, and TOW 100 with toe 603000 to
        // week - 1. Exactly half a week keeps the week.
        if (p + 302400 < s) return static_cast<std::uint16_t>(week + 1);
        if (s + 302400 < p) return static_cast<std::uint16_t>(week - 1);
        return week;
    };
    if (weekToe != nullptr) *weekToe = weekOf(toe);
    if (weekToc != nullptr) *weekToc = weekOf(toc);
}

// Brings LNAV into the record form shared with CNAV. Fields that LNAV does not broadcast get a
// filler such as 255 or all ones, or zero where zero means no change, as for the rates A_DOT and
// DEL_N_DOT.
void SatNav_QbnNavToGPSEph(const SatNavGPSLnavEph* b, SatNavGPSEph* out) {
    std::memset(out, 0, sizeof *out);
    out->TOW = b->TOW;
    out->WNc = b->WNc;
    out->SVID = b->PRN;
    out->kind = kListGPSLnav;
    out->WN = b->WN;
    out->cnavFlags = 255;
    out->health = b->health;
    out->CAorPonL2 = b->CAorPonL2;
    out->L2DataFlag = b->L2DataFlag;
    out->FitIntFlg = b->FitIntFlg;
    out->URA = b->URA;
    out->IODC = b->IODC;
    // The common form has room for one IODE only; SatNav_GPSEphToQbnNav writes it back into both
    // copies.
    out->IODE = b->IODE3;
    out->spare = 0;
    out->t_oe = b->t_oe;
    out->SQRT_A = b->SQRT_A;
    out->A_DOT = 0.0;
    out->DEL_N = b->DEL_N;
    out->DEL_N_DOT = 0.0f;
    out->M_0 = b->M_0;
    out->e = b->e;
    out->omega = b->omega;
    out->OMEGA_0 = b->OMEGA_0;
    out->OMEGADOT = b->OMEGADOT;
    out->i_0 = b->i_0;
    out->IDOT = b->IDOT;
    out->C_is = b->C_is;
    out->C_ic = b->C_ic;
    out->C_rs = b->C_rs;
    out->C_rc = b->C_rc;
    out->C_us = b->C_us;
    out->C_uc = b->C_uc;
    out->t_op = 0xFFFFFFFFu;
    out->t_oc = b->t_oc;
    out->a_f2 = b->a_f2;
    out->a_f1 = b->a_f1;
    out->a_f0 = b->a_f0;
    out->URA_ED = b->URA;
    out->URA_NED0 = 255;
    out->URA_NED1 = 255;
    out->URA_NED2 = 0;
    out->T_gd = b->T_gd;
    // Marked as unknown instead of zero, because zero would read as a real correction of nothing.
    out->ISC_L1CA = UNKNOWN_VALUE_F;
    out->ISC_L2C = UNKNOWN_VALUE_F;
    out->ISC_L5I5 = UNKNOWN_VALUE_F;
    out->ISC_L5Q5 = UNKNOWN_VALUE_F;
    // Taken over as they stand, since the LNAV record already holds resolved weeks; the CNAV
    // conversion has to derive them.
    out->WNt_oe = b->WNt_oe;
    out->WNt_oc = b->WNt_oc;
}

void SatNav_CNAVToGPSEph(const SatNavGPSCnavEph* c, SatNavGPSEph* out) {
    std::memset(out, 0, sizeof *out);
    out->TOW = c->TOW;
    out->WNc = c->WNc;
    out->SVID = c->PRN;
    out->kind = kListGPSCnav;
    out->WN = c->WN;
    out->cnavFlags = c->alert;
    out->health = c->health;
    // CNAV has no counterpart for these three, so they carry the filler 255.
    out->CAorPonL2 = 255;
    out->L2DataFlag = 255;
    out->FitIntFlg = 255;
    out->URA = static_cast<std::uint8_t>(c->URA_ED);
    // Together with IODE 255 this passes the GPS storable test, since 0xFFFF & 0xFF is 255.
    // Changing one filler without the other would keep all CNAV records out of the store.
    out->IODC = 0xFFFF;
    out->IODE = 255;
    out->spare = 0;
    out->t_oe = c->t_oe;
    // CNAV gives the semi-major axis itself, while the common form holds its root as LNAV does:
    // 26560000 m becomes about 5153.6.
    out->SQRT_A = std::sqrt(c->A);
    out->A_DOT = c->A_DOT;
    out->DEL_N = c->DEL_N;
    out->DEL_N_DOT = c->DEL_N_DOT;
    out->M_0 = c->M_0;
    out->e = c->e;
    out->omega = c->omega;
    out->OMEGA_0 = c->OMEGA_0;
    out->OMEGADOT = c->OMEGADOT;
    out->i_0 = c->i_0;
    out->IDOT = c->IDOT;
    out->C_is = c->C_is;
    out->C_ic = c->C_ic;
    out->C_rs = c->C_rs;
    out->C_rc = c->C_rc;
    out->C_us = c->C_us;
    out->C_uc = c->C_uc;
    out->t_op = c->t_op;
    out->t_oc = c->t_oc;
    out->a_f2 = c->a_f2;
    out->a_f1 = c->a_f1;
    out->a_f0 = c->a_f0;
    out->URA_ED = static_cast<std::uint8_t>(c->URA_ED);
    out->URA_NED0 = static_cast<std::uint8_t>(c->URA_NED0);
    out->URA_NED1 = c->URA_NED1;
    out->URA_NED2 = c->URA_NED2;
    out->T_gd = c->T_gd;
    out->ISC_L1CA = c->ISC_L1CA;
    out->ISC_L2C = c->ISC_L2C;
    out->ISC_L5I5 = c->ISC_L5I5;
    out->ISC_L5Q5 = c->ISC_L5Q5;
    // TOW is in milliseconds and t_oe and t_oc are in seconds, hence the division. The weeks must
    // be set before the record is stored, as the validity window and the duplicate test use them.
    SatNav_WeeksOfToeToc(c->TOW / 1000, c->t_oe, c->t_oc, c->WNc, &out->WNt_oe, &out->WNt_oc);
}

void SatNav_GPSEphToQbnNav(const SatNavGPSEph* r, SatNavGPSLnavEph* b) {
    // Does not look at kind. CNAV-only fields such as A_DOT, t_op and the ISC values have no place
    // in the LNAV layout and are lost, so a record that began as CNAV does not survive the round
    // trip.
    std::memset(b, 0, sizeof *b);
    b->TOW = r->TOW;
    b->WNc = r->WNc;
    b->PRN = r->SVID;
    b->reserved1 = 255;
    b->reserved2 = 255;
    // LNAV sends the week in ten bits, so 2300 becomes 252; the full week stays in WNc.
    b->WN = static_cast<std::uint16_t>(r->WN & 0x3FF);
    b->CAorPonL2 = r->CAorPonL2;
    b->URA = r->URA;
    b->health = r->health;
    b->L2DataFlag = r->L2DataFlag;
    b->IODC = r->IODC;
    b->IODE2 = r->IODE;
    b->IODE3 = r->IODE;
    b->FitIntFlg = r->FitIntFlg;
    b->T_gd = r->T_gd;
    b->t_oc = r->t_oc;
    b->a_f2 = r->a_f2;
    b->a_f1 = r->a_f1;
    // The common form holds a_f0 in a wider type than the LNAV record, so the cast may round it.
    b->a_f0 = static_cast<float>(r->a_f0);
    b->C_rs = r->C_rs;
    b->DEL_N = r->DEL_N;
    b->M_0 = r->M_0;
    b->C_uc = r->C_uc;
    b->e = r->e;
    b->C_us = r->C_us;
    b->SQRT_A = r->SQRT_A;
    b->t_oe = r->t_oe;
    b->C_ic = r->C_ic;
    b->OMEGA_0 = r->OMEGA_0;
    b->C_is = r->C_is;
    b->i_0 = r->i_0;
    b->C_rc = r->C_rc;
    b->omega = r->omega;
    b->OMEGADOT = r->OMEGADOT;
    b->IDOT = r->IDOT;
    b->WNt_oc = r->WNt_oc;
    b->WNt_oe = r->WNt_oe;
}

void SatNav_TraceEphemerides(const SatNavStore* stores) {
    struct Walk {
        std::uint8_t kind;
        SvidRange svids;
    };
    // Each list kind is paired with the satellites that have such a list, which is why GLONASS
    // uses the slot range.
    static const Walk kWalks[] = {
        {kListGPSLnav, kSvidGps},     {kListGPSCnav, kSvidGps},     {kListGLO, kSvidGlonassSlots},
        {kListGALInav, kSvidGalileo}, {kListGALFnav, kSvidGalileo}, {kListBDS, kSvidBeiDou},
        {kListSBAS, kSvidSbas},
    };
    for (const Walk& w : kWalks) {
        // Counts in int, so the loop would also end if a range reached 255, where an 8-bit counter
        // would wrap to 0.
        for (int svid = w.svids.first; svid <= w.svids.last; ++svid) {
            ListRef list;
            if (!SatNav_GetList(stores, w.kind, static_cast<std::uint8_t>(svid), &list)) continue;
            for (int i = 0; i < SatNav_ListCount(list); ++i) {
                const std::uint8_t* entry = SatNav_ListEntry(list, i);
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL2, "kind %u SVID %d #%d IOD %u valid %d..%d",
                          static_cast<unsigned>(w.kind), svid, i,
                          static_cast<unsigned>(SatNav_RecordIOD(entry, list.constellation)),
                          SatNav_EntryStart(list, entry), SatNav_EntryEnd(list, entry));
            }
        }
    }
}

namespace {

// Clears a store unless its memory is known to be zero.
template <typename Store>
void clearStore(Store* store, bool cleared) {
    // Passing true is a promise by the caller. If the memory is not zero, old count words survive
    // and stale entries look valid.
    if (!cleared) std::memset(static_cast<void*>(store), 0, sizeof *store);
}

void initStores(SatNavGPSStore* gps, SatNavGALStore* gal, SatNavGLOStore* glo, DO229Store* sbas,
                SatNavBDSStore* bds, SatNavQZSStore* qzs, SatNavStore* set, bool cleared) {
    if (set == nullptr) return;
    // Null pointers are stored as well: listOfKind reads them as a missing store, so a set may
    // serve only some constellations.
    set->gps = gps;
    set->gal = gal;
    set->glo = glo;
    set->bds = bds;
    set->sbas = sbas;
    set->qzs = qzs;
    if (gps != nullptr) {
        // Clearing must come first, as it would wipe the almanac markers and the capacities set
        // after it.
        clearStore(gps, cleared);
        for (SatNavGPSAlm& a : gps->almanacs) SatNav_GPSInitAlmanacRecord(&a);
        gps->capacityLnav = kSatNavListCapacity;
        gps->capacityCnav = kSatNavListCapacity;
    }
    if (gal != nullptr) {
        clearStore(gal, cleared);
        for (SatNavGALAlm& a : gal->almanacs) SatNav_GALInitAlm(&a);
        gal->capacityInav = kSatNavListCapacity;
        gal->capacityFnav = kSatNavListCapacity;
    }
    if (glo != nullptr) {
        clearStore(glo, cleared);
        // Zero could be a real value for both, so they start at numbers that stand out.
        glo->time.N_A = -1;
        glo->leapSeconds = -128;
        for (SatNavGLOAlm& a : glo->almanacs) SatNav_GLOInitAlm(&a);
        for (SatNavGPSAlm& a : glo->gpsAlmanacs) SatNav_GPSInitAlmanacRecord(&a);
        glo->capacity = kSatNavListCapacity;
    }
    if (sbas != nullptr) {
        clearStore(sbas, cleared);
        // The SBAS store has an initialiser of its own for each case, so the choice is passed on;
        // its list capacity is not set in this function.
        if (cleared)
            DO229_initClearedStore(sbas);
        else
            DO229_initStore(sbas);
    }
    if (bds != nullptr) {
        clearStore(bds, cleared);
        for (SatNavBDSAlm& a : bds->almanacs) SatNav_BDSInitAlmanacRecord(&a);
        bds->capacity = kSatNavListCapacity;
    }
    if (qzs != nullptr) {
        clearStore(qzs, cleared);
        for (SatNavGPSAlm& a : qzs->almanacs) SatNav_QZSInitAlmanacRecord(&a);
        qzs->capacity = kSatNavListCapacity;
    }
}

}  // namespace

// Works on memory of any content, since it clears each store that is given. Calling it again
// empties the stores.
void SatNav_InitStores(SatNavGPSStore* gps, SatNavGALStore* gal, SatNavGLOStore* glo, DO229Store* sbas,
                       SatNavBDSStore* bds, SatNavQZSStore* qzs, SatNavStore* set) {
    initStores(gps, gal, glo, sbas, bds, qzs, set, false);
}

// Skips the clearing and so saves writing the large stores twice, for instance when they lie in
// zeroed static memory. It must not be used to reset stores already in use.
void SatNav_InitClearedStores(SatNavGPSStore* gps, SatNavGALStore* gal, SatNavGLOStore* glo, DO229Store* sbas,
                              SatNavBDSStore* bds, SatNavQZSStore* qzs, SatNavStore* set) {
    initStores(gps, gal, glo, sbas, bds, qzs, set, true);
}
