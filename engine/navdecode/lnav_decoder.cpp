// LNAV decoder of GPS and QZSS L1 C/A (IS-GPS-200 20.3.3: subframe 1
// 20.3.3.3, subframes 2 and 3 20.3.3.4, subframes 4 and 5 20.3.3.5; QZSS
// L1 C/A shares the layouts). Each raw frame holds one subframe, word i in
// the low 30 bits of navBits[i - 1] (word bit 1 = bit 29). Parity is not
// checked and no D30 inversion is applied: the router passes only frames
// whose parity passed. The decoder collects one data set per satellite in
// the frame-decoder state and emits it once when subframes 1-3 agree on the
// issue of data; almanac, ionosphere and UTC pages are taken only from the
// satellite that supplies broadcast parameters.
#include <cstring>

#include "engine/navdecode/gps_nav_decoder.h"
#include "engine/navdecode/qzs_decoder.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

namespace {

constexpr std::int64_t kAgeingLimitMs = 21600000;  // 6 h without a subframe restarts a data set
// A received IODC has 10 bits and ends at 1023, so this value cannot collide with one. It is also
// what SatNav_GPSInitLnavRecord writes, so a fresh record counts as having no subframe 1.
constexpr std::uint16_t kNoIodc = 0xFFFF;
constexpr std::uint32_t kUnknownTow = GnssTime::kTowNotAvailable;
constexpr std::uint16_t kUnknownWeek = GnssTime::kWeekNotAvailable;
// Week of an LNAV record whose frame week is unknown: the 10-bit week plus
// 1024 (twice below kFirstFullWeek), so weeks kFirstFullWeek to +1023 result.
constexpr int kFirstFullWeek = 1877;

// Subframe 4/5 page IDs (SV ID of IS-GPS-200 20.3.3.5.1, table 20-V).
constexpr unsigned kPageAlmanacReference = 51;  // subframe 5 page 25
constexpr unsigned kPageIonoUtc = 56;           // subframe 4 page 18
constexpr unsigned kPageConfigHealth = 63;      // subframe 4 page 25

constexpr std::uint8_t kQzssSvidOffset = kSvidQzss.first - 1;  // QZSS almanac SV ID n is SVID n + 200

// The ten words of a subframe.
struct Subframe {
    // w[0] is a filler that lets the index equal the word number of the interface specification.
    std::uint32_t w[11];  // w[1] .. w[10]

    explicit Subframe(const SatNavRawFrame* frame) {
        w[0] = 0;
        for (int i = 1; i <= 10; ++i) w[i] = frame->navBits[i - 1] & 0x3FFFFFFFu;
    }
    // Word bits first .. first + count - 1 (word bit 1 is the first transmitted).
    std::uint32_t u(int word, int first, int count) const {
        // The shift brings the last wanted bit down to bit 0: u(3, 23, 2) shifts word 3 right by
        // 30 - 24 = 6 and masks with 3. A field must end at word bit 30 or before, and count must
        // stay below 32 because of the shift in the mask.
        return (w[word] >> (30 - (first + count - 1))) & ((1u << count) - 1u);
    }
    std::int32_t s(int word, int first, int count) const { return signExtend(u(word, first, count), count); }
    // 8 MSBs at word bits 17-24 followed by 24 LSBs of the next word.
    std::uint32_t u32Split(int word) const { return (u(word, 17, 8) << 24) | u(word + 1, 1, 24); }
    std::int32_t s32Split(int word) const { return static_cast<std::int32_t>(u32Split(word)); }

