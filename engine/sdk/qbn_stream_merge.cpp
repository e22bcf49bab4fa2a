// Merge of two Qbn streams into a third in time order, each source through a
// filter word of block categories, with the navigation data regenerated on
// the way: unless a source keeps its ephemeris blocks (0x2000000), all of its
// blocks are first fed to a decoding driver, and in front of every
// measurement epoch the best ephemeris of each satellite at that epoch is
// written as a fresh navigation block when it changed. With one source empty
// the merge is a filtered copy.
//
// Invariants: the driver state, created only when a source is decoded,
// exists from its initialisation to the end of the merge and is freed on
// every path; the navigation store is complete before the first block is
// written, so the record pointers remembered per satellite stay valid for the
// whole merge.
#include <cstring>
#include <memory>

#include "engine/driver/ppecompute.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_encoder.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_catalogue.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/qbn_block_time.h"
#include "engine/sdk/qbn_stream_player.h"

static dbg_module_t s_dbg = {"KELQBNStream", "KELQBNStream_PLAY", -1};

namespace {

// Bits of a merge filter word.
enum : std::uint32_t {
    kFilterMeasurement = 0x1,
    kFilterNavPage = 0x2,
    kFilterGps = 0x4,
    kFilterGlonass = 0x8,
    kFilterGalileo = 0x10,
    kFilterSbas = 0x20,
    kFilterPvt = 0x40,
    kFilterAttitude = 0x80,
    kFilterReceiverTime = 0x100,
    kFilterExtEvent = 0x200,
    kFilterDiffCorr = 0x400,
    kFilterStatus = 0x800,
    kFilterMiscellaneous = 0x1000,
    kFilterExtSensor = 0x2000,
    kFilterIns = 0x4000,
    kFilterSpecialPurpose = 0x8000,
    kFilterBeiDou = 0x10000,
    kFilterQzss = 0x20000,
    kFilterLBand = 0x40000,
    kFilterGis = 0x80000,
    kFilterEveryBlock = 0x1000000,
    kFilterKeepEphemerides = 0x2000000,
};

// Decoded-message groups with their ephemeris block, in the order they are tried.
struct EphemerisGroup {
    std::uint32_t bit;
    bool (*holds)(std::int32_t);
    std::uint16_t ephemeris;
};
const EphemerisGroup kEphemerisGroups[] = {
    {kFilterGlonass, QbnBlock_isGLONASSDecoded, QbnBlockNumber::GLONav},
    {kFilterGalileo, QbnBlock_isGalileoDecoded, QbnBlockNumber::GALNav},
    {kFilterSbas, QbnBlock_isSBASDecoded, QbnBlockNumber::GEONav},
    {kFilterBeiDou, QbnBlock_isBeiDouDecoded, QbnBlockNumber::BDSNav},
    {kFilterQzss, QbnBlock_isQZSSDecoded, QbnBlockNumber::QZSNav},
};

// The other categories.
struct Category {
    std::uint32_t bit;
    bool (*holds)(std::int32_t);
};
const Category kCategories[] = {
    {kFilterMeasurement, QbnBlock_isMeasurement},
    {kFilterNavPage, QbnBlock_isNavPage},
    {kFilterPvt, QbnBlock_isPVT},
    {kFilterAttitude, QbnBlock_isAttitude},
    {kFilterReceiverTime, QbnBlock_isReceiverTime},
    {kFilterExtEvent, QbnBlock_isExtEvent},
    {kFilterDiffCorr, QbnBlock_isDiffCorr},
    {kFilterStatus, QbnBlock_isStatus},
    {kFilterMiscellaneous, QbnBlock_isMiscellaneous},
    {kFilterExtSensor, QbnBlock_isExtSensor},
    {kFilterSpecialPurpose, QbnBlock_isSpecialPurpose},
    {kFilterIns, QbnBlock_isINS},
    {kFilterLBand, QbnBlock_isLBand},
    {kFilterGis, QbnBlock_isGIS},
};

bool passesFilter(std::uint32_t filter, std::uint16_t number) {
    const bool keep = (filter & kFilterKeepEphemerides) != 0;
    if ((filter & kFilterEveryBlock) != 0 || ((filter & kFilterGps) != 0 && QbnBlock_isGPSDecoded(number)))
        return number != QbnBlockNumber::GPSNav || keep;
    for (const EphemerisGroup& g : kEphemerisGroups) {
        if ((filter & g.bit) != 0 && g.holds(number)) return number != g.ephemeris || keep;
    }
    for (const Category& c : kCategories) {
        if ((filter & c.bit) != 0 && c.holds(number)) return true;
    }
    return false;
}

// Internal satellite numbers asked for a best ephemeris.
constexpr SvidRange kEphemerisSatellites[] = {kSvidGps,  kSvidGlonass, kSvidGalileo, kSvidLband,
                                              kSvidSbas, kSvidBeiDou,  kSvidQzss,    kSvidNavic};

constexpr double kDriverValueNotSet = UNKNOWN_VALUE;
constexpr std::uint32_t kDriverMode = kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides;
constexpr std::uint32_t kAllSignals = 0xFFFFFFFFu;
constexpr std::uint8_t kPreferenceGlonassFlag = 1;
constexpr std::uint32_t kFallbackTow = QBN_TOW_NOT_AVAILABLE;
constexpr std::uint16_t kFallbackWnc = QBN_WNC_NOT_AVAILABLE;

// Room for the largest regenerated navigation block.
constexpr std::size_t kNavBlockBufferSize = 256;
static_assert(kQbnGpsNavLength <= kNavBlockBufferSize && kQbnGloNavLength <= kNavBlockBufferSize &&
                  kQbnGalNavLength <= kNavBlockBufferSize && kQbnBdsNavLength <= kNavBlockBufferSize &&
                  kQbnQzsNavLength <= kNavBlockBufferSize && kQbnGeoNavLength <= kNavBlockBufferSize,
              "every navigation block fits the buffer");

bool failed(kel_error_t word) { return Kel::Error::isFailureWord(word); }

// Frees the driver state on every path out of the merge.
struct DriverState {
    PPEComputeState* state = nullptr;
    ~DriverState() { release(); }
    kel_error_t release() {
        if (state == nullptr) return kPPEComputeSuccess;
        return PPECompute_FreeQBNBlockProcessing(&state);
    }
};

}  // namespace

