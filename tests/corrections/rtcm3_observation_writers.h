// Test-side writers of the RTCM 3 observation messages, typed from RTCM
// 10403.3 apart from the codec's tables: the legacy GPS 1001-1004 (DF002-
// DF020) and GLONASS 1009-1012 (DF034-DF050) messages and the MSM1-MSM7
// messages of the six constellations (DF393-DF420). Inputs are raw wire
// integers. Each field is recorded with the code a decoder gives for a frame
// cut inside it: the message codes count down from -1873 - 16 j (j the
// position in 1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012) and from
// -907 - 23 k for MSM (k = 7 x constellation + subtype - 1); inside the
// satellite entries and the MSM satellite and signal data the codes of the
// sub-records (L1 -2 to -7, extended L1 -10, -11, L2 -14 to -17, extended
// L2 -20; MSM satellite data -71 to -79, signal data -83 to -101, odd).
// The extractors give the same names for a decoded record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/corrections/rtcm3_codec.h"
#include "tests/corrections/rtcm3_frames.h"
#include "tests/corrections/rtcm3_writers.h"

namespace rtcm3test {

// --- 1001-1004, 1009-1012 ----------------------------------------------------------

struct LegacySatellite {
    // The writer picks the width by message family, so the same member goes out in 24 bits for GPS
    // and 25 for GLONASS. Values are put on the wire as given, with no scaling from metres here.
    unsigned id = 0;           // DF009 / DF038, 6
    unsigned code = 0;         // DF010 / DF039, 1
    unsigned frequency = 0;    // DF040, 5 (GLONASS)
    std::int64_t range = 0;    // DF011 24 / DF041 25, 0.02 m
    // Stored as a difference from the pseudorange, as the field name PHASERANGE_MIN_PSEUDORANGE
    // says. With 0.0005 m steps, a raw value of 2000 means the phase range is 1 m longer than the
    // pseudorange.
    std::int64_t phase = 0;    // DF012 / DF042, 20 signed, 0.0005 m
    unsigned lock = 0;         // DF013 / DF043, 7
    unsigned ambiguity = 0;    // DF014 8 / DF044 7
    unsigned cnr = 0;          // DF015 / DF045, 8, 0.25 dB-Hz
    unsigned l2Code = 0;       // DF016 / DF046, 2
    // Also relative to a pseudorange, not absolute: 14 signed bits of 0.02 m reach from -163.84 m
    // to 163.82 m.
    std::int64_t l2Range = 0;  // DF017 / DF047, 14 signed, 0.02 m
    std::int64_t l2Phase = 0;  // DF018 / DF048, 20 signed, 0.0005 m
    unsigned l2Lock = 0;       // DF019 / DF049, 7
    unsigned l2Cnr = 0;        // DF020 / DF050, 8
};

// One message in raw units. The number alone decides which members of each satellite reach the
// wire; the others are ignored, so one set of satellites can be reused for several message
// numbers.
struct LegacyMessage {
    unsigned number = 1001;                   // DF002
    unsigned stationId = 0;                   // DF003
    unsigned epoch = 0;                       // DF004 30 / DF034 27, ms
    unsigned sync = 0;                        // DF005
    unsigned smoothing = 0;                   // DF007 / DF036
    unsigned interval = 0;                    // DF008 / DF037, 3
    // The count on the wire is taken from the size of this vector. Five bits can state at most 31
    // satellites.
    std::vector<LegacySatellite> satellites;  // DF006 / DF035 counts them, 5 bits
};

// Closes the gap between 1004 and 1009 so that the eight messages number 0 to 7: 1004 gives 3,
// 1009 gives 4 and 1012 gives 7. Valid for those eight numbers only.
inline int legacyPosition(unsigned number) {
    return number <= 1004 ? static_cast<int>(number) - 1001 : static_cast<int>(number) - 1009 + 4;
}
// Tells the two families apart only among the legacy numbers; an MSM number such as 1074 would
// also pass this test.
inline bool legacyGlonass(unsigned number) { return number >= 1009; }
inline bool legacyExtended(unsigned number) { return number % 2 == 0; }  // 1002, 1004, 1010, 1012
// The numbers come in blocks of four, L1 first and then L1 with L2: 1003 gives 1002 % 4 = 2 and
// 1012 gives 1011 % 4 = 3, while 1001 and 1009 both give 0.
inline bool legacyL2(unsigned number) { return (number - 1) % 4 >= 2; }  // 1003, 1004, 1011, 1012

// Writes the header, then each satellite whole before the next one, in wire order. The order of
// the calls is the bit layout, so moving a line changes the frame and not just the recorded names.
inline Frame writeLegacy(const LegacyMessage& m) {
    // Base of the message's own error codes. For 1004 the position is 3, so b = -1873 - 48 = -1921
    // and a cut inside the epoch is expected to give -1926.
    const std::int32_t b = -1873 - 16 * legacyPosition(m.number);
    const bool glo = legacyGlonass(m.number);
    FrameWriter w = detail::start(b, m.number, m.stationId);
    w.field("EPOCH_TIME", glo ? 27 : 30, m.epoch, b - 5);
    w.field("SYNC_FLAG", 1, m.sync, b - 6);
    w.field("NR_OF_SATELLITES", 5, static_cast<std::int64_t>(m.satellites.size()), b - 7);
    w.field("SMOOTHING_INDICATOR", 1, m.smoothing, b - 8);
    w.field("SMOOTHING_INTERVAL", 3, m.interval, b - 9);
    for (std::size_t i = 0; i < m.satellites.size(); ++i) {
        const LegacySatellite& s = m.satellites[i];
        const std::string e = "SAT[" + std::to_string(i) + "].";
        // From here the codes are fixed and do not count from b. A cut in the same field therefore
        // gives the same code in every satellite and every message type, and the code alone does
        // not tell which satellite was cut.
        w.field(e + "REFSIG_BASIC.SATELLITE_ID", 6, s.id, -2);
        w.field(e + "REFSIG_BASIC.CODE_INDICATOR", 1, s.code, -3);
        // GLONASS entries carry an extra 5 bits here, between the code indicator and the
        // pseudorange, which shift all that follows.
        if (glo) w.field(e + "REFSIG_BASIC.FREQUENCY_NUMBER", 5, s.frequency, -4);
        w.field(e + "REFSIG_BASIC.PSEUDORANGE", glo ? 25 : 24, s.range, -5);
        w.field(e + "REFSIG_BASIC.PHASERANGE_MIN_PSEUDORANGE", 20, s.phase, -6);
        w.field(e + "REFSIG_BASIC.LOCK_TIME_INDICATOR", 7, s.lock, -7);
        // The extended L1 part sits before the L2 part, so in 1004 and 1012 the order is L1,
        // extended L1, L2, extended L2.
        if (legacyExtended(m.number)) {
            w.field(e + "REFSIG_EXTENDED.MODULUS_AMBIGUITY", glo ? 7 : 8, s.ambiguity, -10);
            w.field(e + "REFSIG_EXTENDED.CNR", 8, s.cnr, -11);
        }
        if (legacyL2(m.number)) {
            w.field(e + "DELTASIG_BASIC.CODE_INDICATOR", 2, s.l2Code, -14);
            w.field(e + "DELTASIG_BASIC.PSEUDORANGE_MIN_PSEUDORANGE", 14, s.l2Range, -15);
            w.field(e + "DELTASIG_BASIC.PHASERANGE_MIN_PSEUDORANGE", 20, s.l2Phase, -16);
            w.field(e + "DELTASIG_BASIC.LOCK_TIME_INDICATOR", 7, s.l2Lock, -17);
            if (legacyExtended(m.number)) w.field(e + "DELTASIG_EXTENDED.CNR", 8, s.l2Cnr, -20);
        }
    }
    return w.finish(b - 12);
}

// --- MSM1-MSM7 ------------------------------------------------------------------------

struct MsmSatellite {
    // Written for the subtypes noted at each member; the remainder in roughMod1ms goes out for all
    // seven subtypes.
    unsigned integerMs = 0;      // DF397, 8 (MSM4-7)
    // One member serves two fields: writeMsm names it as the GLONASS channel for 1085 and 1087 and
    // as extended information for the other constellations, with a different error code for each.
    unsigned info = 0;           // extended information or DF419 channel, 4 (MSM5, MSM7)
    unsigned roughMod1ms = 0;    // DF398, 10
    std::int64_t roughRate = 0;  // DF399, 14 signed (MSM5, MSM7)
};

// Holds both the normal and the extended-resolution form of each measurement. The subtype selects
// which form is written, so setting finePhase has no effect in an MSM7, which takes finePhaseExt.
struct MsmCell {
    std::int64_t finePseudorange = 0;     // DF400, 15 signed (MSM1, 3, 4, 5)
    std::int64_t finePhase = 0;           // DF401, 22 signed (MSM2-5)
    unsigned lock = 0;                    // DF402, 4 (MSM2-5)
    std::int64_t finePseudorangeExt = 0;  // DF405, 20 signed (MSM6, 7)
    std::int64_t finePhaseExt = 0;        // DF406, 24 signed (MSM6, 7)
    unsigned lockExt = 0;                 // DF407, 10 (MSM6, 7)
    unsigned halfCycle = 0;               // DF420, 1 (MSM2-7)
    unsigned cnr = 0;                     // DF403, 6 (MSM4, 5)
    unsigned cnrExt = 0;                  // DF408, 10 (MSM6, 7)
    std::int64_t fineRate = 0;            // DF404, 15 signed (MSM5, 7)
};

// The satellites and cells written are those of the vectors, whatever the
// masks say (a test may write a frame whose masks disagree).
struct MsmMessage {
    unsigned number = 1074;
    unsigned stationId = 0;
    unsigned dayOfWeek = 0;              // DF416, 3 (1081-1087)
    unsigned epoch = 0;                  // 30 / 27 (1081-1087)
    unsigned multiple = 0;               // DF393
    unsigned iods = 0;                   // DF409, 3
    unsigned reserved = 0;               // 7
    unsigned clockSteering = 0;          // DF411, 2
    unsigned externalClock = 0;          // DF412, 2
    unsigned smoothing = 0;              // DF417
    unsigned interval = 0;               // DF418, 3
    // The high half is written first, so satellite 1 is bit 63 and satellite n is bit 64 - n:
    // satellite 5 alone is 1 << 59 in 64-bit arithmetic.
    std::uint64_t satelliteMask = 0;     // DF394, satellite 1 first on the wire
    // Signal n is bit 32 - n, so signal 2 alone is 0x40000000.
    std::uint32_t signalMask = 0;        // DF395, signal 1 first
    // For a consistent message the size is the number of satellites set times the number of
    // signals set, and cells has one element for each 1. With 2 satellites and 3 signals that is 6
    // entries. The writer does not check this.
    std::vector<std::uint8_t> cellMask;  // DF396, one entry per bit
    std::vector<MsmSatellite> satellites;
    std::vector<MsmCell> cells;
};

// The last digit is the MSM type, since each constellation's block starts at a number ending in 1:
// 1087 gives 7.
inline unsigned msmSubtype(unsigned number) { return number % 10; }
inline bool msmGlonass(unsigned number) { return number >= 1081 && number <= 1087; }
// Skips the three unused numbers in each block of ten, so the index runs without gaps. 1074 gives
// 3; 1087 gives 7 * 1 + 6 = 13. The subtraction is unsigned, so a number below 1071 would wrap.
inline int msmIndex(unsigned number) {
    return static_cast<int>(7 * ((number - 1071) / 10) + (number - 1071) % 10);
}
// Tests the subtype only, whatever the constellation: 1077 and 1127 both match {6, 7}.
inline bool subtypeIn(unsigned number, std::initializer_list<unsigned> subtypes) {
    for (unsigned s : subtypes)
        if (msmSubtype(number) == s) return true;
    return false;
}

// A cell mask from a table of rows (one per satellite) of 0/1.
inline std::vector<std::uint8_t> cells(std::initializer_list<std::initializer_list<int>> rows) {
    // Rows are appended one after the other, so the signals run fastest: {{1, 0}, {1, 1}} becomes
    // 1, 0, 1, 1. This is the order in which writeMsm sends the bits.
    std::vector<std::uint8_t> out;
    for (const auto& row : rows)
        for (int b : row) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Writes header, masks, satellite data and signal data in wire order. Unlike the legacy messages,
// the data goes field by field: one field for all satellites or cells, then the next field.
inline Frame writeMsm(const MsmMessage& m) {
    // For 1074 the index is 3, so b = -907 - 69 = -976 and the epoch has code -982.
    const std::int32_t b = -907 - 23 * msmIndex(m.number);
    const unsigned n = m.number;
    FrameWriter w = detail::start(b, n, m.stationId);
    // The day takes 3 bits and the GLONASS epoch 27, together the 30 bits of the other epochs, so
    // the fields after it start at the same bit in every constellation.
    if (msmGlonass(n)) w.field("DAY_OF_WEEK", 3, m.dayOfWeek, b - 5);
    w.field("EPOCH_TIME", msmGlonass(n) ? 27 : 30, m.epoch, b - 6);
    w.field("MULTIPLE_MESSAGE_FLAG", 1, m.multiple, b - 7);
    w.field("IODS", 3, m.iods, b - 8);
    w.field("RESERVED1", 7, m.reserved, b - 9);
    w.field("CLOCK_STEERING_INDICATOR", 2, m.clockSteering, b - 10);
    w.field("EXTERNAL_CLOCK_INDICATOR", 2, m.externalClock, b - 11);
    w.field("SMOOTHING_INDICATOR", 1, m.smoothing, b - 12);
    w.field("SMOOTHING_INTERVAL", 3, m.interval, b - 13);
    // The 64-bit mask goes out as two fields so that each half stays a non-negative signed value.
    // Both halves share one code because they are parts of a single field.
    w.field("SATELLITE_MASK.HIGH", 32, static_cast<std::int64_t>(m.satelliteMask >> 32), b - 14);
    w.field("SATELLITE_MASK.LOW", 32, static_cast<std::int64_t>(m.satelliteMask & 0xFFFFFFFFu), b - 14);
    w.field("SIGNAL_MASK", 32, m.signalMask, b - 15);
    for (std::size_t i = 0; i < m.cellMask.size(); ++i)
        w.field("CELL_MASK[" + std::to_string(i) + "]", 1, m.cellMask[i], b - 16);
    // Writes one field for all satellites under names such as IODS-style keys with an index, and
    // gives every element the same code. The value argument picks the member from the satellite.
    auto perSatellite = [&](const char* name, unsigned width, std::int32_t code, auto value) {
        for (std::size_t i = 0; i < m.satellites.size(); ++i)
            w.field(std::string(name) + "[" + std::to_string(i) + "]", width, value(m.satellites[i]), code);
    };
    // The same for the signal data, looping over the cells given, not over the ones in the cell
    // mask.
    auto perCell = [&](const char* name, unsigned width, std::int32_t code, auto value) {
        for (std::size_t i = 0; i < m.cells.size(); ++i)
            w.field(std::string(name) + "[" + std::to_string(i) + "]", width, value(m.cells[i]), code);
    };
    if (subtypeIn(n, {4, 5, 6, 7}))
        perSatellite("SATELLITE_ROUGH_RANGE_INTEGER_MS", 8, -71,
                     [](const MsmSatellite& s) { return s.integerMs; });
    if (subtypeIn(n, {5, 7}))
        perSatellite(
            msmGlonass(n) ? "GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER" : "EXTENDED_SATELLITE_INFORMATION",
            4, msmGlonass(n) ? -75 : -73, [](const MsmSatellite& s) { return s.info; });
    // The only satellite field with no subtype condition. It stands between the information field
    // and the rate, so the two {5, 7} blocks around it cannot be merged.
    perSatellite("SATELLITE_ROUGH_RANGE_MOD_1MS", 10, -77,
                 [](const MsmSatellite& s) { return s.roughMod1ms; });
    if (subtypeIn(n, {5, 7}))
        perSatellite("SATELLITE_ROUGH_PHASERANGERATE", 14, -79,
                     [](const MsmSatellite& s) { return s.roughRate; });
    if (subtypeIn(n, {1, 3, 4, 5}))
        perCell("FINE_PSEUDORANGE", 15, -83, [](const MsmCell& c) { return c.finePseudorange; });
    if (subtypeIn(n, {2, 3, 4, 5})) {
        perCell("FINE_PHASERANGE", 22, -85, [](const MsmCell& c) { return c.finePhase; });
        perCell("PHASERANGE_LOCK_TIME_INDICATOR", 4, -87, [](const MsmCell& c) { return c.lock; });
    }
    if (subtypeIn(n, {6, 7})) {
        perCell("FINE_PSEUDORANGE_EXTENDED_RESOLUTION", 20, -89,
                [](const MsmCell& c) { return c.finePseudorangeExt; });
        perCell("FINE_PHASERANGE_EXTENDED_RESOLUTION", 24, -91,
                [](const MsmCell& c) { return c.finePhaseExt; });
        perCell("PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION", 10, -93,
                [](const MsmCell& c) { return c.lockExt; });
    }
    // Comes after the lock time and before the signal strength in both resolutions, which is why
    // the {6, 7} fields are split into two blocks.
    if (subtypeIn(n, {2, 3, 4, 5, 6, 7}))
        perCell("HALFCYCLE_AMBIGUITY_INDICATOR", 1, -95, [](const MsmCell& c) { return c.halfCycle; });
    if (subtypeIn(n, {4, 5})) perCell("CNR", 6, -97, [](const MsmCell& c) { return c.cnr; });
    if (subtypeIn(n, {6, 7}))
        perCell("CNR_EXTENDED_RESOLUTION", 10, -99, [](const MsmCell& c) { return c.cnrExt; });
    if (subtypeIn(n, {5, 7}))
        perCell("FINE_PHASERANGERATE", 15, -101, [](const MsmCell& c) { return c.fineRate; });
    return w.finish(b - 19);
}

// --- what a decoded record holds, by the writers' names ----------------------------

using FieldMap = std::map<std::string, std::int64_t>;

// A template because the observation and the MSM record are separate types that share these member
// names.
template <class R>
void frameFields(const R& r, FieldMap& f) {
    f["PREAMBLE"] = r.PREAMBLE;
    f["RESERVED"] = r.RESERVED;
    f["MESSAGE_LENGTH"] = r.MESSAGE_LENGTH;
    f["MESSAGE_NUMBER"] = r.MESSAGE_NUMBER;
    f["REFERENCE_STATION_ID"] = r.REFERENCE_STATION_ID;
    for (int i = 0; i < 3; ++i) f["CRC[" + std::to_string(i) + "]"] = r.CRC[i];
}

inline void refSigBasic(const RTCM3_RefSigBasic& s, bool glo, const std::string& e, FieldMap& f) {
    f[e + "REFSIG_BASIC.SATELLITE_ID"] = s.SATELLITE_ID;
    f[e + "REFSIG_BASIC.CODE_INDICATOR"] = s.CODE_INDICATOR;
    // Recorded for GLONASS only, as in writeLegacy; an extra key for GPS would make the two maps
    // differ.
    if (glo) f[e + "REFSIG_BASIC.FREQUENCY_NUMBER"] = s.FREQUENCY_NUMBER;
    f[e + "REFSIG_BASIC.PSEUDORANGE"] = s.PSEUDORANGE;
    f[e + "REFSIG_BASIC.PHASERANGE_MIN_PSEUDORANGE"] = s.PHASERANGE_MIN_PSEUDORANGE;
    f[e + "REFSIG_BASIC.LOCK_TIME_INDICATOR"] = s.LOCK_TIME_INDICATOR;
}
inline void refSigExtended(const RTCM3_RefSigExtended& s, const std::string& e, FieldMap& f) {
    f[e + "REFSIG_EXTENDED.MODULUS_AMBIGUITY"] = s.MODULUS_AMBIGUITY;
    f[e + "REFSIG_EXTENDED.CNR"] = s.CNR;
}
inline void deltaSigBasic(const RTCM3_DeltaSigBasic& s, const std::string& e, FieldMap& f) {
    f[e + "DELTASIG_BASIC.CODE_INDICATOR"] = s.CODE_INDICATOR;
    f[e + "DELTASIG_BASIC.PSEUDORANGE_MIN_PSEUDORANGE"] = s.PSEUDORANGE_MIN_PSEUDORANGE;
    f[e + "DELTASIG_BASIC.PHASERANGE_MIN_PSEUDORANGE"] = s.PHASERANGE_MIN_PSEUDORANGE;
    f[e + "DELTASIG_BASIC.LOCK_TIME_INDICATOR"] = s.LOCK_TIME_INDICATOR;
}

// Rebuilds the names of writeLegacy from a decoded record. A field added to one of the two needs
// the same key and condition in the other.
inline void legacyFields(const RTCM3_ObservationMessage& m, FieldMap& f) {
    frameFields(m, f);
    const unsigned n = m.MESSAGE_NUMBER;
    const bool glo = legacyGlonass(n);
    f["EPOCH_TIME"] = m.EPOCH_TIME;
    f["SYNC_FLAG"] = m.SYNC_FLAG;
    f["NR_OF_SATELLITES"] = m.NR_OF_SATELLITES;
    f["SMOOTHING_INDICATOR"] = m.SMOOTHING_INDICATOR;
    f["SMOOTHING_INTERVAL"] = m.SMOOTHING_INTERVAL;
    // The limit of 31 is the most a 5-bit count can state and bounds the array index whatever the
    // record holds.
    for (unsigned i = 0; i < m.NR_OF_SATELLITES && i < 31; ++i) {
        const std::string e = "SAT[" + std::to_string(i) + "].";
        // GPS and GLONASS share the four entry layouts, so position modulo 4 picks the array: 1010
        // has position 5 and reads L1_EXTENDED, just as 1002 does.
        switch (legacyPosition(n) % 4) {
            case 0:
                refSigBasic(m.L1_BASIC[i].REFSIG_BASIC, glo, e, f);
                break;
            case 1:
                refSigBasic(m.L1_EXTENDED[i].REFSIG_BASIC, glo, e, f);
                refSigExtended(m.L1_EXTENDED[i].REFSIG_EXTENDED, e, f);
                break;
            case 2:
                refSigBasic(m.L1_L2_BASIC[i].REFSIG_BASIC, glo, e, f);
                deltaSigBasic(m.L1_L2_BASIC[i].DELTASIG_BASIC, e, f);
                break;
            default:
                refSigBasic(m.L1_L2_EXTENDED[i].REFSIG_BASIC, glo, e, f);
                refSigExtended(m.L1_L2_EXTENDED[i].REFSIG_EXTENDED, e, f);
                deltaSigBasic(m.L1_L2_EXTENDED[i].DELTASIG_BASIC, e, f);
                f[e + "DELTASIG_EXTENDED.CNR"] = m.L1_L2_EXTENDED[i].DELTASIG_EXTENDED.CNR;
                break;
        }
    }
}

// Stops at 64 entries even if the count is larger, so a wrong count cannot lead the loop further.
// A count of zero adds no key.
template <class T>
void arrayFields(const char* name, const T* values, unsigned n, FieldMap& f) {
    for (unsigned i = 0; i < n && i < 64; ++i)
        f[std::string(name) + "[" + std::to_string(i) + "]"] = values[i];
}

// Uses the same subtype conditions as writeMsm. The order of the blocks may differ from the wire,
// since the map sorts by name.
inline void msmFields(const RTCM3_MsmMessage& m, FieldMap& f) {
    frameFields(m, f);
    const unsigned n = m.MESSAGE_NUMBER;
    if (msmGlonass(n)) f["DAY_OF_WEEK"] = m.DAY_OF_WEEK;
    f["EPOCH_TIME"] = m.EPOCH_TIME;
    f["MULTIPLE_MESSAGE_FLAG"] = m.MULTIPLE_MESSAGE_FLAG;
    f["IODS"] = m.IODS;
    f["RESERVED1"] = m.RESERVED1;
    f["CLOCK_STEERING_INDICATOR"] = m.CLOCK_STEERING_INDICATOR;
    f["EXTERNAL_CLOCK_INDICATOR"] = m.EXTERNAL_CLOCK_INDICATOR;
    f["SMOOTHING_INDICATOR"] = m.SMOOTHING_INDICATOR;
    f["SMOOTHING_INTERVAL"] = m.SMOOTHING_INTERVAL;
    // Split as in writeMsm, so that the two halves compare under the same keys.
    f["SATELLITE_MASK.HIGH"] = static_cast<std::int64_t>(m.SATELLITE_MASK >> 32);
    f["SATELLITE_MASK.LOW"] = static_cast<std::int64_t>(m.SATELLITE_MASK & 0xFFFFFFFFu);
    f["SIGNAL_MASK"] = m.SIGNAL_MASK;
    arrayFields("CELL_MASK", m.CELL_MASK, m.NR_OF_CELL_MASK_BITS, f);
    const RTCM3_MsmSatelliteData& s = m.MSM_SATELLITE_DATA;
    const RTCM3_MsmSignalData& c = m.MSM_SIGNAL_DATA;
    // The element counts come from the decoded record, not from counting mask bits here.
    const unsigned ns = m.NR_OF_SATELLITES;
    const unsigned nc = m.NR_OF_CELLS;
    if (subtypeIn(n, {4, 5, 6, 7}))
        arrayFields("SATELLITE_ROUGH_RANGE_INTEGER_MS", s.SATELLITE_ROUGH_RANGE_INTEGER_MS, ns, f);
    if (subtypeIn(n, {5, 7})) {
        if (msmGlonass(n))
            arrayFields("GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER",
                        s.GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER, ns, f);
        else
            arrayFields("EXTENDED_SATELLITE_INFORMATION", s.EXTENDED_SATELLITE_INFORMATION, ns, f);
        arrayFields("SATELLITE_ROUGH_PHASERANGERATE", s.SATELLITE_ROUGH_PHASERANGERATE, ns, f);
    }
    arrayFields("SATELLITE_ROUGH_RANGE_MOD_1MS", s.SATELLITE_ROUGH_RANGE_MOD_1MS, ns, f);
    if (subtypeIn(n, {1, 3, 4, 5})) arrayFields("FINE_PSEUDORANGE", c.FINE_PSEUDORANGE, nc, f);
    if (subtypeIn(n, {2, 3, 4, 5})) {
        arrayFields("FINE_PHASERANGE", c.FINE_PHASERANGE, nc, f);
        arrayFields("PHASERANGE_LOCK_TIME_INDICATOR", c.PHASERANGE_LOCK_TIME_INDICATOR, nc, f);
    }
    if (subtypeIn(n, {6, 7})) {
        arrayFields("FINE_PSEUDORANGE_EXTENDED_RESOLUTION", c.FINE_PSEUDORANGE_EXTENDED_RESOLUTION, nc, f);
        arrayFields("FINE_PHASERANGE_EXTENDED_RESOLUTION", c.FINE_PHASERANGE_EXTENDED_RESOLUTION, nc, f);
        arrayFields("PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION",
                    c.PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION, nc, f);
        arrayFields("CNR_EXTENDED_RESOLUTION", c.CNR_EXTENDED_RESOLUTION, nc, f);
    }
    if (subtypeIn(n, {2, 3, 4, 5, 6, 7}))
        arrayFields("HALFCYCLE_AMBIGUITY_INDICATOR", c.HALFCYCLE_AMBIGUITY_INDICATOR, nc, f);
    if (subtypeIn(n, {4, 5})) arrayFields("CNR", c.CNR, nc, f);
    if (subtypeIn(n, {5, 7})) arrayFields("FINE_PHASERANGERATE", c.FINE_PHASERANGERATE, nc, f);
}

// The fields of an observation or MSM record (kinds 55-104); false for
// another kind.
inline bool observationFields(const RTCM3_Record& r, FieldMap& f) {
    // Kinds 97 to 104 are the eight legacy messages and 55 to 96 the 6 x 7 MSM types. The kind
    // decides which member of the record is read; the message number then decides the fields. The
    // map is not cleared first, so a reused one keeps old keys that the new record does not
    // overwrite.
    if (r.header.kind >= 97 && r.header.kind <= 104) {
        legacyFields(r.observation, f);
        return true;
    }
    if (r.header.kind >= 55 && r.header.kind <= 96) {
        msmFields(r.msm, f);
        return true;
    }
    return false;
}

}  // namespace rtcm3test
