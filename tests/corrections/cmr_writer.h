// Test-side CMR and CMR+ writer, typed from the published frame layouts
// apart from the codec: standard frames (0x93: observables, location,
// description), CMR+ pages (0x94), wrapped frames (0x98) and the three CMR+
// station records, with the splitter of a CMR+ record run into 7-byte pages.
// Values are raw wire integers in the units the store applies: pseudorange
// 1/8 cycle, carrier 1/256 cycle, L2-L1 range cm, clock offset 0.5 us,
// coordinates, antenna height and offsets mm, SNR counts. CHECKSUM is a
// fixed byte: nothing defines or reads it. Every field written is recorded
// with its bit span and the code a decoder gives for a frame cut inside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_frames.h"

namespace cmrtest {

using rtcm3test::BitWriter;
using rtcm3test::WrittenField;

inline constexpr std::uint8_t kChecksum = 0xA5;

struct Frame {
    std::vector<std::uint8_t> bytes;
    std::vector<WrittenField> fields;  // wire order
    unsigned minBytes = 4;             // shorter cuts give the invalid-message code
    std::int32_t shortCode = -128;

    std::int32_t size() const { return static_cast<std::int32_t>(bytes.size()); }
    // The raw value of the first field of that name.
    std::int64_t value(const std::string& name) const {
        for (const WrittenField& f : fields)
            if (f.name == name) return f.value;
        return INT64_MIN;
    }
};

class Writer {
public:
    Writer& put(const std::string& name, unsigned width, std::int64_t value, std::int32_t code) {
        fields_.push_back({name, bits_.bits(), width, value, code});
        bits_.put(width, value);
        return *this;
    }
    // n characters of text (spaces after its end).
    Writer& text(const std::string& name, const std::string& s, unsigned n, std::int32_t code) {
        for (unsigned i = 0; i < n; ++i)
            put(name, 8, i < s.size() ? static_cast<unsigned char>(s[i]) : ' ', code);
        return *this;
    }
    unsigned bytes() const { return bits_.bits() / 8; }
    Frame finish(unsigned minBytes, std::int32_t shortCode) const {
        return Frame{bits_.bytes(), fields_, minBytes, shortCode};
    }

private:
    BitWriter bits_;
    std::vector<WrittenField> fields_;
};

// STX, STATUS, TYPE, LENGTH with the record's first code.
inline void frameHead(Writer& w, std::uint8_t status, std::uint8_t type, std::uint8_t length,
                      std::int32_t code) {
    w.put("STX", 8, 0x02, code).put("STATUS", 8, status, code - 1).put("TYPE", 8, type, code - 2);
    w.put("LENGTH", 8, length, code - 3);
}
inline void frameTail(Writer& w, std::int32_t checksumCode) {
    w.put("CHECKSUM", 8, kChecksum, checksumCode).put("ETX", 8, 0x03, checksumCode - 1);
}

// --- standard frames (0x93) ----------------------------------------------------

struct L2Data {
    bool codeAvailable = true;
    bool pCodeXCorrelation = false;
    bool codeValid = true;
    bool phaseValid = true;
    bool phaseFull = true;
    std::int16_t rangeMinusL1Cm = 0;      // L2 range - L1 range, cm (16 bits)
    std::int32_t carrierMinusL1Code = 0;  // L2 carrier - L1 code, 1/256 cycle (20 bits)
    std::uint8_t snr = 0;                 // 4 bits
    std::uint8_t cycleSlips = 0;
};

struct Satellite {
    std::uint8_t prn = 1;  // 5 bits
    bool pCode = false;
    bool l1PhaseValid = true;
    std::uint32_t pseudorange = 0;  // 1/8 L1 cycle, 24 bits (modulo 1 ms of light)
    std::int32_t carrier = 0;       // carrier - code, 1/256 L1 cycle, 20 bits
    std::uint8_t snr = 0;           // 4 bits
    std::uint8_t cycleSlips = 0;
    std::optional<L2Data> l2;
};

struct Observables {
    std::uint8_t status = 0;
    std::uint8_t version = 3;
    std::uint8_t station = 0;      // 5 bits
    std::uint8_t messageType = 0;  // 0 GPS, 3 GLONASS
    std::uint32_t epochMs = 0;     // 18 bits, rolls over at 240,000
    std::uint8_t clockValidity = 3;
    std::int16_t clockOffset = 0;  // 0.5 us, 12 bits
    std::vector<Satellite> satellites;
};

// 12 bytes + 8 per satellite + 7 per satellite with L2.
inline Frame writeObservables(const Observables& o) {
    unsigned body = 6;
    for (const Satellite& s : o.satellites) body += s.l2 ? 15 : 8;
    Writer w;
    frameHead(w, o.status, 0x93, static_cast<std::uint8_t>(body), -105);
    w.put("VERSION_NUMBER", 3, o.version, -109).put("STATION_ID", 5, o.station, -110);
    w.put("MESSAGE_TYPE", 3, o.messageType, -111).put("NUMBER_OF_SVS", 5, o.satellites.size(), -112);
    w.put("EPOCH_TIME", 18, o.epochMs, -113).put("CLOCK_BIAS_VALIDITY", 2, o.clockValidity, -114);
    w.put("CLOCK_OFFSET", 12, o.clockOffset, -115);
    for (const Satellite& s : o.satellites) {
        w.put("SV_PRN", 5, s.prn, -95).put("P_CODE_CA_CODE_FLAG", 1, s.pCode, -96);
        w.put("L1_PHASE_DATA_VALID", 1, s.l1PhaseValid, -97)
            .put("EXTENDED_L2_DATA_FOLLOWS", 1, s.l2 ? 1 : 0, -98);
        w.put("CA_CODE_PSEUDO_RANGE", 24, s.pseudorange, -99).put("CARRIER_CODE", 20, s.carrier, -100);
        w.put("SNR", 4, s.snr, -101).put("CYCLE_SLIP_COUNT", 8, s.cycleSlips, -102);
        if (!s.l2) continue;
        const L2Data& l = *s.l2;
        w.put("L2_CODE_AVAILABLE", 1, l.codeAvailable, -15)
            .put("P_CODE_X_CORRELATION", 1, l.pCodeXCorrelation, -16);
        w.put("CODE_VALID", 1, l.codeValid, -17).put("PHASE_VALID", 1, l.phaseValid, -18);
        w.put("PHASE_FULL", 1, l.phaseFull, -19).put("RESERVED4", 3, 0, -20);
        w.put("L2_RANGE_L1_RANGE", 16, l.rangeMinusL1Cm, -21)
            .put("L2_CARRIER_L1_CODE", 20, l.carrierMinusL1Code, -22);
        w.put("L2_SNR", 4, l.snr, -23).put("L2_CYCLE_SLIP", 8, l.cycleSlips, -24);
    }
    frameTail(w, -118);
    return w.finish(6, -128);
}

// Bits 32-79 of the location and description frames, first code `code`.
struct StationHead {
    std::uint8_t version = 3;
    std::uint8_t station = 0;  // 5 bits
    bool lowBattery = false;
    bool lowMemory = false;
    bool l2Enable = true;
    std::uint32_t epochMs = 0;  // 18 bits
    std::uint8_t motion = 1;    // 2 bits
    std::uint8_t antennaType = 0;
};
inline void stationHead(Writer& w, const StationHead& h, std::uint8_t messageType, std::int32_t code) {
    w.put("VERSION_NUMBER", 3, h.version, code).put("STATION_ID", 5, h.station, code - 1);
    w.put("MESSAGE_TYPE", 3, messageType, code - 2).put("LOW_BATTERY_FLAG", 1, h.lowBattery, code - 3);
    w.put("LOW_MEMORY_FLAG", 1, h.lowMemory, code - 4).put("RESERVED1", 1, 0, code - 5);
    w.put("L2_ENABLE", 1, h.l2Enable, code - 6).put("RESERVED2", 1, 0, code - 7);
    w.put("EPOCH_TIME", 18, h.epochMs, code - 8).put("MOTION_STATE", 2, h.motion, code - 9);
    w.put("RESERVED3", 4, 0, code - 10).put("ANTENNA_TYPE", 8, h.antennaType, code - 11);
}

struct Location {
    StationHead head;
    std::int64_t x = 0, y = 0, z = 0;  // ECEF, mm, 34 bits
    std::int16_t antennaHeight = 0;    // mm, 14 bits
    std::int16_t eastOffset = 0;       // mm, 14 bits
    std::int16_t northOffset = 0;      // mm, 14 bits
    std::uint8_t accuracy = 0;         // 4 bits
};

// 31 bytes.
inline Frame writeLocation(const Location& l) {
    Writer w;
    frameHead(w, 0, 0x93, 25, -27);
    stationHead(w, l.head, 1, -31);
    w.put("ECEF_X", 34, l.x, -43).put("ANTENNA_HEIGHT", 14, l.antennaHeight, -44);
    w.put("ECEF_Y", 34, l.y, -45).put("EAST_OFFSET", 14, l.eastOffset, -46);
    w.put("ECEF_Z", 34, l.z, -47).put("NORTH_OFFSET", 14, l.northOffset, -48);
    w.put("POSITION_COORDINATE_ACCURACY", 4, l.accuracy, -49).put("RESERVED5", 4, 0, -50);
    frameTail(w, -51);
    return w.finish(6, -128);
}

struct Description {
    StationHead head;
    std::uint8_t recordLength = 25;  // itself, 8 + 16 characters and the long ID
    std::string shortId;             // 8 characters written
    std::string cogo;                // 16 characters written
    std::string longId;              // as many characters as written
};

// 12 + 25 + the long ID's characters bytes.
inline Frame writeDescription(const Description& d) {
    Writer w;
    frameHead(w, 0, 0x93, static_cast<std::uint8_t>(6 + 25 + d.longId.size()), -56);
    stationHead(w, d.head, 2, -60);
    w.put("RECORD_LENGTH", 8, d.recordLength, -72);
    w.text("SHORT_STATION_ID", d.shortId, 8, -73).text("COGO_CODE", d.cogo, 16, -74);
    w.text("LONG_STATION_ID_NUMBER", d.longId, static_cast<unsigned>(d.longId.size()), -75);
    frameTail(w, -78);
    return w.finish(6, -128);
}

// --- CMR+ pages (0x94) and wrapped frames (0x98) --------------------------------

struct Page {
    std::uint8_t station = 0;
    std::uint8_t index = 0;
    std::uint8_t maxIndex = 1;
    std::array<std::uint8_t, 7> data{};
    std::uint8_t length = 10;  // written, read by nothing
};

// 16 bytes.
inline Frame writePage(const Page& p) {
    Writer w;
    frameHead(w, 0, 0x94, p.length, -2);
    w.put("STATION_ID", 8, p.station, -6)
        .put("PAGE_INDEX", 8, p.index, -7)
        .put("MAX_PAGE_INDEX", 8, p.maxIndex, -8);
    for (std::uint8_t b : p.data) w.put("DATA", 8, b, -9);
    frameTail(w, -10);
    return w.finish(4, -128);
}

// LENGTH + 6 bytes when data holds LENGTH - 1 bytes.
inline Frame writeCmrw0(std::uint8_t length, const std::vector<std::uint8_t>& data) {
    Writer w;
    frameHead(w, 0, 0x98, length, -83);
    w.put("MESSAGE_TYPE", 8, 0, -87);
    for (std::uint8_t b : data) w.put("DATA", 8, b, -88);
    frameTail(w, -90);
    return w.finish(6, -128);
}

// --- CMR+ station records ---------------------------------------------------------

struct PlusFlags {
    bool lowBattery = false;
    bool lowMemory = false;
    bool l2Enable = true;
    std::uint8_t motion = 1;  // 2 bits
    std::uint8_t receiverType = 0;
};

// 6 bytes.
inline Frame writePlusFlags(const PlusFlags& f) {
    Writer w;
    w.put("TYPE", 8, 1, -2).put("LENGTH", 8, 6, -3).put("RESERVED", 3, 0, -4);
    w.put("LOW_BATTERY_FLAG", 1, f.lowBattery, -5).put("LOW_MEMORY_FLAG", 1, f.lowMemory, -6);
    w.put("RESERVED2", 1, 0, -7).put("L2_ENABLE", 1, f.l2Enable, -8).put("RESERVED3", 3, 0, -9);
    w.put("MOTION_STATE", 2, f.motion, -10).put("RESERVED4", 4, 0, -11);
    w.put("RECEIVER_TYPE", 8, f.receiverType, -12).put("RESERVED5", 8, 0, -13);
    return w.finish(2, -40);
}

struct PlusLocation {
    std::int64_t x = 0, y = 0, z = 0;  // ECEF, mm, 34 bits
    std::int16_t antennaHeight = 0;    // mm, 14 bits
    std::int16_t eastOffset = 0;       // mm
    std::int16_t northOffset = 0;      // mm
    std::uint8_t accuracy = 0;         // 4 bits
    std::uint8_t length = 21;          // written, read by nothing
};

// 21 bytes.
inline Frame writePlusLocation(const PlusLocation& l) {
    Writer w;
    w.put("TYPE", 8, 2, -16).put("LENGTH", 8, l.length, -17);
    w.put("ECEF_X", 34, l.x, -18).put("ANTENNA_HEIGHT", 14, l.antennaHeight, -19);
    w.put("ECEF_Y", 34, l.y, -20).put("EAST_OFFSET", 14, l.eastOffset, -21);
    w.put("ECEF_Z", 34, l.z, -22).put("NORTH_OFFSET", 14, l.northOffset, -23);
    w.put("POSITION_COORDINATE_ACCURACY", 4, l.accuracy, -24).put("RESERVED", 4, 0, -25);
    return w.finish(2, -40);
}

struct PlusDescription {
    std::uint8_t length = 26;  // the whole record
    std::string shortId;       // 8 characters written
    std::string cogo;          // 16 characters written
    std::string longId;        // as many characters as written
};

// 26 + the long ID's characters bytes.
inline Frame writePlusDescription(const PlusDescription& d) {
    Writer w;
    w.put("TYPE", 8, 3, -28).put("LENGTH", 8, d.length, -29);
    w.text("SHORT_STATION_ID", d.shortId, 8, -30).text("COGO_CODE", d.cogo, 16, -31);
    w.text("LONG_STATION_ID_NUMBER", d.longId, static_cast<unsigned>(d.longId.size()), -32);
    return w.finish(2, -40);
}

// A run of CMR+ records cut into 7-byte pages 0..n-1 of one station (the
// last page zero-filled), n = MAX_PAGE_INDEX of every page.
inline std::vector<Page> splitIntoPages(std::uint8_t station, const std::vector<std::uint8_t>& records) {
    const std::size_t n = (records.size() + 6) / 7;
    std::vector<Page> pages(n);
    for (std::size_t p = 0; p < n; ++p) {
        pages[p].station = station;
        pages[p].index = static_cast<std::uint8_t>(p);
        pages[p].maxIndex = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < 7 && 7 * p + i < records.size(); ++i)
            pages[p].data[i] = records[7 * p + i];
    }
    return pages;
}

// Concatenated bytes of several records.
inline std::vector<std::uint8_t> joinRecords(const std::vector<Frame>& records) {
    std::vector<std::uint8_t> out;
    for (const Frame& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

// The code expected for the frame cut to `length` bytes (0 for the whole):
// the short code under minBytes, else the code of the first field that does
// not end within the bytes kept.
inline std::int32_t cutCode(const Frame& f, std::size_t length) {
    if (length < f.minBytes) return f.shortCode;
    for (const WrittenField& w : f.fields)
        if (w.first + w.width > 8 * length) return w.code;
    return 0;
}

}  // namespace cmrtest
