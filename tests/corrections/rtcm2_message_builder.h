// Test-side RTCM 2 messages, written apart from the codec from the message
// layouts of RTCM 10402.3 section 4 (header words table 4-1; types 1, 9,
// 31, 34 table 4-4; 3, 32 table 4-5; 15 table 4-18; 16; 17 table 4-20;
// 18-21 tables 4-28 to 4-33; 22 table 4-34; 23 table 4-35; 24 table 4-36;
// 59): order, width and signedness of every field. The data bits are laid
// into 30-bit words, 24 data bits (D1-D24, no D30* inversion) above six
// parity bits written as zeros, handed over as the parser's 32-bit words
// (data in bits 29..6) and as the unpacked bytes (three per word) that
// RTCM2_decode takes. Every field is recorded with its bit span in the
// unpacked bytes and the code a decoder gives for an input that ends inside
// it, for the truncation driver. The FKP block writer lays out the data
// bytes of a message 59 linear GPS block the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_frames.h"

namespace rtcm2test {

using rtcm3test::BitWriter;
using rtcm3test::WrittenField;

inline constexpr unsigned kPreamble = 0x66;
inline constexpr std::int32_t kInvalidMessage = -636;
inline constexpr std::int32_t kFkpInvalidMessage = -23;

// The 32-bit words of a message unpacked to three data bytes each.
inline std::vector<std::uint8_t> unpack(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words) {
        const std::uint32_t data = (w >> 6) & 0xFFFFFFu;
        out.push_back(static_cast<std::uint8_t>(data >> 16));
        out.push_back(static_cast<std::uint8_t>(data >> 8));
        out.push_back(static_cast<std::uint8_t>(data));
    }
    return out;
}

struct Message {
    std::vector<std::uint32_t> words;  // parser words, parity bits 0
    std::vector<std::uint8_t> bytes;   // unpacked data bytes
    std::vector<WrittenField> fields;  // header first, wire order
    unsigned dataBits = 0;             // bits written after the header

    // The words with their parity bits and bits 30-31 set to ones.
    std::vector<std::uint32_t> wordsWithParityOnes() const {
        std::vector<std::uint32_t> out = words;
        for (std::uint32_t& w : out) w |= 0xC000003Fu;
        return out;
    }
    // The code for the input cut to `length` bytes: the code of the first
    // field that does not end within them, -636 under 2 bytes, 0 when every
    // field fits.
    std::int32_t cutCode(std::size_t length) const {
        if (length < 2) return kInvalidMessage;
        for (const WrittenField& w : fields)
            if (w.first + w.width > 8 * length) return w.code;
        return 0;
    }
};

struct Header {
    unsigned type = 0;       // 6 bits
    unsigned stationId = 0;  // 10
    unsigned zCount = 0;     // 13, 0.6 s
    unsigned sequence = 0;   // 3
    unsigned health = 0;     // 3
    int dataWords = -1;      // N (5 bits); -1: the words the data fill
    unsigned preamble = kPreamble;
};

// Builds one message: the header fields take the first seven codes of the
// message's range, the data fields the codes given.
class MessageBuilder {
public:
    MessageBuilder(const Header& h, std::int32_t firstCode) : header_(h), firstCode_(firstCode) {}

    MessageBuilder& field(const std::string& name, unsigned width, std::int64_t value, std::int32_t code) {
        fields_.push_back({name, 48 + data_.bits(), width, value, code});
        data_.put(width, value);
        return *this;
    }

