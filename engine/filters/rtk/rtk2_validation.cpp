// Validation of the integer candidates of an RTK2 filter (see
// rtk2_validation.h).
#include "engine/filters/rtk/rtk2_validation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_tables.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk_codes.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/kel_ils.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

namespace {

// Turns ranked integer candidates into a fix set: the ambiguities and wide-lanes to hold, their
// values and the matching design matrix. appValidation is the entry; it ranks the candidates,
// forms wide-lane candidates, runs the norm tests, converts norms to probabilities and marks the
// entries that are unlikely to be wrong. The marks, wrong probabilities and fix set share one
// layout, nrAmb2 ambiguities followed by nrPairStates wide-lanes. Wide-lanes saved in an earlier
// epoch can return even when the tests fail, steered by bandFixState, and restoring must precede
// saving.
dbg_module_t s_dbgApp = {"ambfixing", "app", -1};
dbg_module_t s_dbgNormTest = {"ambfixing", "normtest", -1};

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr double kLowElevation = 0.2617993877991494;  // rad, 15 degrees
// Keeps the logarithm finite when a D value is zero or slightly negative.
constexpr float kAdopFloor = 1e-6f;
constexpr float kMaxFloatTime = 10.0f;             // s
constexpr int kFebQualityForGlonassWideLanes = 3;  // quality must exceed it
constexpr int kManySatsWithGlonass = 20;
constexpr int kManySatsGpsOnly = 10;
constexpr int kBandGpsL1 = 0;
constexpr int kBandGlonassL1 = 2;

// Unknown signals give -1, so the result has to be tested before it indexes a band array;
// isBandReference does this itself.
int bandOf(std::uint8_t signal) { return signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1; }

bool isBandReference(const RtkState& s, int band, std::uint8_t svid) {
    return band >= 0 && s.refSat[band].svid == svid;
}

bool isAnyBandReference(const RtkState& s, std::uint8_t svid) {
    for (const RtkRefSat& r : s.refSat)
        if (r.svid == svid) return true;
    return false;
}

// Converts the absolute state index to an offset from startAmb2, the form used by the candidate
// matrix, the fix flags and the skip vectors.
int ambiguityOf(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    const int index = rtkStateGetAmbIndex(s, constellation, svid, signal);
    return index < 0 ? -1 : index - s.startAmb2;
}

// The key and the two ambiguities of pair p; false when it has no key.
struct PairInfo {
    GenericStatePairKey key;
    // Offset from startAmb2 of the signal1 ambiguity, or -1 when that signal has none; n2 is the
    // same for signal2.
    int n1;
    int n2;
};
// A missing ambiguity on either signal also gives false. In that case the key is filled in
// already, but an offset may be -1.
bool pairInfo(const RtkState& s, int p, PairInfo* out) {
    if (!rtkStateGetPairKey(s, s.pairFlagStart + p, &out->key)) return false;
    out->n1 = ambiguityOf(s, out->key.constellation, out->key.svid, out->key.signal1);
    out->n2 = ambiguityOf(s, out->key.constellation, out->key.svid, out->key.signal2);
    return out->n1 >= 0 && out->n2 >= 0;
}

// One occluded signal is enough to rule out the pair.
bool pairOccluded(const RtkState& s, const GenericStatePairKey& k) {
    return rtkStateIsOccluded(s, k.constellation, k.svid, k.signal1) ||
           rtkStateIsOccluded(s, k.constellation, k.svid, k.signal2);
}

// Satellites with two signals in sorted key order: the first key of an SVID
// followed by a key of the same SVID.
template <typename Visit>
void forEachDualSatellite(const RtkState& s, Visit visit) {
    GenericStateKey keys[kGenericStateMaxStates];
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    const int count = genericStateCollectKeys(&s.genState, &it, nullptr, keys);
    for (int i = 0; i + 1 < count; ++i) {
        // Relies on the sorted order: SVIDs 5, 5, 9, 12, 12 give visits at i = 0 and i = 3. With
        // three signals on a satellite, just the first two form the pair.
        if (i > 0 && keys[i - 1].svid == keys[i].svid) continue;
        if (keys[i + 1].svid != keys[i].svid) continue;
        const GenericStatePairKey pair{keys[i].constellation, keys[i].svid, keys[i].signal,
                                       keys[i + 1].signal};
        const int flag = rtkStateGetPairIndex(s, pair.constellation, pair.svid, pair.signal1, pair.signal2);
        if (flag < 0) continue;
        // Either offset may be -1 here, since only the pair index was checked; the visitors test
        // them.
        PairInfo info{pair, ambiguityOf(s, pair.constellation, pair.svid, pair.signal1),
                      ambiguityOf(s, pair.constellation, pair.svid, pair.signal2)};
        // The visitor receives the pair number counted from 0, which matches the wide-lane rows
        // and nrAmb2 + p in the marks.
        visit(flag - s.pairFlagStart, info);
    }
}

// Time in float: |epochTime - floatSinceFixQuality| capped at 10 s, 0 when
// no float period is recorded.
float timeInFloat(const RtkState& s) {
    if (s.floatSinceFixQuality == 0.0) return 0.0f;
    // The subtraction is done in double before narrowing, so large epoch times do not swallow a
    // short interval.
    const float dt = static_cast<float>(std::fabs(s.epochTime - s.floatSinceFixQuality));
    return dt > kMaxFloatTime ? kMaxFloatTime : dt;
}

// 2n-th root of the product of the D values (each at least 1e-6).
float adopOf(double sumOfLogs, int n) {
    // For two D values of 0.04 the logs sum to -6.44; divided by 4 and exponentiated this gives
    // 0.2. Summing logs avoids underflow of the product.
    return n > 0 ? static_cast<float>(std::exp(sumOfLogs / (2.0 * n))) : 0.0f;
}

double logOfClamped(float d) { return std::log(static_cast<double>(d < kAdopFloor ? kAdopFloor : d)); }

// An arena block of doubles (8-byte aligned inside its block).
class DoubleBlock {
public:
    // The 4 spare bytes leave room to round a 4-byte aligned block up to the next multiple of 8.
    explicit DoubleBlock(int count)
        : holder_(static_cast<std::uint32_t>(count > 0 ? count : 0) * sizeof(double) + 4) {}
    double* get() const {
        if (!holder_) return nullptr;
        auto address = reinterpret_cast<std::uintptr_t>(holder_.get());
        // An address ending in 4 moves up by 4 and one already aligned stays as it is, so all
        // count entries still fit in the block.
        return reinterpret_cast<double*>((address + 7) & ~std::uintptr_t{7});
    }

private:
    ArenaBlockHolder holder_;
};

}  // namespace

