// Correction queries over what the correction streams stored: RTCM 3 frames
// of a real station (python3 encoder over ac660270.18o) and test-written
// network frames, RTCM 2 corrections with FKP, and the variant correction
// messages go through the feeder's parser slot and `store`; the queries
// then find the station and read its records back. Expected values: the
// RINEX header, a python3 geodetic conversion, the python3 least-squares
// plane, and the fields times the units of RTCM 10402.3 / RTCM 10403.3 and
// of the variant's layouts (2^-7 / 2^-5 m, 2^-13 m/s, 1 mm). Message types
// that store nothing leave every answer of the queries unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/corrections/diffcorr_query.h"
#include "engine/corrections/rtcm2_codec.h"
#include "tests/corrections/diffcorr_query_answers.h"
#include "tests/corrections/network_gradient_reference.h"
#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/corrections/rtcm3_store_checks.h"
#include "tests/corrections/rtcm3_transformation_writers.h"
#include "tests/corrections/rtcmv_message_builder.h"

namespace {

using namespace querytest;
using rtcm3test::Feeder;
using rtcm3test::RoverTime;

// Ages must stay below this limit. Several checks below query exactly kMaxAge after the data time,
// where the age is 30 s, and expect to find nothing.
constexpr float kMaxAge = 30.0f;
constexpr unsigned kKey = 2;  // data-set key (SOURCE) of the variant messages

// Copies the 32-bit words out as bytes in the machine's own memory order, four per word, since the
// feeder takes byte vectors for RTCM 2 and RTCM 3 alike.
std::vector<std::uint8_t> wordsOf(const rtcm2test::Message& m) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.words.data());
    return std::vector<std::uint8_t>(b, b + 4 * m.words.size());
}

// --- RTCM 3 ---------------------------------------------------------------------------

constexpr int kAc66Station = 2003;  // the encoder's station id
// ac660270.18o APPROX POSITION XYZ.
constexpr double kAc66Xyz[3] = {-3989020.8480, 48645.1764, 4959993.9990};
// ecef_to_geodetic.py -3989020.8480 48645.1764 4959993.9990 (rad, rad, m)
constexpr double kAc66Llh[3] = {0.89671753201158322, 3.1293984918920699, 106.75201212707907};

// Station frames, then three MSM7 or legacy (1004, 1012) epochs; 1014 and 1015/1017 of three
// auxiliary stations of the station; then types that store nothing.
class QueryStreamRtcm3 : public ::testing::TestWithParam<const char*> {};

