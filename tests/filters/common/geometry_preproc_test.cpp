// Geometry preprocessing and DOP on crafted geometry. References: the
// line-of-sight quantities from an east/north/up frame written out here;
// the light time from an exact solution of |r(T - tau) - r_rx(T)| = c tau in
// the inertial frame for a circular orbit; IS-GPS-200 20.3.3.4.3 for a
// circular broadcast orbit; DOP from a Gauss-Jordan inverse of the normal
// matrix and, for the zenith-and-horizon geometry, the closed form.
#include "engine/filters/common/geometry_preproc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/models/orbit_module.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/trace.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

// Checks the geometry steps of the filters one by one: line of sight, light-time correction,
// broadcast orbit, normal matrix with DOP, and the choice of solution dimension. The tests build
// their own satellites, rows or matrices, call the engine, and compare with a reference computed
// here by another route. Geometry rows and normal matrices count from one, with east, north, up
// and clock in slots 1 to 4; the position block fills rows 1 to 4 and the velocity block rows 5 to
// 8. DOP values are handled as squares throughout.
constexpr double kC = 299792458.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// Earth rotation rate in rad/s, used by the references to turn between the inertial and the
// Earth-fixed frame.
constexpr double kOmega = 7.2921151467e-5;

// The environment is a member, so it exists before SetUp initialises the trace and lives until the
// test body has ended.
class GeometryPreProcTest : public ::testing::Test {
protected:
    void SetUp() override { dbg_Init(nullptr, 1, 0, 256); }
    kel::test::ScopedUserEnv env_;
};

