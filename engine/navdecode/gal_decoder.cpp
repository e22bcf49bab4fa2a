// Galileo frame decoder, common part: the dispatcher, the emission of the
// pending items as class-4 messages, the ageing and completeness rules of the
// work records, the choice of the satellite whose broadcast-wide data are
// taken on each signal (health and data validity status, Galileo OS SIS ICD
// Issue 2.0 section 5.1.9.3), and the message builders.
#include "engine/navdecode/gal_decoder.h"

#include <cstring>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

// Turns one raw Galileo frame into a series of messages, at most one for each call. The pending
// bits belong to the caller: a frame is decoded only while they are 0, and repeated calls with the
// same frame then clear them one by one. A call with no bits left decodes the frame again, so the
// caller has to stop once they reach 0. The remaining functions keep the per-satellite work
// records and bit masks in order, decide which satellite feeds each signal, and copy finished
// records into the payload.
static dbg_module_t s_dbg = {"SatNavDecoder", "GALDecoder", -1};

namespace {

constexpr std::uint32_t kSecondsPerWeek = GnssTime::kSecondsPerWeek;
// A work record without a page for this long gets the full reset.
constexpr std::int64_t kEphemerisLifetimeS = 21600;
// IODnav is a 10-bit value, so 1024 cannot be received and marks a record without one.
constexpr std::uint16_t kNoIODnav = 1024;

// Payloads of the class-4 messages (offsets in the payload).
constexpr std::size_t kListCountOffset = 0;  // kinds 2 and 3: record count
constexpr std::size_t kListFirstRecord = 4;
constexpr std::int32_t kIdBytes = 4;
// Four bytes of message id plus three payload bytes.
constexpr std::int32_t kDummyStateLength = 7;

// Data-source slots and their windows (s).
constexpr int kSlotE5a = 0;
constexpr int kSlotE1B = 1;
constexpr int kSlotE5b = 2;
constexpr std::uint32_t kWindowInavS = 30;
constexpr std::uint32_t kWindowFnavS = 60;

// health masks: status present and data valid, then present and signal healthy.
struct UsableTest {
    std::uint16_t validMask, healthyMask, expected;
};
// The three tests have the same layout, moved by four bits for each signal. For E1B, bit 0 must be
// set and bits 1 to 3 clear; the top four bits must be clear for each signal. Health 0x0111 passes
// all three, while 0x0113 fails only E1B.
constexpr UsableTest kUsableE1B{0xF003, 0xF00D, 0x0001};
constexpr UsableTest kUsableE5b{0xF030, 0xF0D0, 0x0010};
constexpr UsableTest kUsableE5a{0xF300, 0xFD00, 0x0100};

std::int64_t frameSeconds(const SatNavRawFrame* f) {
    // Widened before the multiplication so that the week product cannot overflow. TOW is in
    // milliseconds and the fraction of a second is cut off.
    return static_cast<std::int64_t>(f->WNc) * kSecondsPerWeek + f->TOW / 1000;
}

bool frameTimeKnown(const SatNavRawFrame* f) {
    // Has to hold before frameSeconds is used, since a marker value would produce a meaningless
    // time.
    return f->TOW != GnssTime::kTowNotAvailable && f->WNc != GnssTime::kWeekNotAvailable;
}

// Part-received masks of a source kind: I/NAV words 1-4, then F/NAV pages 1-4.
std::uint64_t* partMasksOf(int sourceKind, std::uint64_t* partMasks) {
    return partMasks + (sourceKind == kGalSourceKindInav ? 0 : 4);
}

// Copies the record byte for byte, so its memory layout is the message format. The length counts
// the id and everything up to the end of this record, including records written before it.
void putRecord(Kel::Nav::Message* m, std::uint32_t id, const void* record, std::size_t size, std::size_t at,
               std::int32_t* length) {
    m->id = id;
    std::memcpy(m->payload + at, record, size);
    *length = static_cast<std::int32_t>(kIdBytes + at + size);
}

// Almanac chain of an I/NAV frame's signal or of an F/NAV frame's satellite.
SatNavGALAlmChain* chainOf(SatNavGALDecoderState* s, const SatNavRawFrame* f) {
    if (f->frameKind == 1) return f->signalType == SIGNAL_GALILEO_E1BC ? &s->inavChainE1B : &s->inavChainE5b;
    return &s->fnavChains[kSvidGalileo.indexOf(f->SVID)];
}

// Bit 6: every set chain reference whose record is complete goes into one kind-3 message.
bool emitAlmanacs(SatNavGALDecoderState* s, const SatNavRawFrame* f, Kel::Nav::Message* m,
                  std::int32_t* length) {
    SatNavGALAlmChain* chain = chainOf(s, f);
    int position = 0;
    for (SatNavGALAlm*& entry : chain->entries) {
        // An incomplete almanac keeps its place in the chain and can go out with a later frame.
        if (entry == nullptr || !SatNav_GALAlmComplete(entry)) continue;
        // The position advances only for records sent, which packs them without gaps. Each call
        // rewrites the count and length, so the last one leaves the totals.
        SatNav_GALPutAlmanac(entry, ++position, m, length);
        // Dropping the reference keeps the same almanac from being sent twice; the record itself
        // is not changed.
        entry = nullptr;
    }
    return position > 0;
}

// Serves the first pending bit in the emission order; false when it gave no message.
bool emit(SatNavGALDecoderState* s, const SatNavRawFrame* f, Kel::Nav::Message* m, std::int32_t* length,
          std::uint32_t* pending, bool inav) {
    static const std::uint32_t kOrder[] = {kGalPendingDummy, kGalPendingEphemeris, kGalPendingAlmanac,
                                           kGalPendingIono,  kGalPendingUtc,       kGalPendingGstGps,
                                           kGalPendingSar};
    *length = 0;
    if (!kSvidGalileo.contains(f->SVID)) {
        *pending = 0;
        return false;
    }
    // The bit is cleared before its message is built. An almanac or SAR item that yields nothing
    // therefore returns false with later bits still pending, and false alone does not mean that
    // the frame is finished.
    for (std::uint32_t bit : kOrder) {
        if ((*pending & bit) == 0) continue;
        *pending &= ~bit;
        const int index = kSvidGalileo.indexOf(f->SVID);
        switch (bit) {
            case kGalPendingDummy: {
                // The dummy masks use the same slot numbers as the data sources, one for each
                // signal.
                const std::uint64_t mask =
                    inav ? s->dummyMasks[f->signalType == SIGNAL_GALILEO_E1BC ? kSlotE1B : kSlotE5b]
                         : s->dummyMasks[kSlotE5a];
                SatNav_GALPutDummyState(f->SVID, f->signalType, SatNav_GALTestSatBit(f->SVID, mask) ? 1 : 0,
                                        m, length);
                return true;
            }
            case kGalPendingEphemeris: {
                SatNavGALEph* eph = inav ? &s->inavEph[index] : &s->fnavEph[index];
                // The record takes the time of the frame that releases it, and its reference weeks
                // are worked out from that time just before it is copied.
                SatNav_GALStampEph(f, eph);
                SatNav_GALPutEph(eph, m, length);
                return true;
            }
            case kGalPendingAlmanac:
                return emitAlmanacs(s, f, m, length);
            case kGalPendingIono:
                SatNav_GALStampTime(f, &s->iono);
                SatNav_GALPutIono(&s->iono, m, length);
                return true;
            case kGalPendingUtc:
                SatNav_GALStampTime(f, &s->utc);
                SatNav_GALPutUtc(&s->utc, m, length);
                return true;
            case kGalPendingGstGps:
                SatNav_GALStampTime(f, &s->gstGps);
                SatNav_GALPutGstGps(&s->gstGps, m, length);
                return true;
            default:  // kGalPendingSar
                return inav && SatNav_GALPutSarRlm(s, f, m, length);
        }
    }
    return false;
}

}  // namespace

