// GPS frame decoder: L1 C/A frames to the LNAV decoder, L2C and L5 frames
// through the CNAV codec (IS-GPS-200 30.3.3). Per PRN one CNAV ephemeris
// record collects message types 10 and 11 (30.3.3.1), the clock block of
// types 30-37 (30.3.3.2) and the group delays of type 30 (30.3.3.3.1.1); it
// is emitted once per t_oe when types 10, 11 and 30 have arrived for it and
// the clock's t_oc equals t_oe, and again when a group delay changes.
// Ionosphere (type 30, 30.3.3.3.1.2) and UTC (type 33, 30.3.3.6) go into the
// records the LNAV decoder fills, in LNAV units. Also here: the choice of the
// satellite that supplies broadcast parameters and the message writers.
#include "engine/navdecode/gps_nav_decoder.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Each call of SatNav_GPSDecode decodes a frame only if the caller's pending word is 0; otherwise
// it just writes one message still waiting. A CNAV frame is repacked into bytes, decoded into a
// message union and scaled into the record of its PRN, which persists in GPSDecoderState and fills
// up over several messages. markEphemerisDue then decides whether that record is due, and
// servePending copies it out. The satellite to emit is looked up from the frame, so the caller
// must repeat the call with the same frame until the word is 0.
static dbg_module_t s_dbg = {"SatNavDecoder", "GPSDecoder", -1};

