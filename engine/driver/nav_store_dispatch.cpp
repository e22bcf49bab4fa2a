// Message store dispatcher ("store"): files each decoded message. Broadcast
// ephemerides and almanacs are checked for plausibility against the orbit
// families of their constellation (IS-GPS-200 20.3.3.4, Galileo OS SIS ICD
// 5.1.1, GLONASS ICD 4.4, BDS SIS ICD 5.2.4) before they enter the
// navigation store; implausible ones are reported in the external-error
// buffers (category 0). SBAS messages go to the SBAS store, correction
// messages to the reference-station store, sensor messages to the
// external-sensor store.
#include "engine/driver/nav_store_dispatch.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/driver/ppecompute.h"
#include "engine/models/ext_sensor.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"

// Files one decoded message per call of store(), which is the sole entry point. The message class
// selects a handler, and the handler's switch on the message kind copies records out of the raw
// payload and writes them to the constellation's part of SatNavStore, or leaves the old content
// when a range check fails. A constellation whose store pointer is null has its messages dropped.
// Corrections go through tables that map a kind to a storing function and need a known time,
// except RTCM 3 message 1013. Corrections and sensor data also need the engine's deferred parts
// completed first.
static dbg_module_t s_dbg = {"PosFilt", "NavDataDecoder", -1};

// Detail-0 line under an explicit function name ("storeMessage" for GPS,
// "store" for the other classes).
#define STORE_TRACE(function, ...) KEL_TRACE_AS(s_dbg, KEL_LEVEL_DETAIL0, (function), __VA_ARGS__)

namespace {

using Kel::Nav::Message;
namespace Id = Kel::Nav::MessageId;

constexpr std::uint32_t kSecondsPerWeek = GnssTime::kSecondsPerWeek;
// Upper limit for the list reads: counts arrive in the message itself and pass through
// boundedCount with this size before a record is copied.
constexpr std::size_t kPayloadSize = Kel::Nav::kMessagePayloadSize;
// Galileo E14 and E18, launched into eccentric orbits.
constexpr SVID kSvidGalileoE14 = kSvidGalileo.first + 14 - 1;
// Satellite numbers start at 1 while the SVID range starts at its first member, hence the minus
// one: E18 is 17 past kSvidGalileo.first.
constexpr SVID kSvidGalileoE18 = kSvidGalileo.first + 18 - 1;

// Number of list entries of `size` bytes from payload offset `first` that
// the payload can hold, at most `count`.
std::size_t boundedCount(std::size_t count, std::size_t first, std::size_t size) {
    // The division drops a partial record at the end of the payload. With a 1000-byte payload,
    // first 4 and 90-byte records, 996 / 90 gives room for 11, so a count of 20 is cut to 11. The
    // subtraction is unsigned, so first must not exceed kPayloadSize.
    const std::size_t room = (kPayloadSize - first) / size;
    return count < room ? count : room;
}

// Rounds to single precision and widens again, so reports print the value a float would hold. Used
// for report text alone; the range checks compare the unrounded members.
double asFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

// Copies instead of casting the pointer, because a record behind a 4-byte list header need not be
// aligned for its type. T must be trivially copyable, and the caller must make sure that sizeof(T)
// bytes lie inside the payload.
template <class T>
T readRecord(const std::uint8_t* p) {
    T r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

// Week count of a broadcast reference time with a wrapping week field.
std::int64_t fullWeekTime(std::uint32_t secondsOfWeek, int weekField, int wnc, int modulus) {
    // Adding half before the integer division picks the multiple of modulus that brings the week
    // closest to wnc. With modulus 4, wnc 1251 and weekField 3, (1251 - 3 + 2) / 4 is 312 and the
    // week is 3 + 1248 = 1251; weekField 0 gives 313 and week 1252, the next one. This holds while
    // wnc - weekField + half is not negative, since the division truncates towards zero.
    const int half = modulus / 2;
    const int week = weekField + modulus * ((wnc - weekField + half) / modulus);
    return static_cast<std::int64_t>(week) * kSecondsPerWeek + secondsOfWeek;
}

// --- GPS --------------------------------------------------------------------

bool gpsOrbitPlausible(const SatNavGPSEph& e) {
    // The inclination limits are in semicircles: 0.24 is 43.2 degrees and 0.36 is 64.8 degrees,
    // around the nominal 55. A NaN in e or i_0 fails its comparison and so counts as implausible.
    // Shared by LNAV and CNAV; each caller adds the test that its own format needs.
    return e.e < 0.03 && e.i_0 > 0.24 && e.i_0 < 0.36 && e.t_oc < kSecondsPerWeek && e.t_oe < kSecondsPerWeek;
}

// The payload holds a count byte, padding up to offset 4 and then packed LNAV records. Each is
// converted to the common GPS form before the check, so the limits apply to the same fields as for
// CNAV.
void storeGpsLnav(const std::uint8_t* p, SatNavStore* stores) {
    const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavGPSLnavEph));
    for (std::size_t i = 0; i < count; ++i) {
        const auto body = readRecord<SatNavGPSLnavEph>(p + 4 + i * sizeof(SatNavGPSLnavEph));
        SatNavGPSEph eph;
        SatNav_QbnNavToGPSEph(&body, &eph);
        // SQRT_A is the root of the semi-major axis in metres: 5100 squared is 26010 km and 5200
        // squared is 27040 km, around the nominal 26560 km.
        if (gpsOrbitPlausible(eph) && eph.SQRT_A > 5100.0 && eph.SQRT_A < 5200.0) {
            SatNav_StoreNavRecord(stores, &eph, kSatNavGPS);
        } else if (eph.health == 0) {
            // Reached for a rejected record whose satellite reports itself healthy. Out-of-range
            // values from an unhealthy satellite are dropped without a report.
            ExtError_trace(
                kExtErrorCategoryNavigation, kExtErrorEphemeris,
                "Out-of-bound GPS LNAV eph %s e %.6f SQRT_A %.2f i_0 %.2f t_oc %u t_oe %u health %u",
                Svid_getName(eph.SVID), asFloat(eph.e), asFloat(eph.SQRT_A), asFloat(eph.i_0), eph.t_oc,
                eph.t_oe, static_cast<unsigned>(eph.health));
        }
        // Runs after either branch, so for rejected records as well, and must follow the store
        // call so that it sees the record just filed.
        SatNav_FindMatchingRecord(stores, &eph, kSatNavGPS);
    }
}

