// Test-side writer of Galileo I/NAV words, F/NAV pages and raw frames from raw
// field values. Each word or page is laid out field after field with the
// widths of the bits-allocation tables of the Galileo OS SIS ICD Issue 2.0
// (I/NAV word types, section 4.3.5; F/NAV page types, section 4.2.4), typed
// here from the ICD and never taken from the decoder's tables.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace galtest {

// Raw (unscaled) fields of one ephemeris as the ICD transmits them. Signed
// fields hold their two's-complement value.
struct EphRaw {
    unsigned svid = 0;  // 1-36
    unsigned iodnav = 0;
    unsigned toe = 0, toc = 0;  // units of 60 s
    std::int64_t m0 = 0, omega0 = 0, i0 = 0, omega = 0;
    std::uint64_t e = 0, sqrtA = 0;
    std::int64_t idot = 0, omegaDot = 0, deltaN = 0;
    std::int64_t cuc = 0, cus = 0, crc = 0, crs = 0, cic = 0, cis = 0;
    std::int64_t af0 = 0, af1 = 0, af2 = 0;
    std::int64_t bgdE5a = 0, bgdE5b = 0;
    unsigned sisaE5b = 0, sisaE5a = 0;
    unsigned e1bHs = 0, e1bDvs = 0, e5bHs = 0, e5bDvs = 0, e5aHs = 0, e5aDvs = 0;
    unsigned spare = 0;  // the two reserved bits of word type 1
};

struct IonoRaw {
    unsigned ai0 = 0;
    std::int64_t ai1 = 0, ai2 = 0;
    unsigned regions = 0;  // region 1 first (most significant)
};

struct UtcRaw {
    std::int64_t a0 = 0, a1 = 0, dtLs = 0, dtLsf = 0;
    unsigned tot = 0, wnot = 0, wnlsf = 0, dn = 0;
};

struct GstGpsRaw {
    std::int64_t a0g = 0, a1g = 0;
    unsigned t0g = 0, wn0g = 0;
};

// Almanac of one satellite (raw fields).
struct AlmRaw {
    unsigned svid = 0;  // 6-bit SVID field
    std::int64_t dSqrtA = 0, omega = 0, deltaI = 0, omega0 = 0, omegaDot = 0, m0 = 0, af0 = 0, af1 = 0;
    unsigned e = 0;
    unsigned e5bHs = 0, e1bHs = 0, e5aHs = 0;
};

// Bits of a word or page, most significant bit first, laid out field after field.
class Fields {
public:
    // Appends fields as (width, raw value) pairs; a field wider than 64 bits
    // holds the value's sign in its leading bits.
    Fields& add(std::initializer_list<std::pair<unsigned, std::int64_t>> fields) {
        for (const auto& [width, value] : fields) {
            for (unsigned i = 0; i < width; ++i) {
                const unsigned shift = width - 1 - i;
                const bool one = shift < 64 ? ((value >> shift) & 1) != 0 : value < 0;
                if (one) bits_[(next_ + i) / 32] |= 1u << (31 - (next_ + i) % 32);
            }
            next_ += width;
        }
        return *this;
    }
    unsigned size() const { return next_; }
    const std::uint32_t* words() const { return bits_.data(); }
    bool bit(unsigned i) const { return ((bits_[i / 32] >> (31 - i % 32)) & 1u) != 0; }

private:
    std::array<std::uint32_t, 8> bits_{};
    unsigned next_ = 0;
};

// --- I/NAV word types (128 bits each) --------------------------------------------

inline Fields inavWord1(const EphRaw& r) {
    return Fields().add({{6, 1},
                         {10, r.iodnav},
                         {14, r.toe},
                         {32, r.m0},
                         {32, static_cast<std::int64_t>(r.e)},
                         {32, static_cast<std::int64_t>(r.sqrtA)},
                         {2, r.spare}});
}

inline Fields inavWord2(const EphRaw& r) {
    return Fields().add(
        {{6, 2}, {10, r.iodnav}, {32, r.omega0}, {32, r.i0}, {32, r.omega}, {14, r.idot}, {2, 0}});
}

inline Fields inavWord3(const EphRaw& r) {
    return Fields().add({{6, 3},
                         {10, r.iodnav},
                         {24, r.omegaDot},
                         {16, r.deltaN},
                         {16, r.cuc},
                         {16, r.cus},
                         {16, r.crc},
                         {16, r.crs},
                         {8, r.sisaE5b}});
}

