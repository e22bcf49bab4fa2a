// Pruning of a filter's measurement set (see meas_set_pruning.h).
#include "engine/filters/zd/meas_set_pruning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/trace.h"

namespace {

// Thins a filter's linked list of measurements by inflating variances, clearing use flags or
// unlinking nodes. The two satellite-level passes, the count limit and the geometry subset, share
// one path: collectSatellites takes a snapshot of one entry per satellite, the pass marks SVIDs to
// drop, and removeSatellites unlinks their nodes. Each removal also lowers the usage counters of
// the epoch and of the filter, and a recount follows once the list is final. Both passes read
// counts kept in the filter's usage block, so those must be up to date before the call.
bool validFilter(int idx) { return idx >= 0 && idx < kPosFilterFilterCount; }

constexpr double kCodeOutlierLimit = 500.0;  // m
constexpr float kHugeCodeVariance = 1e8f;
constexpr float kHugeDopplerVariance = 150000.0f;
constexpr int kSatLimitThreshold = 16;
constexpr float kWeakCn0 = 34.999f;
constexpr int kMaxSubset = 79;
constexpr int kMinSubset = 4;

// Removes every measurement of the SVIDs marked in drop (by SVID) and
// recounts; true when any was removed.
bool removeSatellites(PosFilterState* state, int filterIdx, const bool drop[256]) {
    FilterData& fd = state->filterData[filterIdx];
    bool removed = false;
    FilterMeas* node = fd.measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        // The successor is read before the node is unlinked, because the removal may change the
        // node's links. The guard bounds the walk should the list ever form a loop.
        FilterMeas* next = node->next;
        // Receiver and satellite block index the epoch usage below, so a node with either out of
        // range stays in the list even when its SVID is marked.
        if (drop[node->svid] && node->rxIdx < kPosFilterReceivers &&
            node->satBlock < kPosFilterEpochSatellites) {
            DA_removeMeasurement(node, &fd.usage, &fd.measHead);
            DA_decreaseCounterSignalUsage(kUsageNone, node,
                                          &state->measEpoch[node->rxIdx].sat[node->satBlock].usage[filterIdx],
                                          &fd.usage);
            removed = true;
        }
        node = next;
    }
    if (removed && fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers)
        DA_countSignalUsage(&state->measEpoch[fd.rxIdx], filterIdx, &fd);
    return removed;
}

struct SatPick {
    std::uint8_t svid;
    float cn0;
    double elevation;
    double azimuth;
};

// The set's satellites in list order (first node of each).
int collectSatellites(PosFilterState* state, int filterIdx, SatPick* out, int max) {
    // A satellite is marked as seen only by a node with usable slot and signal indices, so a later
    // node can still represent it when the first is skipped. The C/N0 is that of the representing
    // node's signal, not the best over the satellite's signals.
    bool seen[256] = {};
    int n = 0;
    for (const FilterMeas* m = state->filterData[filterIdx].measHead; m != nullptr && n < max; m = m->next) {
        if (seen[m->svid] || m->satFilterSlot >= kPosFilterSatFilterSlots ||
            m->sigIdx >= kPosFilterSignalIndices)
            continue;
        seen[m->svid] = true;
        const SatFilterData& sd = state->satFilterData[m->satFilterSlot];
        out[n++] = {m->svid, sd.sig[m->sigIdx].cn0, sd.filterGeometry[filterIdx].elevation,
                    sd.filterGeometry[filterIdx].azimuth};
    }
    return n;
}
}  // namespace

