// Fields of RTCM 3 frames by name, from three independent sides: the
// frame writer's record of what it wrote, the python3 reader typed from
// RTCM 10403 (reference/rtcm3_fields.py, which also computes the CRC-24Q
// with python3-crcmod) and the decoded record's members. Names are the
// record members; array entries NAME[i], 1013 entries ANNOUNCEMENTS[i].NAME.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/corrections/rtcm3_codec.h"
#include "tests/corrections/rtcm3_frames.h"
#include "tests/corrections/rtcm3_observation_writers.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace rtcm3test {

using Fields = std::map<std::string, std::int64_t>;

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char b[3];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        out += b;
    }
    return out;
}

// What the python3 reader finds in each frame (BITS and CRC24Q included);
// empty when the reader could not run.
inline std::vector<Fields> readBack(const std::vector<std::vector<std::uint8_t>>& frames) {
    kel::test::TempDir dir;
    const std::string path = dir.file("frames.txt");
    {
        std::ofstream out(path);
        for (const auto& f : frames) out << hex(f) << "\n";
    }
    bool ok = false;
    const std::string text = kel::test::runPython("tests/corrections/reference/rtcm3_fields.py", path, &ok);
    if (!ok) return {};
    std::vector<Fields> out(1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "--") {
            out.emplace_back();
            continue;
        }
        const auto eq = line.find('=');
        out.back()[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
    }
    out.pop_back();
    return out;
}

// The frames of a capture of ../shared/data (e.g. "rtcm3/msg1230.rtcm3")
// whose message number `keep` accepts, in order; empty when the file is.
template <class Keep>
std::vector<std::vector<std::uint8_t>> captureFrames(const char* file, Keep&& keep) {
    const std::string data = kel::test::readFile(kel::test::sharedData(file));
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at + 6 <= data.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data()) + at;
        if (p[0] != 0xD3) return {};
        const std::size_t n = ((p[1] & 0x03u) << 8 | p[2]) + 6;
        const unsigned number = static_cast<unsigned>(p[3]) << 4 | p[4] >> 4;
        if (keep(number)) frames.emplace_back(p, p + std::min(n, data.size() - at));
        at += n;
    }
    return frames;
}

// The fields a writer wrote (not the padding).
inline Fields written(const Frame& f) {
    Fields out;
    for (const WrittenField& w : f.fields)
        if (w.name != "padding") out[w.name] = w.value;
    return out;
}

namespace detail {

template <class R>
void header(const R& r, Fields& f) {
    frameFields(r, f);
}

inline void text(Fields& f, const char* counter, unsigned count, const char* name, const char* chars) {
    f[counter] = count;
    for (unsigned i = 0; i < count && i < 31; ++i)
        f[std::string(name) + "[" + std::to_string(i) + "]"] = static_cast<std::uint8_t>(chars[i]);
}

template <class R>
void arp(const R& r, Fields& f) {
    f["ITRF_REALIZATION_YEAR"] = r.ITRF_REALIZATION_YEAR;
    f["GPS_INDICATOR"] = r.GPS_INDICATOR;
    f["GLONASS_INDICATOR"] = r.GLONASS_INDICATOR;
    f["GALILEO_INDICATOR"] = r.GALILEO_INDICATOR;
    f["REFERENCE_STATION_INDICATOR"] = r.REFERENCE_STATION_INDICATOR;
    f["ECEF_X"] = r.ECEF_X;
    f["SINGLE_RECEIVER_OSCILLATOR_INDICATOR"] = r.SINGLE_RECEIVER_OSCILLATOR_INDICATOR;
    f["RESERVED1"] = r.RESERVED1;
    f["ECEF_Y"] = r.ECEF_Y;
    f["QUARTER_CYCLE_INDICATOR"] = r.QUARTER_CYCLE_INDICATOR;
    f["ECEF_Z"] = r.ECEF_Z;
}

template <class R>
void antenna(const R& r, Fields& f) {
    text(f, "N", r.N, "ANTENNA_DESCRIPTOR", r.ANTENNA_DESCRIPTOR);
    f["ANTENNA_SETUP_ID"] = r.ANTENNA_SETUP_ID;
}

template <class R>
void serial(const R& r, Fields& f) {
    text(f, "M", r.M, "ANTENNA_SERIAL_NUMBER", r.ANTENNA_SERIAL_NUMBER);
}

}  // namespace detail

