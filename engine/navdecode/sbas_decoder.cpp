// SBAS L1 message decoder, RTCA DO-229 appendix A: one 250-bit message
// (preamble bits 0-7, message type 8-13, data 14-225, CRC 226-249) becomes
// one class-2 message. Field positions, widths and signedness are those of
// the DO-229 message formats (section A.4.4): MT 0 and 2-5 fast corrections,
// MT 1 PRN mask, MT 6 integrity, MT 7 degradation, MT 9 GEO navigation, MT 10
// degradation parameters, MT 12 network time, MT 17 GEO almanacs, MT 18 IGP
// mask, MT 24 mixed and MT 25 long-term corrections, MT 26 ionospheric
// delays, MT 27 service message, MT 28 clock-ephemeris covariance. Values
// stay raw except the GEO records, which are scaled. Reference times of day
// (t0 of MT 9, 13 bits x 16 s; t0 of MT 17, 11 bits x 64 s) become absolute
// GPS seconds near the frame time.
#include "engine/navdecode/sbas_decoder.h"

#include <cstring>

#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

namespace S = Do229Scale;
namespace Id = Kel::Nav::MessageId;

namespace {

constexpr unsigned kMessageTypeBit = 8;
constexpr unsigned kFirstDataBit = 14;
// Data bits run from 14 up to and including 225, as 14 + 212 = 226 is the first CRC bit. The
// layouts below can be checked against this end.
constexpr unsigned kDataBits = 212;
// Three almanacs take 3 x 67 = 201 bits from bit 14 on, so the shared time of day follows at bit
// 215.
constexpr unsigned kAlmanacFieldBits = 67;
constexpr unsigned kPrnMaskBits = 210;
constexpr unsigned kIgpMaskBits = 201;
constexpr unsigned kLongTermHalfBits = 106;
constexpr unsigned kLongTermSecondHalf = 120;  // first bit of the second half of MT 24 and MT 25
// Two entries from bit 16 on take 210 bits and end exactly at bit 226.
constexpr unsigned kCovarianceEntryBits = 105;
constexpr unsigned kServiceRegionBits = 35;

// Produced lengths (the payload and its 4-byte identifier).
template <class Payload>
constexpr std::int32_t producedLength() {
    return static_cast<std::int32_t>(sizeof(Payload) + 4);
}

// The result is cut to eight bits, so fields wider than that must be read with DO229_getBits.
std::uint8_t u8(const std::uint32_t* w, unsigned first, unsigned length) {
    return static_cast<std::uint8_t>(DO229_getBits(w, first, length));
}

DO229MessageHeader headerOf(const SatNavRawFrame* frame) { return {frame->TOW, frame->WNc, frame->SVID}; }

// Copies the payload byte by byte behind the identifier, so the type must be trivially copyable
// and fit the message's payload area. It returns true so that a decoder case can end with it.
template <class Payload>
bool put(Kel::Nav::Message* message, std::uint32_t id, const Payload& payload, std::int32_t* length) {
    message->id = id;
    std::memcpy(message->payload, &payload, sizeof payload);
    *length = producedLength<Payload>();
    return true;
}

bool allDataBitsZero(const std::uint32_t* w) {
    // Reads 32 bits at a time from bit 14. The seventh and last read starts at bit 206 and is cut
    // to 20 bits, so that the CRC, which need not be zero, stays out of the test.
    for (unsigned bit = kFirstDataBit; bit < kFirstDataBit + kDataBits; bit += 32) {
        const unsigned n = kFirstDataBit + kDataBits - bit < 32 ? kFirstDataBit + kDataBits - bit : 32;
        if (DO229_getBits(w, bit, n) != 0) return false;
    }
    return true;
}

// MT 1: the numbers of the set mask bits; false when more than 51 are set.
bool decodePrnMask(const SatNavRawFrame* frame, DO229PrnMaskMessage* out) {
    const std::uint32_t* w = frame->navBits;
    out->header = headerOf(frame);
    unsigned n = 0;
    // Numbers count from 1: bit 14 stands for number 1 and bit 223 for number 210. The two IODP
    // bits follow at 224.
    for (unsigned number = 1; number <= kPrnMaskBits; ++number) {
        if (DO229_getBits(w, kFirstDataBit + number - 1, 1) == 0) continue;
        // Tested before the store, so the 52nd set bit ends the decoding instead of being written
        // past the list. The output is then only partly filled and the caller drops it.
        if (n == kDO229MaskSize) {
            ExtError_trace(kExtErrorCategoryNavigation, kExtErrorSbasPrnMask,
                           "too many bits set in SBAS S%d MT01 PRNMask", static_cast<int>(frame->SVID));
            return false;
        }
        out->PRNMask[n++] = static_cast<std::uint8_t>(number);
    }
    out->prnCount = static_cast<std::uint8_t>(n);
    out->IODP = u8(w, kFirstDataBit + kPrnMaskBits, 2);
    return true;
}

// MT 6: IODF of MT 2-5, then 51 UDREIs.
void decodeIntegrity(const SatNavRawFrame* frame, DO229IntegrityMessage* out) {
    const std::uint32_t* w = frame->navBits;
    out->header = headerOf(frame);
    // The four IODF fields sit at bits 14, 16, 18 and 20, for MT 2, 3, 4 and 5 in that order.
    for (unsigned k = 0; k < 4; ++k) out->IODF[k] = u8(w, kFirstDataBit + 2 * k, 2);
    // The last of the 51 indicators starts at 22 + 4 x 50 = 222 and ends the data at bit 225.
    for (unsigned i = 0; i < kDO229MaskSize; ++i) out->UDREI[i] = u8(w, 22 + 4 * i, 4);
}

// MT 7: system latency, IODP, two spare bits, 51 degradation indicators.
void decodeDegradation(const SatNavRawFrame* frame, DO229DegradationMessage* out) {
    const std::uint32_t* w = frame->navBits;
    out->header = headerOf(frame);
    out->t_lat = u8(w, 14, 4);
    out->IODP = u8(w, 18, 2);
    for (unsigned i = 0; i < kDO229MaskSize; ++i) out->ai[i] = u8(w, 22 + 4 * i, 4);
}

// MT 18: band count, band number, IODI, 201 mask bits.
void decodeIgpMask(const SatNavRawFrame* frame, DO229IgpMaskMessage* out) {
    const std::uint32_t* w = frame->navBits;
    out->header = headerOf(frame);
    out->bandCount = u8(w, 14, 4);
    out->bandNumber = u8(w, 18, 4);
    out->IODI = u8(w, 22, 2);
    unsigned n = 0;
    // Turns the bit mask into an ascending list of 1-based grid point numbers. Number 201 is the
    // largest, so each fits into eight bits.
    for (unsigned number = 1; number <= kIgpMaskBits; ++number)
        if (DO229_getBits(w, 24 + number - 1, 1) != 0) out->IGPMask[n++] = static_cast<std::uint8_t>(number);
    out->igpCount = static_cast<std::uint8_t>(n);
}

// MT 26: band, block, 15 grid points (GIVD 9 bits, GIVEI 4 bits), IODI.
void decodeIonoDelays(const SatNavRawFrame* frame, DO229IonoDelayMessage* out) {
    const std::uint32_t* w = frame->navBits;
    out->header = headerOf(frame);
    out->bandNumber = u8(w, 14, 4);
    out->blockId = u8(w, 18, 4);
    out->N = kDO229IonoDelayEntries;
    for (unsigned i = 0; i < kDO229IonoDelayEntries; ++i) {
        DO229IonoDelayEntry& e = out->entries[i];
        // The position in the band's grid point list, counted from 1: block 0 covers 1 to 15 and
        // block 2 covers 31 to 45. It has a meaning only together with the MT 18 mask of the same
        // band and IODI.
        e.igpMaskNumber = static_cast<std::uint8_t>(kDO229IonoDelayEntries * out->blockId + 1 + i);
        // Each grid point takes 13 bits, so the 15 points fill bits 22 to 216 and IODI follows at
        // 217.
        e.verticalDelay = static_cast<std::uint16_t>(DO229_getBits(w, 22 + 13 * i, 9));
        e.GIVEI = u8(w, 22 + 13 * i + 9, 4);
    }
    out->IODI = u8(w, 217, 2);
}

// MT 28: IODP and two covariance entries.
void decodeCovariance(const SatNavRawFrame* frame, DO229CovarianceMessage* out) {
    out->header = headerOf(frame);
    // The count is fixed. An entry that was sent empty stays in its place with mask number 0, so
    // readers must test that number.
    out->N = kDO229CovarianceEntries;
    out->IODP = u8(frame->navBits, 14, 2);
    DO229_decodeCovarianceEntry(frame, 16, &out->first);
    DO229_decodeCovarianceEntry(frame, 16 + kCovarianceEntryBits, &out->second);
}

}  // namespace

