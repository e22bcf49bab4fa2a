// Steps every RTCM 3 store function shares: the rover time and position of
// the store arguments, the station lookup of an RTCM 3 message, the opening
// and closing of the assembly of an observation message.
#pragma once

#include <cstdint>

#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/signals.h"

// SVID of GLONASS satellite id n (slot n) is n + this.
inline constexpr int kRtcm3GlonassSvidOffset = kSvidGlonass.first - 1;

// The leap-second value of the store arguments that means "not known".
inline constexpr std::int8_t kLeapSecondsUnknownValue = -128;

// Rover time in ms since GPS time zero.
std::uint64_t rtcm3RoverTime(const DiffCorrStoreArgs& args);
// Rover position (the first three doubles of the position record); unknown
// when there is none.
Xyz rtcm3RoverPosition(const DiffCorrStoreArgs& args);
// The record of an RTCM 3 station (corrType 2), or null; stationPosition may
// be null.
BaseStation* rtcm3Station(DiffCorrContext* context, std::uint16_t stationId, const DiffCorrStoreArgs& args,
                          const Xyz* stationPosition);
// Looks the station of an observation message up and runs rtkEpochTime with
// the epoch time t (s); null when no record may be had.
BaseStation* rtcm3StartEpoch(DiffCorrContext* context, std::uint16_t stationId, double t,
                             const DiffCorrStoreArgs& args);
// Closes the message: the assembly's time t, an epoch open, the message's
// multiple-message flag, then rtkMessageStored.
void rtcm3CloseEpoch(DiffCorrContext* context, BaseStation* base, double t, std::uint8_t multipleMessage,
                     std::uint64_t roverTime);
