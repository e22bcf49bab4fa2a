// GPS seconds and the UTC-labelled date-times the time widgets show: GPS
// seconds = milliseconds since 1970-01-01 00:00:00 UTC / 1000 - 315964800.
// No leap seconds are applied: a GPS time is shown as if it were UTC.
#pragma once

#include <QDateTime>

// The date-time (UTC) of GPS seconds, to the millisecond; invalid for a
// value that is not finite.
QDateTime gpsSecondsToDateTime(double gpsSeconds);
// GPS seconds of a date-time (its milliseconds since 1970 / 1000 - 315964800).
double dateTimeToGpsSeconds(const QDateTime& time);
