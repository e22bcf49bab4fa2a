// Galileo frame decoder: raw I/NAV pages (E1-B, E5b-I) and F/NAV pages
// (E5a-I) become class-4 messages (Galileo OS SIS ICD Issue 2.0, chapters
// 4 and 5). The page decoders fill the work records of the decoder state and
// raise pending bits; each call of the dispatcher serves one pending item.
//
// Invariants: a work record's IODnav is 1024 until its first ephemeris word;
// an almanac chain's references are null or point into the almanac records
// of the same message kind (I/NAV or F/NAV) of the same state; every index
// taken from a frame (satellite, almanac SVID field) is range-checked first.
#pragma once

#include <cstdint>

#include "engine/navdecode/gal_nav_records.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

// Pending bits of a Galileo frame.
inline constexpr std::uint32_t kGalPendingDummy = 1u << 0;
inline constexpr std::uint32_t kGalPendingEphemeris = 1u << 1;
inline constexpr std::uint32_t kGalPendingIono = 1u << 2;
inline constexpr std::uint32_t kGalPendingUtc = 1u << 3;
inline constexpr std::uint32_t kGalPendingGstGps = 1u << 4;
inline constexpr std::uint32_t kGalPendingSar = 1u << 5;
inline constexpr std::uint32_t kGalPendingAlmanac = 1u << 6;

// Source kinds of the work records and part-received masks.
inline constexpr int kGalSourceKindFnav = 0;
inline constexpr int kGalSourceKindInav = 1;

// Dispatcher: decodes the frame when *pending is 0, then produces the
// message of the first pending item. *length gets the produced bytes (0 for
// none); true when a message was produced.
bool SatNav_GALDecode(SatNavGALDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending);
bool SatNav_GALEmitINAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                        std::int32_t* length, std::uint32_t* pending);
bool SatNav_GALEmitFNAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                        std::int32_t* length, std::uint32_t* pending);

// Page decoders: OR the pending bits of the page into *pending.
void SatNav_GALDecodeINAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending);
void SatNav_GALDecodeFNAV(SatNavGALDecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending);
// Search-and-rescue return link: one part per nominal E1-B page; the
// message of the frame's satellite once complete (kind 7).
void SatNav_GALCollectSar(SatNavGALDecoderState* state, const SatNavRawFrame* frame);
bool SatNav_GALPutSarRlm(SatNavGALDecoderState* state, const SatNavRawFrame* frame,
                         Kel::Nav::Message* message, std::int32_t* length);

// Work records: ageing (full reset after six hours without a page), the
// part-received masks of a source kind, completeness.
void SatNav_GALAgeEph(int sourceKind, const SatNavRawFrame* frame, SatNavGALEph* eph,
                      std::uint64_t* partMasks);
void SatNav_GALClearPartBits(int sourceKind, std::uint64_t satMask, std::uint64_t* partMasks);
bool SatNav_GALEphComplete(int sourceKind, std::uint64_t satMask, const std::uint64_t* partMasks,
                           const SatNavGALEph* eph);
// Almanac records: true unless IODa, WNa and t_oa all equal the record's.
bool SatNav_GALAlmDiffers(const SatNavGALAlm* alm, std::uint8_t IODa, std::uint8_t WNa, std::int32_t t_oa);
bool SatNav_GALAlmComplete(const SatNavGALAlm* alm);
// The frame's own work record says its signal is healthy and its data valid.
bool SatNav_GALSignalUsable(const SatNavGALDecoderState* state, const SatNavRawFrame* frame);
// Whether the broadcast-wide content of the page is taken from this satellite.
bool SatNav_GALSelectDataSource(SatNavGALDecoderState* state, const SatNavRawFrame* frame);

// Satellite bits of a 64-bit mask (bit SVID - 71); SVIDs outside Galileo test false and change nothing.
std::uint64_t SatNav_GALSatMask(std::uint8_t svid);
bool SatNav_GALTestSatBit(std::uint8_t svid, std::uint64_t mask);
void SatNav_GALSetSatBit(std::uint8_t svid, std::uint64_t* mask);
void SatNav_GALClearSatBit(std::uint8_t svid, std::uint64_t* mask);

// The frame's TOW and WNc into the first six bytes of a record.
void SatNav_GALStampTime(const SatNavRawFrame* frame, void* record);
// Frame time and the weeks of t_oe and t_oc.
void SatNav_GALStampEph(const SatNavRawFrame* frame, SatNavGALEph* eph);

// Message builders: identifier, payload and length of one kind.
void SatNav_GALPutDummyState(std::uint8_t svid, std::uint8_t signalType, std::uint8_t dummy,
                             Kel::Nav::Message* message, std::int32_t* length);
void SatNav_GALPutEph(const SatNavGALEph* eph, Kel::Nav::Message* message, std::int32_t* length);
// Puts the almanac at position 1-3 of a kind-3 message; the count becomes position.
void SatNav_GALPutAlmanac(const SatNavGALAlm* alm, int position, Kel::Nav::Message* message,
                          std::int32_t* length);
void SatNav_GALPutIono(const SatNavGALIono* iono, Kel::Nav::Message* message, std::int32_t* length);
void SatNav_GALPutUtc(const SatNavGALUtc* utc, Kel::Nav::Message* message, std::int32_t* length);
void SatNav_GALPutGstGps(const SatNavGALGstGps* gstGps, Kel::Nav::Message* message, std::int32_t* length);
