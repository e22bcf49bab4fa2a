// GLONASS string decoder (GLONASS ICD edition 5.1, section 4: the 2-s
// strings of the 30-s frame, the 150-s superframe of five frames, Moscow time
// UTC(SU) + 3 h): time of each string from its position in the frame, the
// ephemeris of strings 1-4, the time record of string 5 and string 14 of
// frame 5, the almanacs of strings 6-15, and the messages of class 5. Field
// positions and scale factors are those of glo_string_layout.h; diagnostic
// lines go to the external-error buffer, category 0, codes 1-5.
#include "engine/navdecode/glo_decoder.h"

#include <cstdlib>
#include <cstring>

#include "engine/navdecode/glo_string_layout.h"
#include "engine/navdecode/nav_bits.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

namespace {

namespace S = GloString;

constexpr std::int64_t kSecondsPerWeek = GnssTime::kSecondsPerWeek;
constexpr std::int64_t kMsPerWeek = GnssTime::kMillisecondsPerWeek;
constexpr std::uint32_t kSecondsPerDay = GnssTime::kSecondsPerDay;
constexpr std::uint32_t kMoscowOffsetS = 10800;  // Moscow time UTC(SU) + 3 h
constexpr unsigned kFrameS = 30;
constexpr unsigned kSuperframeS = 150;
constexpr unsigned kStringS = 2;
constexpr std::int64_t kStringMs = 2000;
// Frame-5 string 14 follows string 5 of the same frame by 18 s.
constexpr std::int64_t kString5To14Ms = 18000;
constexpr std::uint8_t kMaxAgreeingStrings = 5;
constexpr std::uint32_t kSourceWindowS = 30;
constexpr unsigned kAlmanacSlots = 24;
constexpr std::uint8_t kAlmanacSvidOffset = kSvidGlonass.first - 1;  // SVID = 37 + nA
constexpr std::uint8_t kNoSlot = 255;
constexpr std::uint8_t kFreqNrOffset = 8;  // frequency numbers are carried + 8
constexpr std::uint8_t kFreqNrMax = GLONASS_CHANNEL_INDEX_MAX;
constexpr unsigned kHnANegative = 24;  // HnA 25-31 mean -7 to -1
constexpr std::uint16_t kTkUnknown = 0xFFFF;
constexpr std::uint16_t kTbMin = 15;
constexpr std::uint16_t kTbMax = 1425;
constexpr std::uint32_t kMinValidityHalfS = 30 * 30;  // P1 below 30 min counts as 30 min

std::uint32_t field(const std::uint32_t* w, const GloField& f) {
    return SatNav_GLOGetBits(w, f.frameBit(), f.width);
}

double scaled(const std::uint32_t* w, const GloField& f) {
    const double v = f.signMagnitude ? SatNav_GLOGetSignMagnitude(w, f.frameBit(), f.width)
                                     : static_cast<double>(field(w, f));
    return v * f.scale;
}

float scaledF(const std::uint32_t* w, const GloField& f) { return static_cast<float>(scaled(w, f)); }

// The frame follows a string stored at recordTowMs by exactly gapMs, also across a week change.
bool follows(std::uint32_t recordTowMs, const SatNavRawFrame* f, std::int64_t gapMs) {
    const std::int64_t record = recordTowMs;
    const std::int64_t tow = f->TOW;
    return tow == record + gapMs || (tow < gapMs && tow == record + gapMs - kMsPerWeek);
}

bool twoSecondsAfter(std::uint32_t recordTowMs, const SatNavRawFrame* f) {
    return follows(recordTowMs, f, kStringMs);
}

void stampString(SatNavGLOEph* e, const SatNavRawFrame* f) {
    e->TOW = f->TOW;
    e->WNc = f->WNc;
    e->SVID = f->SVID;
    e->freqNr = f->freqNr;
}

void line(int code, const char* format, const SatNavRawFrame* f, unsigned a) {
    ExtError_trace(kExtErrorCategoryNavigation, code, format, Svid_getName(f->SVID),
                   static_cast<unsigned>(f->freqNr), static_cast<unsigned>(f->signalType), a);
}

// Signed difference a - b of two seconds of week, taken to the nearest week.
std::int64_t weekDifference(std::int64_t a, std::int64_t b) {
    std::int64_t d = a - b;
    if (d >= kSecondsPerWeek / 2) d -= kSecondsPerWeek;
    if (d < -kSecondsPerWeek / 2) d += kSecondsPerWeek;
    return d;
}

void storeString3(SatNavGLOEph* e, const std::uint32_t* w, const SatNavRawFrame* f) {
    e->gamma = scaledF(w, S::S3::gamma);
    e->z = scaled(w, S::S3::z);
    e->dz = scaledF(w, S::S3::dz);
    e->ddz = scaledF(w, S::S3::ddz);
    e->P = static_cast<std::uint8_t>(field(w, S::S3::P));
    e->l = static_cast<std::uint8_t>(field(w, S::S3::ln));
    stampString(e, f);
}

void storeString4(SatNavGLOEph* e, const std::uint32_t* w, const SatNavRawFrame* f) {
    e->M = static_cast<std::uint8_t>(field(w, S::S4::M));
    e->tau = scaledF(w, S::S4::tau);
    e->dtau = scaledF(w, S::S4::dtau);
    e->N_T = static_cast<std::uint16_t>(field(w, S::S4::NT));
    e->F_T = S::kFtAccuracyCm[field(w, S::S4::FT)];
    e->E = static_cast<std::uint8_t>(field(w, S::S4::E));
    e->P4 = static_cast<std::uint8_t>(field(w, S::S4::P4));
    stampString(e, f);
}

// Strings 1-4 of a satellite with a slot.
void ephemerisString(SatNavGLODecoderState* s, const SatNavRawFrame* f, unsigned m, std::uint32_t g,
                     std::uint32_t dayStart, std::uint32_t offset, std::uint32_t* pending) {
    const std::uint32_t* w = f->navBits;
    const int k = kSvidGlonassSlots.indexOf(f->SVID);
    const std::uint32_t bit = 1u << k;
    const bool complete = (s->ephemerisCompleteMask & bit) != 0;
    SatNavGLOEphWork& work = s->work[k];
    switch (m) {
        case 1: {
            std::uint16_t tk = kTkUnknown;
            const bool newData = SatNav_GLOString1(f, &work, g, complete, &tk);
            if (tk != kTkUnknown) {
                work.tk = tk;
                work.string1TowMs = f->TOW;
                if (newData) s->ephemerisCompleteMask &= ~bit;
            }
            break;
        }
        case 2:
            work.string2TowMs = f->TOW;
            if (SatNav_GLOString2(f, &work, dayStart, offset)) s->ephemerisCompleteMask &= ~bit;
            break;
        case 3:
            if (!complete && twoSecondsAfter(work.eph.TOW, f)) storeString3(&work.eph, w, f);
            break;
        case 4:
            if (!complete) {
                if (!twoSecondsAfter(work.eph.TOW, f)) break;
                storeString4(&work.eph, w, f);
                s->ephemerisCompleteMask |= bit;
                *pending |= kGloPendingEphemeris;
            } else if (follows(work.string1TowMs, f, 3 * kStringMs) &&
                       follows(work.string2TowMs, f, 2 * kStringMs)) {
                *pending |= kGloPendingConfirmation;
            }
            break;
        default:
            line(kExtErrorGloStringNumber, "unexpected GLONASS StrID from %s Fn%2u Sig%2u: %u", f, m);
            break;
    }
}

// Strings 6-15 from the data-source satellite: position v of the almanac in the superframe.
void almanacString(SatNavGLODecoderState* s, const SatNavRawFrame* f, unsigned m, unsigned frameNumber,
                   std::uint32_t* pending) {
    const std::uint32_t* w = f->navBits;
    unsigned v = (m - 6) / 2 + 5 * frameNumber + 1;
    if (v > kAlmanacSlots) {
        // String 14 of frame 5: B1, B2 and KP of the time record's satellite.
        SatNavGLOTime& t = s->time;
        if (m != 14 || t.N_A < 0 || t.SVID == kSvidGlonassSlotUnknown || t.SVID != f->SVID ||
            t.freqNr != f->freqNr || !follows(t.TOW, f, kString5To14Ms))
            return;
        t.B1 = scaledF(w, S::S14Frame5::B1);
        t.B2 = scaledF(w, S::S14Frame5::B2);
        t.KP = static_cast<std::uint8_t>(field(w, S::S14Frame5::KP));
        *pending |= kGloPendingTime;
        return;
    }
    SatNavGLOAlm& alm = s->almanac;
    const bool even = m % 2 == 0;
    if (even) {
        const unsigned nA = field(w, S::AlmEven::nA);
        if (nA != v) {
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGloAlmanacSlot,
                           "unexpected ALMSlotNR: %s Fn%2u Sig%2u sends %2u instead of %2u",
                           Svid_getName(f->SVID), static_cast<unsigned>(f->freqNr),
                           static_cast<unsigned>(f->signalType), nA, v);
            v = nA;
        }
    } else {
        // The odd string completes the slot its even string named.
        if (alm.SVID == kNoSlot) return;
        v = static_cast<unsigned>(alm.SVID - kAlmanacSvidOffset) & 31u;
    }
    if ((s->almanacDoneMask >> v) & 1u) return;
    if (even) {
        alm.TOW = f->TOW;
        alm.WNc = f->WNc;
        alm.M = static_cast<std::uint8_t>(field(w, S::AlmEven::M));
        alm.C = static_cast<std::uint8_t>(field(w, S::AlmEven::C));
        alm.SVID = static_cast<std::uint8_t>(v + kAlmanacSvidOffset);
        alm.tau = scaledF(w, S::AlmEven::tau);
        alm.lambda = scaledF(w, S::AlmEven::lambda);
        alm.Delta_i = scaledF(w, S::AlmEven::Delta_i);
        alm.epsilon = scaledF(w, S::AlmEven::epsilon);
        return;
    }
    if (SatNav_GLOAlmSecondString(f, &alm, s->time.N_A, &alm.freqNr) && s->time.N_A >= 0) {
        alm.N = s->time.N_A;
        alm.N_4 = s->time.N_4;
        s->almanacDoneMask |= 1u << v;
        *pending |= kGloPendingAlmanac;
    }
}

