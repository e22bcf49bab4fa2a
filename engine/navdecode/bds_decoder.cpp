// BeiDou decoder (BDS SIS ICD B1I 5.2 D1 and 5.3 D2 navigation messages):
// packing of the information bits, the D1 subframe chain (subframes 1-3),
// the D2 subframe-1 page chain (pages 1-10, fields split over two pages
// joined as MSB x 2^n + LSB), almanac pages with their reference times and
// health pages (D1 subframes 4 and 5, D2 subframe 5), the expanded almanac,
// ionosphere and UTC parameters, and the message writers. Scale factors are
// those of the ICD's ephemeris, almanac, ionosphere and UTC tables.
#include "engine/navdecode/bds_decoder.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Turns one raw BeiDou subframe at a time into at most one output message, dispatching by
// satellite: geostationary ones go through the D2 path, the rest through D1. Each path packs the
// information bits, parses them and files the fields in the decoder state shared by all calls.
// Ephemerides are built in place over several calls, with per-satellite stage bits and the last
// accepted time deciding whether the next part belongs to the chain. Almanac pages depend on
// reference times and health values received earlier, so the order in which subframes arrive
// decides what is accepted.
static dbg_module_t s_dbg = {"SatNavDecoder", "BeiDouDecoder", -1};

namespace Id = Kel::Nav::MessageId;

