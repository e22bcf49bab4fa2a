// Epoch host of the position-filter tests.
#include "tests/filters/host/epoch_host.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/filters/common/iono_estimate.h"
#include "engine/filters/common/meas_storage.h"
#include "engine/filters/qa/qa_filter.h"
#include "engine/qbn/meas_collector.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_reader.h"
#include "engine/rinex/kelrnxdec.h"
#include "engine/sdk/kelqbnstream.h"
#include "engine/sdk/kelsdk.h"

namespace kel::test {
namespace {

// Builds a navigation engine, loads it with navigation blocks converted from RINEX, and runs
// epochs through it one at a time. The constructor creates the engine state and fills its stores;
// after that each epoch goes through selectEpoch and then computeEpoch, which runEpoch chains.
// computeEpoch and runStep read the time_ and the selected sets that selectEpoch left, so it must
// come first. The Doppler table and the base sample rings carry data between epochs until restart
// clears them. runScenario drives the whole sequence for a simulation or a RINEX file.
constexpr double kNotSet = -2e10;
constexpr std::uint32_t kModeBlocks = 3;
// Byte offsets from the start of a block, header included, because the filter in loadSimulation
// indexes the raw block rather than its body.
constexpr std::size_t kGpsNavPrn = QbnNavLayout::kHeaderSize + QbnNavLayout::kSvid;
constexpr std::size_t kGpsNavIode = QbnNavLayout::kHeaderSize + QbnNavLayout::GpsNav::kIODE2;
constexpr double kWeekSeconds = 604800.0;

// Converts RINEX files into a Qbn file; false on any failure.
bool convert(const std::vector<std::string>& files, const std::string& out) {
    kel_handle_t sdk{};
    if (KELSDK_init(&sdk) != 0x000B0F80u) return false;
    kel_handle_t decoder{};
    bool ok = KELRNXDec_create(sdk, &decoder) == 0x00040380u;
    // The && short-circuit stops adding files after the first failure, and the conversion below is
    // then skipped as well.
    for (const std::string& f : files) ok = ok && KELRNXDec_addFile(decoder, f.c_str()) == 0x00040380u;
    kel_handle_t stream{};
    ok = ok && KELRNXDec_convert(decoder, kNotSet, kNotSet, &stream) == 0x00040380u;
    if (ok) {
        // The stream exists only after a successful conversion, so it is written and closed inside
        // this branch; a failed write still closes it.
        ok = KELQBNStream_writeToFile(stream, out.c_str()) == 0x00030280u;
        KELQBNStream_close(stream);
    }
    KELRNXDec_close(decoder);
    KELSDK_deinit(sdk);
    return ok;
}

std::string makeFolder() {
    // mkdtemp replaces the six X characters in place, so the string's own buffer is passed and
    // then holds the real folder name. An empty result means that no folder was made.
    std::string pattern = (std::filesystem::temp_directory_path() / "epochhostXXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

// Each early return leaves ok_ false, so ok() reports any failed stage. The settings run before
// the engine is made and the configuration callback after it, since that callback writes into the
// engine.
EpochHost::EpochHost(const HostScenario& scenario)
    : presence_(std::make_unique<SignalPresence>()),
      baseHistory_(std::make_unique<BaseHistory>()),
      roverDoppler_(std::make_unique<RoverDopplerTable>()) {
    if (scenario.settings) scenario.settings();
    if (PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, kModeBlocks, &state_) != 0x000C1080u) return;
    if (scenario.configure) scenario.configure(engine().posFilterConfig);
    if (scenario.apriori)
        restart(&*scenario.apriori);
    else
        engine().posFilterApriori.latitude = kNotSet;  // the engine's set-up leaves the record zero
    wantFirstFix_ = scenario.firstFix;
    folder_ = makeFolder();
    if (folder_.empty()) return;
    ok_ = scenario.simulation ? loadSimulation(*scenario.simulation) : loadRinex(scenario);
}

// The engine state is released before the temporary folder goes. The error_code overload keeps
// remove_all from throwing a filesystem error out of the destructor.
EpochHost::~EpochHost() {
    PPECompute_FreeQBNBlockProcessing(&state_);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// Reads the file block by block: measurement blocks are assembled into epochs_, and other blocks
// go to the engine if wanted accepts them. It only ever clears ok_, so the caller must set ok_ to
// true first.
void EpochHost::feedFile(const std::string& path, const std::function<bool(const std::uint8_t*)>& wanted) {
    QbnReader reader{};
    if (QbnRead_open(path.c_str(), &reader) != 0) {
        ok_ = false;
        return;
    }
    std::vector<std::uint8_t> buffer(65536);
    auto record = std::make_unique<MeasEpochRecord>();
    const std::uint32_t flags = MEAS_DECODE_COMPACT | MEAS_DECODE_MEAS_EPOCH;
    while (QbnRead_nextBlockNoCancel(&reader, buffer.data(), QBN_ANY_BLOCK, QBN_ANY_BLOCK, 0) == 0) {
        if (QbnRead_isMeasBlock(buffer.data())) {
            // A true result means the record holds a complete epoch. Its ownership moves into
            // epochs_, and a fresh record has to replace it before the next block is read.
            if (QbnRead_addMeasBlock(&reader, buffer.data(), record.get(), flags)) {
                epochs_.push_back(std::move(record));
                record = std::make_unique<MeasEpochRecord>();
            }
            continue;
        }
        if (!wanted(buffer.data())) continue;
        // The driver's block dispatch passes only ephemerides and raw
        // frames; the ionosphere and UTC parameters are decoded directly.
        const std::uint16_t number = QbnBlock_getNumber(buffer.data());
        if (number == QbnBlockNumber::GPSIon || number == QbnBlockNumber::GPSUtc)
            decodeNavBlock(buffer.data());
        else
            PPECompute_handleNavBlock(buffer.data(), state_);
    }
    // No later block arrives to complete the last epoch, so it is flushed here after the loop.
    if (QbnRead_finishEpoch(&reader, record.get(), flags)) epochs_.push_back(std::move(record));
    std::fclose(reader.file);
}

bool EpochHost::decodeNavBlock(const std::uint8_t* block) {
    return PPECompute_decodeNavMessage(&state_->engine, block, state_->tow, state_->week, state_->leapSeconds,
                                       nullptr, nullptr, nullptr) == 0x000C1080u;
}

bool EpochHost::loadRinex(const HostScenario& scenario) {
    // The observation file goes first and the navigation files follow; all are merged into one Qbn
    // file, so a single feedFile pass yields both the epochs and the ephemerides.
    std::vector<std::string> files = {scenario.rinexObservation};
    files.insert(files.end(), scenario.rinexNavigation.begin(), scenario.rinexNavigation.end());
    const std::string path = folder_ + "/host.qbn";
    if (!convert(files, path)) return false;
    ok_ = true;
    feedFile(path, [](const std::uint8_t*) { return true; });
    return ok_;
}

// Loads only navigation data; the measurements come later from a simulator that the caller runs.
// This simulator instance serves to learn which ephemerides the simulation uses, so that the
// engine gets the same ones.
bool EpochHost::loadSimulation(const SimConfig& sim) {
    GnssSimulator simulator(sim);
    if (!simulator.ok()) return false;
    const std::string nav = sim.navigationFile.empty() ? defaultSimNavigationFile() : sim.navigationFile;
    const std::string path = folder_ + "/nav.qbn";
    std::vector<std::string> files = {nav};
    if (!sim.glonassNavigationFile.empty()) files.push_back(sim.glonassNavigationFile);
    if (!convert(files, path)) return false;
    const std::vector<SimEphemeris> chosen = simulator.ephemerides();
    ok_ = true;
    // The lambda holds chosen by reference, which works because feedFile calls it only before
    // returning. Ionosphere, UTC and GLONASS blocks pass unfiltered, while a GPS ephemeris must
    // match a chosen one in both PRN and issue number. A satellite with several issues in the file
    // thus contributes just those the simulator picked.
    feedFile(path, [&chosen](const std::uint8_t* block) {
        const std::uint16_t number = QbnBlock_getNumber(block);
        if (number == QbnBlockNumber::GPSIon || number == QbnBlockNumber::GPSUtc) return true;
        if (number == QbnBlockNumber::GLONav) return true;
        if (number != QbnBlockNumber::GPSNav) return false;
        for (const SimEphemeris& e : chosen)
            if (block[kGpsNavPrn] == e.prn && block[kGpsNavIode] == static_cast<std::uint8_t>(e.iode))
                return true;
        return false;
    });
    // rinexEpochs() must be empty for a simulation, so any epoch assembled from the converted file
    // is dropped.
    epochs_.clear();
    return ok_;
}

// A null apriori writes the kNotSet mark, which lets selectEpoch try a first fix again. The
// position must be written before PosFilter_init, which receives it. The host's own histories are
// cleared too, so no sample from before the restart reaches the filters. previousTime_ is left
// alone here; selectEpoch resets it itself after a first fix.
void EpochHost::restart(const HostApriori* apriori) {
    NavEngineContext& e = engine();
    e.posFilterApriori.latitude = apriori != nullptr ? apriori->latitude : kNotSet;
    e.posFilterApriori.longitude = apriori != nullptr ? apriori->longitude : 0.0;
    e.posFilterApriori.height = apriori != nullptr ? apriori->height : 0.0;
    PosFilter_init(&e.diffCorrContext, &e.extSensorContext, &e.posFilterState, &e.posFilterSpare,
                   &e.posFilterApriori, &e.posFilterWork, &e.posFilterOutput);
    *presence_ = SignalPresence{};
    *baseHistory_ = BaseHistory{};
    *roverDoppler_ = RoverDopplerTable{};
}

void EpochHost::selectEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out) {
    NavEngineContext& e = engine();
    FirstFix fix{};
    // Once a fix is found, restart overwrites the mark in the latitude, so later epochs skip this
    // branch. If no fix comes out, the epoch continues without a position and the next one tries
    // again.
    if (wantFirstFix_ && e.posFilterApriori.latitude == kNotSet && computeFirstFix(rover, stores(), &fix)) {
        const HostApriori apriori{fix.llh[0], fix.llh[1], fix.llh[2]};
        restart(&apriori);
        firstFix_ = fix;
        // A negative value makes computeEpoch use an interval of 0 for the first epoch after the
        // restart.
        previousTime_ = -1.0;
    }
    // The time of week is in milliseconds: week 2000 with tow 1500 gives 2000 x 604800 + 1.5 =
    // 1209600001.5 s.
    time_ = rover.wnc * kWeekSeconds + rover.tow / 1000.0;
    const PosFilterReference& mainZd = e.posFilterOutput.solution[2].reference;
    context_.time = time_;
    // This epoch's compute entries have not run yet, so the reference is the one left by the
    // previous epoch or by the restart.
    context_.aprioriPos = Xyz(mainZd.refXyz[0], mainZd.refXyz[1], mainZd.refXyz[2]);
    std::memset(context_.avail, 0, sizeof context_.avail);
    for (int i = 0; i < rover.satCount && i < MEAS_MAX_SATELLITES; ++i)
        for (int s = 0; s < MEAS_SLOTS_PER_SATELLITE; ++s)
            if ((rover.sats[i].signals[s].flags & MEAS_FLAG_PRESENT) != 0)
                context_.avail[0][s / MEAS_SLOTS_PER_ANTENNA] = 1;
    context_.avail[1][0] = base != nullptr ? 1 : 0;
    std::memset(context_.status, 0, sizeof context_.status);
    // Station id -1 stands for "no base" and replaces the id left by an earlier epoch that had
    // one.
    e.posFilterState.measEpoch[1].stationId = base != nullptr ? base->stationId : -1;

    // The initialisers are positional, so their order must follow the member order of
    // DataSelectArgs.
    DataSelectArgs args{&e.posFilterConfig,
                        &context_,
                        &e.stores,
                        &e.diffCorrContext,
                        &e.posFilterState,
                        &e.posFilterWork.aux,
                        presence_.get(),
                        &rover,
                        base,
                        0,
                        baseHistory_.get(),
                        roverDoppler_.get(),
                        time_,
                        e.posFilterOutput.solution[2].clockBias};
    // The order matters: the selection steps see this epoch's rover Doppler, but the rings still
    // end at earlier base epochs. pushBaseSamples then adds this base epoch for the next
    // selection, reading the Doppler table filled here.
    fillRoverDoppler(rover);
    for (int k = 0; k < kDataSelectSteps; ++k) out->stepResult[k] = dataSelectTable[k](args);
    if (base != nullptr) pushBaseSamples(*base);
    out->t = time_;
    std::memcpy(out->status, context_.status, sizeof out->status);
}

namespace {

// Frequency index (0, 1) of a signal type and its place in signal-index
// order; false for types outside a dual-frequency pair.
bool frequencyOf(int type, int* freq, int* index) {
    if (type < 0 || type >= SIGNAL_TYPE_COUNT || kSigToFreqIdxTable[type] < 0) return false;
    *freq = kSigToFreqIdxTable[type];
    *index = kSigIndexTable[type].index;
    return true;
}

}  // namespace

// Only the first antenna's slots are read. An entry without a present signal this epoch keeps its
// earlier Doppler until restart clears the table.
void EpochHost::fillRoverDoppler(const MeasEpochRecord& rover) {
    for (int i = 0; i < rover.satCount && i < MEAS_MAX_SATELLITES; ++i) {
        const SatMeasRecord& sat = rover.sats[i];
        // Starts at the number of signal indices, above every valid index, so the first usable
        // signal always wins.
        int best[2] = {kPosFilterSignalIndices, kPosFilterSignalIndices};
        for (int s = 0; s < MEAS_SLOTS_PER_ANTENNA; ++s) {
            const SignalMeasRecord& m = sat.signals[s];
            int freq = 0, index = 0;
            if ((m.flags & MEAS_FLAG_PRESENT) == 0 || !frequencyOf(m.signalType, &freq, &index)) continue;
            // The lowest signal index wins whatever the slot order: indices 1 then 0 store both
            // and end with 0, while 0 then 1 skips the second. SVID 5 on frequency 1 uses entry 5
            // x 2 + 1 = 11; entries beyond the table are ignored.
            if (index >= best[freq] || sat.svid * 2 + freq >= kBaseHistoryEntries) continue;
            best[freq] = index;
            roverDoppler_->doppler[sat.svid * 2 + freq] = m.doppler;
        }
    }
}

void EpochHost::pushBaseSamples(const BaseStation& base) {
    const BaseMeasSet& set = base.epoch;
    if (set.valid == 0) return;
    for (int i = 0; i < set.satCount && i < kBaseMaxSats; ++i) {
        const BaseSatMeas& sat = set.sats[i];
        const BaseSignalMeas* first[2] = {nullptr, nullptr};
        int best[2] = {kPosFilterSignalIndices, kPosFilterSignalIndices};
        for (const BaseSignalMeas& m : sat.signals) {
            int freq = 0, index = 0;
            // A signal carrying either a code or a phase measurement qualifies; one with neither
            // must not take the place of a usable signal.
            if ((m.flags & (kBaseSignalPseudorange | kBaseSignalPhase)) == 0 ||
                !frequencyOf(m.signalType, &freq, &index) || index >= best[freq])
                continue;
            best[freq] = index;
            first[freq] = &m;
        }
        for (int freq = 0; freq < 2; ++freq) {
            const int entry = sat.svid * 2 + freq;
            if (first[freq] == nullptr || entry >= kBaseHistoryEntries) continue;
            BaseSampleRing* rings = baseHistory_->rings[entry];
            const BaseSampleRing& code = rings[kBaseRingCode];
            // count grows without wrapping and the slot is count % 4. With count 5 the latest
            // sample is in slot 0, and the next write goes to slot 1, the oldest. The three rings
            // are always written together, so the code ring's time speaks for all of them. A
            // repeated or older station epoch is skipped here, which matters when the same base
            // data is passed for several rover epochs.
            if (code.count > 0 && set.time <= code.times[(code.count - 1) % 4]) continue;
            SignalData s{};
            const SignalType type = first[freq]->signalType;
            copySignalRTK(first[freq], GetSignalWavelength(type, sat.freqNr),
                          GetSignalWavelengthSquared(type, sat.freqNr), &s, base.corrType);
            // The order must match the ring numbers, which the static_assert below ties down. The
            // Doppler is the rover's, taken from the table, not the station's.
            const double values[3] = {s.phase.value, s.code.value, roverDoppler_->doppler[entry]};
            static_assert(kBaseRingCarrier == 0 && kBaseRingCode == 1 && kBaseRingDoppler == 2);
            for (int kind = 0; kind < 3; ++kind) {
                BaseSampleRing& r = rings[kind];
                r.values[r.count % 4] = values[kind];
                r.times[r.count % 4] = set.time;
                ++r.count;
            }
        }
    }
}

void EpochHost::computeEpoch(HostEpochRecord* out) {
    NavEngineContext& e = engine();
    // The subtraction is done in double before narrowing: near 1.2e9 s a float can only step by
    // 128 s.
    const float interval = previousTime_ < 0.0 ? 0.0f : static_cast<float>(time_ - previousTime_);
    for (int f = 0; f < kPosFilterFilterCount; ++f) {
        HostFilterRecord& r = out->filter[f];
        const FilterData& d = e.posFilterState.filterData[f];
        r.solType = d.solType;
        r.altSolType = d.altSolType;
        // A solution type outside the table gives a null entry, so no compute function runs and
        // the status is 0. The solution fields copied below are then whatever the output already
        // held.
        r.entry =
            d.solType >= 0 && d.solType < kSolTypeComputeEntries ? solTypeComputeTable[d.solType] : nullptr;
        r.status = r.entry != nullptr
                       ? r.entry(f, &e.stores, &e.posFilterConfig, time_, interval, &e.posFilterWork.aux,
                                 &e.posFilterState, &e.posFilterOutput, &e.posFilterWork)
                       : 0;
        const PosFilterSolution& s = e.posFilterOutput.solution[f];
        r.boot = s.boot;
        r.kfInit = s.kfInit;
        std::memcpy(r.xyz, s.xyz, sizeof r.xyz);
        r.clockBias = s.clockBias;
    }
    // Only computeEpoch advances this, so epochs that stop after selectEpoch or runStep do not
    // shorten the next interval.
    previousTime_ = time_;
}

// Returns -1 for a filter number out of range, without calling step; a step may also return -1
// itself, so callers should pass a valid number.
std::int32_t EpochHost::runStep(int filter, const std::function<std::int32_t(const HostStepArgs&)>& step) {
    if (filter < 0 || filter >= kPosFilterFilterCount) return -1;
    NavEngineContext& e = engine();
    const HostStepArgs args{filter, time_, &e, &e.posFilterState.filterData[filter]};
    return step(args);
}

void EpochHost::runEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out) {
    selectEpoch(rover, base, out);
    computeEpoch(out);
}

void EpochHost::runEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out, QaFeed& feed,
                         const MeasEpochRecord* baseRecord, const SimTruth& truth) {
    selectEpoch(rover, base, out);
    // Must be set before feed() runs. It stays false on the caller's object, so a later runQaEpoch
    // with the same feed sees it too unless the caller sets it again.
    feed.writeMainDdElevations = false;
    feed.feed(rover, baseRecord, truth, &engine().posFilterState);
    computeEpoch(out);
}

// Unlike the runEpoch overload, this leaves feed.writeMainDdElevations as the caller set it, and
// no compute entry runs.
void EpochHost::runQaEpoch(QaFeed& feed, const MeasEpochRecord& rover, const MeasEpochRecord* base,
                           const SimTruth& truth, double baselineLength) {
    PosFilterState& state = engine().posFilterState;
    feed.feed(rover, base, truth, &state);
    QAFilter_run(&state.qaFilter, state, kQaMainDdFilter, baselineLength);
}

// Returns an empty vector when the host cannot be set up. Truths are appended to the caller's
// vector without clearing it, and only for a simulation.
std::vector<HostEpochRecord> runScenario(const HostScenario& scenario, std::vector<SimTruth>* truths) {
    std::vector<HostEpochRecord> records;
    EpochHost host(scenario);
    if (!host.ok()) return records;
    if (scenario.simulation) {
        GnssSimulator sim(*scenario.simulation);
        auto rover = std::make_unique<MeasEpochRecord>();
        records.resize(static_cast<std::size_t>(scenario.simulation->count));
        for (int k = 0; k < scenario.simulation->count; ++k) {
            SimTruth truth;
            sim.epoch(k, rover.get(), nullptr, &truth);
            // The station's data is written into the host's own correction context, and the
            // returned pointer is passed on to the selection. This must happen for each epoch
            // before runEpoch.
            BaseStation* base =
                sim.writeBaseStation(k, &host.engine().diffCorrContext, false, 0.0,
                                     scenario.simulation->base.present ? &truth.base : nullptr);
            host.runEpoch(*rover, base, &records[static_cast<std::size_t>(k)]);
            // truth is moved away only after its last use, since writeBaseStation above may read
            // truth.base.
            if (truths != nullptr) truths->push_back(std::move(truth));
        }
        return records;
    }
    records.resize(host.rinexEpochs().size());
    for (std::size_t k = 0; k < records.size(); ++k)
        host.runEpoch(*host.rinexEpochs()[k], nullptr, &records[k]);
    return records;
}

}  // namespace kel::test
