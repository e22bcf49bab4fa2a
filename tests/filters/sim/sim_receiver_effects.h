// Receiver effects of the RTK scenarios, applied to the measurement records
// the simulator (gnss_simulator.h) makes: a carrier-phase bias per receiver
// that is linear in the carrier frequency (the inter-frequency bias of a
// receiver front end), and carrier slips at either receiver that do or do
// not step the record's loss-of-continuity counter. A slip without a counter
// change leaves the lock time running, as a receiver that misses the slip
// reports it. Everything derives from the description: the same description
// gives the same records.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/qbn/meas_epoch.h"
#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

// Carrier bias of one receiver in metres at carrier frequency f:
// metres + metresPerMHz * (f - 1575.42 MHz) / 1 MHz; with a slope of its own
// in the 1.2-GHz band (f below 1300 MHz): metres + l2MetresPerMHz *
// (f - 1246 MHz) / 1 MHz there.
struct SimPhaseBias {
    double metres = 0.0;
    double metresPerMHz = 0.0;
    double l2MetresPerMHz = std::numeric_limits<double>::quiet_NaN();  // NaN: none

    double at(double frequencyHz) const;
};

// A carrier slip of one receiver's signal from an epoch on.
struct SimCarrierSlip {
    int epoch = 0;
    int receiver = 0;  // 0 rover, 1 base
    std::uint8_t svid = 0;
    std::uint8_t signalType = 0;
    double cycles = 0.0;
    bool counterChange = true;  // steps cumLossCont and restarts the lock time
};

struct SimReceiverEffects {
    SimPhaseBias bias[2];  // rover, base
    std::vector<SimCarrierSlip> slips;
};

// Carrier frequency (Hz) of a signal type; freqNumber is the GLONASS
// frequency number of the FDMA signals.
double simCarrierFrequency(std::uint8_t signalType, int freqNumber);

// Applies the bias of `receiver` and its slips of epoch k (interval s apart)
// to every present signal of every antenna of record.
void applyReceiverEffects(const SimReceiverEffects& effects, int receiver, int k, double interval,
                          MeasEpochRecord* record);

// Epoch k of the simulator with the effects applied to both records.
void simulateEpochWithEffects(GnssSimulator& sim, const SimReceiverEffects& effects, int k,
                              MeasEpochRecord* rover, MeasEpochRecord* base, SimTruth* truth);

}  // namespace kel::test
