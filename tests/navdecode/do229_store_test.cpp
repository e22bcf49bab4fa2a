// The DO-229 store functions on messages written at the DO-229 bit
// positions (decoded by the SBAS decoder): double-buffered PRN and IGP
// masks, fast-correction rings and deadlines, integrity, the degradation
// table A-8, provider slots, ionospheric cells, entry numbers outside their
// ranges, and the IGP locations of the DO-229 band definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/navdecode/sbas_decoder.h"
#include "tests/navdecode/sbas_message_writer.h"
#include "tests/support/python_runner.h"

namespace {

using namespace sbastest;

constexpr std::uint8_t kPrn = 126;
constexpr std::uint32_t kT0 = 2100u * 604800u + 345600u;  // GPS s

class Do229Store : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void*>(store.get()), 0, sizeof *store);
        DO229_initStore(store.get());
    }
    // The payload of a written message received at GPS second t.
    std::uint8_t* payload(const Message& m, std::uint32_t t, std::uint8_t prn = kPrn) {
        const SatNavRawFrame f = frame(m, t, prn);
        std::int32_t length = 0;
        EXPECT_TRUE(SatNav_SBASDecode(&f, message.get(), &length));
        return message->payload;
    }
    DO229Provider& provider(std::uint8_t prn = kPrn) { return *DO229_getProvider(store.get(), prn); }
    bool mask(unsigned iodp, std::uint32_t t, std::uint8_t prn = kPrn) {
        return DO229_storePRNMask(store.get(), payload(prnMask(iodp, {3, 17, 125}), t, prn));
    }
    bool fast(unsigned type, unsigned iodp, unsigned iodf, std::uint32_t t, int prc0 = 8,
              unsigned udrei0 = 2) {
        FastCorrections f;
        f.iodp = iodp;
        f.iodf = iodf;
        f.prc[0] = prc0;
        f.udrei[0] = udrei0;
        return DO229_storeFastCorrections(store.get(), payload(fastCorrections(type, f), t));
    }

    std::unique_ptr<DO229Store> store{new DO229Store};
    std::unique_ptr<Kel::Nav::Message> message = navtest::freshMessage();
};

TEST_F(Do229Store, PrnMasksAlternateByIssueOfDataAndAge) {
    struct Case {
        const char* what;
        std::uint32_t secondAfter;
        unsigned secondIodp;
        std::uint8_t buffer;  // current buffer after the second mask
        std::uint32_t time;   // its time
    };
    const Case cases[] = {
        {"same IODP 300 s later refreshes", 300, 1, 1, kT0 + 300},
        {"same IODP 600 s later refreshes", 600, 1, 1, kT0 + 600},
        {"same IODP 700 s later switches", 700, 1, 0, kT0 + 700},
        {"other IODP switches", 10, 2, 0, kT0 + 10},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_TRUE(mask(1, kT0));
        EXPECT_EQ(provider().currentMask, 1) << c.what;  // the first mask lands in B
        ASSERT_TRUE(mask(c.secondIodp, kT0 + c.secondAfter));
        const DO229Provider& p = provider();
        EXPECT_EQ(p.currentMask, c.buffer) << c.what;
        const DO229PrnMask& m = p.masks[p.currentMask];
        EXPECT_EQ(m.time, c.time) << c.what;
        EXPECT_EQ(m.count, 3) << c.what;
        EXPECT_EQ(m.gpsPositions[16], 1) << c.what;   // PRN 17 at mask position 1
        EXPECT_EQ(m.sbasPositions[5], 2) << c.what;   // PRN 125 at position 2
        EXPECT_EQ(m.gpsPositions[0], 255) << c.what;  // PRN 1 not in the mask
        EXPECT_EQ(p.prn, kPrn) << c.what;
    }
}