// The parts build on each other: the station frames and epochs give the queries a station, the
// auxiliary records then attach network data to it, and the last part needs that filled context to
// notice any change.
TEST_P(QueryStreamRtcm3, RealStationAndItsNetwork) {
    // The literal ends in a comma so that the test parameter extends the list of types:
    // "1077,1087" gives 1005,1006,1033,1077,1087.
    const rtcm3test::StationStream stream = rtcm3test::stationStream(
        std::string("@rinex/ac660270.18o.Z --nav @rinex/p1462100.18g --epochs 3 --station --observations "
                    "--only 1005,1006,1033,") +
        GetParam());
    // Must stop the test here, because the code below calls back() on the epochs, which is
    // undefined for an empty vector.
    ASSERT_EQ(stream.epochs.size(), 3u) << "python3 encoder did not run";
    Feeder f;
    ASSERT_EQ(f.initStatus(), kPPEComputeSuccess);
    DiffCorrContext* dc = f.engine().diffCorr;
    // All queries are made at the time of the last epoch, so that epoch has age zero and the
    // earlier two are superseded.
    const double t = stream.epochs.back().time;
    const RoverTime rover = rtcm3test::roverTimeOf(t);
    // Offsets of 3000 m and 4000 m along two axes put the rover exactly 5000 m from the station
    // (3-4-5 triangle). The distance checks below rely on this.
    const Xyz roverPosition(kAc66Xyz[0] + 3000.0, kAc66Xyz[1] + 4000.0, kAc66Xyz[2]);

    // Station frames go in with the first epoch's time as rover time; the observation frames below
    // each go in at their own epoch's time.
    for (const auto& fr : stream.station)
        ASSERT_TRUE(f.feed(fr.bytes, rtcm3test::roverTimeOf(stream.epochs[0].time)).produced);
    for (const auto& e : stream.epochs)
        for (const auto& fr : e.frames)
            ASSERT_TRUE(f.feed(fr.bytes, rtcm3test::roverTimeOf(e.time)).produced);

    // The station by selection and as the RTK station.
    BaseStation* selected[3] = {};
    // The third argument selects by observation epoch time. This stream has brought epochs but no
    // RTCM 2 code corrections, so that is the time to go by.
    ASSERT_TRUE(selectBaseStations(&roverPosition, false, true, dc, 1e6, t, kMaxAge, selected, 3));
    ASSERT_NE(selected[0], nullptr);
    EXPECT_EQ(selected[0]->stationId, kAc66Station);
    EXPECT_EQ(selected[1], nullptr);
    EXPECT_NEAR(selected[0]->roverDistance, 5000.0, 1e-3);
    // With the RTK flag set, the id is an output: it starts at 0 and must come back as the
    // station's own id.
    std::int32_t id = 0;
    BaseStation* b = nullptr;
    ASSERT_TRUE(findBaseStation(dc, false, true, &id, &b));
    EXPECT_EQ(id, kAc66Station);
    EXPECT_EQ(b, selected[0]);
    // One metre less than the 5000 m distance is enough to leave no station to select, and the
    // call then returns false.
    EXPECT_FALSE(selectBaseStations(&roverPosition, false, true, dc, 4999.0, t, kMaxAge, selected, 3));

    // Its position and geodetic coordinates.
    Xyz p;
    Llh g;
    // The first argument picks one of the two positions a station can give; false asks for the
    // first. Cartesian and geodetic forms come from the same call.
    ASSERT_TRUE(getBasePosition(false, b, &p, &g));
    EXPECT_NEAR(p.x, kAc66Xyz[0], 1e-4);
    EXPECT_NEAR(p.y, kAc66Xyz[1], 1e-4);
    EXPECT_NEAR(p.z, kAc66Xyz[2], 1e-4);
    // The geodetic result holds latitude, longitude and height in x, y and z. A tolerance of 1e-10
    // rad is about 0.6 mm on the ground, in line with the millimetre allowed for the height.
    EXPECT_NEAR(g.x, kAc66Llh[0], 1e-10);
    EXPECT_NEAR(g.y, kAc66Llh[1], 1e-10);
    EXPECT_NEAR(g.z, kAc66Llh[2], 1e-3);

    // The published epoch serves the code queries once the filters derived
    // corrections from it: every satellite of the file's last epoch with an
    // L1 C/A pseudorange (GPS C1, GLONASS C1).
    EXPECT_EQ(b->epoch.time, t);
    // The test sets this flag by hand in place of a filter run, so that the query may answer from
    // the epoch's observations.
    b->derivedCorrections = 1;
    int served = 0;
    for (const auto& cell : stream.epochs.back().cells) {
        // Cells of other signals are skipped, and so are cells whose code is NaN, which marks a
        // satellite without a pseudorange on that signal.
        if ((cell.signalType != SIGNAL_GPS_L1CA && cell.signalType != SIGNAL_GLONASS_L1CA) ||
            std::isnan(cell.code))
            continue;
        const auto svid = static_cast<SVID>(rtcm3test::svidOf(cell.satellite));
        std::uint16_t iod = 0;
        const Rtcm2CodeCorrection* e = nullptr;
        float age = 0;
        EXPECT_TRUE(findSatCorrection(b, svid, cell.signalType, t, kMaxAge, &iod, &e, &age))
            << cell.satellite;
        // An answer taken from the epoch has no broadcast issue of data, so the marker value comes
        // back. The age is exactly 0 because the query time equals the epoch time.
        EXPECT_EQ(iod, kNoIssueOfData) << cell.satellite;
        EXPECT_EQ(age, 0.0f) << cell.satellite;
        ++served;
    }
    // Guards the loop above: had every cell been skipped, its checks would have passed without
    // testing anything.
    EXPECT_GT(served, 10);
    EXPECT_EQ(b->networkDecision, 1);
    std::uint16_t iod = 0;
    const Rtcm2CodeCorrection* e = nullptr;
    float age = 0;
    // Counterexamples on the same station: no code correction for GPS L5, and no ionospheric
    // record, since nothing but RTCM 3 frames has been fed.
    EXPECT_FALSE(findSatCorrection(b, 5, SIGNAL_GPS_L5, t, kMaxAge, &iod, &e, &age));
    const Rtcm2IonoCorrection* iono = nullptr;
    EXPECT_FALSE(findBaseIonoCorrection(b, 5, t, kMaxAge, &iono, &age));

    // Network data: three auxiliary stations of the station, satellite 12
    // fixed; 1015 for the first two, 1017 for the third, at the epoch.
    constexpr int kSatellite = 12;
    // The message field counts tenths of a second of the week, so milliseconds are divided by 100
    // and rounded: 345600000 ms would become 3456000.
    const auto epochTenths = static_cast<std::int64_t>(std::llround(rover.towMs / 100.0));
    // Auxiliary stations 101, 102 and 103 each get a 1014 with their offset from the master and
    // then one correction message. Both draw on the same kAuxPoints entry, which ties the fitted
    // gradient to the reference value.
    for (int i = 0; i < 3; ++i) {
        const std::int64_t aux = 101 + i;
        ASSERT_TRUE(f.feed(rtcm3test::write1014({{"MASTER_ID", kAc66Station},
                                                 {"AUXILIARY_ID", aux},
                                                 {"NR_OF_STATIONS", 4},
                                                 {"DELTA_LATITUDE", kAuxPoints[i].latitude},
                                                 {"DELTA_LONGITUDE", kAuxPoints[i].longitude}})
                               .bytes,
                           rover)
                        .produced);
        // Two message types are mixed on purpose: the fit has to combine ionospheric differences
        // from 1015 with those from the combined message 1017.
        const unsigned number = i < 2 ? 1015 : 1017;
        ASSERT_TRUE(f.feed(rtcm3test::writeCorrections(number,
                                                       {{"MASTER_ID", kAc66Station},
                                                        {"AUXILIARY_ID", aux},
                                                        {"EPOCH_TIME", epochTenths},
                                                        {"CORRECTIONS[0].SATELLITE_ID", kSatellite},
                                                        {"CORRECTIONS[0].AMBIGUITY_STATUS_FLAG", 1},
                                                        {"CORRECTIONS[0].IONOSPHERIC_CORRECTION_DIFFERENCE",
                                                         kAuxPoints[i].ionosphere}},
                                                       1)
                               .bytes,
                           rover)
                        .produced);
    }
    // The query hands back a pointer to the station's own auxiliary table, not a copy, and that
    // pointer is what the gradient fit takes as input.
    const NetworkAuxStation* table = nullptr;
    ASSERT_TRUE(baseHasRecentData(b, t, kMaxAge, &table));
    EXPECT_EQ(table, b->networkAux);
    double gx = 0, gy = 0;
    ASSERT_TRUE(fitNetworkGradient(table, t, kMaxAge, kSatellite, &gx, &gy));
    EXPECT_NEAR(gx, kGradientOfThree[0], 1e-12);
    EXPECT_NEAR(gy, kGradientOfThree[1], 1e-12);
    // Satellite 13 has no record at any of the three stations, so there is nothing to fit.
    EXPECT_FALSE(fitNetworkGradient(table, t, kMaxAge, kSatellite + 1, &gx, &gy));
    // At t + 30 s the network records are exactly kMaxAge old and no longer count as recent.
    EXPECT_FALSE(baseHasRecentData(b, t + kMaxAge, kMaxAge, &table));

    // Types that store nothing the queries read: ephemerides (taken and
    // dropped, or not produced), residuals of the station, the leap seconds,
    // text, coordinate transformations, the proprietary 4089 records.
    const std::vector<double> before = answers(dc, roverPosition, t, kMaxAge);
    // Shows that asking twice changes nothing, so a difference after the idle frames must come
    // from those frames. A NaN in the row would fail here too, since NaN does not equal itself.
    EXPECT_EQ(answers(dc, roverPosition, t, kMaxAge), before);
    // The frames are collected first and fed in one go, so a single comparison covers them all. If
    // it fails, feed them one at a time to find the type responsible.
    std::vector<std::vector<std::uint8_t>> idle;
    for (const rtcm3test::EphemerisMessage& m : rtcm3test::ephemerisMessages())
        idle.push_back(rtcm3test::writeEphemeris(m, {}).bytes);
    idle.push_back(rtcm3test::write1032({{"REFERENCE_STATION_ID", kAc66Station}}).bytes);
    idle.push_back(rtcm3test::writeResiduals(1030, {{"REFERENCE_STATION_ID", kAc66Station}}, 2).bytes);
    idle.push_back(rtcm3test::writeResiduals(1031, {{"REFERENCE_STATION_ID", kAc66Station}}, 2).bytes);
    idle.push_back(stream.station.front().bytes);  // 1013
    // Searching backwards from position 0 makes rfind a prefix test: it picks the samples whose
    // name begins with 1029, the text message.
    for (const rtcm3test::Sample& sample : rtcm3test::samples())
        if (sample.name.rfind("1029", 0) == 0) idle.push_back(sample.frame.bytes);
    for (const auto& sample : rtcm3test::transformationSamples()) idle.push_back(sample.frame.bytes);
    idle.push_back(rtcm3test::writeVireo(1, {}).bytes);
    idle.push_back(rtcm3test::writeVireo(2, {}).bytes);
    // The result is not checked, because some of these types are taken and dropped while others
    // are not produced at all. What counts is the unchanged row below.
    for (const auto& frame : idle) f.feed(frame, rover, 18);
    EXPECT_EQ(answers(dc, roverPosition, t, kMaxAge), before);
    EXPECT_EQ(Feeder::assertions(), 0);
}

