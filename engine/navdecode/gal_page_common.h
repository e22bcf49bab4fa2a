// Shared steps of the Galileo I/NAV and F/NAV page decoders: the work record
// of a page's satellite and its ephemeris parts (the IOD rule), the
// ionosphere, GST-UTC and GST-GPS records, the almanac chains and records, and
// the dummy-page state. Internal to the Galileo decoder files.
#pragma once

#include <cstdint>

#include "engine/navdecode/gal_decoder.h"
#include "engine/navdecode/gal_page_layout.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

namespace GalPageDecode {

namespace P = GalPage;

inline constexpr std::uint8_t kAlmSvidOffset =
    kSvidGalileo.first - 1;  // almanac SVID field 1 is SVID 71 (E01)
inline constexpr std::int64_t kMsPerWeek = GnssTime::kMillisecondsPerWeek;

inline unsigned towSeconds(const SatNavRawFrame* f) { return f->TOW / 1000; }

inline std::int64_t frameMs(const SatNavRawFrame* f) {
    return static_cast<std::int64_t>(f->WNc) * kMsPerWeek + f->TOW;
}

inline bool frameBit(const SatNavRawFrame* f, unsigned bit) { return NavBits_get(f->navBits, bit, 1) != 0; }

template <class T>
T as(const std::uint32_t* words, const GalField& field) {
    return static_cast<T>(P::value(words, field));
}

inline std::uint8_t rawU8(const std::uint32_t* words, const GalField& field) {
    return static_cast<std::uint8_t>(P::raw(words, field));
}

// --- ephemeris parts ----------------------------------------------------------

// The work record of one satellite and source kind, with its part-received masks.
struct EphContext {
    SatNavGALDecoderState* state;
    int sourceKind;
    SatNavGALEph* eph;
    std::uint64_t satMask;

    std::uint64_t* masks() const { return state->partMasks + (sourceKind == kGalSourceKindInav ? 0 : 4); }

