// Sample frames of the RTCM 3 observation messages from the test writers:
// each of 1001-1004, 1009-1012 and the 42 MSM types with every field at
// zero, at its maximum and with only its top bit set (the sign bit of a
// signed field), and a hand-worked frame of each. Zero has no satellites;
// the maximum 31 legacy satellites and, for MSM, all 64 satellites with
// one signal and 64 cells; the top bit one satellite, signal and cell.
#pragma once

#include <string>
#include <vector>

#include "tests/corrections/rtcm3_observation_writers.h"
#include "tests/corrections/rtcm3_samples.h"

namespace rtcm3test {

inline constexpr unsigned kLegacyNumbers[8] = {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012};

// Every MSM number, 1071-1077 to 1121-1127.
inline std::vector<unsigned> msmNumbers() {
    std::vector<unsigned> out;
    for (unsigned first : {1071u, 1081u, 1091u, 1101u, 1111u, 1121u})
        for (unsigned s = 0; s < 7; ++s) out.push_back(first + s);
    return out;
}

inline unsigned u(Pattern p, unsigned width) { return static_cast<unsigned>(patternValue(p, width)); }

inline LegacyMessage legacyPattern(unsigned number, Pattern p) {
    LegacyMessage m;
    m.number = number;
    m.stationId = u(p, 12);
    m.epoch = u(p, legacyGlonass(number) ? 27 : 30);
    m.sync = m.smoothing = u(p, 1);
    m.interval = u(p, 3);
    const std::size_t count = p == Pattern::kZero ? 0 : p == Pattern::kMaximum ? 31 : 1;
    LegacySatellite s;
    s.id = u(p, 6);
    s.code = u(p, 1);
    s.frequency = u(p, 5);
    s.range = patternValue(p, legacyGlonass(number) ? 25 : 24);
    s.phase = signedPattern(p, 20);
    s.lock = s.l2Lock = u(p, 7);
    s.ambiguity = u(p, legacyGlonass(number) ? 7 : 8);
    s.cnr = s.l2Cnr = u(p, 8);
    s.l2Code = u(p, 2);
    s.l2Range = signedPattern(p, 14);
    s.l2Phase = signedPattern(p, 20);
    m.satellites.assign(count, s);
    return m;
}

// Three satellites with values worked out by hand (GPS PRN 5, 12, 31 or
// GLONASS slots 3, 9, 24 on channels -4, +2, 0).
inline LegacyMessage legacyExample(unsigned number) {
    LegacyMessage m;
    m.number = number;
    m.stationId = 2003;
    m.epoch = legacyGlonass(number) ? 43218000 : 345618000;
    m.interval = 4;
    const unsigned ids[3] = {5, 12, 31};
    const unsigned slots[3] = {3, 9, 24};
    const unsigned channels[3] = {3, 9, 7};  // DF040: channel + 7
    for (int i = 0; i < 3; ++i) {
        LegacySatellite s;
        s.id = legacyGlonass(number) ? slots[i] : ids[i];
        s.code = static_cast<unsigned>(i % 2);
        s.frequency = channels[i];
        s.range = 1234567 + 1111111 * i;  // 0.02 m
        s.phase = -2500 + 3333 * i;
        s.lock = static_cast<unsigned>(100 + i);
        s.ambiguity = static_cast<unsigned>(70 + i);
        s.cnr = static_cast<unsigned>(180 - 4 * i);
        s.l2Code = static_cast<unsigned>(i);
        s.l2Range = -400 + 250 * i;
        s.l2Phase = 91000 - 60000 * i;
        s.l2Lock = static_cast<unsigned>(60 + i);
        s.l2Cnr = static_cast<unsigned>(150 + i);
        m.satellites.push_back(s);
    }
    return m;
}

inline MsmMessage msmPattern(unsigned number, Pattern p) {
    MsmMessage m;
    m.number = number;
    m.stationId = u(p, 12);
    m.dayOfWeek = u(p, 3);
    m.epoch = u(p, msmGlonass(number) ? 27 : 30);
    m.multiple = m.smoothing = u(p, 1);
    m.iods = m.interval = u(p, 3);
    m.reserved = u(p, 7);
    m.clockSteering = m.externalClock = u(p, 2);
    std::size_t n = 0;
    if (p == Pattern::kMaximum) {
        m.satelliteMask = ~std::uint64_t{0};
        m.signalMask = 0x80000000u;
        n = 64;
    } else if (p == Pattern::kTopBit) {
        m.satelliteMask = std::uint64_t{1} << 63;
        m.signalMask = 0x80000000u;
        n = 1;
    }
    m.cellMask.assign(n, 1);
    MsmSatellite s;
    s.integerMs = u(p, 8);
    s.info = u(p, 4);
    s.roughMod1ms = u(p, 10);
    s.roughRate = signedPattern(p, 14);
    m.satellites.assign(n, s);
    MsmCell c;
    c.finePseudorange = signedPattern(p, 15);
    c.finePhase = signedPattern(p, 22);
    c.lock = u(p, 4);
    c.finePseudorangeExt = signedPattern(p, 20);
    c.finePhaseExt = signedPattern(p, 24);
    c.lockExt = c.cnrExt = u(p, 10);
    c.halfCycle = u(p, 1);
    c.cnr = u(p, 6);
    c.fineRate = signedPattern(p, 15);
    m.cells.assign(n, c);
    return m;
}

// Satellites 5 and 12 (mask bits 59 and 52 counted from the top), signals 2
// and 9 (mask 0x40800000), cells (5, 2), (5, 9), (12, 9): cell mask 1 1 0 1.
inline MsmMessage msmExample(unsigned number) {
    MsmMessage m;
    m.number = number;
    m.stationId = 4001;
    m.dayOfWeek = 2;
    m.epoch = msmGlonass(number) ? 43218000 : 345618000;
    m.iods = 5;
    m.clockSteering = 1;
    m.externalClock = 2;
    m.interval = 1;
    m.satelliteMask = (std::uint64_t{1} << (64 - 5)) | (std::uint64_t{1} << (64 - 12));
    m.signalMask = (1u << (32 - 2)) | (1u << (32 - 9));
    m.cellMask = cells({{1, 1}, {0, 1}});
    m.satellites = {{72, 3, 511, -1200}, {77, 12, 87, 6543}};
    m.cells = {{-16000, -2000000, 15, -500000, -8000000, 700, 1, 45, 720, -16000},
               {12345, 1999999, 3, 499999, 8000000, 900, 0, 38, 610, 9},
               {-1, 1048575, 9, -1, 1, 1023, 1, 63, 1023, -1}};
    return m;
}

inline std::vector<Sample> observationSamples() {
    std::vector<Sample> out;
    const struct {
        Pattern p;
        const char* name;
    } patterns[] = {{Pattern::kZero, "zero"}, {Pattern::kMaximum, "maximum"}, {Pattern::kTopBit, "top bit"}};
    for (unsigned n : kLegacyNumbers) {
        for (const auto& [p, name] : patterns)
            out.push_back({std::to_string(n) + " " + name, writeLegacy(legacyPattern(n, p))});
        out.push_back({std::to_string(n) + " example", writeLegacy(legacyExample(n))});
    }
    for (unsigned n : msmNumbers()) {
        for (const auto& [p, name] : patterns)
            out.push_back({std::to_string(n) + " " + name, writeMsm(msmPattern(n, p))});
        out.push_back({std::to_string(n) + " example", writeMsm(msmExample(n))});
    }
    return out;
}

}  // namespace rtcm3test