    // Flipping the sign bit and subtracting its weight extends the sign without a branch: for 8
    // bits, 0xFF becomes 0x7F - 0x80 = -1 and 0x7F becomes 0xFF - 0x80 = 127. Bits of v above the
    // field must be 0.
    static std::int32_t signExtend(std::uint32_t v, int bits) {
        const std::uint32_t sign = 1u << (bits - 1);
        return static_cast<std::int32_t>((v ^ sign) - sign);
    }
};

float f32(double v) { return static_cast<float>(v); }

// The LNAV side of one constellation's state.
struct LnavSide {
    // The pointers lead into the decoder state of the caller, so writes through them persist
    // between frames. subframeSets has one word for each of subframes 1 to 3, with one bit per
    // satellite index.
    SatNavGPSLnavEph* lnav;
    std::uint32_t* subframeSets;
    SatNavGPSAlm* almanacs;
    std::int32_t* referenceToa;
    int satellites;
    bool qzss;
};

// Returns false and leaves *side unwritten when the SVID is in neither range or the state of its
// constellation is null. A true result with side->qzss false therefore guarantees that gps is not
// null.
bool sideOf(GPSDecoderState* gps, QZSDecoderState* qzs, std::uint8_t svid, LnavSide* side) {
    if (kSvidGps.contains(svid) && gps != nullptr) {
        *side = {gps->lnav, gps->subframeSets, gps->almanacs, &gps->referenceToa, kSvidGps.count(), false};
        return true;
    }
    if (kSvidQzss.contains(svid) && qzs != nullptr) {
        *side = {qzs->lnav, qzs->subframeSets, qzs->almanacs, &qzs->referenceToa, kSvidQzss.count(), true};
        return true;
    }
    return false;
}

bool timeKnown(std::uint32_t tow, std::uint16_t week) { return tow != kUnknownTow && week != kUnknownWeek; }

// Whether an almanac record is due with the held reference t_oa.
bool matchesReference(const SatNavGPSAlm& a, std::int32_t referenceToa) {
    // The two health words come from different pages, and agreement of their low five bits is
    // required before the record is served. The initial values 0xFC and 0xBC agree in those bits
    // (0x1C), so an empty record is held back by its t_oa of -1, not by its health.
    return referenceToa != -1 && referenceToa == a.t_oa && ((a.health8 ^ a.health6) & 0x1F) == 0;
}

void decodeSubframe1(const Subframe& sf, bool qzss, SatNavGPSLnavEph* r) {
    r->WN = static_cast<std::uint16_t>(sf.u(3, 1, 10));
    r->CAorPonL2 = static_cast<std::uint8_t>(sf.u(3, 11, 2));
    r->URA = static_cast<std::uint8_t>(sf.u(3, 13, 4));
    r->health = static_cast<std::uint8_t>(sf.u(3, 17, 6));
    r->L2DataFlag = static_cast<std::uint8_t>(sf.u(4, 1, 1));
    // The two MSBs are in word 3 and the eight LSBs in word 8: 1 and 0x2A give 0x12A. The low byte
    // is what subframes 2 and 3 repeat as their issue of data.
    r->IODC = static_cast<std::uint16_t>((sf.u(3, 23, 2) << 8) | sf.u(8, 1, 8));
    const std::int32_t tgd = sf.s(7, 17, 8);
    // QZSS marks a T_GD that is not available with only the sign bit set.
    r->T_gd = qzss && tgd == -128 ? UNKNOWN_VALUE_F : f32(tgd * 0x1p-31);
    r->t_oc = sf.u(8, 9, 16) * 16u;
    r->a_f2 = f32(sf.s(9, 1, 8) * 0x1p-55);
    r->a_f1 = f32(sf.s(9, 9, 16) * 0x1p-43);
    r->a_f0 = f32(sf.s(10, 1, 22) * 0x1p-31);
}

// Angles stay in semicircles, as broadcast; no factor of pi is applied. M_0, e and SQRT_A have
// 32-bit raw values and bypass f32, since a float keeps only 24 significant bits.
void decodeSubframe2(const Subframe& sf, SatNavGPSLnavEph* r) {
    r->IODE2 = static_cast<std::uint8_t>(sf.u(3, 1, 8));
    r->C_rs = f32(sf.s(3, 9, 16) * 0x1p-5);
    r->DEL_N = f32(sf.s(4, 1, 16) * 0x1p-43);
    r->M_0 = sf.s32Split(4) * 0x1p-31;
    r->C_uc = f32(sf.s(6, 1, 16) * 0x1p-29);
    r->e = sf.u32Split(6) * 0x1p-33;
    r->C_us = f32(sf.s(8, 1, 16) * 0x1p-29);
    r->SQRT_A = sf.u32Split(8) * 0x1p-19;
    r->t_oe = sf.u(10, 1, 16) * 16u;
    r->FitIntFlg = static_cast<std::uint8_t>(sf.u(10, 17, 1));
}

void decodeSubframe3(const Subframe& sf, SatNavGPSLnavEph* r) {
    r->C_ic = f32(sf.s(3, 1, 16) * 0x1p-29);
    r->OMEGA_0 = sf.s32Split(3) * 0x1p-31;
    r->C_is = f32(sf.s(5, 1, 16) * 0x1p-29);
    r->i_0 = sf.s32Split(5) * 0x1p-31;
    r->C_rc = f32(sf.s(7, 1, 16) * 0x1p-5);
    r->omega = sf.s32Split(7) * 0x1p-31;
    r->OMEGADOT = f32(sf.s(9, 1, 24) * 0x1p-43);
    r->IODE3 = static_cast<std::uint8_t>(sf.u(10, 1, 8));
    r->IDOT = f32(sf.s(10, 9, 14) * 0x1p-43);
}

// Subframes with ID 0-3: the satellite's ephemeris data set.
void decodeEphemerisSubframe(const LnavSide& side, const SatNavRawFrame* frame, const Subframe& sf,
                             unsigned subframeId, std::uint32_t* pending) {
    // The index selects both the record and its bit in the subframe sets, so it must stay below
    // 32.
    const int index = Svid_getIndexInConstellation(frame->SVID);
    const std::uint32_t bit = 1u << index;
    SatNavGPSLnavEph* r = &side.lnav[index];
    std::uint32_t* sets = side.subframeSets;

    // The check must come before the record takes over the time of this frame. That time is
    // renewed by each ephemeris subframe, so the limit measures the gap since the last one, not
    // the age of the data set.
    if (r->IODC != kNoIodc && timeKnown(r->TOW, r->WNc)) {
        // A frame without a time cannot be placed against the held data, so the set is restarted.
        bool drop = !timeKnown(frame->TOW, frame->WNc);
        if (!drop) drop = GnssTime(frame->WNc, frame->TOW) - GnssTime(r->WNc, r->TOW) >= kAgeingLimitMs;
        if (drop) {
            // Clearing the IODC and the three set bits is enough to restart: the old orbit values
            // remain in the record, but no ephemeris becomes pending until all three subframes
            // have been decoded again.
            r->IODC = kNoIodc;
            for (int k = 0; k < 3; ++k) sets[k] &= ~bit;
        }
    }
    r->TOW = frame->TOW;
    r->WNc = frame->WNc;

    bool changed = false;
    switch (subframeId) {
        case 1: {
            const std::uint16_t iodc = static_cast<std::uint16_t>((sf.u(3, 23, 2) << 8) | sf.u(8, 1, 8));
            // A repeat of the held subframe 1 is not decoded and leaves changed false, which is
            // what keeps an unchanged data set from being emitted again every 30 s.
            if (r->IODC != iodc || (sets[0] & bit) == 0) {
                decodeSubframe1(sf, side.qzss, r);
                sets[0] |= bit;
                changed = true;
            }
            break;
        }
        case 2:
        case 3: {
            const std::uint8_t iode =
                static_cast<std::uint8_t>(subframeId == 2 ? sf.u(3, 1, 8) : sf.u(10, 1, 8));
            const std::uint8_t held = subframeId == 2 ? r->IODE2 : r->IODE3;
            std::uint32_t& set = sets[subframeId - 1];
            // The subframe is also taken again while the held IODC is missing or belongs to
            // another issue. During a changeover from issue 0x2A to 0x2B the subframes may arrive
            // in whatever order; each new one replaces its part of the record.
            if (held != iode || (set & bit) == 0 || r->IODC == kNoIodc || (r->IODC & 0xFF) != iode) {
                if (subframeId == 2)
                    decodeSubframe2(sf, r);
                else
                    decodeSubframe3(sf, r);
                set |= bit;
                changed = true;
            }
            break;
        }
        // ID 0 ends here, having done no more than the age check and the renewal of the record
        // time.
        default:
            break;
    }
    // All three issues must agree and all three bits be set, so a mix of old and new parts is held
    // back. If subframe 1 brings IODC 0x12B while IODE2 and IODE3 are 0x2A, nothing is due; after
    // subframes 2 and 3 with 0x2B the set becomes pending once. The low byte of kNoIodc equals
    // issue 255, hence the explicit test.
    if (changed && r->IODE3 == r->IODE2 && r->IODC != kNoIodc && (r->IODC & 0xFF) == r->IODE2 &&
        (sets[0] & sets[1] & sets[2] & bit) != 0)
        *pending |= kPendingEphemeris;
}

// Fills the orbit, clock and health8 fields. The week and health6 come from other pages, and the
// time and PRN are stamped at emission, so this function leaves them as they are.
void decodeAlmanacPage(const Subframe& sf, SatNavGPSAlm* a) {
    a->e = f32(sf.u(3, 9, 16) * 0x1p-21);
    a->t_oa = static_cast<std::int32_t>(sf.u(4, 1, 8) * 4096u);
    a->delta_i = f32(sf.s(4, 9, 16) * 0x1p-19);
    a->OMEGADOT = f32(sf.s(5, 1, 16) * 0x1p-38);
    a->health8 = static_cast<std::uint8_t>(sf.u(5, 17, 8));
    a->SQRT_A = f32(sf.u(6, 1, 24) * 0x1p-11);
    a->OMEGA_0 = f32(sf.s(7, 1, 24) * 0x1p-23);
    a->omega = f32(sf.s(8, 1, 24) * 0x1p-23);
    a->M_0 = f32(sf.s(9, 1, 24) * 0x1p-23);
    // a_f0 is split around a_f1: eight MSBs at bits 1-8 and three LSBs at bits 20-22. They are
    // joined before the sign is extended over 11 bits; 0xFF and 7 give 0x7FF, which is -1 or
    // -2^-20 s.
    const std::uint32_t af0 = (sf.u(10, 1, 8) << 3) | sf.u(10, 20, 3);
    a->a_f0 = f32(Subframe::signExtend(af0, 11) * 0x1p-20);
    a->a_f1 = f32(sf.s(10, 9, 11) * 0x1p-38);
}

void decodeIonoUtcPage(const Subframe& sf, GPSDecoderState* gps) {
    SatNavGPSIono& i = gps->iono;
    i.alpha_0 = f32(sf.s(3, 9, 8) * 0x1p-30);
    i.alpha_1 = f32(sf.s(3, 17, 8) * 0x1p-27);
    i.alpha_2 = f32(sf.s(4, 1, 8) * 0x1p-24);
    i.alpha_3 = f32(sf.s(4, 9, 8) * 0x1p-24);
    i.beta_0 = f32(sf.s(4, 17, 8) * 0x1p11);
    i.beta_1 = f32(sf.s(5, 1, 8) * 0x1p14);
    i.beta_2 = f32(sf.s(5, 9, 8) * 0x1p16);
    i.beta_3 = f32(sf.s(5, 17, 8) * 0x1p16);
    SatNavGPSUtc& u = gps->utc;
    u.A_1 = f32(sf.s(6, 1, 24) * 0x1p-50);
    // A_0 is a 32-bit value with 24 MSBs in word 7 and eight LSBs in word 8; the cast to a signed
    // type supplies its sign.
    const std::int32_t a0 = static_cast<std::int32_t>((sf.u(7, 1, 24) << 8) | sf.u(8, 1, 8));
    u.A_0 = static_cast<double>(f32(a0 * 0x1p-30));
    u.t_ot = sf.u(8, 9, 8) * 4096u;
    u.WN_t = static_cast<std::uint8_t>(sf.u(8, 17, 8));
    u.DEL_t_LS = static_cast<std::int8_t>(sf.s(9, 1, 8));
    u.WN_LSF = static_cast<std::uint8_t>(sf.u(9, 9, 8));
    u.DN = static_cast<std::uint8_t>(sf.u(9, 17, 8));
    u.DEL_t_LSF = static_cast<std::int8_t>(sf.s(10, 1, 8));
}

// Subframe 4 page 25: anti-spoofing and configuration of SV 1-32, health of SV 25-32.
void decodeConfigPage(const Subframe& sf, GPSDecoderState* gps) {
    // sv runs on through the calls below, so their order is the satellite order: word 3 gives SV
    // 1-4, words 4 to 7 give SV 5-28 and word 8 gives SV 29-32.
    int sv = 0;
    auto config = [&](int word, int first, int n) {
        for (int k = 0; k < n; ++k)
            gps->almanacs[sv++].config = static_cast<std::uint8_t>(sf.u(word, first + 4 * k, 4));
    };
    config(3, 9, 4);
    for (int word = 4; word <= 7; ++word) config(word, 1, 6);
    config(8, 1, 4);
    // The six-bit health fields of SV 25-32 start after the last configuration field and two
    // skipped bits of word 8, then fill words 9 and 10 up to bit 18.
    static const struct {
        int word, first;
    } kHealth[8] = {{8, 19}, {9, 1}, {9, 7}, {9, 13}, {9, 19}, {10, 1}, {10, 7}, {10, 13}};
    for (int k = 0; k < 8; ++k)
        gps->almanacs[24 + k].health6 = static_cast<std::uint8_t>(sf.u(kHealth[k].word, kHealth[k].first, 6));
}

// Subframes 4 and 5: almanac, reference and parameter pages.
void decodePage(const LnavSide& side, GPSDecoderState* gps, QZSDecoderState* qzs, const SatNavRawFrame* frame,
                const Subframe& sf, std::uint32_t* pending) {
    // This gate applies to pages only; ephemeris subframes take the other branch of
    // LNAV_decodeSubframe and are accepted from each satellite for itself.
    const bool accepted =
        side.qzss ? SatNav_QZSAcceptParamSource(qzs, frame) : SatNav_GPSAcceptParamSource(gps, frame);
    if (!accepted) return;
    const unsigned id = sf.u(3, 3, 6);
    if (id >= 1 && id <= static_cast<unsigned>(side.satellites)) {
        SatNavGPSAlm* a = &side.almanacs[id - 1];
        // A page with the held t_oa is a repeat and is skipped. The initial t_oa of -1 differs
        // from every received value, so the first page is always decoded.
        if (static_cast<std::int32_t>(sf.u(4, 1, 8) * 4096u) == a->t_oa) return;
        decodeAlmanacPage(sf, a);
        // If the reference page has not come yet, the record simply waits in the state and
        // emitAlmanacs picks it up when that page arrives. The ID is OR-ed into the pending word,
        // so an ID left there from an earlier frame would mix with this one: 3 and 4 would read as
        // 7. The word must be drained between frames.
        if (matchesReference(*a, *side.referenceToa))
            *pending |= (id << kPendingAlmanacIdShift) | kPendingAlmanac;
    } else if (id == kPageAlmanacReference) {
        const std::int32_t toa = static_cast<std::int32_t>(sf.u(3, 9, 8) * 4096u);
        if (toa == *side.referenceToa) return;
        const int healthCount = side.satellites < 24 ? side.satellites : 24;
        // Four six-bit fields per word, starting at word 4: k = 9, which is SV 10, is read from
        // word 6 at bit 7. The remaining GPS satellites get theirs from decodeConfigPage.
        for (int k = 0; k < healthCount; ++k)
            side.almanacs[k].health6 = static_cast<std::uint8_t>(sf.u(4 + k / 4, 1 + 6 * (k % 4), 6));
        const std::uint8_t weekA = static_cast<std::uint8_t>(sf.u(3, 17, 8));
        // Almanac pages carry no week of their own, so the week of this page is copied to all
        // records.
        for (int k = 0; k < side.satellites; ++k) side.almanacs[k].WN_a = weekA;
        *side.referenceToa = toa;
        *pending |= (id << kPendingAlmanacIdShift) | kPendingAlmanac;
    } else if (id == kPageIonoUtc && !side.qzss) {
        // The test for QZSS also protects the pointer: gps may be null when a QZSS frame is
        // decoded.
        decodeIonoUtcPage(sf, gps);
        *pending |= kPendingIonosphere | kPendingUtc;
    } else if (id == kPageConfigHealth && !side.qzss) {
        // No pending bit is set; the values wait in the almanac records.
        decodeConfigPage(sf, gps);
    }
}

// A record stamped here has a nonzero PRN from then on, which emitAlmanacs reads as already
// served.
void stampFrame(std::uint32_t* tow, std::uint16_t* wnc, std::uint8_t* prn, std::uint8_t* reserved,
                const SatNavRawFrame* frame, std::uint8_t svid) {
    *tow = frame->TOW;
    *wnc = frame->WNc;
    *prn = svid;
    *reserved = 0;
}

bool emitEphemeris(const LnavSide& side, const SatNavRawFrame* frame, const Subframe& sf,
                   Kel::Nav::Message* message, std::int32_t* length) {
    SatNavGPSLnavEph* r = &side.lnav[Svid_getIndexInConstellation(frame->SVID)];
    // Without a frame time, the 17-bit count of word 2 serves instead, in units of 6 s: a count of
    // 1000 is 6000 s of week.
    const std::uint32_t seconds = frame->TOW != kUnknownTow ? frame->TOW / 1000 : sf.u(2, 1, 17) * 6u;
    int week = frame->WNc;
    if (frame->WNc == kUnknownWeek) {
        week = r->WN + 1024;
        // WN 853 gives 1877 and stays, while WN 852 gives 1876, is below the limit and becomes
        // 2900.
        if (week < kFirstFullWeek) week += 1024;
    }
    // Needs the full week resolved above, because t_oe and t_oc can lie in the week before or
    // after that of the frame.
    SatNav_WeeksOfToeToc(seconds, r->t_oe, r->t_oc, static_cast<std::uint16_t>(week), &r->WNt_oe, &r->WNt_oc);
    r->WNc = static_cast<std::uint16_t>(week);
    r->TOW = seconds * 1000u;
    r->PRN = frame->SVID;
    r->reserved1 = 0;
    SatNav_GPSPutLnavEph(r, message, length);
    // The GPS writer is shared by both constellations, so the ID must be replaced after the call,
    // not before it.
    if (side.qzss) message->id = Kel::Nav::MessageId::kQzsEphemeris;
    return *length > 0;
}

bool emitAlmanacs(const LnavSide& side, const SatNavRawFrame* frame, unsigned id, Kel::Nav::Message* message,
                  std::int32_t* length) {
    const std::uint8_t svidOffset = side.qzss ? kQzssSvidOffset : 0;
    int entries = 0;
    // An almanac page emits its own satellite. The reference page emits the records that were
    // waiting for it, which can be several in one message.
    if (id >= 1 && id <= static_cast<unsigned>(side.satellites)) {
        SatNavGPSAlm* a = &side.almanacs[id - 1];
        stampFrame(&a->TOW, &a->WNc, &a->PRN, &a->reserved, frame,
                   static_cast<std::uint8_t>(id + svidOffset));
        SatNav_GPSPutAlmanac(a, ++entries, message, length);
    } else if (id == kPageAlmanacReference || id == kPageConfigHealth) {
        for (int k = 0; k < side.satellites; ++k) {
            SatNavGPSAlm* a = &side.almanacs[k];
            // Skips records already served on their own and records of another almanac. If the
            // page of SV 5 came before the reference page, its PRN is still 0 and it goes out
            // here.
            if (a->PRN != 0 || !matchesReference(*a, *side.referenceToa)) continue;
            stampFrame(&a->TOW, &a->WNc, &a->PRN, &a->reserved, frame,
                       static_cast<std::uint8_t>(k + 1 + svidOffset));
            SatNav_GPSPutAlmanac(a, ++entries, message, length);
        }
    }
    if (entries > 0 && side.qzss) message->id = Kel::Nav::MessageId::kQzsAlmanac;
    return entries > 0;
}

}  // namespace

