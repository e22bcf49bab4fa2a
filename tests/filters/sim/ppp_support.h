// PPP corrections for the epoch host: precise clock entries of the
// correction sets the PPP selection reads, made from the simulator's truth.
#pragma once

#include <cstdint>

#include "engine/corrections/diffcorr_init.h"
#include "engine/navdecode/nav_store.h"
#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

inline constexpr double kPppGpsClockPeriod = 65.535;       // m, GPS clock kind 3
inline constexpr double kPppGlonassClockPeriod = 262.143;  // m, GLONASS clock kind 4

// x reduced into [0, period).
double pppWrapClock(double x, double period);

// For every satellite of the rover's truth (antenna 0), the entry of its
// correction set (GPS from the set serving GPS, GLONASS block A of the set
// serving GLONASS): zero orbit correction and clock kind 3 (GPS) or 4
// (GLONASS) whose value is the simulator's satellite clock (m, with the
// injected errors and, for GPS, the relativistic term) at the transmit
// time, modulo 65.535 m or 262.143 m, with that time as clock and orbit
// time. The issue of data is that of the navigation store's record (GLONASS: in 15-minute steps). week:
// the simulation's GPS week. Entries found without a record or set are
// skipped; the number written.
int writePppClockEntries(DiffCorrContext* context, const SatNavStore* stores, std::uint16_t week,
                         const SimReceiverTruth& rover);

}  // namespace kel::test
