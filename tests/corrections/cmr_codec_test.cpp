// CMR and CMR+ codecs: the names of the codes against the published record
// tables, frames of the test-side writer decoded back to the written
// integers and sizes, the frame-type tests, the enable bits and the cut of
// every frame at every byte.
#include "engine/corrections/cmr_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/corrections/cmrp_codec.h"
#include "tests/corrections/cmr_writer.h"

namespace {

using cmrtest::Frame;

// --- names -------------------------------------------------------------------

// One record's codes from its table: "F" the field's EXT_BUFFER_OVERFLOW,
// "F+" also INT_BUFFER_OVERFLOW, "F++" also INTEGER_OVERFLOW, "F/" the
// sub-record field's SIZE_UNDERFLOW, "F/+" also INT_BUFFER_OVERFLOW; "=S" a
// name S after the infix as it stands.
struct RecordCodes {
    const char* infix;
    std::int32_t first;
    std::int32_t last;
    std::vector<std::string> entries;
};

std::vector<std::string> namesOf(const std::string& prefix, const RecordCodes& r) {
    std::vector<std::string> out;
    const std::string p = prefix + "_ERR_" + r.infix + "_";
    for (const std::string& e : r.entries) {
        if (e[0] == '=') {
            out.push_back(p + e.substr(1));
        } else if (e.ends_with("/+")) {
            out.push_back(p + e.substr(0, e.size() - 2) + "_SIZE_UNDERFLOW");
            out.push_back(p + e.substr(0, e.size() - 2) + "_INT_BUFFER_OVERFLOW");
        } else if (e.ends_with("/")) {
            out.push_back(p + e.substr(0, e.size() - 1) + "_SIZE_UNDERFLOW");
        } else if (e.ends_with("++")) {
            const std::string f = p + e.substr(0, e.size() - 2);
            out.push_back(f + "_EXT_BUFFER_OVERFLOW");
            out.push_back(f + "_INT_BUFFER_OVERFLOW");
            out.push_back(f + "_INTEGER_OVERFLOW");
        } else if (e.ends_with("+")) {
            const std::string f = p + e.substr(0, e.size() - 1);
            out.push_back(f + "_EXT_BUFFER_OVERFLOW");
            out.push_back(f + "_INT_BUFFER_OVERFLOW");
        } else {
            out.push_back(p + e + "_EXT_BUFFER_OVERFLOW");
        }
    }
    return out;
}

const std::vector<std::string> kFrameHead = {"STX", "STATUS", "TYPE", "LENGTH"};
const std::vector<std::string> kStationHead = {
    "VERSION_NUMBER", "STATION_ID", "MESSAGE_TYPE", "LOW_BATTERY_FLAG", "LOW_MEMORY_FLAG", "RESERVED1",
    "L2_ENABLE",      "RESERVED2",  "EPOCH_TIME",   "MOTION_STATE",     "RESERVED3",       "ANTENNA_TYPE"};
const std::vector<std::string> kFrameTail = {"CHECKSUM", "ETX", "=ETX_SIZE_UNDERFLOW", "=INTERNAL",
                                             "=CHECKSUM_CHECKSUM"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<RecordCodes> cmrRecords() {
    return {
        {"SCROLLING_STATION_INFORMATION", -2, -14,
         concat({kFrameHead, {"STATION_ID", "PAGE_INDEX", "MAX_PAGE_INDEX", "DATA"}, kFrameTail})},
        {"L2_DATA",
         -15,
         -26,
         {"L2_CODE_AVAILABLE", "P_CODE_X_CORRELATION", "CODE_VALID", "PHASE_VALID", "PHASE_FULL", "RESERVED4",
          "L2_RANGE_L1_RANGE", "L2_CARRIER_L1_CODE", "L2_SNR", "L2_CYCLE_SLIP",
          "=L2_CYCLE_SLIP_SIZE_UNDERFLOW", "=INTERNAL"}},
        {"LOCATION", -27, -55,
         concat({kFrameHead,
                 kStationHead,
                 {"ECEF_X", "ANTENNA_HEIGHT", "ECEF_Y", "EAST_OFFSET", "ECEF_Z", "NORTH_OFFSET",
                  "POSITION_COORDINATE_ACCURACY", "RESERVED5"},
                 kFrameTail})},
        {"DESCRIPTION", -56, -82,
         concat({kFrameHead,
                 kStationHead,
                 {"RECORD_LENGTH", "SHORT_STATION_ID", "COGO_CODE", "LONG_STATION_ID_NUMBER++"},
                 kFrameTail})},
        {"CMRW0", -83, -94, concat({kFrameHead, {"MESSAGE_TYPE", "DATA+"}, kFrameTail})},
        {"OBSERVABLES_BLOCK",
         -95,
         -104,
         {"SV_PRN", "P_CODE_CA_CODE_FLAG", "L1_PHASE_DATA_VALID", "EXTENDED_L2_DATA_FOLLOWS",
          "CA_CODE_PSEUDO_RANGE", "CARRIER_CODE", "SNR", "CYCLE_SLIP_COUNT", "L2_DATA/", "=INTERNAL"}},
        {"OBSERVABLES", -105, -122,
         concat({kFrameHead,
                 {"VERSION_NUMBER", "STATION_ID", "MESSAGE_TYPE", "NUMBER_OF_SVS", "EPOCH_TIME",
                  "CLOCK_BIAS_VALIDITY", "CLOCK_OFFSET", "OBSERVABLES_BLOCKS/+"},
                 kFrameTail})},
    };
}

std::vector<RecordCodes> cmrpRecords() {
    return {
        {"FLAGS",
         -2,
         -15,
         {"TYPE", "LENGTH", "RESERVED", "LOW_BATTERY_FLAG", "LOW_MEMORY_FLAG", "RESERVED2", "L2_ENABLE",
          "RESERVED3", "MOTION_STATE", "RESERVED4", "RECEIVER_TYPE", "RESERVED5", "=RESERVED5_SIZE_UNDERFLOW",
          "=INTERNAL"}},
        {"LOCATION",
         -16,
         -27,
         {"TYPE", "LENGTH", "ECEF_X", "ANTENNA_HEIGHT", "ECEF_Y", "EAST_OFFSET", "ECEF_Z", "NORTH_OFFSET",
          "POSITION_COORDINATE_ACCURACY", "RESERVED", "=RESERVED_SIZE_UNDERFLOW", "=INTERNAL"}},
        {"DESCRIPTION",
         -28,
         -36,
         {"TYPE", "LENGTH", "SHORT_STATION_ID", "COGO_CODE", "LONG_STATION_ID_NUMBER++",
          "=LONG_STATION_ID_NUMBER_SIZE_UNDERFLOW", "=INTERNAL"}},
    };
}

// Every code of -1 .. last: the records' names where the tables put them,
// then the listed ones; all distinct.
void checkNames(const char* prefix, const std::vector<RecordCodes>& records,
                const std::vector<std::pair<std::int32_t, std::string>>& others, std::int32_t last,
                const char* (*errorName)(std::int32_t)) {
    std::set<std::string> seen;
    std::int32_t expectedFirst = -2;
    for (const RecordCodes& r : records) {
        const std::vector<std::string> names = namesOf(prefix, r);
        EXPECT_EQ(r.first, expectedFirst) << r.infix;
        ASSERT_EQ(static_cast<std::int32_t>(names.size()), r.first - r.last + 1) << r.infix;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::int32_t code = r.first - static_cast<std::int32_t>(i);
            EXPECT_EQ(errorName(code), names[i]) << code;
        }
        expectedFirst = r.last - 1;
    }
    for (const auto& [code, name] : others) EXPECT_EQ(errorName(code), name) << code;
    for (std::int32_t code = -1; code >= last; --code) {
        const std::string name = errorName(code);
        EXPECT_NE(name, "???") << code;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

TEST(CmrNames, FollowTheRecordTables) {
    checkNames("CMR", cmrRecords(),
               {{-1, "CMR_ERR_INVALID_CRC"},
                {-123, "CMR_ERR_SCROLLING_STATION_INFORMATION_DISABLED"},
                {-124, "CMR_ERR_LOCATION_DISABLED"},
                {-125, "CMR_ERR_DESCRIPTION_DISABLED"},
                {-126, "CMR_ERR_CMRW0_DISABLED"},
                {-127, "CMR_ERR_OBSERVABLES_DISABLED"},
                {-128, "CMR_ERR_INVALID_MESSAGE"},
                {-129, "CMR_ERR_EOF"}},
               -129, CMR_errorName);
    // Anchors typed from the tables.
    EXPECT_STREQ(CMR_errorName(-6), "CMR_ERR_SCROLLING_STATION_INFORMATION_STATION_ID_EXT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMR_errorName(-44), "CMR_ERR_LOCATION_ANTENNA_HEIGHT_EXT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMR_errorName(-76), "CMR_ERR_DESCRIPTION_LONG_STATION_ID_NUMBER_INT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMR_errorName(-77), "CMR_ERR_DESCRIPTION_LONG_STATION_ID_NUMBER_INTEGER_OVERFLOW");
    EXPECT_STREQ(CMR_errorName(-89), "CMR_ERR_CMRW0_DATA_INT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMR_errorName(-117), "CMR_ERR_OBSERVABLES_OBSERVABLES_BLOCKS_INT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMR_errorName(5), "CMR_ERR_NONE");
    EXPECT_STREQ(CMR_errorName(0), "CMR_ERR_NONE");
    EXPECT_STREQ(CMR_errorName(-130), "???");
}

TEST(CmrNames, FollowTheCmrPlusRecordTables) {
    checkNames("CMRP", cmrpRecords(),
               {{-1, "CMRP_ERR_INVALID_CRC"},
                {-37, "CMRP_ERR_FLAGS_DISABLED"},
                {-38, "CMRP_ERR_LOCATION_DISABLED"},
                {-39, "CMRP_ERR_DESCRIPTION_DISABLED"},
                {-40, "CMRP_ERR_INVALID_MESSAGE"},
                {-41, "CMRP_ERR_EOF"}},
               -41, CMRP_errorName);
    EXPECT_STREQ(CMRP_errorName(-18), "CMRP_ERR_LOCATION_ECEF_X_EXT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMRP_errorName(-22), "CMRP_ERR_LOCATION_ECEF_Z_EXT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMRP_errorName(-24), "CMRP_ERR_LOCATION_POSITION_COORDINATE_ACCURACY_EXT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMRP_errorName(-33), "CMRP_ERR_DESCRIPTION_LONG_STATION_ID_NUMBER_INT_BUFFER_OVERFLOW");
    EXPECT_STREQ(CMRP_errorName(-34), "CMRP_ERR_DESCRIPTION_LONG_STATION_ID_NUMBER_INTEGER_OVERFLOW");
    EXPECT_STREQ(CMRP_errorName(0), "CMRP_ERR_NONE");
    EXPECT_STREQ(CMRP_errorName(-42), "???");
    const struct {
        std::uint32_t kind;
        const char* name;
    } kMessages[] = {{0, "CMRP_MESSAGE_NULL"}, {1, "CMRP_FLAGS"}, {2, "CMRP_LOCATION"},
                     {3, "CMRP_DESCRIPTION"},  {4, "???"},        {5, "???"}};
    for (const auto& m : kMessages) EXPECT_STREQ(CMRP_messageName(m.kind), m.name) << m.kind;
}

// --- decoding ------------------------------------------------------------------

struct Decoded {
    std::int32_t result;
    std::unique_ptr<CMR_Record> record;
};

Decoded decode(const std::vector<std::uint8_t>& bytes, std::size_t size, CMRState* state = nullptr) {
    Decoded d{0, std::make_unique<CMR_Record>()};
    std::memset(d.record.get(), 0xEE, sizeof *d.record);
    d.result = CMR_decode(state, bytes.data(), static_cast<std::int32_t>(size), d.record.get());
    return d;
}
Decoded decode(const Frame& f, CMRState* state = nullptr) { return decode(f.bytes, f.bytes.size(), state); }

cmrtest::Observables mixedObservables() {
    cmrtest::Observables o;
    o.station = 17;
    o.epochMs = 239999;
    o.clockOffset = -2047;
    o.clockValidity = 2;
    cmrtest::Satellite a;
    a.prn = 31;
    a.pCode = true;
    a.pseudorange = 0xFFFFFF;
    a.carrier = -524288;
    a.snr = 15;
    a.cycleSlips = 255;
    cmrtest::Satellite b;
    b.prn = 5;
    b.l1PhaseValid = false;
    b.pseudorange = 1234567;
    b.carrier = 524287;
    b.snr = 9;
    b.cycleSlips = 3;
    b.l2 = cmrtest::L2Data{true, true, false, true, false, -32768, -300001, 7, 200};
    cmrtest::Satellite c = b;
    c.prn = 12;
    c.l2->rangeMinusL1Cm = 32767;
    c.l2->carrierMinusL1Code = 524287;
    o.satellites = {a, b, c};
    return o;
}

void expectBlock(const CMR_ObservablesBlock& got, const cmrtest::Satellite& s,
                 const CMR_Observables* father) {
    EXPECT_EQ(got.header.kind, CMR_OBSERVABLES_BLOCK);
    EXPECT_EQ(got.header.kelcg_father, father);
    EXPECT_EQ(got.header.consumedBits, s.l2 ? 120u : 64u);
    EXPECT_EQ(got.SV_PRN, s.prn);
    EXPECT_EQ(got.P_CODE_CA_CODE_FLAG, s.pCode);
    EXPECT_EQ(got.L1_PHASE_DATA_VALID, s.l1PhaseValid);
    EXPECT_EQ(got.EXTENDED_L2_DATA_FOLLOWS, s.l2 ? 1 : 0);
    EXPECT_EQ(got.CA_CODE_PSEUDO_RANGE, s.pseudorange);
    EXPECT_EQ(got.CARRIER_CODE, s.carrier);
    EXPECT_EQ(got.SNR, s.snr);
    EXPECT_EQ(got.CYCLE_SLIP_COUNT, s.cycleSlips);
    EXPECT_EQ(got.L2_DATA.header.kelcg_father, &got);
    if (!s.l2) {
        EXPECT_EQ(got.L2_DATA.header.kind, 0u);  // not read
        return;
    }
    const CMR_L2Data& l = got.L2_DATA;
    EXPECT_EQ(l.header.kind, CMR_L2_DATA);
    EXPECT_EQ(l.header.consumedBits, 56u);
    EXPECT_EQ(l.L2_CODE_AVAILABLE, s.l2->codeAvailable);
    EXPECT_EQ(l.P_CODE_X_CORRELATION, s.l2->pCodeXCorrelation);
    EXPECT_EQ(l.CODE_VALID, s.l2->codeValid);
    EXPECT_EQ(l.PHASE_VALID, s.l2->phaseValid);
    EXPECT_EQ(l.PHASE_FULL, s.l2->phaseFull);
    EXPECT_EQ(l.L2_RANGE_L1_RANGE, s.l2->rangeMinusL1Cm);
    EXPECT_EQ(l.L2_CARRIER_L1_CODE, s.l2->carrierMinusL1Code);
    EXPECT_EQ(l.L2_SNR, s.l2->snr);
    EXPECT_EQ(l.L2_CYCLE_SLIP, s.l2->cycleSlips);
}

TEST(CmrDecode, ObservablesGiveBackTheWrittenIntegers) {
    for (std::uint8_t messageType : {0, 3}) {
        cmrtest::Observables o = mixedObservables();
        o.messageType = messageType;
        const Frame f = cmrtest::writeObservables(o);
        ASSERT_EQ(f.size(), 12 + 8 * 3 + 7 * 2);
        const Decoded d = decode(f);
        ASSERT_EQ(d.result, 8 * f.size());
        const CMR_Observables& r = d.record->observables;
        EXPECT_EQ(r.header.kind, CMR_OBSERVABLES);
        EXPECT_EQ(r.header.consumedBits, static_cast<std::uint32_t>(d.result));
        EXPECT_EQ(r.header.kelcg_father, nullptr);
        EXPECT_EQ(r.STX, 0x02);
        EXPECT_EQ(r.TYPE, 0x93);
        EXPECT_EQ(r.LENGTH, f.size() - 6);
        EXPECT_EQ(r.VERSION_NUMBER, 3);
        EXPECT_EQ(r.STATION_ID, 17);
        EXPECT_EQ(r.MESSAGE_TYPE, messageType);
        EXPECT_EQ(r.NUMBER_OF_SVS, 3);
        EXPECT_EQ(r.EPOCH_TIME, 239999u);
        EXPECT_EQ(r.CLOCK_BIAS_VALIDITY, 2);
        EXPECT_EQ(r.CLOCK_OFFSET, -2047);
        for (int i = 0; i < 3; ++i) expectBlock(r.OBSERVABLES_BLOCKS[i], o.satellites[i], &r);
        EXPECT_EQ(r.CHECKSUM, cmrtest::kChecksum);
        EXPECT_EQ(r.ETX, 0x03);
    }
}

TEST(CmrDecode, FrameSizesFollowTheSatellites) {
    // Header, CHECKSUM and ETX alone; 8 bytes per satellite, 7 more with L2.
    const struct {
        int plain;
        int withL2;
    } kCases[] = {{0, 0}, {1, 0}, {0, 1}, {12, 12}, {31, 0}, {0, 31}};
    for (const auto& c : kCases) {
        cmrtest::Observables o;
        for (int i = 0; i < c.plain + c.withL2; ++i) {
            cmrtest::Satellite s;
            s.prn = static_cast<std::uint8_t>(i + 1);
            s.pseudorange = static_cast<std::uint32_t>(1000 * i);
            if (i >= c.plain) s.l2 = cmrtest::L2Data{};
            o.satellites.push_back(s);
        }
        const Frame f = cmrtest::writeObservables(o);
        EXPECT_EQ(f.size(), 12 + 8 * (c.plain + c.withL2) + 7 * c.withL2);
        const Decoded d = decode(f);
        EXPECT_EQ(d.result, 8 * f.size()) << c.plain << "+" << c.withL2;
        const int n = c.plain + c.withL2;
        EXPECT_EQ(d.record->observables.NUMBER_OF_SVS, n);
        if (n > 0) {
            EXPECT_EQ(d.record->observables.OBSERVABLES_BLOCKS[n - 1].SV_PRN, n);
        }
    }
}

TEST(CmrDecode, LocationGivesBackTheWrittenIntegers) {
    cmrtest::Location l;
    l.head = {5, 29, true, false, true, 123456, 2, 0x4C};
    // Extremes of the 34- and 14-bit fields.
    l.x = -(std::int64_t{1} << 33);
    l.y = (std::int64_t{1} << 33) - 1;
    l.z = 4'650'123'456;
    l.antennaHeight = -8192;
    l.eastOffset = 8191;
    l.northOffset = -1;
    l.accuracy = 15;
    const Frame f = cmrtest::writeLocation(l);
    ASSERT_EQ(f.size(), 31);
    const Decoded d = decode(f);
    ASSERT_EQ(d.result, 248);
    const CMR_Location& r = d.record->location;
    EXPECT_EQ(r.header.kind, CMR_LOCATION);
    EXPECT_EQ(r.VERSION_NUMBER, 5);
    EXPECT_EQ(r.STATION_ID, 29);
    EXPECT_EQ(r.MESSAGE_TYPE, 1);
    EXPECT_EQ(r.LOW_BATTERY_FLAG, 1);
    EXPECT_EQ(r.LOW_MEMORY_FLAG, 0);
    EXPECT_EQ(r.L2_ENABLE, 1);
    EXPECT_EQ(r.EPOCH_TIME, 123456u);
    EXPECT_EQ(r.MOTION_STATE, 2);
    EXPECT_EQ(r.ANTENNA_TYPE, 0x4C);
    EXPECT_EQ(r.ECEF_X, l.x);
    EXPECT_EQ(r.ECEF_Y, l.y);
    EXPECT_EQ(r.ECEF_Z, l.z);
    EXPECT_EQ(r.ANTENNA_HEIGHT, -8192);
    EXPECT_EQ(r.EAST_OFFSET, 8191);
    EXPECT_EQ(r.NORTH_OFFSET, -1);
    EXPECT_EQ(r.POSITION_COORDINATE_ACCURACY, 15);
    EXPECT_EQ(r.CHECKSUM, cmrtest::kChecksum);
    EXPECT_EQ(r.ETX, 3);

    // A different checksum byte gives the same record but that byte.
    Frame other = f;
    other.bytes[29] ^= 0xFF;
    const Decoded e = decode(other);
    ASSERT_EQ(e.result, 248);
    EXPECT_EQ(e.record->location.CHECKSUM, cmrtest::kChecksum ^ 0xFF);
    e.record->location.CHECKSUM = cmrtest::kChecksum;
    EXPECT_EQ(std::memcmp(e.record.get(), d.record.get(), sizeof(CMR_Location)), 0);
}

TEST(CmrDecode, DescriptionTextsFollowRecordLength) {
    const std::string fiftyOne(51, 'L');
    const struct {
        std::uint8_t recordLength;
        std::string longId;   // characters written
        std::int32_t result;  // bits, or the code
        const char* expectedLongId;
    } kCases[] = {
        {25, "", 37 * 8, ""},
        {20, "", 37 * 8, ""},  // no long ID at 25 or less
        {30, "HELLO", 42 * 8, "HELLO"},
        {76, fiftyOne, (37 + 51) * 8, nullptr},  // 51 characters fit
        {77, fiftyOne + "X", -76, nullptr},      // a 52nd does not
        {40, "SHORT", -75, nullptr},             // the frame ends inside the long ID
    };
    for (const auto& c : kCases) {
        cmrtest::Description desc;
        desc.head.station = 3;
        desc.recordLength = c.recordLength;
        desc.shortId = "BASE1";
        desc.cogo = "COGO-CODE-16CHAR";
        desc.longId = c.longId;
        const Frame f = cmrtest::writeDescription(desc);
        const Decoded d = decode(f);
        ASSERT_EQ(d.result, c.result) << int(c.recordLength);
        if (d.result < 0) continue;
        const CMR_Description& r = d.record->description;
        EXPECT_EQ(r.header.kind, CMR_DESCRIPTION);
        EXPECT_EQ(r.MESSAGE_TYPE, 2);
        EXPECT_EQ(r.RECORD_LENGTH, c.recordLength);
        EXPECT_STREQ(r.SHORT_STATION_ID, "BASE1   ");
        EXPECT_STREQ(r.COGO_CODE, "COGO-CODE-16CHAR");
        EXPECT_STREQ(r.LONG_STATION_ID_NUMBER, c.expectedLongId ? c.expectedLongId : fiftyOne.c_str());
        EXPECT_EQ(r.CHECKSUM, cmrtest::kChecksum);
        EXPECT_EQ(r.ETX, 3);
    }
}

TEST(CmrDecode, PagesAndWrappedFrames) {
    cmrtest::Page p;
    p.station = 200;
    p.index = 4;
    p.maxIndex = 9;
    p.data = {1, 2, 3, 4, 5, 6, 7};
    for (std::uint8_t length : {0, 10, 255}) {  // LENGTH bounds nothing
        p.length = length;
        const Frame f = cmrtest::writePage(p);
        ASSERT_EQ(f.size(), 16);
        const Decoded d = decode(f);
        ASSERT_EQ(d.result, 128);
        const CMR_ScrollingStationInformation& r = d.record->page;
        EXPECT_EQ(r.header.kind, CMR_SCROLLING_STATION_INFORMATION);
        EXPECT_EQ(r.TYPE, 0x94);
        EXPECT_EQ(r.LENGTH, length);
        EXPECT_EQ(r.STATION_ID, 200);
        EXPECT_EQ(r.PAGE_INDEX, 4);
        EXPECT_EQ(r.MAX_PAGE_INDEX, 9);
        EXPECT_EQ(std::memcmp(r.DATA, p.data.data(), 7), 0);
    }

    // Wrapped type 0: LENGTH - 1 data bytes in 8 bits.
    const std::vector<std::uint8_t> none;
    const Decoded empty = decode(cmrtest::writeCmrw0(1, none));
    ASSERT_EQ(empty.result, 7 * 8);
    EXPECT_EQ(empty.record->cmrw0.header.kind, CMR_CMRW0);
    EXPECT_EQ(empty.record->cmrw0.DATA_COUNT, 0);
    EXPECT_EQ(empty.record->cmrw0.ETX, 3);
    const std::vector<std::uint8_t> some = {0xDE, 0xAD, 0xBE, 0xEF};
    const Decoded four = decode(cmrtest::writeCmrw0(5, some));
    ASSERT_EQ(four.result, 11 * 8);
    EXPECT_EQ(four.record->cmrw0.DATA_COUNT, 4);
    EXPECT_EQ(std::memcmp(four.record->cmrw0.DATA, some.data(), 4), 0);
    const std::vector<std::uint8_t> full(254, 0x77);
    const Decoded most = decode(cmrtest::writeCmrw0(255, full));
    ASSERT_EQ(most.result, 261 * 8);
    EXPECT_EQ(most.record->cmrw0.DATA[253], 0x77);
    // LENGTH 0: 255 bytes wanted, the 255th fails.
    const std::vector<std::uint8_t> over(256, 0x11);
    EXPECT_EQ(decode(cmrtest::writeCmrw0(0, over)).result, -89);
}

TEST(CmrDecode, FrameTypeTests) {
    const std::vector<std::uint8_t> location = cmrtest::writeLocation({}).bytes;
    auto withByte = [](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
        b[at] = v;
        return b;
    };
    // Byte 5 carries the standard message type in its top 3 bits.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t size;
        std::int32_t result;
        std::uint8_t unmatched;  // state byte 2 afterwards (preset 0x77)
    } kCases[] = {
        {"3 bytes", location, 3, -128, 0x00},
        {"0x93 of 5 bytes", location, 5, -128, 0x93},
        {"message type 4", withByte(location, 5, 4 << 5), location.size(), -128, 0x93},
        {"message type 5", withByte(location, 5, 5 << 5), location.size(), -128, 0x93},
        {"message type 7", withByte(location, 5, 7 << 5), location.size(), -128, 0x93},
        {"wrapped type 1", withByte(withByte(location, 2, 0x98), 4, 1), location.size(), -128, 0x98},
        {"type 0x95", withByte(location, 2, 0x95), location.size(), -128, 0x95},
        {"location", location, location.size(), 248, 0x77},
    };
    for (const auto& c : kCases) {
        CMRState state{{0x5C, 0x01}, 0x77};
        EXPECT_EQ(decode(c.bytes, c.size, &state).result, c.result) << c.what;
        EXPECT_EQ(state.lastUnmatchedType, c.unmatched) << c.what;
        EXPECT_EQ(decode(c.bytes, c.size).result, c.result) << c.what;
    }
    // Only the low 16 bits of the size count.
    EXPECT_EQ(decode(location, 0x10000 + location.size()).result, 248);
}

TEST(CmrDecode, EnableBitsOnlyWithAState) {
    cmrtest::Observables o;
    o.satellites.resize(1);
    cmrtest::Description desc;
    const struct {
        Frame frame;
        int byte;
        std::uint8_t mask;
        std::int32_t disabled;
    } kCases[] = {
        {cmrtest::writePage({}), 0, 0x40, -123},          {cmrtest::writeLocation({}), 0, 0x10, -124},
        {cmrtest::writeDescription(desc), 0, 0x08, -125}, {cmrtest::writeCmrw0(1, {}), 0, 0x04, -126},
        {cmrtest::writeObservables(o), 1, 0x01, -127},
    };
    for (const auto& c : kCases) {
        CMRState state;
        CMR_initState(&state);
        const std::int32_t whole = 8 * c.frame.size();
        EXPECT_EQ(decode(c.frame, &state).result, whole) << c.disabled;
        state.enable[c.byte] = static_cast<std::uint8_t>(state.enable[c.byte] & ~c.mask);
        EXPECT_EQ(decode(c.frame, &state).result, c.disabled);
        EXPECT_EQ(decode(c.frame).result, whole);
        // The other kinds' bits do not matter.
        CMRState only{{0, 0}, 0};
        only.enable[c.byte] = c.mask;
        EXPECT_EQ(decode(c.frame, &only).result, whole) << c.disabled;
    }
}

// Every frame cut at every byte gives the code of the field the cut falls in.
void expectCuts(const Frame& f, const char* what) {
    for (std::size_t n = 0; n < f.bytes.size(); ++n) {
        CMRState state;
        CMR_initState(&state);
        EXPECT_EQ(decode(f.bytes, n).result, cmrtest::cutCode(f, n)) << what << " cut to " << n;
        EXPECT_EQ(decode(f.bytes, n, &state).result, cmrtest::cutCode(f, n)) << what << " cut to " << n;
    }
    EXPECT_EQ(decode(f).result, 8 * f.size()) << what;
}

TEST(CmrDecode, CutsAtEveryByte) {
    cmrtest::Description desc;
    desc.recordLength = 28;
    desc.longId = "ABC";
    cmrtest::Page page;
    page.maxIndex = 3;
    expectCuts(cmrtest::writeObservables(mixedObservables()), "observables");
    expectCuts(cmrtest::writeLocation({}), "location");
    expectCuts(cmrtest::writeDescription(desc), "description");
    expectCuts(cmrtest::writePage(page), "page");
    expectCuts(cmrtest::writeCmrw0(4, {9, 8, 7}), "wrapped");
    // Anchors: the page's STATION_ID and PAGE_INDEX, the location's height.
    const Frame p = cmrtest::writePage(page);
    EXPECT_EQ(decode(p.bytes, 4).result, -6);
    EXPECT_EQ(decode(p.bytes, 5).result, -7);
    EXPECT_EQ(decode(cmrtest::writeLocation({}).bytes, 15).result, -44);
}

// --- CMR+ records --------------------------------------------------------------------

struct PlusDecoded {
    std::int32_t result;
    std::unique_ptr<CMRP_Record> record;
};

PlusDecoded decodePlus(const std::vector<std::uint8_t>& bytes, std::size_t size, CMRPState* state = nullptr) {
    PlusDecoded d{0, std::make_unique<CMRP_Record>()};
    std::memset(d.record.get(), 0xEE, sizeof *d.record);
    d.result = CMRP_decode(state, bytes.data(), static_cast<std::uint16_t>(size), d.record.get());
    return d;
}
PlusDecoded decodePlus(const Frame& f, CMRPState* state = nullptr) {
    return decodePlus(f.bytes, f.bytes.size(), state);
}

TEST(CmrPlusDecode, RecordsGiveBackTheWrittenIntegers) {
    const Frame flags = cmrtest::writePlusFlags({true, false, true, 3, 0x2A});
    ASSERT_EQ(flags.size(), 6);
    const PlusDecoded f = decodePlus(flags);
    ASSERT_EQ(f.result, 48);
    EXPECT_EQ(f.record->flags.header.kind, CMRP_FLAGS);
    EXPECT_EQ(f.record->flags.LOW_BATTERY_FLAG, 1);
    EXPECT_EQ(f.record->flags.LOW_MEMORY_FLAG, 0);
    EXPECT_EQ(f.record->flags.L2_ENABLE, 1);
    EXPECT_EQ(f.record->flags.MOTION_STATE, 3);
    EXPECT_EQ(f.record->flags.RECEIVER_TYPE, 0x2A);

    cmrtest::PlusLocation l;
    l.x = -2'177'123'456;
    l.y = (std::int64_t{1} << 33) - 1;
    l.z = -(std::int64_t{1} << 33);
    l.antennaHeight = 1543;
    l.eastOffset = -8192;
    l.northOffset = 8191;
    l.accuracy = 7;
    for (std::uint8_t length : {21, 0, 99}) {  // LENGTH is not used
        l.length = length;
        const Frame loc = cmrtest::writePlusLocation(l);
        ASSERT_EQ(loc.size(), 21);
        const PlusDecoded d = decodePlus(loc);
        ASSERT_EQ(d.result, 168);
        const CMRP_Location& r = d.record->location;
        EXPECT_EQ(r.header.kind, CMRP_LOCATION);
        EXPECT_EQ(r.TYPE, 2);
        EXPECT_EQ(r.LENGTH, length);
        EXPECT_EQ(r.STATION_ID, 0);  // the buffer held 0xEE
        EXPECT_EQ(r.ECEF_X, l.x);
        EXPECT_EQ(r.ECEF_Y, l.y);
        EXPECT_EQ(r.ECEF_Z, l.z);
        EXPECT_EQ(r.ANTENNA_HEIGHT, 1543);
        EXPECT_EQ(r.EAST_OFFSET, -8192);
        EXPECT_EQ(r.NORTH_OFFSET, 8191);
        EXPECT_EQ(r.POSITION_COORDINATE_ACCURACY, 7);
    }
}

TEST(CmrPlusDecode, DescriptionFollowsLength) {
    const std::string fiftyOne(51, 'q');
    const struct {
        std::uint8_t length;
        std::string longId;
        std::int32_t result;
    } kCases[] = {
        {26, "", 26 * 8},          {10, "", 26 * 8}, {30, "ABCD", 30 * 8}, {77, fiftyOne, 77 * 8},
        {78, fiftyOne + "r", -33}, {40, "AB", -32},  // the bytes end inside the long ID
    };
    for (const auto& c : kCases) {
        cmrtest::PlusDescription desc{c.length, "SHORTID", "COGO", c.longId};
        const PlusDecoded d = decodePlus(cmrtest::writePlusDescription(desc));
        ASSERT_EQ(d.result, c.result) << int(c.length);
        if (d.result < 0) continue;
        EXPECT_EQ(d.record->description.header.kind, CMRP_DESCRIPTION);
        EXPECT_STREQ(d.record->description.SHORT_STATION_ID, "SHORTID ");
        EXPECT_STREQ(d.record->description.COGO_CODE, "COGO            ");
        EXPECT_EQ(d.record->description.LONG_STATION_ID_NUMBER, c.longId);
    }
}

TEST(CmrPlusDecode, TypeTestsAndEnableBits) {
    const std::vector<std::uint8_t> loc = cmrtest::writePlusLocation({}).bytes;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t size;
        std::int32_t result;
        std::uint8_t unmatched;  // state byte 1 afterwards (preset 0x77)
    } kCases[] = {
        {"one byte", loc, 1, -40, 0},
        {"no byte", loc, 0, -40, 0},
        {"TYPE 0", {0, 21, 0, 0}, 4, -40, 0},
        {"TYPE 4", {4, 21, 0, 0}, 4, -40, 4},
        {"location cut to 2", loc, 2, -18, 0x77},
        {"location cut to 20", loc, 20, -24, 0x77},
    };
    for (const auto& c : kCases) {
        CMRPState state{0x70, 0x77};
        EXPECT_EQ(decodePlus(c.bytes, c.size, &state).result, c.result) << c.what;
        EXPECT_EQ(state.lastUnmatchedType, c.unmatched) << c.what;
        EXPECT_EQ(decodePlus(c.bytes, c.size).result, c.result) << c.what;
    }
    cmrtest::PlusDescription desc;
    const struct {
        Frame record;
        std::uint8_t mask;
        std::int32_t disabled;
    } kKinds[] = {{cmrtest::writePlusFlags({}), 0x40, -37},
                  {cmrtest::writePlusLocation({}), 0x20, -38},
                  {cmrtest::writePlusDescription(desc), 0x10, -39}};
    for (const auto& k : kKinds) {
        CMRPState state{static_cast<std::uint8_t>(0x70 & ~k.mask), 0};
        EXPECT_EQ(decodePlus(k.record, &state).result, k.disabled);
        state.enable = k.mask;
        EXPECT_EQ(decodePlus(k.record, &state).result, 8 * k.record.size());
    }
}

TEST(CmrPlusDecode, CutsAtEveryByte) {
    cmrtest::PlusDescription desc{29, "S", "C", "XYZ"};
    for (const Frame& f :
         {cmrtest::writePlusFlags({}), cmrtest::writePlusLocation({}), cmrtest::writePlusDescription(desc)}) {
        for (std::size_t n = 0; n < f.bytes.size(); ++n)
            EXPECT_EQ(decodePlus(f.bytes, n).result, cmrtest::cutCode(f, n))
                << f.value("TYPE") << " cut " << n;
        EXPECT_EQ(decodePlus(f).result, 8 * f.size());
    }
}

}  // namespace