namespace {

constexpr unsigned kWordBits = 30;
constexpr unsigned kFirstWordInfoBits = 26;
constexpr unsigned kInfoBitsPerWord = 22;
// Lies past the 300 bits of the subframe itself, in the lowest bit of the tenth 32-bit word.
constexpr unsigned kDeinterleavedFlagBit = 319;
constexpr std::uint32_t kD1SubframeStepMs = 6000;
constexpr std::uint32_t kD2PageStepMs = 3000;
constexpr std::uint8_t kLastToa = 147;         // 148 x 4,096 s lies beyond the end of a week
// The largest accepted TOA gives 147 x 4,096,000 = 602,112,000 ms, which fits 32 bits and stays
// below the 604,800,000 ms of a week.
constexpr std::uint32_t kToaUnitMs = 4096000;  // TOA, 2^12 s
constexpr std::uint32_t kToaUnitS = 4096;
constexpr unsigned kSatelliteNumbers = 37;  // almanac entries 1-37
constexpr std::uint8_t kExpandedMark = 3;   // AMEPID 11
constexpr std::uint32_t kNoAlmanac = 0xFFFFFFFFu;
// An entry with this health value has had no health page yet; SatNav_BDSTakeAlmanacPage refuses
// almanac data for it until takeHealth stores one.
constexpr std::uint16_t kNoHealth = 0xFFFF;

double p2(int n) { return std::ldexp(1.0, n); }

bool bitOf(const std::uint32_t* words, unsigned bit) {
    // Bits count from the most significant end: bit 33 is in words[1], shifted right by 30.
    return ((words[bit / 32] >> (31 - bit % 32)) & 1u) != 0;
}

// The svid must not lie below kSvidBeiDou.first, as the shift count would then be negative.
std::uint64_t bitOfSvid(std::uint8_t svid) { return std::uint64_t{1} << (svid - kSvidBeiDou.first); }

bool isExpandedSender(const SatNavBDSDecoderState& s, std::uint8_t svid) {
    return (s.expandedSenders & bitOfSvid(svid)) != 0;
}

GnssTime timeOf(const SatNavBDSTime& t) { return GnssTime(t.week, t.towMs); }
// A time counts as unset only when both fields hold all ones.
bool available(const SatNavBDSTime& t) { return t.week != 0xFFFF || t.towMs != 0xFFFFFFFFu; }

// Stage set k (1-10): the satellites whose chain has accepted stage k.
std::uint64_t& stage(SatNavBDSDecoderState* s, int k) { return s->stageSets[k - 1]; }

// One BeiDou frame's data that may be due for output.
struct Output {
    // Bit d - 1 stands for almanac entry d, the layout SatNav_BDSPutAlmanacs expects.
    std::uint64_t almanacs = 0;
    bool iono = false;
    bool utc = false;
};

// Health values of satellites first.. (D1 pages 7, 8 and 24, D2 pages 35,
// 36 and 116), taken only from the almanac source.
void takeHealth(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, unsigned first,
                const std::uint16_t* heax, unsigned count, Output* out) {
    for (unsigned i = 0; i < count; ++i) {
        const unsigned d = first + i;
        // Pages can name satellites beyond the table: an expanded page starting at 31 covers
        // 31-43, of which 38-43 are dropped here.
        if (d < 1 || d > kSatelliteNumbers) continue;
        SatNavBDSAlm& a = s->almanacs[d - 1];
        const std::uint16_t h = heax[i];
        // An entry is sent again only if its health changed and it already holds an almanac; a
        // health value alone is stored silently.
        if (h != a.Health && a.t_oa != kNoAlmanac) {
            a.TOW = frame->TOW;
            a.WNc = frame->WNc;
            out->almanacs |= std::uint64_t{1} << (d - 1);
        }
        // Stored even without an almanac, because this is what lets a later almanac page for the
        // entry through.
        a.Health = h;
    }
}

// Ionosphere (D1 subframe 1, D2 subframe 1 page 2), from a healthy satellite.
template <class Page>
void takeIono(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, const Page& p, Output* out) {
    SatNavBDSIono& io = s->iono;
    // A second copy of the same satellite's subframe is recognised by its time and ignored. A
    // later subframe is output again even if its coefficients are the same.
    if (io.TOW == frame->TOW && io.WNc == frame->WNc && io.PRN == frame->SVID) return;
    io.TOW = frame->TOW;
    io.WNc = frame->WNc;
    io.PRN = frame->SVID;
    io.reserved = 0;
    io.alpha_0 = static_cast<float>(p.ALPHA0 * p2(-30));
    io.alpha_1 = static_cast<float>(p.ALPHA1 * p2(-27));
    io.alpha_2 = static_cast<float>(p.ALPHA2 * p2(-24));
    io.alpha_3 = static_cast<float>(p.ALPHA3 * p2(-24));
    io.beta_0 = static_cast<float>(p.BETA0 * p2(11));
    io.beta_1 = static_cast<float>(p.BETA1 * p2(14));
    io.beta_2 = static_cast<float>(p.BETA2 * p2(16));
    io.beta_3 = static_cast<float>(p.BETA3 * p2(16));
    out->iono = true;
}

// UTC parameters (D1 subframe 5 page 10, D2 subframe 5 page 102).
void takeUtc(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, const BeiDouD1Page10& p, Output* out) {
    SatNavBDSUtc& u = s->utc;
    if (u.TOW == frame->TOW && u.WNc == frame->WNc && u.PRN == frame->SVID) return;
    u.TOW = frame->TOW;
    u.WNc = frame->WNc;
    u.PRN = frame->SVID;
    u.reserved = 0;
    u.A_1 = static_cast<float>(p.A1UTC * p2(-50));
    // A_0 stays in double while A_1 is narrowed to float.
    u.A_0 = p.A0UTC * p2(-30);
    u.DEL_t_LS = p.DTLS;
    u.WN_LSF = p.WNLSF;
    u.DN = p.DN;
    u.DEL_t_LSF = p.DTLSF;
    out->utc = true;
}

// Expanded almanac page (D1 pages 11-23, D2 pages 103-115; p counted from 11).
void takeExpandedAlmanac(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, unsigned p,
                         const BeiDouD1ExpandedAlmanac& page, Output* out) {
    // Pages 11-23 are read as almanacs only while the satellite's latest regular almanac page
    // carried the expanded mark.
    if (!isExpandedSender(*s, frame->SVID)) return;
    unsigned d = 0;
    // AMID picks the block of satellites: 1 gives 31-43, 2 gives 44-56, and 3 gives 57-63 for
    // pages 11-17. Page 12 with AMID 1 is thus entry 32. Entries above 37 are turned down later by
    // SatNav_BDSTakeAlmanacPage.
    if (page.AMID == 1)
        d = p + 20;
    else if (page.AMID == 2)
        d = p + 33;
    else if (page.AMID == 3 && p <= 17)
        d = p + 46;
    if (d == 0) return;
    BeiDouD1Almanac a{};
    std::memcpy(&a, &page, sizeof a);  // the same fields, AMID in place of AMEPID
    out->almanacs |= SatNav_BDSTakeAlmanacPage(s, frame, d, a);
}

// Expanded health page (D1 page 24, D2 page 116).
void takeExpandedHealth(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, const BeiDouD1Page24& page,
                        Output* out) {
    // Two conditions: the satellite must still be marked as an expanded sender, and it must be the
    // one with the newest reference among those, so that values from different senders do not
    // alternate.
    if (!isExpandedSender(*s, frame->SVID) || frame->SVID != s->expandedSourceSvid) return;
    unsigned base = 0;
    if (page.AMID == 1) base = 31;
    if (page.AMID == 2) base = 44;
    if (page.AMID == 3) base = 57;
    if (base == 0) return;
    takeHealth(s, frame, base, page.HEAX, 13, out);
}

void takeAlmanac(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, unsigned d,
                 const BeiDouD1Almanac& page, Output* out) {
    // The mark is updated before the page is judged, so even a page whose almanac is refused
    // switches the sender's expanded state.
    SatNav_BDSSetExpandedFlag(s, frame->SVID, page.AMEPID);
    out->almanacs |= SatNav_BDSTakeAlmanacPage(s, frame, d, page);
}

// Output (K): almanacs, then ionosphere, then UTC; a later one overwrites.
bool finish(const SatNavBDSDecoderState* s, const Output& out, Kel::Nav::Message* message,
            std::int32_t* length) {
    if (out.almanacs != 0) *length = SatNav_BDSPutAlmanacs(s, out.almanacs, message);
    if (out.iono) *length = SatNav_BDSPutIono(s, message);
    if (out.utc) *length = SatNav_BDSPutUtc(s, message);
    // The length may already be set by a completed ephemeris. That never meets the outputs above:
    // in D1 it comes with subframe 3, in D2 with page 10, while the ionosphere comes with page 2.
    return *length > 0;
}

// D1 subframe 1 (C1).
void takeD1Subframe1(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, const BeiDouD1Subframe1& f,
                     Output* out) {
    if (!kSvidBeiDou.contains(frame->SVID)) return;
    const std::uint64_t b = bitOfSvid(frame->SVID);
    SatNavBDSEph& r = s->ephemerides[kSvidBeiDou.indexOf(frame->SVID)];
    // Only a new clock reference time or week starts a chain. A repeat of the stored values leaves
    // the record and the stage bits alone, so a completed ephemeris is not sent again with each
    // repetition.
    if (f.TOC * 8u != r.t_oc || f.WN != r.WN) {
        stage(s, 1) |= b;
        // Later stages are cleared so that a chain begun with the previous data set cannot go on
        // with this one.
        stage(s, 2) &= ~b;
        stage(s, 3) &= ~b;
        // This time links the chain: subframe 2 is accepted only if it comes exactly one subframe
        // step later.
        r.TOW = frame->TOW;
        r.WNc = frame->WNc;
        r.PRN = frame->SVID;
        r.WN = f.WN;
        r.URA = f.URAI;
        r.SatH1 = f.SATH1;
        r.IODC = f.AODC;
        r.IODE = f.AODE;
        // The group delays are in units of 0.1 ns, so a raw 23 becomes 2.3e-9 s.
        r.T_GD1 = static_cast<float>(f.TGD1 * 0.1e-9);
        r.T_GD2 = static_cast<float>(f.TGD2 * 0.1e-9);
        r.t_oc = f.TOC * 8u;
        r.a_f2 = static_cast<float>(f.A2 * p2(-66));
        r.a_f1 = static_cast<float>(f.A1 * p2(-50));
        r.a_f0 = static_cast<float>(f.A0 * p2(-33));
    }
    // Checked after the block above, so a health bit just stored from this subframe already
    // counts.
    if (SatNav_BDSIsHealthy(s, frame->SVID)) takeIono(s, frame, f, out);
}

// D1 subframes 2 and 3 (C2, C3); true when subframe 3 completed the ephemeris.
bool takeD1Subframe23(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, const BeiDouD1Message& m) {
    if (!kSvidBeiDou.contains(frame->SVID)) return false;
    const std::uint64_t b = bitOfSvid(frame->SVID);
    SatNavBDSEph& r = s->ephemerides[kSvidBeiDou.indexOf(frame->SVID)];
    const int k = m.header.kind == BEIDOUD1_SUBFRAME2 ? 2 : 3;
    // The previous subframe must have been accepted and be exactly 6,000 ms old: after subframe 1
    // at 345,600,000 ms only a subframe 2 at 345,606,000 ms continues. This keeps parts of
    // different data sets apart.
    if ((stage(s, k - 1) & b) == 0 || r.TOW + kD1SubframeStepMs != frame->TOW) return false;
    // The bit moves on rather than being copied, so a repeated subframe k finds no predecessor and
    // is ignored.
    stage(s, k - 1) &= ~b;
    stage(s, k) |= b;
    r.TOW = frame->TOW;
    r.WNc = frame->WNc;
    r.PRN = frame->SVID;
    if (k == 2) {
        const BeiDouD1Subframe2& f = m.subframe2;
        r.DEL_N = static_cast<float>(f.DN * p2(-43));
        r.C_uc = static_cast<float>(f.CUC * p2(-31));
        // Angles keep the message's unit of semicircles; no factor of pi is applied.
        r.M_0 = f.M0 * p2(-31);
        r.e = f.E * p2(-33);
        r.C_us = static_cast<float>(f.CUS * p2(-31));
        r.C_rc = static_cast<float>(f.CRC * p2(-6));
        r.C_rs = static_cast<float>(f.CRS * p2(-6));
        r.SQRT_A = f.SQRTA * p2(-19);
        // t_oe arrives in two parts in units of 8 s: the upper two bits land at bits 18-19, the
        // lower fifteen at bits 3-17, and each mask keeps the other part. For 345,600 s the MSB is
        // 1 (262,144) and the LSB 10,432 (83,456). Until subframe 3 replaces the lower part, t_oe
        // is a mixture.
        r.t_oe = (r.t_oe & 0x3FFF8u) | (static_cast<std::uint32_t>(f.TOE_MSB) << 18);
        return false;
    }
    const BeiDouD1Subframe3& f = m.subframe3;
    r.t_oe = (r.t_oe & 0xC0000u) | (static_cast<std::uint32_t>(f.TOE_LSB) << 3);
    r.i_0 = f.I0 * p2(-31);
    r.C_ic = static_cast<float>(f.CIC * p2(-31));
    r.OMEGADOT = static_cast<float>(f.OMEGADOT * p2(-43));
    r.C_is = static_cast<float>(f.CIS * p2(-31));
    r.IDOT = static_cast<float>(f.IDOT * p2(-43));
    r.OMEGA_0 = f.OMEGA0 * p2(-31);
    r.omega = f.OMEGA * p2(-31);
    // Has to come last, as the week calculation needs the complete t_oe.
    SatNav_BDSSetWeeks(&r, f.SOW);
    return true;
}

// MSB x 2^n + LSB of a field split over two D2 pages.
std::int64_t joined(std::int64_t msb, std::uint32_t lsb, int n) { return msb * (std::int64_t{1} << n) + lsb; }

}  // namespace

