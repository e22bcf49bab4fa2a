// CMR parser in slot 3 of the correction parser table: frames into class 8
// messages, the gathering of CMR+ pages per station with the eviction of
// the oldest buffer, the decode of complete page sets, the silent and the
// reported rejections, and the pages that do not fit the data area.
#include "engine/corrections/cmr_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/corrections/cmr_writer.h"
#include "tests/support/ext_errors.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

using cmrtest::Frame;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCorrectionCategory = 1;  // external errors of correction data
constexpr int kRejectedCode = 2;

static_assert(
    std::is_same_v<Kel::Nav::MessagePayload<Kel::Nav::MESSAGE_CLASS_CMR>::type, CMR_MessagePayload>);

class CmrParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        ExtError_init();
        parser = std::make_unique<CMRParser>();  // zeroed, as in the engine context
        CMRParser_init(parser.get());
        std::memset(message.get(), 0, sizeof *message);
    }
    bool feed(const Bytes& frame, std::int32_t size) {
        return parser->head.decode(&parser->head, frame.data(), size, message.get(), &payloadSize);
    }
    bool feed(const Frame& f) { return feed(f.bytes, f.size()); }
    bool feedPage(const cmrtest::Page& p) { return feed(cmrtest::writePage(p)); }
    // Feeds every page; the result of the last.
    bool feedPages(const std::vector<cmrtest::Page>& pages) {
        bool last = false;
        for (const cmrtest::Page& p : pages) last = feedPage(p);
        return last;
    }
    template <class R>
    std::unique_ptr<R> payloadAs() const {
        auto r = std::make_unique<R>();
        std::memcpy(r.get(), message->payload, sizeof(R));
        return r;
    }

    kel::test::ScopedUserEnv env;
    std::unique_ptr<CMRParser> parser;
    std::unique_ptr<Kel::Nav::Message> message = std::make_unique<Kel::Nav::Message>();
    std::int32_t payloadSize = -1;
};

cmrtest::PlusLocation plusLocation() {
    cmrtest::PlusLocation l;
    l.x = 1'112'345'678;
    l.y = -4'842'987'654;
    l.z = 3'985'111'222;
    l.antennaHeight = 1543;
    l.eastOffset = -12;
    l.northOffset = 34;
    l.accuracy = 5;
    return l;
}

TEST_F(CmrParserTest, InitialisesAndResets) {
    EXPECT_EQ(parser->head.decode, &CMRParser_decode);
    EXPECT_EQ(parser->head.reset, &CMRParser_reset);
    EXPECT_EQ(parser->state.enable[0], 0x5C);
    EXPECT_EQ(parser->state.enable[1], 0x01);
    EXPECT_EQ(parser->state.lastUnmatchedType, 0x00);
    EXPECT_EQ(parser->pageCounter, 0u);
    for (const CMRPlusPageBuffer& b : parser->buffers) {
        EXPECT_EQ(b.station, 255);
        EXPECT_EQ(b.pagesReceived, 0);
    }

    // Reset sets the default bits, keeps the others, the buffers and the counter.
    cmrtest::Page p;
    p.station = 3;
    p.maxIndex = 2;
    EXPECT_FALSE(feedPage(p));
    parser->state = CMRState{{0x81, 0x02}, 0x42};
    parser->head.reset(&parser->head);
    EXPECT_EQ(parser->state.enable[0], 0xDD);
    EXPECT_EQ(parser->state.enable[1], 0x03);
    EXPECT_EQ(parser->state.lastUnmatchedType, 0x42);
    EXPECT_EQ(parser->pageCounter, 1u);
    EXPECT_EQ(parser->buffers[0].station, 3);
    EXPECT_EQ(parser->buffers[0].pagesReceived, 1);
}

