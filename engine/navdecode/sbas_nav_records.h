// The SBAS store (DO229Store): what each SBAS provider has broadcast (RTCA
// DO-229 appendix A messages) and the GEO ephemeris lists and almanacs. The
// payload records of the SBAS messages are in engine/qbn/sbas_nav_payloads.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/navdecode/gps_nav_records.h"
#include "engine/qbn/sbas_nav_payloads.h"
#include "engine/runtime/signals.h"

// Indices of DO229Provider::deadlines: en route, then precision approach at
// kDO229DeadlinePrecision + the same index.
enum DO229Deadline : int {
    kDO229DeadlineFastMessage = 0,  // fast-correction message
    kDO229DeadlineFastTimeout = 1,  // fast-correction time-out
    kDO229DeadlineLongTerm = 2,
    kDO229DeadlineIono = 3,
    kDO229DeadlinePrecision = 4,
};

inline constexpr int kDO229SbasSatellites = kSvidSbas.count();
inline constexpr std::uint16_t kDO229ListCapacity = 8000;
// An empty one-byte field of the store: issue of data, mask position,
// provider id or slot.
inline constexpr std::uint8_t kDO229None = 255;

// PRN mask (MT 1) of one buffer.
// Times of the SBAS store are GPS s (week x 604,800 + s of week) of reception.

struct DO229PrnMask {
    std::uint32_t time;
    std::uint8_t senderPrn;
    std::uint8_t IODP;  // 255 empty
    std::uint8_t count;
    std::uint8_t maskNumbers[kDO229MaskSize];     // 1-210, in mask order
    std::uint8_t gpsPositions[kSvidGps.count()];  // mask position by GPS PRN; 255 not in the mask
    std::uint8_t sbasPositions[33];               // mask position by SBAS PRN 120-152; 255 not in the mask
};

struct DO229FastCorrection {
    std::uint32_t time;
    std::uint8_t senderPrn;
    std::uint8_t MT;
    std::uint8_t IODF;
    std::int16_t PRC;  // raw, 0.125 m (Do229Scale::kPrcPerM)
    std::uint8_t UDREI;
};

struct DO229Mt7Block;

struct DO229FastCorrSlot {
    std::uint32_t mt6Time;          // last MT 6 update of the UDREI; 0 none
    std::uint8_t timeoutEnRoute;    // s, from MT 7; 0 none
    std::uint8_t timeoutPrecision;  // s, from MT 7; 0 none
    std::uint8_t ringPosition;
    std::uint8_t maskPosition;
    DO229FastCorrection ring[10];
    const DO229DegradationFactors* mt10;
    const DO229Mt7Block* mt7;
};

struct DO229Mt7Block {
    std::uint32_t time;
    std::uint8_t t_lat;                             // s
    std::uint8_t timeoutEnRoute[kDO229MaskSize];    // s, by mask position
    std::uint8_t timeoutPrecision[kDO229MaskSize];  // s, by mask position
    float rate[kDO229MaskSize];                     // m/s^2, degradation rate a by mask position
};

struct DO229SatRecord {
    std::uint32_t longTermTime;
    DO229LongTermEntry longTerm;
    std::uint32_t covarianceTime;
    DO229CovarianceEntry covariance;
    const DO229DegradationFactors* mt10;
};

struct DO229IGPBand {
    std::uint32_t time;
    std::uint8_t igpList[201];  // IGP numbers in mask order, zero-filled
    std::uint8_t inMask[201];   // by IGP number 1-201
};

struct DO229IGPSet {
    std::uint8_t IODI;  // 255 empty
    std::uint8_t bandCount;
    std::uint8_t bandsReceived;
    std::uint8_t receivedFlags[11];
    DO229IGPBand bands[11];
};

struct DO229IonoCell {
    std::uint32_t time;
    std::uint8_t GIVEI;
    std::int16_t GIVD;  // raw, 0.125 m (Do229Scale::kGivdPerM)
};

// Everything one SBAS provider (one GEO) has broadcast.
struct DO229Provider {
    DO229PrnMask masks[2];
    DO229FastCorrSlot fastCorrections[kDO229MaskSize];
    DO229Mt7Block mt7;
    DO229SatRecord satellites[kDO229MaskSize];
    DO229DegradationFactors mt10;
    std::int8_t referenceLatitude;
    std::int16_t referenceLongitude;
    DO229IGPSet igpSets[2];
    DO229IonoCell localGrid[97];
    DO229IonoCell polarTable[192];
    std::uint32_t mt27Time;
    DO229NetworkTime mt12;
    std::uint8_t prn;
    std::uint8_t serviceProviderId;  // 255 unknown
    std::uint8_t dataId;
    std::uint8_t healthBits[3];
    std::uint8_t currentMask;    // 0 A, 1 B, 255 none
    std::uint8_t currentIgpSet;  // 0, 1, 255 none
    std::uint32_t deadlines[8];  // GPS s, by DO229Deadline
    std::uint8_t selectionCounter;
};

// SBAS ephemeris list entry: the record and its validity (end, then start).
struct SatNavGEOEntry {
    SatNavGEOEph rec;
    std::int32_t validEnd;
    std::int32_t validStart;
};

struct SatNavGEOList {
    std::uint16_t count;
    SatNavGEOEntry entries[kDO229ListCapacity];
};

// The SBAS store: providers, GEO ephemeris lists and GEO almanacs.
struct DO229Store {
    std::uint8_t providerSlots[kDO229SbasSatellites];  // 255 none
    std::uint8_t providerCount;
    DO229Provider providers[3];
    std::uint16_t listCapacity;
    SatNavGEOList lists[kDO229SbasSatellites];
    SatNavGEOAlm almanacs[kDO229SbasSatellites];
    std::uint8_t selectedPrn;
};

struct SatNavStore;

void DO229_initStore(DO229Store* store);
// The same for a store whose memory is all zero: only its start values are
// written.
void DO229_initClearedStore(DO229Store* store);
void DO229_initProvider(DO229Provider* provider);
DO229Provider* DO229_getProvider(DO229Store* store, std::uint8_t prn);
const DO229Provider* DO229_getProvider(const DO229Store* store, std::uint8_t prn);
// Each takes the message payload and returns whether the message was taken.
void DO229_storeGeoNav(SatNavStore* stores, const std::uint8_t* payload);
bool DO229_storeAlmanac(DO229Store* store, const std::uint8_t* payload);
bool DO229_storePRNMask(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeFastCorrections(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeIntegrity(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeDegradation(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeDegradationFactors(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeNetworkTime(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeIGPMask(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeLongTermCorrections(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeIonoDelays(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeServiceMessage(DO229Store* store, const std::uint8_t* payload);
bool DO229_storeCovariance(DO229Store* store, const std::uint8_t* payload);
// Longitude and latitude (whole degrees) of IGP number igp of band 0-8 (DO-229
// IGP band definitions); 0, 0 for other bands and numbers.
void DO229_igpLocation(std::uint8_t band, std::uint8_t igp, std::int16_t* longitude, std::int8_t* latitude);
// Index in DO229Provider::localGrid of the IGP at latitude, longitude (whole
// degrees): cell k = 11 (dlon / 5) + dlat / 5 (truncating) at k + 48, dlat and
// dlon measured from the provider's reference point; -1 when |dlat| or |dlon|
// exceeds 20 (outside the 97 cells).
int DO229_localGridIndex(const DO229Provider* provider, int latitude, int longitude);