void putId(Kel::Nav::Message* m, std::uint32_t id, const void* payload, std::size_t size,
           std::int32_t* length) {
    m->id = id;
    std::memcpy(m->payload, payload, size);
    *length = static_cast<std::int32_t>(4 + size);
}

}  // namespace

bool SatNav_GLODecode(SatNavGLODecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending) {
    message->id = 1;
    message->payload[0] = 0;
    *length = 0;
    if (*pending == 0) SatNav_GLODecodeL1(state, frame, pending);
    return SatNav_GLOEmit(state, frame, message, length, pending);
}

void SatNav_GLODecodeL1(SatNavGLODecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending) {
    if (frame->TOW == GnssTime::kTowNotAvailable || frame->WNc == GnssTime::kWeekNotAvailable) return;
    const std::uint32_t* w = frame->navBits;
    const unsigned m = field(w, S::m);
    const std::uint32_t t = frame->TOW / 1000;

    // GPS - UTC seen from the string's place in the 30-s frame (13 to 42 s).
    const unsigned r = (t + kMoscowOffsetS - kStringS * m) % kFrameS;
    const unsigned offsetS = r > 12 ? r : r + kFrameS;
    // Moscow time of the string start, its day and its frame of the superframe.
    const std::uint32_t g = t - offsetS + kMoscowOffsetS - kStringS;
    std::uint32_t dayStart = g / kSecondsPerDay * kSecondsPerDay;
    if (dayStart == kSecondsPerWeek) dayStart = 0;
    const unsigned frameNumber = (g % kSuperframeS) / kFrameS;

    if (m != 0) {
        if (static_cast<int>(offsetS) == state->secondOffset) {
            if (state->secondOffsetCount < kMaxAgreeingStrings &&
                ++state->secondOffsetCount == kMaxAgreeingStrings)
                *pending |= kGloPendingSecondOffset;
        } else {
            state->secondOffsetCount = 0;
            state->secondOffset = static_cast<std::int8_t>(offsetS);
        }
    }

    if (m <= 4) {
        if (m == 2)
            SatNav_GLOSelectDataSource(state, frame, static_cast<int>(field(w, S::S2::BnMalfunction)), 4);
        if (!kSvidGlonassSlots.contains(frame->SVID)) return;
        ephemerisString(state, frame, m, g, dayStart, kMoscowOffsetS - offsetS, pending);
        return;
    }

    int health = 2;
    int type = 4;
    if (kSvidGlonassSlots.contains(frame->SVID)) {
        const int k = kSvidGlonassSlots.indexOf(frame->SVID);
        if ((state->ephemerisCompleteMask >> k) & 1u) {
            health = (state->work[k].eph.B >> 2) & 1;
            type = state->work[k].eph.M;
        }
    }
    if (!SatNav_GLOSelectDataSource(state, frame, health, type)) return;
    if (m == 5) {
        SatNavGLOTime& time = state->time;
        time.TOW = frame->TOW;
        time.WNc = frame->WNc;
        time.SVID = frame->SVID;
        time.freqNr = frame->freqNr;
        time.N_4 = static_cast<std::uint8_t>(field(w, S::S5::N4));
        time.tau_c = scaled(w, S::S5::tau_c);
        time.tau_GPS = scaledF(w, S::S5::tau_GPS);
        const auto na = static_cast<std::int16_t>(field(w, S::S5::NA));
        if (na != time.N_A) {
            time.N_A = na;
            state->almanacDoneMask = 0;
        }
        return;
    }
    almanacString(state, frame, m, frameNumber, pending);
}