// Keeps the information bits and drops parity: 26 from the first word and 22 from each of the
// other nine, 224 bits or 28 bytes without gaps, the first bit being the top bit of out[0].
void SatNav_BDSPackSubframe(const SatNavRawFrame* frame, std::uint8_t out[kBDSPackedBytes]) {
    std::memset(out, 0, kBDSPackedBytes);
    const std::uint32_t* w = frame->navBits;
    const bool deinterleaved = bitOf(w, kDeinterleavedFlagBit);
    // Only ever sets bits, hence the clearing of the buffer beforehand.
    auto put = [out](unsigned infoBit) {
        out[infoBit / 8] |= static_cast<std::uint8_t>(0x80u >> (infoBit % 8));
    };
    // The first word is copied in place whatever the flag says; interleaving matters only for
    // words 2-10.
    for (unsigned i = 0; i < kFirstWordInfoBits; ++i)
        if (bitOf(w, i)) put(i);
    for (unsigned k = 0; k < 9; ++k) {
        const unsigned word = kWordBits * (k + 1);
        for (unsigned r = 0; r < kInfoBitsPerWord; ++r) {
            unsigned bit = word + r;
            // An interleaved word alternates the bits of two 15-bit code blocks, each with 11
            // information bits. The first block sits at even offsets 0-20, the second at odd
            // offsets 1-21: r = 10 reads offset 20, r = 11 offset 1, r = 12 offset 3.
            if (!deinterleaved) bit = r <= 10 ? word + 2 * r : word + 2 * (r - 11) + 1;
            if (bitOf(w, bit)) put(kFirstWordInfoBits + kInfoBitsPerWord * k + r);
        }
    }
}

