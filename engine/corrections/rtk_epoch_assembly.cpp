// RTK epoch assembly of a reference station: epoch boundaries and the
// multiple-message anomaly counter (RTCM 10403.3 DF006, RTCM 10402.3 message
// 18-21 "multiple message indicator"), code/phase merge, cycle-slip and
// roll-over continuity check, GLONASS inter-frequency code-phase biases,
// the publication decision and the station clock of the published epoch.
#include "engine/corrections/rtk_epoch_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/aiding_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

// Assembles reference-station messages into RTK epochs and publishes each assembled set once it is
// good enough. rtkEpochTime belongs before a message's measurements enter the assembling set,
// because a new time publishes and empties the old set; rtkMessageStored belongs after them and
// can publish at once when the message ends its epoch. Both go through sufficientRTKMeasurements,
// which merges, checks and biases the set in place, and through storeRTK, which copies it into
// base->epoch and may make the station the context's RTK base. The anomaly counter in the assembly
// links the two entry points: while it is non-zero, publication waits for the next epoch time.
static dbg_module_t s_dbg = {"navdatadecoder", "diffcorrprocess", -1};

namespace {

constexpr double kSameEpochS = 0.001;        // epoch times closer than this are one epoch
// Growth by 2 is tested before adding, so the counter runs 0, 2, 4, 6, 8 and stops there. It falls
// by 1 per well-formed epoch, so a station at 8 needs eight such epochs before immediate
// publication resumes.
constexpr std::int32_t kMbitAnomalyMax = 7;  // the counter grows by 2 while below this
constexpr std::int32_t kRtkVersionRtcm21 = 21;
// Slip check.
constexpr double kRtcm2PhaseRollOverCycles = 8388608.0;  // 2^23
// In units of one roll-over: a phase step above 0.9 x 2^23, about 7.55 million cycles, counts as a
// roll-over rather than as motion.
constexpr double kRtcm2RollOverFraction = 0.9;
constexpr double kRtcm3RollOverCycles = 1500.0;
// 1500 cycles are about 285 m on GPS L1 and 366 m on L2, so a roll-over clears this limit by a
// wide margin.
constexpr double kRtcm3RollOverJumpM = 100.0;
// Consistency threshold: (rate x |dt| + base) x factor, metres.
constexpr double kConsistencyRateMps = 0.01;
constexpr double kConsistencyBaseM = 0.3;
// For epochs 1 s apart the threshold is (0.01 + 0.3) x 0.2 = 0.062 m, about a third of a GPS L1
// cycle.
constexpr double kConsistencyFactor = 0.2;
// Publication decision.
constexpr double kFreshEpochAgeS = 5.0;
constexpr std::int32_t kMinSatellites = 3;  // more than this many are needed
// A current RTK base updated within this time is not replaced by another station.
constexpr double kRtkBaseKeepAgeS = 3.0;
// RTCM 2 station clock: microseconds within 10 ms, kept below 1,100 us.
constexpr double kRtcm2ClockWindowUs = 10000.0;
constexpr int kRtcm2ClockKeepUs = 1100;
constexpr int kRtcm2ClockHalfWindowLimitUs = 6099;
constexpr int kRtcm2ClockHalfWindowUs = 5000;
constexpr int kRtcm2ClockWindowUsInt = 10000;
constexpr double kMetresPerMicrosecond = kSpeedOfLightMps * 1e-6;
// One light-millisecond is 299,792 m; the 10 percent margin lets a 1 ms clock step register even
// when drift makes it slightly smaller.
constexpr double kMsJumpThresholdM = 269813.2122;  // 0.9 light-milliseconds
// GLONASS code-phase biases.
constexpr int kGlonassCenterChannel = 8;           // frequency number 0
constexpr double kL1PhaseBiasPerChannel = 0.025;   // cycles per frequency number
constexpr double kL2PhaseBiasPerChannel = 0.0075;  // cycles per frequency number
constexpr double k1230BiasScale = 0.0003511236;
// biasModel has no case for this receiver type, so it yields no bias once biases1230Apply is zero
// in mode 0.
constexpr std::int32_t kReceiverTypeBiasesApplied = 11;

constexpr std::uint8_t kRangeAndPhase = kBaseSignalPseudorange | kBaseSignalPhase;

// GLONASS code-phase bias tables by frequency index k = 0..14: code biases
// (m) R1/R2 of modes 2 and 3, phase biases (cycles) P1/P2 of modes 2 and 3,
// code biases (m) Q1/Q2 of receiver classes 5-8. Index 1 for L1, 2 for L2.
struct GlonassBiasRow {
    float r1;
    float r2;
    float p1;
    float p2;
    float q1;
    float q2;
};
// Row 8 is frequency number 0 and carries no bias; rows 1 to 7 are numbers -7 to -1 and rows 9 to
// 14 are +1 to +6. The phase columns leave out the linear per-channel part, which
// applyGlonassBiases adds.
constexpr GlonassBiasRow kGlonassBiases[GLONASS_CHANNEL_INDEX_MAX + 1] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.063f, 0.123f, 1.0944f, 0.8226f, 0.0f, 0.0f},
    {0.129f, -1.0f, 0.9379f, 0.7209f, 0.0f, 0.0f},
    {0.2f, -1.044f, 0.7893f, 0.6128f, 0.0f, 0.0f},
    {0.245f, -1.616f, 0.6406f, 0.5046f, 0.0f, 0.0f},
    {0.396f, -1.801f, 0.4841f, 0.3746f, 0.0f, 0.0f},
    {0.134f, -2.388f, 0.32f, 0.239f, 0.0f, 0.0f},
    {0.066f, -1.579f, 0.1612f, 0.1193f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {-0.76f, -0.958f, -0.1602f, -0.127f, 0.0f, -0.048f},
    {-1.187f, 0.502f, -0.3255f, -0.2648f, -0.616f, 1.027f},
    {-1.379f, -0.975f, -0.4771f, -0.3669f, -0.913f, -0.545f},
    {-1.427f, -1.237f, -0.6426f, -0.5053f, -1.917f, -0.457f},
    {-1.962f, 1.037f, -0.8058f, -0.6767f, -2.786f, -0.266f},
    {-2.431f, -0.837f, -0.9605f, -0.776f, -4.052f, 0.343f},
};

