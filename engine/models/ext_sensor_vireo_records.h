// Decoded records of the two sub-types of the proprietary RTCM 3 message
// 4089 (RTCM 10403 proprietary range) that carry the moving-base sensor data:
// sub-type 1 (VIREO_1) a position, velocity and position delta, sub-type 2
// (VIREO_2) their standard deviations and correlations. The RTCM 3 codec
// fills them (engine/corrections/rtcm3_vireo_records.h names them for it) and
// the external-sensor store reads them, so they live in this lower layer.
//
// Fields in wire order after the codec header, raw integers in the smallest
// type that holds the wire width (signed where the wire field is). The
// statusBit copies are derived: the decoder writes them right after STATUS.
#pragma once

#include <cstdint>

#include "engine/runtime/kelcg_runtime.h"

// Sub-type 1: 10 Hz position, velocity and position delta.
struct VIREO_1 {
    kelcg_header header;
    std::uint8_t PREAMBLE;         // 8 bits
    std::uint8_t RESERVED;         // 6 bits
    std::uint16_t MESSAGE_LENGTH;  // 10 bits
    std::uint16_t MESSAGE_NUMBER;  // 12 bits, 4089
    std::uint16_t KEL_ID;          // 12 bits, sub-type 1
    std::uint32_t TOW;             // ms of week
    std::uint16_t WNC;             // week
    std::uint16_t STATUS;          // status bits
    std::uint8_t statusBit0;       // STATUS bit 0: position valid
    std::uint8_t statusBit1;       // STATUS bit 1: velocity valid
    std::uint8_t statusBit2;       // STATUS bit 2: position delta valid
    std::uint8_t statusBit14;      // STATUS bit 14: goes with DTOW
    std::uint8_t statusBit15;      // STATUS bit 15
    std::int64_t X;                // 40 bits, 0.1 mm
    std::int64_t Y;                // 40 bits, 0.1 mm
    std::int64_t Z;                // 40 bits, 0.1 mm
    std::uint8_t DATUM;            // datum code of the position
    std::int32_t VX;               // 0.1 mm/s
    std::int32_t VY;               // 0.1 mm/s
    std::int32_t VZ;               // 0.1 mm/s
    std::uint16_t DTOW;            // interval of the delta, ms
    std::int32_t DELTAX;           // 0.1 mm
    std::int32_t DELTAY;           // 0.1 mm
    std::int32_t DELTAZ;           // 0.1 mm
    std::uint8_t CRC[3];           // CRC-24Q, not verified
};

// Sub-type 2: 1 Hz standard deviations (24-bit unsigned, 0.1 mm or 0.1 mm/s)
// and correlation coefficients (24-bit signed, 1e-6).
struct VIREO_2 {
    kelcg_header header;
    std::uint8_t PREAMBLE;         // 8 bits
    std::uint8_t RESERVED;         // 6 bits
    std::uint16_t MESSAGE_LENGTH;  // 10 bits
    std::uint16_t MESSAGE_NUMBER;  // 4089
    std::uint16_t KEL_ID;          // sub-type 2
    std::uint32_t TOW;             // ms of week
    std::uint16_t WNC;             // week
    std::uint16_t STATUS;          // status bits
    std::uint8_t statusBit0;       // position covariance valid
    std::uint8_t statusBit1;       // velocity covariance valid
    std::uint8_t statusBit2;       // position-delta covariance valid
    std::uint32_t SIGMA_XX;        // 0.1 mm
    std::uint32_t SIGMA_YY;
    std::uint32_t SIGMA_ZZ;
    std::int32_t RHO_XY;  // 1e-6
    std::int32_t RHO_XZ;
    std::int32_t RHO_YZ;
    std::uint32_t SIGMA_VXVX;  // 0.1 mm/s
    std::uint32_t SIGMA_VYVY;
    std::uint32_t SIGMA_VZVZ;
    std::int32_t RHO_VXVY;  // 1e-6
    std::int32_t RHO_VXVZ;
    std::int32_t RHO_VYVZ;
    std::uint32_t SIGMA_DELTAXDELTAX;  // 0.1 mm
    std::uint32_t SIGMA_DELTAYDELTAY;
    std::uint32_t SIGMA_DELTAZDELTAZ;
    std::int32_t RHO_DELTAXDELTAY;  // 1e-6
    std::int32_t RHO_DELTAXDELTAZ;
    std::int32_t RHO_DELTAYDELTAZ;
    std::uint8_t CRC[3];  // CRC-24Q, not verified
};
