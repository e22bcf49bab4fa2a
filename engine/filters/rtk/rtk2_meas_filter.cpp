// Measurement filtering of the RTK filters (see rtk2_meas_filter.h).
#include "engine/filters/rtk/rtk2_meas_filter.h"

#include <cmath>
#include <cstdlib>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

namespace {

// Thins a filter's measurement list to the signals worth processing and decides whether enough
// dual-frequency satellites remain. filterMeasurements drives the work: measurement tests come
// first, then a Galileo signal-type test, the satellite limit, the removal of lone dual-frequency
// signals and the constellation checks. limitSatellites ranks satellites by fix state,
// constellation, elevation and sky spread, and keeps the best. The passes share the linked list in
// filterData[filterIdx]; removeMeasurement takes entries out of it and recount refreshes the usage
// afterwards. The per-constellation counts gathered on the way decide the result and fill
// state.measUsage.
dbg_module_t s_dbg = {"rtk2app", "filtermeasurements", -1};

// Slightly under 35, so a reading of exactly 35 dB-Hz still passes the comparison in weakPair.
constexpr float kMinCn0 = 34.999f;  // dB-Hz; at or below, the pair leaves
// Candidate records are indexed directly by svid, so every svid must be checked against this bound
// before it is used as an index.
constexpr int kCandidates = 198;
constexpr int kNoLimitFrom = 80;
constexpr int kMinLimit = 4;
constexpr std::int32_t kFixReference = 3;
constexpr int kSvidNotFound = -1;  // what a search for a satellite finds when none qualifies
// Above any reachable spread cost: elevation 90, azimuth distance 180 and penalty 75 give at most
// 345, so the first present satellite replaces it.
constexpr std::int32_t kSpreadStart = 1000000;

struct Candidate {
    std::uint8_t present;
    std::int32_t fixState;   // 0 none, 1 one fixed ambiguity, 2 two or more, 3 reference
    std::int32_t elevation;  // whole degrees
    std::int32_t azimuth;
    std::int32_t score;
    std::uint8_t selected;
};

// A constellation without a count record gives -1; its satellites are then neither counted nor
// held to a slot count.
int countIndex(std::uint8_t constellation) {
    switch (constellation) {
        case CONSTELLATION_GPS:
            return kRtk2CountGps;
        case CONSTELLATION_GLONASS:
            return kRtk2CountGlo;
        case CONSTELLATION_BEIDOU:
            return kRtk2CountBds;
        case CONSTELLATION_GALILEO:
            return kRtk2CountGal;
        default:
            return -1;
    }
}

// A type outside the table gives -1, which matches neither the tests for frequency 0 nor those for
// frequency 1.
int freqIndex(std::int32_t sigType) {
    return sigType >= 0 && sigType < SIGNAL_TYPE_COUNT ? kSigToFreqIdxTable[sigType] : -1;
}

bool isFirstSignal(std::int32_t sigType) {
    return sigType == SIGNAL_GPS_L1CA || sigType == SIGNAL_GLONASS_L1CA || sigType == SIGNAL_BEIDOU_B1I ||
           sigType == SIGNAL_GALILEO_E1BC;
}

// Decides which types may not stand alone: the singles pass of filterMeasurements removes a
// satellite's only measurement when its type is listed here, while an unlisted type stays.
bool isDualFrequencyType(std::int32_t t) {
    switch (t) {
        case SIGNAL_GPS_L1CA:
        case SIGNAL_GPS_L2P:
        case SIGNAL_GPS_L2C:
        case SIGNAL_GLONASS_L1CA:
        case SIGNAL_GLONASS_L2P:
        case SIGNAL_GLONASS_L2CA:
        case SIGNAL_BEIDOU_B1I:
        case SIGNAL_BEIDOU_B2I:
        case SIGNAL_BEIDOU_B3I:
        case SIGNAL_GALILEO_E1BC:
        case SIGNAL_GALILEO_E6BC:
        case SIGNAL_GALILEO_E5A:
        case SIGNAL_GALILEO_E5B:
        case SIGNAL_GALILEO_E5ALTBOC:
            return true;
        default:
            return false;
    }
}

// Unknown values are marked by very large negative numbers, so the test is a threshold and not an
// equality.
bool isUnknown(double v) { return v <= -1e10; }

// Geometry of the measurement's first end as seen by this filter. Null when an index is out of
// range; the azimuth and elevation readers then return 0.0.
const PreProcGeometry* firstEndGeometry(const PosFilterState& pfs, const FilterMeas& m, int filterIdx) {
    if (m.satFilterSlot >= kPosFilterSatFilterSlots || m.ephSlot >= kPosFilterEphSlots || filterIdx < 0 ||
        filterIdx >= kPosFilterFilterCount)
        return nullptr;
    return &pfs.satFilterData[m.satFilterSlot].geometry[m.ephSlot].record[filterIdx];
}

double measAzimuth(const PosFilterState& pfs, const FilterMeas& m, int filterIdx) {
    const PreProcGeometry* g = firstEndGeometry(pfs, m, filterIdx);
    return g != nullptr ? g->azimuth : 0.0;
}

const SignalData* firstEnd(const PosFilterState& pfs, const FilterMeas& m) {
    if (m.satFilterSlot >= kPosFilterSatFilterSlots || m.sigIdx >= kPosFilterSignalIndices) return nullptr;
    return &pfs.satFilterData[m.satFilterSlot].sig[m.sigIdx];
}

const SignalData* secondEnd(const PosFilterState& pfs, const FilterMeas& m) {
    if (m.satFilterSlot2 >= kPosFilterSatFilterSlots || m.sigIdx2 >= kPosFilterSignalIndices) return nullptr;
    return &pfs.satFilterData[m.satFilterSlot2].sig[m.sigIdx2];
}

// A second-frequency partner lacks what the pair needs, or the first
// signal is too weak.
bool weakPair(const PosFilterState& pfs, const FilterMeas& m, const FilterMeas& partner) {
    // The second end of m must have code and phase, but the partner needs only its phase. An end
    // that cannot be looked up counts as weak, so the pair is dropped and not used half checked.
    const SignalData* s2 = secondEnd(pfs, m);
    const SignalData* p2 = secondEnd(pfs, partner);
    const SignalData* s1 = firstEnd(pfs, m);
    if (s2 == nullptr || p2 == nullptr || s1 == nullptr) return true;
    return isUnknown(s2->code.value) || isUnknown(s2->phase.value) || isUnknown(p2->phase.value) ||
           s1->cn0 <= kMinCn0;
}

// True when m has type own and the same satellite also has type other. The callers ask in one
// direction only, so of two rival signals just the own one is dropped and the other stays.
bool hasTypeOfSat(FilterMeas* head, const FilterMeas& m, std::int32_t own, std::int32_t other) {
    return m.sigType == own && rtk2ToolsFindMeas(head, m.svid, other) != nullptr;
}

// Usage is counted afresh from the receiver's epoch; with no valid receiver index nothing happens.
void recount(PosFilterState& pfs, int filterIdx) {
    FilterData& fd = pfs.filterData[filterIdx];
    if (fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers)
        DA_countSignalUsage(&pfs.measEpoch[fd.rxIdx], filterIdx, &fd);
}

// The flags cover only the ambiguity block, so the filter state index is shifted by startAmb2
// first. Example: index 25 with startAmb2 20 reads flag 5. A missing flag array, an unknown
// ambiguity or an index outside the block counts as not fixed.
bool isAmbFixed(const RtkState& state, const FilterMeas& m) {
    if (state.ambFixedFlag == nullptr) return false;
    const int idx = rtkStateGetAmbIndex(state, m.constellation, m.svid, static_cast<std::uint8_t>(m.sigType));
    const int k = idx - state.startAmb2;
    return idx >= 0 && k >= 0 && k < state.nrAmb2 && state.ambFixedFlag[k] != 0;
}

// Ranking points of a satellite's constellation (GPS first, GLONASS with a slot last).
constexpr std::int32_t kBonusGps = 5000;
constexpr std::int32_t kBonusGalileoBeiDou = 4000;
constexpr std::int32_t kBonusGlonass = 3000;

// The 1000-point steps outweigh elevation and spread: a Galileo satellite reaches at most 4000 +
// 90 + 200 = 4290 within its fix class, below any GPS satellite there. Keep the steps larger than
// those smaller terms.
std::int32_t constellationBonus(int svid) {
    if (kSvidGps.contains(svid)) return kBonusGps;
    if (kSvidGalileo.contains(svid) || kSvidBeiDou.contains(svid)) return kBonusGalileoBeiDou;
    if (kSvidGlonassSlots.contains(svid)) return kBonusGlonass;
    return 0;
}

// Steps of 10000 exceed everything else a score can collect (5000 + 90 + 300 + 200 + 200 = 5790),
// so a satellite with a fixed ambiguity always outranks one without.
std::int32_t fixBase(std::int32_t fixState) {
    switch (fixState) {
        case 3:
            return 30000;
        case 2:
            return 20000;
        case 1:
            return 10000;
        default:
            return 0;
    }
}

// Tracks the highest (with a bonus) and the lowest elevation; ties keep the
// first.
struct Extremes {
    int highSvid = kSvidNotFound;
    std::int32_t high = -1000;
    int lowSvid = kSvidNotFound;
    std::int32_t low = 90;
};

}  // namespace

