// Coordinate-transformation store: RTCM 3 messages 1021-1027 written apart
// from the codec, fed through the decoding driver's RTCM 3 parser and
// message store, and read back from the record that getRefSysTransformation
// returns and from the parameter block: the scales of the message tables,
// completeness, take-over of the record by a new system, the target-name
// test, the internal numbers and the enable bits.
#include "engine/corrections/refsys_transformation_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/settings/settings_values.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_transformation_writers.h"

namespace {

using namespace rtcm3test;
using Bytes = std::vector<std::uint8_t>;

// Scales typed from the message tables (RTCM 10403 section 3.5.9).
constexpr double kTwoArcsecondsInDegrees = 2.0 / 3600.0;
constexpr double kMm = 0.001;
constexpr double kRotation = 0.00002;             // arcseconds
constexpr double kScale = 0.00001;                // ppm
constexpr double kHalfArcsecond = 1.0 / 7200.0;   // degrees
constexpr double kProjectionAngle = 0.000000011;  // degrees

// Keeps the transformation settings of the process and puts them back.
struct SavedTargetSettings {
    std::int32_t mode = r3tMode;
    char name[sizeof r3tTargetName];
    SavedTargetSettings() { std::memcpy(name, r3tTargetName, sizeof name); }
    ~SavedTargetSettings() {
        r3tMode = mode;
        std::memcpy(r3tTargetName, name, sizeof name);
    }
};

// A feeder whose engine starts with the given transformation settings and
// every RTCM 3 type enabled.
class TransformationStore : public ::testing::Test {
protected:
    void start(std::int32_t mode, const char* target) {
        r3tMode = mode;
        std::memset(r3tTargetName, 0, sizeof r3tTargetName);
        std::strncpy(r3tTargetName, target, sizeof r3tTargetName - 1);
        feeder = std::make_unique<Feeder>();
        ASSERT_EQ(feeder->initStatus(), kPPEComputeSuccess);
        ASSERT_NE(context(), nullptr);
        // Every type enabled, whatever mask setting earlier tests of the process left.
        RTCM3_initState(&context()->settings.rtcm3State);
    }
    void SetUp() override { start(2, "ETRS89"); }

    DiffCorrContext* context() const { return feeder->engine().diffCorr; }
    const RefSysTransformationParameters& parameters() const { return context()->transformationParameters; }
    // The record as getRefSysTransformation returns it for a system (no name).
    const RefSysTransformation* record(std::uint16_t systemId) const {
        std::uint8_t found = 0;
        return getRefSysTransformation(context(), systemId, nullptr, &found);
    }
    Fed feed(const Frame& f, RoverTime time = kKnownTime) { return feeder->feed(f.bytes, time); }

    static std::uint64_t roverMs(RoverTime t) {
        return static_cast<std::uint64_t>(t.week) * 604800000ull + t.towMs;
    }