inline Fields inavWord4(const EphRaw& r) {
    return Fields().add({{6, 4},
                         {10, r.iodnav},
                         {6, r.svid},
                         {16, r.cic},
                         {16, r.cis},
                         {14, r.toc},
                         {31, r.af0},
                         {21, r.af1},
                         {6, r.af2},
                         {2, 0}});
}

inline Fields inavWord5(const EphRaw& r, const IonoRaw& i, unsigned wn = 0, unsigned tow = 0) {
    return Fields().add({{6, 5},
                         {11, i.ai0},
                         {11, i.ai1},
                         {14, i.ai2},
                         {5, i.regions},
                         {10, r.bgdE5a},
                         {10, r.bgdE5b},
                         {2, r.e5bHs},
                         {2, r.e1bHs},
                         {1, r.e5bDvs},
                         {1, r.e1bDvs},
                         {12, wn},
                         {20, tow},
                         {23, 0}});
}

inline Fields inavWord6(const UtcRaw& u, unsigned tow = 0) {
    return Fields().add({{6, 6},
                         {32, u.a0},
                         {24, u.a1},
                         {8, u.dtLs},
                         {8, u.tot},
                         {8, u.wnot},
                         {8, u.wnlsf},
                         {3, u.dn},
                         {8, u.dtLsf},
                         {20, tow},
                         {3, 0}});
}

inline Fields inavWord7(unsigned ioda, unsigned wna, unsigned toa, const AlmRaw& a) {
    return Fields().add({{6, 7},
                         {4, ioda},
                         {2, wna},
                         {10, toa},
                         {6, a.svid},
                         {13, a.dSqrtA},
                         {11, a.e},
                         {16, a.omega},
                         {11, a.deltaI},
                         {16, a.omega0},
                         {11, a.omegaDot},
                         {16, a.m0},
                         {6, 0}});
}

inline Fields inavWord8(unsigned ioda, const AlmRaw& first, const AlmRaw& second) {
    return Fields().add({{6, 8},
                         {4, ioda},
                         {16, first.af0},
                         {13, first.af1},
                         {2, first.e5bHs},
                         {2, first.e1bHs},
                         {6, second.svid},
                         {13, second.dSqrtA},
                         {11, second.e},
                         {16, second.omega},
                         {11, second.deltaI},
                         {16, second.omega0},
                         {11, second.omegaDot},
                         {1, 0}});
}

inline Fields inavWord9(unsigned ioda, unsigned wna, unsigned toa, const AlmRaw& second,
                        const AlmRaw& third) {
    return Fields().add({{6, 9},
                         {4, ioda},
                         {2, wna},
                         {10, toa},
                         {16, second.m0},
                         {16, second.af0},
                         {13, second.af1},
                         {2, second.e5bHs},
                         {2, second.e1bHs},
                         {6, third.svid},
                         {13, third.dSqrtA},
                         {11, third.e},
                         {16, third.omega},
                         {11, third.deltaI}});
}

inline Fields inavWord10(unsigned ioda, const AlmRaw& third, const GstGpsRaw& g) {
    return Fields().add({{6, 10},
                         {4, ioda},
                         {16, third.omega0},
                         {11, third.omegaDot},
                         {16, third.m0},
                         {16, third.af0},
                         {13, third.af1},
                         {2, third.e5bHs},
                         {2, third.e1bHs},
                         {16, g.a0g},
                         {12, g.a1g},
                         {8, g.t0g},
                         {6, g.wn0g}});
}

// Word type 0 (spare) and 63 (dummy): the type and zeros.
inline Fields inavTypeOnly(unsigned type) { return Fields().add({{6, type}, {122, 0}}); }

// --- F/NAV page types (214 bits before CRC and tail) -----------------------------

inline Fields fnavPage1(const EphRaw& r, const IonoRaw& i, unsigned wn = 0, unsigned tow = 0) {
    return Fields().add({{6, 1},
                         {6, r.svid},
                         {10, r.iodnav},
                         {14, r.toc},
                         {31, r.af0},
                         {21, r.af1},
                         {6, r.af2},
                         {8, r.sisaE5a},
                         {11, i.ai0},
                         {11, i.ai1},
                         {14, i.ai2},
                         {5, i.regions},
                         {10, r.bgdE5a},
                         {2, r.e5aHs},
                         {12, wn},
                         {20, tow},
                         {1, r.e5aDvs},
                         {26, 0}});
}

