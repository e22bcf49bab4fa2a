// Integer fixing of the RTK2 ambiguities (see rtk2_fix_ambiguities.h).
#include "engine/filters/rtk/rtk2_fix_ambiguities.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/filters/common/estimate.h"
#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/pos_filter_tables.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk2_validation.h"
#include "engine/filters/rtk/rtk_codes.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/kel_ils.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

namespace {

dbg_module_t s_dbg = {"rtk2app", "fixambiguities", -1};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A signal outside the table yields -1 instead of an out-of-range read, so callers test the band
// for negative before using it as an index.
int bandOf(std::uint8_t signal) { return signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1; }

// Null when no block kinds are set. fixAmbiguities and applyAmbiguityFixes assert on that null and
// then leave the filter states unfixed.
const ShapeParams* shapeOf(const RtkState& s) {
    return s.shapeParams.nrBlockKinds > 0 ? &s.shapeParams : nullptr;
}

// Ambiguity entry (0..nrAmb2-1) of a key, -1 when it has no state.
int ambEntry(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    // Entries count from startAmb2: with startAmb2 = 40, state index 43 is entry 3. The same entry
    // number indexes ambFixedFlag, skipAmb2 (shifted by one) and the columns of the fix design.
    const int index = rtkStateGetAmbIndex(s, constellation, svid, signal);
    return index < 0 ? -1 : index - s.startAmb2;
}

// Entry (nrAmb2 + p) of the pair of two signals of a satellite, in either
// order; -1 when none. *first receives the pair's first signal.
int pairEntry(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t a,
              std::uint8_t b, std::uint8_t* first) {
    // The pair is registered in one signal order, so the swapped order is tried second. The order
    // that matches matters to callers, because the wide lane is N2 - N1 and its sign depends on
    // which signal comes first.
    int flag = rtkStateGetPairIndex(s, constellation, svid, a, b);
    *first = a;
    if (flag < 0) {
        flag = rtkStateGetPairIndex(s, constellation, svid, b, a);
        *first = b;
    }
    // Pair entries follow the ambiguity entries. With pairFlagStart = 100 and nrAmb2 = 24, flag
    // 102 becomes entry 26, the third pair.
    return flag < 0 ? -1 : flag - s.pairFlagStart + s.nrAmb2;
}

// The triple of satellite slot i of the group whose first ambiguity entry is
// base: N1, N2 and the pair entry, with the key of N1; false when any has no
// assigned key.
struct Triple {
    int n1;
    int n2;
    int wl;
    std::uint8_t constellation;
    std::uint8_t svid;
};
bool slotTriple(const RtkState& s, int base, int i, Triple* t) {
    const int nSat = s.maxSatsPerGroup;
    std::uint8_t c1, svid1, sig1, c2, svid2, sig2;
    // Within a group the second-signal ambiguities lie maxSatsPerGroup entries behind the first
    // ones. With 12 satellites per group and base 0, slot 3 gives n1 = 3 and n2 = 15. A slot whose
    // n2 would reach nrAmb2 has no second ambiguity and is rejected before its key is looked up.
    t->n1 = base + i;
    t->n2 = base + i + nSat;
    if (t->n2 >= s.nrAmb2) return false;
    if (!rtkStateGetKeyOfIndex(s, s.startAmb2 + t->n1, &c1, &svid1, &sig1) ||
        !rtkStateGetKeyOfIndex(s, s.startAmb2 + t->n2, &c2, &svid2, &sig2) || svid1 != svid2)
        return false;
    std::uint8_t first;
    t->wl = pairEntry(s, c1, svid1, sig1, sig2, &first);
    t->constellation = c1;
    t->svid = svid1;
    return t->wl >= 0;
}

// Visits the first ambiguity entry of every registry group.
template <typename Visit>
void forEachGroup(const RtkState& s, Visit visit) {
    // Constellations without a registry group or without a base are passed over, so visit receives
    // non-negative bases.
    for (int c = 0; c < kGenericStateConstellations; ++c) {
        if (genericStateGetGroup(&s.genState, static_cast<std::uint8_t>(c)) < 0) continue;
        const int base = genericStateGetConstellationBase(&s.genState, 2, static_cast<std::uint8_t>(c));
        if (base >= 0) visit(base);
    }
}

// A float block of arena 0 that a holder releases; floats() null when refused.
class FloatBlock {
public:
    // A count of zero or less becomes a request of zero bytes, which keeps the conversion to
    // unsigned from turning a negative count into a huge size.
    explicit FloatBlock(int count)
        : holder_(static_cast<std::uint32_t>(count > 0 ? count : 0) * sizeof(float)) {}
    float* floats() const { return static_cast<float*>(holder_.get()); }

private:
    ArenaBlockHolder holder_;
};

class IntBlock {
public:
    explicit IntBlock(int count) : holder_(static_cast<std::uint32_t>(count > 0 ? count : 0) * sizeof(int)) {}
    int* ints() const { return static_cast<int*>(holder_.get()); }

private:
    ArenaBlockHolder holder_;
};

// An Estimate of n states over blocks of the arena, sharing skip (array
// start, backward form).
struct EstimateBlocks {
    explicit EstimateBlocks(int n) : value(n), dq(n), uq(n * n) {}
    bool ok() const { return value.floats() != nullptr && dq.floats() != nullptr && uq.floats() != nullptr; }
    // Value, D, U and the Estimate itself all use the one skip array passed in, so unlinking an
    // index takes it out of all four together. The vectors point into the blocks and into skip;
    // both must outlive the Estimate. Callers fill in the numbers after this call.
    void init(int n, int* skip, Estimate* out) const {
        KelVector v{};
        KelVector d{};
        KelMatrix u{};
        vectorInit(&v, kVectorPlain, n, value.floats());
        vectorAttachSkipVector(&v, skip);
        vectorInit(&d, kVectorPlain, n, dq.floats());
        vectorAttachSkipVector(&d, skip);
        matrixInit(&u, kMatrixUnitUpper, n, n, uq.floats());
        matrixAttachSkipVectors(&u, skip, skip);
        estimateInit(&v, &d, &u, skip, out);
    }
    FloatBlock value;
    FloatBlock dq;
    FloatBlock uq;
};

void setIdentity(KelMatrix* m) {
    const int n = m->rows;
    std::memset(m->data, 0, static_cast<std::size_t>(n) * static_cast<std::size_t>(m->cols) * sizeof(float));
    for (int i = 0; i < n && i < m->cols; ++i) matrixAt(m, i, i) = 1.0f;
}

// ambCand = T Zb zCand over the entries of the forward skip vector fwd
// (entry 0 pointer); the other rows become 0. tmp: nA x pool work.
void mapCandidatesBack(const KelMatrix* wlSubst, const KelMatrix* zBack, const KelMatrix* zCand,
                       const int* fwd, float* tmp, KelMatrix* ambCand) {
    const int n = zCand->rows;
    const int pool = zCand->cols;
    // The first product, Zb zCand, is collected in tmp column by column: row k of candidate c sits
    // at k + c * n. Clearing it first matters because the sums are accumulated and zero factors
    // are skipped.
    std::memset(tmp, 0, static_cast<std::size_t>(n) * static_cast<std::size_t>(pool) * sizeof(float));
    // In the forward form fwd[-1] is the first used index and fwd[k] the distance to the next one;
    // the walk ends when k reaches n.
    for (int k = fwd[-1]; k < n; k += fwd[k])
        for (int j = fwd[-1]; j < n; j += fwd[j]) {
            const float z = matrixAt(zBack, k, j);
            if (z == 0.0f) continue;
            for (int c = 0; c < pool; ++c) tmp[k + c * n] += z * matrixAt(zCand, j, c);
        }
    matrixZero(ambCand);
    for (int i = fwd[-1]; i < n; i += fwd[i])
        for (int k = fwd[-1]; k < n; k += fwd[k]) {
            // wlSubst is stored transposed, hence the swapped indices. For a substituted
            // satellite, row N1 of T is -1 at N1 and +1 at N2: a wide lane of 3 in slot N1 and N2
            // = 8 give N1 = -3 + 8 = 5.
            const float t = matrixAt(wlSubst, k, i);  // T(i, k)
            if (t == 0.0f) continue;
            for (int c = 0; c < pool; ++c) matrixAt(ambCand, i, c) += t * tmp[k + c * n];
        }
}

// The order of the two passes makes a band spend one call in each state: waiting becomes restoring
// now and normal at the next call. With the passes swapped, a waiting band would reach normal at
// once.
void advanceBandStates(RtkState& s) {
    for (std::int32_t& b : s.bandFixState)
        if (b == kBandRestoring) b = kBandNormal;
    for (std::int32_t& b : s.bandFixState)
        if (b == kBandWaiting) b = kBandRestoring;
}

// Steps of one attempt after the band states; false when nothing was fixed.
bool attemptFix(RtkState& s, const PosFilterState& pf, int filterIdx, const RtkState& backup, float normLimit,
                float adopScale, bool* validation) {
    // nA counts the ambiguities, nE the possible pseudo-observations (ambiguities plus pairs), n
    // the filter states; f is the state index of ambiguity entry 0.
    const int nA = s.nrAmb2;
    const int nE = nA + s.nrPairStates;
    const int n = s.nrStates;
    const int f = s.startAmb2;
    if (nA <= 0) return false;

    // The blocks are locals, so each return path gives them back in reverse order of construction,
    // as arena 0 expects.
    EstimateBlocks floatBlocks(nA);
    EstimateBlocks searchBlocks(nA);
    IntBlock searchSkip(nA + kSkipExtra);
    FloatBlock wlSubstBlock(nA * nA);
    FloatBlock zBackBlock(nA * nA);
    FloatBlock zCandBlock(nA * kRtk2FixCandidates);
    FloatBlock candNormBlock(kRtk2FixCandidates);
    FloatBlock ambCandBlock(nA * kRtk2FixCandidates);
    FloatBlock tmpBlock(nA * kRtk2FixCandidates);
    if (!floatBlocks.ok() || !searchBlocks.ok() || searchSkip.ints() == nullptr ||
        wlSubstBlock.floats() == nullptr || zBackBlock.floats() == nullptr ||
        zCandBlock.floats() == nullptr || candNormBlock.floats() == nullptr ||
        ambCandBlock.floats() == nullptr || tmpBlock.floats() == nullptr) {
        KEL_TRACE_ERROR(s_dbg, "kelstalloc failed!");
        return false;
    }

    // The ambiguity block of the filter.
    Estimate ambFloat{};
    // ambFloat works directly on the filter's own skipAmb2, so this view must not unlink anything.
    // Just the upper triangle of U is copied, and the rest has to be zeroed because the block
    // arrives with undefined content.
    floatBlocks.init(nA, s.skipAmb2, &ambFloat);
    std::memset(ambFloat.UQ.data, 0,
                static_cast<std::size_t>(nA) * static_cast<std::size_t>(nA) * sizeof(float));
    for (int k = 0; k < nA; ++k) {
        ambFloat.value.data[k] = s.valueBuf[f + k];
        ambFloat.DQ.data[k] = s.dqBuf[f + k];
        for (int l = k; l < nA; ++l) matrixAt(&ambFloat.UQ, k, l) = matrixAt(&s.estimate.UQ, f + k, f + l);
    }
    // The results of both checks are ignored here; an inconsistency does not stop the attempt.
    estimateIsConsistent(&ambFloat);
    ambiguitiesAreConsistentWithFixes(s, &ambFloat);

    Estimate ambSearch{};
    // The search estimate gets its own copy of the skip vector, because the wide-lane substitution
    // fixes states in it and it is relinked and reversed further down. Sharing skipAmb2 would
    // carry those changes into the filter.
    std::memcpy(searchSkip.ints(), s.skipAmb2, static_cast<std::size_t>(nA + kSkipExtra) * sizeof(int));
    searchBlocks.init(nA, searchSkip.ints(), &ambSearch);
    std::memcpy(ambSearch.value.data, ambFloat.value.data, static_cast<std::size_t>(nA) * sizeof(float));
    std::memcpy(ambSearch.DQ.data, ambFloat.DQ.data, static_cast<std::size_t>(nA) * sizeof(float));
    std::memcpy(ambSearch.UQ.data, ambFloat.UQ.data,
                static_cast<std::size_t>(nA) * static_cast<std::size_t>(nA) * sizeof(float));

    bool anyUsed = false;
    // Without a single used ambiguity there is nothing to search, and the attempt ends with the
    // filter state unchanged.
    for (int k = 0; k < nA && !anyUsed; ++k) anyUsed = skipIsUsed(s.skipAmb2[k + 1]);
    if (!anyUsed) return false;

    KelMatrix wlSubst{};
    matrixInit(&wlSubst, kMatrixGeneral, nA, nA, wlSubstBlock.floats());
    setIdentity(&wlSubst);
    matrixSetTransposed(&wlSubst, 1);
    KelMatrix zBack{};
    matrixInit(&zBack, kMatrixGeneral, nA, nA, zBackBlock.floats());
    setIdentity(&zBack);
    matrixAttachSkipVectors(&zBack, s.skipAmb2, s.skipAmb2);
    // The substitution comes before the reduction: a fixed wide lane removes one unknown from the
    // search, and the reduction then decorrelates what is left. wlSubst and zBack record the two
    // steps so that the candidates can be mapped back in the opposite order.
    substituteFixedWideLanes(s, &ambSearch, &wlSubst, s.ambFixedFlag);

    estimateLambdaReduction(&ambSearch, &zBack, false);
    KelMatrix zCand{};
    matrixInit(&zCand, kMatrixGeneral, nA, kRtk2FixCandidates, zCandBlock.floats());
    matrixZero(&zCand);
    KelVector candNorm{};
    vectorInit(&candNorm, kVectorPlain, kRtk2FixCandidates, candNormBlock.floats());
    // The search delivers up to kRtk2FixCandidates integer vectors as columns of zCand with their
    // norms in candNorm. The iteration limit bounds its run time when the ambiguities are poorly
    // determined.
    estimateSchnorrEuchner(&ambSearch, kRtk2SearchIterationLimit, &zCand, &candNorm);

    // The substituted and the earlier-fixed ambiguities take part again.
    int* linked = searchSkip.ints();
    for (int k = 0; k < nA; ++k)
        if (linked[k + 1] == kSkipReduced) skipBackRestoreIndex(linked, nA, k);
    // The list changes from backward to forward form, which mapCandidatesBack walks. This has to
    // follow the restoring loop, which works on the backward form, and ambSearch must not be used
    // as an estimate afterwards.
    skipBackReverse(linked, nA);
    KelMatrix ambCand{};
    matrixInit(&ambCand, kMatrixGeneral, nA, kRtk2FixCandidates, ambCandBlock.floats());
    mapCandidatesBack(&wlSubst, &zBack, &zCand, linked + 1, tmpBlock.floats(), &ambCand);

    EstimateBlocks fixBlocks(nE);
    IntBlock fixSkip(nE + kSkipExtra);
    FloatBlock designBlock(n * nE);
    if (!fixBlocks.ok() || fixSkip.ints() == nullptr || designBlock.floats() == nullptr) {
        KEL_TRACE_ERROR(s_dbg, "kelstalloc failed!");
        return false;
    }
    int* fs = fixSkip.ints();
    fs[0] = nE;  // empty backward skip vector until the validation fills it
    for (int e = 0; e < nE; ++e) fs[e + 1] = kSkipDeficient;
    // Entry e is kept at fs[e + 1]. The step of nE + 1 in the last slot leads from position nE
    // straight to -1, so a backward walk meets no entry: for nE = 4 the step from 4 is 5.
    fs[nE + 1] = nE + 1;
    Estimate fixSet{};
    fixBlocks.init(nE, fs, &fixSet);
    KelMatrix fixDesign{};
    matrixInit(&fixDesign, kMatrixGeneral, n, nE, designBlock.floats());
    matrixAttachSkipVectors(&fixDesign, s.skipAll, fs);
    matrixSetTransposed(&fixDesign, 1);
    if (!appValidation(s, filterIdx, &ambFloat, &ambCand, &candNorm, &fixSet, &fixDesign, normLimit,
                       adopScale, validation))
        return false;

    // Every repetition withdraws at least one pseudo-observation.
    for (int round = 0; round <= nE; ++round) {
        // Completing the triples comes before the update, since it derives the missing ambiguity
        // of a satellite and drops the redundant wide lane. When the ionosphere check then rejects
        // a satellite, the whole update is undone from the backup and repeated with the smaller
        // set; the design is rebuilt from the zeros left in DQ, so that withdrawn columns vanish.
        completeFixTriples(s, pf, filterIdx, &fixSet, &fixDesign);
        applyAmbiguityFixes(s, pf, filterIdx, &fixSet, &fixDesign);
        if (checkFixIonoChange(s, backup, &fixSet)) break;
        rtkStateCopy(s, backup);
        buildFixDesignMatrix(s, &fixSet.DQ, &fixDesign);
    }

    // Fixed ambiguities leave the active states in both lists, the one over all states and the one
    // over the ambiguities, which must stay in step. kSkipReduced is written after the unlinking,
    // so it is what the slot finally holds. Pairs are not visited, as they have flags but no
    // filter state.
    for (int k = 0; k < nA; ++k) {
        if (s.ambFixedFlag[k] == 0) continue;
        skipBackRemoveIndex(s.skipAll, n, f + k);
        s.skipAll[f + k + 1] = kSkipReduced;
        skipBackRemoveIndex(s.skipAmb2, nA, k);
        s.skipAmb2[k + 1] = kSkipReduced;
    }
    // The band flags are cleared and rebuilt from ambFixedFlag, so a band keeps no mark from an
    // ambiguity that is no longer fixed.
    for (RtkRefSat& r : s.refSat) r.hasFixedAmb = 0;
    for (int k = 0; k < nA; ++k) {
        std::uint8_t c, svid, signal;
        if (s.ambFixedFlag[k] == 0 || !rtkStateGetKeyOfIndex(s, f + k, &c, &svid, &signal)) continue;
        const int band = bandOf(signal);
        if (band >= 0) s.refSat[band].hasFixedAmb = 1;
    }
    return true;
}

}  // namespace