void genKF_inflateCodeOnlyVariance(FilterData* filterData, const SatFilterData* satFilterData, std::int32_t l,
                                   std::int32_t k, const std::int32_t codeOnlyCounts[kFilterConstellations]) {
    // The code variance of phase-unknown signals grows by an amount chosen from the counts. With
    // l=8, k=3 and one constellation counted in c, 8-3-1=4 reaches 3 and k selects 14400 m^2, that
    // is 120 m squared. With l=6, k=3 and c=1 the result is 2, so t=10*3+50=80 and 6400 m^2 is
    // added. The amount is added to the present variance, so a second call on the same nodes
    // inflates them again.
    if (filterData == nullptr || satFilterData == nullptr) return;
    std::int32_t c = 0;
    for (int i = 0; i < kFilterConstellations; ++i)
        if (codeOnlyCounts[i] > 0) ++c;
    float add = 0.0f;
    if (l - k - c >= 3) {
        add = k <= 2 ? 10000.0f : (k <= 4 ? 14400.0f : 22500.0f);
    } else {
        const float t = 10.0f * static_cast<float>(l - k) + 50.0f;
        add = t * t;
    }
    for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        // Both indices address satFilterData, so nodes without a valid slot or signal are left as
        // they are.
        if (m->satFilterSlot >= kPosFilterSatFilterSlots || m->sigIdx >= kPosFilterSignalIndices) continue;
        if (satFilterData[m->satFilterSlot].sig[m->sigIdx].phaseUnknown != 0) m->codePost.var += add;
    }
}

bool genKF_removeCodeOutliers(int filterIdx, FilterData* filterData, PosFilterMeasEpoch* measEpochs,
                              const std::int32_t smallCounts[kFilterConstellations],
                              const std::int32_t largeCounts[kFilterConstellations]) {
    if (!validFilter(filterIdx) || filterData == nullptr || measEpochs == nullptr) return false;
    int positive = 0, which = -1;
    for (int c = 0; c < kFilterConstellations; ++c)
        if (largeCounts[c] > 0) {
            ++positive;
            which = c;
        }
    // The first test also protects the second: with no positive count, which is still -1 and must
    // not be used as an index. Counts of 2 large against 5 small let the scan run, while 5 against
    // 5 or two affected constellations end it here.
    if (positive != 1 || largeCounts[which] >= smallCounts[which]) return false;
    bool removed = false;
    FilterMeas* node = filterData->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        // The counts merely open the scan; each node is then judged by its own residual, whatever
        // its constellation. Receiver 0 is required because the counters below belong to epoch 0.
        if (node->rxIdx == 0 && node->codeUsed != 0 && node->codeRes.valid != 0 &&
            std::fabs(node->codeRes.residual) > kCodeOutlierLimit &&
            node->satBlock < kPosFilterEpochSatellites) {
            const bool more = DA_removeMeasurement(node, &filterData->usage, &filterData->measHead);
            DA_decreaseCounterSignalUsage(kGenKfUsageWeak, node,
                                          &measEpochs[0].sat[node->satBlock].usage[filterIdx],
                                          &filterData->usage);
            removed = true;
            // A false return from the removal ends the scan, though the recount after the loop
            // still runs.
            if (!more) break;
        }
        node = next;
    }
    if (removed) DA_countSignalUsage(&measEpochs[0], filterIdx, filterData);
    return removed;
}

// Clears the use flag but keeps the node in the list, so its other observations are unaffected.
// The comparison is strict: a variance of exactly 1e8 keeps its code.
void genKF_dropHugeCodeVariance(const SignalData* signal, FilterMeas* node) {
    if (signal->code.var > kHugeCodeVariance) node->codeUsed = 0;
}

void genKF_dropHugeDopplerVariance(const SignalData* signal, FilterMeas* node) {
    if (signal->doppler.var > kHugeDopplerVariance) node->dopplerUsed = 0;
}

