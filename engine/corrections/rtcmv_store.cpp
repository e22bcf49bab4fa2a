// Correction-set store of the RTCM 2 variant: orbit corrections (38, 48, 50),
// clocks (39, 51), clocks with issue of data (49), orbit and clock of GPS
// satellites named per entry (44), clock partials (52), code and phase
// biases (53, 54) and orbit refinements (55). The message time comes from
// the Z-count of the RTCM 10402.3 header (section 4.3.1).
#include "engine/corrections/rtcmv_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/corrections/rtcm2_store.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "diffcorrprocess", -1};

namespace {

enum MessageType : std::uint32_t {
    kType38 = 38,
    kType39 = 39,
    kType44 = 44,
    kType48 = 48,
    kType49 = 49,
    kType50 = 50,
    kType51 = 51,
    kType52 = 52,
    kType53 = 53,
    kType54 = 54,
    kType55 = 55,
};

// Pairs of sets in the context: type 44; types 48 and 49; the others.
constexpr int kPairWideArea = 0;
constexpr int kPairGlonass = 1;
constexpr int kPairOcds = 2;

constexpr std::int8_t kLeapSecondsUnknown = -128;
constexpr double kSwitchAgeS = 90.0;                      // set in use older, partner fresher
constexpr std::int64_t kDisguisedType44WindowMs = 60000;  // after a native type 44

// Clock values wrap by their wire range: GLONASS 18 bits, GPS 16 bits of 1 mm.
constexpr double kGlonassClockRangeM = 262.143;
constexpr double kGpsClockRangeM = 65.535;
constexpr double kMaxClockAgeS = 300.0;
constexpr double kMinClockRateMps = 0.001;  // smaller rates are not applied
constexpr double kMinRateAgeS = 0.1;
constexpr double kClockJumpM = 0.1;  // a net step above it keeps the rate

// Scales: positions and clock corrections 2^-7 m, coarse 2^-5 m (type 44
// coarse clock 2^-4 m); velocities 2^-13 m/s; clocks and partials 1 mm;
// code biases 1/40 m; phase biases 1 mm.
constexpr double kFineScaleM = 0.0078125;
constexpr double kCoarseScaleM = 0.03125;
constexpr double kCoarseClock44ScaleM = 0.0625;
constexpr double kRateScaleMps = 1.0 / 8192.0;
constexpr double kClockScaleM = 0.001;
constexpr double kCodeBiasPerM = 40.0;
constexpr double kPhaseBiasPerM = 1000.0;
constexpr double kMmPerM = 1000.0;

constexpr std::int32_t kOrbitStored = 2;
constexpr std::int32_t kClockWithIod = 2;
constexpr std::int32_t kClockGps = 3;
constexpr std::int32_t kClockGlonass = 4;
constexpr std::uint16_t kNoIod = 0xFFFF;

// Versions and constellations the messages must carry.
constexpr std::uint8_t kVersion0 = 0;
constexpr std::uint8_t kVersion1 = 1;
constexpr std::uint8_t kConstellationGps = 0;
constexpr std::uint8_t kConstellationGlonass = 1;

// Station ids of types 52 and 55 that name the constellation.
constexpr std::uint16_t kPartialGpsStation = 80;
constexpr std::uint16_t kRefinementGpsStation = 81;
constexpr std::uint16_t kRefinementGlonassStation = 82;
constexpr std::uint16_t kPartialGlonassStation = 83;

// Clock partials: 9 bits of 1 mm; -256 carries no partial.
constexpr std::uint32_t kPartialBits = 9;
constexpr int kPartialMin = -256;
constexpr int kPartialMax = 255;
constexpr int kLowestUsablePartial = -255;

constexpr int kSlotBitmapBits = 24;
constexpr int kPrnBitmapBits = 32;
constexpr int kBiasBitmapBits = 35;
constexpr int kMaxBitmapBits = 35;
constexpr int kGpsPrnZeroEntry = 31;  // type 44 PRN 0 stands for 32

// Type 55 refinement steps by the 3-bit value -4..3.
constexpr int kRefinementValues = 8;
constexpr int kRefinementOffset = 4;
// Position step, m.
constexpr double kRefinementPositionM[kRefinementValues] = {
    -0.00341797, -0.00244141, -0.00146484, -0.00048828, 0.00048828, 0.00146484, 0.00244141, 0.00341797};
// Velocity step, mm/s.
constexpr double kRefinementVelocityMmps[kRefinementValues] = {-0.0534058, -0.038147, -0.0228882, -0.0076294,
                                                               0.0076294,  0.0228882, 0.038147,   0.0534058};

std::uint64_t roverTimeMs(const DiffCorrStoreArgs& args) {
    return static_cast<std::uint64_t>(args.timeHigh) << 32 | args.timeLow;
}

double secondsBetween(std::uint64_t laterMs, std::uint64_t earlierMs) {
    return (static_cast<double>(laterMs) - static_cast<double>(earlierMs)) / 1000.0;
}

template <class Record>
Record recordOf(const std::uint8_t* payload) {
    Record r;
    std::memcpy(static_cast<void*>(&r), payload, sizeof r);
    return r;
}

template <class Record>
RTCMVMessageHead headOf(std::uint32_t type, const Record& m) {
    return {type, m.REFERENCE_STATION_ID, m.MODIFIED_Z_COUNT};
}

int pairOf(std::uint32_t type) {
    switch (type) {
        case kType44:
            return kPairWideArea;
        case kType48:
        case kType49:
            return kPairGlonass;
        case kType38:
        case kType39:
        case kType50:
        case kType51:
        case kType52:
        case kType53:
        case kType54:
        case kType55:
            return kPairOcds;
        default:
            return -1;
    }
}

bool countsMessage(std::uint32_t type) {
    return type == kType44 || type == kType48 || type == kType49 || type == kType50 || type == kType51;
}

bool wrapsDifferences(std::uint32_t type) { return pairOf(type) == kPairOcds; }

bool roundsTime(std::uint32_t type) {
    return type == kType39 || type == kType49 || type == kType51 || type == kType52 || type == kType53 ||
           type == kType54;
}

// The set of the key in the pair: the set in use, its partner, or the
// partner started over for the key.
RTCMVCorrectionSet* setOfKey(RTCMVCorrectionSet* inUse, std::uint8_t key) {
    if (inUse->key == key) return inUse;
    if (inUse->partner->key == key) return inUse->partner;
    return RTCMV_initCorrectionSet(inUse->partner, key);
}

// Clock differences of a block to the partner's; range 0: not wrapped.
void clockDifferences(RTCMVEntry* own, const RTCMVEntry* partner, int count, double range) {
    for (int i = 0; i < count; ++i) {
        RTCMVEntry& e = own[i];
        const RTCMVEntry& p = partner[i];
        if (!isKnownValue(e.clockCorrection) || !isKnownValue(p.clockCorrection)) continue;
        double d = e.clockCorrection - p.clockCorrection;
        if (isKnownValue(p.clockRate) && std::fabs(p.clockRate) > kMinClockRateMps)
            d -= (e.clockTime - p.clockTime) * p.clockRate;
        if (range > 0) d = std::remainder(d, range);
        e.clockStep = d;
    }
}

void writeStationId(RTCMVCorrectionSet* set, const RTCMVMessageHead& head) {
    std::int32_t* target = nullptr;
    switch (head.messageType) {
        case kType44:
        case kType50:
        case kType51:
        case kType53:
        case kType54:
            target = &set->gpsStationId;
            break;
        case kType38:
        case kType39:
        case kType48:
        case kType49:
            target = &set->glonassStationId;
            break;
        case kType52:
            if (head.stationId == kPartialGpsStation) target = &set->gpsStationId;
            if (head.stationId == kPartialGlonassStation) target = &set->glonassStationId;
            break;
        case kType55:
            if (head.stationId == kRefinementGpsStation) target = &set->gpsStationId;
            if (head.stationId == kRefinementGlonassStation) target = &set->glonassStationId;
            break;
        default:
            break;
    }
    if (target != nullptr) *target = head.stationId;
}

// Satellite numbers (1 up) of the set bits of a bitmap of `bits` bits, in
// pairing order: most significant bit first (satellite 1) or least
// significant bit first (bit 0 satellite 1). Returns their number.
int satellitesOf(std::uint64_t bitmap, int bits, bool mostSignificantFirst, int (&out)[kMaxBitmapBits]) {
    int n = 0;
    for (int i = 0; i < bits && i < kMaxBitmapBits; ++i) {
        const int bit = mostSignificantFirst ? bits - 1 - i : i;
        if ((bitmap >> bit) & 1u) out[n++] = i + 1;
    }
    return n;
}

// Calls store(entry, i) for each entry i that has a satellite in the bitmap,
// while both exist; satellites without an entry in the block are skipped.
template <class Store>
int forEachPaired(std::uint64_t bitmap, int bits, bool mostSignificantFirst, int entries, RTCMVEntry* block,
                  int blockSize, Store store) {
    int satellites[kMaxBitmapBits];
    const int n = std::min(satellitesOf(bitmap, bits, mostSignificantFirst, satellites), entries);
    int stored = 0;
    for (int i = 0; i < n; ++i) {
        if (satellites[i] > blockSize) continue;
        if (store(block[satellites[i] - 1], i)) ++stored;
    }
    return stored;
}

template <class Record>
int entryCount(const Record& m, std::size_t capacity) {
    return static_cast<int>(std::min<std::size_t>(m.NO_OF_ENTRIES, capacity));
}

double orbitScale(std::uint8_t scaleFlag) { return scaleFlag != 0 ? kCoarseScaleM : kFineScaleM; }

template <class Entry>
void storeOrbit(RTCMVEntry& e, double t, std::uint16_t iod, const Entry& c) {
    const double s = orbitScale(c.SF);
    e.orbitState = kOrbitStored;
    e.orbitTime = t;
    e.orbitIod = iod;
    e.orbitScaleFlag = c.SF;
    e.dX = c.DELTA_X * s;
    e.dY = c.DELTA_Y * s;
    e.dZ = c.DELTA_Z * s;
    e.dVx = c.ROC_X * kRateScaleMps;
    e.dVy = c.ROC_Y * kRateScaleMps;
    e.dVz = c.ROC_Z * kRateScaleMps;
}

// Health 0 and the VERSION of the type, then the common start with the
// message's SOURCE as the key; no set when the message is dropped.
template <class Record>
RTCMVStartResult startVersioned(DiffCorrContext* context, const Record& m, std::uint32_t type,
                                std::uint8_t version, std::uint64_t rover) {
    if (m.STATION_HEALTH != 0 || m.VERSION != version) return {nullptr, UNKNOWN_VALUE};
    return RTCMVStart(context, headOf(type, m), m.SOURCE, rover);
}

// Types 38 and 48: GLONASS orbits by the slot bitmap; 38 keeps the bitmap
// and the key.
template <class Record>
int storeGlonassOrbits(DiffCorrContext* context, const Record& m, std::uint32_t type, std::uint64_t rover) {
    const bool type38 = type == kType38;
    const RTCMVStartResult start = startVersioned(context, m, type, type38 ? kVersion1 : kVersion0, rover);
    if (start.set == nullptr) return 0;
    RTCMVBlockState& state = start.set->glonassAState;
    state.orbitEpoch = start.time;
    if (type38) {
        state.orbitBitmap = m.BITMAP;
        context->lastKey = m.SOURCE;
    }
    return forEachPaired(m.BITMAP, kSlotBitmapBits, true, entryCount(m, std::size(m.CORRECTIONS)),
                         start.set->glonassA, kRtcmvGlonassEntries, [&](RTCMVEntry& e, int i) {
                             const RTCM2_Jpl48& c = m.CORRECTIONS[i];
                             storeOrbit(e, start.time, c.TB, c);
                             state.lastOrbitEntry = &e;
                             return true;
                         });
}

// Types 39 and 51: clock values of the satellites of the bitmap.
template <class Record>
int storeClocks(DiffCorrContext* context, const Record& m, std::uint32_t type, std::uint64_t rover) {
    const RTCMVStartResult start = startVersioned(context, m, type, kVersion0, rover);
    if (start.set == nullptr) return 0;
    const bool glonass = type == kType39;
    RTCMVBlockState& state = glonass ? start.set->glonassAState : start.set->gpsState;
    const double t = start.time;
    state.clockEpoch = t;
    state.clockBitmap = m.BITMAP;
    context->lastKey = m.SOURCE;
    return forEachPaired(m.BITMAP, glonass ? kSlotBitmapBits : kPrnBitmapBits, true,
                         entryCount(m, std::size(m.CORRECTIONS)),
                         glonass ? start.set->glonassA : start.set->gps,
                         glonass ? kRtcmvGlonassEntries : kRtcmvGpsEntries, [&](RTCMVEntry& e, int i) {
                             const double value = m.CORRECTIONS[i].CLOCK * kClockScaleM;
                             e.clockState = glonass ? kClockGlonass : kClockGps;
                             e.clockAge = isKnownValue(e.clockTime) ? t - e.clockTime : UNKNOWN_VALUE;
                             e.clockIod = kNoIod;
                             e.clockTime = t;
                             updateRTCMVClock(&e, glonass, value);
                             e.rawClock = value;
                             e.partialBaseTime = 0.0f;
                             state.lastClockEntry = &e;
                             state.clockUpdated = 1;
                             return true;
                         });
}

// Types 53 and 54: the GPS satellites of the 35-bit bitmap, least
// significant bit first; store(entry, i, t) writes one.
template <class Record, class Store>
int storeBiases(DiffCorrContext* context, const Record& m, std::uint32_t type, std::uint64_t rover,
                std::size_t capacity, Store store) {
    if (m.STATION_HEALTH != 0 || m.CONSTELLATION != kConstellationGps) return 0;
    const RTCMVStartResult start = RTCMVStart(context, headOf(type, m), m.SOURCE, rover);
    if (start.set == nullptr) return 0;
    context->lastKey = m.SOURCE;
    if (type == kType54) context->lastType54Time = rover;
    return forEachPaired(m.PRN_BITMAP, kBiasBitmapBits, false, entryCount(m, capacity), start.set->gps,
                         kRtcmvGpsEntries, [&](RTCMVEntry& e, int i) { return store(e, i, start.time); });
}

}  // namespace