// validation starts out true and is handed on to appValidation, so an attempt that ends earlier,
// for example on a refused arena block, does not count as a failed validation. The band states
// advance once per call, whether or not something was fixed.
bool fixAmbiguities(RtkState& s, const PosFilterState& pf, int filterIdx, const RtkState& backup,
                    float normLimit, float adopScale, bool* validation) {
    *validation = true;
    bool fixedAny = false;
    if (shapeOf(s) == nullptr)
        KEL_ASSERT(s_dbg, false, "need shapeparams");
    else
        fixedAny = attemptFix(s, pf, filterIdx, backup, normLimit, adopScale, validation);
    advanceBandStates(s);
    return fixedAny;
}

// Compares the fix flags with the D factor: a fixed ambiguity must have no variance of its own
// left. The keys of one satellite are expected side by side, and its first two signals are
// examined. It changes nothing; the findings go to the trace and the return value.
bool ambiguitiesAreConsistentWithFixes(const RtkState& s, const Estimate* amb) {
    GenericStateKey keys[kGenericStateMaxStates];
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    const int count = genericStateCollectKeys(&s.genState, &it, nullptr, keys);
    const float* d = amb->DQ.data;
    bool consistent = true;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && keys[i - 1].svid == keys[i].svid) continue;
        const GenericStateKey& k = keys[i];
        if (i + 1 >= count || keys[i + 1].svid != k.svid) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "PRN%02u no second signal => cannot check WLFix",
                      static_cast<unsigned>(k.svid));
            continue;
        }
        const int n1 = ambEntry(s, k.constellation, k.svid, k.signal);
        const int n2 = ambEntry(s, k.constellation, k.svid, keys[i + 1].signal);
        std::uint8_t first;
        const int wl = pairEntry(s, k.constellation, k.svid, k.signal, keys[i + 1].signal, &first);
        if (n1 < 0 || n2 < 0) continue;
        const int f1 = s.ambFixedFlag[n1];
        const int f2 = s.ambFixedFlag[n2];
        const int fw = wl >= 0 ? s.ambFixedFlag[wl] : 0;
        // A fixed wide lane shows up as a zero at N1. With N1 ahead of N2 in the upper factor,
        // var(N1) = d1 + u * u * d2; if N2 - N1 is known exactly, u = 1 and d1 = 0, so d2 = 0.04
        // gives both ambiguities the variance 0.04 and their difference none.
        if ((f1 != 0 && d[n1] != 0.0f) || (f2 != 0 && d[n2] != 0.0f) || (fw != 0 && d[n1] != 0.0f)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "PRN%02u isAmbFixed[%d,%d,%d]=%d,%d,%d but non-zero DQ:%g %g",
                      static_cast<unsigned>(k.svid), n1, n2, wl, f1, f2, fw, static_cast<double>(d[n1]),
                      static_cast<double>(d[n2]));
            consistent = false;
        }
    }
    if (!consistent) KEL_TRACE_ERROR(s_dbg, "DQ inconsistent with fixes");
    return consistent;
}

