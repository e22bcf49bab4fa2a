// Qbn output-block lookups, the text pages of the table, and the output
// multiplexer's interval and output-once steps (see out_mux.h).
#include "engine/settings/out_mux.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/qbn/qbn_block.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"

std::uint32_t outMuxQbnCount = 0;
std::uint32_t outMuxAuxCount = 0;
void (*kelEngineLockCallback)(int take) = nullptr;

namespace {

// Connection activity tables of the Qbn and of the other output kinds; no
// connection is ever activated in this system.
std::uint8_t s_qbnConnectionActive[192];
std::uint8_t s_auxConnectionActive[64];

constexpr int kPage1LastBit = 99;

const char kHeaderShort[] =
    "-- ========================================\r\n"
    "-- MIB Bit-Field to QBN-ID conversion table\r\n"
    "-- Short version\r\n"
    "--\r\n"
    "--  Bit  QBN-ID  Flex\r\n"
    "--  ===  ======  ====\r\n";
const char kHeaderLong[] =
    "-- ========================================\r\n"
    "-- MIB Bit-Field to QBN-ID conversion table\r\n"
    "--\r\n"
    "--  Bit  QBN-ID  Flex  Time\r\n"
    "--  ===  ======  ====  ====\r\n";
const char kFooter[] = "-- ========================================\r\n\n";

int findRow(std::uint32_t blockIdOrNumber) {
    const std::uint32_t number = blockIdOrNumber & QBN_NUMBER_MASK;
    for (int bit = QBN_OUTPUT_TABLE_ROWS - 1; bit >= 0; --bit) {
        if ((qbnOutputTable[bit].qbnId & QBN_NUMBER_MASK) == number) return bit;
    }
    return -1;
}

bool isNamedBit(const MibTypeDescriptor& d, int bit) {
    const MibBitName* names = mibRoot.namesOf(d);
    for (std::uint16_t k = 0; k < d.nameCount; ++k) {
        if (names[k].bit == bit) return true;
    }
    return false;
}

const char* timeClassName(std::uint8_t timeClass) {
    switch (timeClass) {
        case QBN_TIME_REC:
            return "REC";
        case QBN_TIME_SIS:
            return "SIS";
        case QBN_TIME_EXT:
            return "EXT";
        default:
            return "???";
    }
}

// Bounded text writer that keeps counting past the end of the buffer.
struct PageWriter {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;

    void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[128];
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(line, sizeof line, format, ap);
        va_end(ap);
        // A cut line appends what the buffer holds, never bytes past it.
        if (n > 0) appendText(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
    }
    void appendText(const char* text, std::size_t n) {
        if (length + 1 < size) {
            const std::size_t room = size - 1 - length;
            std::memcpy(buffer + length, text, n < room ? n : room);
        }
        length += n;
        if (size > 0) buffer[length < size ? length : size - 1] = '\0';
    }
};

std::size_t printPage(char* buffer, std::size_t size, int page, bool longForm) {
    PageWriter w{buffer, size};
    if (size > 0) buffer[0] = '\0';
    if (page != 1 && page != 2) return 0;
    if (page == 1) {
        if (longForm)
            w.appendText(kHeaderLong, sizeof kHeaderLong - 1);
        else
            w.appendText(kHeaderShort, sizeof kHeaderShort - 1);
    }
    const int first = page == 1 ? 0 : kPage1LastBit + 1;
    const int last = page == 1 ? kPage1LastBit : QBN_OUTPUT_TABLE_ROWS - 1;
    for (int bit = first; bit <= last; ++bit) {
        const bool named = isNamedBit(MIB_soMessages(), bit) || isNamedBit(MIB_socMessages(), bit);
        const QbnOutputRow& row = qbnOutputTable[bit];
        const unsigned id = named ? row.qbnId : 0u;
        const char flex = (named && row.noFlexRate == 1) ? ' ' : '*';
        const char* timeClass = named ? timeClassName(row.timeClass) : "???";
        if (longForm)
            w.append("--   %2d,  %5u,   %c,  %s,\r\n", bit, id, flex, timeClass);
        else
            w.append("--   %2d,  %5u,  %c\r\n", bit, id, flex);
    }
    if (page == 2) w.appendText(kFooter, sizeof kFooter - 1);
    return w.length;
}

std::uint32_t countSet(const std::uint8_t* table, std::size_t n) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += table[i] != 0 ? 1u : 0u;
    return count;
}

}  // namespace

