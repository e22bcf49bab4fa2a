// Signal health of stored navigation records: GPS LNAV (IS-GPS-200
// 20.3.3.3.1.4) and CNAV health flags (30.3.3.1.1.2), QZSS L1 C/A health
// bits (IS-QZSS-PNT), Galileo signal health and data validity (Galileo OS SIS
// ICD 5.1.9.3) with the dummy-page masks, BeiDou SatH1, GLONASS Bn and Cn,
// SBAS almanac health; and the satellite-health query of the store.
#include "engine/navdecode/sat_health.h"

#include "engine/navdecode/best_orbit.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "SatNavDecoder", -1};

namespace {

// CNAV health flags of the stored GPS record: bit 0 L1, bit 1 L2, bit 2 L5.
constexpr std::uint8_t kCnavHealthL1 = 0x1;
constexpr std::uint8_t kCnavHealthL2 = 0x2;
constexpr std::uint8_t kCnavHealthL5 = 0x4;

// QZSS health masks by signal: LNAV ephemeris health, almanac health8.
struct QzssHealthMask {
    std::uint8_t signalType;
    std::uint8_t ephemeris;
    std::uint8_t almanac;
};
// A signal is unhealthy as soon as one bit under its mask is set. Health 0x10 hits only the L1 C/A
// mask, so L2C, L5 and L1C stay healthy. Bit 0 is in every mask and therefore takes down all four
// signals.
constexpr QzssHealthMask kQzssHealthMasks[] = {
    {SIGNAL_QZSS_L1CA, 0x31, 0xF1},
    {SIGNAL_QZSS_L2C, 0x09, 0x09},
    {SIGNAL_QZSS_L5, 0x05, 0x05},
    {SIGNAL_QZSS_L1C, 0x03, 0x03},
};

// Galileo 4-bit status code (bit 0 present, bit 1 data validity, bits 2-3
// signal health) of a healthy signal with valid data.
constexpr unsigned kGalStatusHealthy = 0x1;
constexpr std::uint16_t kGalHealthNoneBits = 0xF000;  // ephemeris health word before any status
constexpr std::uint8_t kGalSisaUnknown = 255;
// These are the indexes into the store's three dummy masks, so their order must match the order in
// which the masks are stored.
enum GalDummyMask { kDummyE5a = 0, kDummyE1B = 1, kDummyE5b = 2 };

// Galileo almanac health groups: the group's mask and the two values that
// count as healthy (present, signal health 0 or 2).
struct GalAlmanacGroup {
    std::uint16_t mask;
    std::uint16_t healthy[2];
};
// Bit 15, the all-signals bit, is part of every group mask but of none of the healthy values, so
// setting it makes each group unhealthy whatever its own three bits say.
constexpr GalAlmanacGroup kGalAlmE1A = {0x8E00, {0x0200, 0x0A00}};
constexpr GalAlmanacGroup kGalAlmE1B = {0x8007, {0x0001, 0x0005}};
constexpr GalAlmanacGroup kGalAlmE6A = {0xF000, {0x1000, 0x5000}};
constexpr GalAlmanacGroup kGalAlmE5a = {0x81C0, {0x0040, 0x0140}};
constexpr GalAlmanacGroup kGalAlmE5b = {0x8038, {0x0008, 0x0028}};
constexpr std::uint16_t kGalAlmE5Groups = 0x81F8;  // E5a and E5b with the all-signals bit

// SBAS almanac health: low three bits.
constexpr std::uint16_t kSbasHealthBits = 0x7;
constexpr std::uint16_t kSbasHealthUnusable = 0x7;
// GLONASS: Bn bit 2 marks a malfunction; Cn 1 a usable almanac.
constexpr std::uint8_t kGloMalfunctionBit = 0x4;
constexpr std::uint8_t kGloAlmanacUsable = 1;

// The masked bits must equal one of the two healthy values exactly. For E1-B, 0x0005 is healthy,
// while 0x0003 (signal health 1) and 0x8005 are unhealthy. Unknown is returned only when no bit of
// the group is set, the all-signals bit included.
std::int32_t galAlmanacGroupHealth(std::uint16_t almHealth, const GalAlmanacGroup& g) {
    const std::uint16_t c = almHealth & g.mask;
    if (c == 0) return kHealthUnknown;
    return c == g.healthy[0] || c == g.healthy[1] ? kHealthHealthy : kHealthUnhealthy;
}

// Only 0 and 7 in the low three bits give a verdict; 1 to 6 mean that some services are off and
// are reported as unknown. The higher bits are ignored, so 0x18 is healthy.
std::int32_t sbasAlmanacHealth(std::uint16_t health) {
    const std::uint16_t bits = health & kSbasHealthBits;
    return bits == 0 ? kHealthHealthy : bits == kSbasHealthUnusable ? kHealthUnhealthy : kHealthUnknown;
}

// Both health fields of the almanac must be zero. L5 is answered before they are looked at,
// because they say nothing about it.
std::int32_t gpsAlmanacHealth(const SatNavGPSAlm& a, std::uint8_t signalType) {
    if (signalType == SIGNAL_GPS_L5) return kHealthUnknown;
    return a.health8 == 0 && a.health6 == 0 ? kHealthHealthy : kHealthUnhealthy;
}

// Bit 2 of B is enough for a malfunction, so B = 4 is bad and B = 3 is not. A set l counts only
// together with a non-zero M; with M = 0 it is ignored.
std::int32_t gloEphemerisHealth(const SatNavGLOEph& e) {
    const bool bad = (e.B & kGloMalfunctionBit) != 0 || (e.M != 0 && e.l != 0);
    return bad ? kHealthUnhealthy : kHealthHealthy;
}

}  // namespace

