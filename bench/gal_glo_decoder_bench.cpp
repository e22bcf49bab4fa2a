// Galileo and GLONASS frame decoders: one I/NAV page, one F/NAV page and one
// GLONASS string through their decoders with every item they produce (budget
// 1 us each), and a day of raw Galileo and GLONASS blocks through the decoding
// driver (target 3 us per block). Pages and strings follow the broadcast
// schedule: I/NAV subframes of 30 s on E5b and E1-B, F/NAV pages every 10 s,
// GLONASS strings every 2 s; the block time runs on through the day.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/navdecode/gal_decoder.h"
#include "engine/navdecode/glo_decoder.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/gal_page_writer.h"
#include "tests/navdecode/glo_string_writer.h"
#include "tests/support/test_env.h"

namespace {

constexpr std::uint16_t kWeek = 2100;
constexpr std::uint8_t kE1B = 17, kE5a = 20, kE5b = 21;
constexpr std::uint32_t kMoscowToGps = 10782;  // Moscow second of the week - GPS second (GPS - UTC 18 s)

galtest::EphRaw ephemeris(unsigned svid) {
    galtest::EphRaw r;
    r.svid = svid;
    r.iodnav = 40 + svid;
    r.toe = r.toc = 5760;
    r.m0 = 123456789 * static_cast<std::int64_t>(svid);
    r.e = 2000000;
    r.sqrtA = 2852126720u;
    r.omega0 = -987654321;
    r.i0 = 650000000;
    r.omega = 77777;
    r.idot = -100;
    r.omegaDot = -30000;
    r.deltaN = 8000;
    r.af0 = -1000000;
    r.af1 = 2000;
    r.bgdE5a = 5;
    r.bgdE5b = 6;
    r.sisaE5a = r.sisaE5b = 107;
    return r;
}

galtest::AlmRaw almanac(unsigned svid) {
    galtest::AlmRaw a;
    a.svid = svid;
    a.e = 300;
    a.omega = 1000;
    a.m0 = 2000;
    return a;
}

// The I/NAV word a satellite sends at a second of the week on a signal
// (words 1-6 and 7-10 at their seconds, word 0 and 16 in the spare places).
galtest::Fields inavWordAt(unsigned svid, std::uint8_t signal, unsigned tow) {
    const unsigned second = tow % 60;
    static const int e5b[30] = {0, 0, 1, 0, 3, 0, 5, 0, 7, 0, 8, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 2, 0, 4, 0, 6, 0, 0, 0};
    static const int e1b[30] = {16, 0, 0, 2, 0,  4, 0, 6, 0, 7, 0, 8, 0, 16, 0,
                                16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 3, 0, 5, 0,  0};
    const bool odd = second >= 30;
    int type = (signal == kE1B ? e1b : e5b)[second % 30];
    if (odd && (type == 7 || type == 8)) type += 2;  // words 9 and 10 in the second half minute
    const galtest::EphRaw r = ephemeris(svid);
    const galtest::IonoRaw iono{100, 10, 20, 0};
    // Three almanacs per subframe, the ones the second names.
    const unsigned first = (3 * (tow % 720 / 60) + (signal == kE1B ? 18 : 0)) % 36;
    auto alm = [&](unsigned k) { return almanac((first + k) % 36 + 1); };
    switch (type) {
        case 1:
            return galtest::inavWord1(r);
        case 2:
            return galtest::inavWord2(r);
        case 3:
            return galtest::inavWord3(r);
        case 4:
            return galtest::inavWord4(r);
        case 5:
            return galtest::inavWord5(r, iono);
        case 6:
            return galtest::inavWord6(galtest::UtcRaw{-4, 6, 18, 18, 40, 57, 137, 7});
        case 7:
            return galtest::inavWord7(3, 1, 100, alm(0));
        case 8:
            return galtest::inavWord8(3, alm(0), alm(1));
        case 9:
            return galtest::inavWord9(3, 1, 100, alm(1), alm(2));
        case 10:
            return galtest::inavWord10(3, alm(2), galtest::GstGpsRaw{78, -29, 120, 57});
        default:
            return galtest::inavTypeOnly(static_cast<unsigned>(type));
    }
}

galtest::Fields fnavPageAt(unsigned svid, unsigned second) {
    const galtest::EphRaw r = ephemeris(svid);
    switch (second % 50) {
        case 10:
            return galtest::fnavPage1(r, galtest::IonoRaw{100, 10, 20, 0});
        case 20:
            return galtest::fnavPage2(r);
        case 30:
            return galtest::fnavPage3(r);
        case 40:
            return galtest::fnavPage4(r, galtest::UtcRaw{-4, 6, 18, 18, 40, 57, 137, 7},
                                      galtest::GstGpsRaw{78, -29, 120, 57});
        default:
            return second % 100 == 0 ? galtest::fnavPage5(3, 1, 100, almanac(1), almanac(2))
                                     : galtest::fnavPage6(3, almanac(2), almanac(3));
    }
}

// String m of the GLONASS frame that starts at Moscow second g0 of the week.
glotest::String gloStringAt(unsigned slot, std::uint32_t g0, unsigned m) {
    glotest::EphRaw r;
    const std::uint32_t day = g0 % 86400;
    r.p1 = 1;
    r.tkHours = day / 3600;
    r.tkMinutes = day % 3600 / 60;
    r.tkHalf = day % 60 == 30 ? 1 : 0;
    // |r| 25,023 km, |v| 3.5 km/s at right angles to r.
    r.x = 40000000 + 1000 * slot;
    r.y = -20000000;
    r.z = 25000000;
    r.dy = 2865759;
    r.dz = 2292187;
    r.tb = (day / 1800 * 1800 + 900) / 900;  // the middle of the half hour
    r.n = slot;
    r.m = 1;
    r.nt = 900;
    switch (m) {
        case 1:
            return glotest::string1(r);
        case 2:
            return glotest::string2(r);
        case 3:
            return glotest::string3(r);
        case 4:
            return glotest::string4(r);
        case 5:
            return glotest::string5(900, 100, 7, -50);
        default: {
            glotest::AlmRaw a;
            a.c = 1;
            a.m = 1;
            a.nA = (m - 6) / 2 + 5 * ((g0 % 150) / 30) + 1;
            a.epsilon = 100;
            a.tLambda = 100000;
            a.deltaT = -1400000;
            a.h = 1;
            return m % 2 == 0 ? glotest::almanacEven(m, a) : glotest::almanacOdd(m, a);
        }
    }
}

SatNavRawFrame frameOf(std::uint8_t kind, std::uint8_t svid, std::uint8_t signal, std::uint8_t freqNr,
                       std::uint32_t towMs, const std::uint32_t* words, unsigned count) {
    SatNavRawFrame f{};
    f.TOW = towMs;
    f.WNc = kWeek;
    f.SVID = svid;
    f.frameKind = kind;
    f.crcPassed = 1;
    f.signalType = signal;
    f.freqNr = freqNr;
    std::memcpy(f.navBits, words, 4 * count);
    return f;
}

// One hour of frames of one satellite.
std::vector<SatNavRawFrame> inavHour() {
    std::vector<SatNavRawFrame> frames;
    for (unsigned s = 1; s <= 3600; ++s) {
        const std::uint8_t signal = s % 2 == 0 ? kE5b : kE1B;
        const auto bits = galtest::inavFrame(inavWordAt(5, signal, s));
        frames.push_back(frameOf(1, 75, signal, 0, s * 1000, bits.data(), 8));
    }
    return frames;
}

std::vector<SatNavRawFrame> fnavHour() {
    std::vector<SatNavRawFrame> frames;
    for (unsigned s = 10; s <= 3600; s += 10) {
        const auto bits = galtest::fnavFrame(fnavPageAt(5, s));
        frames.push_back(frameOf(0, 75, kE5a, 0, s * 1000, bits.data(), 8));
    }
    return frames;
}

std::vector<SatNavRawFrame> gloHour() {
    std::vector<SatNavRawFrame> frames;
    for (std::uint32_t g0 = 86400 + 10800; g0 < 86400 + 10800 + 3600; g0 += 30)
        for (unsigned m = 1; m <= 15; ++m) {
            const auto bits = gloStringAt(5, g0, m).frame();
            frames.push_back(frameOf(11, 42, 8, 9, (g0 + 2 * m - kMoscowToGps) * 1000, bits.data(), 3));
        }
    return frames;
}

// Feeds the frames over and over, each pass `passMs` later than the one
// before, for at most `passes` passes, then from the first time again.
template <class Decode>
void runFrames(benchmark::State& state, const std::vector<SatNavRawFrame>& frames, std::uint32_t passMs,
               std::uint32_t passes, Decode decode) {
    auto message = std::make_unique<Kel::Nav::Message>();
    std::size_t i = 0;
    std::uint32_t pass = 0;
    std::uint32_t shiftMs = 0;
    std::int64_t messages = 0;
    for (auto _ : state) {
        SatNavRawFrame f = frames[i];
        f.TOW += shiftMs;
        std::uint32_t pending = 0;
        for (int round = 0; round < 32; ++round) {
            std::int32_t length = 0;
            if (decode(&f, message.get(), &length, &pending)) ++messages;
            if (pending == 0) break;
        }
        if (++i == frames.size()) {
            i = 0;
            pass = (pass + 1) % passes;
            shiftMs = pass * passMs;
        }
    }
    state.counters["messages"] =
        benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
}

void BM_InavPage(benchmark::State& state) {
    auto gal = std::make_unique<SatNavGALDecoderState>();
    SatNavDecoderStates states{};
    SatNav_InitDecoderStates(nullptr, gal.get(), nullptr, nullptr, nullptr, &states);
    runFrames(state, inavHour(), 3600000, 100,
              [&](const SatNavRawFrame* f, Kel::Nav::Message* m, std::int32_t* n, std::uint32_t* p) {
                  return SatNav_GALDecode(gal.get(), f, m, n, p);
              });
}
BENCHMARK(BM_InavPage);

void BM_FnavPage(benchmark::State& state) {
    auto gal = std::make_unique<SatNavGALDecoderState>();
    SatNavDecoderStates states{};
    SatNav_InitDecoderStates(nullptr, gal.get(), nullptr, nullptr, nullptr, &states);
    runFrames(state, fnavHour(), 3600000, 100,
              [&](const SatNavRawFrame* f, Kel::Nav::Message* m, std::int32_t* n, std::uint32_t* p) {
                  return SatNav_GALDecode(gal.get(), f, m, n, p);
              });
}
BENCHMARK(BM_FnavPage);

// The strings carry the time of day (t_k, t_b): each pass comes a day later.
void BM_GlonassString(benchmark::State& state) {
    auto glo = std::make_unique<SatNavGLODecoderState>();
    SatNavDecoderStates states{};
    SatNav_InitDecoderStates(nullptr, nullptr, glo.get(), nullptr, nullptr, &states);
    runFrames(state, gloHour(), 86400000, 5,
              [&](const SatNavRawFrame* f, Kel::Nav::Message* m, std::int32_t* n, std::uint32_t* p) {
                  return SatNav_GLODecode(glo.get(), f, m, n, p);
              });
}
BENCHMARK(BM_GlonassString);

// --- a day through the driver -------------------------------------------------

constexpr unsigned kGalileoSatellites = 24;
constexpr unsigned kGlonassSatellites = 22;
constexpr std::size_t kRawBlockBytes = 8 + 12 + 32;  // header, raw-page fields, eight words

// Appends one raw-page block (TOW, WNc, SVID, crcPassed, Viterbi count, Source,
// frequency number, channel, words) to the buffer.
void appendBlock(std::vector<std::uint8_t>& out, std::uint16_t number, std::uint8_t svid, std::uint8_t source,
                 std::uint8_t freqNr, std::uint32_t towMs, const std::uint32_t* words, unsigned count) {
    const std::size_t at = out.size();
    const std::size_t length = (8 + 12 + 4 * count + 3) / 4 * 4;
    out.resize(at + length, 0);
    std::uint8_t* b = out.data() + at;
    std::memcpy(b + 8, &towMs, 4);
    std::memcpy(b + 12, &kWeek, 2);
    b[14] = svid;
    b[15] = 1;
    b[17] = source;
    b[18] = freqNr;
    b[19] = 1;
    std::memcpy(b + 20, words, 4 * count);
    QbnEncoder_finalizeBlock(number, static_cast<std::uint32_t>(8 + 12 + 4 * count), b);
}

// Blocks of one hour of the day in time order; *count gets their number.
std::vector<std::uint8_t> hourOfBlocks(unsigned hour, std::size_t* count) {
    std::vector<std::uint8_t> out;
    out.reserve(200000 * kRawBlockBytes);
    *count = 0;
    for (std::uint32_t s = hour * 3600; s < (hour + 1) * 3600; ++s) {
        const std::uint32_t tow = 86400 + s;
        const std::uint8_t signal = s % 2 == 0 ? kE5b : kE1B;
        for (unsigned k = 1; k <= kGalileoSatellites; ++k) {
            const auto bits = galtest::inavFrame(inavWordAt(k, signal, tow));
            appendBlock(out, 4023, static_cast<std::uint8_t>(70 + k), signal, 0, tow * 1000, bits.data(), 8);
            ++*count;
            if (tow % 10 == 0) {
                const auto page = galtest::fnavFrame(fnavPageAt(k, tow));
                appendBlock(out, 4022, static_cast<std::uint8_t>(70 + k), kE5a, 0, tow * 1000, page.data(),
                            8);
                ++*count;
            }
        }
        // GLONASS strings end at Moscow seconds g0 + 2m of frames starting at multiples of 30.
        const std::uint32_t g = tow + kMoscowToGps;
        if (g % 2 == 0) {
            std::uint32_t g0 = g / 30 * 30;
            unsigned m = (g - g0) / 2;
            if (m == 0) {  // string 15 ends the previous frame
                m = 15;
                g0 -= 30;
            }
            for (unsigned slot = 1; slot <= kGlonassSatellites; ++slot) {
                const auto bits = gloStringAt(slot, g0, m).frame();
                appendBlock(out, 4026, static_cast<std::uint8_t>(37 + slot), 0,
                            static_cast<std::uint8_t>(1 + slot % 14), tow * 1000, bits.data(), 3);
                ++*count;
            }
        }
    }
    return out;
}

void BM_DayOfRawBlocksThroughTheDriver(benchmark::State& state) {
    kel::test::ScopedUserEnv env;
    std::memset(nuNavData, 0xFF, sizeof nuNavData);
    std::size_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PPEComputeState* driver = nullptr;
        PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &driver);
        total = 0;
        for (unsigned hour = 0; hour < 24; ++hour) {
            std::size_t count = 0;
            const std::vector<std::uint8_t> blocks = hourOfBlocks(hour, &count);
            total += count;
            state.ResumeTiming();
            for (std::size_t at = 0; at < blocks.size();) {
                PPECompute_handleNavBlock(blocks.data() + at, driver);
                at += static_cast<std::size_t>(blocks[at + 6] | blocks[at + 7] << 8);
            }
            state.PauseTiming();
        }
        PPECompute_FreeQBNBlockProcessing(&driver);
        state.ResumeTiming();
    }
    state.counters["blocks"] = static_cast<double>(total);
    state.counters["per_block"] =
        benchmark::Counter(static_cast<double>(total),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DayOfRawBlocksThroughTheDriver)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