bool SatNav_GALDecode(SatNavGALDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending) {
    *length = 0;
    // Returns without touching the pending bits, unlike the satellite check below, which clears
    // them.
    if (!frameTimeKnown(frame)) return false;
    if (frame->frameKind > 4) {
        KEL_ASSERT(s_dbg, false, "Unsupported FrameType %d", static_cast<int>(frame->frameKind));
        return false;
    }
    if (!kSvidGalileo.contains(frame->SVID)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "frame of SVID %u is not a Galileo satellite",
                  static_cast<unsigned>(frame->SVID));
        *pending = 0;
        return false;
    }
    if (frame->frameKind == 1) {
        // Bits left from an earlier call mean that this frame is already decoded, so only the
        // emission continues.
        if (*pending == 0) SatNav_GALDecodeINAV(state, frame, pending);
        return SatNav_GALEmitINAV(state, frame, message, length, pending);
    }
    if (frame->frameKind == 0) {
        if (*pending == 0) SatNav_GALDecodeFNAV(state, frame, pending);
        return SatNav_GALEmitFNAV(state, frame, message, length, pending);
    }
    // Frame kinds 2 to 4 are accepted without an assertion but give no message.
    return false;
}

bool SatNav_GALEmitINAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                        std::int32_t* length, std::uint32_t* pending) {
    return emit(state, frame, message, length, pending, true);
}

bool SatNav_GALEmitFNAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                        std::int32_t* length, std::uint32_t* pending) {
    return emit(state, frame, message, length, pending, false);
}

