// Measurement-epoch collector kept inside a QbnReader: it gathers the
// measurement blocks of one epoch from a stream of blocks (MeasEpoch or
// GenMeasEpoch with MeasExtra and MeasFullRange, or the compact Meas3 blocks
// of both antennas), decides when the epoch is complete and decodes it into a
// MeasEpochRecord.
//
// Ownership: the stored blocks, the compact decoder's reference epochs and the
// look-ahead buffer (about 1.6 MB) live in one heap allocation that the
// collector owns, made on the first measurement block; a collector is
// therefore movable but not copyable. Each block slot holds 65,535 bytes, so
// any block the reader accepts is kept whole.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/qbn/meas_epoch.h"

struct QbnReader;
struct QbnMeasStorage;
struct QbnMeasStorageDeleter {
    void operator()(QbnMeasStorage* storage) const;
};

// Block flags of the epoch being collected.
inline constexpr std::int32_t MEAS_BLOCK_MEAS3_RANGES = 0x01;
inline constexpr std::int32_t MEAS_BLOCK_MEAS3_DOPPLER = 0x02;
inline constexpr std::int32_t MEAS_BLOCK_MEAS3_CN0_HIRES = 0x04;
inline constexpr std::int32_t MEAS_BLOCK_MEAS3_PP = 0x08;
inline constexpr std::int32_t MEAS_BLOCK_MEAS3_MP = 0x10;
inline constexpr std::int32_t MEAS_BLOCK_MEAS_EPOCH = 0x20;
inline constexpr std::int32_t MEAS_BLOCK_MEAS_EXTRA = 0x40;
inline constexpr std::int32_t MEAS_BLOCK_MEAS_FULL_RANGE = 0x80;

// Decode flags of QbnRead_addMeasBlock / QbnRead_finishEpoch.
inline constexpr std::uint32_t MEAS_DECODE_COMPACT = 0x01;
inline constexpr std::uint32_t MEAS_DECODE_MEAS_EPOCH = 0x02;

struct QbnMeasCollector {
    std::int32_t epochTow = -1;        // TOW of the epoch being collected; -1 = none
    std::int32_t previousFlags = 0;    // block flags of the last completed epoch
    std::int32_t epochFlags = 0;       // block flags of the epoch being collected
    std::int32_t lastDecodedTow = -1;  // TOW of the last decoded epoch; -1 = none
    std::unique_ptr<QbnMeasStorage, QbnMeasStorageDeleter> storage;  // null until the first block
};

// Starts the collector afresh: no stored block, the "none" markers at -1,
// both compact reference epochs forgotten.
inline void QbnMeasCollector_init(QbnMeasCollector* collector) { *collector = QbnMeasCollector{}; }

// Starts the collector afresh as QbnMeasCollector_init does, but keeps its
// storage (when made) for the next blocks: for callers that read many short
// files in turn.
void QbnMeasCollector_reset(QbnMeasCollector* collector);

// Feeds one block (of any kind) to the collector of the reader. Returns true
// when an epoch was completed and decoded into the record during this call.
// Decode flags: MEAS_DECODE_COMPACT allows the compact blocks,
// MEAS_DECODE_MEAS_EPOCH the MeasEpoch family (the streams pass both). With a
// file in the reader, the next block of the file is peeked to decide whether
// the epoch is complete.
bool QbnRead_addMeasBlock(QbnReader* reader, const std::uint8_t* block, MeasEpochRecord* record,
                          std::uint32_t decodeFlags);

// Decodes the collected epoch when allowed and not decoded yet, then empties
// every stored block. True when the record was filled.
bool QbnRead_finishEpoch(QbnReader* reader, MeasEpochRecord* record, std::uint32_t decodeFlags);

// Antenna of a compact measurement block (Meas3Ranges byte 18 bits 0-2,
// the extension blocks byte 14 bits 0-2); -1 for a compact block whose
// Length ends before that byte; 0 for any other block.
int QbnRead_meas3Antenna(const std::uint8_t* block);

// Shortest Length of a block of this number that the collector stores: the
// fixed part of a measurement block (20 bytes; 16 for the compact extension
// blocks), 16 for any other block. The collector drops a shorter block.
std::uint32_t QbnRead_measBlockMinLength(std::uint16_t number);
