// SBAS store (RTCA DO-229 data kept per provider): initialisation and the
// store functions of every SBAS message. PRN masks (MT 1) and IGP masks
// (MT 18) are double-buffered by issue of data; fast corrections (MT 0, 2-5,
// 24) go into a ring per mask position; integrity (MT 6), degradation
// (MT 7, table A-8 of DO-229), long-term corrections (MT 24, 25), grid
// delays (MT 26, IGP bands of DO-229 appendix A.4.4.9), the service time of
// MT 27 and the covariance of MT 28 are kept per provider, each kind with the
// deadline after which it has timed out. The GEO navigation records (MT 9) go
// into the SBAS ephemeris lists, the GEO almanacs (MT 17) beside them.
//
// Every count, position, mask and band number is checked against the record
// it indexes, whichever decoder built the payload: a bad count or band drops
// the message with a detail-0 trace, a bad entry number drops the entry.
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Turns decoded SBAS message payloads into per-provider state that can be looked up later by PRN.
// A store function typically copies the payload into a typed record, finds or assigns the sender's
// slot, and then writes. Corrections that count positions in a mask are first tested against the
// mask in force, so a PRN mask must arrive before them and an IGP mask band before the delays of
// that band. Initialise the store first, because a zero slot or mask index would read as valid. A
// false result means no data was stored, though the sender may already have been given a slot.
static dbg_module_t s_dbg = {"NavDataDecoder", "DO229Process", -1};

