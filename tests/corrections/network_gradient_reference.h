// Auxiliary stations of the network-gradient tests and the plane the
// python3 reference (reference/network_gradient.py, exact rationals over
// the binary64 inputs) fits through them: raw DF171/DF172 longitude and
// latitude differences (0.000025 degrees) and DF069 ionospheric
// differences (0.0005 m) of one satellite.
#pragma once

namespace querytest {

struct AuxPoint {
    int longitude;
    int latitude;
    int ionosphere;
};
inline constexpr AuxPoint kAuxPoints[] = {
    {123456, -40000, 1001}, {-50000, 80000, -300}, {20000, 30000, 250}, {-90000, -70000, -620}};
inline constexpr double kAuxLatLonScale = 0.000025;  // degrees
inline constexpr double kAuxIonoScale = 0.0005;      // m

// network_gradient.py 123456*0.000025 -40000*0.000025 1001*0.0005
//   -50000*0.000025 80000*0.000025 -300*0.0005 20000*0.000025 30000*0.000025 250*0.0005
//   [-90000*0.000025 -70000*0.000025 -620*0.0005]
// (m per degree of longitude, of latitude)
inline constexpr double kGradientOfThree[2] = {0.1754367246102472, 0.037307136473499737};
inline constexpr double kGradientOfFour[2] = {0.15222522592806376, 0.0034399669924359889};

}  // namespace querytest
