// Qbn block catalogue lookups: QbnBlock_getInfo over a cycle of 64 block IDs
// (catalogued numbers of every range, with revision bits, and absent ones),
// and the stream merge's use, every category predicate on each ID of that
// cycle.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "engine/qbn/qbn_catalogue.h"

namespace {

// Block numbers of a receiver log and of the catalogue's edges, a few with
// revision bits (ID = number + 8192 x revision), and numbers it lacks.
constexpr std::array<std::int32_t, 64> kIds = {
    4027,  5891,  4002, 4004, 4081, 4095, 5896, 4007, 4001, 4013, 4014, 4012, 5914, 4000, 4109, 4110,
    12219, 13083, 4006, 4048, 4074, 5900, 4030, 4031, 4032, 4036, 4039, 5922, 5921, 5943, 4043, 4028,
    4242,  8000,  6000, 5962, 5951, 4200, 4214, 4239, 4240, 5888, 5889, 5890, 4086, 4087, 4098, 4017,
    4018,  4019,  4020, 4021, 4022, 4023, 4024, 4026, 4047, 5892, 5893, 5894, 4120, 4121, 100,  7999};

void BM_QbnBlock_getInfo(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QbnBlock_getInfo(kIds[i]));
        i = (i + 1) % kIds.size();
    }
}
BENCHMARK(BM_QbnBlock_getInfo);

using Predicate = bool (*)(std::int32_t);

void BM_QbnBlock_predicates(benchmark::State& state) {
    static constexpr Predicate kPredicates[] = {
        QbnBlock_isStatus,        QbnBlock_isGIS,         QbnBlock_isMeasurement,
        QbnBlock_isNavPage,       QbnBlock_isGPSDecoded,  QbnBlock_isGalileoDecoded,
        QbnBlock_isBeiDouDecoded, QbnBlock_isQZSSDecoded, QbnBlock_isSBASDecoded,
        QbnBlock_isPVT,           QbnBlock_isAttitude,    QbnBlock_isINS,
        QbnBlock_isMiscellaneous, QbnBlock_isDiffCorr,    QbnBlock_isGLONASSDecoded,
        QbnBlock_isReceiverTime,  QbnBlock_isLBand,       QbnBlock_isSpecialPurpose,
        QbnBlock_isExtSensor,     QbnBlock_isExtEvent};
    std::size_t i = 0;
    for (auto _ : state) {
        int kinds = 0;
        for (Predicate p : kPredicates) kinds += p(kIds[i]) ? 1 : 0;
        benchmark::DoNotOptimize(kinds);
        i = (i + 1) % kIds.size();
    }
}
BENCHMARK(BM_QbnBlock_predicates);

}  // namespace