// Replaces N1 by the known wide lane N2 - N1 where the wide lane is fixed but N1 and N2 are still
// float. N2 then remains the one unknown of the satellite in the search.
void substituteFixedWideLanes(const RtkState& s, Estimate* ambSearch, KelMatrix* wlSubst,
                              const std::uint8_t* ambFixedFlag) {
    const int nSat = s.maxSatsPerGroup;
    forEachGroup(s, [&](int base) {
        for (int i = 0; i < nSat; ++i) {
            Triple t{};
            if (!slotTriple(s, base, i, &t)) continue;
            if (ambFixedFlag[t.n1] != 0 || ambFixedFlag[t.n2] != 0 || ambFixedFlag[t.wl] != 1) continue;
            // Array (j, i) holds T(i, j): row N1 of T reads -1 at N1, +1 at N2.
            matrixAt(wlSubst, t.n1, t.n1) = -1.0f;
            matrixAt(wlSubst, t.n2, t.n1) = 1.0f;
            // The difference is formed while slot N1 still holds N1 and is stored after the state
            // has been fixed; from then on the slot stands for the wide lane. N1 = 5.02 and N2 =
            // 8.02 leave 3.00 there.
            const float wideLane = ambSearch->value.data[t.n2] - ambSearch->value.data[t.n1];
            estimateFixState(ambSearch, t.n1);
            ambSearch->value.data[t.n1] = wideLane;
        }
    });
}

