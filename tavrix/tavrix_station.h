// Records the station finder passes between its steps: one station row of
// the station database, one file to download, the result of a job, and the
// constellation table that the report, the ranking, the CSV list and the
// URL templates read (always in table order).
#pragma once

#include <string>

#include "engine/runtime/signals.h"

namespace Kel {

// One station of the database (tables Stations, Servers and ReceiverTypes).
struct TavrixStation {
    std::string serverName;  // Servers.name: the data provider
    std::string name;        // Stations.name
    double x = 0.0;          // ECEF m
    double y = 0.0;
    double z = 0.0;
    double distance = 0.0;      // km from the search centre; 0 for a looked-up station
    int interval = 0;           // s between observations (effective interval of the ranking)
    int constellation = 0;      // constellationTable bits the station tracks
    double signalsMatch = 0.0;  // share of the wanted signals; 0 for a looked-up station
    std::string r3DataSource;   // RINEX 3 data-source letter; empty when NULL
    std::string country;
    std::string receiverType;  // ReceiverTypes.type (ranking only)
};

// One file of a download group.
struct TavrixDownloadItem {
    std::string url;
    std::string localPath;   // empty until downloaded; the unpacked file after decompression
    int compression = 0;     // compressionTable code
    int constellations = 0;  // constellationTable bit of a navigation group; else 0
    int size = 0;            // bytes, from the existence check; 0 before it
    TavrixStation station;   // the station the file belongs to
};

// What a job hands back: the station used, the constellations whose
// navigation files were found (-1: one combined worldwide file), and the
// measurement interval of the result in seconds.
struct TavrixProcessResult {
    TavrixStation station;
    int navigationConstellations = 0;
    double resultInterval = 0.0;
};

}  // namespace Kel

// One row of the constellation table. The texts are held in the row (no
// address to relocate when the program starts).
struct ConstellationInfo {
    int mask;                 // bit of the job's and the stations' constellation masks
    char name[8];             // report and option text
    char shortName[6];        // CSV text
    char rinex2NavLetter[2];  // last letter of RINEX 2 navigation file names
    char rinexLetter[2];      // RINEX 3 system letter
    Constellation code;       // signal-table constellation code
};

inline constexpr int kConstellationTableRows = 7;
extern const ConstellationInfo constellationTable[kConstellationTableRows];

// The four constellations whose navigation and signals the finder handles.
inline constexpr int kTavrixNavkitConstellations = 15;