std::uint8_t KELSNMP_getQbnTimeClass(std::uint32_t blockIdOrNumber) {
    const int bit = findRow(blockIdOrNumber);
    return bit < 0 ? 0 : qbnOutputTable[bit].timeClass;
}

std::uint8_t KELSNMP_getQbnFlexFlag(std::uint32_t blockIdOrNumber) {
    const int bit = findRow(blockIdOrNumber);
    return bit < 0 ? 0 : qbnOutputTable[bit].noFlexRate;
}

std::size_t KELSNMP_printQbnTableShort(char* buffer, std::size_t size, int page) {
    return printPage(buffer, size, page, false);
}

std::size_t KELSNMP_printQbnTable(char* buffer, std::size_t size, int page) {
    return printPage(buffer, size, page, true);
}

void OutMux_streamIntervals(const OutMuxConsumer& consumer, std::uint32_t minInterval) {
    for (int j = 0; j < consumer.count; ++j) consumer.intervals[j] = 0;
    for (int stream = 0; stream < QBN_OUTPUT_STREAMS; ++stream) {
        if (soCd[stream] != QBN_OUTPUT_CONNECTION_FIL1) continue;
        const std::int32_t interval = soInterval[stream];
        for (int k = 0; k <= 4; ++k) {
            const std::uint8_t* mask = soMessages[stream];
            if (k < 4) {
                if (!Mib_testBit(soMessages[stream], QBN_OUTPUT_FIRST_GROUP_BIT + k)) continue;
                mask = sgpMessages[k];
            }
            for (int j = 0; j < consumer.count; ++j) {
                const int bit = consumer.bits[j];
                if (!Mib_testBit(mask, bit)) continue;
                std::uint32_t& current = consumer.intervals[j];
                if (qbnOutputTable[bit].noFlexRate == 1) {
                    if (interval > 0) current = 1;
                    continue;
                }
                if (interval > 0 && (current == 0 || current > static_cast<std::uint32_t>(interval))) {
                    current = static_cast<std::uint32_t>(interval);
                }
                if (current != 0 && current < minInterval) current = minInterval;
            }
        }
    }
}

void OutMux_streamOnce(const OutMuxConsumer& consumer) {
    if (consumer.once == nullptr || mibQbnOutputOncePending == 0) return;
    for (int j = 0; j < consumer.count; ++j) consumer.once[j] = 0;
    if (socCd == QBN_OUTPUT_CONNECTION_FIL1) {
        for (int j = 0; j < consumer.count; ++j) {
            if (Mib_testBit(socMessages, consumer.bits[j])) {
                consumer.once[j] = 1;
                ++outMuxQbnCount;
            }
        }
    }
    for (int g = 0; g < 4; ++g) {
        if (!Mib_testBit(socMessages, QBN_OUTPUT_FIRST_GROUP_BIT + g)) continue;
        for (int j = 0; j < consumer.count; ++j) {
            const int bit = consumer.bits[j];
            if (consumer.once[j] == 0 && Mib_testBit(sgpMessages[g], bit) &&
                isNamedBit(MIB_socMessages(), bit)) {
                consumer.once[j] = 1;
                ++outMuxQbnCount;
            }
        }
    }
}

void OutMux_init() {
    if (kelEngineLockCallback) kelEngineLockCallback(1);
    outMuxQbnCount = countSet(s_qbnConnectionActive, sizeof s_qbnConnectionActive);
    outMuxAuxCount = countSet(s_auxConnectionActive, sizeof s_auxConnectionActive);
    for (const OutMuxConsumer& consumer : outMuxConsumers) {
        const std::uint32_t minInterval =
            consumer.minInterval ? static_cast<std::uint32_t>(*consumer.minInterval) : 1u;
        OutMux_streamIntervals(consumer, minInterval);
        OutMux_streamOnce(consumer);
    }
    if (kelEngineLockCallback) kelEngineLockCallback(0);
}

std::uint32_t OutMux_blockInterval(int bit) {
    for (const OutMuxConsumer& consumer : outMuxConsumers) {
        for (int j = 0; j < consumer.count; ++j) {
            if (consumer.bits[j] == bit) return consumer.intervals[j];
        }
    }
    return 0;
}

std::uint8_t OutMux_blockOnce(int bit) {
    for (const OutMuxConsumer& consumer : outMuxConsumers) {
        for (int j = 0; j < consumer.count; ++j) {
            if (consumer.bits[j] == bit) return consumer.once ? consumer.once[j] : 0;
        }
    }
    return 0;
}
