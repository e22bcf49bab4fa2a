// GPS CNAV codec: every message type packed by a writer whose bit positions
// are typed from IS-GPS-200 section 30 (figures 30-1 to 30-14), decoded back
// to the chosen raw values, cut at every length, and the names of the codes.
#include "engine/navdecode/gps_cnav_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/navdecode/gps_frame_writers.h"

namespace {

using Accessor = std::function<std::int64_t(const GPSDecodedMessage&)>;

// One field as IS-GPS-200 places it, the name of the code that reports it
// cut off, a chosen raw value and where the decoded record holds it.
struct WireField {
    // Full name expected from GPS_getErrorName when the buffer ends before this field's last bit.
    // Repeated fields share one name: the 29 DATAA bytes of type 0 differ only in their bit
    // position.
    std::string error;
    int first;  // IS-GPS-200 bit number, 1 = first transmitted
    int width;
    bool isSigned;
    // Returns the member widened to 64 bits, so signed and unsigned members of different sizes
    // compare with value in one type.
    Accessor decoded;
    // For a signed field this is the sign-extended number, the same form in which the accessor
    // returns the decoded member.
    std::int64_t value = 0;
};

// Describes one message for both directions: pack writes the fields from it and the tests check
// the decoder against it. The fields must stay in ascending bit order, because the cut test takes
// the first one that does not fit as the one the decoder reports.
struct WireMessage {
    int type;
    // Value expected in header.kind after decoding; it is a separate numbering and not the message
    // type.
    std::uint32_t kind;
    // Also the expected return value of GPS_decode and the expected header.consumedBits.
    int bits;  // message length
    // The first five entries are the common header put there by the Builder constructor; the
    // message's own fields follow.
    std::vector<WireField> fields;
};

// Builds the overflow name of one field: code("MESSAGE_TYPE_10", "TOW") gives
// GPS_ERR_MESSAGE_TYPE_10_TOW_EXT_BUFFER_OVERFLOW. Fields of a nested record pass that record's
// name as the structure.
std::string code(const std::string& structure, const std::string& field) {
    return "GPS_ERR_" + structure + "_" + field + "_EXT_BUFFER_OVERFLOW";
}

// A deterministic raw value of the field's width that sets the sign bit of
// about half of the signed fields.
std::int64_t chosenValue(int first, int width, bool isSigned) {
    // Hashes position and width, so neighbouring fields get unrelated values and a decoder that
    // reads at a shifted place is likely to show it. The unsigned products wrap modulo 2^64, which
    // C++ defines, so each run gives the same values.
    std::uint64_t h =
        static_cast<std::uint64_t>(first) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(width);
    // Folds the high bits into the low ones, since only the lowest width bits are kept below.
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    // A shift by 64 would be undefined, so a 64-bit field takes the hash unmasked.
    const std::uint64_t raw = width == 64 ? h : h & ((std::uint64_t{1} << width) - 1);
    // Sign extension: with the top bit of the field set, all higher bits are set too. For width 5
    // and raw 22 (binary 10110) the result is 22 - 32 = -10.
    if (isSigned && ((raw >> (width - 1)) & 1u) != 0)
        return static_cast<std::int64_t>(raw | ~((std::uint64_t{1} << width) - 1));
    return static_cast<std::int64_t>(raw);
}

// Collects the fields of one message in transmission order. The constructor adds the header, the
// caller then adds the body from bit 39 on and the CRC last, and done() hands out the result.
// Nothing sorts the fields or checks for gaps, so the order of the calls is the order the cut test
// relies on.
class Builder {
public:
    // The default length of 300 bits suits all types built here except type 0, which passes 298.
    Builder(int type, std::uint32_t kind, int bits = 300) : m_{type, kind, bits, {}} {
        // Must be set before the first add, which takes the structure part of the error name from
        // it.
        word_ = "MESSAGE_TYPE_" + std::to_string(type);
        // Common header (30.3.3): preamble, PRN, type, TOW count, alert.
        add("PREAMBLE", 1, 8, false,
            [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.PREAMBLE}; });
        // The header accessors read through type30 whatever the type under test, so the tests also
        // require these members to lie at the same place in each message record.
        add("PRN", 9, 6, false, [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.PRN}; });
        add("ID", 15, 6, false, [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.ID}; });
        add("TOW", 21, 17, false, [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.TOW}; });
        add("ALERT", 38, 1, false, [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.ALERT}; });
        // Replaces two hashed values: fields[0] is PREAMBLE and fields[2] is ID, by the order of
        // the add calls above. The ID has to carry the real type, or the decoder would pick
        // another layout. Moving or inserting a header field means changing these indexes.
        m_.fields[0].value = 0x8B;
        m_.fields[2].value = type;
    }
    // Adds a field that belongs to the message itself, so its error name carries the message type.
    Builder& add(const std::string& name, int first, int width, bool isSigned, Accessor a) {
        return addTo(word_, name, first, width, isSigned, std::move(a));
    }
    // Adds a field under an explicit structure name. Nested records need this, because the codec
    // reports a cut inside them with the record's own code and not with one of the enclosing
    // message.
    Builder& addTo(const std::string& structure, const std::string& name, int first, int width, bool isSigned,
                   Accessor a) {
        // The raw value is derived here from position and width alone, so two messages with the
        // same field at the same place get the same value there.
        m_.fields.push_back({code(structure, name), first, width, isSigned, std::move(a),
                             chosenValue(first, width, isSigned)});
        return *this;
    }
    // Clock block of types 30-37 (30.3.3.2, bits 39-127).
    Builder& clock() {
        // The eight clock fields run without a gap from bit 39 to bit 127 (118 + 10 - 1), so the
        // body of these types starts at bit 128. Call it straight after construction to keep the
        // bit order. Like the header, the block is read through type30 for types 30-37, which
        // requires a common member layout.
        add("DATA_PREDICT_TOW", 39, 11, false,
            [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.DATA_PREDICT_TOW}; });
        // Signed 5-bit index with the range -16 to 15; the two indexes after it are unsigned.
        add("NED_ACCURACY_INDEX", 50, 5, true,
            [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.NED_ACCURACY_INDEX}; });
        add("NED_ACCURACY_CHANGE_INDEX", 55, 3, false,
            [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.NED_ACCURACY_CHANGE_INDEX}; });
        add("NED_ACCURACY_CHANGE_RATE_INDEX", 58, 3, false,
            [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.NED_ACCURACY_CHANGE_RATE_INDEX}; });
        add("CLOCK_REFERENCE_TIME", 61, 11, false,
            [](const GPSDecodedMessage& d) { return std::int64_t{d.type30.CLOCK_REFERENCE_TIME}; });
        add("CLOCK_BIAS_CORRECTION_COEFFICIENT", 72, 26, true, [](const GPSDecodedMessage& d) {
            return std::int64_t{d.type30.CLOCK_BIAS_CORRECTION_COEFFICIENT};
        });
        add("CLOCK_DRIFT_CORRECTION_COEFFICIENT", 98, 20, true, [](const GPSDecodedMessage& d) {
            return std::int64_t{d.type30.CLOCK_DRIFT_CORRECTION_COEFFICIENT};
        });
        return add("CLOCK_DRIFT_RATE_CORRECTION_COEFFICIENT", 118, 10, true, [](const GPSDecodedMessage& d) {
            return std::int64_t{d.type30.CLOCK_DRIFT_RATE_CORRECTION_COEFFICIENT};
        });
    }
    // CRC (24 bits, IS-GPS-200 30.3.5) at bits 277-300.
    Builder& crc(Accessor a, int first = 277) { return add("CRC", first, 24, false, std::move(a)); }
    // Returns a copy, so the finished message does not depend on the builder, which is a local of
    // each block in allMessages.
    WireMessage done() const { return m_; }