// Adds one ambiguity to the fix set as an exact pseudo-observation. The column of this entry is
// expected to be zero elsewhere. The skip test runs after estimateFixState, so that the entry ends
// up linked and takes part in the update.
void fixOneAmbiguity(const RtkState& s, Estimate* fixSet, KelMatrix* fixDesign, int entry, float value) {
    fixSet->value.data[entry] = value;
    matrixAt(fixDesign, s.startAmb2 + entry, entry) = 1.0f;
    estimateFixState(fixSet, entry);
    const int nE = fixSet->value.length;
    if (!skipIsUsed(fixSet->skipBack[entry + 1])) skipBackRestoreIndex(fixSet->skipBack, nE, entry);
}

namespace {

// The ten cases of a satellite with N1, N2 and WL.
void completeTriple(RtkState& s, Estimate* fixSet, KelMatrix* fixDesign, int n1, int n2, int wl) {
    const float* d = fixSet->DQ.data;
    const float* v = fixSet->value.data;
    // A zero in DQ marks a pseudo-observation of this epoch, whereas F1, F2 and FW tell what was
    // fixed before. A satellite without a new pseudo-observation keeps its flags.
    const bool z1 = d[n1] == 0.0f;
    const bool z2 = d[n2] == 0.0f;
    const bool zw = d[wl] == 0.0f;
    if (!z1 && !z2 && !zw) return;
    const bool F1 = s.ambFixedFlag[n1] != 0;
    const bool F2 = s.ambFixedFlag[n2] != 0;
    const bool FW = s.ambFixedFlag[wl] != 0;
    bool f1 = F1, f2 = F2, fw = FW;
    // The value of a fixed ambiguity: the pseudo-observation, else the
    // filter's reduced state.
    const auto fixedValue = [&](int entry) {
        // An ambiguity fixed earlier is no longer in the fix set, so its integer is read from the
        // filter state, where it stays as a reduced state.
        return d[entry] == 0.0f ? v[entry] : s.valueBuf[s.startAmb2 + entry];
    };
    const auto derive = [&](int entry, float value) {
        // Only an entry without information (infinite D) is filled in, so a value that the
        // validation accepted is not overwritten.
        if (std::isinf(d[entry])) fixOneAmbiguity(s, fixSet, fixDesign, entry, value);
    };
    // Once N1 and N2 are both known, the wide lane is their difference and adds nothing. Kept as a
    // third exact observation, it would make the set linearly dependent, so its column, value and
    // D are reset.
    const auto dropWideLane = [&]() {
        if (d[wl] != 0.0f) return;
        matrixAt(fixDesign, s.startAmb2 + n1, wl) = 0.0f;
        matrixAt(fixDesign, s.startAmb2 + n2, wl) = 0.0f;
        fixSet->value.data[wl] = 0.0f;
        estimateResetState(fixSet, wl);
    };
    const auto withdraw = [&](int entry) {
        fixSet->DQ.data[entry] = kInfinity;
        skipBackRemoveIndex(fixSet->skipBack, fixSet->value.length, entry);
    };
    if (F1) {
        // N1 is known already, so either the wide lane or N2 settles the satellite. With N1 = 5
        // and a wide lane of 3, N2 is derived as 8. A new observation of N1 alone leaves the flags
        // as they were.
        if (zw || z2) {
            f2 = fw = true;
            if (!F2 && zw) derive(n2, fixedValue(n1) + v[wl]);
            dropWideLane();
        }
    } else if (F2) {
        // The mirrored case: N2 = 8 and a wide lane of 3 give N1 = 5. If N1 itself is observed,
        // nothing has to be derived.
        if (zw) {
            f1 = fw = true;
            derive(n1, fixedValue(n2) - v[wl]);
            dropWideLane();
        } else if (z1) {
            f1 = fw = true;
        }
    } else if (FW) {
        // With the wide lane fixed earlier, N1 and N2 are accepted together or not at all. A lone
        // one is withdrawn: its D becomes infinite and it leaves the skip list, so the update does
        // not use it.
        if (z1 && z2) {
            f1 = f2 = true;
        } else if (z1 != z2) {
            withdraw(z1 ? n1 : n2);
        }
    } else if (z1 && (z2 || zw)) {
        // Nothing was fixed before, and two of the three quantities are enough. If all three are
        // present, derive does nothing because N2 already has D = 0, and the wide lane is still
        // dropped.
        f1 = f2 = fw = true;
        if (zw) derive(n2, v[n1] + v[wl]);
        dropWideLane();
    } else if (z1) {
        f1 = true;
    } else if (z2 && zw) {
        f1 = f2 = fw = true;
        derive(n1, v[n2] - v[wl]);
        dropWideLane();
    } else if (z2) {
        f2 = true;
    } else {
        fw = true;
    }
    s.ambFixedFlag[n1] = f1 ? 1 : 0;
    s.ambFixedFlag[n2] = f2 ? 1 : 0;
    s.ambFixedFlag[wl] = fw ? 1 : 0;
}

}  // namespace