namespace {

constexpr std::size_t kPayloadSize = Kel::Nav::kMessagePayloadSize;
// Bounds the index into the store's providers array, so it must not exceed that array's length. A
// slot value at or above it, such as the initial 255, means that the PRN has no provider yet.
constexpr int kProviderSlots = 3;

// Seconds a PRN mask stays current for the corrections that refer to it.
constexpr std::uint32_t kMaskLifetime = 600;
// Deadlines set by the messages (s after reception).
constexpr std::uint32_t kFastMessageDeadlineEnRoute = 18;
constexpr std::uint32_t kFastMessageDeadlinePrecision = 12;
constexpr std::uint32_t kFastTimeoutEnRoute = 360;  // without a recent MT 7
constexpr std::uint32_t kFastTimeoutPrecision = 180;
// Compared with "less than", so an MT 7 that is exactly 360 s old still counts.
constexpr std::uint32_t kMt7Age = 361;  // an MT 7 younger than this gives the slot time-outs
constexpr std::uint32_t kLongTermDeadlineEnRoute = 360;
constexpr std::uint32_t kLongTermDeadlinePrecision = 240;
constexpr std::uint32_t kIonoDeadline = 600;

constexpr int kLocalGridHalfSpan = 20;  // deg around the reference point
constexpr int kLocalGridStep = 5;       // deg
// Offsets reach 4 steps each way, so the index runs from 48 - 11 x 4 - 4 = 0 to 48 + 11 x 4 + 4 =
// 96, which is why the grid has 97 cells.
constexpr int kLocalGridCentre = 48;    // index of cell k = 0
constexpr int kPolarIgps = 192;         // IGPs of bands 9 and 10
constexpr std::uint8_t kLastGridBand = 8;
constexpr std::uint8_t kNorthPolarBand = 9;
constexpr std::uint8_t kSouthPolarBand = 10;
constexpr std::uint8_t kLastBand = 10;

// DO-229 table A-8, rows of the degradation indicator ai 0-15: degradation
// rate a (m/s^2), fast-correction time-out en route and for precision
// approach (s).
struct DegradationRow {
    float rate;
    std::uint8_t timeoutEnRoute;
    std::uint8_t timeoutPrecision;
};
// The row number is the indicator itself, so the order of the rows must not change: ai 5 gives
// 0.0002 m/s^2, 117 s en route and 78 s for precision approach.
constexpr DegradationRow kTableA8[16] = {
    {0.0f, 180, 120},    {0.00005f, 180, 120}, {0.00009f, 153, 102}, {0.00012f, 135, 90},
    {0.00015f, 135, 90}, {0.0002f, 117, 78},   {0.0003f, 99, 66},    {0.00045f, 81, 54},
    {0.0006f, 63, 42},   {0.0009f, 45, 30},    {0.0015f, 45, 30},    {0.0021f, 27, 18},
    {0.0027f, 27, 18},   {0.0033f, 27, 18},    {0.0046f, 18, 12},    {0.0058f, 18, 12},
};
constexpr std::uint8_t kLastIndicator = 15;

// Copies instead of casting the pointer, so the payload needs no particular alignment. It must
// hold at least sizeof(Payload) readable bytes, and Payload must be trivially copyable.
template <class Payload>
Payload read(const std::uint8_t* payload) {
    Payload p;
    std::memcpy(&p, payload, sizeof p);
    return p;
}

// Reception time of a message, GPS seconds.
std::uint32_t receptionTime(const DO229MessageHeader& h) {
    // TOW is in milliseconds and its fraction of a second is cut off: week 2200 with TOW
    // 345,600,999 gives 2200 x 604,800 + 345,600 = 1,330,905,600 s. The week is widened to 32 bits
    // before the multiplication.
    return static_cast<std::uint32_t>(h.WNc) * GnssTime::kSecondsPerWeek + h.TOW / 1000u;
}

// The sender's provider, a new slot for a new sender; null when the PRN is
// no SBAS satellite or all slots are taken.
DO229Provider* providerOfSender(DO229Store* store, std::uint8_t prn, const char* function) {
    if (!kSvidSbas.contains(prn)) {
        KEL_TRACE_AS(s_dbg, KEL_LEVEL_DETAIL0, function, "SBAS sender PRN %u out of range",
                     static_cast<unsigned>(prn));
        return nullptr;
    }
    std::uint8_t& slot = store->providerSlots[kSvidSbas.indexOf(prn)];
    if (slot >= kProviderSlots) {
        // Slots are handed out in order of first reception and kept until the store is initialised
        // again, so a fourth sender is refused here without a trace.
        if (store->providerCount >= kProviderSlots) return nullptr;
        slot = store->providerCount++;
    }
    return &store->providers[slot];
}

// The provider's current PRN mask when it has one (with the message's IODP,
// received at most 600 s before t, when iodp is given).
const DO229PrnMask* currentMask(const DO229Provider& p, std::uint32_t t, const std::uint8_t* iodp) {
    // The start value 255 lands here, so a provider without a PRN mask refuses the corrections
    // that need one.
    if (p.currentMask > 1) return nullptr;
    const DO229PrnMask& mask = p.masks[p.currentMask];
    // A mask exactly 600 s old is still accepted. Without an IODP neither issue nor age is tested,
    // which is how MT 6 uses this function, as it passes no IODP.
    if (iodp != nullptr && (mask.IODP != *iodp || mask.time + kMaskLifetime < t)) return nullptr;
    return &mask;
}

// Caps the count at the array size, so loops over mask positions stay inside the per-position
// arrays whatever the record holds.
std::uint8_t maskCount(const DO229PrnMask& mask) {
    return mask.count <= kDO229MaskSize ? mask.count : static_cast<std::uint8_t>(kDO229MaskSize);
}

// Returns false so that a caller can trace and reject in a single return statement, before it
// touches the provider.
bool dropped(const char* function, const char* what, unsigned value) {
    KEL_TRACE_AS(s_dbg, KEL_LEVEL_DETAIL0, function, "SBAS %s %u out of range: message ignored", what, value);
    return false;
}

// The provider's start values over a record that reads as zero.
void setProviderStartValues(DO229Provider* provider) {
    provider->serviceProviderId = 255;
    provider->healthBits[0] = provider->healthBits[1] = provider->healthBits[2] = 1;
    // Zero would name buffer 0 as current although nothing has been received. Any value above 1
    // marks "none", and the first mask message then sets the double buffer up.
    provider->currentMask = 255;
    provider->currentIgpSet = 255;
}

void initStore(DO229Store* store, bool cleared) {
    for (DO229Provider& p : store->providers) {
        // With cleared set, the caller vouches that the records are already zero and the memset is
        // saved. On memory that is not zero, old masks and corrections would survive. The start
        // values must follow the memset, which would otherwise wipe them.
        if (!cleared) std::memset(&p, 0, sizeof p);
        setProviderStartValues(&p);
    }
    // Every byte becomes 255, which is not below kProviderSlots, so no PRN has a provider until
    // its first message is stored.
    std::memset(store->providerSlots, 255, sizeof store->providerSlots);
    store->providerCount = 0;
    for (SatNavGEOAlm& a : store->almanacs) {
        a.Health = 0xFF00;
        a.t_oa = 0;
    }
    store->listCapacity = kDO229ListCapacity;
    store->selectedPrn = 0;
}

}  // namespace