private:
    WireMessage m_;
    // Structure part of the message's own error names, for example MESSAGE_TYPE_30.
    std::string word_;
};

// Makes an accessor for one member of one message record. The cast widens by value, so a negative
// member stays negative in 64 bits.
#define GET(type, expr) [](const GPSDecodedMessage& d) { return static_cast<std::int64_t>(d.type.expr); }
// The same for an array element. The index k is captured by value because the accessor is called
// long after the loop that made it has ended; a reference would dangle.
#define GET_K(type, expr) [k](const GPSDecodedMessage& d) { return static_cast<std::int64_t>(d.type.expr); }

// Reduced almanac packet (30.3.3.4.3), 31 bits from `first`.
template <class Get>
void reducedAlmanac(Builder& b, int first, Get get) {
    // The seven fields add up to 6 + 8 + 7 + 7 + 1 + 1 + 1 = 31 bits. Their error names carry no
    // packet index, so a cut in the first packet and one in the last expect the same name.
    const std::string s = "REDUCED_ALMANAC";
    // The getter is copied into each accessor, since the accessors live on in the message after
    // this function returns.
    b.addTo(s, "PRN", first, 6, false,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).PRN}; });
    b.addTo(s, "SEMI_MAJOR_CORRECTION", first + 6, 8, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).SEMI_MAJOR_CORRECTION}; });
    b.addTo(s, "RIGHT_ASCENSION_ANGLE", first + 14, 7, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).RIGHT_ASCENSION_ANGLE}; });
    b.addTo(s, "ARGUMENT_OF_LATITUDE", first + 21, 7, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).ARGUMENT_OF_LATITUDE}; });
    b.addTo(s, "L1_HEALTH", first + 28, 1, false,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).L1_HEALTH}; });
    b.addTo(s, "L2_HEALTH", first + 29, 1, false,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).L2_HEALTH}; });
    b.addTo(s, "L5_HEALTH", first + 30, 1, false,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).L5_HEALTH}; });
}

// Clock differential correction (30.3.3.7.2), 34 bits from `first`.
template <class Get>
void clockCorrection(Builder& b, int first, Get get) {
    // The widths add up to 8 + 13 + 8 + 5 = 34 bits. Types 13 and 34 share this layout and differ
    // only in the start bit and in the getter that finds the record.
    const std::string s = "CLOCK_DIFFERENTIAL_CORRECTION";
    // PRN takes 8 bits in the differential corrections, against 6 in the header and the reduced
    // almanac.
    b.addTo(s, "PRN", first, 8, false,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).PRN}; });
    b.addTo(s, "SV_CLOCK_BIAS_CORRECTION", first + 8, 13, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).SV_CLOCK_BIAS_CORRECTION}; });
    b.addTo(s, "SV_CLOCK_DRIFT_CORRECTION", first + 21, 8, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).SV_CLOCK_DRIFT_CORRECTION}; });
    b.addTo(s, "UDRA", first + 29, 5, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).UDRA}; });
}

// Ephemeris differential correction (30.3.3.7.3), 92 bits from `first`.
template <class Get>
void ephemerisCorrection(Builder& b, int first, Get get) {
    // The widths add up to 8 + 14 + 14 + 15 + 12 + 12 + 12 + 5 = 92 bits; types 14 and 34 use it.
    const std::string s = "EPHEMERIS_DIFFERENTIAL_CORRECTION";
    b.addTo(s, "PRN", first, 8, false,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).PRN}; });
    b.addTo(s, "ALPHA_CORRECTION", first + 8, 14, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).ALPHA_CORRECTION}; });
    b.addTo(s, "BETA_CORRECTION", first + 22, 14, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).BETA_CORRECTION}; });
    // One bit wider than the alpha and beta corrections, which moves the next field to offset 51
    // instead of 50.
    b.addTo(s, "GAMMA_CORRECTION", first + 36, 15, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).GAMMA_CORRECTION}; });
    b.addTo(s, "INCLINATION_ANGLE_CORRECTION", first + 51, 12, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).INCLINATION_ANGLE_CORRECTION}; });
    b.addTo(s, "RIGHT_ASCENSION_ANGLE_CORRECTION", first + 63, 12, true, [get](const GPSDecodedMessage& d) {
        return std::int64_t{get(d).RIGHT_ASCENSION_ANGLE_CORRECTION};
    });
    b.addTo(s, "SEMI_MAJOR_CORRECTION", first + 75, 12, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).SEMI_MAJOR_CORRECTION}; });
    b.addTo(s, "UDRA_CHANGE_RATE", first + 87, 5, true,
            [get](const GPSDecodedMessage& d) { return std::int64_t{get(d).UDRA_CHANGE_RATE}; });
}