// Bounds the loops over sats, so a negative or too large satCount cannot index outside the array.
int clampedCount(const BaseMeasSet& set) { return std::clamp(set.satCount, 0, kBaseMaxSats); }

// Other flag bits are ignored; of range and phase, exactly the given one must be present.
bool hasOnly(const BaseSignalMeas* s, std::uint8_t bit) { return (s->flags & kRangeAndPhase) == bit; }

bool isRtcm21(const DiffCorrContext* context, const BaseStation* base) {
    return base->corrType == kCorrTypeRtcm2 && context->settings.rtkMessageVersion == kRtkVersionRtcm21;
}

// Hands the assembling set over and closes the epoch.
void closeEpoch(BaseStation* base) {
    RtkAssembly& a = base->assembly;
    base->epoch.word = a.set.word;
    a.set.word = 0;
    a.set.satCount = 0;
    a.closed = 1;
    a.messageCount = 0;
}

void movePseudorange(BaseSignalMeas* from, BaseSignalMeas* to) {
    to->pseudorange = from->pseudorange;
    to->rangeSigma = from->rangeSigma;
    to->flags |= kBaseSignalPseudorange;
    // The flag alone marks the value as gone; the numbers stay in the source slot. Clearing it
    // keeps one measurement from counting in two slots.
    from->flags = static_cast<std::uint8_t>(from->flags & ~kBaseSignalPseudorange);
}