void completeFixTriples(RtkState& s, const PosFilterState& pf, int filterIdx, Estimate* fixSet,
                        KelMatrix* fixDesign) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount) return;
    FilterMeas* head = pf.filterData[filterIdx].measHead;
    // The satellites come from the measurement list, and each is handled at its first node. One
    // without a measurement in this filter keeps its flags.
    for (FilterMeas* node = head; node != nullptr; node = node->next) {
        if (rtk2ToolsEarlierMeasOfSat(head, node) != nullptr) continue;
        const auto signal = static_cast<std::uint8_t>(node->sigType);
        FilterMeas* partner = rtk2ToolsNextMeasOfSat(node);
        std::uint8_t first = signal;
        const int wl = partner != nullptr ? pairEntry(s, node->constellation, node->svid, signal,
                                                      static_cast<std::uint8_t>(partner->sigType), &first)
                                          : -1;
        if (partner != nullptr && wl >= 0) {
            // N1 and N2 in the pair's signal order.
            const auto other = static_cast<std::uint8_t>(first == signal ? partner->sigType : node->sigType);
            const int n1 = ambEntry(s, node->constellation, node->svid, first);
            const int n2 = ambEntry(s, node->constellation, node->svid, other);
            if (n1 >= 0 && n2 >= 0) completeTriple(s, fixSet, fixDesign, n1, n2, wl);
            continue;
        }
        // A satellite with a second signal but no registered pair is left alone; the direct
        // flagging below is for single-signal satellites.
        if (partner != nullptr) continue;
        const int n1 = ambEntry(s, node->constellation, node->svid, signal);
        if (n1 >= 0 && fixSet->DQ.data[n1] == 0.0f) s.ambFixedFlag[n1] = 1;
    }
}