bool SatNav_GLOEmit(SatNavGLODecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                    std::int32_t* length, std::uint32_t* pending) {
    namespace Id = Kel::Nav::MessageId;
    static const std::uint32_t kOrder[] = {kGloPendingSecondOffset, kGloPendingEphemeris,
                                           kGloPendingConfirmation, kGloPendingTime, kGloPendingAlmanac};
    *length = 0;
    for (std::uint32_t bit : kOrder) {
        if ((*pending & bit) == 0) continue;
        *pending &= ~bit;
        SatNavGLOPayload p;
        std::memset(&p, 0, sizeof p);
        switch (bit) {
            case kGloPendingSecondOffset:
                p.secondOffset = state->secondOffset;
                putId(message, Id::kGloIntegerSecondOffset, &p.secondOffset, sizeof p.secondOffset, length);
                return true;
            case kGloPendingEphemeris:
            case kGloPendingConfirmation: {
                if (!kSvidGlonassSlots.contains(frame->SVID)) return false;
                const SatNavGLOEphWork& work = state->work[kSvidGlonassSlots.indexOf(frame->SVID)];
                if (bit == kGloPendingEphemeris) {
                    p.ephemeris.count = 1;
                    p.ephemeris.tk = work.tk;
                    p.ephemeris.eph = work.eph;
                    putId(message, Id::kGloEphemeris, &p.ephemeris, sizeof p.ephemeris, length);
                } else {
                    p.tkReport.SVID = work.eph.SVID;
                    p.tkReport.tk = work.tk;
                    p.tkReport.tb = work.eph.tb;
                    p.tkReport.WNt_oe = work.eph.WNt_oe;
                    p.tkReport.t_oe = work.eph.t_oe;
                    putId(message, Id::kGloTkReport, &p.tkReport, sizeof p.tkReport, length);
                }
                return true;
            }
            case kGloPendingTime:
                putId(message, Id::kGloTime, &state->time, sizeof state->time, length);
                return true;
            default:  // kGloPendingAlmanac
                p.almanac.count = 1;
                p.almanac.alm = state->almanac;
                putId(message, Id::kGloAlmanac, &p.almanac, sizeof p.almanac, length);
                return true;
        }
    }
    return false;
}

