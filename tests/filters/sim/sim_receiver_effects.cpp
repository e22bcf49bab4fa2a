// Receiver effects of the RTK scenarios (see sim_receiver_effects.h).
#include "tests/filters/sim/sim_receiver_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kel::test {

namespace {

// Adds receiver errors to measurement records the simulator has already filled.
// simulateEpochWithEffects makes the epoch, then passes each record to applyReceiverEffects, which
// finds a signal's carrier frequency, adds the bias for it and then the slips that have begun. The
// changes are added onto the record, so it has to be freshly made for each epoch and treated once.
constexpr double kSpeedOfLight = 299792458.0;  // m/s
constexpr double kReferenceFrequency = 1575.42e6;
constexpr double kL2ReferenceFrequency = 1246.0e6;  // GLONASS L2, channel 0
constexpr double kL2BandLimit = 1300.0e6;
constexpr double kHzPerMHz = 1e6;
constexpr std::int32_t kMinLockMs = 10;  // a lock time reported as 0 s

}  // namespace

double SimPhaseBias::at(double frequencyHz) const {
    // NaN marks a missing L2 slope, and the general slope then covers this band too. With 0.001
    // m/MHz, 1227.6 MHz gets (1227.6 - 1246) * 0.001 = -0.0184 m.
    if (frequencyHz < kL2BandLimit && !std::isnan(l2MetresPerMHz))
        return metres + l2MetresPerMHz * (frequencyHz - kL2ReferenceFrequency) / kHzPerMHz;
    return metres + metresPerMHz * (frequencyHz - kReferenceFrequency) / kHzPerMHz;
}

double simCarrierFrequency(std::uint8_t signalType, int freqNumber) {
    const double lambda = QbnRead_getWavelength(signalType, freqNumber);
    // A type without a positive wavelength gives 0, which applyReceiverEffects takes as a sign to
    // leave the signal alone.
    return lambda > 0.0 ? kSpeedOfLight / lambda : 0.0;
}

void applyReceiverEffects(const SimReceiverEffects& effects, int receiver, int k, double interval,
                          MeasEpochRecord* record) {
    if (record == nullptr || receiver < 0 || receiver > 1) return;
    const SimPhaseBias& bias = effects.bias[receiver];
    for (int n = 0; n < record->satCount && n < MEAS_MAX_SATELLITES; ++n) {
        SatMeasRecord& sat = record->sats[n];
        for (SignalMeasRecord& m : sat.signals) {
            if ((m.flags & MEAS_FLAG_PRESENT) == 0) continue;
            const double f = simCarrierFrequency(m.signalType, sat.gloFreqCode - 8);
            if (f <= 0.0) continue;
            // Metres become cycles through f / c: 0.01903 m at 1575.42 MHz is 0.1 cycle.
            m.carrierPhase += bias.at(f) * f / kSpeedOfLight;
            for (const SimCarrierSlip& slip : effects.slips) {
                if (slip.receiver != receiver || slip.svid != sat.svid || slip.signalType != m.signalType ||
                    slip.epoch > k)
                    continue;
                m.carrierPhase += slip.cycles;
                if (!slip.counterChange) continue;
                // Repeated at every epoch from the slip on, because each record is made anew. The
                // counter thus stays one higher, and a reader comparing successive epochs, such as
                // QaFeed, sees a single step.
                ++m.cumLossCont;
                // A slip at epoch 10 seen at epoch 12 with a 1 s interval gives 2000 ms; at epoch
                // 10 itself the 0 is raised to kMinLockMs.
                const auto since =
                    static_cast<std::int32_t>(std::lround((k - slip.epoch) * interval * 1000.0));
                // The minimum keeps a shorter lock time, whether from the simulator or from a
                // later slip.
                m.lockTime = std::min(m.lockTime, std::max(kMinLockMs, since));
            }
        }
    }
}

void simulateEpochWithEffects(GnssSimulator& sim, const SimReceiverEffects& effects, int k,
                              MeasEpochRecord* rover, MeasEpochRecord* base, SimTruth* truth) {
    sim.epoch(k, rover, base, truth);
    const double interval = sim.config().interval;
    applyReceiverEffects(effects, 0, k, interval, rover);
    if (sim.config().base.present) applyReceiverEffects(effects, 1, k, interval, base);
}

}  // namespace kel::test