// Every message type with its fields at their IS-GPS-200 places.
std::vector<WireMessage> allMessages() {
    // The order of the blocks matters: two tests below pick type 12 as element 3 and type 13 as
    // element 4. Append new messages at the end, or adjust those indexes. In each block the fields
    // must cover bit 39 up to the CRC without a gap.
    std::vector<WireMessage> out;
    {
        // Type 0 (default message) in the codec's own reading: 29 data bytes,
        // 4 bits of filler and the CRC right after them (298 bits).
        Builder b(0, GPS_MESSAGE_TYPE_0, 298);
        // The last byte (k = 28) starts at 39 + 224 = 263 and ends at bit 270, right before DATAB.
        for (int k = 0; k < 29; ++k) b.add("DATAA", 39 + 8 * k, 8, false, GET_K(type0, DATAA[k]));
        // DATAB ends at bit 274, so the CRC covers bits 275-298 instead of the usual 277-300.
        b.add("DATAB", 271, 4, false, GET(type0, DATAB)).crc(GET(type0, CRC), 275);
        out.push_back(b.done());
    }
    {
        Builder b(10, GPS_MESSAGE_TYPE_10);
        b.add("WN", 39, 13, false, GET(type10, WN)).add("L1_HEALTH", 52, 1, false, GET(type10, L1_HEALTH));
        b.add("L2_HEALTH", 53, 1, false, GET(type10, L2_HEALTH))
            .add("L5_HEALTH", 54, 1, false, GET(type10, L5_HEALTH));
        b.add("DATA_PREDICT_TOW", 55, 11, false, GET(type10, DATA_PREDICT_TOW));
        b.add("ED_ACCURACY_INDEX", 66, 5, true, GET(type10, ED_ACCURACY_INDEX));
        b.add("REFERENCE_TOW", 71, 11, false, GET(type10, REFERENCE_TOW));
        b.add("SEMI_MAJOR_AXIS_DELTA", 82, 26, true, GET(type10, SEMI_MAJOR_AXIS_DELTA));
        b.add("SEMI_MAJOR_AXIS_CHANGE_RATE", 108, 25, true, GET(type10, SEMI_MAJOR_AXIS_CHANGE_RATE));
        b.add("MEAN_MOTION_DELTA", 133, 17, true, GET(type10, MEAN_MOTION_DELTA));
        b.add("MEAN_MOTION_RATE_DELTA", 150, 23, true, GET(type10, MEAN_MOTION_RATE_DELTA));
        // This field and the two after it are 33 bits wide, one more than a 32-bit integer holds,
        // so the record member must be wider to return the written value.
        b.add("MEAN_ANOMALY", 173, 33, true, GET(type10, MEAN_ANOMALY));
        // Unsigned, unlike its two 33-bit neighbours: a set top bit must not turn the decoded
        // value negative.
        b.add("ECCENTRICITY", 206, 33, false, GET(type10, ECCENTRICITY));
        b.add("ARGUMENT_OF_PERIGEE", 239, 33, true, GET(type10, ARGUMENT_OF_PERIGEE));
        b.add("INTEGRITY_STATUS_FLAG", 272, 1, false, GET(type10, INTEGRITY_STATUS_FLAG));
        b.add("L2C_PHASING", 273, 1, false, GET(type10, L2C_PHASING))
            .add("RESERVED", 274, 3, false, GET(type10, RESERVED));
        out.push_back(b.crc(GET(type10, CRC)).done());
    }
    {
        Builder b(11, GPS_MESSAGE_TYPE_11);
        b.add("REFERENCE_TOW", 39, 11, false, GET(type11, REFERENCE_TOW));
        b.add("REFERENCE_RIGHT_ASCENSION_ANGLE", 50, 33, true, GET(type11, REFERENCE_RIGHT_ASCENSION_ANGLE));
        b.add("INCLINATION_ANGLE", 83, 33, true, GET(type11, INCLINATION_ANGLE));
        b.add("RIGHT_ASCENSION_RATE_DELTA", 116, 17, true, GET(type11, RIGHT_ASCENSION_RATE_DELTA));
        b.add("INCLINATION_ANGLE_RATE", 133, 15, true, GET(type11, INCLINATION_ANGLE_RATE));
        b.add("AMPLITUDE_IS", 148, 16, true, GET(type11, AMPLITUDE_IS));
        b.add("AMPLITUDE_IC", 164, 16, true, GET(type11, AMPLITUDE_IC));
        b.add("AMPLITUDE_RS", 180, 24, true, GET(type11, AMPLITUDE_RS));
        b.add("AMPLITUDE_RC", 204, 24, true, GET(type11, AMPLITUDE_RC));
        b.add("AMPLITUDE_US", 228, 21, true, GET(type11, AMPLITUDE_US));
        b.add("AMPLITUDE_UC", 249, 21, true, GET(type11, AMPLITUDE_UC));
        // Reserved bits are given hashed values as well, so the test proves that the decoder
        // stores them as sent.
        b.add("RESERVED", 270, 7, false, GET(type11, RESERVED));
        out.push_back(b.crc(GET(type11, CRC)).done());
    }
    {
        Builder b(12, GPS_MESSAGE_TYPE_12);
        // Week number and time of week end at bit 59, so the first packet starts at bit 60.
        b.add("ALMANAC_WN", 39, 13, false, GET(type12, ALMANAC_WN))
            .add("ALMANAC_TOW", 52, 8, false, GET(type12, ALMANAC_TOW));
        // Seven packets of 31 bits end at bit 60 + 217 - 1 = 276, so this type has no reserved
        // bits before the CRC.
        for (int k = 0; k < 7; ++k)
            reducedAlmanac(b, 60 + 31 * k, [k](const GPSDecodedMessage& d) -> const GPSReducedAlmanac& {
                // The explicit reference return type makes the getter hand out the packet inside
                // the decoded message; a deduced type would copy the packet on each access.
                return d.type12.ALMANACS[k];
            });
        out.push_back(b.crc(GET(type12, CRC)).done());
    }
    {
        Builder b(13, GPS_MESSAGE_TYPE_13);
        b.add("DC_PREDICT_TOW", 39, 11, false, GET(type13, DC_PREDICT_TOW))
            .add("DC_TOW", 50, 11, false, GET(type13, DC_TOW));
        // Each slot takes 35 bits, one type bit and a 34-bit correction. For k = 2 the type bit is
        // 131 and the correction starts at 132. The six slots end at bit 270.
        for (int k = 0; k < 6; ++k) {
            // The type bit belongs to the wrapper record and the fields after it to the inner one,
            // so one slot has error names of two structures.
            b.addTo("TYPED_CLOCK_DIFFERENTIAL_CORRECTION", "TYPE", 61 + 35 * k, 1, false,
                    GET_K(type13, CDC[k].TYPE));
            clockCorrection(b, 62 + 35 * k,
                            [k](const GPSDecodedMessage& d) -> const GPSClockDifferentialCorrection& {
                                return d.type13.CDC[k].DC;
                            });
        }
        b.add("RESERVED", 271, 6, false, GET(type13, RESERVED));
        out.push_back(b.crc(GET(type13, CRC)).done());
    }
    {
        Builder b(14, GPS_MESSAGE_TYPE_14);
        b.add("DC_PREDICT_TOW", 39, 11, false, GET(type14, DC_PREDICT_TOW))
            .add("DC_TOW", 50, 11, false, GET(type14, DC_TOW));
        // Each slot takes 93 bits, a type bit and a 92-bit correction, so the second starts at bit
        // 154 and the reserved bits at 61 + 186 = 247.
        for (int k = 0; k < 2; ++k) {
            b.addTo("TYPED_EPHEMERIS_DIFFERENTIAL_CORRECTION", "TYPE", 61 + 93 * k, 1, false,
                    GET_K(type14, EDC[k].TYPE));
            ephemerisCorrection(b, 62 + 93 * k,
                                [k](const GPSDecodedMessage& d) -> const GPSEphemerisDifferentialCorrection& {
                                    return d.type14.EDC[k].DC;
                                });
        }
        b.add("RESERVED", 247, 30, false, GET(type14, RESERVED));
        out.push_back(b.crc(GET(type14, CRC)).done());
    }
    {
        Builder b(15, GPS_MESSAGE_TYPE_15);
        // The characters are marked signed because TEXT is an array of plain char. The expected
        // negative values assume a platform where char is signed.
        for (int k = 0; k < 29; ++k) b.add("TEXT", 39 + 8 * k, 8, true, GET_K(type15, TEXT[k]));
        b.add("TEXT_PAGE", 271, 4, false, GET(type15, TEXT_PAGE))
            .add("RESERVED", 275, 2, false, GET(type15, RESERVED));
        out.push_back(b.crc(GET(type15, CRC)).done());
    }
    {
        Builder b(30, GPS_MESSAGE_TYPE_30);
        b.clock();
        // Five signed 13-bit delays fill bits 128-192.
        b.add("TGD", 128, 13, true, GET(type30, TGD)).add("ISC_L1CA", 141, 13, true, GET(type30, ISC_L1CA));
        b.add("ISC_L2C", 154, 13, true, GET(type30, ISC_L2C))
            .add("ISC_L5I5", 167, 13, true, GET(type30, ISC_L5I5));
        b.add("ISC_L5Q5", 180, 13, true, GET(type30, ISC_L5Q5));
        // Eight signed 8-bit coefficients follow, alpha before beta, up to bit 256.
        b.add("ALPHA0", 193, 8, true, GET(type30, ALPHA0)).add("ALPHA1", 201, 8, true, GET(type30, ALPHA1));
        b.add("ALPHA2", 209, 8, true, GET(type30, ALPHA2)).add("ALPHA3", 217, 8, true, GET(type30, ALPHA3));
        b.add("BETA0", 225, 8, true, GET(type30, BETA0)).add("BETA1", 233, 8, true, GET(type30, BETA1));
        b.add("BETA2", 241, 8, true, GET(type30, BETA2)).add("BETA3", 249, 8, true, GET(type30, BETA3));
        // Only 8 bits of week number here, against 13 in the other week fields of these messages.
        b.add("DATA_PREDICT_WN", 257, 8, false, GET(type30, DATA_PREDICT_WN))
            .add("RESERVED", 265, 12, false, GET(type30, RESERVED));
        out.push_back(b.crc(GET(type30, CRC)).done());
    }
    {
        Builder b(31, GPS_MESSAGE_TYPE_31);
        b.clock();
        b.add("ALMANAC_WN", 128, 13, false, GET(type31, ALMANAC_WN));
        b.add("ALMANAC_REFERENCE_TIME", 141, 8, false, GET(type31, ALMANAC_REFERENCE_TIME));
        // Four packets from bit 149 end at bit 272, which leaves four reserved bits before the
        // CRC.
        for (int k = 0; k < 4; ++k)
            reducedAlmanac(b, 149 + 31 * k, [k](const GPSDecodedMessage& d) -> const GPSReducedAlmanac& {
                return d.type31.ALMANACS[k];
            });
        b.add("RESERVED", 273, 4, false, GET(type31, RESERVED));
        out.push_back(b.crc(GET(type31, CRC)).done());
    }
    {
        Builder b(32, GPS_MESSAGE_TYPE_32);
        b.clock();
        b.add("EOP_DATA_REFERENCE_TIME", 128, 16, false, GET(type32, EOP_DATA_REFERENCE_TIME));
        b.add("POLAR_MOTION_X", 144, 21, true, GET(type32, POLAR_MOTION_X));
        b.add("POLAR_MOTION_X_DRIFT", 165, 15, true, GET(type32, POLAR_MOTION_X_DRIFT));
        b.add("POLAR_MOTION_Y", 180, 21, true, GET(type32, POLAR_MOTION_Y));
        b.add("POLAR_MOTION_Y_DRIFT", 201, 15, true, GET(type32, POLAR_MOTION_Y_DRIFT));
        // The 31-bit UT1 difference is followed by its 19-bit rate, and the 11 reserved bits then
        // reach bit 276.
        b.add("UT1_DELTA", 216, 31, true, GET(type32, UT1_DELTA))
            .add("UT1_DELTA_RATE", 247, 19, true, GET(type32, UT1_DELTA_RATE));
        b.add("RESERVED", 266, 11, false, GET(type32, RESERVED));
        out.push_back(b.crc(GET(type32, CRC)).done());
    }
    {
        Builder b(33, GPS_MESSAGE_TYPE_33);
        b.clock();
        b.add("GPS_UTC_BIAS", 128, 16, true, GET(type33, GPS_UTC_BIAS))
            .add("GPS_UTC_DRIFT", 144, 13, true, GET(type33, GPS_UTC_DRIFT));
        b.add("GPS_UTC_DRIFT_RATE_CORRECTION", 157, 7, true, GET(type33, GPS_UTC_DRIFT_RATE_CORRECTION));
        // Both leap second counts are signed 8-bit numbers, while the week and day fields between
        // them are unsigned.
        b.add("PAST_LEAP_SECOND_COUNT", 164, 8, true, GET(type33, PAST_LEAP_SECOND_COUNT));
        b.add("TIME_DATA_TOW", 172, 16, false, GET(type33, TIME_DATA_TOW))
            .add("TIME_DATA_WN", 188, 13, false, GET(type33, TIME_DATA_WN));
        b.add("LEAP_SECOND_WN", 201, 13, false, GET(type33, LEAP_SECOND_WN));
        b.add("LEAP_SECOND_DAY_NUMBER", 214, 4, false, GET(type33, LEAP_SECOND_DAY_NUMBER));
        b.add("FUTURE_LEAP_SECOND_COUNT", 218, 8, true, GET(type33, FUTURE_LEAP_SECOND_COUNT));
        // The 51 reserved bits, read as 32 + 19 bits.
        b.add("RESERVED1", 226, 32, false, GET(type33, RESERVED1))
            .add("RESERVED2", 258, 19, false, GET(type33, RESERVED2));
        out.push_back(b.crc(GET(type33, CRC)).done());
    }
    {
        Builder b(34, GPS_MESSAGE_TYPE_34);
        b.clock();
        b.add("DC_PREDICT_TOW", 128, 11, false, GET(type34, DC_PREDICT_TOW))
            .add("DC_TOW", 139, 11, false, GET(type34, DC_TOW));
        // A single type bit serves both corrections of this message. They are therefore stored
        // without the typed wrapper of types 13 and 14, and the bit's error name belongs to the
        // message.
        b.add("DC_DATA_TYPE", 150, 1, false, GET(type34, DC_DATA_TYPE));
        clockCorrection(b, 151, [](const GPSDecodedMessage& d) -> const GPSClockDifferentialCorrection& {
            return d.type34.CDC;
        });
        // The clock correction ends at bit 184 (151 + 34 - 1) and this one at bit 276, so no
        // reserved bits remain.
        ephemerisCorrection(b, 185,
                            [](const GPSDecodedMessage& d) -> const GPSEphemerisDifferentialCorrection& {
                                return d.type34.EDC;
                            });
        out.push_back(b.crc(GET(type34, CRC)).done());
    }
    {
        Builder b(35, GPS_MESSAGE_TYPE_35);
        b.clock();
        // The reference time ends at bit 143 and the week number at 156; the 3-bit GNSS_ID then
        // says which system the bias and drift fields refer to.
        b.add("TIME_DATA_REFERENCE_TOW", 128, 16, false, GET(type35, TIME_DATA_REFERENCE_TOW));
        b.add("TIME_DATA_REFERENCE_WN", 144, 13, false, GET(type35, TIME_DATA_REFERENCE_WN));
        b.add("GNSS_ID", 157, 3, false, GET(type35, GNSS_ID))
            .add("GPS_GNSS_BIAS", 160, 16, true, GET(type35, GPS_GNSS_BIAS));
        b.add("GPS_GNSS_DRIFT", 176, 13, true, GET(type35, GPS_GNSS_DRIFT));
        b.add("GPS_GNSS_DRIFT_RATE_CORRECTION", 189, 7, true, GET(type35, GPS_GNSS_DRIFT_RATE_CORRECTION));
        // The 81 reserved bits, read as ten bytes and one bit.
        for (int k = 0; k < 10; ++k) b.add("RESERVED1", 196 + 8 * k, 8, false, GET_K(type35, RESERVED1[k]));
        b.add("RESERVED2", 276, 1, false, GET(type35, RESERVED2));
        out.push_back(b.crc(GET(type35, CRC)).done());
    }
    {
        Builder b(36, GPS_MESSAGE_TYPE_36);
        b.clock();
        // The clock block leaves room for 18 characters, bits 128-271, against 29 in type 15.
        for (int k = 0; k < 18; ++k) b.add("TEXT", 128 + 8 * k, 8, true, GET_K(type36, TEXT[k]));
        b.add("TEXT_PAGE", 272, 4, false, GET(type36, TEXT_PAGE))
            .add("RESERVED", 276, 1, false, GET(type36, RESERVED));
        out.push_back(b.crc(GET(type36, CRC)).done());
    }
    {
        Builder b(37, GPS_MESSAGE_TYPE_37);
        b.clock();
        b.add("ALMANAC_WN", 128, 13, false, GET(type37, ALMANAC_WN));
        b.add("ALMANAC_REFERENCE_TIME", 141, 8, false, GET(type37, ALMANAC_REFERENCE_TIME));
        b.add("ALMANAC_PRN", 149, 6, false, GET(type37, ALMANAC_PRN))
            .add("L1_HEALTH", 155, 1, false, GET(type37, L1_HEALTH));
        b.add("L2_HEALTH", 156, 1, false, GET(type37, L2_HEALTH))
            .add("L5_HEALTH", 157, 1, false, GET(type37, L5_HEALTH));
        // Eccentricity and the square root of the semi-major axis are unsigned; the other orbit
        // and clock fields after bit 157 are signed.
        b.add("ECCENTRICITY", 158, 11, false, GET(type37, ECCENTRICITY));
        b.add("INCLINATION_CORRECTION", 169, 11, true, GET(type37, INCLINATION_CORRECTION));
        b.add("RIGHT_ASCENSION_RATE", 180, 11, true, GET(type37, RIGHT_ASCENSION_RATE));
        b.add("SQRT_SEMI_MAJOR_AXIS", 191, 17, false, GET(type37, SQRT_SEMI_MAJOR_AXIS));
        b.add("REFERENCE_RIGHT_ASCENSION_ANGLE", 208, 16, true, GET(type37, REFERENCE_RIGHT_ASCENSION_ANGLE));
        b.add("ARGUMENT_OF_PERIGEE", 224, 16, true, GET(type37, ARGUMENT_OF_PERIGEE));
        b.add("MEAN_ANOMALY", 240, 16, true, GET(type37, MEAN_ANOMALY));
        b.add("CLOCK_BIAS_CORRECTION", 256, 11, true, GET(type37, CLOCK_BIAS_CORRECTION));
        b.add("CLOCK_BIAS_DRIFT", 267, 10, true, GET(type37, CLOCK_BIAS_DRIFT));
        out.push_back(b.crc(GET(type37, CRC)).done());
    }
    return out;
}

