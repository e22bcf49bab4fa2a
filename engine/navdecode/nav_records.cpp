// Initial values of the navigation records and frame-decoder states, and the
// small record helpers the navigation store uses: GPS kinds by signal mask,
// Galileo sources by signal mask, the GLONASS frame time of a stored
// ephemeris and the GLONASS almanac in GPS form (GLONASS ICD 5.1 A.3.1.3).
#include <cmath>
#include <cstring>

#include "engine/navdecode/nav_store.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

namespace {
constexpr double kGloNominalPeriod = 43200.0;  // s, draconic period
}  // namespace

// Sets only the fields where zero would look like received data; the rest is left to the caller,
// which zero-fills the state first. Received health has six bits, so 0xFC cannot come from a
// subframe.
SatNavGPSLnavEph* SatNav_GPSInitLnavRecord(SatNavGPSLnavEph* rec) {
    rec->IODC = 0xFFFF;
    rec->health = 0xFC;
    return rec;
}

// t_oa = -1 makes the first received page count as new, and PRN = 0 marks the record as not yet
// emitted. The LNAV decoder relies on both.
SatNavGPSAlm* SatNav_GPSInitAlmanacRecord(SatNavGPSAlm* rec) {
    rec->t_oa = -1;
    rec->PRN = 0;
    rec->health8 = 0xFC;
    rec->health6 = 0xBC;
    return rec;
}

// Zero would be a valid group delay or correction, so absence needs its own value.
SatNavGPSCnavEph* SatNav_GPSInitCnavRecord(SatNavGPSCnavEph* rec) {
    rec->T_gd = UNKNOWN_VALUE_F;
    rec->ISC_L1CA = UNKNOWN_VALUE_F;
    rec->ISC_L2C = UNKNOWN_VALUE_F;
    rec->ISC_L5I5 = UNKNOWN_VALUE_F;
    rec->ISC_L5Q5 = UNKNOWN_VALUE_F;
    return rec;
}

SatNavGPSLnavEph* SatNav_QZSInitLnavRecord(SatNavGPSLnavEph* rec) { return SatNav_GPSInitLnavRecord(rec); }

SatNavGPSAlm* SatNav_QZSInitAlmanacRecord(SatNavGPSAlm* rec) { return SatNav_GPSInitAlmanacRecord(rec); }

std::uint8_t SatNav_GPSGetEphKindMask(std::uint32_t signalMask) {
    // A mask of all ones also has the L5 bit set, so it is tested separately and gets the same
    // result as a mask without L5.
    if (signalMask == 0xFFFFFFFFu || (signalMask & (1u << SIGNAL_GPS_L5)) == 0) return 0xA0;
    return 0x80;
}

// A partial reset (full = false) invalidates the issue and accuracy but keeps health, group delays
// and spare bits. IODnav has 10 bits, so 1024 matches no received issue.
void SatNav_GALResetEph(int sourceKind, SatNavGALEph* eph, bool full) {
    eph->IODnav = 1024;
    eph->Source = sourceKind == 1 ? kGalSourceInav : kGalSourceFnav;
    eph->SISA_L1E5a = 255;
    eph->SISA_L1E5b = 255;
    eph->SISA_L1AE6A = 255;
    if (!full) return;
    eph->health = 0xF000;
    eph->healthPRS = 0;
    eph->BGD_L1E5a = UNKNOWN_VALUE_F;
    eph->BGD_L1E5b = UNKNOWN_VALUE_F;
    eph->BGD_L1AE6A = UNKNOWN_VALUE_F;
    eph->inavSpareBits = 255;
}

void SatNav_GALInitAlm(SatNavGALAlm* alm) {
    alm->almSVID = 255;
    alm->IODa = 255;
    alm->almHealth = 0;
    alm->Source = 0;
}

// The bits named e5a and e5b take precedence and add up to 1, 2 or 3; bits 22 and 17 count only
// when both are clear. Bits 17 and 20 together therefore give 1, and a mask with none of the four
// gives 0.
std::uint8_t SatNav_GALSourceFromPreference(std::uint32_t signalMask) {
    const bool e5a = (signalMask & (1u << 20)) != 0;
    const bool e5b = (signalMask & (1u << 21)) != 0;
    if (e5a || e5b) return static_cast<std::uint8_t>((e5a ? 1 : 0) + (e5b ? 2 : 0));
    if ((signalMask & (1u << 22)) != 0) return 3;
    if ((signalMask & (1u << 17)) != 0) return 2;
    return 0;
}

void SatNav_GLOInitEph(SatNavGLOEph* eph) {
    eph->TOW = 0xFFFFFFFFu;
    eph->freqNr = 255;
    eph->B = 4;
    eph->tb = 0xFFFF;
}

void SatNav_GLOInitAlm(SatNavGLOAlm* alm) {
    alm->SVID = 255;
    alm->freqNr = 255;
    alm->N = -1;
}