// Runs the whole test twice, with the observations sent as MSM7 and as legacy messages; both must
// lead to the same answers.
INSTANTIATE_TEST_SUITE_P(Epochs, QueryStreamRtcm3, ::testing::Values("1077,1087", "1004,1012"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // The third character tells the lists apart: "1077,1087" has '7'
                             // there and becomes Msm7, "1004,1012" has '0' and becomes Legacy. A
                             // further list needs its own name, as GoogleTest requires unique
                             // ones.
                             return std::string(i.param[2] == '7' ? "Msm7" : "Legacy");
                         });

// --- RTCM 2 ---------------------------------------------------------------------------

constexpr unsigned kRtcm2Station = 0x2A5;
constexpr std::uint16_t kWeek = 2000;
constexpr std::uint32_t kHourTowMs = 345600000;  // a whole hour of the week
// The same instant as kWeek and kHourTowMs on a continuous scale of seconds: 2000 weeks plus 96
// hours, 1209945600 s. Change all three together, or rover times and query times drift apart.
constexpr double kHourS = 2000.0 * 604800 + 345600;

// Takes seconds after the reference hour: 1030 gives 346630000 ms of week. The week number is
// fixed, so the sum must stay inside the week.
RoverTime roverAt(double seconds) {
    return {kHourTowMs + static_cast<std::uint32_t>(std::lround(seconds * 1000)), kWeek};
}

// The Z-count is in steps of 0.6 s within the hour, so 1700 means 1020 s. The hour itself is not
// in the message and has to come from the rover time passed to the feeder.
rtcm2test::MessageBuilder rtcm2Builder(unsigned type, unsigned zCount) {
    rtcm2test::Header h;
    h.type = type;
    h.stationId = kRtcm2Station;
    h.zCount = zCount;
    return rtcm2test::MessageBuilder(h, rtcm2test::messageFirstCode(type));
}

