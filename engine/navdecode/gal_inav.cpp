// Galileo I/NAV page decoding (Galileo OS SIS ICD Issue 2.0 section 4.3: the
// nominal page of an even and an odd part, word types 0-10 and 63, the
// search-and-rescue field of E1-B, section 4.3.8): words into the I/NAV work
// records, the almanac chains of E1-B and E5b and the search-and-rescue
// entries. Field positions and scale factors are those of gal_page_layout.h;
// diagnostic lines go to the external-error buffer, category 0, code 8.
#include <cstring>

#include "engine/navdecode/gal_page_common.h"
#include "engine/runtime/trace.h"

using namespace GalPageDecode;

namespace {

namespace I = GalInav;

// Gaps between the almanac words of one subframe (ms).
constexpr std::int64_t kInavWord7To8Ms = 2000;
// From word 8 at second 10 to word 9 at second 38 on E5b, or 11 to 39 on E1-B; words 1 to 6 are
// sent in between.
constexpr std::int64_t kInavWord8To9Ms = 28000;
constexpr std::int64_t kInavWord9To10Ms = 2000;

// Broadcast second of words 1-10 (words 1-6 modulo 30, 7-10 modulo 60).
struct InavSecond {
    // E5b comes first in each pair of the table below.
    std::uint8_t e5b, e1b;
};
// Entry 0 is a filler so that the word type indexes directly. Words 7 to 10 on E1-B fall at 9, 11,
// 39 and 41, which agrees with the gaps of 2, 28 and 2 seconds above.
constexpr InavSecond kInavSecond[11] = {{0, 0},  {2, 23}, {22, 3},  {4, 25},  {24, 5}, {6, 27},
                                        {26, 7}, {8, 9},  {10, 11}, {38, 39}, {40, 41}};

// Expected almanac satellites: 36 satellites, three per subframe, in a 720-s cycle.
constexpr unsigned kAlmanacCycleS = 720;
// Half of the 36 satellites: E1-B sends the almanacs half a cycle away from E5b.
constexpr unsigned kE1BAlmanacShift = 18;

// Search and rescue: 22-bit field, start bit, long-message flag, 20 data bits.
constexpr std::uint32_t kSarStartBit = 1u << 21;
constexpr std::uint32_t kSarLongFlag = 1u << 20;
constexpr std::uint32_t kSarDataMask = (1u << 20) - 1;
// E1-B pages come every two seconds, so this leaves half a second of slack for the next part.
constexpr std::uint32_t kSarPartTimeoutMs = 2500;
constexpr std::uint32_t kSarAlertDelayMs = 2000;
// One hour before the week ends: 604800000 - 3600000. Together with the next constant it lets the
// collector recognise a deadline and a page on opposite sides of the rollover.
constexpr std::uint32_t kSarWeekEndMs = 601200000;  // deadlines beyond this may pass into the next week
constexpr std::uint32_t kSarWeekStartMs = 3600000;
// Four parts of 20 data bits make an 80-bit message, eight make 160 bits.
constexpr std::uint8_t kSarShortParts = 4;
constexpr std::uint8_t kSarLongParts = 8;
constexpr std::uint8_t kSarDataBits = 20;

// Positional like its F/NAV counterpart: the order must follow the members of UtcFields, or a
// value would be read from another field's bits.
constexpr UtcFields kInavUtc{I::Word6::A_0,   I::Word6::A_1,    I::Word6::DEL_t_LS, I::Word6::t_ot,
                             I::Word6::WN_ot, I::Word6::WN_LSF, I::Word6::DN,       I::Word6::DEL_t_LSF};
constexpr GstGpsFields kInavGstGps{I::Word10::A_0G, I::Word10::A_1G, I::Word10::t_0G, I::Word10::WN_0G};

// --- I/NAV words 1-6 ----------------------------------------------------------

bool inavWord1(const EphContext& c, const std::uint32_t* w) {
    namespace W = I::Word1;
    // Words 1 to 4 fill parts 0 to 3 of the I/NAV record. Each checks its IODnav before writing
    // anything, so a refused word leaves the record as it was.
    const auto iod = static_cast<std::uint16_t>(P::raw(w, W::IODnav));
    if (!c.accepts(0, iod)) return false;
    SatNavGALEph* e = c.eph;
    e->t_oe = static_cast<std::uint32_t>(P::value(w, W::t_oe));
    e->M_0 = P::value(w, W::M_0);
    e->e = P::value(w, W::e);
    e->SQRT_A = P::value(w, W::SQRT_A);
    const std::uint32_t spare = P::raw(w, W::spare);
    // The two spare bits are stored in swapped order: a field of binary 10 becomes 01, while 00
    // and 11 stay the same.
    e->inavSpareBits = static_cast<std::uint8_t>(((spare >> 1) & 1u) | ((spare & 1u) << 1));
    c.stored(0, iod);
    return true;
}

bool inavWord2(const EphContext& c, const std::uint32_t* w) {
    namespace W = I::Word2;
    const auto iod = static_cast<std::uint16_t>(P::raw(w, W::IODnav));
    if (!c.accepts(1, iod)) return false;
    SatNavGALEph* e = c.eph;
    e->OMEGA_0 = P::value(w, W::OMEGA_0);
    e->i_0 = P::value(w, W::i_0);
    e->omega = P::value(w, W::omega);
    e->IDOT = as<float>(w, W::IDOT);
    c.stored(1, iod);
    return true;
}

// SISA comes with this word and thus falls under the same IODnav check as the harmonic
// corrections; in F/NAV it belongs to page 1 with the clock.
bool inavWord3(const EphContext& c, const std::uint32_t* w) {
    namespace W = I::Word3;
    const auto iod = static_cast<std::uint16_t>(P::raw(w, W::IODnav));
    if (!c.accepts(2, iod)) return false;
    SatNavGALEph* e = c.eph;
    e->OMEGADOT = as<float>(w, W::OMEGADOT);
    e->DEL_N = as<float>(w, W::DEL_N);
    e->C_uc = as<float>(w, W::C_uc);
    e->C_us = as<float>(w, W::C_us);
    e->C_rc = as<float>(w, W::C_rc);
    e->C_rs = as<float>(w, W::C_rs);
    e->SISA_L1E5b = rawU8(w, W::SISA);
    c.stored(2, iod);
    return true;
}

bool inavWord4(const EphContext& c, const std::uint32_t* w, const SatNavRawFrame* f) {
    namespace W = I::Word4;
    const unsigned svidField = P::raw(w, W::SVID);
    // Word 4 names its satellite, which catches a page tracked under the wrong PRN. The mismatch
    // is logged and the word dropped before the record is touched.
    if (svidField + kAlmSvidOffset != f->SVID) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoInav,
                       "TOW %6u WNc %4u SVID %u in INAV Word4 inconsistent with tracker PRN %s",
                       towSeconds(f), static_cast<unsigned>(f->WNc), svidField, Svid_getName(f->SVID));
        return false;
    }
    const auto iod = static_cast<std::uint16_t>(P::raw(w, W::IODnav));
    if (!c.accepts(3, iod)) return false;
    SatNavGALEph* e = c.eph;
    e->C_ic = as<float>(w, W::C_ic);
    e->C_is = as<float>(w, W::C_is);
    e->t_oc = static_cast<std::uint32_t>(P::value(w, W::t_oc));
    e->a_f0 = P::value(w, W::a_f0);
    e->a_f1 = as<float>(w, W::a_f1);
    e->a_f2 = as<float>(w, W::a_f2);
    c.stored(3, iod);
    return true;
}