inline Fields fnavPage2(const EphRaw& r, unsigned wn = 0, unsigned tow = 0) {
    return Fields().add({{6, 2},
                         {10, r.iodnav},
                         {32, r.m0},
                         {24, r.omegaDot},
                         {32, static_cast<std::int64_t>(r.e)},
                         {32, static_cast<std::int64_t>(r.sqrtA)},
                         {32, r.omega0},
                         {14, r.idot},
                         {12, wn},
                         {20, tow}});
}

inline Fields fnavPage3(const EphRaw& r, unsigned wn = 0, unsigned tow = 0) {
    return Fields().add({{6, 3},
                         {10, r.iodnav},
                         {32, r.i0},
                         {32, r.omega},
                         {16, r.deltaN},
                         {16, r.cuc},
                         {16, r.cus},
                         {16, r.crc},
                         {16, r.crs},
                         {14, r.toe},
                         {12, wn},
                         {20, tow},
                         {8, 0}});
}

inline Fields fnavPage4(const EphRaw& r, const UtcRaw& u, const GstGpsRaw& g, unsigned tow = 0) {
    return Fields().add({{6, 4},
                         {10, r.iodnav},
                         {16, r.cic},
                         {16, r.cis},
                         {32, u.a0},
                         {24, u.a1},
                         {8, u.dtLs},
                         {8, u.tot},
                         {8, u.wnot},
                         {8, u.wnlsf},
                         {3, u.dn},
                         {8, u.dtLsf},
                         {8, g.t0g},
                         {16, g.a0g},
                         {12, g.a1g},
                         {6, g.wn0g},
                         {20, tow},
                         {5, 0}});
}

inline Fields fnavPage5(unsigned ioda, unsigned wna, unsigned toa, const AlmRaw& a, const AlmRaw& b) {
    return Fields().add({{6, 5},         {4, ioda},        {2, wna},
                         {10, toa},      {6, a.svid},      {13, a.dSqrtA},
                         {11, a.e},      {16, a.omega},    {11, a.deltaI},
                         {16, a.omega0}, {11, a.omegaDot}, {16, a.m0},
                         {16, a.af0},    {13, a.af1},      {2, a.e5aHs},
                         {6, b.svid},    {13, b.dSqrtA},   {11, b.e},
                         {16, b.omega},  {11, b.deltaI},   {4, (b.omega0 >> 12) & 0xF}});
}

inline Fields fnavPage6(unsigned ioda, const AlmRaw& b, const AlmRaw& c) {
    return Fields().add({{6, 6},           {4, ioda},      {12, b.omega0 & 0xFFF},
                         {11, b.omegaDot}, {16, b.m0},     {16, b.af0},
                         {13, b.af1},      {2, b.e5aHs},   {6, c.svid},
                         {13, c.dSqrtA},   {11, c.e},      {16, c.omega},
                         {11, c.deltaI},   {16, c.omega0}, {11, c.omegaDot},
                         {16, c.m0},       {16, c.af0},    {13, c.af1},
                         {2, c.e5aHs},     {3, 0}});
}

inline Fields fnavTypeOnly(unsigned type) { return Fields().add({{6, type}, {208, 0}}); }

// --- raw frames ---------------------------------------------------------------

// The 234 bits of an I/NAV frame as the raw-page block carries them: even
// part (even/odd 0, page type, word bits 0-111), odd part (even/odd 1, page
// type, word bits 112-127, 40 reserved bits, the 22-bit SAR field), rest 0.
struct InavFrameOptions {
    unsigned sar = 0;
    unsigned evenBit = 0, oddBit = 1;
    unsigned evenPageType = 0, oddPageType = 0;
};

inline std::array<std::uint32_t, 8> inavFrame(const Fields& word, const InavFrameOptions& o = {}) {
    Fields f;
    f.add({{1, o.evenBit}, {1, o.evenPageType}});
    for (unsigned i = 0; i < 112; ++i) f.add({{1, word.bit(i)}});
    f.add({{1, o.oddBit}, {1, o.oddPageType}});
    for (unsigned i = 112; i < 128; ++i) f.add({{1, word.bit(i)}});
    f.add({{40, 0}, {22, o.sar}});
    std::array<std::uint32_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = f.words()[i];
    return out;
}

// The 244 bits of an F/NAV frame: the page, then CRC and tail (zero).
inline std::array<std::uint32_t, 8> fnavFrame(const Fields& page) {
    std::array<std::uint32_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = page.words()[i];
    return out;
}

}  // namespace galtest
