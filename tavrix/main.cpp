// tavrix: the console program of the station finder. It takes a job from the
// command line, drives the engine only through the flat interfaces of the
// SDK, the Qbn streams and the finder, writes the Qbn reference file (or, in
// list mode, a CSV list of the candidate stations) and the finder's report
// beside it (the output path followed by ".log"), draws a progress bar in
// verbose mode and prints failures on standard error. Exit code 0 on success,
// 1 on any failure.
//
// Options are scanned in the order given; their values are checked as they
// are read. The finder's settings are applied when the scan ends (or reaches
// -h or -V): first the temporary folder (-t), the proxy (-p, -e) and the input
// file (-f), which resets position and interval, then the other settings in
// the order given, and the user-named station (-m) last, whose database
// lookup so uses the temporary folder and the proxy settings.
#include <locale.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/kel_error.h"
#include "engine/runtime/platform.h"
#include "engine/sdk/kelqbnstream.h"
#include "engine/sdk/kelsdk.h"
#include "tavrix/keltavrix.h"
#include "tavrix/replace_file.h"
#include "tavrix/tavrix_station.h"

namespace {

constexpr const char* kProgramVersion = "tavrix-4.6.2";
constexpr int kMmapThresholdBytes = 256 * 1024;
constexpr int kTrimThresholdBytes = 256 * 1024 * 1024;
constexpr const char* kOptionString = ":o:r:f:c:d:S:E:s:B:m:t:p:e:DnkvhV";
constexpr double kUnset = UNKNOWN_VALUE;

const char* const kUsage =
    "\n"
    "tavrix   -o output_file [-r radius] [-f input_file] [-c posXYZ]\n"
    "            [-d posLatLonAlt] [-S starttime] [-E endtime] [-i interval]\n"
    "            [-s constallation] [-B blacklist] [-m manualMode]\n"
    "            [-t tempdir]\n"
    "            [-p proxy] [-e noproxy] [-n] [-k] [-D] [-v] [-V]\n"
    "  -o output_file   (mandatory) Output file.\n"
    "  -r radius        Radius (km) around the rover position to find base\n"
    "                   stations. If not provided the default value of 100 is\n"
    "                   used.\n"
    "  -f input_file    Input QBN file. This file is used to automatically\n"
    "                   set the following parameters (unless they are\n"
    "                   explicitly set):\n"
    "                   - position\n"
    "                   - start time\n"
    "                   - end time\n"
    "  -c posXYZ        Position in the format of X,Y,Z.\n"
    "  -d posLatLonAlt  Position in the format of format of lat,lon,alt by\n"
    "                   using decimal degrees in lat and lon.\n"
    "  -S starttime     Start cropping from (GPS time in seconds). If no\n"
    "                   input file is provided, this option is mandatory.\n"
    "  -E endtime       End cropping at (GPS time in seconds). If no input\n"
    "                   file is provided, this option is mandatory.\n"
    "  -s constellation The constellations for which navigation data is\n"
    "                   looked up. If not specified all constellations are\n"
    "                   looked up. Possible values are a comma separated\n"
    "                   list of GPS, GLONASS, Galileo, BeiDou and SBAS.\n"
    "  -B blacklist     List of blacklisted stations in the form of a string\n"
    "                   with the following format:\n"
    "                   provider1:station1a,station1b<semicolon>\n"
    "                   provider2:station2a<semicolon>station3\n"
    "                   When no provider is given all stations matching the\n"
    "                   given name are blacklisted.\n"
    "  -m ManualMode    When ManualMode is set to \"list\" a CSV file is\n"
    "                   generated containing the stations matching the given\n"
    "                   settings. When ManualMode is set \"provider:station\"\n"
    "                   a reference file is created from the data of the\n"
    "                   given station. Note that in this case the position\n"
    "                   and radius parameters are unused.\n"
    "  -t tempdir       Directory where to store temporary files.\n"
    "  -p proxy         The proxy settings as a string in the form URL:port\n"
    "  -e noproxy       Comma separated string with hosts for which the proxy\n"
    "                   should not be used\n"
    "  -n noAutoSignals When set the search algorithm does not take the QBN\n"
    "                   input file signals into account for searching the\n"
    "                   best stations.\n"
    "  -D               Always compute the Doppler from differencing the\n"
    "                   carrier phase, ignoring the Dx observable from the\n"
    "                   RINEX file. By default, the Doppler in the QBN file\n"
    "                   is taken from the RINEX file if present, or computed\n"
    "                   from the carrier phase if not present.\n"
    "  -k               Keep the downloaded RINEX files (they will be stored\n"
    "                   in the same folder as the output_file).\n"
    "  -v               Verbose mode.\n"
    "  -V               Program version.\n"
    "\n"
    "Note:\n"
    " - When setting a custom reference position X, Y and Z (or lat, lon,\n"
    "   alt) are all mandatory. If one value is missing none of the positions\n"
    "   will be used.\n";

// The option scanner: a small getopt. Scanning stops at the first word that
// is not an option ("-" alone included) and after a word of two hyphens; a
// word may group options ("-vk") and an option's value may follow it in the
// same word ("-r50") or be the next word. It prints nothing.
namespace options {

int optind = 1;
char* optarg = nullptr;
int optopt = 0;
int position = 1;  // position inside the current word

void nextWord() {
    ++optind;
    position = 1;
}

int getopt(int argc, char* const argv[], const char* optionString) {
    if (optind <= 0 || optind > argc) return -1;
    optarg = nullptr;
    if (optind == argc) return -1;
    const char* word = argv[optind];
    if (word == nullptr || word[0] != '-' || word[1] == '\0') return -1;
    const char c = word[position];
    if (c == '-') {
        nextWord();
        return -1;
    }
    const char* entry = c != ':' ? std::strchr(optionString, c) : nullptr;
    if (entry != nullptr && entry[1] == ':') {
        if (word[position + 1] != '\0') {
            optarg = const_cast<char*>(word + position + 1);
            nextWord();
        } else if (optind + 1 < argc) {
            optarg = argv[optind + 1];
            optind += 2;
            position = 1;
        } else {
            optopt = c;
            optarg = nullptr;
            nextWord();
            return optionString[0] == ':' ? ':' : '?';
        }
        return c;
    }
    if (word[++position] == '\0') nextWord();
    if (entry == nullptr) {
        optopt = c;
        return '?';
    }
    return c;
}

}  // namespace options

// Process-wide state read by the progress callback.
bool g_processMode = false;
bool g_writingStage = false;

void printProgressBar(const char* prefix, float x) {
    if (x < 0.0f || x >= 100.0f) {
        std::printf("\r%*s\r", 80, "");
        std::fflush(stdout);
        return;
    }
    const int prefixLength = int(std::strlen(prefix));
    const int w = prefixLength == 0 ? 74 : 73 - prefixLength;
    const float b = float(w) * x / 100.0f;
    int n = int(b);
    std::string bar(std::size_t(std::max(n, 0)), '=');
    if (b - float(n) >= 0.5f && n < w) {
        bar += '-';
        ++n;
    }
    std::printf("\r%s%s|%s%*s| %2d%%", prefix, prefixLength != 0 ? " " : "", bar.c_str(), w - n, "", int(x));
    std::fflush(stdout);
}

// The finder fills 0 to 95 percent, the writing of the output 95 to 100.
void consoleProgress(std::int32_t, float percent) {
    float x = percent;
    if (g_processMode) x = g_writingStage ? percent * 0.05f + 95.0f : percent * 0.95f;
    printProgressBar("", x);
}

// Numbers of the command line are read in the C locale.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads "%lf" at text: white space, then a number; false when none.
bool scanNumber(const char*& text, double* value) {
    const char* p = text;
    while (isSpace(*p)) ++p;
    char* end = nullptr;
    const double v = strtod_l(p, &end, cLocale());
    if (end == p) return false;
    *value = v;
    text = end;
    return true;
}

// Reads "%lf%c%lf%c%lf": three numbers, one arbitrary character between them;
// values not read stay unset.
void scanTriple(const char* text, double values[3]) {
    values[0] = values[1] = values[2] = kUnset;
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p == '\0') return;
            ++p;
        }
        if (!scanNumber(p, &values[i])) return;
    }
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// "provider1:station1a,station1b;provider2:station2a;station3": one pair per
// station; a group without provider names the station at every provider.
std::vector<std::pair<std::string, std::string>> parseBlacklist(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& group : split(text, ';')) {
        const std::size_t colon = group.find(':');
        const std::string provider = colon == std::string::npos ? std::string() : group.substr(0, colon);
        const std::string stations = colon == std::string::npos ? group : group.substr(colon + 1);
        for (const std::string& station : split(stations, ',')) pairs.emplace_back(provider, station);
    }
    return pairs;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// A setting of the finder (or the SDK), applied after the scan. Rank orders