RTCMVStartResult RTCMVStart(DiffCorrContext* context, const RTCMVMessageHead& head, std::uint8_t key,
                            std::uint64_t roverTimeMs) {
    RTCMVStartResult out{nullptr, UNKNOWN_VALUE};
    const int pair = pairOf(head.messageType);
    if (context == nullptr || pair < 0) return out;
    RTCMVCorrectionSet* inUse = context->pairInUse[pair];
    if (inUse == nullptr || inUse->partner == nullptr) return out;
    double t = RTCM2MessageTime(head.messageType, head.zCount, roverTimeMs, kLeapSecondsUnknown);

    RTCMVCorrectionSet* set = setOfKey(inUse, key);
    if (countsMessage(head.messageType)) {
        ++set->messageCount;
        set->epoch = roverTimeMs;
    }
    if (set != inUse && secondsBetween(roverTimeMs, inUse->epoch) > kSwitchAgeS &&
        secondsBetween(roverTimeMs, set->epoch) < kSwitchAgeS) {
        context->pairInUse[pair] = set;
        set->deltasPending = 1;
        set->justSwitched = 1;
    }
    if (set->deltasPending != 0) {
        const bool wrap = wrapsDifferences(head.messageType);
        clockDifferences(set->gps, set->partner->gps, kRtcmvGpsEntries, wrap ? kGpsClockRangeM : 0.0);
        clockDifferences(set->glonassA, set->partner->glonassA, kRtcmvGlonassEntries,
                         wrap ? kGlonassClockRangeM : 0.0);
        set->deltasPending = 0;
    }
    if (roundsTime(head.messageType)) t = std::round(t);
    writeStationId(set, head);
    out.set = set;
    out.time = t;
    return out;
}