void DO229_initProvider(DO229Provider* provider) {
    std::memset(provider, 0, sizeof *provider);
    setProviderStartValues(provider);
}

const DO229Provider* DO229_getProvider(const DO229Store* store, std::uint8_t prn) {
    // The cast is sound because the overload called here only reads the store, and its result is
    // handed back as const.
    return DO229_getProvider(const_cast<DO229Store*>(store), prn);
}

// Maps an IGP to its cell relative to the provider's reference point, or gives -1 beyond 20 deg in
// either direction. With the reference at 45 N 10 E, the IGP at 55 N 20 E has offsets of 10 and 10
// deg, so its index is 48 + 11 x 2 + 2 = 72. Cells written for one reference point have no meaning
// for another.
int DO229_localGridIndex(const DO229Provider* provider, int latitude, int longitude) {
    const int dlat = latitude - provider->referenceLatitude;
    const int dlon = longitude - provider->referenceLongitude;
    if (dlat < -kLocalGridHalfSpan || dlat > kLocalGridHalfSpan || dlon < -kLocalGridHalfSpan ||
        dlon > kLocalGridHalfSpan)
        return -1;
    // The factor 11 exceeds the 9 possible latitude steps (-4 to 4), so neighbouring columns never
    // overlap. Both divisions truncate toward zero, so IGPs are told apart only when their offsets
    // from the reference are multiples of 5 deg.
    return kLocalGridCentre + 11 * (dlon / kLocalGridStep) + dlat / kLocalGridStep;
}

void DO229_initStore(DO229Store* store) { initStore(store, false); }

void DO229_initClearedStore(DO229Store* store) { initStore(store, true); }

// Unlike providerOfSender this never assigns a slot, so looking up a PRN that has sent nothing
// yields null and leaves the store unchanged.
DO229Provider* DO229_getProvider(DO229Store* store, std::uint8_t prn) {
    if (store == nullptr || !kSvidSbas.contains(prn)) return nullptr;
    const std::uint8_t slot = store->providerSlots[kSvidSbas.indexOf(prn)];
    if (slot >= kProviderSlots) return nullptr;
    return &store->providers[slot];
}

void DO229_storeGeoNav(SatNavStore* stores, const std::uint8_t* payload) {
    if (stores == nullptr || payload == nullptr) return;
    std::size_t count = payload[0];
    // Records start 4 bytes into the payload, with the count in byte 0. A count too large for the
    // payload is cut to what fits, and the records that fit are still stored.
    const std::size_t room = (kPayloadSize - 4) / sizeof(SatNavGEOEph);
    if (count > room) count = room;
    for (std::size_t i = 0; i < count; ++i) {
        SatNavGEOEph eph;
        std::memcpy(&eph, payload + 4 + i * sizeof eph, sizeof eph);
        SatNav_StoreNavRecord(stores, &eph, kSatNavSBAS);
    }
}

bool DO229_storeAlmanac(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    std::size_t count = payload[0];
    const std::size_t room = (kPayloadSize - 4) / sizeof(SatNavGEOAlm);
    if (count > room) count = room;
    bool taken = false;
    for (std::size_t i = 0; i < count; ++i) {
        SatNavGEOAlm alm;
        std::memcpy(&alm, payload + 4 + i * sizeof alm, sizeof alm);
        // An entry with a PRN outside the SBAS range would index outside the almanac array, so it
        // is skipped and the others are still taken.
        if (!kSvidSbas.contains(alm.PRN)) continue;
        DO229Provider* provider = DO229_getProvider(store, alm.PRN);
        // The almanac can describe GEOs that have sent nothing themselves. They get no provider
        // slot, so they cannot use up the three slots; their almanac is stored all the same.
        if (provider != nullptr) {
            provider->prn = alm.PRN;
            // Bits 4-7 of Health hold the service provider and bits 0-2 the three health flags:
            // 0x12 gives provider 1 and flags 0, 1, 0.
            provider->serviceProviderId = static_cast<std::uint8_t>((alm.Health >> 4) & 0x0F);
            provider->dataId = alm.dataId;
            provider->healthBits[0] = static_cast<std::uint8_t>(alm.Health & 1);
            provider->healthBits[1] = static_cast<std::uint8_t>((alm.Health >> 1) & 1);
            provider->healthBits[2] = static_cast<std::uint8_t>((alm.Health >> 2) & 1);
        }
        store->almanacs[kSvidSbas.indexOf(alm.PRN)] = alm;
        taken = true;
    }
    return taken;
}

