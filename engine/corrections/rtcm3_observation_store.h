// RTCM 3 observation store: the legacy observation messages 1001-1004 (GPS)
// and 1009-1012 (GLONASS) and the Multiple Signal Messages MSM1-MSM7 of
// every constellation (RTCM 10403.3 sections 3.5.3, 3.5.4 and 3.5.12) are
// written into the epoch being assembled for their reference station. The
// store entry points (RTCM3StoreMT1001 ... RTCM3StoreMSMGLO) are declared
// in corrections_seams.h; each returns the number of satellites stored.
//
// A legacy record is changed in place: GPS entries get FREQUENCY_NUMBER 0,
// GLONASS entries the frequency index (channel + 8) in FREQUENCY_NUMBER and
// the SVID in SATELLITE_ID.
#pragma once

#include <cstdint>

#include "engine/runtime/signals.h"

// Constellation code and SVID offset of an MSM message number (1071-1127);
// any other number gives CONSTELLATION_NONE and offset 225.
struct Rtcm3MsmSystem {
    Constellation constellation;
    std::uint8_t svidOffset;
};
Rtcm3MsmSystem RTCM3_msmSystem(std::uint16_t messageNumber);
// messageNumber mod 10 equals n.
bool RTCM3_msmSubtypeEquals(std::uint16_t messageNumber, unsigned n);
// messageNumber mod 10 lies in [lo, hi].
bool RTCM3_msmSubtypeInRange(std::uint16_t messageNumber, unsigned lo, unsigned hi);

// Epoch time (GPS s) of a message from its time field in ms and the rover
// time (ms): the GPS week rule (plus extraSeconds, 14 for BeiDou), the week
// chosen nearest to the rover.
double RTCM3_weekEpochTime(std::uint64_t roverTimeMs, double fieldMs, double extraSeconds);
// The GLONASS day rule (time of day in Moscow time, GPS-UTC leap seconds),
// the day chosen nearest to the rover; false with unknown leap seconds (-128).
bool RTCM3_glonassEpochTime(std::uint64_t roverTimeMs, double fieldMs, std::int8_t leapSeconds,
                            double* epochTime);