namespace {

namespace Id = Kel::Nav::MessageId;

// The limits are exclusive: an L1 C/A holder whose next frame comes 29 s later keeps its role, at
// 30 s it loses it.
constexpr std::uint32_t kLnavSourceWindow = 30;  // s
constexpr std::uint32_t kL2cSourceWindow = 300;  // s
constexpr std::uint32_t kL5SourceWindow = 150;   // s

// LNAV 6-bit health: bits 5-7 of the byte hold the navigation-data summary
// (the initial 0xFC counts as unhealthy).
constexpr std::uint8_t kLnavNavDataHealthMask = 0xE0;
// CNAV health flags (type 10): bit 0 L1, bit 1 L2, bit 2 L5.
constexpr std::uint8_t kCnavHealthL2 = 0x2;
constexpr std::uint8_t kCnavHealthL5 = 0x4;

// CNAV units (IS-GPS-200 30.3.3.1.3, table 30-I).
constexpr std::uint32_t kCnavTimeUnit = 300;          // s per REFERENCE_TOW / DATA_PREDICT_TOW count
constexpr double kCnavSemiMajorAxisRef = 26559710.0;  // m, A_REF
constexpr double kCnavOmegaDotRef = -2.6e-9;          // semicircles/s, OMEGA-dot_REF
constexpr std::int16_t kCnavGroupDelayNone = -4096;   // 13-bit value reserved for "not available"
// Equals 4096 counts of the 2^-35 s unit; a smaller change is stored in the record but does not by
// itself make it due.
constexpr float kGroupDelayChange = 1.1920929e-7f;    // s (2^-23): a change that emits again

// Marks of receivedTypes.
constexpr std::uint32_t kMarkType10 = 0x20;
constexpr std::uint32_t kMarkType11 = 0x40;
constexpr std::uint32_t kMarkType30 = 0x100;
// Must cover every mark in kClockTypeMarks (0x63F00) plus types 10 and 11 (0x60); a mark left out
// here would survive a change of t_oe.
constexpr std::uint32_t kMarksOfToe = 0x63F60;  // types 10, 11, 30-37
// Type 30 is required because it alone brings the group delays; a clock block from type 33 updates
// the clock terms without completing the set.
constexpr std::uint32_t kMarksOfEphemeris = kMarkType10 | kMarkType11 | kMarkType30;

struct TypeMark {
    std::uint8_t type;
    std::uint32_t mark;
};
// The marks do not follow the type numbers (31 and 34 use high bits), so they are looked up by
// search and cannot be computed by a shift.
constexpr TypeMark kClockTypeMarks[] = {{30, 0x100},   {31, 0x20000}, {32, 0x200},  {33, 0x400},
                                        {34, 0x40000}, {35, 0x800},   {36, 0x1000}, {37, 0x2000}};

float f32(double v) { return static_cast<float>(v); }

// A decoded PRN that is not the tracked satellite's: one external-error entry.
bool prnMatchesFrame(const SatNavRawFrame* frame, std::uint8_t prn, std::uint8_t type) {
    if (prn == frame->SVID) return true;
    ExtError_trace(kExtErrorCategoryNavigation, kExtErrorPrnMismatch,
                   "TOW %6u WNc %4u PRN %2u in CNAV MT %u inconsistent with tracker PRN %2u",
                   frame->TOW / 1000, static_cast<unsigned>(frame->WNc), static_cast<unsigned>(prn),
                   static_cast<unsigned>(type), static_cast<unsigned>(frame->SVID));
    return false;
}

// The reserved value has to be caught before scaling: -4096 x 2^-35 is -2^-23 s, which would pass
// for a real delay of about -119 ns. An ordinary raw value of 100 gives about 2.9 ns.
float groupDelay(std::int16_t raw) {
    return raw == kCnavGroupDelayNone ? UNKNOWN_VALUE_F : f32(raw * 0x1p-35);
}

// On a PRN mismatch or a PRN without a record *updated stays as the caller set it, null, and the
// caller then drops the message without touching the pending word.
void takeType10(const SatNavRawFrame* frame, GPSDecoderState* state, const GPSMessageType10& m,
                SatNavGPSCnavEph** updated) {
    if (!prnMatchesFrame(frame, m.PRN, m.ID)) return;
    // Has to run before t_oe is overwritten below, since it compares REFERENCE_TOW with the old
    // t_oe to find out whether the collected marks are stale.
    SatNavGPSCnavEph* r = SatNav_GPSGetCnavRecord(state, m.PRN, m.REFERENCE_TOW);
    if (r == nullptr) return;
    r->TOW = frame->TOW;
    r->WNc = frame->WNc;
    r->PRN = m.PRN;
    r->alert = m.ALERT;
    r->t_oe = m.REFERENCE_TOW * kCnavTimeUnit;
    r->WN = m.WN;
    r->URA_ED = m.ED_ACCURACY_INDEX;
    // Packs the flags in the layout of the kCnavHealth masks: L1 0, L2 1, L5 1 gives 6.
    r->health = static_cast<std::uint8_t>(m.L1_HEALTH | (m.L2_HEALTH << 1) | (m.L5_HEALTH << 2));
    r->t_op = m.DATA_PREDICT_TOW * kCnavTimeUnit;
    // The message carries only the offset from the reference axis: a delta of 512 counts is 1 m,
    // so A becomes 26559711 m.
    r->A = kCnavSemiMajorAxisRef + m.SEMI_MAJOR_AXIS_DELTA * 0x1p-9;
    r->A_DOT = m.SEMI_MAJOR_AXIS_CHANGE_RATE * 0x1p-21;
    r->DEL_N = f32(m.MEAN_MOTION_DELTA * 0x1p-44);
    r->DEL_N_DOT = f32(m.MEAN_MOTION_RATE_DELTA * 0x1p-57);
    // Angles stay in semicircles, as sent; nothing here converts them to radians.
    r->M_0 = static_cast<double>(m.MEAN_ANOMALY) * 0x1p-32;
    r->e = static_cast<double>(m.ECCENTRICITY) * 0x1p-34;
    r->omega = static_cast<double>(m.ARGUMENT_OF_PERIGEE) * 0x1p-32;
    r->receivedTypes |= kMarkType10;
    *updated = r;
}

// Call only after the frame's satellite was accepted as source, because the single UTC record is
// shared by all satellites and is overwritten whole.
void takeUtc(const SatNavRawFrame* frame, GPSDecoderState* state, const GPSMessageType33& m) {
    SatNavGPSUtc& u = state->utc;
    u.A_0 = m.GPS_UTC_BIAS * 0x1p-35;
    u.A_1 = f32(m.GPS_UTC_DRIFT * 0x1p-51);
    u.DEL_t_LS = m.PAST_LEAP_SECOND_COUNT;
    u.t_ot = m.TIME_DATA_TOW * 16u;
    // LNAV sends this week as 8 bits, so only the low byte is kept: week 2300 is stored as 252.
    // Readers have to resolve the 256-week ambiguity.
    u.WN_t = static_cast<std::uint8_t>(m.TIME_DATA_WN & 0xFF);
    u.WN_LSF = static_cast<std::uint8_t>(m.LEAP_SECOND_WN & 0xFF);
    u.DN = m.LEAP_SECOND_DAY_NUMBER;
    u.DEL_t_LSF = m.FUTURE_LEAP_SECOND_COUNT;
    u.TOW = frame->TOW;
    u.WNc = frame->WNc;
    u.PRN = frame->SVID;
    u.reserved = 0;
}

// Bit 0 when the record holds a complete data set not emitted yet, or one
// whose group delays changed.
void markEphemerisDue(SatNavGPSCnavEph* r, std::uint32_t* pending) {
    // t_oc moves with any clock block while t_oe moves with types 10 and 11, so during a
    // changeover the two differ and nothing is emitted. With t_oc at 9000 and t_oe still at 7200
    // the record waits.
    if ((r->receivedTypes & kMarksOfEphemeris) != kMarksOfEphemeris || r->t_oe != r->t_oc) return;
    // The order here is the order of emittedGroupDelays, since the array is copied there whole and
    // compared by index.
    const float delays[5] = {r->T_gd, r->ISC_L1CA, r->ISC_L2C, r->ISC_L5I5, r->ISC_L5Q5};
    // A new t_oe alone makes the record due. With the same t_oe only the group delays are
    // compared, so a new health, alert or clock value does not cause another message.
    bool changed = r->t_oe != r->emittedToe;
    for (int i = 0; i < 5 && !changed; ++i)
        changed = std::fabs(delays[i] - r->emittedGroupDelays[i]) >= kGroupDelayChange;
    if (!changed) return;
    // Remembered when the bit is set, not when the message is written; a caller that clears the
    // word in between does not get this data set again until something changes.
    r->emittedToe = r->t_oe;
    std::memcpy(r->emittedGroupDelays, delays, sizeof delays);
    *pending |= kPendingEphemeris;
}

// Clears a bit before trying to write its message, so a product that cannot be written does not
// block the word and stop later frames from being decoded.
bool servePending(GPSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                  std::int32_t* length, std::uint32_t* pending) {
    if ((*pending & kPendingEphemeris) != 0) {
        *pending &= ~kPendingEphemeris;
        if (!kSvidGps.contains(frame->SVID)) return false;
        message->payload[0] = 1;
        // Copies only the leading kSatNavGPSCnavPayloadSize bytes, so the field order of that part
        // of the record is the message format; bookkeeping fields must not be inserted there.
        std::memcpy(message->payload + 4, &state->cnav[kSvidGps.indexOf(frame->SVID)],
                    kSatNavGPSCnavPayloadSize);
        // The length counts 4 bytes outside the payload and 4 for the entry count, hence 8; the
        // ionosphere and UTC messages have no count and add 4.
        message->id = Id::kGpsCnavEphemeris;
        *length = static_cast<std::int32_t>(8 + kSatNavGPSCnavPayloadSize);
    } else if ((*pending & kPendingIonosphere) != 0) {
        *pending &= ~kPendingIonosphere;
        SatNav_GPSPutIono(&state->iono, message, length);
    } else if ((*pending & kPendingUtc) != 0) {
        *pending &= ~kPendingUtc;
        SatNav_GPSPutUtc(&state->utc, message, length);
    } else {
        *pending = 0;  // CNAV frames set no other bit
    }
    return *length > 0;
}

}  // namespace

