// Geotagging engine stand-in: version, antenna and CSV column lists, and the
// command-line parser with its job report.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/settings/build_info.h"
#include "outside/quillet/quillet.h"
#include "outside/quillet/quillet_job.h"

namespace Kel {

namespace {

namespace fs = std::filesystem;

// Turns an argument vector into a QuilletJob and a text report, stopping at the first problem. The
// parser records the arguments, gathers them into a map from letter to value, converts the numeric
// ones, then checks each group of options while adding lines to the report. The new job is built
// aside and moved into job_ at the end, so a rejected command line leaves the previous job and its
// jobReport_ in place. The antenna and column lists that the parser checks against come from the
// same static functions that callers use.
constexpr kel_error_t kOutputFolderMissingWarning =
    Error::packWord(0, Error::kModuleSdk, Error::kSubmoduleSdkNavkit, 1, Error::kCodeDirectory);

const char kAutomaticReference[] = "[auto]";
// Case matters: C takes a value while c is a flag. A letter belongs in one of the two strings,
// since the parser looks for a value option first.
const char kValueOptions[] = "fponrRXYZAaIJKuQC";
const char kFlagOptions[] = "csS";

// The parts of a text between the separators (empty parts kept).
std::vector<std::string> splitAt(const std::string& text, char separator) {
    // "a,,b" gives "a", "" and "b", and an empty text gives one empty part. Callers that want no
    // parts for an empty text must test for it themselves.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The names of a test variable separated by '|', or the built-in list when
// the variable is not set.
std::vector<std::string> listOrOverride(const char* variable, std::vector<std::string> builtIn) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return builtIn;
    // Without this test splitAt would return a list holding one empty name.
    if (*value == '\0') return {};
    return splitAt(value, '|');
}

// A whole text as a finite number in the C locale (from_chars ignores the
// process locale).
std::optional<double> parseNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "12.5m" stops before the end and is refused, as is a leading blank or plus sign. from_chars
    // does accept "inf" and "nan", hence the test for a finite value.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isRegularFile(const std::string& path) {
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a path that cannot be examined
    // counts as no file.
    return !path.empty() && fs::is_regular_file(path, error);
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// The arguments as one line; an empty argument or one with blanks or quotes
// is quoted, its quotes doubled.
std::string argumentLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) {
        if (!line.empty()) line += ' ';
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            line += a;
            continue;
        }
        line += '"';
        // An argument such as my "best" shot becomes "my ""best"" shot", so it still reads as one
        // argument in the report.
        for (char c : a) line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line;
}

std::string joined(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : separator) + n;
    return text;
}

}  // namespace

std::vector<std::string> quilletPictures(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms keep the walk from throwing. A folder that cannot be opened gives no
    // names, and a failure midway ends the walk with the names found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string extension = it->path().extension().string();
        // Lowers ASCII letters alone, independent of the locale. The change is made on a copy of
        // the extension, so "A.JPG" matches and is still returned as "A.JPG".
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (extension == ".jpg" || extension == ".jpeg") names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string quilletCsvPath(const QuilletJob& job) {
    // The path operator would drop the output folder if the right side were absolute. The parser's
    // refusal of '/' in -n keeps the file inside the folder.
    return (fs::path(job.outputFolder) / (job.nameBase + ".csv")).string();
}

// 1.5 with 4 decimals gives "1.5000". A number whose text does not fit the 64 characters, such as
// 1e70, gives "?" instead of a cut-off value.
std::string quilletFixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string("?");
}

Quillet::Quillet() = default;
// Defined here, where QuilletJob is complete; quillet.h just declares the type, and the unique_ptr
// needs the full definition to delete it.
Quillet::~Quillet() = default;

// Only the pointer is kept, so the flag must outlive its use by the engine.
void Quillet::setCancelOperationPointer(bool* cancel) { cancel_ = cancel; }

std::string Quillet::getVersion() { return BuildInfo_getVersion("std"); }

std::vector<std::string> Quillet::getAntennaList() {
    return listOrOverride("KEL_QUILLET_TEST_ANTENNAS",
                          {"NONE Unknown antenna", "VTR-G3 Survey", "VTR-CR10 Choke ring",
                           "NONE Antenna reference point", "VTR-H2 Helix"});
}

std::vector<std::string> Quillet::getPossibleCsvColumnNames() {
    return listOrOverride("KEL_QUILLET_TEST_CSV_POSSIBLE",
                          {"FileName", "Date", "Time", "FileSize", "Latitude", "Longitude", "Height"});
}

std::vector<std::string> Quillet::getDefaultCsvColumnNames() {
    return listOrOverride("KEL_QUILLET_TEST_CSV_DEFAULT",
                          {"FileName", "Date", "Time", "Latitude", "Longitude", "Height"});
}

std::string Quillet::getLastReport() const { return report_; }
std::string Quillet::getErrorString() const { return errorString_; }
kel_error_t Quillet::getLastNavkitError() const { return status_; }
std::vector<std::string> Quillet::getLastArguments() const { return lastArguments_; }

