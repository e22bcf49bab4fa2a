// Qbn stream player: reads, searches, times and appends the blocks of one
// stream, and merges two streams into a third (qbn_stream_merge.cpp).
//
// Every operation works on the stream's file at its current position and
// returns a status word of module 3, submodule 2 (success 0x00030280; end of
// stream or cancelled 0x00030283, which callers treat as a failure). Offsets
// are 64-bit inside; an operation whose 32-bit output cannot hold a value
// fails with 0x800302A1 instead of handing out a wrapped one. A read error of
// the file is 0x8003029F, never the end of the stream.
//
// Invariants: the block-number index lives in the stream and is valid only
// until the stream's content changes. The backward search keeps a read window
// of the file; it is tied to the stream's content generation and read again
// after any change. Buffers handed to the read operations hold 65,535 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/qbn/qbn_reader.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/kel_error.h"
#include "engine/runtime/signals.h"
#include "engine/sdk/qbn_stream.h"

struct PPEComputeState;

// The two sync characters of a Qbn block header, built before main.
extern const std::string g_qbnSyncText;

// Number of entries of a signal-type set (types 0 to 33).
inline constexpr int kQbnSignalTypeEntries = SIGNAL_TYPE_COUNT;

namespace Kel {

// Last navigation record written per internal satellite number during a merge.
struct QbnMergeEmitted {
    static constexpr int kEntries = kSvidNavic.last + 1;
    const void* record[kEntries];
};

class QbnStreamPlayer {
public:
    explicit QbnStreamPlayer(QbnStream* stream);

    // Positions.
    kel_error_t tell(std::uint32_t* position);
    kel_error_t tell64(std::int64_t* position);
    kel_error_t rewind();
    kel_error_t seekTo(std::int64_t offset);
    kel_error_t seekEnd();
    kel_error_t savePosition();
    kel_error_t restorePosition();
    // File size; the position stays at the end unless restore.
    kel_error_t getEndPosition(bool restore, std::uint32_t* size);
    kel_error_t getEndPosition64(bool restore, std::int64_t* size);

    // Blocks. number is a 13-bit block number, 0xFFFF any block.
    kel_error_t readNextBlock(std::uint8_t* buffer, std::uint16_t number);
    kel_error_t readPreviousBlock(std::uint8_t* buffer, std::uint16_t number);
    kel_error_t appendBlock(const void* block);
    static kel_error_t checkBlockCrc(const void* block, bool* ok);

    // Questions about the file.
    kel_error_t countBlocks(std::uint16_t number, std::int32_t mode, std::int32_t* count);
    kel_error_t findFirstOffset(std::uint16_t number, std::int64_t* offset);
    kel_error_t getBlockInterval(std::uint16_t number, double* interval);
    kel_error_t getTimeSpan(double* start, double* end);
    kel_error_t getRoverPosition(std::uint64_t offset, Xyz* position);
    kel_error_t getSignalTypes(std::int64_t offset, std::uint8_t types[kQbnSignalTypeEntries]);
    kel_error_t isEmpty();

    // Merge of this player's stream (first source) and second into output,
    // each source through its filter word; see qbn_stream_merge.cpp.
    kel_error_t merge(QbnStream& second, std::uint32_t filterFirst, std::uint32_t filterSecond,
                      QbnStream& output);
    kel_error_t nextFilteredBlock(std::uint32_t filter, std::uint8_t* buffer);
    kel_error_t decodeNavigationBlocks(PPEComputeState* state);
    kel_error_t writeMergeStep(QbnStream& source, std::uint32_t filter, std::uint8_t* block,
                               std::int64_t* sourcePosition, QbnStream& output, QbnMergeEmitted& last,
                               PPEComputeState* state);
    kel_error_t emitDecodedEphemerides(QbnStream& output, const std::uint8_t* block, QbnMergeEmitted& last,
                                       PPEComputeState* state);

private:
    // Bytes of the file kept by the backward search.
    struct ReadWindow {
        std::vector<std::uint8_t> bytes;
        std::int64_t start = 0;  // file offset of bytes[0]
        std::int64_t end = 0;    // file offset after the last byte held
        std::int64_t fileSize = -1;
        std::uint64_t generation = 0;
        bool loaded = false;
    };

    // The backward search leaves its answer's position pending: the file is
    // put there when the next operation uses it, which saves a seek per block.
    bool hasPendingPosition() const;
    void setPendingPosition(std::int64_t position);
    kel_error_t applyPendingPosition();
    kel_error_t readWindowAround(std::int64_t searchEnd);
    bool windowHoldsFile();
    kel_error_t reportReadFailure(std::int32_t readerResult);
    void reportProgressOf(std::int32_t mask, double percent);

    QbnStream* stream_;
    QbnReader reader_;
    ReadWindow window_;
    std::int64_t pendingPosition_ = -1;  // valid for pendingGeneration_ only
    std::uint64_t pendingGeneration_ = 0;
    std::int64_t appendEnd_ = -1;  // where the last append ended; -1 once the file was read or moved
    std::uint64_t appendGeneration_ = 0;
};

}  // namespace Kel