void applyAmbiguityFixes(RtkState& s, const PosFilterState& pf, int filterIdx, Estimate* fixSet,
                         KelMatrix* fixDesign) {
    const ShapeParams* shape = shapeOf(s);
    if (shape == nullptr) {
        KEL_ASSERT(s_dbg, false, "need shapeparams");
        return;
    }
    if (fixSet->skipBack == nullptr || fixSet->DQ.skip == nullptr) {
        KEL_ASSERT(s_dbg, false, "NULL skip vector");
        return;
    }
    // The fix set as it enters the update, for the print.
    const int nE = fixSet->value.length;
    // The copy serves the print alone. It is taken before the update, which receives fixSet as a
    // writable argument. If the arena refuses the blocks, the update still runs and just the print
    // is dropped.
    EstimateBlocks copyBlocks(nE);
    IntBlock copySkip(nE + kSkipExtra);
    Estimate printed{};
    const bool copied = copyBlocks.ok() && copySkip.ints() != nullptr;
    if (copied) {
        std::memcpy(copySkip.ints(), fixSet->skipBack,
                    static_cast<std::size_t>(nE + kSkipExtra) * sizeof(int));
        copyBlocks.init(nE, copySkip.ints(), &printed);
        std::memcpy(printed.value.data, fixSet->value.data, static_cast<std::size_t>(nE) * sizeof(float));
        std::memcpy(printed.DQ.data, fixSet->DQ.data, static_cast<std::size_t>(nE) * sizeof(float));
        std::memcpy(printed.UQ.data, fixSet->UQ.data,
                    static_cast<std::size_t>(nE) * static_cast<std::size_t>(nE) * sizeof(float));
    }
    float before[3];
    for (int k = 0; k < 3; ++k) before[k] = s.valueBuf[s.posIdx[k]];
    kalmanUpdateFix_udcov(&s.estimate, &fixSet->value, fixDesign, shape);
    if (!copied) return;
    // The print shows the position change; the updated values come back after it.
    float after[3];
    // The position states hold the change during the print: 1.20 before and 1.23 after show 0.03.
    // The loop after the print must put the updated values back, or the filter would go on with
    // the difference as its position.
    for (int k = 0; k < 3; ++k) {
        after[k] = s.valueBuf[s.posIdx[k]];
        s.valueBuf[s.posIdx[k]] = after[k] - before[k];
    }
    rtk2PrintFixedAmbiguities(pf, filterIdx, s, printed);
    for (int k = 0; k < 3; ++k) s.valueBuf[s.posIdx[k]] = after[k];
}