// The continuity fields travel with the phase, because checkContinuity compares lossOfContinuity
// or lockTime on the slot that now owns it.
void movePhase(BaseSignalMeas* from, BaseSignalMeas* to) {
    to->phase = from->phase;
    to->phaseRange = from->phaseRange;
    to->phaseSigma = from->phaseSigma;
    to->lossOfContinuity = from->lossOfContinuity;
    to->lockTime = from->lockTime;
    to->slipCount = from->slipCount;
    to->cycleAdjust = from->cycleAdjust;
    to->flags |= kBaseSignalPhase;
    from->flags = static_cast<std::uint8_t>(from->flags & ~kBaseSignalPhase);
}

// L1: the C/A slot takes what only the P slot has; L2: the P slot takes
// what only the L2C (L2 C/A) slot has.
void mergeCodeAndPhase(BaseSatMeas* sat) {
    SignalType l1ca, l1p, l2p, l2c;
    if (kSvidGps.contains(sat->svid)) {
        l1ca = SIGNAL_GPS_L1CA, l1p = SIGNAL_GPS_L1P, l2p = SIGNAL_GPS_L2P, l2c = SIGNAL_GPS_L2C;
    } else if (kSvidGlonass.contains(sat->svid)) {
        l1ca = SIGNAL_GLONASS_L1CA, l1p = SIGNAL_GLONASS_L1P, l2p = SIGNAL_GLONASS_L2P,
        l2c = SIGNAL_GLONASS_L2CA;
    } else {
        return;
    }
    BaseSignalMeas* ca = getBaseSignalMeas(sat, l1ca, 0);
    BaseSignalMeas* p = getBaseSignalMeas(sat, l1p, 0);
    if (ca != nullptr && p != nullptr && ca->rangeKind == p->rangeKind) {
        if (hasOnly(p, kBaseSignalPseudorange) && hasOnly(ca, kBaseSignalPhase))
            movePseudorange(p, ca);
        else if (hasOnly(ca, kBaseSignalPseudorange) && hasOnly(p, kBaseSignalPhase))
            movePhase(p, ca);
    }
    BaseSignalMeas* target = getBaseSignalMeas(sat, l2p, 0);
    BaseSignalMeas* source = getBaseSignalMeas(sat, l2c, 0);
    if (target != nullptr && source != nullptr && target->rangeKind == source->rangeKind) {
        if (hasOnly(target, kBaseSignalPseudorange) && hasOnly(source, kBaseSignalPhase))
            movePhase(source, target);
        else if (hasOnly(source, kBaseSignalPseudorange) && hasOnly(target, kBaseSignalPhase))
            movePseudorange(source, target);
    }
}

// The in-use slot of a type with a phase, or null.
BaseSignalMeas* slotWithPhase(BaseSatMeas* sat, SignalType type) {
    BaseSignalMeas* s = getBaseSignalMeas(sat, type, 0);
    return s != nullptr && (s->flags & kBaseSignalPhase) != 0 ? s : nullptr;
}

// Cycle term of the consistency test for one slot whose adjust changed.
double adjustTerm(const BaseSignalMeas* now, const BaseSignalMeas* before, double rollOver) {
    if (now->cycleAdjust == before->cycleAdjust || now->phase == 0.0) return 0.0;
    return static_cast<double>(now->cycleAdjust - before->cycleAdjust) * rollOver * now->phaseRange /
           now->phase;
}