// Restores the full BeiDou week from its low eight bits by taking the candidate nearest the frame.
// 1228 is the 1356-week offset between GPS and BeiDou less 128, which turns the truncating
// division into rounding. GPS week 2200 with almanac week 76 gives 896 / 256 = 3, so 768 + 76 =
// 844. The division truncates as intended while the numerator is not negative, which holds from
// GPS week 1483 on.
std::int32_t SatNav_BDSWeekOfAlmanacWeek(std::uint16_t frameGpsWeek, std::uint8_t almanacWeek) {
    const std::int32_t a = almanacWeek;
    return (static_cast<std::int32_t>(frameGpsWeek) - a - 1228) / 256 * 256 + a;
}

void SatNav_BDSTakeAlmanacReference(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, std::uint8_t wna,
                                    std::uint8_t toa) {
    if (toa > kLastToa || !kSvidBeiDou.contains(frame->SVID)) return;
    const SatNavBDSTime t{static_cast<std::uint16_t>(SatNav_BDSWeekOfAlmanacWeek(frame->WNc, wna)),
                          toa * kToaUnitMs};
    SatNavBDSTime& own = s->almanacRefTimes[kSvidBeiDou.indexOf(frame->SVID)];
    // Each satellite keeps its own newest reference, since its almanac pages carry a TOA but no
    // week.
    if (!available(own) || timeOf(t) > timeOf(own)) own = t;
    // The satellite with the newest reference becomes the single source of health values. The
    // strict comparison leaves the current source in place when another satellite sends an equal
    // reference.
    if (!available(s->almanacSourceTime) || timeOf(t) > timeOf(s->almanacSourceTime)) {
        s->almanacSourceSvid = frame->SVID;
        s->almanacSourceTime = t;
    }
    if (isExpandedSender(*s, frame->SVID) &&
        (!available(s->expandedSourceTime) || timeOf(t) > timeOf(s->expandedSourceTime))) {
        s->expandedSourceSvid = frame->SVID;
        s->expandedSourceTime = t;
    }
}