bool DO229_storePRNMask(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229PrnMaskMessage>(payload);
    if (m.prnCount > kDO229MaskSize) return dropped(__func__, "PRN mask count", m.prnCount);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    const std::uint32_t t = receptionTime(m.header);
    // On the first mask both buffers are marked as holding no issue, so the message cannot pass
    // for a repeat of the zeroed buffer 0. It then goes into buffer 1.
    if (p->currentMask > 1) {
        p->currentMask = 0;
        p->masks[0].IODP = p->masks[1].IODP = kDO229None;
    }
    DO229PrnMask& held = p->masks[p->currentMask];
    // A repeat of the held issue only renews its age; the positions are not rewritten. Once the
    // held mask is more than 600 s old, the same IODP is stored as a new mask in the other buffer.
    if (held.IODP == m.IODP && t <= held.time + kMaskLifetime) {
        held.time = t;
        return true;
    }
    p->prn = m.header.PRN;
    // Switches buffers before writing, so the previous mask stays intact in the other one.
    p->currentMask ^= 1;
    DO229PrnMask& mask = p->masks[p->currentMask];
    mask.time = t;
    mask.senderPrn = m.header.PRN;
    mask.IODP = m.IODP;
    mask.count = m.prnCount;
    std::memset(mask.maskNumbers, 0, sizeof mask.maskNumbers);
    std::memcpy(mask.maskNumbers, m.PRNMask, m.prnCount);
    // Marks every satellite as absent before the loop enters the position of each one that is in
    // the mask. Positions count from 0, so zero could not serve as the marker.
    std::memset(mask.gpsPositions, kDO229None, sizeof mask.gpsPositions);
    std::memset(mask.sbasPositions, kDO229None, sizeof mask.sbasPositions);
    for (std::uint8_t i = 0; i < m.prnCount; ++i) {
        const std::uint8_t number = m.PRNMask[i];
        if (kSvidGps.contains(number))
            mask.gpsPositions[kSvidGps.indexOf(number)] = i;
        else if (number >= kSvidSbas.first && number < kSvidSbas.first + sizeof mask.sbasPositions)
            mask.sbasPositions[number - kSvidSbas.first] = i;
    }
    return true;
}

bool DO229_storeFastCorrections(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229FastCorrMessage>(payload);
    if (m.N > kDO229FastCorrEntries) return dropped(__func__, "fast-correction count", m.N);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    const std::uint32_t t = receptionTime(m.header);
    const DO229PrnMask* mask = currentMask(*p, t, &m.IODP);
    if (mask == nullptr) return false;
    // Before the first MT 7 the stored time is 0, which makes the age huge and selects the fixed
    // time-outs. That matters because the slot time-outs are also still zero then.
    const bool mt7Recent = t - p->mt7.time < kMt7Age;
    for (std::uint8_t i = 0; i < m.N; ++i) {
        const DO229FastCorrEntry& e = m.entries[i];
        // Positions count from 0 here, whereas the long-term and covariance entries count from 1.
        if (e.prnMaskNumber >= maskCount(*mask)) continue;
        DO229FastCorrSlot& slot = p->fastCorrections[e.prnMaskNumber];
        // The position is advanced before the write, so ringPosition always names the newest
        // correction. DO229_storeIntegrity relies on this.
        slot.ringPosition = static_cast<std::uint8_t>((slot.ringPosition + 1) % std::size(slot.ring));
        DO229FastCorrection& c = slot.ring[slot.ringPosition];
        c.time = t;
        c.senderPrn = m.header.PRN;
        c.MT = m.MT;
        c.IODF = m.IODF;
        c.PRC = e.PRC;
        c.UDREI = e.UDREI;
        // Deadlines belong to the provider, not to the slot, so each accepted entry overwrites
        // them. Those for precision approach use the same kinds, shifted by
        // kDO229DeadlinePrecision.
        p->deadlines[kDO229DeadlineFastMessage] = t + kFastMessageDeadlineEnRoute;
        p->deadlines[kDO229DeadlinePrecision + kDO229DeadlineFastMessage] = t + kFastMessageDeadlinePrecision;
        p->deadlines[kDO229DeadlineFastTimeout] = t + (mt7Recent ? slot.timeoutEnRoute : kFastTimeoutEnRoute);
        p->deadlines[kDO229DeadlinePrecision + kDO229DeadlineFastTimeout] =
            t + (mt7Recent ? slot.timeoutPrecision : kFastTimeoutPrecision);
    }
    return true;
}