// Compares each slot having range and phase with the published slot of the same signal, carrying
// its cycleAdjust and slipCount forward. A signalled slip resets the adjustment and raises the
// slip count; otherwise roll-overs are counted, then the slot is checked against the preceding
// matched slot of the satellite. It also rewrites the previous links in the published satellite,
// so old is not read-only here.
void checkContinuity(const DiffCorrContext* context, BaseStation* base, BaseSatMeas* sat, BaseSatMeas* old) {
    const std::int32_t corrType = base->corrType;
    // Other correction types get 0, which makes adjustTerm contribute nothing.
    const double rollOver = corrType == kCorrTypeRtcm2   ? kRtcm2PhaseRollOverCycles
                            : corrType == kCorrTypeRtcm3 ? kRtcm3RollOverCycles
                                                         : 0.0;
    const double threshold =
        (kConsistencyRateMps * std::fabs(base->assembly.time - base->epoch.time) + kConsistencyBaseM) *
        kConsistencyFactor;
    BaseSignalMeas* previousNew = nullptr;
    BaseSignalMeas* previousOld = nullptr;
    for (BaseSignalMeas& n : sat->signals) {
        if ((n.flags & kRangeAndPhase) != kRangeAndPhase) continue;
        BaseSignalMeas* o = slotWithPhase(old, n.signalType);
        if (o == nullptr) continue;
        n.previous = previousNew;
        o->previous = previousOld;
        previousNew = &n;
        previousOld = o;
        n.cycleAdjust = o->cycleAdjust;
        n.slipCount = o->slipCount;
        // RTCM 3 signals a slip by a lock time that has dropped; the other types do so by any
        // change of the loss-of-continuity value.
        const bool slip =
            corrType == kCorrTypeRtcm3 ? n.lockTime < o->lockTime : n.lossOfContinuity != o->lossOfContinuity;
        if (slip) {
            n.cycleAdjust = 0;
            n.slipCount = o->slipCount + 1;
            continue;
        }
        if (corrType == kCorrTypeRtcm2) {
            // Example: a phase going from -4,194,000 to 4,194,000 cycles gives h = 0.9999, so
            // cycleAdjust falls by 1. The new phase less 2^23 is -4,194,608, which continues the
            // old one.
            const double h = (n.phase - o->phase) / kRtcm2PhaseRollOverCycles;
            if (h > kRtcm2RollOverFraction)
                n.cycleAdjust -= static_cast<std::int32_t>(std::ceil(h));
            else if (h < -kRtcm2RollOverFraction)
                n.cycleAdjust -= static_cast<std::int32_t>(std::floor(h));
        } else if (corrType == kCorrTypeRtcm3) {
            // The sign comes from the end the old value was near. On GPS L1, -262 m followed by
            // +23 m is a jump of 285 m from a negative value, so the adjustment is -1 and 23 - 285
            // returns to -262 m.
            if (std::fabs(n.phaseMinusRange - o->phaseMinusRange) > kRtcm3RollOverJumpM)
                n.cycleAdjust += o->phaseMinusRange < 0.0 ? -1 : 1;
        }
        if (context->settings.movingBase != 0 || n.previous == nullptr || o->previous == nullptr) continue;
        BaseSignalMeas* np = n.previous;
        BaseSignalMeas* op = o->previous;
        const double sum = -adjustTerm(&n, o, rollOver) + adjustTerm(np, op, rollOver);
        // Differencing two signals of one satellite cancels the geometry and clocks they share, so
        // the change between epochs should be small. sum adds the roll-over metres to the new
        // ranges, so a counted roll-over does not look like a slip.
        const double misfit = o->phaseRange - op->phaseRange - (n.phaseRange - np->phaseRange) + sum;
        // The difference cannot tell which of the two signals slipped, so both are marked. The
        // counts are set from the old slots plus one rather than incremented, so a slot marked
        // twice in the same pass still counts one slip.
        if (std::fabs(misfit) >= threshold) {
            n.cycleAdjust = 0;
            n.slipCount = o->slipCount + 1;
            np->cycleAdjust = 0;
            np->slipCount = op->slipCount + 1;
        }
    }
}

// Does not test the constellation: callers pass GLONASS types, and anything but the two L2 types
// is treated as L1.
bool isL2(SignalType type) { return type == SIGNAL_GLONASS_L2P || type == SIGNAL_GLONASS_L2CA; }

