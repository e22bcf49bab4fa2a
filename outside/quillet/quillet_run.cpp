// Geotagging engine stand-in: one run of an accepted job (pictures, questions,
// CSV file, log lines) and the test script that extends it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/runtime/platform.h"
#include "outside/quillet/quillet.h"
#include "outside/quillet/quillet_job.h"

namespace Kel {

namespace {

namespace fs = std::filesystem;

constexpr kel_error_t kOpenFileError =
    Error::packWord(1, Error::kModuleSdk, Error::kSubmoduleSdkNavkit, 1, Error::kCodeOpenFile);
constexpr kel_error_t kWriteFileError =
    Error::packWord(1, Error::kModuleSdk, Error::kSubmoduleSdkNavkit, 1, Error::kCodeWriteFile);

constexpr std::uint32_t kCancelPollMs = 10;
const char* const kReferenceStations[] = {"REF1", "REF2", "REF3"};

struct ScriptStep {
    enum class Kind { Log, Ask, Error, Status } kind;
    std::string text;
    kel_error_t word = 0;
};

struct TestScript {
    std::uint32_t delayMs = 0;
    std::vector<ScriptStep> endSteps;
};

// "\n" in a script text is a line feed.
std::string unescapeLineFeeds(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whole text as an unsigned number up to max (decimal, or hexadecimal after
// "0x"); false otherwise.
bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end != text.c_str() + text.size() || v > max) return false;
    *value = v;
    return true;
}

// Reads the script named by KEL_QUILLET_TEST_SCRIPT; the reason when it
// cannot be used, else "".
std::string readTestScript(TestScript* script) {
    const char* path = std::getenv("KEL_QUILLET_TEST_SCRIPT");
    if (path == nullptr || *path == '\0') return "";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string("Cannot read the test script \"") + path + "\".";
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        unsigned long long value = 0;
        if (word == "delay" && parseUnsigned(rest, 60000, &value))
            script->delayMs = static_cast<std::uint32_t>(value);
        else if (word == "log")
            script->endSteps.push_back({ScriptStep::Kind::Log, rest});
        else if (word == "ask" && !rest.empty())
            script->endSteps.push_back({ScriptStep::Kind::Ask, unescapeLineFeeds(rest)});
        else if (word == "error" && !rest.empty())
            script->endSteps.push_back({ScriptStep::Kind::Error, rest});
        else if (word == "status" && parseUnsigned(rest, 0xFFFFFFFFull, &value))
            script->endSteps.push_back({ScriptStep::Kind::Status, "", static_cast<kel_error_t>(value)});
        else
            return std::string("Test script \"") + path + "\", line " + std::to_string(number) +
                   ": not understood.";
    }
    return "";
}

// A CSV field (RFC 4180): quoted when it holds a comma, quote or line break.
std::string csvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

// The value of a column for a picture; the stand-in computes no position, so
// every other column stays empty.
std::string columnValue(const std::string& column, const std::string& folder, const std::string& name) {
    const std::string path = Platform_joinPath(folder, name);
    if (column == "FileName") return name;
    if (column == "FileSize") {
        std::uint64_t bytes = 0;
        return Platform_fileSize(path, &bytes) ? std::to_string(bytes) : std::string();
    }
    if (column == "Date" || column == "Time") {
        std::int64_t seconds = 0;
        if (!Platform_modificationTime(path, &seconds)) return "";
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm utc{};
        if (gmtime_r(&t, &utc) == nullptr) return "";
        char text[32];
        if (column == "Date")
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                          utc.tm_mday);
        else
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
        return text;
    }
    return "";
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// One run: its callbacks, its report lines and its log file.
class Run {
public:
    Run(const QuilletJob& job, bool* cancel, Quillet::ProgressCallback progress, Quillet::InputCallback input)
        : job_(job), cancel_(cancel), progress_(progress), input_(input) {}
    ~Run() {
        if (log_ != nullptr) std::fclose(log_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void execute();

    std::string report;
    std::string errorString;
    kel_error_t status = 0;
    bool wasCancelled = false;

private:
    bool cancelled() const {
        return cancel_ != nullptr && std::atomic_ref<bool>(*cancel_).load(std::memory_order_relaxed);
    }
    void noteCancel(std::size_t done, std::size_t count) {
        wasCancelled = true;
        note("Cancelled after " + std::to_string(done) + " of " + std::to_string(count) +
             " pictures; no CSV file written.");
    }
    // A line of the report and of the log file.
    void note(const std::string& line) {
        report += line + '\n';
        logLine(line);
    }
    void logLine(const std::string& line) {
        if (log_ == nullptr) return;
        std::fputs((line + '\n').c_str(), log_);
        std::fflush(log_);
    }
    void progress(float percent, const std::string& message) {
        if (progress_ != nullptr) progress_(percent, message);
    }
    std::string ask(const std::string& prompt) {
        std::string answer = "0";
        if (input_ != nullptr) input_(prompt, &answer);
        report += "Answer to \"" + firstLine(prompt) + "\": \"" + answer + "\"\n";
        return answer;
    }
    void fail(kel_error_t word, const std::string& line) {
        status = word;
        note(line);
    }
    // Waits delayMs, polling the cancel flag; false when cancelled.
    bool pause(std::uint32_t delayMs) {
        for (std::uint32_t waited = 0; waited < delayMs; waited += kCancelPollMs) {
            if (cancelled()) return false;
            Platform_sleepMs(std::min(kCancelPollMs, delayMs - waited));
        }
        return !cancelled();
    }
    bool openLog();
    void chooseReference();
    bool writeCsv(const std::vector<std::string>& pictures);

    const QuilletJob& job_;
    bool* cancel_;
    Quillet::ProgressCallback progress_;
    Quillet::InputCallback input_;
    std::FILE* log_ = nullptr;
};

bool Run::openLog() {
    const char* name = QUILLET_getEnv("KEL_QUILLET_LOGFILE");
    if (name == nullptr || *name == '\0') return true;
    log_ = std::fopen(name, "ab");
    if (log_ != nullptr) return true;
    fail(kOpenFileError, std::string("Error opening file: the log file \"") + name + "\" cannot be written.");
    return false;
}

void Run::chooseReference() {
    std::string prompt = "Select the reference station:\n";
    for (std::size_t i = 0; i < std::size(kReferenceStations); ++i)
        prompt += std::to_string(i + 1) + ") " + kReferenceStations[i] + '\n';
    const std::string answer = ask(prompt);
    for (std::size_t i = 0; i < std::size(kReferenceStations); ++i) {
        if (answer == std::to_string(i + 1)) {
            note(std::string("Reference station: ") + kReferenceStations[i]);
            return;
        }
    }
    note("Reference station: none chosen");
}

bool Run::writeCsv(const std::vector<std::string>& pictures) {
    std::string path = quilletCsvPath(job_);
    std::error_code error;
    if (fs::exists(path, error)) {
        if (job_.noOverwrite) {
            for (int suffix = 1; fs::exists(path, error); ++suffix)
                path = (fs::path(job_.outputFolder) / (job_.nameBase + "_" + std::to_string(suffix) + ".csv"))
                           .string();
        } else {
            const std::string answer =
                ask("The file \"" + path + "\" already exists.\nPress \"y\" if you want to overwrite it.");
            if (answer != "y" && answer != "Y") {
                note("The file \"" + path + "\" is kept; no CSV file written.");
                return true;
            }
        }
    }
    if (cancelled()) return false;

    std::string bytes;
    for (std::size_t i = 0; i < job_.csvColumns.size(); ++i) {
        if (i != 0) bytes += ',';
        bytes += csvField(job_.csvColumns[i]);
    }
    bytes += '\n';
    for (const std::string& name : pictures) {
        for (std::size_t i = 0; i < job_.csvColumns.size(); ++i) {
            if (i != 0) bytes += ',';
            bytes += csvField(columnValue(job_.csvColumns[i], job_.picturesFolder, name));
        }
        bytes += '\n';
    }

    const std::string temporary = path + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        fail(kOpenFileError, "Error opening file: \"" + temporary + "\" cannot be created.");
        return true;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        fail(kWriteFileError, "Error writing file: \"" + path + "\" could not be written.");
        return true;
    }
    note("CSV file written: " + path);
    return true;
}

void Run::execute() {
    TestScript script;
    errorString = readTestScript(&script);
    if (!errorString.empty()) return;
    if (!openLog()) return;

    const std::vector<std::string> pictures = quilletPictures(job_.picturesFolder);
    const std::size_t count = pictures.size();
    logLine("Geotagging run: " + std::to_string(count) + " pictures in " + job_.picturesFolder);
    progress(0.0f, "Reading the rover file");

    std::error_code error;
    if (!fs::is_directory(job_.outputFolder, error)) {
        fs::create_directories(job_.outputFolder, error);
        if (!fs::is_directory(job_.outputFolder, error)) {
            fail(kOpenFileError,
                 "Error opening file: the output folder \"" + job_.outputFolder + "\" cannot be created.");
            return;
        }
    }
    if (job_.reference == QuilletJob::Reference::Automatic) chooseReference();

    for (std::size_t k = 0; k < count; ++k) {
        if (cancelled()) return noteCancel(k, count);
        logLine("Picture " + std::to_string(k + 1) + " of " + std::to_string(count) + ": " + pictures[k]);
        progress(100.0f * static_cast<float>(k + 1) / static_cast<float>(count + 1), "Geotagging pictures");
        if (!pause(script.delayMs)) return noteCancel(k + 1, count);
    }
    if (!writeCsv(pictures)) return noteCancel(count, count);
    if (Error::isFailureWord(status)) return;
    progress(100.0f, "Geotagging done");

    for (const ScriptStep& step : script.endSteps) {
        switch (step.kind) {
            case ScriptStep::Kind::Log:
                logLine(step.text);
                break;
            case ScriptStep::Kind::Ask:
                ask(step.text);
                break;
            case ScriptStep::Kind::Error:
                errorString = step.text;
                report += "Error: " + step.text + '\n';
                break;
            case ScriptStep::Kind::Status:
                status = step.word;
                break;
        }
    }
}

}  // namespace

bool Quillet::process(ProgressCallback progress, InputCallback input) {
    status_ = 0;
    errorString_.clear();
    if (!job_) {
        report_.clear();
        errorString_ = "No accepted command line to run.";
        return false;
    }
    Run run(*job_, cancel_, progress, input);
    run.report = jobReport_;
    run.execute();
    report_ = run.report;
    errorString_ = run.errorString;
    status_ = run.status;
    return errorString_.empty() && !Error::isFailureWord(status_) && !run.wasCancelled;
}

}  // namespace Kel
