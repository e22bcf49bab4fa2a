// Writes the seeds of the fuzz targets that come from the project's own
// encoders into fuzz/corpus/<target>/: Qbn measurement and navigation blocks
// (the RINEX decoder's output for a short RINEX 3 pair, cut to whole blocks,
// plus compact-block heads), framed configuration messages of changed
// settings and the same settings as lines of set commands, a plain station-database
// image of 1,024-byte pages, settings and command choices, RTCM 3 frames of
// the test writers, of the real captures and of the python3 encoder's real
// RINEX epochs (python3 with python3-crcmod needed), CMR frames and CMR+
// records of the test writer, RTCM 2 messages and FKP blocks of the test
// builders, and the variant correction messages 38-57 of their builder.
//
// Usage: make_fuzz_seeds SOURCE_DIR (run from any folder; needs ../shared/data
// beside SOURCE_DIR for the RINEX pair).
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/qbn/qbn_reader.h"
#include "engine/settings/ascii_commands.h"
#include "engine/settings/conf_records.h"
#include "engine/settings/mib.h"
#include "engine/settings/mib_walk.h"
#include "engine/settings/rx_user_config.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/rinex_fuzz_convert.h"
#include "tavrix/db_codec.h"
#include "tests/corrections/cmr_encoded_epochs.h"
#include "tests/corrections/cmr_writer.h"
#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/corrections/rtcm3_encoded_epochs.h"
#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_observation_samples.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/corrections/rtcm3_station_stream.h"
#include "tests/corrections/rtcm3_transformation_writers.h"
#include "tests/corrections/rtcmv_message_builder.h"
#include "tests/navdecode/bds_frame_writer.h"
#include "tests/navdecode/sbas_message_writer.h"

namespace {

namespace B = QbnBlockNumber;
using Bytes = std::vector<std::uint8_t>;

std::string g_corpus;

void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string folder = g_corpus + "/" + target;
    std::filesystem::create_directories(folder);
    kel::fuzz::writeFile(folder + "/" + name, bytes.data(), bytes.size());
}