void storeGpsCnav(const std::uint8_t* p, SatNavStore* stores) {
    // The step between records is the payload size of a CNAV record, not sizeof(SatNavGPSCnavEph),
    // so the count, the offset and the copy below must use the same constant.
    const std::size_t count = boundedCount(p[0], 4, kSatNavGPSCnavPayloadSize);
    for (std::size_t i = 0; i < count; ++i) {
        SatNavGPSCnavEph cnav;
        // The copy below fills kSatNavGPSCnavPayloadSize bytes from the start of the structure.
        // Zeroing first gives members beyond that a defined value before the conversion reads the
        // record.
        std::memset(&cnav, 0, sizeof cnav);
        std::memcpy(&cnav, p + 4 + i * kSatNavGPSCnavPayloadSize, kSatNavGPSCnavPayloadSize);
        SatNavGPSEph eph;
        SatNav_CNAVToGPSEph(&cnav, &eph);
        // CNAV carries t_op as a third time of week, so it is checked in addition to t_oc and
        // t_oe.
        if (gpsOrbitPlausible(eph) && eph.t_op < kSecondsPerWeek) {
            SatNav_StoreNavRecord(stores, &eph, kSatNavGPS);
        } else if ((eph.health & 3) == 0) {
            // The two lowest health bits decide whether a rejected record is reported: health 4
            // still is, health 1 is not.
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorEphemeris,
                           "Out-of-bound GPS CNAV eph %s e %.6f i_0 %.2f t_oc %u t_oe %u t_op %u health %u",
                           Svid_getName(eph.SVID), asFloat(eph.e), asFloat(eph.i_0), eph.t_oc, eph.t_oe,
                           eph.t_op, static_cast<unsigned>(eph.health));
        }
        SatNav_FindMatchingRecord(stores, &eph, kSatNavGPS);
    }
}

void storeGpsAlmanacs(const std::uint8_t* p, SatNavGPSStore* gps) {
    const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavGPSAlm));
    for (std::size_t i = 0; i < count; ++i) {
        const auto alm = readRecord<SatNavGPSAlm>(p + 4 + i * sizeof(SatNavGPSAlm));
        const auto toa = static_cast<std::uint32_t>(alm.t_oa);
        // Same semi-major axis limits as for LNAV ephemerides, here on single-precision members.
        if (alm.SQRT_A > 5100.0f && alm.SQRT_A < 5200.0f && toa < kSecondsPerWeek) {
            // The slot is the satellite's position within the GPS range. The range test guards the
            // array index; an almanac with a PRN outside the range is dropped without a report,
            // although its orbit passed.
            if (kSvidGps.contains(alm.PRN)) gps->almanacs[kSvidGps.indexOf(alm.PRN)] = alm;
        } else {
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorAlmanac,
                           "Out-of-bound GPS LNAV alm %s SQRT_A %.2f t_oa %u", Svid_getName(alm.PRN),
                           static_cast<double>(alm.SQRT_A), toa);
        }
    }
}

// Takes a single record from the start of the payload, with no count byte. A valid record replaces
// the stored one regardless of age, and an invalid one leaves it unchanged. TOW is in
// milliseconds, hence the division for the report.
void storeGpsUtc(const std::uint8_t* p, SatNavGPSStore* gps) {
    const auto utc = readRecord<SatNavGPSUtc>(p);
    if (utc.t_ot >= kSecondsPerWeek) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorUtc, "TOW %6u WNc %4u %s UTC invalid t_ot %u",
                       utc.TOW / 1000, static_cast<unsigned>(utc.WNc), Svid_getName(utc.PRN), utc.t_ot);
    } else if (utc.DN < 1 || utc.DN > 7) {
        // DN is the day of the week on which the leap second takes effect and counts from 1 to 7,
        // so 0 is as invalid as 8.
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorUtc, "TOW %6u WNc %4u %s UTC invalid DN %u",
                       utc.TOW / 1000, static_cast<unsigned>(utc.WNc), Svid_getName(utc.PRN),
                       static_cast<unsigned>(utc.DN));
    } else {
        gps->utc = utc;
    }
}

// GPS steps trace as "storeMessage".
void storeMessage(const Message& message, SatNavStore* stores) {
    const Kel::Nav::GpsMessageView view(message);
    const std::uint8_t* p = view.payload;
    // The helpers below dereference stores->gps without testing it again, so this check has to
    // come before the switch.
    if (stores->gps == nullptr) return;
    switch (view.id) {
        case Id::kGpsLnavEphemeris:
            storeGpsLnav(p, stores);
            break;
        case Id::kGpsCnavEphemeris:
            storeGpsCnav(p, stores);
            break;
        case Id::kGpsAlmanac:
            storeGpsAlmanacs(p, stores->gps);
            break;
        case Id::kGpsIonosphere:
            // The ionosphere parameters have no range check: the latest message wins.
            stores->gps->iono = readRecord<SatNavGPSIono>(p);
            break;
        case Id::kGpsUtc:
            storeGpsUtc(p, stores->gps);
            break;
        default:
            // An unknown kind changes nothing in the store and leaves a trace line, not an
            // external-error report.
            STORE_TRACE("storeMessage", "GPS message ID %d not implemented",
                        static_cast<int>(Kel::Nav::Message_getKind(view.id)));
            break;
    }
}

// --- Galileo ----------------------------------------------------------------

void storeGalDummy(const std::uint8_t* p, SatNavGALStore* gal) {
    // Byte 0 is the satellite, byte 1 the signal type and byte 2 the flag. The state is three
    // 64-bit masks, one per signal, with one bit per satellite, so a message changes a single bit
    // and leaves the other satellites alone.
    const std::uint8_t svid = p[0];
    const std::uint8_t signalType = p[1];
    int mask = -1;
    if (signalType == 20)
        mask = 0;  // E5a
    else if (signalType == 17)
        mask = 1;  // E1-B
    else if (signalType == 21)
        mask = 2;  // E5b
    // Another signal type leaves mask at -1. Testing it here keeps it from becoming an array
    // index, and the range test keeps the shift below from using a foreign satellite number.
    if (mask < 0 || !kSvidGalileo.contains(svid)) return;
    // The 64-bit literal matters because satellite indices can reach 32 and above, where a shift
    // of a 32-bit int is undefined. E14, for instance, has index 13 and uses bit 13.
    const std::uint64_t bit = 1ull << kSvidGalileo.indexOf(svid);
    // The flag works in both directions: nonzero marks the satellite, and zero removes a mark set
    // by an earlier message.
    if (p[2] != 0)
        gal->dummyMasks[mask] |= bit;
    else
        gal->dummyMasks[mask] &= ~bit;
}

void storeGalEphemerides(const std::uint8_t* p, SatNavStore* stores) {
    const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavGALEph));
    for (std::size_t i = 0; i < count; ++i) {
        const auto eph = readRecord<SatNavGALEph>(p + 4 + i * sizeof(SatNavGALEph));
        // The limits surround the nominal Galileo orbit: 0.25 to 0.37 semicircles is 45 to 66.6
        // degrees around 56, and 5433 to 5448 squared is about 29517 to 29681 km around 29600 km.
        // The band for SQRT_A is much narrower than the one for GPS.
        const bool plausible = eph.e < 0.03 && eph.i_0 > 0.25 && eph.i_0 < 0.37 && eph.SQRT_A > 5433.0 &&
                               eph.SQRT_A < 5448.0 && eph.t_oe < kSecondsPerWeek &&
                               eph.t_oc < kSecondsPerWeek;
        // E14 and E18 fly in eccentric orbits and are always kept.
        if (plausible || eph.SVID == kSvidGalileoE14 || eph.SVID == kSvidGalileoE18) {
            SatNav_StoreNavRecord(stores, &eph, kSatNavGAL);
        } else if (eph.health == (eph.Source == kGalSourceInav ? 0x0011 : 0x0100)) {
            // The health value that allows a report depends on the message source, and the
            // comparison is for equality, not for single bits. A rejected record with another
            // health value is dropped without a report.
            ExtError_trace(
                kExtErrorCategoryNavigation, kExtErrorEphemeris,
                "Out-of-bound Galileo eph %s Source %u e %.6f SQRT_A %.2f i_0 %.2f t_oc %u t_oe %u health %u",
                Svid_getName(eph.SVID), static_cast<unsigned>(eph.Source), asFloat(eph.e),
                asFloat(eph.SQRT_A), asFloat(eph.i_0), eph.t_oc, eph.t_oe, static_cast<unsigned>(eph.health));
        }
        SatNav_FindMatchingRecord(stores, &eph, kSatNavGAL);
    }
}