std::uint64_t SatNav_BDSTakeAlmanacPage(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, unsigned d,
                                        const BeiDouD1Almanac& page) {
    if (page.SQRTA == 0 || page.TOA > kLastToa || !kSvidBeiDou.contains(frame->SVID)) return 0;
    const SatNavBDSTime& ref = s->almanacRefTimes[kSvidBeiDou.indexOf(frame->SVID)];
    // The page must match the TOA of its sender's reference, which then supplies the week. Almanac
    // pages that arrive before the sender's reference page are therefore refused.
    if (!available(ref) || page.TOA * kToaUnitMs != ref.towMs) return 0;
    if (d < 1 || d > kSatelliteNumbers) return 0;
    SatNavBDSAlm& a = s->almanacs[d - 1];
    // An almanac already held is replaced only by a strictly newer one, so the same almanac from
    // other satellites causes no output. The held week is rebuilt from its stored eight bits.
    if (a.t_oa != kNoAlmanac) {
        const GnssTime held(static_cast<std::uint16_t>(SatNav_BDSWeekOfAlmanacWeek(frame->WNc, a.WN_a)),
                            a.t_oa * 1000u);
        if (!(timeOf(ref) > held)) return 0;
    }
    // The last check before any write: a refused page leaves the entry untouched.
    if (a.Health == kNoHealth) return 0;
    a.TOW = frame->TOW;
    a.WNc = frame->WNc;
    a.PRN = static_cast<std::uint8_t>(kSvidBeiDou.first - 1 + d);
    // Eight bits are enough, because the comparison above restores the full week from the frame's
    // week.
    a.WN_a = static_cast<std::uint8_t>(ref.week & 0xFF);
    a.t_oa = page.TOA * kToaUnitS;
    a.SQRT_A = static_cast<float>(page.SQRTA * p2(-11));
    a.e = static_cast<float>(page.E * p2(-21));
    a.omega = static_cast<float>(page.OMEGA * p2(-23));
    a.M_0 = static_cast<float>(page.M0 * p2(-23));
    a.OMEGA_0 = static_cast<float>(page.OMEGA0 * p2(-23));
    a.OMEGADOT = static_cast<float>(page.OMEGADOT * p2(-38));
    a.delta_i = static_cast<float>(page.DELTAI * p2(-19));
    a.a_f0 = static_cast<float>(page.A0 * p2(-20));
    a.a_f1 = static_cast<float>(page.A1 * p2(-38));
    return std::uint64_t{1} << (d - 1);
}

// The mark follows the latest page: any other AMEPID clears it again.
void SatNav_BDSSetExpandedFlag(SatNavBDSDecoderState* s, std::uint8_t svid, std::uint8_t amepid) {
    if (!kSvidBeiDou.contains(svid)) return;
    if (amepid == kExpandedMark)
        s->expandedSenders |= bitOfSvid(svid);
    else
        s->expandedSenders &= ~bitOfSvid(svid);
}