void writeSeed(const std::string& target, const std::string& name, const std::string& text) {
    writeSeed(target, name, Bytes(text.begin(), text.end()));
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The blocks of a Qbn file.
std::vector<Bytes> blocksOf(const std::string& path) {
    std::vector<Bytes> blocks;
    QbnReader reader;
    if (QbnRead_open(path.c_str(), &reader) != 0) return blocks;
    Bytes buffer(QBN_MAX_BLOCK_LENGTH + 1);
    while (QbnRead_nextBlockNoCancel(&reader, buffer.data(), QBN_ANY_BLOCK, QBN_ANY_BLOCK, 0) == 0)
        blocks.emplace_back(buffer.begin(), buffer.begin() + QbnBlock_getLength(buffer.data()));
    std::fclose(reader.file);
    return blocks;
}

// A block of the given number with a body of zeros after the time stamp.
Bytes timedBlock(std::uint16_t number, std::uint32_t length, std::uint32_t tow) {
    Bytes block(length + 3, 0);
    const std::uint16_t final = QbnEncoder_finalizeTimedBlock(number, length, tow, 2012, block.data());
    block.resize(final);
    return block;
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// GEORawL1 blocks of one SBAS message of every type the decoder turns into a
// payload, in the order a provider sends them (test-side DO-229 writer).
Bytes sbasMessages() {
    Bytes out;
    std::uint32_t towMs = 345600000;
    for (const sbastest::Message& m : sbastest::oneOfEachType()) {
        append(out, sbastest::geoRawL1(m, towMs, 2100, 126));
        towMs += 1000;
    }
    return out;
}

// BDSRaw blocks of a MEO data set (D1 subframes 1-3, de-interleaved) and a
// GEO data set (D2 subframe-1 pages 1-10, as transmitted), test-side BDS
// writer.
Bytes bdsSubframes() {
    Bytes out;
    const std::uint32_t sow = 345600;
    const beidoutest::Frame d1[3] = {bdstest::d1Subframe1(sow, 43200), bdstest::d1Subframe2(sow + 6),
                                     bdstest::d1Subframe3(sow + 12)};
    for (unsigned k = 0; k < 3; ++k)
        append(out, bdstest::bdsRawBlock(d1[k], true, (sow + 6 * k) * 1000 + 14000, 2256, 11));
    for (unsigned n = 1; n <= 10; ++n) {
        const std::uint32_t t = sow + 3 * (n - 1);
        append(out, bdstest::bdsRawBlock(bdstest::d2Page(n, t), false, t * 1000 + 14000, 2256, 3));
    }
    return out;
}

void qbnSeeds(const std::string& source) {
    const std::string rinex = source + "/../shared/data/rinex/";
    const std::string out = kel::fuzz::homeFolder() + "/converted.qbn";
    kel_handle_t decoder{};
    KELRNXDec_create(kel::fuzz::processSdk(), &decoder);
    KELRNXDec_setOption(decoder, kel::fuzz::kRinexOptionDoppler, &kel::fuzz::kRinexDopplerWhereMissing);
    KELRNXDec_addFile(decoder, (rinex + "minimal3.10n").c_str());
    KELRNXDec_addFile(decoder, (rinex + "minimal3.10o").c_str());
    kel_handle_t stream{};
    KELRNXDec_convert(decoder, UNKNOWN_VALUE, UNKNOWN_VALUE, &stream);
    KELQBNStream_writeToFile(stream, out.c_str());
    KELQBNStream_close(stream);
    KELRNXDec_close(decoder);

    Bytes measurements;
    Bytes navigation;
    for (const Bytes& block : blocksOf(out)) {
        const std::uint16_t n = QbnBlock_getNumber(block.data());
        if ((n == B::MeasEpoch || n == B::MeasExtra) && measurements.size() + block.size() <= 3000)
            append(measurements, block);
        else if (n != B::MeasEpoch && n != B::MeasExtra && navigation.size() + block.size() <= 3000)
            append(navigation, block);
    }
    writeSeed("qbn_reader_fuzz", "meas_epochs_from_minimal3", measurements);
    writeSeed("nav_block_fuzz", "nav_blocks_from_minimal3", navigation);

    // Heads of compact blocks of one epoch: Meas3Ranges then its extensions.
    Bytes compact;
    append(compact, timedBlock(B::Meas3Ranges, 24, 1000));
    for (std::uint16_t n : {B::Meas3CN0HiRes, B::Meas3Doppler, B::Meas3PP, B::Meas3MP})
        append(compact, timedBlock(n, 20, 1000));
    append(compact, timedBlock(B::Meas3Ranges, 24, 2000));
    writeSeed("qbn_reader_fuzz", "meas3_heads", compact);
    Bytes addOns;
    for (std::uint16_t n : {B::GenMeasEpoch, B::MeasExtra, B::MeasFullRange})
        append(addOns, timedBlock(n, 20, 1000));
    writeSeed("qbn_reader_fuzz", "meas_epoch_family_heads", addOns);

    // Raw navigation pages with empty bits (the decoders' lengths vary).
    Bytes raw;
    for (std::uint16_t n : {B::GPSRawCA, B::GPSRawL2C, B::GPSRawL5, B::GALRawINAV, B::GALRawFNAV, B::GLORawCA,
                            B::BDSRaw, B::QZSRawL1CA})
        append(raw, timedBlock(n, 60, 1000));
    writeSeed("nav_block_fuzz", "raw_page_heads", raw);
    writeSeed("nav_block_fuzz", "sbas_messages", sbasMessages());
    writeSeed("nav_block_fuzz", "bds_subframes", bdsSubframes());
}

void settingsSeeds() {
    Conf_resetToDefaults(mibRoot);
    // A configuration message of every value that differs from its default,
    // after a few settings changed through their set handlers.
    int changed = 0;
    for (const MibGroup* g = mibRoot.groups; g->id != 0 && changed < 6; ++g) {
        for (const MibObject* o = mibRoot.objectsOf(*g); !Mib_isTerminator(*o) && changed < 6; ++o) {
            const MibTypeDescriptor* d = mibRoot.typeDescriptor(*o);
            if (!o->hasSet() || d == nullptr ||
                (Mib_valueKind(d) != MIB_TYPE_INT && Mib_valueKind(d) != MIB_TYPE_ENUM))
                continue;
            std::uint8_t record[12] = {
                4, static_cast<std::uint8_t>(g->id), o->section, o->command, o->argument, 0, 0, 0, 1, 0, 0,
                0};
            if (Mib_set(mibRoot, *o, 0, 4, record) == MIB_RESULT_OK) ++changed;
        }
    }
    std::vector<std::uint8_t> message(RXUSRCFG_MESSAGE_SIZE);
    const std::int32_t n = Conf_serializeNonDefaults(mibRoot, RXUSRCFG_MESSAGE_SIZE, message.data(), nullptr);
    message.resize(n > 0 ? n : 0);
    writeSeed("config_message_fuzz", "changed_settings", message);

    // The same settings as lines of set commands (the "current" configuration).
    RxUserConfig config{};
    std::vector<std::uint8_t> work(RXUSRCFG_MESSAGE_SIZE);
    std::string text;
    if (rxusrcfg_asciiReadInit(&config, "current", work.data(), 0) == 0) {
        char line[512];
        while (text.size() < 3000 && rxusrcfg_asciiRead(&config, line, sizeof line) > 0)
            text += std::string(line) + "\r\n";
        rxusrcfg_asciiReadClose(&config);
    }
    writeSeed("config_file_fuzz", "changed_settings", text);
    Conf_resetToDefaults(mibRoot);

    // Settings choices: for the first objects of each group a set of 4 value
    // bytes on row 0 (group, object, row + 1, length, operation, value count,
    // value).
    Bytes choices;
    for (int g = 0; g < 4; ++g) {
        for (int i = 0; i < 40; i += 3) {
            const Bytes one = {
                static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(i), 0, 1, 4, 0, 4, 1, 0, 0, 0};
            append(choices, one);
        }
    }
    writeSeed("settings_fuzz", "scalar_sets", choices);

    // Each ASCII command once with an argument text that its help names.
    const char* arguments[] = {"", "all", "Current, ASCII", "RxDefault, XML", "1", "on", "off, 2", "0"};
    for (int c = 0; c < ASCII_COMMAND_COUNT; ++c) {
        std::string seed(1, static_cast<char>(c));
        seed += asciiCommandTable[c].name;
        seed += '\0';
        seed += arguments[c % std::size(arguments)];
        writeSeed("ascii_commands_fuzz", asciiCommandTable[c].name, seed);
    }
}

// A plain database image of 1,024-byte pages with the codec's 32 reserved
// bytes: made encrypted under the test key, then decrypted by rekeying.
void databaseSeed() {
    const std::string path = kel::fuzz::homeFolder() + "/seed.db";
    const std::string uri = "file:" + path + "?kdf=none&page_size=1024";
    std::uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(0x10 + i);
    sqlite3* db = nullptr;
    sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    DbCodec_key(db, "main", key, sizeof key);
    sqlite3_exec(db,
                 "CREATE TABLE Servers (id INTEGER PRIMARY KEY, name TEXT);"
                 "CREATE TABLE Stations (name TEXT, x REAL, y REAL, z REAL, server INTEGER);"
                 "INSERT INTO Servers VALUES (1, 'DEMO');"
                 "INSERT INTO Stations VALUES ('CEDA', -1882182.8402, -4464343.6597, 4136557.1040, 1);",
                 nullptr, nullptr, nullptr);
    DbCodec_rekey(db, "main", "", 0);
    sqlite3_close(db);
    writeSeed("station_db_fuzz", "two_tables", readAll(path));
}

// The frames of an RTCM 3 capture (preamble, 10-bit length, CRC), in order.
std::vector<Bytes> rtcm3Frames(const std::string& path) {
    const Bytes data = readAll(path);
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + 6 <= data.size() && data[at] == 0xD3;) {
        const std::size_t n = ((data[at + 1] & 0x03u) << 8 | data[at + 2]) + 6u;
        if (at + n > data.size()) break;
        frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return frames;
}

// A record of the feed target: frame length, rover time of week (ms) and
// week, leap seconds, the frame.
void appendFed(Bytes& to, const Bytes& frame, std::uint32_t tow, std::uint16_t week,
               std::int8_t leapSeconds) {
    const auto length = static_cast<std::uint16_t>(frame.size());
    const std::uint8_t head[9] = {
        static_cast<std::uint8_t>(length),     static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(tow),        static_cast<std::uint8_t>(tow >> 8),
        static_cast<std::uint8_t>(tow >> 16),  static_cast<std::uint8_t>(tow >> 24),
        static_cast<std::uint8_t>(week),       static_cast<std::uint8_t>(week >> 8),
        static_cast<std::uint8_t>(leapSeconds)};
    to.insert(to.end(), std::begin(head), std::end(head));
    append(to, frame);
}

// RTCM 3: each sample frame of the test writers alone; the frames of the
// real captures of the types decoded so far; for the feed, each sample with a
// known rover time, all of them in one input, the 1013 example without a
// rover time, and the captures whole.
void rtcm3Seeds(const std::string& source) {
    constexpr std::uint32_t kTow = 345600000;  // ms
    constexpr std::uint16_t kWeek = 2000;
    constexpr std::int8_t kLeapSeconds = 18;
    Bytes all;
    std::vector<rtcm3test::Sample> samples = rtcm3test::samples();
    const std::size_t stationSamples = samples.size();  // all_samples holds these
    for (rtcm3test::Sample& s : rtcm3test::observationSamples()) samples.push_back(std::move(s));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const rtcm3test::Sample& s = samples[i];
        std::string name = s.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        writeSeed("rtcm3_decode_fuzz", name, s.frame.bytes);
        Bytes fed;
        appendFed(fed, s.frame.bytes, kTow, kWeek, kLeapSeconds);
        writeSeed("rtcm3_feed_fuzz", name, fed);
        if (i < stationSamples) append(all, fed);
    }
    writeSeed("rtcm3_feed_fuzz", "all_samples", all);
    Bytes unknownTime;
    appendFed(unknownTime, rtcm3test::write1013(rtcm3test::exampleSystem()).bytes, 0xFFFFFFFFu, 0xFFFF, -128);
    appendFed(unknownTime, rtcm3test::write1005(rtcm3test::exampleArp()).bytes, 0xFFFFFFFFu, 0xFFFF, -128);
    writeSeed("rtcm3_feed_fuzz", "unknown_rover_time", unknownTime);

    const std::string data = source + "/../shared/data/rtcm3/";
    for (const char* file : {"USCL00CHL0.rtcm3", "msg1230.rtcm3", "msg1023.rtcm3"}) {
        const std::string stem = std::string(file).substr(0, std::string(file).find('.'));
        const std::vector<Bytes> frames = rtcm3Frames(data + file);
        Bytes capture;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Bytes& frame = frames[i];
            const unsigned number = static_cast<unsigned>(frame[3]) << 4 | frame[4] >> 4;
            const bool observations =
                (number >= 1001 && number <= 1004) || (number >= 1009 && number <= 1012) ||
                (number >= 1071 && number <= 1127 && number % 10 >= 1 && number % 10 <= 7);
            if (number == 1005 || number == 1006 || number == 1007 || number == 1008 || number == 1013 ||
                number == 1029 || number == 1033 || number == 1230 || number == 1019 || number == 1020 ||
                number == 1042 || number == 1045 || number == 1046 || (number >= 1021 && number <= 1027) ||
                observations)
                writeSeed("rtcm3_decode_fuzz",
                          stem + "_frame" + std::to_string(i) + "_" + std::to_string(number), frame);
            appendFed(capture, frame, kTow, kWeek, kLeapSeconds);
        }
        writeSeed("rtcm3_feed_fuzz", stem, capture);
    }

    // Reference-station streams of real RINEX epochs (the python3 encoder's
    // station messages of the file header, then two epochs as MSM or legacy
    // frames), each frame with its epoch's rover time, leap seconds unknown
    // until the stream's 1013.
    struct StationSeed {
        const char* name;
        const char* arguments;
    };
    const StationSeed stations[] = {
        {"stream_ac66_msm7", "@rinex/ac660270.18o.Z --nav @rinex/p1462100.18g --only 1077,1087"},
        {"stream_ac66_legacy", "@rinex/ac660270.18o.Z --nav @rinex/p1462100.18g --only 1004,1012"},
        {"stream_ceda_msm4",
         "@rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz --start 09:34:15 --only 1094,1084"},
        {"stream_ceda_msm7",
         "@rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz --start 09:34:15 --only 1097,1087"},
    };
    for (const StationSeed& seed : stations) {
        const rtcm3test::StationStream stream =
            rtcm3test::stationStream(std::string(seed.arguments) + " --epochs 2 --station --observations");
        if (stream.epochs.empty()) continue;
        Bytes fed;
        auto timeOf = [](double gpsSeconds, std::uint32_t* tow, std::uint16_t* week) {
            *week = static_cast<std::uint16_t>(gpsSeconds / 604800.0);
            *tow = static_cast<std::uint32_t>(std::llround((gpsSeconds - *week * 604800.0) * 1000.0));
        };
        std::uint32_t tow = 0;
        std::uint16_t week = 0;
        timeOf(stream.epochs.front().time, &tow, &week);
        for (const rtcm3test::StreamFrame& f : stream.station) appendFed(fed, f.bytes, tow, week, -128);
        for (const rtcm3test::StreamEpoch& e : stream.epochs) {
            timeOf(e.time, &tow, &week);
            for (const rtcm3test::StreamFrame& f : e.frames) appendFed(fed, f.bytes, tow, week, -128);
        }
        writeSeed("rtcm3_feed_fuzz", seed.name, fed);
    }

    // The python3 encoder's frames of real RINEX epochs: the first frame of
    // each message number per source.
    int origin = 0;
    for (const rtcm3test::EncodedSource& e : rtcm3test::kEncodedSources) {
        std::vector<std::int64_t> seen;
        for (const rtcm3test::EncodedFrame& f : rtcm3test::encodedFrames(e.arguments)) {
            const std::int64_t number = f.packed.at("MESSAGE_NUMBER");
            if (std::find(seen.begin(), seen.end(), number) != seen.end()) continue;
            seen.push_back(number);
            writeSeed("rtcm3_decode_fuzz", "encoded" + std::to_string(origin) + "_" + std::to_string(number),
                      f.bytes);
        }
        ++origin;
    }
}

