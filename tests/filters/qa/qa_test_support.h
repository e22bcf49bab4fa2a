// Shared pieces of the QA filter tests: the not-available marker, the GPS
// carrier wavelengths (IS-GPS-200 frequencies) and a QA state at its start
// values.
#pragma once

#include <memory>

#include "engine/filters/common/qa_filter_state.h"

namespace kel::test {

inline constexpr double kQaNa = -2e10;
inline constexpr double kSpeedOfLight = 299792458.0;               // m/s
inline const double kGpsL1Wavelength = kSpeedOfLight / 1575.42e6;  // m
inline const double kGpsL2Wavelength = kSpeedOfLight / 1227.6e6;   // m

inline std::unique_ptr<QAFilterState> freshQaState() {
    auto qa = std::make_unique<QAFilterState>();
    QAFilter_init(qa.get());
    return qa;
}

}  // namespace kel::test
