// RTK epoch assembly: a reference station's observations of one epoch,
// spread over several messages, are collected in the station's assembly
// set; when the epoch ends they are merged (code and phase on L1 and L2),
// checked for cycle slips against the published epoch, corrected for the
// GLONASS code-phase biases, counted and, when they qualify, published as
// the station's epoch. The station serving RTK (rtkBase) is chosen here.
#pragma once

#include <cstdint>

#include "engine/corrections/diffcorr_init.h"

// Called by every observation store after the station lookup with the
// message's epoch time (s): hands a finished epoch over and keeps the
// multiple-message anomaly counter.
void rtkEpochTime(std::uint64_t roverTime, double epochTime, DiffCorrContext* context, BaseStation* base);
// Called after a message's observations are stored, with
// assembly.multipleMessage set from the message: counts the message and
// publishes a single-message epoch at once.
void rtkMessageStored(std::uint64_t roverTime, DiffCorrContext* context, BaseStation* base);
// Starts a new epoch: the hand-over word moves to the published set, the
// assembling set is emptied, no epoch open.
void openNewEpoch(BaseStation* base);
// Checks the assembled epoch and publishes it when it qualifies; true when
// published.
bool sufficientRTKMeasurements(std::uint64_t roverTime, DiffCorrContext* context, BaseStation* base);
// Publishes the assembled epoch (time and station clock by correction type)
// and chooses rtkBase.
void storeRTK(std::uint64_t roverTime, DiffCorrContext* context, BaseStation* base);