    SavedTargetSettings saved;
    std::unique_ptr<Feeder> feeder;
};

Frame helmert(unsigned system, unsigned utilized, const std::string& target = "ETRS89", Fields v = {}) {
    v["SYSTEM_IDENTIFICATION_NUMBER"] = system;
    v["UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR"] = utilized;
    return writeTransformation(1021, "ITRF2014", target, v);
}
Frame badekas(unsigned system, unsigned utilized, Fields v = {}) {
    v["SYSTEM_IDENTIFICATION_NUMBER"] = system;
    v["UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR"] = utilized;
    return writeTransformation(1022, "ITRF2014", "ETRS89", v);
}
Frame grid(unsigned number, unsigned system, Fields v = {}) {
    v["SYSTEM_IDENTIFICATION_NUMBER"] = system;
    return writeGrid(number, v);
}
Frame projection(unsigned number, unsigned system, Fields v = {}) {
    v["SYSTEM_IDENTIFICATION_NUMBER"] = system;
    return writeProjection(number, v);
}

// Start values: 21 (or 25), no system, nothing received, names cleared.
TEST_F(TransformationStore, StartValues) {
    const RefSysTransformation& r = context()->transformation;
    EXPECT_EQ(r.internalNumber, 21);
    EXPECT_EQ(r.systemId, -1);
    EXPECT_EQ(r.received, 0);
    EXPECT_EQ(r.complete, 0);
    EXPECT_EQ(parameters().transformationComplete, 0);
    EXPECT_EQ(parameters().projectionComplete, 0);
    EXPECT_EQ(parameters().targetName[0], 0);
    EXPECT_EQ(context()->settings.targetCrsSelection, 2);
    EXPECT_STREQ(context()->settings.targetCrsName, "ETRS89");
}

// Each type through the parser: its identifier and reported size, and the
// store's result (the completeness after it).
TEST_F(TransformationStore, EachTypeReachesTheStore) {
    const struct {
        const char* what;
        Frame frame;
        std::uint32_t id;
        std::int32_t size;
        std::uint32_t result;
        std::uint16_t received;
    } cases[] = {
        {"1021", helmert(7, 0x05), 0x0B000014, 164, 0, 0x01},
        {"1022", badekas(7, 0x05), 0x0B000015, 188, 0, 0x03},
        {"1023", grid(1023, 7), 0x0B000016, 376, 0, 0x07},
        {"1024", grid(1024, 7), 0x0B000017, 380, 0, 0x0F},
        {"1026", projection(1026, 7), 0x0B000019, 84, 0, 0x2F},
        {"1027", projection(1027, 7), 0x0B00001A, 84, 0, 0x6F},
        {"1025", projection(1025, 7), 0x0B000018, 76, 1, 0x7F},
    };
    for (const auto& c : cases) {
        const Fed fed = feed(c.frame);
        EXPECT_TRUE(fed.produced) << c.what;
        EXPECT_EQ(fed.id, c.id) << c.what;
        EXPECT_EQ(fed.size, c.size) << c.what;
        EXPECT_EQ(fed.result, c.result) << c.what;
        ASSERT_NE(record(7), nullptr) << c.what;
        EXPECT_EQ(record(7)->received, c.received) << c.what;
        EXPECT_EQ(record(7)->lastUpdate, roverMs(kKnownTime)) << c.what;
    }
    EXPECT_EQ(Feeder::assertions(), 0);
}

TEST_F(TransformationStore, HelmertParametersScaled) {
    const Fields v = {{"PHIV", -262144},
                      {"LAMBDAV", 524287},
                      {"DPHIV", 16383},
                      {"DLAMBDAV", 1},
                      {"DX", -4194304},
                      {"DY", 4194303},
                      {"DZ", 1234},
                      {"R1", INT32_MIN},
                      {"R2", INT32_MAX},
                      {"R3", -5},
                      {"DS", -16777216},
                      {"ADD_AS", 16777215},
                      {"ADD_BS", 33554431},
                      {"ADD_AT", 1},
                      {"ADD_BT", 2},
                      {"PLATE_NUMBER", 31},
                      {"COMPUTATION_INDICATOR", 15},
                      {"HEIGHT_INDICATOR", 3},
                      {"HORIZONTAL_QUALITY_INDICATOR", 5},
                      {"VERTICAL_QUALITY_INDICATOR", 6}};
    feed(helmert(9, 0x1F, "ETRS89", v));
    const RefSysTransformationParameters& p = parameters();
    EXPECT_STREQ(p.sourceName, "ITRF2014");
    EXPECT_STREQ(p.targetName, "ETRS89");
    EXPECT_EQ(p.computationIndicator, 15);
    EXPECT_EQ(p.heightIndicator, 3);
    EXPECT_FLOAT_EQ(p.phiV, static_cast<float>(-262144 * kTwoArcsecondsInDegrees));
    EXPECT_FLOAT_EQ(p.lambdaV, static_cast<float>(524287 * kTwoArcsecondsInDegrees));
    EXPECT_FLOAT_EQ(p.dPhiV, static_cast<float>(16383 * kTwoArcsecondsInDegrees));
    EXPECT_FLOAT_EQ(p.dLambdaV, static_cast<float>(kTwoArcsecondsInDegrees));
    EXPECT_FLOAT_EQ(p.dX, -4194.304f);
    EXPECT_FLOAT_EQ(p.dY, 4194.303f);
    EXPECT_FLOAT_EQ(p.dZ, 1.234f);
    EXPECT_DOUBLE_EQ(p.r1, INT32_MIN * kRotation);
    EXPECT_DOUBLE_EQ(p.r2, INT32_MAX * kRotation);
    EXPECT_DOUBLE_EQ(p.r3, -0.0001);
    EXPECT_DOUBLE_EQ(p.dS, -167.77216);
    EXPECT_DOUBLE_EQ(p.aS, 16777.215);
    EXPECT_DOUBLE_EQ(p.bS, 33554.431);
    EXPECT_DOUBLE_EQ(p.aT, kMm);
    EXPECT_DOUBLE_EQ(p.bT, 2 * kMm);
    EXPECT_EQ(p.xP, 0.0);
    const RefSysTransformation* r = record(9);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->utilized, 0x1F);
    EXPECT_EQ(r->plateNumber, 31);
    EXPECT_EQ(r->horizontalQuality, 5);
    EXPECT_EQ(r->verticalQuality, 6);