// WNa repeats after 4 weeks, so it is resolved against WNc, the full week of reception. The result
// is in seconds and serves to order two almanacs of the same satellite.
std::int64_t galAlmanacTime(const SatNavGALAlm& a) {
    return fullWeekTime(static_cast<std::uint32_t>(a.t_oa), a.WNa, a.WNc, 4);
}

void storeGalAlmanacs(const std::uint8_t* p, SatNavGALStore* gal) {
    const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavGALAlm));
    for (std::size_t i = 0; i < count; ++i) {
        const auto alm = readRecord<SatNavGALAlm>(p + 4 + i * sizeof(SatNavGALAlm));
        const auto toa = static_cast<std::uint32_t>(alm.t_oa);
        // Skipping here keeps a bad reference time out of the age comparison further down, where
        // it could make an almanac look newer than it is.
        if (toa > kSecondsPerWeek - 1) {
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorAlmanac,
                           "Out-of-bound Galileo alm %s Source %u SVID_A %u t_oa %u", Svid_getName(alm.SVID),
                           static_cast<unsigned>(alm.Source), static_cast<unsigned>(alm.almSVID), toa);
            continue;
        }
        // almSVID selects the slot; SVID appears in the report alone. An almSVID outside the
        // Galileo range is skipped without a report.
        if (!kSvidGalileo.contains(alm.almSVID)) continue;
        SatNavGALAlm& stored = gal->almanacs[kSvidGalileo.indexOf(alm.almSVID)];
        // An almanac older than the stored one is ignored, while one of equal time still updates
        // it. A slot with zero fields has time 0, so the first almanac of a satellite is accepted
        // there.
        if (galAlmanacTime(alm) >= galAlmanacTime(stored)) SatNav_UpdateGALSatStatus(&stored, &alm);
    }
}

void storeGalUtc(const std::uint8_t* p, SatNavGALStore* gal) {
    const auto utc = readRecord<SatNavGALUtc>(p);
    // The time of week and the day number are checked in turn, and each failure returns, so an
    // invalid record never reaches the comparison with the stored one.
    if (utc.t_ot >= kSecondsPerWeek) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoUtc,
                       "TOW %6u WNc %4u %s Source %u UTC invalid t_ot %u", utc.TOW / 1000,
                       static_cast<unsigned>(utc.WNc), Svid_getName(utc.SVID),
                       static_cast<unsigned>(utc.Source), utc.t_ot);
        return;
    }
    if (utc.DN < 1 || utc.DN > 7) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoUtc,
                       "TOW %6u WNc %4u %s Source %u UTC invalid DN %u", utc.TOW / 1000,
                       static_cast<unsigned>(utc.WNc), Svid_getName(utc.SVID),
                       static_cast<unsigned>(utc.Source), static_cast<unsigned>(utc.DN));
        return;
    }
    const SatNavGALUtc& old = gal->utc;
    if (fullWeekTime(utc.t_ot, utc.WN_t, utc.WNc, 8) > fullWeekTime(old.t_ot, old.WN_t, old.WNc, 8))
        gal->utc = utc;
}

void storeGalGstGps(const std::uint8_t* p, SatNavGALStore* gal) {
    const auto g = readRecord<SatNavGALGstGps>(p);
    // An offset with a reference time outside the week is reported under its own error kind and
    // leaves the stored one unchanged.
    if (g.t_0G > kSecondsPerWeek - 1) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoGstGps,
                       "TOW %6u WNc %4u %s Source %u GSTGPS invalid t_oG %u", g.TOW / 1000,
                       static_cast<unsigned>(g.WNc), Svid_getName(g.SVID), static_cast<unsigned>(g.Source),
                       g.t_0G);
        return;
    }
    const SatNavGALGstGps& old = gal->gstGps;
    if (fullWeekTime(g.t_0G, g.WN_0G, g.WNc, 6) > fullWeekTime(old.t_0G, old.WN_0G, old.WNc, 6))
        gal->gstGps = g;
}

void storeGalileo(const Message& message, SatNavStore* stores) {
    const Kel::Nav::GalileoMessageView view(message);
    const std::uint8_t* p = view.payload;
    SatNavGALStore* gal = stores->gal;
    if (gal == nullptr) return;
    switch (view.id) {
        case Id::kGalDummyFlag:
            storeGalDummy(p, gal);
            break;
        case Id::kGalEphemeris:
            storeGalEphemerides(p, stores);
            break;
        case Id::kGalAlmanac:
            storeGalAlmanacs(p, gal);
            break;
        case Id::kGalIonosphere:
            // Taken without a range or age check, as for GPS.
            gal->iono = readRecord<SatNavGALIono>(p);
            break;
        case Id::kGalUtc:
            storeGalUtc(p, gal);
            break;
        case Id::kGalGstGps:
            storeGalGstGps(p, gal);
            break;
        // A known kind for which nothing is kept. Its own case stops it from being traced as not
        // implemented.
        case Id::kGalSarReturnLink:
            break;
        default:
            STORE_TRACE("store", "Galileo message ID %d not implemented",
                        static_cast<int>(Kel::Nav::Message_getKind(view.id)));
            break;
    }
}

// --- GLONASS ----------------------------------------------------------------

constexpr std::size_t kGloTkOffset = 2;
// Records start at byte 64; the bytes from 2 up to there hold a list of 16-bit tk values parallel
// to the records.
constexpr std::size_t kGloRecordOffset = 64;
// (64 - 2) / 2 gives 31 values of tk. More records than that would read tk values out of the first
// record.
constexpr std::size_t kGloMaxRecords = (kGloRecordOffset - kGloTkOffset) / 2;

// tk packs the time of day as hours in bits 7 to 11, minutes in bits 1 to 6 and a half-minute flag
// in bit 0. 12:34:30 is 12 * 128 + 34 * 2 + 1 = 1605. The value 0xFFFF decodes to hour 31 and
// fails.
bool gloTkValid(std::uint16_t tk) { return ((tk >> 7) & 0x1F) <= 23 && ((tk >> 1) & 0x3F) < 60; }

// tb is a time of day in minutes on a 15-minute grid. The accepted values run from 15 to 1425
// (23:45); 0 and 1440 fail.
bool gloTbValid(std::uint16_t tb) { return tb > 14 && tb < 1426 && tb % 15 == 0; }

