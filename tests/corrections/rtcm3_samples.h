// Sample frames of the RTCM 3 station messages from the test writers: each
// type with every field at zero, at its maximum, with only its top bit set
// (the sign bit of a signed field), and with a hand-worked set of values.
// The tests decode them, read them back with the python3 reader, cut them,
// and feed them; the fuzz targets start from them.
#pragma once

#include <string>
#include <vector>

#include "tests/corrections/rtcm3_writers.h"

namespace rtcm3test {

struct Sample {
    std::string name;  // "1005 zero", ...
    Frame frame;
};

enum class Pattern { kZero, kMaximum, kTopBit };

// All ones, or the top bit alone, of an unsigned field of `width` bits.
inline std::int64_t patternValue(Pattern p, unsigned width) {
    switch (p) {
        case Pattern::kZero:
            return 0;
        case Pattern::kMaximum:
            return static_cast<std::int64_t>((std::uint64_t{1} << width) - 1);
        case Pattern::kTopBit:
            return static_cast<std::int64_t>(std::uint64_t{1} << (width - 1));
    }
    return 0;
}
// The largest value, or the sign bit alone (the most negative value), of a
// signed field.
inline std::int64_t signedPattern(Pattern p, unsigned width) {
    switch (p) {
        case Pattern::kZero:
            return 0;
        case Pattern::kMaximum:
            return static_cast<std::int64_t>((std::uint64_t{1} << (width - 1)) - 1);
        case Pattern::kTopBit:
            return -static_cast<std::int64_t>(std::uint64_t{1} << (width - 1));
    }
    return 0;
}

inline StationArp arpPattern(Pattern p) {
    StationArp a;
    a.stationId = static_cast<unsigned>(patternValue(p, 12));
    a.itrfYear = static_cast<unsigned>(patternValue(p, 6));
    a.gps = a.glonass = a.galileo = a.referenceStation = static_cast<unsigned>(patternValue(p, 1));
    a.x = a.y = a.z = signedPattern(p, 38);
    a.singleOscillator = a.reserved = static_cast<unsigned>(patternValue(p, 1));
    a.quarterCycle = static_cast<unsigned>(patternValue(p, 2));
    a.height = static_cast<unsigned>(patternValue(p, 16));
    return a;
}

// Texts of `length` characters of the pattern's byte (zero: empty texts).
inline Descriptors descriptorPattern(Pattern p, std::size_t length) {
    Descriptors d;
    const char c = static_cast<char>(patternValue(p, 8));
    const std::string s = p == Pattern::kZero ? std::string() : std::string(length, c);
    d.stationId = static_cast<unsigned>(patternValue(p, 12));
    d.antenna = d.antennaSerial = d.receiver = d.firmware = d.receiverSerial = s;
    d.setupId = static_cast<unsigned>(patternValue(p, 8));
    return d;
}

inline SystemParameters systemPattern(Pattern p) {
    SystemParameters s;
    s.stationId = static_cast<unsigned>(patternValue(p, 12));
    s.mjd = static_cast<unsigned>(patternValue(p, 16));
    s.secondsOfDay = static_cast<unsigned>(patternValue(p, 17));
    s.leapSeconds = static_cast<unsigned>(patternValue(p, 8));
    const Announcement a{static_cast<unsigned>(patternValue(p, 12)),
                         static_cast<unsigned>(patternValue(p, 1)),
                         static_cast<unsigned>(patternValue(p, 16))};
    s.announcements.assign(static_cast<std::size_t>(patternValue(p, 5)), a);
    return s;
}

inline TextMessage textPattern(Pattern p) {
    TextMessage t;
    t.stationId = static_cast<unsigned>(patternValue(p, 12));
    t.mjd = static_cast<unsigned>(patternValue(p, 16));
    t.secondsOfDay = static_cast<unsigned>(patternValue(p, 17));
    t.characters = static_cast<unsigned>(patternValue(p, 7));
    t.codeUnits.assign(static_cast<std::size_t>(patternValue(p, 8)),
                       static_cast<std::uint8_t>(patternValue(p, 8)));
    return t;
}

inline GlonassBiases biasPattern(Pattern p) {
    GlonassBiases b;
    b.stationId = static_cast<unsigned>(patternValue(p, 12));
    b.indicator = static_cast<unsigned>(patternValue(p, 1));
    b.reserved = static_cast<unsigned>(patternValue(p, 3));
    b.mask = static_cast<unsigned>(patternValue(p, 4));  // top bit alone: L1 C/A only
    for (std::int64_t& v : b.bias) v = signedPattern(p, 16);
    return b;
}

// The 1005 example of RTCM 10403.3: station 2003, GPS, ECEF
// (1114104.5999, -4850729.7108, 3975521.4643) m.
inline StationArp exampleArp() {
    StationArp a;
    a.stationId = 2003;
    a.gps = 1;
    a.x = units(1114104.5999, kArpResolution);
    a.y = units(-4850729.7108, kArpResolution);
    a.z = units(3975521.4643, kArpResolution);
    a.height = static_cast<unsigned>(units(1.5432, kArpResolution));
    return a;
}

inline Descriptors exampleDescriptors() {
    Descriptors d;
    d.stationId = 17;
    d.antenna = "GENERIC_ANT     NONE";
    d.setupId = 3;
    d.antennaSerial = "58561";
    d.receiver = "GNSSRECEIVER";
    d.firmware = "5.4.2";
    d.receiverSerial = "3021";
    return d;
}

// Three announcements: a 157-bit body padded by 3 bits.
inline SystemParameters exampleSystem() {
    SystemParameters s;
    s.stationId = 1;
    s.mjd = 58277;
    s.secondsOfDay = 43200;
    s.leapSeconds = 18;
    const auto interval = [](double seconds) {
        return static_cast<unsigned>(units(seconds, kIntervalResolution));
    };
    s.announcements = {{1005, 0, interval(5.0)}, {1077, 1, interval(1.0)}, {1230, 0, interval(10.0)}};
    return s;
}

inline TextMessage exampleText() {
    TextMessage t;
    t.stationId = 9;
    t.mjd = 58277;
    t.secondsOfDay = 100;
    const std::string utf8 =
        "Stra\xC3\x9F"
        "e 12";  // 9 characters, 10 code units
    t.characters = 9;
    t.codeUnits.assign(utf8.begin(), utf8.end());
    return t;
}

// Mask 10: the L1 C/A and L2 C/A biases only.
inline GlonassBiases exampleBiases() {
    GlonassBiases b;
    b.indicator = 1;
    b.mask = 0xA;
    b.bias[0] = units(-0.02, kBiasResolution);
    b.bias[2] = units(5.16, kBiasResolution);
    return b;
}

// Every sample frame: each type at zero, maximum and top bit, then the
// hand-worked values.
inline std::vector<Sample> samples() {
    std::vector<Sample> out;
    const struct {
        Pattern p;
        const char* name;
    } patterns[] = {{Pattern::kZero, "zero"}, {Pattern::kMaximum, "maximum"}, {Pattern::kTopBit, "top bit"}};
    for (const auto& [p, name] : patterns) {
        const std::string n = std::string(" ") + name;
        out.push_back({"1005" + n, write1005(arpPattern(p))});
        out.push_back({"1006" + n, write1006(arpPattern(p))});
        out.push_back({"1007" + n, write1007(descriptorPattern(p, 31))});
        out.push_back({"1008" + n, write1008(descriptorPattern(p, 31))});
        out.push_back({"1033" + n, write1033(descriptorPattern(p, 31))});
        out.push_back({"1013" + n, write1013(systemPattern(p))});
        out.push_back({"1029" + n, write1029(textPattern(p))});
        out.push_back({"1230" + n, write1230(biasPattern(p))});
    }
    out.push_back({"1005 example", write1005(exampleArp())});
    out.push_back({"1006 example", write1006(exampleArp())});
    out.push_back({"1007 example", write1007(exampleDescriptors())});
    out.push_back({"1008 example", write1008(exampleDescriptors())});
    out.push_back({"1033 example", write1033(exampleDescriptors())});
    out.push_back({"1013 example", write1013(exampleSystem())});
    out.push_back({"1029 example", write1029(exampleText())});
    out.push_back({"1230 example", write1230(exampleBiases())});
    return out;
}

}  // namespace rtcm3test