// The result starts as unhealthy and is only ever raised from there, so a record of another kind,
// or a CNAV query for a signal without a flag, ends as unhealthy and not as unknown. The return
// value is the health pointer itself, which must not be null.
std::int32_t* SatNav_GPSGetSignalHealth(const SatNavGPSEph* eph, std::uint8_t signalType,
                                        std::int32_t* health) {
    *health = kHealthUnhealthy;
    if (eph->kind == kListGPSLnav) {
        if (signalType == SIGNAL_GPS_L5)
            *health = kHealthUnknown;
        else if (eph->health == 0)
            *health = kHealthHealthy;
    } else if (eph->kind == kListGPSCnav) {
        // Zero stands for a signal that the CNAV flags do not cover.
        std::uint8_t flag = 0;
        if (signalType == SIGNAL_GPS_L1CA || signalType == SIGNAL_GPS_L1P)
            flag = kCnavHealthL1;
        else if (signalType == SIGNAL_GPS_L2P || signalType == SIGNAL_GPS_L2C)
            flag = kCnavHealthL2;
        else if (signalType == SIGNAL_GPS_L5)
            flag = kCnavHealthL5;
        // A set flag means unhealthy. With health 0x2 the L1 signals and L5 are healthy and the L2
        // signals are not. Without the test for flag 0 an uncovered signal would pass as healthy.
        if (flag != 0 && (eph->health & flag) == 0) *health = kHealthHealthy;
    }
    return health;
}

void SatNav_QZSGetSignalHealth(const SatNavGPSLnavEph* eph, std::uint8_t signalType, std::int32_t* health) {
    *health = kHealthUnknown;
    // Each signal has one row, so at most one pass writes a verdict; a signal without a row keeps
    // unknown.
    for (const QzssHealthMask& m : kQzssHealthMasks)
        if (m.signalType == signalType)
            *health = (eph->health & m.ephemeris) == 0 ? kHealthHealthy : kHealthUnhealthy;
}

