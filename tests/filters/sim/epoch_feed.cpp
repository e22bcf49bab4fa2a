// The epoch feed of the position-filter tests and benchmarks.
#include "tests/filters/sim/epoch_feed.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/corrections/base_station.h"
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

// Feeds the engine's epoch host from files or from a simulation. RINEX input is converted to a Qbn
// file in a temporary folder, then read back block by block: measurement blocks are assembled into
// epochs and accepted navigation blocks go to the engine. For a simulation just the navigation
// data takes this path, and the caller supplies the epochs. fed_ records whether the chain
// succeeded, so ok() must be checked before epochs are run, as runScenario does.
constexpr double kNotSet = -2e10;
// Offsets into the raw block, header included, for the byte comparisons in loadSimulation.
constexpr std::size_t kGpsNavPrn = QbnNavLayout::kHeaderSize + QbnNavLayout::kSvid;
constexpr std::size_t kGpsNavIode = QbnNavLayout::kHeaderSize + QbnNavLayout::GpsNav::kIODE2;

// Converts RINEX files into a Qbn file; false on any failure.
bool convert(const std::vector<std::string>& files, const std::string& out) {
    kel_handle_t sdk{};
    if (KELSDK_init(&sdk) != 0x000B0F80u) return false;
    kel_handle_t decoder{};
    // The success codes differ between call groups, so each result is compared with its own value
    // and not with zero. The && chain skips the remaining steps after a failure but still reaches
    // the clean-up below.
    bool ok = KELRNXDec_create(sdk, &decoder) == 0x00040380u;
    for (const std::string& f : files) ok = ok && KELRNXDec_addFile(decoder, f.c_str()) == 0x00040380u;
    kel_handle_t stream{};
    ok = ok && KELRNXDec_convert(decoder, kNotSet, kNotSet, &stream) == 0x00040380u;
    if (ok) {
        ok = KELQBNStream_writeToFile(stream, out.c_str()) == 0x00030280u;
        // The stream exists only after a successful conversion and is closed whether or not the
        // write worked.
        KELQBNStream_close(stream);
    }
    // Released in reverse order of creation: the decoder was made from the SDK handle, so it goes
    // first.
    KELRNXDec_close(decoder);
    KELSDK_deinit(sdk);
    return ok;
}

// Runs the scenario's settings, which must precede the engine's start-up,
// and gives the host's setup.
Kel::Driver::EpochHostSetup setupOf(const HostScenario& scenario) {
    if (scenario.settings) scenario.settings();
    return {scenario.configure, scenario.apriori, scenario.firstFix};
}

// mkdtemp replaces the six X characters in place, hence the writable string. An empty result means
// that no folder was made.
std::string makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "epochhostXXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

// setupOf is evaluated as the base constructor's argument, which is what makes the settings run
// before the engine starts. Each early return leaves fed_ false, and so ok() false.
EpochHost::EpochHost(const HostScenario& scenario) : Kel::Driver::EpochHost(setupOf(scenario)) {
    if (!Kel::Driver::EpochHost::ok()) return;
    folder_ = makeFolder();
    if (folder_.empty()) return;
    fed_ = scenario.simulation ? loadSimulation(*scenario.simulation) : loadRinex(scenario);
}

