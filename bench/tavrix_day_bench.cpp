// Whole tavrix processes on a cached station database (a fresh local copy
// made by the first run, so no update afterwards), files by file:// URLs,
// median of 10 runs, with the peak resident size of the process:
// - the demo hour: the job of scripts/demo.sh (CEDA, 2018-07-29 10:00 to
//   11:00, GLONASS and Galileo, demo/data);
// - three epochs: the first three epochs of the RINEX 2.11 file
//   ac660270.18o.Z of the shared data (station AC66, 2018-01-27 00:18:15 to
//   00:18:45, GPS) with the daily GPS navigation file brdc2800.15n as the
//   station's navigation file (records of another day: decoded all the same,
//   none valid for the epochs);
// - the whole CEDA day: 2018-07-29 00:05:00 to 23:55:00 (the whole day with
//   the five minutes the job adds on both sides), GLONASS and Galileo.
//
// Stage times come from the progress bar of -v, read through a pipe and time
// stamped as each update arrives. The bar shows 0.95 x the finder's
// progress, whose steps start at fixed percentages, so the first bar at or
// above a step's start marks it: station choice 10 % (bar 9), download 15 %
// (14), unpacking 55 % (52), conversion 60 % (57), the finder's end 100 %
// (95); the writing of the file fills 95 to 100, after which the bar is
// blanked. "finish" is the rest: the report, closing, exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/platform.h"
#include "tavrix/db_codec.h"
#include "tavrix/station_db_schema.h"
#include "tests/support/test_env.h"
#include "tests/tavrix/program_run.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The demo database's SQL with its data URL.
std::string demoSql() {
    const std::string source = kel::test::sourceDir();
    std::string sql = kel::test::readFile(source + "/demo/stations.sql.in");
    const std::string token = "@DEMO_DATA_URL@";
    const std::string data = kel::test::fileUrl(source + "/demo/data");
    for (std::size_t at; (at = sql.find(token)) != std::string::npos;) sql.replace(at, token.size(), data);
    return sql;
}

// Folders and environment of the runs of one job; the first run fetches the
// database, the later ones find it cached.
class FinderJob {
public:
    FinderJob(const std::string& sql, std::vector<std::string> jobArgs) : jobArgs_(std::move(jobArgs)) {
        KeyBuffer key = makeDatabaseKey();
        std::string message;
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
    }

    bool ok() const { return ok_; }

    // Runs the job; the times (s) at which each bar value first showed, the
    // blanking and the exit, measured from the start, and the peak resident
    // size (kB).
    bool run(std::array<double, 100>& firstAt, double& blankedAt, double& exitAt, long& peakKb) {
        firstAt.fill(-1.0);
        blankedAt = -1.0;
        std::vector<std::string> args = {program_, "-o", out_.file("out.qbn")};
        args.insert(args.end(), jobArgs_.begin(), jobArgs_.end());
        args.push_back("-v");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);