bool SatNav_UpdateParamSource(SatNavParamSource* source, std::uint8_t svid, std::uint32_t timeSeconds,
                              std::uint32_t windowSeconds, bool healthy) {
    // A time before the stored one also counts as not fresh: 100 - 105 wraps to 4294967291, far
    // above any window.
    const bool fresh = timeSeconds - source->time < windowSeconds;  // unsigned, as the times wrap
    if (source->svid == kParamSourceNone) {
        if (!healthy) return false;
    } else if (source->svid == svid) {
        // The holder's late frame only empties the tracker. Its next healthy frame, or that of
        // another satellite, can then claim it.
        if (!fresh || !healthy) {
            source->svid = kParamSourceNone;
            return false;
        }
    } else if (fresh) {
        // The stored time is left alone, so frames of other satellites cannot prolong the holder's
        // window.
        return false;
    }
    source->svid = svid;
    source->time = timeSeconds;
    return true;
}

// Has side effects: it may claim, refresh or empty a source tracker, so it is not a plain query.
bool SatNav_GPSAcceptParamSource(GPSDecoderState* state, const SatNavRawFrame* frame) {
    if (state == nullptr || frame == nullptr || !kSvidGps.contains(frame->SVID)) return false;
    // Without a full time the age of the source cannot be judged; the frame is refused and the
    // tracker left as it was.
    if (frame->TOW == GnssTime::kTowNotAvailable || frame->WNc == GnssTime::kWeekNotAvailable) return false;
    // TOW is in milliseconds: week 2300 with TOW 345600000 gives 1391040000 + 345600 = 1391385600
    // s.
    const std::uint32_t t = frame->WNc * GnssTime::kSecondsPerWeek + frame->TOW / 1000;
    const int index = kSvidGps.indexOf(frame->SVID);
    switch (frame->signalType) {
        case SIGNAL_GPS_L1CA:
            return SatNav_UpdateParamSource(&state->lnavSource, frame->SVID, t, kLnavSourceWindow,
                                            (state->lnav[index].health & kLnavNavDataHealthMask) == 0);
        // L2C and L5 share one tracker, and the window is that of the arriving frame. A holder
        // last heard 200 s ago is still fresh to an L2C frame (300 s) but expired to an L5 frame
        // (150 s).
        case SIGNAL_GPS_L2C:
            return SatNav_UpdateParamSource(&state->cnavSource, frame->SVID, t, kL2cSourceWindow,
                                            (state->cnav[index].health & kCnavHealthL2) == 0);
        case SIGNAL_GPS_L5:
            return SatNav_UpdateParamSource(&state->cnavSource, frame->SVID, t, kL5SourceWindow,
                                            (state->cnav[index].health & kCnavHealthL5) == 0);
        default:
            return false;
    }
}