// A substring match on each captured line, so prefixes that the trace puts before the text do not
// matter.
bool traced(const kel::test::TraceCapture& capture, const std::string& text) {
    for (const std::string& line : capture.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// East, north and up unit vectors (ECEF) at a latitude and longitude.
struct Enu {
    // The three vectors are orthonormal, so a direction built from east, north and up parts has
    // unit length if the parts do. East has no z part because it runs parallel to the equator.
    double e[3], n[3], u[3];
    Enu(double lat, double lon) {
        e[0] = -std::sin(lon);
        e[1] = std::cos(lon);
        e[2] = 0;
        n[0] = -std::sin(lat) * std::cos(lon);
        n[1] = -std::sin(lat) * std::sin(lon);
        n[2] = std::cos(lat);
        u[0] = std::cos(lat) * std::cos(lon);
        u[1] = std::cos(lat) * std::sin(lon);
        u[2] = std::sin(lat);
    }
};

// --- line of sight -------------------------------------------------------------

TEST_F(GeometryPreProcTest, LineOfSightOfACraftedSatellite) {
    const double lat = 47.4 * kDeg, lon = 8.5 * kDeg;
    GT_LocalFrame frame;
    GT_computeLocalFrame(lat, lon, &frame);
    const Enu enu(lat, lon);
    const Xyz rx(4.27e6, 0.64e6, 4.67e6);
    const double rxVel[3] = {0.5, -0.25, 0.125};
    const double el = 30.0 * kDeg, az = 225.0 * kDeg, range = 2.2e7;
    // Azimuth counts from north towards east: at 225 degrees and elevation 30 both horizontal
    // parts are about -0.612 and the up part is 0.5.
    const double dirE = std::cos(el) * std::sin(az), dirN = std::cos(el) * std::cos(az), dirU = std::sin(el);
    PreProcGeometry geo{};
    PreProcSatState state{};
    for (int i = 0; i < 3; ++i) {
        const double dir = dirE * enu.e[i] + dirN * enu.n[i] + dirU * enu.u[i];
        geo.satPos[i] = (i == 0 ? rx.x : i == 1 ? rx.y : rx.z) + range * dir;
        // The correction is 2 m along the line of sight plus 1.5 m east. Its projection on the
        // line is 2 + 1.5 * dirE, about 1.08 m, so a result that used the plain length of the
        // vector would fail.
        geo.orbitCorr[i] = 2.0 * dir + 1.5 * enu.e[i];
        // The velocity has an along-line and an up part that are not orthogonal. The up part adds
        // 1000 * 0.5 to the range rate, and the along-line part adds 3000 * 0.5 to the upward
        // velocity, which makes 2500 m/s over the range.
        state.vel[i] = 3000.0 * dir + 1000.0 * enu.u[i];
    }
    double rangeCorr = 0;
    ASSERT_TRUE(PreProc_computeLineOfSight(&frame, &rx, rxVel, &geo, &state, &rangeCorr));
    EXPECT_NEAR(geo.range, range, 1e-6);
    EXPECT_NEAR(geo.elevation, el, 1e-12);
    EXPECT_NEAR(geo.sinElevation, 0.5, 1e-12);
    EXPECT_NEAR(geo.azimuth, az, 1e-12);
    EXPECT_NEAR(rangeCorr, 2.0 + 1.5 * dirE, 1e-9);
    // Slot 0 is the unused slot of a row counted from one; slot 4 is the clock column and is
    // exactly -1.
    EXPECT_EQ(geo.row[0], 0.0);
    EXPECT_NEAR(geo.row[1], dirE, 1e-12);
    EXPECT_NEAR(geo.row[2], dirN, 1e-12);
    EXPECT_NEAR(geo.row[3], dirU, 1e-12);
    EXPECT_EQ(geo.row[4], -1.0);
    double rxAlong = 0;
    for (int i = 0; i < 3; ++i) rxAlong += rxVel[i] * (dirE * enu.e[i] + dirN * enu.n[i] + dirU * enu.u[i]);
    // The range rate is relative: the receiver's own velocity along the same line is subtracted.
    EXPECT_NEAR(state.rangeRate, 3000.0 + 1000.0 * dirU - rxAlong, 1e-6);
    EXPECT_NEAR(state.upVelOverRange, (3000.0 * dirU + 1000.0) / range, 1e-15);
}

TEST_F(GeometryPreProcTest, SatelliteWithinOneMetreGivesNoGeometry) {
    GT_LocalFrame frame;
    GT_computeLocalFrame(0.8, 0.1, &frame);
    const Xyz rx(4.27e6, 0.64e6, 4.67e6);
    const double zero[3] = {};
    PreProcGeometry geo{};
    PreProcSatState state{};
    // Both copies of the position are set because the line-of-sight step starts from geo.satPos
    // and the light-time step from state.pos.
    geo.satPos[0] = state.pos[0] = rx.x + 0.9;
    geo.satPos[1] = state.pos[1] = rx.y;
    geo.satPos[2] = state.pos[2] = rx.z;
    double rangeCorr = 0, tx = 0, m = 0;
    EXPECT_FALSE(PreProc_computeLineOfSight(&frame, &rx, zero, &geo, &state, &rangeCorr));
    EXPECT_FALSE(PreProc_correctLightTime(1000.0, &rx, zero, &tx, &geo, &state, &m));
    // The distances 0.9 m and 1.1 m lie on either side of the limit, so the pair fixes it at about
    // one metre.
    geo.satPos[0] = state.pos[0] = rx.x + 1.1;
    EXPECT_TRUE(PreProc_computeLineOfSight(&frame, &rx, zero, &geo, &state, &rangeCorr));
}

// --- light time ------------------------------------------------------------------

// Circular orbit in the inertial frame (radius a, inclination i, argument u0
// at t = 0) and the Earth-fixed frame that coincides with it at t = 0.
struct CircularOrbit {
    // The mean motion n is sqrt(GM / a^3) and repeats the radius as a number, so the two must be
    // changed together.
    double a = 26560e3, inc = 55 * kDeg, u0 = 0.7, n = std::sqrt(3.986005e14 / (26560e3 * 26560e3 * 26560e3));

    void inertial(double t, double r[3], double v[3]) const {
        const double u = u0 + n * t;
        // The ascending node lies on the inertial x axis, so the inclination only splits the sine
        // part between y and z.
        r[0] = a * std::cos(u);
        r[1] = a * std::sin(u) * std::cos(inc);
        r[2] = a * std::sin(u) * std::sin(inc);
        v[0] = -a * n * std::sin(u);
        v[1] = a * n * std::cos(u) * std::cos(inc);
        v[2] = a * n * std::cos(u) * std::sin(inc);
    }
    // Earth-fixed position, velocity and acceleration at t.
    void fixed(double t, double p[3], double v[3], double acc[3]) const {
        double r[3], rd[3];
        inertial(t, r, rd);
        const double c = std::cos(kOmega * t), s = std::sin(kOmega * t), w = kOmega;
        // On a circular orbit the acceleration is -n^2 times the position, pointing to the centre
        // of the Earth.
        const double rdd[3] = {-n * n * r[0], -n * n * r[1], -n * n * r[2]};
        p[0] = c * r[0] + s * r[1];
        p[1] = -s * r[0] + c * r[1];
        p[2] = r[2];
        // The position is the rotation R(t) applied to r. Its derivative is R(t) applied to the
        // inertial velocity plus the derivative of R(t) applied to r, which gives the terms with
        // w.
        v[0] = c * rd[0] + s * rd[1] + w * (-s * r[0] + c * r[1]);
        v[1] = -s * rd[0] + c * rd[1] + w * (-c * r[0] - s * r[1]);
        v[2] = rd[2];
        // The second derivative adds the Coriolis term with 2w and the centrifugal term with w^2.
        // Without them the state would not be consistent with its own motion over the light time.
        acc[0] = c * rdd[0] + s * rdd[1] + 2 * w * (-s * rd[0] + c * rd[1]) - w * w * (c * r[0] + s * r[1]);
        acc[1] = -s * rdd[0] + c * rdd[1] + 2 * w * (-c * rd[0] - s * rd[1]) - w * w * (-s * r[0] + c * r[1]);
        acc[2] = rdd[2];
    }
};

TEST_F(GeometryPreProcTest, LightTimeMatchesTheExactSolution) {
    const CircularOrbit orbit;
    const double lat = 30 * kDeg, lon = 20 * kDeg;
    GT_LocalFrame frame;
    GT_computeLocalFrame(lat, lon, &frame);
    const Llh llh(lat, lon, 100.0);
    Xyz rx;
    GT_convertLlhToXyz(&frame, &llh, &rx);
    const double rxVel[3] = {};
    for (double t : {0.0, 1800.0, 5400.0}) {
        SCOPED_TRACE(t);
        PreProcSatState state{};
        orbit.fixed(t, state.pos, state.vel, state.acc);
        // Exact: the receiver at T in the inertial frame, the satellite at T - tau.
        const double c = std::cos(kOmega * t), s = std::sin(kOmega * t);
        // The frames coincide at t = 0, so the receiver is turned by +kOmega * t to reach the
        // inertial frame at reception.
        const double rxI[3] = {c * rx.x - s * rx.y, s * rx.x + c * rx.y, rx.z};
        // A start near the travel time of a GPS signal. The satellite moves at a few km/s, so each
        // pass shrinks the error by a factor of order 1e-5 and 50 passes are far more than needed.
        double tau = 0.07;
        double r[3], rd[3];
        for (int k = 0; k < 50; ++k) {
            orbit.inertial(t - tau, r, rd);
            tau = std::sqrt(std::pow(r[0] - rxI[0], 2) + std::pow(r[1] - rxI[1], 2) +
                            std::pow(r[2] - rxI[2], 2)) /
                  kC;
        }
        // The loop updates tau after reading the orbit, so the orbit is read once more to make r
        // belong to the final tau.
        orbit.inertial(t - tau, r, rd);
        // The satellite is taken at transmission but expressed in the Earth-fixed frame of
        // reception. In that frame its distance to the receiver is c * tau with no further Earth
        // rotation term.
        const double expected[3] = {c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2]};

        PreProcGeometry geo{};
        double tx = 0, m = 0;
        ASSERT_TRUE(PreProc_correctLightTime(t, &rx, rxVel, &tx, &geo, &state, &m));
        EXPECT_NEAR(tx, t - tau, 1e-9);
        EXPECT_NEAR(m, tau * kOmega, 1e-6 * kOmega);  // tau of the last pass
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(state.pos[i], expected[i], 0.01) << i;
            // The corrected position must reach both structures unchanged, since the line-of-sight
            // step reads the copy in geo.
            EXPECT_EQ(geo.satPos[i], state.pos[i]) << i;
        }
        double range = 0;
        const Xyz p(state.pos[0], state.pos[1], state.pos[2]);
        GT_computeDistance(&p, &rx, &range);
        EXPECT_NEAR(range, kC * tau, 0.01);
        // The range rate of the corrected state: within 0.1 m/s of the
        // exact satellite velocity at transmission seen from the receiver.
        double pT[3], vT[3], aT[3];
        orbit.fixed(t - tau, pT, vT, aT);
        // The Earth-fixed frame turns by kOmega * tau while the signal travels, so the velocity at
        // transmission is turned by that angle into the frame of reception.
        const double cr = std::cos(kOmega * tau), sr = std::sin(kOmega * tau);
        const double vRot[3] = {cr * vT[0] + sr * vT[1], -sr * vT[0] + cr * vT[1], vT[2]};
        double rate = 0;
        for (int i = 0; i < 3; ++i)
            rate += vRot[i] * (expected[i] - (i == 0 ? rx.x : i == 1 ? rx.y : rx.z)) / (kC * tau);
        // The receiver is at rest here, so the satellite velocity along the line is the whole
        // range rate.
        EXPECT_NEAR(state.rangeRate, rate, 0.1);
    }
}

