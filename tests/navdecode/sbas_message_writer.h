// Test-side writer of SBAS L1 messages (RTCA DO-229 appendix A, message
// formats of section A.4.4): 250-bit messages built from raw field integers
// at the bit positions of the DO-229 tables (bit 0 the first preamble bit),
// and GEORawL1 (4020) blocks carrying them. Shared by the SBAS decoder, the
// DO-229 store and query tests and the SBAS rover tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/navdecode/nav_test_support.h"

namespace sbastest {

// One message: eight 32-bit words, the 250 bits from the most significant
// bit of word 0; CRC bits 226-249 stay 0 (the decoder does not check them).
struct Message {
    std::uint32_t words[8] = {};

    Message& put(unsigned first, unsigned length, std::int64_t value) {
        navtest::putBits(words, first, length, value);
        return *this;
    }
};

// Preamble (first of the three 8-bit preambles) and the 6-bit message type.
inline Message header(unsigned type) {
    Message m;
    m.put(0, 8, 0x53).put(8, 6, type);
    return m;
}

// MT 1: mask bits 14-223 (bit 14 + n - 1 for mask number n), IODP 224-225.
inline Message prnMask(unsigned iodp, std::initializer_list<unsigned> maskNumbers) {
    Message m = header(1);
    for (unsigned n : maskNumbers) m.put(14 + n - 1, 1, 1);
    m.put(224, 2, iodp);
    return m;
}

// MT 0 (with data), 2-5: IODF 14-15, IODP 16-17, 13 x 12-bit PRC from 18
// (0.125 m), 13 x 4-bit UDREI from 174.
struct FastCorrections {
    unsigned iodf = 0;
    unsigned iodp = 0;
    int prc[13] = {};
    unsigned udrei[13] = {};
};
inline Message fastCorrections(unsigned type, const FastCorrections& f) {
    Message m = header(type);
    m.put(14, 2, f.iodf).put(16, 2, f.iodp);
    for (unsigned i = 0; i < 13; ++i) m.put(18 + 12 * i, 12, f.prc[i]).put(174 + 4 * i, 4, f.udrei[i]);
    return m;
}

// MT 6: IODF of MT 2-5 at 14, 16, 18, 20; 51 x 4-bit UDREI from 22.
inline Message integrity(const unsigned (&iodf)[4], const unsigned (&udrei)[51]) {
    Message m = header(6);
    for (unsigned k = 0; k < 4; ++k) m.put(14 + 2 * k, 2, iodf[k]);
    for (unsigned i = 0; i < 51; ++i) m.put(22 + 4 * i, 4, udrei[i]);
    return m;
}

// MT 7: system latency 14-17, IODP 18-19, spare 20-21, 51 x 4-bit ai from 22.
inline Message degradation(unsigned tLat, unsigned iodp, const unsigned (&ai)[51]) {
    Message m = header(7);
    m.put(14, 4, tLat).put(18, 2, iodp);
    for (unsigned i = 0; i < 51; ++i) m.put(22 + 4 * i, 4, ai[i]);
    return m;
}

// MT 10 (table A-18), raw fields in message order.
struct DegradationFactors {
    unsigned Brrc, Cltc_lsb, Cltc_v1, Iltc_v1, Cltc_v0, Iltc_v0, Cgeo_lsb, Cgeo_v, Igeo, Cer, Ciono_step,
        Iiono, Ciono_ramp, RSSUDRE, RSSiono, Ccovariance;
};
inline Message degradationFactors(const DegradationFactors& f) {
    Message m = header(10);
    m.put(14, 10, f.Brrc).put(24, 10, f.Cltc_lsb).put(34, 10, f.Cltc_v1).put(44, 9, f.Iltc_v1);
    m.put(53, 10, f.Cltc_v0).put(63, 9, f.Iltc_v0).put(72, 10, f.Cgeo_lsb).put(82, 10, f.Cgeo_v);
    m.put(92, 9, f.Igeo).put(101, 6, f.Cer).put(107, 10, f.Ciono_step).put(117, 9, f.Iiono);
    m.put(126, 10, f.Ciono_ramp).put(136, 1, f.RSSUDRE).put(137, 1, f.RSSiono).put(138, 7, f.Ccovariance);
    return m;
}

// MT 12 (table A-22), raw fields in message order.
struct NetworkTime {
    int A1;           // 24 bits, 2^-50 s/s
    std::int64_t A0;  // 32 bits, 2^-30 s
    unsigned tot, WNt;
    int dtLS;
    unsigned WNLSF, DN;
    int dtLSF;
    unsigned utcStandard, gpsTow, gpsWeek, glonassIndicator;
};
inline Message networkTime(const NetworkTime& t) {
    Message m = header(12);
    m.put(14, 24, t.A1).put(38, 32, t.A0).put(70, 8, t.tot).put(78, 8, t.WNt).put(86, 8, t.dtLS);
    m.put(94, 8, t.WNLSF).put(102, 8, t.DN).put(110, 8, t.dtLSF).put(118, 3, t.utcStandard);
    m.put(121, 20, t.gpsTow).put(141, 10, t.gpsWeek).put(151, 1, t.glonassIndicator);
    return m;
}

// MT 18: number of bands 14-17, band number 18-21, IODI 22-23, IGP mask
// bits 24-224 (bit 24 + n - 1 for IGP n).
inline Message igpMask(unsigned bandCount, unsigned band, unsigned iodi, const std::vector<unsigned>& igps) {
    Message m = header(18);
    m.put(14, 4, bandCount).put(18, 4, band).put(22, 2, iodi);
    for (unsigned n : igps) m.put(24 + n - 1, 1, 1);
    return m;
}

// One 106-bit long-term half of MT 24 / 25 (table A-20). Velocity code 0:
// two 51-bit entries {mask number 6, IODE 8, dx, dy, dz 9 bits, da_f0 10},
// IODP 2, spare 1. Velocity code 1: mask number 6, IODE 8, dx, dy, dz,
// da_f0 11 bits each, dx, dy, dz rates and da_f1 8 bits each, t0 13, IODP 2.
struct LongTermEntry {
    unsigned maskNumber, iode;
    int dx, dy, dz, daf0;
    int dxRate, dyRate, dzRate, daf1;  // velocity code 1 only
};
struct LongTermHalf {
    unsigned velocityCode;
    LongTermEntry entries[2];  // code 1 uses the first
    unsigned t0;               // code 1: 13 bits, 16 s
    unsigned iodp;
};
inline void putLongTermHalf(Message& m, unsigned first, const LongTermHalf& h) {
    m.put(first, 1, h.velocityCode);
    if (h.velocityCode == 0) {
        for (unsigned k = 0; k < 2; ++k) {
            const LongTermEntry& e = h.entries[k];
            const unsigned b = first + 1 + 51 * k;
            m.put(b, 6, e.maskNumber).put(b + 6, 8, e.iode).put(b + 14, 9, e.dx).put(b + 23, 9, e.dy);
            m.put(b + 32, 9, e.dz).put(b + 41, 10, e.daf0);
        }
        m.put(first + 103, 2, h.iodp);
        return;
    }
    const LongTermEntry& e = h.entries[0];
    m.put(first + 1, 6, e.maskNumber).put(first + 7, 8, e.iode).put(first + 15, 11, e.dx);
    m.put(first + 26, 11, e.dy).put(first + 37, 11, e.dz).put(first + 48, 11, e.daf0);
    m.put(first + 59, 8, e.dxRate).put(first + 67, 8, e.dyRate).put(first + 75, 8, e.dzRate);
    m.put(first + 83, 8, e.daf1).put(first + 91, 13, h.t0).put(first + 104, 2, h.iodp);
}

// MT 25: halves at bits 14 and 120.
inline Message longTerm(const LongTermHalf& first, const LongTermHalf& second) {
    Message m = header(25);
    putLongTermHalf(m, 14, first);
    putLongTermHalf(m, 120, second);
    return m;
}

// MT 24: 6 x 12-bit PRC from 14, 6 x 4-bit UDREI from 86, IODP 110-111,
// block ID 112-113, IODF 114-115, spare 116-119, long-term half from 120.
inline Message mixed(const int (&prc)[6], const unsigned (&udrei)[6], unsigned iodp, unsigned blockId,
                     unsigned iodf, const LongTermHalf& half) {
    Message m = header(24);
    for (unsigned i = 0; i < 6; ++i) m.put(14 + 12 * i, 12, prc[i]).put(86 + 4 * i, 4, udrei[i]);
    m.put(110, 2, iodp).put(112, 2, blockId).put(114, 2, iodf);
    putLongTermHalf(m, 120, half);
    return m;
}

// MT 26: band 14-17, block ID 18-21, 15 x {GIVD 9 bits (0.125 m), GIVEI 4}
// from 22, IODI 217-218.
inline Message ionoDelays(unsigned band, unsigned blockId, const unsigned (&givd)[15],
                          const unsigned (&givei)[15], unsigned iodi) {
    Message m = header(26);
    m.put(14, 4, band).put(18, 4, blockId);
    for (unsigned i = 0; i < 15; ++i) m.put(22 + 13 * i, 9, givd[i]).put(31 + 13 * i, 4, givei[i]);
    m.put(217, 2, iodi);
    return m;
}

// MT 27 (table A-21): IODS 3, number of messages 3, message number 3,
// number of regions 3, priority code 2, delta-UDREI inside 4 and outside 4
// from 14; regions of 35 bits from 36 {lat 8, lon 9, lat 8, lon 9, shape 1}.
struct ServiceRegion {
    int latitude1, longitude1, latitude2, longitude2;
    unsigned shape;
};
struct Service {
    unsigned iods, messageCount, messageNumber, regionCount, priorityCode, deltaInside, deltaOutside;
    ServiceRegion regions[5];
};
inline Message service(const Service& s) {
    Message m = header(27);
    m.put(14, 3, s.iods).put(17, 3, s.messageCount).put(20, 3, s.messageNumber).put(23, 3, s.regionCount);
    m.put(26, 2, s.priorityCode).put(28, 4, s.deltaInside).put(32, 4, s.deltaOutside);
    for (unsigned k = 0; k < 5; ++k) {
        const ServiceRegion& r = s.regions[k];
        const unsigned b = 36 + 35 * k;
        m.put(b, 8, r.latitude1).put(b + 8, 9, r.longitude1).put(b + 17, 8, r.latitude2);
        m.put(b + 25, 9, r.longitude2).put(b + 34, 1, r.shape);
    }
    return m;
}

// MT 28 (table A-23): IODP 14-15, two 105-bit entries from 16 and 121 {mask
// number 6, scale exponent 3, E11 E22 E33 E44 9 bits, E12 E13 E14 E23 E24
// E34 10 bits two's complement}.
struct Covariance {
    unsigned maskNumber, scaleExponent;
    unsigned E11, E22, E33, E44;
    int E12, E13, E14, E23, E24, E34;
};
inline Message covariance(unsigned iodp, const Covariance& first, const Covariance& second) {
    Message m = header(28);
    m.put(14, 2, iodp);
    unsigned b = 16;
    for (const Covariance* c : {&first, &second}) {
        m.put(b, 6, c->maskNumber)
            .put(b + 6, 3, c->scaleExponent)
            .put(b + 9, 9, c->E11)
            .put(b + 18, 9, c->E22);
        m.put(b + 27, 9, c->E33).put(b + 36, 9, c->E44).put(b + 45, 10, c->E12).put(b + 55, 10, c->E13);
        m.put(b + 65, 10, c->E14).put(b + 75, 10, c->E23).put(b + 85, 10, c->E24).put(b + 95, 10, c->E34);
        b += 105;
    }
    return m;
}

// One message of every type the decoder turns into a payload, in the order
// a provider sends them: mask (IODP 1, GPS PRN 1-32 in part, SBAS 120 and
// 126), MT 7, MT 10, MT 12, fast corrections MT 2 and 5, MT 6, IGP mask and
// delays of band 4, MT 24, MT 25, MT 27, MT 28 and a bare MT 0.
inline std::vector<Message> oneOfEachType() {
    FastCorrections fast;
    fast.iodp = 1;
    for (unsigned i = 0; i < 13; ++i) {
        fast.prc[i] = static_cast<int>(37 * i) - 200;
        fast.udrei[i] = i % 14;
    }
    unsigned udrei[51] = {};
    unsigned ai[51] = {};
    for (unsigned i = 0; i < 51; ++i) udrei[i] = ai[i] = i % 16;
    unsigned givd[15] = {};
    unsigned givei[15] = {};
    for (unsigned i = 0; i < 15; ++i) {
        givd[i] = 20 * i;
        givei[i] = i;
    }
    const LongTermHalf code0{0, {{1, 9, 8, -8, 8, 7, 0, 0, 0, 0}, {2, 10, 1, 2, 3, 4, 0, 0, 0, 0}}, 0, 1};
    const LongTermHalf code1{1, {{3, 11, 100, -100, 50, 20, 5, -5, 3, 2}, {}}, 1000, 1};
    const Service regions{1, 1, 1, 3,
                          1, 2, 3, {{10, 20, 30, 40, 1}, {-10, -20, -30, -40, 0}, {5, 5, 6, 6, 1}}};
    return {
        prnMask(1, {1, 2, 3, 5, 8, 13, 21, 32, 120, 126}),
        degradation(2, 1, ai),
        degradationFactors({250, 125, 625, 300, 375, 120, 500, 625, 200, 5, 125, 100, 10, 1, 1, 5}),
        networkTime({-3, 5, 7, 52, 18, 53, 4, 18, 2, 345600, 1004, 1}),
        fastCorrections(2, fast),
        fastCorrections(5, fast),
        integrity({0, 0, 0, 0}, udrei),
        igpMask(4, 4, 1, {1, 2, 3, 10, 11, 12, 40, 41, 42, 100, 200}),
        ionoDelays(4, 0, givd, givei, 1),
        mixed({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 1, 1, 2, code1),
        longTerm(code0, code1),
        service(regions),
        covariance(1, {3, 4, 100, 101, 102, 103, -5, 6, 7, 8, 9, 10}, {4, 2, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6}),
        header(0),
    };
}

// A raw SBAS frame (kind 9) of a message received at GPS second t
// (week x 604,800 + second of week) from SBAS satellite prn.
inline SatNavRawFrame frame(const Message& m, std::uint32_t t, std::uint8_t prn) {
    SatNavRawFrame f{};
    f.TOW = (t % 604800u) * 1000u;
    f.WNc = static_cast<std::uint16_t>(t / 604800u);
    f.SVID = prn;
    f.frameKind = 9;
    f.crcPassed = 1;
    f.bitCount = 250;
    f.signalType = 24;
    for (int i = 0; i < 8; ++i) f.navBits[i] = m.words[i];
    return f;
}

// GEORawL1 (4020) block of a message: TOW 0, WNc 4, SVID 6 (SBAS PRN
// 120-140 keep their number in Qbn), crcPassed 7, viterbiCount 8, Source 9
// (24, GEO L1), freqNr 10, rxChannel 11, the eight words from 12.
inline std::vector<std::uint8_t> geoRawL1(const Message& m, std::uint32_t towMs, std::uint16_t wnc,
                                          std::uint8_t prn) {
    return navtest::rawPageBlock(4020, towMs, wnc, prn, 24, m.words, 8);
}

}  // namespace sbastest