// A scale of 1 gives 1.54 and a scale of 2 gives 0.77, so a larger scale tightens the limit.
float rtk2AdopLimit(float adopScale) { return 1.0f / adopScale * 4.4f * 0.35f; }

int getNumberOfFloatAmbiguities(const Estimate* ambFloat) {
    const int* skip = ambFloat->DQ.skip;
    KEL_ASSERT(s_dbgApp, skip != nullptr, "invalid skip vector");
    // -1 separates a missing skip vector from a valid vector with no used entry, which gives 0.
    if (skip == nullptr) return -1;
    int count = 0;
    for (int i = 0; i < ambFloat->DQ.length; ++i)
        if (skipIsUsed(skip[i])) ++count;
    return count;
}

bool computeCandidateProbabilities(const RtkState&, const Estimate* ambFloat, const KelVector* candNorm,
                                   int best, int worst, double* candProb) {
    const int n = getNumberOfFloatAmbiguities(ambFloat);
    if (n < 0) return false;
    const float* norm = candNorm->data;
    double sum = 0.0;
    for (int c = 0; c < candNorm->length; ++c) {
        // Norms are taken relative to the best, whose weight is therefore 1, so the sum cannot
        // underflow to 0. Norms 2 and 6 give weights 1 and 0.135, hence probabilities 0.88 and
        // 0.12.
        candProb[c] = std::exp(static_cast<double>(-0.5f * (norm[c] - norm[best])));
        sum += candProb[c];
    }
    const double tail = std::exp(static_cast<double>(-0.5f * norm[worst]));
    // The worst candidate must already be improbable, or the pool is too small to normalise over.
    // With 4 float ambiguities the bound is 39.5 * 1e-5, which asks for a worst norm of about 15.7
    // or more. On this return candProb still holds unnormalised weights.
    if (tail > std::pow(std::sqrt(kTwoPi), n) * 1e-5) return false;
    for (int c = 0; c < candNorm->length; ++c) candProb[c] /= sum;
    return true;
}