// Collects the ten-page D2 ephemeris, returning true only when page 10 closes an unbroken chain.
// The caller must then set the weeks before writing it out.
bool SatNav_BDSTakeD2Subframe1(SatNavBDSDecoderState* s, const SatNavRawFrame* frame,
                               const BeiDouD2Subframe1& f) {
    if (!kSvidBeiDou.contains(frame->SVID)) return false;
    const unsigned n = f.PNUM1;
    if (n < 1 || n > 10) return false;
    const std::uint64_t b = bitOfSvid(frame->SVID);
    const std::size_t i = kSvidBeiDou.indexOf(frame->SVID);
    SatNavBDSEph& r = s->ephemerides[i];
    SatNavBDSD2Split& h = s->d2Split[i];
    if (n == 1) {
        const BeiDouD2Sf1Page1& p = f.PAGE1;
        // As in D1, unchanged clock time and week do not restart the chain.
        if (p.TOC * 8u == r.t_oc && p.WN == r.WN) return false;
        stage(s, 1) |= b;
        for (int k = 2; k <= 10; ++k) stage(s, k) &= ~b;
        r.TOW = frame->TOW;
        r.WNc = frame->WNc;
        r.PRN = frame->SVID;
        r.SatH1 = p.SATH1;
        r.IODC = p.AODC;
        r.URA = p.URAI;
        r.WN = p.WN;
        r.t_oc = p.TOC * 8u;
        r.T_GD1 = static_cast<float>(p.TGD1 * 0.1e-9);
        r.T_GD2 = static_cast<float>(p.TGD2 * 0.1e-9);
        return false;
    }
    // Each page needs its predecessor from the same satellite exactly 3,000 ms earlier. This also
    // guarantees that an MSB kept in h belongs with the LSB of the page that follows.
    if ((stage(s, n - 1) & b) == 0 || r.TOW + kD2PageStepMs != frame->TOW) return false;
    stage(s, n - 1) &= ~b;
    stage(s, n) |= b;
    r.TOW = frame->TOW;
    r.WNc = frame->WNc;
    r.PRN = frame->SVID;
    switch (n) {
        case 3:
            r.a_f0 = static_cast<float>(f.PAGE3.A0 * p2(-33));
            h.a1 = f.PAGE3.A1_MSB;
            break;
        case 4:
            // The MSB carries the sign and the LSB is added as a positive number: MSB -1 with LSB
            // 262,143 gives -262,144 + 262,143 = -1.
            r.a_f1 = static_cast<float>(joined(h.a1, f.PAGE4.A1_LSB, 18) * p2(-50));
            r.a_f2 = static_cast<float>(f.PAGE4.A2 * p2(-66));
            r.IODE = f.PAGE4.AODE;
            r.DEL_N = static_cast<float>(f.PAGE4.DN * p2(-43));
            h.cuc = f.PAGE4.CUC_MSB;
            break;
        case 5:
            r.C_uc = static_cast<float>(joined(h.cuc, f.PAGE5.CUC_LSB, 4) * p2(-31));
            r.M_0 = f.PAGE5.M0 * p2(-31);
            r.C_us = static_cast<float>(f.PAGE5.CUS * p2(-31));
            h.e = f.PAGE5.E_MSB;
            break;
        case 6:
            // Eccentricity has no sign, so its parts are joined by bits: an upper part of 1 with a
            // zero lower part is 2^22 x 2^-33 = 2^-11, about 0.000488.
            r.e = static_cast<double>((static_cast<std::uint64_t>(h.e) << 22) | f.PAGE6.E_LSB) * p2(-33);
            r.SQRT_A = f.PAGE6.SQRTA * p2(-19);
            h.cic = f.PAGE6.CIC_MSB;
            break;
        case 7:
            r.C_ic = static_cast<float>(joined(h.cic, f.PAGE7.CIC_LSB, 8) * p2(-31));
            r.C_is = static_cast<float>(f.PAGE7.CIS * p2(-31));
            // Unlike in D1, t_oe comes whole in one page, in units of 8 s.
            r.t_oe = f.PAGE7.TOE * 8u;
            h.i0 = f.PAGE7.I0_MSB;
            break;
        case 8:
            r.i_0 = static_cast<double>(joined(h.i0, f.PAGE8.I0_LSB, 11)) * p2(-31);
            r.C_rc = static_cast<float>(f.PAGE8.CRC * p2(-6));
            r.C_rs = static_cast<float>(f.PAGE8.CRS * p2(-6));
            h.omegaDot = f.PAGE8.OMEGADOT_MSB;
            break;
        case 9:
            r.OMEGADOT = static_cast<float>(joined(h.omegaDot, f.PAGE9.OMEGADOT_LSB, 5) * p2(-43));
            r.OMEGA_0 = f.PAGE9.OMEGA0 * p2(-31);
            h.omega = f.PAGE9.OMEGA_MSB;
            break;
        case 10:
            r.omega = static_cast<double>(joined(h.omega, f.PAGE10.OMEGA_LSB, 5)) * p2(-31);
            r.IDOT = static_cast<float>(f.PAGE10.IDOT * p2(-43));
            return true;
        // Page 2 still had to advance the stage above, or page 3 would find no predecessor.
        default:  // page 2 carries the ionosphere only
            break;
    }
    return false;
}

void SatNav_BDSSetWeeks(SatNavBDSEph* eph, std::uint32_t sow) {
    // Without a week from the frame, the current week is derived from the broadcast BeiDou week.
    // Both t_oe and t_oc must be final before this call.
    if (eph->WNc == 0xFFFF) eph->WNc = static_cast<std::uint16_t>(eph->WN + GnssTime::kBeiDouWeekOffset);
    SatNav_WeeksOfToeToc(sow, eph->t_oe, eph->t_oc, eph->WNc, &eph->WNt_oe, &eph->WNt_oc);
}

// Rests on the SatH1 last stored from subframe 1, so it judges the sending satellite by its own
// ephemeris and not by the almanac health values.
bool SatNav_BDSIsHealthy(const SatNavBDSDecoderState* s, std::uint8_t svid) {
    return kSvidBeiDou.contains(svid) && s->ephemerides[kSvidBeiDou.indexOf(svid)].SatH1 == 0;
}