void LNAV_decodeSubframe(GPSDecoderState* gps, QZSDecoderState* qzs, const SatNavRawFrame* frame,
                         std::uint32_t* pending) {
    LnavSide side;
    if (frame == nullptr || pending == nullptr || !sideOf(gps, qzs, frame->SVID, &side)) return;
    const Subframe sf(frame);
    // IDs 0 to 3 go to the ephemeris branch and 4 to 7 to the page branch, so the field needs no
    // range check.
    const unsigned subframeId = sf.u(2, 20, 3);
    if (subframeId >= 4)
        decodePage(side, gps, qzs, frame, sf, pending);
    else
        decodeEphemerisSubframe(side, frame, sf, subframeId, pending);
}

// Serves one kind per call, in the order ephemeris, almanac, ionosphere, UTC, so the caller
// repeats it while *pending is not 0. False can mean that one kind yielded nothing while others
// still wait. The frame must be the one just decoded, as its SVID selects the record and its time
// is stamped on the output.
bool LNAV_emitMessage(GPSDecoderState* gps, QZSDecoderState* qzs, const SatNavRawFrame* frame,
                      Kel::Nav::Message* message, std::int32_t* length, std::uint32_t* pending) {
    LnavSide side;
    if (frame == nullptr || message == nullptr || length == nullptr || pending == nullptr) return false;
    if (*pending == 0) return false;
    if (!sideOf(gps, qzs, frame->SVID, &side)) {
        *pending = 0;  // nothing of this frame can be served
        return false;
    }
    const Subframe sf(frame);
    // In each branch the bit is cleared before the message is built, so a kind that fails to
    // produce output is not tried again.
    if ((*pending & kPendingEphemeris) != 0) {
        *pending &= ~kPendingEphemeris;
        return emitEphemeris(side, frame, sf, message, length);
    }
    if ((*pending & kPendingAlmanac) != 0) {
        const unsigned id = (*pending & kPendingAlmanacIdMask) >> kPendingAlmanacIdShift;
        // The page ID is served with the almanac bit: a word left with ID
        // bits alone would never come back to 0.
        *pending &= ~(kPendingAlmanac | kPendingAlmanacIdMask);
        return emitAlmanacs(side, frame, id, message, length);
    }
    if ((*pending & kPendingIonosphere) != 0) {
        *pending &= ~kPendingIonosphere;
        if (gps == nullptr) return false;
        // The PRN stamped here is the satellite that sent the page, as these parameters belong to
        // the whole constellation.
        stampFrame(&gps->iono.TOW, &gps->iono.WNc, &gps->iono.PRN, &gps->iono.reserved, frame, frame->SVID);
        SatNav_GPSPutIono(&gps->iono, message, length);
        return *length > 0;
    }
    if ((*pending & kPendingUtc) != 0) {
        *pending &= ~kPendingUtc;
        if (gps == nullptr) return false;
        stampFrame(&gps->utc.TOW, &gps->utc.WNc, &gps->utc.PRN, &gps->utc.reserved, frame, frame->SVID);
        SatNav_GPSPutUtc(&gps->utc, message, length);
        return *length > 0;
    }
    return false;
}
