// The QA feed of the epoch host: fills, before QAFilter_run, the inputs of
// the QA filter that no engine step writes, from the simulator's measurement
// records and truth. Receiver slots: 0 the rover's main antenna (MAIN DD
// rover), 1 the base, 2 the rover's second antenna (AUX1 DD rover).
//
// Per slot: the epoch time (ms of week) and SVIDs; per tracked signal with a
// QA band its entry's time, type, lock status (1 at the epoch of a loss of
// continuity, else 0) and wavelength; the links to the first-frequency entry
// and to the second-frequency one (L2C before L2P); the change of
// lambda1 phi1 - lambda2 phi2 since the last epoch (m; not available after a
// slip, a signal change or a gap) with its time; the pem time and value (the
// record's code variance of the first-frequency signal, m^2). Per satellite
// the ionosphere value k * (rover - base) of lambda1 phi1 - lambda2 phi2 (m,
// k = -1 / (1 - (lambda2 / lambda1)^2), ambiguities included), reference 0,
// and the continuity of each frequency at both receivers. From the truth:
// slot 2's elevation and its time, and, while writeMainDdElevations is set,
// the elevation (rad) of the satellite-data slots of MAIN DD's measurement
// set, which QAState_update reads.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

class QaFeed {
public:
    QaFeed();

    // One epoch; base and its truth may be absent (slot 1 then has no epoch
    // time and the ionosphere values are not available).
    void feed(const MeasEpochRecord& rover, const MeasEpochRecord* base, const SimTruth& truth,
              PosFilterState* state);

    // Cleared once the RTK2 driver computes the geometry before QAFilter_run.
    bool writeMainDdElevations = true;

private:
    // What the feed remembers of one satellite at one slot.
    struct Track {
        double combination;  // lambda1 phi1 - lambda2 phi2, m; -2e10 none
        std::int32_t secondType;
        std::uint8_t losses[3];  // loss-of-continuity counters by band
        std::uint8_t seen[3];    // the band was tracked at the last epoch
    };
    // This epoch's combination and continuity of a satellite at a slot.
    struct Now {
        double combination;
        double k;
        bool continuous[2];
    };

    void feedSlot(int slot, const MeasEpochRecord& record, int antenna, PosFilterState* state);
    void writeElevations(const SimTruth& truth, PosFilterState* state);

    Track track_[3][kQaSatellites];
    Now now_[2][kQaSatellites];  // slots 0 and 1
};

}  // namespace kel::test