// Returns false so that a check can end the parser in one statement. It clears the status because
// a missing output folder may already have set its warning, and it leaves job_ and jobReport_
// alone.
bool Quillet::reject(const std::string& reason) {
    errorString_ = reason;
    report_.clear();
    status_ = 0;
    return false;
}

bool Quillet::parseCommandLineOptions(int argc, const char* const* argv) {
    lastArguments_.clear();
    // Copying stops at a null entry. With argc 3 and a null argv[2], two arguments are stored and
    // the size test below rejects the line.
    for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr; ++i)
        lastArguments_.emplace_back(argv[i]);
    if (argv == nullptr || argc < 1 || static_cast<int>(lastArguments_.size()) != argc)
        return reject("The command line is incomplete.");

    std::map<char, std::string> values;  // option letter -> value ("" for a flag)
    for (std::size_t i = 1; i < lastArguments_.size(); ++i) {
        const std::string& a = lastArguments_[i];
        // An option is exactly a dash and one letter, so "-fFile" or a lone "-" is refused as
        // unknown.
        const bool isOption = a.size() == 2 && a[0] == '-';
        const bool takesValue = isOption && std::string(kValueOptions).find(a[1]) != std::string::npos;
        const bool isFlag = isOption && std::string(kFlagOptions).find(a[1]) != std::string::npos;
        if (!takesValue && !isFlag) {
            return reject(!a.empty() && a[0] == '-' ? "Unknown option " + a + "."
                                                    : "Unexpected argument \"" + a + "\".");
        }
        if (values.count(a[1])) return reject("Option " + a + " is given twice.");
        if (takesValue && i + 1 >= lastArguments_.size()) return reject("Option " + a + " needs a value.");
        // The next argument is taken as the value even if it starts with a dash, so "-I -0.05"
        // works. Advancing i here keeps the loop from reading that value as an option.
        values[a[1]] = takesValue ? lastArguments_[++i] : std::string();
    }
    // Test with this before using values[letter]: the map's operator[] inserts an empty entry,
    // after which the option would seem to have been given.
    const auto has = [&values](char letter) { return values.count(letter) != 0; };

    std::map<char, double> numbers;
    // Numbers are converted before any path is checked, so a malformed number is reported ahead of
    // a missing file.
    for (char letter : std::string("XYZIJKu")) {
        if (!has(letter)) continue;
        const std::optional<double> n = parseNumber(values[letter]);
        if (!n)
            return reject(std::string("Option -") + letter + ": \"" + values[letter] + "\" is not a number.");
        numbers[letter] = *n;
    }

    auto job = std::make_unique<QuilletJob>();
    std::string lines;
    const auto line = [&lines](const std::string& text) { lines += text + '\n'; };
    // Held back until the end so that it becomes the last line of the report.
    std::string warning;
    // Must come before the -o check, which may set the warning status. No later step of an
    // accepted line clears it.
    status_ = 0;

    if (!has('f')) return reject("The rover file is missing (-f).");
    if (!isRegularFile(values['f'])) return reject("The rover file \"" + values['f'] + "\" does not exist.");
    line("Rover file: " + values['f']);

    if (!has('p')) return reject("The pictures folder is missing (-p).");
    if (!isFolder(values['p'])) return reject("The pictures folder \"" + values['p'] + "\" does not exist.");
    job->picturesFolder = values['p'];
    line("Pictures folder: " + values['p'] + " (" + std::to_string(quilletPictures(values['p']).size()) +
         " pictures)");

    job->outputFolder = job->picturesFolder;
    if (has('o')) {
        const std::string& o = values['o'];
        std::error_code error;
        const bool exists = !o.empty() && fs::exists(o, error);
        // Three outcomes follow: an empty value or an existing path that is not a folder is
        // refused, a missing path gives the warning, and an existing folder passes without one.
        if (o.empty() || (exists && !isFolder(o)))
            return reject("The output path \"" + o + "\" is not a folder.");
        if (!exists) {
            warning = "Warning: the output folder \"" + o + "\" does not exist; the run creates it.";
            status_ = kOutputFolderMissingWarning;
        }
        job->outputFolder = o;
    }
    if (has('n')) {
        const std::string& n = values['n'];
        if (n.empty() || n.find('/') != std::string::npos)
            return reject("The file name base \"" + n + "\" is empty or holds a '/'.");
        job->nameBase = n;
    }
    line("Output file: " + quilletCsvPath(*job));

    if (has('r') && has('R')) return reject("The options -r and -R exclude each other.");
    if (has('r')) {
        const std::string& r = values['r'];
        // Compared before the file check, so this spelling means the automatic choice even if a
        // file of that name exists; "./[auto]" would name the file.
        if (r == kAutomaticReference) {
            job->reference = QuilletJob::Reference::Automatic;
            line("Reference: chosen by the engine");
        } else {
            if (!isRegularFile(r)) return reject("The reference file \"" + r + "\" does not exist.");
            job->reference = QuilletJob::Reference::QbnFile;
            line("Reference: Qbn file " + r);
        }
    } else if (has('R')) {
        // Empty parts are kept, so a trailing comma yields an empty file name and the line is
        // refused.
        const std::vector<std::string> files = splitAt(values['R'], ',');
        for (const std::string& file : files)
            if (!isRegularFile(file))
                return reject("The reference RINEX file \"" + file + "\" does not exist.");
        job->reference = QuilletJob::Reference::RinexFiles;
        line("Reference: RINEX files " + joined(files, ", "));
    } else {
        line("Reference: none");
    }

    // The sum is 0 to 3; -X and -Y without -Z give 2 and are refused. Otherwise numbers['Z'] below
    // would insert 0 and report it as a given coordinate.
    const int positionParts = int(has('X')) + int(has('Y')) + int(has('Z'));
    if (positionParts != 0 && positionParts != 3)
        return reject("Give all of -X, -Y and -Z, or none of them.");
    if (positionParts == 3)
        line("Reference position (m): X " + quilletFixed(numbers['X'], 5) + ", Y " +
             quilletFixed(numbers['Y'], 5) + ", Z " + quilletFixed(numbers['Z'], 5));

    // Fetched once so that both antennas are checked against the same list. The match is exact,
    // blanks included.
    const std::vector<std::string> antennas = getAntennaList();
    for (const auto& [letter, role] : {std::pair<char, const char*>{'A', "Reference"}, {'a', "Rover"}}) {
        if (!has(letter)) continue;
        if (!contains(antennas, values[letter]))
            return reject(std::string("Unknown antenna type \"") + values[letter] + "\" (-" + letter + ").");
        line(std::string(role) + " antenna: " + values[letter]);
    }
    std::string offsets;
    // Parts that were not given are left out, not shown as zero: -I 0.1 with -K 1.5 gives "east
    // 0.1000, up 1.5000".
    for (const auto& [letter, name] :
         {std::pair<char, const char*>{'I', "east"}, {'J', "north"}, {'K', "up"}})
        if (has(letter))
            offsets +=
                (offsets.empty() ? "" : ", ") + std::string(name) + " " + quilletFixed(numbers[letter], 4);
    if (!offsets.empty()) line("Reference antenna offsets (m): " + offsets);
    if (has('u')) line("Rover antenna up offset (m): " + quilletFixed(numbers['u'], 4));

    if (has('Q')) {
        const std::string& q = values['Q'];
        // Splits at the first colon. For "100:200:300" the end text is "200:300", which is no
        // number, so the line is refused.
        const std::size_t colon = q.find(':');
        const std::optional<double> begin =
            colon == std::string::npos ? std::nullopt : parseNumber(q.substr(0, colon));
        const std::optional<double> end =
            colon == std::string::npos ? std::nullopt : parseNumber(q.substr(colon + 1));
        if (!begin || !end) return reject("Option -Q: \"" + q + "\" is not of the form <begin>:<end>.");
        // Equal times are refused too, since the crop would be empty.
        if (!(*begin < *end))
            return reject("Option -Q: the begin " + q.substr(0, colon) + " is not before the end.");
        line("Crop (GPS seconds): " + quilletFixed(*begin, 3) + " to " + quilletFixed(*end, 3));
    }

    // The default columns are taken without a check; names from -C must be in the list of possible
    // columns.
    job->csvColumns = getDefaultCsvColumnNames();
    if (has('C')) {
        const std::vector<std::string> possible = getPossibleCsvColumnNames();
        // The order given is kept and repeated names stay, so "Date,FileName" puts Date first.
        job->csvColumns = splitAt(values['C'], ',');
        for (const std::string& column : job->csvColumns)
            if (!contains(possible, column)) return reject("Unknown CSV column \"" + column + "\" (-C).");
    }
    line("CSV columns: " + joined(job->csvColumns, ", "));

    std::vector<std::string> options;
    if (has('c')) options.emplace_back("CSV file only");
    if (has('s')) options.emplace_back("never overwrite");
    if (has('S')) options.emplace_back("no post-processing");
    // Of the three flags this one is carried in the job; -c and -S are recorded in the report
    // text.
    job->noOverwrite = has('s');
    if (!options.empty()) line("Options: " + joined(options, ", "));
    if (!warning.empty()) line(warning);

    // From here on nothing can reject, so members of the previous job may be replaced. status_ is
    // left untouched to let the folder warning through.
    errorString_.clear();
    job_ = std::move(job);
    // Kept apart from report_, which a later rejected line clears while this text still belongs to
    // the job in job_.
    jobReport_ = "Arguments: " + argumentLine(lastArguments_) + '\n' + lines;
    report_ = jobReport_;
    return true;
}

}  // namespace Kel