// Ionosphere always; BGDs and health only when one of them changed.
bool inavWord5(const EphContext& c, const std::uint32_t* w, const SatNavRawFrame* f) {
    namespace W = I::Word5;
    takeIono(&c.state->iono, w, f, kGalSourceInav, W::a_i0, W::a_i1, W::a_i2, W::regionFlags);
    const float bgdA = as<float>(w, W::BGD_E1E5a);
    const float bgdB = as<float>(w, W::BGD_E1E5b);
    // Bits 0 and 4 are always set. E1-B has validity at bit 1 and status from bit 2, E5b validity
    // at bit 5 and status from bit 6. With only E1-B status 1 the value is 0x0011 | 0x0004 =
    // 0x0015.
    const auto health =
        static_cast<std::uint16_t>(0x0011u | P::raw(w, W::E1B_DVS) << 1 | P::raw(w, W::E1B_HS) << 2 |
                                   P::raw(w, W::E5b_DVS) << 5 | P::raw(w, W::E5b_HS) << 6);
    SatNavGALEph* e = c.eph;
    // This word has no IODnav check, so the comparison alone keeps a repeat from raising a new
    // ephemeris message.
    if (bgdA == e->BGD_L1E5a && bgdB == e->BGD_L1E5b && health == e->health) return false;
    e->BGD_L1E5a = bgdA;
    e->BGD_L1E5b = bgdB;
    e->health = health;
    return true;
}