void updateRTCMVClock(RTCMVEntry* entry, bool glonass, double value) {
    if (entry == nullptr) return;
    RTCMVEntry& e = *entry;
    if (isKnownValue(e.clockCorrection) && e.clockAge < kMaxClockAgeS) {
        const bool ageKnown = isKnownValue(e.clockAge);
        double step = value - e.clockCorrection;
        double stepNet = step;
        if (ageKnown && isKnownValue(e.clockRate) && std::fabs(e.clockRate) > kMinClockRateMps)
            stepNet = step - e.clockRate * e.clockAge;
        const double range = glonass ? kGlonassClockRangeM : kGpsClockRangeM;
        if (stepNet > range / 2) {
            step -= range;
            stepNet -= range;
        } else if (stepNet < -range / 2) {
            step += range;
            stepNet += range;
        }
        if (!ageKnown) {
            e.clockRate = UNKNOWN_VALUE;
        } else if (std::fabs(e.clockAge) > kMinRateAgeS && isKnownValue(step)) {
            e.clockRate = step / e.clockAge;
            if (std::fabs(stepNet) > kClockJumpM) e.clockRate -= stepNet / e.clockAge;
        }
        e.clockStep = step;
        e.clockStepNet = stepNet;
    } else {
        e.clockStep = UNKNOWN_VALUE;
        e.clockStepNet = UNKNOWN_VALUE;
        e.clockRate = UNKNOWN_VALUE;
    }
    e.clockCorrection = value;
    e.clockCorrectionWithIod = e.clockState == kClockWithIod ? value : UNKNOWN_VALUE;
}