rtcm2test::Message dgnss(unsigned type, unsigned zCount, const std::vector<rtcm2test::Dgnss>& entries) {
    rtcm2test::MessageBuilder b = rtcm2Builder(type, zCount);
    // put is found through the namespace of its arguments, which is why the call needs no
    // qualifier; the other message builders in these tests rely on the same lookup.
    for (const auto& e : entries) put(b, e);
    return b.finish();
}

// Types 1, 9, 31 (Z-count 1700 = 1020 s; 31 in UTC, 18 s behind), 15 and
// the FKP message 59, all of one station, through the standard slot.
TEST(QueryStreamRtcm2, CodeIonosphericAndFkpCorrections) {
    Feeder f;
    ASSERT_EQ(f.initStatus(), kPPEComputeSuccess);
    DiffCorrContext* dc = f.engine().diffCorr;
    dc->settings.rtcm2State.enable[(RTCM2_MESSAGE_TYPE_15 + 1) / 8] |=
        static_cast<std::uint8_t>(0x80u >> (RTCM2_MESSAGE_TYPE_15 % 8));
    // The rover clock runs 10 s ahead of the corrections, whose time is 1700 x 0.6 = 1020 s.
    // Queries use t, the corrections' time, so ages are zero unless a check adds an offset.
    const RoverTime rover = roverAt(1030);
    const double t = kHourS + 1020;
    const Xyz roverPosition(kAc66Xyz[0], kAc66Xyz[1], kAc66Xyz[2]);
    // The row of a context with nothing stored. It is the reference for the text message here and,
    // at the end, the proof that the stored corrections do show up in a row.
    const std::vector<double> empty = answers(dc, roverPosition, t, kMaxAge);

    // Type 17 (an ephemeris) and 16 (text) store nothing here.
    rtcm2test::MessageBuilder text = rtcm2Builder(16, 1700);
    for (char ch : std::string("HELLO")) text.field("MESSAGE", 8, static_cast<std::uint8_t>(ch), -190);
    f.feed(wordsOf(text.finish()), rover, -128, false, 0);
    EXPECT_EQ(answers(dc, roverPosition, t, kMaxAge), empty);

    // Each message carries the leap-second argument for its feed call. Type 31 needs the 18: its
    // Z-count 1670 is 1002 s in UTC, and 1002 + 18 = 1020 s, the time of the other two. Type 9
    // adds satellite 9 beside the satellites of type 1, which stay in place.
    const struct {
        rtcm2test::Message m;
        std::int8_t leap;
    } messages[] = {
        {dgnss(1, 1700, {{0, 1, 5, -1234, 17, 99}, {1, 2, 12, 4321, -5, 200}}), -128},
        {dgnss(9, 1700, {{1, 0, 9, -2, 3, 4}}), -128},
        {dgnss(31, 1670, {{0, 1, 3, 50, 2, 200}}), 18},
    };
    for (const auto& m : messages) ASSERT_TRUE(f.feed(wordsOf(m.m), rover, m.leap, false, 0).produced);
    rtcm2test::MessageBuilder b15 = rtcm2Builder(15, 1700);
    for (const rtcm2test::Iono& e :
         std::vector<rtcm2test::Iono>{{0, 0, 5, 1234, -55}, {0, 1, 30, 200, 60}, {0, 1, 31, 10, 7}})
        put(b15, e);
    ASSERT_TRUE(f.feed(wordsOf(b15.finish()), rover, -128, false, 0).produced);
    // The mask 0x11 has bits 0 and 4 set, for PRN 1 and PRN 5, and the records follow in that
    // order. In a record the third number is the scale flag of n0 and e0, the fourth that of ni
    // and ei.
    const rtcm2test::FkpMessage fkp =
        rtcm2test::fkpMessage(0x11, {{7, 0, 1, 0, -3, 100, -200, 5}, {9, 0, 0, 1, 12, -13, 14, -15}});
    std::vector<std::uint8_t> data = fkp.bytes;
    while (data.size() % 3 != 0) data.push_back(0);
    // An RTCM 2 word holds 24 data bits, so the bytes were padded with zeros to a multiple of
    // three and fill whole words here.
    rtcm2test::MessageBuilder b59 = rtcm2Builder(59, 1700);
    for (std::uint8_t v : data) b59.field("DATA", 8, v, -272);
    ASSERT_TRUE(f.feed(wordsOf(b59.finish()), rover, -128, false, 0).produced);

    // The station: by its id, and selected by its code-correction time
    // (no position: distance unknown).
    std::int32_t id = kRtcm2Station;
    BaseStation* b = nullptr;
    // With the RTK flag clear, the id is an input and picks the station from the standard table.
    ASSERT_TRUE(findBaseStation(dc, false, false, &id, &b));
    BaseStation* selected[3] = {};
    // The third argument is false here, so the code-correction time decides. The 1000 m limit does
    // not exclude a station whose distance is unknown.
    ASSERT_TRUE(selectBaseStations(&roverPosition, false, false, dc, 1000.0, t, kMaxAge, selected, 3));
    EXPECT_EQ(selected[0], b);
    EXPECT_FALSE(
        selectBaseStations(&roverPosition, false, false, dc, 1000.0, t + kMaxAge, kMaxAge, selected, 3));

    // Code corrections: PRC x 0.02 m (scale 1: 0.32 m), RRC x 0.002 m/s
    // (0.032 m/s), variance UDRE^2 x 1.1 + 0.1; GLONASS IOD 7 bits.
    const struct {
        // Traced for SVID 12: PRC 4321 x 0.32 = 1382.72 m, RRC -5 x 0.032 = -0.16 m/s, variance 2
        // x 2 x 1.1 + 0.1 = 4.5. GPS entries are indexed by PRN; GLONASS slot 3, SVID 40, sits at
        // entry 36, and its issue of data 200 keeps 7 bits, giving 72.
        SVID svid;
        int entry;
        float prc, rrc, variance;
        std::uint16_t iod;
    } corrections[] = {
        {5, 5, -24.68f, 0.034f, 1.2f, 99},
        {12, 12, 1382.72f, -0.16f, 4.5f, 200},
        {9, 9, -0.64f, 0.096f, 0.1f, 4},
        {40, 36, 1.0f, 0.004f, 1.2f, 200 & 0x7F},
    };
    for (const auto& c : corrections) {
        std::uint16_t iod = 0;
        const Rtcm2CodeCorrection* e = nullptr;
        float age = 0;
        const SignalType signal = c.svid < 38 ? SIGNAL_GPS_L1CA : SIGNAL_GLONASS_L1CA;
        // Asked 2 s after the corrections' time, so the reported age must be 2 s, however far the
        // rover clock was ahead when the message arrived.
        ASSERT_TRUE(findSatCorrection(b, c.svid, signal, t + 2.0, kMaxAge, &iod, &e, &age)) << int{c.svid};
        EXPECT_EQ(e, &b->codeCorrections[c.entry]) << int{c.svid};
        EXPECT_EQ(iod, c.iod) << int{c.svid};
        EXPECT_FLOAT_EQ(age, 2.0f) << int{c.svid};
        float prc = 0, rrc = 0, variance = 0;
        getDGPSCorrection(e, &prc, &rrc, &variance);
        EXPECT_FLOAT_EQ(prc, c.prc) << int{c.svid};
        EXPECT_FLOAT_EQ(rrc, c.rrc) << int{c.svid};
        EXPECT_FLOAT_EQ(variance, c.variance) << int{c.svid};
    }
    std::uint16_t iod = 0;
    const Rtcm2CodeCorrection* e = nullptr;
    float age = 0;
    // Satellite 6 was in no message; satellite 5 was, but in the next check its correction has
    // just reached the age limit.
    EXPECT_FALSE(findSatCorrection(b, 6, SIGNAL_GPS_L1CA, t, kMaxAge, &iod, &e, &age));
    EXPECT_FALSE(findSatCorrection(b, 5, SIGNAL_GPS_L1CA, t + kMaxAge, kMaxAge, &iod, &e, &age));

    // Type 15: GPS PRN 5, GLONASS slot 30 (delay 0.01 m); slot 31 lies in
    // the table but no SVID asks for it.
    const struct {
        // GLONASS slots start at SVID 38, so slot 30 is SVID 67 and slot 31 would be 68. SVIDs 4
        // and 38 are in range but have no record.
        SVID svid;
        bool found;
        double delay;
    } delays[] = {{5, true, 12.34}, {67, true, 2.0}, {68, false, 0}, {4, false, 0}, {38, false, 0}};
    for (const auto& c : delays) {
        const Rtcm2IonoCorrection* io = nullptr;
        EXPECT_EQ(findBaseIonoCorrection(b, c.svid, t, kMaxAge, &io, &age), c.found) << int{c.svid};
        if (c.found) {
            ASSERT_NE(io, nullptr);
            EXPECT_DOUBLE_EQ(io->delay, c.delay) << int{c.svid};
            EXPECT_FLOAT_EQ(age, 0.0f);
        }
    }
    // This table is zero-based, so slot 31 is at index 30. Its raw value 10 gives 0.1 m, which
    // shows the record was stored although the query for SVID 68 finds nothing.
    EXPECT_DOUBLE_EQ(b->ionoGlonass[30].delay, 0.1);

    // FKP of PRN 1 and 5 (ppm: raw x 0.04 with the flag set, else x 0.01).
    const struct {
        // PRN 1 has the flag set for n0 and e0: -3 x 0.04 = -0.12 and -200 x 0.04 = -8, while ni
        // is 100 x 0.01 = 1. PRN 5 has it the other way round: 12 x 0.01 = 0.12, but -13 x 0.04 =
        // -0.52.
        int prn;
        bool found;
        int iod;
        float n0, ni, e0, ei;
    } fkps[] = {{1, true, 7, -0.12f, 1.0f, -8.0f, 0.05f},
                {5, true, 9, 0.12f, -0.52f, 0.14f, -0.6f},
                {2, false, 0, 0, 0, 0, 0}};
    for (const auto& c : fkps) {
        const FkpCorrection* entry = nullptr;
        EXPECT_EQ(findBaseSatRecord(dc, kRtcm2Station, c.prn, t, kMaxAge, &entry, &age), c.found) << c.prn;
        if (!c.found) continue;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->iod, c.iod);
        EXPECT_NEAR(entry->n0, c.n0, 1e-6) << c.prn;
        EXPECT_NEAR(entry->ni, c.ni, 1e-6) << c.prn;
        EXPECT_NEAR(entry->e0, c.e0, 1e-6) << c.prn;
        EXPECT_NEAR(entry->ei, c.ei, 1e-6) << c.prn;
    }
    const FkpCorrection* other = nullptr;
    // FKP records belong to a station id: the neighbouring id finds nothing for a PRN that the
    // station itself has.
    EXPECT_FALSE(findBaseSatRecord(dc, kRtcm2Station + 1, 1, t, kMaxAge, &other, &age));

    // Text again: nothing changes.
    const std::vector<double> before = answers(dc, roverPosition, t, kMaxAge);
    // Without this check the comparison below could pass on a row that does not reflect the stored
    // corrections at all.
    EXPECT_NE(before, empty);
    f.feed(wordsOf(text.finish()), rover, -128, false, 0);
    EXPECT_EQ(answers(dc, roverPosition, t, kMaxAge), before);
    EXPECT_EQ(Feeder::assertions(), 0);
}