TEST_F(GeometryPreProcTest, LightTimeStopsAfterTenPasses) {
    // A satellite on the polar axis closing at half the speed of light: the
    // iteration tau' = R/c - tau/2 halves its step each pass and does not
    // reach 1e-6 s within ten passes.
    const Xyz rx(0.0, 0.0, 6.4e6);
    const double zero[3] = {};
    const double r0 = 2.0e7;
    PreProcSatState state{};
    state.pos[2] = 6.4e6 + r0;
    state.vel[2] = 0.5 * kC;
    PreProcGeometry geo{};
    // The factor is 1/c, which makes a about 0.0667 s, the travel time before any correction.
    const double a = r0 * 3.3356409519815204e-9;
    std::vector<double> taus = {a};
    // Moving back by tau shortens the distance by 0.5 * c * tau, which gives the next value a -
    // tau/2. The entries are a, a/2, 3a/4 and so on towards 2a/3.
    for (int k = 0; k < 11; ++k) taus.push_back(a - 0.5 * taus.back());
    double tx = 0, m = 0;
    // Reaching the pass limit still counts as success; the result is then the state of the last
    // pass.
    ASSERT_TRUE(PreProc_correctLightTime(5000.0, &rx, zero, &tx, &geo, &state, &m));
    // The transmission time uses the tau computed in the tenth pass, while the position and m
    // below use taus[9], the value that pass started from.
    EXPECT_NEAR(tx, 5000.0 - taus[10], 1e-12);
    // The last step is a / 2^10, about 6.5e-5 s, so the iteration has ended by its count and not
    // by its tolerance.
    EXPECT_GT(std::fabs(taus[10] - taus[9]), 1e-6);
    EXPECT_NEAR(state.pos[2], 6.4e6 + r0 - 0.5 * kC * taus[9], 1e-6);
    EXPECT_NEAR(m, taus[9] * kOmega, 1e-15);
    EXPECT_EQ(state.pos[0], 0.0);
    EXPECT_EQ(state.pos[1], 0.0);
}