void applyRoundingCorrections(RTCMVEntry* entry, const RTCM2_Ocds55& refinement) {
    if (entry == nullptr) return;
    const std::int8_t values[6] = {refinement.DELTA_X_REFINEMENT, refinement.DELTA_Y_REFINEMENT,
                                   refinement.DELTA_Z_REFINEMENT, refinement.ROC_X_REFINEMENT,
                                   refinement.ROC_Y_REFINEMENT,   refinement.ROC_Z_REFINEMENT};
    double* targets[6] = {&entry->dX, &entry->dY, &entry->dZ, &entry->dVx, &entry->dVy, &entry->dVz};
    for (int i = 0; i < 6; ++i) {
        const int index = values[i] + kRefinementOffset;
        if (index < 0 || index >= kRefinementValues || !isKnownValue(*targets[i])) continue;
        *targets[i] += i < 3 ? kRefinementPositionM[index] : kRefinementVelocityMmps[index] / kMmPerM;
    }
}

std::int32_t RTCMVStoreMT38(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    return storeGlonassOrbits(context, recordOf<RTCM2_MT38>(payload), kType38, roverTimeMs(args));
}

std::int32_t RTCMVStoreMT48(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    return storeGlonassOrbits(context, recordOf<RTCM2_MT48>(payload), kType48, roverTimeMs(args));
}