    Message finish() const {
        Message m;
        m.dataBits = data_.bits();
        const unsigned filled = (data_.bits() + 23) / 24;
        const unsigned n = header_.dataWords >= 0 ? static_cast<unsigned>(header_.dataWords) : filled;
        BitWriter all;
        all.put(8, header_.preamble).put(6, header_.type).put(10, header_.stationId);
        all.put(13, header_.zCount).put(3, header_.sequence).put(5, n).put(3, header_.health);
        for (unsigned i = 0; i < data_.bits(); ++i) {
            const std::uint8_t byte = data_.bytes()[i / 8];
            all.put(1, (byte >> (7 - i % 8)) & 1u);
        }
        const unsigned words = 2 + (filled > n ? filled : n);
        while (all.bits() < 24 * words) all.put(1, 0);
        m.bytes = all.bytes();
        for (unsigned w = 0; w < words; ++w) {
            const std::uint32_t data = (static_cast<std::uint32_t>(m.bytes[3 * w]) << 16) |
                                       (static_cast<std::uint32_t>(m.bytes[3 * w + 1]) << 8) |
                                       m.bytes[3 * w + 2];
            m.words.push_back(data << 6);
        }
        m.fields = {{"PREAMBLE", 0, 8, header_.preamble, firstCode_},
                    {"MESSAGE_TYPE", 8, 6, header_.type, firstCode_ - 1},
                    {"REFERENCE_STATION_ID", 14, 10, header_.stationId, firstCode_ - 2},
                    {"MODIFIED_Z_COUNT", 24, 13, header_.zCount, firstCode_ - 3},
                    {"SEQUENCE_NO", 37, 3, header_.sequence, firstCode_ - 4},
                    {"NO_OF_DATA_WORDS", 40, 5, n, firstCode_ - 5},
                    {"STATION_HEALTH", 45, 3, header_.health, firstCode_ - 6}};
        m.fields.insert(m.fields.end(), fields_.begin(), fields_.end());
        return m;
    }

private:
    Header header_;
    std::int32_t firstCode_;
    BitWriter data_;
    std::vector<WrittenField> fields_;
};

// --- entries ------------------------------------------------------------------

// One satellite's correction of types 1, 9, 31, 34 (40 bits).
struct Dgnss {
    unsigned scaleFactor = 0;  // 1
    unsigned udre = 0;         // 2
    unsigned satellite = 0;    // 5
    int prc = 0;               // 16 signed, 0.02 m / 0.32 m
    int rrc = 0;               // 8 signed
    unsigned iod = 0;          // 8
};
inline void put(MessageBuilder& b, const Dgnss& e) {
    b.field("SCALE_FACTOR", 1, e.scaleFactor, -42)
        .field("UDRE", 2, e.udre, -43)
        .field("SATELLITE_ID", 5, e.satellite, -44)
        .field("PRC", 16, e.prc, -45)
        .field("RRC", 8, e.rrc, -46)
        .field("ISSUE_OF_DATA", 8, e.iod, -47);
}

// One satellite's ionospheric delay of type 15 (36 bits).
struct Iono {
    unsigned r = 0;          // 2
    unsigned g = 0;          // 1
    unsigned satellite = 0;  // 5
    unsigned delay = 0;      // 14
    int rate = 0;            // 14 signed
};
inline void put(MessageBuilder& b, const Iono& e) {
    b.field("R", 2, e.r, -2)
        .field("G", 1, e.g, -3)
        .field("SATELLITE_ID", 5, e.satellite, -4)
        .field("DELAY", 14, e.delay, -5)
        .field("RATE_OF_CHANGE", 14, e.rate, -6);
}