// Edits ambSkip in place and builds wlSkip from scratch; both hold a leading entry before index 0
// and a trailing one after the last, hence the + 1 offsets. On return, marks is 1 for the pairs to
// test.
void prepareSkipVectors(const RtkState& s, int* ambSkip, int* wlSkip, KelVector* marks) {
    vectorZero(marks);
    const int n = s.nrAmb2;
    int* amb = ambSkip + 1;
    for (int p = 0; p < s.nrPairStates; ++p) {
        PairInfo info{};
        const bool hasKey = pairInfo(s, p, &info);
        if (s.ambFixedFlag[s.nrAmb2 + p] != 0) {
            if (!hasKey) {
                KEL_TRACE_ERROR(s_dbgNormTest, "invalid WL index");
                continue;
            }
            for (int k : {info.n1, info.n2}) {
                // The index is unlinked while it still counts as used; overwriting it first would
                // break the distances stored in its neighbours.
                if (skipIsUsed(amb[k])) skipBackRemoveIndex(ambSkip, n, k);
                amb[k] = kSkipDeficient;
            }
        } else if (hasKey && !pairOccluded(s, info.key)) {
            // Reduced ambiguities of an unfixed pair are brought back, because the wide-lane needs
            // both of its ambiguities in the covariance.
            for (int k : {info.n1, info.n2})
                if (amb[k] == kSkipReduced) skipBackRestoreIndex(ambSkip, n, k);
            // A pair of a satellite that is reference in some band is not tested, though its
            // ambiguities stay restored.
            marks->data[p] = isAnyBandReference(s, info.key.svid) ? 0.0f : 1.0f;
        }
    }
    // Marked pairs used, the others reduced.
    int* wl = wlSkip + 1;
    const int pairs = s.nrPairStates;
    int previous = -1;
    for (int p = 0; p < pairs; ++p) {
        if (marks->data[p] == 0.0f) {
            wl[p] = kSkipReduced;
            continue;
        }
        // Each used entry stores the distance to the previous used one. With 5 pairs and 1 and 3
        // marked, wl[-1] is 1, wl[1] and wl[3] are 2, and the closing wl[5] is 2.
        wl[p] = p - previous;
        if (previous < 0) wl[-1] = p;
        previous = p;
    }
    // With nothing marked the leading entry equals the pair count, the condition on which
    // wideLaneNormTest returns early.
    if (previous < 0) wl[-1] = pairs;
    wl[pairs] = previous < 0 ? pairs + 1 : pairs - previous;
}

// Computes w = G * a and Q_WL = G Q G^T over the used entries, leaving the rest zero. For a row of
// +1 and -1, ambiguity variances of 0.5 with covariance 0.4 give a wide-lane variance of 0.2.
bool wideLaneCovariance(const RtkState& s, const KelMatrix* G, const Estimate* ambFloat, const int* ambSkip,
                        const int* wlSkip, KelMatrix* qwl, KelVector* w) {
    const int n = s.nrAmb2;
    const int pairs = s.nrPairStates;
    const int* amb = ambSkip + 1;
    const int* wl = wlSkip + 1;
    ArenaBlockHolder qBlock(static_cast<std::uint32_t>(n) * n * sizeof(float));
    ArenaBlockHolder gqBlock(static_cast<std::uint32_t>(pairs) * n * sizeof(float));
    if (!qBlock || !gqBlock) {
        KEL_TRACE_ERROR(s_dbgNormTest, "kelstalloc failed!");
        return false;
    }
    KelMatrix q{};
    matrixInit(&q, kMatrixGeneral, n, n, static_cast<float*>(qBlock.get()));
    // The covariance routine reports no status, so a rise in the arena's refused count around the
    // call is the sign that it lacked work space.
    const std::uint32_t refused = kelstRefusedCount(kelstGetArena(0));
    rtk2ToolsGetCovarianceMatrix(&ambFloat->UQ, &ambFloat->DQ, &q);
    if (kelstRefusedCount(kelstGetArena(0)) != refused) return false;  // Q left unfilled
    // GQ (pairs x n) over used entries, then GQ G^T.
    float* gq = static_cast<float*>(gqBlock.get());
    for (int a = 0; a < pairs; ++a) {
        w->data[a] = 0.0f;
        for (int l = 0; l < n; ++l) gq[a + l * pairs] = 0.0f;
        for (int b = 0; b < pairs; ++b) matrixAt(qwl, a, b) = 0.0f;
    }
    for (int a = 0; a < pairs; ++a) {
        if (!skipIsUsed(wl[a])) continue;
        for (int k = 0; k < n; ++k) {
            const float g = matrixAt(G, a, k);
            // Zero design entries and unused ambiguities are skipped, so each row costs about two
            // passes over n instead of n.
            if (g == 0.0f || !skipIsUsed(amb[k])) continue;
            w->data[a] += g * ambFloat->value.data[k];
            for (int l = 0; l < n; ++l)
                if (skipIsUsed(amb[l])) gq[a + l * pairs] += g * matrixAt(&q, k, l);
        }
    }
    for (int a = 0; a < pairs; ++a) {
        if (!skipIsUsed(wl[a])) continue;
        for (int b = 0; b < pairs; ++b) {
            if (!skipIsUsed(wl[b])) continue;
            float sum = 0.0f;
            for (int l = 0; l < n; ++l) {
                const float g = matrixAt(G, b, l);
                // The same skip rule applies on the right-hand side, keeping both factors of the
                // product over one set of ambiguities.
                if (g != 0.0f && skipIsUsed(amb[l])) sum += gq[a + l * pairs] * g;
            }
            matrixAt(qwl, a, b) = sum;
        }
    }
    return true;
}

