// Flat interface of the station finder: the only way the console and GUI
// programs reach Kel::Tavrix. Every function resolves the finder's handle
// (type 5), runs one operation and returns a status word; no exception
// crosses it. Own words: success 0x000D1180, null pointer 0x800D118E,
// allocation 0x800D1192, file not writable 0x800D11A0; an invalid handle
// gives the SDK's 0x800B0F9A; other words come from the finder.
//
// Ownership: texts of station records and the report text are allocated
// here and freed by the caller with free (station lists through
// KELTavrix_freeStationList); a list must be freed before it is replaced.
#pragma once

#include <cstdint>

#include "engine/runtime/kel_error.h"
#include "engine/sdk/kel_handle.h"
#include "engine/sdk/stream_handle_base.h"

namespace Kel {
struct TavrixStation;
}

// A station as the programs see it.
struct tavrix_station_t {
    char* name;
    char* provider;
    double latitude;              // degrees
    double longitude;             // degrees
    double height;                // m above the WGS84 ellipsoid
    double distance;              // km from the search position
    std::int32_t constellations;  // 1 GPS, 2 GLONASS, 4 Galileo, 8 BeiDou, 16 SBAS, 32 QZSS, 64 IRNSS
    char* receiverType;
};

// The station a job used, the constellations whose navigation files were
// found (-1: one combined file) and the resulting interval in seconds; the
// double follows the int32 directly.
#pragma pack(push, 1)
struct tavrix_result_t {
    tavrix_station_t station;
    std::int32_t navigationConstellations;
    double resultInterval;
};
#pragma pack(pop)

// One blacklist entry or user-named station: an empty provider means any provider.
struct tavrix_station_id_t {
    const char* provider;
    const char* station;
};

// Array allocated with array new; freed by KELTavrix_freeStationList.
struct tavrix_station_list_t {
    tavrix_station_t* stations;
    std::int32_t count;
};

// The flat record of a finder station: duplicated texts, latitude and
// longitude in degrees and the height from the ECEF position.
tavrix_station_t toStationInfo(const Kel::TavrixStation& station);

kel_error_t KELTavrix_create(kel_handle_t sdk, kel_handle_t* out);
kel_error_t KELTavrix_destroy(kel_handle_t finder);
// Runs the job; *stream receives the handle of the new Qbn stream (the
// caller's), result (may be null) the station used, the navigation mask and
// the interval. A cancelled job succeeds without writing *stream.
kel_error_t KELTavrix_process(kel_handle_t finder, kel_handle_t* stream, tavrix_result_t* result);
// The ranked stations, best first, as flat records (out must not be null).
kel_error_t KELTavrix_listStations(kel_handle_t finder, tavrix_station_list_t* out);
// Frees the texts of every record and the array; the list becomes {null, 0}.
kel_error_t KELTavrix_freeStationList(kel_handle_t finder, tavrix_station_list_t* list);
// A copy of the report of the last run, freed by the caller.
kel_error_t KELTavrix_getReport(kel_handle_t finder, char** text);
// Writes the list as CSV under a temporary name beside path and renames it
// into place; 0x800D11A0 when it cannot be written (an older file stays).
kel_error_t KELTavrix_writeStationListCsv(kel_handle_t finder, const tavrix_station_list_t* list,
                                          const char* path);

kel_error_t KELTavrix_setProgressCallback(kel_handle_t finder, kel_progress_cb_t callback);
kel_error_t KELTavrix_setProgressCallback(kel_handle_t finder, kel_progress_user_cb_t callback,
                                          std::intptr_t user);
// 0 clears the mask, any other value is OR-ed in.
kel_error_t KELTavrix_setProgressMask(kel_handle_t finder, std::int32_t mask);
// Stores the caller's flag, which also ends a download under way; an
// invalid handle is ignored.
void KELTavrix_setCancelFlag(kel_handle_t finder, bool* flag);

kel_error_t KELTavrix_setInputFile(kel_handle_t finder, const char* path);
kel_error_t KELTavrix_setKeepDirectory(kel_handle_t finder, const char* directory);
kel_error_t KELTavrix_setProxy(kel_handle_t finder, const char* proxy);
kel_error_t KELTavrix_setNoProxy(kel_handle_t finder, const char** hosts, std::int32_t count);
kel_error_t KELTavrix_setBlacklist(kel_handle_t finder, const tavrix_station_id_t* pairs, std::int32_t count);
// Null clears the user-named station; else name and provider are read.
kel_error_t KELTavrix_setManualStation(kel_handle_t finder, const tavrix_station_t* station);
kel_error_t KELTavrix_setPositionXyz(kel_handle_t finder, double x, double y, double z);
// Degrees (an exact -2e10 stays the unknown value) and metres.
kel_error_t KELTavrix_setPositionLlh(kel_handle_t finder, double latitude, double longitude, double height);
kel_error_t KELTavrix_setStartTime(kel_handle_t finder, double gpsSeconds);
kel_error_t KELTavrix_setEndTime(kel_handle_t finder, double gpsSeconds);
kel_error_t KELTavrix_setRadius(kel_handle_t finder, std::int32_t km);
kel_error_t KELTavrix_setConstellations(kel_handle_t finder, std::int32_t mask);
kel_error_t KELTavrix_setAutoSignals(kel_handle_t finder, std::int32_t on);
kel_error_t KELTavrix_setComputeDoppler(kel_handle_t finder, std::int32_t on);
