// Accessors of an RTK2 filter state (common/rtk_state.h): the state indices
// of the registry's keys by kind (a state index is its index within its kind
// plus the kind's start; -1 stays -1), the keys of an index, the pair
// iteration, the slot getters and setters, and the look-ups of recent
// satellites and saved wide-lanes.
#pragma once

#include <cstdint>

#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/generic_state.h"

// Index accessors; -1 when the registry has no such state.
int rtkStateGetAmbIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal);
void rtkStateGetAmbRange(const RtkState& s, std::uint8_t constellation, std::uint8_t signal, int* first,
                         int* end);
int rtkStateGetAmbBlockIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t signal);
int rtkStateGetCodeIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                         std::uint8_t signal);
void rtkStateGetCodeRange(const RtkState& s, std::uint8_t constellation, std::uint8_t signal, int* first,
                          int* end);
int rtkStateGetCodeBlockIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t signal);
int rtkStateGetIonoIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid);
void rtkStateGetIonoRange(const RtkState& s, std::uint8_t constellation, int* first, int* end);
int rtkStateGetIonoBlockIndex(const RtkState& s, std::uint8_t constellation);
int rtkStateGetSatSlot(const RtkState& s, std::uint8_t constellation);
int rtkStateGetAmbVecIndex1(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal);
int rtkStateGetAmbVecIndex2(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal);
int rtkStateGetOtherSlotAmbVecIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                    std::uint8_t signal);
int rtkStateGetPairIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                         std::uint8_t signal1, std::uint8_t signal2);
// Keys; false when the index has none.
bool rtkStateGetKeyOfIndex(const RtkState& s, int index, std::uint8_t* constellation, std::uint8_t* svid,
                           std::uint8_t* signal);
bool rtkStateGetKeyOfAmbVecIndex(const RtkState& s, int index, std::uint8_t* constellation,
                                 std::uint8_t* svid, std::uint8_t* signal);
bool rtkStateGetPairKey(const RtkState& s, int index, Kel::Nav::GenericStatePairKey* key);
int rtkStateNextPair(const RtkState& s, Kel::Nav::GenericStateIterator* it,
                     Kel::Nav::GenericStatePairKey* key);
void rtkStateIteratorInit(Kel::Nav::GenericStateFilter filter, const std::uint8_t* key,
                          Kel::Nav::GenericStateIterator* it);
RtkStateSlot* rtkStateFindSlot(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                               std::uint8_t signal);
std::uint8_t rtkStateConstellationOfSvid(int svid);
std::uint8_t rtkStateFirstSignalOfConstellation(int constellation);
bool rtkStateIsRecentSat(const RtkState& s, std::uint8_t svid);
int rtkStateFindSavedWideLane(const RtkState& s, std::uint8_t svid);

// Slot getters (a default when there is no slot) and setters (the key must
// be assigned; an unassigned key changes nothing).
std::uint8_t rtkStateGetAmbReset(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                 std::uint8_t signal);
std::uint8_t rtkStateGetContCounter0(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                     std::uint8_t signal);
std::uint8_t rtkStateGetContCounter1(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                     std::uint8_t signal);
double rtkStateGetSdOffset(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                           std::uint8_t signal);
bool rtkStateIsNew(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal);
bool rtkStateIsMarkedForRemoval(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                std::uint8_t signal);
bool rtkStateIsOccluded(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal);
void rtkStateSetContCounter0(RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                             std::uint8_t value);
void rtkStateSetContCounter1(RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                             std::uint8_t value);
void rtkStateSetSdOffset(RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                         double value);
void rtkStateMarkSlotForRemoval(RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                std::uint8_t signal);

// For the registry group g of constellation: values[g] = value, bases[g] =
// the first ambiguity-layout index of the constellation, rows[g] =
// maxSatsPerGroup * g + nrAmb2. Nothing for a constellation without a group.
void rtk2ToolsSetSatStateIndices(const RtkState& state, std::uint8_t constellation, std::int32_t value,
                                 std::int32_t values[], std::int32_t bases[], std::int32_t rows[]);
