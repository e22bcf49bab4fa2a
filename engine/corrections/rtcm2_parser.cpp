// RTCM 2 parser: the words of one message unpacked and decoded, the record
// kind to the identifier and reported size of the parser's variant, the FKP
// hand-over of type 59, decode errors to the external-error ring.
#include "engine/corrections/rtcm2_parser.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "RTCM2Parser", -1};

namespace {

using Kel::Nav::Message_makeId;

enum class Produced : std::uint8_t {
    kNever,        // no identifier, nothing written
    kYes,          // both parsers
    kVariantOnly,  // identifier written by both, produced by the variant parser only
};

// One record kind: message kind of the standard and of the variant parser
// (class 9 or 10 each), reported size (4 + the record), produced.
struct MessageRow {
    std::uint32_t kind;
    std::uint32_t standardId;
    std::uint32_t variantId;
    std::uint16_t reportedSize;
    Produced produced;
};

constexpr std::uint32_t rtcm2Id(std::uint32_t k) { return Message_makeId(Kel::Nav::MESSAGE_CLASS_RTCM2, k); }
constexpr std::uint32_t rtcmvId(std::uint32_t k) { return Message_makeId(Kel::Nav::MESSAGE_CLASS_RTCMV, k); }

// Message types in comments. Type 59 (kind 28) is the FKP row.
constexpr MessageRow kRows[] = {
    {RTCM2_MESSAGE_TYPE_1, rtcm2Id(0x01), rtcmvId(0x01), 388, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_3, rtcm2Id(0x03), rtcmvId(0x02), 40, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_9, rtcm2Id(0x05), rtcm2Id(0x05), 88, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_15, rtcm2Id(0x06), rtcmvId(0x03), 668, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_16, rtcm2Id(0x07), rtcm2Id(0x07), 120, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_17, rtcm2Id(0x08), rtcm2Id(0x08), 124, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_18, rtcm2Id(0x09), rtcm2Id(0x09), 396, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_19, rtcm2Id(0x0A), rtcm2Id(0x0A), 396, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_20, rtcm2Id(0x0B), rtcm2Id(0x0B), 396, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_21, rtcm2Id(0x0C), rtcm2Id(0x0C), 636, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_22, rtcm2Id(0x0D), rtcm2Id(0x0D), 44, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_23, rtcm2Id(0x0E), rtcm2Id(0x0E), 96, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_24, rtcm2Id(0x0F), rtcm2Id(0x0F), 84, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_31, rtcm2Id(0x10), rtcmvId(0x04), 388, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_32, rtcm2Id(0x11), rtcmvId(0x05), 40, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_59, rtcm2Id(0x12), rtcm2Id(0x12), 612, Produced::kYes},
    {RTCM2_MESSAGE_TYPE_38, rtcmvId(0x06), rtcmvId(0x06), 228, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_39, rtcmvId(0x07), rtcmvId(0x07), 420, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_40, rtcmvId(0x08), rtcmvId(0x08), 420, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_44, rtcmvId(0x0A), rtcmvId(0x0A), 364, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_46, rtcmvId(0x0B), rtcmvId(0x0B), 228, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_47, rtcmvId(0x0C), rtcmvId(0x0C), 548, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_48, rtcmvId(0x0D), rtcmvId(0x0D), 228, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_49, rtcmvId(0x0E), rtcmvId(0x0E), 516, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_50, rtcmvId(0x0F), rtcmvId(0x0F), 228, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_51, rtcmvId(0x10), rtcmvId(0x10), 548, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_52, rtcmvId(0x11), rtcmvId(0x11), 592, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_53, rtcmvId(0x12), rtcmvId(0x12), 604, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_54, rtcmvId(0x13), rtcmvId(0x13), 612, Produced::kVariantOnly},
    {RTCM2_MESSAGE_TYPE_55, rtcmvId(0x14), rtcmvId(0x14), 188, Produced::kVariantOnly},
};

// Row by kind; kinds without a row (34, 56, 57 and the entry kinds) keep
// Produced::kNever.
constexpr std::array<MessageRow, kRtcm2KindCount + 1> byKind() {
    std::array<MessageRow, kRtcm2KindCount + 1> out{};
    for (const MessageRow& r : kRows) out[r.kind] = r;
    return out;
}
constexpr auto kByKind = byKind();

constexpr std::uint32_t kFkpId = rtcm2Id(0x12);
constexpr std::uint16_t kFkpReportedSize = 612;
constexpr std::size_t kUnpackedFkpStart = 6;  // first data byte, after the two header words
constexpr std::uint8_t kFkpMarker = 'A';
// The variant parser drops type 1 messages of this station.
constexpr std::uint16_t kVariantDroppedStation = 15;
// Type 1 messages of these stations are types 44-47 in disguise (the variant
// parser decodes them again as type 44 + the low two health bits).
constexpr std::uint16_t kDisguisedStationFirst = 64;
constexpr std::uint16_t kDisguisedStationLast = 73;
constexpr std::uint8_t kDisguisedBaseType = 44;
constexpr std::size_t kTypeByte = 1;  // the six type bits above two station-id bits
constexpr std::uint32_t kDisguisedType44Id = rtcmvId(0x09);

// Codes dropped without a trace: an unsupported type and the DISABLED code
// of every kind with an identifier.
bool isSilentCode(std::int32_t code) {
    if (code == RTCM2_ERR_INVALID_MESSAGE) return true;
    for (std::uint32_t k = kRtcm2FirstMessageKind; k <= kRtcm2KindCount; ++k)
        if (code == RTCM2_disabledCode(k)) return kByKind[k].produced != Produced::kNever;
    return false;
}

// The FKP block of a type 59 message into the payload.
bool handOverFkp(const std::uint8_t* unpacked, std::size_t count, Kel::Nav::Message* message,
                 std::int32_t* size) {
    RTCM2_MT59 mt59;
    std::memcpy(&mt59, message->payload, sizeof mt59);
    const std::uint16_t station = mt59.REFERENCE_STATION_ID;
    const std::uint16_t zCount = mt59.MODIFIED_Z_COUNT;
    const std::uint16_t n = mt59.NO_OF_BYTES;
    if (n == 0 || count <= kUnpackedFkpStart || unpacked[kUnpackedFkpStart] != kFkpMarker) return false;
    const std::int32_t result = FKP_decode(nullptr, unpacked + kUnpackedFkpStart, n, message->payload);
    if (result < 0) {
        if (result != FKP_ERR_LINEAR_GPS_DISABLED && result != FKP_ERR_INVALID_MESSAGE)
            ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected, "FKP_decode returned %d: %s",
                           result, FKP_errorName(result));
        return false;
    }
    std::memcpy(message->payload + offsetof(FKP_LinearGps, REFERENCE_STATION_ID), &station, sizeof station);
    std::memcpy(message->payload + offsetof(FKP_LinearGps, MODIFIED_Z_COUNT), &zCount, sizeof zCount);
    kelcg_header header;
    std::memcpy(&header, message->payload, sizeof header);
    if (header.kind != FKP_LINEAR_GPS) return false;
    message->id = kFkpId;
    if (size != nullptr) *size = kFkpReportedSize;
    return true;
}

}  // namespace

