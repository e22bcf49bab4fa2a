// Qbn navigation-block encoders: a stored navigation record becomes a GPSNav,
// GLONav, GALNav, BDSNav, QZSNav or GEONav block. Each returns the block length, or 0 (output untouched)
// when the record's satellite number is out of range. The output buffer must
// hold the block's total length.
#pragma once

#include <cstdint>

#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/sbas_nav_payloads.h"

// Whole block lengths, header included.
inline constexpr std::uint16_t kQbnGpsNavLength = QbnNavLayout::blockLength(QbnNavLayout::GpsNav::kBodySize);
inline constexpr std::uint16_t kQbnGloNavLength = QbnNavLayout::blockLength(QbnNavLayout::GloNav::kBodySize);
inline constexpr std::uint16_t kQbnGalNavLength = QbnNavLayout::blockLength(QbnNavLayout::GalNav::kBodySize);
inline constexpr std::uint16_t kQbnBdsNavLength = QbnNavLayout::blockLength(QbnNavLayout::BdsNav::kBodySize);
inline constexpr std::uint16_t kQbnQzsNavLength = QbnNavLayout::blockLength(QbnNavLayout::GpsNav::kBodySize);
inline constexpr std::uint16_t kQbnGeoNavLength = QbnNavLayout::blockLength(QbnNavLayout::GeoNav::kBodySize);

// The fall-back time replaces a record time of week of 0xFFFFFFFF.
std::uint16_t QbnEncoder_gpsNav(std::uint32_t fallbackTow, std::uint16_t fallbackWnc,
                                const SatNavGPSLnavEph* record, std::uint8_t* block);
std::uint16_t QbnEncoder_gloNav(std::uint32_t fallbackTow, std::uint16_t fallbackWnc,
                                const SatNavGLOEph* record, std::uint8_t* block);
std::uint16_t QbnEncoder_galNav(std::uint32_t fallbackTow, std::uint16_t fallbackWnc,
                                const SatNavGALEph* record, std::uint8_t* block);
std::uint16_t QbnEncoder_qzsNav(std::uint32_t fallbackTow, std::uint16_t fallbackWnc,
                                const SatNavGPSLnavEph* record, std::uint8_t* block);
std::uint16_t QbnEncoder_cmpNav(const SatNavBDSEph* record, std::uint8_t* block);
std::uint16_t QbnEncoder_GeoNav(const SatNavGEOEph* record, std::uint8_t* block);
