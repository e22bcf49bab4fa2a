// Lookups in the reference-station measurement sets (the records are in
// base_station.h): the satellite entry and signal slot of one epoch of a
// station's observations, which the correction stores fill, and the lookup
// of the coordinate-transformation record of the correction context.
#pragma once

#include <cstdint>

#include "engine/corrections/diffcorr_init.h"
#include "engine/runtime/signals.h"

// The context's transformation record when systemId is its system, else
// null; *handled tells whether the system (or, with target CRS selection 2,
// a name other than the target's) was recognised.
RefSysTransformation* getRefSysTransformation(DiffCorrContext* context, std::uint16_t systemId,
                                              const char* name, std::uint8_t* handled);
// The slot of a signal of a satellite, a free slot initialised for it when
// create is set and none holds it, or null.
BaseSignalMeas* getBaseSignalMeas(BaseSatMeas* sat, SignalType signalType, std::uint8_t create);
// The entry of a satellite, a new one (slots free) when create is set and
// fewer than 50 are held, or null.
BaseSatMeas* getBaseSatMeas(BaseMeasSet* set, SVID svid, std::uint8_t freqNr, std::uint8_t create);
// Sets a slot to its initial values (signal type none) and returns it.
BaseSignalMeas* initBaseSignalMeas(BaseSignalMeas* slot);