std::uint16_t SatNav_GLOEphFrameTime(const SatNavGLOEph* eph) {
    // GLONASS ephemeris epochs fall on quarter hours of UTC, so the remainder of t_oe in GPS time
    // is the leap second offset: 18 for a t_oe of 918 s.
    const std::int64_t offset = eph->t_oe % 900;
    const std::int64_t c = (static_cast<std::int64_t>(eph->TOW / 1000) - offset + 10792) / 30;
    // c counts 30 s frames; the day has 2880 and the hour 120. The hour goes to bit 7 upwards, the
    // minute to bits 1-6 and the half minute to bit 0. For TOW 0 and offset 0, c = 359, which
    // gives 2 x 128 + 59 x 2 + 1 = 375, or 02:59:30.
    return static_cast<std::uint16_t>(((c % 2880) / 120) * 128 + ((c % 120) / 2) * 2 + (c % 2));
}

void SatNav_GLOAlmToGPSAlm(const SatNavGLOAlm* g, SatNavGPSAlm* out) {
    std::memset(out, 0, sizeof *out);
    out->TOW = g->TOW;
    out->WNc = g->WNc;
    out->PRN = g->SVID;
    out->reserved = 0;
    out->config = 0;
    out->t_oa = 0;
    out->a_f1 = 0.0f;
    out->e = g->epsilon;
    out->omega = g->omega;
    out->a_f0 = g->tau;
    out->WN_a = g->WN_a;
    out->health8 = g->C;
    out->health6 = g->C;
    // GLONASS counts inclination from 63 degrees, which is 0.35 semicircles, and the GPS form from
    // 0.30, so the difference is added.
    out->delta_i = static_cast<float>(g->Delta_i + 0.05);

    // Mean motion follows from the period, and Kepler's third law then gives the semi-major axis.
    // With Delta_T = -2656 s the period is 40544 s and the axis about 25,510 km.
    const double n = 2.0 * kPi / (kGloNominalPeriod + g->Delta_T);
    const double a = std::cbrt(kGmGps / (n * n));
    out->SQRT_A = static_cast<float>(std::sqrt(a));

    const int k = kSvidGlonassSlots.indexOf(g->SVID) % 5;
    // Recovers the leap seconds from the place of the almanac strings in the 30 s frame, where
    // five satellites follow each other at 4 s steps. The remainder is moved into the range 13 to
    // 42: 18 stays 18, 5 becomes 35. As k is at most 4, the sum does not go negative.
    const std::int64_t r = (static_cast<std::int64_t>(g->TOW / 1000) + 16 - 4 * k) % 30;
    const std::int64_t leap = r > 12 ? r : r + 30;
    const float tn = static_cast<float>(leap - GnssTime::kGlonassMoscowOffsetSeconds) + g->t_ln;

    int year = 0;
    int doy = 0;
    CT_weekTowToYearDoy(g->WNc, g->TOW / 1000, &year, &doy);
    static const int kDayOffsets[4] = {0, 366, 731, 1096};
    // Day within the four-year cycle that starts with a leap year: doy 32 in the year after the
    // leap year gives 32 + 366 = 398.
    const int day4 = doy + kDayOffsets[((year % 4) + 4) % 4];
    // The almanac day counted from the start of the GPS week; it may be negative. On day 3 of the
    // week, with N = 400 and day4 = 402, d is 1.
    const std::int64_t d = static_cast<std::int64_t>(g->TOW / 86400000u) + g->N - day4;

    // Turns the node's longitude at its crossing time into the GPS form, referred to the start of
    // the week, in semicircles. This fits the t_oa of 0 set above.
    double omega0 = (86400.0 * static_cast<double>(d) + tn) * kEarthRotationRateGps / kPi + g->lambda;
    if (omega0 < 0.0) omega0 += 2.0;
    omega0 = std::fmod(omega0, 2.0);
    out->OMEGA_0 = static_cast<float>(omega0);

    // Drift of the node caused by the Earth's oblateness. The divisor 15552000 is 180 x 86400 and
    // converts degrees per day to semicircles per second; adding 0.3 restores the full
    // inclination.
    out->OMEGADOT = static_cast<float>(-10.0 * std::pow(kWgs84A / a, 3.5) / 15552000.0 *
                                       std::cos((out->delta_i + 0.3) * kPi));
    // Carries the mean anomaly back from the node crossing to the start of the week. Whole orbits
    // drop out: 2d orbits last 2d x (43200 + Delta_T) s, so of the d days only 2d x Delta_T
    // remains.
    double m0 = (tn - 2.0 * static_cast<double>(d) * g->Delta_T) * (-n / kPi) - g->omega;
    if (m0 < -2.0) m0 += 2.0;
    out->M_0 = static_cast<float>(m0);
}

void SatNav_BDSInitEphRecord(SatNavBDSEph* eph) {
    eph->SatH1 = 1;
    eph->IODC = 255;
}