// them: temporary folder, proxy, hosts without proxy, input file, the others
// as given, user-named station.
struct Setter {
    int rank;
    std::function<kel_error_t()> apply;
};
enum : int { kRankTempDir, kRankProxy, kRankNoProxy, kRankInputFile, kRankOther, kRankManualStation };

void printStatus(kel_error_t word) {
    std::fprintf(stderr, "\nAn error occurred:\n");
    std::fprintf(stderr, "\tError: %s\n", Kel::Error::getMessage(word));
    std::fprintf(stderr, "\tModule: %s\n", Kel::Error::getModuleName(word));
    std::fprintf(stderr, "\tSubmodule: %s\n", Kel::Error::getSubmoduleName(word));
    std::fprintf(stderr, "\n");
}

bool failed(kel_error_t word) { return Kel::Error::isFailureWord(word); }

// One run of the program.
class Run {
public:
    Run(int argc, char** argv) : argc_(argc), argv_(argv) {}

    int execute() {
        status_ = KELSDK_init(&sdk_);
        sdkCreated_ = sdk_.object != nullptr;
        if (failed(status_)) {
            result_ = 1;
            reportFailure();
            return finish();
        }
        status_ = KELTavrix_create(sdk_, &finder_);
        if (failed(status_)) {
            result_ = 1;
            reportFailure();
            return finish();
        }
        finderCreated_ = true;

        switch (scan()) {
            case Scan::Served:
                return finish();
            case Scan::Failed:
                result_ = 1;
                endWithFailure();
                return finish();
            case Scan::Done:
                break;
        }
        if (outputPath_.empty()) {
            std::fprintf(stderr, "The output file is a mandatory argument.\n");
        } else if (!inputGiven_ && (!startGiven_ || !endGiven_)) {
            std::fprintf(stderr, "If no input file is provided, the start and end time are mandatory.\n");
        } else if (!inputGiven_ && !positionGiven_) {
            std::fprintf(stderr,
                         "If no input file is provided, the position or manual station is mandatory.\n");
        } else {
            hintDue_ = false;
            if (!runJob()) {
                result_ = 1;
                endWithFailure();
            }
            return finish();
        }
        result_ = 1;
        endWithFailure();
        return finish();
    }

private:
    enum class Scan { Done, Served, Failed };

