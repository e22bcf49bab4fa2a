// Reference-station store, read side: the queries through which the position
// filters find stations, their positions and their code, FKP, ionospheric,
// network and variant corrections. They read the store and keep three
// caches in the station records: the geodetic coordinates of a position,
// the distance to the rover and the network decision of a station.
//
// Times are seconds on the rover-time scale (rover ms / 1000); maximum ages
// are single-precision seconds. An output pointer may be null where it is
// marked so; the others must be given.
#pragma once

#include <cstdint>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/signals.h"

inline constexpr std::uint16_t kNoIssueOfData = 0xFFFF;
// Added to the maximum age for the clock times of variant entries (s);
// orbit times may be twice as old.
inline constexpr float kRtcmvAgeMargin = 15.0f;

// Resolves a value known modulo k light-milliseconds against a reference
// (both m): the value reduced modulo the ambiguity, then moved by one
// ambiguity when it lies more than half of one from the reference. k 0
// leaves the value alone.
void resolveMsAmbiguity(std::uint8_t k, double reference, double* value);

// The corrections of an RTCM 2 entry and their variance UDRE^2 x 1.1 + 0.1
// (m^2).
void getDGPSCorrection(const Rtcm2CodeCorrection* entry, float* pseudorangeCorrection,
                       float* rangeRateCorrection, float* variance);

// The station's L1 phase centre, or with secondPoint the position the
// filters stored for the current epoch, with its geodetic coordinates
// (computed once, then cached in the record). False with both outputs
// unknown when the station has no position or the point is unknown.
bool getBasePosition(bool secondPoint, BaseStation* base, Xyz* position, Llh* geodetic);

// |t - referenceTime| rounded to single precision into *age; true when it
// is below maxAge.
bool isWithinAge(double t, double referenceTime, float maxAge, float* age);

// The DGPS entry of a satellite (GPS, GLONASS, Galileo, BeiDou) when it is
// within maxAge of t, with its issue of data; or, when the station's network
// decision holds and the filters derived corrections from the published
// epoch, the entry when that epoch holds a pseudorange of the signal type
// within maxAge (issue of data kNoIssueOfData). The decision is made again
// (cached in the record with t) when t moved by more than 0.0001 s; variant
// stations keep theirs. Outputs: null, kNoIssueOfData, -2e10 when not found.
bool findSatCorrection(BaseStation* base, SVID svid, SignalType signal, double t, float maxAge,
                       std::uint16_t* iod, const Rtcm2CodeCorrection** entry, float* age);

// The FKP entry of a GPS PRN (1-32) of the general station whose id is
// stationId, when within maxAge of t.
bool findBaseSatRecord(const DiffCorrContext* context, std::int32_t stationId, int prn, double t,
                       float maxAge, const FkpCorrection** entry, float* age);

// The station's auxiliary-station table when at least 3 of its records have
// an epoch time within maxAge of t. table may be null.
bool baseHasRecentData(const BaseStation* base, double t, float maxAge, const NetworkAuxStation** table);

// The ionospheric gradients (m per degree) of a satellite over the recent
// auxiliary stations: the least-squares plane z = gx x + gy y through the
// origin of the points (longitude difference, latitude difference,
// ionospheric difference) of the entries with ambiguity status 1. False,
// both gradients 0, with fewer than 3 points or a singular system.
bool fitNetworkGradient(const NetworkAuxStation* table, double t, float maxAge, SVID svid,
                        double* longitudeGradient, double* latitudeGradient);

// The candidate test of the variant entries, with m = maxAge + 15 s: the
// first entry's orbit time within 2m and clock time within m of t; clock
// states 1, 3 and 4 accept it; state 2 accepts it when its clock and orbit
// issues of data agree (copying it over the second entry, when given), else
// the second entry when the issues of data of the first stepped by one
// (+2, 95 -> 1) and the second holds the older one for both, and its times
// pass. *accepted is the entry taken, or null.
bool checkRTCMVEntry(RTCMVEntry* first, RTCMVEntry* second, double t, float maxAge,
                     const RTCMVEntry** accepted);

// The variant correction of a GPS PRN (1-32, from gpsSet) or GLONASS slot
// (SVID 38-67, blocks A and B of glonassSet) that passes checkRTCMVEntry,
// with its orbit issue of data and the age of its clock. Outputs: null,
// kNoIssueOfData, -2e10 when not found.
bool findRTCMVSatCorrection(RTCMVCorrectionSet* glonassSet, RTCMVCorrectionSet* gpsSet, SVID svid, double t,
                            float maxAge, std::uint16_t* iod, const RTCMVEntry** entry, float* age);

// The RTCM 2 type 15 entry of a GPS PRN (1-32) or GLONASS slot (SVID 38-67)
// when within maxAge of t; false for a general station whose network
// decision holds.
bool findBaseIonoCorrection(const BaseStation* base, SVID svid, double t, float maxAge,
                            const Rtcm2IonoCorrection** entry, float* age);

// The station of *stationId in the variant or the general table; with
// useRtk the id becomes that of the RTK station first. *stationId becomes -1
// when there is no such station; *base is null then.
bool findBaseStation(DiffCorrContext* context, bool rtcmv, bool useRtk, std::int32_t* stationId,
                     BaseStation** base);

// The stations of a table nearest the rover first (unknown distances last)
// that are closer than maxDistance (an unknown distance passes) and whose
// time (the published epoch with useEpochTime, else the latest code
// correction, for general stations the epoch when there is none) lies after
// t - maxAge, into out[0..count-1] (the rest null). Stores each station's
// distance to the rover; rover may be null (no distance computed). The
// sorting list is one process-wide array (the engine's single thread).
bool selectBaseStations(const Xyz* rover, bool rtcmv, bool useEpochTime, DiffCorrContext* context,
                        double maxDistance, double t, float maxAge, BaseStation** out, int count);