bool DO229_storeIntegrity(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229IntegrityMessage>(payload);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    const std::uint32_t t = receptionTime(m.header);
    const DO229PrnMask* mask = currentMask(*p, t, nullptr);
    if (mask == nullptr) return false;
    // Each of the four IODFs covers one run of kDO229FastCorrEntries mask positions, the same size
    // as a fast-correction message; the last run ends at the mask count.
    for (unsigned k = 0; k < 4; ++k) {
        const std::uint8_t iodf = m.IODF[k];
        for (unsigned j = kDO229FastCorrEntries * k;
             j < kDO229FastCorrEntries * (k + 1) && j < maskCount(*mask); ++j) {
            DO229FastCorrSlot& slot = p->fastCorrections[j];
            DO229FastCorrection& newest = slot.ring[slot.ringPosition % std::size(slot.ring)];
            // A UDREI applies only to the correction it was issued for, so the IODF must match the
            // newest ring entry. IODF 3 applies to whatever correction is newest.
            if (newest.IODF == iodf || iodf == 3) {
                newest.IODF = iodf;
                newest.UDREI = m.UDREI[j];
                slot.mt6Time = t;
            } else {
                // The message refers to a correction that is not the newest one held. Its UDREI is
                // left alone, and time 0 records that no MT 6 applies to this slot.
                slot.mt6Time = 0;
            }
        }
    }
    return true;
}

bool DO229_storeDegradation(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229DegradationMessage>(payload);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    const std::uint32_t t = receptionTime(m.header);
    // The indicators are listed by mask position, so without the mask of the same IODP they would
    // be credited to the wrong satellites.
    if (currentMask(*p, t, &m.IODP) == nullptr) return false;
    p->mt7.time = t;
    p->mt7.t_lat = m.t_lat;
    for (int i = 0; i < kDO229MaskSize; ++i) {
        // Indicators above 15 (only a Qbn block can carry them) count as 15.
        const DegradationRow& row = kTableA8[m.ai[i] <= kLastIndicator ? m.ai[i] : kLastIndicator];
        p->mt7.rate[i] = row.rate;
        // The time-outs are also copied into the slots, where DO229_storeFastCorrections reads
        // them for its deadlines while this MT 7 is recent.
        p->mt7.timeoutEnRoute[i] = p->fastCorrections[i].timeoutEnRoute = row.timeoutEnRoute;
        p->mt7.timeoutPrecision[i] = p->fastCorrections[i].timeoutPrecision = row.timeoutPrecision;
    }
    return true;
}

bool DO229_storeDegradationFactors(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    auto m = read<DO229DegradationFactors>(payload);
    DO229Provider* p = providerOfSender(store, m.PRN, __func__);
    if (p == nullptr) return false;
    // From here on TOW holds full GPS seconds instead of milliseconds of the week. Code that reads
    // mt10 must not add the week again; mt12 below keeps its fields as received.
    m.TOW = receptionTime({m.TOW, m.WNc, m.PRN});
    p->mt10 = m;
    return true;
}

bool DO229_storeNetworkTime(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229NetworkTime>(payload);
    DO229Provider* p = providerOfSender(store, m.PRN, __func__);
    if (p == nullptr) return false;
    p->mt12 = m;
    return true;
}