// RTCM 3 network RTK, ephemeris and 4089 samples (tests/corrections/
// rtcm3_network_writers.h): each frame alone for the decoder; for the feed,
// each with a known rover time and all of them in one input.
void networkRtcm3Seeds() {
    Bytes all;
    for (const rtcm3test::NetworkSample& s : rtcm3test::networkSamples()) {
        std::string name = s.name;
        for (char& c : name)
            if (c == ' ' || c == '/') c = '_';
        writeSeed("rtcm3_decode_fuzz", name, s.frame.bytes);
        Bytes fed;
        appendFed(fed, s.frame.bytes, 345600000, 2000, 18);
        writeSeed("rtcm3_feed_fuzz", name, fed);
        append(all, fed);
    }
    writeSeed("rtcm3_feed_fuzz", "all_network_samples", all);
}

// RTCM 3 coordinate-transformation samples (tests/corrections/
// rtcm3_transformation_writers.h): each frame alone for the decoder; for the
// feed, each with a known rover time, and one complete set of one system
// (1021 naming 1023 and 1025, then the grid and the projection).
void transformationRtcm3Seeds() {
    for (const rtcm3test::NetworkSample& s : rtcm3test::transformationSamples()) {
        std::string name = s.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        writeSeed("rtcm3_decode_fuzz", name, s.frame.bytes);
        Bytes fed;
        appendFed(fed, s.frame.bytes, 345600000, 2000, 18);
        writeSeed("rtcm3_feed_fuzz", name, fed);
    }
    const rtcm3test::Fields system = {{"SYSTEM_IDENTIFICATION_NUMBER", 7}};
    rtcm3test::Fields announce = system;
    announce["UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR"] = 0x05;
    Bytes set;
    appendFed(set, rtcm3test::writeTransformation(1021, "ITRF2014", "", announce).bytes, 345600000, 2000, 18);
    appendFed(set, rtcm3test::writeGrid(1023, system).bytes, 345601000, 2000, 18);
    appendFed(set, rtcm3test::writeProjection(1025, system).bytes, 345602000, 2000, 18);
    writeSeed("rtcm3_feed_fuzz", "transformation_complete_set", set);
}

