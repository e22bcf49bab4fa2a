// BeiDou decoder (BDS SIS ICD B1I: D1 message of the MEO and IGSO
// satellites, D2 message of the GEO satellites): one raw subframe of frame
// kind 14 becomes at most one class-6 message. The subframe is reduced to
// its 224 information bits, split by the D1 or D2 codec, scaled, and
// chained per satellite into ephemerides (D1 subframes 1-3 at 6 s steps, D2
// subframe-1 pages 1-10 at 3 s steps); almanacs, health, ionosphere and UTC
// parameters are kept across satellites in the decoder state.
#pragma once

#include <cstdint>

#include "engine/navdecode/bds_nav_records.h"
#include "engine/navdecode/beidou_d1_codec.h"
#include "engine/navdecode/beidou_d2_codec.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

// Bytes of the information-bit buffer handed to the codecs (224 bits used).
inline constexpr std::size_t kBDSPackedBytes = 72;

// One frame; true with *length the produced length when a message was
// written. GEO satellites go to decodeD2, the other BeiDou SVIDs to decodeD1.
bool SatNav_BDSDecode(SatNavBDSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length);
bool decodeD1(SatNavBDSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
              std::int32_t* length);
bool decodeD2(SatNavBDSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
              std::int32_t* length);

// The 224 information bits of the frame's subframe, MSB first, into a
// cleared buffer: word 1's 26 bits, then the 22 of words 2-10 (de-interleaved
// when bit 319 of the frame is set, else as transmitted, the two 15-bit
// halves interleaved bit by bit).
void SatNav_BDSPackSubframe(const SatNavRawFrame* frame, std::uint8_t out[kBDSPackedBytes]);
// BeiDou week of an 8-bit almanac week near the frame's GPS week.
std::int32_t SatNav_BDSWeekOfAlmanacWeek(std::uint16_t frameGpsWeek, std::uint8_t almanacWeek);
// Almanac reference time (WNA, TOA) of a sender (D1 page 8, D2 page 36).
void SatNav_BDSTakeAlmanacReference(SatNavBDSDecoderState* state, const SatNavRawFrame* frame,
                                    std::uint8_t wna, std::uint8_t toa);
// An almanac page of satellite number d; the set of changed satellite
// numbers (bit d - 1).
std::uint64_t SatNav_BDSTakeAlmanacPage(SatNavBDSDecoderState* state, const SatNavRawFrame* frame, unsigned d,
                                        const BeiDouD1Almanac& page);
// The sender's expanded-almanac mark from an almanac page's AMEPID.
void SatNav_BDSSetExpandedFlag(SatNavBDSDecoderState* state, std::uint8_t svid, std::uint8_t amepid);
// One D2 subframe-1 page in the satellite's chain; true when page 10
// completed the ephemeris.
bool SatNav_BDSTakeD2Subframe1(SatNavBDSDecoderState* state, const SatNavRawFrame* frame,
                               const BeiDouD2Subframe1& subframe);
// GPS weeks of t_oc and t_oe of a completed ephemeris (sow: BeiDou seconds
// of week of the completing subframe).
void SatNav_BDSSetWeeks(SatNavBDSEph* eph, std::uint32_t sow);
// SVID 161-197 whose ephemeris record holds SatH1 0.
bool SatNav_BDSIsHealthy(const SatNavBDSDecoderState* state, std::uint8_t svid);

// Message writers: the produced length.
std::int32_t SatNav_BDSPutEph(const SatNavBDSEph* eph, Kel::Nav::Message* message);
std::int32_t SatNav_BDSPutAlmanacs(const SatNavBDSDecoderState* state, std::uint64_t satellites,
                                   Kel::Nav::Message* message);
std::int32_t SatNav_BDSPutIono(const SatNavBDSDecoderState* state, Kel::Nav::Message* message);
std::int32_t SatNav_BDSPutUtc(const SatNavBDSDecoderState* state, Kel::Nav::Message* message);