// Works in two passes over the same records: the first checks and stores the ephemerides, the
// second updates the tk windows. The caller has already made sure that stores->glo is not null.
void storeGloEphemerides(const std::uint8_t* p, SatNavStore* stores) {
    std::size_t count = p[0];
    // The count is limited twice, by the tk list in front of the records and by the payload behind
    // them. Both limits are needed, as each protects a different read.
    if (count > kGloMaxRecords) count = kGloMaxRecords;
    count = boundedCount(count, kGloRecordOffset, sizeof(SatNavGLOEph));
    // The leap seconds below come from the first record, so there has to be one.
    if (count == 0) return;
    const auto first = readRecord<SatNavGLOEph>(p + kGloRecordOffset);
    // GLONASS reference times lie on a 15-minute grid of UTC, so in GPS time they are displaced by
    // the leap seconds, and the remainder modulo 900 s yields them: a t_oe of 9018 gives 18.
    stores->glo->leapSeconds = static_cast<std::int8_t>(static_cast<std::uint8_t>(first.t_oe % 900));
    for (std::size_t i = 0; i < count; ++i) {
        const auto eph = readRecord<SatNavGLOEph>(p + kGloRecordOffset + i * sizeof(SatNavGLOEph));
        const double r2 = eph.x * eph.x + eph.y * eph.y + eph.z * eph.z;
        // The velocity members are widened before multiplying, so the squares are formed in double
        // precision.
        const double v2 = static_cast<double>(eph.dx) * eph.dx + static_cast<double>(eph.dy) * eph.dy +
                          static_cast<double>(eph.dz) * eph.dz;
        const double rv = eph.x * eph.dx + eph.y * eph.dy + eph.z * eph.dz;
        // Squared cosine of the angle between position and velocity, near 0 on a circular orbit. A
        // zero vector would divide by zero, so it gets 1.0, which fails the limit below.
        const double cos2 = (r2 > 0.0 && v2 > 0.0) ? rv * rv / (r2 * v2) : 1.0;
        // Comparing squares avoids the roots. In km and km/s the limits are a radius of 25000 to
        // 26000, a speed of 3 to about 3.87 and a cosine below 0.01, which is within about 0.6
        // degrees of perpendicular. N_T counts days in a four-year period, 4 * 365 + 1 = 1461.
        const bool plausible = r2 > 6.25e8 && r2 < 6.76e8 && v2 > 9.0 && v2 < 15.0 && cos2 < 1e-4 &&
                               eph.t_oe < kSecondsPerWeek && gloTbValid(eph.tb) && eph.N_T <= 1461;
        if (plausible) {
            SatNav_StoreNavRecord(stores, &eph, kSatNavGLO);
        } else if ((eph.B & 4) == 0) {
            // The highest of the three bits of B marks an unhealthy satellite, so a rejected
            // record is reported when that bit is clear. The roots are taken here, where the
            // report needs readable values.
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorEphemeris,
                           "Out-of-bound GLONASS ephemeris %s Fn %u rad %.2f vel %.2f cos %.6f tb %u t_oe %u "
                           "N_T %u B %u",
                           Svid_getName(eph.SVID), static_cast<unsigned>(eph.freqNr), std::sqrt(r2),
                           std::sqrt(v2), std::sqrt(cos2), static_cast<unsigned>(eph.tb), eph.t_oe,
                           static_cast<unsigned>(eph.N_T), static_cast<unsigned>(eph.B));
        }
    }
    // A separate pass, so the plausible records of the whole message are already stored when the
    // first tk window is updated. It does not skip records that the first pass rejected.
    for (std::size_t i = 0; i < count; ++i) {
        const auto eph = readRecord<SatNavGLOEph>(p + kGloRecordOffset + i * sizeof(SatNavGLOEph));
        std::uint16_t tk;
        // Entry i of the tk list belongs to record i. The last possible entry, i = 30, occupies
        // bytes 62 and 63, directly before the first record.
        std::memcpy(&tk, p + kGloTkOffset + 2 * i, 2);
        // 0xFFFF stands for a missing tk and would fail the check below, so a value derived from
        // the ephemeris takes its place first.
        if (tk == 0xFFFF) tk = SatNav_GLOEphFrameTime(&eph);
        if (gloTkValid(tk)) {
            SatNav_UpdateGLOTkWindow(stores, eph.SVID, eph.tb, tk, eph.WNt_oe, eph.t_oe);
        } else if ((eph.B & 4) == 0) {
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorEphemeris,
                           "Out-of-bound GLONASS ephemeris %s tb %u tk %u t_oe %u", Svid_getName(eph.SVID),
                           static_cast<unsigned>(eph.tb), static_cast<unsigned>(tk), eph.t_oe);
        }
    }
}

void storeGloAlmanacs(const std::uint8_t* p, SatNavGLOStore* glo) {
    const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavGLOAlm));
    for (std::size_t i = 0; i < count; ++i) {
        const auto a = readRecord<SatNavGLOAlm>(p + 4 + i * sizeof(SatNavGLOAlm));
        // N_4 is tested when M is nonzero; with M 0 its value does not matter. Delta_T is relative
        // to a mean period of 43200 s, so -3600 to -1477 admits periods of 39600 to 41723 s, about
        // 11 h to 11 h 35 min. The comparisons are written so that a NaN fails them.
        const bool plausible =
            a.t_oa < kSecondsPerWeek && (a.M == 0 || (a.N_4 > 0 && a.N_4 < 32)) && a.N >= 1 && a.N <= 1461 &&
            a.lambda >= -1.0f && a.lambda <= 1.0f && a.t_ln >= 0.0f && a.t_ln <= 44100.0f &&
            a.Delta_i >= -0.067f && a.Delta_i <= 0.067f && a.Delta_T >= -3600.0f && a.Delta_T <= -1477.0f &&
            a.dDelta_T >= -0x1p-8f && a.dDelta_T <= 0x1p-8f && a.epsilon >= 0.0f && a.epsilon <= 0.03f &&
            a.omega >= -1.0f && a.omega <= 1.0f && a.tau >= -0.0019f && a.tau <= 0.0019f;
        if (!plausible) {
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorAlmanac,
                           "Out-of-bound GLONASS alm %s t_oa %u M %u N_4 %u N %u lambda %f t_ln %f Delta_i "
                           "%f Delta_T %f "
                           "dDelta_T %f epsilon %f omega %f tau %f",
                           Svid_getName(a.SVID), a.t_oa, static_cast<unsigned>(a.M),
                           static_cast<unsigned>(a.N_4), static_cast<unsigned>(a.N),
                           static_cast<double>(a.lambda), static_cast<double>(a.t_ln),
                           static_cast<double>(a.Delta_i), static_cast<double>(a.Delta_T),
                           static_cast<double>(a.dDelta_T), static_cast<double>(a.epsilon),
                           static_cast<double>(a.omega), static_cast<double>(a.tau));
            continue;
        }
        // Only SVIDs with a numbered slot have a place in the arrays; others pass the check above
        // but are dropped without a report.
        if (!kSvidGlonassSlots.contains(a.SVID)) continue;
        const int slot = kSvidGlonassSlots.indexOf(a.SVID);
        glo->almanacs[slot] = a;
        // The same almanac is kept in two forms under one slot index. Both must be written
        // together, or readers of the two arrays would see different data for the satellite.
        SatNav_GLOAlmToGPSAlm(&a, &glo->gpsAlmanacs[slot]);
    }
}