// Smallest angle between two azimuths in whole degrees, 0 to 180. The second modulo is needed
// because % keeps the sign of a negative dividend. Example: 350 and 10 give (340 + 180) % 360 =
// 160, and |160 - 180| = 20. Arguments may lie outside 0 to 359, which the calls with a + 120 and
// a - 120 rely on.
std::int32_t azimuthDistance(std::int32_t a, std::int32_t b) {
    const std::int32_t m = ((a - b + 180) % 360 + 360) % 360;
    return std::abs(m - 180);
}

// In radians. Missing geometry yields 0.0, so such a measurement fails any positive elevation
// mask.
double getMeasElevation(const PosFilterState& pfs, const FilterMeas& meas, int filterIdx) {
    const PreProcGeometry* g = firstEndGeometry(pfs, meas, filterIdx);
    return g != nullptr ? g->elevation : 0.0;
}

// Unlinks the measurement from the filter's list, then lowers the usage counters of its satellite
// and of the filter. A null measurement or a bad filter index is ignored; an epoch index out of
// range skips only the counters.
void removeMeasurement(PosFilterState& pfs, FilterMeas* meas, int filterIdx) {
    if (meas == nullptr || filterIdx < 0 || filterIdx >= kPosFilterFilterCount) return;
    FilterData& fd = pfs.filterData[filterIdx];
    DA_removeMeasurement(meas, &fd.usage, &fd.measHead);
    if (meas->rxIdx < kPosFilterReceivers && meas->satBlock < kPosFilterEpochSatellites)
        DA_decreaseCounterSignalUsage(
            kUsageNone, meas, &pfs.measEpoch[meas->rxIdx].sat[meas->satBlock].usage[filterIdx], &fd.usage);
}

