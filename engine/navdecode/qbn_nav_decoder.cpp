// Qbn navigation-block decoders: raw navigation pages become SatNavRawFrame
// records; decoded-ephemeris, almanac, ionosphere, UTC and SBAS blocks become
// Kel::Nav::Message payloads. GLONASS strings get the Hamming check of the
// GLONASS ICD 5.1 (section 4.7); SBAS correction blocks are scaled to the
// raw DO-229 field units of the SBAS message payloads.
//
// Every decoder first checks that the header's Length covers the body it
// reads; counts inside SBAS blocks are bounded to what the payload holds.
#include "engine/navdecode/qbn_nav_decoder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/navdecode/sbas_decoder.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_svid.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Turns one Qbn block at a time into either a raw frame or a message payload. QbnNavDecoder_decode
// looks the block number up in kDecoders and calls the single function that row holds, for one of
// the two outputs. A decoder checks the length, converts and range-checks the satellite number,
// and only then writes to the caller's output, so a return of 0 leaves that output as it was. A
// positive return means something was produced. Decoders keep no data between calls; the trace
// module declared here is the only state they share.
static dbg_module_t s_dbg = {"qbndecoder", "qbndecoder", -1};

// Detail-0 line under the decoder's own function name.
#define QBN_DECODER_TRACE(function, ...) KEL_TRACE_AS(s_dbg, KEL_LEVEL_DETAIL0, (function), __VA_ARGS__)

namespace L = QbnNavLayout;
using Kel::Nav::Message;
namespace Id = Kel::Nav::MessageId;
namespace S = Do229Scale;

namespace {

// Most entries each SBAS payload holds.
constexpr unsigned kMaxPrnMask = kDO229MaskSize;
constexpr unsigned kMaxFastCorr = kDO229FastCorrEntries;
constexpr unsigned kMaxLongTerm = kDO229LongTermEntries;
constexpr unsigned kMaxIonoDelay = kDO229IonoDelayEntries;
constexpr unsigned kMaxServiceRegions = kDO229ServiceRegions;
constexpr unsigned kMaxCovariance = kDO229CovarianceEntries;
constexpr unsigned kMaxIgp = kDO229IgpMaskEntries;

// GLONASS string check table: syndrome bits of each of the 85 frame bits
// (bit 0-6 the check sums C1-C7, bit 7 the overall sum).
constexpr std::uint8_t kGloHammingTable[85] = {
    212, 211, 210, 209, 208, 207, 206, 205, 204, 203, 202, 201, 200, 199, 198, 197, 196,
    195, 194, 193, 191, 190, 189, 188, 187, 186, 185, 184, 183, 182, 181, 180, 179, 178,
    177, 176, 175, 174, 173, 172, 171, 170, 169, 168, 167, 166, 165, 164, 163, 162, 161,
    159, 158, 157, 156, 155, 154, 153, 152, 151, 150, 149, 148, 147, 146, 145, 143, 142,
    141, 140, 139, 138, 137, 135, 134, 133, 131, 128, 192, 160, 144, 136, 132, 130, 129,
};

// Only offsets the pointer past the header and tests nothing. Callers must have bodyFits succeed
// before they read through the result.
const std::uint8_t* body(const std::uint8_t* block) { return block + L::kHeaderSize; }

// Whether the header's Length covers a body of `size` bytes.
bool bodyFits(const std::uint8_t* block, std::size_t size) {
    // The header's Length counts the header as well as the body, so the header size is added
    // before comparing. A block longer than needed passes, which lets blocks carrying trailing
    // padding or extra fields through.
    return QbnBlock_getLength(block) >= L::kHeaderSize + size;
}

// Reads a body byte, so the length check has to come first. The result is the internal satellite
// number that the kSvid ranges are tested against, while the trace lines print the unconverted
// byte so that they match what the block carried.
std::uint8_t convertedSvid(const std::uint8_t* block) {
    return QbnEncoder_qbnSvidToSvid(body(block)[L::kSvid]);
}

// Value truncated toward zero into the range of T (out-of-range values are
// clamped rather than left undefined).
template <class T>
T truncTo(double v) {
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
    // where converting it to an integer is undefined. It becomes 0.
    if (std::isnan(v)) return 0;
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    // Both limits are tested before the cast because casting an out-of-range double is undefined
    // behaviour. For a signed 16-bit T, 70000.0 gives 32767, -70000.0 gives -32768 and -2.7 gives
    // -2. For an unsigned T a negative value gives 0.
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(std::trunc(v));
}

// Common frame of a message: TOW, WNc and the converted satellite number.
void putTimeAndSvid(std::uint8_t* payload, const std::uint8_t* b, std::uint8_t svid) {
    // Six bytes are the 4-byte TOW followed by the 2-byte WNc. Byte 6 takes the converted number
    // instead of the block's own, and the caller fills the payload from byte 7 on.
    std::memcpy(payload, b, 6);
    payload[6] = svid;
}

// Count byte 1, three zero bytes, then the body with the converted SVID.
void putListOfOne(Message* m, std::uint32_t id, const std::uint8_t* b, std::size_t size, std::uint8_t svid) {
    // Writes size + 4 bytes in all, which the payload must have room for. The record keeps the
    // block's body layout, so callers can patch a field afterwards at payload + 4 plus its body
    // offset.
    m->id = id;
    m->payload[0] = 1;
    m->payload[1] = m->payload[2] = m->payload[3] = 0;
    std::memcpy(m->payload + 4, b, size);
    // Has to follow the copy, which would otherwise put the block's unconverted satellite number
    // back.
    m->payload[4 + L::kSvid] = svid;
}

// The body itself from payload offset 0, with the converted SVID.
void putBody(Message* m, std::uint32_t id, const std::uint8_t* b, std::size_t size, std::uint8_t svid) {
    // Unlike putListOfOne there is no count prefix, so body offsets and payload offsets are the
    // same. The satellite number is again overwritten after the copy.
    m->id = id;
    std::memcpy(m->payload, b, size);
    m->payload[L::kSvid] = svid;
}

// Full week nearest to WNc from a ten-bit week.
std::uint16_t fullWeek(std::uint16_t tenBitWeek, std::uint16_t wnc) {
    // The current week settles which 1024-week cycle is meant, also across a rollover. Ten-bit
    // week 1023 with WNc 2048 could be 1023, 2047 or 3071, and the nearest is 2047; merely adding
    // the cycle of WNc would give 3071.
    return CT_nearestFullWeek(tenBitWeek, wnc);
}

// What differs between the raw page blocks, so that one routine can decode them. The words member
// sets both the length check and the copy, and must not exceed the 18 words of
// SatNavRawFrame::navBits; bitCount is only passed on to the frame and must fit in words x 32. The
// invalidText string needs one integer conversion, for the block's satellite byte.
struct RawPageKind {
    const char* function;
    const char* invalidText;
    std::uint8_t frameKind;
    std::uint16_t bitCount;
    unsigned words;
    SvidRange svids;
    bool keepFreqNr;
};

// Common path of the raw page decoders: check, clear the frame, then copy. It returns 1 or 0, and
// the callers that have more to set, such as galSide or sbasTag, do so only after a 1, because the
// clearing here would wipe anything set earlier.
std::int32_t decodeRawPage(const std::uint8_t* block, SatNavRawFrame* frame, const RawPageKind& kind) {
    const std::uint8_t* b = body(block);
    // The length needed depends on the kind: 10 words call for 40 bytes after the start of the
    // navigation bits, 16 words for 64. The function name comes from the kind so that the trace
    // names the block's own decoder and not this helper.
    if (!bodyFits(block, L::RawPage::kNavBits + 4 * kind.words)) {
        QBN_DECODER_TRACE(kind.function, "Block too short: %u",
                          static_cast<unsigned>(QbnBlock_getLength(block)));
        return 0;
    }
    const std::uint8_t svid = convertedSvid(block);
    if (!kind.svids.contains(svid)) {
        QBN_DECODER_TRACE(kind.function, kind.invalidText, static_cast<int>(b[L::kSvid]));
        return 0;
    }
    // Clearing the frame makes galSide, sbasTag, the spare byte and the unused words of navBits
    // zero, so a frame reused from an earlier block carries nothing over.
    std::memset(frame, 0, sizeof *frame);
    frame->TOW = Le_getU32(b + L::kTow);
    frame->WNc = Le_getU16(b + L::kWnc);
    frame->SVID = svid;
    frame->crcPassed = b[L::RawPage::kCrcPassed];
    frame->viterbiCount = b[L::RawPage::kViterbiCount];
    // Only the low five bits are the signal type. Bit 5 is lost here, which is why the Galileo
    // I/NAV decoder reads the source byte from the block again.
    frame->signalType = static_cast<std::uint8_t>(b[L::RawPage::kSource] & 0x1F);
    // The byte is kept for the GLONASS and QZSS pages, whose kinds set keepFreqNr, and is forced
    // to 0 for the others whatever the block holds.
    frame->freqNr = kind.keepFreqNr ? b[L::RawPage::kFreqNr] : 0;
    // The block's channel number less one: channel 1 is stored as 0.
    frame->rxChannel = static_cast<std::uint8_t>(b[L::RawPage::kRxChannel] - 1);
    frame->frameKind = kind.frameKind;
    frame->bitCount = kind.bitCount;
    // Words are converted one by one from the block's little-endian order, so the first navigation
    // bit ends up as the top bit of navBits[0] on any host.
    for (unsigned i = 0; i < kind.words; ++i) frame->navBits[i] = Le_getU32(b + L::RawPage::kNavBits + 4 * i);
    return 1;
}

// GLONASS ICD 5.1 section 4.7: Hamming check of the 85 string bits.
bool gloStringChecks(const SatNavRawFrame& frame) {
    // The syndrome is the XOR of the table entries of the bits that are set, and a good string
    // gives 0. No table entry is zero, so flipping a single bit of a good string always leaves a
    // nonzero syndrome.
    std::uint8_t syndrome = 0;
    for (int i = 0; i < 85; ++i) {
        // Bits are numbered from the top of each word. Bit 0 is bit 31 of word 0, and bit 33 is in
        // word 1 at shift 30. The last one, bit 84, is in word 2 at shift 11, so the low 11 bits
        // of that word take no part.
        if (((frame.navBits[i / 32] >> (31 - (i % 32))) & 1u) != 0) syndrome ^= kGloHammingTable[i];
    }
    return syndrome == 0;
}

}  // namespace