std::int32_t RTCMVStoreMT50(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = recordOf<RTCM2_MT50>(payload);
    const RTCMVStartResult start = startVersioned(context, m, kType50, kVersion1, roverTimeMs(args));
    if (start.set == nullptr) return 0;
    RTCMVBlockState& state = start.set->gpsState;
    state.orbitEpoch = start.time;
    state.orbitBitmap = m.BITMAP;
    context->lastKey = m.SOURCE;
    return forEachPaired(m.BITMAP, kPrnBitmapBits, true, entryCount(m, std::size(m.CORRECTIONS)),
                         start.set->gps, kRtcmvGpsEntries, [&](RTCMVEntry& e, int i) {
                             const RTCM2_Jpl46& c = m.CORRECTIONS[i];
                             storeOrbit(e, start.time, c.IODE, c);
                             state.lastOrbitEntry = &e;
                             return true;
                         });
}

std::int32_t RTCMVStoreMT39(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    return storeClocks(context, recordOf<RTCM2_MT39>(payload), kType39, roverTimeMs(args));
}

std::int32_t RTCMVStoreMT51(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    return storeClocks(context, recordOf<RTCM2_MT51>(payload), kType51, roverTimeMs(args));
}

std::int32_t RTCMVStoreMT49(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = recordOf<RTCM2_MT49>(payload);
    const RTCMVStartResult start = startVersioned(context, m, kType49, kVersion0, roverTimeMs(args));
    if (start.set == nullptr) return 0;
    RTCMVBlockState& state = start.set->glonassAState;
    return forEachPaired(m.BITMAP, kSlotBitmapBits, true, entryCount(m, std::size(m.CORRECTIONS)),
                         start.set->glonassA, kRtcmvGlonassEntries, [&](RTCMVEntry& e, int i) {
                             const RTCM2_Jpl49& c = m.CORRECTIONS[i];
                             e.clockState = kClockWithIod;
                             e.clockTime = start.time;
                             e.clockIod = c.TB;
                             updateRTCMVClock(&e, true, c.DELTA_T * orbitScale(c.SF));
                             state.lastClockEntry = &e;
                             return true;
                         });
}