// Bit 0 is the most significant bit of the first word, and the field is collected from its first
// bit down. A field may cross a word boundary: bit 31 is the lowest bit of words[0] and bit 32 the
// highest of words[1]. The message type at bits 8 to 13 is words[0] shifted right by 18, low six
// bits. At most 32 bits fit the result, and the words must cover the whole field.
std::uint32_t DO229_getBits(const std::uint32_t* words, unsigned firstBit, unsigned length) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < length; ++i) {
        const unsigned bit = firstBit + i;
        value = (value << 1) | ((words[bit / 32] >> (31 - bit % 32)) & 1u);
    }
    return value;
}

std::int32_t DO229_getSignedBits(const std::uint32_t* words, unsigned firstBit, unsigned length) {
    const std::uint32_t raw = DO229_getBits(words, firstBit, length);
    // A full 32-bit field already has its sign in place, and a length of 0 would make the shift
    // below invalid.
    if (length == 0 || length >= 32) return static_cast<std::int32_t>(raw);
    const std::uint32_t sign = 1u << (length - 1);
    // Flipping the sign bit and subtracting its weight extends the sign. For three bits, raw 7
    // becomes 3 - 4 = -1 and raw 3 becomes 7 - 4 = 3.
    return static_cast<std::int32_t>((raw ^ sign)) - static_cast<std::int32_t>(sign);
}