// --- raw navigation pages -------------------------------------------------

std::int32_t decodeQbnGpsRawCA(const std::uint8_t* block, SatNavRawFrame* frame) {
    // The 320 bits fill the 10 words exactly. The 300-bit pages further down use the same 10 words
    // and leave the last 20 bits outside bitCount.
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in GPSRawCA: %d", 5, 320, 10, kSvidGps, false});
}

std::int32_t decodeQbnGpsRawL2C(const std::uint8_t* block, SatNavRawFrame* frame) {
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in GPSRawL2C: %d", 6, 300, 10, kSvidGps, false});
}

std::int32_t decodeQbnGpsRawL5(const std::uint8_t* block, SatNavRawFrame* frame) {
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in GPSRawL5: %d", 7, 300, 10, kSvidGps, false});
}

std::int32_t decodeQbnGeoRawL1(const std::uint8_t* block, SatNavRawFrame* frame) {
    const std::int32_t n =
        decodeRawPage(block, frame, {__func__, "Invalid SVID in GEORawL1: %d", 9, 250, 8, kSvidSbas, false});
    // Set only on success, after decodeRawPage has cleared the frame. The tag and frame kind 9
    // match those of decodeQbnGeoRaw, so frames from either block look alike to whatever selects
    // on them.
    if (n > 0) frame->sbasTag = 40;
    return n;
}

std::int32_t decodeQbnGalRawFNAV(const std::uint8_t* block, SatNavRawFrame* frame) {
    const std::int32_t n = decodeRawPage(
        block, frame, {__func__, "Invalid SVID in GALRawFNAV: %d", 0, 244, 8, kSvidGalileo, false});
    if (n > 0) {
        // Signal type 22 is rewritten to 20, and side 2 is then the only trace left in the frame
        // that it was 22. A consumer that must tell the two apart has to look at galSide and not
        // at signalType.
        if (frame->signalType == 22) {
            frame->signalType = 20;
            frame->galSide = 2;
        } else {
            frame->galSide = 0;
        }
    }
    return n;
}

std::int32_t decodeQbnGalRawINAV(const std::uint8_t* block, SatNavRawFrame* frame) {
    const std::int32_t n = decodeRawPage(
        block, frame, {__func__, "Invalid SVID in GALRawINAV: %d", 1, 234, 8, kSvidGalileo, false});
    if (n > 0) {
        // The source byte is read from the block because the frame holds only its low five bits,
        // while the page side is in bit 5. Source 49 gives signal type 17 and side 1; source 17
        // gives the same type and side 0.
        const std::uint8_t source = body(block)[L::RawPage::kSource];
        // Type 22 becomes 21 with side 2, and bit 5 is ignored for it. Side 2 cannot come from the
        // other branch, which yields only 0 or 1, so it marks these frames unambiguously.
        if ((source & 0x1F) == 22) {
            frame->signalType = 21;
            frame->galSide = 2;
        } else {
            frame->galSide = static_cast<std::uint8_t>((source >> 5) & 1);
        }
    }
    return n;
}