void storeGloTkReport(const std::uint8_t* p, SatNavStore* stores) {
    // Fixed layout: satellite in byte 0, then tk, tb and week as 16-bit values at 2, 4 and 6, and
    // the reference time as a 32-bit value at 8. It updates a tk window without an ephemeris
    // record.
    const std::uint8_t svid = p[0];
    std::uint16_t tk, tb, week;
    std::uint32_t toe;
    std::memcpy(&tk, p + 2, 2);
    std::memcpy(&tb, p + 4, 2);
    std::memcpy(&week, p + 6, 2);
    std::memcpy(&toe, p + 8, 4);
    // No ephemeris check has run for these values, so tb and the reference time are tested here
    // together with tk. A tk of 0xFFFF is rejected rather than derived, and the report does not
    // depend on health, which this message does not carry.
    if (toe < kSecondsPerWeek && gloTbValid(tb) && gloTkValid(tk)) {
        SatNav_UpdateGLOTkWindow(stores, svid, tb, tk, week, toe);
    } else {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorEphemeris,
                       "Out-of-bound GLONASS ephemeris %s tb %u tk %u t_oe %u", Svid_getName(svid),
                       static_cast<unsigned>(tb), static_cast<unsigned>(tk), toe);
    }
}

void storeGlonass(const Message& message, SatNavStore* stores) {
    const Kel::Nav::GlonassMessageView view(message);
    const auto* p = reinterpret_cast<const std::uint8_t*>(view.payload);
    SatNavGLOStore* glo = stores->glo;
    if (glo == nullptr) return;
    switch (view.id) {
        case Id::kGloIntegerSecondOffset:
            // The byte is read as signed: 18 stays 18 and 0xFF becomes -1.
            glo->leapSeconds = static_cast<std::int8_t>(p[0]);
            break;
        case Id::kGloEphemeris:
            storeGloEphemerides(p, stores);
            break;
        case Id::kGloAlmanac:
            storeGloAlmanacs(p, glo);
            break;
        case Id::kGloTime:
            glo->time = readRecord<SatNavGLOTime>(p);
            break;
        case Id::kGloTkReport:
            storeGloTkReport(p, stores);
            break;
        default:
            STORE_TRACE("store", "Glonass message ID %d not implemented",
                        static_cast<int>(Kel::Nav::Message_getKind(view.id)));
            break;
    }
}

// --- BeiDou -----------------------------------------------------------------

bool bdsSqrtAPlausible(double a) { return (a > 5255.0 && a < 5310.0) || (a > 6466.0 && a < 6521.0); }

void storeBdsEphemerides(const std::uint8_t* p, SatNavStore* stores) {
    const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavBDSEph));
    for (std::size_t i = 0; i < count; ++i) {
        const auto eph = readRecord<SatNavBDSEph>(p + 4 + i * sizeof(SatNavBDSEph));
        // Geostationary satellites need their own inclination limits: within 0.06 semicircles
        // (10.8 degrees) of the equator, against 43.2 to 64.8 degrees for the others.
        const bool geo = Svid_isBeiDouGeo(eph.PRN);
        const bool inclination =
            geo ? (eph.i_0 > -0.06 && eph.i_0 < 0.06) : (eph.i_0 > 0.24 && eph.i_0 < 0.36);
        // SQRT_A may lie in one of two bands: 5255 to 5310 is a semi-major axis of about 27615 to
        // 28196 km for the medium orbits, and 6466 to 6521 is about 41809 to 42523 km for the
        // geosynchronous ones. The band is not tied to the inclination test.
        if (eph.e < 0.0625 && inclination && bdsSqrtAPlausible(eph.SQRT_A) && eph.t_oc < kSecondsPerWeek &&
            eph.t_oe < kSecondsPerWeek) {
            SatNav_StoreNavRecord(stores, &eph, kSatNavBDS);
        } else if (eph.SatH1 == 0) {
            // SatH1 is 0 whenever this branch is reached, so the report prints the health as a
            // constant 0.
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorEphemeris,
                           "Out-of-bound BeiDou eph %s e %.6f SQRT_A %.2f i_0 %.2f t_oc %u t_oe %u health %u",
                           Svid_getName(eph.PRN), asFloat(eph.e), asFloat(eph.SQRT_A), asFloat(eph.i_0),
                           eph.t_oc, eph.t_oe, 0u);
        }
    }
}

void storeBdsAlmanacs(const std::uint8_t* p, SatNavBDSStore* bds) {
    const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavBDSAlm));
    for (std::size_t i = 0; i < count; ++i) {
        const auto alm = readRecord<SatNavBDSAlm>(p + 4 + i * sizeof(SatNavBDSAlm));
        // The almanac check covers the orbit size and the reference time; inclination and
        // eccentricity are not tested here.
        if (bdsSqrtAPlausible(alm.SQRT_A) && alm.t_oa < kSecondsPerWeek) {
            if (kSvidBeiDou.contains(alm.PRN)) bds->almanacs[kSvidBeiDou.indexOf(alm.PRN)] = alm;
        } else {
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorAlmanac,
                           "Out-of-bound CMP alm %s SQRT_A %.2f t_oa %u", Svid_getName(alm.PRN),
                           static_cast<double>(alm.SQRT_A), alm.t_oa);
        }
    }
}

// AODC of the ephemeris a BeiDou satellite uses at t; 255 when none.
std::uint8_t bdsSenderAodc(const SatNavStore* stores, std::uint8_t svid, double t) {
    // The early return also justifies the cast at the end: a record found for a BeiDou satellite
    // is a SatNavBDSEph. The value 255 lies above the 5-bit AODC range, so having no ephemeris
    // ranks behind having one.
    if (SatNav_SvidToConstellation(svid) != kSatNavBDS) return 255;
    std::uint16_t iod = 0xFFFF;
    const void* rec = nullptr;
    if (!SatNav_GetBestEphemeris(stores, svid, t, 0xFFFFFFFFu, &iod, 0, nullptr, &rec) || rec == nullptr)
        return 255;
    return static_cast<const SatNavBDSEph*>(rec)->IODC;
}

void storeBdsIono(const std::uint8_t* p, SatNavStore* stores) {
    const auto iono = readRecord<SatNavBDSIono>(p);
    // Time of reception in seconds. The division drops the milliseconds, so a TOW of 345600500
    // contributes 345600.
    const double t = static_cast<double>(iono.WNc) * kSecondsPerWeek + iono.TOW / 1000;
    const std::uint8_t storedAodc = bdsSenderAodc(stores, stores->bds->iono.PRN, t);
    const std::uint8_t newAodc = bdsSenderAodc(stores, iono.PRN, t);
    // A smaller AODC means fresher data, so the stored set stays only if its sender's value is
    // strictly smaller. Stored 3 against new 5 keeps the old set; stored 5 against new 3 replaces
    // it, and so does a tie, including 255 against 255. Both values must be taken for the same
    // time t.
    if (!(storedAodc < newAodc)) stores->bds->iono = iono;
}