// Phase bias in metres: phase += b / lambda (as a float), phaseRange += b.
// A slot without a wavelength (frequency index 0) gets none.
void addPhaseBiasMetres(BaseSignalMeas* s, double b, double lambda) {
    if ((s->flags & kBaseSignalPhase) == 0 || lambda == 0.0) return;
    s->phase += static_cast<float>(b / lambda);
    s->phaseRange += b;
}

// Phase bias in cycles: phase += b, phaseRange += lambda x b.
void addPhaseBiasCycles(BaseSignalMeas* s, double b, double lambda) {
    if ((s->flags & kBaseSignalPhase) == 0) return;
    s->phase += b;
    s->phaseRange += lambda * b;
}

void addCodeBias(BaseSignalMeas* s, float b) {
    if ((s->flags & kBaseSignalPseudorange) != 0) s->pseudorange += b;
}

enum class BiasModel { None, User, Tables, Linear, ClassQ, From1230 };

// Modes 1 to 4 of the settings override whatever the station reports. In mode 0 the station's 1230
// biases come first, then its receiver type; any other mode or unlisted receiver type gives no
// bias.
BiasModel biasModel(const DiffCorrContext* context, const BaseStation* base) {
    switch (context->settings.codePhaseBiasMode) {
        case 1:
            return BiasModel::User;
        case 2:
        case 3:
            return BiasModel::Tables;
        case 4:
            return BiasModel::Linear;
        case 0:
            break;
        default:
            return BiasModel::None;
    }
    if (base->biases1230Apply != 0) return BiasModel::From1230;
    switch (base->receiverTypeCode) {
        case 3:
            return BiasModel::Linear;
        case 4:
        case 9:
            return BiasModel::Tables;
        case 5:
        case 6:
        case 7:
        case 8:
            return BiasModel::ClassQ;
        default:
            return BiasModel::None;
    }
}

// The station's 1230 bias of a signal type (m): L1 C/A, L1 P, L2 C/A, L2 P.
float bias1230(const BaseStation* base, SignalType type) {
    switch (type) {
        case SIGNAL_GLONASS_L1CA:
            return base->glonassBias1230[0];
        case SIGNAL_GLONASS_L1P:
            return base->glonassBias1230[1];
        case SIGNAL_GLONASS_L2P:
            return base->glonassBias1230[3];
        default:
            return base->glonassBias1230[2];
    }
}

// Adds the chosen model to the assembling set in place, so a second run over the same set would
// add the biases twice.
void applyGlonassBiases(const DiffCorrContext* context, BaseStation* base) {
    const BiasModel model = biasModel(context, base);
    if (model == BiasModel::None) return;
    BaseMeasSet& set = base->assembly.set;
    const int count = clampedCount(set);
    for (int i = 0; i < count; ++i) {
        BaseSatMeas& sat = set.sats[i];
        if (!kSvidGlonass.contains(sat.svid)) continue;
        const int k = sat.freqNr;
        if (k > GLONASS_CHANNEL_INDEX_MAX) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "SVID %u frequency index %d out of range: no code-phase bias",
                      sat.svid, k);
            continue;
        }
        const GlonassBiasRow& row = kGlonassBiases[k];
        // Signed frequency number: index 1 gives -7, index 14 gives +6.
        const int channel = k - kGlonassCenterChannel;
        for (BaseSignalMeas& s : sat.signals) {
            // The range test relies on the four GLONASS signal types being contiguous in the enum,
            // from L1 C/A to L2 C/A.
            if (s.flags == 0 || s.signalType < SIGNAL_GLONASS_L1CA || s.signalType > SIGNAL_GLONASS_L2CA)
                continue;
            const bool l2 = isL2(s.signalType);
            const double lambda = GetSignalWavelength(s.signalType, sat.freqNr);
            switch (model) {
                case BiasModel::User:
                    addPhaseBiasMetres(&s,
                                       channel * static_cast<double>(l2 ? context->settings.l2CodePhaseBias
                                                                        : context->settings.l1CodePhaseBias),
                                       lambda);
                    break;
                case BiasModel::Tables:
                    addCodeBias(&s, l2 ? row.r2 : row.r1);
                    // Example for index 1 on L1: 1.0944 + (-7 x 0.025) = 0.9194 cycles.
                    addPhaseBiasCycles(&s,
                                       l2 ? row.p2 + channel * kL2PhaseBiasPerChannel
                                          : row.p1 + channel * kL1PhaseBiasPerChannel,
                                       lambda);
                    break;
                case BiasModel::Linear:
                    // Example for index 10, channel 2: 0.05 cycles on L1 and 0.015 on L2.
                    addPhaseBiasCycles(&s, channel * (l2 ? kL2PhaseBiasPerChannel : kL1PhaseBiasPerChannel),
                                       lambda);
                    break;
                case BiasModel::ClassQ:
                    addCodeBias(&s, l2 ? row.q2 : row.q1);
                    break;
                case BiasModel::From1230:
                    addPhaseBiasMetres(&s, bias1230(base, s.signalType) * k1230BiasScale * channel, lambda);
                    break;
                case BiasModel::None:
                    break;
            }
        }
    }
    if (model == BiasModel::From1230) base->receiverTypeCode = kReceiverTypeBiasesApplied;
}