void wideLaneNormTest(RtkState& s, const Estimate* ambFloat, const KelMatrix* wlCand, int best,
                      float normLimit, float adopLimit, bool* normOk, bool* adopOk) {
    *normOk = true;
    *adopOk = true;
    const int n = s.nrAmb2;
    const int pairs = s.nrPairStates;
    // With no pairs or no skip vector there is nothing to test, and both results stay true.
    if (pairs <= 0 || ambFloat->skipBack == nullptr) return;
    ArenaBlockHolder ambSkipBlock(static_cast<std::uint32_t>(n + 2) * sizeof(int));
    ArenaBlockHolder wlSkipBlock(static_cast<std::uint32_t>(pairs + 2) * sizeof(int));
    // marks, w, y, x, then G (pairs x n) and Q_WL (pairs x pairs).
    ArenaBlockHolder floatBlock(static_cast<std::uint32_t>(4 * pairs + pairs * n + pairs * pairs) *
                                sizeof(float));
    if (!ambSkipBlock || !wlSkipBlock || !floatBlock) {
        // Without work space the wide-lanes cannot be shown to pass.
        KEL_TRACE_ERROR(s_dbgNormTest, "kelstalloc failed!");
        *normOk = false;
        *adopOk = false;
        return;
    }
    int* ambSkip = static_cast<int*>(ambSkipBlock.get());
    int* wlSkip = static_cast<int*>(wlSkipBlock.get());
    // A copy is edited, so the float estimate keeps its own skip vector for the tests that follow.
    std::memcpy(ambSkip, ambFloat->skipBack, static_cast<std::size_t>(n + 2) * sizeof(int));
    float* f = static_cast<float*>(floatBlock.get());
    KelVector marks{};
    KelVector w{};
    vectorInit(&marks, kVectorPlain, pairs, f);
    vectorInit(&w, kVectorPlain, pairs, f + pairs);
    float* y = f + 2 * pairs;
    float* x = f + 3 * pairs;
    prepareSkipVectors(s, ambSkip, wlSkip, &marks);
    const int* wl = wlSkip + 1;
    // No pair is left to test; this passes without printing a fix quality.
    if (wl[-1] >= pairs) return;

    // Pair design: row g * maxSatsPerGroup + i forms N1 - N2 of satellite
    // slot i of registry group g.
    KelMatrix G{};
    matrixInit(&G, kMatrixGeneral, pairs, n, f + 4 * pairs);
    matrixZero(&G);
    const int perGroup = s.maxSatsPerGroup;
    for (int g = 0; g < s.genState.groupCount; ++g)
        for (int i = 0; i < perGroup; ++i) {
            const int row = g * perGroup + i;
            // Each group holds its first-signal slots and then its second-signal ones. With 10
            // satellites per group, g 1 and i 3 give row 13 with N1 at 23 and N2 at 33.
            const int n1 = 2 * g * perGroup + i;
            const int n2 = n1 + perGroup;
            if (row >= pairs || n2 >= n) continue;
            matrixAt(&G, row, n1) = 1.0f;
            matrixAt(&G, row, n2) = -1.0f;
        }
    KelMatrix qwl{};
    matrixInit(&qwl, kMatrixGeneral, pairs, pairs, f + 4 * pairs + pairs * n);
    if (!wideLaneCovariance(s, &G, ambFloat, ambSkip, wlSkip, &qwl, &w)) {
        *normOk = false;
        *adopOk = false;
        return;
    }
    // w is float N1 - N2 while the candidate is N2 - N1, so their sum is the misfit: floats 7.1
    // and 3.0 against integers 7 and 3 give 4.1 - 4 = 0.1.
    for (int p = 0; p < pairs; ++p) y[p] = w.data[p] + matrixAt(wlCand, p, best);

    // Q_WL = U D U^T; U^T lands in the lower triangle, D in the marks.
    matrixAttachSkipVectors(&qwl, wlSkip, wlSkip);
    // The marks buffer is reused for D. That works because wlSkip already records which pairs are
    // used.
    KelVector& d = marks;
    matrixUDLDecomposition(&qwl, &d);
    int used = 0;
    double sumOfLogs = 0.0;
    for (int p = 0; p < pairs; ++p) {
        if (!skipIsUsed(wl[p])) continue;
        ++used;
        sumOfLogs += logOfClamped(d.data[p]);
    }
    // x = (U D U^T)^-1 y over the used pairs.
    for (int p = 0; p < pairs; ++p) x[p] = y[p];
    int oneColumn[3] = {0, 1, 1};  // backward skip vector of a single used column
    KelMatrix b{};
    // The solve works in place on x, a copy of y, since the original y is needed again for the
    // quadratic form.
    matrixInit(&b, kMatrixGeneral, pairs, 1, x);
    matrixAttachSkipVectors(&b, wlSkip, oneColumn);
    matrixUDLBacksubstitution(&qwl, &d, &b);
    float quadratic = 0.0f;
    // Accumulates y^T Q_WL^-1 y, the weighted squared misfit of the best candidate's wide-lanes.
    for (int a = 0; a < pairs; ++a)
        if (skipIsUsed(wl[a])) quadratic += x[a] * y[a];

    const float dt = timeInFloat(s);
    const float adop = adopOf(sumOfLogs, used);
    // The longer the float period, the harder this test: 3 s doubles the ADOP, and the 10 s cap
    // limits the factor to about 3.3.
    const float scaledAdop = std::sqrt(dt + 1.0f) * adop;
    // Root mean square misfit scaled by the ADOP without the time factor: a quadratic of 4.5 over
    // 2 pairs with ADOP 0.2 gives 1.5 * 0.2 = 0.3.
    const float norm = used > 0 ? std::sqrt(quadratic / static_cast<float>(used)) * adop : 0.0f;
    if (used > 0) {
        if (norm > normLimit) *normOk = false;
        if (scaledAdop > adopLimit) *adopOk = false;
    }
    rtk2PrintFixQuality(kRtk2FixQualityWideLane, dt, adop, scaledAdop, adopLimit, norm, normLimit);
}