TEST_F(Do229Store, FastCorrectionsNeedTheCurrentMask) {
    EXPECT_FALSE(fast(2, 2, 0, kT0));  // before any mask
    ASSERT_TRUE(mask(2, kT0));
    EXPECT_FALSE(fast(2, 1, 0, kT0 + 1));    // other IODP
    EXPECT_FALSE(fast(2, 2, 0, kT0 + 601));  // mask too old
    ASSERT_TRUE(fast(2, 2, 1, kT0 + 600, -5, 7));
    // The first correction of a slot lands at ring position 1.
    const DO229FastCorrSlot& slot = provider().fastCorrections[0];
    EXPECT_EQ(slot.ringPosition, 1);
    const DO229FastCorrection& c = slot.ring[1];
    EXPECT_EQ(c.time, kT0 + 600);
    EXPECT_EQ(c.senderPrn, kPrn);
    EXPECT_EQ(c.MT, 2);
    EXPECT_EQ(c.IODF, 1);
    EXPECT_EQ(c.PRC, -5);
    EXPECT_EQ(c.UDREI, 7);
    // Only the three mask positions hold corrections; the ring wraps after 10.
    EXPECT_EQ(provider().fastCorrections[3].ringPosition, 0);
    ASSERT_TRUE(mask(2, kT0 + 600));  // refreshes the mask's time
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(fast(2, 2, 0, kT0 + 601 + k));
    EXPECT_EQ(provider().fastCorrections[0].ringPosition, 1);
    EXPECT_EQ(provider().fastCorrections[0].ring[1].time, kT0 + 610);
}