std::int32_t RTCMVStoreMT44(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = recordOf<RTCM2_MT44>(payload);
    const std::uint64_t rover = roverTimeMs(args);
    const bool disguised = args.variant != 0;
    const auto sinceNative = static_cast<std::int64_t>(rover - context->lastType44Time);
    if (disguised && sinceNative >= 0 && sinceNative <= kDisguisedType44WindowMs) return 0;
    const RTCMVStartResult start = RTCMVStart(context, headOf(kType44, m), m.HEALTH_FLAG, rover);
    if (start.set == nullptr) return 0;
    RTCMVBlockState& state = start.set->gpsState;
    const int n = entryCount(m, std::size(m.CORRECTIONS));
    int stored = 0;
    for (int i = 0; i < n; ++i) {
        const RTCM2_WaCorrection& c = m.CORRECTIONS[i];
        const int index = c.PRN == 0 ? kGpsPrnZeroEntry : c.PRN - 1;
        if (index >= kRtcmvGpsEntries) continue;
        RTCMVEntry& e = start.set->gps[index];
        const double s = orbitScale(c.SFO);
        e.orbitState = kOrbitStored;
        e.orbitTime = start.time;
        e.orbitIod = c.IODE;
        e.dX = c.DELTA_X * s;
        e.dY = c.DELTA_Y * s;
        e.dZ = c.DELTA_Z * s;
        e.dVx = UNKNOWN_VALUE;
        e.dVy = UNKNOWN_VALUE;
        e.dVz = UNKNOWN_VALUE;
        e.clockState = kClockWithIod;
        e.clockTime = start.time;
        e.clockIod = c.IODE;
        updateRTCMVClock(&e, false, c.DELTA_T * (c.SFC != 0 ? kCoarseClock44ScaleM : kFineScaleM));
        state.lastOrbitEntry = &e;
        state.lastClockEntry = &e;
        ++stored;
    }
    if (!disguised) context->lastType44Time = rover;
    return stored;
}