// Picks the day that brings the time of day nearest to the frame time, so the result lies within
// half a day of it on either side. With now 864100 (100 s into a day) and a time of day of 86384,
// the quotient is 820916 / 86400 = 9 and the result 863984, which is 116 s earlier and on the day
// before.
std::uint32_t DO229_dayReferenceTime(std::uint32_t secondsOfDay, std::uint32_t towMs, std::uint16_t wnc) {
    const std::uint32_t now = static_cast<std::uint32_t>(wnc) * GnssTime::kSecondsPerWeek + towMs / 1000u;
    // Adding half a day before the whole-number division rounds to the nearest day. The arithmetic
    // is unsigned, so now must not lie more than half a day before secondsOfDay.
    return secondsOfDay + 86400u * ((now - secondsOfDay + 43200u) / 86400u);
}

void DO229_decodeFastCorrections(const SatNavRawFrame* frame, unsigned messageType,
                                 DO229FastCorrMessage* out) {
    const std::uint32_t* w = frame->navBits;
    // Clears the entries beyond N, of which there are seven in a mixed message.
    std::memset(out, 0, sizeof *out);
    out->header = headerOf(frame);
    if (messageType == 24) {
        // Six corrections, their UDREIs, IODP, block ID, IODF.
        const unsigned blockId = u8(w, 112, 2);
        // The block ID names which of MT 2 to 5 the six corrections belong to, so block 1 is
        // labelled as MT 3 and can be handled like one.
        out->MT = static_cast<std::uint8_t>(blockId + 2);
        out->IODP = u8(w, 110, 2);
        out->IODF = u8(w, 114, 2);
        out->N = 6;
        for (unsigned i = 0; i < 6; ++i) {
            DO229FastCorrEntry& e = out->entries[i];
            // Positions count from 0 here, 13 to a block: block 1 gives 13 to 18.
            e.prnMaskNumber = static_cast<std::uint8_t>(kDO229FastCorrEntries * blockId + i);
            e.PRC = static_cast<std::int16_t>(DO229_getSignedBits(w, 14 + 12 * i, 12));
            e.UDREI = u8(w, 86 + 4 * i, 4);
        }
        return;
    }
    // MT 0 (read as MT 2) and MT 2-5: IODF, IODP, 13 corrections, 13 UDREIs.
    out->MT = static_cast<std::uint8_t>(messageType);
    out->IODF = u8(w, 14, 2);
    out->IODP = u8(w, 16, 2);
    // MT 5 holds the last 12 of the 51 mask positions, since MT 2 to 4 take 3 x 13 = 39.
    out->N = messageType == 5 ? kDO229FastCorrEntries - 1 : kDO229FastCorrEntries;
    // MT 0 needs its own case, because 0 - 2 would wrap around in unsigned arithmetic. MT 4 starts
    // at position 26.
    const unsigned firstPosition = messageType == 0 ? 0 : kDO229FastCorrEntries * (messageType - 2);
    for (unsigned i = 0; i < out->N; ++i) {
        DO229FastCorrEntry& e = out->entries[i];
        e.prnMaskNumber = static_cast<std::uint8_t>(firstPosition + i);
        // The 13 corrections of 12 bits end at 18 + 156 = 174, where the indicators begin.
        e.PRC = static_cast<std::int16_t>(DO229_getSignedBits(w, 18 + 12 * i, 12));
        e.UDREI = u8(w, 174 + 4 * i, 4);
    }
}