bool SatNav_GLOString1(const SatNavRawFrame* frame, SatNavGLOEphWork* work, std::uint32_t g, bool complete,
                       std::uint16_t* tk) {
    const std::uint32_t* w = frame->navBits;
    *tk = static_cast<std::uint16_t>(field(w, S::S1::tk));
    const unsigned halfMinute = field(w, S::S1::tkHalfMinute) != 0 ? 30 : 0;
    if (field(w, S::S1::tkHours) != (g % kSecondsPerDay) / 3600 ||
        field(w, S::S1::tkMinutes) != (g % 3600) / 60 || g % 60 != halfMinute) {
        line(kExtErrorGloTk, "GLONASS invalid t_k for %s Fn%2u Sig%2u: %u", frame, *tk);
        *tk = kTkUnknown;
        return false;
    }
    const unsigned code = field(w, S::S1::P1);
    if (complete && code == 0) return false;
    SatNavGLOEph* e = &work->eph;
    e->P1 = static_cast<std::uint8_t>(code == 0 ? 0 : 15 * code + 15);
    e->x = scaled(w, S::S1::x);
    e->dx = scaledF(w, S::S1::dx);
    e->ddx = scaledF(w, S::S1::ddx);
    stampString(e, frame);
    return code != 0;
}

bool SatNav_GLOString2(const SatNavRawFrame* frame, SatNavGLOEphWork* work, std::uint32_t dayStart,
                       std::uint32_t offset) {
    const std::uint32_t* w = frame->navBits;
    const bool malfunction = field(w, S::S2::BnMalfunction) != 0;
    const auto tb = static_cast<std::uint16_t>(scaled(w, S::S2::tb));
    if (tb < kTbMin || tb > kTbMax) {
        if (!malfunction)
            line(kExtErrorGloTb, "GLONASS t_b out of bounds for %s Fn%2u Sig%2u: %u", frame, tb);
        return false;
    }
    const std::uint32_t a = dayStart + 60u * tb;
    const std::uint32_t toe = offset < a ? a - offset : a - offset + GnssTime::kSecondsPerWeek;
    const std::uint32_t t = frame->TOW / 1000;
    SatNavGLOEph* e = &work->eph;
    const std::uint32_t halfWindow = e->P1 < 30 ? kMinValidityHalfS : e->P1 * 30u;
    // t_oe may lie in the week before or after the frame's.
    if (std::llabs(weekDifference(toe, t)) > halfWindow) {
        if (!malfunction)
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorGloTb,
                           "GLONASS invalid t_b for %s Fn%2u Sig%2u: %u (P1 %u t_oe %u TOW %u)",
                           Svid_getName(frame->SVID), static_cast<unsigned>(frame->freqNr),
                           static_cast<unsigned>(frame->signalType), static_cast<unsigned>(tb),
                           static_cast<unsigned>(e->P1), toe, t);
        return false;
    }
    e->tb = tb;
    const bool changed = toe != e->t_oe;
    e->t_oe = toe;
    if (twoSecondsAfter(e->TOW, frame)) {
        e->P2 = static_cast<std::uint8_t>(field(w, S::S2::P2));
        e->y = scaled(w, S::S2::y);
        e->dy = scaledF(w, S::S2::dy);
        e->ddy = scaledF(w, S::S2::ddy);
        e->B = static_cast<std::uint8_t>(field(w, S::S2::Bn));
        SatNav_WeeksOfToeToc(t, toe, toe, frame->WNc, &e->WNt_oe, nullptr);
        stampString(e, frame);
    }
    return changed;
}