TEST_F(CmrParserTest, StandardFramesBecomeMessages) {
    cmrtest::Observables o;
    o.station = 11;
    o.epochMs = 120000;
    for (int i = 0; i < 4; ++i) {
        cmrtest::Satellite s;
        s.prn = static_cast<std::uint8_t>(2 + i);
        s.pseudorange = static_cast<std::uint32_t>(100000 * (i + 1));
        if (i % 2 == 1) s.l2 = cmrtest::L2Data{};
        o.satellites.push_back(s);
    }
    ASSERT_TRUE(feed(cmrtest::writeObservables(o)));
    EXPECT_EQ(message->id, 0x08000001u);
    // The identifier, the header and 4 blocks.
    EXPECT_EQ(payloadSize, static_cast<std::int32_t>(4 + offsetof(CMR_Observables, OBSERVABLES_BLOCKS) +
                                                     4 * sizeof(CMR_ObservablesBlock)));
    const auto obs = payloadAs<CMR_Observables>();
    EXPECT_EQ(obs->header.kind, CMR_OBSERVABLES);
    EXPECT_EQ(obs->NUMBER_OF_SVS, 4);
    EXPECT_EQ(obs->STATION_ID, 11);
    EXPECT_EQ(obs->OBSERVABLES_BLOCKS[3].CA_CODE_PSEUDO_RANGE, 400000u);

    cmrtest::Location l;
    l.head.station = 21;
    l.x = -2'694'045'123;
    ASSERT_TRUE(feed(cmrtest::writeLocation(l)));
    EXPECT_EQ(message->id, 0x08000002u);
    EXPECT_EQ(payloadSize, static_cast<std::int32_t>(4 + sizeof(CMR_Location)));
    EXPECT_EQ(payloadAs<CMR_Location>()->ECEF_X, l.x);

    // A description is written but gives no message for the store.
    cmrtest::Description d;
    d.shortId = "ABCD";
    EXPECT_FALSE(feed(cmrtest::writeDescription(d)));
    EXPECT_EQ(message->id, 0x08000003u);
    EXPECT_EQ(payloadSize, static_cast<std::int32_t>(4 + sizeof(CMR_Description)));

    // A wrapped type 0 frame decodes, but nothing is written.
    message->id = 0x77;
    payloadSize = -1;
    EXPECT_FALSE(feed(cmrtest::writeCmrw0(3, {1, 2})));
    EXPECT_EQ(message->id, 0x77u);
    EXPECT_EQ(payloadSize, -1);
    EXPECT_TRUE(kel::test::extErrors(kCorrectionCategory).empty());
}

TEST_F(CmrParserTest, RejectedFrames) {
    const Bytes location = cmrtest::writeLocation({}).bytes;
    Bytes type5 = location;
    type5[5] = 5 << 5;  // standard message type 5
    Bytes wrapped1 = cmrtest::writeCmrw0(3, {1, 2}).bytes;
    wrapped1[4] = 1;  // wrapped message type 1
    cmrtest::Observables o;
    o.satellites.resize(2);
    const Bytes observables = cmrtest::writeObservables(o).bytes;
    const struct {
        const char* what;
        Bytes frame;
        std::int32_t size;
        const char* error;  // null: silent
    } kCases[] = {
        {"standard type 5", type5, static_cast<std::int32_t>(type5.size()), nullptr},
        {"wrapped type 1", wrapped1, static_cast<std::int32_t>(wrapped1.size()), nullptr},
        {"3 bytes", location, 3, nullptr},
        {"negative size", location, -1, nullptr},
        {"negative size beyond 16 bits", location, -65536 + 31, nullptr},
        {"location of 15 bytes", location, 15,
         "CMR_decode returned -44: CMR_ERR_LOCATION_ANTENNA_HEIGHT_EXT_BUFFER_OVERFLOW"},
        {"observables cut in a block", observables, 16,
         "CMR_decode returned -100: CMR_ERR_OBSERVABLES_BLOCK_CARRIER_CODE_EXT_BUFFER_OVERFLOW"},
    };
    for (const auto& c : kCases) {
        ExtError_init();
        message->id = 0x77;
        payloadSize = -1;
        EXPECT_FALSE(feed(c.frame, c.size)) << c.what;
        EXPECT_EQ(message->id, 0x77u) << c.what;
        EXPECT_EQ(payloadSize, -1) << c.what;
        const auto errors = kel::test::extErrors(kCorrectionCategory);
        ASSERT_EQ(errors.size(), c.error != nullptr ? 1u : 0u) << c.what;
        if (c.error != nullptr) {
            EXPECT_EQ(errors[0].code, kRejectedCode);
            EXPECT_STREQ(errors[0].text, c.error);
        }
    }
}

