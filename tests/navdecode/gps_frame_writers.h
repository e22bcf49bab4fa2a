// Test-side writers of GPS navigation frames, independent of the decoders:
// a reader of RINEX GPS and QZSS navigation records, their raw broadcast
// integers from the file values and the IS-GPS-200 scale factors, an LNAV
// subframe encoder with the bit positions of IS-GPS-200 20.3.3 (figure 20-1:
// subframe bit n is word (n - 1) / 30 + 1, word bit (n - 1) % 30 + 1), a
// CNAV bit writer for the positions of IS-GPS-200 section 30 (bit 1 = the
// most significant bit of byte 0).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/navdecode/nav_test_support.h"

namespace navtest {

// Interface value of pi of IS-GPS-200 20.3.3.4.3 (radians <-> semicircles).
inline constexpr double kGpsPi = 3.1415926535898;
inline constexpr std::uint32_t kSecondsPerWeek = 604800;

inline double p2(int n) { return std::ldexp(1.0, n); }

// --- RINEX navigation records ------------------------------------------------

// One GPS or QZSS navigation record of a RINEX file, in file units (angles
// in radians), fields in file order (RINEX 2.11 table A4, RINEX 3 table A8).
struct RinexGpsRecord {
    int prn = 0;
    std::uint32_t tocSeconds = 0;  // s of week of the clock epoch
    double af0, af1, af2;
    double iode, crs, deltaN, m0;
    double cuc, e, cus, sqrtA;
    double toe, cic, omega0, cis;
    double i0, crc, omega, omegaDot;
    double idot, codesOnL2, week, l2pFlag;
    double accuracy, health, tgd, iodc;
    double txTime, fitInterval;
};

struct RinexGpsFile {
    double ionAlpha[4] = {};
    double ionBeta[4] = {};
    double utcA0 = 0, utcA1 = 0;
    double utcTot = 0, utcWeek = 0;
    int leapSeconds = 0;
    std::vector<RinexGpsRecord> records;
};

inline double rinexNumber(const std::string& line, std::size_t at, std::size_t width = 19) {
    if (at >= line.size()) return 0.0;
    std::string s = line.substr(at, width);
    for (char& c : s)
        if (c == 'D' || c == 'd') c = 'E';
    return std::strtod(s.c_str(), nullptr);
}

// Seconds of the GPS week of a calendar date (days since 1980-01-06).
inline std::uint32_t secondsOfWeek(int year, int month, int day, int hour, int minute, double second) {
    // Days from 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = era * 146097L + doe - 719468L - 3657L;  // GPS zero is day 3,657 of 1970
    const long seconds = days * 86400L + hour * 3600L + minute * 60L + std::lround(second);
    return static_cast<std::uint32_t>(seconds % kSecondsPerWeek);
}

// Reads a RINEX 2 GPS or RINEX 3 QZSS/GPS navigation file.
inline RinexGpsFile readRinexGpsNav(const std::string& path) {
    RinexGpsFile out;
    std::ifstream in(path);
    std::string line;
    bool rinex3 = false;
    while (std::getline(in, line)) {
        const std::string label = line.size() > 60 ? line.substr(60) : "";
        if (label.rfind("RINEX VERSION", 0) == 0) rinex3 = rinexNumber(line, 0, 9) >= 3.0;
        if (label.rfind("ION ALPHA", 0) == 0)
            for (int k = 0; k < 4; ++k) out.ionAlpha[k] = rinexNumber(line, 2 + 12 * k, 12);
        if (label.rfind("ION BETA", 0) == 0)
            for (int k = 0; k < 4; ++k) out.ionBeta[k] = rinexNumber(line, 2 + 12 * k, 12);
        if (label.rfind("DELTA-UTC", 0) == 0) {
            out.utcA0 = rinexNumber(line, 3, 19);
            out.utcA1 = rinexNumber(line, 22, 19);
            out.utcTot = rinexNumber(line, 41, 9);
            out.utcWeek = rinexNumber(line, 50, 9);
        }
        if (label.rfind("LEAP SECONDS", 0) == 0) out.leapSeconds = std::atoi(line.substr(0, 6).c_str());
        if (label.rfind("END OF HEADER", 0) == 0) break;
    }
    const std::size_t first = rinex3 ? 23 : 22;  // first number of the epoch line
    const std::size_t column = rinex3 ? 4 : 3;   // first number of the other lines
    while (std::getline(in, line)) {
        if (line.size() < first) continue;
        RinexGpsRecord r;
        if (rinex3) {
            r.prn = std::atoi(line.substr(1, 2).c_str());
            r.tocSeconds =
                secondsOfWeek(std::atoi(line.substr(4, 4).c_str()), std::atoi(line.substr(9, 2).c_str()),
                              std::atoi(line.substr(12, 2).c_str()), std::atoi(line.substr(15, 2).c_str()),
                              std::atoi(line.substr(18, 2).c_str()), std::atof(line.substr(21, 2).c_str()));
        } else {
            r.prn = std::atoi(line.substr(0, 2).c_str());
            r.tocSeconds = secondsOfWeek(
                2000 + std::atoi(line.substr(3, 2).c_str()), std::atoi(line.substr(6, 2).c_str()),
                std::atoi(line.substr(9, 2).c_str()), std::atoi(line.substr(12, 2).c_str()),
                std::atoi(line.substr(15, 2).c_str()), std::atof(line.substr(17, 5).c_str()));
        }
        double v[31] = {};
        for (int k = 0; k < 3; ++k) v[k] = rinexNumber(line, first + 19 * k);
        for (int l = 1; l <= 7 && std::getline(in, line); ++l)
            for (int k = 0; k < 4; ++k) v[3 + 4 * (l - 1) + k] = rinexNumber(line, column + 19 * k);
        double* fields[] = {&r.af0,      &r.af1,    &r.af2,       &r.iode,   &r.crs,        &r.deltaN,
                            &r.m0,       &r.cuc,    &r.e,         &r.cus,    &r.sqrtA,      &r.toe,
                            &r.cic,      &r.omega0, &r.cis,       &r.i0,     &r.crc,        &r.omega,
                            &r.omegaDot, &r.idot,   &r.codesOnL2, &r.week,   &r.l2pFlag,    &r.accuracy,
                            &r.health,   &r.tgd,    &r.iodc,      &r.txTime, &r.fitInterval};
        for (int k = 0; k < 29; ++k) *fields[k] = v[k];
        out.records.push_back(r);
    }
    return out;
}

// --- raw LNAV integers (IS-GPS-200 tables 20-I and 20-III) -------------------

struct LnavRaw {
    std::int64_t wn, codesOnL2, ura, health, iodc, l2p, tgd, toc, af2, af1, af0;
    std::int64_t iode, crs, deltaN, m0, cuc, e, cus, sqrtA, toe, fit;
    std::int64_t cic, omega0, cis, i0, crc, omega, omegaDot, idot;
};

inline std::int64_t rawOf(double value, int scaleExponent) { return std::llround(value / p2(scaleExponent)); }
inline std::int64_t rawOfAngle(double radians, int scaleExponent) {
    return rawOf(radians / kGpsPi, scaleExponent);
}

// URA index of an accuracy in metres (IS-GPS-200 20.3.3.3.1.3).
inline std::int64_t uraIndex(double metres) {
    static const double kUpper[15] = {2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24,  48,
                                      96,  192, 384,  768,  1536, 3072,  6144};
    for (int n = 0; n < 15; ++n)
        if (metres <= kUpper[n]) return n;
    return 15;
}

inline LnavRaw lnavRawOf(const RinexGpsRecord& r) {
    LnavRaw x;
    x.wn = static_cast<std::int64_t>(r.week) % 1024;
    x.codesOnL2 = std::llround(r.codesOnL2);
    x.ura = uraIndex(r.accuracy);
    x.health = std::llround(r.health);
    x.iodc = std::llround(r.iodc);
    x.l2p = std::llround(r.l2pFlag);
    x.tgd = rawOf(r.tgd, -31);
    x.toc = r.tocSeconds / 16;
    x.af2 = rawOf(r.af2, -55);
    x.af1 = rawOf(r.af1, -43);
    x.af0 = rawOf(r.af0, -31);
    x.iode = std::llround(r.iode);
    x.crs = rawOf(r.crs, -5);
    x.deltaN = rawOfAngle(r.deltaN, -43);
    x.m0 = rawOfAngle(r.m0, -31);
    x.cuc = rawOf(r.cuc, -29);
    x.e = rawOf(r.e, -33);
    x.cus = rawOf(r.cus, -29);
    x.sqrtA = rawOf(r.sqrtA, -19);
    x.toe = std::llround(r.toe) / 16;
    x.fit = r.fitInterval > 4.0 ? 1 : 0;  // 0: the 4-hour fit (20.3.3.4.3.1)
    x.cic = rawOf(r.cic, -29);
    x.omega0 = rawOfAngle(r.omega0, -31);
    x.cis = rawOf(r.cis, -29);
    x.i0 = rawOfAngle(r.i0, -31);
    x.crc = rawOf(r.crc, -5);
    x.omega = rawOfAngle(r.omega, -31);
    x.omegaDot = rawOfAngle(r.omegaDot, -43);
    x.idot = rawOfAngle(r.idot, -43);
    return x;
}

// --- LNAV subframes (IS-GPS-200 20.3.3, figure 20-1) --------------------------

// Ten 30-bit words, right-aligned in 32-bit words as the raw pages carry them.
struct LnavSubframe {
    std::uint32_t words[10] = {};

