// GPS frame decoder: LNAV subframes of GPS and QZSS L1 C/A (IS-GPS-200
// 20.3.3) and CNAV messages of GPS L2C and L5 (IS-GPS-200 30.3.3), turned
// into ephemeris, almanac, ionosphere and UTC messages for the message store.
//
// Frame decoders and their pending word: a caller-owned 32-bit word; a frame
// is decoded only when the word is 0, each product that becomes ready sets a
// bit, and each call writes at most one message, the first pending one,
// clearing its bit. Bits: 0 ephemeris of the frame's satellite, 1 ionosphere,
// 2 UTC, 3 almanac output (bits 4-9: the page's SV ID that caused it).
#pragma once

#include <cstdint>

#include "engine/navdecode/gps_cnav_codec.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

inline constexpr std::uint32_t kPendingEphemeris = 0x1;
inline constexpr std::uint32_t kPendingIonosphere = 0x2;
inline constexpr std::uint32_t kPendingUtc = 0x4;
inline constexpr std::uint32_t kPendingAlmanac = 0x8;
inline constexpr unsigned kPendingAlmanacIdShift = 4;
inline constexpr std::uint32_t kPendingAlmanacIdMask = 0x3F0;  // bits 4-9

// --- LNAV (GPS and QZSS L1 C/A) ---------------------------------------------

// Takes one subframe into the state of the frame's satellite (GPS state for
// SVID 1-32, QZSS state for 201-207; a frame without its state is ignored)
// and sets pending bits. Call only with *pending 0.
void LNAV_decodeSubframe(GPSDecoderState* gps, QZSDecoderState* qzs, const SatNavRawFrame* frame,
                         std::uint32_t* pending);
// Writes the first pending message (order: bits 0, 3, 1, 2) and clears its
// bit; true when a message was written (*length above 0).
bool LNAV_emitMessage(GPSDecoderState* gps, QZSDecoderState* qzs, const SatNavRawFrame* frame,
                      Kel::Nav::Message* message, std::int32_t* length, std::uint32_t* pending);

// --- shared by the LNAV and CNAV decoders ------------------------------------

// Whether the frame's satellite supplies, or now becomes the supplier of,
// broadcast parameters on the frame's signal (L1 C/A: LNAV source, 30 s;
// L2C 300 s and L5 150 s: the CNAV source).
bool SatNav_GPSAcceptParamSource(GPSDecoderState* state, const SatNavRawFrame* frame);
// One tracker of the supplying satellite: an empty tracker is taken by a
// healthy satellite; its holder keeps it while its frames come within the
// window and it stays healthy (else it is emptied and the frame refused);
// another satellite takes it over once the window has passed.
bool SatNav_UpdateParamSource(SatNavParamSource* source, std::uint8_t svid, std::uint32_t timeSeconds,
                              std::uint32_t windowSeconds, bool healthy);

// Message writers.
void SatNav_GPSPutLnavEph(const SatNavGPSLnavEph* eph, Kel::Nav::Message* message, std::int32_t* length);
// Entry n (from 1) of an almanac list; appending 1, 2, 3 ... builds the list.
void SatNav_GPSPutAlmanac(const SatNavGPSAlm* alm, int n, Kel::Nav::Message* message, std::int32_t* length);
void SatNav_GPSPutIono(const SatNavGPSIono* iono, Kel::Nav::Message* message, std::int32_t* length);
void SatNav_GPSPutUtc(const SatNavGPSUtc* utc, Kel::Nav::Message* message, std::int32_t* length);

// --- GPS frame decoder and CNAV ----------------------------------------------

// The router's entry for frame kinds 5 (LNAV), 6 and 7 (CNAV on L2C, L5).
bool SatNav_GPSDecode(GPSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending);
// Decodes one CNAV message into the state and sets pending bits.
void SatNav_GPSDecodeCNAV(GPSDecoderState* state, const SatNavRawFrame* frame, std::uint32_t* pending);
// The CNAV record of a PRN (null outside 1-32); a REFERENCE_TOW (units of
// 300 s) other than the record's t_oe first clears the marks of types 10,
// 11 and 30-37.
SatNavGPSCnavEph* SatNav_GPSGetCnavRecord(GPSDecoderState* state, std::uint8_t prn,
                                          std::uint16_t referenceTow);
// Take the clock block of a type 30-37 message, a type 11 message, a type 30
// message; the updated record or null. *sourceAccepted (may be null)
// receives whether the frame's satellite supplies the ionosphere of type 30.
SatNavGPSCnavEph* handleIncomingMT3X(const SatNavRawFrame* frame, GPSDecoderState* state,
                                     const GPSDecodedMessage* message);
SatNavGPSCnavEph* handleIncomingMT11(const SatNavRawFrame* frame, GPSDecoderState* state,
                                     const GPSDecodedMessage* message);
SatNavGPSCnavEph* handleIncomingMT30(const SatNavRawFrame* frame, GPSDecoderState* state,
                                     const GPSDecodedMessage* message, bool* sourceAccepted = nullptr);
