// Best orbit of a satellite and the almanac lookups of the navigation store.
#include "engine/navdecode/best_orbit.h"

#include "engine/runtime/signals.h"

namespace {

// GPS-layout almanacs: bit 7 of health6 marks a record that holds no almanac
// (the empty marker 0xBC); all six health bits set mark an unusable satellite.
constexpr std::uint8_t kAlmanacEmptyBit = 0x80;
// Tests the lower six bits only. The empty marker gives 0xBC & 0x3F = 0x3C, so it does not pass
// for an unusable satellite.
constexpr std::uint8_t kAllHealthBits = 0x3F;
constexpr std::uint16_t kBdsAlmanacEmpty = 0xFFFF;
constexpr std::uint16_t kSbasHealthLimit = 256;
constexpr std::int16_t kGloAlmanacEmpty = -1;

// 0xBC has bit 7 set and is rejected; 0x3F passes, so the almanac of an unusable satellite still
// counts as valid here.
bool gpsLayoutValid(const SatNavGPSAlm& a) { return (a.health6 & kAlmanacEmptyBit) == 0; }

}  // namespace

// The result tells whether the almanac is valid, not whether *record is set: an empty entry is
// still returned through record, with false. The caller must pick the record type from svid.
bool SatNav_GetAlmanac(const SatNavStore* stores, std::uint8_t svid, const void** record) {
    const void* found = nullptr;
    bool valid = false;
    if (stores != nullptr) {
        if (kSvidGps.contains(svid) && stores->gps != nullptr) {
            const SatNavGPSAlm& a = stores->gps->almanacs[kSvidGps.indexOf(svid)];
            found = &a;
            valid = gpsLayoutValid(a);
        } else if (kSvidGlonassSlots.contains(svid) && stores->glo != nullptr) {
            // Reads the GPS-layout copy of the slot; the native record comes from
            // SatNav_GetGLOAlmanac.
            const SatNavGPSAlm& a = stores->glo->gpsAlmanacs[kSvidGlonassSlots.indexOf(svid)];
            found = &a;
            valid = gpsLayoutValid(a);
        } else if (kSvidGalileo.contains(svid) && stores->gal != nullptr) {
            const SatNavGALAlm& a = stores->gal->almanacs[kSvidGalileo.indexOf(svid)];
            found = &a;
            valid = a.almHealth != 0;
        } else if (kSvidBeiDou.contains(svid) && stores->bds != nullptr) {
            const SatNavBDSAlm& a = stores->bds->almanacs[kSvidBeiDou.indexOf(svid)];
            found = &a;
            valid = a.Health != kBdsAlmanacEmpty;
        } else if (kSvidQzss.contains(svid) && stores->qzs != nullptr) {
            const SatNavGPSAlm& a = stores->qzs->almanacs[kSvidQzss.indexOf(svid)];
            found = &a;
            valid = gpsLayoutValid(a);
        } else if (kSvidSbas.contains(svid) && stores->sbas != nullptr) {
            const SatNavGEOAlm& a = stores->sbas->almanacs[kSvidSbas.indexOf(svid)];
            found = &a;
            // The position test catches a zeroed record, whose health of 0 would pass the limit.
            valid = a.Health < kSbasHealthLimit && (a.XG != 0.0 || a.YG != 0.0 || a.ZG != 0.0);
        }
    }
    if (record != nullptr) *record = found;
    return valid;
}

bool SatNav_GetGLOAlmanac(const SatNavStore* stores, std::uint8_t svid, const SatNavGLOAlm** record) {
    const SatNavGLOAlm* found = nullptr;
    if (stores != nullptr && stores->glo != nullptr && kSvidGlonassSlots.contains(svid))
        found = &stores->glo->almanacs[kSvidGlonassSlots.indexOf(svid)];
    if (record != nullptr) *record = found;
    // *record can point to an empty slot, where N is -1 and the result is false.
    return found != nullptr && found->N != kGloAlmanacEmpty;
}

bool SatNav_GetBestOrbit(const SatNavStore* stores, std::uint8_t svid, double time, std::uint32_t signalMask,
                         std::uint16_t* iod, const void** record, std::int32_t* source) {
    const void* found = nullptr;
    std::int32_t from = kOrbitNone;
    bool ok = SatNav_GetBestEphemeris(stores, svid, time, signalMask, iod, 0, nullptr, &found);
    // A stored ephemeris wins; the almanac is looked up only when there is none for this time and
    // these signals.
    if (ok) {
        from = kOrbitFromEphemeris;
    } else if (SatNav_GetAlmanac(stores, svid, &found)) {
        ok = true;
        from = kOrbitFromAlmanac;
        const bool gpsLayout = kSvidGps.contains(svid) || kSvidQzss.contains(svid);
        // The cast holds because both constellations store SatNavGPSAlm. Health 0x3F changes the
        // source to kOrbitNone while the result stays true; 0x3E keeps kOrbitFromAlmanac.
        if (gpsLayout &&
            (static_cast<const SatNavGPSAlm*>(found)->health6 & kAllHealthBits) == kAllHealthBits)
            from = kOrbitNone;
    } else {
        // SatNav_GetAlmanac may have left a pointer to an invalid entry in found; clearing it
        // keeps the promise of a null record on failure.
        found = nullptr;
    }
    if (record != nullptr) *record = found;
    if (source != nullptr) *source = from;
    return ok;
}
