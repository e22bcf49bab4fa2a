// CMR parser, slot 3 of the correction parser table: one whole CMR frame
// decoded by CMR_decode (every kind, whatever the enable bits) into the
// payload of a class 8 message. Observables (0x08000001) and location
// (0x08000002) frames give a message at once; a description frame is
// written as 0x08000003 but reported as no message. CMR+ pages are gathered
// per station in three page buffers; a complete set is decoded record by
// record with CMRP_decode, and its location gives 0x08000005 with the
// station number. Decode errors other than DISABLED and INVALID_MESSAGE go
// to the external-error category of correction data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/corrections/cmr_codec.h"
#include "engine/corrections/cmr_state.h"
#include "engine/corrections/cmrp_codec.h"
#include "engine/corrections/corr_parser_table.h"
#include "engine/qbn/nav_message.h"

inline constexpr int kCmrPlusPageBytes = 7;
inline constexpr int kCmrPlusMaxPages = 18;  // pages 0-17
inline constexpr int kCmrPlusPageBuffers = 3;
inline constexpr std::uint8_t kCmrPlusNoStation = 255;
inline constexpr std::uint8_t kCmrPlusMaxStation = 31;  // above: the buffer is free

// Message identifiers of class 8.
inline constexpr std::uint32_t kCmrObservablesId = Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_CMR, 1);
inline constexpr std::uint32_t kCmrLocationId = Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_CMR, 2);
inline constexpr std::uint32_t kCmrDescriptionId = Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_CMR, 3);
inline constexpr std::uint32_t kCmrPlusLocationId = Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_CMR, 5);

// The pages of one CMR+ station being gathered.
struct CMRPlusPageBuffer {
    std::uint32_t lastUpdate;     // page counter when a page was last stored
    std::uint8_t station;         // 255 never used, above 31 free
    std::uint8_t expectedPages;   // MAX_PAGE_INDEX of the set
    std::uint8_t pagesReceived;   // distinct pages since the last restart
    std::uint8_t data[129];       // page p at 7 x p
    std::uint32_t receivedPages;  // bit p: page p stored since the last restart
};

struct CMRParser {
    CorrParser head;
    CMRState state;             // set and reset; the parser decodes every kind
    std::uint32_t pageCounter;  // CMR+ pages handled, ages the buffers
    CMRPlusPageBuffer buffers[kCmrPlusPageBuffers];
};
static_assert(offsetof(CMRParser, head) == 0, "a parser object starts with its head");

// Payload of the class 8 messages: the record the decoders wrote.
union CMR_MessagePayload {
    kelcg_header header;
    CMR_Record cmr;
    CMRP_Location plusLocation;
};
static_assert(sizeof(CMR_MessagePayload) <= Kel::Nav::kMessagePayloadSize,
              "the observables record with 31 blocks fits the payload of a message");

// Sets the operations and the default state, the page counter to 0 and
// every buffer's station to 255 (the rest keeps the context's zeros).
void CMRParser_init(CMRParser* parser);
// Sets the default enable bits (0x5C of byte 0, 0x01 of byte 1), keeping
// the other bits, the page buffers and the counter.
void CMRParser_reset(CorrParser* parser);
// One frame of size bytes (a negative size is refused) into message: true
// with the identifier written and *payloadSize the bytes of the identifier
// and the record, false when nothing is there for the store.
bool CMRParser_decode(CorrParser* parser, const std::uint8_t* frame, std::int32_t size,
                      Kel::Nav::Message* message, std::int32_t* payloadSize);
// Files the CMR+ page decoded into message; true when it completed a set
// whose location record is now the message.
bool addCMRPlusPage(CMRParser* parser, Kel::Nav::Message* message, std::int32_t* payloadSize);