// Adds one satellite to its constellation's record, so it must be called once per satellite and
// not once per measurement. The satellite lands in exactly one of nDual, nFirst and nSecond; two
// signals on the same frequency index do not make it dual.
void countSatellite(const FilterMeas* meas, const FilterMeas* partner,
                    Rtk2SatCounts counts[kRtk2CountRecords]) {
    if (meas == nullptr) return;
    const int ci = countIndex(meas->constellation);
    if (ci < 0) return;
    Rtk2SatCounts& c = counts[ci];
    ++c.nSats;
    const int f = freqIndex(meas->sigType);
    if (partner != nullptr && f >= 0 && freqIndex(partner->sigType) >= 0 &&
        freqIndex(partner->sigType) != f) {
        ++c.nDual;
    } else if (isFirstSignal(meas->sigType)) {
        ++c.nFirst;
    } else {
        ++c.nSecond;
    }
}

// Keeps at most satLimit satellites and returns true when something was removed. The limit is on
// satellites, not signals: a dual-frequency satellite takes one place and keeps both measurements.
// A limit of 0, or of 80 and more, means no limit.
bool limitSatellites(const RtkState& state, PosFilterState& pfs, int filterIdx) {
    FilterData& fd = pfs.filterData[filterIdx];
    int nMax = fd.usage.satLimit;
    if (nMax == 0 || nMax >= kNoLimitFrom) return false;
    // A limit below four is raised to four and stored back, so later readers of satLimit see the
    // value applied here.
    if (nMax < kMinLimit) {
        nMax = kMinLimit;
        fd.usage.satLimit = static_cast<std::uint16_t>(kMinLimit);
    }
    Candidate cand[kCandidates] = {};
    int gpsRef = kSvidNotFound;
    // References must be marked before the measurements are read, since the loop below sorts GPS
    // satellites by fix state and treats the GPS reference apart.
    for (const RtkRefSat& ref : state.refSat) {
        if (ref.svid == kRtkNone || ref.svid >= kCandidates) continue;
        cand[ref.svid].fixState = kFixReference;
        if (kSvidGps.contains(ref.svid)) gpsRef = ref.svid;
    }
    Extremes fixedGps;
    Extremes unfixedGps;
    for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        if (m->svid >= kCandidates) continue;
        Candidate& c = cand[m->svid];
        c.present = 1;
        // The casts cut toward zero: 29.9 degrees becomes 29.
        c.elevation = static_cast<std::int32_t>(getMeasElevation(pfs, *m, filterIdx) * kRadiansToDegrees);
        c.azimuth = static_cast<std::int32_t>(measAzimuth(pfs, *m, filterIdx) * kRadiansToDegrees);
        // Runs once per measurement, so a satellite fixed on two signals reaches 2. Stopping at 2
        // keeps the value 3 for references, which are never raised further.
        if (isAmbFixed(state, *m) && c.fixState < 2) ++c.fixState;
        if (!kSvidGps.contains(m->svid)) continue;
        Extremes& x = c.fixState > 0 ? fixedGps : unfixedGps;
        // Ten degrees in favour of the GPS reference: at elevation 60 it competes as 70 and beats
        // a fixed satellite at 68. It is also barred from being the lowest, so it cannot take both
        // roles.
        const std::int32_t bonus = (c.fixState > 0 && m->svid == gpsRef) ? 10 : 0;
        if (c.elevation + bonus > x.high) {
            x.high = c.elevation + bonus;
            x.highSvid = m->svid;
        }
        if (!(c.fixState > 0 && m->svid == gpsRef) && c.elevation < x.low) {
            x.low = c.elevation;
            x.lowSvid = m->svid;
        }
    }
    for (int s = 0; s < kCandidates; ++s) {
        Candidate& c = cand[s];
        if (c.present == 0) continue;
        // Elevation adds up to 90 points and peaks at 30 degrees, not at the zenith. Example: an
        // unfixed GPS satellite at 45 degrees scores 0 - 15 + 90 + 5000 = 5075.
        c.score = fixBase(c.fixState) - std::abs(c.elevation - 30) + 90 + constellationBonus(s);
    }
    // The highest and the lowest GPS satellite earn extra points, taken from the fixed ones if
    // there are any and otherwise from the unfixed ones.
    if (fixedGps.highSvid != kSvidNotFound)
        cand[fixedGps.highSvid].score += 300;
    else if (unfixedGps.highSvid != kSvidNotFound)
        cand[unfixedGps.highSvid].score += 300;
    if (fixedGps.lowSvid != kSvidNotFound)
        cand[fixedGps.lowSvid].score += 200;
    else if (unfixedGps.lowSvid != kSvidNotFound)
        cand[unfixedGps.lowSvid].score += 200;

    // The low GPS satellite anchors the spread: the pass looks for two more low satellites near
    // 120 degrees to either side of it, so the kept set surrounds the receiver.
    const int anchor = fixedGps.lowSvid != kSvidNotFound ? fixedGps.lowSvid : unfixedGps.lowSvid;
    if (anchor != kSvidNotFound) {
        const std::int32_t a = cand[anchor].azimuth;
        std::int32_t best1 = kSpreadStart;
        std::int32_t best2 = kSpreadStart;
        int svid1 = kSvidNotFound;
        int svid2 = kSvidNotFound;
        for (int s = 0; s < kCandidates; ++s) {
            const Candidate& c = cand[s];
            if (c.present == 0) continue;
            // Slots other than 1 to 32 need a clearly better place. Example with the anchor at
            // azimuth 40: a satellite at elevation 20 and azimuth 150 costs 20 + 10 = 30 toward
            // 160, but 105 with the penalty.
            const std::int32_t penalty = (s == 0 || s > 32) ? 75 : 0;
            const std::int32_t d1 = c.elevation + azimuthDistance(c.azimuth, a + 120) + penalty;
            const std::int32_t d2 = c.elevation + azimuthDistance(c.azimuth, a - 120) + penalty;
            if (d1 < best1) {
                best1 = d1;
                svid1 = s;
            }
            if (d2 < best2) {
                best2 = d2;
                svid2 = s;
            }
        }
        // One satellite may win both directions and then collects 200 points.
        if (svid1 != kSvidNotFound) cand[svid1].score += 100;
        if (svid2 != kSvidNotFound) cand[svid2].score += 100;
    }

    // Picks the highest remaining score each round; on a tie the lower svid wins because the
    // comparison is strict. The loop ends early when fewer candidates than places exist.
    for (int k = 0; k < nMax; ++k) {
        int best = kSvidNotFound;
        for (int s = 0; s < kCandidates; ++s) {
            const Candidate& c = cand[s];
            if (c.present == 0 || c.selected != 0 || c.score < 0) continue;
            if (best == kSvidNotFound || c.score > cand[best].score) best = s;
        }
        if (best == kSvidNotFound) break;
        cand[best].selected = 1;
    }

    bool removed = false;
    FilterMeas* m = fd.measHead;
    // The successor is read before the removal, which unlinks m. Satellites with an svid beyond
    // the candidate table were never ranked and are removed here.
    while (m != nullptr) {
        FilterMeas* next = m->next;
        if (m->svid >= kCandidates || cand[m->svid].selected == 0) {
            removeMeasurement(pfs, m, filterIdx);
            removed = true;
        }
        m = next;
    }
    if (removed) recount(pfs, filterIdx);
    return removed;
}