void SatNav_BDSInitAlmanacRecord(SatNavBDSAlm* alm) {
    alm->t_oa = 0xFFFFFFFFu;
    alm->Health = 0xFFFF;
}

static void SatNav_InitGPSState(GPSDecoderState* s) {
    // The zero fill must come first, or it would erase the marker values set below. It also clears
    // the subframe sets, so no data set counts as complete.
    std::memset(s, 0, sizeof *s);
    for (SatNavGPSLnavEph& r : s->lnav) SatNav_GPSInitLnavRecord(&r);
    for (SatNavGPSAlm& a : s->almanacs) SatNav_GPSInitAlmanacRecord(&a);
    for (SatNavGPSCnavEph& c : s->cnav) SatNav_GPSInitCnavRecord(&c);
    s->lnavSource.svid = kParamSourceNone;  // times stay 0
    s->cnavSource.svid = kParamSourceNone;
    // Until a reference page arrives, matchesReference rejects all almanac records because of this
    // value.
    s->referenceToa = -1;
}

static void SatNav_InitGALChain(SatNavGALAlmChain* chain) {
    chain->IODa = 255;
    chain->WNa = 255;
    chain->t_oa = -1;
}

static void SatNav_InitGALState(SatNavGALDecoderState* s) {
    std::memset(s, 0, sizeof *s);
    // The first argument selects the source written to the record: 1 for I/NAV, otherwise F/NAV.
    for (SatNavGALEph& e : s->inavEph) SatNav_GALResetEph(1, &e, true);
    for (SatNavGALEph& e : s->fnavEph) SatNav_GALResetEph(0, &e, true);
    for (SatNavGALAlm& a : s->inavAlm) SatNav_GALInitAlm(&a);
    for (SatNavGALAlm& a : s->fnavAlm) SatNav_GALInitAlm(&a);
    for (SatNavGALDataSource& src : s->sources) src.svid = 255;  // time stays 0
    SatNav_InitGALChain(&s->inavChainE1B);
    SatNav_InitGALChain(&s->inavChainE5b);
    for (SatNavGALAlmChain& c : s->fnavChains) SatNav_InitGALChain(&c);
}

static void SatNav_InitGLOState(SatNavGLODecoderState* s) {
    std::memset(s, 0, sizeof *s);
    s->sourceFreqNr = 255;
    s->sourceTime = 0;
    s->time.N_A = -1;
    s->secondOffset = -128;
    for (SatNavGLOEphWork& w : s->work) {
        SatNav_GLOInitEph(&w.eph);
        w.tk = 0xFFFF;  // no string 1 yet
    }
    SatNav_GLOInitAlm(&s->almanac);
}

static void setBdsTimeNotAvailable(SatNavBDSTime* t) {
    t->week = 0xFFFF;
    t->towMs = 0xFFFFFFFFu;
}

static void SatNav_InitBDSState(SatNavBDSDecoderState* s) {
    std::memset(s, 0, sizeof *s);
    for (SatNavBDSEph& e : s->ephemerides) SatNav_BDSInitEphRecord(&e);
    for (SatNavBDSAlm& a : s->almanacs) SatNav_BDSInitAlmanacRecord(&a);
    // Member-wise, so the padding of the zero-filled state stays zero.
    for (SatNavBDSTime& t : s->almanacRefTimes) setBdsTimeNotAvailable(&t);
    setBdsTimeNotAvailable(&s->almanacSourceTime);
    setBdsTimeNotAvailable(&s->expandedSourceTime);
}

static void SatNav_InitQZSState(QZSDecoderState* s) {
    std::memset(s, 0, sizeof *s);
    for (SatNavGPSLnavEph& r : s->lnav) SatNav_QZSInitLnavRecord(&r);
    for (SatNavGPSAlm& a : s->almanacs) SatNav_QZSInitAlmanacRecord(&a);
    s->source.svid = 255;  // time stays 0
    s->referenceToa = -1;
}

// The states stay owned by the caller; set only keeps their addresses, so they must outlive it. A
// null state is stored as null and skipped, which leaves that constellation out. With a null set,
// nothing is initialised at all.
void SatNav_InitDecoderStates(GPSDecoderState* gps, SatNavGALDecoderState* gal, SatNavGLODecoderState* glo,
                              SatNavBDSDecoderState* bds, QZSDecoderState* qzs, SatNavDecoderStates* set) {
    if (set == nullptr) return;
    set->gps = gps;
    set->gal = gal;
    set->glo = glo;
    set->bds = bds;
    set->qzs = qzs;
    if (gps != nullptr) SatNav_InitGPSState(gps);
    if (gal != nullptr) SatNav_InitGALState(gal);
    if (glo != nullptr) SatNav_InitGLOState(glo);
    if (bds != nullptr) SatNav_InitBDSState(bds);
    if (qzs != nullptr) SatNav_InitQZSState(qzs);
}
