// What one whole tavrix process costs, run as a child of this program on
// the bundled demo data (the demo database of demo/stations.sql.in with its
// files at file:// URLs of demo/data, as scripts/demo.sh makes them, served
// through TAVRIX_URL and already fetched into the station-database folder
// by a first run): its help (-h), the demo hour's station list (-m list)
// and the demo hour's conversion (CEDA, 2018-07-29 10:00 to 11:00, GLONASS
// and Galileo, -v as scripts/demo.sh runs it). Per run, from wait4: the
// page faults that needed no disk (ru_minflt), user and system CPU time; the
// peak resident size of the program (below); the wall time from the spawn to
// the end of wait4 is the benchmark's time. Counters are means over the
// runs, with the load average of the machine when the runs ended.
//
// Peak resident size: wait4's ru_maxrss of a spawned child also counts the
// resident size of this benchmark, in whose memory the child runs until its
// exec. So the child is traced for its exit alone (ptrace,
// PTRACE_O_TRACEEXIT) and the peak is VmHWM of /proc/PID/status at that
// stop, the peak of the program's own memory. A sanitized build, whose leak
// checker traces the program's threads at its exit itself, and a child that
// cannot be traced give ru_maxrss.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavrix/db_codec.h"
#include "tavrix/station_db_schema.h"
#include "tests/support/test_env.h"
#include "tests/tavrix/program_run.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// What wait4 and the clock tell of one run.
struct RunCost {
    double wallSeconds = 0.0;
    long minorFaults = 0;
    double userSeconds = 0.0;
    double systemSeconds = 0.0;
    long peakKb = 0;
};

double seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTraceExit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kTraceExit = false;
#else
constexpr bool kTraceExit = true;
#endif
#else
constexpr bool kTraceExit = true;
#endif

// VmHWM of a live process (kB); -1 when it cannot be read.
long peakResidentKb(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

// Waits for the child's end with its resource use; a traced child is
// stopped at its exit once, where *peakKb receives its VmHWM, and every
// signal it receives is handed on.
bool waitForEnd(pid_t pid, bool traced, int& status, rusage& usage, long* peakKb) {
    for (;;) {
        if (wait4(pid, &status, 0, &usage) != pid) return false;
        if (!traced || !WIFSTOPPED(status)) return true;
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            *peakKb = peakResidentKb(pid);
        else if (status >> 16 == 0)
            signal = WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(signal)));
    }
}

// The demo database served from a folder of its own, a fresh home and
// station-database folder, and the program.
class DemoSetup {
public:
    DemoSetup() {
        KeyBuffer key = makeDatabaseKey();
        std::string message;
        const std::string sql = kel::test::demoSql(kel::test::fileUrl(kel::test::demoDataFolder()));
        ok_ =
            StationDb_build(served_.file("tavrix.db"), sql, true, key.data, int(key.length), &message) == 0 &&
            kel::test::writeFile(served_.file("version.txt"), "1\n");
        key.release();
        env_ = {"HOME=" + home_.path(),
                "USERPROFILE=" + home_.path(),
                "TMP=" + home_.path(),
                "TAVRIX_ALT_DB_LOCATION=" + home_.path(),
                "TAVRIX_URL=" + kel::test::fileUrl(served_.path()),
                "KEL_QUILLET_LOGFILE=" + home_.file("trace.log"),
                "PATH=/usr/bin:/bin"};
        program_ = kel::test::tavrixProgram();
        ok_ = ok_ && access(program_.c_str(), X_OK) == 0;
        // The first conversion fetches the database; every later run finds it.
        RunCost first;
        ok_ = ok_ && run(conversion(), first);
    }

    bool ok() const { return ok_; }

    std::vector<std::string> help() const { return {"-h"}; }
    std::vector<std::string> conversion() const { return demoHour(out_.file("ceda.qbn")); }
    std::vector<std::string> list() const {
        std::vector<std::string> args = demoHour(out_.file("stations.csv"));
        args.insert(args.end(), {"-m", "list"});
        return args;
    }

    // Runs the program with args, output to /dev/null; false unless it
    // exited with 0.
    bool run(const std::vector<std::string>& args, RunCost& cost) const {
        std::vector<std::string> all = {program_};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = env_;
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const Clock::time_point start = Clock::now();
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        const bool traced = kTraceExit && ptrace(PTRACE_SEIZE, pid, nullptr,
                                                 reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) == 0;
        int status = 0;
        struct rusage usage {};
        long peakKb = -1;
        if (!waitForEnd(pid, traced, status, usage, &peakKb)) return false;
        cost.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        cost.minorFaults = usage.ru_minflt;
        cost.userSeconds = seconds(usage.ru_utime);
        cost.systemSeconds = seconds(usage.ru_stime);
        cost.peakKb = peakKb >= 0 ? peakKb : usage.ru_maxrss;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::vector<std::string> demoHour(const std::string& output) const {
        return {"-o", output,
                "-c", "-1882182.8402,-4464343.6597,4136557.1040",
                "-S", "1216893600",
                "-E", "1216897200",
                "-s", "GLONASS,Galileo",
                "-v"};
    }

    kel::test::TempDir home_;
    kel::test::TempDir served_;
    kel::test::TempDir out_;
    std::vector<std::string> env_;
    std::string program_;
    bool ok_ = false;
};

DemoSetup& demo() {
    static DemoSetup setup;
    return setup;
}

void runProcess(benchmark::State& state, const std::vector<std::string>& args) {
    DemoSetup& setup = demo();
    if (!setup.ok()) {
        state.SkipWithError(
            "the demo database, the demo data or the tavrix program (build target tavrix) missing");
        return;
    }
    double faults = 0.0;
    double user = 0.0;
    double system = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        RunCost cost;
        if (!setup.run(args, cost)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(cost.wallSeconds);
        faults += double(cost.minorFaults);
        user += cost.userSeconds;
        system += cost.systemSeconds;
        peak += double(cost.peakKb);
    }
    using benchmark::Counter;
    state.counters["page_faults"] = Counter(faults, Counter::kAvgIterations);
    state.counters["user_ms"] = Counter(1e3 * user, Counter::kAvgIterations);
    state.counters["sys_ms"] = Counter(1e3 * system, Counter::kAvgIterations);
    state.counters["peak_rss_MB"] = Counter(peak / 1024.0, Counter::kAvgIterations);
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}

void BM_TavrixHelp(benchmark::State& state) { runProcess(state, demo().help()); }
void BM_TavrixDemoHourList(benchmark::State& state) { runProcess(state, demo().list()); }
void BM_TavrixDemoHour(benchmark::State& state) { runProcess(state, demo().conversion()); }

BENCHMARK(BM_TavrixHelp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TavrixDemoHourList)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TavrixDemoHour)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