// A satellite counts through its first slot, which must hold both range and phase; complete later
// slots do not help. GPS satellites whose first slot is an L2 signal, and all SBAS and QZSS
// satellites, stay out of the counts that decide publication.
void countSatellites(BaseMeasSet* set) {
    set->gpsCount = set->gloCount = set->galCount = set->bdsCount = 0;
    const int count = clampedCount(*set);
    for (int i = 0; i < count; ++i) {
        const BaseSignalMeas& first = set->sats[i].signals[0];
        if ((first.flags & kRangeAndPhase) != kRangeAndPhase) continue;
        const Constellation c = GetSignalConstellation(first.signalType);
        switch (c) {
            case CONSTELLATION_GPS:
                if (first.signalType != SIGNAL_GPS_L2P && first.signalType != SIGNAL_GPS_L2C) ++set->gpsCount;
                break;
            case CONSTELLATION_GALILEO:
                ++set->galCount;
                break;
            case CONSTELLATION_GLONASS:
                ++set->gloCount;
                break;
            case CONSTELLATION_BEIDOU:
                ++set->bdsCount;
                break;
            case CONSTELLATION_SBAS:
            case CONSTELLATION_QZSS:
                break;
            default:
                KEL_TRACE_ERROR(s_dbg, "Unknown satSystem: %d", c);
                break;
        }
    }
}

// Every constellation of the published epoch is present again.
bool sameConstellations(const BaseMeasSet& now, const BaseMeasSet& published) {
    return (published.gpsCount == 0 || now.gpsCount != 0) && (published.gloCount == 0 || now.gloCount != 0) &&
           (published.galCount == 0 || now.galCount != 0) && (published.bdsCount == 0 || now.bdsCount != 0);
}

// The published slot's previous among the published slots of its satellite.
void relinkPrevious(const BaseSatMeas& from, BaseSatMeas* to) {
    for (int j = 0; j < kBaseSignalsPerSat; ++j) {
        const BaseSignalMeas* p = from.signals[j].previous;
        to->signals[j].previous = nullptr;
        if (p == nullptr) continue;
        for (int k = 0; k < kBaseSignalsPerSat; ++k)
            if (p == &from.signals[k]) to->signals[j].previous = &to->signals[k];
    }
}