std::int32_t decodeQbnGalRawCNAV(const std::uint8_t* block, SatNavRawFrame* frame) {
    // The largest raw page here: 492 bits in 16 of the 18 words a frame has.
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in GALRawCNAV: %d", 2, 492, 16, kSvidGalileo, false});
}

std::int32_t decodeQbnGloRawCA(const std::uint8_t* block, SatNavRawFrame* frame) {
    const std::int32_t n = decodeRawPage(
        block, frame, {__func__, "Invalid SVID in GLORawCA: %d", 11, 85, 3, kSvidGlonass, true});
    // The receiver's verdict can only be lowered, never raised: a string the receiver did not pass
    // stays that way without being checked. A string that fails the check is still returned as a
    // frame, with crcPassed 0, so the consumer has to look at that flag.
    if (n > 0 && frame->crcPassed == 1 && !gloStringChecks(*frame)) frame->crcPassed = 0;
    return n;
}

std::int32_t decodeQbnBdsRaw(const std::uint8_t* block, SatNavRawFrame* frame) {
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in BDSRaw: %d", 14, 300, 10, kSvidBeiDou, false});
}

std::int32_t decodeQbnQzsRawL1CA(const std::uint8_t* block, SatNavRawFrame* frame) {
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in QZSRawL1CA: %d", 17, 320, 10, kSvidQzss, true});
}

std::int32_t decodeQbnQzsRawL2C(const std::uint8_t* block, SatNavRawFrame* frame) {
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in QZSRawL2C: %d", 18, 300, 10, kSvidQzss, true});
}

std::int32_t decodeQbnQzsRawL5(const std::uint8_t* block, SatNavRawFrame* frame) {
    return decodeRawPage(block, frame,
                         {__func__, "Invalid SVID in QZSRawL5: %d", 19, 300, 10, kSvidQzss, true});
}

// Has its own body layout and so does not go through decodeRawPage. Only the time, the satellite
// and the navigation words are taken from the block; the check result, error count, channel and
// signal type are constants, so crcPassed being 1 here is not the outcome of a check in this
// function.
std::int32_t decodeQbnGeoRaw(const std::uint8_t* block, SatNavRawFrame* frame) {
    const std::uint8_t* b = body(block);
    if (!bodyFits(block, L::GeoRaw::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidSbas.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid PRN in GEORaw: %d", static_cast<int>(b[L::kSvid]));
        return 0;
    }
    std::memset(frame, 0, sizeof *frame);
    frame->TOW = Le_getU32(b + L::kTow);
    frame->WNc = Le_getU16(b + L::kWnc);
    frame->SVID = svid;
    frame->frameKind = 9;
    frame->bitCount = 250;
    frame->crcPassed = 1;
    frame->viterbiCount = 0;
    frame->sbasTag = 40;
    frame->rxChannel = 1;
    frame->signalType = 0;
    for (unsigned i = 0; i < 8; ++i) frame->navBits[i] = Le_getU32(b + L::GeoRaw::kNavBits + 4 * i);
    return 1;
}

// --- GPS and QZSS ----------------------------------------------------------

// GPSNav and QZSNav share the body; the ten-bit weeks become full weeks.
static void putLnavEphemeris(Message* m, std::uint32_t id, const std::uint8_t* b, std::uint8_t svid) {
    // The whole body is copied first and the two week fields are then overwritten in the copy.
    // They are read from the block, which stays untouched, and they sit at the same offsets in
    // both because the record is the body moved by 4 bytes.
    putListOfOne(m, id, b, L::GpsNav::kBodySize, svid);
    const std::uint16_t wnc = Le_getU16(b + L::kWnc);
    std::uint8_t* rec = m->payload + 4;
    Le_putU16(rec + L::GpsNav::kWNtoc, fullWeek(Le_getU16(b + L::GpsNav::kWNtoc), wnc));
    Le_putU16(rec + L::GpsNav::kWNtoe, fullWeek(Le_getU16(b + L::GpsNav::kWNtoe), wnc));
}

std::int32_t decodeQbnGpsNav(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GpsNav::kBodySize)) return 0;
    const std::uint8_t* b = body(block);
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidGps.contains(svid)) return 0;
    // The week fields must be real ten-bit values, 0 to 1023, and WNc a full week past the first
    // cycle; otherwise expanding them against WNc would give a meaningless week. With WNc 2200 a
    // WNtoe of 152 is accepted, while 1024 or 65535 rejects the whole block.
    if (Le_getU16(b + L::kWnc) < 1024 || Le_getU16(b + L::GpsNav::kWNtoc) >= 1024 ||
        Le_getU16(b + L::GpsNav::kWNtoe) >= 1024)
        return 0;
    putLnavEphemeris(message, Id::kGpsLnavEphemeris, b, svid);
    return 140;
}

std::int32_t decodeQbnQzsNav(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GpsNav::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidQzss.contains(svid)) return 0;
    putLnavEphemeris(message, Id::kQzsEphemeris, body(block), svid);
    return 140;
}

std::int32_t decodeQbnGpsAlm(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GpsAlm::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidGps.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid PRN in GPSAlm: %d", static_cast<int>(body(block)[L::kSvid]));
        return 0;
    }
    // One record is written and the count byte is 1. The fixed return value does not depend on
    // that, so consumers should take the number of records from the count byte and not from the
    // returned value.
    putListOfOne(message, Id::kGpsAlmanac, body(block), L::GpsAlm::kBodySize, svid);
    return 1672;
}

std::int32_t decodeQbnQzsAlm(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GpsAlm::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidQzss.contains(svid)) return 0;
    putListOfOne(message, Id::kQzsAlmanac, body(block), L::GpsAlm::kBodySize, svid);
    return 60;
}

std::int32_t decodeQbnGpsIon(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GpsIon::kBodySize)) return 0;
    const std::uint8_t raw = body(block)[L::kSvid];
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidGps.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid PRN in GPSIon: %d", static_cast<int>(raw));
        // Satellite byte 0 is traced like any other unknown number but still decoded, so the
        // ionosphere parameters are not lost when the block names no satellite. The message then
        // carries whatever the conversion gave for 0, and consumers cannot rely on a GPS number in
        // it.
        if (raw != 0) return 0;
    }
    putBody(message, Id::kGpsIonosphere, body(block), L::GpsIon::kBodySize, svid);
    return 44;
}

