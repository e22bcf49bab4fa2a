// GLONASS satellites for the GPS simulator of the filter tests: the
// broadcast state vectors of a RINEX 2 GLONASS navigation file, integrated
// by its own fourth-order Runge-Kutta code of the GLONASS ICD equations of
// motion (Earth-fixed frame, J2, Earth rotation, the broadcast luni-solar
// accelerations), give code, carrier and Doppler of L1 C/A, L2P and L2 C/A on
// each satellite's frequency number. The records' UTC epochs become GPS time
// with the leap seconds of the simulated day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

// GPS - UTC on the simulated day (2015-10-07).
inline constexpr double kSimGpsUtcSeconds = 17.0;

// One broadcast GLONASS record.
struct SimGlonassEphemeris {
    std::uint8_t slot = 0;        // 1..24; SVID = slot + 37
    int frequencyNumber = 0;      // -7..+6
    double tb = 0.0;              // reference time, GPS s since the GPS epoch
    double clockBias = 0.0;       // -TauN, s
    double gammaN = 0.0;          // relative frequency bias
    double position[3] = {};      // PZ-90 m
    double velocity[3] = {};      // m/s
    double acceleration[3] = {};  // luni-solar, m/s^2
    int health = 0;
};

// Reads the records of a RINEX 2 GLONASS navigation file, times as UTC +
// gpsUtcSeconds; false when the file cannot be read.
bool readSimGlonassNavigation(const std::string& path, double gpsUtcSeconds,
                              std::vector<SimGlonassEphemeris>* records);

// Writes a copy of a RINEX 2 GLONASS navigation file whose dates are moved
// by whole days so that the date of its last record becomes year-month-day;
// false on any failure.
bool writeDatedGlonassNavigation(const std::string& source, const std::string& destination, int year,
                                 int month, int day);

// Position and velocity (PZ-90, m and m/s) of a record at GPS time t (s since
// the GPS epoch), integrated from tb in steps of at most 10 s.
void simGlonassState(const SimGlonassEphemeris& eph, double t, double position[3], double velocity[3]);

// Satellite clock offset (s) of a record at GPS time t: -TauN + gammaN (t - tb).
double simGlonassClock(const SimGlonassEphemeris& eph, double t);

class GlonassSimulator {
public:
    explicit GlonassSimulator(const SimConfig& config);

    bool ok() const { return ok_; }
    const std::vector<SimGlonassEphemeris>& records() const { return records_; }
    // The healthy record of a slot whose tb is nearest to GPS time t (s since
    // the GPS epoch) and at most 15 min from it; null when the slot has none.
    const SimGlonassEphemeris* recordFor(int slot, double t) const;

    // Appends the GLONASS satellites above the mask to a receiver's record
    // (may be null) and truth (may be null) of the epoch at receiver time tow.
    void simulateReceiver(const SimReceiver& rx, int receiverIndex, double tow, MeasEpochRecord* record,
                          SimReceiverTruth* truth);

private:
    SimConfig config_;
    bool ok_ = false;
    std::vector<SimGlonassEphemeris> records_;
    double alpha_[4] = {};
    double beta_[4] = {};
    std::vector<int> firstSeen_;  // by receiver, antenna and slot; -1 not yet seen
};

}  // namespace kel::test