// --- the RTCM 2 variant -------------------------------------------------------------------

// Header words of a variant message sent s seconds after the hour (s a
// multiple of 0.6), health 0.
rtcmvtest::HeaderWords variantAt(double s, unsigned station = kRtcm2Station) {
    // The time becomes a Z-count in steps of 0.6 s, so 306 s gives 510. Rounding keeps a quotient
    // just below the whole number from losing a step.
    return {0, station, static_cast<unsigned>(std::lround(s / 0.6))};
}
// 32-bit PRN and 24-bit slot bitmaps, most significant bit first.
std::uint32_t prnBit(int prn) { return 1u << (32 - prn); }
// Slot 4 gives 1 << 20, and PRN 3 above gives 1 << 29. Numbers start at 1: slot 0 would fall
// outside the 24-bit map, and PRN 0 would shift by the full 32 bits, which is undefined.
std::uint32_t slotBit(int slot) { return 1u << (24 - slot); }

// One clock value for each bit set in the map, listed from the lowest satellite number up, in
// millimetres.
rtcm2test::Message variantClocks(unsigned type, std::uint32_t bitmap, const std::vector<unsigned>& values,
                                 const rtcmvtest::HeaderWords& w) {
    rtcm2test::MessageBuilder b = rtcmvtest::bitmapMessage(type, {0, kKey, 0, bitmap}, -1, w);
    for (unsigned v : values) rtcmvtest::putOne(b, type, v);
    return b.finish();
}