bool DO229_storeIGPMask(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229IgpMaskMessage>(payload);
    if (m.bandNumber > kLastBand) return dropped(__func__, "IGP band", m.bandNumber);
    if (m.igpCount > kDO229IgpMaskEntries) return dropped(__func__, "IGP count", m.igpCount);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    // As with the PRN mask, both sets are marked as holding no issue, so the first message starts
    // a fresh set in buffer 1.
    if (p->currentIgpSet > 1) {
        p->currentIgpSet = 0;
        p->igpSets[0].IODI = p->igpSets[1].IODI = kDO229None;
    }
    // A new IODI takes effect with its first band. From then on delays with the old IODI are
    // refused, even though the remaining bands of the new mask have yet to arrive.
    if (p->igpSets[p->currentIgpSet].IODI != m.IODI) {
        p->currentIgpSet ^= 1;
        DO229IGPSet& fresh = p->igpSets[p->currentIgpSet];
        // Only the flags are cleared here. The lists of the older issue remain in the bands until
        // each is received again, so a band may be read only when its received flag is set.
        fresh.bandsReceived = 0;
        std::memset(fresh.receivedFlags, 0, sizeof fresh.receivedFlags);
    }
    DO229IGPSet& set = p->igpSets[p->currentIgpSet];
    DO229IGPBand& band = set.bands[m.bandNumber];
    // A band is filled once per issue; later copies only renew its time. As a fresh set has no
    // flags, its first band always writes the new IODI.
    if (set.receivedFlags[m.bandNumber] == 0) {
        set.receivedFlags[m.bandNumber] = 1;
        ++set.bandsReceived;
        set.IODI = m.IODI;
        set.bandCount = m.bandCount;
        std::memset(band.igpList, 0, sizeof band.igpList);
        // igpList leads from mask position to bit number, inMask from bit number to membership. A
        // mask of bits 3 and 7 gives igpList[0] = 3, igpList[1] = 7 and sets inMask[2] and
        // inMask[6].
        std::memcpy(band.igpList, m.IGPMask, m.igpCount);
        std::memset(band.inMask, 0, sizeof band.inMask);
        for (unsigned i = 0; i < m.igpCount; ++i) {
            const std::uint8_t igp = m.IGPMask[i];
            if (igp >= 1 && igp <= kDO229IgpMaskEntries) band.inMask[igp - 1] = 1;
        }
    }
    band.time = receptionTime(m.header);
    return true;
}

bool DO229_storeLongTermCorrections(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229LongTermMessage>(payload);
    if (m.N > kDO229LongTermEntries) return dropped(__func__, "long-term count", m.N);
    // The IODP of the first entry decides for the whole message, so a message without entries has
    // nothing to test and must stop here.
    if (m.N == 0) return false;
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    const std::uint32_t t = receptionTime(m.header);
    if (currentMask(*p, t, &m.entries[0].IODP) == nullptr) return false;
    for (std::uint8_t i = 0; i < m.N; ++i) {
        const DO229LongTermEntry& e = m.entries[i];
        // Mask numbers count from 1 here, so satellite record 0 belongs to mask number 1. Number 0
        // is skipped, as subtracting 1 would index before the array.
        if (e.prnMaskNumber < 1 || e.prnMaskNumber > kDO229MaskSize) continue;
        DO229SatRecord& r = p->satellites[e.prnMaskNumber - 1];
        r.longTermTime = t;
        r.longTerm = e;
    }
    p->deadlines[kDO229DeadlineLongTerm] = t + kLongTermDeadlineEnRoute;
    p->deadlines[kDO229DeadlinePrecision + kDO229DeadlineLongTerm] = t + kLongTermDeadlinePrecision;
    return true;
}

bool DO229_storeIonoDelays(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229IonoDelayMessage>(payload);
    if (m.bandNumber > kLastBand) return dropped(__func__, "IGP band", m.bandNumber);
    if (m.N > kDO229IonoDelayEntries) return dropped(__func__, "grid-point count", m.N);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr || p->currentIgpSet > 1) return false;
    const DO229IGPSet& set = p->igpSets[p->currentIgpSet];
    // Mask numbers mean nothing without the band list of the same issue, so the delays are refused
    // until that band has been received.
    if (set.IODI != m.IODI || set.receivedFlags[m.bandNumber] == 0) return false;
    const DO229IGPBand& band = set.bands[m.bandNumber];
    const std::uint32_t t = receptionTime(m.header);
    // Both polar bands share one table indexed by bit number, so only the band in the hemisphere
    // of the reference point may write to it. With the reference on the equator neither does.
    const bool polar = (m.bandNumber == kNorthPolarBand && p->referenceLatitude > 0) ||
                       (m.bandNumber == kSouthPolarBand && p->referenceLatitude < 0);
    for (std::uint8_t i = 0; i < m.N; ++i) {
        const DO229IonoDelayEntry& e = m.entries[i];
        // Block 15 numbers its points up to 240; a band holds 201.
        if (e.igpMaskNumber < 1 || e.igpMaskNumber > kDO229IgpMaskEntries) continue;
        const std::uint8_t igp = band.igpList[e.igpMaskNumber - 1];
        // Positions past the band's IGP count were zeroed when the mask was stored, so 0 means
        // that the mask has no such point.
        if (igp == 0) continue;
        DO229IonoCell* cell = nullptr;
        if (m.bandNumber <= kLastGridBand) {
            std::int16_t lon = 0;
            std::int8_t lat = 0;
            DO229_igpLocation(m.bandNumber, igp, &lon, &lat);
            // Points more than 20 deg from the reference have no cell and are skipped, so a valid
            // message may store nothing and still return true.
            const int index = DO229_localGridIndex(p, lat, lon);
            if (index < 0) continue;
            cell = &p->localGrid[index];
        } else if (polar && igp <= kPolarIgps) {
            cell = &p->polarTable[igp - 1];
        } else {
            continue;
        }
        cell->time = t;
        cell->GIVEI = e.GIVEI;
        cell->GIVD = static_cast<std::int16_t>(e.verticalDelay);
        // Set only when a point has been stored, so a message whose points all lie outside the
        // local grid does not extend the deadline.
        p->deadlines[kDO229DeadlineIono] = t + kIonoDeadline;
        p->deadlines[kDO229DeadlinePrecision + kDO229DeadlineIono] = t + kIonoDeadline;
    }
    return true;
}

