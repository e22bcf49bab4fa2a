// Antenna database: antenna records (phase-centre offsets and variations for
// two frequencies, millimetres) looked up by antenna name and setup id.
#pragma once

#include <cstdint>

// One frequency: offset east, north, up (mm), three further values, and the
// phase-centre variation at elevations 0..90 degrees (mm, one per degree).
struct AntennaFreqCal {
    double east;
    double north;
    double up;
    double extra[3];
    double pcv[91];
};

struct AntennaRecord {
    std::uint8_t found;  // 1 when filled from the antenna file
    char name[32];       // file name of the antenna, or "UNKNOWN"
    std::uint8_t setupId;
    std::int16_t antennaNumber;
    AntennaFreqCal l1;
    AntennaFreqCal l2;
};

// Fills the record of the named antenna; when it is not found the record is
// all zeros with the name "UNKNOWN" and the result is false. Never asserts.
bool lookupAntennaByName(const char* name, int setupId, AntennaRecord* out);