void storeBeiDou(const Message& message, SatNavStore* stores) {
    const Kel::Nav::BeiDouMessageView view(message);
    const std::uint8_t* p = view.payload;
    if (stores->bds == nullptr) return;
    switch (view.id) {
        case Id::kBdsEphemeris:
            storeBdsEphemerides(p, stores);
            break;
        case Id::kBdsAlmanac:
            storeBdsAlmanacs(p, stores->bds);
            break;
        case Id::kBdsIonosphere:
            storeBdsIono(p, stores);
            break;
        case Id::kBdsUtc:
            // Stored as received, without the time and day checks that GPS and Galileo UTC records
            // go through.
            stores->bds->utc = readRecord<SatNavBDSUtc>(p);
            break;
        default:
            STORE_TRACE("store", "Beidou message ID %d not implemented",
                        static_cast<int>(Kel::Nav::Message_getKind(view.id)));
            break;
    }
}

// --- QZSS -------------------------------------------------------------------

void storeQzss(const Message& message, SatNavStore* stores) {
    const Kel::Nav::QzssMessageView view(message);
    const std::uint8_t* p = view.payload;
    if (stores->qzs == nullptr) return;
    switch (view.id) {
        case Id::kQzsEphemeris: {
            const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavGPSLnavEph));
            for (std::size_t i = 0; i < count; ++i) {
                const auto eph = readRecord<SatNavGPSLnavEph>(p + 4 + i * sizeof(SatNavGPSLnavEph));
                // The record is passed in its LNAV layout, while the GPS handler converts first:
                // the record type must match the constellation argument. No orbit limits are
                // applied; those for GPS would not fit, as a geosynchronous semi-major axis of
                // about 42164 km has a root near 6493.
                SatNav_StoreNavRecord(stores, &eph, kSatNavQZS);
            }
            break;
        }
        case Id::kQzsAlmanac: {
            const std::size_t count = boundedCount(p[0], 4, sizeof(SatNavGPSAlm));
            for (std::size_t i = 0; i < count; ++i) {
                const auto alm = readRecord<SatNavGPSAlm>(p + 4 + i * sizeof(SatNavGPSAlm));
                // The range test guards the array index; other PRNs are dropped without a report.
                if (kSvidQzss.contains(alm.PRN)) stores->qzs->almanacs[kSvidQzss.indexOf(alm.PRN)] = alm;
            }
            break;
        }
        default:
            STORE_TRACE("store", "QZSS message ID %d not implemented",
                        static_cast<int>(Kel::Nav::Message_getKind(view.id)));
            break;
    }
}

// --- SBAS -------------------------------------------------------------------

void storeSbas(const Message& message, SatNavStore* stores) {
    const Kel::Nav::SbasMessageView view(message);
    const auto* p = reinterpret_cast<const std::uint8_t*>(view.payload);
    DO229Store* sbas = stores->sbas;
    // Most of the calls below receive this pointer, so a missing SBAS store ends the handling of
    // any SBAS kind here.
    if (sbas == nullptr) return;
    switch (view.id) {
        case Id::kSbasMt0:
            // Only an operational system resets its provider; a test system's MT 0 is ignored.
            if (sbcSISMode == kSbcSisModeOperational) {
                // The provider is looked up by payload byte 6 and can be missing, in which case
                // there is nothing to reset.
                DO229Provider* provider = DO229_getProvider(sbas, p[6]);
                if (provider != nullptr) DO229_initProvider(provider);
            }
            break;
        case Id::kSbasPrnMask:
            DO229_storePRNMask(sbas, p);
            break;
        case Id::kSbasFastCorrections:
            DO229_storeFastCorrections(sbas, p);
            break;
        case Id::kSbasIntegrity:
            DO229_storeIntegrity(sbas, p);
            break;
        case Id::kSbasFastCorrDegradation:
            DO229_storeDegradation(sbas, p);
            break;
        case Id::kSbasGeoNavigation:
            // Unlike its neighbours this call receives the whole set of stores, not just the SBAS
            // one.
            DO229_storeGeoNav(stores, p);
            break;
        case Id::kSbasDegradationFactors:
            DO229_storeDegradationFactors(sbas, p);
            break;
        case Id::kSbasNetworkTime:
            DO229_storeNetworkTime(sbas, p);
            break;
        case Id::kSbasGeoAlmanac:
            DO229_storeAlmanac(sbas, p);
            break;
        case Id::kSbasIgpMask:
            DO229_storeIGPMask(sbas, p);
            break;
        case Id::kSbasMixedCorrections:
            DO229_storeFastCorrections(sbas, p);
            // A mixed message carries two parts in one payload: fast corrections at the start and
            // long-term corrections at byte 64. The same function reads a pure long-term message
            // from byte 0.
            DO229_storeLongTermCorrections(sbas, p + 64);
            break;
        case Id::kSbasLongTermCorrections:
            DO229_storeLongTermCorrections(sbas, p);
            break;
        case Id::kSbasIonoDelays:
            DO229_storeIonoDelays(sbas, p);
            break;
        case Id::kSbasServiceMessage:
            DO229_storeServiceMessage(sbas, p);
            break;
        case Id::kSbasClockEphCovariance:
            DO229_storeCovariance(sbas, p);
            break;
        default:
            STORE_TRACE("store", "DO229 message ID %d not implemented",
                        static_cast<int>(Kel::Nav::Message_getKind(view.id)));
            break;
    }
}

// --- corrections and sensors -------------------------------------------------

using CorrStore = std::int32_t (*)(DiffCorrContext*, const std::uint8_t*, const DiffCorrStoreArgs&);

// One row of a routing table. A row with a null function is a known kind that stores nothing; a
// kind without a row is traced as not implemented. variant lets one function serve several kinds,
// as RTCMVStoreMT44 does for kinds 9 and 10, and writesResult says whether the return value may
// replace the caller's result word.
struct CorrRoute {
    std::uint32_t kind;
    CorrStore function;
    std::uint8_t variant;
    bool writesResult;
};

// RTCM 2 kinds (class 9); kinds 2, 4, 7, 8 and 17 store nothing.
const CorrRoute kRtcm2Routes[] = {
    {1, RTCM2StoreMT1, 0, false},   {3, RTCM2StoreMT3, 0, false},   {5, RTCM2StoreMT9, 0, false},
    {6, RTCM2StoreMT15, 0, false},  {9, RTCM2StoreMT18, 0, true},   {10, RTCM2StoreMT19, 0, true},
    {11, RTCM2StoreMT20, 0, true},  {12, RTCM2StoreMT21, 0, true},  {13, RTCM2StoreMT22, 0, false},
    {14, RTCM2StoreMT23, 0, false}, {15, RTCM2StoreMT24, 0, false}, {16, RTCM2StoreMT31, 0, false},
    {18, storeFKP, 0, false},       {2, nullptr, 0, false},         {4, nullptr, 0, false},
    {7, nullptr, 0, false},         {8, nullptr, 0, false},         {17, nullptr, 0, false},
};