// --- work records -------------------------------------------------------------

void SatNav_GALAgeEph(int sourceKind, const SatNavRawFrame* frame, SatNavGALEph* eph,
                      std::uint64_t* partMasks) {
    // Nothing has been received into this record, so there is nothing to age.
    if (eph->IODnav >= kNoIODnav) return;
    const std::int64_t recordSeconds =
        static_cast<std::int64_t>(eph->WNc) * kSecondsPerWeek + eph->TOW / 1000;
    // Signed 64-bit arithmetic keeps the subtraction from wrapping. Exactly 21600 s without an
    // update already causes the reset.
    if (frameSeconds(frame) - kEphemerisLifetimeS < recordSeconds) return;
    SatNav_GALResetEph(sourceKind, eph, true);
    // The satellite number is read after the reset, so the reset has to preserve it. The part bits
    // must go with the record, or old and new pages would count together as one complete set.
    SatNav_GALClearPartBits(sourceKind, SatNav_GALSatMask(eph->SVID), partMasks);
}

void SatNav_GALClearPartBits(int sourceKind, std::uint64_t satMask, std::uint64_t* partMasks) {
    std::uint64_t* masks = partMasksOf(sourceKind, partMasks);
    for (int i = 0; i < 4; ++i) masks[i] &= ~satMask;
}

bool SatNav_GALEphComplete(int sourceKind, std::uint64_t satMask, const std::uint64_t* partMasks,
                           const SatNavGALEph* eph) {
    if (satMask == 0) return false;
    const std::uint64_t* masks = partMasks + (sourceKind == kGalSourceKindInav ? 0 : 4);
    // I/NAV words 1 to 4 do not carry the group delay, which arrives in word 5, so four part bits
    // alone are not enough for this source.
    if (sourceKind == kGalSourceKindInav && eph->BGD_L1E5b == UNKNOWN_VALUE_F) return false;
    for (int i = 0; i < 4; ++i)
        if ((masks[i] & satMask) == 0) return false;
    return true;
}

bool SatNav_GALAlmDiffers(const SatNavGALAlm* alm, std::uint8_t IODa, std::uint8_t WNa, std::int32_t t_oa) {
    return alm->IODa != IODa || alm->WNa != WNa || alm->t_oa != t_oa;
}

// IODa is a 4-bit value, so 255 means that none has been stored yet.
bool SatNav_GALAlmComplete(const SatNavGALAlm* alm) { return alm->IODa != 255 && alm->almHealth != 0; }

bool SatNav_GALSignalUsable(const SatNavGALDecoderState* state, const SatNavRawFrame* frame) {
    if (!kSvidGalileo.contains(frame->SVID)) return false;
    const int index = kSvidGalileo.indexOf(frame->SVID);
    const UsableTest* test = nullptr;
    const SatNavGALEph* eph = nullptr;
    switch (frame->signalType) {
        case SIGNAL_GALILEO_E1BC:
            test = &kUsableE1B;
            eph = &state->inavEph[index];
            break;
        case SIGNAL_GALILEO_E5B:
            test = &kUsableE5b;
            // E5b shares the I/NAV record with E1B; only the health bits tested differ.
            eph = &state->inavEph[index];
            break;
        case SIGNAL_GALILEO_E5A:
            test = &kUsableE5a;
            eph = &state->fnavEph[index];
            break;
        default:
            return false;
    }
    return (eph->health & test->validMask) == test->expected &&
           (eph->health & test->healthyMask) == test->expected;
}

bool SatNav_GALSelectDataSource(SatNavGALDecoderState* state, const SatNavRawFrame* frame) {
    const bool usable = SatNav_GALSignalUsable(state, frame);
    if (!frameTimeKnown(frame)) return false;
    SatNavGALDataSource* slot = nullptr;
    std::uint32_t window = 0;
    switch (frame->signalType) {
        case SIGNAL_GALILEO_E1BC:
            slot = &state->sources[kSlotE1B];
            window = kWindowInavS;
            break;
        case SIGNAL_GALILEO_E5B:
            slot = &state->sources[kSlotE5b];
            window = kWindowInavS;
            break;
        case SIGNAL_GALILEO_E5A:
            slot = &state->sources[kSlotE5a];
            window = kWindowFnavS;
            break;
        default:
            return false;
    }
    // Seconds since the start of week 0, kept in 32 bits like the slot time.
    const auto t = static_cast<std::uint32_t>(frameSeconds(frame));
    // 255 marks a free slot, which only a usable satellite may take.
    if (slot->svid == 255) {
        if (!usable) return false;
        slot->svid = frame->SVID;
        slot->time = t;
        return true;
    }
    // The difference is unsigned, so a frame older than the slot time wraps to a large value and
    // counts as outside the window.
    const bool fresh = t - slot->time < window;
    if (slot->svid != frame->SVID) {
        // The current source is protected while it is fresh. With an E1B slot time of 1000,
        // another satellite is refused at 1029 and can take over at 1030.
        if (fresh) return false;
        slot->svid = frame->SVID;
        slot->time = t;
        return true;
    }
    // A source that returns too late or is no longer usable frees the slot and gets false for this
    // frame; it can apply again with its next one.
    if (!fresh || !usable) {
        slot->svid = 255;
        return false;
    }
    // Each accepted frame restarts the window.
    slot->time = t;
    return true;
}