// --- orbit --------------------------------------------------------------------------

TEST_F(GeometryPreProcTest, SatOrbitOfACircularBroadcastOrbit) {
    OM_init(nullptr);
    SatNavGPSEph eph{};
    eph.kind = kListGPSLnav;
    eph.SVID = 7;
    eph.IODE = 42;
    eph.IODC = 42;
    eph.WNt_oe = 2100;
    eph.WNt_oc = 2100;
    eph.t_oe = 302400;
    eph.t_oc = 302400;
    // The square root of the semi-major axis, giving a radius of about 26560 km. The eccentricity
    // and harmonic terms stay zero from the initialiser, which makes the orbit a circle.
    eph.SQRT_A = 5153.6;
    eph.i_0 = 0.3;       // semicircles
    eph.OMEGA_0 = -0.4;  // semicircles
    eph.M_0 = 0.25;
    eph.T_gd = UNKNOWN_VALUE_F;
    EphSet set{};
    set.iode = 42;
    set.eph = &eph;
    // Time is in seconds counted through the weeks: week 2100, then the reference time 302400,
    // then 1000 s more, so the reference below uses tk = 1000.
    const double t = 2100 * 604800.0 + 302400 + 1000.0;
    double p[3], v[3], acc[3], clockTerm = 0, clockRate = 0;
    ASSERT_TRUE(PreProc_getSatOrbit(7, &set, t, p, v, acc, &clockTerm, &clockRate));
    // IS-GPS-200 20.3.3.4.3 with e = 0 and no harmonic terms.
    const double pi = 3.1415926535898, a = 5153.6 * 5153.6, tk = 1000.0;
    const double u = 0.25 * pi + std::sqrt(3.986005e14 / (a * a * a)) * tk;
    // The node rate is zero in this ephemeris, so the node moves in the Earth-fixed frame only by
    // the Earth rotation since the start of the week, tk + 302400 seconds.
    const double om = -0.4 * pi - kOmega * (tk + 302400), inc = 0.3 * pi;
    const double xp = a * std::cos(u), yp = a * std::sin(u);
    const double expected[3] = {xp * std::cos(om) - yp * std::cos(inc) * std::sin(om),
                                xp * std::sin(om) + yp * std::cos(inc) * std::cos(om), yp * std::sin(inc)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], expected[i], 0.01) << i;
    EXPECT_NEAR(clockTerm, 0.0, 1e-3);  // circular orbit: r.v = 0

    // A set without an ephemeris and a missing set are both refused by the return value.
    set.eph = nullptr;
    EXPECT_FALSE(PreProc_getSatOrbit(7, &set, t, p, v, acc, &clockTerm, &clockRate));
    EXPECT_FALSE(PreProc_getSatOrbit(7, nullptr, t, p, v, acc, &clockTerm, &clockRate));
}

// --- normal matrix and DOP ------------------------------------------------------

struct Normal8 {
    NavMatrixBlock<8, 8> block;
    NavMatrix m;
    Normal8() {
        // Pointer slots outside 1 to 8 stay null, so a use of index 0 does not land in the data.
        for (int i = 0; i < block.kPointerSlots; ++i) block.rows[i] = nullptr;
        // Row pointers start at index 1, and column 0 of the data becomes the first column. The
        // matrix routine decides how columns are counted within a row.
        for (int i = 1; i <= 8; ++i) block.rows[i] = &block.data[(i - 1) * 8];
        m = block.rows;
        Math_zeroMatrix(m, 8, 8);
    }
};

// Angles are in radians. The result has the layout that the line-of-sight step writes: unused
// slot, east, north, up, clock.
void rowFromAngles(double el, double az, double row[5]) {
    row[0] = 0;
    row[1] = std::cos(el) * std::sin(az);
    row[2] = std::cos(el) * std::cos(az);
    row[3] = std::sin(el);
    row[4] = -1.0;
}

