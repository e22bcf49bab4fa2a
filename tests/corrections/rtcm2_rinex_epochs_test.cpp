// RTCM 2 types 18 and 19 made from the epochs of a real RINEX 2.11 file
// (../shared/data/rinex/ac660270.18o.Z, read by the python3 reader
// reference/rinex2_obs_epochs.py) with the test-side writer of RTCM 10402.3
// tables 4-28 to 4-31: carrier phase in 1/256 cycle, of opposite sign to
// the RINEX phase, with whole cycles taken out to fit the 32-bit field, pseudorange
// in 0.02 m, GLONASS Z-counts in UTC. Fed through slot 0 and the message
// store after the station's header messages (types 24, 3, 22, 23), each
// epoch is published with the file's phases and pseudoranges.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/navdecode/nav_store.h"
#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

using namespace rtcm2test;

constexpr int kStandardSlot = 0;
constexpr unsigned kStation = 0x2A5;  // the writer's station id
constexpr std::int8_t kLeapSeconds = 18;
constexpr double kCycleUnit = 8388608.0;  // 2^23 cycles: whole cycles taken out in these steps
const char* const kTypes[] = {"L1", "L2", "C1", "P2", "P1"};

struct SatObs {
    std::string name;  // G30, R23
    double values[5];  // kTypes order; NAN when blank
};
struct Epoch {
    int year, month, day, hour, minute;
    double second;
    std::vector<SatObs> sats;
};

std::vector<Epoch> readEpochs(int count) {
    bool ok = false;
    const std::string text = kel::test::runPython(
        "tests/corrections/reference/rinex2_obs_epochs.py",
        kel::test::sharedData("rinex/ac660270.18o.Z") + " " + std::to_string(count) + " L1,L2,C1,P2,P1", &ok);
    std::vector<Epoch> out;
    if (!ok) return out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "EPOCH") {
            Epoch e{};
            words >> e.year >> e.month >> e.day >> e.hour >> e.minute >> e.second;
            out.push_back(e);
            continue;
        }
        SatObs s{first, {}};
        for (double& v : s.values) {
            std::string w;
            words >> w;
            v = w == "x" ? NAN : std::stod(w);
        }
        out.back().sats.push_back(s);
    }
    return out;
}

// Days from 1970-01-01 of a Gregorian date.
long daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// GPS seconds of an epoch of the file (GPS time).
double gpsSeconds(const Epoch& e) {
    const long days = daysFromCivil(e.year, e.month, e.day) - daysFromCivil(1980, 1, 6);
    return days * 86400.0 + e.hour * 3600 + e.minute * 60 + e.second;
}

int svidOf(const std::string& name) {
    const int n = std::stoi(name.substr(1));
    return name[0] == 'R' ? n + 37 : n;
}

// Whole cycles taken out of a phase: the nearest multiple of 2^23.
double cyclesTakenOut(double phase) { return std::nearbyint(phase / kCycleUnit) * kCycleUnit; }

struct Signal {
    unsigned type;       // 18 phase, 19 pseudorange
    unsigned frequency;  // 0 L1, 2 L2
    unsigned code;       // 0 C/A, 1 P
    int column;          // kTypes
};
// L1 C/A phase, L2 P phase, C/A and P pseudoranges on L1, P on L2.
const Signal kSignals[] = {{18, 0, 0, 0}, {18, 2, 1, 1}, {19, 0, 0, 2}, {19, 0, 1, 4}, {19, 2, 1, 3}};

// The messages of one epoch: per signal and constellation at most 15
// entries per message; every entry but those of the last message says that
// more messages follow.
std::vector<Message> epochMessages(const Epoch& e) {
    const double inHour = e.minute * 60 + e.second;
    const auto z = static_cast<unsigned>(std::floor(inHour / 0.6));
    const auto us = static_cast<unsigned>(std::lround((inHour - z * 0.6) * 1e6));
    struct Pending {
        unsigned type, frequency, zCount;
        std::vector<Rtk> entries;
    };
    std::vector<Pending> pending;
    for (const Signal& s : kSignals) {
        for (unsigned glonass = 0; glonass < 2; ++glonass) {
            Pending p{s.type, s.frequency, glonass != 0 ? z - kLeapSeconds * 10 / 6 : z, {}};
            for (const SatObs& o : e.sats) {
                const double v = o.values[s.column];
                if ((o.name[0] == 'R') != (glonass != 0) || std::isnan(v)) continue;
                Rtk r;
                r.multiple = 1;
                r.code = s.code;
                r.glonass = glonass;
                r.satellite = static_cast<unsigned>(std::stoi(o.name.substr(1)) % 32);
                r.value =
                    s.type == 18 ? -std::llround((v - cyclesTakenOut(v)) * 256) : std::llround(v / 0.02);
                p.entries.push_back(r);
                if (p.entries.size() == 15) {
                    pending.push_back(p);
                    p.entries.clear();
                }
            }
            if (!p.entries.empty()) pending.push_back(p);
        }
    }
    for (Rtk& r : pending.back().entries) r.multiple = 0;
    std::vector<Message> out;
    for (const Pending& p : pending) {
        Header h;
        h.type = p.type;
        h.stationId = kStation;
        h.zCount = p.zCount;
        MessageBuilder b(h, messageFirstCode(p.type));
        const std::int32_t c = messageFirstCode(p.type) - 7;
        b.field("FREQUENCY", 2, p.frequency, c).field("SMOOTHING_INTERVAL", 2, 0, c - 1);
        b.field("GNSS_TIME_OF_MEASUREMENT", 20, us, c - 2);
        for (const Rtk& r : p.entries) put(b, p.type, r);
        out.push_back(b.finish());
    }
    return out;
}

