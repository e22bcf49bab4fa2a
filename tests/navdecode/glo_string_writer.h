// Test-side writer of GLONASS navigation strings (GLONASS ICD edition 5.1):
// fields laid out from ICD bit 84 down with the widths of table 4.5 (strings
// 1-5) and table 4.9 (almanac strings), sign-magnitude where the ICD says so,
// and the check bits of section 4.7. Typed here from the ICD, never taken
// from the decoder's tables.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace glotest {

// GLONASS ICD 5.1 section 4.7: the string bits (numbered 85 to 1, bit 85
// first in time) each check bit beta_1 .. beta_7 covers; beta_8 is the
// parity of beta_1 .. beta_7 and bits 9-85.
inline std::vector<int> icdRange(std::initializer_list<std::pair<int, int>> spans) {
    std::vector<int> out;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; ++i) out.push_back(i);
    return out;
}

// b[i] holds ICD bit i (1-85); sets b[1] .. b[8].
inline void setCheckBits(int b[86]) {
    const std::vector<int> sums[7] = {
        {9,  10, 12, 13, 15, 17, 19, 20, 22, 24, 26, 28, 30, 32, 34, 35, 37, 39, 41, 43, 45,
         47, 49, 51, 53, 55, 57, 59, 61, 63, 65, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84},
        {9,  11, 12, 14, 15, 18, 19, 21, 22, 25, 26, 29, 30, 33, 34, 36, 37, 40, 41, 44, 45,
         48, 49, 52, 53, 56, 57, 60, 61, 64, 65, 67, 68, 71, 72, 75, 76, 79, 80, 83, 84},
        icdRange({{10, 12},
                  {16, 19},
                  {23, 26},
                  {31, 34},
                  {38, 41},
                  {46, 49},
                  {54, 57},
                  {62, 65},
                  {69, 72},
                  {77, 80},
                  {85, 85}}),
        icdRange({{13, 19}, {27, 34}, {42, 49}, {58, 65}, {73, 80}}),
        icdRange({{20, 34}, {50, 65}, {81, 85}}),
        icdRange({{35, 65}}),
        icdRange({{66, 85}}),
    };
    for (int j = 0; j < 7; ++j) {
        int s = 0;
        for (int i : sums[j]) s ^= b[i];
        b[j + 1] = s;
    }
    int total = 0;
    for (int i = 1; i <= 7; ++i) total ^= b[i];
    for (int i = 9; i <= 85; ++i) total ^= b[i];
    b[8] = total;
}

// The raw frame: frame bit k holds ICD bit 85 - k, most significant bit first.
inline std::array<std::uint32_t, 3> frameOf(const int b[86]) {
    std::array<std::uint32_t, 3> words{};
    for (int k = 0; k < 85; ++k)
        if (b[85 - k] != 0) words[k / 32] |= 1u << (31 - k % 32);
    return words;
}

// One string under construction: the idle bit 85 (0), the string number in
// bits 84-81, then the fields added from bit 80 down.
class String {
public:
    explicit String(unsigned m) { add(4, m); }

    String& add(unsigned width, std::int64_t value) {
        for (unsigned i = 0; i < width; ++i) b_[next_ - i] = static_cast<int>((value >> (width - 1 - i)) & 1);
        next_ -= static_cast<int>(width);
        return *this;
    }
    // Sign in the first bit, magnitude in the others.
    String& addSm(unsigned width, std::int64_t value) {
        add(1, value < 0 ? 1 : 0);
        return add(width - 1, std::llabs(value));
    }
    // Every data bit down to bit 9 written.
    bool complete() const { return next_ == 8; }
    int bit(int icd) const { return b_[icd]; }

    std::array<std::uint32_t, 3> frame() const {
        int b[86];
        for (int i = 0; i < 86; ++i) b[i] = b_[i];
        setCheckBits(b);
        return frameOf(b);
    }

private:
    int b_[86] = {};
    int next_ = 84;
};

// Raw fields of strings 1-4 of one satellite.
struct EphRaw {
    unsigned p1 = 0, tkHours = 0, tkMinutes = 0, tkHalf = 0;
    std::int64_t dx = 0, ddx = 0, x = 0;
    unsigned bn = 0, p2 = 0, tb = 0;  // tb in units of 15 min
    std::int64_t dy = 0, ddy = 0, y = 0;
    unsigned p3 = 0, p = 0, ln = 0;
    std::int64_t gamma = 0, dz = 0, ddz = 0, z = 0;
    std::int64_t tau = 0, dtau = 0;
    unsigned e = 0, p4 = 0, ft = 0, nt = 0, n = 0, m = 0;
};

inline String string1(const EphRaw& r) {
    String s(1);
    s.add(2, 0).add(2, r.p1).add(5, r.tkHours).add(6, r.tkMinutes).add(1, r.tkHalf);
    s.addSm(24, r.dx).addSm(5, r.ddx).addSm(27, r.x);
    return s;
}

inline String string2(const EphRaw& r) {
    String s(2);
    s.add(3, r.bn).add(1, r.p2).add(7, r.tb).add(5, 0);
    s.addSm(24, r.dy).addSm(5, r.ddy).addSm(27, r.y);
    return s;
}

inline String string3(const EphRaw& r) {
    String s(3);
    s.add(1, r.p3).addSm(11, r.gamma).add(1, 0).add(2, r.p).add(1, r.ln);
    s.addSm(24, r.dz).addSm(5, r.ddz).addSm(27, r.z);
    return s;
}

inline String string4(const EphRaw& r) {
    String s(4);
    s.addSm(22, r.tau).addSm(5, r.dtau).add(5, r.e).add(14, 0).add(1, r.p4).add(4, r.ft).add(3, 0);
    s.add(11, r.nt).add(5, r.n).add(2, r.m);
    return s;
}

inline String string5(unsigned na, std::int64_t tauC, unsigned n4, std::int64_t tauGps, unsigned ln = 0) {
    String s(5);
    s.add(11, na).addSm(32, tauC).add(1, 0).add(5, n4).addSm(22, tauGps).add(1, ln);
    return s;
}

// Raw fields of the almanac of one slot.
struct AlmRaw {
    unsigned c = 0, m = 0, nA = 0;
    std::int64_t tau = 0, lambda = 0, deltaI = 0;
    unsigned epsilon = 0;
    std::int64_t omega = 0;
    unsigned tLambda = 0;
    std::int64_t deltaT = 0, deltaTDot = 0;
    unsigned h = 0, ln = 0;
};

inline String almanacEven(unsigned m, const AlmRaw& a) {
    String s(m);
    s.add(1, a.c).add(2, a.m).add(5, a.nA).addSm(10, a.tau).addSm(21, a.lambda).addSm(18, a.deltaI);
    s.add(15, a.epsilon);
    return s;
}

inline String almanacOdd(unsigned m, const AlmRaw& a) {
    String s(m);
    s.addSm(16, a.omega)
        .add(21, a.tLambda)
        .addSm(22, a.deltaT)
        .addSm(7, a.deltaTDot)
        .add(5, a.h)
        .add(1, a.ln);
    return s;
}

inline String string14Frame5(std::int64_t b1, std::int64_t b2, unsigned kp) {
    String s(14);
    s.addSm(11, b1).addSm(10, b2).add(2, kp).add(49, 0);
    return s;
}

}  // namespace glotest