// Position DOP (H, V, P, T) and 2D DOP of the geometry rows, from a dense inverse.
struct DenseDop {
    // These are sums of diagonal terms of the inverse, so they are squared DOP values like the
    // fields they are compared with.
    double h, v, p, t, h2d, t2d;
};
DenseDop denseDop(const std::vector<std::vector<double>>& rows) {
    kel::test::Dense n = kel::test::denseZeros(4, 4);
    for (const auto& r : rows)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) n[i][j] += r[i + 1] * r[j + 1];
    const kel::test::Dense q = kel::test::denseInverse(n);
    kel::test::Dense n2 = kel::test::denseZeros(3, 3);
    // The 2D case drops the up row and column before inverting. That treats the height as known,
    // which is different from leaving out the up entry of the 4 by 4 inverse.
    const int idx[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) n2[i][j] = n[idx[i]][idx[j]];
    const kel::test::Dense q2 = kel::test::denseInverse(n2);
    return {q[0][0] + q[1][1], q[2][2], q[0][0] + q[1][1] + q[2][2], q[3][3], q2[0][0] + q2[1][1], q2[2][2]};
}

TEST_F(GeometryPreProcTest, GeometryRowsFillTheUpperTriangle) {
    Normal8 n;
    const double row[5] = {0, 0.5, -0.25, 0.75, -1.0};
    // The first call feeds the position block alone and the second feeds both, so the position
    // block holds twice the product. For slots 1 and 2 that is 2 * 0.5 * -0.25 = -0.25, against
    // -0.125 in the velocity block.
    PreProc_addGeometryRow(row, true, false, n.m);
    PreProc_addGeometryRow(row, true, true, n.m);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            EXPECT_EQ(n.m[i][j], j >= i ? 2 * row[i] * row[j] : 0.0) << i << j;
            EXPECT_EQ(n.m[i + 4][j + 4], j >= i ? row[i] * row[j] : 0.0) << i << j;
            EXPECT_EQ(n.m[i][j + 4], 0.0);
        }
}

// The horizon rows give 3/2 each for east and north, so HDOP^2 is 2 * 2/3 = 4/3. Up and clock form
// the matrix 1, -1, -1, 4 with determinant 3, whose inverse gives VDOP^2 = 4/3 and TDOP^2 = 1/3.
TEST_F(GeometryPreProcTest, ZenithAndThreeHorizonSatellites) {
    Normal8 n;
    double row[5];
    rowFromAngles(90 * kDeg, 0, row);
    PreProc_addGeometryRow(row, true, true, n.m);
    for (double az : {0.0, 120.0, 240.0}) {
        rowFromAngles(0, az * kDeg, row);
        PreProc_addGeometryRow(row, true, true, n.m);
    }
    const std::int32_t dims[2] = {3, 3};
    // The counts are given in the order code, carrier, Doppler, satellites.
    const PreProcMeasCounts counts{4, 0, 4, 4};
    DopBlock pos{}, vel{};
    EXPECT_EQ(PreProc_computeAndValidateDOP(false, 3, dims, n.m, false, &pos, &vel, &counts), 0);
    for (const DopBlock& b : {pos, vel}) {
        EXPECT_NEAR(b.hdop2, 4.0 / 3.0, 1e-6);
        EXPECT_NEAR(b.vdop2, 4.0 / 3.0, 1e-6);
        EXPECT_NEAR(b.tdop2, 1.0 / 3.0, 1e-6);
        EXPECT_NEAR(b.pdop2, 8.0 / 3.0, 1e-6);
    }
    // The normal matrix is left as it was.
    EXPECT_NEAR(n.m[1][1], 1.5, 1e-12);
    EXPECT_NEAR(n.m[4][4], 4.0, 1e-12);
}