    // 1022 of the same system: the rotation point.
    feed(badekas(
        9, 0, {{"XP", -(std::int64_t{1} << 34)}, {"YP", (std::int64_t{1} << 34) - 1}, {"ZP", 1}, {"DS", 1}}));
    EXPECT_DOUBLE_EQ(p.xP, -(std::int64_t{1} << 34) * kMm);
    EXPECT_DOUBLE_EQ(p.yP, ((std::int64_t{1} << 34) - 1) * kMm);
    EXPECT_DOUBLE_EQ(p.zP, kMm);
    EXPECT_DOUBLE_EQ(p.dS, kScale);
}

TEST_F(TransformationStore, GridsScaled) {
    feed(helmert(3, 0x03));
    Fields e = {{"PHI0", -1048576},
                {"LAMBDA0", 2097151},
                {"DPHI", 4095},
                {"DLAMBDA", 7},
                {"MEAN_DPHI", -128},
                {"MEAN_DLAMBDA", 127},
                {"MEAN_DH", -16384},
                {"HORIZONTAL_SHIFT_INDICATOR", 1},
                {"MJD_NUMBER", 60000},
                {"HORIZONTAL_INTERPOLATION_METHOD_INDICATOR", 2},
                {"VERTICAL_GRID_QUALITY_INDICATOR", 7}};
    e["RESIDUALS[0].DPHI"] = -256;
    e["RESIDUALS[15].DLAMBDA"] = 255;
    e["RESIDUALS[7].DH"] = -1;
    feed(grid(1023, 3, e));
    const RefSysTransformation* r = record(3);
    ASSERT_NE(r, nullptr);
    const RefSysEllipsoidalGrid& g = r->ellipsoidalGrid;
    EXPECT_DOUBLE_EQ(g.phi0, -1048576 * kHalfArcsecond);
    EXPECT_DOUBLE_EQ(g.lambda0, 2097151 * kHalfArcsecond);
    EXPECT_FLOAT_EQ(g.dPhi, static_cast<float>(4095 * kHalfArcsecond));
    EXPECT_FLOAT_EQ(g.dLambda, static_cast<float>(7 * kHalfArcsecond));
    EXPECT_FLOAT_EQ(g.meanDPhi, -0.128f);
    EXPECT_FLOAT_EQ(g.meanDLambda, 0.127f);
    EXPECT_FLOAT_EQ(g.meanDH, -163.84f);
    EXPECT_FLOAT_EQ(g.residuals[0].dPhi, static_cast<float>(-256 * 0.00003));
    EXPECT_FLOAT_EQ(g.residuals[15].dLambda, static_cast<float>(255 * 0.00003));
    EXPECT_FLOAT_EQ(g.residuals[7].dH, -0.001f);
    EXPECT_EQ(r->ellipsoidalIndicators.horizontalShift, 1);
    EXPECT_EQ(r->ellipsoidalIndicators.verticalShift, 0);
    EXPECT_EQ(r->ellipsoidalIndicators.mjd, 60000);
    EXPECT_EQ(r->ellipsoidalIndicators.horizontalInterpolation, 2);
    EXPECT_EQ(r->ellipsoidalIndicators.verticalGridQuality, 7);

    Fields n = {{"N0", -16777216}, {"E0", 67108863}, {"DN", 4095},       {"DE", 1},
                {"MEAN_DN", -512}, {"MEAN_DE", 511}, {"MEAN_DH", 16383}, {"VERTICAL_SHIFT_INDICATOR", 1},
                {"MJD_NUMBER", 1}};
    n["RESIDUALS[3].DN"] = -256;
    n["RESIDUALS[4].DE"] = 17;
    n["RESIDUALS[15].DH"] = 255;
    feed(grid(1024, 3, n));
    const RefSysPlaneGrid& q = r->planeGrid;
    EXPECT_DOUBLE_EQ(q.n0, -167772160.0);
    EXPECT_DOUBLE_EQ(q.e0, 671088630.0);
    EXPECT_FLOAT_EQ(q.dN, 40950.0f);
    EXPECT_FLOAT_EQ(q.dE, 10.0f);
    EXPECT_FLOAT_EQ(q.meanDN, -5.12f);
    EXPECT_FLOAT_EQ(q.meanDE, 5.11f);
    EXPECT_FLOAT_EQ(q.meanDH, 163.83f);
    EXPECT_FLOAT_EQ(q.residuals[3].dN, -0.256f);
    EXPECT_FLOAT_EQ(q.residuals[4].dE, 0.017f);
    EXPECT_FLOAT_EQ(q.residuals[15].dH, 0.255f);
    EXPECT_EQ(r->planeIndicators.verticalShift, 1);
    EXPECT_EQ(r->planeIndicators.mjd, 1);
    EXPECT_EQ(r->ellipsoidalIndicators.mjd, 60000);  // the 1023 indicators kept
}

