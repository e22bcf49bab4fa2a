// CMR parser: frames into class 8 messages, CMR+ pages gathered per station
// and decoded once a set is complete.
#include "engine/corrections/cmr_parser.h"

#include <bit>
#include <cstring>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "CMRParser", -1};

namespace {

constexpr std::int32_t kIdBytes = sizeof(std::uint32_t);

kelcg_header headerOf(const std::uint8_t* record) {
    kelcg_header h;
    std::memcpy(&h, record, sizeof h);
    return h;
}

// Silent rejections: the DISABLED codes and INVALID_MESSAGE.
bool isSilent(std::int32_t code) {
    return code >= CMR_ERR_INVALID_MESSAGE && code <= CMR_ERR_SCROLLING_STATION_INFORMATION_DISABLED;
}
bool isSilentPlus(std::int32_t code) {
    return code >= CMRP_ERR_INVALID_MESSAGE && code <= CMRP_ERR_FLAGS_DISABLED;
}

// The buffer of the station, else a free one, else the least recently updated.
CMRPlusPageBuffer* bufferFor(CMRParser* parser, std::uint8_t station, std::uint8_t maxPage) {
    for (CMRPlusPageBuffer& b : parser->buffers) {
        if (b.station != station) continue;
        if (b.expectedPages != maxPage) {
            b.pagesReceived = 0;
            b.receivedPages = 0;
            b.expectedPages = maxPage;
        }
        return &b;
    }
    CMRPlusPageBuffer* taken = nullptr;
    for (CMRPlusPageBuffer& b : parser->buffers) {
        if (b.station > kCmrPlusMaxStation) {
            taken = &b;
            break;
        }
    }
    if (taken == nullptr) {
        taken = &parser->buffers[0];
        for (CMRPlusPageBuffer& b : parser->buffers)
            if (b.lastUpdate < taken->lastUpdate) taken = &b;
    }
    taken->station = station;
    taken->pagesReceived = 0;
    taken->receivedPages = 0;
    taken->expectedPages = maxPage;
    return taken;
}

// Decodes the set's records into the message until its location; true when found.
bool decodeSet(const CMRPlusPageBuffer& buffer, Kel::Nav::Message* message, std::int32_t* payloadSize) {
    const std::uint16_t total = static_cast<std::uint16_t>(kCmrPlusPageBytes * buffer.pagesReceived);
    std::uint16_t at = 0;
    while (at < total) {
        const std::int32_t result =
            CMRP_decode(nullptr, buffer.data + at, static_cast<std::uint16_t>(total - at), message->payload);
        if (result < 0) {
            if (!isSilentPlus(result))
                KEL_TRACE_AS(s_dbg, KEL_LEVEL_DETAIL0, "addCMRPlusPage", "CMRP_decode returned %d: %s",
                             result, CMRP_errorName(result));
            return false;
        }
        at = static_cast<std::uint16_t>(at + (result + 7) / 8);
        const std::uint32_t kind = headerOf(message->payload).kind;
        if (kind == CMRP_LOCATION) {
            message->payload[offsetof(CMRP_Location, STATION_ID)] = buffer.station;
            message->id = kCmrPlusLocationId;
            if (payloadSize != nullptr)
                *payloadSize = kIdBytes + static_cast<std::int32_t>(sizeof(CMRP_Location));
            return true;
        }
        if (kind != CMRP_FLAGS && kind != CMRP_DESCRIPTION)
            dbg_Trace(KEL_LEVEL_ERROR, s_dbg.module, s_dbg.submodule, "addCMRPlusPage", __FILE__, __LINE__,
                      "Unsupported message: %s (%d)", CMRP_messageName(kind), static_cast<int>(kind));
    }
    return false;
}

}  // namespace

void CMRParser_init(CMRParser* parser) {
    if (parser == nullptr) return;
    parser->head.decode = CMRParser_decode;
    parser->head.reset = CMRParser_reset;
    CMR_initState(&parser->state);
    parser->pageCounter = 0;
    for (CMRPlusPageBuffer& b : parser->buffers) b.station = kCmrPlusNoStation;
}

void CMRParser_reset(CorrParser* parser) {
    if (parser == nullptr) return;
    CMRState defaults;
    CMR_initState(&defaults);
    CMRState& state = reinterpret_cast<CMRParser*>(parser)->state;  // the head is the first member
    for (std::size_t i = 0; i < sizeof state.enable; ++i) state.enable[i] |= defaults.enable[i];
}

bool addCMRPlusPage(CMRParser* parser, Kel::Nav::Message* message, std::int32_t* payloadSize) {
    if (parser == nullptr || message == nullptr) return false;
    CMR_ScrollingStationInformation page;
    std::memcpy(&page, message->payload, sizeof page);
    // A page outside the data area, or not below its set's page count, is dropped.
    if (page.PAGE_INDEX >= kCmrPlusMaxPages || page.MAX_PAGE_INDEX > kCmrPlusMaxPages ||
        page.PAGE_INDEX >= page.MAX_PAGE_INDEX)
        return false;
    CMRPlusPageBuffer* buffer = bufferFor(parser, page.STATION_ID, page.MAX_PAGE_INDEX);
    buffer->lastUpdate = parser->pageCounter;
    std::memcpy(buffer->data + kCmrPlusPageBytes * page.PAGE_INDEX, page.DATA, kCmrPlusPageBytes);
    // A repeated page counts once.
    buffer->receivedPages |= 1u << page.PAGE_INDEX;
    buffer->pagesReceived = static_cast<std::uint8_t>(std::popcount(buffer->receivedPages));
    if (buffer->pagesReceived != buffer->expectedPages) {
        ++parser->pageCounter;
        return false;
    }
    const bool produced = decodeSet(*buffer, message, payloadSize);
    buffer->pagesReceived = 0;
    buffer->receivedPages = 0;
    ++parser->pageCounter;
    return produced;
}

bool CMRParser_decode(CorrParser* parser, const std::uint8_t* frame, std::int32_t size,
                      Kel::Nav::Message* message, std::int32_t* payloadSize) {
    dbg_ResolveModule(s_dbg);
    // A negative size would be cut to 16 bits and read past the frame.
    if (parser == nullptr || frame == nullptr || message == nullptr || size < 0) return false;
    const std::int32_t result = CMR_decode(nullptr, frame, size, message->payload);
    if (result < 0) {
        if (!isSilent(result))
            ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected, "CMR_decode returned %d: %s",
                           result, CMR_errorName(result));
        return false;
    }
    std::int32_t bytes = 0;
    bool produced = false;
    switch (headerOf(message->payload).kind) {
        case CMR_SCROLLING_STATION_INFORMATION:
            return addCMRPlusPage(reinterpret_cast<CMRParser*>(parser), message, payloadSize);
        case CMR_OBSERVABLES:
            message->id = kCmrObservablesId;
            bytes = static_cast<std::int32_t>(offsetof(CMR_Observables, OBSERVABLES_BLOCKS) +
                                              sizeof(CMR_ObservablesBlock) *
                                                  message->payload[offsetof(CMR_Observables, NUMBER_OF_SVS)]);
            produced = true;
            break;
        case CMR_LOCATION:
            message->id = kCmrLocationId;
            bytes = static_cast<std::int32_t>(sizeof(CMR_Location));
            produced = true;
            break;
        case CMR_DESCRIPTION:
            message->id = kCmrDescriptionId;
            bytes = static_cast<std::int32_t>(sizeof(CMR_Description));
            break;
        default:  // a wrapped frame: nothing for the store
            return false;
    }
    if (payloadSize != nullptr) *payloadSize = kIdBytes + bytes;
    return produced;
}
