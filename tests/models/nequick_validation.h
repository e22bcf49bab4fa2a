// The published NeQuick G validation rays (../shared/data/nequick/
// validation_low.txt) and the geometry the ionospheric delay tests build
// from them: receiver and satellite positions, GPS time of the row's UT.
#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "tests/support/test_env.h"

namespace nequicktest {

inline constexpr double kL1SquaredHz2 = 2.4819482132217856e18;

struct ValidationRow {
    int month;
    double ut, rxLon, rxLat, rxHeight, satLon, satLat, satHeight, stec;
};

// ../shared/data/nequick/validation_low.txt: line 1 the ai0-ai2, then per ray
// month, UT (h), receiver lon, lat (deg), height (m), satellite lon, lat, height,
// published STEC (TECU).
inline bool readValidation(double ai[3], std::vector<ValidationRow>* rows) {
    std::ifstream in(kel::test::sharedData("nequick/validation_low.txt"));
    if (!(in >> ai[0] >> ai[1] >> ai[2])) return false;
    ValidationRow r{};
    while (in >> r.month >> r.ut >> r.rxLon >> r.rxLat >> r.rxHeight >> r.satLon >> r.satLat >> r.satHeight >>
           r.stec)
        rows->push_back(r);
    return !rows->empty();
}

inline Xyz toEcef(double latDeg, double lonDeg, double height) {
    GT_LocalFrame frame{};
    const Llh llh(latDeg * kDegreesToRadians, lonDeg * kDegreesToRadians, height);
    GT_computeLocalFrame(llh.x, llh.y, &frame);
    Xyz xyz;
    GT_convertLlhToXyz(&frame, &llh, &xyz);
    return xyz;
}

inline double gpsSecondsOf(int month, double ut) {
    CalendarTime c{};
    c.year = 2015;
    c.month = static_cast<std::uint32_t>(month);
    c.day = 15;
    c.hour = static_cast<std::int32_t>(ut);
    c.minute = 0;
    c.seconds = (ut - c.hour) * 3600.0;
    double seconds = 0.0;
    CT_calendarToGpsSeconds(c, &seconds);
    return seconds;
}

}  // namespace nequicktest