// RTCM 2: the station clock, kept within 1.1 ms by whole 5 or 10 ms steps.
void rtcm2Clock(double* t, double* e, BaseMeasSet* assembling) {
    // Whole microseconds past the last 10 ms boundary. For a non-negative time, 1100 to 6099 drops
    // by 5000 and 6100 upwards by 10000, so g ends between -3900 and 1099. Example: 9800 becomes
    // -200, which moves t forward by 0.2 ms and makes the clock range +59,958 m.
    int g = static_cast<int>(std::fmod(*t * 1e6, kRtcm2ClockWindowUs));
    if (g >= kRtcm2ClockKeepUs)
        g -= g > kRtcm2ClockHalfWindowLimitUs ? kRtcm2ClockWindowUsInt : kRtcm2ClockHalfWindowUs;
    *t -= g * 1e-6;
    *e = -g * kMetresPerMicrosecond;
    assembling->clockRange = *e;
}

// Must run before the published clockRange is overwritten, since that is the reference. A jump
// counts as one step whatever its size, downwards when the clock range fell.
void countMsJumps(BaseMeasSet* published, double e) {
    if (std::fabs(published->clockRange - e) > kMsJumpThresholdM)
        published->msJumps += e < published->clockRange ? -1 : 1;
}

}  // namespace

// Starts afresh without publishing: satellites collected so far are discarded.
void openNewEpoch(BaseStation* base) {
    if (base != nullptr) closeEpoch(base);
}

// Decides whether a message continues the assembling epoch. A time more than 1 ms away ends an
// epoch that is still open: it is offered for publication, its message flags are judged and it is
// closed. An epoch already closed by rtkMessageStored is not offered again.
void rtkEpochTime(std::uint64_t roverTime, double epochTime, DiffCorrContext* context, BaseStation* base) {
    if (context == nullptr || base == nullptr) return;
    RtkAssembly& a = base->assembly;
    const bool rtcm21 = isRtcm21(context, base);
    const bool timeKnown = a.time != UNKNOWN_VALUE;
    if (!timeKnown) {
        a.time = epochTime;
    } else if (std::fabs(epochTime - a.time) > kSameEpochS) {
        if (a.closed == 0) {
            sufficientRTKMeasurements(roverTime, context, base);
            if (!rtcm21) {
                // messageCount counts messages saying that nothing follows, so a well-formed epoch
                // has exactly one and it came last. No such message, several, or one followed by
                // more messages raises the counter.
                if (a.messageCount == 1 && a.lastMultipleMessage == 0) {
                    if (a.mbitAnomaly > 0) --a.mbitAnomaly;
                } else if (a.mbitAnomaly < kMbitAnomalyMax) {
                    a.mbitAnomaly += 2;
                }
            }
            closeEpoch(base);
        }
    } else if (a.lastMultipleMessage == 0 && !rtcm21 && a.mbitAnomaly < kMbitAnomalyMax) {
        a.mbitAnomaly += 2;
    }
    if (timeKnown && base->corrType != kCorrTypeCmr && !rtcm21 && a.mbitAnomaly != 0)
        ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrMBitAnomaly, "T=%.f %u MBit anomaly",
                       epochTime, static_cast<unsigned>(base->stationId));
    // Set after publication, because storeRTK takes a.time as the time of the set being published.
    a.time = epochTime;
}

void rtkMessageStored(std::uint64_t roverTime, DiffCorrContext* context, BaseStation* base) {
    if (context == nullptr || base == nullptr) return;
    RtkAssembly& a = base->assembly;
    if (a.multipleMessage == 0) ++a.messageCount;
    // Publishing here saves waiting for the next epoch, but trusts the multiple-message indicator,
    // hence the demand for a zero anomaly counter. CMR sets, and those of a station with
    // anomalies, wait for the next epoch time. The epoch closes even if the set was judged
    // insufficient.
    if (base->corrType != kCorrTypeCmr && a.mbitAnomaly == 0 && a.messageCount == 1 &&
        a.multipleMessage == 0) {
        sufficientRTKMeasurements(roverTime, context, base);
        closeEpoch(base);
    }
    // Recorded after the close, so that a further message at the same time is noticed in
    // rtkEpochTime.
    a.lastMultipleMessage = a.multipleMessage;
}

