/*
 * Keeps tests in one process independent of each other. A GoogleTest listener records the
 * environment, the working folder and the bytes of selected engine variables once at program
 * start, then puts them back after each test. Subsystems with reset functions of their own are
 * reset first, and the byte snapshot is written over the result. The listener has to be installed
 * before the tests run, because its baseline is taken in the program start event.
 */
#include "tests/support/process_state.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/diffcorr_store.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/zd/ppp_base_fix.h"
#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/models/nequick.h"
#include "engine/runtime/datum.h"
#include "engine/runtime/kel_error_registry.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/kel_handle.h"
#include "engine/settings/antenna_services.h"
#include "engine/settings/expert_options.h"
#include "engine/settings/internal_status.h"
#include "engine/settings/out_mux.h"
#include "engine/settings/settings_values.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace kel::test {

namespace {

// Bytes of process-wide variables, copied once and written back on restore().
class MemorySnapshot {
public:
    // Copies the bytes at once, so the range must stay valid at the same address until the last
    // restore. A null address or zero size adds nothing.
    void add(void* address, std::size_t size) {
        if (address == nullptr || size == 0) return;
        const auto* bytes = static_cast<const unsigned char*>(address);
        ranges_.push_back({address, std::vector<unsigned char>(bytes, bytes + size)});
    }
    // Saves the object's own bytes only: for a pointer that is the pointer value, not what it
    // points to.
    template <typename T>
    void addVariable(T& variable) {
        add(&variable, sizeof variable);
    }
    void restore() const {
        for (const Range& r : ranges_) std::memcpy(r.address, r.bytes.data(), r.bytes.size());
    }

private:
    struct Range {
        void* address;
        std::vector<unsigned char> bytes;
    };
    std::vector<Range> ranges_;
};

// The settings values, the other variables of the settings layer and the
// engine's other public plain variables, as at program start.
MemorySnapshot engineSnapshot() {
    MemorySnapshot s;
    s.add(&mibSettings, sizeof mibSettings);
    for (std::uint8_t* flag :
         {&mibStationInfoChanged, &mibAntennaChanged, &mibCommentDue, &mibPppSeedPending,
          &mibResetNavFilterPending, &mibQbnOutputChanged, &mibQbnOutputOncePending, &mibCopyConfigPending})
        s.add(flag, 1);
    s.addVariable(advVireoRejectionFlagMode);
    s.addVariable(advSbasAidedPpp);
    s.addVariable(advPlovaOption);
    s.addVariable(advTcPhaseBiasMode);
    s.addVariable(NavCfg_fastReConvergence);
    s.addVariable(advRtk2Mode);
    s.addVariable(noiseModelBaselineKm);
    s.addVariable(advIonosphereIntensity);
    s.addVariable(outMuxQbnCount);
    s.addVariable(outMuxAuxCount);
    s.addVariable(kelEngineLockCallback);
    // The array lengths come from count as it stands at program start; once has one byte per entry
    // and may be null.
    for (const OutMuxConsumer& c : outMuxConsumers) {
        s.add(c.intervals, static_cast<std::size_t>(c.count) * sizeof *c.intervals);
        if (c.once != nullptr) s.add(c.once, static_cast<std::size_t>(c.count));
    }
    // Models: the NeQuick context, cache and counters.
    s.addVariable(g_neQuickContext);
    s.addVariable(g_neQuickCoefficientCache);
    s.addVariable(g_neQuickTestCounters);
    return s;
}

// Environment variables by name.
std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // Splits at the first equals sign, so A=b=c gives name A and value b=c. Entries without
        // one are skipped.
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr) continue;
        vars.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
    return vars;
}

// Variables added since the snapshot are unset, then changed or removed ones are set again. The
// first loop walks a copy, so unsetenv cannot disturb the iteration.
void restoreEnvironment(const std::map<std::string, std::string>& saved) {
    for (const auto& [name, value] : environment())
        if (saved.find(name) == saved.end()) unsetenv(name.c_str());
    for (const auto& [name, value] : saved) {
        const char* now = std::getenv(name.c_str());
        if (now == nullptr || value != now) setenv(name.c_str(), value.c_str(), 1);
    }
}

// Returns an empty string when getcwd fails, which OnTestEnd takes as no folder to return to.
std::string currentFolder() {
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

class ProcessStateGuard : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        environment_ = environment();
        folder_ = currentFolder();
        engine_ = engineSnapshot();
        Kel::Error::markMessagesForTests();
    }
    void OnTestStart(const ::testing::TestInfo&) override { user_ = std::make_unique<ScopedUserEnv>(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Order matters: the resets may write variables that the snapshot covers, so the saved
        // bytes go in last.
        resetEngineProcessState();
        engine_.restore();
        if (!folder_.empty() && currentFolder() != folder_ && chdir(folder_.c_str()) != 0)
            std::fprintf(stderr, "cannot return to %s\n", folder_.c_str());
        // Ends the per-test user environment before the variables are compared with the baseline,
        // so the program start values have the final word.
        user_.reset();
        restoreEnvironment(environment_);
    }

private:
    std::map<std::string, std::string> environment_;
    std::string folder_;
    MemorySnapshot engine_;
    std::unique_ptr<ScopedUserEnv> user_;
};

}  // namespace

// Leaves the plain variables of engineSnapshot to the caller. The message restore pairs with the
// mark set in OnTestProgramStart.
void resetEngineProcessState() {
    // Objects left under handles and the SDK object go; handle ids restart.
    Kel::KelHandleManager::instance().resetForTests();
    Kel::Error::restoreMessagesForTests();
    dbg_ResetForTests();
    Sys_resetForTests();
    Datum_resetForTests();
    kelstResetForTests();
    InternalStatus_clearDisplayState();
    AntennaServices_restoreDefaults();
    setBaseNVReader(nullptr);
    setBaseNVWriter(nullptr);
    rtk2PrintSetFixedAmbiguitiesSink(nullptr);
    rtk2PrintResetInitCounters();
    zdKF_resetTideCache();
    zdKF_resetBaseFixTideCache();
}

// GoogleTest's listener list takes ownership of the guard. Call it before RUN_ALL_TESTS: a guard
// that missed the start event would hold an empty environment map and unset every variable after
// the first test.
void installProcessStateGuard() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateGuard);
}

}  // namespace kel::test