        int pipeFds[2];
        if (pipe(pipeFds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const Clock::time_point start = Clock::now();
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (rc != 0) {
            close(pipeFds[0]);
            return false;
        }

        // Updates look like "\r|====   | 57%"; the blanked line is "\r" + 80 blanks + "\r".
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            const double now = std::chrono::duration<double>(Clock::now() - start).count();
            pending.append(buffer, std::size_t(n));
            for (std::size_t sign; (sign = pending.find('%')) != std::string::npos;) {
                const int value = sign >= 2 ? std::atoi(pending.substr(sign - 2, 2).c_str()) : -1;
                if (value >= 0 && value < 100 && firstAt[value] < 0) firstAt[value] = now;
                pending.erase(0, sign + 1);
            }
            if (blankedAt < 0 && pending.find(std::string(80, ' ')) != std::string::npos) blankedAt = now;
        }
        close(pipeFds[0]);
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        exitAt = std::chrono::duration<double>(Clock::now() - start).count();
        peakKb = usage.ru_maxrss;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    kel::test::TempDir home_;
    kel::test::TempDir served_;
    kel::test::TempDir out_;
    std::vector<std::string> jobArgs_;
    std::vector<std::string> env_;
    std::string program_;
    bool ok_ = false;
};

// The time at which the bar first showed a value of at least from.
double reached(const std::array<double, 100>& firstAt, int from) {
    for (int v = from; v < 100; ++v)
        if (firstAt[v] >= 0) return firstAt[v];
    return -1.0;
}

// Times the job, one process per iteration, with the stage times and the
// peak resident size of the last run as counters.
void runJob(benchmark::State& state, FinderJob& job) {
    if (!job.ok()) {
        state.SkipWithError("database, data or the tavrix program (build target tavrix) missing");
        return;
    }
    std::array<double, 100> firstAt{};
    double blankedAt = 0.0;
    double exitAt = 0.0;
    long peakKb = 0;
    if (!job.run(firstAt, blankedAt, exitAt, peakKb)) {  // fetches the database (first call)
        state.SkipWithError("the job failed");
        return;
    }
    for (auto _ : state) {
        if (!job.run(firstAt, blankedAt, exitAt, peakKb)) {
            state.SkipWithError("the job failed");
            return;
        }
        state.SetIterationTime(exitAt);
    }
    const double choice = reached(firstAt, 9);
    const double download = reached(firstAt, 14);
    const double unpacking = reached(firstAt, 52);
    const double conversion = reached(firstAt, 57);
    const double writing = reached(firstAt, 95);
    state.counters["database_ms"] = 1e3 * choice;
    state.counters["choice_ms"] = 1e3 * (download - choice);
    state.counters["download_ms"] = 1e3 * (unpacking - download);
    state.counters["unpacking_ms"] = 1e3 * (conversion - unpacking);
    state.counters["conversion_ms"] = 1e3 * (writing - conversion);
    state.counters["writing_ms"] = 1e3 * (blankedAt - writing);
    state.counters["finish_ms"] = 1e3 * (exitAt - blankedAt);
    state.counters["peak_rss_MB"] = double(peakKb) / 1024.0;
}

const std::vector<std::string> kCeda = {"-c", "-1882182.8402,-4464343.6597,4136557.1040", "-s",
                                        "GLONASS,Galileo"};

std::vector<std::string> cedaJob(const char* begin, const char* end) {
    std::vector<std::string> args = kCeda;
    args.insert(args.end(), {"-S", begin, "-E", end});
    return args;
}

// Station AC66 of a one-server database whose files are the three-epoch cut
// and the navigation file, written into a folder of their own.
class ThreeEpochData {
public:
    ThreeEpochData() {
        const std::string rinex = kel::test::sourceDir() + "/../shared/data/rinex/";
        const std::string obs = kel::test::commandOutput("gzip -dc '" + rinex + "ac660270.18o.Z'");
        // The header and the first three epochs: up to the fourth epoch line.
        std::size_t cut = obs.find("END OF HEADER");
        int epochs = 0;
        while (cut != std::string::npos && epochs < 4) {
            cut = obs.find("\n 18  1 27", cut);
            if (cut != std::string::npos) {
                ++cut;
                ++epochs;
            }
        }
        ok_ = epochs == 4 && kel::test::writeFile(data_.file("ac660270.18o"), obs.substr(0, cut)) &&
              kel::test::writeFile(data_.file("brdc0270.18n"), kel::test::readFile(rinex + "brdc2800.15n"));
    }
    bool ok() const { return ok_; }
    std::string sql() const {
        return "PRAGMA user_version = 4;\n"
               "INSERT INTO Versions (formatVersionMajor) VALUES (1);\n"
               "INSERT INTO Servers (id, name, decimationPeriod, decimationInterval) VALUES (1, 'DEMO', -1, "
               "0);\n"
               "INSERT INTO ReceiverTypes (id, type) VALUES (1, 'GNSS RECEIVER');\n"
               "INSERT INTO Stations (name, x, y, z, server, receiverType, interval, country, r3DataSource,\n"
               "    constellation, installed, removed)\n"
               "VALUES ('AC66', -3989020.8480, 48645.1764, 4959993.9990, 1, 1, 15, 'USA', 'R', 1, 0, -1);\n"
               "INSERT INTO Urls (server, baseURL, format, compression, dataType, priority) VALUES\n"
               "    (1, '" +
               kel::test::fileUrl(data_.path()) + "', '<ssss><ddd>0.<yy>o', 0, 0, 1),\n    (1, '" +
               kel::test::fileUrl(data_.path()) + "', 'brdc<ddd>0.<yy>n', 0, 1, 2);\n";
    }

private:
    kel::test::TempDir data_;
    bool ok_ = false;
};

void BM_TavrixDemoHour(benchmark::State& state) {
    static FinderJob job(demoSql(), cedaJob("1216893600", "1216897200"));
    runJob(state, job);
}

void BM_TavrixThreeEpochs(benchmark::State& state) {
    static ThreeEpochData data;
    static FinderJob job(
        data.ok() ? data.sql() : std::string(),
        {"-c", "-3989020.8480,48645.1764,4959993.9990", "-S", "1201047495", "-E", "1201047525", "-s", "GPS"});
    if (!data.ok()) {
        state.SkipWithError("the shared data (../shared/data/rinex) or gzip missing");
        return;
    }
    runJob(state, job);
}

void BM_TavrixWholeDay(benchmark::State& state) {
    static FinderJob job(demoSql(), cedaJob("1216857900", "1216943700"));
    runJob(state, job);
}

#define TAVRIX_JOB_BENCHMARK(name)                                                                      \
    BENCHMARK(name)->Iterations(1)->Repetitions(10)->UseManualTime()->ReportAggregatesOnly(true)->Unit( \
        benchmark::kMillisecond)

TAVRIX_JOB_BENCHMARK(BM_TavrixDemoHour);
TAVRIX_JOB_BENCHMARK(BM_TavrixThreeEpochs);
TAVRIX_JOB_BENCHMARK(BM_TavrixWholeDay);

}  // namespace