// The message in a zero-filled buffer of `size` bytes.
std::vector<std::uint8_t> pack(const WireMessage& m, std::size_t size) {
    // Writes into at least 72 bytes and cuts afterwards, so the full message is always laid out in
    // room enough, however small the requested size.
    std::vector<std::uint8_t> bytes(size < 72 ? 72 : size, 0);
    for (const WireField& f : m.fields) navtest::putCnavBits(bytes.data(), f.first, f.width, f.value);
    bytes.resize(size);
    return bytes;
}

// Round trip of each type: the written raw values must come back, with the length, kind and parent
// pointer of the top-level header.
TEST(GpsCnavCodec, EveryTypeDecodesToTheWrittenFields) {
    for (const WireMessage& m : allMessages()) {
        // 38 bytes (304 bits) is the smallest buffer that holds 298 or 300 bits, as 37 bytes give
        // only 296. The 72-byte case shows that surplus bytes change neither the result nor
        // consumedBits.
        for (std::size_t size : {std::size_t{38}, std::size_t{72}}) {
            const auto bytes = pack(m, size);
            GPSDecodedMessage out;
            // A non-zero fill makes a member the decoder leaves unwritten stand out, where a
            // zeroed record could hide it.
            std::memset(&out, 0xA5, sizeof out);
            // The fields mean nothing after a failed decode, so a mismatch here ends the whole
            // test, including the types still to come.
            ASSERT_EQ(GPS_decode(nullptr, bytes.data(), static_cast<std::uint16_t>(size), &out), m.bits)
                << "type " << m.type;
            EXPECT_EQ(out.header.kind, m.kind) << "type " << m.type;
            EXPECT_EQ(out.header.consumedBits, static_cast<std::uint32_t>(m.bits)) << "type " << m.type;
            // The message is the outermost record, so it has no parent.
            EXPECT_EQ(out.header.kelcg_father, nullptr);
            for (const WireField& f : m.fields)
                EXPECT_EQ(f.decoded(out), f.value)
                    << "type " << m.type << " " << f.error << " at bit " << f.first;
        }
    }
}