// The GPS ephemeris of type 17 (480 bits), raw subframe integers.
struct Ephemeris {
    unsigned week = 0;          // 10
    int idot = 0;               // 14 signed
    unsigned iode = 0;          // 8
    unsigned toc = 0;           // 16
    int af1 = 0;                // 16 signed
    int af2 = 0;                // 8 signed
    int crs = 0;                // 16 signed
    int deltaN = 0;             // 16 signed
    int cuc = 0;                // 16 signed
    std::uint32_t e = 0;        // 32
    int cus = 0;                // 16 signed
    std::uint32_t sqrtA = 0;    // 32
    unsigned toe = 0;           // 16
    std::int32_t omega0 = 0;    // 32 signed
    int cic = 0;                // 16 signed
    std::int32_t i0 = 0;        // 32 signed
    int cis = 0;                // 16 signed
    std::int32_t omega = 0;     // 32 signed
    int crc = 0;                // 16 signed
    std::int32_t omegaDot = 0;  // 24 signed
    std::int32_t m0 = 0;        // 32 signed
    unsigned iodc = 0;          // 10
    std::int32_t af0 = 0;       // 22 signed
    unsigned prn = 0;           // 5
    unsigned fill1 = 0;         // 3
    int tgd = 0;                // 8 signed
    unsigned codeOnL2 = 0;      // 2
    unsigned accuracy = 0;      // 4
    unsigned health = 0;        // 6
    unsigned l2pFlag = 0;       // 1
    unsigned fill2 = 0;         // 3
};
inline void put(MessageBuilder& b, const Ephemeris& e) {
    b.field("WEEK_NUMBER", 10, e.week, -9)
        .field("IDOT", 14, e.idot, -10)
        .field("IODE", 8, e.iode, -11)
        .field("T_OC", 16, e.toc, -12)
        .field("A_F1", 16, e.af1, -13)
        .field("A_F2", 8, e.af2, -14)
        .field("C_RS", 16, e.crs, -15)
        .field("DEL_N", 16, e.deltaN, -16)
        .field("C_UC", 16, e.cuc, -17)
        .field("E", 32, e.e, -18)
        .field("C_US", 16, e.cus, -19)
        .field("SQRT_A", 32, e.sqrtA, -20)
        .field("T_OE", 16, e.toe, -21)
        .field("OMEGA_0", 32, e.omega0, -22)
        .field("C_IC", 16, e.cic, -23)
        .field("I_0", 32, e.i0, -24)
        .field("C_IS", 16, e.cis, -25)
        .field("OMEGA", 32, e.omega, -26)
        .field("C_RC", 16, e.crc, -27)
        .field("OMEGADOT", 24, e.omegaDot, -28)
        .field("M_0", 32, e.m0, -29)
        .field("IODC", 10, e.iodc, -30)
        .field("A_F0", 22, e.af0, -31)
        .field("PRN_ID", 5, e.prn, -32)
        .field("FILL1", 3, e.fill1, -33)
        .field("T_GD", 8, e.tgd, -34)
        .field("CODE_ON_L2", 2, e.codeOnL2, -35)
        .field("SV_ACCURACY", 4, e.accuracy, -36)
        .field("SV_HEALTH", 6, e.health, -37)
        .field("L2P_DATA_FLAG", 1, e.l2pFlag, -38)
        .field("FILL2", 3, e.fill2, -39);
}

// One RTK entry (48 bits) of types 18-21: the first word's four fields,
// then per type: 18 quality 3, loss 5, phase 32 signed; 19 quality 4,
// multipath 4, pseudorange 32; 20 quality 3, loss 5, IOD 8, phase
// correction 24 signed; 21 range-rate factor 1, quality 3, pseudorange
// factor 1, multipath 3, IOD 8, correction 16 signed, rate 8 signed.
struct Rtk {
    unsigned multiple = 0;     // 1
    unsigned code = 0;         // 1
    unsigned glonass = 0;      // 1
    unsigned satellite = 0;    // 5
    unsigned quality = 0;      // 3 (4 in 19)
    unsigned loss = 0;         // 5 (18, 20)
    unsigned multipath = 0;    // 4 in 19, 3 in 21
    unsigned iod = 0;          // 8 (20, 21)
    std::int64_t value = 0;    // phase, pseudorange, phase correction or pseudorange correction
    unsigned rateFactor = 0;   // 1 (21)
    unsigned rangeFactor = 0;  // 1 (21)
    int rate = 0;              // 8 signed (21)
};
// The first code of each type's entry record.
inline std::int32_t rtkEntryFirstCode(unsigned type) {
    switch (type) {
        case 18:
            return -50;
        case 19:
            return -59;
        case 20:
            return -68;
        default:
            return -78;
    }
}
// Writes the entry; `fieldsWritten` stops after that many fields (a cut entry).
inline void put(MessageBuilder& b, unsigned type, const Rtk& e, unsigned fieldsWritten = 99) {
    const std::int32_t c = rtkEntryFirstCode(type);
    struct F {
        const char* name;
        unsigned width;
        std::int64_t value;
    };
    std::vector<F> fs = {{"MULTIPLE_MESSAGE", 1, e.multiple},
                         {"CODE", 1, e.code},
                         {"CONSTELLATION", 1, e.glonass},
                         {"SATELLITE_ID", 5, e.satellite}};
    switch (type) {
        case 18:
            fs.insert(fs.end(), {{"DATA_QUALITY", 3, e.quality},
                                 {"CUMULATIVE_LOSS_OF_CONTINUITY", 5, e.loss},
                                 {"CARRIER_PHASE", 32, e.value}});
            break;
        case 19:
            fs.insert(fs.end(), {{"DATA_QUALITY", 4, e.quality},
                                 {"MULTIPATH_ERROR", 4, e.multipath},
                                 {"PSEUDORANGE", 32, e.value}});
            break;
        case 20:
            fs.insert(fs.end(), {{"DATA_QUALITY", 3, e.quality},
                                 {"CUMULATIVE_LOSS_OF_CONTINUITY", 5, e.loss},
                                 {"ISSUE_OF_DATA_TIME_OF_DAY", 8, e.iod},
                                 {"CARRIER_PHASE_CORRECTION", 24, e.value}});
            break;
        default:
            fs.insert(fs.end(), {{"RANGE_RATE_CORRECTION_FACTOR", 1, e.rateFactor},
                                 {"DATA_QUALITY", 3, e.quality},
                                 {"PSEUDORANGE_CORRECTION_FACTOR", 1, e.rangeFactor},
                                 {"MULTIPATH_ERROR", 3, e.multipath},
                                 {"ISSUE_OF_DATA_TIME_OF_DAY", 8, e.iod},
                                 {"PSEUDORANGE_CORRECTION", 16, e.value},
                                 {"RANGE_RATE_CORRECTION", 8, e.rate}});
            break;
    }
    for (unsigned i = 0; i < fs.size() && i < fieldsWritten; ++i)
        b.field(fs[i].name, fs[i].width, fs[i].value, c - static_cast<std::int32_t>(i));
}