TEST_F(TransformationStore, ProjectionsScaled) {
    feed(helmert(4, 0x1C));
    const RefSysTransformationParameters& p = parameters();
    feed(projection(1025, 4,
                    {{"PROJECTION_TYPE", 1},
                     {"LANO", -(std::int64_t{1} << 33)},
                     {"LONO", 12345678901},
                     {"ADD_SNO", 700000000},
                     {"FE", (std::int64_t{1} << 36) - 1},
                     {"FN", -1}}));
    EXPECT_EQ(p.projectionType, 1);
    EXPECT_DOUBLE_EQ(p.projection[0], -(std::int64_t{1} << 33) * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[1], 12345678901 * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[2], (993000.0 + 700000000 * kScale) * 0.000001);  // 1.0
    EXPECT_DOUBLE_EQ(p.projection[3], ((std::int64_t{1} << 36) - 1) * kMm);
    EXPECT_DOUBLE_EQ(p.projection[4], -kMm);

    feed(projection(1026, 4,
                    {{"PROJECTION_TYPE", 2},
                     {"LAFO", 1000000000},
                     {"LOFO", -1000000000},
                     {"LASP1", 4545454545},
                     {"LASP2", -4545454545},
                     {"EFO", 500000000},
                     {"NFO", -7}}));
    EXPECT_EQ(p.projectionType, 2);
    EXPECT_DOUBLE_EQ(p.projection[0], 11.0);
    EXPECT_DOUBLE_EQ(p.projection[1], -11.0);
    EXPECT_DOUBLE_EQ(p.projection[2], 4545454545 * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[3], -4545454545 * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[4], 500000.0);
    EXPECT_DOUBLE_EQ(p.projection[5], -0.007);

    feed(projection(1027, 4,
                    {{"PROJECTION_TYPE", 3},
                     {"RECTIFICATION_FLAG", 1},
                     {"LAPC", 3},
                     {"LOPC", -3},
                     {"AZIL", (std::int64_t{1} << 35) - 1},
                     {"DIFF_ARSG", -(1 << 25)},
                     {"ADD_SIL", 0},
                     {"EPC", 1},
                     {"NPC", 2}}));
    EXPECT_EQ(p.projectionType, 3);
    EXPECT_EQ(p.projection[0], 1.0);
    EXPECT_DOUBLE_EQ(p.projection[1], 3 * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[2], -3 * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[3], ((std::int64_t{1} << 35) - 1) * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[4], ((std::int64_t{1} << 35) - 1 - (1 << 25)) * kProjectionAngle);
    EXPECT_DOUBLE_EQ(p.projection[5], 0.993);
    EXPECT_DOUBLE_EQ(p.projection[6], kMm);
    EXPECT_DOUBLE_EQ(p.projection[7], 2 * kMm);
    EXPECT_EQ(p.projectionComplete, 1);
}