// E1-B takes bits 0 to 2 and E5b bits 3 to 5, the lowest bit of each group always set: E5b status
// 1 with E1-B status 3 gives 16 + 8 + 6 + 1 = 31.
std::uint16_t inavAlmanacHealth(const std::uint32_t* w, const GalField& e5bHs, const GalField& e1bHs) {
    return static_cast<std::uint16_t>(P::raw(w, e5bHs) * 16 + 8 + P::raw(w, e1bHs) * 2 + 1);
}

// Diagnostic only: the k-th almanac satellite of the subframe on this signal.
void checkExpectedSvid(const SatNavRawFrame* f, unsigned word, unsigned k, unsigned svidField) {
    // Subframe number within the cycle, 0 to 11. At TOW 660 it is 11, so E5b expects satellite 34
    // as its first; E1-B gets 34 + 18 = 52, which wraps to 16.
    const unsigned h = (towSeconds(f) % kAlmanacCycleS) / 60;
    unsigned expected = 3 * h + k + (f->signalType == SIGNAL_GALILEO_E1BC ? kE1BAlmanacShift : 0);
    // One subtraction is enough, since the largest sum is 33 + 3 + 18 = 54. The comparison is
    // strict because satellite 36 itself is valid.
    if (expected > static_cast<unsigned>(kSvidGalileo.count())) expected -= kSvidGalileo.count();
    // A field of 0 names no satellite and is not worth a diagnostic.
    if (svidField == 0 || svidField == expected) return;
    ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoInav,
                   "TOW %6u WNc %4u %s INAV Word%u unexpected SVID%u %u", towSeconds(f),
                   static_cast<unsigned>(f->WNc), Svid_getName(f->SVID), word, k, svidField);
}

// Opens a chain. Nothing is reported from here, because the first almanac still lacks its clock
// terms and health, which come with word 8.
void inavWord7(SatNavGALDecoderState* s, SatNavGALAlmChain* chain, const std::uint32_t* w,
               const SatNavRawFrame* f) {
    namespace W = I::Word7;
    // Leaving before the entries are cleared keeps the first almanac in place for word 8 when word
    // 7 is repeated.
    if (isRepeat(chain, 7, f)) return;
    chain->entries[0] = chain->entries[1] = chain->entries[2] = nullptr;
    const AlmanacIssue issue{rawU8(w, W::IODa), rawU8(w, W::WNa),
                             static_cast<std::int32_t>(P::value(w, W::t_oa))};
    const unsigned svid1 = P::raw(w, W::SVID1);
    checkExpectedSvid(f, 7, 1, svid1);
    if (SatNavGALAlm* a = startAlmanac(s->inavAlm, svid1, f, kGalSourceInav, issue)) {
        takeAlmanacStart(a, w, {W::delta_SQRT_A, W::e, W::omega, W::delta_i});
        a->OMEGA_0 = as<float>(w, W::OMEGA_0);
        a->OMEGADOT = as<float>(w, W::OMEGADOT);
        a->M_0 = as<float>(w, W::M_0);
        chain->entries[0] = a;
    }
    // Word 8 is read for IODa only, so it takes week and reference time from these fields.
    chain->IODa = issue.IODa;
    chain->WNa = issue.WNa;
    chain->t_oa = issue.t_oa;
    setChainTime(chain, 7, f);
}

