// Shared by the selection tests through the epoch host: the simulated day
// with GPS and GLONASS (2015-10-07 23:45, one static rover), the rover
// settings and the limiting of the satellites a record or a base epoch
// holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/support/test_env.h"

namespace kel::test {

inline constexpr double kSelectionFirstTow = 259200.0 + 23.75 * 3600.0;
inline constexpr double kSelectionRoverXyz[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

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

// Writes the GLONASS navigation copy dated onto the simulated day into a
// folder as "glonass.15g"; its path, or empty on failure.
std::string writeSelectionGlonassFile(const TempDir& dir);

// One rover epoch a second from kSelectionFirstTow at kSelectionRoverXyz,
// with the GLONASS file.
SimConfig selectionSimulation(const std::string& glonassFile, int count);

// kSelectionRoverXyz as an a-priori position.
HostApriori selectionApriori();

// Settings from the defaults: rover mode with the pmRoverMode bits (0x80
// StandAlone, 0x40 SBAS, 0x20 DGPS, 0x10 PPP, 0x08 RTKFloat), then extra.
std::function<void()> roverSettings(std::uint8_t roverMode, std::function<void()> extra = {});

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