std::uint64_t SatNav_GALSatMask(std::uint8_t svid) {
    // The 64-bit one is needed because the index can exceed 31. Other systems get mask 0, which
    // makes setting and clearing do nothing and testing return false.
    return kSvidGalileo.contains(svid) ? std::uint64_t{1} << kSvidGalileo.indexOf(svid) : 0;
}

bool SatNav_GALTestSatBit(std::uint8_t svid, std::uint64_t mask) {
    return (mask & SatNav_GALSatMask(svid)) != 0;
}

void SatNav_GALSetSatBit(std::uint8_t svid, std::uint64_t* mask) { *mask |= SatNav_GALSatMask(svid); }

void SatNav_GALClearSatBit(std::uint8_t svid, std::uint64_t* mask) { *mask &= ~SatNav_GALSatMask(svid); }

// Works for any record that begins with a 4-byte TOW followed by WNc, as the ionosphere, UTC and
// GST-GPS records must. Moving those fields would corrupt the record without a compiler error.
void SatNav_GALStampTime(const SatNavRawFrame* frame, void* record) {
    auto* bytes = static_cast<std::uint8_t*>(record);
    std::memcpy(bytes, &frame->TOW, sizeof frame->TOW);
    std::memcpy(bytes + 4, &frame->WNc, sizeof frame->WNc);
}

void SatNav_GALStampEph(const SatNavRawFrame* frame, SatNavGALEph* eph) {
    eph->TOW = frame->TOW;
    eph->WNc = frame->WNc;
    SatNav_WeeksOfToeToc(frame->TOW / 1000, eph->t_oe, eph->t_oc, frame->WNc, &eph->WNt_oe, &eph->WNt_oc);
}

// --- message builders ---------------------------------------------------------

void SatNav_GALPutDummyState(std::uint8_t svid, std::uint8_t signalType, std::uint8_t dummy,
                             Kel::Nav::Message* message, std::int32_t* length) {
    message->id = Kel::Nav::MessageId::kGalDummyFlag;
    message->payload[0] = svid;
    message->payload[1] = signalType;
    message->payload[2] = dummy;
    *length = kDummyStateLength;
}

void SatNav_GALPutEph(const SatNavGALEph* eph, Kel::Nav::Message* message, std::int32_t* length) {
    // Uses the list layout with a single record, so a reader can treat it like the almanac
    // message.
    message->payload[kListCountOffset] = 1;
    putRecord(message, Kel::Nav::MessageId::kGalEphemeris, eph, sizeof *eph, kListFirstRecord, length);
}

void SatNav_GALPutAlmanac(const SatNavGALAlm* alm, int position, Kel::Nav::Message* message,
                          std::int32_t* length) {
    // The list has room for three almanacs; another position leaves message and length unchanged.
    if (position < 1 || position > 3) return;
    // The position doubles as the record count, so records have to be added in rising order from
    // 1. The third one starts at payload offset 4 plus two record sizes.
    message->payload[kListCountOffset] = static_cast<std::uint8_t>(position);
    putRecord(message, Kel::Nav::MessageId::kGalAlmanac, alm, sizeof *alm,
              kListFirstRecord + sizeof *alm * static_cast<std::size_t>(position - 1), length);
}

void SatNav_GALPutIono(const SatNavGALIono* iono, Kel::Nav::Message* message, std::int32_t* length) {
    // A single record without a count starts at payload offset 0, so the length is the record size
    // plus the 4 id bytes.
    putRecord(message, Kel::Nav::MessageId::kGalIonosphere, iono, sizeof *iono, 0, length);
}

void SatNav_GALPutUtc(const SatNavGALUtc* utc, Kel::Nav::Message* message, std::int32_t* length) {
    putRecord(message, Kel::Nav::MessageId::kGalUtc, utc, sizeof *utc, 0, length);
}

void SatNav_GALPutGstGps(const SatNavGALGstGps* gstGps, Kel::Nav::Message* message, std::int32_t* length) {
    putRecord(message, Kel::Nav::MessageId::kGalGstGps, gstGps, sizeof *gstGps, 0, length);
}