TEST_F(CmrParserTest, CompleteSetWithALocationGivesItsMessage) {
    // The location first: the description behind it is never decoded (its
    // LENGTH runs past the set, which would be traced).
    cmrtest::PlusDescription longer{90, "S", "C", "X"};
    const Bytes records = cmrtest::joinRecords(
        {cmrtest::writePlusLocation(plusLocation()), cmrtest::writePlusDescription(longer)});
    const std::vector<cmrtest::Page> pages = cmrtest::splitIntoPages(9, records);
    ASSERT_EQ(pages.size(), 7u);
    const kel::test::TraceCapture trace;
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_FALSE(feedPage(pages[i])) << i;
    ASSERT_TRUE(feedPage(pages.back()));
    EXPECT_EQ(message->id, 0x08000005u);
    EXPECT_EQ(payloadSize, static_cast<std::int32_t>(4 + sizeof(CMRP_Location)));
    const auto l = payloadAs<CMRP_Location>();
    EXPECT_EQ(l->header.kind, CMRP_LOCATION);
    EXPECT_EQ(l->STATION_ID, 9);
    EXPECT_EQ(l->ECEF_X, plusLocation().x);
    EXPECT_EQ(l->ECEF_Y, plusLocation().y);
    EXPECT_EQ(l->ECEF_Z, plusLocation().z);
    EXPECT_EQ(l->ANTENNA_HEIGHT, 1543);
    EXPECT_EQ(l->EAST_OFFSET, -12);
    EXPECT_EQ(l->NORTH_OFFSET, 34);
    for (const std::string& line : trace.lines())
        EXPECT_EQ(line.find("CMRP_decode"), std::string::npos) << line;
    EXPECT_EQ(parser->buffers[0].pagesReceived, 0);
    EXPECT_EQ(parser->pageCounter, 7u);

    // Flags and a description before the location are passed over; pages
    // may come in any order.
    cmrtest::PlusDescription desc{30, "NAME", "COGO", "LONG"};
    std::vector<cmrtest::Page> shuffled = cmrtest::splitIntoPages(
        31, cmrtest::joinRecords({cmrtest::writePlusFlags({}), cmrtest::writePlusDescription(desc),
                                  cmrtest::writePlusLocation(plusLocation())}));
    ASSERT_EQ(shuffled.size(), 9u);
    std::swap(shuffled[0], shuffled[8]);
    std::swap(shuffled[3], shuffled[5]);
    EXPECT_TRUE(feedPages(shuffled));
    EXPECT_EQ(payloadAs<CMRP_Location>()->STATION_ID, 31);
    EXPECT_EQ(payloadAs<CMRP_Location>()->ECEF_Z, plusLocation().z);
}

TEST_F(CmrParserTest, SetWhoseLocationFailsIsTracedAndDropped) {
    // Flags, then the first 15 bytes of a location: ECEF_Z does not fit.
    Bytes records =
        cmrtest::joinRecords({cmrtest::writePlusFlags({}), cmrtest::writePlusLocation(plusLocation())});
    records.resize(6 + 15);
    const std::vector<cmrtest::Page> pages = cmrtest::splitIntoPages(5, records);
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(pages[0].maxIndex, 3);
    const kel::test::TraceCapture trace;
    message->id = 0x77;
    EXPECT_FALSE(feedPages(pages));
    EXPECT_EQ(message->id, 0x77u);
    bool traced = false;
    for (const std::string& line : trace.lines())
        traced =
            traced || line.find("CMRP_decode returned -22: CMRP_ERR_LOCATION_ECEF_Z_EXT_BUFFER_OVERFLOW") !=
                          std::string::npos;
    EXPECT_TRUE(traced);
    EXPECT_TRUE(kel::test::extErrors(kCorrectionCategory).empty());
    EXPECT_EQ(parser->buffers[0].station, 5);
    EXPECT_EQ(parser->buffers[0].pagesReceived, 0);  // dropped after the attempt
}

