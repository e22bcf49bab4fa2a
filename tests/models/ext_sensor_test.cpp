// External-sensor store: the conversions of the VIREO records into the two
// rings, the IMU measurement slots and status models, the range checks on
// sensor ids and kinds, and the routes of the message dispatcher into the
// store. Expected values are the store's scale factors worked by hand
// (0.1 mm to m, ms to s, correlations in 1e-6).
#include "engine/models/ext_sensor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/rtcm3_vireo_records.h"
#include "engine/driver/nav_engine_context.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/qbn/nav_message.h"
#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

using kel::test::assertionCount;
using kel::test::errorLineCount;
using kel::test::historyContains;

// 345600123 ms is 345600.123 s. The odd milliseconds make a conversion that drops the fraction
// visible in the tow checks.
constexpr std::uint32_t kTowMs = 345600123;
constexpr std::uint16_t kWeek = 2300;

// A store on the heap, initialised; records reach it through the payload of
// a message, as the dispatcher hands them over (payload at byte 4).
class ExtSensorTest : public ::testing::Test {
protected:
    // The tests look up trace text and count error lines, so tracing is switched on before the
    // store is initialised. The context is allocated by a plain new, which leaves members without
    // initialisers undefined; initExtSensorStore gives each test its known start.
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        setenv("KEL_TRACEINFO", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        initExtSensorStore(ctx.get());
    }

    // Clears the whole message before copying, so nothing of an earlier record is left behind a
    // shorter one. The pointer returned points into msg and its content lasts only until the next
    // call. count records of plain data must fit the payload array, as nothing here checks the
    // length.
    template <class Rec>
    const std::uint8_t* payload(const Rec* records, std::size_t count = 1) {
        std::memset(msg.get(), 0, sizeof *msg);
        std::memcpy(msg->payload, records, count * sizeof(Rec));
        return msg->payload;
    }
    // Copies the raw bytes of the whole context, padding included. Comparing two snapshots
    // therefore shows a write to any field, also to those a test does not name.
    std::vector<std::uint8_t> snapshot() const {
        const auto* p = reinterpret_cast<const std::uint8_t*>(ctx.get());
        return {p, p + sizeof *ctx};
    }

    // Declared first, so it is built before SetUp changes the environment and is destroyed last,
    // after the store and the message.
    kel::test::ScopedUserEnv env_;
    std::unique_ptr<ExtSensorContext> ctx{new ExtSensorContext};
    std::unique_ptr<Kel::Nav::Message> msg{new Kel::Nav::Message};
};

// Status word, status bits and vectors stay 0, so a record straight from here marks no vector
// valid. DTOW 100 stands for 0.1 s.
VIREO_1 vireo1(std::uint32_t towMs) {
    VIREO_1 r{};
    r.header.kind = 38;
    r.PREAMBLE = 0xD3;
    r.MESSAGE_NUMBER = 4089;
    r.KEL_ID = 1;
    r.TOW = towMs;
    r.WNC = kWeek;
    r.DTOW = 100;
    return r;
}

VIREO_2 vireo2(std::uint32_t towMs) {
    VIREO_2 r{};
    r.header.kind = 39;
    r.PREAMBLE = 0xD3;
    r.MESSAGE_NUMBER = 4089;
    r.KEL_ID = 2;
    r.TOW = towMs;
    r.WNC = kWeek;
    return r;
}