void SatNav_QZSGetAlmanacSignalHealth(const SatNavGPSAlm* alm, std::uint8_t signalType,
                                      std::int32_t* health) {
    *health = kHealthUnknown;
    // Same table as for the ephemeris, but with the wider almanac mask for L1 C/A: health8 of 0x80
    // makes L1 C/A unhealthy here, though 0x31 would let that bit pass.
    for (const QzssHealthMask& m : kQzssHealthMasks)
        if (m.signalType == signalType)
            *health = (alm->health8 & m.almanac) == 0 ? kHealthHealthy : kHealthUnhealthy;
}

// The signal selects a 4-bit status code and the accuracy value (SISA) that goes with it, and one
// common test at the end turns the pair into a verdict. A signal that the record's message type
// does not carry returns unknown before that test.
std::int32_t SatNav_GALGetSignalHealth(const SatNavGALEph* eph, std::uint8_t signalType,
                                       std::int32_t* status) {
    unsigned code = 0;
    std::uint8_t sisa = kGalSisaUnknown;
    bool fromHealthWord = true;
    std::uint8_t source = eph->Source;
    if (signalType == SIGNAL_GALILEO_E5ALTBOC) {
        // E5 AltBOC as E5a from F/NAV, as E5b from I/NAV.
        signalType = source == kGalSourceFnav ? SIGNAL_GALILEO_E5A : SIGNAL_GALILEO_E5B;
        if (source != kGalSourceFnav && source != kGalSourceInav) source = 0;
    }
    switch (signalType) {
        case SIGNAL_GALILEO_E1A:
        case SIGNAL_GALILEO_E6A:
            // The low four bits belong to E1-A and the high four to E6-A. With healthPRS 0x10,
            // E6-A has code 1 and E1-A has code 0, which is reported as unknown.
            code = signalType == SIGNAL_GALILEO_E1A ? eph->healthPRS & 0xF : eph->healthPRS >> 4;
            if (code == 0) return *status = kHealthUnknown;
            sisa = eph->SISA_L1AE6A;
            // These codes come from their own byte, so the check on the top bits of the health
            // word must not apply to them.
            fromHealthWord = false;
            break;
        case SIGNAL_GALILEO_E1BC:
            // E1-B and E5b status is taken from I/NAV records only and E5a status from F/NAV
            // records only. The health word of the other type says nothing usable about the
            // signal.
            if (source != kGalSourceInav) return *status = kHealthUnknown;
            code = eph->health & 0xF;
            sisa = eph->SISA_L1E5b;
            break;
        case SIGNAL_GALILEO_E5A:
            if (source != kGalSourceFnav) return *status = kHealthUnknown;
            // Health word 0x0100 gives code 1 for E5a, which is healthy; 0x0300 gives code 3,
            // where the data validity bit is set, and ends as unhealthy.
            code = (eph->health >> 8) & 0xF;
            sisa = eph->SISA_L1E5a;
            break;
        case SIGNAL_GALILEO_E5B:
            if (source != kGalSourceInav) return *status = kHealthUnknown;
            code = (eph->health >> 4) & 0xF;
            sisa = eph->SISA_L1E5b;
            break;
        default:
            return *status = kHealthUnknown;
    }
    // Code 1 is required exactly: present, data valid, signal health 0. For the signals of the
    // health word a code of 0 therefore means unhealthy, and so does any bit left in the top four:
    // 0xF100 fails for E5a although its code is 1.
    const bool healthy = code == kGalStatusHealthy && sisa != kGalSisaUnknown &&
                         (!fromHealthWord || (eph->health & kGalHealthNoneBits) == 0);
    return *status = healthy ? kHealthHealthy : kHealthUnhealthy;
}

