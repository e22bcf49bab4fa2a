// RTCM 3 parser: the frame into the message payload, the record kind to the
// message identifier and reported size, the decode errors to the
// external-error ring.
#include "engine/corrections/rtcm3_parser.h"

#include <array>
#include <cstring>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "RTCM3Parser", -1};

namespace {

struct MessageIndex {
    std::uint32_t kind;
    std::uint8_t index;          // message kind of the class 11 identifier
    std::uint16_t reportedSize;  // 4 + the record laid out for 32-bit pointers
};

// The system's RTCM 3 list: record kind, index, reported size. 1032, 1042,
// 1044 and 1046 decode but have no index.
constexpr MessageIndex kIndexes[] = {
    {RTCM3_MESSAGE_TYPE_1001, 0x01, 1276},
    {RTCM3_MESSAGE_TYPE_1002, 0x02, 1772},
    {RTCM3_MESSAGE_TYPE_1003, 0x03, 2020},
    {RTCM3_MESSAGE_TYPE_1004, 0x04, 3012},
    {RTCM3_MESSAGE_TYPE_1005, 0x05, 84},
    {RTCM3_MESSAGE_TYPE_1006, 0x06, 84},
    {RTCM3_MESSAGE_TYPE_1007, 0x07, 64},
    {RTCM3_MESSAGE_TYPE_1008, 0x08, 96},
    {RTCM3_MESSAGE_TYPE_1009, 0x09, 1276},
    {RTCM3_MESSAGE_TYPE_1010, 0x0A, 1772},
    {RTCM3_MESSAGE_TYPE_1011, 0x0B, 2020},
    {RTCM3_MESSAGE_TYPE_1012, 0x0C, 3012},
    {RTCM3_MESSAGE_TYPE_1013, 0x0D, 660},
    {RTCM3_MESSAGE_TYPE_1014, 0x0E, 48},
    {RTCM3_MESSAGE_TYPE_1015, 0x0F, 340},
    {RTCM3_MESSAGE_TYPE_1016, 0x10, 400},
    {RTCM3_MESSAGE_TYPE_1017, 0x11, 460},
    {RTCM3_MESSAGE_TYPE_1019, 0x12, 108},
    {RTCM3_MESSAGE_TYPE_1020, 0x13, 220},
    {RTCM3_MESSAGE_TYPE_1021, 0x14, 164},
    {RTCM3_MESSAGE_TYPE_1022, 0x15, 188},
    {RTCM3_MESSAGE_TYPE_1023, 0x16, 376},
    {RTCM3_MESSAGE_TYPE_1024, 0x17, 380},
    {RTCM3_MESSAGE_TYPE_1025, 0x18, 76},
    {RTCM3_MESSAGE_TYPE_1026, 0x19, 84},
    {RTCM3_MESSAGE_TYPE_1027, 0x1A, 84},
    {RTCM3_MESSAGE_TYPE_1029, 0x1B, 292},
    {RTCM3_MESSAGE_TYPE_1030, 0x1C, 780},
    {RTCM3_MESSAGE_TYPE_1031, 0x1D, 780},
    {RTCM3_MESSAGE_TYPE_1033, 0x1E, 196},
    {RTCM3_MESSAGE_TYPE_1037, 0x1F, 340},
    {RTCM3_MESSAGE_TYPE_1038, 0x20, 400},
    {RTCM3_MESSAGE_TYPE_1039, 0x21, 460},
    {RTCM3_MESSAGE_TYPE_1045, 0x23, 104},
    {RTCM3_MESSAGE_TYPE_1230, 0x58, 40},
    {RTCM3_VIREO_1, 0x59, 108},
    {RTCM3_VIREO_2, 0x5A, 112},
};
// MSM: the k-th of 1071-1077, ..., 1121-1127 (kind 55 + k) has index 0x2E + k.
constexpr std::uint32_t kMsmKinds = 42;
constexpr std::uint8_t kMsmFirstIndex = 0x2E;
constexpr std::uint16_t kMsmReportedSize = 2076;

// Index and size by kind (index 0: none).
constexpr std::array<MessageIndex, kRtcm3KindCount + 1> byKind() {
    std::array<MessageIndex, kRtcm3KindCount + 1> out{};
    for (const MessageIndex& m : kIndexes) out[m.kind] = m;
    for (std::uint32_t k = 0; k < kMsmKinds; ++k)
        out[RTCM3_MESSAGE_TYPE_1071 + k] = {RTCM3_MESSAGE_TYPE_1071 + k,
                                            static_cast<std::uint8_t>(kMsmFirstIndex + k), kMsmReportedSize};
    return out;
}
constexpr auto kByKind = byKind();

static_assert(Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_RTCM3,
                                       kByKind[RTCM3_MESSAGE_TYPE_1013].index) ==
              Kel::Nav::MessageId::kRtcm3Mt1013);
static_assert(Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_RTCM3, kByKind[RTCM3_VIREO_1].index) ==
                  Kel::Nav::MessageId::kRtcm3VireoMeasurements &&
              Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_RTCM3, kByKind[RTCM3_VIREO_2].index) ==
                  Kel::Nav::MessageId::kRtcm3VireoCovariance);

}  // namespace

std::uint32_t RTCM3Parser_messageId(std::uint32_t kind) {
    if (kind > kRtcm3KindCount || kByKind[kind].index == 0) return 0;
    return Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_RTCM3, kByKind[kind].index);
}

RTCM3State* RTCM3Parser_init(RTCM3Parser* parser) {
    if (parser == nullptr) return nullptr;
    parser->head.decode = RTCM3Parser_decode;
    parser->head.reset = RTCM3Parser_reset;
    return RTCM3_initState(&parser->state);
}

void RTCM3Parser_reset(CorrParser* parser) {
    if (parser == nullptr) return;
    RTCM3State defaults;
    RTCM3_initState(&defaults);
    RTCM3State& state = reinterpret_cast<RTCM3Parser*>(parser)->state;  // the head is the first member
    for (std::size_t i = 0; i < sizeof state.enable; ++i) state.enable[i] |= defaults.enable[i];
}

bool RTCM3Parser_decode(CorrParser*, const std::uint8_t* frame, std::int32_t length,
                        Kel::Nav::Message* message, std::int32_t* size) {
    dbg_ResolveModule(s_dbg);
    // A negative length would be cut to 16 bits and read past the frame.
    if (frame == nullptr || message == nullptr || length < 0) return false;
    const std::int32_t result = RTCM3_decode(nullptr, frame, length, message->payload);
    if (result < 0) {
        if (result != RTCM3_ERR_INVALID_MESSAGE)
            ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected,
                           "RTCM3_decode returned %d: %s", result, RTCM3_errorName(result));
        return false;
    }
    kelcg_header header;
    std::memcpy(&header, message->payload, sizeof header);
    const std::uint32_t id = RTCM3Parser_messageId(header.kind);
    if (id == 0) return false;
    message->id = id;
    if (size != nullptr) *size = kByKind[header.kind].reportedSize;
    return true;
}