// Finishes the first almanac and starts the second. The result concerns the first one; the second
// waits for word 9.
bool inavWord8(SatNavGALDecoderState* s, SatNavGALAlmChain* chain, const std::uint32_t* w,
               const SatNavRawFrame* f) {
    namespace W = I::Word8;
    if (isRepeat(chain, 8, f)) return false;
    // Entry 0 stays, as it is the almanac this word completes.
    chain->entries[1] = chain->entries[2] = nullptr;
    const unsigned svid2 = P::raw(w, W::SVID2);
    checkExpectedSvid(f, 8, 2, svid2);
    const std::uint8_t iod = rawU8(w, W::IODa);
    if (iod == chain->IODa) {
        // The clock and health may only be added to the word 7 sent two seconds earlier; a longer
        // gap could join halves of different subframes.
        if (SatNavGALAlm* first = chain->entries[0];
            first != nullptr && followsAfter(chain, 7, kInavWord7To8Ms, f)) {
            first->a_f0 = as<float>(w, W::a_f0);
            first->a_f1 = as<float>(w, W::a_f1);
            first->almHealth = inavAlmanacHealth(w, W::E5b_HS, W::E1B_HS);
        }
        // Without a known week (255) or reference time (-1) the second almanac cannot be tied to
        // an issue, so the chain starts over.
        if (chain->WNa != 255 && chain->t_oa != -1) {
            if (SatNavGALAlm* a =
                    startAlmanac(s->inavAlm, svid2, f, kGalSourceInav, {iod, chain->WNa, chain->t_oa})) {
                takeAlmanacStart(a, w, {W::delta_SQRT_A, W::e, W::omega, W::delta_i});
                a->OMEGA_0 = as<float>(w, W::OMEGA_0);
                a->OMEGADOT = as<float>(w, W::OMEGADOT);
                chain->entries[1] = a;
            }
        } else {
            restartChain(chain, iod);
        }
    } else {
        restartChain(chain, iod);
    }
    setChainTime(chain, 8, f);
    return chain->entries[0] != nullptr;
}

// Finishes the second almanac and starts the third. This word has the full issue itself, so the
// third can start even when words 7 and 8 were missed.
bool inavWord9(SatNavGALDecoderState* s, SatNavGALAlmChain* chain, const std::uint32_t* w,
               const SatNavRawFrame* f) {
    namespace W = I::Word9;
    if (isRepeat(chain, 9, f)) return false;
    // Entry 1 stays for completion below; entry 0 was reported with word 8.
    chain->entries[0] = chain->entries[2] = nullptr;
    const AlmanacIssue issue{rawU8(w, W::IODa), rawU8(w, W::WNa),
                             static_cast<std::int32_t>(P::value(w, W::t_oa))};
    SatNavGALAlm* second = chain->entries[1];
    // Word 8 was matched by IODa alone, but here week and reference time are available too, so all
    // three must agree. The test has to precede the assignments to the chain further down, which
    // would make it always true.
    if (second != nullptr && issue.IODa == chain->IODa && issue.WNa == chain->WNa &&
        issue.t_oa == chain->t_oa && followsAfter(chain, 8, kInavWord8To9Ms, f)) {
        second->M_0 = as<float>(w, W::M_0);
        second->a_f0 = as<float>(w, W::a_f0);
        second->a_f1 = as<float>(w, W::a_f1);
        second->almHealth = inavAlmanacHealth(w, W::E5b_HS, W::E1B_HS);
    }
    const unsigned svid3 = P::raw(w, W::SVID3);
    checkExpectedSvid(f, 9, 3, svid3);
    if (SatNavGALAlm* a = startAlmanac(s->inavAlm, svid3, f, kGalSourceInav, issue)) {
        takeAlmanacStart(a, w, {W::delta_SQRT_A, W::e, W::omega, W::delta_i});
        // Only the first four elements are known so far; OMEGA_0, OMEGADOT, M_0, clock and health
        // follow in word 10.
        chain->entries[2] = a;
    }
    chain->IODa = issue.IODa;
    chain->WNa = issue.WNa;
    chain->t_oa = issue.t_oa;
    setChainTime(chain, 9, f);
    return second != nullptr;
}