    Scan scan() {
        for (;;) {
            const int c = options::getopt(argc_, argv_, kOptionString);
            if (c == -1) return applySetters() ? Scan::Done : Scan::Failed;
            const std::string value = options::optarg != nullptr ? options::optarg : "";
            switch (c) {
                case ':':
                    std::fprintf(stderr, "Option '-%c' requires an argument.\n", options::optopt);
                    return Scan::Failed;
                case '?': {
                    const unsigned char u = static_cast<unsigned char>(options::optopt);
                    if (u >= 0x20 && u < 0x7F)
                        std::fprintf(stderr, "Unknown option: '-%c'.\n", options::optopt);
                    else
                        std::fprintf(stderr, "Unknown option character: '\\x%x'.\n", unsigned(u));
                    return Scan::Failed;
                }
                case 'h':
                case 'V':
                    if (!applySetters()) return Scan::Failed;
                    if (c == 'h') {
                        std::fputs(kUsage, stdout);
                    } else {
                        std::printf("%s\n", kProgramVersion);
                        char* banner = KELPPEngine_getVersion();
                        if (banner != nullptr) std::printf("%s", banner);
                        std::free(banner);
                    }
                    return Scan::Served;
                default:
                    if (!takeOption(c, value)) return Scan::Failed;
            }
        }
    }