RTCM2State* RTCM2Parser_init(RTCM2Parser* parser, std::uint8_t variant) {
    if (parser == nullptr) return nullptr;
    parser->head.decode = RTCM2Parser_decode;
    parser->head.reset = RTCM2Parser_reset;
    parser->variant = variant != 0 ? 1 : 0;
    return RTCM2_initState(&parser->state);
}

void RTCM2Parser_reset(CorrParser* parser) {
    if (parser == nullptr) return;
    RTCM2State defaults;
    RTCM2_initState(&defaults);
    RTCM2State& state = reinterpret_cast<RTCM2Parser*>(parser)->state;  // the head is the first member
    for (std::size_t i = 0; i < sizeof state.enable; ++i) state.enable[i] |= defaults.enable[i];
}

bool RTCM2Parser_decode(CorrParser* parser, const std::uint8_t* words, std::int32_t length,
                        Kel::Nav::Message* message, std::int32_t* size) {
    dbg_ResolveModule(s_dbg);
    if (parser == nullptr || words == nullptr || message == nullptr) return false;
    if (length < 0 || length % 4 != 0 || length > kRtcm2ParserMaxLength) return false;
    const bool variant = reinterpret_cast<const RTCM2Parser*>(parser)->variant != 0;

    const std::int32_t wordCount = length / 4;
    std::uint8_t onStack[3 * kRtcm2ParserWordsOnStack];
    std::unique_ptr<std::uint8_t[]> onHeap;
    std::uint8_t* unpacked = onStack;
    if (wordCount > kRtcm2ParserWordsOnStack) {
        onHeap.reset(new (std::nothrow) std::uint8_t[3 * static_cast<std::size_t>(wordCount)]);
        if (onHeap == nullptr) return false;
        unpacked = onHeap.get();
    }
    for (std::int32_t i = 0; i < wordCount; ++i) {
        std::uint32_t w;
        std::memcpy(&w, words + 4 * i, sizeof w);
        unpacked[3 * i] = static_cast<std::uint8_t>(w >> 22);
        unpacked[3 * i + 1] = static_cast<std::uint8_t>(w >> 14);
        unpacked[3 * i + 2] = static_cast<std::uint8_t>(w >> 6);
    }
    const auto count = static_cast<std::size_t>(3 * wordCount);

    std::int32_t result = RTCM2_decode(nullptr, unpacked, static_cast<std::int32_t>(count), message->payload);
    kelcg_header header{};
    if (result >= 0) std::memcpy(&header, message->payload, sizeof header);
    bool disguised = false;
    if (variant && result >= 0 && header.kind == RTCM2_MESSAGE_TYPE_1) {
        std::uint16_t station = 0;
        std::uint8_t health = 0;
        std::memcpy(&station, message->payload + offsetof(RTCM2_MT1, REFERENCE_STATION_ID), sizeof station);
        std::memcpy(&health, message->payload + offsetof(RTCM2_MT1, STATION_HEALTH), sizeof health);
        if (station == kVariantDroppedStation) return false;
        if (station >= kDisguisedStationFirst && station <= kDisguisedStationLast) {
            // A type 44-47 message sent as type 1: the health bits pick the type.
            unpacked[kTypeByte] = static_cast<std::uint8_t>(((kDisguisedBaseType + (health & 3u)) << 2) |
                                                            (unpacked[kTypeByte] & 3u));
            result = RTCM2_decode(nullptr, unpacked, static_cast<std::int32_t>(count), message->payload);
            if (result >= 0) std::memcpy(&header, message->payload, sizeof header);
            disguised = true;
        }
    }
    if (result < 0) {
        if (!isSilentCode(result))
            ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected,
                           "RTCM2_decode returned %d: %s", result, RTCM2_errorName(result));
        return false;
    }
    if (header.kind == RTCM2_MESSAGE_TYPE_59) return handOverFkp(unpacked, count, message, size);
    if (header.kind > kRtcm2KindCount) return false;
    const MessageRow& row = kByKind[header.kind];
    if (row.produced == Produced::kNever) return false;
    message->id = variant ? row.variantId : row.standardId;
    if (disguised && header.kind == RTCM2_MESSAGE_TYPE_44) message->id = kDisguisedType44Id;
    if (size != nullptr) *size = row.reportedSize;
    return row.produced == Produced::kYes || variant;
}