// 1026's latitude of the false origin is limited to +-90 degrees.
TEST_F(TransformationStore, LambertLatitudeLimited) {
    feed(helmert(4, 0x08));
    const std::int64_t above = static_cast<std::int64_t>(std::ceil(90.0 / kProjectionAngle)) + 1000;
    const struct {
        std::int64_t lafo;
        double degrees;
    } cases[] = {{above, 90.0}, {-above, -90.0}, {(std::int64_t{1} << 33) - 1, 90.0}, {-1000000000, -11.0}};
    for (const auto& c : cases) {
        feed(projection(1026, 4, {{"LAFO", c.lafo}}));
        EXPECT_DOUBLE_EQ(parameters().projection[0], c.degrees) << c.lafo;
    }
}

// Completeness after each message, for several utilized-message indicators.
TEST_F(TransformationStore, Completeness) {
    const struct {
        const char* what;
        unsigned utilized;
        std::vector<unsigned> messages;  // 1021 first with the indicator; the others carry none
        std::vector<std::uint32_t> results;
    } cases[] = {
        {"nothing utilized", 0x00, {1021}, {1}},
        {"1023 and 1025", 0x05, {1021, 1023, 1025}, {0, 0, 1}},
        {"1023 and 1025, projection first", 0x05, {1021, 1025, 1024, 1023}, {0, 0, 0, 1}},
        {"1024 alone", 0x02, {1021, 1024, 1025, 1026, 1027}, {0, 0, 0, 0, 0}},
        {"1024 and 1026", 0x0A, {1021, 1024, 1025, 1026}, {0, 0, 0, 1}},
        {"1023 alone", 0x01, {1021, 1024, 1023}, {0, 0, 1}},
        {"1023, 1024 and 1027: 1023 is the grid", 0x13, {1021, 1023, 1027}, {0, 0, 1}},
        {"1025 and 1026 utilized: 1025 decides", 0x0D, {1021, 1023, 1026, 1025}, {0, 0, 0, 1}},
        {"projection only, no grid", 0x04, {1021}, {1}},
    };
    std::uint16_t system = 10;
    for (const auto& c : cases) {
        ++system;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const unsigned n = c.messages[i];
            const Frame f = n == 1021   ? helmert(system, c.utilized)
                            : n <= 1024 ? grid(n, system)
                                        : projection(n, system);
            const Fed fed = feed(f);
            EXPECT_EQ(fed.result, c.results[i]) << c.what << " after " << n;
            EXPECT_EQ(parameters().transformationComplete, c.results[i]) << c.what << " after " << n;
            ASSERT_NE(record(system), nullptr) << c.what;
            EXPECT_EQ(record(system)->complete, c.results[i]) << c.what;
        }
    }
    // With 1022 in place of 1021.
    feed(badekas(40, 0x01));
    EXPECT_EQ(feed(grid(1023, 40)).result, 1u);
}