// Compares the ionosphere state of each satellite after the fix with the backup; a large jump
// speaks for a wrong integer. Other modes than kRtkModeLight pass unchecked. On false, fixSet has
// already lost the rejected entries, and the caller has to undo the update.
bool checkFixIonoChange(const RtkState& s, const RtkState& backup, Estimate* fixSet) {
    if (s.rtk2Mode != kRtkModeLight) return true;
    const int nSat = s.maxSatsPerGroup;
    const float* d = fixSet->DQ.data;
    bool kept = true;
    forEachGroup(s, [&](int base) {
        for (int i = 0; i < nSat; ++i) {
            Triple t{};
            if (!slotTriple(s, base, i, &t)) continue;
            const int iono = rtkStateGetIonoIndex(s, t.constellation, t.svid);
            if (iono < 0 || iono >= s.nrStates) continue;
            const float change = std::fabs(s.valueBuf[iono] - backup.valueBuf[iono]);
            // N1 and N2 are withdrawn together even if one of them was not observed. The wide lane
            // has its own limit and is tested when the first condition does not apply, so a
            // satellite loses either its ambiguities or its wide lane in one pass.
            if ((d[t.n1] == 0.0f || d[t.n2] == 0.0f) && change > kRtk2FixIonoChangeLimit) {
                estimateResetState(fixSet, t.n1);
                estimateResetState(fixSet, t.n2);
                kept = false;
            } else if (d[t.wl] == 0.0f && change > kRtk2WideLaneIonoChangeLimit) {
                estimateResetState(fixSet, t.wl);
                kept = false;
            }
        }
    });
    return kept;
}