// The counterpart of the wide-lane test for the ambiguities themselves. No solve is needed: the
// best candidate's norm serves as the quadratic form and the D values come straight from the float
// estimate.
void floatAmbiguityNormTest(const RtkState& s, const Estimate* ambFloat, const KelVector* candNorm, int best,
                            float normLimit, float adopLimit, bool* normOk, bool* adopOk) {
    *normOk = true;
    *adopOk = true;
    const int* skip = ambFloat->DQ.skip;
    int used = 0;
    double sumOfLogs = 0.0;
    for (int i = 0; i < ambFloat->DQ.length; ++i) {
        const float d = ambFloat->DQ.data[i];
        // Without a skip vector all entries take part, except those with D 0, which would
        // otherwise enter the mean at the clamp value.
        if ((skip != nullptr && !skipIsUsed(skip[i])) || d == 0.0f) continue;
        ++used;
        sumOfLogs += logOfClamped(d);
    }
    const float dt = timeInFloat(s);
    const float adop = adopOf(sumOfLogs, used);
    const float scaledAdop = std::sqrt(dt + 1.0f) * adop;
    const float norm = used > 0 ? std::sqrt(candNorm->data[best] / static_cast<float>(used)) * adop : 0.0f;
    if (norm > normLimit) *normOk = false;
    if (scaledAdop > adopLimit) *adopOk = false;
    rtk2PrintFixQuality(kRtk2FixQualityFloat, dt, adop, scaledAdop, adopLimit, norm, normLimit);
}

bool runNormTest(RtkState& s, const Estimate* ambFloat, const KelVector* candNorm, const KelMatrix* wlCand,
                 int best, float normLimit, float adopLimit, bool* wlNorm, bool* wlAdop, bool* floatNorm,
                 bool* floatAdop) {
    *wlNorm = *wlAdop = *floatNorm = *floatAdop = true;
    wideLaneNormTest(s, ambFloat, wlCand, best, normLimit, adopLimit, wlNorm, wlAdop);
    // A failed wide-lane norm ends the test at once. A failed wide-lane ADOP alone skips the float
    // test and leaves both float results true, so the caller's validation result, taken from the
    // two norms, is not cleared by it.
    if (!*wlNorm) return false;
    if (*wlAdop)
        floatAmbiguityNormTest(s, ambFloat, candNorm, best, normLimit, adopLimit, floatNorm, floatAdop);
    return *wlNorm && *wlAdop && *floatNorm && *floatAdop;
}

// An entry's wrong probability is the total probability of the candidates that disagree with the
// best one there. With probabilities 0.90, 0.07 and 0.03, and only the second differing at an
// entry, that entry gets 0.07.
void computeWrongProbabilities(const KelMatrix* ambCand, const KelMatrix* wlCand, const double* candProb,
                               int best, double* wrongProb) {
    const int nAmb = ambCand->rows;
    const int pairs = wlCand->rows;
    for (int e = 0; e < nAmb + pairs; ++e) wrongProb[e] = 0.0;
    for (int c = 0; c < ambCand->cols; ++c) {
        if (c == best) continue;
        for (int k = 0; k < nAmb; ++k)
            if (matrixAt(ambCand, k, c) != matrixAt(ambCand, k, best)) wrongProb[k] += candProb[c];
        for (int p = 0; p < pairs; ++p)
            if (matrixAt(wlCand, p, c) != matrixAt(wlCand, p, best)) wrongProb[nAmb + p] += candProb[c];
    }
}