std::int32_t decodeQbnGpsUtc(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GpsUtc::kBodySize)) return 0;
    const std::uint8_t raw = body(block)[L::kSvid];
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidGps.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid PRN in GPSUtc: %d", static_cast<int>(raw));
        // As in GPSIon, but 255 is let through as well as 0. Every other byte that does not
        // convert to a GPS satellite rejects the block.
        if (raw != 0 && raw != 255) return 0;
    }
    putBody(message, Id::kGpsUtc, body(block), L::GpsUtc::kBodySize, svid);
    return 36;
}

// --- Galileo ------------------------------------------------------------------

std::int32_t decodeQbnGalNav(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GalNav::kBodySize)) return 0;
    const std::uint8_t* b = body(block);
    const std::uint8_t svid = convertedSvid(block);
    const std::uint8_t source = b[L::GalNav::kSource];
    // The source must be exactly one of the two navigation messages, since the ephemeris belongs
    // to one or the other. IODnav is a ten-bit issue number, so 1023 passes and 1024 rejects the
    // block.
    if (!kSvidGalileo.contains(svid) || (source != kGalSourceInav && source != kGalSourceFnav) ||
        Le_getU16(b + L::GalNav::kIODnav) >= 1024)
        return 0;
    putListOfOne(message, Id::kGalEphemeris, b, L::GalNav::kBodySize, svid);
    return 152;
}

// Shared checks of GALAlm, GALIon, GALUtc and GALGstGps.
static bool galBodyPasses(const std::uint8_t* block, std::size_t size, bool acceptBothSources,
                          const char* function, const char* svidText, const char* sourceText,
                          std::uint8_t* svid) {
    // The length is tested before the satellite and source bytes are read. The satellite number is
    // written out before its range check, so on a false return the caller must not use it.
    if (!bodyFits(block, size)) return false;
    const std::uint8_t* b = body(block);
    *svid = convertedSvid(block);
    if (!kSvidGalileo.contains(*svid)) {
        QBN_DECODER_TRACE(function, svidText, static_cast<int>(b[L::kSvid]));
        return false;
    }
    const std::uint8_t source = b[L::kGalSource];
    // The combined source value is accepted only when the caller asks for it, which GALAlm does
    // and the ionosphere, UTC and GST-GPS blocks do not.
    if (source != kGalSourceInav && source != kGalSourceFnav &&
        !(acceptBothSources && source == kGalSourceInavAndFnav)) {
        QBN_DECODER_TRACE(function, sourceText, static_cast<int>(source));
        return false;
    }
    return true;
}

std::int32_t decodeQbnGalAlm(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!galBodyPasses(block, L::GalAlm::kBodySize, true, __func__, "Invalid SVID in GALAlm: %d",
                       "Invalid Source in GALAlm: %d", &svid))
        return 0;
    putListOfOne(message, Id::kGalAlmanac, body(block), L::GalAlm::kBodySize, svid);
    return 2024;
}

std::int32_t decodeQbnGalIon(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!galBodyPasses(block, L::GalIon::kBodySize, false, __func__, "Invalid SVID in GALIon: %d",
                       "Invalid Source in GALIon: %d", &svid))
        return 0;
    putBody(message, Id::kGalIonosphere, body(block), L::GalIon::kBodySize, svid);
    return 28;
}

std::int32_t decodeQbnGalUtc(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!galBodyPasses(block, L::GalUtc::kBodySize, false, __func__, "Invalid SVID in GALUtc: %d",
                       "Invalid Source in GALUtc: %d", &svid))
        return 0;
    putBody(message, Id::kGalUtc, body(block), L::GalUtc::kBodySize, svid);
    return 36;
}

std::int32_t decodeQbnGalGstGps(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!galBodyPasses(block, L::GalGstGps::kBodySize, false, __func__, "Invalid SVID in GALGstGps: %d",
                       "Invalid Source in GALGstGps: %d", &svid))
        return 0;
    putBody(message, Id::kGalGstGps, body(block), L::GalGstGps::kBodySize, svid);
    return 28;
}

// --- GLONASS -----------------------------------------------------------------

std::int32_t decodeQbnGloNav(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GloNav::kBodySize)) return 0;
    const std::uint8_t* b = body(block);
    const std::uint8_t svid = convertedSvid(block);
    const std::uint16_t wnc = Le_getU16(b + L::kWnc);
    const std::uint16_t week = Le_getU16(b + L::GloNav::kWNtoe);
    // Accepts the slot range only, while the almanac and time blocks test the wider-named
    // kSvidGlonass. The week limits are those of GPSNav and serve the same expansion of the
    // ten-bit week further down.
    if (!kSvidGlonassSlots.contains(svid) || wnc < 1024 || week >= 1024) return 0;
    message->id = Id::kGloEphemeris;
    message->payload[0] = 1;
    message->payload[1] = 0;
    Le_putU16(message->payload + 2, 0xFFFF);
    // The record starts at payload offset 64 and not at 4 as in the other ephemeris messages, and
    // bytes 2 and 3 hold 0xFFFF, so putListOfOne cannot be used. A reader that assumes offset 4
    // would miss the record.
    std::uint8_t* rec = message->payload + 64;
    std::memcpy(rec, b, L::GloNav::kBodySize);
    rec[L::kSvid] = svid;
    Le_putU16(rec + L::GloNav::kWNtoe, fullWeek(week, wnc));
    return 156;
}

std::int32_t decodeQbnGloAlm(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GloAlm::kBodySize)) return 0;
    const std::uint8_t* b = body(block);
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidGlonass.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid SVID in GLOAlm: %d", static_cast<int>(b[L::kSvid]));
        return 0;
    }
    putListOfOne(message, Id::kGloAlmanac, b, L::GloAlm::kBodySize, svid);
    std::uint8_t* rec = message->payload + 4;
    // Fills in the four-year interval number when the block leaves it 0 and M is nonzero. A
    // nonzero N4 is kept as received, and with M equal to 0 the field stays 0.
    if (rec[L::GloAlm::kM] != 0 && rec[L::GloAlm::kN4] == 0) {
        const double wnc = Le_getU16(b + L::kWnc);
        const double n = Le_getI16(b + L::GloAlm::kN);
        // GPS week 834 began on 31 December 1995, just before the first interval, and an interval
        // has 1461 days. Taking off day number n leaves about a whole number of intervals, and
        // rounding absorbs the days between almanac day and current week. WNc 2200 and n 800 give
        // (9562 - 800) / 1461 + 1 = 6.997, so N4 is 7. Truncating instead would give 6.
        const double n4 = roundHalfAwayFromZero((7.0 * (wnc - 834.0) - n) / 1461.0 + 1.0);
        // The clamp matters for odd inputs: a result below 0 is stored as 0 and one above 255 as
        // 255, where a plain cast would be undefined.
        rec[L::GloAlm::kN4] = static_cast<std::uint8_t>(truncTo<std::uint8_t>(n4));
    }
    return 1568;
}

