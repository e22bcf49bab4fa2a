// The epoch host of the position-filter tests: an engine made by the
// decoding driver, fed with the navigation blocks of a RINEX conversion or of
// the GPS simulator, that runs the eleven selection steps of an epoch in
// table order and then each filter's compute entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/filters/dispatch/filter_tables.h"
#include "tests/filters/host/first_fix.h"
#include "tests/filters/host/qa_feed.h"
#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

struct HostApriori {
    double latitude;   // rad
    double longitude;  // rad
    double height;     // m
};

struct HostScenario {
    // Sets process-wide setting values before the engine exists.
    std::function<void()> settings;
    // Writes the configuration members no setting reaches, after start-up.
    std::function<void(PosFilterConfig&)> configure;
    std::optional<HostApriori> apriori;
    // Without an a-priori position, the first epoch whose code gives a
    // single-point fix (first_fix.h) becomes it: the host restarts the
    // filters there before that epoch's selection.
    bool firstFix = true;
    // The epochs: a simulation, or a RINEX observation file with its
    // navigation files.
    std::optional<SimConfig> simulation;
    std::string rinexObservation;
    std::vector<std::string> rinexNavigation;
};

struct HostFilterRecord {
    std::int32_t solType;
    std::int32_t altSolType;
    SolTypeComputeFn entry;  // null: none ran
    std::int32_t status;
    std::uint8_t boot;
    std::uint8_t kfInit;
    double xyz[3];
    double clockBias;
};

struct HostEpochRecord {
    double t;  // GPS s
    std::int32_t stepResult[kDataSelectSteps];
    std::int32_t status[kPosFilterSolTypeCount];
    HostFilterRecord filter[kPosFilterFilterCount];
};

// What one step of one filter reads after the selection.
struct HostStepArgs {
    int filter;
    double time;  // GPS s, the epoch's receiver time
    NavEngineContext* engine;
    FilterData* data;  // the filter's selected set
};

class EpochHost {
public:
    explicit EpochHost(const HostScenario& scenario);
    ~EpochHost();
    EpochHost(const EpochHost&) = delete;
    EpochHost& operator=(const EpochHost&) = delete;

    bool ok() const { return state_ != nullptr && ok_; }
    NavEngineContext& engine() { return state_->engine; }
    const SatNavStore* stores() const { return &state_->engine.stores; }

    // The epochs of the RINEX file (empty for a simulation).
    const std::vector<std::unique_ptr<MeasEpochRecord>>& rinexEpochs() const { return epochs_; }

    // Decodes one navigation block into the engine's stores, whatever its
    // number (the driver's block dispatch passes only ephemerides and a few
    // raw frames); false when the decoding fails.
    bool decodeNavBlock(const std::uint8_t* block);
    // Writes the a-priori position and starts the filters again.
    void restart(const HostApriori* apriori);
    // The first fix the host started the filters at, if any.
    const std::optional<FirstFix>& firstFix() const { return firstFix_; }
    // The eleven selection steps for the rover and an optional base. First,
    // while the scenario asks for a first fix and no a-priori position is
    // set, the fix of the rover's code restarts the filters. Before
    // them the rover Doppler table takes the rover's Doppler; after them the
    // base's samples go into the moving-base rings (see pushBaseSamples).
    void selectEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out);
    // Per SVID x 2 + frequency index the first signal of the frequency in
    // signal-index order: the Doppler of a rover record into the table, the
    // carrier and code of a station's epoch (as the base storage converts
    // them) with the table's Doppler into the rings, when the epoch is newer
    // than the ring's latest sample.
    void fillRoverDoppler(const MeasEpochRecord& rover);
    void pushBaseSamples(const BaseStation& base);
    const BaseHistory& baseHistory() const { return *baseHistory_; }
    // Each filter's compute entry for its SOLTYPE.
    void computeEpoch(HostEpochRecord* out);
    // Stops the epoch that selectEpoch left before the compute entries and
    // runs one step on one filter; returns the step's result.
    std::int32_t runStep(int filter, const std::function<std::int32_t(const HostStepArgs&)>& step);
    void runEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out);
    // runEpoch with the QA feed between the selection and the compute
    // entries: the feed only fills the QA inputs (MAIN DD's elevations come
    // from the RTK2 driver's geometry); QAFilter_run and QAFilter_runIono run
    // inside the RTK2 driver.
    void runEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out, QaFeed& feed,
                  const MeasEpochRecord* baseRecord, const SimTruth& truth);
    // The QA epoch of MAIN DD, after the selection steps: the feed fills the
    // QA inputs from the simulator's records and truth, then QAFilter_run
    // with the baseline length (m).
    void runQaEpoch(QaFeed& feed, const MeasEpochRecord& rover, const MeasEpochRecord* base,
                    const SimTruth& truth, double baselineLength);

private:
    bool loadRinex(const HostScenario& scenario);
    bool loadSimulation(const SimConfig& sim);
    void feedFile(const std::string& path, const std::function<bool(const std::uint8_t*)>& wanted);

    PPEComputeState* state_ = nullptr;
    bool ok_ = false;
    std::vector<std::unique_ptr<MeasEpochRecord>> epochs_;
    std::unique_ptr<SignalPresence> presence_;
    std::unique_ptr<BaseHistory> baseHistory_;
    std::unique_ptr<RoverDopplerTable> roverDoppler_;
    DataSelectContext context_;
    double time_ = 0.0;
    double previousTime_ = -1.0;
    std::string folder_;
    bool wantFirstFix_ = false;
    std::optional<FirstFix> firstFix_;
};

// Runs every epoch of the scenario; per epoch the host's record and, for a
// simulation, the truth.
std::vector<HostEpochRecord> runScenario(const HostScenario& scenario, std::vector<SimTruth>* truths);

}  // namespace kel::test