TEST_F(GeometryPreProcTest, DopEqualsADenseInverse) {
    const std::vector<std::pair<double, double>> sats = {{15, 10},  {70, 95},  {35, 200},
                                                         {50, 300}, {20, 150}, {80, 250}};
    std::vector<std::vector<double>> rows;
    Normal8 n;
    for (const auto& [el, az] : sats) {
        std::vector<double> row(5);
        rowFromAngles(el * kDeg, az * kDeg, row.data());
        rows.push_back(row);
        PreProc_addGeometryRow(row.data(), true, false, n.m);
        // The size is read after the row was added, so the first five satellites enter the
        // velocity block and the sixth does not.
        PreProc_addGeometryRow(row.data(), false, rows.size() <= 5, n.m);  // one satellite without Doppler
    }
    const DenseDop all = denseDop(rows);
    const DenseDop five = denseDop(std::vector<std::vector<double>>(rows.begin(), rows.begin() + 5));
    const PreProcMeasCounts counts{6, 0, 5, 6};
    {
        const std::int32_t dims[2] = {3, 3};
        DopBlock pos{}, vel{};
        EXPECT_EQ(PreProc_computeAndValidateDOP(false, 3, dims, n.m, false, &pos, &vel, &counts), 0);
        EXPECT_NEAR(pos.hdop2, all.h, 1e-6 * all.h);
        EXPECT_NEAR(pos.vdop2, all.v, 1e-6 * all.v);
        EXPECT_NEAR(pos.pdop2, all.p, 1e-6 * all.p);
        EXPECT_NEAR(pos.tdop2, all.t, 1e-6 * all.t);
        EXPECT_NEAR(vel.hdop2, five.h, 1e-6 * five.h);
        EXPECT_NEAR(vel.pdop2, five.p, 1e-6 * five.p);
        EXPECT_NEAR(vel.tdop2, five.t, 1e-6 * five.t);
        // The copy flag gives the velocity block the position values.
        EXPECT_EQ(PreProc_computeAndValidateDOP(false, 3, dims, n.m, true, &pos, &vel, &counts), 0);
        // The copy must be exact. Before it the velocity block held the values of five satellites,
        // so a call that left it alone would fail here.
        EXPECT_EQ(vel.hdop2, pos.hdop2);
        EXPECT_EQ(vel.pdop2, pos.pdop2);
    }
    {
        const std::int32_t dims[2] = {2, 2};
        DopBlock pos{}, vel{};
        EXPECT_EQ(PreProc_computeAndValidateDOP(false, 3, dims, n.m, false, &pos, &vel, &counts), 0);
        EXPECT_NEAR(pos.hdop2, all.h2d, 1e-6 * all.h2d);
        // In 2D there is no height unknown, so PDOP equals HDOP and VDOP is zero instead of
        // unknown.
        EXPECT_EQ(pos.pdop2, pos.hdop2);
        EXPECT_NEAR(pos.tdop2, all.t2d, 1e-6 * all.t2d);
        EXPECT_EQ(pos.vdop2, 0.0f);
        EXPECT_NEAR(vel.hdop2, five.h2d, 1e-6 * five.h2d);
    }
}

// Normal matrix whose inverse is diag(h/2, h/2, v, 1) in rows 1-4 and 5-8.
Normal8 diagonalNormal(double h, double v) {
    Normal8 n;
    for (int base : {0, 4}) {
        // With h = 230 and v = 10 the inverse has 115 for east and for north and 10 for up, so
        // HDOP^2 is 230 and PDOP^2 is 240.
        n.m[base + 1][base + 1] = 2.0 / h;
        n.m[base + 2][base + 2] = 2.0 / h;
        n.m[base + 3][base + 3] = 1.0 / v;
        n.m[base + 4][base + 4] = 1.0;
    }
    return n;
}

TEST_F(GeometryPreProcTest, DopLimitsAndTheBootEpoch) {
    const PreProcMeasCounts counts{6, 0, 6, 6};
    struct Row {
        const char* name;
        bool boot;
        std::int32_t solType, posDim, velDim;
        bool copy;
        double h, v;  // HDOP^2, VDOP^2
        std::int32_t result;
    };
    // Pairs of rows change one condition at a time. SOLTYPE 3 accepts a PDOP^2 of 240 when HDOP^2
    // is 2, while SOLTYPE 6 refuses it. SOLTYPE 9 tests the horizontal and vertical parts apart:
    // 220 and 220 pass although their sum is 440, and 238 in the vertical fails even in the Boot
    // epoch.
    const Row rows[] = {
        // HDOP^2 230 with PDOP^2 240 fails only after the Boot epoch.
        {"no velocity, after boot", false, 3, 3, 1, false, 230, 10, 3},
        {"no velocity, boot", true, 3, 3, 1, false, 230, 10, 0},
        {"velocity, after boot", false, 3, 3, 3, false, 230, 10, 3},
        {"velocity, boot", true, 3, 3, 3, false, 230, 10, 0},
        {"velocity copied, after boot", false, 3, 3, 2, true, 230, 10, 3},
        {"PDOP^2 240 with HDOP^2 2", false, 3, 3, 3, false, 2, 238, 0},
        {"PDOP^2 240 with HDOP^2 2, PPP", false, 6, 3, 3, false, 2, 238, 3},
        {"PDOP^2 240 with HDOP^2 2, no velocity", false, 3, 3, 1, false, 2, 238, 0},
        {"RTK VDOP^2 over the limit, boot", true, 9, 3, 1, false, 2, 238, 3},
        {"RTK HDOP^2 over the limit", true, 9, 3, 3, false, 230, 10, 3},
        {"RTK within the limits", false, 9, 3, 3, false, 220, 220, 0},
    };
    for (const Row& r : rows) {
        Normal8 n = diagonalNormal(r.h, r.v);
        const std::int32_t dims[2] = {r.posDim, r.velDim};
        DopBlock pos{}, vel{};
        EXPECT_EQ(PreProc_computeAndValidateDOP(r.boot, r.solType, dims, n.m, r.copy, &pos, &vel, &counts),
                  r.result)
            << r.name;
        // The position values are compared for refused rows too: result 3 does not erase them.
        EXPECT_NEAR(pos.hdop2, r.h, 1e-4 * r.h) << r.name;
        EXPECT_NEAR(pos.pdop2, r.h + r.v, 1e-4 * (r.h + r.v)) << r.name;
        if (r.solType == 9 || r.velDim == 1) {
            EXPECT_EQ(vel.pdop2, UNKNOWN_VALUE_F) << r.name;
        }
    }
}