void SatNav_GPSPutLnavEph(const SatNavGPSLnavEph* eph, Kel::Nav::Message* message, std::int32_t* length) {
    message->payload[0] = 1;
    std::memcpy(message->payload + 4, eph, sizeof *eph);
    message->id = Id::kGpsLnavEphemeris;
    *length = static_cast<std::int32_t>(8 + sizeof *eph);
}

// Writes slot n only and sets count and length for n entries, so the message is complete after
// each call, provided entries 1 to n-1 are already in the same message. n must be at least 1, or
// the offset falls before the list.
void SatNav_GPSPutAlmanac(const SatNavGPSAlm* alm, int n, Kel::Nav::Message* message, std::int32_t* length) {
    message->payload[0] = static_cast<std::uint8_t>(n);
    std::memcpy(message->payload + 4 + sizeof *alm * (n - 1), alm, sizeof *alm);
    message->id = Id::kGpsAlmanac;
    *length = static_cast<std::int32_t>(8 + sizeof *alm * n);
}

void SatNav_GPSPutIono(const SatNavGPSIono* iono, Kel::Nav::Message* message, std::int32_t* length) {
    std::memcpy(message->payload, iono, sizeof *iono);
    message->id = Id::kGpsIonosphere;
    *length = static_cast<std::int32_t>(4 + sizeof *iono);
}