    bool unparsable(const std::string& value) {
        std::fprintf(stderr, "Unparsable argument '%s'.\n", value.c_str());
        return false;
    }

    void later(int rank, std::function<kel_error_t()> apply) { setters_.push_back({rank, std::move(apply)}); }

    // Reads one option; false (after its message) when the value is refused.
    bool takeOption(int c, const std::string& value) {
        const kel_handle_t finder = finder_;
        switch (c) {
            case 'o':
                outputPath_ = value;
                return true;
            case 'r': {
                const int km = int(std::strtol(value.c_str(), nullptr, 10));
                if (km == 0) return unparsable(value);
                later(kRankOther, [finder, km] { return KELTavrix_setRadius(finder, km); });
                return true;
            }
            case 'f':
                inputGiven_ = true;
                later(kRankInputFile,
                      [finder, value] { return KELTavrix_setInputFile(finder, value.c_str()); });
                return true;
            case 'c':
            case 'd': {
                double v[3];
                scanTriple(value.c_str(), v);
                if (v[0] == kUnset || v[1] == kUnset || v[2] == kUnset) return unparsable(value);
                positionGiven_ = true;
                if (c == 'c')
                    later(kRankOther, [finder, x = v[0], y = v[1], z = v[2]] {
                        return KELTavrix_setPositionXyz(finder, x, y, z);
                    });
                else
                    later(kRankOther, [finder, lat = v[0], lon = v[1], h = v[2]] {
                        return KELTavrix_setPositionLlh(finder, lat, lon, h);
                    });
                return true;
            }
            case 'S':
            case 'E': {
                double t = kUnset;
                const char* p = value.c_str();
                scanNumber(p, &t);
                if (t == kUnset) return unparsable(value);
                if (c == 'S') {
                    startGiven_ = true;
                    later(kRankOther, [finder, t] { return KELTavrix_setStartTime(finder, t); });
                } else {
                    endGiven_ = true;
                    later(kRankOther, [finder, t] { return KELTavrix_setEndTime(finder, t); });
                }
                return true;
            }
            case 's': {
                std::int32_t mask = 0;
                for (const ConstellationInfo& row : constellationTable) {
                    if (value.find(row.name) != std::string::npos) mask |= row.mask;
                }
                if (mask == 0) return unparsable(value);
                later(kRankOther, [finder, mask] { return KELTavrix_setConstellations(finder, mask); });
                return true;
            }
            case 'B': {
                const auto pairs = parseBlacklist(value);
                later(kRankOther, [finder, pairs] {
                    std::vector<tavrix_station_id_t> ids;
                    for (const auto& p : pairs) ids.push_back({p.first.c_str(), p.second.c_str()});
                    return KELTavrix_setBlacklist(finder, ids.data(), std::int32_t(ids.size()));
                });
                return true;
            }
            case 'm': {
                if (equalsIgnoringCase(value, "list")) {
                    listMode_ = true;
                    return true;
                }
                const std::size_t colon = value.find(':');
                if (colon == std::string::npos) return false;
                positionGiven_ = true;
                later(kRankManualStation,
                      [finder, provider = value.substr(0, colon), name = value.substr(colon + 1)] {
                          tavrix_station_t station{};
                          station.provider = const_cast<char*>(provider.c_str());
                          station.name = const_cast<char*>(name.c_str());
                          return KELTavrix_setManualStation(finder, &station);
                      });
                return true;
            }
            case 't':
                later(kRankTempDir, [sdk = sdk_, value] { return KELSDK_setTempDir(sdk, value.c_str()); });
                return true;
            case 'p':
                later(kRankProxy, [finder, value] { return KELTavrix_setProxy(finder, value.c_str()); });
                return true;
            case 'e': {
                const std::vector<std::string> hosts = split(value, ',');
                later(kRankNoProxy, [finder, hosts] {
                    std::vector<const char*> list;
                    for (const std::string& h : hosts) list.push_back(h.c_str());
                    return KELTavrix_setNoProxy(finder, list.data(), std::int32_t(list.size()));
                });
                return true;
            }
            case 'D':
                later(kRankOther, [finder] { return KELTavrix_setComputeDoppler(finder, 1); });
                return true;
            case 'n':
                later(kRankOther, [finder] { return KELTavrix_setAutoSignals(finder, 0); });
                return true;
            case 'k':
                keep_ = true;
                return true;
            case 'v':
                verbose_ = true;
                return true;
            default:
                return false;
        }
    }