bool SatNav_GLOAlmSecondString(const SatNavRawFrame* frame, SatNavGLOAlm* alm, std::int16_t N_A,
                               std::uint8_t* freqNr) {
    const std::uint32_t* w = frame->navBits;
    const unsigned h = field(w, S::AlmOdd::H);
    const unsigned channel = h > kHnANegative ? h - kHnANegative : h + kFreqNrOffset;
    if (channel > kFreqNrMax) {
        line(kExtErrorGloAlmanacFrequency, "unexpected GLONASS FN in almanac from %s Fn%2u Sig%2u: %u", frame,
             h);
        return false;
    }
    if (alm->SVID == kNoSlot || !twoSecondsAfter(alm->TOW, frame)) {
        alm->SVID = kNoSlot;
        alm->freqNr = kNoSlot;
        return false;
    }
    *freqNr = static_cast<std::uint8_t>(channel);
    alm->TOW = frame->TOW;
    alm->WNc = frame->WNc;
    alm->omega = scaledF(w, S::AlmOdd::omega);
    alm->t_ln = scaledF(w, S::AlmOdd::t_ln);
    alm->Delta_T = scaledF(w, S::AlmOdd::Delta_T);
    alm->dDelta_T = scaledF(w, S::AlmOdd::dDelta_T);
    alm->WN_a = static_cast<std::uint8_t>(frame->WNc % 256);
    alm->t_oa = N_A >= 0 ? static_cast<std::uint32_t>(N_A) * kSecondsPerDay % GnssTime::kSecondsPerWeek : 0;
    return true;
}