// Returns whether the set was published. It alters the set in place, so it should run once per
// set; both callers in this code close the epoch straight afterwards.
bool sufficientRTKMeasurements(std::uint64_t roverTime, DiffCorrContext* context, BaseStation* base) {
    if (context == nullptr || base == nullptr) return false;
    BaseMeasSet& set = base->assembly.set;
    BaseMeasSet& published = base->epoch;
    const int count = clampedCount(set);
    // Has to come before the continuity check and the counting, which skip slots lacking either
    // range or phase.
    for (int i = 0; i < count; ++i) mergeCodeAndPhase(&set.sats[i]);
    for (int i = 0; i < count; ++i) {
        // The reference is the last published epoch, not the last assembled one, so a rejected set
        // leaves no trace in the slip counts.
        BaseSatMeas* old = getBaseSatMeas(&published, set.sats[i].svid, 0, 0);
        if (old != nullptr) checkContinuity(context, base, &set.sats[i], old);
    }
    applyGlonassBiases(context, base);
    countSatellites(&set);

    const double age = static_cast<double>(roverTime) / 1000.0 - published.time;
    const std::int32_t total = set.gpsCount + set.gloCount + set.galCount + set.bdsCount;
    // Up to 5 s after the published epoch, a set needs more than 3 satellites and every
    // constellation already published; beyond that, more than 3 GPS satellites suffice.
    bool publish = age > kFreshEpochAgeS ? set.gpsCount > kMinSatellites
                                         : total > kMinSatellites && sameConstellations(set, published);
    // Last resort, regardless of the satellite counts: nothing is published yet, or the published
    // epoch has reached the maximum age.
    if (!publish) publish = published.satCount == 0 || age >= context->settings.maxRtkAge;
    if (publish) storeRTK(roverTime, context, base);
    return publish;
}

void storeRTK(std::uint64_t roverTime, DiffCorrContext* context, BaseStation* base) {
    if (context == nullptr || base == nullptr) return;
    RtkAssembly& a = base->assembly;
    BaseMeasSet& published = base->epoch;
    const int count = clampedCount(a.set);
    for (int i = 0; i < count; ++i) {
        published.sats[i] = a.set.sats[i];
        relinkPrevious(a.set.sats[i], &published.sats[i]);
    }
    double t = a.time;
    double e = a.set.clockRange;
    switch (base->corrType) {
        case kCorrTypeRtcm2:
            rtcm2Clock(&t, &e, &a.set);
            countMsJumps(&published, e);
            break;
        case kCorrTypeRtcm3:
            break;
        case kCorrTypeCmr:
            countMsJumps(&published, e);
            // CMR delivers the clock range with the measurements, so the time is corrected by it:
            // 299,792 m shift the epoch by 1 ms.
            t = a.time + e / kSpeedOfLightMps;
            break;
        default:
            KEL_TRACE_ERROR(s_dbg, "DiffCorrType not supported %d", base->corrType);
            break;
    }
    published.time = t;
    published.clockRange = e;
    published.gpsCount = a.set.gpsCount;
    published.gloCount = a.set.gloCount;
    published.galCount = a.set.galCount;
    published.bdsCount = a.set.bdsCount;
    published.satCount = count;
    published.valid = 1;
    published.complete = 1;

    const BaseStation* current = context->rtkBase;
    // A station without a valid position or with 3 satellites or fewer still has its epoch
    // published, but cannot take over as RTK base.
    if (current == base || base->positionValid == 0 || published.satCount <= kMinSatellites) return;
    if (current != nullptr) {
        // Subtracting as doubles keeps a lastUpdate later than the unsigned rover time from
        // wrapping to a huge age; it gives a negative value and the current base stays.
        const double since =
            (static_cast<double>(roverTime) - static_cast<double>(current->lastUpdate)) / 1000.0;
        if (since <= kRtkBaseKeepAgeS && since <= context->settings.maxRtkAge) return;
    }
    context->rtkBase = base;
}