// The zeros of fixD alone decide the columns: a single 1 for an ambiguity, -1 at N1 and +1 at N2
// for a pair, so N1 = 5 and N2 = 8 are observed as 3. Starting from a zeroed matrix removes what
// earlier rounds left behind.
void buildFixDesignMatrix(const RtkState& s, const KelVector* fixD, KelMatrix* fixDesign) {
    matrixSetTransposed(fixDesign, 1);
    matrixZero(fixDesign);
    const int nA = s.nrAmb2;
    for (int k = 0; k < nA; ++k)
        if (fixD->data[k] == 0.0f) matrixAt(fixDesign, s.startAmb2 + k, k) = 1.0f;
    for (int p = 0; p < s.nrPairStates; ++p) {
        if (fixD->data[nA + p] != 0.0f) continue;
        GenericStatePairKey key{};
        if (!rtkStateGetPairKey(s, s.pairFlagStart + p, &key)) continue;
        // These are state indices, not entries, so startAmb2 is not added when they address the
        // rows.
        const int n1 = rtkStateGetAmbIndex(s, key.constellation, key.svid, key.signal1);
        const int n2 = rtkStateGetAmbIndex(s, key.constellation, key.svid, key.signal2);
        if (n1 < 0 || n2 < 0) continue;
        matrixAt(fixDesign, n1, nA + p) = -1.0f;
        matrixAt(fixDesign, n2, nA + p) = 1.0f;
    }
}

bool hasEnoughFixedSatellites(const RtkState& s) {
    GenericStateKey keys[kGenericStateMaxStates];
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    const int count = genericStateCollectKeys(&s.genState, &it, nullptr, keys);
    const bool high = s.ionoMode == kIonoHigh;
    int fixedSats = 0;
    // The keys of a satellite are taken as one run, from i up to end, which relies on them being
    // adjacent.
    for (int i = 0; i < count;) {
        int end = i + 1;
        while (end < count && keys[end].svid == keys[i].svid) ++end;
        const GenericStateKey& k = keys[i];
        bool allFixed = true;
        for (int j = i; j < end; ++j) {
            const int e = ambEntry(s, keys[j].constellation, keys[j].svid, keys[j].signal);
            if (e >= 0 && s.ambFixedFlag[e] == 0) allFixed = false;
        }
        bool hasPair = false;
        bool pairFixed = false;
        if (end - i >= 2) {
            std::uint8_t first;
            const int wl = pairEntry(s, k.constellation, k.svid, k.signal, keys[i + 1].signal, &first);
            hasPair = wl >= 0;
            pairFixed = hasPair && s.ambFixedFlag[wl] != 0;
        }
        // In the high ionosphere mode a fixed wide lane is enough, even with N1 and N2 still
        // float. Otherwise the ambiguities must be fixed and, where a pair exists, its wide lane
        // too. The minimum count below depends on the mode in the same way.
        if (high ? pairFixed : (allFixed && (!hasPair || pairFixed))) ++fixedSats;
        i = end;
    }
    return fixedSats >= (high ? kRtk2MinFixedSatsHighIono : kRtk2MinFixedSats);
}

// The square root of the trace is the three-dimensional position sigma: variances of 0.0004,
// 0.0004 and 0.0008 add up to 0.0016 and give 0.04.
void updateFixedSolutionFlag(RtkState& s, const KelMatrix* posCov, double omStatistic) {
    const float trace = matrixAt(posCov, 0, 0) + matrixAt(posCov, 1, 1) + matrixAt(posCov, 2, 2);
    const float limit = s.ionoMode == kIonoHigh ? kRtk2FixedSigmaLimitHighIono : kRtk2FixedSigmaLimit;
    // A positive omStatistic is needed to enter the fixed status but not to keep it. The satellite
    // count and the sigma limit are tested on each call, so the status is lost as soon as one of
    // them fails.
    bool fixed =
        (s.fixed != 0 || omStatistic > 0.0) && hasEnoughFixedSatellites(s) && std::sqrt(trace) < limit;
    // A full reset pending because of a RAIM failure after fixing overrides the tests, so a
    // solution about to be discarded is not reported as fixed.
    if (s.pendingReset == kRtkPendingFullReset && s.pendingResetReason == kResetReasonRaimAfterFixing)
        fixed = false;
    s.fixed = fixed ? 1 : 0;
}