std::int32_t SatNav_GALGetAlmanacSignalHealth(const SatNavGALAlm* alm, std::uint8_t signalType,
                                              std::int32_t* status) {
    const std::uint16_t h = alm->almHealth;
    switch (signalType) {
        case SIGNAL_GALILEO_E1A:
            return *status = galAlmanacGroupHealth(h, kGalAlmE1A);
        case SIGNAL_GALILEO_E1BC:
            return *status = galAlmanacGroupHealth(h, kGalAlmE1B);
        case SIGNAL_GALILEO_E6A:
            return *status = galAlmanacGroupHealth(h, kGalAlmE6A);
        // The almanac health word has no group for E6-B/C, so there is nothing to judge. Signals
        // not listed at all fall to the default and are unhealthy, unlike in the ephemeris
        // function, where they are unknown.
        case SIGNAL_GALILEO_E6BC:
            return *status = kHealthUnknown;
        case SIGNAL_GALILEO_E5A:
            return *status = galAlmanacGroupHealth(h, kGalAlmE5a);
        case SIGNAL_GALILEO_E5B:
            return *status = galAlmanacGroupHealth(h, kGalAlmE5b);
        case SIGNAL_GALILEO_E5ALTBOC:
            // AltBOC needs both halves. 0x0048 is healthy for E5a and E5b and so for AltBOC;
            // 0x0040 has only E5a and comes out unhealthy, because unknown is kept for a word with
            // no bit of either group.
            if (galAlmanacGroupHealth(h, kGalAlmE5a) == kHealthHealthy &&
                galAlmanacGroupHealth(h, kGalAlmE5b) == kHealthHealthy)
                return *status = kHealthHealthy;
            return *status = (h & kGalAlmE5Groups) == 0 ? kHealthUnknown : kHealthUnhealthy;
        default:
            return *status = kHealthUnhealthy;
    }
}

bool SatNav_GALIsDummy(const std::uint64_t masks[3], std::uint8_t svid, std::uint8_t signalType) {
    // The range test must come before the shift below, since the satellite's index becomes the
    // shift count.
    if (masks == nullptr || !kSvidGalileo.contains(svid)) return false;
    const std::uint64_t bit = std::uint64_t{1} << kSvidGalileo.indexOf(svid);
    switch (signalType) {
        case SIGNAL_GALILEO_E1BC:
            return (masks[kDummyE1B] & bit) != 0;
        case SIGNAL_GALILEO_E5A:
            return (masks[kDummyE5a] & bit) != 0;
        case SIGNAL_GALILEO_E5B:
            return (masks[kDummyE5b] & bit) != 0;
        case SIGNAL_GALILEO_E5ALTBOC:
            // One half sending dummy pages is enough to spoil the combined signal.
            return ((masks[kDummyE5a] | masks[kDummyE5b]) & bit) != 0;
        default:
            return false;
    }
}

// The record has a single health value for the whole satellite, so the signal type only decides
// whether there is an answer: the five listed signals share it and others are unknown.
void SatNav_BDSGetSignalHealth(const SatNavBDSEph* eph, std::uint8_t signalType, std::int32_t* health) {
    switch (signalType) {
        case SIGNAL_BEIDOU_B1C:
        case SIGNAL_BEIDOU_B2A:
        case SIGNAL_BEIDOU_B1I:
        case SIGNAL_BEIDOU_B2I:
        case SIGNAL_BEIDOU_B3I:
            *health = eph->SatH1 == 0 ? kHealthHealthy : kHealthUnhealthy;
            break;
        default:
            *health = kHealthUnknown;
            break;
    }
}

void SatNav_BDSGetAlmanacSignalHealth(const SatNavBDSAlm*, std::uint8_t, std::int32_t* health) {
    *health = kHealthUnknown;
}