// Drops weak satellites until 16 remain or no weak candidate is left. With 19 satellites and 5
// weak ones the surplus is 3, so the 3 weakest go; with 19 and 2 weak ones both go and 17 remain.
// Strong satellites are not touched, so the result can stay above 16.
bool genKF_limitSatelliteCount(PosFilterState* state, int filterIdx) {
    if (state == nullptr || !validFilter(filterIdx)) return false;
    const int nrSats = state->filterData[filterIdx].usage.nrSats;
    if (nrSats < kSatLimitThreshold) return false;
    SatPick all[kPosFilterEpochSatellites * 2];
    const int n = collectSatellites(state, filterIdx, all, kPosFilterEpochSatellites * 2);
    SatPick weak[kSatLimitThreshold];
    int nWeak = 0;
    for (int i = 0; i < n && nWeak < kSatLimitThreshold; ++i)
        if (all[i].cn0 < kWeakCn0) weak[nWeak++] = all[i];
    int chosen = nWeak;
    const int surplus = nrSats - kSatLimitThreshold;
    if (surplus < nWeak) {
        // Sorting is needed only when some weak satellites may stay. Equal C/N0 is resolved by
        // SVID, which keeps the choice among the candidates independent of list order.
        std::stable_sort(weak, weak + nWeak, [](const SatPick& a, const SatPick& b) {
            return a.cn0 != b.cn0 ? a.cn0 < b.cn0 : a.svid < b.svid;
        });
        chosen = surplus;
    }
    bool drop[256] = {};
    for (int i = 0; i < chosen; ++i) drop[weak[i].svid] = true;
    // At exactly 16 satellites the surplus is 0, nothing is chosen, and the list is not walked.
    return chosen > 0 && removeSatellites(state, filterIdx, drop);
}

bool genKF_selectGeometrySubset(PosFilterState* state, int filterIdx) {
    if (state == nullptr || !validFilter(filterIdx)) return false;
    int c = state->filterData[filterIdx].usage.satLimit;
    // A limit of 0 or above 79 turns the selection off, whereas 1 to 3 is raised to 4, enough for
    // the highest, the lowest and two azimuth picks.
    if (c == 0 || c > kMaxSubset) return false;
    if (c < kMinSubset) c = kMinSubset;
    SatPick all[kPosFilterEpochSatellites * 2];
    const int n = collectSatellites(state, filterIdx, all, kPosFilterEpochSatellites * 2);
    if (n <= c) return false;
    bool in[kPosFilterEpochSatellites * 2] = {};
    int hi = 0, lo = 0;
    for (int i = 1; i < n; ++i) {
        if (all[i].elevation > all[hi].elevation) hi = i;
        if (all[i].elevation < all[lo].elevation) lo = i;
    }
    in[hi] = true;
    in[lo] = true;
    // When all elevations are equal, highest and lowest are the same entry and must count once, or
    // the subset would end one satellite short.
    int taken = hi == lo ? 1 : 2;
    const double a = all[lo].azimuth;
    // The two targets lie 120 degrees either side of the lowest satellite's azimuth, so the three
    // together spread around the horizon.
    for (const double target : {a + 2.0 * kPi / 3.0, a - 2.0 * kPi / 3.0}) {
        if (taken >= c) break;
        int best = -1;
        double bestCost = 0.0;
        for (int i = 0; i < n; ++i) {
            if (in[i]) continue;
            // Adding pi before the wrap and subtracting it afterwards gives the shorter way round
            // the circle, so azimuths on either side of north count as close.
            const double d = std::fabs(genKF_wrapTwoPi((all[i].azimuth + kPi) - target) - kPi);
            // Weighting by elevation favours low satellites: 0.2 rad off target at 0.5 rad
            // elevation costs 0.10 and beats 0.1 rad off at 1.2 rad, which costs 0.12.
            const double cost = d * all[i].elevation;
            if (best < 0 || cost < bestCost) {
                best = i;
                bestCost = cost;
            }
        }
        if (best >= 0) {
            in[best] = true;
            ++taken;
        }
    }
    // Remaining places are filled in list order without regard to geometry; with a limit of 8,
    // four come from the picks above and four from here.
    for (int i = 0; i < n && taken < c; ++i)
        if (!in[i]) {
            in[i] = true;
            ++taken;
        }
    bool drop[256] = {};
    for (int i = 0; i < n; ++i)
        if (!in[i]) drop[all[i].svid] = true;
    return removeSatellites(state, filterIdx, drop);
}