// Declares each message shorter byte by byte and expects the name of the first field whose last
// bit lies outside. The expectation comes from the field list alone, so it checks order and naming
// of the codes together.
TEST(GpsCnavCodec, CutMessagesNameTheFirstFieldThatDoesNotFit) {
    for (const WireMessage& m : allMessages()) {
        // All 72 bytes stay filled and only the declared length changes, so a decoder that ignored
        // the length would succeed and fail the test.
        const auto full = pack(m, 72);
        // Starts at 3 bytes because the type ID ends at bit 20; with 2 bytes the decoder cannot
        // choose a type and returns the general -345. The last length tried is 37.
        for (int length = 3; length * 8 < m.bits; ++length) {
            std::string expected;
            for (const WireField& f : m.fields) {
                // Compares the field's last bit with the bits available. With 3 bytes, TOW ends at
                // bit 37 > 24 and is the first to fail; with 5 bytes the header fits and the first
                // body field that ends after bit 40 is expected.
                if (f.first + f.width - 1 > 8 * length) {
                    expected = f.error;
                    break;
                }
            }
            GPSDecodedMessage out;
            const std::int32_t result =
                GPS_decode(nullptr, full.data(), static_cast<std::uint16_t>(length), &out);
            ASSERT_LT(result, 0) << "type " << m.type << " length " << length;
            EXPECT_EQ(GPS_getErrorName(result), expected) << "type " << m.type << " length " << length;
        }
    }
}

