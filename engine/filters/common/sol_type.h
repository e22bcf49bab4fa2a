// Solution types of the position filters: the SOLTYPE codes, whose only
// home this is (every filter names them from here), the base-fix types of
// the PPP filter that extend them, and the test for an RTK code.
#pragma once

#include <cstdint>

// SOLTYPE: the kind of solution a filter computes in an epoch. Codes 0-8 are
// zero-difference solutions, 9-11 RTK; 16 is none.
inline constexpr std::int32_t kSolTypeBaseFixed = 0;       // base at a known position
inline constexpr std::int32_t kSolTypeBaseStandalone = 1;  // moving base
inline constexpr std::int32_t kSolTypeStaticFixed = 2;     // static reference position
inline constexpr std::int32_t kSolTypeStandalone = 3;
inline constexpr std::int32_t kSolTypeSbas = 4;
inline constexpr std::int32_t kSolTypeDgps = 5;
inline constexpr std::int32_t kSolTypePpp = 6;
inline constexpr std::int32_t kSolTypeStandaloneAux1 = 7;  // AUX1 ZD
inline constexpr std::int32_t kSolTypeLastZd = 8;          // standalone of AUX2
inline constexpr std::int32_t kSolTypeRtkMain = 9;         // MAIN DD
inline constexpr std::int32_t kSolTypeRtkAux1 = 10;        // AUX1 DD
inline constexpr std::int32_t kSolTypeRtkAux2 = 11;        // AUX2 DD
inline constexpr std::int32_t kSolTypeRtkLast = kSolTypeRtkAux2;
inline constexpr std::int32_t kSolTypeNoMatrixReset = 13;  // keeps the filter matrices on a reset
inline constexpr std::int32_t kPosFilterNoSolType = 16;    // INVALID: the filter does not run this epoch

// Base-fix types of the PPP filter (PosFilterSolution::baseFixType): the
// SOLTYPE of the solution it starts from, or one of these.
inline constexpr std::int32_t kBaseFixNone = kPosFilterNoSolType;  // no base fix
inline constexpr std::int32_t kBaseFixUser = 17;                   // a position the user entered

inline constexpr bool isRtkSolType(std::int32_t solType) {
    return solType >= kSolTypeRtkMain && solType <= kSolTypeRtkLast;
}
