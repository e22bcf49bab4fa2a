// RINEX 3 navigation header and record readers on the shared files and on
// test-written files: header corrections and their pending bits, leap
// seconds, the ephemeris images with their ready bits. Offsets count from
// the block start as the published layouts give them.
#include "engine/rinex/rinex3_nav.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/qbn/qbn_svid.h"
#include "tests/rinex/rinex_nav_test_util.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::f32At;
using kel::test::f64At;
using kel::test::OpenRinexFile;
using kel::test::sharedData;
using kel::test::TempDir;
using kel::test::u16At;
using kel::test::u32At;
using kel::test::writeFile;

// Success here is a non-zero code, so a status has to be compared with kOk itself, never tested as
// true or false. kEof also has its top bit clear and only kInvalid has it set, so a sign test
// would not tell the end of the file from a record that was read.
constexpr kel_error_t kOk = 0x00040680;
constexpr kel_error_t kEof = 0x00040684;
constexpr kel_error_t kInvalid = 0x800406A5;
// The test files give angles in radians while the blocks hold semicircles, so expected angles are
// divided by this value.
constexpr double kPi = 3.141592653589793;

// Keeps one file with the state and context that header() and record() share. Call header() first:
// record() carries on from the file position and the state it leaves.
struct Reader {
    explicit Reader(const std::string& path) : file(path) {
        state = std::make_unique<RinexNav3State>();
        // With every byte zero the flags start empty, which lets tests compare the whole flags
        // word and not only single bits.
        std::memset(state.get(), 0, sizeof *state);
        // No file here yields -128, so a test that still finds it knows that the readers left the
        // leap seconds alone.
        context.leapSeconds = -128;
        // -8 lies just below the GLONASS range of -7..6, so an entry that no record has set can be
        // told from every real channel.
        for (std::int32_t& c : context.glonassChannel) c = -8;
    }
    // The header reader gets only the leap seconds, not the whole context, so the channel table
    // can change only through record().
    kel_error_t header() { return RNX300_Nav_readHeader(file.info(), &context.leapSeconds, state.get()); }
    kel_error_t record() { return RNX300_Nav_readRecord(file.info(), &context, state.get()); }

    OpenRinexFile file;
    std::unique_ptr<RinexNav3State> state;
    RinexDecodeContext context{};
};