// GoogleTest builds a new fixture for each test, so every test gets its own feeder and its own
// initialised context.
class QueryStreamRtcmv : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests need not check
    // the initialisation themselves.
    void SetUp() override { ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess); }
    DiffCorrContext* dc() { return feeder.engine().diffCorr; }
    // The last argument 1 sends the message to the variant's parser slot, where the RTCM 2 test
    // above passes 0. The time s is the rover clock, separate from the time in the message header.
    bool feed(const rtcm2test::Message& m, double s) {
        return feeder.feed(wordsOf(m), roverAt(s), -128, false, 1).produced;
    }
    struct Answer {
        bool found = false;
        std::uint16_t iod = 0;
        const RTCMVEntry* entry = nullptr;
        float age = 0;
    };
    // Takes the time in seconds after the reference hour. The default maxAge of 10 s does not
    // bound the age directly: the query allows clocks 10 + 15 = 25 s and orbits twice that.
    Answer find(RTCMVCorrectionSet* glonass, RTCMVCorrectionSet* gps, SVID svid, double s,
                float maxAge = 10.0f) {
        Answer a;
        a.found = findRTCMVSatCorrection(glonass, gps, svid, kHourS + s, maxAge, &a.iod, &a.entry, &a.age);
        return a;
    }
    Feeder feeder;
};

// Type 44 (pair 1, the GPS pair of the PPP filter): orbit x 2^-7 m, clock
// x 2^-4 m with SFC; issue of data of orbit and clock alike.
TEST_F(QueryStreamRtcmv, Type44) {
    const Xyz rover;
    const std::vector<double> empty = answers(dc(), rover, kHourS + 300, kMaxAge);
    rtcm2test::MessageBuilder b = rtcmvtest::builder(44, -1, variantAt(300));
    // Expected values from these fields: 10/128 = 0.078125 m, -20/128 = -0.15625 m, 30/128 =
    // 0.234375 m, and the clock -40/16 = -2.5 m.
    put(b, rtcmvtest::WaCorrection{
               .iode = 7, .dx = 10, .prn = 5, .sfo = 0, .dy = -20, .sfc = 1, .dz = 30, .dt = -40});
    ASSERT_TRUE(feed(b.finish(), 300));
    // The context holds a pointer to a set pointer, so the set is looked up after the feed and not
    // kept from before it.
    RTCMVCorrectionSet* gps = *dc()->gpsPair;
    const Answer a = find(nullptr, gps, 5, 312);
    ASSERT_TRUE(a.found);
    // The variant's arrays are zero-based, PRN 5 at index 4, unlike the station's code corrections
    // above, where PRN 5 is entry 5.
    EXPECT_EQ(a.entry, &gps->gps[4]);
    EXPECT_EQ(a.iod, 7);
    EXPECT_FLOAT_EQ(a.age, 12.0f);
    EXPECT_DOUBLE_EQ(a.entry->dX, 0.078125);
    EXPECT_DOUBLE_EQ(a.entry->dY, -0.15625);
    EXPECT_DOUBLE_EQ(a.entry->dZ, 0.234375);
    // The message gave no orbit rates, and the entry shows this with -2e10 rather than zero. Code
    // that uses a rate has to test for that value first.
    EXPECT_EQ(a.entry->dVx, -2e10);
    EXPECT_DOUBLE_EQ(a.entry->clockCorrection, -2.5);
    EXPECT_FALSE(find(nullptr, gps, 6, 312).found);
    // Clock 25 s old is outside m = 10 + 15 s.
    EXPECT_FALSE(find(nullptr, gps, 5, 325).found);
    EXPECT_NE(answers(dc(), rover, kHourS + 300, kMaxAge), empty);
}