bool DO229_storeServiceMessage(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229ServiceMessage>(payload);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    // Only the time of reception is kept; the rest of the message is not stored.
    p->mt27Time = receptionTime(m.header);
    return true;
}

bool DO229_storeCovariance(DO229Store* store, const std::uint8_t* payload) {
    if (store == nullptr || payload == nullptr) return false;
    const auto m = read<DO229CovarianceMessage>(payload);
    DO229Provider* p = providerOfSender(store, m.header.PRN, __func__);
    if (p == nullptr) return false;
    const std::uint32_t t = receptionTime(m.header);
    if (currentMask(*p, t, &m.IODP) == nullptr) return false;
    // The two entries are independent: one with mask number 0 or one too large is skipped without
    // losing the other.
    for (const DO229CovarianceEntry& e : {m.first, m.second}) {
        if (e.prnMaskNumber < 1 || e.prnMaskNumber > kDO229MaskSize) continue;
        DO229SatRecord& r = p->satellites[e.prnMaskNumber - 1];
        r.covarianceTime = t;
        r.covariance = e;
    }
    return true;
}

// Walks the columns from west to east, taking each column's size off the number until it falls
// inside one. Band 0, IGP 30: the column at 180 W holds 28, which leaves 2, and the second entry
// at 175 W is 50 S. Band numbers above 8 and IGP 0 leave both outputs at 0.
void DO229_igpLocation(std::uint8_t band, std::uint8_t igp, std::int16_t* longitude, std::int8_t* latitude) {
    // DO-229 IGP bands 0-8: eight columns 5 deg apart from -180 + 40 x band;
    // columns at multiples of 10 deg hold -75, -65, -55 ... 55, 65, 75 (27
    // IGPs), the others -55 ... 55 (23); 85 N is added at 180 W, 90 W, 0 and
    // 90 E, 85 S at 140 W, 50 W, 40 E and 130 E. IGPs count south to north,
    // column by column, from 1.
    *longitude = 0;
    *latitude = 0;
    if (band > kLastGridBand || igp == 0) return;
    unsigned n = igp;
    for (int column = 0; column < 8; ++column) {
        const int lon = -180 + 40 * band + 5 * column;
        // Large enough for the longest column: 2 + 23 + 2 regular latitudes plus one at 85 deg.
        // The longitudes that add 85 S and those that add 85 N differ, so no column gets both.
        int lats[28];
        int count = 0;
        const bool wide = column % 2 == 0;
        if (wide && (lon == -140 || lon == -50 || lon == 40 || lon == 130)) lats[count++] = -85;
        if (wide) {
            lats[count++] = -75;
            lats[count++] = -65;
        }
        // Latitudes must be appended from south to north, since the position in this array is the
        // IGP's place within its column.
        for (int lat = -55; lat <= 55; lat += 5) lats[count++] = lat;
        if (wide) {
            lats[count++] = 65;
            lats[count++] = 75;
        }
        if (wide && (lon == -180 || lon == -90 || lon == 0 || lon == 90)) lats[count++] = 85;
        if (n <= static_cast<unsigned>(count)) {
            *longitude = static_cast<std::int16_t>(lon);
            *latitude = static_cast<std::int8_t>(lats[n - 1]);
            return;
        }
        n -= static_cast<unsigned>(count);
    }
}