TEST(Rinex3Nav, GpsHeaderAndRecord) {
    Reader r(sharedData("rinex/demo_nav3.17n"));
    ASSERT_TRUE(r.file.ok());
    ASSERT_EQ(r.header(), kOk);
    EXPECT_EQ(r.context.leapSeconds, 18);
    // Equality, not a mask: the header raises the two pending bits and no ready bit before a
    // record is read.
    EXPECT_EQ(r.state->flags, RNX3NAV_GPS_ION_PENDING | RNX3NAV_GPS_UTC_PENDING);
    const std::uint8_t* ion = r.state->gpsIon;
    // The coefficients are 4-byte floats from 16 on, so the eighth starts at 16 + 7 * 4 = 44. The
    // two checks cover both ends of the row.
    EXPECT_FLOAT_EQ(f32At(ion, 16), 1.1176e-08f);
    EXPECT_FLOAT_EQ(f32At(ion, 44), 7.2090e+05f);
    const std::uint8_t* utc = r.state->gpsUtc;
    // The correction's constant term is a double at 20 and stands after its rate, a float at 16,
    // the reverse of their order in the RINEX line.
    EXPECT_DOUBLE_EQ(f64At(utc, 20), -3.7252902985e-09);
    EXPECT_FLOAT_EQ(f32At(utc, 16), -1.065814104e-14f);
    EXPECT_EQ(u32At(utc, 28), 61440u);
    // UTC week numbers are kept to 8 bits: 1976 - 7 * 256 = 184, and 1929 below becomes 137.
    EXPECT_EQ(utc[32], 1976 % 256);
    EXPECT_EQ(static_cast<std::int8_t>(utc[36]), 18);  // delta t LSF
    EXPECT_EQ(utc[34], 1929 % 256);
    EXPECT_EQ(utc[35], 7);

    ASSERT_EQ(r.record(), kOk);
    // The pending bits from the header may still be set beside the ready bit, hence the mask.
    EXPECT_EQ(r.state->flags & RNX3NAV_GPS_NAV_READY, RNX3NAV_GPS_NAV_READY);
    const std::uint8_t* b = r.state->gpsNav;
    // G01 2017-11-17 00:00:00: Friday of week 1975.
    EXPECT_EQ(u16At(b, 16), 1975 % 1024);
    // Seconds into the week with Sunday as day 0, so Friday midnight is 5 * 86400 = 432000. The
    // same number is expected at 88.
    EXPECT_EQ(u32At(b, 32), 5u * 86400);
    EXPECT_EQ(b[14], 1);
    EXPECT_EQ(b[24], 26);
    EXPECT_EQ(b[25], 26);
    // The block stores this value as a float, so the expected double is narrowed in the same way
    // before the comparison.
    EXPECT_FLOAT_EQ(f32At(b, 44), static_cast<float>(-1.082336530089e-05));
    // Radians to semicircles: 2.261013945883 / pi is about 0.7197. This field is a double, while
    // the rate at 52 is converted alike but kept as a float.
    EXPECT_DOUBLE_EQ(f64At(b, 56), 2.261013945883 / kPi);
    EXPECT_FLOAT_EQ(f32At(b, 52), static_cast<float>(4.455542601534e-09 / kPi));
    EXPECT_DOUBLE_EQ(f64At(b, 80), 5.153672552109e+03);
    EXPECT_EQ(u32At(b, 88), 432000u);
}

TEST(Rinex3Nav, MixedFileWithGalileoSources) {
    Reader r(sharedData("rinex/BRDC00IGS_R_20201360000_01D_MN.rnx"));
    ASSERT_TRUE(r.file.ok());
    ASSERT_EQ(r.header(), kOk);
    EXPECT_EQ(r.context.leapSeconds, 18);
    // The header alone raises five pending bits, one for each correction that the Galileo and GPS
    // lines supply.
    EXPECT_EQ(r.state->flags, RNX3NAV_GAL_ION_PENDING | RNX3NAV_GAL_UTC_PENDING |
                                  RNX3NAV_GAL_GST_GPS_PENDING | RNX3NAV_GPS_ION_PENDING |
                                  RNX3NAV_GPS_UTC_PENDING);
    // The Galileo UTC image has the same places as the GPS one for the reference time (28), the
    // week (34), the day (35) and the leap seconds (36).
    const std::uint8_t* galUtc = r.state->galUtc;
    EXPECT_EQ(static_cast<std::int8_t>(galUtc[36]), 18);
    EXPECT_EQ(galUtc[34], 1929 % 256);
    EXPECT_EQ(galUtc[35], 7);
    EXPECT_EQ(u32At(galUtc, 28), 432000u);
    EXPECT_FLOAT_EQ(f32At(r.state->galIon, 16), 38.250f);
    // Only six bits of the week are kept: 2105 - 32 * 64 = 57.
    EXPECT_EQ(r.state->galGstGps[28], 2105 & 0x3F);

    // The first record, E24 from F/NAV, then E24 from I/NAV.
    struct Expected {
        std::uint8_t source;
        std::uint8_t sisaE5a;
        std::uint8_t sisaE5b;
        std::uint16_t health;
    };
    // The two records describe the same satellite and differ in source. Each fills the accuracy
    // byte of its own signal and leaves the other at 255, so F/NAV gives 107, 255 and I/NAV gives
    // 255, 107.
    const Expected expected[] = {{16, 107, 255, 0x0100}, {2, 255, 107, 0x0011}};
    for (const Expected& e : expected) {
        ASSERT_EQ(r.record(), kOk);
        ASSERT_EQ(r.state->flags & RNX3NAV_GAL_NAV_READY, RNX3NAV_GAL_NAV_READY);
        const std::uint8_t* b = r.state->galNav;
        // Galileo numbers are shifted by 70, so E24 is stored as 94.
        EXPECT_EQ(b[14], 24 + 70);
        EXPECT_EQ(b[15], e.source);
        EXPECT_EQ(b[133], e.sisaE5a);
        EXPECT_EQ(b[134], e.sisaE5b);
        EXPECT_EQ(u16At(b, 130), e.health);
        EXPECT_EQ(u16At(b, 128), 80);
        // The Galileo week is stored whole, unlike the GPS week at 16, which is reduced modulo
        // 1024.
        EXPECT_EQ(u16At(b, 124), 2105);
        // 255 in a byte and -2e10 in a float mark fields that the record cannot fill. These three
        // stay so for both sources.
        EXPECT_EQ(b[135], 255);
        EXPECT_EQ(b[148], 255);
        EXPECT_FLOAT_EQ(f32At(b, 144), -2e10f);
        // The group delay at 140 comes only with the I/NAV record; after F/NAV it must hold the
        // fill value.
        if (e.source == 16) {
            EXPECT_FLOAT_EQ(f32At(b, 140), -2e10f);
            // Milliseconds of the week: 432700 s is 700 s past Friday midnight.
            EXPECT_EQ(u32At(b, 8), 432700000u);  // transmission time
        } else {
            EXPECT_FLOAT_EQ(f32At(b, 140), static_cast<float>(5.098991096020e-08));
        }
        // Without this the bit from the first record would still be set, and the check in the
        // second pass would prove nothing. The pending bits are kept.
        r.state->flags &= ~RNX3NAV_GAL_NAV_READY;
    }
}