// The record carries the status word and also its decoded bits as separate fields; both are set
// here so that they agree. For 0x4005, bits 0, 2 and 14 become 1 and bits 1 and 15 become 0.
void setStatus(VIREO_1& r, std::uint16_t status) {
    r.STATUS = status;
    r.statusBit0 = status & 1;
    r.statusBit1 = (status >> 1) & 1;
    r.statusBit2 = (status >> 2) & 1;
    r.statusBit14 = (status >> 14) & 1;
    r.statusBit15 = (status >> 15) & 1;
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(ExtSensorTest, InitialisationEmptiesEveryRecordAndRingSlot) {
    // 0x5A in each byte matches neither 0 nor 11, so a checked field that the initialisation
    // skipped would fail its comparison.
    std::memset(ctx.get(), 0x5A, sizeof *ctx);
    initExtSensorStore(ctx.get());
    for (int s = 0; s < kExtSensorCount; ++s) {
        // An empty record is marked by model 11 and not by 0, since 0 is a model whose status data
        // storeIMUStatus copies.
        EXPECT_EQ(ctx->status[s].model, 11) << "sensor " << s;
        EXPECT_EQ(ctx->status[s].sensorId, 0) << "sensor " << s;
        EXPECT_EQ(ctx->retained[s], 0.0f) << "sensor " << s;
        for (int k = 0; k < kExtSensorMeasKinds; ++k) {
            EXPECT_EQ(ctx->imu[s][k].model, 11) << "sensor " << s << " slot " << k;
            EXPECT_EQ(ctx->imu[s][k].opaque[0], 0) << "sensor " << s << " slot " << k;
        }
    }
    EXPECT_EQ(ctx->measWriteIndex, 0);
    EXPECT_EQ(ctx->covWriteIndex, 0);
    for (const VIREOSample& m : ctx->meas) EXPECT_TRUE(m.wnc == 0 && m.tow == 0.0);  // time 0: never written
    for (const VIREOCovSample& c : ctx->cov) EXPECT_TRUE(c.wnc == 0 && c.tow == 0.0);
}

// ---------------------------------------------------------------------------
// VIREO rings

TEST_F(ExtSensorTest, Vireo1ConvertsIntoTheSampleRing) {
    // Wire values of one VIREO_1 record.
    struct Wire {
        // Positions need 64 bits: the extremes used below, 549755813887 and -549755813888, are the
        // limits of a signed 40-bit number.
        std::int64_t pos[3];    // 0.1 mm
        std::int32_t vel[3];    // 0.1 mm/s
        std::int32_t delta[3];  // 0.1 mm
        std::uint16_t dtowMs;
        std::uint8_t datum;
        std::uint16_t status;
    };
    // The sample the store makes of it.
    struct Converted {
        double pos[3];    // m
        double vel[3];    // m/s
        double delta[3];  // m
        double dtow;      // s
        // Signed, because a datum other than 0 and 1 is stored as -1.
        std::int16_t datum;
        // Status bits 0, 1 and 2 give the three valid flags in this order, bits 14 and 15 the last
        // two. The vectors are converted whatever the bits say: the first case has bit 1 clear and
        // still expects its velocities.
        std::uint8_t posValid, velValid, deltaValid, flag14, flag15;
    };
    struct Case {
        const char* what;
        Wire in;
        Converted out;
        const char* trace;
    };
    // Each vector value is the wire value times 1e-4, so -12345678901 becomes -1234567.8901 m; the
    // interval is in ms, so 65535 becomes 65.535 s. The lowest 32-bit value is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"40-bit extremes, datum 1, bits 0 2 14",
         {{-12345678901, 549755813887, -549755813888},
          {-2147483647 - 1, 2147483647, 15},
          {100, -100, 0},
          100,
          1,
          0x4005},
         {{-1234567.8901, 54975581.3887, -54975581.3888},
          {-214748.3648, 214748.3647, 0.0015},
          {0.01, -0.01, 0.0},
          0.1,
          1,
          1,
          0,
          1,
          1,
          0},
         nullptr},
        {"datum 0, bits 1 15, longest interval",
         {{0, 1, -1}, {-1, 0, 1}, {12345, 0, -1}, 65535, 0, 0x8002},
         {{0.0, 1e-4, -1e-4}, {-1e-4, 0.0, 1e-4}, {1.2345, 0.0, -1e-4}, 65.535, 0, 0, 1, 0, 0, 1},
         nullptr},
        {"datum 2 is kept as unknown",
         {{10, 20, 30}, {0, 0, 0}, {0, 0, 0}, 100, 2, 0x0007},
         {{1e-3, 2e-3, 3e-3}, {0, 0, 0}, {0, 0, 0}, 0.1, -1, 1, 1, 1, 0, 0},
         "Unknown datum: 2"},
        {"datum 255 is kept as unknown",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 100, 255, 0},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.1, -1, 0, 0, 0, 0, 0},
         "Unknown datum: 255"},
    };
    // All cases go into one store without a new initialisation, so case n lands in ring slot n.
    // The slot is also added to the time in ms, which gives each sample its own tow.
    int slot = 0;
    for (const Case& c : cases) {
        VIREO_1 r = vireo1(kTowMs + static_cast<std::uint32_t>(slot));
        r.X = c.in.pos[0];
        r.Y = c.in.pos[1];
        r.Z = c.in.pos[2];
        r.VX = c.in.vel[0];
        r.VY = c.in.vel[1];
        r.VZ = c.in.vel[2];
        r.DELTAX = c.in.delta[0];
        r.DELTAY = c.in.delta[1];
        r.DELTAZ = c.in.delta[2];
        r.DTOW = c.in.dtowMs;
        r.DATUM = c.in.datum;
        setStatus(r, c.in.status);
        // The error count runs on over the cases, so each case compares it with the value from
        // just before its own call.
        const int errorsBefore = errorLineCount();
        storeVIREOMeasData(ctx.get(), payload(&r));

        const VIREOSample& m = ctx->meas[slot];
        const Converted& e = c.out;
        // The write index names the slot to be filled next, hence one more than the slot just
        // written.
        EXPECT_EQ(ctx->measWriteIndex, slot + 1) << c.what;
        // Compared within a few units in the last place, since scaling an integer and writing the
        // decimal result can round differently.
        EXPECT_DOUBLE_EQ(m.tow, 345600.123 + slot * 0.001) << c.what;
        EXPECT_EQ(m.wnc, kWeek) << c.what;
        const double got[3][3] = {{m.x, m.y, m.z}, {m.vx, m.vy, m.vz}, {m.dx, m.dy, m.dz}};
        const double* want[3] = {e.pos, e.vel, e.delta};
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_DOUBLE_EQ(got[v][k], want[v][k]) << c.what << " vector " << v << " axis " << k;
        EXPECT_DOUBLE_EQ(m.dtow, e.dtow) << c.what;
        EXPECT_EQ(m.datum, e.datum) << c.what;
        EXPECT_EQ(m.posValid, e.posValid) << c.what;
        EXPECT_EQ(m.velValid, e.velValid) << c.what;
        EXPECT_EQ(m.deltaValid, e.deltaValid) << c.what;
        EXPECT_EQ(m.flag14, e.flag14) << c.what;
        EXPECT_EQ(m.flag15, e.flag15) << c.what;
        // An unknown datum costs exactly one error line, but the sample is still stored and the
        // index still moves on; the checks above have already run for it.
        if (c.trace != nullptr) {
            EXPECT_TRUE(historyContains(c.trace)) << c.what;
            EXPECT_TRUE(historyContains("storeVIREOMeasData")) << c.what;
            EXPECT_EQ(errorLineCount(), errorsBefore + 1) << c.what;
        } else {
            EXPECT_EQ(errorLineCount(), errorsBefore) << c.what;
        }
        ++slot;
    }
}