void DO229_decodeLongTermVelocityEntry(const SatNavRawFrame* frame, unsigned firstBit,
                                       DO229LongTermEntry* out) {
    // Velocity code 1 half after its code bit: mask number 6, IODE 8, dx, dy,
    // dz, da_f0 11 each, rates 8 each, da_f1 8, t0 13, IODP 2.
    const std::uint32_t* w = frame->navBits;
    // The fields add up to 14 + 44 + 32 + 13 + 2 = 105 bits, which with the velocity code bit
    // fills one half of 106.
    unsigned bit = firstBit;
    std::memset(out, 0, sizeof *out);
    out->velocityCode = 1;
    out->prnMaskNumber = u8(w, bit, 6);
    out->IODE = u8(w, bit + 6, 8);
    bit += 14;
    out->dx = static_cast<std::int16_t>(DO229_getSignedBits(w, bit, 11));
    out->dy = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 11, 11));
    out->dz = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 22, 11));
    out->da_f0 = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 33, 11));
    bit += 44;
    out->dxRate = static_cast<std::int8_t>(DO229_getSignedBits(w, bit, 8));
    out->dyRate = static_cast<std::int8_t>(DO229_getSignedBits(w, bit + 8, 8));
    out->dzRate = static_cast<std::int8_t>(DO229_getSignedBits(w, bit + 16, 8));
    out->da_f1 = static_cast<std::int8_t>(DO229_getSignedBits(w, bit + 24, 8));
    bit += 32;
    // Scaled to seconds but left as a time of day; unlike the GEO records it is not turned into
    // absolute GPS time.
    out->t_oe = DO229_getBits(w, bit, 13) * S::kGeoNavT0S;
    out->IODP = u8(w, bit + 13, 2);
}

void DO229_decodeLongTermCorrections(const SatNavRawFrame* frame, unsigned messageType,
                                     DO229LongTermMessage* out) {
    const std::uint32_t* w = frame->navBits;
    std::memset(out, 0, sizeof *out);
    out->header = headerOf(frame);
    // MT 25 has both halves, at bits 14 and 120. In MT 24 the first half holds fast corrections,
    // so only the second one is read.
    const unsigned firstHalf = messageType == 25 ? kFirstDataBit : kLongTermSecondHalf;
    unsigned n = 0;
    for (unsigned half = firstHalf; half <= kLongTermSecondHalf; half += kLongTermHalfBits) {
        if (DO229_getBits(w, half, 1) == 1) {
            // Mask number 0 marks a half without a correction, and no entry is used up for it.
            if (u8(w, half + 1, 6) != 0)
                DO229_decodeLongTermVelocityEntry(frame, half + 1, &out->entries[n++]);
            continue;
        }
        // Velocity code 0: two 51-bit entries (mask number 6, IODE 8, dx, dy,
        // dz 9 each, da_f0 10), then the half's IODP.
        const std::uint8_t iodp = u8(w, half + 1 + 102, 2);
        for (unsigned k = 0; k < 2; ++k) {
            const unsigned bit = half + 1 + 51 * k;
            if (u8(w, bit, 6) == 0) continue;
            // Entries are packed without gaps, so an index does not tell which half or slot it
            // came from. Velocity code, rates and reference time keep the zeros set at the start.
            DO229LongTermEntry& e = out->entries[n++];
            e.prnMaskNumber = u8(w, bit, 6);
            e.IODE = u8(w, bit + 6, 8);
            e.dx = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 14, 9));
            e.dy = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 23, 9));
            e.dz = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 32, 9));
            e.da_f0 = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 41, 10));
            e.IODP = iodp;
        }
    }
    // At most four entries, when both halves of MT 25 have velocity code 0. A message whose slots
    // are all empty gives 0 and is still produced.
    out->N = static_cast<std::uint8_t>(n);
}

