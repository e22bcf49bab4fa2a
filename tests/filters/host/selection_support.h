// Shared by the selection tests through the epoch host: the set-up of the
// simulated day (selection_day.h), SBAS corrections and the limiting of the
// satellites a record or a base epoch holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/selection_day.h"
#include "tests/support/test_env.h"

namespace kel::test {

// Installs the trace callbacks and writes the GLONASS navigation copy dated
// onto the simulated day; file() is its path.
class SelectionEnvironment {
public:
    bool setUp();
    const std::string& file() const { return glonass_; }

private:
    ScopedUserEnv env_;
    std::string glonass_;
};

// A test fixture (Base: ::testing::Test or ::testing::TestWithParam<Row>)
// whose set-up prepares the SelectionEnvironment env_.
template <class Base>
class WithSelectionEnvironment : public Base {
protected:
    void SetUp() override { ASSERT_TRUE(env_.setUp()); }
    SelectionEnvironment env_;
};
using SelectionTest = WithSelectionEnvironment<::testing::Test>;
template <class Row>
using SelectionParamTest = WithSelectionEnvironment<::testing::TestWithParam<Row>>;

// Names a parameterised test after its row's name member.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

// SBAS corrections of GEO prn for GPS satellites, as GEORawL1 blocks of
// DO-229 messages received at GPS second t (s since the GPS epoch): the PRN
// mask (IODP 1) of the PRNs, zero fast corrections (MT 2, 3) with UDREI 5
// and zero long-term corrections (MT 25) with each satellite's IODE.
// False when a block does not decode.
struct SbasSatellite {
    int prn;
    int iode;
    double prc = 0.0;  // fast correction (m), sent in 0.125 m steps
};
bool feedSbasCorrections(EpochHost& host, std::uint8_t geoPrn, double t,
                         const std::vector<SbasSatellite>& sats);

// Keeps the first gps GPS and glonass GLONASS satellites (-1 all) of a
// record or of a base epoch, in their order.
void keepSatellites(MeasEpochRecord* record, int gps, int glonass);
void keepSatellites(BaseMeasSet* set, int gps, int glonass);

}  // namespace kel::test