    // The low `length` bits of value at subframe bits first .. first + length - 1.
    LnavSubframe& put(int first, int length, std::int64_t value) {
        for (int i = 0; i < length; ++i) {
            const int n = first + i - 1;
            if (((static_cast<std::uint64_t>(value) >> (length - 1 - i)) & 1u) != 0)
                words[n / 30] |= 1u << (29 - n % 30);
        }
        return *this;
    }
    // A field whose most significant msbLength bits start at msbFirst and
    // whose remaining bits start at lsbFirst.
    LnavSubframe& putSplit(int msbFirst, int msbLength, int lsbFirst, int lsbLength, std::int64_t value) {
        put(msbFirst, msbLength, static_cast<std::int64_t>(static_cast<std::uint64_t>(value) >> lsbLength));
        return put(lsbFirst, lsbLength, value);
    }
};

// TLM (preamble) and HOW (TOW count of the next subframe, subframe ID).
inline LnavSubframe lnavFrame(std::uint32_t towCount, int subframeId) {
    LnavSubframe s;
    s.put(1, 8, 0x8B).put(31, 17, towCount).put(50, 3, subframeId);
    return s;
}

inline LnavSubframe lnavSubframe1(const LnavRaw& x, std::uint32_t towCount) {
    LnavSubframe s = lnavFrame(towCount, 1);
    s.put(61, 10, x.wn).put(71, 2, x.codesOnL2).put(73, 4, x.ura).put(77, 6, x.health);
    s.putSplit(83, 2, 211, 8, x.iodc).put(91, 1, x.l2p).put(197, 8, x.tgd).put(219, 16, x.toc);
    s.put(241, 8, x.af2).put(249, 16, x.af1).put(271, 22, x.af0);
    return s;
}

inline LnavSubframe lnavSubframe2(const LnavRaw& x, std::uint32_t towCount) {
    LnavSubframe s = lnavFrame(towCount, 2);
    s.put(61, 8, x.iode).put(69, 16, x.crs).put(91, 16, x.deltaN).putSplit(107, 8, 121, 24, x.m0);
    s.put(151, 16, x.cuc)
        .putSplit(167, 8, 181, 24, x.e)
        .put(211, 16, x.cus)
        .putSplit(227, 8, 241, 24, x.sqrtA);
    s.put(271, 16, x.toe).put(287, 1, x.fit);
    return s;
}

inline LnavSubframe lnavSubframe3(const LnavRaw& x, std::uint32_t towCount) {
    LnavSubframe s = lnavFrame(towCount, 3);
    s.put(61, 16, x.cic)
        .putSplit(77, 8, 91, 24, x.omega0)
        .put(121, 16, x.cis)
        .putSplit(137, 8, 151, 24, x.i0);
    s.put(181, 16, x.crc).putSplit(197, 8, 211, 24, x.omega).put(241, 24, x.omegaDot);
    s.put(271, 8, x.iode).put(279, 14, x.idot);
    return s;
}

// Subframe 4 page 18 (SV ID 56): ionosphere and UTC (20.3.3.5.1.6, .7).
struct IonoUtcRaw {
    std::int64_t alpha[4], beta[4];
    std::int64_t a1, a0, tot, wnt, deltaTls, wnlsf, dn, deltaTlsf;
};

inline LnavSubframe lnavPage18(const IonoUtcRaw& x, std::uint32_t towCount) {
    LnavSubframe s = lnavFrame(towCount, 4);
    s.put(61, 2, 1).put(63, 6, 56);
    s.put(69, 8, x.alpha[0]).put(77, 8, x.alpha[1]).put(91, 8, x.alpha[2]).put(99, 8, x.alpha[3]);
    s.put(107, 8, x.beta[0]).put(121, 8, x.beta[1]).put(129, 8, x.beta[2]).put(137, 8, x.beta[3]);
    s.put(151, 24, x.a1).putSplit(181, 24, 211, 8, x.a0).put(219, 8, x.tot).put(227, 8, x.wnt);
    s.put(241, 8, x.deltaTls).put(249, 8, x.wnlsf).put(257, 8, x.dn).put(271, 8, x.deltaTlsf);
    return s;
}

// Almanac page of SV `svId` (20.3.3.5.1.2), in subframe 5 (or 4).
struct AlmanacRaw {
    std::int64_t e, toa, deltaI, omegaDot, health, sqrtA, omega0, omega, m0, af0, af1;
};

inline LnavSubframe lnavAlmanacPage(int subframeId, int svId, const AlmanacRaw& x, std::uint32_t towCount) {
    LnavSubframe s = lnavFrame(towCount, subframeId);
    s.put(61, 2, 1).put(63, 6, svId).put(69, 16, x.e).put(91, 8, x.toa).put(99, 16, x.deltaI);
    s.put(121, 16, x.omegaDot).put(137, 8, x.health).put(151, 24, x.sqrtA).put(181, 24, x.omega0);
    s.put(211, 24, x.omega).put(241, 24, x.m0).putSplit(271, 8, 290, 3, x.af0).put(279, 11, x.af1);
    return s;
}

// Subframe 5 page 25 (SV ID 51): t_oa, WN_a and the 6-bit health of SV 1-24.
inline LnavSubframe lnavPage51(std::int64_t toa, std::int64_t wna, const std::uint8_t health[24],
                               std::uint32_t towCount) {
    LnavSubframe s = lnavFrame(towCount, 5);
    s.put(61, 2, 1).put(63, 6, 51).put(69, 8, toa).put(77, 8, wna);
    for (int k = 0; k < 24; ++k) s.put(91 + 30 * (k / 4) + 6 * (k % 4), 6, health[k]);
    return s;
}

// --- CNAV messages (IS-GPS-200 section 30) ---------------------------------------

// Writes the low `length` bits of value at message bits first .. (bit 1 = the
// most significant bit of byte 0).
inline void putCnavBits(std::uint8_t* bytes, int first, int length, std::int64_t value) {
    for (int i = 0; i < length; ++i) {
        const int n = first + i - 1;
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (n % 8));
        if (((static_cast<std::uint64_t>(value) >> (length - 1 - i)) & 1u) != 0)
            bytes[n / 8] |= mask;
        else
            bytes[n / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// The 32-bit words of a CNAV message, most significant byte first.
inline std::vector<std::uint32_t> cnavWords(const std::uint8_t* bytes, int byteCount) {
    std::vector<std::uint32_t> w(static_cast<std::size_t>((byteCount + 3) / 4), 0);
    for (int i = 0; i < byteCount; ++i)
        w[static_cast<std::size_t>(i / 4)] |= static_cast<std::uint32_t>(bytes[i]) << (24 - 8 * (i % 4));
    return w;
}

// Raw integers of the CNAV ephemeris and clock messages (IS-GPS-200
// 30.3.3.1 tables 30-I and 30-II, 30.3.3.2 table 30-III, 30.3.3.3.1).
struct CnavRaw {
    std::int64_t prn, wn, health, top, uraEd, toe, deltaA, aDot, deltaN0, deltaN0Dot, m0, e, omega;
    std::int64_t omega0, i0, deltaOmegaDot, idot, cis, cic, crs, crc, cus, cuc;
    std::int64_t uraNed0, uraNed1, uraNed2, toc, af0, af1, af2;
    std::int64_t tgd, isc[4], alpha[4], beta[4], wnop;
};

inline constexpr double kCnavSemiMajorAxisRef = 26559710.0;  // m, A_REF (30.3.3.1.3)
inline constexpr double kCnavOmegaDotRef = -2.6e-9;          // semicircles/s (30.3.3.1.3)

// A CNAV ephemeris from a RINEX record (t_oe and t_oc must be multiples of 300 s).
inline CnavRaw cnavRawOf(const RinexGpsRecord& r) {
    CnavRaw x{};
    x.prn = r.prn;
    x.wn = std::llround(r.week);
    x.top = std::llround(r.txTime) / 300;
    x.toe = std::llround(r.toe) / 300;
    x.deltaA = rawOf(r.sqrtA * r.sqrtA - kCnavSemiMajorAxisRef, -9);
    x.deltaN0 = rawOfAngle(r.deltaN, -44);
    x.m0 = rawOfAngle(r.m0, -32);
    x.e = rawOf(r.e, -34);
    x.omega = rawOfAngle(r.omega, -32);
    x.omega0 = rawOfAngle(r.omega0, -32);
    x.i0 = rawOfAngle(r.i0, -32);
    x.deltaOmegaDot = rawOf(r.omegaDot / kGpsPi - kCnavOmegaDotRef, -44);
    x.idot = rawOfAngle(r.idot, -44);
    x.cis = rawOf(r.cis, -30);
    x.cic = rawOf(r.cic, -30);
    x.crs = rawOf(r.crs, -8);
    x.crc = rawOf(r.crc, -8);
    x.cus = rawOf(r.cus, -30);
    x.cuc = rawOf(r.cuc, -30);
    x.toc = r.tocSeconds / 300;
    x.af0 = rawOf(r.af0, -35);
    x.af1 = rawOf(r.af1, -48);
    x.af2 = rawOf(r.af2, -60);
    x.tgd = rawOf(r.tgd, -35);
    for (std::int64_t& i : x.isc) i = -4096;  // not available
    return x;
}

// A 300-bit CNAV message in 38 bytes: preamble, PRN, type, TOW count.
struct CnavMessage {
    std::uint8_t bytes[38] = {};

    CnavMessage(int type, std::int64_t prn, std::int64_t towCount) {
        put(1, 8, 0x8B).put(9, 6, prn).put(15, 6, type).put(21, 17, towCount);
    }
    CnavMessage& put(int first, int length, std::int64_t value) {
        putCnavBits(bytes, first, length, value);
        return *this;
    }
    // Clock block of types 30-37 (30.3.3.2, bits 39-127).
    CnavMessage& clock(const CnavRaw& x) {
        put(39, 11, x.top).put(50, 5, x.uraNed0).put(55, 3, x.uraNed1).put(58, 3, x.uraNed2);
        return put(61, 11, x.toc).put(72, 26, x.af0).put(98, 20, x.af1).put(118, 10, x.af2);
    }
};

inline CnavMessage cnavType10(const CnavRaw& x, std::int64_t towCount) {
    CnavMessage m(10, x.prn, towCount);
    m.put(39, 13, x.wn)
        .put(52, 1, x.health & 1)
        .put(53, 1, (x.health >> 1) & 1)
        .put(54, 1, (x.health >> 2) & 1);
    m.put(55, 11, x.top).put(66, 5, x.uraEd).put(71, 11, x.toe).put(82, 26, x.deltaA).put(108, 25, x.aDot);
    m.put(133, 17, x.deltaN0)
        .put(150, 23, x.deltaN0Dot)
        .put(173, 33, x.m0)
        .put(206, 33, x.e)
        .put(239, 33, x.omega);
    return m;
}

inline CnavMessage cnavType11(const CnavRaw& x, std::int64_t towCount) {
    CnavMessage m(11, x.prn, towCount);
    m.put(39, 11, x.toe)
        .put(50, 33, x.omega0)
        .put(83, 33, x.i0)
        .put(116, 17, x.deltaOmegaDot)
        .put(133, 15, x.idot);
    m.put(148, 16, x.cis).put(164, 16, x.cic).put(180, 24, x.crs).put(204, 24, x.crc).put(228, 21, x.cus);
    return m.put(249, 21, x.cuc);
}

inline CnavMessage cnavType30(const CnavRaw& x, std::int64_t towCount) {
    CnavMessage m(30, x.prn, towCount);
    m.clock(x).put(128, 13, x.tgd);
    for (int k = 0; k < 4; ++k) m.put(141 + 13 * k, 13, x.isc[k]);
    for (int k = 0; k < 4; ++k) m.put(193 + 8 * k, 8, x.alpha[k]).put(225 + 8 * k, 8, x.beta[k]);
    return m.put(257, 8, x.wnop);
}

// UTC parameters of type 33 (30.3.3.6.2, table 30-IX).
struct CnavUtcRaw {
    std::int64_t a0, a1, a2, deltaTls, tot, wnot, wnlsf, dn, deltaTlsf;
};

inline CnavMessage cnavType33(const CnavRaw& x, const CnavUtcRaw& u, std::int64_t towCount) {
    CnavMessage m(33, x.prn, towCount);
    m.clock(x).put(128, 16, u.a0).put(144, 13, u.a1).put(157, 7, u.a2).put(164, 8, u.deltaTls);
    return m.put(172, 16, u.tot)
        .put(188, 13, u.wnot)
        .put(201, 13, u.wnlsf)
        .put(214, 4, u.dn)
        .put(218, 8, u.deltaTlsf);
}

// --- raw frames and decoder runs ----------------------------------------------

// A raw frame as the raw-page decoders fill it (parity passed).
inline SatNavRawFrame rawFrame(std::uint8_t frameKind, std::uint8_t svid, std::uint8_t signalType,
                               std::uint32_t towMs, std::uint16_t wnc, const std::uint32_t* words,
                               int wordCount) {
    SatNavRawFrame f{};
    f.TOW = towMs;
    f.WNc = wnc;
    f.SVID = svid;
    f.frameKind = frameKind;
    f.crcPassed = 1;
    f.signalType = signalType;
    for (int i = 0; i < wordCount; ++i) f.navBits[i] = words[i];
    return f;
}

// A CNAV frame (kind 6 on L2C, 7 on L5): the message packed from the most
// significant bit of the first word.
inline SatNavRawFrame cnavRawFrame(const CnavMessage& m, std::uint8_t svid, std::uint32_t towMs,
                                   std::uint16_t wnc, bool l5 = true) {
    const std::vector<std::uint32_t> words = cnavWords(m.bytes, sizeof m.bytes);
    return rawFrame(l5 ? 7 : 6, svid, l5 ? 4 : 3, towMs, wnc, words.data(), static_cast<int>(words.size()));
}

inline SatNavRawFrame lnavRawFrame(std::uint8_t svid, std::uint32_t towMs, std::uint16_t wnc,
                                   const LnavSubframe& s, bool qzss = false) {
    return rawFrame(qzss ? 17 : 5, svid, qzss ? 6 : 0, towMs, wnc, s.words, 10);
}

// One message a frame decoder wrote.
struct Emitted {
    std::uint32_t id;
    std::int32_t length;
    std::vector<std::uint8_t> payload;

    // The record at a payload offset; bytes beyond the payload read as 0 (a
    // CNAV payload carries the first 160 bytes of its record).
    template <class T>
    T record(std::size_t offset) const {
        T r;
        std::memset(&r, 0, sizeof r);
        if (offset < payload.size())
            std::memcpy(&r, payload.data() + offset, std::min(sizeof r, payload.size() - offset));
        return r;
    }
};

// Calls a frame decoder (GPS or QZSS signature) with one frame as the
// driver does: again with the pending word it left until the word is 0.
// *calls receives the number of calls.
template <class State, class Decode>
std::vector<Emitted> decodeFrame(Decode decode, State* state, const SatNavRawFrame& frame,
                                 int* calls = nullptr) {
    std::vector<Emitted> out;
    std::uint32_t pending = 0;
    int n = 0;
    while (n < 40) {
        auto m = freshMessage();
        std::int32_t length = -1;
        ++n;
        if (decode(state, &frame, m.get(), &length, &pending))
            out.push_back({m->id, length, std::vector<std::uint8_t>(m->payload, m->payload + (length - 4))});
        if (pending == 0) break;
    }
    if (calls != nullptr) *calls = n;
    return out;
}

}  // namespace navtest