// --- messages -------------------------------------------------------------------

// First code of each message's range (header PREAMBLE code).
inline std::int32_t messageFirstCode(unsigned type) {
    switch (type) {
        case 1:
            return -276;
        case 3:
            return -171;
        case 9:
            return -286;
        case 15:
            return -296;
        case 16:
            return -183;
        case 17:
            return -306;
        case 18:
            return -315;
        case 19:
            return -328;
        case 20:
            return -341;
        case 21:
            return -354;
        case 22:
            return -194;
        case 23:
            return -215;
        case 24:
            return -235;
        case 31:
            return -367;
        case 32:
            return -253;
        case 34:
            return -377;
        case 59:
            return -265;
        default:
            return 0;
    }
}

inline MessageBuilder builder(unsigned type, int dataWords = -1, unsigned stationId = 0x2A5) {
    Header h;
    h.type = type;
    h.stationId = stationId;
    h.zCount = 0x1ABC;
    h.sequence = 5;
    h.health = 6;
    h.dataWords = dataWords;
    return MessageBuilder(h, messageFirstCode(type));
}

// Types 1, 9, 31, 34 with the given entries.
inline Message corrections(unsigned type, const std::vector<Dgnss>& entries, int dataWords = -1) {
    MessageBuilder b = builder(type, dataWords);
    for (const Dgnss& e : entries) put(b, e);
    return b.finish();
}

// Types 3 and 32 (0.01 m).
inline Message stationCoordinates(unsigned type, std::int32_t x, std::int32_t y, std::int32_t z) {
    const std::int32_t c = messageFirstCode(type) - 7;
    MessageBuilder b = builder(type);
    b.field("ECEF_X", 32, x, c).field("ECEF_Y", 32, y, c - 1).field("ECEF_Z", 32, z, c - 2);
    return b.finish();
}

// The measurement word of types 18-21 and the entries.
inline Message rtk(unsigned type, unsigned frequency, unsigned smoothing, unsigned time,
                   const std::vector<Rtk>& entries, int dataWords = -1) {
    const std::int32_t c = messageFirstCode(type) - 7;
    MessageBuilder b = builder(type, dataWords);
    b.field("FREQUENCY", 2, frequency, c)
        .field("SMOOTHING_INTERVAL", 2, smoothing, c - 1)
        .field("GNSS_TIME_OF_MEASUREMENT", 20, time, c - 2);
    for (const Rtk& e : entries) put(b, type, e);
    return b.finish();
}

