// GLONASS frame decoder: raw L1/L2 C/A strings (GLONASS ICD edition 5.1,
// section 4) become class-5 messages: ephemerides (strings 1-4), almanacs
// (strings 6-15), the time record (string 5 and string 14 of frame 5), the
// confirmation that an ephemeris was received again, and the integer second
// offset of GPS time to GLONASS time.
//
// Invariants: a work record is complete (its bit set in the
// ephemeris-complete mask) only after strings 1-4 of one frame, each 2 s
// after the previous one; the almanac work record holds no slot (SVID 255)
// unless its even string was the last almanac string stored.
#pragma once

#include <cstdint>

#include "engine/navdecode/glo_nav_records.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

// Pending bits of a GLONASS string.
inline constexpr std::uint32_t kGloPendingSecondOffset = 1u << 0;
inline constexpr std::uint32_t kGloPendingEphemeris = 1u << 1;
inline constexpr std::uint32_t kGloPendingConfirmation = 1u << 2;
inline constexpr std::uint32_t kGloPendingTime = 1u << 3;
inline constexpr std::uint32_t kGloPendingAlmanac = 1u << 4;

// Dispatcher: sets the message id to 1, payload byte 0 and *length to 0,
// decodes the string when *pending is 0, then produces the first pending item.
bool SatNav_GLODecode(SatNavGLODecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending);
void SatNav_GLODecodeL1(SatNavGLODecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending);
bool SatNav_GLOEmit(SatNavGLODecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                    std::int32_t* length, std::uint32_t* pending);

// String 1 of a frame starting at GLONASS second g of the week: *tk gets the
// raw tk, 0xFFFF when it is not the string's start. True when the P1 code is not 0.
bool SatNav_GLOString1(const SatNavRawFrame* frame, SatNavGLOEphWork* work, std::uint32_t g, bool complete,
                       std::uint16_t* tk);
// String 2 with day start D (GLONASS seconds of week) and b = 10,800 - the
// second offset: true when t_oe changed.
bool SatNav_GLOString2(const SatNavRawFrame* frame, SatNavGLOEphWork* work, std::uint32_t dayStart,
                       std::uint32_t offset);
// Odd almanac string: true when the pair is complete; *freqNr gets the
// almanac frequency number + 8.
bool SatNav_GLOAlmSecondString(const SatNavRawFrame* frame, SatNavGLOAlm* alm, std::int16_t N_A,
                               std::uint8_t* freqNr);

// Field of up to 32 bits at a frame bit, unsigned or sign-magnitude.
std::uint32_t SatNav_GLOGetBits(const std::uint32_t* words, unsigned first, unsigned length);
double SatNav_GLOGetSignMagnitude(const std::uint32_t* words, unsigned first, unsigned length);

// The satellite (by frequency number) whose strings 5-15 are taken. health:
// 0 healthy, 1 malfunction, 2 unknown; type: 1 GLONASS-M, 4 unknown.
bool SatNav_GLOSelectDataSource(SatNavGLODecoderState* state, const SatNavRawFrame* frame, int health,
                                int type);

// Frequency number + 8 of a GLONASS satellite from its ephemeris at time
// (GPS s; -1: the newest one) or else its almanac; 255 when none.
std::uint8_t SatNav_GLOGetFrequencyNr(const SatNavStore* stores, std::uint8_t svid, double time,
                                      std::uint8_t* freqNr);