std::uint32_t SatNav_GLOGetBits(const std::uint32_t* words, unsigned first, unsigned length) {
    return NavBits_get(words, first, length);
}

double SatNav_GLOGetSignMagnitude(const std::uint32_t* words, unsigned first, unsigned length) {
    const double magnitude = NavBits_get(words, first + 1, length - 1);
    return NavBits_get(words, first, 1) != 0 ? -magnitude : magnitude;
}

bool SatNav_GLOSelectDataSource(SatNavGLODecoderState* state, const SatNavRawFrame* frame, int health,
                                int type) {
    if (frame->TOW == GnssTime::kTowNotAvailable || frame->WNc == GnssTime::kWeekNotAvailable) return false;
    const auto t = static_cast<std::uint32_t>(frame->WNc * kSecondsPerWeek + frame->TOW / 1000);
    const bool candidate = health == 0 && type == 1;
    auto take = [&] {
        state->sourceFreqNr = frame->freqNr;
        state->sourceTime = t;
        return true;
    };
    if (state->sourceFreqNr == kNoSlot) return candidate && take();
    if (state->sourceFreqNr == frame->freqNr) {
        if (t < state->sourceTime + kSourceWindowS && health != 1) {
            state->sourceTime = t;
            return true;
        }
        state->sourceFreqNr = kNoSlot;
        return false;
    }
    if (state->sourceTime + kSourceWindowS >= t) return false;
    if (candidate) return take();
    state->sourceFreqNr = kNoSlot;
    return false;
}

std::uint8_t SatNav_GLOGetFrequencyNr(const SatNavStore* stores, std::uint8_t svid, double time,
                                      std::uint8_t* freqNr) {
    std::uint8_t result = kNoSlot;
    const void* record = nullptr;
    if (time != -1.0) {
        std::uint16_t iod = 0xFFFF;
        SatNav_GetBestEphemeris(stores, svid, time, 0xFFFFFFFFu, &iod, 0, nullptr, &record);
    } else {
        record = SatNav_GetLatestNavRecord(stores, kListGLO, svid);
    }
    if (record != nullptr) {
        result = static_cast<const SatNavGLOEph*>(record)->freqNr;
    } else if (stores != nullptr && stores->glo != nullptr && kSvidGlonassSlots.contains(svid)) {
        const SatNavGLOAlm& alm = stores->glo->almanacs[kSvidGlonassSlots.indexOf(svid)];
        if (alm.N != -1) result = alm.freqNr;
    }
    if (freqNr != nullptr) *freqNr = result;
    return result;
}