// Returns whether a third almanac is reported; *gstGpsStored tells the GST-GPS part.
bool inavWord10(SatNavGALDecoderState* s, SatNavGALAlmChain* chain, const std::uint32_t* w,
                const SatNavRawFrame* f, bool* gstGpsStored) {
    namespace W = I::Word10;
    *gstGpsStored = takeGstGps(&s->gstGps, w, f, kGalSourceInav, kInavGstGps);
    // The GST-GPS block is taken before this exit, so a repeated word 10 can still deliver it
    // although its almanac part is skipped.
    if (isRepeat(chain, 10, f)) return false;
    chain->entries[0] = chain->entries[1] = nullptr;
    const std::uint8_t iod = rawU8(w, W::IODa);
    // IODa is the only issue field read from this word. A different value means the third almanac
    // belongs to another issue, so the chain restarts instead of mixing them.
    if (iod == chain->IODa) {
        if (SatNavGALAlm* third = chain->entries[2];
            third != nullptr && followsAfter(chain, 9, kInavWord9To10Ms, f)) {
            third->OMEGA_0 = as<float>(w, W::OMEGA_0);
            third->OMEGADOT = as<float>(w, W::OMEGADOT);
            third->M_0 = as<float>(w, W::M_0);
            third->a_f0 = as<float>(w, W::a_f0);
            third->a_f1 = as<float>(w, W::a_f1);
            third->almHealth = inavAlmanacHealth(w, W::E5b_HS, W::E1B_HS);
        }
    } else {
        restartChain(chain, iod);
    }
    setChainTime(chain, 10, f);
    return chain->entries[2] != nullptr;
}

// Logs a word sent at an unexpected second and changes nothing else. Words 1 to 6 repeat every 30
// seconds and 7 to 10 every 60: word 2 on E1-B is due at 3, so TOW 33 passes.
void checkInavTime(const SatNavRawFrame* f, unsigned word) {
    if (word < 1 || word > 10) return;
    if (f->signalType != SIGNAL_GALILEO_E1BC && f->signalType != SIGNAL_GALILEO_E5B) return;
    const unsigned period = word <= 6 ? 30 : 60;
    const unsigned expected =
        f->signalType == SIGNAL_GALILEO_E1BC ? kInavSecond[word].e1b : kInavSecond[word].e5b;
    if (towSeconds(f) % period == expected) return;
    ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoInav,
                   "TOW %6u WNc %4u %s Sig %d INAV Word%u incorrect time", towSeconds(f),
                   static_cast<unsigned>(f->WNc), Svid_getName(f->SVID), static_cast<int>(f->signalType),
                   word);
}

}  // namespace

