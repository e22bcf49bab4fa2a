// SBAS L1 message decoder (RTCA DO-229, appendix A.4.4): one raw 250-bit
// message becomes one class-2 message. Message types 9 (GEO navigation) and
// 17 (GEO almanacs) are decoded here; the other types produce nothing yet.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

bool SatNav_SBASDecode(const SatNavRawFrame* frame, Kel::Nav::Message* message, std::int32_t* length);

// Field readers at frame bit positions (bit 0 = most significant bit of word 0).
std::uint32_t DO229_getBits(const std::uint32_t* words, unsigned firstBit, unsigned length);
std::int32_t DO229_getSignedBits(const std::uint32_t* words, unsigned firstBit, unsigned length);
// Seconds of day made absolute GPS seconds near the frame time.
std::uint32_t DO229_dayReferenceTime(std::uint32_t secondsOfDay, std::uint32_t towMs, std::uint16_t wnc);
void DO229_decodeGeoNav(const SatNavRawFrame* frame, SatNavGEOEph* out);
void DO229_decodeAlmanacEntry(const SatNavRawFrame* frame, SatNavGEOAlm* out, unsigned firstBit,
                              std::uint8_t prn);