TEST(Rinex3Nav, SingleSystemFiles) {
    {
        Reader r(sharedData("rinex/qzss_nav3.14n"));
        ASSERT_EQ(r.header(), kOk);
        EXPECT_EQ(r.context.leapSeconds, 16);
        ASSERT_EQ(r.record(), kOk);
        // The whole word is compared, so this also shows that the header left no pending bit.
        EXPECT_EQ(r.state->flags, RNX3NAV_QZS_NAV_READY);
        const std::uint8_t* b = r.state->qzsNav;
        EXPECT_EQ(b[14], QbnEncoder_svidToQbnSvid(201));
        EXPECT_EQ(u16At(b, 22), 69);  // IODC, fourth value of line 6
        EXPECT_EQ(b[26], 0);          // fit interval 0 as it is
        // 198900 s is two days and 26100 s, that is Tuesday 07:15:00, in milliseconds.
        EXPECT_EQ(u32At(b, 8), 198900000u);
    }
    {
        Reader r(sharedData("rinex/minimal3.10n"));
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.record(), kOk);
        EXPECT_EQ(r.state->flags, RNX3NAV_GEO_NAV_READY);
        const std::uint8_t* b = r.state->geoNav;
        EXPECT_EQ(b[14], 122);
        // RINEX gives SBAS positions in km and the block holds metres: 24828.32392 km becomes
        // 24828323.92 m.
        EXPECT_DOUBLE_EQ(f64At(b, 24), 2.482832392000e+04 * 1000.0);
        EXPECT_DOUBLE_EQ(f64At(b, 32), -3.408920872000e+04 * 1000.0);
        EXPECT_DOUBLE_EQ(f64At(b, 40), -1.650560000000e+01 * 1000.0);
        EXPECT_EQ(u16At(b, 16), 23);
        EXPECT_EQ(u16At(b, 18), 4);
        EXPECT_EQ(u32At(b, 20), 64u);
        // The file holds one record, and running out of records is reported as kEof, not as an
        // error.
        EXPECT_EQ(r.record(), kEof);
    }
    {
        // ". 000000000000D+00" does not read: the file fails.
        Reader r(sharedData("rinex/galileo3.15n"));
        ASSERT_EQ(r.header(), kOk);
        kel_error_t status;
        int records = 0;
        while ((status = r.record()) == kOk) ++records;
        EXPECT_EQ(status, kInvalid);
        EXPECT_EQ(records, 2);
    }
    {
        // Mixed: "G 1" numbers, D and E exponents, GLUT ignored, R21 written.
        Reader r(sharedData("rinex/spare_filled_nav3.rnx"));
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.record(), kOk);
        EXPECT_EQ(r.state->gpsNav[14], 1);
        // 252018 s is Tuesday 22:00:18. The next record's 259218 s is 7200 s later, so a stale
        // image from the first record would show.
        EXPECT_EQ(u32At(r.state->gpsNav, 8), 252018000u);  // G01, E exponents
        ASSERT_EQ(r.record(), kOk);
        EXPECT_EQ(r.state->gpsNav[14], 1);
        EXPECT_EQ(u32At(r.state->gpsNav, 8), 259218000u);  // "G 1", D exponents
        EXPECT_EQ(r.state->gpsNav[24], 73);
        // Set inside the loop and checked after it; otherwise a file whose GLONASS record was
        // never reached would pass without a single GLONASS check.
        bool glonass = false;
        while (r.record() == kOk) {
            if (r.state->flags & RNX3NAV_GLO_NAV_READY) {
                glonass = true;
                // Slot 21 is stored with an offset of 37, as 58. The frequency number is stored
                // plus 8, so 4 becomes 12 and -7..6 would become 1..14.
                EXPECT_EQ(r.state->gloNav[14], 21 + 37);
                EXPECT_EQ(r.state->gloNav[15], 4 + 8);
                // The table is indexed by slot - 1 and holds the frequency number itself, without
                // the offset of 8 used in the block.
                EXPECT_EQ(r.context.glonassChannel[20], 4);
            }
            // Subtracting 1 from a single-bit flag gives a mask of all the lower bits, as 0x80
            // would give 0x7F. This holds only while the pending bits lie below
            // RNX3NAV_NAVIC_FILLED and the ready bits do not.
            r.state->flags &= RNX3NAV_NAVIC_FILLED - 1;  // clear the ready bits, keep the pending ones
        }
        EXPECT_TRUE(glonass);
    }
}

