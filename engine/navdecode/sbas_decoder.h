// SBAS L1 message decoder (RTCA DO-229, appendix A.4.4): one raw 250-bit
// message becomes one class-2 message whose payload is the record of its
// kind (engine/qbn/sbas_nav_payloads.h). It keeps no state; the DO-229
// processing of the SBAS store interprets the messages.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

// Decodes MT 0-7, 9, 10, 12, 17, 18 and 24-28; true with *length the
// produced length when a message was produced. Other types and frames of
// unknown time produce nothing; a PRN mask with more than 51 bits set is
// reported to the external-error buffer and produces nothing.
bool SatNav_SBASDecode(const SatNavRawFrame* frame, Kel::Nav::Message* message, std::int32_t* length);

// Field readers at frame bit positions (bit 0 = most significant bit of word 0).
std::uint32_t DO229_getBits(const std::uint32_t* words, unsigned firstBit, unsigned length);
std::int32_t DO229_getSignedBits(const std::uint32_t* words, unsigned firstBit, unsigned length);
// Seconds of day made absolute GPS seconds near the frame time.
std::uint32_t DO229_dayReferenceTime(std::uint32_t secondsOfDay, std::uint32_t towMs, std::uint16_t wnc);

// Message parts, each at its DO-229 bit positions.
// Fast corrections of MT 0 (read as MT 2), MT 2-5 and the fast half of MT 24.
void DO229_decodeFastCorrections(const SatNavRawFrame* frame, unsigned messageType,
                                 DO229FastCorrMessage* out);
// Long-term halves: both of MT 25 (bits 14 and 120), the one of MT 24 (bit 120).
void DO229_decodeLongTermCorrections(const SatNavRawFrame* frame, unsigned messageType,
                                     DO229LongTermMessage* out);
// The entry of a velocity-code-1 half, firstBit after the code bit.
void DO229_decodeLongTermVelocityEntry(const SatNavRawFrame* frame, unsigned firstBit,
                                       DO229LongTermEntry* out);
void DO229_decodeGeoNav(const SatNavRawFrame* frame, SatNavGEOEph* out);
void DO229_decodeDegradationFactors(const SatNavRawFrame* frame, DO229DegradationFactors* out);
void DO229_decodeNetworkTime(const SatNavRawFrame* frame, DO229NetworkTime* out);
void DO229_decodeServiceMessage(const SatNavRawFrame* frame, DO229ServiceMessage* out);
void DO229_decodeCovarianceEntry(const SatNavRawFrame* frame, unsigned firstBit, DO229CovarianceEntry* out);
void DO229_decodeAlmanacEntry(const SatNavRawFrame* frame, SatNavGEOAlm* out, unsigned firstBit,
                              std::uint8_t prn);