// Sets marks but clears them for the ratio test alone, so fixMarks must arrive zeroed. Single
// ambiguities are handled before wide-lanes because that clearing wipes the whole vector.
bool selectFixableAmbiguities(const RtkState& s, int filterIdx, bool singleAmbiguities,
                              const double* wrongProb, KelVector* fixMarks, float ratio) {
    bool selected = false;
    if (singleAmbiguities && s.ionoMode != kIonoHigh) {
        const int glonassL1 = s.measUsage[kBandGlonassL1];
        const int gpsL1 = s.measUsage[kBandGpsL1];
        // With GLONASS in use, 12 GPS and 8 GLONASS L1 measurements reach the threshold of 20;
        // without it, 10 GPS L1 measurements are enough.
        const bool manySatellites =
            glonassL1 != 0 ? gpsL1 + glonassL1 >= kManySatsWithGlonass : gpsL1 >= kManySatsGpsOnly;
        bool refused = false;
        for (int k = 0; k < s.nrAmb2; ++k) {
            std::uint8_t c, svid, signal;
            if (!rtkStateGetKeyOfIndex(s, s.startAmb2 + k, &c, &svid, &signal)) continue;
            if (rtkStateIsOccluded(s, c, svid, signal)) continue;
            if (isBandReference(s, bandOf(signal), svid)) continue;
            if (s.ambFixedFlag[k] != 0) continue;
            if (s.rtk2Mode == kRtkModeLight && manySatellites) {
                const int satIndex = genericStateGetSatIndex(&s.genState, c, svid);
                // In LIGHT mode with many satellites, those below 15 degrees are held back, and
                // this counts as a refusal for the ratio rule below.
                if (satIndex >= 0 && s.satElevation[satIndex] < kLowElevation) {
                    refused = true;
                    continue;
                }
            }
            // Written as a negated comparison so that a NaN probability is refused as well.
            if (!(wrongProb[k] < kRtk2WrongProbLimit)) {
                refused = true;
                continue;
            }
            fixMarks->data[k] = 1.0f;
            selected = true;
        }
        // The ratio decides only when no ambiguity was refused, that is when the whole candidate
        // set would be fixed. After a refusal the remaining marks stand on their wrong
        // probabilities alone.
        if (!refused && ratio < kRtk2RatioLimit) {
            vectorZero(fixMarks);
            selected = false;
        }
    }
    for (int p = 0; p < s.nrPairStates; ++p) {
        PairInfo info{};
        if (!pairInfo(s, p, &info) || pairOccluded(s, info.key)) continue;
        const GenericStatePairKey& k = info.key;
        // GLONASS wide-lanes in the MAIN DD filter need a high enough FEB quality, unless the
        // ionosphere mode is high; other filters and constellations are not held to this.
        const bool glonassAllowed = k.constellation != CONSTELLATION_GLONASS || filterIdx != kGenKfMainDd ||
                                    getFEBQuality() > kFebQualityForGlonassWideLanes ||
                                    s.ionoMode == kIonoHigh;
        const int band1 = bandOf(k.signal1);
        if (!glonassAllowed || isBandReference(s, band1, k.svid) ||
            isBandReference(s, bandOf(k.signal2), k.svid))
            continue;
        // New wide-lanes are taken only in bands in the normal state, so a band being saved or
        // restored is left to the functions below.
        if (band1 < 0 || s.bandFixState[band1] != kBandNormal) continue;
        // Nothing is marked when the wide-lane or either of its ambiguities is fixed already.
        if (s.ambFixedFlag[s.nrAmb2 + p] != 0 || s.ambFixedFlag[info.n1] != 0 || s.ambFixedFlag[info.n2] != 0)
            continue;
        if (!(wrongProb[s.nrAmb2 + p] < kRtk2WrongProbLimit)) continue;
        fixMarks->data[s.nrAmb2 + p] = 1.0f;
        selected = true;
    }
    return selected;
}

bool anyBandRestoring(const RtkState& s) {
    for (std::int32_t state : s.bandFixState)
        if (state == kBandRestoring) return true;
    return false;
}

bool restoreSavedWideLanes(const RtkState& s, KelVector* fixMarks, KelMatrix* wlCand, int best,
                           std::uint8_t* wlRestored) {
    // Cleared before the early return, because saveWideLaneOnlyFixes reads these flags even when
    // nothing is restored.
    std::memset(wlRestored, 0, static_cast<std::size_t>(s.nrPairStates));
    if (!anyBandRestoring(s)) return false;
    bool restored = false;
    forEachDualSatellite(s, [&](int p, const PairInfo& info) {
        const GenericStatePairKey& k = info.key;
        const int saved = rtkStateFindSavedWideLane(s, k.svid);
        const int band = bandOf(k.signal1);
        if (saved < 0 || band < 0 || s.bandFixState[band] != kBandRestoring ||
            isBandReference(s, band, k.svid))
            return;
        if (pairOccluded(s, k) || info.n1 < 0 || info.n2 < 0) return;
        if (s.ambFixedFlag[info.n1] != 0 || s.ambFixedFlag[info.n2] != 0) return;
        // An ambiguity chosen in this epoch takes precedence over the saved wide-lane of its
        // satellite.
        if (fixMarks->data[info.n1] != 0.0f || fixMarks->data[info.n2] != 0.0f) return;
        wlRestored[p] = 1;
        // Only the best column is overwritten, as that is where the fix set takes its value from.
        // The saved value has the same N2 - N1 sense.
        matrixAt(wlCand, p, best) = s.savedWideLanes[saved].value;
        fixMarks->data[s.nrAmb2 + p] = 1.0f;
        restored = true;
    });
    return restored;
}