EpochHost::~EpochHost() {
    if (!folder_.empty()) {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// Reads the whole file. Measurement blocks go to the epoch assembly without asking wanted, which
// decides on the other blocks alone. A file that cannot be opened clears fed_.
void EpochHost::feedFile(const std::string& path, const std::function<bool(const std::uint8_t*)>& wanted) {
    QbnReader reader{};
    if (QbnRead_open(path.c_str(), &reader) != 0) {
        fed_ = false;
        return;
    }
    std::vector<std::uint8_t> buffer(65536);
    auto record = std::make_unique<MeasEpochRecord>();
    const std::uint32_t flags = MEAS_DECODE_COMPACT | MEAS_DECODE_MEAS_EPOCH;
    while (QbnRead_nextBlockNoCancel(&reader, buffer.data(), QBN_ANY_BLOCK, QBN_ANY_BLOCK, 0) == 0) {
        if (QbnRead_isMeasBlock(buffer.data())) {
            if (QbnRead_addMeasBlock(&reader, buffer.data(), record.get(), flags)) {
                epochs_.push_back(std::move(record));
                // The finished record was moved into epochs_, so the pointer is null and needs a
                // new record before the next block.
                record = std::make_unique<MeasEpochRecord>();
            }
            continue;
        }
        if (wanted(buffer.data())) feedNavBlock(buffer.data());
    }
    // No later block follows to complete the last epoch, so it is flushed here.
    if (QbnRead_finishEpoch(&reader, record.get(), flags)) epochs_.push_back(std::move(record));
    std::fclose(reader.file);
}

bool EpochHost::loadRinex(const HostScenario& scenario) {
    std::vector<std::string> files = {scenario.rinexObservation};
    files.insert(files.end(), scenario.rinexNavigation.begin(), scenario.rinexNavigation.end());
    const std::string path = folder_ + "/host.qbn";
    if (!convert(files, path)) return false;
    // Set before the feed because feedFile only ever clears the flag; setting it afterwards would
    // hide a failed open.
    fed_ = true;
    feedFile(path, [](const std::uint8_t*) { return true; });
    return fed_;
}

bool EpochHost::loadSimulation(const SimConfig& sim) {
    GnssSimulator simulator(sim);
    if (!simulator.ok()) return false;
    const std::string nav = sim.navigationFile.empty() ? defaultSimNavigationFile() : sim.navigationFile;
    const std::string path = folder_ + "/nav.qbn";
    std::vector<std::string> files = {nav};
    if (!sim.glonassNavigationFile.empty()) files.push_back(sim.glonassNavigationFile);
    if (!convert(files, path)) return false;
    const std::vector<SimEphemeris> chosen = simulator.ephemerides();
    fed_ = true;
    // Ionosphere, UTC and GLONASS blocks pass unconditionally. A GPS ephemeris passes only if PRN
    // and IODE match one the simulator chose, so engine and simulator compute orbits from the same
    // data.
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
    // A simulation's epochs come from the simulator, so rinexEpochs() must stay empty.
    epochs_.clear();
    return fed_;
}

std::int32_t EpochHost::runStep(int filter, const std::function<std::int32_t(const HostStepArgs&)>& step) {
    // An index outside the filter table gives -1 without calling step; a step that itself returns
    // -1 looks the same to the caller.
    if (filter < 0 || filter >= kPosFilterFilterCount) return -1;
    NavEngineContext& e = engine();
    const HostStepArgs args{filter, epochTime(), &e, &e.posFilterState.filterData[filter]};
    return step(args);
}

void EpochHost::runEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out, QaFeed& feed,
                         const MeasEpochRecord* baseRecord, const SimTruth& truth) {
    selectEpoch(rover, base, out);
    // The flag stays off in the caller's feed after this returns, and runQaEpoch does not turn it
    // back on.
    feed.writeMainDdElevations = false;
    feed.feed(rover, baseRecord, truth, &engine().posFilterState);
    computeEpoch(out);
}

void EpochHost::runQaEpoch(QaFeed& feed, const MeasEpochRecord& rover, const MeasEpochRecord* base,
                           const SimTruth& truth, double baselineLength) {
    PosFilterState& state = engine().posFilterState;
    feed.feed(rover, base, truth, &state);
    QAFilter_run(&state.qaFilter, state, kGenKfMainDd, baselineLength);
}

// Returns an empty vector if the host could not start or be fed. Truths are appended, so earlier
// contents of the vector stay in front, and a RINEX run adds none.
std::vector<HostEpochRecord> runScenario(const HostScenario& scenario, std::vector<SimTruth>* truths) {
    std::vector<HostEpochRecord> records;
    EpochHost host(scenario);
    if (!host.ok()) return records;
    if (scenario.simulation) {
        // A second simulator built from the same configuration as the one that chose the
        // ephemerides in loadSimulation.
        GnssSimulator sim(*scenario.simulation);
        auto rover = std::make_unique<MeasEpochRecord>();
        records.resize(static_cast<std::size_t>(scenario.simulation->count));
        for (int k = 0; k < scenario.simulation->count; ++k) {
            SimTruth truth;
            sim.epoch(k, rover.get(), nullptr, &truth);
            BaseStation* base =
                sim.writeBaseStation(k, &host.engine().diffCorrContext, false, 0.0,
                                     scenario.simulation->base.present ? &truth.base : nullptr);
            host.runEpoch(*rover, base, &records[static_cast<std::size_t>(k)]);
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