// Checks the parent chain of nested records: each correction points to its typed wrapper, and each
// wrapper to the message. The pointers refer to out itself, so a plain copy of the record would
// still point into the original.
TEST(GpsCnavCodec, SubRecordsCarryTheirOwnHeaders) {
    const WireMessage m13 = allMessages()[4];
    // Guards the index above against a changed order in allMessages.
    ASSERT_EQ(m13.type, 13);
    const auto bytes = pack(m13, 72);
    GPSDecodedMessage out;
    ASSERT_EQ(GPS_decode(nullptr, bytes.data(), 72, &out), 300);
    for (int k = 0; k < 6; ++k) {
        const GPSTypedClockDifferentialCorrection& t = out.type13.CDC[k];
        EXPECT_EQ(t.header.kind, GPS_TYPED_CLOCK_DIFFERENTIAL_CORRECTION);
        // The wrapper counts its own type bit plus the 34 bits of the correction inside it.
        EXPECT_EQ(t.header.consumedBits, 35u);
        EXPECT_EQ(t.header.kelcg_father, &out);
        EXPECT_EQ(t.DC.header.kind, GPS_CLOCK_DIFFERENTIAL_CORRECTION);
        EXPECT_EQ(t.DC.header.consumedBits, 34u);
        EXPECT_EQ(t.DC.header.kelcg_father, &out.type13.CDC[k]);
    }
}

// --- Part of the codec's contract beyond the field layout ---------------------

std::vector<std::uint8_t> typeOnly(int type, std::size_t size) {
    // Sets only the preamble and the type and leaves the rest zero. Any type number can be given,
    // even one the codec does not know. The bytes are written at full size and then cut, as in
    // pack.
    std::vector<std::uint8_t> bytes(72, 0);
    navtest::putCnavBits(bytes.data(), 1, 8, 0x8B);
    navtest::putCnavBits(bytes.data(), 15, 6, type);
    bytes.resize(size);
    return bytes;
}

// Covers the outcomes decided before or apart from the field layout, and the role of GPSState: its
// first three bytes hold one enable bit per type and its fourth receives the type number.
TEST(GpsCnavCodec, ShortBuffersUnknownTypesAndDisabledTypes) {
    GPSDecodedMessage out;
    std::memset(&out, 0, sizeof out);
    // A recognisable value placed in the output beforehand, to show where byte 3 comes from when
    // the message is too short to read.
    out.type10.ID = 42;
    GPSState state{{0xFF, 0xFF, 0xFF, 0}};
    // Two bytes: nothing read; byte 3 receives what the output's ID held.
    EXPECT_EQ(GPS_decode(&state, typeOnly(10, 2).data(), 2, &out), -345);
    EXPECT_EQ(state.bytes[3], 42);
    // Three bytes hold bits 1-24. PRN and ID fit, but TOW needs bits 21-37 and is the first field
    // reported.
    EXPECT_EQ(GPS_decode(nullptr, typeOnly(10, 3).data(), 3, &out), -40);
    EXPECT_STREQ(GPS_getErrorName(-40), "GPS_ERR_MESSAGE_TYPE_10_TOW_EXT_BUFFER_OVERFLOW");
    // An unknown type gives the same code as a short buffer, but here byte 3 holds the 20 read
    // from the message.
    EXPECT_EQ(GPS_decode(&state, typeOnly(20, 72).data(), 72, &out), -345);
    EXPECT_EQ(state.bytes[3], 20);
    // 37 bytes hold 296 bits, four short of the CRC's end at bit 300, so only the CRC fails.
    EXPECT_EQ(GPS_decode(nullptr, typeOnly(10, 37).data(), 37, &out), -59);

    struct Case {
        std::uint8_t bytes[3];
        int type;
        std::int32_t expected;
    };
    // Each row holds the three enable bytes, the type and the expected result. Clearing 0x80 of
    // byte 1 blocks type 30 with -334, while the same bytes let type 10 decode to 300. With 0x08
    // of byte 0 as the only bit set, type 0 still decodes to its 298 bits.
    const Case cases[] = {
        {{0xFF, 0x7F, 0xFF}, 30, -334}, {{0x01, 0x00, 0xFF}, 15, -333},  // type 15's bit is 0x01 of byte 1
        {{0x01, 0x00, 0xFF}, 0, -330},  {{0xFF, 0xFF, 0xF7}, 14, -344}, {{0xFF, 0xFF, 0x7F}, 12, -340},
        {{0x08, 0x00, 0x00}, 0, 298},   {{0xFF, 0x7F, 0xFF}, 10, 300},
    };
    for (const Case& c : cases) {
        // A fresh state for each row, because decoding writes the type number into the fourth
        // byte.
        GPSState s{{c.bytes[0], c.bytes[1], c.bytes[2], 0}};
        EXPECT_EQ(GPS_decode(&s, typeOnly(c.type, 72).data(), 72, &out), c.expected) << "type " << c.type;
    }
}