void saveWideLaneOnlyFixes(RtkState& s, const KelVector* fixMarks, const KelMatrix* wlCand, int best,
                           const std::uint8_t* wlRestored) {
    // The saved list is kept untouched while a band is in a state other than 0. The test runs once
    // up front, so bands switched to kBandFixSaved further down do not stop the remaining
    // satellites.
    for (std::int32_t state : s.bandFixState)
        if (state != 0) return;
    s.nrSavedWideLanes = 0;
    forEachDualSatellite(s, [&](int p, const PairInfo& info) {
        const GenericStatePairKey& k = info.key;
        const int band = bandOf(k.signal1);
        if (band < 0 || isBandReference(s, band, k.svid) || wlRestored[p] != 0) return;
        if (info.n1 < 0 || info.n2 < 0) return;
        // Just the satellites whose wide-lane is marked while neither ambiguity is are worth
        // saving.
        if (fixMarks->data[s.nrAmb2 + p] == 0.0f || fixMarks->data[info.n1] != 0.0f ||
            fixMarks->data[info.n2] != 0.0f)
            return;
        if (s.nrSavedWideLanes >= kRtkMaxPairStates) return;
        s.savedWideLanes[s.nrSavedWideLanes++] = {k.svid, matrixAt(wlCand, p, best)};
        // On its next run addRemoveStates turns this state into kBandRestoring or back to normal,
        // depending on whether a saved satellite is still measured.
        s.bandFixState[band] = kBandFixSaved;
    });
}