std::int32_t decodeQbnGloTime(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GloTime::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidGlonass.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid SVID in GLOTime: %d", static_cast<int>(body(block)[L::kSvid]));
        return 0;
    }
    putBody(message, Id::kGloTime, body(block), L::GloTime::kBodySize, svid);
    return 36;
}

// --- BeiDou ------------------------------------------------------------------

std::int32_t decodeQbnBdsNav(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::BdsNav::kBodySize)) return 0;
    const std::uint8_t* b = body(block);
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidBeiDou.contains(svid)) return 0;
    putListOfOne(message, Id::kBdsEphemeris, b, L::BdsNav::kBodySize, svid);
    std::uint8_t* rec = message->payload + 4;
    // BeiDou weeks count from a later start than GPS weeks, so a constant is added and no
    // nearest-week search is needed. Both week fields are converted, which puts the stored record
    // on the GPS week scale that the validity times are computed in.
    Le_putU16(rec + L::BdsNav::kWNtoc,
              static_cast<std::uint16_t>(Le_getU16(b + L::BdsNav::kWNtoc) + L::BdsNav::kBdsToGpsWeek));
    Le_putU16(rec + L::BdsNav::kWNtoe,
              static_cast<std::uint16_t>(Le_getU16(b + L::BdsNav::kWNtoe) + L::BdsNav::kBdsToGpsWeek));
    return 140;
}

std::int32_t decodeQbnBdsAlm(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::BdsAlm::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidBeiDou.contains(svid)) return 0;
    putListOfOne(message, Id::kBdsAlmanac, body(block), L::BdsAlm::kBodySize, svid);
    return 60;
}

std::int32_t decodeQbnBdsIon(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::BdsIon::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidBeiDou.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid PRN in BDSIon: %d", static_cast<int>(body(block)[L::kSvid]));
        return 0;
    }
    putBody(message, Id::kBdsIonosphere, body(block), L::BdsIon::kBodySize, svid);
    return 44;
}

std::int32_t decodeQbnBdsUtc(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::BdsUtc::kBodySize)) return 0;
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidBeiDou.contains(svid)) {
        QBN_DECODER_TRACE(__func__, "Invalid PRN in BDSUtc: %d", static_cast<int>(body(block)[L::kSvid]));
        return 0;
    }
    putBody(message, Id::kBdsUtc, body(block), L::BdsUtc::kBodySize, svid);
    return 28;
}

// --- SBAS --------------------------------------------------------------------

std::int32_t decodeQbnGeoNav(const std::uint8_t* block, Message* message) {
    if (!bodyFits(block, L::GeoNav::kBodySize)) return 0;
    const std::uint8_t* b = body(block);
    const std::uint8_t svid = convertedSvid(block);
    if (!kSvidSbas.contains(svid)) return 0;
    putListOfOne(message, Id::kSbasGeoNavigation, b, L::GeoNav::kBodySize, svid);
    std::uint8_t* rec = message->payload + 4;
    // The reference time in the record is replaced by the one DO229_dayReferenceTime works out
    // from the block's T0, TOW and WNc. All three are read from the block and not from the copy,
    // so the order of the writes does not matter.
    Le_putU32(rec + L::GeoNav::kT0, DO229_dayReferenceTime(Le_getU32(b + L::GeoNav::kT0),
                                                           Le_getU32(b + L::kTow), Le_getU16(b + L::kWnc)));
    return 104;
}

// SBAS blocks: SBAS satellite numbers, with the block's own trace text.
static bool geoBodyPasses(const std::uint8_t* block, std::size_t size, const char* function, const char* text,
                          std::uint8_t* svid) {
    // For blocks with a variable number of entries the size passed in covers the header only. It
    // makes the count byte readable, and the caller must call bodyFits again once it knows the
    // count.
    if (!bodyFits(block, size)) {
        QBN_DECODER_TRACE(function, "Block too short: %u", static_cast<unsigned>(QbnBlock_getLength(block)));
        return false;
    }
    *svid = convertedSvid(block);
    if (!kSvidSbas.contains(*svid)) {
        QBN_DECODER_TRACE(function, text, static_cast<int>(body(block)[L::kSvid]));
        return false;
    }
    return true;
}

std::int32_t decodeQbnGeoAlm(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoAlm::kBodySize, __func__, "Invalid PRN in GEOAlm: %d", &svid)) return 0;
    putListOfOne(message, Id::kSbasGeoAlmanac, body(block), L::GeoAlm::kBodySize, svid);
    return 72;
}

std::int32_t decodeQbnGeoMT00(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kMT00Size, __func__, "Invalid PRN in GEOMT00: %d", &svid)) return 0;
    message->id = Id::kSbasMt0;
    putTimeAndSvid(message->payload, body(block), svid);
    // Byte 7 is the last payload byte written, which makes 8 bytes; the return value is 4 more
    // than that.
    message->payload[7] = body(block)[7];
    return 12;
}

std::int32_t decodeQbnGeoPRNMask(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kPrnMaskHeader, __func__, "Invalid PRN in GEOPRNMask: %d", &svid))
        return 0;
    const std::uint8_t* b = body(block);
    const unsigned n = b[8];
    // A count above the mask size rejects the block, whereas the correction blocks below cut their
    // count down. The second length test covers the mask bytes themselves, which the header check
    // did not.
    if (n > kMaxPrnMask || !bodyFits(block, L::GeoCorr::kPrnMaskHeader + n)) {
        QBN_DECODER_TRACE(__func__, "Invalid prnCount in GEOPRNMask: %u", n);
        return 0;
    }
    message->id = Id::kSbasPrnMask;
    putTimeAndSvid(message->payload, b, svid);
    // Copies byte 7, the count at byte 8 and the n mask bytes in one go, as both layouts agree
    // from byte 7 on. For n = 32 that makes 41 payload bytes, and the return value is 45, again 4
    // more.
    std::memcpy(message->payload + 7, b + 7, 2 + n);
    return static_cast<std::int32_t>(n + 13);
}

