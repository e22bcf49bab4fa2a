// Decoders of the 45 Qbn navigation blocks: each turns one block (8-byte
// header first) into a raw navigation frame or a decoded message. Raw-page
// decoders return 1 when the frame was filled; the others return the block's
// produced count (not a payload length), 0 when nothing was produced.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"

// Raw navigation pages.
std::int32_t decodeQbnGpsRawCA(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGpsRawL2C(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGpsRawL5(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGeoRawL1(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGalRawFNAV(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGalRawINAV(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGalRawCNAV(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGloRawCA(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnBdsRaw(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnQzsRawL1CA(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnQzsRawL2C(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnQzsRawL5(const std::uint8_t* block, SatNavRawFrame* frame);
std::int32_t decodeQbnGeoRaw(const std::uint8_t* block, SatNavRawFrame* frame);

// Decoded messages.
std::int32_t decodeQbnGpsNav(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGpsAlm(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGpsIon(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGpsUtc(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGalNav(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGalAlm(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGalIon(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGalUtc(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGalGstGps(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGloNav(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGloAlm(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGloTime(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnBdsNav(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnBdsAlm(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnBdsIon(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnBdsUtc(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnQzsNav(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnQzsAlm(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoNav(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoAlm(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoMT00(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoPRNMask(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoFastCorr(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoIntegrity(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoFastCorrDegr(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoDegrFactors(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoNetworkTime(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoIGPMask(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoLongTermCorr(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoIonoDelay(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoServiceLevel(const std::uint8_t* block, Kel::Nav::Message* message);
std::int32_t decodeQbnGeoClockEphCovMatrix(const std::uint8_t* block, Kel::Nav::Message* message);

// Decoder of a block number: whether the block is one of the 45, and whether
// it yields a raw frame. QbnNavDecoder_decode calls the block's decoder into
// the frame (raw blocks) or the message (the others) and returns its count.
bool QbnNavDecoder_isNavBlock(std::uint16_t blockNumber);
bool QbnNavDecoder_isRawBlock(std::uint16_t blockNumber);
std::int32_t QbnNavDecoder_decode(const std::uint8_t* block, SatNavRawFrame* frame,
                                  Kel::Nav::Message* message);