std::int32_t RTCMVStoreMT52(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = recordOf<RTCM2_MT52>(payload);
    if (m.STATION_HEALTH != 0) return 0;
    const bool glonass = m.CONSTELLATION == kConstellationGlonass && m.BASE_MESSAGE_TYPE == kType39;
    const bool gps = m.CONSTELLATION == kConstellationGps && m.BASE_MESSAGE_TYPE == kType51;
    if (!glonass && !gps) return 0;
    const RTCMVStartResult start =
        RTCMVStart(context, headOf(kType52, m), context->lastKey, roverTimeMs(args));
    if (start.set == nullptr) return 0;
    const double t = start.time;
    const RTCMVBlockState& state = glonass ? start.set->glonassAState : start.set->gpsState;
    if (t - state.clockEpoch != m.BASE_MESSAGE_TIME) return 0;
    RTCMVEntry* block = glonass ? start.set->glonassA : start.set->gps;
    const int blockSize = glonass ? kRtcmvGlonassEntries : kRtcmvGpsEntries;
    int satellites[kMaxBitmapBits];
    const int n = std::min(
        satellitesOf(state.clockBitmap, glonass ? kSlotBitmapBits : kPrnBitmapBits, true, satellites),
        entryCount(m, std::size(m.CLOCK_PARTIAL)));
    const char system = glonass ? 'R' : 'G';
    int stored = 0;
    for (int i = 0; i < n; ++i) {
        const auto satellite = static_cast<unsigned>(satellites[i]);
        if (satellite > static_cast<unsigned>(blockSize)) continue;
        RTCMVEntry& e = block[satellite - 1];
        const RTCM2_Ocds52& c = m.CLOCK_PARTIAL[i];
        const int partial = c.CLOCK_PARTIAL;
        if (partial > kPartialMax || partial < kPartialMin || c.header.consumedBits != kPartialBits) {
            KEL_TRACE_ERROR(s_dbg, "%s ClkPartial invalid! %c%02u %u %d", glonass ? "GLO" : "GPS", system,
                            satellite, c.header.consumedBits, partial);
            continue;
        }
        const double since = t - e.clockTime;
        if (since != m.BASE_MESSAGE_TIME || partial < kLowestUsablePartial) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "No ClkPartial %c%02u %d %.4f", system, satellite, partial,
                      since);
            continue;
        }
        e.clockCorrection = e.rawClock + partial * kClockScaleM;
        if (e.clockState == kClockWithIod)
            e.clockCorrectionWithIod = e.clockCorrection;
        else if (e.clockState != 0)
            e.clockCorrectionWithIod = UNKNOWN_VALUE;
        e.partialBaseTime = static_cast<float>(m.BASE_MESSAGE_TIME);
        ++stored;
    }
    return stored;
}

std::int32_t RTCMVStoreMT53(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = recordOf<RTCM2_MT53>(payload);
    const int slot = m.TRACKING_MODE == 0 ? 0 : m.TRACKING_MODE == 2 ? 1 : -1;
    return storeBiases(context, m, kType53, roverTimeMs(args), std::size(m.CODE_BIAS),
                       [&](RTCMVEntry& e, int i, double t) {
                           if (slot < 0) return false;
                           e.codeBias[slot] = static_cast<float>(m.CODE_BIAS[i].CODE_BIAS / kCodeBiasPerM);
                           e.codeBiasTime[slot] = t;
                           return true;
                       });
}

std::int32_t RTCMVStoreMT54(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = recordOf<RTCM2_MT54>(payload);
    const int slot = m.TRACKING_MODE <= 1 ? m.TRACKING_MODE : -1;
    return storeBiases(
        context, m, kType54, roverTimeMs(args), std::size(m.PHASE_BIAS), [&](RTCMVEntry& e, int i, double t) {
            if (slot < 0) return false;
            e.phaseBias[slot] = static_cast<float>(m.PHASE_BIAS[i].PHASE_BIAS / kPhaseBiasPerM);
            e.phaseBiasTime[slot] = t;
            e.phaseBiasJumps[slot] = m.PHASE_BIAS[i].JUMP_COUNTER;
            return true;
        });
}

std::int32_t RTCMVStoreMT55(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = recordOf<RTCM2_MT55>(payload);
    if (m.STATION_HEALTH != 0) return 0;
    const RTCMVStartResult start =
        RTCMVStart(context, headOf(kType55, m), context->lastKey, roverTimeMs(args));
    if (start.set == nullptr) return 0;
    const bool gps = m.REFERENCE_STATION_ID == kRefinementGpsStation;
    if (!gps && m.REFERENCE_STATION_ID != kRefinementGlonassStation) return 0;
    const RTCMVBlockState& state = gps ? start.set->gpsState : start.set->glonassAState;
    if (start.time != state.orbitEpoch) return 0;
    return forEachPaired(state.orbitBitmap, gps ? kPrnBitmapBits : kSlotBitmapBits, true,
                         entryCount(m, std::size(m.REFINEMENTS)), gps ? start.set->gps : start.set->glonassA,
                         gps ? kRtcmvGpsEntries : kRtcmvGlonassEntries, [&](RTCMVEntry& e, int i) {
                             if (e.orbitScaleFlag != 0) return false;
                             applyRoundingCorrections(&e, m.REFINEMENTS[i]);
                             return true;
                         });
}
