// Galileo signal fill-up of the reference-station epochs. Carrier
// frequencies from the signal table (Galileo OS SIS ICD 2.4), group delays
// BGD(E1,E5a) and BGD(E1,E5b) of the latest navigation record (ICD 5.1.5).
#include "engine/corrections/galileo_fillup.h"

#include "engine/corrections/aiding_records.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"

namespace {

std::uint8_t presentBit(SignalType type) {
    if (type == SIGNAL_GALILEO_E5A) return kGalileoE5aPresent;
    if (type == SIGNAL_GALILEO_E5B) return kGalileoE5bPresent;
    if (type == SIGNAL_GALILEO_E5ALTBOC) return kGalileoAltBocPresent;
    return 0;
}

// Broadcast group delay (s) of the satellite's latest navigation record for
// the source signal, UNKNOWN_VALUE_F when there is none.
float groupDelay(const SatNavStore* stores, SVID svid, SignalType source) {
    if (stores == nullptr) return UNKNOWN_VALUE_F;
    const void* record = SatNav_GetLatestNavRecord(stores, kListGALInav, svid);
    if (record == nullptr) record = SatNav_GetLatestNavRecord(stores, kListGALFnav, svid);
    if (record == nullptr) return UNKNOWN_VALUE_F;
    const auto* eph = static_cast<const SatNavGALEph*>(record);
    return source == SIGNAL_GALILEO_E5A ? eph->BGD_L1E5a : eph->BGD_L1E5b;
}

}  // namespace

void fillUpGalileoSignals(const SatNavStore* stores, BaseMeasSet* set) {
    if (set == nullptr) return;
    const int count = set->satCount < 0 ? 0 : set->satCount > kBaseMaxSats ? kBaseMaxSats : set->satCount;
    std::uint8_t present = 0;
    for (int i = 0; i < count; ++i) {
        if (!kSvidGalileo.contains(set->sats[i].svid)) continue;
        for (const BaseSignalMeas& s : set->sats[i].signals)
            if (s.flags != 0) present |= presentBit(s.signalType);
    }
    if (present == 0) return;
    if ((present & kGalileoE5bPresent) == 0) fillUpGalileoSignal(set, SIGNAL_GALILEO_E5B, present, stores);
    if ((present & kGalileoE5aPresent) == 0) fillUpGalileoSignal(set, SIGNAL_GALILEO_E5A, present, stores);
}

void fillUpGalileoSignal(BaseMeasSet* set, SignalType target, std::uint8_t present,
                         const SatNavStore* stores) {
    if (set == nullptr || (target != SIGNAL_GALILEO_E5A && target != SIGNAL_GALILEO_E5B)) return;
    const bool altBoc = (present & kGalileoAltBocPresent) != 0;
    const SignalType source = altBoc                         ? SIGNAL_GALILEO_E5ALTBOC
                              : target == SIGNAL_GALILEO_E5A ? SIGNAL_GALILEO_E5B
                                                             : SIGNAL_GALILEO_E5A;
    const double fE1 = GetSignalFrequency(SIGNAL_GALILEO_E1BC, 0);
    const double fSource = GetSignalFrequency(source, 0);
    const double fTarget = GetSignalFrequency(target, 0);
    const double e1OverSource2 = (fE1 / fSource) * (fE1 / fSource);
    const double r = fSource / fTarget;
    const double df = fTarget - fSource;
    const double targetWavelength = GetSignalWavelength(target, 0);
    const int count = set->satCount < 0 ? 0 : set->satCount > kBaseMaxSats ? kBaseMaxSats : set->satCount;
    for (int i = 0; i < count; ++i) {
        BaseSatMeas* sat = &set->sats[i];
        if (!kSvidGalileo.contains(sat->svid)) continue;
        const BaseSignalMeas* from = getBaseSignalMeas(sat, source, 0);
        const BaseSignalMeas* e1 = getBaseSignalMeas(sat, SIGNAL_GALILEO_E1BC, 0);
        if (from == nullptr || e1 == nullptr) continue;
        BaseSignalMeas* to = getBaseSignalMeas(sat, target, 1);
        if (to == nullptr || to->flags != 0) continue;
        const std::uint8_t both = kBaseSignalPseudorange | kBaseSignalPhase;
        if ((from->flags & both) != both || (e1->flags & kBaseSignalPseudorange) == 0) continue;
        double iono = (from->pseudorange - e1->pseudorange) / (e1OverSource2 - 1.0);
        const float bgd = groupDelay(stores, sat->svid, source);
        if (bgd != UNKNOWN_VALUE_F) iono -= bgd * kSpeedOfLightMps;
        const float ionoSource = static_cast<float>(iono * e1OverSource2);
        *to = *from;
        to->signalType = target;
        to->pseudorange = (r * r - 1.0) * ionoSource + from->pseudorange;
        to->phase = df / kSpeedOfLightMps * (from->pseudorange - df / fTarget * ionoSource) + from->phase;
        to->phaseRange = to->phase * targetWavelength;
        to->flags |= kBaseSignalSynthesised;
    }
}
