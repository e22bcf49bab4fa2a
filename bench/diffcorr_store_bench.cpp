// Reference-station store: publishing one assembled epoch of 30 satellites
// x 3 signals (20 GPS with L1 C/A, L2 P and L2C, 10 GLONASS with L1 C/A,
// L2 P and L2 C/A, table code-phase biases) against a published epoch of the
// same satellites, and the store's start-up with the copy of the settings.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/corrections/rtk_epoch_assembly.h"

namespace {

constexpr double kEpoch = 345600.0;

void fillSlot(BaseSatMeas* sat, SignalType type, double range) {
    BaseSignalMeas* s = getBaseSignalMeas(sat, type, 1);
    s->pseudorange = range;
    s->phaseRange = range + 0.5;
    s->phase = range / 0.19;
    s->phaseMinusRange = 0.5;
    s->lockTime = 100;
    s->rangeSigma = 0.1f;
    s->phaseSigma = 0.02f;
    s->flags = kBaseSignalPseudorange | kBaseSignalPhase;
}

void fillEpoch(BaseMeasSet* set) {
    set->satCount = 0;
    for (int i = 0; i < 30; ++i) {
        const bool glonass = i >= 20;
        const SVID svid = static_cast<SVID>(glonass ? 38 + (i - 20) : 1 + i);
        BaseSatMeas* sat =
            getBaseSatMeas(set, svid, glonass ? static_cast<std::uint8_t>(1 + (i - 20)) : 0, 1);
        const double range = 2.0e7 + 1000.0 * i;
        fillSlot(sat, glonass ? SIGNAL_GLONASS_L1CA : SIGNAL_GPS_L1CA, range);
        fillSlot(sat, glonass ? SIGNAL_GLONASS_L2P : SIGNAL_GPS_L2P, range + 3.0);
        fillSlot(sat, glonass ? SIGNAL_GLONASS_L2CA : SIGNAL_GPS_L2C, range + 3.5);
    }
}

void BM_PublishEpoch30x3(benchmark::State& state) {
    auto context = std::make_unique<DiffCorrContext>();
    initDiffCorrProcess(context.get(), nullptr, nullptr, nullptr);
    initDiffCorrConfig(context.get());
    context->settings.codePhaseBiasMode = 2;
    const auto rover = static_cast<std::uint64_t>(kEpoch * 1000.0);
    BaseStation* base = getBaseStation(context.get(), 1, rover, nullptr, nullptr, 2);
    base->positionValid = 1;
    fillEpoch(&base->epoch);
    base->epoch.time = kEpoch - 1.0;
    base->epoch.gpsCount = 20;
    base->epoch.gloCount = 10;
    auto assembled = std::make_unique<BaseMeasSet>();
    std::memset(static_cast<void*>(assembled.get()), 0, sizeof *assembled);
    fillEpoch(assembled.get());
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(base->assembly.set.sats), assembled->sats, 30 * sizeof(BaseSatMeas));
        base->assembly.set.satCount = 30;
        base->assembly.time = kEpoch;
        base->epoch.time = kEpoch - 1.0;
        benchmark::DoNotOptimize(sufficientRTKMeasurements(rover, context.get(), base));
    }
}
BENCHMARK(BM_PublishEpoch30x3);

void BM_InitProcessAndConfig(benchmark::State& state) {
    auto context = std::make_unique<DiffCorrContext>();
    for (auto _ : state) {
        initDiffCorrProcess(context.get(), nullptr, nullptr, nullptr);
        initDiffCorrConfig(context.get());
        benchmark::DoNotOptimize(context->bases[0].stationId);
    }
}
BENCHMARK(BM_InitProcessAndConfig)->Unit(benchmark::kMillisecond);

}  // namespace