// Builds a 3.04 header around the given lines, each of which must be a full line with its own
// newline.
std::string header3(std::string type, const std::string& lines) {
    // The text before the type is 40 characters, so a type of exactly 20 puts the label in column
    // 61, where RINEX expects it. Shorter types are padded, longer ones cut.
    type.resize(20, ' ');
    return "     3.04           N: GNSS NAV DATA    " + type + "RINEX VERSION / TYPE\n" + lines +
           "                                                            END OF HEADER\n";
}

// The epoch line and six of the seven orbit lines. The last one, with the transmission time and
// fit interval, is left off so that this text alone serves as a cut-off record.
const char* const kGpsRecord =
    "G05 2020 01 01 02 00 00-0.247989315540D-03-0.121644916362D-10 0.000000000000D+00\n"
    "     0.730000000000D+02-0.209375000000D+02 0.437661087484D-08-0.433590582480D+00\n"
    "    -0.106915831566D-05 0.923575763591D-02 0.378489494324D-05 0.515363885880D+04\n"
    "     0.266400000000D+06 0.633299350739D-07-0.578710322385D+00 0.130385160446D-06\n"
    "     0.978508847507D+00 0.313656250000D+03 0.759457602000D+00-0.829927426951D-08\n"
    "    -0.585738684082D-10 0.100000000000D+01 0.208600000000D+04 0.000000000000D+00\n"
    "     0.200000000000D+01 0.000000000000D+00 0.558793544769D-08 0.730000000000D+02\n";

