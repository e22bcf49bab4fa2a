// Measurement-epoch collector: stores the measurement blocks of the epoch
// being collected, finishes an epoch when its TOW changes or a block of
// another kind arrives, and otherwise when the epoch has received the same
// kinds of blocks as the previous complete one (no file) or the next block of
// the file belongs to another epoch (with a file).
#include "engine/qbn/meas_collector.h"

#include <cstring>
#include <utility>

#include "engine/qbn/meas3_decode.h"
#include "engine/qbn/meas_block_layout.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_reader.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"QbnData", "MeasCollect", -1};

namespace B = QbnBlockNumber;

namespace {

constexpr std::size_t kSlotSize = QBN_MAX_BLOCK_LENGTH;

enum Slot : int {
    kSlotMeas3Ranges0,
    kSlotMeas3Ranges1,
    kSlotMeas3Doppler0,
    kSlotMeas3Doppler1,
    kSlotMeas3Cn0HiRes0,
    kSlotMeas3Cn0HiRes1,
    kSlotMeas3PP0,
    kSlotMeas3PP1,
    kSlotMeas3MP0,
    kSlotMeas3MP1,
    kSlotMeasEpoch,
    kSlotMeasExtra,
    kSlotMeasFullRange,
    kSlotCount,
};

}  // namespace

struct QbnMeasStorage {
    Meas3RefState meas3Ref[MEAS_ANTENNAS];
    std::uint8_t slots[kSlotCount][kSlotSize];
    std::uint8_t lookAhead[QBN_MAX_BLOCK_LENGTH + 1];
};

void QbnMeasStorageDeleter::operator()(QbnMeasStorage* storage) const { delete storage; }

namespace {

void clearStorage(QbnMeasStorage* s) {
    for (auto& slot : s->slots) std::memset(slot, 0, QBN_HEADER_SIZE);
    for (auto& ref : s->meas3Ref) QbnRead_meas3ResetRefState(&ref);
}

QbnMeasStorage* storageOf(QbnMeasCollector* collector) {
    if (!collector->storage) {
        collector->storage.reset(new QbnMeasStorage);
        clearStorage(collector->storage.get());
    }
    return collector->storage.get();
}

bool present(const QbnMeasStorage* s, int slot) { return QbnBlock_getId(s->slots[slot]) != 0; }

const std::uint8_t* blockOrNull(const QbnMeasStorage* s, int slot) {
    return present(s, slot) ? s->slots[slot] : nullptr;
}

void store(QbnMeasStorage* s, int slot, const std::uint8_t* block) {
    std::memcpy(s->slots[slot], block, QbnBlock_getLength(block));
}

// Finishes the epoch collected so far and remembers its block kinds.
bool finishCollected(QbnReader* reader, MeasEpochRecord* record, std::uint32_t decodeFlags) {
    QbnMeasCollector& c = reader->collector;
    const bool decoded = QbnRead_finishEpoch(reader, record, decodeFlags);
    if (c.epochFlags != 0) c.previousFlags = c.epochFlags;
    c.epochFlags = 0;
    return decoded;
}

}  // namespace

void QbnMeasCollector_reset(QbnMeasCollector* collector) {
    auto storage = std::move(collector->storage);
    QbnMeasCollector_init(collector);
    if (storage) {
        clearStorage(storage.get());
        collector->storage = std::move(storage);
    }
}

int QbnRead_meas3Antenna(const std::uint8_t* block) {
    const std::uint16_t number = QbnBlock_getNumber(block);
    const std::uint32_t length = QbnBlock_getLength(block);
    if (number == B::Meas3Ranges)
        return length > QbnMeasLayout::Meas3Ranges::kMisc ? block[QbnMeasLayout::Meas3Ranges::kMisc] & 0x07
                                                          : -1;
    if (number >= B::Meas3CN0HiRes && number <= B::Meas3MP)
        return length > QbnMeasLayout::Meas3Extension::kFlags
                   ? block[QbnMeasLayout::Meas3Extension::kFlags] & 0x07
                   : -1;
    return 0;
}

std::uint32_t QbnRead_measBlockMinLength(std::uint16_t number) {
    switch (number) {
        case B::MeasEpoch:
        case B::GenMeasEpoch:
            return QbnMeasLayout::MeasEpoch::kSubBlocks;
        case B::MeasExtra:
        case B::MeasFullRange:
            return QbnMeasLayout::AddOn::kSubBlocks;
        case B::Meas3Ranges:
            return QbnMeasLayout::Meas3Ranges::kData;
        case B::Meas3CN0HiRes:
        case B::Meas3Doppler:
        case B::Meas3PP:
        case B::Meas3MP:
            return QbnMeasLayout::Meas3Extension::kData;
        default:
            return QBN_MIN_BLOCK_LENGTH;
    }
}