// Types 50, 51, 38, 39 (key 2, pair 3), the clock partials of 52 and the
// refinements of 55 (key of the last message), read from the set in use.
TEST_F(QueryStreamRtcmv, OrbitClockPartialAndRefinementMessages) {
    using rtcmvtest::Jpl46;
    using rtcmvtest::Jpl48;
    rtcm2test::MessageBuilder b50 =
        rtcmvtest::bitmapMessage(50, {1, kKey, 0, prnBit(3) | prnBit(7)}, -1, variantAt(306));
    // The second field selects the orbit step: 0 here means 1/128 m, so 100 becomes 0.78125 m,
    // while 1 in the next record means 1/32 m. The rates use 1/8192 m/s in both.
    put(b50, Jpl46{11, 0, 100, -100, 50, 4, -4, 2});
    put(b50, Jpl46{12, 1, -1, 2, -3, -1, 1, 0});
    ASSERT_TRUE(feed(b50.finish(), 306));
    ASSERT_TRUE(feed(variantClocks(51, prnBit(3) | prnBit(7), {1000, 2000}, variantAt(306)), 306));
    // Type 55 names no data set itself and refines that of the last message, so it has to come
    // after the GPS orbits and clocks and before the GLONASS messages.
    rtcm2test::MessageBuilder b55 = rtcmvtest::builder(55, -1, variantAt(306, 81));
    put(b55, rtcmvtest::Ocds55{{1, 1, 1, 1, 1, 1}});
    // The second record goes to PRN 7. With -4 in all its fields it leaves the values as they are,
    // which the expected values for PRN 7 below confirm.
    put(b55, rtcmvtest::Ocds55{{-4, -4, -4, -4, -4, -4}});
    ASSERT_TRUE(feed(b55.finish(), 306));
    rtcm2test::MessageBuilder b38 =
        rtcmvtest::bitmapMessage(38, {1, kKey, 0, slotBit(4)}, -1, variantAt(306));
    put(b38, Jpl48{33, 64, -64, 128, 8, -8, 1, 0});
    ASSERT_TRUE(feed(b38.finish(), 306));
    ASSERT_TRUE(feed(variantClocks(39, slotBit(4), {5000}, variantAt(306)), 306));
    // The partials come 6 s after the full clocks and add to them, so types 51 and 39 must be
    // stored first. This one is for GPS, the next for GLONASS.
    rtcm2test::MessageBuilder gpsPartials = rtcmvtest::clockPartials(0, 51, 6, -1, variantAt(312));
    rtcmvtest::putOne(gpsPartials, 52, 20);
    rtcmvtest::putOne(gpsPartials, 52, -30);
    ASSERT_TRUE(feed(gpsPartials.finish(), 312));
    rtcm2test::MessageBuilder gloPartials = rtcmvtest::clockPartials(1, 39, 6, -1, variantAt(312));
    rtcmvtest::putOne(gloPartials, 52, -5);
    ASSERT_TRUE(feed(gloPartials.finish(), 312));

    RTCMVCorrectionSet* set = dc()->pairInUse[2];
    // Pair 3 is index 2. The key is checked first so that the comparisons below cannot run on a
    // set filled from another source.
    ASSERT_EQ(set->key, kKey);
    constexpr double kP1 = 0.00146484;   // m, refinement step of 1
    constexpr double kV1 = 0.0228882;    // mm/s
    constexpr double kRoc = 1.0 / 8192;  // m/s
    // Clocks are full value plus partial: 1000 + 20 mm = 1.02 m, 2000 - 30 mm = 1.97 m, 5000 - 5
    // mm = 4.995 m. Only PRN 3 carries the refinement; its rate step is in mm/s, hence the
    // division by 1000.
    const struct {
        SVID svid;
        const RTCMVEntry* entry;
        std::uint16_t iod;
        double dX, dY, dZ, dVx, clock;
    } cases[] = {
        {3, &set->gps[2], 11, 100 / 128.0 + kP1, -100 / 128.0 + kP1, 50 / 128.0 + kP1, 4 * kRoc + kV1 / 1000,
         1.02},
        {7, &set->gps[6], 12, -1 / 32.0, 2 / 32.0, -3 / 32.0, -1 * kRoc, 1.97},
        {41, &set->glonassA[3], 33, 0.5, -0.5, 1.0, 8 * kRoc, 4.995},
    };
    for (const auto& c : cases) {
        const Answer a = find(set, set, c.svid, 314);
        ASSERT_TRUE(a.found) << int{c.svid};
        EXPECT_EQ(a.entry, c.entry) << int{c.svid};
        EXPECT_EQ(a.iod, c.iod) << int{c.svid};
        // The age is 314 - 306 = 8 s: it counts from the full messages and not from the partials
        // sent at 312 s.
        EXPECT_FLOAT_EQ(a.age, 8.0f) << int{c.svid};
        EXPECT_NEAR(a.entry->dX, c.dX, 1e-8) << int{c.svid};
        EXPECT_NEAR(a.entry->dY, c.dY, 1e-8) << int{c.svid};
        EXPECT_NEAR(a.entry->dZ, c.dZ, 1e-8) << int{c.svid};
        EXPECT_NEAR(a.entry->dVx, c.dVx, 1e-10) << int{c.svid};
        EXPECT_NEAR(a.entry->clockCorrection, c.clock, 1e-9) << int{c.svid};
    }
    // Neither PRN 4 nor GLONASS slot 5, SVID 42, had its bit set in the maps, so the neighbours of
    // stored satellites stay without an answer.
    EXPECT_FALSE(find(set, set, 4, 314).found);
    EXPECT_FALSE(find(set, set, 42, 314).found);
    // The orbits may be 2m = 50 s old, the clocks m = 25 s.
    EXPECT_TRUE(find(set, set, 3, 330.9).found);
    // Here the clock is exactly 331 - 306 = 25 s old and is refused. The partial of 312 s does not
    // extend its life, or it would count as 19 s old.
    EXPECT_FALSE(find(set, set, 3, 331.0).found);
}

