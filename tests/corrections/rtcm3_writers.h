// Test-side writers of RTCM 3 station messages, typed from the message
// tables of RTCM 10403.3 (data fields DF002-DF232 and DF421-DF426: order,
// width, signedness) apart from the codec's tables: 1005/1006 antenna
// reference point, 1007/1008/1033 antenna and receiver descriptors, 1013
// system parameters, 1029 text, 1230 GLONASS code-phase biases. Inputs are
// the raw wire integers; the scale helpers turn physical values into them.
// Each field is recorded with the code a decoder gives for a frame cut
// inside it (the EXT_BUFFER_OVERFLOW codes of the message code tables:
// 1005 from -105, 1006 -125, 1007 -146, 1008 -159, 1029 -423, 1033 -460,
// 1230 -633, 1013 -713, the 1013 announcements -23).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_frames.h"

namespace rtcm3test {

// Resolutions: DF025-DF028 0.0001 m, DF423-DF426 0.02 m, DF057 0.1 s.
inline constexpr double kArpResolution = 0.0001;
inline constexpr double kBiasResolution = 0.02;
inline constexpr double kIntervalResolution = 0.1;
// A physical value in units of a resolution, rounded to the nearest integer.
inline std::int64_t units(double value, double resolution) { return std::llround(value / resolution); }

// 1005 and 1006.
struct StationArp {
    unsigned stationId = 0;         // DF003, 12 bits
    unsigned itrfYear = 0;          // DF021, 6
    unsigned gps = 0;               // DF022, 1
    unsigned glonass = 0;           // DF023, 1
    unsigned galileo = 0;           // DF024, 1
    unsigned referenceStation = 0;  // DF141, 1
    std::int64_t x = 0;             // DF025, 38 signed, 0.0001 m
    unsigned singleOscillator = 0;  // DF142, 1
    unsigned reserved = 0;          // 1
    std::int64_t y = 0;             // DF026, 38 signed
    unsigned quarterCycle = 0;      // DF364, 2
    std::int64_t z = 0;             // DF027, 38 signed
    unsigned height = 0;            // DF028, 16, 0.0001 m (1006 only)
};

// 1007, 1008 and 1033; each text is written with its length as counter.
struct Descriptors {
    unsigned stationId = 0;      // DF003
    std::string antenna;         // DF029 counter, DF030 characters
    unsigned setupId = 0;        // DF031, 8
    std::string antennaSerial;   // DF032, DF033 (1008, 1033)
    std::string receiver;        // DF227, DF228 (1033)
    std::string firmware;        // DF229, DF230 (1033)
    std::string receiverSerial;  // DF231, DF232 (1033)
};

// 1013.
struct Announcement {
    unsigned messageId = 0;  // DF055, 12
    unsigned sync = 0;       // DF056, 1
    unsigned interval = 0;   // DF057, 16, 0.1 s
};
struct SystemParameters {
    unsigned stationId = 0;                   // DF003
    unsigned mjd = 0;                         // DF051, 16
    unsigned secondsOfDay = 0;                // DF052, 17
    unsigned leapSeconds = 0;                 // DF054, 8
    std::vector<Announcement> announcements;  // DF053 counts them, 5 bits
};

// 1029.
struct TextMessage {
    unsigned stationId = 0;
    unsigned mjd = 0;                     // DF051
    unsigned secondsOfDay = 0;            // DF052
    unsigned characters = 0;              // DF138, 7
    std::vector<std::uint8_t> codeUnits;  // DF139 counts them (8 bits), DF140
};

// 1230; a bias goes on the wire only when its mask bit (8, 4, 2, 1) is set.
struct GlonassBiases {
    unsigned stationId = 0;
    unsigned indicator = 0;     // DF421, 1
    unsigned reserved = 0;      // 3
    unsigned mask = 0;          // DF422, 4
    std::int64_t bias[4] = {};  // DF423-DF426, 16 signed, 0.02 m: L1 C/A, L1 P, L2 C/A, L2 P
};

namespace detail {

inline FrameWriter start(std::int32_t preambleCode, unsigned number, unsigned stationId) {
    FrameWriter w(preambleCode);
    w.field("MESSAGE_NUMBER", 12, number, preambleCode - 3);
    w.field("REFERENCE_STATION_ID", 12, stationId, preambleCode - 4);
    return w;
}

// A counter and its characters; every character carries the array's code.
inline void text(FrameWriter& w, const std::string& counter, std::int32_t counterCode,
                 const std::string& name, std::int32_t code, const std::string& value) {
    w.field(counter, 8, static_cast<std::int64_t>(value.size()), counterCode);
    for (std::size_t i = 0; i < value.size(); ++i)
        w.field(name + "[" + std::to_string(i) + "]", 8, static_cast<std::uint8_t>(value[i]), code);
}

inline void arp(FrameWriter& w, const StationArp& a, std::int32_t itrfCode) {
    w.field("ITRF_REALIZATION_YEAR", 6, a.itrfYear, itrfCode);
    w.field("GPS_INDICATOR", 1, a.gps, itrfCode - 1);
    w.field("GLONASS_INDICATOR", 1, a.glonass, itrfCode - 2);
    w.field("GALILEO_INDICATOR", 1, a.galileo, itrfCode - 3);
    w.field("REFERENCE_STATION_INDICATOR", 1, a.referenceStation, itrfCode - 4);
    w.field("ECEF_X", 38, a.x, itrfCode - 5);
    w.field("SINGLE_RECEIVER_OSCILLATOR_INDICATOR", 1, a.singleOscillator, itrfCode - 6);
    w.field("RESERVED1", 1, a.reserved, itrfCode - 7);
    w.field("ECEF_Y", 38, a.y, itrfCode - 8);
    w.field("QUARTER_CYCLE_INDICATOR", 2, a.quarterCycle, itrfCode - 9);
    w.field("ECEF_Z", 38, a.z, itrfCode - 10);
}

}  // namespace detail

inline Frame write1005(const StationArp& a) {
    FrameWriter w = detail::start(-105, 1005, a.stationId);
    detail::arp(w, a, -110);
    return w.finish(-121);
}

inline Frame write1006(const StationArp& a) {
    FrameWriter w = detail::start(-125, 1006, a.stationId);
    detail::arp(w, a, -130);
    w.field("HEIGHT", 16, a.height, -141);
    return w.finish(-142);
}

inline Frame write1007(const Descriptors& d) {
    FrameWriter w = detail::start(-146, 1007, d.stationId);
    detail::text(w, "N", -151, "ANTENNA_DESCRIPTOR", -152, d.antenna);
    w.field("ANTENNA_SETUP_ID", 8, d.setupId, -154);
    return w.finish(-155);
}

inline Frame write1008(const Descriptors& d) {
    FrameWriter w = detail::start(-159, 1008, d.stationId);
    detail::text(w, "N", -164, "ANTENNA_DESCRIPTOR", -165, d.antenna);
    w.field("ANTENNA_SETUP_ID", 8, d.setupId, -167);
    detail::text(w, "M", -168, "ANTENNA_SERIAL_NUMBER", -169, d.antennaSerial);
    return w.finish(-171);
}

inline Frame write1033(const Descriptors& d) {
    FrameWriter w = detail::start(-460, 1033, d.stationId);
    detail::text(w, "N", -465, "ANTENNA_DESCRIPTOR", -466, d.antenna);
    w.field("ANTENNA_SETUP_ID", 8, d.setupId, -468);
    detail::text(w, "M", -469, "ANTENNA_SERIAL_NUMBER", -470, d.antennaSerial);
    detail::text(w, "I", -472, "RECEIVER_DESCRIPTOR", -473, d.receiver);
    detail::text(w, "J", -475, "RECEIVER_FIRMWARE_VERSION", -476, d.firmware);
    detail::text(w, "K", -478, "RECEIVER_SERIAL_NUMBER", -479, d.receiverSerial);
    return w.finish(-481);
}

inline Frame write1013(const SystemParameters& p) {
    FrameWriter w = detail::start(-713, 1013, p.stationId);
    w.field("MJD_NUMBER", 16, p.mjd, -718);
    w.field("SECONDS_OF_DAY", 17, p.secondsOfDay, -719);
    w.field("NO_OF_ANNOUNCEMENTS", 5, static_cast<std::int64_t>(p.announcements.size()), -720);
    w.field("LEAP_SECONDS", 8, p.leapSeconds, -721);
    for (std::size_t i = 0; i < p.announcements.size(); ++i) {
        const std::string entry = "ANNOUNCEMENTS[" + std::to_string(i) + "].";
        w.field(entry + "MESSAGE_ID", 12, p.announcements[i].messageId, -23);
        w.field(entry + "SYNC_FLAG", 1, p.announcements[i].sync, -24);
        w.field(entry + "TRANSMISSION_INTERVAL", 16, p.announcements[i].interval, -25);
    }
    return w.finish(-724);
}

inline Frame write1029(const TextMessage& t) {
    FrameWriter w = detail::start(-423, 1029, t.stationId);
    w.field("MJD_NUMBER", 16, t.mjd, -428);
    w.field("SECONDS_OF_DAY", 17, t.secondsOfDay, -429);
    w.field("NUMBER_OF_CHARACTERS_TO_FOLLOW", 7, t.characters, -430);
    w.field("NUMBER_OF_UTF_8_CODE_UNITS", 8, static_cast<std::int64_t>(t.codeUnits.size()), -431);
    for (std::size_t i = 0; i < t.codeUnits.size(); ++i)
        w.field("UTF_8_CHARACTER_CODE_UNITS[" + std::to_string(i) + "]", 8, t.codeUnits[i], -432);
    return w.finish(-434);
}

inline Frame write1230(const GlonassBiases& b) {
    static const char* const kBiasNames[4] = {
        "GLONASS_L1_C_A_CODE_PHASE_BIAS", "GLONASS_L1_P_CODE_PHASE_BIAS", "GLONASS_L2_C_A_CODE_PHASE_BIAS",
        "GLONASS_L2_P_CODE_PHASE_BIAS"};
    FrameWriter w = detail::start(-633, 1230, b.stationId);
    w.field("GLONASS_CODE_PHASE_BIAS_INDICATOR", 1, b.indicator, -638);
    w.field("RESERVED1", 3, b.reserved, -639);
    w.field("GLONASS_FDMA_SIGNALS_MASK", 4, b.mask, -640);
    for (int i = 0; i < 4; ++i)
        if ((b.mask & (8u >> i)) != 0) w.field(kBiasNames[i], 16, b.bias[i], -641 - i);
    return w.finish(-645);
}

}  // namespace rtcm3test
