// Reference-station measurement slots and the transformation-record lookup.
#include "engine/corrections/aiding_records.h"

#include <cstring>

#include "engine/runtime/gnss_defs.h"

namespace {

// Target CRS selection that names the target system (only messages for that
// name are taken).
constexpr std::int32_t kTargetCrsByName = 2;

}  // namespace

// There are three outcomes: a name other than the target's gives null with *handled 1, a matching
// system gives the record with 1, and anything else, including a null context, gives null with 0.
RefSysTransformation* getRefSysTransformation(DiffCorrContext* context, std::uint16_t systemId,
                                              const char* name, std::uint8_t* handled) {
    std::uint8_t found = 0;
    RefSysTransformation* record = nullptr;
    if (context != nullptr) {
        // A null name skips this test, and the system id alone decides.
        if (context->settings.targetCrsSelection == kTargetCrsByName && name != nullptr &&
            std::strcmp(name, context->settings.targetCrsName) != 0) {
            found = 1;  // a message of another target
        } else if (context->transformation.systemId == systemId) {
            found = 1;
            record = &context->transformation;
        }
    }
    if (handled != nullptr) *handled = found;
    return record;
}

// The flags end at 0, so the slot still counts as free until the caller sets a flag bit.
BaseSignalMeas* initBaseSignalMeas(BaseSignalMeas* slot) {
    slot->previous = nullptr;
    slot->lossOfContinuity = -1;
    slot->lockTime = -1;
    slot->slipCount = -1;
    slot->pseudorange = UNKNOWN_VALUE;
    slot->phase = UNKNOWN_VALUE;
    slot->phaseRange = UNKNOWN_VALUE;
    slot->cn0 = UNKNOWN_VALUE_F;
    slot->signalType = SIGNAL_TYPE_NONE;
    slot->flags = 0;
    slot->rangeSigma = UNKNOWN_VALUE_F;
    slot->phaseSigma = UNKNOWN_VALUE_F;
    slot->cycleAdjust = 0;
    slot->iod = 0xFFFF;
    return slot;
}

BaseSignalMeas* getBaseSignalMeas(BaseSatMeas* sat, SignalType signalType, std::uint8_t create) {
    if (sat == nullptr) return nullptr;
    BaseSignalMeas* free = nullptr;
    for (BaseSignalMeas& s : sat->signals) {
        // Flags are tested along with the type because a freed slot can still hold its old signal
        // type. The first free slot is remembered in the same pass.
        if (s.flags != 0 && s.signalType == signalType) return &s;
        if (s.flags == 0 && free == nullptr) free = &s;
    }
    if (create == 0 || free == nullptr) return nullptr;
    initBaseSignalMeas(free)->signalType = signalType;
    return free;
}

BaseSatMeas* getBaseSatMeas(BaseMeasSet* set, SVID svid, std::uint8_t freqNr, std::uint8_t create) {
    if (set == nullptr) return nullptr;
    // A count beyond the array (a corrupted set) is never trusted.
    const int count = set->satCount < 0 ? 0 : set->satCount > kBaseMaxSats ? kBaseMaxSats : set->satCount;
    for (int i = 0; i < count; ++i)
        if (set->sats[i].svid == svid) return &set->sats[i];
    // With 50 satellites held, a new one is refused and the set stays unchanged.
    if (create == 0 || count >= kBaseMaxSats) return nullptr;
    BaseSatMeas* sat = &set->sats[count];
    sat->svid = svid;
    sat->freqNr = freqNr;
    // The entry may hold signals of an earlier epoch, and zero flags free its slots without
    // clearing the rest.
    for (BaseSignalMeas& s : sat->signals) s.flags = 0;
    // Written from the limited count, so a set with count -3 gets its first satellite at index 0
    // and ends with count 1.
    set->satCount = count + 1;
    return sat;
}