// A grid or projection for a system no 1021 or 1022 announced stores nothing.
TEST_F(TransformationStore, UnannouncedSystemStoresNothing) {
    feed(helmert(5, 0x01));
    const RefSysTransformation before = context()->transformation;
    const Fed fed = feed(grid(1023, 6, {{"PHI0", 1000}}));
    EXPECT_TRUE(fed.produced);
    EXPECT_EQ(fed.result, 0u);
    EXPECT_EQ(std::memcmp(&before, &context()->transformation, sizeof before), 0);
    EXPECT_EQ(feed(projection(1025, 6)).result, 0u);
    EXPECT_EQ(std::memcmp(&before, &context()->transformation, sizeof before), 0);
    EXPECT_EQ(record(6), nullptr);
    // Nothing announced at all.
    start(2, "ETRS89");
    EXPECT_EQ(feed(grid(1024, 255)).result, 0u);
    EXPECT_EQ(context()->transformation.systemId, -1);
    EXPECT_EQ(context()->transformation.received, 0);
}

// With target selection 2, a 1021 for another target stores nothing; with
// selection 1 the name is not compared.
TEST_F(TransformationStore, OtherTargetStoresNothingWithSelection2) {
    feed(helmert(5, 0x00, "ETRS89", {{"DX", 100}}));
    const RefSysTransformation before = context()->transformation;
    const RefSysTransformationParameters params = parameters();
    EXPECT_EQ(feed(helmert(5, 0x00, "NAD83", {{"DX", 200}})).result, 0u);
    EXPECT_EQ(feed(helmert(8, 0x00, "NAD83", {{"DX", 300}})).result, 0u);
    EXPECT_EQ(std::memcmp(&before, &context()->transformation, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&params, &parameters(), sizeof params), 0);
    context()->settings.targetCrsSelection = 1;
    EXPECT_EQ(feed(helmert(8, 0x00, "NAD83", {{"DX", 300}})).result, 1u);
    EXPECT_EQ(context()->transformation.systemId, 8);
    EXPECT_STREQ(parameters().targetName, "NAD83");
    EXPECT_FLOAT_EQ(parameters().dX, 0.3f);
}

// After a 1022, a 1021 of the same system changes nothing, neither the
// parameters nor the record's received bits and time; a 1021 of another
// system takes the record over.
TEST_F(TransformationStore, HelmertAfterBadekasIgnored) {
    feed(badekas(5, 0x01, {{"DX", 100}, {"XP", 5000}}));
    const RefSysTransformation before = context()->transformation;
    const RefSysTransformationParameters params = parameters();
    const RoverTime later{kKnownTime.towMs + 1000, kKnownTime.week};
    EXPECT_EQ(feed(helmert(5, 0x00, "ETRS89", {{"DX", 200}}), later).result, 0u);
    EXPECT_EQ(std::memcmp(&before, &context()->transformation, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&params, &parameters(), sizeof params), 0);
    EXPECT_EQ(context()->transformation.received, 0x02);
    EXPECT_EQ(context()->transformation.lastUpdate, roverMs(kKnownTime));
    EXPECT_EQ(feed(helmert(6, 0x00, "ETRS89", {{"DX", 200}}), later).result, 1u);
    EXPECT_EQ(context()->transformation.received, 0x01);
    EXPECT_EQ(parameters().xP, 0.0);
}

// A new system id in a 1021 takes the record over and clears received.
TEST_F(TransformationStore, NewSystemTakesTheRecordOver) {
    feed(helmert(5, 0x05));
    feed(grid(1023, 5));
    feed(projection(1025, 5));
    EXPECT_EQ(context()->transformation.complete, 1);
    EXPECT_EQ(context()->transformation.received, 0x11 | 0x04);
    const RoverTime later{kKnownTime.towMs + 5000, kKnownTime.week};
    EXPECT_EQ(feed(helmert(6, 0x05), later).result, 0u);
    const RefSysTransformation& r = context()->transformation;
    EXPECT_EQ(r.systemId, 6);
    EXPECT_EQ(r.received, 0x01);
    EXPECT_EQ(r.complete, 0);
    EXPECT_EQ(r.lastUpdate, roverMs(later));
    EXPECT_EQ(record(5), nullptr);
    EXPECT_EQ(parameters().transformationComplete, 0);
}