// Page checks come first, then the data word is routed by type: 0 to 6 into the satellite's work
// record, 7 to 10 into the signal's almanac chain. The search-and-rescue part is collected last,
// for E1-B only.
void SatNav_GALDecodeINAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending) {
    if (!kSvidGalileo.contains(frame->SVID)) return;
    const int index = kSvidGalileo.indexOf(frame->SVID);
    const bool e1b = frame->signalType == SIGNAL_GALILEO_E1BC;
    const int evenBit = frameBit(frame, P::kInavEvenOdd);
    const int oddBit = frameBit(frame, P::kInavOddEvenOdd);
    // The even half must have 0 and the odd half 1. Any other pair means the halves are swapped or
    // do not belong together, so the page is dropped before a word is assembled from them.
    if (evenBit != 0 || oddBit == 0) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoInav,
                       "TOW %6d WNc %4d %s INAV NavPage contains incorrect Even/Odd combination %d %d",
                       static_cast<int>(towSeconds(frame)), static_cast<int>(frame->WNc),
                       Svid_getName(frame->SVID), evenBit, oddBit);
        return;
    }
    const unsigned evenType = frameBit(frame, P::kInavPageType);
    const unsigned oddType = frameBit(frame, P::kInavOddPageType);
    if (evenType != oddType) {
        ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGalileoInav,
                       "TOW %6d WNc %4d %s INAV NavPage contains incorrect type combination %u %u",
                       static_cast<int>(towSeconds(frame)), static_cast<int>(frame->WNc),
                       Svid_getName(frame->SVID), evenType, oddType);
        return;
    }
    if (evenType == 1) {  // alert page
        // An alert page brings no search-and-rescue part, so the deadline moves on by one page
        // time. Parts then 4000 ms apart still meet the limit of 2500 + 2000 = 4500 ms.
        if (e1b && (frame->galSide & 1) == 0) state->sar[index].deadlineMs += kSarAlertDelayMs;
        return;
    }

    std::uint32_t w[4];
    // The data word is spread over both page halves and gathered here, so the field positions of
    // the words count from the start of w and not of navBits.
    P::inavWord(frame->navBits, w);
    const unsigned type = NavBits_get(w, 0, P::kTypeWidth);
    // Mask 1 belongs to E1-B and mask 2 to E5b; mask 0 is used by F/NAV.
    followDummyState(&state->dummyMasks[e1b ? 1 : 2], type, frame, pending);
    checkInavTime(frame, type);

    if (type <= 6) {
        const EphContext c = ephContext(state, frame, kGalSourceKindInav);
        touchWorkRecord(c, frame);
        bool fresh = false;
        switch (type) {
            case 1:
                fresh = inavWord1(c, w);
                break;
            case 2:
                fresh = inavWord2(c, w);
                break;
            case 3:
                fresh = inavWord3(c, w);
                break;
            case 4:
                fresh = inavWord4(c, w, frame);
                break;
            case 5:
                fresh = inavWord5(c, w, frame);
                break;
            case 6:
                takeUtc(&state->utc, w, frame, kGalSourceInav, kInavUtc);
                break;
            default:  // word 0: nothing beyond the time stamp
                break;
        }
        // Word 6 never sets fresh, so UTC data alone cannot trigger an ephemeris message.
        if (fresh && SatNav_GALEphComplete(kGalSourceKindInav, c.satMask, state->partMasks, c.eph))
            *pending |= kGalPendingEphemeris;
        // UTC and ionosphere values were stored above whatever the outcome here; the selection
        // only decides whether they are reported.
        if (SatNav_GALSelectDataSource(state, frame)) {
            if (type == 5) *pending |= kGalPendingIono;
            if (type == 6) *pending |= kGalPendingUtc;
        }
    } else if (type <= 10 && SatNav_GALSelectDataSource(state, frame)) {
        // All satellites on a signal share one chain, unlike the per-satellite chains of F/NAV.
        // The source selection in the condition above is what keeps words of several satellites
        // out of it.
        SatNavGALAlmChain* chain = e1b ? &state->inavChainE1B : &state->inavChainE5b;
        bool almanac = false;
        bool gstGps = false;
        switch (type) {
            case 7:
                inavWord7(state, chain, w, frame);
                break;
            case 8:
                almanac = inavWord8(state, chain, w, frame);
                break;
            case 9:
                almanac = inavWord9(state, chain, w, frame);
                break;
            default:
                almanac = inavWord10(state, chain, w, frame, &gstGps);
                break;
        }
        if (almanac) *pending |= kGalPendingAlmanac;
        if (gstGps) *pending |= kGalPendingGstGps;
    }

    if (e1b) {
        // Runs for every nominal E1-B page, dummy words included, because the field lies outside
        // the data word. The pending bit is raised each time; SatNav_GALPutSarRlm finds out
        // whether a message is complete.
        SatNav_GALCollectSar(state, frame);
        *pending |= kGalPendingSar;
    }
}

// --- search and rescue ------------------------------------------------------------

void SatNav_GALCollectSar(SatNavGALDecoderState* state, const SatNavRawFrame* frame) {
    if (!kSvidGalileo.contains(frame->SVID)) return;
    SatNavGALSarEntry& e = state->sar[kSvidGalileo.indexOf(frame->SVID)];
    std::uint32_t t = frame->TOW;
    // Lifts the time past the week end so it can be compared with a deadline set before it. A part
    // at 604799000 sets 604801500; the next page at TOW 1000 becomes 604801000 and is in time.
    if (e.deadlineMs > kSarWeekEndMs && t < kSarWeekStartMs) t += GnssTime::kMillisecondsPerWeek;
    const std::uint32_t part = NavBits_get(frame->navBits, P::kInavSarField, P::kInavSarWidth);
    const bool inTime = e.deadlineMs >= t;
    const bool longMessage = e.partCount > 0 && (e.parts[0] & kSarLongFlag) != 0;
    // A start part normally goes to slot 0 and discards what was collected. If it arrives in time
    // behind a full message it goes into the slot after it, and the count of 5 or 9 marks that
    // message as confirmed.
    std::uint8_t at = 0;
    if ((part & kSarStartBit) != 0) {
        if (inTime && !longMessage && e.partCount == kSarShortParts)
            at = kSarShortParts;
        else if (inTime && longMessage && e.partCount == kSarLongParts)
            at = kSarLongParts;
    } else {
        // A continuation must have the same long flag as the part before it; a change means parts
        // of two messages.
        const bool sameKind = e.partCount >= 1 && ((part ^ e.parts[e.partCount - 1]) & kSarLongFlag) == 0;
        const bool shortTooLong = (part & kSarLongFlag) == 0 && e.partCount >= kSarShortParts;
        // Also rejects a continuation with no start, after a full message or past the deadline.
        // Clearing the count makes the collector wait for the next start part.
        if (e.partCount < 1 || e.partCount > 7 || !sameKind || shortTooLong || !inTime) {
            e.partCount = 0;
            return;
        }
        at = e.partCount;
    }
    // The slot reaches 8 when a start follows a long message, so parts needs room for nine
    // entries.
    e.parts[at] = part;
    e.partCount = static_cast<std::uint8_t>(at + 1);
    e.towMs = t;
    e.deadlineMs = t + kSarPartTimeoutMs;
}

