// Galileo F/NAV page decoding (Galileo OS SIS ICD Issue 2.0 section 4.2: page
// types 1-6 and 63 of E5a-I): pages into the F/NAV work records and the
// almanac chain of each broadcasting satellite. Field positions and scale
// factors are those of gal_page_layout.h; diagnostic lines go to the
// external-error buffer, category 0, code 9.
#include "engine/navdecode/gal_page_common.h"
#include "engine/runtime/trace.h"

using namespace GalPageDecode;

namespace {

namespace F = GalFnav;

// Pages 5 and 6 share broadcast second 0 of the 50-second period, so page 6, with the rest of the
// second almanac, is due one whole period after page 5.
constexpr std::int64_t kFnavPage5To6Ms = 50000;

// Broadcast second of pages 1-6, modulo 50.
constexpr std::uint8_t kFnavSecond[7] = {0, 10, 20, 30, 40, 0, 0};
constexpr unsigned kFnavPeriodS = 50;

// The initialisers are positional and must keep the member order of UtcFields; such a table lets
// takeUtc serve F/NAV and I/NAV alike.
constexpr UtcFields kFnavUtc{F::Page4::A_0,   F::Page4::A_1,    F::Page4::DEL_t_LS, F::Page4::t_ot,
                             F::Page4::WN_ot, F::Page4::WN_LSF, F::Page4::DN,       F::Page4::DEL_t_LSF};
constexpr GstGpsFields kFnavGstGps{F::Page4::A_0G, F::Page4::A_1G, F::Page4::t_0G, F::Page4::WN_0G};

// Bit 6 is always set and the E5a status starts at bit 7: status 2 gives 2 * 128 + 64 = 320. Bits
// 0 to 5 stay 0; the I/NAV counterpart uses those for E1-B and E5b.
std::uint16_t fnavAlmanacHealth(const std::uint32_t* w, const GalField& e5aHs) {
    return static_cast<std::uint16_t>(P::raw(w, e5aHs) * 128 + 64);
}

// --- F/NAV pages ----------------------------------------------------------------

// A page of another satellite is dropped whole (*dropped), ionosphere included.
bool fnavPage1(const EphContext& c, const std::uint32_t* w, const SatNavRawFrame* f, bool* dropped) {
    namespace G = F::Page1;
    const unsigned svidField = P::raw(w, G::SVID);
    *dropped = svidField + kAlmSvidOffset != f->SVID;
    if (*dropped) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoFnav,
                       "TOW %6u WNc %4u SVID %u in FNAV Page1 inconsistent with tracker PRN %s",
                       towSeconds(f), static_cast<unsigned>(f->WNc), svidField, Svid_getName(f->SVID));
        return false;
    }
    SatNavGALEph* e = c.eph;
    bool fresh = false;
    const auto iod = static_cast<std::uint16_t>(P::raw(w, G::IODnav));
    // A refused issue of data skips only the clock block; group delay, health and ionosphere below
    // are still handled.
    if (c.accepts(0, iod)) {
        e->t_oc = static_cast<std::uint32_t>(P::value(w, G::t_oc));
        e->a_f0 = P::value(w, G::a_f0);
        e->a_f1 = as<float>(w, G::a_f1);
        e->a_f2 = as<float>(w, G::a_f2);
        e->SISA_L1E5a = rawU8(w, G::SISA);
        c.stored(0, iod);
        fresh = true;
    }
    // Group delay and health are compared by value, not by IODnav, so a change counts as fresh
    // even when the clock block was refused. The same broadcast bits convert to the same float, so
    // exact comparison is enough to recognise a repeat.
    const float bgd = as<float>(w, G::BGD_E1E5a);
    // Bit 8 is always set, the data validity bit goes to bit 9 and the health status starts at bit
    // 10: validity 1 with status 0 gives 0x0300.
    const auto health =
        static_cast<std::uint16_t>(0x0100u | P::raw(w, G::E5a_DVS) << 9 | P::raw(w, G::E5a_HS) << 10);
    if (bgd != e->BGD_L1E5a || health != e->health) {
        e->BGD_L1E5a = bgd;
        e->health = health;
        fresh = true;
    }
    takeIono(&c.state->iono, w, f, kGalSourceFnav, G::a_i0, G::a_i1, G::a_i2, G::regionFlags);
    return fresh;
}

// Pages 1 to 4 are parts 0 to 3 of the work record. The index given to accepts and to stored must
// be the same, because completeness is judged from the part masks.
bool fnavPage2(const EphContext& c, const std::uint32_t* w) {
    namespace G = F::Page2;
    const auto iod = static_cast<std::uint16_t>(P::raw(w, G::IODnav));
    if (!c.accepts(1, iod)) return false;
    SatNavGALEph* e = c.eph;
    e->M_0 = P::value(w, G::M_0);
    e->OMEGADOT = as<float>(w, G::OMEGADOT);
    e->e = P::value(w, G::e);
    e->SQRT_A = P::value(w, G::SQRT_A);
    e->OMEGA_0 = P::value(w, G::OMEGA_0);
    e->IDOT = as<float>(w, G::IDOT);
    c.stored(1, iod);
    return true;
}