bool QbnRead_finishEpoch(QbnReader* reader, MeasEpochRecord* record, std::uint32_t decodeFlags) {
    QbnMeasCollector& c = reader->collector;
    if (!c.storage) return false;
    QbnMeasStorage* s = c.storage.get();
    bool decoded = false;
    if (c.epochTow != c.lastDecodedTow) {
        if ((decodeFlags & MEAS_DECODE_COMPACT) != 0 && present(s, kSlotMeas3Ranges0)) {
            Meas3Blocks blocks[MEAS_ANTENNAS];
            for (int a = 0; a < MEAS_ANTENNAS; ++a) {
                blocks[a].ranges = blockOrNull(s, kSlotMeas3Ranges0 + a);
                blocks[a].doppler = blockOrNull(s, kSlotMeas3Doppler0 + a);
                blocks[a].cn0HiRes = blockOrNull(s, kSlotMeas3Cn0HiRes0 + a);
                blocks[a].pp = blockOrNull(s, kSlotMeas3PP0 + a);
                blocks[a].mp = blockOrNull(s, kSlotMeas3MP0 + a);
            }
            QbnRead_decodeMeas3(blocks, s->meas3Ref, record);
            decoded = true;
        } else if ((decodeFlags & MEAS_DECODE_MEAS_EPOCH) != 0 && present(s, kSlotMeasEpoch)) {
            QbnRead_decodeMeasEpoch(s->slots[kSlotMeasEpoch], record);
            if (present(s, kSlotMeasExtra)) QbnRead_applyMeasExtra(s->slots[kSlotMeasExtra], record);
            if (present(s, kSlotMeasFullRange))
                QbnRead_applyMeasFullRange(s->slots[kSlotMeasFullRange], record);
            decoded = true;
        }
        if (decoded) c.lastDecodedTow = c.epochTow;
    }
    for (auto& slot : s->slots) Le_putU16(slot + QBN_OFFSET_ID, 0);
    return decoded;
}

bool QbnRead_addMeasBlock(QbnReader* reader, const std::uint8_t* block, MeasEpochRecord* record,
                          std::uint32_t decodeFlags) {
    if (QbnBlock_getLength(block) < QbnRead_measBlockMinLength(QbnBlock_getNumber(block))) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "block %u of length %u ignored", QbnBlock_getNumber(block),
                  QbnBlock_getLength(block));
        return false;
    }
    QbnMeasCollector& c = reader->collector;
    QbnMeasStorage* s = storageOf(&c);
    const std::int32_t tow = static_cast<std::int32_t>(QbnBlock_getTow(block));
    const bool measBlock = QbnRead_isMeasBlock(block);

    bool result = false;
    if (c.epochFlags != 0 && (tow != c.epochTow || !measBlock))
        result = finishCollected(reader, record, decodeFlags);
    c.epochTow = tow;

    const std::uint16_t number = QbnBlock_getNumber(block);
    switch (number) {
        case B::MeasExtra:
            store(s, kSlotMeasExtra, block);
            c.epochFlags |= MEAS_BLOCK_MEAS_EXTRA;
            break;
        case B::MeasEpoch:
        case B::GenMeasEpoch:
            store(s, kSlotMeasEpoch, block);
            c.epochFlags |= MEAS_BLOCK_MEAS_EPOCH;
            break;
        case B::MeasFullRange:
            store(s, kSlotMeasFullRange, block);
            c.epochFlags |= MEAS_BLOCK_MEAS_FULL_RANGE;
            break;
        case B::Meas3Ranges:
        case B::Meas3CN0HiRes:
        case B::Meas3Doppler:
        case B::Meas3PP:
        case B::Meas3MP: {
            static constexpr int kFirstSlot[5] = {kSlotMeas3Ranges0, kSlotMeas3Cn0HiRes0, kSlotMeas3Doppler0,
                                                  kSlotMeas3PP0, kSlotMeas3MP0};
            static constexpr std::int32_t kFlag[5] = {MEAS_BLOCK_MEAS3_RANGES, MEAS_BLOCK_MEAS3_CN0_HIRES,
                                                      MEAS_BLOCK_MEAS3_DOPPLER, MEAS_BLOCK_MEAS3_PP,
                                                      MEAS_BLOCK_MEAS3_MP};
            const int kind = number - B::Meas3Ranges;
            const int antenna = QbnRead_meas3Antenna(block);
            if (antenna >= 0 && antenna < MEAS_ANTENNAS) store(s, kFirstSlot[kind] + antenna, block);
            c.epochFlags |= kFlag[kind];
            break;
        }
        default:
            break;
    }

    bool complete;
    if (reader->file == nullptr) {
        complete = c.epochFlags != 0 && c.epochFlags == c.previousFlags;
    } else {
        const bool sameEpochFollows = QbnRead_nextBlockNoCancel(reader, s->lookAhead, QBN_ANY_BLOCK,
                                                                QBN_ANY_BLOCK, QBN_READ_FLAG_PEEK) == 0 &&
                                      static_cast<std::int32_t>(QbnBlock_getTow(s->lookAhead)) == tow &&
                                      QbnRead_isMeasBlock(s->lookAhead);
        complete = !sameEpochFollows;
    }
    if (!complete) return result;
    const bool decoded = finishCollected(reader, record, decodeFlags);
    return decoded || result;
}
