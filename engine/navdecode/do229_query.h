// DO-229 queries: what a position filter needs of the SBAS store for one GPS
// satellite at one time (fast and long-term corrections with their variance
// and degradation terms, RTCA DO-229 appendix A.4.5), the availability of
// the delta-UDRE data (MT 27, MT 28) and the choice of the SBAS provider.
//
// Calling order: DO229_getFastCorr and DO229_getLongTermCorr attach the
// provider's MT 10 record (and MT 7 block) to the slot and the satellite
// record when they are fresh; DO229_evaluateFastCorr and
// DO229_evaluateLongTermCorr read those references and must follow them for
// the same provider and time. Times are GPS seconds (week x 604,800 + s of
// week) on the scale of the store's reception times.
#pragma once

#include <cstdint>

#include "engine/navdecode/sbas_nav_records.h"
#include "engine/runtime/geometry.h"

// The caller's per-satellite correction record; the queries write these fields.
struct DO229SatCorrection {
    std::uint8_t valid;            // 1 when the data may be used
    std::uint8_t rssUdre;          // MT 10 RSSUDRE flag
    std::uint8_t degradationData;  // 1 when MT 10 (and for the fast correction MT 7) data are present
    std::uint8_t dUdreData;        // 1 when fresh MT 27 or MT 28 data are present
    double sigma2Udre;             // m^2
    double dUdre;                  // delta-UDRE factor
    double epsFc;                  // m, fast-correction degradation
    double epsRrc;                 // m, range-rate-correction degradation
    double epsLtc;                 // m, long-term-correction degradation
    double epsEr;                  // m, en-route degradation
};

// The 0-based position of a satellite in the provider's current PRN mask;
// 255 when the provider has no current mask or the satellite is not in it.
// GPS 1-32 and SBAS 120-158 only: any other PRN is an engine assertion.
void DO229GetPRNMaskIdx(const DO229Provider* provider, std::uint8_t prn, std::uint8_t* index);
// The provider's selection counter := 0 (PRN 120-158 with a provider slot).
void DO229_resetProviderCounter(DO229Store* store, std::uint8_t prn);
// The fast-correction time-out Ifc of a slot: from MT 7, else 180 s for
// precision approach and 360 s en route.
void DO229_getFastCorrTimeout(bool precisionApproach, const DO229FastCorrSlot* slot, std::uint16_t* timeout);
// Whether the newest fast correction of GPS satellite svid from the provider
// is usable at t; *slot the satellite's slot (null when none), *age the
// correction's age (-2e10 when not set).
bool DO229_getFastCorr(DO229Store* store, std::uint8_t providerPrn, std::uint8_t svid, double t,
                       bool precisionApproach, DO229FastCorrSlot** slot, float* age);
// Whether the long-term correction of GPS satellite svid is usable at t.
bool DO229_getLongTermCorr(DO229Store* store, std::uint8_t providerPrn, std::uint8_t svid, double t,
                           bool precisionApproach, std::uint16_t* iode, DO229SatRecord** record, float* age);
// Fast correction at t: PRC (m), range-rate correction (m/s), sigma^2 UDRE
// (m^2), and valid, degradationData, sigma2Udre, epsFc, epsRrc, epsEr.
void DO229_evaluateFastCorr(const DO229FastCorrSlot* slot, double t, bool precisionApproach,
                            DO229SatCorrection* correction, float* prc, float* rrc, float* sigma2Udre);
// Long-term correction at t: position (m) and velocity (m/s) corrections,
// clock (m) and clock-rate (m/s) corrections, epsilon_ltc (m).
void DO229_evaluateLongTermCorr(const DO229SatRecord* record, bool geo, DO229SatCorrection* correction,
                                bool precisionApproach, double t, double position[3], double velocity[3],
                                float* clock, float* clockRate, float* epsLtc);
// Availability of the delta-UDRE data; returns valid.
bool DO229_evaluatedUDREAvl(DO229Store* store, std::uint8_t providerPrn, std::uint8_t svid, double t,
                            bool precisionApproach, DO229SatCorrection* correction);
// Chooses the provider to follow (service provider ID wanted, 15 = any) and
// returns the PRN now selected in the store (0 = none); *prn receives the
// best provider also when the position is unknown (height -5,000 m or less).
std::uint8_t DO229_selectProvider(DO229Store* store, std::uint8_t serviceProviderId, bool precisionApproach,
                                  std::uint32_t t, const Llh& position, std::uint8_t* prn);