TEST(Rinex3Nav, TestWrittenEdgeCases) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        // If this is not kOk the loop skips the record, and the three fields below are not looked
        // at for that case.
        kel_error_t headerStatus;
        kel_error_t recordStatus;  // of the first record
        std::uint32_t ready;       // ready bits after it
        // The value expected in the context at the end; -128 means that neither header nor record
        // set it.
        std::int8_t leap;
    };
    const std::string glonass30 =
        "R30 2020 01 01 00 00 30-9.544007480145E-05-1.818989403546E-12 3.132000000000E+05\n"
        "    -4.230205566406E+03-1.215862274170E+00-9.313225746155E-10 0.000000000000E+00\n"
        "     1.328518505859E+04-2.664722442627E+00 0.000000000000E+00-2.000000000000E+00\n"
        "     2.137510400391E+04 1.413403511047E+00-9.313225746155E-10 0.000000000000E+00\n";
    // The data sources, second value of the fifth orbit line, are 1: bit 0 alone, without bit 8 or
    // 9, which tell the clock's signal pair. The record has to read as kOk yet raise no ready bit.
    const std::string galileoNoSource =
        "E02 2020 01 01 04 00 00 0.102656020317D-03 0.257216470345D-11 0.000000000000D+00\n"
        "     0.720000000000D+02 0.125625000000D+02 0.295369446180D-08 0.435887671077D+00\n"
        "     0.562518835068D-06 0.335246208124D-03 0.707060098648D-05 0.544061190987D+04\n"
        "     0.273600000000D+06 0.335276126862D-07-0.297627218891D+01 0.111758708954D-07\n"
        "     0.985218998189D+00 0.202437500000D+03-0.167009093468D+00-0.546272754453D-08\n"
        "    -0.332156692802D-09 0.100000000000D+01 0.208600000000D+04\n"
        "     0.312000000000D+01 0.000000000000D+00-0.325962901115D-08-0.442378222942D-08\n"
        "     0.274264000000D+06\n";
    // Completes the record with a transmission time of -10 s and a fit interval of 4 hours.
    const std::string gpsTransmission = [] {
        std::string r = kGpsRecord;
        return r + "    -0.100000000000D+02 0.400000000000D+01\n";
    }();
    // LEAP SECONDS 5 in a GPS file is accepted but not taken over, so -128 stays. In a BeiDou file
    // the count is relative to BDT, which runs 14 s behind GPS time, so 4 becomes 4 + 14 = 18. A
    // header without its end line has a status of its own, different from kInvalid.
    const Case cases[] = {
        {"GLGP in a GPS file",
         header3("G: GPS    ",
                 "GLGP -0.9313225746E-09 0.000000000E+00 503808 2086          TIME SYSTEM CORR\n"),
         kInvalid, kEof, 0, -128},
        {"LEAP SECONDS 5 in a GPS file",
         header3("G: GPS    ", "     5                                                      LEAP SECONDS\n") +
             gpsTransmission,
         kOk, kOk, RNX3NAV_GPS_NAV_READY, -128},
        {"BeiDou LEAP SECONDS 4",
         header3("C: BDS    ", "     4                                                      LEAP SECONDS\n"),
         kOk, kEof, 0, 18},
        {"GLONASS 00:00:30 read and dropped", header3("R: GLONASS", "") + glonass30, kOk, kOk, 0, -128},
        {"Galileo without a source bit",
         header3("E: GALILEO",
                 "GAL    4.0500E+01 -7.8125E-02  3.0518E-03  0.0000E+00       IONOSPHERIC CORR\n") +
             galileoNoSource,
         kOk, kOk, RNX3NAV_GAL_ION_PENDING, -128},
        {"a blank-led line ends the file", header3("G: GPS    ", "") + "    \n" + gpsTransmission, kOk, kEof,
         0, -128},
        {"the last record lacks its last line", header3("G: GPS    ", "") + kGpsRecord, kOk, kEof, 0, -128},
        {"no END OF HEADER",
         "     3.04           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\n", 0x800406A6,
         kEof, 0, -128},
    };
    for (const Case& c : cases) {
        // Each pass overwrites the same file; the Reader of the pass before is already destroyed
        // by then.
        const std::string path = dir.file("case.rnx");
        ASSERT_TRUE(writeFile(path, c.content));
        Reader r(path);
        ASSERT_TRUE(r.file.ok()) << c.name;
        EXPECT_EQ(r.header(), c.headerStatus) << c.name;
        if (c.headerStatus != kOk) continue;
        EXPECT_EQ(r.record(), c.recordStatus) << c.name;
        // The low seven bits are masked out on both sides, so only ready bits are compared here.
        // The Galileo ionosphere bit is checked separately below.
        EXPECT_EQ(r.state->flags & ~RNX3NAV_GAL_ION_PENDING & ~0x7Fu, c.ready & ~0x7Fu) << c.name;
        if (c.ready & RNX3NAV_GAL_ION_PENDING) {
            EXPECT_TRUE(r.state->flags & RNX3NAV_GAL_ION_PENDING) << c.name;
        }
        EXPECT_EQ(r.context.leapSeconds, c.leap) << c.name;
    }

    // Transmission time -10: 10 s before the end of the week before the clock epoch's.
    const std::string path = dir.file("tx.rnx");
    ASSERT_TRUE(writeFile(path, header3("G: GPS    ", "") + gpsTransmission));
    Reader r(path);
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.record(), kOk);
    // A negative time wraps into the week before: -10 + 604800 = 604790 s, in milliseconds.
    EXPECT_EQ(u32At(r.state->gpsNav, 8), 604790000u);
    // The week has to step back together with the time. It is stored whole here, not modulo 1024.
    EXPECT_EQ(u16At(r.state->gpsNav, 12), 2085);  // 2020-01-01 is in week 2086
    EXPECT_EQ(r.state->gpsNav[26], 0);            // fit interval 4

    // GLONASS slot 30: its channel is set, leapSeconds untouched.
    const std::string gloPath = dir.file("glo.rnx");
    ASSERT_TRUE(writeFile(gloPath, header3("R: GLONASS", "") + glonass30));
    Reader g(gloPath);
    ASSERT_EQ(g.header(), kOk);
    ASSERT_EQ(g.record(), kOk);
    // The record raises no ready bit, as the table above shows, but its channel is still recorded:
    // slot 30 at index 29, with -2 from the end of its third line.
    EXPECT_EQ(g.context.glonassChannel[29], -2);
    EXPECT_EQ(g.context.leapSeconds, -128);
}