void DO229_decodeGeoNav(const SatNavRawFrame* frame, SatNavGEOEph* out) {
    const std::uint32_t* w = frame->navBits;
    std::memset(out, 0, sizeof *out);
    out->TOW = frame->TOW;
    out->WNc = frame->WNc;
    out->PRN = frame->SVID;
    // The fields follow each other without gaps, and every step must equal the width just read, or
    // all later fields shift. The widths add up to the 212 data bits.
    unsigned bit = kFirstDataBit;
    out->IODN = static_cast<std::uint16_t>(DO229_getBits(w, bit, 8));
    bit += 8;
    const std::uint32_t t0 = DO229_getBits(w, bit, 13) * S::kGeoNavT0S;
    bit += 13;
    out->URA = static_cast<std::uint16_t>(DO229_getBits(w, bit, 4));
    bit += 4;
    // The sign is extended before scaling; each kind of value has its own scale, with Z differing
    // from X and Y.
    out->XG = DO229_getSignedBits(w, bit, 30) * S::kGeoNavXYM;
    bit += 30;
    out->YG = DO229_getSignedBits(w, bit, 30) * S::kGeoNavXYM;
    bit += 30;
    out->ZG = DO229_getSignedBits(w, bit, 25) * S::kGeoNavZM;
    bit += 25;
    out->XGdot = DO229_getSignedBits(w, bit, 17) * S::kGeoNavXYRateMps;
    bit += 17;
    out->YGdot = DO229_getSignedBits(w, bit, 17) * S::kGeoNavXYRateMps;
    bit += 17;
    out->ZGdot = DO229_getSignedBits(w, bit, 18) * S::kGeoNavZRateMps;
    bit += 18;
    out->XGdotdot = DO229_getSignedBits(w, bit, 10) * S::kGeoNavXYAccelMps2;
    bit += 10;
    out->YGdotdot = DO229_getSignedBits(w, bit, 10) * S::kGeoNavXYAccelMps2;
    bit += 10;
    out->ZGdotdot = DO229_getSignedBits(w, bit, 10) * S::kGeoNavZAccelMps2;
    bit += 10;
    out->aGf0 = static_cast<float>(DO229_getSignedBits(w, bit, 12) * S::kGeoNavAGf0S);
    bit += 12;
    out->aGf1 = static_cast<float>(DO229_getSignedBits(w, bit, 8) * S::kGeoNavAGf1Sps);
    // The sent value is only a time of day, so the frame's week and time of week are needed to
    // place it on a day.
    out->t0 = DO229_dayReferenceTime(t0, frame->TOW, frame->WNc);
}