TEST_F(ExtSensorTest, RingsWrapAndOverwriteTheOldestSample) {
    // Sample k has tow k + 1 seconds and goes to slot k % 110. Samples 0 to 109 fill the ring; k =
    // 110 goes back to slot 0 with tow 111 and leaves the write index at 1.
    for (std::uint32_t k = 0; k < 111; ++k) {
        const VIREO_1 r = vireo1(1000 * (k + 1));
        storeVIREOMeasData(ctx.get(), payload(&r));
    }
    EXPECT_EQ(ctx->measWriteIndex, 1);
    EXPECT_DOUBLE_EQ(ctx->meas[0].tow, 111.0);  // the 111th sample
    EXPECT_DOUBLE_EQ(ctx->meas[1].tow, 2.0);    // the second is still there
    // The last slot still holds the 110th sample, which shows that the ring uses all 110 slots
    // before it wraps.
    EXPECT_DOUBLE_EQ(ctx->meas[109].tow, 110.0);

    // The covariance ring is shorter and has its own index: 11 samples fill it, and the twelfth
    // replaces slot 0.
    for (std::uint32_t k = 0; k < 12; ++k) {
        const VIREO_2 r = vireo2(1000 * (k + 1));
        storeVIREOCovariance(ctx.get(), payload(&r));
    }
    EXPECT_EQ(ctx->covWriteIndex, 1);
    EXPECT_DOUBLE_EQ(ctx->cov[0].tow, 12.0);
    EXPECT_DOUBLE_EQ(ctx->cov[1].tow, 2.0);
}