bool SatNav_GALPutSarRlm(SatNavGALDecoderState* state, const SatNavRawFrame* frame,
                         Kel::Nav::Message* message, std::int32_t* length) {
    *length = 0;
    if (!kSvidGalileo.contains(frame->SVID)) return false;
    const SatNavGALSarEntry& own = state->sar[kSvidGalileo.indexOf(frame->SVID)];
    // With an empty entry this may read an old flag, which does no harm: the count of 0 fails the
    // next test for either length.
    const std::uint8_t n = (own.parts[0] & kSarLongFlag) != 0 ? kSarLongParts : kSarShortParts;
    if (own.partCount != n + 1) return false;
    // A copy is required: the loop below overwrites slot 0 of the frame's own entry while other
    // satellites are still to be compared.
    std::uint32_t parts[kSarLongParts];
    std::memcpy(parts, own.parts, sizeof(std::uint32_t) * n);

    std::uint64_t mask = 0;
    for (int i = 0; i < kSvidGalileo.count(); ++i) {
        SatNavGALSarEntry& e = state->sar[i];
        // Other satellites sending the same message join the mask whether or not their next start
        // part has arrived.
        if (e.partCount != n && e.partCount != n + 1) continue;
        if (std::memcmp(e.parts, parts, sizeof(std::uint32_t) * n) != 0) continue;
        mask |= std::uint64_t{1} << i;
        if (e.partCount == n) {
            // Emptying the entry keeps the same message from being reported again when that
            // satellite's next start part comes in.
            e.partCount = 0;
        } else {
            // The extra start part already belongs to the next message, so it moves to slot 0 as
            // its first part.
            e.parts[0] = e.parts[n];
            e.partCount = 1;
        }
    }

    SatNavGALSarRlm rlm;
    // The bits are only ever set by OR below, so the record has to start at zero; this also clears
    // any padding copied into the payload.
    std::memset(&rlm, 0, sizeof rlm);
    SatNav_GALStampTime(frame, &rlm);
    rlm.SVID = frame->SVID;
    rlm.Source = kGalSourceInav;
    rlm.lengthBits = static_cast<std::uint8_t>(n * kSarDataBits);
    for (unsigned k = 0; k < n; ++k) {
        const std::uint32_t data = parts[k] & kSarDataMask;
        for (unsigned b = 0; b < kSarDataBits; ++b) {
            // Data bits are packed without gaps, highest first. The first bit of part 1 is bit 20,
            // which lands in byte 2 under mask 0x80 >> 4 = 0x08.
            const unsigned bit = k * kSarDataBits + b;
            if ((data >> (kSarDataBits - 1 - b)) & 1u)
                rlm.bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    // The mask counts satellites from bit 0 by their Galileo index; the low 32 go into the first
    // word and the rest into the second.
    rlm.satMask[0] = static_cast<std::uint32_t>(mask);
    rlm.satMask[1] = static_cast<std::uint32_t>(mask >> 32);
    message->id = Kel::Nav::MessageId::kGalSarReturnLink;
    std::memcpy(message->payload, &rlm, sizeof rlm);
    *length = static_cast<std::int32_t>(4 + sizeof rlm);
    return true;
}