// CMR: one frame of each kind of the test writer (GPS observables with and
// without L2, GLONASS, location, description, CMR+ page, wrapped) and the
// three CMR+ records.
void cmrSeeds() {
    cmrtest::Observables gps;
    gps.station = 4;
    gps.epochMs = 123456;
    for (int i = 0; i < 6; ++i) {
        cmrtest::Satellite s;
        s.prn = static_cast<std::uint8_t>(3 * i + 1);
        s.pseudorange = static_cast<std::uint32_t>(1'000'000 + 77'777 * i);
        s.carrier = -1000 * i;
        s.snr = 9;
        if (i % 2 == 0) s.l2 = cmrtest::L2Data{};
        gps.satellites.push_back(s);
    }
    cmrtest::Observables glonass = gps;
    glonass.messageType = 3;
    cmrtest::Location location;
    location.x = 4'027'894'000;
    location.y = 307'046'000;
    location.z = 4'919'474'000;
    cmrtest::Description description{{}, 30, "BASE", "COGO", "LONG1"};
    cmrtest::Page page;
    page.station = 5;
    page.maxIndex = 3;
    page.data = {1, 6, 0, 0x24, 0, 0, 2};
    const struct {
        const char* name;
        cmrtest::Frame frame;
    } kSeeds[] = {
        {"observables_gps", cmrtest::writeObservables(gps)},
        {"observables_glonass", cmrtest::writeObservables(glonass)},
        {"location", cmrtest::writeLocation(location)},
        {"description", cmrtest::writeDescription(description)},
        {"page", cmrtest::writePage(page)},
        {"wrapped", cmrtest::writeCmrw0(5, {1, 2, 3, 4})},
        {"plus_flags", cmrtest::writePlusFlags({})},
        {"plus_location", cmrtest::writePlusLocation({})},
        {"plus_description", cmrtest::writePlusDescription({30, "BASE", "COGO", "LONG"})},
    };
    for (const auto& s : kSeeds) writeSeed("cmr_decode_fuzz", s.name, s.frame.bytes);

    // Feed: each frame alone and, in one input, all of them with a CMR+
    // page set and a later epoch; the encoder's first epochs of the real file.
    constexpr std::uint32_t kTow = 345600000 + 123456 + 100;  // ms, after the epochs above
    constexpr std::uint16_t kWeek = 2000;
    constexpr std::int8_t kLeapSeconds = 18;
    Bytes all;
    for (const auto& s : kSeeds) {
        if (std::string(s.name).rfind("plus_", 0) == 0) continue;  // records, not frames
        Bytes fed;
        appendFed(fed, s.frame.bytes, kTow, kWeek, kLeapSeconds);
        writeSeed("cmr_feed_fuzz", s.name, fed);
        append(all, fed);
    }
    cmrtest::PlusLocation plusLocation;
    plusLocation.x = location.x;
    plusLocation.y = location.y;
    plusLocation.z = location.z;
    const Bytes records =
        cmrtest::joinRecords({cmrtest::writePlusFlags({}), cmrtest::writePlusLocation(plusLocation)});
    for (const cmrtest::Page& p : cmrtest::splitIntoPages(5, records))
        appendFed(all, cmrtest::writePage(p).bytes, kTow, kWeek, kLeapSeconds);
    gps.epochMs += 1000;
    appendFed(all, cmrtest::writeObservables(gps).bytes, kTow + 1000, kWeek, kLeapSeconds);
    writeSeed("cmr_feed_fuzz", "all", all);
    Bytes encoded;
    for (const cmrtest::EncodedEpoch& e : cmrtest::encodedAc66(3).epochs) {
        const auto t = static_cast<std::uint64_t>(e.gpsSeconds * 1000.0) + 200;
        for (const cmrtest::EncodedFrame& f : e.frames)
            appendFed(encoded, f.bytes, static_cast<std::uint32_t>(t % 604800000),
                      static_cast<std::uint16_t>(t / 604800000), kLeapSeconds);
    }
    if (!encoded.empty()) writeSeed("cmr_feed_fuzz", "encoded_ac66", encoded);
}

}  // namespace