namespace Kel {

kel_error_t QbnStreamPlayer::nextFilteredBlock(std::uint32_t filter, std::uint8_t* buffer) {
    for (;;) {
        const kel_error_t status = readNextBlock(buffer, QBN_ANY_BLOCK);
        if (failed(status)) return status;
        if (passesFilter(filter, QbnBlock_getNumber(buffer))) return kQbnStreamSuccess;
    }
}

kel_error_t QbnStreamPlayer::decodeNavigationBlocks(PPEComputeState* state) {
    kel_error_t status = rewind();
    if (failed(status)) return status;
    auto buffer = std::make_unique<std::uint8_t[]>(QBN_MAX_BLOCK_LENGTH + 1);
    for (;;) {
        status = readNextBlock(buffer.get(), QBN_ANY_BLOCK);
        if (failed(status)) break;
        PPECompute_handleNavBlock(buffer.get(), state);
    }
    // A read error is not the end of the blocks.
    if (status != kQbnStreamEnd) return status;
    return rewind();
}

kel_error_t QbnStreamPlayer::emitDecodedEphemerides(QbnStream& output, const std::uint8_t* block,
                                                    QbnMergeEmitted& last, PPEComputeState* state) {
    const std::uint16_t number = QbnBlock_getNumber(block);
    if (number != QbnBlockNumber::MeasEpoch && number != QbnBlockNumber::GenMeasEpoch)
        return kQbnStreamSuccess;
    double t = UNKNOWN_VALUE;
    QbnBlock_getTime(block, &t);
    const SatNavStore* stores = PPECompute_getNavStores(state);
    std::uint8_t out[kNavBlockBufferSize];
    for (const SvidRange& range : kEphemerisSatellites) {
        for (int s = range.first; s <= range.last; ++s) {
            const auto svid = static_cast<std::uint8_t>(s);
            // The store is complete: a constellation without messages has no record.
            if (!PPECompute_mayHoldEphemerides(state, svid)) continue;
            std::uint16_t iod = 0xFFFF;
            const void* record = nullptr;
            if (!SatNav_GetBestEphemeris(stores, svid, t, kAllSignals, &iod, kPreferenceGlonassFlag, nullptr,
                                         &record) ||
                record == nullptr || record == last.record[s])
                continue;
            last.record[s] = record;
            std::uint16_t length = 0;
            switch (SatNav_SvidToConstellation(svid)) {
                case kSatNavGPS: {
                    const auto* eph = static_cast<const SatNavGPSEph*>(record);
                    if (eph->kind != kListGPSLnav) break;
                    SatNavGPSLnavEph body;
                    std::memset(&body, 0, sizeof body);
                    SatNav_GPSEphToQbnNav(eph, &body);
                    length = QbnEncoder_gpsNav(kFallbackTow, kFallbackWnc, &body, out);
                    break;
                }
                case kSatNavGAL:
                    length = QbnEncoder_galNav(kFallbackTow, kFallbackWnc,
                                               static_cast<const SatNavGALEph*>(record), out);
                    break;
                case kSatNavSBAS:
                    length = QbnEncoder_GeoNav(static_cast<const SatNavGEOEph*>(record), out);
                    break;
                case kSatNavGLO:
                    length = QbnEncoder_gloNav(kFallbackTow, kFallbackWnc,
                                               static_cast<const SatNavGLOEph*>(record), out);
                    break;
                case kSatNavBDS:
                    length = QbnEncoder_cmpNav(static_cast<const SatNavBDSEph*>(record), out);
                    break;
                case kSatNavQZS:
                    length = QbnEncoder_qzsNav(kFallbackTow, kFallbackWnc,
                                               static_cast<const SatNavGPSLnavEph*>(record), out);
                    break;
                default:
                    break;
            }
            if (length == 0) continue;
            const kel_error_t status = output.getPlayer()->appendBlock(out);
            if (failed(status)) return status;
        }
    }
    return kQbnStreamSuccess;
}

kel_error_t QbnStreamPlayer::writeMergeStep(QbnStream& source, std::uint32_t filter, std::uint8_t* block,
                                            std::int64_t* sourcePosition, QbnStream& output,
                                            QbnMergeEmitted& last, PPEComputeState* state) {
    kel_error_t status = kQbnStreamSuccess;
    if ((filter & kFilterKeepEphemerides) == 0) {
        status = emitDecodedEphemerides(output, block, last, state);
        if (failed(status)) return status;
    }
    status = output.getPlayer()->appendBlock(block);
    if (status == kQbnStreamInvalidBlock && SdkHal_errorOccurred()) status = kQbnStreamUnexpected;
    if (failed(status)) return status;
    QbnStreamPlayer* player = source.getPlayer();
    status = player->nextFilteredBlock(filter, block);
    if (failed(status)) return status;
    return player->tell64(sourcePosition);
}

kel_error_t QbnStreamPlayer::merge(QbnStream& second, std::uint32_t filterFirst, std::uint32_t filterSecond,
                                   QbnStream& output) {
    QbnStream& first = *stream_;
    if (&output == &first || &output == &second) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "a merge cannot write into one of its sources");
        return kQbnStreamInvalidArgument;
    }
    SdkHal_clearErrorFlag();
    auto last = std::make_unique<QbnMergeEmitted>();
    std::memset(last.get(), 0, sizeof *last);
    const bool reporting = first.hasProgressMask(KEL_PROGRESS_MERGE);

    first.copySettingsTo(output);
    std::int64_t sizeFirst = 0;
    std::int64_t sizeSecond = 0;
    kel_error_t status = getEndPosition64(true, &sizeFirst);
    if (failed(status)) return status;
    status = second.getPlayer()->getEndPosition64(true, &sizeSecond);
    if (failed(status)) return status;
    const std::int64_t total = sizeFirst + sizeSecond;
    if (first.isCancelled()) return kQbnStreamEnd;

    // Only a source that is decoded needs the driver, and only its
    // navigation decoding: the parts it never reads keep their zero pages.
    DriverState driver;
    if ((filterFirst & filterSecond & kFilterKeepEphemerides) == 0) {
        status = PPECompute_InitQBNBlockProcessingDeferred(kDriverValueNotSet, kDriverValueNotSet,
                                                           kDriverMode, &driver.state);
        if (failed(status)) return status;
    }

    // Sources keeping their ephemeris blocks are ordered by block time; the
    // others are decoded first and ordered by the validity of their blocks.
    bool useValidity[2] = {true, true};
    QbnStream* sources[2] = {&first, &second};
    const std::uint32_t filters[2] = {filterFirst, filterSecond};
    for (int i = 0; i < 2; ++i) {
        QbnStreamPlayer* player = sources[i]->getPlayer();
        if ((filters[i] & kFilterKeepEphemerides) != 0) {
            useValidity[i] = false;
            status = player->rewind();
        } else {
            status = player->decodeNavigationBlocks(driver.state);
        }
        if (failed(status)) return status;
        if (first.isCancelled()) return kQbnStreamEnd;
    }

    auto blockFirst = std::make_unique<std::uint8_t[]>(QBN_MAX_BLOCK_LENGTH + 1);
    auto blockSecond = std::make_unique<std::uint8_t[]>(QBN_MAX_BLOCK_LENGTH + 1);
    std::uint8_t* blocks[2] = {blockFirst.get(), blockSecond.get()};
    bool ended[2] = {false, false};
    std::int64_t positions[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        status = sources[i]->getPlayer()->nextFilteredBlock(filters[i], blocks[i]);
        if (status == kQbnStreamEnd) {
            ended[i] = true;
        } else if (failed(status)) {
            return status;
        }
    }

    // One step of source i; false ends the merge with status.
    const auto step = [&](int i) {
        status =
            writeMergeStep(*sources[i], filters[i], blocks[i], &positions[i], output, *last, driver.state);
        if (status == kQbnStreamEnd) {
            ended[i] = true;
            status = kQbnStreamSuccess;
        }
        if (failed(status)) return false;
        if (reporting && total > 0)
            reportProgressOf(KEL_PROGRESS_MERGE,
                             static_cast<double>((positions[0] + positions[1]) * 100 / total));
        if (first.isCancelled()) {
            status = kQbnStreamEnd;
            return false;
        }
        return true;
    };
    while (!ended[0] && !ended[1]) {
        const int next =
            QbnBlock_compareByTime(blocks[0], blocks[1], useValidity[0], useValidity[1]) == 1 ? 0 : 1;
        if (!step(next)) return status;
    }
    const int rest = !ended[0] ? 0 : 1;
    while (!ended[rest]) {
        if (!step(rest)) return status;
    }

    status = driver.release();
    if (failed(status)) return status;
    return output.getPlayer()->rewind();
}

}  // namespace Kel