TEST_F(ExtSensorTest, Vireo2BuildsTheCovariances) {
    // Three sigmas in 0.1 mm (0.1 mm/s for velocity) and three correlations in 1e-6, the same
    // layout for position, velocity and delta.
    struct Block {
        std::uint32_t sx, sy, sz;
        std::int32_t rxy, rxz, ryz;
    };
    struct Case {
        const char* what;
        std::uint8_t bits[3];  // statusBit0, 1, 2
        Block pos, vel, delta;
        // Upper triangle by rows: xx, xy, xz, yy, yz, zz. A diagonal element is sigma squared, the
        // others rho times both sigmas. In the first case xy is 0.5 * 1e-3 * 2e-3 = 1e-6 and xz is
        // -0.25 * 1e-3 * 3e-3 = -7.5e-7.
        double ePos[6], eVel[6], eDelta[6];
        // The flags do not gate the velocity conversion: the third case has the velocity bit clear
        // and expects velocity variances of 1e-4 with flag 0. The delta flag is also 1 when the
        // velocity covariance stands in for the delta one, as in the second case.
        std::uint8_t eValid[3];  // position, velocity, delta
    };
    // sigma 10 = 1 mm, 20 = 2 mm, 30 = 3 mm; rho 500000 = 0.5.
    const Case cases[] = {
        {"position block, no velocity or delta",
         {1, 0, 0},
         {10, 20, 30, 500000, -250000, 0},
         {0, 0, 0, 0, 0, 0},
         {1, 1, 1, 0, 0, 0},
         {1e-6, 1e-6, -7.5e-7, 4e-6, 0, 9e-6},
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {1, 0, 0}},
        {"no delta bit, velocity bit: delta covariance is the velocity one",
         {0, 1, 0},
         {0, 0, 0, 0, 0, 0},
         {100, 200, 300, -1000000, 1000000, 500000},
         {10, 10, 10, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {1e-4, -2e-4, 3e-4, 4e-4, 3e-4, 9e-4},
         {1e-4, -2e-4, 3e-4, 4e-4, 3e-4, 9e-4},
         {0, 1, 1}},
        {"delta bit: delta block",
         {0, 0, 1},
         {0, 0, 0, 0, 0, 0},
         {100, 100, 100, 0, 0, 0},
         {1000, 2000, 4000, 100000, -100000, 250000},
         {0, 0, 0, 0, 0, 0},
         {1e-4, 0, 0, 1e-4, 0, 1e-4},
         {1e-2, 2e-3, -4e-3, 4e-2, 2e-2, 1.6e-1},
         {0, 0, 1}},
        {"largest 24-bit sigma",
         {1, 0, 0},
         {16777215, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {1677.7215 * 1677.7215, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {1, 0, 0}},
    };
    // The records all carry the same time, so only the slot tells the cases apart. The table must
    // stay within the 11 slots of the ring, or slot and write index no longer agree.
    int slot = 0;
    for (const Case& c : cases) {
        VIREO_2 r = vireo2(kTowMs);
        // Builds the status word from the same three bits that are set singly below; {0, 1, 0}
        // gives 2.
        r.STATUS = static_cast<std::uint16_t>(c.bits[0] | c.bits[1] << 1 | c.bits[2] << 2);
        r.statusBit0 = c.bits[0];
        r.statusBit1 = c.bits[1];
        r.statusBit2 = c.bits[2];
        r.SIGMA_XX = c.pos.sx;
        r.SIGMA_YY = c.pos.sy;
        r.SIGMA_ZZ = c.pos.sz;
        r.RHO_XY = c.pos.rxy;
        r.RHO_XZ = c.pos.rxz;
        r.RHO_YZ = c.pos.ryz;
        r.SIGMA_VXVX = c.vel.sx;
        r.SIGMA_VYVY = c.vel.sy;
        r.SIGMA_VZVZ = c.vel.sz;
        r.RHO_VXVY = c.vel.rxy;
        r.RHO_VXVZ = c.vel.rxz;
        r.RHO_VYVZ = c.vel.ryz;
        r.SIGMA_DELTAXDELTAX = c.delta.sx;
        r.SIGMA_DELTAYDELTAY = c.delta.sy;
        r.SIGMA_DELTAZDELTAZ = c.delta.sz;
        r.RHO_DELTAXDELTAY = c.delta.rxy;
        r.RHO_DELTAXDELTAZ = c.delta.rxz;
        r.RHO_DELTAYDELTAZ = c.delta.ryz;
        storeVIREOCovariance(ctx.get(), payload(&r));

        const VIREOCovSample& s = ctx->cov[slot];
        EXPECT_EQ(ctx->covWriteIndex, slot + 1) << c.what;
        EXPECT_DOUBLE_EQ(s.tow, 345600.123) << c.what;
        EXPECT_EQ(s.wnc, kWeek) << c.what;
        for (int k = 0; k < 6; ++k) {
            EXPECT_DOUBLE_EQ(s.posCov[k], c.ePos[k]) << c.what << " element " << k;
            EXPECT_DOUBLE_EQ(s.velCov[k], c.eVel[k]) << c.what << " element " << k;
            EXPECT_DOUBLE_EQ(s.deltaCov[k], c.eDelta[k]) << c.what << " element " << k;
        }
        EXPECT_EQ(s.posCovValid, c.eValid[0]) << c.what;
        EXPECT_EQ(s.velCovValid, c.eValid[1]) << c.what;
        EXPECT_EQ(s.deltaCovValid, c.eValid[2]) << c.what;
        ++slot;
    }
}

// ---------------------------------------------------------------------------
// IMU measurements

IMUMeasRecord imuRecord(std::uint8_t kind, std::uint8_t sensor, std::uint8_t model, std::uint8_t marker,
                        float retained = -2e10f) {
    // The marker fills both byte arrays, so a test can tell from a single byte which record a slot
    // holds. The default retained value of -2e10 means not available and leaves the sensor's kept
    // value alone.
    IMUMeasRecord r{};
    r.kind = kind;
    r.sensorId = sensor;
    r.model = model;
    std::memset(r.opaque, marker, sizeof r.opaque);
    std::memset(r.tail, marker, sizeof r.tail);
    r.retainedValue = retained;
    return r;
}

// Every slot of every sensor holds model 3 and marker 0xA0 + slot.
void fillImuSlots(ExtSensorContext& c) {
    // Model 3 differs from the empty mark 11 and from the models of the records stored later, so a
    // slot shows whether it was kept, emptied or replaced. Only the slots are written here, not
    // the kind list or the retained values.
    for (int s = 0; s < kExtSensorCount; ++s)
        for (int k = 0; k < kExtSensorMeasKinds; ++k)
            c.imu[s][k] = imuRecord(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(s), 3,
                                    static_cast<std::uint8_t>(0xA0 + k));
}

// In this message a record goes to the slot of its position, not of its kind. The first two are
// stored with any kind used here, the third only with kind 1 or 2. Kinds 2, 0, 3 thus fill slots 0
// and 1, while slots 2 and 3 are marked empty and listed as kind 4.
TEST_F(ExtSensorTest, MeasurementMessagesFillTheSlotsByPosition) {
    struct Case {
        const char* what;
        std::uint8_t kinds[3];
        std::uint8_t sensor;
        int stored;  // records copied into slots 0, 1, 2 ...
        std::uint8_t eKinds[4];
    };
    const Case cases[] = {
        {"third record of kind 3 is not stored", {2, 0, 3}, 1, 2, {2, 0, 4, 4}},
        {"third record of kind 1 is stored", {0, 1, 1}, 4, 3, {0, 1, 1, 4}},
        {"third record of kind 2 is stored", {3, 3, 2}, 0, 3, {3, 3, 2, 4}},
        {"third record of kind 200 is not stored", {1, 2, 200}, 2, 2, {1, 2, 4, 4}},
    };
    for (const Case& c : cases) {
        // The order matters: the initialisation empties the slots, so the markers have to be
        // filled in after it.
        initExtSensorStore(ctx.get());
        fillImuSlots(*ctx);
        IMUMeasRecord records[3];
        // Models 20, 21, 22 and markers 0x10, 0x11, 0x12 follow the position in the message, so a
        // record in the wrong slot shows.
        for (int j = 0; j < 3; ++j)
            records[j] = imuRecord(c.kinds[j], c.sensor, static_cast<std::uint8_t>(20 + j),
                                   static_cast<std::uint8_t>(0x10 + j));
        storeIMUMeasurements(ctx.get(), payload(records, 3));

        for (int j = 0; j < 4; ++j) {
            const IMUMeasRecord& slot = ctx->imu[c.sensor][j];
            EXPECT_EQ(ctx->measKinds[j], c.eKinds[j]) << c.what << " slot " << j;
            if (j < c.stored) {
                EXPECT_EQ(slot.model, 20 + j) << c.what << " slot " << j;
                // A byte well inside opaque and one in tail stand for the whole record having been
                // copied, not just its leading fields.
                EXPECT_EQ(slot.opaque[100], 0x10 + j) << c.what << " slot " << j;
                EXPECT_EQ(slot.tail[3], 0x10 + j) << c.what << " slot " << j;
            } else {
                EXPECT_EQ(slot.model, kExtSensorModelEmpty) << c.what << " slot " << j;
                EXPECT_EQ(slot.opaque[0], 0xA0 + j) << c.what << " slot " << j;  // only the model changes
            }
        }
        EXPECT_EQ(ctx->lastMeasSensor, c.sensor) << c.what;
        // The modulo keeps the neighbour in range: for sensor 4 it is sensor 0.
        EXPECT_EQ(ctx->imu[(c.sensor + 1) % kExtSensorCount][0].opaque[0], 0xA0) << c.what;  // other sensor
    }
}

TEST_F(ExtSensorTest, RetainedValueIsKeptPerSensorAndCopiedToEverySlot) {
    // Only the first record's value counts. The 7.0 and 8.0 of the others are replaced by 2.5, and
    // slot 3, which gets no record, receives 2.5 as well.
    IMUMeasRecord records[3] = {imuRecord(0, 2, 1, 0, 2.5f), imuRecord(1, 2, 1, 0, 7.0f),
                                imuRecord(2, 2, 1, 0, 8.0f)};
    storeIMUMeasurements(ctx.get(), payload(records, 3));
    EXPECT_EQ(ctx->retained[2], 2.5f);
    for (const IMUMeasRecord& slot : ctx->imu[2]) EXPECT_EQ(slot.retainedValue, 2.5f);

    // The other two records still carry 7.0 and 8.0, so this also shows that they do not step in
    // when the first has no value.
    records[0].retainedValue = -2e10f;  // not available: the last value stays
    storeIMUMeasurements(ctx.get(), payload(records, 3));
    EXPECT_EQ(ctx->retained[2], 2.5f);
    for (const IMUMeasRecord& slot : ctx->imu[2]) EXPECT_EQ(slot.retainedValue, 2.5f);
    EXPECT_EQ(ctx->retained[1], 0.0f);
}

TEST_F(ExtSensorTest, SingleMeasurementTakesTheSlotOfItsKind) {
    struct Case {
        const char* what;
        std::uint8_t kind, sensor;
        // Slot 0 keeps its record when another kind arrives; slots 1 to 3 are marked empty unless
        // the record is theirs. Kind 2 thus gives 3, 11, 30, 11.
        std::uint8_t eModels[4];  // 3 = left as it was, 11 = marked empty, 30 = the new record
    };
    const Case cases[] = {
        {"kind 2 of sensor 1", 2, 1, {3, 11, 30, 11}},
        {"kind 0 of sensor 4", 0, 4, {30, 11, 11, 11}},
        {"kind 3 of sensor 0", 3, 0, {3, 11, 11, 30}},
    };
    for (const Case& c : cases) {
        initExtSensorStore(ctx.get());
        fillImuSlots(*ctx);
        // 9 is a value the store does not write here, so finding it afterwards proves that entry 2
        // was left alone. The message sets entry 0 to its kind and entry 1 to 4, the mark for no
        // record.
        ctx->measKinds[2] = 9;
        const IMUMeasRecord r = imuRecord(c.kind, c.sensor, 30, 0x55);
        storeIMUSingleMeasurement(ctx.get(), payload(&r));
        for (int j = 0; j < 4; ++j) {
            const IMUMeasRecord& slot = ctx->imu[c.sensor][j];
            EXPECT_EQ(slot.model, c.eModels[j]) << c.what << " slot " << j;
            // Emptying a slot changes its model only, so the old marker bytes remain in the slots
            // that did not take the record.
            EXPECT_EQ(slot.opaque[7], j == c.kind ? 0x55 : 0xA0 + j) << c.what << " slot " << j;
        }
        EXPECT_EQ(ctx->measKinds[0], c.kind) << c.what;
        EXPECT_EQ(ctx->measKinds[1], 4) << c.what;
        EXPECT_EQ(ctx->measKinds[2], 9) << c.what;  // not part of the message's list
        EXPECT_EQ(ctx->lastMeasSensor, c.sensor) << c.what;
    }
}

TEST_F(ExtSensorTest, MeasurementsOutOfRangeAreDropped) {
    struct Case {
        const char* what;
        bool single;
        std::uint8_t kind, sensor;
    };
    const Case cases[] = {
        {"measurement message of sensor 5", false, 0, 5},
        {"measurement message of sensor 255", false, 0, 255},
        {"single measurement of sensor 5", true, 0, 5},
        {"single measurement of kind 4", true, 4, 0},
        {"single measurement of kind 255", true, 255, 2},
    };
    for (const Case& c : cases) {
        initExtSensorStore(ctx.get());
        fillImuSlots(*ctx);
        // Taken after the slots are filled, so emptying a slot would show as a change just as
        // storing a record would.
        const std::vector<std::uint8_t> before = snapshot();
        const int errorsBefore = errorLineCount();
        // The first record has an available retained value, 1.0, so a value kept before the range
        // check would also change the snapshot.
        const IMUMeasRecord records[3] = {imuRecord(c.kind, c.sensor, 30, 0x55, 1.0f),
                                          imuRecord(1, c.sensor, 30, 0x55), imuRecord(2, c.sensor, 30, 0x55)};
        if (c.single)
            storeIMUSingleMeasurement(ctx.get(), payload(records, 1));
        else
            storeIMUMeasurements(ctx.get(), payload(records, 3));
        EXPECT_TRUE(snapshot() == before) << c.what;
        EXPECT_TRUE(historyContains("out of range")) << c.what;
        EXPECT_EQ(errorLineCount(), errorsBefore) << c.what;  // a detail line, not an error
        // Unlike a status record with a bad sensor id, which raises an assertion, a measurement
        // out of range is dropped with a trace line only.
        EXPECT_EQ(assertionCount(), 0) << c.what;
    }
}

// ---------------------------------------------------------------------------
// IMU status

IMUStatusRecord statusRecord(std::uint8_t sensor, std::uint8_t model) {
    // The fields get differing values, and the integers differing bytes, so a swapped or shortened
    // copy shows. The data bytes are all 0x11, to stand out from the 0xEE the status test puts
    // into the store.
    IMUStatusRecord r{};
    r.reserved0 = 0x77;
    r.sensorId = sensor;
    r.model = model;
    r.reserved3 = 0x77;
    r.value1 = 0x01020304u;
    r.value2 = 0x0506;
    r.reserved10[0] = r.reserved10[1] = 0x77;
    r.value3 = 0x0708090Au;
    r.value4 = -1.25;
    std::memset(r.data, 0x11, sizeof r.data);
    return r;
}

TEST_F(ExtSensorTest, StatusDataFollowsTheSensorModel) {
    struct Case {
        std::uint8_t model;
        // The length depends on the model: 56 bytes for 0, 2, 3 and 4, 40 for 5 and 36 for 8.
        // Model 7 copies none and only zeroes the first byte; the remaining models leave the data
        // as it was and log an error.
        int copied;    // data bytes copied
        bool cleared;  // first data byte set to 0
        bool unknown;
    };
    const Case cases[] = {
        {0, 56, false, false}, {2, 56, false, false}, {3, 56, false, false}, {4, 56, false, false},
        {5, 40, false, false}, {8, 36, false, false}, {7, 0, true, false},   {1, 0, false, true},
        {6, 0, false, true},   {9, 0, false, true},   {11, 0, false, true},  {255, 0, false, true},
    };
    for (const Case& c : cases) {
        initExtSensorStore(ctx.get());
        // Set after the initialisation, so bytes the store does not touch read 0xEE and can be
        // told from zeroed ones.
        std::memset(ctx->status[3].data, 0xEE, sizeof ctx->status[3].data);
        const int errorsBefore = errorLineCount();
        const IMUStatusRecord r = statusRecord(3, c.model);
        storeIMUStatus(ctx.get(), payload(&r));

        const IMUStatusRecord& s = ctx->status[3];
        const std::string what = "model " + std::to_string(c.model);
        EXPECT_EQ(s.sensorId, 3) << what;
        EXPECT_EQ(s.model, c.model) << what;
        EXPECT_EQ(s.value1, 0x01020304u) << what;
        EXPECT_EQ(s.value2, 0x0506) << what;
        EXPECT_EQ(s.value3, 0x0708090Au) << what;
        EXPECT_EQ(s.value4, -1.25) << what;
        for (int b = 0; b < 56; ++b) {
            // For model 8, bytes 0 to 35 are 0x11 and 36 to 55 stay 0xEE. For model 7, byte 0 is
            // 0x00 and the rest stay 0xEE.
            const int expected = b < c.copied ? 0x11 : (c.cleared && b == 0 ? 0x00 : 0xEE);
            // ASSERT ends the test at the first wrong byte; EXPECT would report up to 56 failures
            // for one wrong length.
            ASSERT_EQ(s.data[b], expected) << what << " data byte " << b;
        }
        EXPECT_EQ(ctx->lastStatusSensor, 3) << what;
        EXPECT_EQ(ctx->status[2].model, kExtSensorModelEmpty) << what;
        // The header fields checked above are stored for an unknown model too; only its data is
        // left out.
        if (c.unknown) {
            EXPECT_TRUE(historyContains("Unknown sensor model: " + std::to_string(c.model))) << what;
            EXPECT_TRUE(historyContains("storeIMUStatus")) << what;
            EXPECT_EQ(errorLineCount(), errorsBefore + 1) << what;
        } else {
            EXPECT_EQ(errorLineCount(), errorsBefore) << what;
        }
    }
}

// The range check comes before any write, so neither a record nor lastStatusSensor changes. The
// call returns after the assertion, which lets the test compare the snapshots.
TEST_F(ExtSensorTest, StatusOfSensor5IsAnAssertionAndStoresNothing) {
    const std::vector<std::uint8_t> before = snapshot();
    const IMUStatusRecord r = statusRecord(5, 0);
    storeIMUStatus(ctx.get(), payload(&r));
    EXPECT_EQ(assertionCount(), 1);
    EXPECT_TRUE(historyContains("SensorID too large: 5"));
    EXPECT_TRUE(snapshot() == before);
}

// ---------------------------------------------------------------------------
// Through the message dispatcher

TEST(ExtSensorDispatch, MessagesReachTheEngineContextsStore) {
    // This test does without the fixture, because the store under test is the one inside
    // NavEngineContext.
    kel::test::ScopedUserEnv env;
    dbg_Init(nullptr, 1, 0, 256);
    SatNavStore stores{};
    std::unique_ptr<NavEngineContext> engine(new NavEngineContext());
    std::unique_ptr<Kel::Nav::Message> msg(new Kel::Nav::Message);

    // Each measurement record has its own model, 21 to 24, so the landing check can tell which
    // record arrived in which slot.
    IMUMeasRecord meas[3] = {imuRecord(0, 2, 21, 1), imuRecord(1, 2, 22, 1), imuRecord(2, 2, 23, 1)};
    const IMUStatusRecord status = statusRecord(1, 0);
    const IMUMeasRecord single = imuRecord(3, 4, 24, 1);
    VIREO_1 v1 = vireo1(kTowMs);
    setStatus(v1, 0x0007);
    // One field per record is enough to prove the conversion ran: 100 becomes 0.01 m here, and a
    // sigma of 10 becomes a variance of 1e-6. The VIREO_2 status bits stay 0, so its position
    // covariance is expected even without its valid bit.
    v1.DELTAX = 100;
    VIREO_2 v2 = vireo2(kTowMs);
    v2.SIGMA_XX = 10;

    struct Case {
        const char* what;
        std::uint32_t id;
        // The record types differ, so the table holds an untyped pointer and a size. The objects
        // above must outlive the loop.
        const void* record;
        std::size_t size;
        bool timeKnown;
        bool storeInContext;
        bool lands;
    };
    // The IMU messages are stored with or without a rover time, the two VIREO messages only with
    // one. When the context's extSensor pointer is null, none of the messages tried here may land.
    const Case cases[] = {
        {"IMU measurements without a rover time", 0x0C000001, meas, sizeof meas, false, true, true},
        {"IMU status without a rover time", 0x0C000002, &status, sizeof status, false, true, true},
        {"IMU single measurement with a rover time", 0x0C000004, &single, sizeof single, true, true, true},
        {"IMU single measurement without a rover time", 0x0C000004, &single, sizeof single, false, true,
         true},
        {"VIREO_1 with a rover time", 0x0B000059, &v1, sizeof v1, true, true, true},
        {"VIREO_2 with a rover time", 0x0B00005A, &v2, sizeof v2, true, true, true},
        {"VIREO_1 without a rover time", 0x0B000059, &v1, sizeof v1, false, true, false},
        {"VIREO_2 without a rover time", 0x0B00005A, &v2, sizeof v2, false, true, false},
        {"VIREO_1 without a store in the context", 0x0B000059, &v1, sizeof v1, true, false, false},
        {"VIREO_2 without a store in the context", 0x0B00005A, &v2, sizeof v2, true, false, false},
        {"IMU status without a store in the context", 0x0C000002, &status, sizeof status, true, false, false},
    };
    for (const Case& c : cases) {
        ExtSensorContext* ext = &engine->extSensorContext;
        // Starting afresh for each case sets the write indices back to 0, which the checks for an
        // index of 1 rely on.
        initExtSensorStore(ext);
        // Only the pointer is cleared; ext still refers to the member itself, so the test can look
        // for stray writes in the cases without a store.
        engine->extSensor = c.storeInContext ? ext : nullptr;
        std::vector<std::uint8_t> before(reinterpret_cast<const std::uint8_t*>(ext),
                                         reinterpret_cast<const std::uint8_t*>(ext) + sizeof *ext);
        std::memset(msg.get(), 0, sizeof *msg);
        msg->id = c.id;
        std::memcpy(msg->payload, c.record, c.size);
        // An unknown rover time is passed as all ones in both the time of week and the week
        // number.
        store(c.timeKnown ? kTowMs : 0xFFFFFFFFu, c.timeKnown ? kWeek : 0xFFFF, -128, nullptr, msg.get(),
              &stores, engine.get(), nullptr);

        bool landed = false;
        switch (c.id) {
            case 0x0C000001:
                // The third record, of kind 2, is the last one stored, so model 23 in slot 2 shows
                // that the whole payload came through.
                landed = ext->imu[2][2].model == 23 && ext->lastMeasSensor == 2;
                break;
            case 0x0C000002:
                // Model 0 alone proves the store was reached, because the initialisation leaves 11
                // there.
                landed = ext->status[1].model == 0 && ext->status[1].value4 == -1.25;
                break;
            case 0x0C000004:
                landed = ext->imu[4][3].model == 24;
                break;
            case 0x0B000059:
                landed = ext->measWriteIndex == 1 && ext->meas[0].dx == 0.01 && ext->meas[0].wnc == kWeek;
                break;
            case 0x0B00005A:
                landed = ext->covWriteIndex == 1 && ext->cov[0].posCov[0] == 1e-6 && ext->cov[0].wnc == kWeek;
                break;
        }
        EXPECT_EQ(landed, c.lands) << c.what;
        // A failed landing check is not enough for these cases: the store must also be unchanged
        // byte for byte, which rules out a partial write.
        if (!c.lands) {
            const std::vector<std::uint8_t> after(reinterpret_cast<const std::uint8_t*>(ext),
                                                  reinterpret_cast<const std::uint8_t*>(ext) + sizeof *ext);
            EXPECT_TRUE(after == before) << c.what;
        }
    }
}

}  // namespace