TEST_F(Do229Store, FastCorrectionDeadlines) {
    ASSERT_TRUE(mask(1, kT0));
    ASSERT_TRUE(fast(2, 1, 0, kT0 + 5));
    // Without MT 7: message t + 18 / t + 12, time-out t + 360 / t + 180.
    const std::uint32_t t = kT0 + 5;
    const std::uint32_t withoutMt7[8] = {t + 18, t + 360, 0, 0, t + 12, t + 180, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(provider().deadlines[i], withoutMt7[i]) << i;
    // An MT 7 of indicator 14 (18 s en route, 12 s precision approach).
    unsigned ai[51];
    for (unsigned& a : ai) a = 14;
    ASSERT_TRUE(DO229_storeDegradation(store.get(), payload(degradation(2, 1, ai), kT0 + 6)));
    ASSERT_TRUE(fast(2, 1, 0, kT0 + 10));
    EXPECT_EQ(provider().deadlines[1], kT0 + 10 + 18);
    EXPECT_EQ(provider().deadlines[5], kT0 + 10 + 12);
    // 361 s after the MT 7 the defaults hold again.
    ASSERT_TRUE(mask(1, kT0 + 367));
    ASSERT_TRUE(fast(2, 1, 0, kT0 + 367));
    EXPECT_EQ(provider().deadlines[1], kT0 + 367 + 360);
    EXPECT_EQ(provider().deadlines[5], kT0 + 367 + 180);
}

TEST_F(Do229Store, IntegrityUpdatesMatchingCorrections) {
    ASSERT_TRUE(mask(1, kT0));
    ASSERT_TRUE(fast(2, 1, 1, kT0 + 1));
    unsigned udrei[51] = {9, 10, 11};
    struct Case {
        const char* what;
        unsigned iodf;
        std::uint8_t newestIodf;
        std::uint8_t udrei;
        std::uint32_t mt6Time;
    };
    const Case cases[] = {
        {"matching IODF", 1, 1, 9, kT0 + 2},
        {"IODF 3 overwrites", 3, 3, 9, kT0 + 2},
        {"other IODF", 2, 3, 9, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(DO229_storeIntegrity(store.get(), payload(integrity({c.iodf, 0, 0, 0}, udrei), kT0 + 2)));
        const DO229FastCorrSlot& slot = provider().fastCorrections[0];
        EXPECT_EQ(slot.ring[1].IODF, c.newestIodf) << c.what;
        EXPECT_EQ(slot.ring[1].UDREI, c.udrei) << c.what;
        EXPECT_EQ(slot.mt6Time, c.mt6Time) << c.what;
    }
}

TEST_F(Do229Store, DegradationIndicatorsGiveTableA8) {
    // DO-229 table A-8, indicators 0-15: rate (m/s^2), time-outs en route and
    // precision approach (s).
    struct Row {
        float rate;
        unsigned enRoute, precision;
    };
    const Row tableA8[16] = {
        {0.0f, 180, 120},    {0.00005f, 180, 120}, {0.00009f, 153, 102}, {0.00012f, 135, 90},
        {0.00015f, 135, 90}, {0.0002f, 117, 78},   {0.0003f, 99, 66},    {0.00045f, 81, 54},
        {0.0006f, 63, 42},   {0.0009f, 45, 30},    {0.0015f, 45, 30},    {0.0021f, 27, 18},
        {0.0027f, 27, 18},   {0.0033f, 27, 18},    {0.0046f, 18, 12},    {0.0058f, 18, 12},
    };
    ASSERT_TRUE(mask(1, kT0));
    unsigned ai[51] = {};
    for (unsigned i = 0; i < 51; ++i) ai[i] = i % 16;
    std::uint8_t* p = payload(degradation(5, 1, ai), kT0 + 1);
    p[9 + 50] = 16;  // an indicator above 15, as a Qbn block can carry it, counts as 15
    ASSERT_TRUE(DO229_storeDegradation(store.get(), p));
    const DO229Provider& pr = provider();
    EXPECT_EQ(pr.mt7.time, kT0 + 1);
    EXPECT_EQ(pr.mt7.t_lat, 5);
    for (unsigned i = 0; i < 51; ++i) {
        const Row& r = tableA8[i == 50 ? 15 : i % 16];
        EXPECT_EQ(pr.mt7.rate[i], r.rate) << i;
        EXPECT_EQ(pr.mt7.timeoutEnRoute[i], r.enRoute) << i;
        EXPECT_EQ(pr.mt7.timeoutPrecision[i], r.precision) << i;
        EXPECT_EQ(pr.fastCorrections[i].timeoutEnRoute, r.enRoute) << i;
        EXPECT_EQ(pr.fastCorrections[i].timeoutPrecision, r.precision) << i;
    }
    // Another IODP is refused.
    EXPECT_FALSE(DO229_storeDegradation(store.get(), payload(degradation(5, 2, ai), kT0 + 2)));
}

TEST_F(Do229Store, AFourthSbasSatelliteGetsNoSlot) {
    for (std::uint8_t prn : {120, 121, 122}) ASSERT_TRUE(mask(1, kT0, prn));
    const auto before = std::make_unique<DO229Store>();
    std::memcpy(static_cast<void*>(before.get()), store.get(), sizeof *store);
    EXPECT_FALSE(mask(1, kT0, 123));
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
    EXPECT_EQ(DO229_getProvider(store.get(), 123), nullptr);
    EXPECT_EQ(store->providerCount, 3);
}

TEST_F(Do229Store, IonosphericDelaysNeedTheirBandInTheCurrentSet) {
    unsigned givd[15] = {16, 24, 32};
    unsigned givei[15] = {3, 4, 5};
    auto delays = [&](unsigned band, unsigned block, unsigned iodi, std::uint32_t t) {
        return DO229_storeIonoDelays(store.get(), payload(ionoDelays(band, block, givd, givei, iodi), t));
    };
    ASSERT_TRUE(DO229_storeIGPMask(store.get(), payload(igpMask(5, 4, 1, {10, 11, 40}), kT0)));
    EXPECT_FALSE(delays(3, 0, 1, kT0 + 1));  // band 3 not received
    EXPECT_FALSE(delays(4, 0, 2, kT0 + 1));  // other IODI
    ASSERT_TRUE(delays(4, 0, 1, kT0 + 2));
    const DO229Provider& p = provider();
    // IGP 10 of band 4: 20 W 20 S, cell k = 11 x -4 - 4 = -48 (index 0);
    // IGP 11: 20 W 15 S (index 1); IGP 40: 15 W 5 N, k = 11 x -3 + 1 (index 16).
    EXPECT_EQ(p.localGrid[0].time, kT0 + 2);
    EXPECT_EQ(p.localGrid[0].GIVD, 16);
    EXPECT_EQ(p.localGrid[0].GIVEI, 3);
    EXPECT_EQ(p.localGrid[1].GIVD, 24);
    EXPECT_EQ(p.localGrid[16].GIVD, 32);
    EXPECT_EQ(p.deadlines[3], kT0 + 602);
    EXPECT_EQ(p.deadlines[7], kT0 + 602);
    // Block 15 numbers its points 226-240, beyond a band: nothing is kept.
    const DO229Provider before = p;
    EXPECT_TRUE(delays(4, 15, 1, kT0 + 3));
    EXPECT_EQ(std::memcmp(&before.localGrid, &p.localGrid, sizeof p.localGrid), 0);
    // Bands above 10 are ignored before their received flag is read.
    EXPECT_FALSE(delays(15, 0, 1, kT0 + 4));
    EXPECT_FALSE(DO229_storeIGPMask(store.get(), payload(igpMask(5, 12, 1, {1}), kT0 + 4)));
    // A new IODI switches the set and clears its received bands.
    ASSERT_TRUE(DO229_storeIGPMask(store.get(), payload(igpMask(5, 5, 2, {1}), kT0 + 5)));
    EXPECT_EQ(p.currentIgpSet, 0);
    EXPECT_EQ(p.igpSets[0].bandsReceived, 1);
    EXPECT_FALSE(delays(4, 0, 2, kT0 + 6));
}

TEST_F(Do229Store, EntryNumbersOutsideTheirRangesAreIgnored) {
    ASSERT_TRUE(mask(1, kT0));
    // A PRN mask of 52 entries (a payload no decoder of ours writes) is refused.
    std::uint8_t* p = payload(prnMask(2, {1, 2}), kT0 + 1);
    p[8] = 52;
    EXPECT_FALSE(DO229_storePRNMask(store.get(), p));
    EXPECT_EQ(provider().masks[provider().currentMask].IODP, 1);

    // Long-term entries with mask numbers 0 and 52 (offsets 8 and 28 of the
    // kind-12 payload) are skipped; the valid one is kept.
    LongTermHalf half{0, {{1, 9, 8, 8, 8, 8, 0, 0, 0, 0}, {2, 9, 8, 8, 8, 8, 0, 0, 0, 0}}, 0, 1};
    p = payload(longTerm(half, half), kT0 + 2);
    p[8] = 0;
    p[28] = 52;
    ASSERT_TRUE(DO229_storeLongTermCorrections(store.get(), p));
    EXPECT_EQ(provider().satellites[0].longTermTime, kT0 + 2);  // the third entry, mask number 1
    EXPECT_EQ(provider().satellites[1].longTermTime, kT0 + 2);  // the fourth, mask number 2
    EXPECT_EQ(provider().deadlines[2], kT0 + 2 + 360);
    EXPECT_EQ(provider().deadlines[6], kT0 + 2 + 240);

    // Covariance entries with mask numbers 0 and 52 (offsets 16 and 44).
    p = payload(covariance(1, {5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
                kT0 + 3);
    p[44] = 52;
    ASSERT_TRUE(DO229_storeCovariance(store.get(), p));
    EXPECT_EQ(provider().satellites[4].covarianceTime, kT0 + 3);
    EXPECT_EQ(provider().satellites[5].covarianceTime, 0u);

    // IGP numbers 0 and above 201 in an IGP list set no in-mask flag.
    p = payload(igpMask(1, 0, 0, {7}), kT0 + 4);
    p[10] = 2;
    p[11] = 250;
    p[12] = 7;
    ASSERT_TRUE(DO229_storeIGPMask(store.get(), p));
    const DO229IGPBand& band = provider().igpSets[provider().currentIgpSet].bands[0];
    EXPECT_EQ(band.inMask[6], 1);
    int flags = 0;
    for (std::uint8_t f : band.inMask) flags += f;
    EXPECT_EQ(flags, 1);
}

TEST(Do229IgpLocation, MatchesTheBandDefinitions) {
    const auto rows = kel::test::runPythonRows("tests/navdecode/reference/igp_bands.py", "");
    ASSERT_EQ(rows.size(), 8u * 201u + 200u);  // band 8 has no 85-degree IGP
    int lastOfBand[9] = {};
    for (const auto& r : rows) {
        const auto band = static_cast<std::uint8_t>(r[0]);
        const auto igp = static_cast<std::uint8_t>(r[1]);
        std::int16_t lon = 1;
        std::int8_t lat = 1;
        DO229_igpLocation(band, igp, &lon, &lat);
        EXPECT_EQ(lon, r[2]) << +band << " " << +igp;
        EXPECT_EQ(lat, r[3]) << +band << " " << +igp;
        lastOfBand[band] = igp;
    }
    EXPECT_EQ(lastOfBand[0], 201);
    EXPECT_EQ(lastOfBand[8], 200);
    // Polar bands, band numbers above 10 and IGP 0 have no location here.
    struct Outside {
        std::uint8_t band, igp;
    };
    for (const Outside o : {Outside{9, 1}, Outside{10, 5}, Outside{11, 1}, Outside{0, 0}, Outside{8, 201}}) {
        std::int16_t lon = 1;
        std::int8_t lat = 1;
        DO229_igpLocation(o.band, o.igp, &lon, &lat);
        EXPECT_EQ(lon, 0) << +o.band << " " << +o.igp;
        EXPECT_EQ(lat, 0) << +o.band << " " << +o.igp;
    }
}

}  // namespace
