// A-priori residuals of the zero-difference filters (see apriori_residuals.h).
#include "engine/filters/zd/apriori_residuals.h"

#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"PreProcGNSS", "aprioriResiduals", -1};

// The signal entry of the second frequency, -1 when none.
int secondFrequencyEntry(Constellation constellation, int sigIdx) {
    if (constellation == CONSTELLATION_GLONASS) return 3;
    if (constellation != CONSTELLATION_GPS) return 2;
    const int type = sigIdx + 2;
    if (sigIdx < 0 || type >= SIGNAL_TYPE_COUNT) return -1;
    const int entry = kSigIndexTable[type].slot;
    return entry >= 0 && entry < kPosFilterSignalIndices ? entry : -1;
}

}  // namespace

void computeAprioriResiduals(double lambda, double range, double rangeRate, double code, double doppler,
                             const FilterMeas* node, MeasResidual* codeRes, MeasResidual* dopplerRes) {
    codeRes->valid = node->codeUsed;
    if (node->codeUsed) codeRes->residual = code - range;
    dopplerRes->valid = node->dopplerUsed;
    if (node->dopplerUsed) dopplerRes->residual = -lambda * doppler - rangeRate;
}

void computeAprioriResidualsIonoFree(double range, double rangeRate, const SatFilterData* sat,
                                     FilterMeas* node, double codeTerm, double phaseTerm1, double phaseTerm2,
                                     bool singleFrequency, int sigIdx) {
    const SignalData& s1 = sat->sig[0];
    node->codeRes.valid = node->codeUsed;
    node->phaseRes.valid = node->phaseUsed;
    node->dopplerRes.valid = node->dopplerUsed;
    int entry2 = secondFrequencyEntry(node->constellation, sigIdx);
    // Without a second carrier distinct from the first, no combination.
    if (entry2 >= 0 && !(sat->sig[entry2].wavelength > 0.0 && s1.wavelength > 0.0 &&
                         sat->sig[entry2].wavelength != s1.wavelength))
        entry2 = -1;
    if ((node->codeUsed || node->phaseUsed) && entry2 < 0) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "SVID %u: no second frequency for signal index %d", node->svid,
                  sigIdx);
        node->codeRes.valid = 0;
        node->phaseRes.valid = 0;
    } else if (node->codeUsed || node->phaseUsed) {
        const SignalData& s2 = sat->sig[entry2];
        const double w1 = 1.0 / (s1.wavelength * s1.wavelength);
        const double w2 = 1.0 / (s2.wavelength * s2.wavelength);
        if (node->codeUsed) {
            const double p =
                singleFrequency ? s1.code.value : (s1.code.value * w1 - s2.code.value * w2) / (w1 - w2);
            node->codeRes.residual = p - range - codeTerm;
        }
        if (node->phaseUsed) {
            const double ambiguity =
                node->sigIdx < kPosFilterSignalIndices ? sat->sig[node->sigIdx].ambiguityTerm : 0.0;
            const double l1 = s1.wavelength * s1.phase.value + phaseTerm1;
            const double l2 = s2.wavelength * s2.phase.value + phaseTerm2;
            node->phaseRes.residual = (l1 * w1 - l2 * w2) / (w1 - w2) - range - ambiguity;
        }
    }
    if (node->dopplerUsed) node->dopplerRes.residual = -s1.wavelength * s1.doppler.value - rangeRate;
}
