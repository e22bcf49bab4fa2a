// Geotagging engine library: the engine object (our stand-in: it checks the
// command line of a run, walks the pictures folder, asks its questions and
// writes the CSV file, but computes no positions and changes no picture),
// the configuration lookup and the texts of status words. Texts cross as
// UTF-8.
//
// Test variables of the process environment (read at each call):
//   KEL_QUILLET_TEST_ANTENNAS, KEL_QUILLET_TEST_CSV_POSSIBLE and
//   KEL_QUILLET_TEST_CSV_DEFAULT replace the antenna list and the two CSV
//   column lists: names separated by '|', kept as written (blanks included);
//   an empty value is an empty list.
//   KEL_QUILLET_TEST_SCRIPT names a UTF-8 text file read at the start of each
//   run, one step per line (empty lines and lines starting with '#' are
//   skipped):
//     delay <ms>      pause after every picture (the cancel flag is polled)
//     log <text>      at the end of the run: a line of the log file
//     ask <text>      at the end of the run: a question through the input
//                     callback ("\n" in the text is a line feed)
//     error <text>    at the end of the run: the error text of the run
//     status <word>   at the end of the run: its status word (decimal or 0x)
//   The end steps run in the order written, and only when the run was not
//   cancelled and did not fail before. A line of no such form fails the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/kel_error.h"

namespace Kel {

struct QuilletJob;

// One engine; one thread at a time. The options of the last accepted command
// line stay until the next accepted one.
class Quillet {
public:
    // percent 0 to 100 and a message; called on the thread of process.
    using ProgressCallback = void (*)(float percent, const std::string& message);
    // Returns once *answer holds the answer: a number of a choice ("0" for
    // none), "y" or "0" for a yes/no question, or free text.
    using InputCallback = void (*)(const std::string& prompt, std::string* answer);

    Quillet();
    ~Quillet();
    Quillet(const Quillet&) = delete;
    Quillet& operator=(const Quillet&) = delete;

    // process ends early once *cancel is true (read with relaxed atomic
    // loads; the writer may be another thread). Null: no cancel.
    void setCancelOperationPointer(bool* cancel);

    // "4.6.2-r78193", the engine's version.
    static std::string getVersion();
    // Antenna type names in display order; "NONE " starts the no-antenna
    // entries.
    static std::vector<std::string> getAntennaList();
    // CSV columns written without -C, and every column -C may name.
    static std::vector<std::string> getDefaultCsvColumnNames();
    static std::vector<std::string> getPossibleCsvColumnNames();

    // Checks a command line (argv[0] the program name; argv[argc] null) and
    // keeps its options. True when accepted: getLastReport() describes the
    // job, beginning with the arguments as received, and getLastNavkitError()
    // is 0, or a warning (code 61) when the output folder does not exist yet
    // (the run creates it). False when rejected: getErrorString() is one line
    // saying why.
    //   -f <rover Qbn file>       required, an existing file
    //   -p <pictures folder>      required, an existing folder
    //   -o <output folder>        default: the pictures folder; not a file
    //   -n <file name base>       default "quillet"; no '/'
    //   -r <Qbn file> | -r [auto] reference file, or the engine chooses
    //   -R <file>,<file>...       reference RINEX files (not with -r)
    //   -X -Y -Z <m>              reference position, all three or none
    //   -A <antenna> -a <antenna> reference and rover antenna types
    //   -I -J -K <m> -u <m>       reference offsets east, north, up; rover up
    //   -c -s -S                  CSV only; never overwrite (a suffix is
    //                             added); no post-processing
    //   -Q <begin>:<end>          crop, GPS seconds, begin < end
    //   -C <column>,<column>...   CSV columns
    // Numbers are read in the C locale. Each option at most once.
    bool parseCommandLineOptions(int argc, const char* const* argv);

    // Runs the job of the last accepted command line on the calling thread:
    // one progress step per picture (*.jpg, *.jpeg of the pictures folder, by
    // name), a numbered question for "-r [auto]", a yes/no question before
    // overwriting the CSV file <output folder>/<name base>.csv, then the CSV
    // file (written under a temporary name and renamed). Lines go to the log
    // file named by QUILLET_getEnv("KEL_QUILLET_LOGFILE") when set. Afterwards
    // getLastReport() is the run's report (answers received included), and a
    // failure leaves a non-empty getErrorString() or a status word with a
    // non-zero code (an output folder or log file that cannot be opened:
    // 0x800B0F9D). A cancel ends the run without a CSV file and without a
    // failure. True when the run neither failed nor was cancelled.
    bool process(ProgressCallback progress, InputCallback input);

    std::string getLastReport() const;
    std::string getErrorString() const;
    kel_error_t getLastNavkitError() const;
    // The arguments of the last parseCommandLineOptions call, accepted or not.
    std::vector<std::string> getLastArguments() const;

private:
    bool reject(const std::string& reason);

    bool* cancel_ = nullptr;
    std::vector<std::string> lastArguments_;
    std::unique_ptr<QuilletJob> job_;  // of the last accepted command line
    std::string jobReport_;            // the report of that acceptance
    std::string report_;
    std::string errorString_;
    kel_error_t status_ = 0;
};

}  // namespace Kel

// Value of a configuration variable, or null when it is not set. The
// library's own table is read from the per-user receiver.conf at the first
// lookup after start or reset; the file wins over the process environment,
// and an empty value there gives null. PUBLIC, when set nowhere, is the
// per-user folder; ALLUSERSPROFILE and APPDATA have no fallback. The process
// environment is never written. A text handed out stays valid for the life
// of the process (one copy per distinct value); the caller neither changes
// nor frees it. Safe from any thread, also against a reset.
char* QUILLET_getEnv(const char* name);

// The next lookup reads receiver.conf again.
void QUILLET_resetInitialized();

// Message text of a status word (Kel::Error::getMessage).
const char* QUILLET_SDK_Error_getMessage(kel_error_t word);