bool fnavPage3(const EphContext& c, const std::uint32_t* w) {
    namespace G = F::Page3;
    const auto iod = static_cast<std::uint16_t>(P::raw(w, G::IODnav));
    if (!c.accepts(2, iod)) return false;
    SatNavGALEph* e = c.eph;
    e->i_0 = P::value(w, G::i_0);
    e->omega = P::value(w, G::omega);
    e->DEL_N = as<float>(w, G::DEL_N);
    e->C_uc = as<float>(w, G::C_uc);
    e->C_us = as<float>(w, G::C_us);
    e->C_rc = as<float>(w, G::C_rc);
    e->C_rs = as<float>(w, G::C_rs);
    e->t_oe = static_cast<std::uint32_t>(P::value(w, G::t_oe));
    c.stored(2, iod);
    return true;
}

// The result speaks for the ephemeris part alone; the GST-GPS outcome travels through
// *gstGpsStored. Both broadcast-wide blocks are taken before the IODnav check, since its early
// return would otherwise lose them.
bool fnavPage4(const EphContext& c, const std::uint32_t* w, const SatNavRawFrame* f, bool* gstGpsStored) {
    namespace G = F::Page4;
    takeUtc(&c.state->utc, w, f, kGalSourceFnav, kFnavUtc);
    *gstGpsStored = takeGstGps(&c.state->gstGps, w, f, kGalSourceFnav, kFnavGstGps);
    const auto iod = static_cast<std::uint16_t>(P::raw(w, G::IODnav));
    if (!c.accepts(3, iod)) return false;
    c.eph->C_ic = as<float>(w, G::C_ic);
    c.eph->C_is = as<float>(w, G::C_is);
    c.stored(3, iod);
    return true;
}

bool fnavPage5(SatNavGALDecoderState* s, SatNavGALAlmChain* chain, const std::uint32_t* w,
               const SatNavRawFrame* f) {
    namespace G = F::Page5;
    // A repeat must leave before the entries are cleared, or page 6 would find no second almanac
    // to finish.
    if (isRepeat(chain, 5, f)) return false;
    chain->entries[0] = chain->entries[1] = chain->entries[2] = nullptr;
    const AlmanacIssue issue{rawU8(w, G::IODa), rawU8(w, G::WNa),
                             static_cast<std::int32_t>(P::value(w, G::t_oa))};
    // A null result leaves the entry null, so later steps need only test the pointer.
    if (SatNavGALAlm* a = startAlmanac(s->fnavAlm, P::raw(w, G::SVID1), f, kGalSourceFnav, issue)) {
        takeAlmanacStart(a, w, {G::delta_SQRT_A1, G::e1, G::omega1, G::delta_i1});
        a->OMEGA_0 = as<float>(w, G::OMEGA_01);
        a->OMEGADOT = as<float>(w, G::OMEGADOT1);
        a->M_0 = as<float>(w, G::M_01);
        a->a_f0 = as<float>(w, G::a_f01);
        a->a_f1 = as<float>(w, G::a_f11);
        a->almHealth = fnavAlmanacHealth(w, G::E5a_HS1);
        chain->entries[0] = a;
    }
    // The second almanac is split: page 5 has its first four elements and the top bits of OMEGA_0,
    // page 6 the remainder.
    if (SatNavGALAlm* a = startAlmanac(s->fnavAlm, P::raw(w, G::SVID2), f, kGalSourceFnav, issue)) {
        takeAlmanacStart(a, w, {G::delta_SQRT_A2, G::e2, G::omega2, G::delta_i2});
        chain->entries[1] = a;
    }
    chain->omega0Carry = static_cast<std::uint16_t>(P::raw(w, G::OMEGA_02High) << 12);
    // Page 6 is read for its IODa only, so the week and reference time for the third almanac have
    // to be kept here.
    chain->IODa = issue.IODa;
    chain->WNa = issue.WNa;
    chain->t_oa = issue.t_oa;
    setChainTime(chain, 5, f);
    // Only the first almanac is finished by this page; the second is reported by page 6.
    return chain->entries[0] != nullptr;
}