std::vector<std::uint8_t> frameOf(const Message& m) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.words.data());
    return std::vector<std::uint8_t>(b, b + 4 * m.words.size());
}

const BaseSignalMeas* findSlot(const BaseMeasSet& set, int svid, int signal, std::uint8_t* freqNr) {
    for (int i = 0; i < set.satCount; ++i) {
        if (set.sats[i].svid != svid) continue;
        *freqNr = set.sats[i].freqNr;
        for (const BaseSignalMeas& s : set.sats[i].signals)
            if (s.flags != 0 && s.signalType == signal) return &s;
    }
    return nullptr;
}

TEST(Rtcm2RinexEpochs, PublishedEpochsCarryTheFileObservations) {
    const std::vector<Epoch> epochs = readEpochs(3);
    ASSERT_EQ(epochs.size(), 3u);
    rtcm3test::Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    DiffCorrContext& context = feeder.engine().diffCorrContext;
    for (std::uint8_t& b : context.settings.rtcm2State.enable) b = 0xFF;
    context.settings.codePhaseBiasMode = 0;  // no GLONASS code-phase biases
    // GLONASS frequency indices as test-built almanacs.
    std::map<int, std::uint8_t> frequency;
    for (const SatObs& o : epochs[0].sats) {
        if (o.name[0] != 'R') continue;
        const int slot = std::stoi(o.name.substr(1));
        frequency[slot + 37] = static_cast<std::uint8_t>(1 + slot % 14);
        SatNavGLOAlm& a = feeder.engine().stores.glo->almanacs[slot - 1];
        a.N = 1;
        a.SVID = static_cast<std::uint8_t>(slot + 37);
        a.freqNr = frequency[slot + 37];
    }

    const double first = gpsSeconds(epochs[0]);
    const auto roverOf = [](double gps) {
        const auto ms = static_cast<std::uint64_t>(std::llround(gps * 1000));
        return rtcm3test::RoverTime{static_cast<std::uint32_t>(ms % 604800000),
                                    static_cast<std::uint16_t>(ms / 604800000)};
    };
    // Header: antenna reference point and height, coordinates, antenna.
    for (const Message& m : {arpMessage(-39890208480, 486451764, 49599939990, true, 83),
                             stationCoordinates(3, -398902085, 4864518, 495999400),
                             antennaMessage("TRM59800.80", 0, true, "0220335603", 10)})
        ASSERT_TRUE(feeder.feed(frameOf(m), roverOf(first), kLeapSeconds, false, kStandardSlot).produced);

    for (const Epoch& e : epochs) {
        const double t = gpsSeconds(e);
        SCOPED_TRACE(t);
        for (const Message& m : epochMessages(e)) {
            const rtcm3test::Fed fed =
                feeder.feed(frameOf(m), roverOf(t + 0.4), kLeapSeconds, false, kStandardSlot);
            ASSERT_TRUE(fed.produced);
        }
        BaseStation* base = nullptr;
        for (BaseStation& b : context.bases)
            if (b.stationId == static_cast<std::int32_t>(kStation)) base = &b;
        ASSERT_NE(base, nullptr);
        const BaseMeasSet& published = base->epoch;
        EXPECT_NEAR(published.time, t, 1e-6);
        EXPECT_EQ(published.satCount, static_cast<int>(e.sats.size()));
        EXPECT_EQ(context.rtkBase, base);
        int compared = 0;
        for (const SatObs& o : e.sats) {
            const bool glonass = o.name[0] == 'R';
            for (const Signal& s : kSignals) {
                const double v = o.values[s.column];
                if (std::isnan(v)) continue;
                // Signal types: GPS L1 C/A 0, L2 P 2; GLONASS L1 C/A 8, L1 P 9, L2 P 10.
                int signal = s.frequency == 0 ? (s.code == 0 ? 0 : 1) : 2;
                if (glonass) signal += 8;
                std::uint8_t freqNr = 0xEE;
                const BaseSignalMeas* slot = findSlot(published, svidOf(o.name), signal, &freqNr);
                ASSERT_NE(slot, nullptr) << o.name << " " << kTypes[s.column];
                EXPECT_EQ(freqNr, glonass ? frequency[svidOf(o.name)] : 0) << o.name;
                EXPECT_EQ(slot->rangeKind, 0) << o.name;
                if (s.type == 18) {
                    EXPECT_NEAR(slot->phase + cyclesTakenOut(v), v, 0.5 / 256 + 1e-7)
                        << o.name << " " << kTypes[s.column];
                } else {
                    EXPECT_NEAR(slot->pseudorange, v, 0.01 + 1e-7) << o.name << " " << kTypes[s.column];
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, 50);
    }
}

}  // namespace