// The variant's forms of types 1, 3 and 15 fill a station of the variant
// table; types 32, 40, 46 and 47 store nothing.
TEST_F(QueryStreamRtcmv, VariantStationAndTypesThatStoreNothing) {
    // Offsets of 600 m and 800 m make a distance of 1000 m, inside the 2000 m limit of the
    // selection below.
    const Xyz rover(kAc66Xyz[0] + 600.0, kAc66Xyz[1] + 800.0, kAc66Xyz[2]);
    const double t = kHourS + 1020;
    ASSERT_TRUE(feed(dgnss(1, 1700, {{0, 1, 5, -1234, 17, 99}}), 1030));
    // Coordinates are in centimetres, so -398902085 is -3989020.85 m. The rounding moves the
    // station by a few millimetres, which is why the distance check allows 0.02 m.
    ASSERT_TRUE(feed(rtcm2test::stationCoordinates(3, -398902085, 4864518, 495999400), 1030));
    rtcm2test::MessageBuilder b15 = rtcm2Builder(15, 1700);
    put(b15, rtcm2test::Iono{0, 0, 4, 300, 6});
    ASSERT_TRUE(feed(b15.finish(), 1030));

    BaseStation* selected[kDiffCorrNetworkBases] = {};
    ASSERT_TRUE(
        selectBaseStations(&rover, true, false, dc(), 2000.0, t, kMaxAge, selected, kDiffCorrNetworkBases));
    BaseStation* b = selected[0];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->stationId, static_cast<std::int32_t>(kRtcm2Station));
    EXPECT_EQ(selected[1], nullptr);
    EXPECT_NEAR(b->roverDistance, 1000.0, 0.02);
    std::int32_t id = kRtcm2Station;
    BaseStation* found = nullptr;
    // The station went into the variant table, so the same id finds nothing in the standard one.
    // The id is passed by pointer, hence it is set again before the next lookup.
    EXPECT_FALSE(findBaseStation(dc(), false, false, &id, &found));
    id = kRtcm2Station;
    ASSERT_TRUE(findBaseStation(dc(), true, false, &id, &found));
    EXPECT_EQ(found, b);
    Xyz p;
    Llh g;
    ASSERT_TRUE(getBasePosition(false, b, &p, &g));
    EXPECT_DOUBLE_EQ(p.x, -3989020.85);
    std::uint16_t iod = 0;
    const Rtcm2CodeCorrection* e = nullptr;
    float age = 0;
    ASSERT_TRUE(findSatCorrection(b, 5, SIGNAL_GPS_L1CA, t, kMaxAge, &iod, &e, &age));
    EXPECT_EQ(iod, 99);
    EXPECT_FLOAT_EQ(e->pseudorangeCorrection, -24.68f);
    const Rtcm2IonoCorrection* io = nullptr;
    ASSERT_TRUE(findBaseIonoCorrection(b, 4, t, kMaxAge, &io, &age));
    EXPECT_DOUBLE_EQ(io->delay, 3.0);

    // Taken once the station is filled, so that an idle message which altered or cleared a stored
    // record would show, as well as one that added something.
    const std::vector<double> before = answers(dc(), rover, t, kMaxAge);
    rtcm2test::MessageBuilder b40 =
        rtcmvtest::bitmapMessage(40, {0, kKey, 0, slotBit(4)}, -1, variantAt(1020));
    rtcmvtest::putOne(b40, 40, 77);
    rtcm2test::MessageBuilder b46 =
        rtcmvtest::bitmapMessage(46, {0, kKey, 0, prnBit(5)}, -1, variantAt(1020));
    put(b46, rtcmvtest::Jpl46{9, 0, 10, 10, 10, 1, 1, 1});
    rtcm2test::MessageBuilder b47 =
        rtcmvtest::bitmapMessage(47, {0, kKey, 0, prnBit(5)}, -1, variantAt(1020));
    put(b47, rtcmvtest::Jpl47{9, 0, 10});
    const rtcm2test::Message idle[] = {rtcm2test::stationCoordinates(32, 1, 2, 3), b40.finish(), b46.finish(),
                                       b47.finish()};
    // These messages must be accepted by the parser, unlike the idle RTCM 3 frames, whose result
    // is left open. Being produced does not mean being stored, which the row below checks.
    for (const auto& m : idle) EXPECT_TRUE(feed(m, 1030));
    EXPECT_EQ(answers(dc(), rover, t, kMaxAge), before);
    EXPECT_EQ(Feeder::assertions(), 0);
}

}  // namespace