// Finishes the second almanac begun by page 5 and takes the third whole. Both depend on the chain
// having the same IODa, because this page supplies no week or reference time.
bool fnavPage6(SatNavGALDecoderState* s, SatNavGALAlmChain* chain, const std::uint32_t* w,
               const SatNavRawFrame* f) {
    namespace G = F::Page6;
    if (isRepeat(chain, 6, f)) return false;
    // Entry 1 is kept on purpose: it is the half-filled second almanac. Entry 0 was already
    // reported with page 5.
    chain->entries[0] = chain->entries[2] = nullptr;
    const std::uint8_t iod = rawU8(w, G::IODa);
    if (iod == chain->IODa) {
        if (SatNavGALAlm* second = chain->entries[1];
            second != nullptr && followsAfter(chain, 5, kFnavPage5To6Ms, f)) {
            // OMEGA_0: four bits from page 5, twelve from page 6, two's complement.
            const auto omega0 = static_cast<std::int16_t>(chain->omega0Carry | P::raw(w, G::OMEGA_02Low));
            // The 16-bit cast restores the sign: carry 0xF000 with low bits 0xFFF gives -1, carry
            // 0x8000 with 0 gives -32768, each then times the angle scale.
            second->OMEGA_0 = static_cast<float>(omega0 * GalInav::kAlmAngleScale);
            second->OMEGADOT = as<float>(w, G::OMEGADOT2);
            second->M_0 = as<float>(w, G::M_02);
            second->a_f0 = as<float>(w, G::a_f02);
            second->a_f1 = as<float>(w, G::a_f12);
            second->almHealth = fnavAlmanacHealth(w, G::E5a_HS2);
        }
        // A week of 255 or a time of -1 counts as not known; a third almanac started then would
        // have no valid reference, so the chain restarts with this IODa.
        if (chain->WNa != 255 && chain->t_oa != -1) {
            if (SatNavGALAlm* a = startAlmanac(s->fnavAlm, P::raw(w, G::SVID3), f, kGalSourceFnav,
                                               {iod, chain->WNa, chain->t_oa})) {
                takeAlmanacStart(a, w, {G::delta_SQRT_A3, G::e3, G::omega3, G::delta_i3});
                a->OMEGA_0 = as<float>(w, G::OMEGA_03);
                a->OMEGADOT = as<float>(w, G::OMEGADOT3);
                a->M_0 = as<float>(w, G::M_03);
                a->a_f0 = as<float>(w, G::a_f03);
                a->a_f1 = as<float>(w, G::a_f13);
                a->almHealth = fnavAlmanacHealth(w, G::E5a_HS3);
                chain->entries[2] = a;
            }
        } else {
            restartChain(chain, iod);
        }
    } else {
        restartChain(chain, iod);
    }
    // The time is recorded last, after followsAfter has been asked about page 5.
    setChainTime(chain, 6, f);
    return chain->entries[1] != nullptr || chain->entries[2] != nullptr;
}

// Only writes a diagnostic; the page is decoded whatever its time. The range test also keeps the
// table index within 1 to 6. Page 3 at TOW 130 passes, as 130 % 50 = 30.
void checkFnavTime(const SatNavRawFrame* f, unsigned page) {
    if (page < 1 || page > 6 || towSeconds(f) % kFnavPeriodS == kFnavSecond[page]) return;
    ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoFnav,
                   "TOW %6u WNc %4u %s FNAV Page%u incorrect time", towSeconds(f),
                   static_cast<unsigned>(f->WNc), Svid_getName(f->SVID), page);
}

}  // namespace

void SatNav_GALDecodeFNAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending) {
    // This check must come first: indexOf further down selects an array element from the same
    // SVID.
    if (!kSvidGalileo.contains(frame->SVID)) return;
    const unsigned type = NavBits_get(frame->navBits, 0, P::kTypeWidth);
    const std::uint32_t* w = frame->navBits;
    followDummyState(&state->dummyMasks[0], type, frame, pending);
    checkFnavTime(frame, type);

    // Type 0 also comes here and only touches the work record. Type 63 matches neither branch.
    if (type <= 4) {
        const EphContext c = ephContext(state, frame, kGalSourceKindFnav);
        touchWorkRecord(c, frame);
        bool fresh = false;
        bool gstGps = false;
        bool dropped = false;
        switch (type) {
            case 1:
                fresh = fnavPage1(c, w, frame, &dropped);
                break;
            case 2:
                fresh = fnavPage2(c, w);
                break;
            case 3:
                fresh = fnavPage3(c, w);
                break;
            case 4:
                fresh = fnavPage4(c, w, frame, &gstGps);
                break;
            default:
                break;
        }
        // Both conditions are needed: a repeated page of a complete record is not reported again,
        // and a fresh page of an incomplete record has to wait.
        if (fresh && SatNav_GALEphComplete(kGalSourceKindFnav, c.satMask, state->partMasks, c.eph))
            *pending |= kGalPendingEphemeris;
        // Ionosphere and UTC are stored from every satellite's accepted page but reported only for
        // the selected source.
        if (SatNav_GALSelectDataSource(state, frame)) {
            if (type == 1 && !dropped) *pending |= kGalPendingIono;
            if (type == 4) *pending |= kGalPendingUtc | (gstGps ? kGalPendingGstGps : 0);
        }
    } else if ((type == 5 || type == 6) && SatNav_GALSignalUsable(state, frame)) {
        // Each satellite has its own chain, so pages 5 and 6 of different satellites never mix; a
        // usable signal is therefore enough, without source selection.
        SatNavGALAlmChain* chain = &state->fnavChains[kSvidGalileo.indexOf(frame->SVID)];
        const bool almanac =
            type == 5 ? fnavPage5(state, chain, w, frame) : fnavPage6(state, chain, w, frame);
        if (almanac) *pending |= kGalPendingAlmanac;
    }
}
