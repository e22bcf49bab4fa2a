// Checks shared by the RTCM 3 store tests: the rover time of a GPS second,
// the station record of an id, and the comparison of a published epoch with
// the observations of the RINEX file it was packed from.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/runtime/gnss_defs.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_station_stream.h"

namespace rtcm3test {

inline constexpr double kLightMsM = 299792.458;  // m per ms

inline RoverTime roverTimeOf(double gpsSeconds) {
    const auto week = static_cast<std::uint16_t>(std::floor(gpsSeconds / 604800.0));
    return {static_cast<std::uint32_t>(std::llround((gpsSeconds - week * 604800.0) * 1000.0)), week};
}

inline BaseStation* stationOf(DiffCorrContext* context, int id) {
    for (BaseStation& b : context->bases)
        if (b.stationId == id) return &b;
    return nullptr;
}

inline const BaseSatMeas* satOf(const BaseMeasSet& set, int svid) {
    for (int i = 0; i < set.satCount && i < kBaseMaxSats; ++i)
        if (set.sats[i].svid == svid) return &set.sats[i];
    return nullptr;
}

inline const BaseSignalMeas* slotOf(const BaseSatMeas* sat, int type) {
    if (sat == nullptr) return nullptr;
    for (const BaseSignalMeas& s : sat->signals)
        if (s.flags != 0 && s.signalType == type) return &s;
    return nullptr;
}

// SVID of a RINEX satellite name (GPS, GLONASS, Galileo); 0 for others.
inline int svidOf(const std::string& satellite) {
    const int prn = std::stoi(satellite.substr(1));
    switch (satellite[0]) {
        case 'G':
            return prn;
        case 'R':
            return prn + 37;
        case 'E':
            return prn + 70;
        default:
            return 0;
    }
}

// The other slot of the L1 or L2 pair that the epoch assembly merges code
// and phase across (GPS C/A-P, L2P-L2C; GLONASS likewise); -1 for none.
inline int mergePartner(int type) {
    switch (type) {
        case 0:
            return 1;
        case 1:
            return 0;
        case 2:
            return 3;
        case 3:
            return 2;
        case 8:
            return 9;
        case 9:
            return 8;
        case 10:
            return 11;
        case 11:
            return 10;
        default:
            return -1;
    }
}

// The slot holding a cell's value of kind flag: its own signal type, else
// the merge partner.
inline const BaseSignalMeas* holderOf(const BaseSatMeas* sat, int type, std::uint8_t flag) {
    const BaseSignalMeas* own = slotOf(sat, type);
    if (own != nullptr && (own->flags & flag) != 0) return own;
    const BaseSignalMeas* other = slotOf(sat, mergePartner(type));
    if (other != nullptr && (other->flags & flag) != 0) return other;
    return nullptr;
}

// GLONASS phase bias (cycles) of receiver class 3: (k - 8) x 0.025 on L1,
// x 0.0075 on L2.
inline double class3GlonassBias(int type, int channelIndex) {
    if (type == 8 || type == 9) return (channelIndex - 8) * 0.025;
    if (type == 10 || type == 11) return (channelIndex - 8) * 0.0075;
    return 0.0;
}

}  // namespace rtcm3test
