// Everything the correction queries answer for a correction context at one
// time, as one row of numbers: the selections of both tables, and for each
// station found by its id its positions, network data, code, ionospheric
// and FKP entries of every SVID and PRN; then the variant corrections of
// every SVID from the sets in use. Two rows compare equal when no query
// answers differently. The queries' own caches make a second row at the
// same time equal to the first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/corrections/diffcorr_query.h"

namespace querytest {

inline void addPosition(std::vector<double>& row, const Xyz& p) { row.insert(row.end(), {p.x, p.y, p.z}); }

inline void addStation(std::vector<double>& row, DiffCorrContext* dc, BaseStation* b, double t,
                       float maxAge) {
    for (bool second : {false, true}) {
        Xyz p;
        Llh g;
        row.push_back(getBasePosition(second, b, &p, &g));
        addPosition(row, p);
        addPosition(row, g);
    }
    const NetworkAuxStation* table = nullptr;
    row.push_back(baseHasRecentData(b, t, maxAge, &table));
    for (int svid = 0; svid < 256; ++svid) {
        const auto s = static_cast<SVID>(svid);
        double gx = 0, gy = 0;
        row.push_back(fitNetworkGradient(b->networkAux, t, maxAge, s, &gx, &gy));
        row.insert(row.end(), {gx, gy});
        for (SignalType signal : {SIGNAL_GPS_L1CA, SIGNAL_GLONASS_L1CA, SIGNAL_GALILEO_E1BC}) {
            std::uint16_t iod = 0;
            const Rtcm2CodeCorrection* e = nullptr;
            float age = 0;
            row.push_back(findSatCorrection(b, s, signal, t, maxAge, &iod, &e, &age));
            row.insert(row.end(), {static_cast<double>(iod), static_cast<double>(age)});
            if (e != nullptr) {
                float prc = 0, rrc = 0, variance = 0;
                getDGPSCorrection(e, &prc, &rrc, &variance);
                row.insert(row.end(), {static_cast<double>(e - b->codeCorrections), prc, rrc, variance});
            }
        }
        const Rtcm2IonoCorrection* iono = nullptr;
        float age = 0;
        row.push_back(findBaseIonoCorrection(b, s, t, maxAge, &iono, &age));
        row.push_back(age);
        if (iono != nullptr) row.insert(row.end(), {iono->delay, iono->rate, iono->time});
    }
    for (int prn = 0; prn <= 33; ++prn) {
        const FkpCorrection* f = nullptr;
        float age = 0;
        row.push_back(findBaseSatRecord(dc, b->stationId, prn, t, maxAge, &f, &age));
        row.push_back(age);
        if (f != nullptr)
            row.insert(row.end(), {f->time, static_cast<double>(f->iod), f->n0, f->ni, f->e0, f->ei});
    }
}

inline void addRtcmv(std::vector<double>& row, RTCMVCorrectionSet* glonass, RTCMVCorrectionSet* gps, double t,
                     float maxAge) {
    for (int svid = 0; svid < 256; ++svid) {
        std::uint16_t iod = 0;
        const RTCMVEntry* e = nullptr;
        float age = 0;
        row.push_back(
            findRTCMVSatCorrection(glonass, gps, static_cast<SVID>(svid), t, maxAge, &iod, &e, &age));
        row.insert(row.end(), {static_cast<double>(iod), static_cast<double>(age)});
        if (e != nullptr)
            row.insert(row.end(), {e->dX, e->dY, e->dZ, e->dVx, e->dVy, e->dVz, e->clockCorrection});
    }
}

inline std::vector<double> answers(DiffCorrContext* dc, const Xyz& rover, double t, float maxAge) {
    std::vector<double> row;
    for (bool rtcmv : {false, true}) {
        for (bool useEpochTime : {false, true}) {
            BaseStation* out[kDiffCorrNetworkBases] = {};
            row.push_back(selectBaseStations(&rover, rtcmv, useEpochTime, dc, 1e9, t, maxAge, out,
                                             kDiffCorrNetworkBases));
            for (BaseStation* b : out) row.push_back(b != nullptr ? b->stationId : -2);
        }
        BaseStation* table = rtcmv ? dc->rtcmvBases : dc->bases;
        const int size = rtcmv ? kDiffCorrNetworkBases : kDiffCorrGeneralBases;
        for (int i = 0; i < size; ++i) {
            std::int32_t id = table[i].stationId;
            BaseStation* b = nullptr;
            row.push_back(findBaseStation(dc, rtcmv, false, &id, &b));
            row.push_back(id);
            if (b != nullptr) addStation(row, dc, b, t, maxAge);
        }
    }
    std::int32_t id = 0;
    BaseStation* rtk = nullptr;
    row.push_back(findBaseStation(dc, false, true, &id, &rtk));
    row.push_back(id);
    addRtcmv(row, *dc->gloPair, *dc->gpsPair, t, maxAge);
    for (RTCMVCorrectionSet* s : dc->pairInUse) addRtcmv(row, s, s, t, maxAge);
    return row;
}

}  // namespace querytest
