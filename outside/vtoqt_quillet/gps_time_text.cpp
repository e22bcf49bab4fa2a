// GPS seconds and date-times.
#include "outside/vtoqt_quillet/gps_time_text.h"

#include <cmath>

#include "engine/runtime/gnss_time.h"

namespace {

// Converts between GPS seconds and UTC date-times by shifting a millisecond count by a fixed
// offset, so 0 becomes 1980-01-06 00:00:00.
constexpr double kGpsEpochMs = GnssTime::kGpsEpochUnixSeconds * 1000.0;
constexpr double kLargestMs = 9.0e15;  // keeps the rounding inside qint64 (year 287,000 or so)

}  // namespace

QDateTime gpsSecondsToDateTime(double gpsSeconds) {
    const double ms = std::round(gpsSeconds * 1000.0) + kGpsEpochMs;
    // NaN needs the isfinite test, because it would pass the magnitude comparison and then reach
    // the cast.
    if (!std::isfinite(ms) || std::fabs(ms) > kLargestMs) return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

double dateTimeToGpsSeconds(const QDateTime& time) {
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0 -
           static_cast<double>(GnssTime::kGpsEpochUnixSeconds);
}