std::int32_t decodeQbnGeoFastCorr(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kFastCorrHeader, __func__, "Invalid PRN in GEOFastCorr: %d", &svid))
        return 0;
    const std::uint8_t* b = body(block);
    unsigned n = b[10];
    // The count is cut to what the payload holds before the length is tested, so a block
    // announcing more entries yields its first kMaxFastCorr ones. The test then asks only for the
    // entries that will be read.
    if (n > kMaxFastCorr) n = kMaxFastCorr;
    if (!bodyFits(block, L::GeoCorr::kFastCorrHeader + L::GeoCorr::kFastCorrEntry * n)) return 0;
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasFastCorrections;
    putTimeAndSvid(p, b, svid);
    // This payload has an extra zero byte here, so the header fields that follow sit one byte
    // later than in the block, and the entries start at 12.
    p[7] = 0;
    p[8] = b[7];   // MT
    p[9] = b[8];   // IODP
    p[10] = b[9];  // IODF
    p[11] = static_cast<std::uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* e = b + L::GeoCorr::kFastCorrHeader + L::GeoCorr::kFastCorrEntry * i;
        std::uint8_t* o = p + 12 + 4 * i;
        o[0] = e[0];
        o[1] = e[1];
        // The block gives the correction as a float in metres and the payload wants the integer
        // field of the SBAS message. Entries shrink to 4 bytes, so entry 2 starts at payload
        // offset 20.
        Le_putI16(o + 2, truncTo<std::int16_t>(Le_getF32(e + 4) * S::kPrcPerM));
    }
    return 68;
}

std::int32_t decodeQbnGeoIntegrity(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kIntegritySize, __func__, "Invalid PRN in GEOIntegrity: %d", &svid))
        return 0;
    const std::uint8_t* b = body(block);
    message->id = Id::kSbasIntegrity;
    putTimeAndSvid(message->payload, b, svid);
    // Block byte 7 is not carried over, so everything after it moves down by one: four leading
    // bytes, then one byte for each place in the PRN mask.
    std::memcpy(message->payload + 7, b + 8, 4 + kMaxPrnMask);
    return 68;
}

std::int32_t decodeQbnGeoFastCorrDegr(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kFastCorrDegrSize, __func__, "Invalid PRN in GEOFastCorrDegr: %d",
                       &svid))
        return 0;
    const std::uint8_t* b = body(block);
    message->id = Id::kSbasFastCorrDegradation;
    putTimeAndSvid(message->payload, b, svid);
    // Payload and block agree byte for byte here. The 53 bytes from offset 7 end at 59, which
    // gives 60 payload bytes and a return value of 64.
    std::memcpy(message->payload + 7, b + 7, 53);
    return 64;
}

std::int32_t decodeQbnGeoDegrFactors(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kDegrFactorsSize, __func__, "Invalid PRN in GEODegrFactors: %d",
                       &svid))
        return 0;
    const std::uint8_t* b = body(block);
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasDegradationFactors;
    putTimeAndSvid(p, b, svid);
    // Fields are picked one by one because the payload order differs from the block's and the
    // types shrink: doubles and floats are scaled to integer field units, while the intervals are
    // already integers and are copied as they are. Being unsigned, a negative factor becomes 0.
    p[7] = b[92];  // RSSUDRE
    p[8] = b[93];  // RSSiono
    Le_putU16(p + 10, truncTo<std::uint16_t>(Le_getF64(b + 8) * S::kBrrcPerM));
    Le_putU16(p + 12, truncTo<std::uint16_t>(Le_getF64(b + 16) * S::kCltcLsbPerM));
    Le_putU16(p + 14, truncTo<std::uint16_t>(Le_getF64(b + 24) * S::kCltcV1PerMps));
    Le_putU16(p + 16, truncTo<std::uint16_t>(Le_getF64(b + 36) * S::kCltcV0PerM));
    Le_putU16(p + 18, Le_getU16(b + 32));  // Iltc_v1
    Le_putU16(p + 20, Le_getU16(b + 44));  // Iltc_v0
    Le_putU16(p + 22, truncTo<std::uint16_t>(Le_getF64(b + 48) * S::kCgeoLsbPerM));
    Le_putU16(p + 24, truncTo<std::uint16_t>(Le_getF64(b + 56) * S::kCgeoVPerMps));
    Le_putU16(p + 26, Le_getU16(b + 64));  // Igeo
    p[28] = truncTo<std::uint8_t>(Le_getF32(b + 68) * S::kCerPerM);
    Le_putU16(p + 30, truncTo<std::uint16_t>(Le_getF64(b + 72) * S::kCionoStepPerM));
    Le_putU16(p + 32, Le_getU16(b + 80));  // Iiono
    Le_putU16(p + 34, truncTo<std::uint16_t>(Le_getF64(b + 84) * S::kCionoRampPerMps));
    p[36] = truncTo<std::uint8_t>(Le_getF64(b + 96) * S::kCcovariancePerUnit);
    return 44;
}

std::int32_t decodeQbnGeoNetworkTime(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kNetworkTimeSize, __func__, "Invalid PRN in GEONetworkTime: %d",
                       &svid))
        return 0;
    const std::uint8_t* b = body(block);
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasNetworkTime;
    putTimeAndSvid(p, b, svid);
    Le_putI32(p + 8, truncTo<std::int32_t>(Le_getF32(b + 8) * S::kUtcA1PerSps));
    Le_putI32(p + 12, truncTo<std::int32_t>(Le_getF64(b + 12) * S::kUtcA0PerS));
    // The shift turns the time into coarser units of a power of two and drops the remainder, and
    // the cast keeps the low 8 bits.
    p[16] = static_cast<std::uint8_t>(Le_getU32(b + 20) >> S::kUtcTotShift);
    std::memcpy(p + 17, b + 24, 6);  // WN_t, DEL_t_LS, WN_LSF, DN, DEL_t_LSF, utcStandard
    // The last fields change places: the 32-bit value at block offset 32 goes before the 16-bit
    // one at offset 30. The six single bytes copied above end at payload offset 22.
    Le_putU32(p + 24, Le_getU32(b + 32));
    Le_putU16(p + 28, Le_getU16(b + 30));
    p[30] = b[36];
    return 36;
}

std::int32_t decodeQbnGeoIGPMask(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kIgpMaskSize, __func__, "Invalid PRN in GEOIGPMask: %d", &svid))
        return 0;
    const std::uint8_t* b = body(block);
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasIgpMask;
    putTimeAndSvid(p, b, svid);
    p[7] = b[9];  // IODI
    p[8] = b[7];  // bandCount
    p[9] = b[8];  // bandNumber
    // Only IGP numbers 1-201 are kept; the count follows what is kept.
    const unsigned announced = b[10] < kMaxIgp ? b[10] : kMaxIgp;
    unsigned kept = 0;
    for (unsigned i = 0; i < announced; ++i) {
        const std::uint8_t igp = b[11 + i];
        // Kept numbers are packed without gaps. Announcing 4 points with the values 5, 0, 17 and
        // 230 stores 5 and 17, and the count written after the loop is 2. A list position can
        // therefore differ from the block's, which matters to anything that refers to grid points
        // by position.
        if (igp >= 1 && igp <= kMaxIgp) p[11 + kept++] = igp;
    }
    p[10] = static_cast<std::uint8_t>(kept);
    return 216;
}