void DO229_decodeDegradationFactors(const SatNavRawFrame* frame, DO229DegradationFactors* out) {
    const std::uint32_t* w = frame->navBits;
    std::memset(out, 0, sizeof *out);
    out->TOW = frame->TOW;
    out->WNc = frame->WNc;
    out->PRN = frame->SVID;
    auto u16 = [w](unsigned first, unsigned length) {
        return static_cast<std::uint16_t>(DO229_getBits(w, first, length));
    };
    // Fields are raw counts at fixed positions, each starting where the one before it ends, up to
    // bit 144. The rest of the message is not read.
    out->Brrc = u16(14, 10);
    out->Cltc_lsb = u16(24, 10);
    out->Cltc_v1 = u16(34, 10);
    out->Iltc_v1 = u16(44, 9);
    out->Cltc_v0 = u16(53, 10);
    out->Iltc_v0 = u16(63, 9);
    out->Cgeo_lsb = u16(72, 10);
    out->Cgeo_v = u16(82, 10);
    out->Igeo = u16(92, 9);
    out->Cer = u8(w, 101, 6);
    out->Ciono_step = u16(107, 10);
    out->Iiono = u16(117, 9);
    out->Ciono_ramp = u16(126, 10);
    out->RSSUDRE = u8(w, 136, 1);
    out->RSSiono = u8(w, 137, 1);
    out->Ccovariance = u8(w, 138, 7);
}

void DO229_decodeNetworkTime(const SatNavRawFrame* frame, DO229NetworkTime* out) {
    const std::uint32_t* w = frame->navBits;
    std::memset(out, 0, sizeof *out);
    out->TOW = frame->TOW;
    out->WNc = frame->WNc;
    out->PRN = frame->SVID;
    out->A_1 = DO229_getSignedBits(w, 14, 24);
    // The full 32 bits are used, so this value takes the branch of DO229_getSignedBits that needs
    // no sign extension.
    out->A_0 = DO229_getSignedBits(w, 38, 32);
    out->t_ot = u8(w, 70, 8);
    out->WN_t = u8(w, 78, 8);
    out->DEL_t_LS = static_cast<std::int8_t>(DO229_getSignedBits(w, 86, 8));
    out->WN_LSF = u8(w, 94, 8);
    out->DN = u8(w, 102, 8);
    out->DEL_t_LSF = static_cast<std::int8_t>(DO229_getSignedBits(w, 110, 8));
    out->utcStandard = u8(w, 118, 3);
    // At 20 bits this does not fit a 16-bit field. The week after it has ten bits and stays as
    // sent, between 0 and 1023, without being joined to the frame's week.
    out->gpsTow = DO229_getBits(w, 121, 20);
    out->gpsWeek = static_cast<std::uint16_t>(DO229_getBits(w, 141, 10));
    out->glonassIndicator = u8(w, 151, 1);
}

void DO229_decodeServiceMessage(const SatNavRawFrame* frame, DO229ServiceMessage* out) {
    const std::uint32_t* w = frame->navBits;
    std::memset(out, 0, sizeof *out);
    out->header = headerOf(frame);
    out->IODS = u8(w, 14, 3);
    out->messageCount = u8(w, 17, 3);
    out->messageNumber = u8(w, 20, 3);
    const unsigned regions = u8(w, 23, 3);
    out->priorityCode = u8(w, 26, 2);
    out->deltaUdreiInside = u8(w, 28, 4);
    out->deltaUdreiOutside = u8(w, 32, 4);
    // A count of 6 or 7 announces more regions than a message holds: 5 are read.
    out->N = static_cast<std::uint8_t>(regions < kDO229ServiceRegions ? regions : kDO229ServiceRegions);
    // Regions beyond N stay zero. Each takes 35 bits from bit 36 on, so five of them end at bit
    // 210, inside the data.
    for (unsigned k = 0; k < out->N; ++k) {
        const unsigned bit = 36 + kServiceRegionBits * k;
        DO229ServiceRegion& r = out->regions[k];
        r.latitude1 = static_cast<std::int8_t>(DO229_getSignedBits(w, bit, 8));
        r.longitude1 = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 8, 9));
        r.latitude2 = static_cast<std::int8_t>(DO229_getSignedBits(w, bit + 17, 8));
        r.longitude2 = static_cast<std::int16_t>(DO229_getSignedBits(w, bit + 25, 9));
        r.regionShape = u8(w, bit + 34, 1);
    }
}