// One FKP linear GPS block.
rtcm2test::FkpBlock block0() { return {7, 0, 1, 0, -3, 100, -200, 5}; }

// The variant correction messages 38-57 and a type 44 sent as type 1
// (station 70) as parser words for rtcm2_words_fuzz, each as a record of
// slot 0 and of slot 1; all of them in one input, in an order where the
// clock partials (52) and refinements (55) find their base messages (51,
// 50) at the same time. Health 0, Z-count 500 (300 s into the rover's hour).
template <class Record>
void rtcmvSeeds(Record record) {
    using namespace rtcmvtest;
    const HeaderWords w{0, 0x2A5, 500};
    auto bitmap = [&](unsigned type, unsigned version, std::uint32_t bits, int entries) {
        MessageBuilder b = bitmapMessage(type, {version, 1, 0, bits}, -1, w);
        for (int i = 0; i < entries; ++i) {
            switch (type) {
                case 38:
                case 48:
                    put(b, Jpl48{static_cast<unsigned>(i), -4096, 4095, 7, -32, 31, 1,
                                 static_cast<unsigned>(i % 2)});
                    break;
                case 46:
                case 50:
                    put(b, Jpl46{static_cast<unsigned>(200 + i), static_cast<unsigned>(i % 2), -1024, 1023, 5,
                                 -32, 31, 0});
                    break;
                case 47:
                    put(b, Jpl47{static_cast<unsigned>(i), 1, -1024});
                    break;
                case 49:
                    put(b, Jpl49{static_cast<unsigned>(i), -4096 + 100 * i, static_cast<unsigned>(i % 2)});
                    break;
                default:  // 39, 40, 51
                    putOne(b, type, 1000 * (i + 1));
                    break;
            }
        }
        return b.finish();
    };
    auto wideArea = [&](unsigned type, const HeaderWords& h) {
        MessageBuilder b = builder(type, -1, h);
        for (unsigned i = 0; i < 12; ++i)
            put(b, WaCorrection{i, -1024, i, i % 2, 1023, 1 - i % 2, 5, -2048 + 300 * static_cast<int>(i)});
        return b.finish();
    };
    MessageBuilder partials = clockPartials(0, 51, 0, -1, w);
    for (int v : {-256, -255, 255, 0}) putOne(partials, 52, v);
    MessageBuilder codes = biasMessage(53, {1, 0, 0, 0x7'0000'000Full}, -1, w);
    for (int v : {-2048, 2047, 0, 1, 2, 3, 4}) putOne(codes, 53, v);
    MessageBuilder phases = biasMessage(54, {1, 0, 1, 0x0'0000'00F1ull, 0x1}, -1, w);
    for (int i = 0; i < 5; ++i) put(phases, Ocds54{-1024 + 500 * i, static_cast<unsigned>(i)});
    MessageBuilder refinements = builder(55, -1, HeaderWords{0, 81, 500});
    for (int v = -4; v <= 3; ++v) put(refinements, Ocds55{{v, v, v, v, v, v}});
    MessageBuilder orbits56 = svidMessage(56, {1, 0, 1, 0x0000000Fu}, -1);
    for (int i = 0; i < 4; ++i) put(orbits56, Ocds56{1, 1023, -8192, 8191, 0, -256, 255, 1});
    MessageBuilder clocks57 = svidMessage(57, {1, 0, 1, 0x80000001u}, -1);
    putOne(clocks57, 57, 0xFFFF);
    putOne(clocks57, 57, 0);
    const std::pair<const char*, rtcm2test::Message> messages[] = {
        {"rtcmv38", bitmap(38, 1, 0xC00001, 3)},
        {"rtcmv39", bitmap(39, 0, 0xF00000, 4)},
        {"rtcmv40", bitmap(40, 0, 0x000003, 2)},
        {"rtcmv44", wideArea(44, w)},
        {"rtcmv44_as_type1", wideArea(1, HeaderWords{0, 70, 500})},
        {"rtcmv46", bitmap(46, 1, 0x80000001u, 2)},
        {"rtcmv47", bitmap(47, 1, 0xFF000000u, 8)},
        {"rtcmv48", bitmap(48, 0, 0x800000, 1)},
        {"rtcmv49", bitmap(49, 0, 0x000007, 3)},
        {"rtcmv50", bitmap(50, 1, 0xF0000000u, 4)},
        {"rtcmv51", bitmap(51, 0, 0xF0000000u, 4)},
        {"rtcmv52", partials.finish()},
        {"rtcmv53", codes.finish()},
        {"rtcmv54", phases.finish()},
        {"rtcmv55", refinements.finish()},
        {"rtcmv56", orbits56.finish()},
        {"rtcmv57", clocks57.finish()},
    };
    Bytes all;
    for (const auto& [name, m] : messages) {
        Bytes one;
        record(&one, m, 0);
        record(&one, m, 1);
        writeSeed("rtcm2_words_fuzz", name, one);
        record(&all, m, 1);
    }
    writeSeed("rtcm2_words_fuzz", "rtcmv_all_types", all);
}