// internalNumber steps 22, 23, 24, 20, 21 over five new systems from 21; a
// message of the held system does not step it.
TEST_F(TransformationStore, InternalNumbersCycle) {
    const std::uint16_t expected[] = {22, 23, 24, 20, 21, 22};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        feed(helmert(static_cast<unsigned>(100 + i), 0));
        EXPECT_EQ(context()->transformation.internalNumber, expected[i]) << i;
        feed(badekas(static_cast<unsigned>(100 + i), 0));
        EXPECT_EQ(context()->transformation.internalNumber, expected[i]) << i;
    }
}

// A "KEL_" target in manual mode starts at 25; the first new system then gets 21.
TEST_F(TransformationStore, MakerTargetStartsAt25) {
    start(2, "KEL_GRID");
    EXPECT_EQ(context()->transformation.internalNumber, 25);
    EXPECT_STREQ(context()->settings.targetCrsName, "KEL_GRID");
    feed(helmert(1, 0, "KEL_GRID"));
    EXPECT_EQ(context()->transformation.internalNumber, 21);
    start(1, "KEL_GRID");
    EXPECT_EQ(context()->transformation.internalNumber, 21);
    start(2, "ETRS89");
    EXPECT_EQ(context()->transformation.internalNumber, 21);
}

// A cleared enable bit stores nothing and returns 0, for each type.
TEST_F(TransformationStore, DisabledTypesStoreNothing) {
    feed(helmert(5, 0x1F));
    const struct {
        Frame frame;
        std::uint32_t kind;
    } cases[] = {{helmert(6, 0), 22},      {badekas(5, 0), 23},       {grid(1023, 5), 48},
                 {grid(1024, 5), 49},      {projection(1025, 5), 26}, {projection(1026, 5), 27},
                 {projection(1027, 5), 28}};
    RTCM3State& state = context()->settings.rtcm3State;
    for (const auto& c : cases) {
        const RefSysTransformation before = context()->transformation;
        const RefSysTransformationParameters params = parameters();
        state.enable[(c.kind + 1) / 8] &= static_cast<std::uint8_t>(~(0x80u >> (c.kind % 8)));
        const Fed fed = feed(c.frame);
        EXPECT_TRUE(fed.produced) << c.kind;
        EXPECT_EQ(fed.result, 0u) << c.kind;
        EXPECT_EQ(std::memcmp(&before, &context()->transformation, sizeof before), 0) << c.kind;
        EXPECT_EQ(std::memcmp(&params, &parameters(), sizeof params), 0) << c.kind;
        state.enable[(c.kind + 1) / 8] |= static_cast<std::uint8_t>(0x80u >> (c.kind % 8));
    }
    // Enabled again, the 1021 of system 6 takes the record over.
    EXPECT_EQ(feed(helmert(6, 0)).result, 1u);
    EXPECT_EQ(context()->transformation.systemId, 6);
}

// The store functions called directly: a null context or payload, and a
// message number outside 1021-1027, take nothing.
TEST_F(TransformationStore, DirectCalls) {
    DiffCorrStoreArgs args{};
    const Bytes payload(sizeof(RTCM3_Record), 0);
    EXPECT_EQ(RTCM3StoreMT1021(nullptr, payload.data(), args), 0);
    EXPECT_EQ(RTCM3StoreMT1025(context(), nullptr, args), 0);
    EXPECT_EQ(getTransformationForMessage(context(), 1028, 1, "ETRS89", 5), nullptr);
    EXPECT_EQ(getTransformationForMessage(context(), 1020, 1, "ETRS89", 5), nullptr);
    EXPECT_EQ(context()->transformation.systemId, -1);
    RefSysTransformation* r = getTransformationForMessage(context(), 1022, 1, "ETRS89", 5);
    ASSERT_EQ(r, &context()->transformation);
    EXPECT_EQ(r->received, 0x02);
    EXPECT_EQ(r->lastUpdate, 5u);
    EXPECT_EQ(isRefSysTransformationComplete(r), 1);
    EXPECT_EQ(isRefSysTransformationComplete(nullptr), 0);
}

}  // namespace
