// The PPP places of the zero-difference driver that need no epoch host: the
// start from the MAIN ZD reference and the tide-corrected output with its
// process-wide five-second cache.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/models/solid_tides.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"

namespace {

constexpr double kTime = 1200000000.0;  // GPS s, 2018

// East, north, up of an ECEF difference at a geodetic position, written out.
void toEnu(const double d[3], double lat, double lon, double enu[3]) {
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    enu[0] = -so * d[0] + co * d[1];
    enu[1] = -sl * co * d[0] - sl * so * d[1] + cl * d[2];
    enu[2] = cl * co * d[0] + cl * so * d[1] + sl * d[2];
}

class ZdDriverPpp : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        zdKF_resetTideCache();
    }
    void TearDown() override { zdKF_resetTideCache(); }
    kel::test::ScopedUserEnv env_;
};

// The displacement subtracted in east/north/up, kept for 5 s and recomputed
// after that or after a reset.
TEST_F(ZdDriverPpp, TideCorrectedPositionAndItsCache) {
    auto s = std::make_unique<PosFilterSolution>();
    const double lat = 0.7, lon = -1.9, h = 250.0;
    // The displacement the driver subtracted at (latitude, lon, h) and time t.
    const auto run = [&](double latitude, double t) {
        s->llh[0] = latitude;
        s->llh[1] = lon;
        s->llh[2] = h;
        s->time = t;
        zdKF_tideCorrectedPosition(s.get());
        const double d[3] = {s->tidalXyz[0] - s->xyz[0], s->tidalXyz[1] - s->xyz[1],
                             s->tidalXyz[2] - s->xyz[2]};
        double enu[3];
        toEnu(d, latitude, lon, enu);
        return std::array<double, 3>{-enu[0], -enu[1], -enu[2]};
    };
    const auto tide = [&](double latitude, double t) {
        float e = 0.0f, n = 0.0f, u = 0.0f;
        SolidTides_computeDisplacement(Llh(latitude, lon, h), t, &e, &n, &u);
        return std::array<double, 3>{e, n, u};
    };
    const auto near = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-6) << k;
    };

    const std::array<double, 3> first = run(lat, kTime);
    near(first, tide(lat, kTime));
    EXPECT_GT(std::fabs(first[2]), 1e-3);  // a tide of some size
    // The ECEF position follows the geodetic one; the geodetic form of the
    // tide-corrected position is its own.
    double xyz[3];
    {
        GT_LocalFrame frame;
        GT_computeLocalFrame(lat, lon, &frame);
        const Llh p(lat, lon, h);
        Xyz x;
        GT_convertLlhToXyz(&frame, &p, &x);
        xyz[0] = x.x;
        xyz[1] = x.y;
        xyz[2] = x.z;
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->xyz[k], xyz[k], 1e-6);
    EXPECT_NEAR(s->tidalLlh[2], h - first[2], 1e-4);

    // The cache keeps the displacement however far the receiver moved: a
    // second position where the tide differs by centimetres.
    const double lat2 = lat - 0.6;
    ASSERT_GT(std::fabs(tide(lat2, kTime + 5.0)[2] - first[2]), 0.005);
    near(run(lat2, kTime + 5.0), first);                        // exactly 5 s: kept
    near(run(lat2, kTime + 5.001), tide(lat2, kTime + 5.001));  // more than 5 s: recomputed
    near(run(lat, kTime + 6.0), tide(lat2, kTime + 5.001));     // kept again
    zdKF_resetTideCache();
    near(run(lat, kTime + 6.0), tide(lat, kTime + 6.0));  // forgotten
}

// PPP waits (status 5) until MAIN ZD has KFinit, then starts from MAIN ZD's
// reference block with Boot and KFinit clear and a reset pending.
TEST_F(ZdDriverPpp, StartFromTheMainZdReference) {
    auto stores = std::make_unique<SatNavStore>();
    auto config = std::make_unique<PosFilterConfig>();
    auto aux = std::make_unique<PosFilterAux>();
    auto state = std::make_unique<PosFilterState>();
    auto output = std::make_unique<PosFilterOutput>();
    auto work = std::make_unique<PosFilterWorkArea>();
    PosFilter_initWorkMatrices(work.get());
    config->dynamicsLevel = 2;
    state->filterData[kGenKfPpp].solType = 6;
    PosFilterSolution& ppp = output->solution[kGenKfPpp];
    PosFilterSolution& mainZd = output->solution[kGenKfMainZd];
    ppp.boot = 1;
    mainZd.reference.refXyz[0] = 1.0e6;
    mainZd.reference.refXyz[1] = -4.0e6;
    mainZd.reference.refXyz[2] = 4.5e6;
    mainZd.reference.clockBias = 1234.5;

    EXPECT_EQ(PosKF_computePositionZDFilter(kGenKfPpp, stores.get(), config.get(), kTime, 1.0f, aux.get(),
                                            state.get(), output.get(), work.get()),
              5);
    EXPECT_EQ(ppp.statusFirst, 5);
    EXPECT_EQ(ppp.reference.clockBias, 0.0);

    mainZd.kfInit = 1;
    PosKF_computePositionZDFilter(kGenKfPpp, stores.get(), config.get(), kTime + 1.0, 1.0f, aux.get(),
                                  state.get(), output.get(), work.get());
    EXPECT_EQ(ppp.statusFirst, 0);
    EXPECT_EQ(ppp.resetPending, 1);
    EXPECT_EQ(ppp.kfInit, 0);
    EXPECT_EQ(ppp.reference.clockBias, 1234.5);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ppp.reference.refXyz[k], mainZd.reference.refXyz[k]);
}

}  // namespace
