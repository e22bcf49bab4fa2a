// Reference-station store: the operations every correction store shares.
// Finding or taking over the record of a station id, emptying a record,
// storing a station position and antenna, the protection of the stations of
// interest, the save of the network stations to non-volatile data and the
// epoch assembly that publishes a station's observations.
#pragma once

#include <cstdint>

#include "engine/corrections/diffcorr_init.h"

// The record to write the messages of a station into (table rtcmvBases for
// corrType 1, else bases), found by id or taken over: the first free record,
// else the oldest when at least maxCorrAge old, else the one farthest from
// the rover when farther than the new station (stationPosition given) or
// when the new station is of interest (no stationPosition). Null when none
// may be had. roverPosition and stationPosition may be null or unknown.
BaseStation* getBaseStation(DiffCorrContext* context, std::int32_t stationId, std::uint64_t roverTime,
                            const Xyz* roverPosition, const Xyz* stationPosition, std::int32_t corrType);
// Empties a record for new use (id kept, corrType 4, no epoch open).
void resetBaseStation(BaseStation* base);
// The same for a record whose memory is all zero: only its start values are
// written.
void resetClearedBaseStation(BaseStation* base);
// Stores a station position (both phase centres recomputed) unless the
// record holds an RTCM 2 type 24 position and source is another.
void setBasePosition(BaseStation* base, const BaseReferenceBlock* block, std::int32_t source);
// Stores the antenna descriptor, setup id and serial; looks the antenna up
// in the antenna database when the descriptor or setup id changed or a new
// non-empty serial is given. serial may be null.
void setBaseAntenna(BaseStation* base, const char* descriptor, std::uint8_t setupId, const char* serial);
// True for the manually selected station and for the station of rtkBase.
bool isBaseOfInterest(const DiffCorrContext* context, std::int32_t stationId);
// Writes the network stations with a valid position to non-volatile data
// ({station id, antenna reference point}); returns the number of records
// handed over. A shortfall of the platform write is traced as an error.
int writeBasesToNVData(DiffCorrContext* context);

// The platform's non-volatile write of station records: returns the number
// of records written (this platform stores nothing and reports all).
struct BaseNVRecord {
    std::uint16_t stationId;
    double x;  // m, ECEF
    double y;
    double z;
};
using BaseNVWriter = int (*)(const BaseNVRecord* records, int count);
// The platform's non-volatile read: fills at most capacity records and
// returns the number of stored records (this platform stores none).
using BaseNVReader = int (*)(BaseNVRecord* records, int capacity);
// Replace the platform write and read (tests); null restores the default.
void setBaseNVWriter(BaseNVWriter writer);
void setBaseNVReader(BaseNVReader reader);
// The platform read through the installed reader.
int readBaseNVRecords(BaseNVRecord* records, int capacity);