// With SOLTYPE 2 the clock is the remaining unknown, so TDOP^2 is one over the number of
// measurements. The matrix is left at zero to show that the counts decide: 3 code give 1/3, then 2
// code give 1/2 and 4 Doppler give 1/4.
TEST_F(GeometryPreProcTest, FixedPositionWithThreeCodeMeasurements) {
    Normal8 n;
    const std::int32_t dims[2] = {3, 1};
    DopBlock pos{}, vel{};
    const PreProcMeasCounts three{3, 0, 0, 3};
    EXPECT_EQ(PreProc_computeAndValidateDOP(false, 2, dims, n.m, false, &pos, &vel, &three), 0);
    EXPECT_EQ(pos.tdop2, 1.0f / 3.0f);
    // With no Doppler measurements the velocity clock value is unknown as well, not a division by
    // zero.
    for (float x : {pos.pdop2, pos.hdop2, pos.vdop2, vel.pdop2, vel.tdop2, vel.hdop2, vel.vdop2})
        EXPECT_EQ(x, UNKNOWN_VALUE_F);
    const PreProcMeasCounts withDoppler{2, 0, 4, 3};
    EXPECT_EQ(PreProc_computeAndValidateDOP(false, 2, dims, n.m, false, &pos, &vel, &withDoppler), 0);
    EXPECT_EQ(pos.tdop2, 0.5f);
    EXPECT_EQ(vel.tdop2, 0.25f);
}

TEST_F(GeometryPreProcTest, InvalidDop) {
    {
        kel::test::TraceCapture capture;
        // The detail level is switched on before the call whose message about the singular matrix
        // is looked up below.
        g_dbgLevelMask |= KEL_LEVEL_DETAIL0;
        Normal8 singular;
        const std::int32_t dims[2] = {3, 1};
        const PreProcMeasCounts counts{6, 0, 0, 6};
        DopBlock pos{}, vel{};
        // The Boot epoch relaxes limits but does not excuse a matrix without an inverse, here one
        // full of zeros.
        EXPECT_EQ(PreProc_computeAndValidateDOP(true, 3, dims, singular.m, false, &pos, &vel, &counts), 3);
        EXPECT_EQ(pos.pdop2, UNKNOWN_VALUE_F);
        EXPECT_EQ(pos.hdop2, UNKNOWN_VALUE_F);
        EXPECT_TRUE(traced(capture, "sing AtA, DOP invalid"));
    }
    {
        kel::test::TraceCapture capture;
        Normal8 n = diagonalNormal(2, 1);
        DopBlock dop{};
        // The matrix is regular, so the refusal comes from the dimension 1, which is neither 2D
        // nor 3D.
        EXPECT_FALSE(computeDOP(n.m, 4, 1, &dop));
        EXPECT_EQ(dop.tdop2, UNKNOWN_VALUE_F);
        EXPECT_TRUE(traced(capture, "invalid SOLTYPE"));
    }
    {
        kel::test::TraceCapture capture;
        Normal8 n = diagonalNormal(2, 1);
        DopBlock dop{};
        // A 3D solution has four unknowns with the clock, so a size of 5 is refused.
        EXPECT_FALSE(computeDOP(n.m, 5, 3, &dop));
        EXPECT_EQ(dop.pdop2, UNKNOWN_VALUE_F);
        EXPECT_TRUE(traced(capture, "incorrect DOP matrix size"));
    }
    {
        // No position and no velocity solution.
        kel::test::TraceCapture capture;
        Normal8 n = diagonalNormal(2, 1);
        const std::int32_t dims[2] = {1, 1};
        const PreProcMeasCounts counts{6, 0, 0, 6};
        DopBlock pos{}, vel{};
        EXPECT_EQ(PreProc_computeAndValidateDOP(true, 3, dims, n.m, false, &pos, &vel, &counts), 3);
        EXPECT_TRUE(traced(capture, "Solution type velocity shall be 2D or 3D"));
    }
}

// --- solution dimension ----------------------------------------------------------