// RTCM 2 messages (unpacked data bytes and parser words) and FKP linear GPS
// blocks.
void rtcm2Seeds() {
    using namespace rtcm2test;
    const std::vector<Dgnss> corrections3 = {
        {0, 1, 5, -300, 12, 7}, {1, 2, 9, 4000, -3, 8}, {0, 0, 0, 1, 1, 9}};
    const Rtk entry{0, 1, 0, 12, 5, 3, 2, 40, -1234, 0, 1, -5};
    const std::pair<const char*, Message> messages[] = {
        {"type1", corrections(1, corrections3)},
        {"type9_over_capacity", corrections(9, {corrections3[0], corrections3[1], corrections3[2],
                                                corrections3[0], corrections3[1], corrections3[2]})},
        {"type3", stationCoordinates(3, -4052052, 4212836, -2545105)},
        {"type16", octets(16, {'R', 'T', 'C', 'M', ' ', '2'})},
        {"type59", octets(59, {'A', 'd', 'V', 0x2A, 0, 0, 0, 1, 9})},
        {"type18", rtk(18, 0, 1, 123456, {entry, entry})},
        {"type21", rtk(21, 0, 1, 123456, {entry})},
    };
    for (const auto& [name, m] : messages) writeSeed("rtcm2_decode_fuzz", name, m.bytes);
    // Parser words: records {u16 length, u8 slot, i8 leap seconds, words}.
    auto record = [](Bytes* out, const Message& m, std::uint8_t slot) {
        const auto length = static_cast<std::uint16_t>(4 * m.words.size());
        out->insert(out->end(),
                    {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), slot, 18});
        for (std::uint32_t w : m.wordsWithParityOnes())
            for (int k = 0; k < 4; ++k) out->push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    };
    Bytes fkp = fkpMessage(0x11, {block0(), block0()}).bytes;
    while (fkp.size() % 3 != 0) fkp.push_back(0);
    const std::pair<const char*, Message> words[] = {
        {"type1", corrections(1, corrections3)},
        {"type3", stationCoordinates(3, -4052052, 4212836, -2545105)},
        {"type31", corrections(31, corrections3)},
        {"type18", rtk(18, 0, 1, 123456, {entry, entry})},
        {"type19", rtk(19, 2, 1, 123456, {entry})},
        {"type20", rtk(20, 0, 1, 123456, {entry})},
        {"type21", rtk(21, 0, 1, 123456, {entry})},
        {"type59_fkp", octets(59, fkp)},
    };
    Bytes all;
    for (const auto& [name, m] : words) {
        Bytes one;
        record(&one, m, 0);
        record(&one, m, 1);
        writeSeed("rtcm2_words_fuzz", name, one);
        all.insert(all.end(), one.begin(), one.end());
    }
    writeSeed("rtcm2_words_fuzz", "all_types", all);
    rtcmvSeeds(record);
    const FkpBlock block{7, 0, 1, 0, -3, 100, -200, 5};
    writeSeed("fkp_decode_fuzz", "empty_mask", fkpMessage(0, {}).bytes);
    writeSeed("fkp_decode_fuzz", "two_blocks", fkpMessage(0x81, {block, block}).bytes);
    writeSeed("fkp_decode_fuzz", "twelve_blocks", fkpMessage(0xFFF, std::vector<FkpBlock>(12, block)).bytes);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds SOURCE_DIR\n");
        return 2;
    }
    kel::fuzz::initProcess();
    DbCodec_registerVfs();
    g_corpus = std::string(argv[1]) + "/fuzz/corpus";
    qbnSeeds(argv[1]);
    settingsSeeds();
    databaseSeed();
    rtcm3Seeds(argv[1]);
    networkRtcm3Seeds();
    transformationRtcm3Seeds();
    cmrSeeds();
    rtcm2Seeds();
    return 0;
}