std::int32_t decodeQbnGeoLongTermCorr(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kLongTermHeader, __func__, "Invalid PRN in GEOLongTermCorr: %d",
                       &svid))
        return 0;
    const std::uint8_t* b = body(block);
    unsigned n = b[7];
    if (n > kMaxLongTerm) n = kMaxLongTerm;
    if (!bodyFits(block, L::GeoCorr::kLongTermHeader + L::GeoCorr::kLongTermEntry * n)) return 0;
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasLongTermCorrections;
    putTimeAndSvid(p, b, svid);
    p[7] = static_cast<std::uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* e = b + L::GeoCorr::kLongTermHeader + L::GeoCorr::kLongTermEntry * i;
        std::uint8_t* o = p + 8 + 20 * i;
        // The first two bytes are swapped between the layouts: the block has the velocity code
        // first, the payload the mask number.
        o[0] = e[1];  // prnMaskNumber
        o[1] = e[0];  // velocityCode
        o[2] = e[2];  // IODP
        o[3] = e[3];  // IODE
        Le_putU32(o + 4, Le_getU32(e + 36));
        Le_putI16(o + 8, truncTo<std::int16_t>(Le_getF32(e + 4) * S::kLongTermPositionPerM));
        Le_putI16(o + 10, truncTo<std::int16_t>(Le_getF32(e + 8) * S::kLongTermPositionPerM));
        Le_putI16(o + 12, truncTo<std::int16_t>(Le_getF32(e + 12) * S::kLongTermPositionPerM));
        Le_putI16(o + 14, truncTo<std::int16_t>(Le_getF32(e + 28) * S::kLongTermClockPerS));
        // The value is limited to the signed 8-bit range first and then stored as its bit pattern,
        // so -3 is stored as 253 and readers must take the byte as signed. Going straight to an
        // unsigned type would turn every negative value into 0.
        o[16] =
            static_cast<std::uint8_t>(truncTo<std::int8_t>(Le_getF32(e + 32) * S::kLongTermClockRatePerSps));
        o[17] =
            static_cast<std::uint8_t>(truncTo<std::int8_t>(Le_getF32(e + 16) * S::kLongTermVelocityPerMps));
        o[18] =
            static_cast<std::uint8_t>(truncTo<std::int8_t>(Le_getF32(e + 20) * S::kLongTermVelocityPerMps));
        o[19] =
            static_cast<std::uint8_t>(truncTo<std::int8_t>(Le_getF32(e + 24) * S::kLongTermVelocityPerMps));
    }
    return 92;
}

std::int32_t decodeQbnGeoIonoDelay(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kIonoDelayHeader, __func__, "Invalid PRN in GEOIonoDelay: %d",
                       &svid))
        return 0;
    const std::uint8_t* b = body(block);
    unsigned n = b[9];
    if (n > kMaxIonoDelay) n = kMaxIonoDelay;
    // Tested with the reduced count, as in the other correction blocks, and before anything is
    // written, so a short block leaves the message untouched.
    if (!bodyFits(block, L::GeoCorr::kIonoDelayHeader + L::GeoCorr::kIonoDelayEntry * n)) return 0;
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasIonoDelays;
    putTimeAndSvid(p, b, svid);
    p[7] = b[7];  // bandNumber
    p[9] = b[8];  // IODI
    p[10] = static_cast<std::uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* e = b + L::GeoCorr::kIonoDelayHeader + L::GeoCorr::kIonoDelayEntry * i;
        std::uint8_t* o = p + 12 + 4 * i;
        o[0] = e[0];
        o[1] = e[1];
        // The delay in metres becomes an integer field of the SBAS message, limited to 16 bits.
        // The two bytes before it are copied unchanged.
        Le_putI16(o + 2, truncTo<std::int16_t>(Le_getF32(e + 4) * S::kGivdPerM));
    }
    return 76;
}

std::int32_t decodeQbnGeoServiceLevel(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kServiceHeader, __func__, "Invalid PRN in GEOServiceLevel: %d",
                       &svid))
        return 0;
    const std::uint8_t* b = body(block);
    unsigned n = b[14];
    if (n > kMaxServiceRegions) n = kMaxServiceRegions;
    if (!bodyFits(block, L::GeoCorr::kServiceHeader + L::GeoCorr::kServiceRegion * n)) return 0;
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasServiceMessage;
    putTimeAndSvid(p, b, svid);
    // Block byte 7 is skipped, so the six header bytes move down by one, and the region count goes
    // from block offset 14 to payload offset 13.
    std::memcpy(p + 7, b + 8, 6);  // IODS .. deltaUdreiOutside
    p[13] = static_cast<std::uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* e = b + L::GeoCorr::kServiceHeader + L::GeoCorr::kServiceRegion * i;
        // Seven bytes are copied for each region but the payload places regions 8 bytes apart, so
        // region 2 starts at offset 30. The eighth byte of a region is not written.
        std::memcpy(p + 14 + 8 * i, e, 7);
    }
    return 60;
}

std::int32_t decodeQbnGeoClockEphCovMatrix(const std::uint8_t* block, Message* message) {
    std::uint8_t svid = 0;
    if (!geoBodyPasses(block, L::GeoCorr::kCovHeader, __func__, "Invalid PRN in GEOClockEphCovMatrix: %d",
                       &svid))
        return 0;
    const std::uint8_t* b = body(block);
    unsigned n = b[8];
    if (n > kMaxCovariance) n = kMaxCovariance;
    if (!bodyFits(block, L::GeoCorr::kCovHeader + L::GeoCorr::kCovEntry * n)) return 0;
    std::uint8_t* p = message->payload;
    message->id = Id::kSbasClockEphCovariance;
    putTimeAndSvid(p, b, svid);
    p[7] = static_cast<std::uint8_t>(n);
    p[8] = b[7];  // IODP
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* e = b + L::GeoCorr::kCovHeader + L::GeoCorr::kCovEntry * i;
        std::uint8_t* o = p + 16 + 28 * i;
        o[0] = e[0];  // prnMaskNumber
        o[1] = e[3];  // scaleExponent
        // Entry bytes 1 and 2 are left out, and the 20 bytes from offset 4 are copied without
        // scaling. They fill bytes 2 to 21 of a 28-byte payload entry; the second entry starts at
        // payload offset 44.
        std::memcpy(o + 2, e + 4, 20);
    }
    return 72;
}

// --- decoder by block number ------------------------------------------------