// The record follows a four-byte head whose first byte is the record count. The returned length is
// four bytes more than the payload used, as in the other writers.
std::int32_t SatNav_BDSPutEph(const SatNavBDSEph* eph, Kel::Nav::Message* message) {
    message->payload[0] = 1;
    std::memcpy(message->payload + 4, eph, sizeof *eph);
    message->id = Id::kBdsEphemeris;
    return static_cast<std::int32_t>(8 + sizeof *eph);
}

// Packs the selected entries without gaps in ascending order: bits 0 and 2 yield entries 1 and 3
// and a count of 2. The payload must have room for up to 37 records.
std::int32_t SatNav_BDSPutAlmanacs(const SatNavBDSDecoderState* s, std::uint64_t satellites,
                                   Kel::Nav::Message* message) {
    unsigned n = 0;
    for (unsigned d = 1; d <= kSatelliteNumbers; ++d) {
        if ((satellites & (std::uint64_t{1} << (d - 1))) == 0) continue;
        std::memcpy(message->payload + 4 + n * sizeof(SatNavBDSAlm), &s->almanacs[d - 1],
                    sizeof(SatNavBDSAlm));
        ++n;
    }
    message->payload[0] = static_cast<std::uint8_t>(n);
    message->id = Id::kBdsAlmanac;
    return static_cast<std::int32_t>(8 + sizeof(SatNavBDSAlm) * n);
}

std::int32_t SatNav_BDSPutIono(const SatNavBDSDecoderState* s, Kel::Nav::Message* message) {
    std::memcpy(message->payload, &s->iono, sizeof s->iono);
    message->id = Id::kBdsIonosphere;
    return static_cast<std::int32_t>(4 + sizeof s->iono);
}

std::int32_t SatNav_BDSPutUtc(const SatNavBDSDecoderState* s, Kel::Nav::Message* message) {
    std::memcpy(message->payload, &s->utc, sizeof s->utc);
    message->id = Id::kBdsUtc;
    return static_cast<std::int32_t>(4 + sizeof s->utc);
}

bool decodeD1(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, Kel::Nav::Message* message,
              std::int32_t* length) {
    std::uint8_t bits[kBDSPackedBytes];
    SatNav_BDSPackSubframe(frame, bits);
    BeiDouD1Message m;
    const std::int32_t result = BeiDouD1_decode(nullptr, bits, kBDSPackedBytes, &m);
    if (result < 0) {
        // An invalid message is dropped without a trace line; other parser errors are logged
        // first.
        if (result != BEIDOUD1_ERR_INVALID_MESSAGE)
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "BeiDouD1_decode returned %d: %s", static_cast<int>(result),
                      BeiDouD1_getErrorName(result));
        return false;
    }
    Output out;
    // Taken from earlier subframes and used for subframes 4 and 5 only; subframe 1 makes its own
    // check once its health bit is stored.
    const bool healthy = SatNav_BDSIsHealthy(s, frame->SVID);
    switch (m.header.kind) {
        case BEIDOUD1_SUBFRAME1:
            takeD1Subframe1(s, frame, m.subframe1, &out);
            break;
        case BEIDOUD1_SUBFRAME2:
        case BEIDOUD1_SUBFRAME3:
            if (takeD1Subframe23(s, frame, m))
                *length = SatNav_BDSPutEph(&s->ephemerides[kSvidBeiDou.indexOf(frame->SVID)], message);
            break;
        case BEIDOUD1_SUBFRAME4:
            if (healthy && m.subframe4.PNUM >= 1 && m.subframe4.PNUM <= 24)
                takeAlmanac(s, frame, m.subframe4.PNUM, m.subframe4.ALMANAC, &out);
            break;
        case BEIDOUD1_SUBFRAME5: {
            if (!healthy) break;
            const BeiDouD1Subframe5& f = m.subframe5;
            const unsigned pnum = f.PNUM;
            const bool fromSource = frame->SVID == s->almanacSourceSvid;
            if (pnum >= 1 && pnum <= 6) {
                // Pages 1-6 continue the numbering of subframe 4, giving entries 25-30.
                takeAlmanac(s, frame, pnum + 24, f.ALMANAC, &out);
            } else if (pnum == 7) {
                if (fromSource) takeHealth(s, frame, 1, f.PAGE7.HEAX, 19, &out);
            } else if (pnum == 8) {
                // The reference goes first because it can make this satellite the source. The
                // source is then compared afresh instead of using fromSource, so the health values
                // of the same page are not lost.
                SatNav_BDSTakeAlmanacReference(s, frame, f.PAGE8.WNA, f.PAGE8.TOA);
                if (frame->SVID == s->almanacSourceSvid) takeHealth(s, frame, 20, f.PAGE8.HEAX, 11, &out);
            } else if (pnum == 10) {
                takeUtc(s, frame, f.PAGE10, &out);
            } else if (pnum >= 11 && pnum <= 23) {
                takeExpandedAlmanac(s, frame, pnum, f.EXPANDEDALMANAC, &out);
            } else if (pnum == 24) {
                takeExpandedHealth(s, frame, f.PAGE24, &out);
            }
            break;
        }
        default:
            KEL_TRACE_ERROR(s_dbg, "Unsupported message: %s (%d)", BeiDouD1_getMessageName(m.header.kind),
                            static_cast<int>(m.header.kind));
            break;
    }
    return finish(s, out, message, length);
}

