// Runs the built programs and scripts as processes for the console tests:
// the build folder found from the test program's own path, an environment
// built from the test process's one with changes, standard output and
// standard error captured in files, and the demo station database of the
// project (demo/stations.sql.in) built for a folder of data files.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"
#include "tests/tavrix/finder_fixture.h"

extern char** environ;

namespace kel::test {

// The build folder: the test program lives in BUILD/tests/.
inline std::string buildDir() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    const std::string exe(self, std::size_t(n));
    return exe.substr(0, exe.rfind('/', exe.rfind('/') - 1));
}

inline std::string tavrixProgram() { return buildDir() + "/tavrix/tavrix"; }
inline std::string dbTool() { return buildDir() + "/tools/tavrix_dbtool"; }

// file:// URL of a folder: the path percent-encoded (RFC 3986 unreserved
// characters and "/" kept), then "/".
inline std::string fileUrl(const std::string& folder) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : folder) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '.' || c == '_' || c == '~' || c == '-';
        if (keep) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url + "/";
}

// The demo database's SQL with its data URL.
inline std::string demoSql(const std::string& dataUrl) {
    std::string sql = readFile(sourceDir() + "/demo/stations.sql.in");
    const std::string token = "@DEMO_DATA_URL@";
    for (std::size_t at; (at = sql.find(token)) != std::string::npos;) sql.replace(at, token.size(), dataUrl);
    return sql;
}

// Absolute path of the project's demo data.
inline std::string demoDataFolder() {
    char* real = realpath((sourceDir() + "/demo/data").c_str(), nullptr);
    const std::string path = real != nullptr ? real : sourceDir() + "/demo/data";
    std::free(real);
    return path;
}

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Environment of a child: the test process's environment with changes; the
// proxy variables are always removed, in both letter cases.
class ProgramEnv {
public:
    ProgramEnv() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                                 "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unset(name);
    }
    ProgramEnv& set(const std::string& name, const std::string& value) {
        changes_[name] = value;
        return *this;
    }
    ProgramEnv& unset(const std::string& name) {
        changes_[name] = std::nullopt;
        return *this;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> list;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (changes_.count(name) == 0) list.push_back(entry);
        }
        for (const auto& [name, value] : changes_) {
            if (value) list.push_back(name + "=" + *value);
        }
        return list;
    }

private:
    std::map<std::string, std::optional<std::string>> changes_;
};

// Runs argv (argv[0] a path) in cwd (empty: the test's own) and waits for it.
inline ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramEnv& env,
                                const std::string& cwd = std::string()) {
    ProgramResult result;
    TempDir capture;
    const std::string outPath = capture.file("out");
    const std::string errPath = capture.file("err");
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> entries = env.entries();
    std::vector<char*> cenv;
    for (std::string& e : entries) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// Fresh folders for one run of tavrix: HOME (and USERPROFILE), TMP, the
// station-database folder and the trace file, with TAVRIX_URL naming a
// folder that serves the station database (installDemoDatabase) or nothing.
class ConsoleEnv {
public:
    ConsoleEnv() {
        env_.set("HOME", home_.path())
            .set("USERPROFILE", home_.path())
            .set("TMP", tmp_.path())
            .set("TAVRIX_ALT_DB_LOCATION", dbLocation_.path())
            .set("KEL_QUILLET_LOGFILE", home_.file("trace.log"))
            .set("TAVRIX_URL", fileUrl(served_.path()));
    }

    // Serves the station database built from the SQL (user version and
    // version number as the SQL and version say).
    ::testing::AssertionResult serveDatabase(const std::string& sql, const std::string& version = "1\n") {
        if (!writeFile(served_.file("version.txt"), version))
            return ::testing::AssertionFailure() << "cannot write version.txt";
        return buildStationDatabase(served_.file("tavrix.db"), sql);
    }
    // The demo database reading the project's demo/data.
    ::testing::AssertionResult serveDemoDatabase() {
        return serveDatabase(demoSql(fileUrl(demoDataFolder())));
    }

    ProgramResult run(const std::vector<std::string>& args, const std::string& cwd = std::string()) const {
        std::vector<std::string> argv = {tavrixProgram()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, env_, cwd);
    }

    ProgramEnv& env() { return env_; }
    const TempDir& home() const { return home_; }
    const TempDir& tmp() const { return tmp_; }
    const TempDir& work() const { return work_; }
    const TempDir& served() const { return served_; }
    std::string out(const std::string& name) const { return work_.file(name); }

private:
    TempDir home_;
    TempDir tmp_;
    TempDir dbLocation_;
    TempDir served_;
    TempDir work_;
    ProgramEnv env_;
};

// Output of a command run by the shell (for python3, gzip, cmp).
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The text of the status block the program prints on standard error.
inline std::string statusBlock(const std::string& error, const std::string& module = "Tavrix",
                               const std::string& submodule = "Tavrix") {
    return "\nAn error occurred:\n\tError: " + error + "\n\tModule: " + module +
           "\n\tSubmodule: " + submodule + "\n\n";
}

}  // namespace kel::test
