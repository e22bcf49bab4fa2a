// Reference satellites of an RTK2 filter: one per carrier band, shared by the
// two bands of a constellation (0/1, 2/3, 4/5, 6/7). Chooses references for
// bands without one, checks the current ones every epoch, replaces occluded
// ones, and applies a change to the filter: the UD-factorised estimate is
// re-referenced block by block (x'_s = x_s - x_new, x'_old = -x_new, the new
// reference's state unknown), the fixed flags move from the new reference to
// the old one, the saved wide-lanes (N2 - N1) are re-referenced, and refSat
// takes the proposal.
//
// Band fix states: checkReferenceSatellites moves a band from 0 to 1 when a
// better reference exists while the band holds wide-lane-only fixes (their
// wide-lanes are saved) and leaves bands in state 3 alone;
// applyReferenceSatellites re-references the saved wide-lanes of a band in
// state 4, or moves it to 0 when the new reference has none.
//
// The candidate list lives in arena 0 for the duration of one call.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"

struct RefSatProposal {
    std::uint8_t svid;    // 0xFF none
    std::uint8_t signal;  // signal type in this band, 0xFF none
    double elevation;     // rad; -2e10 when copied from refSat
    std::uint8_t hasFixedAmb;
};

struct RefSatCandidate {
    std::uint8_t svid;
    std::uint8_t freqCode;  // GLONASS frequency number + 8
    std::uint8_t signal1;   // signal in the first band
    std::uint8_t signal2;   // signal in the partner band
    std::uint8_t fixed1;
    std::uint8_t fixed2;
    double elevation;  // rad, of the first band's measurement
};

// Room of the candidate list: the largest satellite-slot count of a group.
inline constexpr int kRefSatCandidates = 12;
// Elevation (rad) a GLONASS reference on MAIN DD needs: 30 degrees.
inline constexpr double kRefSatGlonassMinElevation = 0.5235987755982988;
// Score bonus of the current reference satellite (rad).
inline constexpr double kRefSatCurrentBonus = 0.04;

// filterIdx: 3 (MAIN DD) or 6 (AUX1 DD); the measurement list is that of
// pf.filterData[filterIdx]. Each fills proposal (8 bands) from refSat first.
// True when ambiguity resets were requested.
bool checkReferenceSatellites(RtkState& s, const PosFilterState& pf, int filterIdx,
                              RefSatProposal proposal[]);
// True when a band without a reference got one.
bool chooseMissingReferenceSatellites(RtkState& s, const PosFilterState& pf, int filterIdx,
                                      RefSatProposal proposal[]);
// True when an occluded reference was replaced.
bool replaceOccludedReferenceSatellites(RtkState& s, const PosFilterState& pf, int filterIdx,
                                        RefSatProposal proposal[]);
// Chooses the reference of band and its partner band into proposal; false,
// proposal unchanged, when no candidate is acceptable.
bool chooseReferencePair(const RtkState& s, const PosFilterState& pf, int filterIdx, int band, int partner,
                         bool requireStates, bool requireFixed1, bool requireFixed2,
                         RefSatProposal proposal[]);
// Applies the proposal; true when the filter was re-referenced.
bool applyReferenceSatellites(RtkState& s, const RefSatProposal proposal[]);
void copyReferenceSatellites(const RtkState& s, RefSatProposal proposal[], int count);
// The key has an ambiguity state and it is reduced (fixed) in skipAll.
bool isAmbiguityReduced(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal);
// qsort order: ascending |freqCode - 8|, then descending elevation.
int compareRefSatCandidates(const void* a, const void* b);