bool decodeD2(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, Kel::Nav::Message* message,
              std::int32_t* length) {
    std::uint8_t bits[kBDSPackedBytes];
    SatNav_BDSPackSubframe(frame, bits);
    BeiDouD2Message m;
    const std::int32_t result = BeiDouD2_decode(nullptr, bits, kBDSPackedBytes, &m);
    if (result < 0) {
        if (result != BEIDOUD2_ERR_INVALID_MESSAGE)
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "BeiDouD2_decode returned %d: %s", static_cast<int>(result),
                      BeiDouD2_getErrorName(result));
        return false;
    }
    Output out;
    switch (m.header.kind) {
        case BEIDOUD2_SUBFRAME1: {
            const BeiDouD2Subframe1& f = m.subframe1;
            if (SatNav_BDSTakeD2Subframe1(s, frame, f)) {
                SatNavBDSEph& r = s->ephemerides[kSvidBeiDou.indexOf(frame->SVID)];
                // The D2 chain leaves the weeks open, while the D1 chain sets them itself, so they
                // are filled in here before the record is copied.
                SatNav_BDSSetWeeks(&r, f.SOW);
                *length = SatNav_BDSPutEph(&r, message);
            }
            // The ionosphere does not depend on the chain: page 2 is used even when the ephemeris
            // chain did not accept it.
            if (f.PNUM1 == 2 && SatNav_BDSIsHealthy(s, frame->SVID)) takeIono(s, frame, f.PAGE2, &out);
            break;
        }
        case BEIDOUD2_SUBFRAME5: {
            if (!SatNav_BDSIsHealthy(s, frame->SVID)) break;
            const BeiDouD2Subframe5& f = m.subframe5;
            const unsigned pnum = f.PNUM;
            if (pnum == 35) {
                if (frame->SVID == s->almanacSourceSvid) takeHealth(s, frame, 1, f.PAGE35.HEAX, 19, &out);
            } else if (pnum == 36) {
                SatNav_BDSTakeAlmanacReference(s, frame, f.PAGE36.WNA, f.PAGE36.TOA);
                if (frame->SVID == s->almanacSourceSvid) takeHealth(s, frame, 20, f.PAGE36.HEAX, 11, &out);
            } else if (pnum >= 37 && pnum <= 60) {
                // D2 page numbers are mapped to the D1 entries: 37-60 become 1-24 here, 95-100
                // become 25-30 below, and 103-115 become the expanded pages 11-23.
                takeAlmanac(s, frame, pnum - 36, f.ALMANAC, &out);
            } else if (pnum >= 95 && pnum <= 100) {
                takeAlmanac(s, frame, pnum - 70, f.ALMANAC, &out);
            } else if (pnum == 102) {
                takeUtc(s, frame, f.PAGE102, &out);
            } else if (pnum >= 103 && pnum <= 115) {
                takeExpandedAlmanac(s, frame, pnum - 92, f.EXPANDEDALMANAC, &out);
            } else if (pnum == 116) {
                takeExpandedHealth(s, frame, f.PAGE116, &out);
            }
            break;
        }
        case BEIDOUD2_SUBFRAME2:
        case BEIDOUD2_SUBFRAME3:
        case BEIDOUD2_SUBFRAME4:
            break;  // integrity, differential corrections and reserved data are not used
        default:
            KEL_TRACE_ERROR(s_dbg, "Unsupported message: %s (%d)", BeiDouD2_getMessageName(m.header.kind),
                            static_cast<int>(m.header.kind));
            break;
    }
    return finish(s, out, message, length);
}

bool SatNav_BDSDecode(SatNavBDSDecoderState* s, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length) {
    // Set before any check, so a call that returns false early leaves an empty message and zero
    // length. Both message and length must therefore point to valid objects, while s and frame may
    // be null.
    message->id = 1;
    message->payload[0] = 0;
    *length = 0;
    if (s == nullptr || frame == nullptr) return false;
    // Has to precede the general range test, which geostationary satellites also pass; their D2
    // subframes would otherwise be parsed as D1.
    if (Svid_isBeiDouGeo(frame->SVID)) return decodeD2(s, frame, message, length);
    if (kSvidBeiDou.contains(frame->SVID)) return decodeD1(s, frame, message, length);
    return false;
}
