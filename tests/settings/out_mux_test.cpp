// Qbn output-block table: time classes and flags by block number, the two
// text pages byte for byte, and the output multiplexer's intervals and
// output-once flags from the stream settings.
#include "engine/settings/out_mux.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/settings/settings_test_util.h"

namespace {

// The output-block rows as published: "bit: name number [rev r], flex|fixed, class".
const char kRows[] =
    "0: MeasEpoch 4027 rev 1, flex, REC; 1: MeasExtra 4000 rev 3, flex, REC; "
    "2: EndOfMeas 5922, flex, REC; 3: OutputLink 4091 rev 1, flex, REC; 4: GPSRawCA 4017, fixed, SIS; "
    "5: GPSRawL2C 4018, fixed, SIS; 6: GPSRawL5 4019, fixed, SIS; 7: none; 8: GLORawCA 4026, fixed, SIS; "
    "9: GALRawFNAV 4022, fixed, SIS; 10: GALRawINAV 4023, fixed, SIS; 11: GALRawCNAV 4024, fixed, SIS; "
    "12: GALRawGNAV 4025, fixed, SIS; 13: GEORawL1 4020, fixed, SIS; 14: GEORawL5 4021, fixed, SIS; "
    "15: none, time class SIS; 16: GPSNav 5891, fixed, SIS; 17: GPSAlm 5892, fixed, SIS; "
    "18: GPSIon 5893, fixed, SIS; 19: GPSUtc 5894, fixed, SIS; 20: GLONav 4004, fixed, SIS; "
    "21: GLOAlm 4005, fixed, SIS; 22: GLOTime 4036, fixed, SIS; 23: AuxAntPositions 5942, flex, REC; "
    "24: GALNav 4002, fixed, SIS; 25: TURPVTSatCorrections 4035, flex, REC; "
    "26: SysTimeOffset 4039, flex, REC; 27: GALAlm 4003, fixed, SIS; 28: GALIon 4030, fixed, SIS; "
    "29: GALUtc 4031, fixed, SIS; 30: GALGstGps 4032, fixed, SIS; 31: none; "
    "32: GALSARRLM 4034, fixed, SIS; 33: AttEuler 5938, flex, REC; 34: PosCart 4044, flex, REC; "
    "35: GEOMT00 5925, fixed, SIS; 36: GEOPRNMask 5926, fixed, SIS; 37: GEOFastCorr 5927, fixed, SIS; "
    "38: GEOIntegrity 5928, fixed, SIS; 39: GEOFastCorrDegr 5929, fixed, SIS; "
    "40: GEONav 5896, fixed, SIS; 41: GEODegrFactors 5930, fixed, SIS; "
    "42: GEONetworkTime 5918, fixed, SIS; 43: GEOAlm 5897, fixed, SIS; 44: GEOIGPMask 5931, fixed, SIS; "
    "45: GEOLongTermCorr 5932, fixed, SIS; 46: GEOIonoDelay 5933, fixed, SIS; "
    "47: GEOServiceLevel 5917, fixed, SIS; 48: GEOClockEphCovMatrix 5934, fixed, SIS; "
    "49: BaseVectorGeod 4028, flex, REC; 50: PVTCartesian 4006 rev 2, flex, REC; "
    "51: PosCovCartesian 5905, flex, REC; 52: VelCovCartesian 5907, flex, REC; "
    "53: PVTGeodetic 4007 rev 2, flex, REC; 54: PosCovGeodetic 5906, flex, REC; "
    "55: VelCovGeodetic 5908, flex, REC; 56: DOP 4001, flex, REC; "
    "57: PVTSatCartesian 4008 rev 1, flex, REC; 58: PVTResiduals 4009 rev 1, flex, REC; 59: none; "
    "60: RAIMStatistics 4011, flex, REC; 61: GEOCorrections 5935, flex, REC; "
    "62: BaseLine 5950, flex, REC; 63: EndOfPVT 5921, flex, REC; 64-72: none; "
    "73: ExtEventAttEuler 4237, fixed, EXT; 74: ReceiverTime 5914, flex, REC; "
    "75: xPPSOffset 5911, fixed, REC; 76: ExtEvent 5924 rev 1, fixed, EXT; "
    "77: RawDataIn 4236, fixed, REC; 78: DiffCorrIn 5919, fixed, REC; 79: BaseStation 5949, fixed, REC; "
    "80: InputLink 4090, flex, REC; 81: none; 82: SatVisibility 4012, flex, REC; "
    "83: ChannelStatus 4013, flex, REC; 84: ReceiverStatus 4014 rev 1, flex, REC; "
    "85: ReceiverSetup 5902 rev 4, fixed, REC; 86: ExtSensorStatus 4223, fixed, EXT; 87: none; "
    "88: Commands 4015, fixed, REC; 89: Comment 5936, fixed, REC; 90: CorrPeakSample 4016, fixed, REC; "
    "91: ExtEventPVTCartesian 4037 rev 2, fixed, EXT; 92: ExtEventPVTGeodetic 4038 rev 2, fixed, EXT; "
    "93: ExtSensorMeas 4050, flex, EXT; 94: BaseVectorCart 4043, flex, REC; "
    "95: BBSamples 4040, fixed, EXT; 96: AttCovEuler 5939, flex, REC; 97: EndOfAtt 5943, flex, REC; "
    "98: none; 99: IQCorr 4046 rev 1, flex, REC; 100: BDSRaw 4047, fixed, SIS; "
    "101: LBandTrackerStatus 4201 rev 3, flex, REC; 102: ZEMRADecoderStatus 4202 rev 2, fixed, REC; "
    "103: ZEMRAMessages 4203, fixed, REC; 104: none; 105: ASCIIIn 4075, fixed, REC; "
    "106: IPStatus 4058, fixed, REC; 107: QZSRawL1CA 4066, fixed, SIS; 108: QZSRawL2C 4067, fixed, SIS; "
    "109: QZSRawL5 4068, fixed, SIS; 110: PVTSupport 4076 rev 1, flex, EXT; "
    "111: QZSRawL6 4069, fixed, SIS; 112: RTCMDatum 4049, fixed, REC; "
    "113: INSSupport 4077 rev 3, flex, EXT; 114: LBandBeams 4204, fixed, REC; "
    "115: BDSAlm 4119, fixed, SIS; 116: PosLocal 4052, flex, REC; 117: BDSNav 4081, fixed, SIS; "
    "118: QualityInd 4082, flex, REC; 119: NTRIPClientStatus 4053, flex, REC; "
    "120: WiFiAPStatus 4054, flex, REC; 121: CellularStatus 4055, flex, REC; "
    "122: BluetoothStatus 4051, flex, REC; 123: BatteryStatus 4083, flex, REC; "
    "124: RxComponents 4084, flex, REC; 125: DiskStatus 4059, flex, REC; 126: UHFStatus 4085, flex, REC; "
    "127: ISMR 4086, flex, REC; 128: SQMSamples 4087, flex, REC; 129: GNSSSymbols 4099, fixed, SIS; "
    "130: none; 131: RFStatus 4092, flex, REC; 132: NAVICRaw 4093, fixed, SIS; "
    "133: PosProjected 4094, flex, REC; 134: QZSNav 4095, fixed, SIS; 135: LBandData 4210, fixed, REC; "
    "136: WiFiClientStatus 4096, flex, REC; 137: MeasFullRange 4098, flex, REC; "
    "138: PowerStatus 4101, flex, REC; 139: QZSAlm 4116, fixed, SIS; 140: LogStatus 4102, flex, REC; "
    "141: RxMessage 4103, fixed, REC; 142: DynDNSStatus 4105, flex, REC; "
    "143: CorrValues 4100, fixed, EXT; 144: GALNavMonitor 4108, fixed, SIS; "
    "145: SystemInfo 6000, flex, REC; 146: GISAction 4106, fixed, REC; 147: GISStatus 4107, flex, REC; "
    "148: PVTSupportA 4079, flex, EXT; 149: Meas3Ranges 4109, flex, REC; "
    "150: Meas3CN0HiRes 4110, flex, REC; 151: Meas3Doppler 4111, flex, REC; "
    "152: Meas3PP 4112, flex, REC; 153: Meas3MP 4113, flex, REC; 154: BDSIon 4120, fixed, SIS; "
    "155: BDSUtc 4121, fixed, SIS; 156: FugroDDS 4211, fixed, EXT; 157: LBandRaw 4212, fixed, EXT; "
    "158: FugroStatus 4214, flex, REC; 159: NetworkSetup 4213, fixed, REC; "
    "160: CalibrationValues 4215, flex, REC; 161: ExtEventBaseVectCart 4216, fixed, EXT; "
    "162: ExtEventBaseVectGeod 4217, fixed, EXT; 163: BDSRawB1C 4218, fixed, SIS; "
    "164: BDSRawB2a 4219, fixed, SIS; 165: MultipathMonitor 4220, flex, REC; "
    "166: GPSRawL1C 4221, fixed, SIS; 167: ExtSensorInfo 4222, fixed, EXT; "
    "168: IMUSetup 4224, fixed, EXT; 169: INSNavCart 4225, flex, EXT; 170: INSNavGeod 4226, flex, EXT; "
    "171: QZSRawL1C 4227, fixed, SIS; 172: QZSRawL1S 4228, fixed, SIS; "
    "173: ExtEventINSNavCart 4229, fixed, EXT; 174: ExtEventINSNavGeod 4230, fixed, EXT; "
    "175: OSNMAStatus 4231, flex, REC; 176: INAVmonitor 4233, fixed, REC; "
    "177: FOCTURNStatus 4234, flex, REC; 178: P2PPStatus 4238, flex, REC; "
    "179: AuthenticationStatus 4239, flex, REC; 180-183: none.";

// One bit position of the expected table. An empty name marks a bit that holds no block, and such
// a row keeps id 0.
struct Row {
    std::string name;
    // Same packing as the table under test: the low 13 bits hold the block number and the revision
    // sits above them. MeasEpoch 4027 rev 1 becomes 4027 + 8192 = 12219.
    unsigned id = 0;     // number | revision << 13
    bool fixed = false;  // no flexible rate
    std::string timeClass = "???";
};

// Turns kRows into a vector indexed by bit. The bit numbers read from the text are used as indices
// without a range check, so an entry in kRows must stay within 0..183 unless the size here grows
// with it.
std::vector<Row> parseRows() {
    std::vector<Row> rows(184);
    std::string text = kRows;
    // With the full stop left on, a block placed last in the list would get a time class such as
    // "REC." and fail the comparison.
    text.pop_back();  // final full stop
    std::size_t start = 0;
    while (start < text.size()) {
        // The string literals join into one text, so each piece of kRows has to end in "; " for
        // the items to be split correctly.
        std::size_t end = text.find("; ", start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        // For the last item this puts start two past the end of the text, which ends the loop.
        start = end + 2;
        int lo = 0, hi = 0;
        char rest[128] = {};
        // A range such as "64-72: none" fills all three fields. For "7: none" the scan stops at
        // the missing dash and returns 1, so the second form reads the single bit and hi is set
        // equal to lo. The width 127 leaves room for the terminator in rest.
        if (std::sscanf(item.c_str(), "%d-%d: %127[^\n]", &lo, &hi, rest) != 3) {
            std::sscanf(item.c_str(), "%d: %127[^\n]", &lo, rest);
            hi = lo;
        }
        const std::string body = rest;
        // A prefix test, because an empty bit may carry more text: bit 15 reads "none, time class
        // SIS" and so gets a class but neither name nor id.
        if (body.rfind("none", 0) == 0) {
            for (int b = lo; b <= hi; ++b)
                rows[b].timeClass = body.find("SIS") != std::string::npos ? "SIS" : "???";
            continue;
        }
        char name[64] = {}, rate[8] = {}, cls[8] = {};
        unsigned number = 0, revision = 0;
        // The form with a revision is tried first and must yield all five fields. "EndOfMeas 5922,
        // flex, REC" stops at the comma after two, and the shorter form then reads the line from
        // the start with revision 0.
        if (std::sscanf(body.c_str(), "%63s %u rev %u, %7[a-z], %7s", name, &number, &revision, rate, cls) !=
            5) {
            revision = 0;
            std::sscanf(body.c_str(), "%63s %u, %7[a-z], %7s", name, &number, rate, cls);
        }
        Row& r = rows[lo];
        r.name = name;
        // The shift binds tighter than the OR, so PVTGeodetic 4007 rev 2 gives 4007 | 16384 =
        // 20391.
        r.id = number | revision << 13;
        r.fixed = std::string(rate) == "fixed";
        r.timeClass = cls;
    }
    return rows;
}

// Bits printed in full: the named block bits of the stream fields, that is
// every row holding a block in bits 0..105.
bool printedInFull(const std::vector<Row>& rows, int bit) { return bit <= 105 && !rows[bit].name.empty(); }

// Builds the expected text of one page from the parsed rows rather than from qbnOutputTable, so
// the comparison does not depend on the table being tested. Page 1 has the header and bits 0 to
// 99, page 2 has bits 100 to 183 and the footer. Only 1 and 2 are meaningful arguments.
std::string expectedPage(int page, bool longForm) {
    const std::vector<Row> rows = parseRows();
    std::string out;
    if (page == 1) {
        out +=
            "-- ========================================\r\n-- MIB Bit-Field to QBN-ID conversion table\r\n";
        out += longForm ? "--\r\n--  Bit  QBN-ID  Flex  Time\r\n--  ===  ======  ====  ====\r\n"
                        : "-- Short version\r\n--\r\n--  Bit  QBN-ID  Flex\r\n--  ===  ======  ====\r\n";
    }
    const int first = page == 1 ? 0 : 100, last = page == 1 ? 99 : 183;
    for (int bit = first; bit <= last; ++bit) {
        const bool full = printedInFull(rows, bit);
        const unsigned id = full ? rows[bit].id : 0;
        // The star stands for a flexible rate and a blank for a fixed one, so empty bits show a
        // star as well.
        const char flex = full && rows[bit].fixed ? ' ' : '*';
        const std::string cls = full ? rows[bit].timeClass : "???";
        // The width in %2d is a minimum, so three-digit bit numbers push the rest of the line one
        // column to the right. The longest line is far below 80 characters.
        char line[80];
        if (longForm)
            std::snprintf(line, sizeof line, "--   %2d,  %5u,   %c,  %s,\r\n", bit, id, flex, cls.c_str());
        else
            std::snprintf(line, sizeof line, "--   %2d,  %5u,  %c\r\n", bit, id, flex);
        out += line;
    }
    // The page ends with an extra bare newline after the CR LF, and the comparison includes it.
    if (page == 2) out += "-- ========================================\r\n\n";
    return out;
}

// Runs a page writer and returns its text, checking on the way that the returned length equals the
// string length. EXPECT is used because the ASSERT macros need a function returning void.
std::string printed(std::size_t (*writer)(char*, std::size_t, int), int page) {
    // The X fill means the buffer holds no zero byte beforehand, so the terminator has to come
    // from the writer.
    std::vector<char> buffer(8192, 'X');
    const std::size_t n = writer(buffer.data(), buffer.size(), page);
    // The writers return the full length even when they cut the text, so a result below the buffer
    // size shows that the page is complete.
    EXPECT_LT(n, buffer.size());
    EXPECT_EQ(std::strlen(buffer.data()), n);
    return buffer.data();
}

using kel::test::setBit;

// Bits of the output table used below.
constexpr int kMeasEpoch = 0, kGPSNav = 16, kGEONav = 40, kPVTCartesian = 50, kReceiverStatus = 84,
              kMeasFullRange = 137, kComment = 89;

// Connects a stream and replaces its whole block selection. The blocks are bit positions in the
// table, not block numbers, and values from 184 up select predefined groups. The settings are
// globals and nothing is restored here; OutMux_init must run afterwards for the change to reach
// the multiplexer.
void openStream(int stream, std::int32_t interval, std::initializer_list<int> blocks) {
    soCd[stream] = QBN_OUTPUT_CONNECTION_FIL1;
    soInterval[stream] = interval;
    std::memset(soMessages[stream], 0, sizeof soMessages[stream]);
    for (int b : blocks) setBit(soMessages[stream], b);
}

}  // namespace

// The lookup goes by the block number without its revision: 4027, 12219 (rev 1) and 20411 (rev 2)
// all give REC. Unknown numbers give 0. Block 0 must also give 0, even though the empty row 15 has
// id 0 and class SIS.
TEST(QbnOutputTable, TimeClassOfBlockNumbers) {
    struct {
        std::uint32_t block;
        std::uint8_t timeClass;
    } cases[] = {{4027, 1}, {12219, 1}, {20411, 1}, {4237, 3},        {4005, 2}, {9999, 0},
                 {5891, 2}, {4076, 3},  {4079, 3},  {4233, 1},        {4223, 3}, {4000, 1},
                 {5950, 1}, {4086, 1},  {4239, 1},  {8192 + 4239, 1}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(KELSNMP_getQbnTimeClass(c.block), c.timeClass) << c.block;
}

// A flag of 1 means fixed rate, as for GPSNav 5891, and 0 means flexible. An unknown number such
// as 9999 also gives 0, so this flag alone does not tell whether a block exists.
TEST(QbnOutputTable, FlexFlagOfBlockNumbers) {
    struct {
        std::uint32_t block;
        std::uint8_t flag;
    } cases[] = {{5891, 1}, {4006, 0}, {4006 | 2 << 13, 0}, {5950, 0}, {4086, 0}, {4087, 0},
                 {4231, 0}, {5936, 1}, {4015, 1},           {9999, 0}, {4237, 1}};
    for (const auto& c : cases) EXPECT_EQ(KELSNMP_getQbnFlexFlag(c.block), c.flag) << c.block;
}

TEST(QbnOutputTable, EveryRowMatchesThePublishedList) {
    const std::vector<Row> rows = parseRows();
    // Indexed by the time class stored in the table, so the order here has to follow the numeric
    // values 0 to 3.
    const char* names[] = {"???", "REC", "SIS", "EXT"};
    for (int bit = 0; bit < QBN_OUTPUT_TABLE_ROWS; ++bit) {
        EXPECT_EQ(qbnOutputTable[bit].qbnId, rows[bit].id) << bit;
        // The id is compared before this skip, so empty bits are still required to hold 0; only
        // their flag and class go unchecked in the loop.
        if (rows[bit].name.empty()) continue;
        EXPECT_EQ(qbnOutputTable[bit].noFlexRate, rows[bit].fixed ? 1 : 0) << bit;
        EXPECT_EQ(names[qbnOutputTable[bit].timeClass], rows[bit].timeClass) << bit;
    }
    // The loop passes over empty bits, so the one that has a time class without a block is checked
    // here, next to an ordinary empty one.
    EXPECT_EQ(qbnOutputTable[15].timeClass, QBN_TIME_SIS);
    EXPECT_EQ(qbnOutputTable[7].timeClass, 0);
}

TEST(QbnOutputTable, PagesAreByteExact) {
    struct {
        std::size_t (*writer)(char*, std::size_t, int);
        bool longForm;
    } forms[] = {{KELSNMP_printQbnTableShort, false}, {KELSNMP_printQbnTable, true}};
    for (const auto& f : forms) {
        for (int page : {1, 2}) EXPECT_EQ(printed(f.writer, page), expectedPage(page, f.longForm)) << page;
        // Any page number other than 1 or 2 must give an empty, terminated string and a length of
        // 0.
        for (int page : {0, 3, -1}) EXPECT_EQ(printed(f.writer, page), "") << page;
    }
}

// Compares with literal text, so a mistake in expectedPage cannot hide one in the writer.
TEST(QbnOutputTable, LongPageTwoEndsWithEmptyBit183AndFooter) {
    const std::string page = printed(KELSNMP_printQbnTable, 2);
    const std::string tail =
        "--   183,      0,   *,  ???,\r\n-- ========================================\r\n\n";
    // Has to stop the test on failure, since the subtraction below would wrap around and make
    // substr throw.
    ASSERT_GE(page.size(), tail.size());
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
    // A block row beyond the named bits prints as empty.
    EXPECT_NE(page.find("--   137,      0,   *,  ???,\r\n"), std::string::npos);
    // Bit 100 lies within the range printed in full and BDSRaw has a fixed rate, hence the blank
    // in the flex column.
    EXPECT_NE(page.find("--   100,   4047,    ,  SIS,\r\n"), std::string::npos);
}

// The writers follow the convention of snprintf: the return value is the length of the whole page,
// while 50 bytes receive 49 characters and a terminator. A null buffer of size 0 just yields the
// length.
TEST(QbnOutputTable, SmallBufferIsCutAndTerminated) {
    const std::string whole = printed(KELSNMP_printQbnTableShort, 1);
    char small[50];
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(KELSNMP_printQbnTableShort(small, sizeof small, 1), whole.size());
    EXPECT_EQ(std::string(small), whole.substr(0, sizeof small - 1));
    EXPECT_EQ(KELSNMP_printQbnTable(nullptr, 0, 2), printed(KELSNMP_printQbnTable, 2).size());
}

// The shortest interval among the connected streams wins, then is raised to the measurement
// interval if it is below that. Streams at 1000 and 200 give 200, while on change (1) gives 10. An
// interval of -1 adds nothing, so it gives 0 alone and 500 beside a stream at 500. The expected 10
// relies on the value rcMeasInterval already has, as the test does not set it.
TEST(OutMux, MeasurementIntervalFollowsStreamsButNotBelowMeasInterval) {
    struct {
        const char* label;
        std::vector<std::int32_t> intervals;  // one FIL1 stream each, selecting MeasEpoch
        std::uint32_t expected;
    } cases[] = {{"on change", {1}, 10},
                 {"one second", {1000}, 1000},
                 {"two streams", {1000, 200}, 200},
                 {"ten ms", {10}, 10},
                 {"off", {-1}, 0},
                 {"off and 500", {-1, 500}, 500}};
    for (const auto& c : cases) {
        // Closes every stream between cases. Otherwise the second stream of "two streams" would
        // still ask for 200 when "off" expects 0.
        for (int s = 0; s < QBN_OUTPUT_STREAMS; ++s) soCd[s] = -1;
        for (std::size_t i = 0; i < c.intervals.size(); ++i)
            openStream(static_cast<int>(i) + 2, c.intervals[i], {kMeasEpoch});
        OutMux_init();
        EXPECT_EQ(OutMux_blockInterval(kMeasEpoch), c.expected) << c.label;
        // Relies on MeasEpoch being the first entry in the measurement consumer's list.
        EXPECT_EQ(outMuxConsumers[OUTMUX_MEASUREMENTS].intervals[0], c.expected) << c.label;
    }
}

TEST(OutMux, StreamWithoutConnectionContributesNothing) {
    openStream(0, 1000, {kMeasEpoch, kGPSNav, kPVTCartesian});
    // Must come after openStream, which connects the stream. Interval and block bits stay set, so
    // the missing connection alone accounts for the zeros, for fixed and flexible blocks alike.
    soCd[0] = -1;
    OutMux_init();
    EXPECT_EQ(OutMux_blockInterval(kMeasEpoch), 0u);
    EXPECT_EQ(OutMux_blockInterval(kGPSNav), 0u);
    EXPECT_EQ(OutMux_blockInterval(kPVTCartesian), 0u);
}

// For a fixed-rate block the stream's interval only decides between on and off: 1, 200 and 3600000
// all give 1, which stands for output at each occurrence and is not raised to a minimum as
// MeasEpoch's is.
TEST(OutMux, FixedRateBlockIsOutputWheneverItOccurs) {
    for (std::int32_t interval : {1, 200, 3600000}) {
        openStream(4, interval, {kGPSNav, kComment});
        OutMux_init();
        EXPECT_EQ(OutMux_blockInterval(kGPSNav), 1u) << interval;
        EXPECT_EQ(OutMux_blockInterval(kComment), 1u) << interval;
    }
    // The connection and the selected bits remain from the last openStream, so the change to 0
    // comes from the interval alone.
    soInterval[4] = -1;
    OutMux_init();
    EXPECT_EQ(OutMux_blockInterval(kGPSNav), 0u);
}

// Bits from 184 up follow the block rows and pick groups: bit 184 + n selects sgpMessages[n], so
// 185 brings in index 1. The group's blocks then take the stream's interval under the same minimum
// rule as directly selected ones.
TEST(OutMux, GroupBitsSelectTheirPredefinedGroup) {
    std::memset(sgpMessages, 0, sizeof sgpMessages);
    setBit(sgpMessages[1], kPVTCartesian);   // Group2
    setBit(sgpMessages[2], kMeasFullRange);  // Group3, not selected below
    openStream(7, 500, {185});
    OutMux_init();
    EXPECT_EQ(OutMux_blockInterval(kPVTCartesian), 500u);
    EXPECT_EQ(OutMux_blockInterval(kMeasFullRange), 0u);
    soInterval[7] = 1;  // below the position interval
    OutMux_init();
    EXPECT_EQ(OutMux_blockInterval(kPVTCartesian), 10u);
}

TEST(OutMux, OutputOnceNeedsThePendingFlag) {
    // Default socMessages: ReceiverStatus.
    mibQbnOutputOncePending = 0;
    // ReceiverStatus is selected here, yet without the pending flag it is neither flagged nor
    // counted.
    OutMux_init();
    EXPECT_EQ(OutMux_blockOnce(kReceiverStatus), 0);
    EXPECT_EQ(outMuxQbnCount, 0u);

    mibQbnOutputOncePending = 1;
    OutMux_init();
    EXPECT_EQ(OutMux_blockOnce(kReceiverStatus), 1);
    EXPECT_EQ(outMuxQbnCount, 1u);
    EXPECT_EQ(outMuxAuxCount, 0u);
    EXPECT_EQ(mibQbnOutputOncePending, 1);  // not cleared here
}

// Once output takes blocks from socMessages directly and from the groups selected there. Group 0
// holds three blocks: GPSNav is left out, GEONav is added, and ReceiverStatus is reached both ways
// but counted once, which makes 2.
TEST(OutMux, OutputOnceTakesGroupBlocksThatAreNamedForOnce) {
    std::memset(sgpMessages, 0, sizeof sgpMessages);
    setBit(sgpMessages[0], kGPSNav);          // bit 16: not offered for once output
    setBit(sgpMessages[0], kGEONav);          // bit 40
    setBit(sgpMessages[0], kReceiverStatus);  // already flagged directly
    std::memset(socMessages, 0, sizeof socMessages);
    setBit(socMessages, kReceiverStatus);
    setBit(socMessages, 184);
    mibQbnOutputOncePending = 1;
    OutMux_init();
    EXPECT_EQ(OutMux_blockOnce(kReceiverStatus), 1);
    EXPECT_EQ(OutMux_blockOnce(kGEONav), 1);
    EXPECT_EQ(OutMux_blockOnce(kGPSNav), 0);
    EXPECT_EQ(outMuxQbnCount, 2u);

    socCd = -1;  // the group step does not depend on the connection
    // The second run must again count 2 and not 4, so OutMux_init has to rebuild the counts from
    // zero. ReceiverStatus is also in group 0, so both blocks remain reachable through the group.
    OutMux_init();
    EXPECT_EQ(OutMux_blockOnce(kReceiverStatus), 1);
    EXPECT_EQ(OutMux_blockOnce(kGEONav), 1);
    EXPECT_EQ(outMuxQbnCount, 2u);
}

namespace {
// Kept at namespace scope because the callback receives only the take argument and has no other
// place to store what it saw.
std::vector<int> g_lockCalls;
void recordLock(int take) { g_lockCalls.push_back(take); }
}  // namespace

TEST(OutMux, InitialisationIsBracketedByTheEngineLock) {
    g_lockCalls.clear();
    OutMux_init();  // no lock installed: nothing to call
    kelEngineLockCallback = recordLock;
    OutMux_init();
    // The callback is a global, so leaving it set would keep recording during later tests.
    kelEngineLockCallback = nullptr;
    // Exactly one take followed by one release; the run before the callback was installed leaves
    // no entry.
    EXPECT_EQ(g_lockCalls, (std::vector<int>{1, 0}));
}

TEST(OutMux, ConsumerListsCoverEveryBlockOnce) {
    std::vector<int> seen(QBN_OUTPUT_TABLE_ROWS, 0);
    int total = 0;
    for (const OutMuxConsumer& c : outMuxConsumers) {
        for (int j = 0; j < c.count; ++j) {
            // Stops the test on a bad bit number, because the lines below use it as an index.
            ASSERT_LT(c.bits[j], QBN_OUTPUT_TABLE_ROWS);
            EXPECT_NE(qbnOutputTable[c.bits[j]].qbnId, 0u) << int(c.bits[j]);
            ++seen[c.bits[j]];
            ++total;
        }
    }
    EXPECT_EQ(total, 153);
    // At most one rather than exactly one: 162 rows hold a block and 153 of them appear in a list.
    // A block in two lists would have two owners for its interval.
    for (int b = 0; b < QBN_OUTPUT_TABLE_ROWS; ++b) EXPECT_LE(seen[b], 1) << b;
    // In the order of outMuxConsumers, and adding up to the 153 above. Moving a block between
    // consumers changes two entries here; adding one changes an entry and the total.
    const int sizes[] = {12, 2, 1, 22, 10, 28, 36, 1, 1, 3, 29, 6, 1, 1};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(outMuxConsumers[i].count, sizes[i]) << i;
    // Compares addresses, so a consumer must point at the live setting and not hold a copy of its
    // value.
    EXPECT_EQ(outMuxConsumers[OUTMUX_MEASUREMENTS].minInterval, &rcMeasInterval);
    EXPECT_EQ(outMuxConsumers[OUTMUX_POSITION].minInterval, &rcPVTInterval);
    // A consumer may have no once flags at all, so code that goes through the consumers has to
    // check this pointer before using it.
    EXPECT_EQ(outMuxConsumers[OUTMUX_CORRELATION_VALUES].once, nullptr);
    EXPECT_NE(outMuxConsumers[OUTMUX_BASEBAND_SAMPLES].once, nullptr);
}