// BeiDou: weeks as GPS week - 1356, transmission time + 14 s (BDT to GPS),
// the BDT week from line 5 with or without its spare value.
TEST(Rinex3Nav, BeiDouWeeksAndTime) {
    TempDir dir;
    // Both arguments are whole lines with their newline. They replace the fifth orbit line and the
    // last one; the rest of the record is the same in every case.
    auto record = [](const std::string& line5, const std::string& tx) {
        return std::string(
                   "C11 2020 01 01 00 00 00-2.479013055563E-04-1.216449163621E-11 0.000000000000E+00\n"
                   "     1.000000000000E+00-1.956250000000E+01 4.218032840856E-09-1.483804704890E+00\n"
                   "    -9.573996067047E-07 9.235781384632E-03 3.913417458534E-06 5.282638690948E+03\n"
                   "     2.592000000000E+05 2.067536115646E-07-5.786517456821E-01-1.005828380585E-07\n"
                   "     9.785100924501E-01 3.135937500000E+02 7.594713900033E-01-8.066050269084E-09\n") +
               line5 + "     2.000000000000E+00 0.000000000000E+00 1.100000000000E-08-2.400000000000E-09\n" +
               tx;
    };
    struct Case {
        const char* name;
        std::string body;
        // Milliseconds after the shift to GPS time: 259186 + 14 = 259200 s. In the last case
        // 604790 + 14 = 604804 s passes the end of the week and leaves 4 s.
        std::uint32_t tow;
        // The GPS week that belongs to tow, so the wrap in the last case moves it from 2086 to
        // 2087.
        std::uint16_t wnc;
        // The week as the file states it. It stays 730 even where wnc moves on.
        std::uint16_t bdtWeek;
    };
    // 2020-01-01 00:00:00 is Wednesday of GPS week 2086 (BDT week 730).
    const Case cases[] = {
        {"spare and week",
         record("     5.714523747137E-12 0.000000000000E+00 7.300000000000E+02\n",
                "     2.591860000000E+05 1.000000000000E+00\n"),
         259200000, 2086, 730},
        {"week alone",
         record("     5.714523747137E-12 7.300000000000E+02\n",
                "     2.591860000000E+05 1.000000000000E+00\n"),
         259200000, 2086, 730},
        {"+14 s reaching the next week",
         record("     5.714523747137E-12 7.300000000000E+02\n",
                "     6.047900000000E+05 1.000000000000E+00\n"),
         4000, 2087, 730},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bds.rnx");
        ASSERT_TRUE(writeFile(path, header3("C: BDS", "") + c.body));
        Reader r(path);
        ASSERT_EQ(r.header(), kOk) << c.name;
        ASSERT_EQ(r.record(), kOk) << c.name;
        ASSERT_EQ(r.state->flags, RNX3NAV_BDS_NAV_READY) << c.name;
        const std::uint8_t* b = r.state->bdsNav;
        EXPECT_EQ(b[14], QbnEncoder_svidToQbnSvid(171)) << c.name;
        EXPECT_EQ(u32At(b, 8), c.tow) << c.name;
        EXPECT_EQ(u16At(b, 12), c.wnc) << c.name;
        // This week and the one at 136 follow the record's epoch, not the transmission time, so
        // they stay 2086 - 1356 = 730 in the case that wraps.
        EXPECT_EQ(u16At(b, 16), 2086 - 1356) << c.name;
        EXPECT_EQ(u16At(b, 136), 2086 - 1356) << c.name;
        EXPECT_EQ(u16At(b, 138), c.bdtWeek) << c.name;
        EXPECT_EQ(b[20], 1) << c.name;  // AODC
        EXPECT_EQ(b[21], 1) << c.name;  // AODE
        EXPECT_FLOAT_EQ(f32At(b, 24), 1.1e-08f) << c.name;
        // Wednesday is day 3. The clock time stays in BDT: no 14 s are added, unlike the
        // transmission time.
        EXPECT_EQ(u32At(b, 32), 3u * 86400) << c.name;
    }
}

