// Real RINEX observation files through KELRNXDec_convert, the MeasEpoch
// blocks read back with the Qbn block reader and compared with the values a
// python3 reader written from the published formats finds in the files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/qbn/qbn_svid.h"
#include "tests/rinex/rinex_test_util.h"
#include "tests/support/comma_locale.h"

namespace {

using kel::test::convertAndRead;
using kel::test::ConvertOptions;
using kel::test::findSatellite;
using kel::test::findSignal;
using kel::test::fractionalDistance;
using kel::test::icdWavelength;
using kel::test::RefEpoch;
using kel::test::referenceEpochs;
using kel::test::SdkSession;
using kel::test::StreamContent;

std::string shared(const char* name) { return kel::test::sharedData(std::string("rinex/") + name); }

// The unpacked CEDA observation file (gzip), in the folder.
std::string unpackCeda(const std::string& folder) {
    const std::string path = folder + "/CEDA00USA_R_20182100000_23H_15S_MO.rnx";
    const std::string bytes =
        kel::test::runCommand("gzip -dc " + shared("CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz"));
    EXPECT_TRUE(kel::test::writeFile(path, bytes));
    return path;
}

// Observation codes of a signal type, from the RINEX signal tables (RINEX
// 2.11 table A2 and RINEX 3.04 section 5.1): the pseudorange and the carrier
// phase of each band and attribute that the shared files hold.
struct CodePair {
    char system;
    int signalType;
    const char* range;
    const char* phase;  // "" when the signal has no phase in RINEX 2
};
// clang-format off
const CodePair kRinex2Codes[] = {
    {'G', 0, "C1", "L1"}, {'G', 1, "P1", ""}, {'G', 2, "P2", "L2"},
    {'R', 8, "C1", "L1"}, {'R', 10, "P2", "L2"},
    {'S', 24, "C1", "L1"},
};
const CodePair kRinex3Codes[] = {
    {'G', 0, "C1C", "L1C"}, {'G', 1, "C1P", "L1P"}, {'G', 2, "C2P", "L2P"},
    {'R', 8, "C1C", "L1C"}, {'R', 9, "C1P", "L1P"}, {'R', 10, "C2P", "L2P"}, {'R', 11, "C2C", "L2C"},
    {'S', 24, "C1C", "L1C"},
    {'E', 17, "C1C", "L1C"}, {'E', 19, "C6C", "L6C"}, {'E', 20, "C5Q", "L5Q"}, {'E', 21, "C7Q", "L7Q"},
    {'E', 22, "C8Q", "L8Q"},
};
// clang-format on

const CodePair* codesOf(bool rinex3, char system, int type) {
    const CodePair* first = rinex3 ? std::begin(kRinex3Codes) : std::begin(kRinex2Codes);
    const CodePair* last = rinex3 ? std::end(kRinex3Codes) : std::end(kRinex2Codes);
    for (const CodePair* c = first; c != last; ++c)
        if (c->system == system && c->signalType == type) return c;
    return nullptr;
}

std::string satelliteName(int svid) {
    char name[8];
    if (svid >= 1 && svid <= 32)
        std::snprintf(name, sizeof name, "G%02d", svid);
    else if (svid >= 38 && svid <= 67)
        std::snprintf(name, sizeof name, "R%02d", svid - 37);
    else if (svid >= 71 && svid <= 106)
        std::snprintf(name, sizeof name, "E%02d", svid - 70);
    else if (svid >= 120 && svid <= 158)
        std::snprintf(name, sizeof name, "S%02d", svid - 100);
    else
        std::snprintf(name, sizeof name, "?%d", svid);
    return name;
}

// Main signal (the one of the type-1 sub-block) of each satellite of a
// MeasEpoch block, by internal SVID. Block layout: N1 at byte 14, the type-1
// length at 15 and the type-2 length at 16, sub-blocks from byte 20; a type-1
// sub-block holds the signal type in bits 0-4 of byte 1, the Qbn satellite
// number in byte 2 and N2 in byte 19.
std::map<int, int> mainSignalsOf(const std::vector<std::uint8_t>& block) {
    std::map<int, int> main;
    const int n1 = block[14], sb1 = block[15], sb2 = block[16];
    std::size_t at = 20;
    for (int i = 0; i < n1 && at + sb1 <= block.size(); ++i) {
        main[QbnEncoder_qbnSvidToSvid(block[at + 2])] = block[at + 1] & 0x1F;
        at += sb1 + static_cast<std::size_t>(block[at + 19]) * sb2;
    }
    return main;
}

std::vector<std::map<int, int>> mainSignalsOfEpochs(const StreamContent& content) {
    std::vector<std::map<int, int>> mains;
    for (const auto& b : content.blocks)
        if (QbnBlock_getNumber(b.data()) == 4027) mains.push_back(mainSignalsOf(b));
    return mains;
}

// Offsets of the further signals to the main signal are 19-bit fields of mm
// in a MeasEpoch block: pseudoranges farther than this from the main one
// cannot be carried.
constexpr double kType2RangeLimitM = 262.143;

// Every signal read back agrees with the file: pseudorange to 1 mm, phase
// modulo whole cycles to 0.001 cycle and within 4000 cycles of pseudorange /
// wavelength. Every satellite of the file with a known system is in the
// epoch (dropped ones excepted). Returns the number of pseudoranges compared.
int compareWithReference(const StreamContent& content, const std::vector<RefEpoch>& reference, bool rinex3,
                         const std::set<std::string>& dropped = {}) {
    std::map<std::uint64_t, const RefEpoch*> byTime;
    for (const RefEpoch& e : reference)
        if (e.flag == 0) byTime[static_cast<std::uint64_t>(e.week) * 604800000u + e.tow] = &e;
    const std::vector<std::map<int, int>> mains = mainSignalsOfEpochs(content);
    EXPECT_EQ(mains.size(), content.epochs.size());
    int compared = 0;
    for (std::size_t e = 0; e < content.epochs.size() && e < mains.size(); ++e) {
        const MeasEpochRecord* record = content.epochs[e].get();
        const auto it = byTime.find(static_cast<std::uint64_t>(record->wnc) * 604800000u + record->tow);
        if (it == byTime.end()) {
            ADD_FAILURE() << "epoch " << record->wnc << " " << record->tow << " is not in the file";
            continue;
        }
        const RefEpoch& ref = *it->second;
        for (const auto& [sat, observations] : ref.sats) {
            if (dropped.count(sat) != 0 || std::string("GRES").find(sat[0]) == std::string::npos) continue;
            EXPECT_NE(findSatellite(*record, kel::test::svidOf(sat)), nullptr)
                << sat << " at " << record->tow;
        }
        for (int i = 0; i < record->satCount; ++i) {
            const SatMeasRecord& s = record->sats[i];
            const std::string sat = satelliteName(s.svid);
            const auto obs = ref.sats.find(sat);
            if (obs == ref.sats.end()) {
                ADD_FAILURE() << sat << " at " << record->tow << " is not in the file";
                continue;
            }
            const CodePair* mainCodes = codesOf(rinex3, sat[0], mains[e].at(s.svid));
            const double mainRange = obs->second.at(mainCodes->range).value;
            for (const SignalMeasRecord& sig : s.signals) {
                if ((sig.flags & MEAS_FLAG_PRESENT) == 0) continue;
                SCOPED_TRACE(testing::Message()
                             << sat << " type " << int(sig.signalType) << " at " << record->tow);
                const CodePair* codes = codesOf(rinex3, sat[0], sig.signalType);
                if (codes == nullptr) {
                    ADD_FAILURE() << "no observation code of this signal";
                    continue;
                }
                const auto range = obs->second.find(codes->range);
                if (range == obs->second.end()) {
                    ADD_FAILURE() << "no " << codes->range << " in the file";
                    continue;
                }
                ++compared;
                if (std::fabs(range->second.value - mainRange) > kType2RangeLimitM) continue;
                EXPECT_NEAR(sig.pseudorange, range->second.value, 0.001);
                const auto phase = obs->second.find(codes->phase);
                if (phase == obs->second.end() || phase->second.value == 0.0) {
                    EXPECT_EQ(sig.carrierPhase, -2e10);
                    continue;
                }
                EXPECT_LT(fractionalDistance(sig.carrierPhase - phase->second.value), 0.001);
                const double lambda = icdWavelength(sig.signalType, s.gloFreqCode);
                EXPECT_LT(std::fabs(sig.pseudorange / lambda - sig.carrierPhase), 4000.0);
            }
        }
    }
    return compared;
}

// Pseudoranges of the file that have a signal: C codes (RINEX 3), C and P
// codes of the roles of RINEX 2, of satellites not dropped.
int referenceRanges(const std::vector<RefEpoch>& reference, bool rinex3,
                    const std::set<std::string>& dropped = {}) {
    int n = 0;
    for (const RefEpoch& e : reference) {
        if (e.flag != 0) continue;
        for (const auto& [sat, observations] : e.sats) {
            if (dropped.count(sat) != 0) continue;
            for (const auto& [code, obs] : observations) {
                const CodePair* first = rinex3 ? std::begin(kRinex3Codes) : std::begin(kRinex2Codes);
                const CodePair* last = rinex3 ? std::end(kRinex3Codes) : std::end(kRinex2Codes);
                for (const CodePair* c = first; c != last; ++c)
                    if (c->system == sat[0] && code == c->range && obs.value != 0.0) ++n;
            }
        }
    }
    return n;
}

struct RealFile {
    const char* name;
    bool rinex3;
    std::size_t epochs;
};

TEST(RinexConvert, RealFilesMatchTheReferenceReader) {
    const RealFile files[] = {{"demo.10o", false, 2},         {"demo3.10o", true, 2},
                              {"minimal2.10o", false, 1},     {"minimal3.10o", true, 1},
                              {"rinex2onesat.10o", false, 2}, {"sample.rnx", true, 0}};
    SdkSession session;
    for (const RealFile& f : files) {
        SCOPED_TRACE(f.name);
        const StreamContent content = convertAndRead(session.sdk, {shared(f.name)}, session.env.home());
        const std::vector<RefEpoch> reference = referenceEpochs(shared(f.name));
        if (f.epochs != 0) {
            EXPECT_EQ(content.epochs.size(), f.epochs);
        }
        EXPECT_EQ(content.epochs.size(), reference.size());
        EXPECT_EQ(compareWithReference(content, reference, f.rinex3), referenceRanges(reference, f.rinex3));
    }
}

TEST(RinexConvert, CedaMatchesTheReferenceReader) {
    SdkSession session;
    const std::string path = unpackCeda(session.env.home());
    const StreamContent content = convertAndRead(session.sdk, {path}, session.env.home());
    const std::vector<RefEpoch> reference = referenceEpochs(path);
    EXPECT_EQ(content.epochs.size(), reference.size());
    // R25 has no built-in channel: dropped.
    EXPECT_EQ(compareWithReference(content, reference, true, {"R25"}),
              referenceRanges(reference, true, {"R25"}));
    for (const auto& record : content.epochs) EXPECT_EQ(findSatellite(*record, 25 + 37), nullptr);
}

TEST(RinexConvert, SameDataInRinex2AndRinex3) {
    struct Pair {
        const char* rinex2;
        const char* rinex3;
    };
    SdkSession session;
    for (const Pair& p : {Pair{"demo.10o", "demo3.10o"}, Pair{"minimal2.10o", "minimal3.10o"}}) {
        SCOPED_TRACE(p.rinex2);
        const StreamContent two = convertAndRead(session.sdk, {shared(p.rinex2)}, session.env.home());
        const StreamContent three = convertAndRead(session.sdk, {shared(p.rinex3)}, session.env.home());
        ASSERT_EQ(two.epochs.size(), three.epochs.size());
        int compared = 0;
        for (std::size_t e = 0; e < two.epochs.size(); ++e) {
            const MeasEpochRecord& a = *two.epochs[e];
            const MeasEpochRecord& b = *three.epochs[e];
            EXPECT_EQ(a.tow, b.tow);
            ASSERT_EQ(a.satCount, b.satCount);
            for (int i = 0; i < a.satCount; ++i) {
                const SatMeasRecord* other = findSatellite(b, a.sats[i].svid);
                ASSERT_NE(other, nullptr);
                for (int type : {0, 1, 2, 8, 24}) {
                    const SignalMeasRecord* x = findSignal(&a.sats[i], type);
                    const SignalMeasRecord* y = findSignal(other, type);
                    ASSERT_EQ(x == nullptr, y == nullptr)
                        << "svid " << int(a.sats[i].svid) << " type " << type;
                    if (x == nullptr) continue;
                    EXPECT_EQ(x->pseudorange, y->pseudorange);
                    EXPECT_EQ(x->carrierPhase, y->carrierPhase);
                    ++compared;
                }
            }
        }
        EXPECT_GT(compared, 0);
    }
}

TEST(RinexConvert, SignalStrengthsOfMinimalG13) {
    // C/N0 of G13: RINEX 2 from S1 (L1 C/A), the P1 SSI 9 (x 6) and S2 (L2 P);
    // RINEX 3 the 45 dB-Hz default (no S1C), S1P and S2P. L2 P holds 80 in
    // the record; its C/N0 byte of the P(Y) signals has no offset and
    // saturates at 254 quarters: 63.5 dB-Hz read back.
    struct Case {
        const char* file;
        float l1ca, l1p, l2p;
    };
    SdkSession session;
    for (const Case& c :
         {Case{"minimal2.10o", 62.0f, 54.0f, 63.5f}, Case{"minimal3.10o", 45.0f, 62.0f, 63.5f}}) {
        SCOPED_TRACE(c.file);
        const StreamContent content = convertAndRead(session.sdk, {shared(c.file)}, session.env.home());
        ASSERT_EQ(content.epochs.size(), 1u);
        const SatMeasRecord* g13 = findSatellite(*content.epochs[0], 13);
        ASSERT_NE(g13, nullptr);
        EXPECT_EQ(findSignal(g13, 0)->cn0, c.l1ca);
        EXPECT_EQ(findSignal(g13, 1)->cn0, c.l1p);
        EXPECT_EQ(findSignal(g13, 2)->cn0, c.l2p);
    }
}

TEST(RinexConvert, DemoFiles) {
    SdkSession session;
    const StreamContent two = convertAndRead(session.sdk, {shared("demo.10o")}, session.env.home());
    // MeasEpoch, then ReceiverSetup and PVTCartesian with the first epoch, then the second MeasEpoch.
    ASSERT_EQ(two.numbers(), (std::vector<std::uint16_t>{4027, 5902, 4006, 4027}));
    const std::vector<std::uint8_t>& setup = two.blocks[1];
    EXPECT_EQ(QbnBlock_getRevision(setup.data()), 0);
    EXPECT_EQ(QbnBlock_getLength(setup.data()), 268);
    EXPECT_EQ(QbnBlock_getTow(setup.data()), 432000000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(setup.data() + 16), "MRKR");
    const std::vector<std::uint8_t>& pvt = two.blocks[2];
    EXPECT_EQ(QbnBlock_getLength(pvt.data()), 88);
    EXPECT_EQ(Le_getF64(pvt.data() + 16), 4789028.4701);
    EXPECT_EQ(Le_getF64(pvt.data() + 24), 176610.0133);
    EXPECT_EQ(Le_getF64(pvt.data() + 32), 4195017.0310);

    ASSERT_EQ(two.epochs.size(), 2u);
    const MeasEpochRecord& first = *two.epochs[0];
    const MeasEpochRecord& second = *two.epochs[1];
    EXPECT_EQ(first.satCount, 14);  // twelve on the epoch line, two on its continuation
    EXPECT_NE(findSatellite(first, 15), nullptr);
    EXPECT_NE(findSatellite(first, 124), nullptr);
    // GLONASS frequency codes of the built-in channels: R11 0, R19 +3, R23 +3.
    EXPECT_EQ(findSatellite(second, 11 + 37)->gloFreqCode, 8);
    EXPECT_EQ(findSatellite(second, 19 + 37)->gloFreqCode, 11);
    EXPECT_EQ(findSatellite(second, 23 + 37)->gloFreqCode, 11);

    // G32's L1 phase is 1e8 cycles off in the first epoch and right in the
    // second: realigned at both, so its lock time restarts (0 s, read back as
    // 10 ms) while G13's grows to 30 s.
    const std::vector<RefEpoch> reference = referenceEpochs(shared("demo.10o"));
    const double file1 = reference[0].sats.at("G32").at("L1").value;
    const double file2 = reference[1].sats.at("G32").at("L1").value;
    const double offset1 = std::round(findSignal(findSatellite(first, 32), 0)->carrierPhase - file1);
    const double offset2 = std::round(findSignal(findSatellite(second, 32), 0)->carrierPhase - file2);
    EXPECT_NEAR(offset1, 1e8, 100.0);
    EXPECT_NEAR(offset2, 0.0, 100.0);
    EXPECT_EQ(findSignal(findSatellite(second, 32), 0)->lockTime, 10);
    EXPECT_EQ(findSignal(findSatellite(second, 13), 0)->lockTime, 30000);

    const StreamContent three = convertAndRead(session.sdk, {shared("demo3.10o")}, session.env.home());
    ASSERT_EQ(three.numbers(), (std::vector<std::uint16_t>{4027, 5902, 4006, 4027}));
    EXPECT_EQ(QbnBlock_getRevision(three.blocks[1].data()), 1);
    EXPECT_EQ(QbnBlock_getLength(three.blocks[1].data()), 288);
    EXPECT_STREQ(reinterpret_cast<const char*>(three.blocks[1].data() + 268), "GEODETIC");
}

TEST(RinexConvert, DamagedAndEmptyFiles) {
    SdkSession session;
    const std::string home = session.env.home();
    // badtime.10o: the first epoch's seconds do not read (0), the second's
    // 60.0 s is the next minute. 2010-03-05 is the Friday of GPS week 1573.
    StreamContent bad = convertAndRead(session.sdk, {shared("badtime.10o")}, home);
    ASSERT_EQ(bad.epochs.size(), 2u);
    EXPECT_EQ(bad.epochs[0]->tow, 432000000u);
    EXPECT_EQ(bad.epochs[1]->tow, 432060000u);
    EXPECT_EQ(bad.epochs[1]->wnc, 1573);

    convertAndRead(session.sdk, {shared("junk_time_obs3.10o")}, home, {}, 0x800406A7u);

    // The header declares 6 types: the seventh (S2) is not read, so L2 P keeps
    // the C/N0 of the P2 signal strength 9.
    StreamContent wrong = convertAndRead(session.sdk, {shared("wrong_obs2_count.10o")}, home);
    ASSERT_FALSE(wrong.epochs.empty());
    EXPECT_EQ(findSignal(findSatellite(*wrong.epochs[0], 13), 2)->cn0, 54.0f);
    EXPECT_EQ(findSignal(findSatellite(*wrong.epochs[0], 13), 0)->cn0, 62.0f);

    for (const char* blank : {"blank.10o", "blank3.10o"}) {
        SCOPED_TRACE(blank);
        EXPECT_TRUE(convertAndRead(session.sdk, {shared(blank)}, home).blocks.empty());
    }
    // Lines longer than 82 characters lose their rest: two G13 epochs.
    StreamContent one = convertAndRead(session.sdk, {shared("rinex2onesat.10o")}, home);
    ASSERT_EQ(one.epochs.size(), 2u);
    for (const auto& e : one.epochs) {
        EXPECT_EQ(e->satCount, 1);
        EXPECT_NE(findSignal(findSatellite(*e, 13), 0), nullptr);
    }
}

// Seconds of GPS time of 2018-07-29 (week 2012, Sunday) hh:mm:ss.
double cedaTime(int hh, int mm, int ss) { return 2012 * 604800.0 + hh * 3600.0 + mm * 60.0 + ss; }

TEST(RinexConvert, CedaTimeWindowAndGlonassChannels) {
    SdkSession session;
    const std::string home = session.env.home();
    const std::string path = unpackCeda(home);
    // Epoch lines between 14:00:00 and 17:59:45 inclusive (R25 is seen from
    // 14:53:30 on), counted with awk.
    std::istringstream counted(
        kel::test::runCommand("awk '$1 == \">\" && $8 == 0 { t = $5 * 3600 + $6 * 60 + $7; "
                              "if (t >= 50400 && t <= 64785) { n++; if (!first) first = t; last = t } } "
                              "END { print n, first, last }' '" +
                              path + "'"));
    std::size_t epochs = 0;
    std::uint32_t first = 0, last = 0;
    counted >> epochs >> first >> last;
    ConvertOptions window;
    window.start = cedaTime(14, 0, 0);
    window.end = cedaTime(17, 59, 45);
    const StreamContent part = convertAndRead(session.sdk, {path}, home, window);
    ASSERT_GT(epochs, 0u);
    EXPECT_EQ(part.epochs.size(), epochs);
    EXPECT_EQ(part.epochs.front()->tow, first * 1000u);
    EXPECT_EQ(part.epochs.back()->tow, last * 1000u);

    // A frequency file naming slot 25 channel -2 keeps R25 with code 6.
    kel::test::writeFile(home + "/glo.txt", "25 -2\n");
    ConvertOptions withFile = window;
    withFile.frequencyFile = home + "/glo.txt";
    const StreamContent kept = convertAndRead(session.sdk, {path}, home, withFile);
    int r25 = 0;
    for (const auto& record : kept.epochs) {
        if (const SatMeasRecord* s = findSatellite(*record, 25 + 37)) {
            EXPECT_EQ(s->gloFreqCode, 6);
            ++r25;
        }
    }
    EXPECT_GT(r25, 0);

    // Option 2 cleared: no GLONASS satellite has a channel, all are dropped.
    ConvertOptions noBuiltIn = window;
    noBuiltIn.builtInGlonassChannels = 0;
    const StreamContent galileo = convertAndRead(session.sdk, {path}, home, noBuiltIn);
    EXPECT_EQ(galileo.epochs.size(), part.epochs.size());
    for (const auto& record : galileo.epochs)
        for (int i = 0; i < record->satCount; ++i)
            EXPECT_TRUE(record->sats[i].svid >= 71 && record->sats[i].svid <= 106);
}

TEST(RinexConvert, CedaDopplerFromPhaseRates) {
    SdkSession session;
    const std::string home = session.env.home();
    const std::string path = unpackCeda(home);
    ConvertOptions mode1;
    mode1.dopplerMode = 1;
    const StreamContent content = convertAndRead(session.sdk, {path}, home, mode1);
    const std::vector<RefEpoch> reference = referenceEpochs(path);

    // Phase rates from the file: (tow, satellite, phase code) -> Hz.
    std::map<std::tuple<std::uint32_t, std::string, std::string>, double> rates;
    {
        std::istringstream in(
            kel::test::runCommand("python3 tests/rinex/rinex_obs_reference.py --rates '" + path + "'"));
        std::string kind, sat, code;
        unsigned week, tow;
        double rate;
        while (in >> kind >> week >> tow >> sat >> code >> rate) rates[{tow, sat, code}] = rate;
    }
    std::map<std::uint32_t, const RefEpoch*> byTow;
    for (const RefEpoch& e : reference) byTow[e.tow] = &e;

    // Whole cycles added to each phase; a change means a realignment.
    std::map<std::pair<int, int>, double> offsets;
    std::int32_t previousJumps = 0;
    int jumpEpochs = 0, compared = 0;
    const std::vector<std::map<int, int>> mains = mainSignalsOfEpochs(content);
    ASSERT_EQ(mains.size(), content.epochs.size());
    for (std::size_t e = 0; e < content.epochs.size(); ++e) {
        const MeasEpochRecord* record = content.epochs[e].get();
        const bool jumped = record->cumClkJumps != previousJumps;
        if (jumped) {
            ++jumpEpochs;
            const int jump = static_cast<std::int8_t>(record->cumClkJumps - previousJumps);
            EXPECT_TRUE(jump == 20 || jump == -20 || jump == 209 - 256 || jump == 256 - 209) << jump;
        }
        previousJumps = record->cumClkJumps;
        const RefEpoch& ref = *byTow.at(record->tow);
        for (int i = 0; i < record->satCount; ++i) {
            const SatMeasRecord& s = record->sats[i];
            const std::string sat = satelliteName(s.svid);
            bool realigned = false;
            for (const SignalMeasRecord& sig : s.signals) {
                if ((sig.flags & MEAS_FLAG_PRESENT) == 0 || sig.carrierPhase == -2e10) continue;
                const CodePair* codes = codesOf(true, sat[0], sig.signalType);
                const double offset = std::round(sig.carrierPhase - ref.sats.at(sat).at(codes->phase).value);
                const auto key = std::make_pair(int(s.svid), int(sig.signalType));
                if (offsets.count(key) != 0 && offsets[key] != offset) realigned = true;
                offsets[key] = offset;
            }
            // Further signals carry their Doppler as a 21-bit offset of 0.0001 Hz
            // on the main one scaled to their carrier: beyond +-104.8576 Hz it
            // cannot be carried.
            const int mainType = mains[e].at(s.svid);
            const auto mainRate = rates.find({record->tow, sat, codesOf(true, sat[0], mainType)->phase});
            for (const SignalMeasRecord& sig : s.signals) {
                if ((sig.flags & MEAS_FLAG_PRESENT) == 0) continue;
                if (jumped) {
                    EXPECT_EQ(sig.doppler, -2e10) << sat << " at " << record->tow;
                    continue;
                }
                if (realigned || sig.doppler == -2e10) continue;
                const CodePair* codes = codesOf(true, sat[0], sig.signalType);
                const auto rate = rates.find({record->tow, sat, codes->phase});
                ASSERT_NE(rate, rates.end()) << sat << " " << codes->phase << " at " << record->tow;
                if (sig.signalType != mainType) {
                    ASSERT_NE(mainRate, rates.end());
                    const double ratio = kel::test::icdFrequencyHz(sig.signalType, s.gloFreqCode) /
                                         kel::test::icdFrequencyHz(mainType, s.gloFreqCode);
                    if (std::fabs(rate->second - mainRate->second * ratio) > 104.85) continue;
                }
                EXPECT_NEAR(sig.doppler, rate->second, 0.001)
                    << sat << " " << codes->phase << " at " << record->tow;
                ++compared;
            }
        }
    }
    EXPECT_EQ(jumpEpochs, 21);
    EXPECT_GT(compared, 30000);
}

TEST(RinexConvert, DecimalCommaLocaleGivesTheSameBytes) {
    SdkSession session;
    const std::string home = session.env.home();
    std::vector<std::string> plain;
    // Observation, navigation (RINEX 2 GPS and GLONASS, RINEX 3 mixed) and Compact files.
    const std::vector<std::string> files = {
        shared("demo.10o"),     shared("demo3.10o"),    shared("minimal3.10o"),
        shared("brdc2800.15n"), shared("p1462100.18g"), shared("BRDC00IGS_R_20201360000_01D_MN.rnx"),
        shared("sample.crx")};
    for (const std::string& f : files) {
        kel_handle_t out{};
        ASSERT_EQ(kel::test::convertFiles(session.sdk, {f}, &out), 0x00040380u);
        plain.push_back(kel::test::streamBytes(out, home));
        KELQBNStream_close(out);
    }
    kel::test::CommaLocale locale;
    ASSERT_TRUE(locale.active())
        << "no decimal-comma locale: install Debian's locales (scripts/install-deps.sh)";
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        kel_handle_t out{};
        ASSERT_EQ(kel::test::convertFiles(session.sdk, {files[i]}, &out), 0x00040380u);
        const std::string bytes = kel::test::streamBytes(out, home);
        KELQBNStream_close(out);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, plain[i]);
    }
}

}  // namespace
