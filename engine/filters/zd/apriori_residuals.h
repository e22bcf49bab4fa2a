// A-priori residuals (measured minus computed) of a measurement node: the
// single-signal code and Doppler residuals of the standalone, SBAS and DGPS
// rovers, and the ionosphere-free code and carrier residuals of the PPP
// rover. Metres and m/s; carrier phases in cycles, Doppler in Hz.
//
// A residual record's valid flag is the node's code-, phase- or
// Doppler-used flag; a residual whose flag is clear keeps its old value.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"

// code - R and -lambda Doppler - R-dot (lambda: wavelength of the signal, m).
void computeAprioriResiduals(double lambda, double range, double rangeRate, double code, double doppler,
                             const FilterMeas* node, MeasResidual* codeRes, MeasResidual* dopplerRes);

// Ionosphere-free code (code1 alone with singleFrequency) minus R minus
// codeTerm, ionosphere-free carrier (lambda phi + phaseTerm per frequency)
// minus R minus the ambiguity term of the node's signal, and -lambda1
// Doppler1 - R-dot, into the node's residual records. Signal 1 is the
// satellite's first signal entry; signal 2 the entry of the second
// frequency: for GPS the slot of signal type sigIdx + 2, GLONASS entry 3,
// others entry 2. Without a second-frequency entry 0..6 holding a carrier
// other than the first, no code or carrier residual is formed (their valid
// flags are cleared).
void computeAprioriResidualsIonoFree(double range, double rangeRate, const SatFilterData* sat,
                                     FilterMeas* node, double codeTerm, double phaseTerm1, double phaseTerm2,
                                     bool singleFrequency, int sigIdx);