// The fields a decoded record holds for its frame: the members of its kind
// that the frame carries (texts and arrays as far as their counters go,
// 1230 biases by the mask).
inline Fields recordFields(const RTCM3_Record& r) {
    Fields f;
    switch (r.header.kind) {
        case RTCM3_MESSAGE_TYPE_1005:
            detail::header(r.mt1005, f);
            detail::arp(r.mt1005, f);
            break;
        case RTCM3_MESSAGE_TYPE_1006:
            detail::header(r.mt1006, f);
            detail::arp(r.mt1006, f);
            f["HEIGHT"] = r.mt1006.HEIGHT;
            break;
        case RTCM3_MESSAGE_TYPE_1007:
            detail::header(r.mt1007, f);
            detail::antenna(r.mt1007, f);
            break;
        case RTCM3_MESSAGE_TYPE_1008:
            detail::header(r.mt1008, f);
            detail::antenna(r.mt1008, f);
            detail::serial(r.mt1008, f);
            break;
        case RTCM3_MESSAGE_TYPE_1033: {
            const RTCM3_MT1033& m = r.mt1033;
            detail::header(m, f);
            detail::antenna(m, f);
            detail::serial(m, f);
            detail::text(f, "I", m.I, "RECEIVER_DESCRIPTOR", m.RECEIVER_DESCRIPTOR);
            detail::text(f, "J", m.J, "RECEIVER_FIRMWARE_VERSION", m.RECEIVER_FIRMWARE_VERSION);
            detail::text(f, "K", m.K, "RECEIVER_SERIAL_NUMBER", m.RECEIVER_SERIAL_NUMBER);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1013: {
            const RTCM3_MT1013& m = r.mt1013;
            detail::header(m, f);
            f["MJD_NUMBER"] = m.MJD_NUMBER;
            f["SECONDS_OF_DAY"] = m.SECONDS_OF_DAY;
            f["NO_OF_ANNOUNCEMENTS"] = m.NO_OF_ANNOUNCEMENTS;
            f["LEAP_SECONDS"] = m.LEAP_SECONDS;
            for (unsigned i = 0; i < m.NO_OF_ANNOUNCEMENTS && i < 31; ++i) {
                const std::string e = "ANNOUNCEMENTS[" + std::to_string(i) + "].";
                f[e + "MESSAGE_ID"] = m.ANNOUNCEMENTS[i].MESSAGE_ID;
                f[e + "SYNC_FLAG"] = m.ANNOUNCEMENTS[i].SYNC_FLAG;
                f[e + "TRANSMISSION_INTERVAL"] = m.ANNOUNCEMENTS[i].TRANSMISSION_INTERVAL;
            }
            break;
        }
        case RTCM3_MESSAGE_TYPE_1029: {
            const RTCM3_MT1029& m = r.mt1029;
            detail::header(m, f);
            f["MJD_NUMBER"] = m.MJD_NUMBER;
            f["SECONDS_OF_DAY"] = m.SECONDS_OF_DAY;
            f["NUMBER_OF_CHARACTERS_TO_FOLLOW"] = m.NUMBER_OF_CHARACTERS_TO_FOLLOW;
            f["NUMBER_OF_UTF_8_CODE_UNITS"] = m.NUMBER_OF_UTF_8_CODE_UNITS;
            for (unsigned i = 0; i < m.NUMBER_OF_UTF_8_CODE_UNITS; ++i)
                f["UTF_8_CHARACTER_CODE_UNITS[" + std::to_string(i) + "]"] = m.UTF_8_CHARACTER_CODE_UNITS[i];
            break;
        }
        case RTCM3_MESSAGE_TYPE_1230: {
            const RTCM3_MT1230& m = r.mt1230;
            detail::header(m, f);
            f["GLONASS_CODE_PHASE_BIAS_INDICATOR"] = m.GLONASS_CODE_PHASE_BIAS_INDICATOR;
            f["RESERVED1"] = m.RESERVED1;
            f["GLONASS_FDMA_SIGNALS_MASK"] = m.GLONASS_FDMA_SIGNALS_MASK;
            const std::int16_t biases[4] = {m.GLONASS_L1_C_A_CODE_PHASE_BIAS, m.GLONASS_L1_P_CODE_PHASE_BIAS,
                                            m.GLONASS_L2_C_A_CODE_PHASE_BIAS, m.GLONASS_L2_P_CODE_PHASE_BIAS};
            const char* const names[4] = {"GLONASS_L1_C_A_CODE_PHASE_BIAS", "GLONASS_L1_P_CODE_PHASE_BIAS",
                                          "GLONASS_L2_C_A_CODE_PHASE_BIAS", "GLONASS_L2_P_CODE_PHASE_BIAS"};
            for (int i = 0; i < 4; ++i)
                if ((m.GLONASS_FDMA_SIGNALS_MASK & (8u >> i)) != 0) f[names[i]] = biases[i];
            break;
        }
        default:
            observationFields(r, f);
            break;
    }
    return f;
}

// A decoded frame: the result of RTCM3_decode and the record. The frame's
// first `length` bytes are copied to a heap block of exactly that size (so
// that AddressSanitizer sees any read past them) and decoded into a buffer
// 4 bytes past an 8-byte boundary, where a message payload lies; the buffer
// is filled with `fill` first.
struct Decoded {
    std::int32_t result;
    RTCM3_Record record;
};
inline Decoded decode(const std::vector<std::uint8_t>& frame, std::size_t length, RTCM3State* state = nullptr,
                      std::uint8_t fill = 0) {
    const std::size_t n = std::min(length, frame.size());
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n]);
    std::memcpy(data.get(), frame.data(), n);
    alignas(8) std::uint8_t buffer[4 + sizeof(RTCM3_Record)];
    std::memset(buffer, fill, sizeof buffer);
    Decoded d;
    d.result = RTCM3_decode(state, data.get(), static_cast<std::int32_t>(n), buffer + 4);
    std::memcpy(&d.record, buffer + 4, sizeof d.record);
    return d;
}
inline Decoded decode(const std::vector<std::uint8_t>& frame, RTCM3State* state = nullptr) {
    return decode(frame, frame.size(), state);
}

}  // namespace rtcm3test