    // IOD rule of an ephemeris part (0-3): a new IODnav resets the record
    // lightly and forgets its parts; a part already held brings nothing new.
    bool accepts(int part, std::uint16_t iod) const {
        if (iod != eph->IODnav) {
            SatNav_GALResetEph(sourceKind, eph, false);
            SatNav_GALClearPartBits(sourceKind, satMask, state->partMasks);
        }
        return (masks()[part] & satMask) == 0;
    }
    void stored(int part, std::uint16_t iod) const {
        eph->IODnav = iod;
        masks()[part] |= satMask;
    }
};

inline EphContext ephContext(SatNavGALDecoderState* s, const SatNavRawFrame* f, int sourceKind) {
    const int index = kSvidGalileo.indexOf(f->SVID);
    SatNavGALEph* eph = sourceKind == kGalSourceKindInav ? &s->inavEph[index] : &s->fnavEph[index];
    return {s, sourceKind, eph, SatNav_GALSatMask(f->SVID)};
}

// Ageing and the frame's time stamp, before every ephemeris-bearing page.
inline void touchWorkRecord(const EphContext& c, const SatNavRawFrame* f) {
    SatNav_GALAgeEph(c.sourceKind, f, c.eph, c.state->partMasks);
    c.eph->TOW = f->TOW;
    c.eph->WNc = f->WNc;
    c.eph->SVID = f->SVID;
}

inline void takeIono(SatNavGALIono* iono, const std::uint32_t* w, const SatNavRawFrame* f,
                     std::uint8_t source, const GalField& ai0, const GalField& ai1, const GalField& ai2,
                     const GalField& flags) {
    iono->SVID = f->SVID;
    iono->Source = source;
    iono->a_i0 = as<float>(w, ai0);
    iono->a_i1 = as<float>(w, ai1);
    iono->a_i2 = as<float>(w, ai2);
    iono->regionFlags = rawU8(w, flags);
}

// GST-UTC fields of I/NAV word 6 or F/NAV page 4 (same widths and scales).
struct UtcFields {
    GalField A_0, A_1, DEL_t_LS, t_ot, WN_ot, WN_LSF, DN, DEL_t_LSF;
};

inline void takeUtc(SatNavGALUtc* utc, const std::uint32_t* w, const SatNavRawFrame* f, std::uint8_t source,
                    const UtcFields& u) {
    utc->SVID = f->SVID;
    utc->Source = source;
    const bool allOnes = P::raw(w, u.A_0) == 0xFFFFFFFFu && P::raw(w, u.A_1) == (1u << u.A_1.width) - 1;
    utc->A_0 = allOnes ? UNKNOWN_VALUE : P::value(w, u.A_0);
    utc->A_1 = allOnes ? UNKNOWN_VALUE_F : as<float>(w, u.A_1);
    utc->t_ot = static_cast<std::uint32_t>(P::value(w, u.t_ot));
    utc->WN_t = rawU8(w, u.WN_ot);
    utc->DEL_t_LS = static_cast<std::int8_t>(P::signedRaw(w, u.DEL_t_LS));
    utc->WN_LSF = rawU8(w, u.WN_LSF);
    utc->DN = rawU8(w, u.DN);
    utc->DEL_t_LSF = static_cast<std::int8_t>(P::signedRaw(w, u.DEL_t_LSF));
}

struct GstGpsFields {
    GalField A_0G, A_1G, t_0G, WN_0G;
};

// False (nothing stored) when all four fields are all ones.
inline bool takeGstGps(SatNavGALGstGps* g, const std::uint32_t* w, const SatNavRawFrame* f,
                       std::uint8_t source, const GstGpsFields& q) {
    auto allOnes = [&](const GalField& field) { return P::raw(w, field) == (1u << field.width) - 1; };
    if (allOnes(q.A_0G) && allOnes(q.A_1G) && allOnes(q.t_0G) && allOnes(q.WN_0G)) return false;
    g->SVID = f->SVID;
    g->Source = source;
    g->A_0G = as<float>(w, q.A_0G);
    g->A_1G = as<float>(w, q.A_1G);
    g->t_0G = static_cast<std::uint32_t>(P::value(w, q.t_0G));
    g->WN_0G = rawU8(w, q.WN_0G);
    return true;
}

// --- almanac chains -------------------------------------------------------------

inline std::int64_t chainTimeMs(const SatNavGALAlmChain* chain) {
    return static_cast<std::int64_t>(chain->lastWeek) * kMsPerWeek + chain->lastTowMs;
}

inline bool isRepeat(const SatNavGALAlmChain* chain, unsigned type, const SatNavRawFrame* f) {
    return chain->lastType == type && chain->lastWeek == f->WNc && chain->lastTowMs == f->TOW;
}

inline bool followsAfter(const SatNavGALAlmChain* chain, unsigned previousType, std::int64_t gapMs,
                         const SatNavRawFrame* f) {
    return chain->lastType == previousType && frameMs(f) - chainTimeMs(chain) == gapMs;
}

inline void setChainTime(SatNavGALAlmChain* chain, unsigned type, const SatNavRawFrame* f) {
    chain->lastWeek = f->WNc;
    chain->lastTowMs = f->TOW;
    chain->lastType = static_cast<std::uint8_t>(type);
}

inline void restartChain(SatNavGALAlmChain* chain, std::uint8_t IODa) {
    chain->IODa = IODa;
    chain->WNa = 255;
    chain->t_oa = -1;
}

// Issue of almanac of a subframe start.
struct AlmanacIssue {
    std::uint8_t IODa;
    std::uint8_t WNa;
    std::int32_t t_oa;
};

// The record of an almanac SVID field (1-36), reinitialised for a new issue;
// null for any other field.
inline SatNavGALAlm* startAlmanac(SatNavGALAlm* records, unsigned svidField, const SatNavRawFrame* f,
                                  std::uint8_t source, const AlmanacIssue& issue) {
    if (svidField < 1 || svidField > static_cast<unsigned>(kSvidGalileo.count())) return nullptr;
    SatNavGALAlm* alm = &records[svidField - 1];
    if (SatNav_GALAlmDiffers(alm, issue.IODa, issue.WNa, issue.t_oa)) {
        SatNav_GALInitAlm(alm);
        alm->TOW = f->TOW;
        alm->WNc = f->WNc;
        alm->SVID = f->SVID;
        alm->Source = source;
        alm->IODa = issue.IODa;
        alm->WNa = issue.WNa;
        alm->t_oa = issue.t_oa;
        alm->almSVID = static_cast<std::uint8_t>(kAlmSvidOffset + svidField);
    }
    return alm;
}

// The orbit start every almanac word or page carries: delta sqrt(A), e, omega, delta i.
struct AlmanacStart {
    GalField delta_SQRT_A, e, omega, delta_i;
};

inline void takeAlmanacStart(SatNavGALAlm* a, const std::uint32_t* w, const AlmanacStart& s) {
    a->delta_SQRT_A = as<float>(w, s.delta_SQRT_A);
    a->e = as<float>(w, s.e);
    a->omega = as<float>(w, s.omega);
    a->delta_i = as<float>(w, s.delta_i);
}

// --- dummy pages ----------------------------------------------------------------

// A dummy page sets the satellite's bit of the signal, any other page clears it.
inline void followDummyState(std::uint64_t* mask, unsigned type, const SatNavRawFrame* f,
                             std::uint32_t* pending) {
    const bool flagged = SatNav_GALTestSatBit(f->SVID, *mask);
    if (type == P::kDummyType && !flagged) {
        SatNav_GALSetSatBit(f->SVID, mask);
        *pending |= kGalPendingDummy;
    } else if (type != P::kDummyType && flagged) {
        SatNav_GALClearSatBit(f->SVID, mask);
        *pending |= kGalPendingDummy;
    }
}

}  // namespace GalPageDecode
