// Byte layout of the bodies of the Qbn navigation blocks: body sizes and the
// offsets of the fields that the block decoders, the block
// encoders and the RINEX navigation decoders touch one by one. Offsets count
// from the first body byte, which follows the 8-byte block header; every body
// starts with TOW (u32, ms), WNc (u16) and the Qbn satellite byte at 6.
// All fields are little-endian and packed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/qbn_block.h"
#include "engine/runtime/gnss_time.h"

namespace QbnNavLayout {

inline constexpr std::size_t kHeaderSize = QBN_HEADER_SIZE;  // sync, CRC, ID, length

// Length of a whole block (header included) whose body is bodySize bytes.
constexpr std::uint16_t blockLength(std::size_t bodySize) {
    return static_cast<std::uint16_t>(kHeaderSize + bodySize);
}

// Common time stamp and satellite byte.
inline constexpr std::size_t kTow = 0;
inline constexpr std::size_t kWnc = 4;
inline constexpr std::size_t kSvid = 6;
// Every Galileo body (GALNav, GALAlm, GALIon, GALUtc, GALGstGps): the Source byte.
inline constexpr std::size_t kGalSource = 7;

// Raw navigation pages (GPSRawCA/L2C/L5, GEORawL1, GALRawFNAV/INAV/CNAV,
// GLORawCA, BDSRaw, QZSRawL1CA/L2C/L5).
namespace RawPage {
inline constexpr std::size_t kCrcPassed = 7;
inline constexpr std::size_t kViterbiCount = 8;
inline constexpr std::size_t kSource = 9;
inline constexpr std::size_t kFreqNr = 10;
inline constexpr std::size_t kRxChannel = 11;
inline constexpr std::size_t kNavBits = 12;
}  // namespace RawPage

// GEORaw: TOW, WNc, PRN, reserved, eight navigation words.
namespace GeoRaw {
inline constexpr std::size_t kNavBits = 8;
inline constexpr std::size_t kBodySize = 40;
}  // namespace GeoRaw

// GPSNav and QZSNav.
namespace GpsNav {
inline constexpr std::size_t kReserved1 = 7;
inline constexpr std::size_t kWN = 8;
inline constexpr std::size_t kCAorPonL2 = 10;
inline constexpr std::size_t kURA = 11;
inline constexpr std::size_t kHealth = 12;
inline constexpr std::size_t kL2DataFlag = 13;
inline constexpr std::size_t kIODC = 14;
inline constexpr std::size_t kIODE2 = 16;
inline constexpr std::size_t kIODE3 = 17;
inline constexpr std::size_t kFitIntFlg = 18;
inline constexpr std::size_t kReserved2 = 19;
inline constexpr std::size_t kTgd = 20;
inline constexpr std::size_t kToc = 24;
// Clock and orbit: the same offsets in the BDSNav body.
inline constexpr std::size_t kAf2 = 28;
inline constexpr std::size_t kAf1 = 32;
inline constexpr std::size_t kAf0 = 36;
inline constexpr std::size_t kCrs = 40;
inline constexpr std::size_t kDeltaN = 44;
inline constexpr std::size_t kM0 = 48;
inline constexpr std::size_t kCuc = 56;
inline constexpr std::size_t kE = 60;
inline constexpr std::size_t kCus = 68;
inline constexpr std::size_t kSqrtA = 72;
inline constexpr std::size_t kToe = 80;
inline constexpr std::size_t kCic = 84;
inline constexpr std::size_t kOmega0 = 88;
inline constexpr std::size_t kCis = 96;
inline constexpr std::size_t kI0 = 100;
inline constexpr std::size_t kCrc = 108;
inline constexpr std::size_t kOmega = 112;
inline constexpr std::size_t kOmegaDot = 120;
inline constexpr std::size_t kIdot = 124;
inline constexpr std::size_t kWNtoc = 128;
inline constexpr std::size_t kWNtoe = 130;
inline constexpr std::size_t kBodySize = 132;
}  // namespace GpsNav

// BDSNav; weeks are BeiDou weeks in the block.
namespace BdsNav {
inline constexpr std::size_t kWN = 8;
inline constexpr std::size_t kURA = 10;
inline constexpr std::size_t kSatH1 = 11;
inline constexpr std::size_t kIODC = 12;  // AODC
inline constexpr std::size_t kIODE = 13;  // AODE
inline constexpr std::size_t kReserved2 = 14;
inline constexpr std::size_t kTgd1 = 16;
inline constexpr std::size_t kTgd2 = 20;
inline constexpr std::size_t kToc = 24;
inline constexpr std::size_t kToe = 80;
inline constexpr std::size_t kWNtoc = 128;
inline constexpr std::size_t kWNtoe = 130;
inline constexpr std::size_t kBodySize = 132;
inline constexpr std::uint16_t kBdsToGpsWeek = GnssTime::kBeiDouWeekOffset;
}  // namespace BdsNav

// GALNav.
namespace GalNav {
inline constexpr std::size_t kSource = kGalSource;
inline constexpr std::size_t kSqrtA = 8;
inline constexpr std::size_t kM0 = 16;
inline constexpr std::size_t kE = 24;
inline constexpr std::size_t kI0 = 32;
inline constexpr std::size_t kOmega = 40;
inline constexpr std::size_t kOmega0 = 48;
inline constexpr std::size_t kOmegaDot = 56;
inline constexpr std::size_t kIdot = 60;
inline constexpr std::size_t kDeltaN = 64;
inline constexpr std::size_t kCuc = 68;
inline constexpr std::size_t kCus = 72;
inline constexpr std::size_t kCrc = 76;
inline constexpr std::size_t kCrs = 80;
inline constexpr std::size_t kCic = 84;
inline constexpr std::size_t kCis = 88;
inline constexpr std::size_t kToe = 92;
inline constexpr std::size_t kToc = 96;
inline constexpr std::size_t kAf2 = 100;
inline constexpr std::size_t kAf1 = 104;
inline constexpr std::size_t kAf0 = 108;
inline constexpr std::size_t kWNtoe = 116;
inline constexpr std::size_t kWNtoc = 118;
inline constexpr std::size_t kIODnav = 120;
inline constexpr std::size_t kHealth = 122;
inline constexpr std::size_t kHealthPRS = 124;
inline constexpr std::size_t kSisaL1E5a = 125;
inline constexpr std::size_t kSisaL1E5b = 126;
inline constexpr std::size_t kSisaL1AE6A = 127;
inline constexpr std::size_t kBgdL1E5a = 128;
inline constexpr std::size_t kBgdL1E5b = 132;
inline constexpr std::size_t kBgdL1AE6A = 136;
inline constexpr std::size_t kInavSpareBits = 140;
inline constexpr std::size_t kBodySize = 144;
}  // namespace GalNav

// GLONav; the block carries the ten low bits of WNt_oe.
namespace GloNav {
inline constexpr std::size_t kFreqNr = 7;  // frequency number + 8
inline constexpr std::size_t kX = 8;
inline constexpr std::size_t kY = 16;
inline constexpr std::size_t kZ = 24;
inline constexpr std::size_t kDx = 32;
inline constexpr std::size_t kDy = 36;
inline constexpr std::size_t kDz = 40;
inline constexpr std::size_t kDdx = 44;
inline constexpr std::size_t kDdy = 48;
inline constexpr std::size_t kDdz = 52;
inline constexpr std::size_t kGamma = 56;
inline constexpr std::size_t kTau = 60;
inline constexpr std::size_t kToe = 68;
inline constexpr std::size_t kWNtoe = 72;
inline constexpr std::size_t kP1 = 74;
inline constexpr std::size_t kE = 76;  // age of operation, days
inline constexpr std::size_t kB = 77;  // health
inline constexpr std::size_t kTb = 78;
inline constexpr std::size_t kBodySize = 88;
}  // namespace GloNav

// GEONav; t0 is seconds of day in the block.
namespace GeoNav {
inline constexpr std::size_t kIODN = 8;
inline constexpr std::size_t kURA = 10;
inline constexpr std::size_t kT0 = 12;
inline constexpr std::size_t kXG = 16;  // then YG, ZG: doubles
inline constexpr std::size_t kXGdot = 40;
inline constexpr std::size_t kXGdotdot = 64;
inline constexpr std::size_t kAGf0 = 88;
inline constexpr std::size_t kAGf1 = 92;
inline constexpr std::size_t kBodySize = 96;
}  // namespace GeoNav

// Almanac, ionosphere, UTC and time bodies.
namespace GpsAlm {
inline constexpr std::size_t kBodySize = 52;
}
// GPSIon (5893) and BDSIon (4120): alpha 0-3, then beta 0-3, floats.
namespace GpsIon {
inline constexpr std::size_t kAlpha0 = 8;
inline constexpr std::size_t kBeta0 = 24;
inline constexpr std::size_t kBodySize = 40;
}  // namespace GpsIon
// GPSUtc (5894) and GALUtc (4031).
namespace GpsUtc {
inline constexpr std::size_t kA1 = 8;
inline constexpr std::size_t kA0 = 12;
inline constexpr std::size_t kTot = 20;
inline constexpr std::size_t kWNt = 24;
inline constexpr std::size_t kDeltaTls = 25;
inline constexpr std::size_t kWNlsf = 26;
inline constexpr std::size_t kDN = 27;
inline constexpr std::size_t kDeltaTlsf = 28;
inline constexpr std::size_t kBodySize = 32;
}  // namespace GpsUtc
namespace GalAlm {
inline constexpr std::size_t kSource = kGalSource;
inline constexpr std::size_t kBodySize = 56;
}  // namespace GalAlm
namespace GalIon {
inline constexpr std::size_t kAi0 = 8;  // then ai1, ai2: floats
inline constexpr std::size_t kBodySize = 24;
}  // namespace GalIon
namespace GalUtc {
inline constexpr std::size_t kBodySize = 32;
}
namespace GalGstGps {
inline constexpr std::size_t kA1G = 8;
inline constexpr std::size_t kA0G = 12;
inline constexpr std::size_t kToG = 16;
inline constexpr std::size_t kWNoG = 20;
inline constexpr std::size_t kBodySize = 24;
}  // namespace GalGstGps
namespace GloAlm {
inline constexpr std::size_t kN = 46;
inline constexpr std::size_t kM = 48;
inline constexpr std::size_t kN4 = 49;
inline constexpr std::size_t kBodySize = 52;
}  // namespace GloAlm
namespace GloTime {
inline constexpr std::size_t kBodySize = 32;
}
namespace BdsAlm {
inline constexpr std::size_t kBodySize = 52;
}
namespace BdsIon {
inline constexpr std::size_t kBodySize = 40;
}
namespace BdsUtc {
inline constexpr std::size_t kA1 = 8;
inline constexpr std::size_t kA0 = 12;
inline constexpr std::size_t kDeltaTls = 20;
inline constexpr std::size_t kWNlsf = 21;
inline constexpr std::size_t kDN = 22;
inline constexpr std::size_t kDeltaTlsf = 23;
inline constexpr std::size_t kBodySize = 24;
}  // namespace BdsUtc
namespace GeoAlm {
inline constexpr std::size_t kBodySize = 64;
}

// SBAS correction blocks (GEOServiceLevel, GEONetworkTime, GEOMT00 to
// GEOClockEphCovMatrix): header bytes before the
// repeated entries, and the entry sizes.
namespace GeoCorr {
inline constexpr std::size_t kMT00Size = 8;
inline constexpr std::size_t kPrnMaskHeader = 9;
inline constexpr std::size_t kFastCorrHeader = 12;
inline constexpr std::size_t kFastCorrEntry = 8;
inline constexpr std::size_t kIntegritySize = 63;
inline constexpr std::size_t kFastCorrDegrSize = 60;
inline constexpr std::size_t kDegrFactorsSize = 104;
inline constexpr std::size_t kNetworkTimeSize = 37;
inline constexpr std::size_t kIgpMaskSize = 212;
inline constexpr std::size_t kLongTermHeader = 12;
inline constexpr std::size_t kLongTermEntry = 40;
inline constexpr std::size_t kIonoDelayHeader = 12;
inline constexpr std::size_t kIonoDelayEntry = 8;
inline constexpr std::size_t kServiceHeader = 16;
inline constexpr std::size_t kServiceRegion = 8;
inline constexpr std::size_t kCovHeader = 12;
inline constexpr std::size_t kCovEntry = 24;
}  // namespace GeoCorr

}  // namespace QbnNavLayout
