// Group delays of GPS and BeiDou signal pairs from the broadcast TGD and
// inter-signal corrections, and the system-time offsets of the filters.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"

struct BaseStation;
struct SatNavGPSEph;
struct SatNavBDSEph;
struct SatNavStore;

// Group delay (m) of a GPS signal pair from TGD and the inter-signal
// corrections: (TGD - (d2 - d1 g) / (1 - g)) c with g = f1^2 / f2^2; 0 when
// a term is missing or the second type is not one of 0-4. An LNAV
// ephemeris leaves *groupDelay unchanged. Equal types: assertion, 0.
void genKF_computeGPSGroupDelay(const SatNavGPSEph* eph, std::int32_t type1, std::int32_t type2,
                                double* groupDelay);
// Group delay (m) of a BeiDou signal pair from TGD1 (B1I) and TGD2 (B2I):
// (d2 - d1 g) c / (1 - g). 0 for a second type 255 or a first type outside
// 28-30; equal types: assertion, 0.
double genKF_computeBeiDouGroupDelay(const SatNavBDSEph* eph, std::int32_t type1, std::int32_t type2);

// Sets the solution's three time-offset flags (GPS, Galileo, GLONASS): a
// broadcast offset is to be used for a constellation of offset mode 1.
void genKF_checkTimeOffsetFlags(const PosFilterConfig* config, const SatNavStore* satNav,
                                PosFilterSolution* solution);
// System-time offsets (m, by constellation code) of the configured time
// reference from the broadcast GGTO and tau_GPS, by offset mode: 2 the
// computed value, 3 the configured one, 4 zero.
void genKF_computeSystemTimeOffsets(const SatNavStore* satNav, const PosFilterConfig* config, double time,
                                    double offsets[kPosFilterOffsetIndices]);