// RTCM 2 variant kinds (class 10); kinds 5, 8, 11 and 12 store nothing.
const CorrRoute kRtcmvRoutes[] = {
    {1, RTCM2StoreMT1, 1, false},  {2, RTCM2StoreMT3, 1, false},  {3, RTCM2StoreMT15, 1, false},
    {4, RTCM2StoreMT31, 1, false}, {6, RTCMVStoreMT38, 0, true},  {7, RTCMVStoreMT39, 0, true},
    {9, RTCMVStoreMT44, 1, true},  {10, RTCMVStoreMT44, 0, true}, {13, RTCMVStoreMT48, 0, true},
    {14, RTCMVStoreMT49, 0, true}, {15, RTCMVStoreMT50, 0, true}, {16, RTCMVStoreMT51, 0, true},
    {17, RTCMVStoreMT52, 0, true}, {18, RTCMVStoreMT53, 0, true}, {19, RTCMVStoreMT54, 0, true},
    {20, RTCMVStoreMT55, 0, true}, {5, nullptr, 0, false},        {8, nullptr, 0, false},
    {11, nullptr, 0, false},       {12, nullptr, 0, false},
};

// CMR kinds (class 8); kind 3 stores nothing.
const CorrRoute kCmrRoutes[] = {
    {1, CMRStoreObservations, 0, true}, {2, CMRStoreLocation, 0, false},     {3, nullptr, 0, false},
    {4, RTCM3StoreMT1012, 0, true},     {5, CMRPlusStoreLocation, 0, false},
};

// RTCM 3 kind k (class 11) by the parser's list order.
CorrStore rtcm3Route(std::uint32_t k, bool* known) {
    static const CorrStore kObservations[12] = {
        RTCM3StoreMT1001, RTCM3StoreMT1002, RTCM3StoreMT1003, RTCM3StoreMT1004,
        RTCM3StoreMT1005, RTCM3StoreMT1006, RTCM3StoreMT1007, RTCM3StoreMT1008,
        RTCM3StoreMT1009, RTCM3StoreMT1010, RTCM3StoreMT1011, RTCM3StoreMT1012,
    };
    // Kinds 20 to 26 map to this list in order: kind 22 has index 2 and gives RTCM3StoreMT1023.
    static const CorrStore kTransformations[7] = {
        RTCM3StoreMT1021, RTCM3StoreMT1022, RTCM3StoreMT1023, RTCM3StoreMT1024,
        RTCM3StoreMT1025, RTCM3StoreMT1026, RTCM3StoreMT1027,
    };
    *known = true;
    // Kinds count from 1, so kind 4 has index 3 and gives RTCM3StoreMT1004.
    if (k >= 1 && k <= 12) return kObservations[k - 1];
    if (k == 13) return RTCM3StoreMT1013;
    if (k == 14) return RTCM3StoreMT1014;
    if (k >= 15 && k <= 17) return RTCM3StoreNetworkCorr;
    // A null function with known still true: the message is accepted and ignored, without the
    // trace for unknown kinds.
    if (k == 18 || k == 19 || k == 35) return nullptr;
    if (k >= 20 && k <= 26) return kTransformations[k - 20];
    if (k == 27) return RTCM3StoreMT1029;
    if (k == 28 || k == 29) return RTCM3StoreNetworkResiduals;
    if (k == 30) return RTCM3StoreMT1033;
    if (k >= 31 && k <= 33) return RTCM3StoreNetworkCorrGLO;
    // The MSM kinds come in blocks of seven, one per MSM type. The GLONASS block, 53 to 59, lies
    // between the others and has its own function, so the two ranges here must leave it out.
    if ((k >= 46 && k <= 52) || (k >= 60 && k <= 87)) return RTCM3StoreMSM;
    if (k >= 53 && k <= 59) return RTCM3StoreMSMGLO;
    if (k == 88) return RTCM3StoreMT1230;
    if (k == 89 || k == 90) return nullptr;  // external-sensor store, handled by the caller
    *known = false;
    // Reached for kind 0, 34, 36 to 45 and anything above 90.
    return nullptr;
}

// A null return means that the kind has no row, which callers must keep apart from a row whose
// function is null.
const CorrRoute* findRoute(const CorrRoute* routes, std::size_t n, std::uint32_t kind) {
    for (std::size_t i = 0; i < n; ++i)
        if (routes[i].kind == kind) return &routes[i];
    return nullptr;
}

// args is a copy, so setting source and variant here does not affect the caller. Without a
// correction context nothing is stored, but an unknown kind is still traced.
void storeCorrection(const Message& message, const std::uint8_t* p, DiffCorrStoreArgs args,
                     bool timeAvailable, NavEngineContext* context, std::uint32_t* result) {
    const std::uint32_t cls = Kel::Nav::Message_getClass(message.id);
    const std::uint32_t kind = Kel::Nav::Message_getKind(message.id);
    DiffCorrContext* dc = context != nullptr ? context->diffCorr : nullptr;

    // Message 1013 is handled ahead of the time check because it carries system parameters such as
    // the date and the leap seconds, and so must be accepted while the time is still unknown.
    if (message.id == Id::kRtcm3Mt1013 && dc != nullptr) {
        const std::int32_t r = RTCM3StoreMT1013(dc, p, args);
        if (result != nullptr) *result = static_cast<std::uint32_t>(r);
    }
    if (!timeAvailable) return;

    if (cls == Kel::Nav::MESSAGE_CLASS_RTCM3) {
        // Already stored above; going on would store it a second time.
        if (message.id == Id::kRtcm3Mt1013) return;
        if (message.id == Id::kRtcm3VireoMeasurements || message.id == Id::kRtcm3VireoCovariance) {
            // These two kinds go to the external-sensor store, so they do not need the correction
            // context and leave the result word untouched.
            if (context != nullptr && context->extSensor != nullptr) {
                if (message.id == Id::kRtcm3VireoMeasurements)
                    storeVIREOMeasData(context->extSensor, p);
                else
                    storeVIREOCovariance(context->extSensor, p);
            }
            return;
        }
        bool known = false;
        const CorrStore f = rtcm3Route(kind, &known);
        if (!known) {
            STORE_TRACE("store", "RTCM3 message ID %d not implemented", static_cast<int>(kind));
            return;
        }
        if (f != nullptr && dc != nullptr) {
            // RTCM 3 sets source 2 and CMR sets 3 below; the RTCM 2 classes leave the 0 from the
            // caller's initialisation.
            args.source = 2;
            const std::int32_t r = f(dc, p, args);
            // The RTCM 3 path has no writesResult flag: the return value of whichever function ran
            // replaces the result word.
            if (result != nullptr) *result = static_cast<std::uint32_t>(r);
        }
        return;
    }

    const CorrRoute* route = nullptr;
    const char* text = nullptr;
    if (cls == Kel::Nav::MESSAGE_CLASS_CMR) {
        route = findRoute(kCmrRoutes, std::size(kCmrRoutes), kind);
        text = "CMR message ID %d not implemented";
        args.source = 3;
    } else if (cls == Kel::Nav::MESSAGE_CLASS_RTCM2) {
        route = findRoute(kRtcm2Routes, std::size(kRtcm2Routes), kind);
        text = "RTCM2 message ID %d not implemented";
    } else {
        // store() passes four classes to this function, so what remains here is the RTCM 2 variant
        // class.
        route = findRoute(kRtcmvRoutes, std::size(kRtcmvRoutes), kind);
        text = "RTCMV message ID %d not implemented";
    }
    if (route == nullptr) {
        STORE_TRACE("store", text, static_cast<int>(kind));
        return;
    }
    // The kind is known, but it stores nothing or there is no context to store it in. Returning
    // here keeps the result word as it was.
    if (route->function == nullptr || dc == nullptr) return;
    args.variant = route->variant;
    const std::int32_t r = route->function(dc, p, args);
    // The result word changes for rows that ask for it; for the others the return value is
    // discarded.
    if (route->writesResult && result != nullptr) *result = static_cast<std::uint32_t>(r);
}