void DO229_decodeCovarianceEntry(const SatNavRawFrame* frame, unsigned firstBit, DO229CovarianceEntry* out) {
    // Mask number 6, scale exponent 3, E11-E44 9 bits each, E12-E34 10 bits signed.
    const std::uint32_t* w = frame->navBits;
    std::memset(out, 0, sizeof *out);
    const std::uint8_t maskNumber = u8(w, firstBit, 6);
    // An empty entry returns fully zeroed, so whatever follows the zero mask number is not passed
    // on.
    if (maskNumber == 0) return;
    out->prnMaskNumber = maskNumber;
    out->scaleExponent = u8(w, firstBit + 6, 3);
    // The four diagonal terms are unsigned and fill bits 9 to 44 of the entry; the six signed
    // terms below start at 45 and end the entry at its 105 bits.
    auto diagonal = [&](unsigned k) {
        return static_cast<std::uint16_t>(DO229_getBits(w, firstBit + 9 + 9 * k, 9));
    };
    auto offDiagonal = [&](unsigned k) {
        return static_cast<std::int16_t>(DO229_getSignedBits(w, firstBit + 45 + 10 * k, 10));
    };
    out->E11 = diagonal(0);
    out->E22 = diagonal(1);
    out->E33 = diagonal(2);
    out->E44 = diagonal(3);
    out->E12 = offDiagonal(0);
    out->E13 = offDiagonal(1);
    out->E14 = offDiagonal(2);
    out->E23 = offDiagonal(3);
    out->E24 = offDiagonal(4);
    out->E34 = offDiagonal(5);
}

// Decodes one of the three almanac slots. The caller passes the PRN because it has already read it
// to tell whether the slot is used.
void DO229_decodeAlmanacEntry(const SatNavRawFrame* frame, SatNavGEOAlm* out, unsigned firstBit,
                              std::uint8_t prn) {
    const std::uint32_t* w = frame->navBits;
    std::memset(out, 0, sizeof *out);
    out->TOW = frame->TOW;
    out->WNc = frame->WNc;
    unsigned bit = firstBit;
    out->dataId = static_cast<std::uint8_t>(DO229_getBits(w, bit, 2));
    bit += 2 + 8;  // the PRN field is the caller's `prn`
    out->PRN = prn;
    out->Health = static_cast<std::uint16_t>(DO229_getBits(w, bit, 8));
    bit += 8;
    out->XG = DO229_getSignedBits(w, bit, 15) * S::kGeoAlmXYM;
    bit += 15;
    out->YG = DO229_getSignedBits(w, bit, 15) * S::kGeoAlmXYM;
    bit += 15;
    out->ZG = DO229_getSignedBits(w, bit, 9) * S::kGeoAlmZM;
    bit += 9;
    out->XGdot = DO229_getSignedBits(w, bit, 3) * S::kGeoAlmXYRateMps;
    bit += 3;
    out->YGdot = DO229_getSignedBits(w, bit, 3) * S::kGeoAlmXYRateMps;
    bit += 3;
    out->ZGdot = DO229_getSignedBits(w, bit, 4) * S::kGeoAlmZRateMps;  // range +-480 m/s
    // Read from a fixed position and not relative to firstBit: the three almanacs share one time
    // of day after the last slot.
    const std::uint32_t t0 = DO229_getBits(w, 215, 11) * S::kGeoAlmT0S;
    out->t_oa = DO229_dayReferenceTime(t0, frame->TOW, frame->WNc);
}