// Header and record values at the ends of the 32-bit range: the BeiDou
// offsets (ΔtLSF - 14, WN_LSF - 76, DN - 1) are kept to 8 bits; a GLONASS
// frequency number far beyond -7..6 does not reach the channel table.
TEST(Rinex3Nav, ValuesAtTheEndsOfTheIntegerRange) {
    TempDir dir;
    // The two extreme numbers stand without a blank between them, so only the minus sign parts
    // them. The label still starts in column 61.
    const std::string leap = "    18    18-2147483648-2147483648                          LEAP SECONDS\n";
    struct Case {
        const char* type;
        std::uint8_t bdsWnLsf, bdsDn;  // BDSUtc bytes 29 and 30
        // The second value of the line less 14: 18 - 14 = 4.
        std::int8_t bdsDeltaTlsf;      // byte 31
    };
    // (-2147483648 - 76) & 0xFF = 180, (-2147483648 - 1) & 0xFF = 255 (python3).
    const Case cases[] = {{"C: BDS    ", 180, 255, 4}, {"M: MIXED  ", 180, 255, 4}};
    for (const Case& c : cases) {
        const std::string path = dir.file("leap.rnx");
        ASSERT_TRUE(writeFile(path, header3(c.type, leap)));
        Reader r(path);
        ASSERT_EQ(r.header(), kOk) << c.type;
        // Taking 76 from the smallest 32-bit number overflows a signed int. Only the low byte
        // counts, and it is (0 - 76) mod 256 = 180.
        EXPECT_EQ(r.state->bdsUtc[29], c.bdsWnLsf) << c.type;
        EXPECT_EQ(r.state->bdsUtc[30], c.bdsDn) << c.type;
        EXPECT_EQ(static_cast<std::int8_t>(r.state->bdsUtc[31]), c.bdsDeltaTlsf) << c.type;
    }

    // The frequency number, 9999999999 at the end of the third line, is larger than any 32-bit
    // integer.
    const std::string glonass =
        "R21 2020 01 01 15 15 00-9.544007480145E-05-1.818989403546E-12 3.132000000000E+05\n"
        "    -4.230205566406E+03-1.215862274170E+00-9.313225746155E-10 0.000000000000E+00\n"
        "     1.328518505859E+04-2.664722442627E+00 0.000000000000E+00 9.999999999000E+09\n"
        "     2.137510400391E+04 1.413403511047E+00-9.313225746155E-10 0.000000000000E+00\n";
    const std::string path = dir.file("glo.rnx");
    ASSERT_TRUE(writeFile(path, header3("R: GLONASS", "") + glonass));
    Reader r(path);
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.record(), kOk);
    // The odd frequency number does not cost the record: the image is still made ready, and only
    // the channel entry for slot 21 keeps its starting -8.
    EXPECT_EQ(r.state->flags, RNX3NAV_GLO_NAV_READY);
    EXPECT_EQ(r.context.glonassChannel[20], -8);
}