TEST_F(CmrParserTest, FourthStationEvictsTheOldestBuffer) {
    cmrtest::Page p;
    p.maxIndex = 3;
    for (std::uint8_t station : {1, 2, 3}) {
        p.station = station;
        EXPECT_FALSE(feedPage(p));
    }
    p.station = 1;  // station 1 again: buffer 0 is now the newest
    p.index = 1;
    EXPECT_FALSE(feedPage(p));
    p.station = 4;
    p.index = 0;
    EXPECT_FALSE(feedPage(p));
    EXPECT_EQ(parser->buffers[0].station, 1);
    EXPECT_EQ(parser->buffers[0].pagesReceived, 2);
    EXPECT_EQ(parser->buffers[1].station, 4);  // station 2's buffer was the oldest
    EXPECT_EQ(parser->buffers[1].pagesReceived, 1);
    EXPECT_EQ(parser->buffers[1].lastUpdate, 4u);
    EXPECT_EQ(parser->buffers[2].station, 3);
    EXPECT_EQ(parser->pageCounter, 5u);

    // A freed buffer (station above 31) is taken before the oldest.
    parser->buffers[2].station = 32;
    p.station = 6;
    EXPECT_FALSE(feedPage(p));
    EXPECT_EQ(parser->buffers[2].station, 6);
    EXPECT_EQ(parser->buffers[0].station, 1);
}

TEST_F(CmrParserTest, ChangedPageCountRestartsTheSet) {
    const std::vector<cmrtest::Page> three =
        cmrtest::splitIntoPages(7, cmrtest::writePlusLocation(plusLocation()).bytes);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_FALSE(feedPage(three[0]));
    EXPECT_FALSE(feedPage(three[1]));
    // A page announcing 4 pages: only it counts now.
    cmrtest::Page other = three[2];
    other.maxIndex = 4;
    EXPECT_FALSE(feedPage(other));
    EXPECT_EQ(parser->buffers[0].expectedPages, 4);
    EXPECT_EQ(parser->buffers[0].pagesReceived, 1);
    // Back to 3: restarted again, the set completes with all three pages.
    EXPECT_FALSE(feedPage(three[0]));
    EXPECT_FALSE(feedPage(three[1]));
    EXPECT_TRUE(feedPage(three[2]));
    EXPECT_EQ(payloadAs<CMRP_Location>()->ECEF_Y, plusLocation().y);
}

TEST_F(CmrParserTest, PagesOutsideTheDataAreaAndRepeatsAreHarmless) {
    cmrtest::Page p;
    p.station = 8;
    p.data = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        std::uint8_t index;
        std::uint8_t maxIndex;
    } kDropped[] = {{18, 19}, {18, 18}, {17, 19}, {255, 255}, {3, 3}, {4, 3}, {0, 0}};
    for (const auto& d : kDropped) {
        p.index = d.index;
        p.maxIndex = d.maxIndex;
        const auto before = std::make_unique<CMRParser>(*parser);
        EXPECT_FALSE(feedPage(p)) << int(d.index) << "/" << int(d.maxIndex);
        EXPECT_EQ(std::memcmp(before.get(), parser.get(), sizeof(CMRParser)), 0)
            << int(d.index) << "/" << int(d.maxIndex);
    }
    // The last page of an 18-page set fits.
    p.index = 17;
    p.maxIndex = 18;
    EXPECT_FALSE(feedPage(p));
    EXPECT_EQ(parser->buffers[0].data[7 * 17 + 6], 0xFF);

    // A repeated page counts once: the set is not complete without page 1.
    const std::vector<cmrtest::Page> pages =
        cmrtest::splitIntoPages(12, cmrtest::writePlusLocation(plusLocation()).bytes);
    EXPECT_FALSE(feedPage(pages[0]));
    EXPECT_FALSE(feedPage(pages[2]));
    EXPECT_FALSE(feedPage(pages[2]));
    EXPECT_EQ(parser->buffers[1].pagesReceived, 2);
    EXPECT_TRUE(feedPage(pages[1]));
    EXPECT_EQ(payloadAs<CMRP_Location>()->STATION_ID, 12);
}

}  // namespace