namespace {
using RawDecoder = std::int32_t (*)(const std::uint8_t*, SatNavRawFrame*);
using MessageDecoder = std::int32_t (*)(const std::uint8_t*, Message*);

// Each row sets exactly one of the two function pointers, and which one is set tells whether the
// block yields a raw frame or a message. QbnNavDecoder_decode relies on this: with raw null it
// calls message without testing it.
struct DecoderEntry {
    std::uint16_t number;
    RawDecoder raw;
    MessageDecoder message;
};

// The order of the rows has no meaning, since the lookup compares every number until one matches.
// Numbers have to be unique, because a second row with the same number would never be reached.
const DecoderEntry kDecoders[] = {
    {QbnBlockNumber::GALNav, nullptr, decodeQbnGalNav},
    {QbnBlockNumber::GALAlm, nullptr, decodeQbnGalAlm},
    {QbnBlockNumber::GLONav, nullptr, decodeQbnGloNav},
    {QbnBlockNumber::GLOAlm, nullptr, decodeQbnGloAlm},
    {QbnBlockNumber::GPSRawCA, decodeQbnGpsRawCA, nullptr},
    {QbnBlockNumber::GPSRawL2C, decodeQbnGpsRawL2C, nullptr},
    {QbnBlockNumber::GPSRawL5, decodeQbnGpsRawL5, nullptr},
    {QbnBlockNumber::GEORawL1, decodeQbnGeoRawL1, nullptr},
    {QbnBlockNumber::GALRawFNAV, decodeQbnGalRawFNAV, nullptr},
    {QbnBlockNumber::GALRawINAV, decodeQbnGalRawINAV, nullptr},
    {QbnBlockNumber::GALRawCNAV, decodeQbnGalRawCNAV, nullptr},
    {QbnBlockNumber::GLORawCA, decodeQbnGloRawCA, nullptr},
    {QbnBlockNumber::GALIon, nullptr, decodeQbnGalIon},
    {QbnBlockNumber::GALUtc, nullptr, decodeQbnGalUtc},
    {QbnBlockNumber::GALGstGps, nullptr, decodeQbnGalGstGps},
    {QbnBlockNumber::GLOTime, nullptr, decodeQbnGloTime},
    {QbnBlockNumber::BDSRaw, decodeQbnBdsRaw, nullptr},
    {QbnBlockNumber::QZSRawL1CA, decodeQbnQzsRawL1CA, nullptr},
    {QbnBlockNumber::QZSRawL2C, decodeQbnQzsRawL2C, nullptr},
    {QbnBlockNumber::QZSRawL5, decodeQbnQzsRawL5, nullptr},
    {QbnBlockNumber::BDSNav, nullptr, decodeQbnBdsNav},
    {QbnBlockNumber::QZSNav, nullptr, decodeQbnQzsNav},
    {QbnBlockNumber::QZSAlm, nullptr, decodeQbnQzsAlm},
    {QbnBlockNumber::BDSAlm, nullptr, decodeQbnBdsAlm},
    {QbnBlockNumber::BDSIon, nullptr, decodeQbnBdsIon},
    {QbnBlockNumber::BDSUtc, nullptr, decodeQbnBdsUtc},
    {QbnBlockNumber::GPSNav, nullptr, decodeQbnGpsNav},
    {QbnBlockNumber::GPSAlm, nullptr, decodeQbnGpsAlm},
    {QbnBlockNumber::GPSIon, nullptr, decodeQbnGpsIon},
    {QbnBlockNumber::GPSUtc, nullptr, decodeQbnGpsUtc},
    {QbnBlockNumber::GEONav, nullptr, decodeQbnGeoNav},
    {QbnBlockNumber::GEOAlm, nullptr, decodeQbnGeoAlm},
    {QbnBlockNumber::GEORaw, decodeQbnGeoRaw, nullptr},
    {QbnBlockNumber::GEOServiceLevel, nullptr, decodeQbnGeoServiceLevel},
    {QbnBlockNumber::GEONetworkTime, nullptr, decodeQbnGeoNetworkTime},
    {QbnBlockNumber::GEOMT00, nullptr, decodeQbnGeoMT00},
    {QbnBlockNumber::GEOPRNMask, nullptr, decodeQbnGeoPRNMask},
    {QbnBlockNumber::GEOFastCorr, nullptr, decodeQbnGeoFastCorr},
    {QbnBlockNumber::GEOIntegrity, nullptr, decodeQbnGeoIntegrity},
    {QbnBlockNumber::GEOFastCorrDegr, nullptr, decodeQbnGeoFastCorrDegr},
    {QbnBlockNumber::GEODegrFactors, nullptr, decodeQbnGeoDegrFactors},
    {QbnBlockNumber::GEOIGPMask, nullptr, decodeQbnGeoIGPMask},
    {QbnBlockNumber::GEOLongTermCorr, nullptr, decodeQbnGeoLongTermCorr},
    {QbnBlockNumber::GEOIonoDelay, nullptr, decodeQbnGeoIonoDelay},
    {QbnBlockNumber::GEOClockEphCovMatrix, nullptr, decodeQbnGeoClockEphCovMatrix},
};
// Adding or removing a decoder fails to compile until this number is changed too, so a row cannot
// be dropped unnoticed.
static_assert(sizeof(kDecoders) / sizeof(kDecoders[0]) == 45);

const DecoderEntry* findDecoder(std::uint16_t number) {
    for (const DecoderEntry& d : kDecoders)
        if (d.number == number) return &d;
    // Null is the ordinary answer for blocks that carry no navigation data, so callers test for
    // it.
    return nullptr;
}
}  // namespace

bool QbnNavDecoder_isNavBlock(std::uint16_t blockNumber) { return findDecoder(blockNumber) != nullptr; }

// Lets a caller know in advance which output to supply to QbnNavDecoder_decode. An unknown block
// number gives false, just as a message block does, so false alone does not mean that the block
// can be decoded.
bool QbnNavDecoder_isRawBlock(std::uint16_t blockNumber) {
    const DecoderEntry* d = findDecoder(blockNumber);
    return d != nullptr && d->raw != nullptr;
}

// Only the output that suits the block is touched and needed; the other may be null. A result of 0
// covers a null block, an unknown number, a missing output and a block its decoder rejected, and
// the caller cannot tell these apart. The block number is read before any length check, so the
// header itself must be readable.
std::int32_t QbnNavDecoder_decode(const std::uint8_t* block, SatNavRawFrame* frame, Message* message) {
    if (block == nullptr) return 0;
    const DecoderEntry* d = findDecoder(QbnBlock_getNumber(block));
    if (d == nullptr) return 0;
    if (d->raw != nullptr) return frame != nullptr ? d->raw(block, frame) : 0;
    return message != nullptr ? d->message(block, message) : 0;
}