TEST(Rinex3Nav, GlonassFifthLineFrom305) {
    TempDir dir;
    const std::string record =
        "R21 2020 01 01 15 15 00-9.544007480145E-05-1.818989403546E-12 3.132000000000E+05\n"
        "    -4.230205566406E+03-1.215862274170E+00-9.313225746155E-10 0.000000000000E+00\n"
        "     1.328518505859E+04-2.664722442627E+00 0.000000000000E+00 4.000000000000E+00\n"
        "     2.137510400391E+04 1.413403511047E+00-9.313225746155E-10 0.000000000000E+00\n";
    // Starts with a blank, like any orbit line. A reader that does not expect it takes it for the
    // start of the next record.
    const std::string fifth =
        "     0.000000000000E+00 0.000000000000E+00 0.999999999999E+09 0.000000000000E+00\n";
    struct Case {
        const char* version;
        std::string body;
        // How many records read as kOk before the first other status.
        int records;
    };
    // A 3.05 record takes five lines, so both are read. In the last case the 3.04 reader stops
    // after four lines, meets the fifth where a satellite number should be, and never reaches the
    // second record.
    const Case cases[] = {
        {"3.05", record + fifth + record + fifth, 2},
        {"3.04", record + record, 2},
        {"3.04", record + fifth + record, 1},  // before 3.05 a blank-led line ends the file
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("glo.rnx");
        // The header is spelled out because header3 always writes version 3.04.
        ASSERT_TRUE(writeFile(
            path, std::string("     ") + c.version +
                      "           N: GNSS NAV DATA    R: GLONASS          RINEX VERSION / TYPE\n"
                      "                                                            END OF HEADER\n" +
                      c.body));
        Reader r(path);
        ASSERT_EQ(r.header(), kOk);
        int records = 0;
        while (r.record() == kOk) ++records;
        EXPECT_EQ(records, c.records) << c.version;
    }
}

}  // namespace
