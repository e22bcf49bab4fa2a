// Correction queries on their longest paths: a GLONASS variant correction
// taken from the second block after a step of its issue of data; a code
// correction whose network decision is made again at each call and served
// by a published epoch of 30 satellites x 3 signals (the satellite last);
// an ionospheric entry; the selection among 10 variant stations with
// positions; the network gradient over 31 auxiliary stations of 56
// satellites each, the satellite asked for in the last entry.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/corrections/diffcorr_query.h"
#include "engine/corrections/diffcorr_store.h"

namespace {

constexpr double kT = 1.2096e9;  // s

std::unique_ptr<DiffCorrContext> makeContext() {
    auto context = std::make_unique<DiffCorrContext>();
    initDiffCorrProcess(context.get(), nullptr, nullptr, nullptr);
    return context;
}

void BM_FindRTCMVSatCorrection(benchmark::State& state) {
    auto context = makeContext();
    RTCMVCorrectionSet* set = context->pairInUse[2];
    RTCMVEntry& first = set->glonassA[6];
    first.orbitTime = first.clockTime = kT - 2.0;
    first.clockState = 2;
    first.orbitIod = 95;
    first.clockIod = 1;
    RTCMVEntry& second = set->glonassB[6];
    second.orbitTime = second.clockTime = kT - 10.0;
    second.clockState = 2;
    second.orbitIod = second.clockIod = 95;
    for (auto _ : state) {
        std::uint16_t iod = 0;
        const RTCMVEntry* entry = nullptr;
        float age = 0;
        benchmark::DoNotOptimize(findRTCMVSatCorrection(set, set, 44, kT, 10.0f, &iod, &entry, &age));
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_FindRTCMVSatCorrection);

// A general station with a position, a published epoch of 30 satellites
// (G01-G29, then G30 asked for) with three signals each, an old code
// correction and derived corrections.
BaseStation* networkStation(DiffCorrContext* context) {
    BaseStation* base =
        getBaseStation(context, 1, static_cast<std::uint64_t>(kT * 1000.0), nullptr, nullptr, 2);
    base->positionValid = 1;
    base->derivedCorrections = 1;
    base->epoch.time = kT;
    base->epoch.satCount = 30;
    const SignalType types[3] = {SIGNAL_GPS_L2P, SIGNAL_GPS_L2C, SIGNAL_GPS_L1CA};
    for (int i = 0; i < 30; ++i) {
        BaseSatMeas& sat = base->epoch.sats[i];
        sat.svid = static_cast<SVID>(i + 1);
        for (int k = 0; k < 3; ++k) {
            sat.signals[k].signalType = types[k];
            sat.signals[k].flags = kBaseSignalPseudorange;
            sat.signals[k].pseudorange = 2.0e7 + i;
        }
    }
    base->codeCorrections[30].time = kT - 100.0;
    base->codeCorrections[30].iod = 3;
    return base;
}

void BM_FindSatCorrection(benchmark::State& state) {
    auto context = makeContext();
    BaseStation* base = networkStation(context.get());
    double t = kT;
    for (auto _ : state) {
        t = t == kT ? kT + 0.001 : kT;  // the decision is made again each time
        std::uint16_t iod = 0;
        const Rtcm2CodeCorrection* entry = nullptr;
        float age = 0;
        benchmark::DoNotOptimize(findSatCorrection(base, 30, SIGNAL_GPS_L1CA, t, 10.0f, &iod, &entry, &age));
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_FindSatCorrection);

void BM_FindBaseIonoCorrection(benchmark::State& state) {
    auto context = makeContext();
    BaseStation* base =
        getBaseStation(context.get(), 1, static_cast<std::uint64_t>(kT * 1000.0), nullptr, nullptr, 0);
    base->ionoGlonass[29].time = kT - 1.0;
    base->ionoGlonass[29].delay = 2.0;
    for (auto _ : state) {
        const Rtcm2IonoCorrection* entry = nullptr;
        float age = 0;
        benchmark::DoNotOptimize(findBaseIonoCorrection(base, 67, kT, 10.0f, &entry, &age));
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_FindBaseIonoCorrection);

void BM_SelectBaseStations10(benchmark::State& state) {
    auto context = makeContext();
    const Xyz rover(-3989020.8480, 48645.1764, 4959993.9990);
    for (int i = 0; i < kDiffCorrNetworkBases; ++i) {
        BaseStation& b = context->rtcmvBases[i];
        b.stationId = 100 + i;
        BaseReferenceBlock block = b.reference;
        block.l1.point = Xyz(rover.x + 1000.0 * ((i * 7) % 10), rover.y - 500.0 * i, rover.z);
        block.l1.offset = Xyz(0.0, 0.0, 0.0);
        block.l2 = block.l1;
        setBasePosition(&b, &block, kBasePositionRtcm2Type3);
        b.codeCorrectionTime = kT - 1.0;
    }
    BaseStation* out[kDiffCorrNetworkBases];
    for (auto _ : state) {
        benchmark::DoNotOptimize(selectBaseStations(&rover, true, false, context.get(), 1e6, kT, 10.0f, out,
                                                    kDiffCorrNetworkBases));
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_SelectBaseStations10);

void BM_FitNetworkGradient31(benchmark::State& state) {
    auto context = makeContext();
    BaseStation* base =
        getBaseStation(context.get(), 1, static_cast<std::uint64_t>(kT * 1000.0), nullptr, nullptr, 2);
    for (int i = 0; i < kBaseNetworkAuxStations; ++i) {
        NetworkAuxStation& aux = base->networkAux[i];
        aux.auxStationId = static_cast<std::int16_t>(i);
        aux.longitudeDiff = 0.01 * (i % 7) - 0.03;
        aux.latitudeDiff = 0.013 * (i % 5) - 0.02;
        aux.time = kT - 1.0;
        aux.count = kBaseNetworkAuxSats;
        for (int j = 0; j < kBaseNetworkAuxSats; ++j)
            aux.sats[j] = {0.0,
                           0.001 * (i + j),
                           static_cast<std::uint8_t>(j == kBaseNetworkAuxSats - 1 ? 12 : 100 + j),
                           1,
                           0,
                           0};
    }
    for (auto _ : state) {
        double gx = 0, gy = 0;
        benchmark::DoNotOptimize(fitNetworkGradient(base->networkAux, kT, 10.0f, 12, &gx, &gy));
        benchmark::DoNotOptimize(gx);
    }
}
BENCHMARK(BM_FitNetworkGradient31);

}  // namespace