// Returns 0 when enough dual-frequency satellites remain and 1 otherwise, also for a bad filter
// index. On 1 state.measUsage keeps its former values, but the list has already been thinned.
std::int32_t filterMeasurements(RtkState& state, PosFilterState& pfs, const PosFilterOutput& output,
                                int filterIdx, double time, const PosFilterConfig& config) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount) return 1;
    FilterData* fdArray = pfs.filterData;
    FilterData& fd = pfs.filterData[filterIdx];
    // Both passes work on this filter's list, one against the rover's filter and one against the
    // base's, so the tests below see only what both left.
    genKF_removeUnusableMeasurements(filterIdx, state.roverFilterIdx, time, fdArray, &pfs, &output, &config);
    genKF_removeUnusableMeasurements(filterIdx, state.baseFilterIdx, time, fdArray, &pfs, &output, &config);

    Rtk2SatCounts counts[kRtk2CountRecords] = {};
    // Must follow the order of the kRtk2Count indices, since the same index reads counts and
    // slotCount.
    const std::int32_t slotCount[kRtk2CountRecords] = {state.nrSatsGPS, state.nrSatsGLO, state.nrSatsBDS,
                                                       state.nrSatsGAL};
    const bool sectorMasks = filterIdx == kGenKfMainDd || filterIdx == kGenKfAux1Dd;
    const float heading =
        sectorMasks
            ? static_cast<float>(genKF_predictHeading(&config.heading, time, config.attitudeOffset[0]))
            : 0.0f;
    bool changed = false;

    FilterMeas* m = fd.measHead;
    while (m != nullptr) {
        // Read again each time, because removing the first entry changes the list head.
        FilterMeas* head = fd.measHead;
        const int ci = countIndex(m->constellation);
        // True when no earlier measurement of the satellite is still listed. If the first one was
        // removed, the next one takes its role and meets the slot test too.
        const bool first = rtk2ToolsEarlierMeasOfSat(head, m) == nullptr;
        const SignalData* s1 = firstEnd(pfs, *m);
        bool remove = (m->constellation == CONSTELLATION_GLONASS && state.nrSatsGLO == 0) ||
                      (m->constellation == CONSTELLATION_BEIDOU && state.nrSatsBDS == 0) ||
                      (m->constellation == CONSTELLATION_GALILEO && state.nrSatsGAL == 0);
        // Tested only on a satellite's first measurement, so the second signal of an accepted
        // satellite is not refused. Example: with 8 slots and 8 satellites counted, a ninth is
        // turned away.
        remove = remove || (first && ci >= 0 && counts[ci].nSats >= slotCount[ci]);
        const bool firstFreq = freqIndex(m->sigType) == 0;
        remove = remove || (firstFreq && (s1 == nullptr || s1->usable == 0));
        if (!remove && firstFreq) {
            FilterMeas* partner = rtk2ToolsNextMeasOfSat(m);
            // A weak pair leaves as a whole: the partner is removed here and m further down, so
            // the partner does not stay behind as a single.
            if (partner != nullptr && freqIndex(partner->sigType) == 1 && weakPair(pfs, *m, *partner)) {
                removeMeasurement(pfs, partner, filterIdx);
                remove = true;
            }
        }
        remove = remove || rtkStateIsRecentSat(state, m->svid);
        remove = remove || hasTypeOfSat(head, *m, SIGNAL_GPS_L2P, SIGNAL_GPS_L2C) ||
                 hasTypeOfSat(head, *m, SIGNAL_GLONASS_L2P, SIGNAL_GLONASS_L2CA) ||
                 hasTypeOfSat(head, *m, SIGNAL_GALILEO_E5A, SIGNAL_GALILEO_E5B);
        if (!remove) {
            m->codeUsed = isFirstSignal(m->sigType) ? 1 : 0;
            const double elevation = getMeasElevation(pfs, *m, filterIdx);
            // Both sides are in radians; no conversion to degrees takes place here.
            remove = elevation < config.elevationMask;
            if (!remove && sectorMasks) {
                const float az = static_cast<float>(measAzimuth(pfs, *m, filterIdx));
                const float el = static_cast<float>(elevation);
                // The main filter is tested against sector mask 0 alone, the auxiliary one against
                // masks 0 and 1.
                remove =
                    satInSectorMask(heading, config.sectorMask, 0, az, el, m->svid, filterIdx, time, 0) ||
                    (filterIdx == kGenKfAux1Dd &&
                     satInSectorMask(heading, config.sectorMask, 1, az, el, m->svid, filterIdx, time, 0));
            }
        }
        if (remove) {
            removeMeasurement(pfs, m, filterIdx);
            changed = true;
        } else if (first) {
            countSatellite(m, rtk2ToolsNextMeasOfSat(m), counts);
        }
        m = m->next;
    }

    for (m = fd.measHead; m != nullptr;) {
        FilterMeas* next = m->next;
        // A Galileo first-frequency measurement goes when its partner's signal type differs from
        // the type held at the partner's second end. Only the first-frequency one is removed here;
        // the partner stays for the later passes.
        if (m->constellation == CONSTELLATION_GALILEO && freqIndex(m->sigType) == 0) {
            const FilterMeas* partner = rtk2ToolsNextMeasOfSat(m);
            const SignalData* p2 = partner != nullptr ? secondEnd(pfs, *partner) : nullptr;
            if (partner != nullptr && freqIndex(partner->sigType) == 1 && p2 != nullptr &&
                partner->sigType != p2->sigType) {
                removeMeasurement(pfs, m, filterIdx);
                changed = true;
            }
        }
        m = next;
    }

    if (limitSatellites(state, pfs, filterIdx)) {
        changed = true;
        for (m = fd.measHead; m != nullptr; m = m->next)
            if (rtk2ToolsEarlierMeasOfSat(fd.measHead, m) == nullptr)
                countSatellite(m, rtk2ToolsNextMeasOfSat(m), counts);
    }

    bool singles = false;
    for (const Rtk2SatCounts& c : counts) singles = singles || c.nFirst > 0 || c.nSecond > 0;
    // Removes dual-frequency signals that are their satellite's only measurement, and skips the
    // walk when no satellite was counted as single. The decrements mirror the choice made in
    // countSatellite, first signal against the rest.
    if (singles) {
        for (m = fd.measHead; m != nullptr;) {
            FilterMeas* next = m->next;
            if (rtk2ToolsOtherMeasOfSat(fd.measHead, m) == nullptr && isDualFrequencyType(m->sigType)) {
                const int ci = countIndex(m->constellation);
                if (ci >= 0) {
                    if (isFirstSignal(m->sigType))
                        --counts[ci].nFirst;
                    else
                        --counts[ci].nSecond;
                }
                removeMeasurement(pfs, m, filterIdx);
                changed = true;
            }
            m = next;
        }
    }
    // Comes before the constellation checks, which are handed the same epoch and filter data.
    if (changed) recount(pfs, filterIdx);

    const struct {
        std::uint8_t constellation;
        int record;
    } checked[3] = {{CONSTELLATION_GLONASS, kRtk2CountGlo},
                    {CONSTELLATION_BEIDOU, kRtk2CountBds},
                    {CONSTELLATION_GALILEO, kRtk2CountGal}};
    if (fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers) {
        for (const auto& c : checked) {
            if (DA_checkConstellationSatCount(&pfs.measEpoch[fd.rxIdx], filterIdx, c.constellation, &fd) >
                0) {
                recount(pfs, filterIdx);
                // Clearing the record keeps the constellation out of the dual-frequency test and
                // out of measUsage. GPS is not among the constellations checked.
                counts[c.record] = Rtk2SatCounts{};
            }
        }
    }

    std::int32_t extra = 0;
    // One satellite per constellation does not count, as differences need a reference. Example: 3
    // dual GPS and 2 dual Galileo give 2 + 1 = 3 and pass, while 3 GPS alone give 2 and fail. GPS
    // or Galileo must also have at least two itself, so four dual GLONASS satellites alone do not
    // suffice.
    for (const Rtk2SatCounts& c : counts) extra += c.nDual > 1 ? c.nDual - 1 : 0;
    if ((counts[kRtk2CountGps].nDual <= 1 && counts[kRtk2CountGal].nDual <= 1) || extra <= 2) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "not enough dual-frequency satellites");
        return 1;
    }
    rtk2PrintMeasUsage(pfs, filterIdx);
    // Counts signals, not satellites: five dual satellites and one single give 2 * 5 + 1 = 11. The
    // totals go to the even entries of measUsage; the odd ones are left as they are.
    const auto usage = [](const Rtk2SatCounts& c) { return c.nSecond + 2 * c.nDual + c.nFirst; };
    state.measUsage[0] = usage(counts[kRtk2CountGps]);
    state.measUsage[2] = usage(counts[kRtk2CountGlo]);
    state.measUsage[6] = usage(counts[kRtk2CountBds]);
    state.measUsage[4] = usage(counts[kRtk2CountGal]);
    return 0;
}
