// Helpers of the NeQuick tests: the reference program's output as rows of
// numbers, the published validation rays, and a context filled as the Galileo
// driver fills it.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/models/nequick.h"
#include "engine/models/nequick_tables.h"
#include "engine/runtime/gnss_constants.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace kel::test {

// Rows printed by tests/models/nequick_reference.py in a mode; empty when the
// program fails.
inline std::vector<std::vector<double>> referenceRows(const std::string& mode) {
    return runPythonRows("tests/models/nequick_reference.py", mode);
}

// One published validation ray.
struct ValidationRay {
    int month;
    double ut;                         // hours
    double rxLon, rxLat, rxHeight;     // deg, deg, m
    double satLon, satLat, satHeight;  // deg, deg, m
    double stecTecu;                   // published slant TEC
};

struct ValidationSet {
    double a[3];  // broadcast Az coefficients
    std::vector<ValidationRay> rays;
};

inline ValidationSet readValidationSet() {
    ValidationSet set{};
    const auto rows = parseNumberRows(readFile(sharedData("nequick/validation_low.txt")));
    if (rows.empty() || rows[0].size() != 3) return set;
    for (int k = 0; k < 3; ++k) set.a[k] = rows[0][k];
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.size() != 9) return ValidationSet{};
        set.rays.push_back({static_cast<int>(r[0]), r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]});
    }
    return set;
}

// The context as the Galileo driver fills it for one ray: receiver MODIP,
// Az = a0 + a1 MODIP + a2 MODIP^2 limited to [0, 400], one Az coefficient.
inline NeQuickContext driverContext(const ValidationSet& set, const ValidationRay& ray) {
    NeQuickContext c{};
    c.modipGrid = NeQuick_modipGridData();
    c.ccirTable = NeQuick_ccirTableData();
    c.tolerance1 = 0.001;
    c.tolerance2 = 0.01;
    c.maxDepth = 50;
    c.receiverLatitude = ray.rxLat * kDegreesToRadians;
    c.receiverLongitude = ray.rxLon * kDegreesToRadians;
    c.receiverHeight = ray.rxHeight;
    c.satelliteLatitude = ray.satLat * kDegreesToRadians;
    c.satelliteLongitude = ray.satLon * kDegreesToRadians;
    c.satelliteHeight = ray.satHeight;
    c.month = ray.month;
    c.universalTime = ray.ut;
    double modip = 0;
    NeQuick_computeMODIP(c.modipGrid, c.receiverLatitude, c.receiverLongitude, &modip);
    c.azCount = 1;
    c.azCoefficients[0] = std::clamp(set.a[0] + set.a[1] * modip + set.a[2] * modip * modip, 0.0, 400.0);
    return c;
}

// |a - b| within `relative` of the larger magnitude.
inline bool relativelyClose(double a, double b, double relative) {
    return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

}  // namespace kel::test