void SatNav_GPSPutUtc(const SatNavGPSUtc* utc, Kel::Nav::Message* message, std::int32_t* length) {
    std::memcpy(message->payload, utc, sizeof *utc);
    message->id = Id::kGpsUtc;
    *length = static_cast<std::int32_t>(4 + sizeof *utc);
}

SatNavGPSCnavEph* SatNav_GPSGetCnavRecord(GPSDecoderState* state, std::uint8_t prn,
                                          std::uint16_t referenceTow) {
    if (state == nullptr || !kSvidGps.contains(prn)) return nullptr;
    SatNavGPSCnavEph* r = &state->cnav[kSvidGps.indexOf(prn)];
    // The clock marks go too, so types 10, 11 and 30 must all arrive again. With t_oe 7200, a
    // REFERENCE_TOW of 30 (9000 s) clears them, and a type 30 received just before the first type
    // 10 or 11 of the new set has to be repeated. Field values remain until overwritten.
    if (referenceTow * kCnavTimeUnit != r->t_oe) r->receivedTypes &= ~kMarksOfToe;
    return r;
}

// These types carry no REFERENCE_TOW, so the record is indexed directly and no marks are cleared;
// whether the clock fits the ephemeris is settled later by comparing t_oc with t_oe.
SatNavGPSCnavEph* handleIncomingMT3X(const SatNavRawFrame* frame, GPSDecoderState* state,
                                     const GPSDecodedMessage* message) {
    // Types 30-37 share the header and the clock block (a common initial
    // sequence of the union's records).
    const GPSMessageType30& m = message->type30;
    // The range check guards the array index below, as this path does not go through
    // SatNav_GPSGetCnavRecord.
    if (!prnMatchesFrame(frame, m.PRN, m.ID) || !kSvidGps.contains(m.PRN)) return nullptr;
    SatNavGPSCnavEph* r = &state->cnav[kSvidGps.indexOf(m.PRN)];
    r->TOW = frame->TOW;
    r->WNc = frame->WNc;
    r->alert = m.ALERT;
    r->t_op = m.DATA_PREDICT_TOW * kCnavTimeUnit;
    r->t_oc = m.CLOCK_REFERENCE_TIME * kCnavTimeUnit;
    r->URA_NED0 = m.NED_ACCURACY_INDEX;
    r->URA_NED1 = m.NED_ACCURACY_CHANGE_INDEX;
    r->URA_NED2 = m.NED_ACCURACY_CHANGE_RATE_INDEX;
    r->a_f2 = f32(m.CLOCK_DRIFT_RATE_CORRECTION_COEFFICIENT * 0x1p-60);
    r->a_f1 = f32(m.CLOCK_DRIFT_CORRECTION_COEFFICIENT * 0x1p-48);
    r->a_f0 = m.CLOCK_BIAS_CORRECTION_COEFFICIENT * 0x1p-35;
    for (const TypeMark& t : kClockTypeMarks) {
        if (t.type == m.ID) {
            r->receivedTypes |= t.mark;
            return r;
        }
    }
    // A type outside the table sets no mark, but the record is still returned with the clock
    // fields already written.
    KEL_TRACE_ERROR(s_dbg, "Unexpeced MT: %u", static_cast<unsigned>(m.ID));
    return r;
}