TEST_F(GeometryPreProcTest, SolutionDimensionTable) {
    // The first seven columns and allow2D are input, the rest are expected output. Redundancy is
    // measurements minus unknowns: two bases with 8 code measurements and 6 unknowns leave 2, and
    // SOLTYPE 6 with 8 code, 7 carrier and 12 unknowns leaves 3.
    struct Row {
        std::int32_t solType, c, p, d, s, offsets, bases;
        bool allow2D;
        std::int32_t posDim, velDim, posUnk, velUnk, codeRed, dopRed, result;
    };
    // The value differs from every real result in the table, so a word that was left alone can be
    // told from one that was set to zero.
    constexpr std::int32_t kKeep = 77;  // velocity words the RTK rule leaves alone
    const Row rows[] = {
        // RTK: 3D from four satellites; velocity words untouched.
        {9, 8, 8, 0, 4, 1, 0, false, 3, kKeep, 3, kKeep, 5, -128, 0},
        {10, 8, 8, 0, 3, 1, 0, false, 1, kKeep, 0, kKeep, 0, -128, 1},
        // PPP: needs 5 code, 5 carrier and 4 Doppler measurements.
        {6, 8, 7, 6, 8, 0, 0, false, 3, 3, 12, 4, 3, 2, 0},
        {6, 4, 7, 6, 8, 0, 0, false, 1, 1, 0, 0, 0, 0, 1},
        {6, 8, 4, 6, 8, 0, 0, false, 1, 1, 0, 0, 0, 0, 1},
        {6, 8, 7, 3, 8, 0, 0, false, 1, 1, 0, 0, 0, 0, 1},
        // One offset state: 3D needs 5 code measurements; with 4, SOLTYPE 3 is 2D, 1 has none.
        {3, 5, 0, 4, 5, 1, 0, false, 3, 3, 5, 4, 0, 0, 0},
        {3, 4, 0, 3, 4, 1, 0, false, 2, 2, 4, 3, 0, 0, 1},
        {3, 4, 0, 3, 4, 1, 0, true, 2, 2, 4, 3, 0, 0, 0},
        {1, 4, 0, 3, 4, 1, 0, true, 1, 1, 0, 0, 0, 0, 1},
        {7, 3, 0, 2, 3, 1, 0, true, 1, 1, 0, 0, 0, 0, 1},
        // Known positions: clock-only unknowns.
        {0, 5, 0, 5, 5, 1, 0, false, 3, 3, 2, 1, 3, 4, 0},
        {2, 4, 0, 2, 4, 1, 0, false, 3, 3, 2, 1, 2, 1, 0},
        {2, 2, 0, 1, 2, 1, 0, false, 3, 3, 2, 1, 0, 0, 0},
        {2, 1, 0, 3, 1, 1, 0, false, 1, 1, 0, 0, 0, 0, 1},
        {3, 2, 0, 0, 2, 1, 0, true, 1, 1, 0, 0, 0, 0, 1},
        // DGPS with two bases: one more clock, and 4 code measurements per base for 3D.
        {5, 8, 0, 4, 8, 1, 2, false, 3, 3, 6, 4, 2, 0, 0},
        {5, 7, 0, 4, 7, 1, 2, true, 2, 3, 5, 4, 2, 0, 0},
        {5, 5, 0, 4, 5, 1, 1, false, 3, 3, 5, 4, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // The order of the two initialisers follows the table columns; a swap would compile, since
        // the columns share one type.
        const PreProcMeasCounts counts{r.c, r.p, r.d, r.s};
        const PreProcStateCounts layout{r.offsets, r.bases};
        std::int32_t unknowns[3] = {kKeep, kKeep, kKeep};
        std::int32_t red[3] = {kKeep, kKeep, kKeep};
        std::int32_t dims[2] = {kKeep, kKeep};
        const std::int32_t result =
            PreProc_determineSolutionDimension(r.solType, &counts, &layout, unknowns, red, dims, r.allow2D);
        SCOPED_TRACE(::testing::Message()
                     << "SOLTYPE " << r.solType << " C " << r.c << " P " << r.p << " D " << r.d << " S "
                     << r.s << " offsets " << r.offsets << " bases " << r.bases);
        // A result of 1 does not mean that the outputs are cleared: with 4 code measurements and
        // 2D not allowed, the dimensions and unknowns still describe the 2D solution.
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(dims[0], r.posDim);
        EXPECT_EQ(dims[1], r.velDim);
        EXPECT_EQ(unknowns[0], r.posUnk);
        EXPECT_EQ(unknowns[1], r.velUnk);
        EXPECT_EQ(red[0], r.codeRed);
        EXPECT_EQ(red[1], r.dopRed);
        if (r.solType >= 9) {
            // For SOLTYPE 9 and 10 the third word must be overwritten with zero, although the
            // velocity word before it keeps its old value.
            EXPECT_EQ(unknowns[2], 0);
            EXPECT_EQ(red[2], 0);
        }
    }
}

}  // namespace