// Type 23 with the given strings; the serial number is written only with the flag.
inline Message antennaMessage(const std::string& descriptor, unsigned setup, bool serialFlag,
                              const std::string& serial, unsigned nas, unsigned stationId = 0x2A5) {
    MessageBuilder b = builder(23, -1, stationId);
    b.field("RESERVED", 1, 0, -222)
        .field("ARP_INDICATOR", 1, 1, -223)
        .field("SERIAL_FLAG", 1, serialFlag ? 1 : 0, -224)
        .field("NAD", 5, descriptor.size(), -225);
    for (char ch : descriptor) b.field("ANTENNA_DESCRIPTOR", 8, static_cast<std::uint8_t>(ch), -226);
    b.field("SETUP_ID", 8, setup, -228).field("RESERVED2", 3, 0, -229).field("NAS", 5, nas, -230);
    if (serialFlag)
        for (char ch : serial) b.field("ANTENNA_SERIAL_NUMBER", 8, static_cast<std::uint8_t>(ch), -231);
    return b.finish();
}

// Type 24 (0.0001 m; antenna height 0.0001 m with the height indicator).
inline Message arpMessage(std::int64_t x, std::int64_t y, std::int64_t z, bool height, unsigned antennaHeight,
                          unsigned stationId = 0x2A5) {
    MessageBuilder b = builder(24, -1, stationId);
    b.field("ECEF_X", 38, x, -242)
        .field("RESERVED", 2, 0, -243)
        .field("ECEF_Y", 38, y, -244)
        .field("RESERVED2", 2, 0, -245)
        .field("ECEF_Z", 38, z, -246)
        .field("CONSTELLATION", 1, 1, -247)
        .field("HEIGHT_INDICATOR", 1, height ? 1 : 0, -248);
    if (height) b.field("ANTENNA_HEIGHT", 18, antennaHeight, -249).field("RESERVED3", 6, 0, -250);
    return b.finish();
}

// Characters (16) or data bytes (59), 8 bits each.
inline Message octets(unsigned type, const std::vector<std::uint8_t>& values, int dataWords = -1) {
    const std::int32_t c = type == 16 ? -190 : -272;
    MessageBuilder b = builder(type, dataWords);
    for (std::size_t i = 0; i < values.size(); ++i) b.field(type == 16 ? "MESSAGE" : "DATA", 8, values[i], c);
    return b.finish();
}

// --- FKP linear GPS block (data bytes of message 59) -------------------------------

struct FkpBlock {
    unsigned iod = 0;      // +0, 8
    unsigned reserve = 0;  // +8, 4
    unsigned sl0 = 0;      // +12, 1
    unsigned sli = 0;      // +13, 1
    int n0 = 0;            // +14, 10 signed
    int ni = 0;            // +24, 11 signed
    int e0 = 0;            // +35, 10 signed
    int ei = 0;            // +45, 11 signed
};

struct FkpMessage {
    std::vector<std::uint8_t> bytes;
    std::vector<WrittenField> fields;

    std::int32_t cutCode(std::size_t length) const {
        if (length < 4) return kFkpInvalidMessage;
        for (const WrittenField& w : fields)
            if (w.first + w.width > 8 * length) return w.code;
        return 0;
    }
};

// Institution "AdV" at bits 0-23, sub-id 24-28, reserve 29, data set number
// 30-31, satellite mask 32-63, then the blocks (codes -12..-18, block
// fields -2..-9).
inline FkpMessage fkpMessage(std::uint32_t satMask, const std::vector<FkpBlock>& blocks, unsigned subId = 5,
                             unsigned dataSet = 2, const char* institution = "AdV") {
    FkpMessage m;
    BitWriter w;
    auto f = [&](const char* name, unsigned width, std::int64_t value, std::int32_t code) {
        m.fields.push_back({name, w.bits(), width, value, code});
        w.put(width, value);
    };
    f("INSTITUTION_ID_1", 8, institution[0], -12);
    f("INSTITUTION_ID_2", 8, institution[1], -13);
    f("INSTITUTION_ID_3", 8, institution[2], -14);
    f("SUB_ID", 5, subId, -15);
    f("RESERVE", 1, 0, -16);
    f("DATA_SET_NR", 2, dataSet, -17);
    f("SAT_ID", 32, satMask, -18);
    for (const FkpBlock& b : blocks) {
        f("IOD", 8, b.iod, -2);
        f("RESERVE", 4, b.reserve, -3);
        f("SL0", 1, b.sl0, -4);
        f("SLI", 1, b.sli, -5);
        f("N0", 10, b.n0, -6);
        f("NI", 11, b.ni, -7);
        f("E0", 10, b.e0, -8);
        f("EI", 11, b.ei, -9);
    }
    m.bytes = w.bytes();
    return m;
}

}  // namespace rtcm2test