// Returns whether there is something to fix; validation separately reports whether the norm tests
// held. The two can differ, for example when saved wide-lanes are restored after a failed norm.
bool appValidation(RtkState& s, int filterIdx, const Estimate* ambFloat, const KelMatrix* ambCand,
                   const KelVector* candNorm, Estimate* fixSet, KelMatrix* fixDesign, float normLimit,
                   float adopScale, bool* validation) {
    const int nAmb = s.nrAmb2;
    const int pairs = s.nrPairStates;
    const int entries = nAmb + pairs;
    const int pool = candNorm->length;
    const float* norm = candNorm->data;
    // A ratio needs two candidates. Here validation and the fix set keep whatever the caller put
    // in them.
    if (pool < 2) return false;

    // Best, second and worst; ties keep the earlier choice.
    int best = norm[0] < norm[1] ? 0 : 1;
    int second = 1 - best;
    int worst = norm[1] > norm[0] ? 1 : 0;
    for (int c = 2; c < pool; ++c) {
        // Norms 5, 3, 4, 2 start with best 3 and second 5; 4 replaces the second, then 2 becomes
        // best and pushes 3 to second. The ratio is sqrt(3 / 2), about 1.22, and the worst stays
        // 5.
        if (norm[c] < norm[best]) {
            second = best;
            best = c;
        } else if (norm[c] > norm[best] && norm[c] < norm[second]) {
            second = c;
        }
        if (norm[c] > norm[worst]) worst = c;
    }
    // A zero best norm gives +infinity (1 when the second is 0 as well); a
    // NaN quotient counts as 1.
    float ratio;
    if (norm[best] == 0.0f)
        ratio = norm[second] > 0.0f ? kInfinity : 1.0f;
    else
        ratio = std::sqrt(norm[second] / norm[best]);
    if (std::isnan(ratio)) ratio = 1.0f;

    ArenaBlockHolder wlBlock(static_cast<std::uint32_t>(pairs) * pool * sizeof(float));
    DoubleBlock wrongBlock(entries);
    ArenaBlockHolder marksBlock(static_cast<std::uint32_t>(entries) * sizeof(float));
    DoubleBlock probBlock(pool);
    ArenaBlockHolder restoredBlock(static_cast<std::uint32_t>(pairs));
    double* wrongProb = wrongBlock.get();
    double* candProb = probBlock.get();
    // Blocks sized by the pair count may be empty when there are no pairs, so they are checked
    // only if pairs exist.
    if ((pairs > 0 && !wlBlock) || wrongProb == nullptr || !marksBlock || candProb == nullptr ||
        (pairs > 0 && !restoredBlock)) {
        KEL_TRACE_ERROR(s_dbgApp, "kelstalloc failed!");
        *validation = false;
        return false;
    }
    KelMatrix wlCand{};
    matrixInit(&wlCand, kMatrixGeneral, pairs, pool, static_cast<float*>(wlBlock.get()));
    // Pairs skipped below stay 0 in all columns and so get a wrong probability of 0. Selection
    // therefore has to skip keyless and occluded pairs itself.
    matrixZero(&wlCand);
    KelVector fixMarks{};
    vectorInit(&fixMarks, kVectorPlain, entries, static_cast<float*>(marksBlock.get()));
    vectorZero(&fixMarks);
    auto* wlRestored = static_cast<std::uint8_t*>(restoredBlock.get());

    for (int p = 0; p < pairs; ++p) {
        PairInfo info{};
        if (!pairInfo(s, p, &info) || pairOccluded(s, info.key)) continue;
        // Wide-lane candidates are N2 - N1, the opposite sense of the pair design in
        // wideLaneNormTest and the same as the fix design at the end.
        for (int c = 0; c < pool; ++c)
            matrixAt(&wlCand, p, c) = matrixAt(ambCand, info.n2, c) - matrixAt(ambCand, info.n1, c);
    }

    bool wlNorm, wlAdop, floatNorm, floatAdop;
    const bool passed = runNormTest(s, ambFloat, candNorm, &wlCand, best, normLimit, rtk2AdopLimit(adopScale),
                                    &wlNorm, &wlAdop, &floatNorm, &floatAdop);
    *validation = floatNorm && wlNorm;
    bool selected = false;
    bool probabilitiesOk = passed;
    if (passed) {
        probabilitiesOk = computeCandidateProbabilities(s, ambFloat, candNorm, best, worst, candProb);
        if (probabilitiesOk) {
            computeWrongProbabilities(ambCand, &wlCand, candProb, best, wrongProb);
            selected =
                selectFixableAmbiguities(s, filterIdx, floatNorm && floatAdop, wrongProb, &fixMarks, ratio);
        }
    }
    // A failed test or pool still lets the work continue if a band is restoring, with no marks set
    // so far. Otherwise the fix set is left unwritten.
    if (!probabilitiesOk && !anyBandRestoring(s)) return false;

    // Restoring comes first so that saving sees which wide-lanes were put back and does not take
    // them for new ones.
    const bool restored = restoreSavedWideLanes(s, &fixMarks, &wlCand, best, wlRestored);
    saveWideLaneOnlyFixes(s, &fixMarks, &wlCand, best, wlRestored);

    // The fix set: marked entries used with D 0 and the best candidate.
    int* fixSkip = fixSet->skipBack + 1;
    int previous = -1;
    for (int e = 0; e < entries; ++e) {
        fixSet->value.data[e] = 0.0f;
        // Infinite variance means no constraint; marked entries get 0 below, which makes them
        // exact. The design loops use D 0 as their test for a marked entry.
        fixSet->DQ.data[e] = kInfinity;
        if (fixMarks.data[e] == 0.0f) {
            fixSkip[e] = kSkipReduced;
            continue;
        }
        // Same distance encoding as in prepareSkipVectors, over ambiguities and wide-lanes
        // together.
        fixSkip[e] = e - previous;
        if (previous < 0) fixSkip[-1] = e;
        previous = e;
        fixSet->DQ.data[e] = 0.0f;
        fixSet->value.data[e] = e < nAmb ? matrixAt(ambCand, e, best) : matrixAt(&wlCand, e - nAmb, best);
    }
    if (previous < 0) fixSkip[-1] = entries;
    fixSkip[entries] = previous < 0 ? entries + 1 : entries - previous;
    // No off-diagonal terms: the fixes enter as mutually uncorrelated.
    matrixZero(&fixSet->UQ);

    // Its design: +1 at the ambiguity's state, -1 at N1 and +1 at N2 of a pair.
    matrixSetTransposed(fixDesign, 1);
    // Elements are addressed as (state, entry) from here on, so each fix occupies one column.
    matrixZero(fixDesign);
    for (int k = 0; k < nAmb; ++k)
        if (fixSet->DQ.data[k] == 0.0f) matrixAt(fixDesign, s.startAmb2 + k, k) = 1.0f;
    for (int p = 0; p < pairs; ++p) {
        PairInfo info{};
        if (fixSet->DQ.data[nAmb + p] != 0.0f || !pairInfo(s, p, &info)) continue;
        // The signs follow the N2 - N1 sense of the stored value; swapping them would hold the
        // wide-lane at its negative.
        matrixAt(fixDesign, s.startAmb2 + info.n1, nAmb + p) = -1.0f;
        matrixAt(fixDesign, s.startAmb2 + info.n2, nAmb + p) = 1.0f;
    }
    return restored || selected;
}
