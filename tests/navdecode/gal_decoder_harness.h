// Harness of the Galileo decoder tests: one decoder state on the heap, raw
// I/NAV and F/NAV frames built from galtest writers, and a feed that calls
// the dispatcher again with the frame's pending word until it is 0, as the
// decoding driver does, collecting every message.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/navdecode/gal_decoder.h"
#include "tests/navdecode/gal_page_writer.h"
#include "tests/navdecode/nav_test_support.h"

namespace galtest {

inline constexpr std::uint16_t kWeek = 2100;
inline constexpr std::uint8_t kE1B = 17;
inline constexpr std::uint8_t kE5a = 20;
inline constexpr std::uint8_t kE5b = 21;

struct Produced {
    std::uint32_t id;
    std::int32_t length;
    std::vector<std::uint8_t> payload;

    template <class T>
    T record(std::size_t offset = 0) const {
        T r;
        std::memcpy(&r, payload.data() + offset, sizeof r);
        return r;
    }
};

inline SatNavRawFrame inavFrameAt(std::uint8_t svid, std::uint8_t signalType, std::uint32_t towMs,
                                  const Fields& word, const InavFrameOptions& o = {},
                                  std::uint16_t week = kWeek) {
    SatNavRawFrame f{};
    f.TOW = towMs;
    f.WNc = week;
    f.SVID = svid;
    f.frameKind = 1;
    f.crcPassed = 1;
    f.bitCount = 234;
    f.signalType = signalType;
    const auto bits = inavFrame(word, o);
    std::memcpy(f.navBits, bits.data(), sizeof bits);
    return f;
}

inline SatNavRawFrame fnavFrameAt(std::uint8_t svid, std::uint32_t towMs, const Fields& page,
                                  std::uint16_t week = kWeek) {
    SatNavRawFrame f{};
    f.TOW = towMs;
    f.WNc = week;
    f.SVID = svid;
    f.frameKind = 0;
    f.crcPassed = 1;
    f.bitCount = 244;
    f.signalType = kE5a;
    const auto bits = fnavFrame(page);
    std::memcpy(f.navBits, bits.data(), sizeof bits);
    return f;
}

struct Decoder {
    std::unique_ptr<SatNavGALDecoderState> state{new SatNavGALDecoderState};
    SatNavDecoderStates states{};

    Decoder() {
        SatNav_InitDecoderStates(nullptr, state.get(), nullptr, nullptr, nullptr, &states);
        ExtError_init();
    }

    // Every message of one frame.
    std::vector<Produced> feed(const SatNavRawFrame& f) {
        std::vector<Produced> out;
        std::uint32_t pending = 0;
        auto m = navtest::freshMessage();
        for (int round = 0; round < 32; ++round) {
            std::memset(m.get(), 0, sizeof *m);
            std::int32_t length = -1;
            if (SatNav_GALDecode(state.get(), &f, m.get(), &length, &pending))
                out.push_back(
                    {m->id, length, std::vector<std::uint8_t>(m->payload, m->payload + length - 4)});
            if (pending == 0) break;
        }
        return out;
    }

    // Messages of one identifier among those of a frame.
    std::vector<Produced> feedFor(const SatNavRawFrame& f, std::uint32_t id) {
        std::vector<Produced> out;
        for (Produced& p : feed(f))
            if (p.id == id) out.push_back(std::move(p));
        return out;
    }

    SatNavGALEph& inav(std::uint8_t svid) { return state->inavEph[svid - 71]; }
    SatNavGALEph& fnav(std::uint8_t svid) { return state->fnavEph[svid - 71]; }
};

// Texts of the external-error lines of category 0 with a code, oldest first.
inline std::vector<std::string> lines(int code) {
    std::vector<std::string> out;
    for (const ExtErrorEntry& e : navtest::extErrors(0))
        if (e.code == code) out.insert(out.begin(), e.text);
    return out;
}

// Hand-chosen almanac fields with their ICD-scaled values (delta sqrt(A)
// 2^-9 m^1/2, e 2^-16, omega, OMEGA_0, M_0 2^-15 semicircles, delta i 2^-14
// semicircles, OMEGADOT 2^-33 semicircles/s, a_f0 2^-19 s, a_f1 2^-38 s/s).
struct AlmanacCase {
    AlmRaw raw;
    float dSqrtA, e, omega, deltaI, omega0, omegaDot, m0, af0, af1;
};

inline AlmanacCase almanacCase(unsigned svid, int k) {
    AlmanacCase c;
    c.raw.svid = svid;
    c.raw.dSqrtA = -512 + k;    // -1 m^1/2 + k x 2^-9
    c.raw.e = 655 + k;          // ~0.01
    c.raw.omega = 16384 - k;    // 0.5 semicircles
    c.raw.deltaI = -1024 + k;   // -0.0625 semicircles
    c.raw.omega0 = -20000 - k;  // 16 bits, both halves of F/NAV's split used
    c.raw.omegaDot = -600 + k;
    c.raw.m0 = 32767 - k;
    c.raw.af0 = -32768 + k;
    c.raw.af1 = 4095 - k;
    c.raw.e5bHs = k % 4;
    c.raw.e1bHs = (k + 1) % 4;
    c.raw.e5aHs = (k + 2) % 4;
    c.dSqrtA = static_cast<float>(c.raw.dSqrtA * 0x1p-9);
    c.e = static_cast<float>(c.raw.e * 0x1p-16);
    c.omega = static_cast<float>(c.raw.omega * 0x1p-15);
    c.deltaI = static_cast<float>(c.raw.deltaI * 0x1p-14);
    c.omega0 = static_cast<float>(c.raw.omega0 * 0x1p-15);
    c.omegaDot = static_cast<float>(c.raw.omegaDot * 0x1p-33);
    c.m0 = static_cast<float>(c.raw.m0 * 0x1p-15);
    c.af0 = static_cast<float>(c.raw.af0 * 0x1p-19);
    c.af1 = static_cast<float>(c.raw.af1 * 0x1p-38);
    return c;
}

inline void expectAlmanac(const SatNavGALAlm& a, const AlmanacCase& c, std::uint16_t health) {
    EXPECT_EQ(a.almSVID, 70 + c.raw.svid);
    EXPECT_EQ(a.delta_SQRT_A, c.dSqrtA);
    EXPECT_EQ(a.e, c.e);
    EXPECT_EQ(a.omega, c.omega);
    EXPECT_EQ(a.delta_i, c.deltaI);
    EXPECT_EQ(a.OMEGA_0, c.omega0);
    EXPECT_EQ(a.OMEGADOT, c.omegaDot);
    EXPECT_EQ(a.M_0, c.m0);
    EXPECT_EQ(a.a_f0, c.af0);
    EXPECT_EQ(a.a_f1, c.af1);
    EXPECT_EQ(a.almHealth, health);
}

inline std::vector<SatNavGALAlm> almanacsOf(const std::vector<Produced>& out) {
    std::vector<SatNavGALAlm> alms;
    for (const Produced& p : out) {
        if (p.id != Kel::Nav::MessageId::kGalAlmanac) continue;
        EXPECT_EQ(p.length, 8 + 56 * p.payload[0]);
        for (int i = 0; i < p.payload[0]; ++i) alms.push_back(p.record<SatNavGALAlm>(4 + 56 * i));
    }
    return alms;
}

}  // namespace galtest
