// Compact measurement decoding: the Meas3Ranges block of each antenna with
// its optional extension blocks Meas3CN0HiRes, Meas3Doppler, Meas3PP and
// Meas3MP become one MeasEpochRecord.
//
// Most epochs are coded as differences against a reference epoch that recurs
// at a fixed interval; the decoded reference epoch of each antenna is kept in
// a Meas3RefState. A compact-decoded signal sits in the slot of its index in
// the constellation's active signal list (antenna x 7 + index), so consumers
// find signals by signalType and flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/meas_epoch.h"
#include "engine/runtime/signals.h"

inline constexpr int MEAS3_CONSTELLATIONS = 7;
inline constexpr int MEAS3_MASK_BITS = 64;
inline constexpr int MEAS3_LIST_SIZE = 16;
inline constexpr int MEAS3_SECTION_HEADER_SIZE = 48;  // longest header: 1 + 8 + 32 + 1 bytes
inline constexpr std::uint8_t MEAS3_SIGNAL_NONE = SIGNAL_TYPE_NONE;

// Decoded reference epoch of one antenna.
struct Meas3RefState {
    // Per constellation and mask bit: the master's signal index, then the
    // signal indices of its slaves in decoding order.
    std::uint8_t signalLists[MEAS3_CONSTELLATIONS][MEAS3_MASK_BITS][MEAS3_LIST_SIZE];
    // Per constellation, mask bit and signal index: the decoded signal.
    SignalMeasRecord records[MEAS3_CONSTELLATIONS][MEAS3_MASK_BITS][MEAS3_LIST_SIZE];
    std::uint32_t slaveMasks[MEAS3_CONSTELLATIONS][MEAS3_MASK_BITS];
    std::int16_t approxDopplers[MEAS3_CONSTELLATIONS][MEAS3_MASK_BITS];  // units of 64 mm/s
    std::int32_t referenceTow;                                           // -1 = none
    std::uint8_t sectionHeaders[MEAS3_CONSTELLATIONS][MEAS3_SECTION_HEADER_SIZE];
};

// Clears the state; its reference TOW becomes -1.
void QbnRead_meas3ResetRefState(Meas3RefState* state);

// The blocks of one antenna; any pointer may be null (block absent).
struct Meas3Blocks {
    const std::uint8_t* ranges;
    const std::uint8_t* doppler;
    const std::uint8_t* cn0HiRes;
    const std::uint8_t* pp;
    const std::uint8_t* mp;
};

// Decodes the compact blocks of both antennas into the record (cleared
// first; left all zero on a decoding error).
void QbnRead_decodeMeas3(const Meas3Blocks blocks[MEAS_ANTENNAS], Meas3RefState refStates[MEAS_ANTENNAS],
                         MeasEpochRecord* record);

// Active signal lists: per Meas3 constellation the signal type of each list
// index (MEAS3_SIGNAL_NONE beyond the active entries).
struct Meas3ActiveLists {
    std::uint8_t types[MEAS3_CONSTELLATIONS][MEAS3_LIST_SIZE];
};
// Signal type of a list index: 34 for a constellation above 6 or an index
// above 15.
std::uint8_t QbnRead_meas3SignalType(const Meas3ActiveLists* lists, int constellation, int index);
// Wavelength of that signal type (freqNumber: GLONASS frequency number).
double QbnRead_meas3Wavelength(const Meas3ActiveLists* lists, int constellation, int index, int freqNumber);

// Read cursor over one extension block of one antenna; the positions run
// over the whole epoch in decoding order.
struct Meas3ExtCursor {
    const std::uint8_t* block;   // null = block absent
    std::uint32_t length;        // block Length
    std::uint32_t bitPosition;   // Meas3CN0HiRes (nibbles), Meas3PP and Meas3MP (bits)
    std::uint32_t bytePosition;  // Meas3Doppler
    std::uint32_t bitPosition2;  // Meas3PP second section
    bool hasSection2;            // Meas3PP second section present
};
struct Meas3Extensions {
    Meas3ExtCursor doppler;
    Meas3ExtCursor cn0HiRes;
    Meas3ExtCursor pp;
    Meas3ExtCursor mp;
};
void QbnRead_meas3InitExtensions(const Meas3Blocks* blocks, Meas3Extensions* ext);

// Next Meas3Doppler value (mm/s, sign-magnitude decoded); 0x80000000 without
// a block or when the value does not fit the block.
std::int32_t QbnRead_meas3ReadDoppler(Meas3ExtCursor* cursor);
// Next Meas3PP / Meas3MP entry applied to the signal.
void QbnRead_meas3ApplyPP(Meas3ExtCursor* cursor, SignalMeasRecord* signal);
void QbnRead_meas3ApplyMP(Meas3ExtCursor* cursor, SignalMeasRecord* signal);
// Next Meas3CN0HiRes fraction in dB-Hz (0 without a block).
double QbnRead_meas3ReadCn0Fraction(Meas3ExtCursor* cursor);

// What a master sub-block needs besides its bytes.
struct Meas3MasterInput {
    const Meas3ActiveLists* lists;
    int constellation;
    int maskBit;
    int freqNumber;           // GLONASS frequency number (frequency code - 8)
    double baseRange;         // m
    bool hasApproxDoppler;    // Misc bit 3
    std::uint32_t deltaTime;  // ms since the reference epoch
    const Meas3RefState* ref;
};
// Decodes one master sub-block into the record (cleared first). signalIndex
// carries in the section's short-master index (BF1 bits 3-6) and gives back
// the master's signal index. Returns the bytes consumed, 0 on a decoding
// error (a long master with an empty signal mask), -1 when the sub-block does
// not fit in `available` bytes.
int QbnRead_meas3DecodeMaster(const std::uint8_t* data, std::size_t available, const Meas3MasterInput* input,
                              SignalMeasRecord* out, int* signalIndex, std::uint32_t* slaveMask,
                              std::int16_t* approxDoppler);
// Decodes the slave sub-block of signal index `index`, the `ordinal`-th slave
// of the satellite (from 0), against the master `master` of signal index
// masterIndex; returns the bytes consumed, -1 when it does not fit.
int QbnRead_meas3DecodeSlave(const std::uint8_t* data, std::size_t available, const Meas3MasterInput* input,
                             int index, int ordinal, const SignalMeasRecord* master, int masterIndex,
                             SignalMeasRecord* out);

// Decodes one constellation section: returns the section bytes consumed, 0 on
// a decoding error, -1 when the section runs past the end of the block.
int QbnRead_meas3DecodeConstellation(const std::uint8_t* data, std::size_t available, Meas3Extensions* ext,
                                     int antenna, int constellation, MeasEpochRecord* record,
                                     Meas3RefState* ref, std::uint32_t tow, std::uint32_t interval,
                                     bool hasApproxDoppler);

// Reference interval in ms of an interval code (Misc bits 4-7).
std::uint32_t QbnRead_meas3Interval(unsigned code);