// A failing decode must still leave the packets before the cut complete in the output.
TEST(GpsCnavCodec, CutInsideTheThirdReducedAlmanac) {
    const WireMessage m12 = allMessages()[3];
    ASSERT_EQ(m12.type, 12);
    const auto bytes = pack(m12, 72);
    GPSDecodedMessage out;
    // The third packet spans bits 122-152: 17 bytes hold bits 1-136.
    const std::int32_t result = GPS_decode(nullptr, bytes.data(), 17, &out);
    // Codes -2 to -8 are the overflow codes of the packet's seven fields, so the failure must come
    // from inside a packet and not from the message. Here bit 136 is the last one available and
    // the first bit of RIGHT_ASCENSION_ANGLE.
    EXPECT_LE(result, -2);
    EXPECT_GE(result, -8);
    // The first two packets end at bit 121 and were read before the failure.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(out.type12.ALMANACS[k].header.kind, GPS_REDUCED_ALMANAC);
        EXPECT_EQ(out.type12.ALMANACS[k].header.consumedBits, 31u);
    }
}

TEST(GpsCnavCodec, TextIsSpacePaddedAndTerminated) {
    std::vector<std::uint8_t> bytes = typeOnly(15, 72);
    const char text[] = "HELLO                        ";  // 5 letters, 24 spaces
    // Writes the 29 characters and leaves out the literal's closing 0, which the message does not
    // carry.
    for (int k = 0; k < 29; ++k) navtest::putCnavBits(bytes.data(), 39 + 8 * k, 8, text[k]);
    GPSDecodedMessage out;
    // With the record full of 'x', the string comparison succeeds only if the decoder itself
    // writes the terminator behind the 29 characters.
    std::memset(&out, 'x', sizeof out);
    ASSERT_EQ(GPS_decode(nullptr, bytes.data(), 72, &out), 300);
    EXPECT_STREQ(out.type15.TEXT, text);

    // Cut after three characters: the spaces stay and a 0 follows the third.
    std::memset(&out, 'x', sizeof out);
    // Eight bytes hold 64 bits. The third character ends at bit 62 and the fourth needs bits
    // 63-70, so reading stops there with the TEXT code.
    EXPECT_EQ(GPS_decode(nullptr, bytes.data(), 8, &out), -87);  // TEXT
    EXPECT_STREQ(out.type15.TEXT, "HEL");
    // The message has 'O' at this index and the memset left 'x', so a space proves that the
    // decoder blanks the array before it reads characters.
    EXPECT_EQ(out.type15.TEXT[4], ' ');
}

TEST(GpsCnavCodec, DeclaredSizeOfASubRecord) {
    // A reduced almanac decoded on its own with a declared size: the cursor
    // moves to the declared end; fewer bits than it holds is its size code.
    std::vector<std::uint8_t> bytes(8, 0xFF);
    GPSReducedAlmanac alm;
    // Starts off a byte boundary, so the test also covers a record that begins in the middle of a
    // byte.
    std::uint32_t offset = 3;
    // The record itself uses 31 bits; with 40 declared the other 9 are skipped, the return value
    // is 40 and the offset moves from 3 to 43.
    EXPECT_EQ(GPS_decodeReducedAlmanac(nullptr, bytes.data(), 8, &offset, nullptr, 40, &alm), 40);
    EXPECT_EQ(offset, 43u);
    // With all bits set, the unsigned 6-bit field gives 63 and the signed 8-bit field gives -1.
    EXPECT_EQ(alm.PRN, 63);
    EXPECT_EQ(alm.SEMI_MAJOR_CORRECTION, -1);
    offset = 0;
    // 30 bits fit the 64-bit buffer but not the 31-bit record, so the result is the size code and
    // not an overflow code.
    EXPECT_EQ(GPS_decodeReducedAlmanac(nullptr, bytes.data(), 8, &offset, nullptr, 30, &alm), -9);
    EXPECT_STREQ(GPS_getErrorName(-9), "GPS_ERR_REDUCED_ALMANAC_L5_HEALTH_SIZE_UNDERFLOW");
}

// --- names -------------------------------------------------------------------

