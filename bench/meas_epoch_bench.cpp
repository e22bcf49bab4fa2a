// Measurement-epoch encoding and decoding: an epoch of 40 satellites with
// three signals each (target: at most 3 microseconds per encode and per
// decode) and a 30-satellite dual-antenna epoch (measured and reported).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/qbn/meas_encode.h"
#include "engine/qbn/meas_epoch.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"

namespace {

constexpr double kC = kSpeedOfLightMps;

SignalMeasRecord makeSignal(std::uint8_t type, double hz, double pr, float doppler) {
    SignalMeasRecord s{};
    s.signalType = type;
    s.pseudorange = pr;
    s.carrierPhase = pr / (kC / hz) + 0.25;
    s.doppler = doppler;
    s.cn0 = 45.0f;
    s.lockTime = 120000;
    s.flags = MEAS_FLAG_PRESENT;
    return s;
}

// The L1 Doppler moved to the carrier of hz.
float scaledDoppler(float l1Doppler, double hz) {
    return static_cast<float>(l1Doppler * hz / kGpsL1FrequencyHz);
}

// GPS and Galileo satellites with three signals on each antenna used.
std::unique_ptr<MeasEpochRecord> makeEpoch(int satellites, int antennas) {
    auto r = std::make_unique<MeasEpochRecord>();
    std::memset(r.get(), 0, sizeof *r);
    r->tow = 345600000;
    r->wnc = 2100;
    r->satCount = satellites;
    for (int i = 0; i < satellites; ++i) {
        SatMeasRecord& sat = r->sats[i];
        const bool gps = i < 32;
        sat.svid = static_cast<std::uint8_t>(gps ? 1 + i : 71 + (i - 32));
        sat.channel = static_cast<std::uint8_t>(i);
        const double pr = 2.0e7 + 12345.678 * i;
        const float dop = -2000.0f + 97.5f * static_cast<float>(i);
        for (int a = 0; a < antennas; ++a) {
            SignalMeasRecord* s = sat.signals + a * MEAS_SLOTS_PER_ANTENNA;
            if (gps) {
                s[0] = makeSignal(0, kGpsL1FrequencyHz, pr + a, dop);
                s[3] = makeSignal(3, kGpsL2FrequencyHz, pr + a + 1.5, scaledDoppler(dop, kGpsL2FrequencyHz));
                s[4] = makeSignal(4, kL5FrequencyHz, pr + a + 2.5, scaledDoppler(dop, kL5FrequencyHz));
            } else {
                s[1] = makeSignal(17, kGpsL1FrequencyHz, pr + a, dop);
                s[4] = makeSignal(20, kL5FrequencyHz, pr + a + 1.5, scaledDoppler(dop, kL5FrequencyHz));
                s[3] = makeSignal(21, kE5bFrequencyHz, pr + a + 2.5, scaledDoppler(dop, kE5bFrequencyHz));
            }
        }
    }
    return r;
}

void encodeEpoch(benchmark::State& state, int satellites, int antennas) {
    auto record = makeEpoch(satellites, antennas);
    std::vector<std::uint8_t> out(MEAS_EPOCH_BLOCK_MAX_LENGTH);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QbnEncoder_measEpoch(record.get(), 345600000, 2100, out.data()));
        benchmark::ClobberMemory();
    }
}

void decodeEpoch(benchmark::State& state, int satellites, int antennas) {
    auto record = makeEpoch(satellites, antennas);
    std::vector<std::uint8_t> block(MEAS_EPOCH_BLOCK_MAX_LENGTH);
    QbnEncoder_measEpoch(record.get(), 345600000, 2100, block.data());
    auto decoded = std::make_unique<MeasEpochRecord>();
    for (auto _ : state) {
        QbnRead_decodeMeasEpoch(block.data(), decoded.get());
        benchmark::DoNotOptimize(decoded->satCount);
        benchmark::ClobberMemory();
    }
}

void BM_EncodeEpoch40x3(benchmark::State& state) { encodeEpoch(state, 40, 1); }
void BM_DecodeEpoch40x3(benchmark::State& state) { decodeEpoch(state, 40, 1); }
void BM_EncodeEpoch30DualAntenna(benchmark::State& state) { encodeEpoch(state, 30, 2); }
void BM_DecodeEpoch30DualAntenna(benchmark::State& state) { decodeEpoch(state, 30, 2); }

}  // namespace

BENCHMARK(BM_EncodeEpoch40x3);
BENCHMARK(BM_DecodeEpoch40x3);
BENCHMARK(BM_EncodeEpoch30DualAntenna);
BENCHMARK(BM_DecodeEpoch30DualAntenna);
