// RTCM 2 and FKP store: decoded RTCM 10402.3 messages (types 1, 3, 9, 15,
// 18-24, 31) and the FKP blocks of type 59 written into the station records
// of the reference-station store. Types 1, 3, 15 and 31 also arrive from the
// variant parser (args.variant 1): then they use the ten network station
// records (corrType 1) and skip the enable test. The observation types
// 18-21 fill the station's assembling epoch (rtk_epoch_assembly.h).
//
// Times are seconds on the rover-time scale (rover milliseconds / 1000);
// UNKNOWN_VALUE when a time cannot be had.
#pragma once

#include <cstdint>

#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcm2_codec.h"

struct SatNavStore;

// Time of a message from its modified Z-count (0.6 s within the hour), put
// into the rover's hour or the hour before or after, whichever lies within
// 30 minutes of the rover time. Types 31-36 carry UTC: the leap seconds
// (-128 unknown: the time is unknown) are added first.
double RTCM2MessageTime(std::uint32_t messageType, std::uint16_t zCount, std::uint64_t roverTimeMs,
                        std::int8_t leapSeconds);

// One correction entry of a type 1, 9 or 31 message into the station's code
// corrections; nothing for an unusable PRC or RRC, a GLONASS slot of 32
// ("Buffer overflow: %u").
void RTCM2StoreCorrection(BaseStation* base, double time, std::uint32_t messageType,
                          const RTCM2_Dgnss& entry);

// Header and measurement word of an RTK message (types 18-21) as the epoch
// set-up reads them; glonass is the constellation flag of the first entry.
struct RTCM2RtkHeader {
    std::uint32_t messageType;
    std::uint16_t stationId;
    std::uint16_t zCount;
    std::uint32_t timeOfMeasurementUs;  // GNSS time of measurement, microseconds
    bool glonass;
};
// The epoch time and station of an RTK message: the station record
// (corrType 0), whose epoch assembly has seen the time, or null when the
// time is unknown or no record may be had. *epochTime receives the time.
BaseStation* RTCM2StoreRTKInit(DiffCorrContext* context, const RTCM2RtkHeader& header,
                               std::uint64_t roverTimeMs, std::int8_t leapSeconds, const Xyz* roverPosition,
                               double* epochTime);

// Where an RTK entry goes in the assembling set: the slot by frequency (0
// L1, 2 L2), constellation and code, in the satellite of the entry (created
// when missing). Null when the combination has no slot, the GLONASS
// frequency number is unknown, the set or the satellite has no room, or an
// L1 GPS P-code entry finds the C/A slot's value (phase for types 18 and
// 20, pseudorange for 19 and 21) already there. *sat receives the
// satellite (its svid and freqNr) when a slot is returned.
struct RTCM2RtkEntry {
    std::uint8_t code;           // 0 C/A, 1 P
    std::uint8_t constellation;  // 0 GPS, 1 GLONASS
    std::uint8_t satelliteId;    // GPS 0 stands for 32
};
BaseSignalMeas* RTCM2getRTKMeasSet(BaseMeasSet* set, const SatNavStore* stores, std::uint32_t messageType,
                                   std::uint8_t frequency, const RTCM2RtkEntry& entry, BaseSatMeas** sat);