TEST(GpsCnavCodecNames, AnchorsOfEveryBlock) {
    // Pins the numeric codes at the edges of the blocks, so a code inserted or dropped inside a
    // block shifts a later anchor and shows.
    struct Anchor {
        std::int32_t code;
        const char* name;
    };
    // Codes of 0 and above, such as a successful bit count, are named GPS_ERR_NONE. The blocks do
    // not follow the type numbers: type 15 comes before type 30, and types 12, 31, 34, 13 and 14
    // come after type 37. Type 10, for example, has 23 overflow codes from -37 to -59, then -60
    // for the size and -61 for the internal error.
    const Anchor anchors[] = {
        {5, "GPS_ERR_NONE"},
        {0, "GPS_ERR_NONE"},
        {-1, "GPS_ERR_INVALID_CRC"},
        {-2, "GPS_ERR_REDUCED_ALMANAC_PRN_EXT_BUFFER_OVERFLOW"},
        {-8, "GPS_ERR_REDUCED_ALMANAC_L5_HEALTH_EXT_BUFFER_OVERFLOW"},
        {-9, "GPS_ERR_REDUCED_ALMANAC_L5_HEALTH_SIZE_UNDERFLOW"},
        {-10, "GPS_ERR_REDUCED_ALMANAC_INTERNAL"},
        {-11, "GPS_ERR_CLOCK_DIFFERENTIAL_CORRECTION_PRN_EXT_BUFFER_OVERFLOW"},
        {-16, "GPS_ERR_CLOCK_DIFFERENTIAL_CORRECTION_INTERNAL"},
        {-17, "GPS_ERR_EPHEMERIS_DIFFERENTIAL_CORRECTION_PRN_EXT_BUFFER_OVERFLOW"},
        {-26, "GPS_ERR_EPHEMERIS_DIFFERENTIAL_CORRECTION_INTERNAL"},
        {-27, "GPS_ERR_MESSAGE_TYPE_0_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-36, "GPS_ERR_MESSAGE_TYPE_0_INTERNAL"},
        {-37, "GPS_ERR_MESSAGE_TYPE_10_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-40, "GPS_ERR_MESSAGE_TYPE_10_TOW_EXT_BUFFER_OVERFLOW"},
        {-59, "GPS_ERR_MESSAGE_TYPE_10_CRC_EXT_BUFFER_OVERFLOW"},
        {-60, "GPS_ERR_MESSAGE_TYPE_10_CRC_SIZE_UNDERFLOW"},
        {-61, "GPS_ERR_MESSAGE_TYPE_10_INTERNAL"},
        {-62, "GPS_ERR_MESSAGE_TYPE_11_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-81, "GPS_ERR_MESSAGE_TYPE_11_INTERNAL"},
        {-82, "GPS_ERR_MESSAGE_TYPE_15_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-92, "GPS_ERR_MESSAGE_TYPE_15_INTERNAL"},
        {-93, "GPS_ERR_MESSAGE_TYPE_30_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-123, "GPS_ERR_MESSAGE_TYPE_30_INTERNAL"},
        {-124, "GPS_ERR_MESSAGE_TYPE_32_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-147, "GPS_ERR_MESSAGE_TYPE_32_INTERNAL"},
        {-148, "GPS_ERR_MESSAGE_TYPE_33_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-174, "GPS_ERR_MESSAGE_TYPE_33_INTERNAL"},
        {-175, "GPS_ERR_MESSAGE_TYPE_35_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-198, "GPS_ERR_MESSAGE_TYPE_35_INTERNAL"},
        {-199, "GPS_ERR_MESSAGE_TYPE_36_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-217, "GPS_ERR_MESSAGE_TYPE_36_INTERNAL"},
        {-218, "GPS_ERR_MESSAGE_TYPE_37_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-248, "GPS_ERR_MESSAGE_TYPE_37_INTERNAL"},
        {-249, "GPS_ERR_TYPED_CLOCK_DIFFERENTIAL_CORRECTION_TYPE_EXT_BUFFER_OVERFLOW"},
        {-250, "GPS_ERR_TYPED_CLOCK_DIFFERENTIAL_CORRECTION_DC_SIZE_UNDERFLOW"},
        {-251, "GPS_ERR_TYPED_CLOCK_DIFFERENTIAL_CORRECTION_INTERNAL"},
        {-252, "GPS_ERR_TYPED_EPHEMERIS_DIFFERENTIAL_CORRECTION_TYPE_EXT_BUFFER_OVERFLOW"},
        {-254, "GPS_ERR_TYPED_EPHEMERIS_DIFFERENTIAL_CORRECTION_INTERNAL"},
        {-255, "GPS_ERR_MESSAGE_TYPE_12_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-265, "GPS_ERR_MESSAGE_TYPE_12_INTERNAL"},
        {-266, "GPS_ERR_MESSAGE_TYPE_31_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-285, "GPS_ERR_MESSAGE_TYPE_31_INTERNAL"},
        {-286, "GPS_ERR_MESSAGE_TYPE_34_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-302, "GPS_ERR_MESSAGE_TYPE_34_CDC_SIZE_UNDERFLOW"},
        {-304, "GPS_ERR_MESSAGE_TYPE_34_CRC_SIZE_UNDERFLOW"},
        {-305, "GPS_ERR_MESSAGE_TYPE_34_INTERNAL"},
        {-306, "GPS_ERR_MESSAGE_TYPE_13_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-317, "GPS_ERR_MESSAGE_TYPE_13_INTERNAL"},
        {-318, "GPS_ERR_MESSAGE_TYPE_14_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-329, "GPS_ERR_MESSAGE_TYPE_14_INTERNAL"},
        {-330, "GPS_ERR_MESSAGE_TYPE_0_DISABLED"},
        {-331, "GPS_ERR_MESSAGE_TYPE_10_DISABLED"},
        {-332, "GPS_ERR_MESSAGE_TYPE_11_DISABLED"},
        {-333, "GPS_ERR_MESSAGE_TYPE_15_DISABLED"},
        {-334, "GPS_ERR_MESSAGE_TYPE_30_DISABLED"},
        {-335, "GPS_ERR_MESSAGE_TYPE_32_DISABLED"},
        {-336, "GPS_ERR_MESSAGE_TYPE_33_DISABLED"},
        {-337, "GPS_ERR_MESSAGE_TYPE_35_DISABLED"},
        {-338, "GPS_ERR_MESSAGE_TYPE_36_DISABLED"},
        {-339, "GPS_ERR_MESSAGE_TYPE_37_DISABLED"},
        {-340, "GPS_ERR_MESSAGE_TYPE_12_DISABLED"},
        {-341, "GPS_ERR_MESSAGE_TYPE_31_DISABLED"},
        {-342, "GPS_ERR_MESSAGE_TYPE_34_DISABLED"},
        {-343, "GPS_ERR_MESSAGE_TYPE_13_DISABLED"},
        {-344, "GPS_ERR_MESSAGE_TYPE_14_DISABLED"},
        {-345, "GPS_ERR_INVALID_MESSAGE"},
        {-346, "GPS_ERR_EOF"},
        {-347, "???"},
        {-100000, "???"},
    };
    for (const Anchor& a : anchors) EXPECT_STREQ(GPS_getErrorName(a.code), a.name) << a.code;
}

// Walks the whole range between the anchors, so a gap or a name used twice is found even where no
// anchor stands.
TEST(GpsCnavCodecNames, CodesAreContiguousAndUnique) {
    std::set<std::string> seen;
    for (std::int32_t c = -1; c >= -346; --c) {
        const std::string name = GPS_getErrorName(c);
        EXPECT_NE(name, "???") << c;
        // A search limited to position 0 makes this a prefix test: the result is 0 only if the
        // name starts with GPS_ERR_.
        EXPECT_EQ(name.rfind("GPS_ERR_", 0), 0u) << c;
        // The second part of the insert result is false when the set already holds the name.
        EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
    }
}

TEST(GpsCnavCodecNames, MessageKinds) {
    // A sample of the kind numbers, ending with 21 as the first one past the known range. Like the
    // error blocks, they do not follow the type numbers: type 31 is kind 17, while type 14 is kind
    // 20.
    const struct {
        std::uint32_t kind;
        const char* name;
    } kinds[] = {{0, "GPS_MESSAGE_NULL"},
                 {1, "GPS_REDUCED_ALMANAC"},
                 {5, "GPS_MESSAGE_TYPE_10"},
                 {14, "GPS_TYPED_CLOCK_DIFFERENTIAL_CORRECTION"},
                 {17, "GPS_MESSAGE_TYPE_31"},
                 {20, "GPS_MESSAGE_TYPE_14"},
                 {21, "???"}};
    for (const auto& k : kinds) EXPECT_STREQ(GPS_getMessageName(k.kind), k.name) << k.kind;
}

}  // namespace