void storeImu(const Message& message, NavEngineContext* context) {
    const Kel::Nav::ImuMessageView view(message);
    const auto* p = reinterpret_cast<const std::uint8_t*>(view.payload);
    // Stays null without a context or before the sensor store is set. The known kinds are then
    // ignored, while an unknown one is still traced.
    ExtSensorContext* ext = context != nullptr ? context->extSensor : nullptr;
    switch (view.id) {
        case Id::kImuMeasurements:
            if (ext != nullptr) storeIMUMeasurements(ext, p);
            break;
        case Id::kImuStatus:
            if (ext != nullptr) storeIMUStatus(ext, p);
            break;
        case Id::kImuSingleMeasurement:
            if (ext != nullptr) storeIMUSingleMeasurement(ext, p);
            break;
        default:
            STORE_TRACE("store", "IMU message ID %d not implemented",
                        static_cast<int>(Kel::Nav::Message_getKind(view.id)));
            break;
    }
}

// Constellations whose navigation lists a message class may write.
std::uint32_t constellationsOfClass(std::uint32_t cls) {
    // A set bit means that the lists may have been written, not that they were. GPS and QZSS mark
    // each other as well, and classes that fill no navigation list, such as corrections and
    // sensors, give 0.
    const auto bit = [](int constellation) { return std::uint32_t{1} << constellation; };
    switch (cls) {
        case Kel::Nav::MESSAGE_CLASS_GPS:
            return bit(kSatNavGPS) | bit(kSatNavQZS);
        case Kel::Nav::MESSAGE_CLASS_SBAS:
            return bit(kSatNavSBAS);
        case Kel::Nav::MESSAGE_CLASS_GALILEO:
            return bit(kSatNavGAL);
        case Kel::Nav::MESSAGE_CLASS_GLONASS:
            return bit(kSatNavGLO);
        case Kel::Nav::MESSAGE_CLASS_BEIDOU:
            return bit(kSatNavBDS);
        case Kel::Nav::MESSAGE_CLASS_QZSS:
            return bit(kSatNavQZS) | bit(kSatNavGPS);
        default:
            return 0;
    }
}

}  // namespace

// Call once per decoded message. tow is in milliseconds. context and result may be null: the
// navigation classes work without a context, and the result word is written by correction messages
// alone.
void store(std::uint32_t tow, std::uint16_t week, std::int8_t leapSeconds, void* position,
           const Kel::Nav::Message* message, SatNavStore* stores, NavEngineContext* context,
           std::uint32_t* result) {
    if (message == nullptr || stores == nullptr) return;

    // A week of 0xFFFF or a tow of 0xFFFFFFFF means that the time is unknown; one of them is
    // enough. timeMs then keeps all bits set.
    const bool timeAvailable = week != 0xFFFF && tow != 0xFFFFFFFFu;
    std::uint64_t timeMs = 0xFFFFFFFFFFFFFFFFull;
    // The week is widened before the multiplication because the product exceeds 32 bits: week 2300
    // is 1391040000000 ms.
    if (timeAvailable) timeMs = static_cast<std::uint64_t>(week) * GnssTime::kMillisecondsPerWeek + tow;

    // -128 stands for unknown leap seconds. The value held by the correction context fills in, and
    // if that is unknown too, -128 is passed on.
    if (leapSeconds == -128 && context != nullptr && context->diffCorr != nullptr) {
        if (context->diffCorr->leapSeconds != -128) leapSeconds = context->diffCorr->leapSeconds;
    }

    const std::uint32_t cls = Kel::Nav::Message_getClass(message->id);
    // Marked before the handler runs and regardless of whether it accepts the message, so a list
    // can never hold a record while its bit is still clear.
    if (context != nullptr) context->driver.storedConstellations |= constellationsOfClass(cls);
    switch (cls) {
        case Kel::Nav::MESSAGE_CLASS_GPS:
            storeMessage(*message, stores);
            break;
        case Kel::Nav::MESSAGE_CLASS_SBAS:
            storeSbas(*message, stores);
            break;
        case Kel::Nav::MESSAGE_CLASS_GALILEO:
            storeGalileo(*message, stores);
            break;
        case Kel::Nav::MESSAGE_CLASS_GLONASS:
            storeGlonass(*message, stores);
            break;
        case Kel::Nav::MESSAGE_CLASS_BEIDOU:
            storeBeiDou(*message, stores);
            break;
        case Kel::Nav::MESSAGE_CLASS_QZSS:
            storeQzss(*message, stores);
            break;
        case Kel::Nav::MESSAGE_CLASS_CMR:
        case Kel::Nav::MESSAGE_CLASS_RTCM2:
        case Kel::Nav::MESSAGE_CLASS_RTCMV:
        case Kel::Nav::MESSAGE_CLASS_RTCM3: {
            // The creation of the engine may have left start values of some parts for later. They
            // must be in place before the storing functions use the correction context, so this
            // call comes first.
            PPECompute_completeEngine(context);
            DiffCorrStoreArgs args{};
            // The time is handed over as two 32-bit halves: 1391040000000 ms splits into high 323
            // and low 3765563392. With an unknown time both halves are 0xFFFFFFFF, and
            // storeCorrection then lets nothing but message 1013 through.
            args.timeLow = static_cast<std::uint32_t>(timeMs);
            args.timeHigh = static_cast<std::uint32_t>(timeMs >> 32);
            args.position = position;
            args.leapSeconds = leapSeconds;
            args.stores = stores;
            args.engine = context;
            storeCorrection(*message, message->payload, args, timeAvailable, context, result);
            break;
        }
        case Kel::Nav::MESSAGE_CLASS_IMU:
            // The sensor store is also part of the engine, so it needs the same completion before
            // its first use.
            PPECompute_completeEngine(context);
            storeImu(*message, context);
            break;
        default:
            break;  // class 3 and classes above 12
    }
}