// Handles the second half of the orbit. Types 10 and 11 may come in either order, as whichever
// brings a new REFERENCE_TOW first clears the marks and sets t_oe for both.
SatNavGPSCnavEph* handleIncomingMT11(const SatNavRawFrame* frame, GPSDecoderState* state,
                                     const GPSDecodedMessage* message) {
    const GPSMessageType11& m = message->type11;
    if (!prnMatchesFrame(frame, m.PRN, m.ID)) return nullptr;
    SatNavGPSCnavEph* r = SatNav_GPSGetCnavRecord(state, m.PRN, m.REFERENCE_TOW);
    if (r == nullptr) return nullptr;
    r->TOW = frame->TOW;
    r->WNc = frame->WNc;
    r->PRN = m.PRN;
    r->alert = m.ALERT;
    r->t_oe = m.REFERENCE_TOW * kCnavTimeUnit;
    r->OMEGA_0 = static_cast<double>(m.REFERENCE_RIGHT_ASCENSION_ANGLE) * 0x1p-32;
    // The delta is rounded to single precision, the sum formed in double.
    r->OMEGADOT = f32(kCnavOmegaDotRef + static_cast<double>(f32(m.RIGHT_ASCENSION_RATE_DELTA * 0x1p-44)));
    r->i_0 = static_cast<double>(m.INCLINATION_ANGLE) * 0x1p-32;
    r->IDOT = f32(m.INCLINATION_ANGLE_RATE * 0x1p-44);
    r->C_is = f32(m.AMPLITUDE_IS * 0x1p-30);
    r->C_ic = f32(m.AMPLITUDE_IC * 0x1p-30);
    // The radius terms are in metres with 2^-8 m per count (256 is 1 m), unlike the angular terms
    // around them.
    r->C_rs = f32(m.AMPLITUDE_RS * 0x1p-8);
    r->C_rc = f32(m.AMPLITUDE_RC * 0x1p-8);
    r->C_us = f32(m.AMPLITUDE_US * 0x1p-30);
    r->C_uc = f32(m.AMPLITUDE_UC * 0x1p-30);
    r->receivedTypes |= kMarkType11;
    return r;
}

// The group delays describe the sending satellite and are stored regardless of the source
// decision; the ionosphere serves the whole system and is taken only from the accepted source.
SatNavGPSCnavEph* handleIncomingMT30(const SatNavRawFrame* frame, GPSDecoderState* state,
                                     const GPSDecodedMessage* message, bool* sourceAccepted) {
    // Set first so that the early return also leaves the caller a defined answer.
    if (sourceAccepted != nullptr) *sourceAccepted = false;
    SatNavGPSCnavEph* r = handleIncomingMT3X(frame, state, message);
    if (r == nullptr) return nullptr;
    const GPSMessageType30& m = message->type30;
    r->T_gd = groupDelay(m.TGD);
    r->ISC_L1CA = groupDelay(m.ISC_L1CA);
    r->ISC_L2C = groupDelay(m.ISC_L2C);
    r->ISC_L5I5 = groupDelay(m.ISC_L5I5);
    r->ISC_L5Q5 = groupDelay(m.ISC_L5Q5);
    r->WN_op = m.DATA_PREDICT_WN;
    const bool accepted = SatNav_GPSAcceptParamSource(state, frame);
    if (sourceAccepted != nullptr) *sourceAccepted = accepted;
    if (!accepted) return r;
    SatNavGPSIono& i = state->iono;
    i.alpha_0 = f32(m.ALPHA0 * 0x1p-30);
    i.alpha_1 = f32(m.ALPHA1 * 0x1p-27);
    i.alpha_2 = f32(m.ALPHA2 * 0x1p-24);
    i.alpha_3 = f32(m.ALPHA3 * 0x1p-24);
    // The beta terms scale up, not down: one count of BETA0 is 2048, one of BETA2 is 65536.
    i.beta_0 = f32(m.BETA0 * 0x1p11);
    i.beta_1 = f32(m.BETA1 * 0x1p14);
    i.beta_2 = f32(m.BETA2 * 0x1p16);
    i.beta_3 = f32(m.BETA3 * 0x1p16);
    i.TOW = frame->TOW;
    i.WNc = frame->WNc;
    // Names the supplying satellite, not one the parameters are limited to.
    i.PRN = frame->SVID;
    i.reserved = 0;
    return r;
}

