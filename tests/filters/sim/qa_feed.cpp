// The QA feed of the epoch host.
#include "tests/filters/sim/qa_feed.h"

#include <cmath>

#include "engine/filters/qa/qa_filter.h"
#include "engine/filters/qa/qa_statistics.h"
#include "engine/runtime/gnss_defs.h"

namespace kel::test {
namespace {

// Copies one simulated epoch into the QA filter's inputs and derives carrier changes, ionosphere
// values and continuity from it. feed runs feedSlot for the rover, the base and the second
// antenna, then combines rover and base, then adds elevations from the truth. track_ carries loss
// counters and combinations from one epoch to the next, so epochs have to be fed in time order;
// now_ holds values of the current epoch only and links feedSlot to the ionosphere step.
constexpr double kRadToDeg = 180.0 / M_PI;

// The truth of a satellite at one antenna of a receiver; null when none.
const SimSatTruth* truthOf(const SimReceiverTruth& rx, int antenna, int svid) {
    for (const SimSatTruth& s : rx.sats[antenna])
        if (s.svid == svid) return &s;
    return nullptr;
}

}  // namespace

QaFeed::QaFeed() {
    // With no combination and no band seen, the first record of a satellite yields neither a slip
    // nor a carrier change.
    for (auto& slot : track_)
        for (Track& t : slot) t = Track{UNKNOWN_VALUE, -1, {0, 0, 0}, {0, 0, 0}};
}

void QaFeed::feed(const MeasEpochRecord& rover, const MeasEpochRecord* base, const SimTruth& truth,
                  PosFilterState* state) {
    QAFilterState& qa = state->qaFilter;
    // feedSlot fills only satellites with two frequencies, so without this reset a satellite that
    // dropped out would keep its combination from an earlier epoch.
    for (auto& slot : now_)
        for (Now& n : slot) n = Now{UNKNOWN_VALUE, 0.0, {false, false}};
    feedSlot(0, rover, 0, state);
    if (base != nullptr)
        feedSlot(1, *base, 0, state);
    else
        qa.epochTime[1] = kQaNoTime;
    // Signals of the second antenna follow those of the first in each satellite's array; one
    // present signal is enough to run slot 2.
    bool second = false;
    for (int i = 0; i < rover.satCount && !second; ++i)
        for (int s = MEAS_SLOTS_PER_ANTENNA; s < MEAS_SLOTS_PER_SATELLITE; ++s)
            second = second || (rover.sats[i].signals[s].flags & MEAS_FLAG_PRESENT) != 0;
    if (second)
        feedSlot(2, rover, 1, state);
    else
        qa.epochTime[2] = kQaNoTime;

    for (int i = 0; i < kQaSatellites; ++i) {
        QAIonoEntry& e = qa.iono[i];
        const Now& r = now_[0][i];
        const Now& b = now_[1][i];
        // k depends only on the two wavelengths, so equal k means that both receivers used the
        // same frequency ratio. The exact comparison works because both sides come from the same
        // computation, and one factor can then scale the difference.
        const bool both = r.combination != UNKNOWN_VALUE && b.combination != UNKNOWN_VALUE && r.k == b.k;
        e.ionoValue = both ? r.k * (r.combination - b.combination) : UNKNOWN_VALUE;
        e.ionoRef = 0.0;
        for (int f = 0; f < 2; ++f) e.continuous[f] = both && r.continuous[f] && b.continuous[f] ? 1 : 0;
    }
    writeElevations(truth, state);
}

void QaFeed::feedSlot(int slot, const MeasEpochRecord& record, int antenna, PosFilterState* state) {
    QAFilterState& qa = state->qaFilter;
    const std::uint32_t t = record.tow;
    qa.epochTime[slot] = t;
    for (int n = 0; n < record.satCount && n < MEAS_MAX_SATELLITES; ++n) {
        const SatMeasRecord& sat = record.sats[n];
        const int i = qaSatIndexFromSvid(sat.svid);
        if (i < 0) continue;
        QASatEntry& entry = qa.sat[i];
        QAReceiverBlock& r = entry.slot[slot];
        Track& track = track_[slot][i];
        bool slipped[3] = {false, false, false};
        const SignalMeasRecord* byBand[3] = {nullptr, nullptr, nullptr};
        for (int s = 0; s < MEAS_SLOTS_PER_ANTENNA; ++s) {
            const SignalMeasRecord& m = sat.signals[antenna * MEAS_SLOTS_PER_ANTENNA + s];
            // A signal type without a QA band gives a negative number and is passed over. If two
            // signals share a band, the later one overwrites the entry.
            const int band = qaBandFromSignalType(m.signalType);
            if ((m.flags & MEAS_FLAG_PRESENT) == 0 || band < 0) continue;
            entry.svid = sat.svid;
            QABandEntry& b = r.band[band];
            // Compares with the counter kept from this satellite's previous record; seen guards a
            // band that had no signal there, whose stored counter is stale.
            slipped[band] = track.seen[band] != 0 && m.cumLossCont != track.losses[band];
            b.time = t;
            b.signalType = m.signalType;
            b.lockStatus = slipped[band] ? 1 : 0;
            // The code is the GLONASS frequency number plus 8, so code 8 means channel 0.
            b.wavelength = QbnRead_getWavelength(m.signalType, sat.gloFreqCode - 8);
            byBand[band] = &m;
        }
        // Runs after the signal loop because the slip test there still needs the previous
        // counters.
        for (int band = 0; band < 3; ++band) {
            track.seen[band] = byBand[band] != nullptr ? 1 : 0;
            if (byBand[band] != nullptr) track.losses[band] = byBand[band]->cumLossCont;
        }
        const int secondBand = byBand[2] != nullptr ? 2 : (byBand[1] != nullptr ? 1 : -1);
        // The links point into this entry's own band array. Bands without a signal are not
        // cleared, so a null link is what marks them as untracked.
        r.linkL1 = byBand[0] != nullptr ? &r.band[0] : nullptr;
        r.linkL2 = secondBand >= 0 ? &r.band[secondBand] : nullptr;

        // The dual-frequency carrier combination and its change.
        double combination = UNKNOWN_VALUE;
        if (r.linkL1 != nullptr && r.linkL2 != nullptr) {
            const double l1 = r.linkL1->wavelength, l2 = r.linkL2->wavelength;
            // Cycles times wavelength gives metres. Range and clock terms are common to both
            // carriers and cancel, leaving the ionosphere and the ambiguities.
            combination = l1 * byBand[0]->carrierPhase - l2 * byBand[secondBand]->carrierPhase;
            // Another signal type or a slip brings a new ambiguity, and the difference would show
            // that jump as a carrier change.
            const bool same = track.secondType == r.linkL2->signalType && !slipped[0] && !slipped[secondBand];
            r.carrierDiff =
                same && track.combination != UNKNOWN_VALUE ? combination - track.combination : UNKNOWN_VALUE;
            // now_ has rows for slots 0 and 1 only; the second antenna takes no part in the
            // ionosphere value.
            if (slot < 2) {
                Now& now = now_[slot][i];
                now.combination = combination;
                // Scales the combination to the delay on the first frequency. For GPS L1 and L2
                // the wavelength ratio is 77/60, its square 1.647, and k = 1 / 0.647 = 1.546.
                now.k = -1.0 / (1.0 - (l2 / l1) * (l2 / l1));
                now.continuous[0] = !slipped[0];
                now.continuous[1] = !slipped[secondBand];
            }
        } else {
            r.carrierDiff = UNKNOWN_VALUE;
        }
        r.obsTime = t;
        // Stored even when unknown, so after a record with a missing frequency the next complete
        // one has no change either.
        track.combination = combination;
        track.secondType = r.linkL2 != nullptr ? r.linkL2->signalType : -1;

        QAPemEntry& pem = qa.pem[i];
        pem.time[slot] = t;
        pem.value[slot] = byBand[0] != nullptr ? byBand[0]->codeVariance : UNKNOWN_VALUE;
    }
}

void QaFeed::writeElevations(const SimTruth& truth, PosFilterState* state) {
    QAFilterState& qa = state->qaFilter;
    // Relies on feedSlot having set or cleared this time earlier in the same epoch. Elevations are
    // in degrees here but stay in radians for MAIN DD below.
    if (qa.epochTime[2] != kQaNoTime) {
        for (const SimSatTruth& s : truth.rover.sats[1]) {
            const int i = qaSatIndexFromSvid(s.svid);
            if (i < 0) continue;
            qa.sat[i].slot[2].elevation = s.elevation * kRadToDeg;
            qa.sat[i].slot[2].elevTime = qa.epochTime[2];
        }
    }
    if (!writeMainDdElevations) return;
    const FilterData& f = state->filterData[kGenKfMainDd];
    for (const FilterMeas* m = f.measHead; m != nullptr; m = m->next) {
        // Each measurement names a rover end and a base end, both as a satellite-data slot and an
        // ephemeris slot.
        const std::uint8_t ends[2][2] = {{m->satFilterSlot, m->ephSlot}, {m->satFilterSlot2, m->ephSlot2}};
        for (int k = 0; k < 2; ++k) {
            // Keeps both array indexes below in range; an end with a slot number beyond them is
            // left out.
            if (ends[k][0] >= kPosFilterSatFilterSlots || ends[k][1] >= kPosFilterEphSlots) continue;
            SatFilterData& d = state->satFilterData[ends[k][0]];
            // Only the rover end can belong to the second antenna; the base is always looked up at
            // antenna 0.
            const int antenna = k == 0 && d.antIdx == 1 ? 1 : 0;
            const SimSatTruth* s = truthOf(k == 0 ? truth.rover : truth.base, antenna, m->svid);
            d.geometry[ends[k][1]].elevation = s != nullptr ? s->elevation : UNKNOWN_VALUE;
        }
    }
}

}  // namespace kel::test
