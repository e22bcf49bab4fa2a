// Qbn output-block table and output-stream bookkeeping. The Qbn output
// settings (soMessages, socMessages, sgpMessages) select blocks by bit
// number; the table turns a bit into the block identifier, its fixed-rate
// flag and the time class of its time stamp. OutMux_init turns the stream
// settings into per-block output intervals and output-once flags.
//
// The table and the consumer lists are constant; the interval and once
// arrays and the two counters are rewritten by every OutMux_init.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/qbn_catalogue.h"

struct QbnOutputRow {
    std::uint32_t qbnId;      // block number in bits 0-12, revision in 13-15; 0 = empty row
    std::uint8_t noFlexRate;  // 1: output when its content occurs; 0: at the stream's interval
    std::uint8_t timeClass;   // QbnTimeClass, 0 for most empty rows
};

inline constexpr int QBN_OUTPUT_TABLE_ROWS = 184;
inline constexpr int QBN_OUTPUT_FIRST_GROUP_BIT = 184;  // Group1..Group4 of sgpMessages
inline constexpr int QBN_OUTPUT_STREAMS = 14;           // Stream1..Stream10, Res1..Res4
inline constexpr std::int32_t QBN_OUTPUT_CONNECTION_FIL1 = 3;

extern const QbnOutputRow qbnOutputTable[QBN_OUTPUT_TABLE_ROWS];

// Time class / fixed-rate flag of the row whose block number equals the
// argument's low 13 bits (rows searched from 183 down); 0 when none matches.
std::uint8_t KELSNMP_getQbnTimeClass(std::uint32_t blockIdOrNumber);
std::uint8_t KELSNMP_getQbnFlexFlag(std::uint32_t blockIdOrNumber);

// One page of the table as text: page 1 the header and bits 0..99, page 2
// bits 100..183 and the footer, any other page an empty text. Writes at
// most size - 1 characters and a terminating zero (nothing when size is 0)
// and returns the length of the whole page text, so a result >= size means
// the buffer was too small.
std::size_t KELSNMP_printQbnTableShort(char* buffer, std::size_t size, int page);
std::size_t KELSNMP_printQbnTable(char* buffer, std::size_t size, int page);

// Output consumers, in the order OutMux_init runs them.
enum OutMuxConsumerId : int {
    OUTMUX_MEASUREMENTS = 0,
    OUTMUX_CORRELATION_VALUES,
    OUTMUX_BASEBAND_SAMPLES,
    OUTMUX_RAW_NAVIGATION,
    OUTMUX_TIME_AND_EVENTS,
    OUTMUX_POSITION,
    OUTMUX_NAVIGATION_DATA,
    OUTMUX_CORRECTION_INPUT,
    OUTMUX_RAW_DATA_INPUT,
    OUTMUX_SETUP_AND_COMMENTS,
    OUTMUX_STATUS,
    OUTMUX_LBAND,
    OUTMUX_RECEIVER_MESSAGES,
    OUTMUX_ASCII_INPUT,
};
inline constexpr int OUTMUX_CONSUMER_COUNT = 22;

struct OutMuxConsumer {
    std::int32_t count;               // listed settings bits
    const std::uint8_t* bits;         // the settings bits
    std::uint32_t* intervals;         // per bit: 0 off, 1 whenever it occurs, else ms
    std::uint8_t* once;               // per bit output-once flag, or null
    const std::int32_t* minInterval;  // setting holding the minimum interval, null for 1
};

extern const OutMuxConsumer outMuxConsumers[OUTMUX_CONSUMER_COUNT];

// Qbn blocks activated for output once (plus active connections), and the
// same for the other output kinds.
extern std::uint32_t outMuxQbnCount;
extern std::uint32_t outMuxAuxCount;

// Engine lock callback (1 takes the lock, 0 releases it); null: no lock.
extern void (*kelEngineLockCallback)(int take);

void OutMux_init();
void OutMux_streamIntervals(const OutMuxConsumer& consumer, std::uint32_t minInterval);
void OutMux_streamOnce(const OutMuxConsumer& consumer);

// Interval / once flag of a settings bit in the consumer that lists it
// (0 when no consumer lists it).
std::uint32_t OutMux_blockInterval(int bit);
std::uint8_t OutMux_blockOnce(int bit);