void SatNav_GPSDecodeCNAV(GPSDecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending) {
    if (state == nullptr || frame == nullptr || pending == nullptr) return;
    constexpr int kWords = 18;
    std::uint8_t bytes[4 * kWords];
    // Shifts put the most significant byte first whatever the host's byte order: 0x8B123456
    // becomes 8B 12 34 56.
    for (int i = 0; i < kWords; ++i) {
        const std::uint32_t w = frame->navBits[i];
        bytes[4 * i] = static_cast<std::uint8_t>(w >> 24);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(w >> 16);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(w >> 8);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(w);
    }
    GPSDecodedMessage m;
    const std::int32_t result = GPS_decode(nullptr, bytes, sizeof bytes, &m);
    if (result < 0) {
        // This result is dropped without a trace; other errors are logged. Neither changes the
        // state.
        if (result != GPS_ERR_INVALID_MESSAGE)
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "GPS_decode returned %d: %s", static_cast<int>(result),
                      GPS_getErrorName(result));
        return;
    }

    SatNavGPSCnavEph* r = nullptr;
    // Types 30 and 33 ask for the supplying satellite once: the same answer
    // takes their parameters and makes their message due.
    bool parametersAccepted = false;
    std::uint32_t parametersBit = 0;
    switch (m.header.kind) {
        case GPS_MESSAGE_TYPE_10:
            takeType10(frame, state, m.type10, &r);
            break;
        case GPS_MESSAGE_TYPE_11:
            r = handleIncomingMT11(frame, state, &m);
            break;
        case GPS_MESSAGE_TYPE_30:
            r = handleIncomingMT30(frame, state, &m, &parametersAccepted);
            parametersBit = kPendingIonosphere;
            break;
        case GPS_MESSAGE_TYPE_33:
            r = handleIncomingMT3X(frame, state, &m);
            if (r != nullptr) {
                parametersAccepted = SatNav_GPSAcceptParamSource(state, frame);
                if (parametersAccepted) takeUtc(frame, state, m.type33);
            }
            parametersBit = kPendingUtc;
            break;
        // These kinds leave r null, so the function ends below with the record, the source tracker
        // and the pending word untouched.
        case GPS_MESSAGE_TYPE_0:
        case GPS_MESSAGE_TYPE_15:
        case GPS_MESSAGE_TYPE_32:
        case GPS_MESSAGE_TYPE_35:
        case GPS_MESSAGE_TYPE_36:
        case GPS_MESSAGE_TYPE_37:
        case GPS_MESSAGE_TYPE_12:
        case GPS_MESSAGE_TYPE_31:
        case GPS_MESSAGE_TYPE_34:
        case GPS_MESSAGE_TYPE_13:
        case GPS_MESSAGE_TYPE_14:
            break;
        default:
            KEL_TRACE_ERROR(s_dbg, "Unsupported message: %s (%d)", GPS_getMessageName(m.header.kind),
                            static_cast<int>(m.header.kind));
            break;
    }
    if (r == nullptr) return;
    // Runs whether or not the satellite is the parameter source, since an ephemeris concerns only
    // its own satellite.
    markEphemerisDue(r, pending);
    // For type 10 the new health is already in the record, so a satellite that has just turned
    // unhealthy gives up the source in this same call.
    if (parametersBit == 0) {
        SatNav_GPSAcceptParamSource(state, frame);  // keeps the CNAV source current
    } else if (parametersAccepted) {
        *pending |= parametersBit;
    }
}

bool SatNav_GPSDecode(GPSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending) {
    if (message == nullptr || length == nullptr || pending == nullptr) return false;
    // Preset so that every later false return leaves an empty message with length 0.
    message->id = 1;
    message->payload[0] = 0;
    *length = 0;
    if (state == nullptr || frame == nullptr) return false;
    switch (frame->frameKind) {
        case kFrameGPSL1CA:
            // The null argument is the QZSS state: this entry serves GPS satellites only.
            if (*pending == 0) LNAV_decodeSubframe(state, nullptr, frame, pending);
            return LNAV_emitMessage(state, nullptr, frame, message, length, pending);
        case kFrameGPSL2C:
        case kFrameGPSL5:
            // One type 30 can set two bits. The first call then writes the ephemeris and leaves
            // 0x2; the second skips decoding, writes the ionosphere and leaves 0.
            if (*pending == 0) SatNav_GPSDecodeCNAV(state, frame, pending);
            return *pending != 0 && servePending(state, frame, message, length, pending);
        default:
            return false;
    }
}
