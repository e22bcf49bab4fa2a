// State-set maintenance of MAIN DD's set on simulated GPS and GLONASS epochs
// (L1 C/A, L2C and GLONASS L1 C/A, L2 C/A) through the epoch host's
// selection, for the LIGHT and the G2 state, with the reference satellites
// chosen by the engine's reference operations: states added at the first
// epoch with the elevations of both ends (against the simulator's truth),
// quiet epochs, rover slips with a continuity-counter change (a GLONASS L1
// and a GPS L2C signal), and the full reset. The result is true exactly when
// something changed; the estimate stays consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/filters/common/estimate.h"
#include "engine/filters/rtk/rtk2_state_set.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "tests/filters/rtk/rtk2_host_fixture.h"

using namespace Kel::Nav;

namespace kel::test {
namespace {

class Rtk2StateSetHostTest : public Rtk2HostFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startHost(5)); }
    // Both states started at the rover's position.
    void startStates() {
        for (RtkState* s : {&light(), &g2()}) {
            std::vector<float> values(static_cast<std::size_t>(s->nrNonAmbStates), 0.0f);
            std::vector<float> variances(static_cast<std::size_t>(s->nrNonAmbStates), 0.25f);
            for (int k = 0; k < 3; ++k) {
                variances[static_cast<std::size_t>(s->posIdx[k])] = 100.0f;
                variances[static_cast<std::size_t>(s->velIdx[k])] = 1.0f;
            }
            const double xyz[3] = {s->roverXyz[0], s->roverXyz[1], s->roverXyz[2]};
            rtkStateInitFromPosition(*s, xyz, values.data(), variances.data());
            s->baselineLength = 2118.0;
            s->ionoMode = 1;
        }
    }
    static int resetCount(const RtkState& s) {
        int n = 0;
        for (int i = 0; i < s.genState.activeCount; ++i)
            n += reinterpret_cast<const RtkStateSlot*>(s.genState.slots[s.genState.active[i]])->newAmb;
        return n;
    }

    // Epoch k of MAIN DD's set with the four signal types of the states.
    void epoch(int k) {
        ASSERT_NO_FATAL_FAILURE(select(k));
        keepOnly([](const FilterMeas& m) {
            return m.sigType == SIGNAL_GPS_L1CA || m.sigType == SIGNAL_GPS_L2C ||
                   m.sigType == SIGNAL_GLONASS_L1CA || m.sigType == SIGNAL_GLONASS_L2CA;
        });
    }
    bool run(RtkState& s, bool fullReset = false) {
        const bool r = addRemoveStates(pfs(), pfs().qaFilter, kDd, fullReset ? 1 : 0, s);
        EXPECT_TRUE(estimateIsConsistent(&s.estimate));
        return r;
    }
    static std::uint8_t newAmb(const RtkState& s, std::uint8_t c, std::uint8_t svid, std::uint8_t sig) {
        const RtkStateSlot* slot = rtkStateFindSlot(s, c, svid, sig);
        return slot == nullptr ? 0xFF : slot->newAmb;
    }
};

}  // namespace

TEST_F(Rtk2StateSetHostTest, SequenceWithSlipsAndFullReset) {
    // The slips of epoch 2 (kept from then on): the first GLONASS and the
    // second GPS satellite of epoch 0's set.
    ASSERT_NO_FATAL_FAILURE(epoch(0));
    std::uint8_t glo = 0, gps = 0;
    int gpsSeen = 0, gpsSats = 0, gloSats = 0;
    for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
        if (m->sigType == SIGNAL_GLONASS_L1CA) {
            ++gloSats;
            if (glo == 0) glo = m->svid;
        }
        if (m->sigType == SIGNAL_GPS_L1CA) {
            ++gpsSats;
            if (++gpsSeen == 2) gps = m->svid;
        }
    }
    ASSERT_NE(glo, 0);
    ASSERT_NE(gps, 0);
    ASSERT_GE(gloSats, 4);
    roverEffects_.slips.push_back({2, 0, glo, SIGNAL_GLONASS_L1CA, 3.0, true});
    roverEffects_.slips.push_back({2, 0, gps, SIGNAL_GPS_L2C, -2.0, true});
    startStates();
    RtkState* states[2] = {&light(), &g2()};
    int counts[2] = {0, 0};
    for (int k = 0; k < 5; ++k) {
        if (k > 0) {
            ASSERT_NO_FATAL_FAILURE(epoch(k));
        }
        for (int j = 0; j < 2; ++j) {
            RtkState& s = *states[j];
            SCOPED_TRACE(::testing::Message() << "epoch " << k << " mode " << s.rtk2Mode);
            s.epochTime = pfs().measEpoch[0].timing.time;
            const bool r = run(s, k == 4);
            switch (k) {
                case 0: {
                    EXPECT_TRUE(r);
                    counts[j] = s.genState.activeCount;
                    EXPECT_EQ(counts[j], 2 * (std::min(gpsSats, 12) + std::min(gloSats, 12)));
                    // Both references chosen; the elevations of both ends are the truth's.
                    EXPECT_NE(s.refSat[0].svid, kRtkNone);
                    EXPECT_EQ(s.refSat[0].svid, s.refSat[1].svid);
                    EXPECT_NE(s.refSat[2].svid, kRtkNone);
                    EXPECT_EQ(s.refSat[2].svid, s.refSat[3].svid);
                    for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
                        const int i = genericStateGetSatIndex(&s.genState, m->constellation, m->svid);
                        if (i < 0) continue;
                        EXPECT_NEAR(s.satElevation[i] * 180.0 / M_PI, truthElevation(m->svid, false), 1e-3);
                        EXPECT_NEAR(s.satElevationBase[i] * 180.0 / M_PI, truthElevation(m->svid, true),
                                    1e-3);
                    }
                    break;
                }
                case 2: {
                    EXPECT_TRUE(r);
                    const bool gloIsRef = s.refSat[2].svid == glo;
                    const bool gpsIsRef = s.refSat[0].svid == gps;
                    EXPECT_FALSE(gloIsRef && gpsIsRef);
                    // A band reference is not re-initialised; GLONASS L1 resets alone.
                    EXPECT_EQ(newAmb(s, CONSTELLATION_GLONASS, glo, SIGNAL_GLONASS_L1CA), gloIsRef ? 0 : 1);
                    EXPECT_EQ(newAmb(s, CONSTELLATION_GLONASS, glo, SIGNAL_GLONASS_L2CA), 0);
                    EXPECT_EQ(newAmb(s, CONSTELLATION_GPS, gps, SIGNAL_GPS_L2C), gpsIsRef ? 0 : 1);
                    EXPECT_EQ(newAmb(s, CONSTELLATION_GPS, gps, SIGNAL_GPS_L1CA), 0);
                    EXPECT_EQ(rtkStateGetSdOffset(s, CONSTELLATION_GPS, gps, SIGNAL_GPS_L2C), -2e10);
                    EXPECT_EQ(resetCount(s), (gloIsRef ? 0 : 1) + (gpsIsRef ? 0 : 1));
                    break;
                }
                case 4:
                    // Full reset: the states stay, every ambiguity but the
                    // references' is re-initialised.
                    EXPECT_TRUE(r);
                    EXPECT_EQ(s.genState.activeCount, counts[j]);
                    EXPECT_EQ(resetCount(s), counts[j] - 4);
                    break;
                default:
                    EXPECT_FALSE(r);
                    EXPECT_EQ(s.genState.activeCount, counts[j]);
            }
        }
    }
}

}  // namespace kel::test
