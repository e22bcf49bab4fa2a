// Framed configuration messages as the "current" configuration reads them:
// the input is the message (in a buffer of exactly its size); its header,
// lead item and every record are read with the message readers and each
// record is translated into the text of a set command.
#include <cstdint>
#include <vector>

#include "engine/settings/conf_records.h"
#include "engine/settings/mib.h"
#include "engine/settings/snmp_message.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // callers always hand over a buffer
    const std::vector<std::uint8_t> message(data, data + size);
    std::uint8_t header[8];
    if (SNMP_getMessageHeader(message.data(), message.size(), header) < 0) return 0;
    std::uint8_t lead[4];
    int offset = SNMP_getFirstRecord(message.data(), message.size(), lead);
    // Every record holds at least its 8-byte head, so the walk ends.
    for (std::size_t records = 0; offset >= 0 && records <= size; ++records) {
        ConfValueHeader record{};
        std::uint8_t value[SNMP_MAX_VALUE_SIZE] = {};
        const int next = SNMP_readRecord(message.data(), message.size(), offset, &record, value);
        if (next < 0) break;
        char text[CMDTRANSL_TEXT_SIZE];
        CmdTransl_recordToCommand(mibRoot, &record, value, "set", text, sizeof text);
        offset = next;
    }
    return 0;
}