    // Applies the settings read so far; false after the first that fails.
    bool applySetters() {
        std::stable_sort(setters_.begin(), setters_.end(),
                         [](const Setter& a, const Setter& b) { return a.rank < b.rank; });
        std::vector<Setter> pending;
        pending.swap(setters_);
        for (const Setter& s : pending) {
            status_ = s.apply();
            if (failed(status_)) return false;
        }
        return true;
    }

    bool runJob() {
        if (keep_) {
            status_ = KELTavrix_setKeepDirectory(finder_, Platform_dirName(outputPath_).c_str());
            if (failed(status_)) return false;
        }
        if (verbose_) {
            status_ = KELTavrix_setProgressCallback(finder_, consoleProgress);
            if (failed(status_)) return false;
            status_ = KELTavrix_setProgressMask(finder_, 0xFFFF);
            if (failed(status_)) return false;
        }
        if (listMode_) {
            g_processMode = false;
            tavrix_station_list_t list{nullptr, 0};
            status_ = KELTavrix_listStations(finder_, &list);
            if (!failed(status_))
                status_ = KELTavrix_writeStationListCsv(finder_, &list, outputPath_.c_str());
            KELTavrix_freeStationList(finder_, &list);
            return !failed(status_);
        }
        g_processMode = true;
        g_writingStage = false;
        kel_handle_t stream{};
        status_ = KELTavrix_process(finder_, &stream, nullptr);
        if (failed(status_)) return false;
        if (verbose_) {
            g_writingStage = true;
            status_ = KELQBNStream_setProgressCallback(stream, consoleProgress);
            if (!failed(status_)) status_ = KELQBNStream_setProgressMask(stream, KEL_PROGRESS_WRITE);
        }
        if (!failed(status_)) status_ = KELQBNStream_writeToFile(stream, outputPath_.c_str());
        // The stream is closed also after a failed write; the first failure is the one reported.
        const kel_error_t closed = KELQBNStream_close(stream);
        if (!failed(status_)) status_ = closed;
        return !failed(status_);
    }

    void reportFailure() {
        if (failed(status_)) printStatus(status_);
        if (hintDue_) std::fprintf(stderr, "\nPlease use '%s -h'.\n", argc_ > 0 ? argv_[0] : "tavrix");
    }

    void endWithFailure() {
        if (verbose_) printProgressBar("", -1.0f);
        reportFailure();
    }

    int finish() {
        if (finderCreated_) {
            char* report = nullptr;
            if (!failed(KELTavrix_getReport(finder_, &report)) && report != nullptr) {
                if (!outputPath_.empty() && !TavrixFile_writeReplacing(outputPath_ + ".log", report))
                    std::fprintf(stderr, "Cannot write the report file '%s.log'.\n", outputPath_.c_str());
                if (verbose_ && report[0] != '\0') std::printf("%s", report);
            }
            std::free(report);
            KELTavrix_destroy(finder_);
        }
        if (sdkCreated_) KELSDK_deinit(sdk_);
        std::fflush(stdout);
        return result_;
    }

    int argc_;
    char** argv_;
    int result_ = 0;
    kel_error_t status_ = 0;
    bool hintDue_ = true;
    kel_handle_t sdk_{};
    kel_handle_t finder_{};
    bool sdkCreated_ = false;
    bool finderCreated_ = false;
    std::vector<Setter> setters_;
    std::string outputPath_;
    bool inputGiven_ = false;
    bool startGiven_ = false;
    bool endGiven_ = false;
    bool positionGiven_ = false;
    bool keep_ = false;
    bool verbose_ = false;
    bool listMode_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // The C library's heap for one short job: blocks of 256 KiB and more
    // mapped apart and given back as they are freed, the heap itself never
    // trimmed, so its pages, once touched, serve every later block.
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    return Run(argc, argv).execute();
}