// Reads the message type, lets the matching decoder fill a payload on the stack and copies it into
// the message. Every false return leaves identifier 1 and length 0, as set at the start, so
// callers can rely on the length as well as on the result.
bool SatNav_SBASDecode(const SatNavRawFrame* frame, Kel::Nav::Message* message, std::int32_t* length) {
    message->id = 1;
    *length = 0;
    // All ones mark a frame without time. Such a frame is rejected whatever its type, since the
    // payloads carry the time and the GEO records derive their reference times from it.
    if (frame->TOW == 0xFFFFFFFFu || frame->WNc == 0xFFFF) return false;
    const std::uint32_t* w = frame->navBits;
    const unsigned mt = DO229_getBits(w, kMessageTypeBit, 6);
    switch (mt) {
        case 0:
            // An MT 0 with empty data is a plain do-not-use message. With any data bit set it
            // carries fast corrections in the layout of MT 2 and falls through to them, keeping 0
            // as its type.
            if (allDataBitsZero(w)) {
                DO229DoNotUse p{};
                p.header = headerOf(frame);
                return put(message, Id::kSbasMt0, p, length);
            }
            [[fallthrough]];
        case 2:
        case 3:
        case 4:
        case 5: {
            // Left uninitialised because the decoder clears it. The payloads declared with braces
            // are filled by helpers that set only the fields they read, or have members besides
            // the decoded record.
            DO229FastCorrMessage p;
            DO229_decodeFastCorrections(frame, mt, &p);
            return put(message, Id::kSbasFastCorrections, p, length);
        }
        case 1: {
            DO229PrnMaskMessage p{};
            if (!decodePrnMask(frame, &p)) return false;
            return put(message, Id::kSbasPrnMask, p, length);
        }
        case 6: {
            DO229IntegrityMessage p{};
            decodeIntegrity(frame, &p);
            return put(message, Id::kSbasIntegrity, p, length);
        }
        case 7: {
            DO229DegradationMessage p{};
            decodeDegradation(frame, &p);
            return put(message, Id::kSbasFastCorrDegradation, p, length);
        }
        case 9: {
            DO229GeoNavMessage p{};
            p.count = 1;
            DO229_decodeGeoNav(frame, &p.eph);
            return put(message, Id::kSbasGeoNavigation, p, length);
        }
        case 10: {
            DO229DegradationFactors p;
            DO229_decodeDegradationFactors(frame, &p);
            return put(message, Id::kSbasDegradationFactors, p, length);
        }
        case 12: {
            DO229NetworkTime p;
            DO229_decodeNetworkTime(frame, &p);
            return put(message, Id::kSbasNetworkTime, p, length);
        }
        case 17: {
            DO229GeoAlmanacMessage p{};
            unsigned n = 0;
            // Slots with PRN 0 are empty and skipped, and the used ones move up, so the array has
            // no gaps.
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned first = kFirstDataBit + kAlmanacFieldBits * k;
                const std::uint8_t prn = u8(w, first + 2, 8);
                if (prn == 0) continue;
                DO229_decodeAlmanacEntry(frame, &p.almanacs[n++], first, prn);
            }
            p.count = static_cast<std::uint8_t>(n);
            message->id = Id::kSbasGeoAlmanac;
            // Only the used almanacs are copied, after the four bytes in front of the array; the
            // length adds the 4-byte identifier. This is why put, which always copies the whole
            // payload, is not used. With no slot in use the length is 8 and the message is still
            // produced.
            std::memcpy(message->payload, &p, 4 + sizeof(SatNavGEOAlm) * n);
            *length = static_cast<std::int32_t>(8 + sizeof(SatNavGEOAlm) * n);
            return true;
        }
        case 18: {
            DO229IgpMaskMessage p{};
            decodeIgpMask(frame, &p);
            return put(message, Id::kSbasIgpMask, p, length);
        }
        case 24: {
            DO229MixedMessage p;
            // The fast corrections come from bits 14 to 115 and the long-term half from bit 120
            // on, so the two decoders read separate parts of the same frame.
            DO229_decodeFastCorrections(frame, mt, &p.fast);
            DO229_decodeLongTermCorrections(frame, mt, &p.longTerm);
            return put(message, Id::kSbasMixedCorrections, p, length);
        }
        case 25: {
            DO229LongTermMessage p;
            DO229_decodeLongTermCorrections(frame, mt, &p);
            return put(message, Id::kSbasLongTermCorrections, p, length);
        }
        case 26: {
            DO229IonoDelayMessage p{};
            decodeIonoDelays(frame, &p);
            return put(message, Id::kSbasIonoDelays, p, length);
        }
        case 27: {
            DO229ServiceMessage p;
            DO229_decodeServiceMessage(frame, &p);
            return put(message, Id::kSbasServiceMessage, p, length);
        }
        case 28: {
            DO229CovarianceMessage p{};
            decodeCovariance(frame, &p);
            return put(message, Id::kSbasClockEphCovariance, p, length);
        }
        default:
            return false;  // a type without a payload (8, 11, 13-16, 19-23, 29-63)
    }
}