// Picks the record to judge and hands it to the function for its constellation. SBAS reads its
// almanac directly and ignores time and signal type; the other constellations go through the
// best-orbit search, whose source tells which record type the pointer refers to.
void SatNav_GetSatelliteHealth(const SatNavStore* stores, std::uint8_t svid, std::uint8_t signalType,
                               double time, std::int32_t* health, std::int32_t* source) {
    std::int32_t h = kHealthUnknown;
    std::int32_t from = kOrbitNone;
    const int constellation = SatNav_SvidToConstellation(svid);
    // The SVID is tested first: NavIC satellites have no store (no data), a
    // number of no constellation is a caller fault.
    if (constellation == kSatNavOther) {
        if (Svid_getConstellation(svid) != CONSTELLATION_NAVIC)
            KEL_ASSERT(s_dbg, false, "incorrect prn %d", static_cast<int>(svid));
    } else if (constellation == kSatNavSBAS) {
        const void* alm = nullptr;
        if (SatNav_GetAlmanac(stores, svid, &alm)) {
            h = sbasAlmanacHealth(static_cast<const SatNavGEOAlm*>(alm)->Health);
            from = kOrbitFromAlmanac;
        }
    } else {
        // Signal types beyond the 32-bit mask ask for any signal.
        const std::uint32_t mask = signalType < 32 ? 1u << signalType : 0xFFFFFFFFu;
        std::uint16_t iod = 0xFFFF;
        const void* rec = nullptr;
        SatNav_GetBestOrbit(stores, svid, time, mask, &iod, &rec, &from);
        // Worked out before the record is looked at, because the dummy state counts even when no
        // orbit was found.
        const bool galileoDummy = constellation == kSatNavGAL && stores != nullptr &&
                                  stores->gal != nullptr &&
                                  SatNav_GALIsDummy(stores->gal->dummyMasks, svid, signalType);
        const bool fromEphemeris = from == kOrbitFromEphemeris;
        // Without a record, a Galileo satellite known to send dummy pages is still unhealthy;
        // others are unknown.
        if (from == kOrbitNone) {
            h = galileoDummy ? kHealthUnhealthy : kHealthUnknown;
        } else {
            h = kHealthUnhealthy;
            switch (constellation) {
                case kSatNavGPS:
                    // The cast relies on the constellation and the source together. Each case
                    // below must keep the same pairing of record type and source.
                    if (fromEphemeris)
                        SatNav_GPSGetSignalHealth(static_cast<const SatNavGPSEph*>(rec), signalType, &h);
                    else
                        h = gpsAlmanacHealth(*static_cast<const SatNavGPSAlm*>(rec), signalType);
                    break;
                case kSatNavGAL:
                    // The dummy state overrides the stored record, which may still look healthy
                    // from earlier pages.
                    if (galileoDummy)
                        h = kHealthUnhealthy;
                    else if (fromEphemeris)
                        SatNav_GALGetSignalHealth(static_cast<const SatNavGALEph*>(rec), signalType, &h);
                    else
                        SatNav_GALGetAlmanacSignalHealth(static_cast<const SatNavGALAlm*>(rec), signalType,
                                                         &h);
                    break;
                case kSatNavGLO:
                    if (fromEphemeris) {
                        // Neither GLONASS branch looks at the signal type: the verdict is for the
                        // whole satellite.
                        h = gloEphemerisHealth(*static_cast<const SatNavGLOEph*>(rec));
                    } else {
                        const SatNavGLOAlm* alm = nullptr;
                        // The almanac is looked up again by SVID instead of using rec, and alm is
                        // read only when the lookup succeeds.
                        const bool present = SatNav_GetGLOAlmanac(stores, svid, &alm);
                        h = present && alm->C == kGloAlmanacUsable ? kHealthHealthy : kHealthUnhealthy;
                    }
                    break;
                case kSatNavBDS:
                    if (fromEphemeris)
                        SatNav_BDSGetSignalHealth(static_cast<const SatNavBDSEph*>(rec), signalType, &h);
                    else
                        SatNav_BDSGetAlmanacSignalHealth(static_cast<const SatNavBDSAlm*>(rec), signalType,
                                                         &h);
                    break;
                case kSatNavQZS:
                    if (fromEphemeris)
                        SatNav_QZSGetSignalHealth(static_cast<const SatNavGPSLnavEph*>(rec), signalType, &h);
                    else
                        SatNav_QZSGetAlmanacSignalHealth(static_cast<const SatNavGPSAlm*>(rec), signalType,
                                                         &h);
                    break;
                default:
                    break;
            }
        }
    }
    // Both outputs are optional, which is why the work above is done on locals.
    if (health != nullptr) *health = h;
    if (source != nullptr) *source = from;
}
