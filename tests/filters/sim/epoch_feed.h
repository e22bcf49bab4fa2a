// The epoch feed of the position-filter tests and benchmarks: the engine's
// epoch host (engine/driver/epoch_host.h) fed with the navigation blocks and
// epochs of a RINEX conversion, or with the navigation blocks of the GPS
// simulator's ephemerides; the simulator's epochs come from the caller (or
// runScenario).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/driver/epoch_host.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/filters/sim/qa_feed.h"

namespace kel::test {

using Kel::Driver::computeFirstFix;
using Kel::Driver::FirstFix;
using Kel::Driver::HostApriori;
using Kel::Driver::HostEpochRecord;
using Kel::Driver::HostFilterRecord;

struct HostScenario {
    // Sets process-wide setting values before the engine exists.
    std::function<void()> settings;
    // Writes the configuration members no setting reaches, after start-up.
    std::function<void(PosFilterConfig&)> configure;
    std::optional<HostApriori> apriori;
    // Without an a-priori position, the first epoch whose code gives a
    // single-point fix becomes it (Kel::Driver::EpochHostSetup::firstFix).
    bool firstFix = true;
    // The epochs: a simulation, or a RINEX observation file with its
    // navigation files.
    std::optional<SimConfig> simulation;
    std::string rinexObservation;
    std::vector<std::string> rinexNavigation;
};

// What one step of one filter reads after the selection.
struct HostStepArgs {
    int filter;
    double time;  // GPS s, the epoch's receiver time
    NavEngineContext* engine;
    FilterData* data;  // the filter's selected set
};

class EpochHost : public Kel::Driver::EpochHost {
public:
    explicit EpochHost(const HostScenario& scenario);
    ~EpochHost();

    // The engine started and the scenario's files were fed.
    bool ok() const { return Kel::Driver::EpochHost::ok() && fed_; }

    // The epochs of the RINEX file (empty for a simulation).
    const std::vector<std::unique_ptr<MeasEpochRecord>>& rinexEpochs() const { return epochs_; }

    // Stops the epoch that selectEpoch left before the compute entries and
    // runs one step on one filter; returns the step's result.
    std::int32_t runStep(int filter, const std::function<std::int32_t(const HostStepArgs&)>& step);
    using Kel::Driver::EpochHost::runEpoch;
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

    bool fed_ = false;
    std::vector<std::unique_ptr<MeasEpochRecord>> epochs_;
    std::string folder_;
};

// Runs every epoch of the scenario; per epoch the host's record and, for a
// simulation, the truth.
std::vector<HostEpochRecord> runScenario(const HostScenario& scenario, std::vector<SimTruth>* truths);

}  // namespace kel::test
