// Geotagging engine stand-in: version and lists, the command-line parser, and
// runs observed through their callbacks, report, CSV file and log file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/quillet/quillet.h"
#include "tests/support/comma_locale.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::readFile;
using kel::test::writeFile;

// Top bit clear: the command-line cases below expect parsing to accept a line with this status and
// put a note in the report.
constexpr kel_error_t kWarningOutputFolderMissing = 0x000B0FBD;
// Top bit set: runs ending with this status are expected to return false, both when a file cannot
// be opened and when a script sets the word itself.
constexpr kel_error_t kErrorOpeningFile = 0x800B0F9D;

// What the callbacks of a run saw; the callbacks are plain functions.
struct Recorder {
    // One entry per progress call in call order, the start step included, so the size is one more
    // than the number of pictures done until the final step arrives.
    std::vector<std::pair<float, std::string>> steps;
    std::vector<std::string> prompts;
    std::deque<std::string> answers;  // given in turn; "0" when none is left
    bool* cancel = nullptr;           // set once the step count reaches cancelAtStep
    std::size_t cancelAtStep = 0;
};
// The callbacks cannot capture anything, so they reach the current test's recorder through this
// pointer. SetUp sets it and TearDown clears it. The callbacks use it unchecked, so a run that
// passes them must finish within the test body.
Recorder* g_recorder = nullptr;

void recordProgress(float percent, const std::string& message) {
    g_recorder->steps.emplace_back(percent, message);
    // The test is for equality, so the flag is set at one step only. The entry has just been
    // added, so a cancelAtStep of 3 fires inside the third progress call, before control returns
    // to the engine.
    if (g_recorder->cancel && g_recorder->steps.size() == g_recorder->cancelAtStep)
        *g_recorder->cancel = true;
}

// Answers are taken from the front in the order the prompts arrive, so a test has to queue them in
// that order. The fallback "0" makes a prompt without a queued answer decline an overwrite.
void answerPrompt(const std::string& prompt, std::string* answer) {
    g_recorder->prompts.push_back(prompt);
    *answer = "0";
    if (!g_recorder->answers.empty()) {
        *answer = g_recorder->answers.front();
        g_recorder->answers.pop_front();
    }
}

// Gives each test its own home with a rover file, reference files and a folder of four pictures
// and three decoys. The engine, its cancel flag and the recorder are members, so parse() and a
// following run() in one test act on the same engine state.
class QuilletEngine : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so tests can count
    // on the complete set of files.
    void SetUp() override {
        g_recorder = &recorder_;
        // Values inherited from the shell that started the tests would redirect the log, run a
        // script or replace the lists, so each test starts with them unset.
        for (const char* name :
             {"KEL_QUILLET_LOGFILE", "KEL_QUILLET_TEST_SCRIPT", "KEL_QUILLET_TEST_ANTENNAS",
              "KEL_QUILLET_TEST_CSV_POSSIBLE", "KEL_QUILLET_TEST_CSV_DEFAULT"})
            unsetenv(name);
        home_ = env_.home();
        rover_ = home_ + "/rover.qbn";
        pictures_ = home_ + "/Bilder äö";  // a blank and UTF-8 bytes
        ASSERT_TRUE(writeFile(rover_, "qbn"));
        // A plain file that tests also use as a parent in paths such as plain.txt/out, where no
        // folder can be created.
        ASSERT_TRUE(writeFile(home_ + "/plain.txt", "not a folder"));
        ASSERT_TRUE(writeFile(home_ + "/ref.qbn", "ref"));
        ASSERT_TRUE(writeFile(home_ + "/a.20o", "obs"));
        ASSERT_TRUE(writeFile(home_ + "/b.20n", "nav"));
        ASSERT_EQ(mkdir(pictures_.c_str(), 0777), 0);
        // Pictures: name, bytes, modification time (Unix seconds of the UTC
        // times in the expected CSV, from date -u -d ... +%s).
        const struct {
            const char* name;
            const char* bytes;
            long mtime;
        } pictures[] = {
            {"c.jpg", "ccc", 1614834367},           // 2021-03-04 05:06:07
            {"a.jpg", "a", 1577836799},             // 2019-12-31 23:59:59
            {"x,\"y\".jpeg", "xxxxx", 1709208000},  // 2024-02-29 12:00:00
            {"b.JPEG", "bb", 935280001},            // 1999-08-22 00:00:01
        };
        for (const auto& p : pictures) {
            const std::string path = pictures_ + "/" + p.name;
            ASSERT_TRUE(writeFile(path, p.bytes));
            // Access and modification time are both set, and only after the bytes are written,
            // because writing would move the modification time to now. The expected Date and Time
            // columns depend on these values.
            const utimbuf times{p.mtime, p.mtime};
            ASSERT_EQ(utime(path.c_str(), &times), 0);
        }
        // Not pictures.
        ASSERT_TRUE(writeFile(pictures_ + "/d.png", "png"));
        // The decoys cover another extension, a name equal to the extension but without a dot, and
        // a folder with a picture's name. The expected count stays at 4.
        ASSERT_TRUE(writeFile(pictures_ + "/jpg", "no extension"));
        ASSERT_EQ(mkdir((pictures_ + "/folder.jpg").c_str(), 0777), 0);
        // The engine gets the address, not the value, so a test can change cancel_ while process()
        // is running.
        engine_.setCancelOperationPointer(&cancel_);
    }
    void TearDown() override {
        for (const char* name :
             {"KEL_QUILLET_LOGFILE", "KEL_QUILLET_TEST_SCRIPT", "KEL_QUILLET_TEST_ANTENNAS",
              "KEL_QUILLET_TEST_CSV_POSSIBLE", "KEL_QUILLET_TEST_CSV_DEFAULT"})
            unsetenv(name);
        // The recorder is a member and goes with the fixture, so the pointer must not outlive it.
        g_recorder = nullptr;
    }

    // Each argument with {home}, {rover} and {pics} replaced.
    std::vector<std::string> expand(const std::vector<std::string>& arguments) const {
        std::vector<std::string> out;
        // Copied on purpose: the placeholders are replaced in the copy and the caller's list stays
        // as it was.
        for (std::string a : arguments) {
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"{rover}", rover_},
                                             {"{pics}", pictures_},
                                             {"{home}", home_}}) {
                // Searches from the start again after each replacement, so
                // "{home}/a.20o,{home}/b.20n" takes two rounds. The loop ends because the paths
                // put in do not hold the placeholder; a value that held its own key would keep it
                // going forever.
                for (std::size_t at; (at = a.find(key)) != std::string::npos;)
                    a.replace(at, key.size(), value);
            }
            out.push_back(a);
        }
        return out;
    }
    // Builds an argv as main() receives it: the pointers refer to the strings in arguments, and a
    // closing null is added that the count leaves out. The pointers are good only as long as
    // arguments is, which covers the call.
    bool parse(const std::vector<std::string>& arguments) {
        std::vector<const char*> argv;
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        return engine_.parseCommandLineOptions(static_cast<int>(arguments.size()), argv.data());
    }
    // The engine reads the script when it runs, not when it parses, so this may come before or
    // after parse(). The ASSERT leaves only this helper: after a failed write the variable stays
    // unset and the test goes on.
    void useScript(const std::string& text) {
        ASSERT_TRUE(writeFile(home_ + "/script.txt", text));
        setenv("KEL_QUILLET_TEST_SCRIPT", (home_ + "/script.txt").c_str(), 1);
    }
    bool run() { return engine_.process(recordProgress, answerPrompt); }

    // Declared first, so it is constructed before the other members and destroyed after them; the
    // engine lives entirely within the scoped environment.
    kel::test::ScopedUserEnv env_;
    std::string home_, rover_, pictures_;
    Kel::Quillet engine_;
    bool cancel_ = false;
    Recorder recorder_;
};

TEST(QuilletLists, VersionAntennasAndColumns) {
    EXPECT_EQ(Kel::Quillet::getVersion(), "4.6.2-r78193");
    int noAntenna = 0;
    // rfind with position 0 can match only at the start, so this counts names that begin with
    // "NONE" and a blank; each comparison adds 0 or 1.
    for (const std::string& name : Kel::Quillet::getAntennaList()) noAntenna += name.rfind("NONE ", 0) == 0;
    EXPECT_EQ(noAntenna, 2);
    const std::vector<std::string> possible = Kel::Quillet::getPossibleCsvColumnNames();
    const std::vector<std::string> defaults = Kel::Quillet::getDefaultCsvColumnNames();
    // The defaults have to be a true subset: fewer than the possible columns, and each of them
    // found among those.
    EXPECT_LT(defaults.size(), possible.size());
    for (const std::string& column : defaults)
        EXPECT_NE(std::find(possible.begin(), possible.end(), column), possible.end()) << column;
}

TEST(QuilletLists, TestVariablesReplaceTheLists) {
    setenv("KEL_QUILLET_TEST_ANTENNAS", "ANT1|NONE |NONE", 1);
    // Only '|' separates entries, so "A,B|C" gives two names and the comma stays in the first. The
    // blank after NONE in the antenna list is kept in the same way.
    setenv("KEL_QUILLET_TEST_CSV_POSSIBLE", "A,B|C", 1);
    // Set but empty is not the same as unset: it replaces the default columns with an empty list.
    setenv("KEL_QUILLET_TEST_CSV_DEFAULT", "", 1);
    EXPECT_EQ(Kel::Quillet::getAntennaList(), (std::vector<std::string>{"ANT1", "NONE ", "NONE"}));
    EXPECT_EQ(Kel::Quillet::getPossibleCsvColumnNames(), (std::vector<std::string>{"A,B", "C"}));
    EXPECT_TRUE(Kel::Quillet::getDefaultCsvColumnNames().empty());
    // This test has no fixture and so no TearDown; left set, the variables would change the lists
    // for later tests in the process.
    for (const char* name :
         {"KEL_QUILLET_TEST_ANTENNAS", "KEL_QUILLET_TEST_CSV_POSSIBLE", "KEL_QUILLET_TEST_CSV_DEFAULT"})
        unsetenv(name);
}

TEST_F(QuilletEngine, CommandLines) {
    // Taken from the engine's own list, so the case with -A and -a does not depend on a particular
    // antenna name.
    const std::string antenna = Kel::Quillet::getAntennaList().at(0);
    // The shortest line that is accepted. Cases add their options to it, so a rejection comes from
    // the added options; cases that leave out or spoil -f or -p set noBase and give the whole
    // line.
    const std::vector<std::string> base = {"quillet", "-f", "{rover}", "-p", "{pics}"};
    const struct {
        const char* what;
        std::vector<std::string> extra;  // after base, or the whole line when noBase
        bool noBase;
        bool accepted;
        const char* expected;  // accepted: a line of the report; rejected: part of the error
        kel_error_t status;
    } cases[] = {
        {"the two required options", {}, false, true, "Reference: none\n", 0},
        {"existing output folder, name base",
         {"-o", "{home}", "-n", "survey 1"},
         false,
         true,
         "Output file: {home}/survey 1.csv\n",
         0},
        {"output folder to create",
         {"-o", "{home}/new/out"},
         false,
         true,
         "does not exist; the run creates it",
         kWarningOutputFolderMissing},
        {"automatic reference", {"-r", "[auto]"}, false, true, "Reference: chosen by the engine\n", 0},
        {"reference Qbn file",
         {"-r", "{home}/ref.qbn"},
         false,
         true,
         "Reference: Qbn file {home}/ref.qbn\n",
         0},
        {"RINEX files",
         {"-R", "{home}/a.20o,{home}/b.20n"},
         false,
         true,
         "Reference: RINEX files {home}/a.20o, {home}/b.20n\n",
         0},
        {"position",
         {"-X", "4027894.006", "-Y", "-307045.6", "-Z", "4919474.9e0"},
         false,
         true,
         "Reference position (m): X 4027894.00600, Y -307045.60000, Z 4919474.90000\n",
         0},
        {"antennas and offsets",
         {"-A", antenna, "-a", antenna, "-I", "0.1", "-J", "-0.25", "-K", "1", "-u", "1.5"},
         false,
         true,
         "Reference antenna offsets (m): east 0.1000, north -0.2500, up 1.0000\n",
         0},
        {"crop",
         {"-Q", "1262304000.000:1262307600.5"},
         false,
         true,
         "Crop (GPS seconds): 1262304000.000 to 1262307600.500\n",
         0},
        {"columns and flags",
         {"-C", "FileName,Height", "-c", "-s", "-S"},
         false,
         true,
         "CSV columns: FileName, Height\nOptions: CSV file only, never overwrite, no post-processing\n",
         0},

        {"no rover file", {"quillet", "-p", "{pics}"}, true, false, "rover file is missing", 0},
        {"rover file missing",
         {"quillet", "-f", "{home}/none.qbn", "-p", "{pics}"},
         true,
         false,
         "does not exist",
         0},
        {"rover file a folder",
         {"quillet", "-f", "{pics}", "-p", "{pics}"},
         true,
         false,
         "does not exist",
         0},
        {"no pictures folder", {"quillet", "-f", "{rover}"}, true, false, "pictures folder is missing", 0},
        {"pictures folder a file",
         {"quillet", "-f", "{rover}", "-p", "{rover}"},
         true,
         false,
         "does not exist",
         0},
        {"output path a file", {"-o", "{home}/plain.txt"}, false, false, "is not a folder", 0},
        {"name base with a folder", {"-n", "../x"}, false, false, "holds a '/'", 0},
        {"reference file missing", {"-r", "{home}/none.qbn"}, false, false, "does not exist", 0},
        {"-r with -R", {"-r", "[auto]", "-R", "{home}/a.20o"}, false, false, "exclude each other", 0},
        {"RINEX file missing",
         {"-R", "{home}/a.20o,{home}/c.20n"},
         false,
         false,
         "c.20n\" does not exist",
         0},
        {"position without Z", {"-X", "1", "-Y", "2"}, false, false, "all of -X, -Y and -Z", 0},
        {"decimal comma", {"-X", "1,5", "-Y", "2", "-Z", "3"}, false, false, "\"1,5\" is not a number", 0},
        {"decimal comma in an offset", {"-u", "0,1"}, false, false, "\"0,1\" is not a number", 0},
        {"not finite", {"-X", "inf", "-Y", "2", "-Z", "3"}, false, false, "is not a number", 0},
        {"crop begin after end", {"-Q", "200:100"}, false, false, "not before the end", 0},
        {"crop of no length", {"-Q", "100:100"}, false, false, "not before the end", 0},
        {"crop without colon", {"-Q", "100"}, false, false, "not of the form", 0},
        {"unknown reference antenna", {"-A", "NONE"}, false, false, "Unknown antenna type \"NONE\" (-A)", 0},
        {"unknown rover antenna", {"-a", "X"}, false, false, "(-a)", 0},
        {"unknown column", {"-C", "FileName,Speed"}, false, false, "Unknown CSV column \"Speed\"", 0},
        {"unknown option", {"-x", "1"}, false, false, "Unknown option -x.", 0},
        {"long option", {"--help"}, false, false, "Unknown option --help.", 0},
        {"lone value", {"extra"}, false, false, "Unexpected argument \"extra\"", 0},
        {"missing value", {"-o"}, false, false, "Option -o needs a value.", 0},
        {"option twice", {"-c", "-c"}, false, false, "Option -c is given twice.", 0},
    };
    // All cases share one engine, so they also show that nothing is carried over: the case after
    // the output folder to create expects status 0 again, although that case left a warning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> line = c.noBase ? std::vector<std::string>{} : base;
        line.insert(line.end(), c.extra.begin(), c.extra.end());
        line = expand(line);
        // The expected text holds the same placeholders as the arguments, so it goes through
        // expand() as a list of one.
        const std::string expected = expand({c.expected})[0];
        ASSERT_EQ(parse(line), c.accepted) << engine_.getErrorString();
        // The arguments are kept as received, program name included, for rejected lines as well.
        EXPECT_EQ(engine_.getLastArguments(), line);
        if (c.accepted) {
            EXPECT_EQ(engine_.getErrorString(), "");
            // The status is compared for accepted lines only; the 0 in the rejected rows is just a
            // filler.
            EXPECT_EQ(engine_.getLastNavkitError(), c.status);
            EXPECT_NE(engine_.getLastReport().find(expected), std::string::npos) << engine_.getLastReport();
        } else {
            const std::string error = engine_.getErrorString();
            EXPECT_NE(error.find(expected), std::string::npos) << error;
            // An error has to be a single line, unlike the report, which has many.
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

TEST_F(QuilletEngine, ReportStartsWithTheArgumentsAsReceived) {
    // An empty name base is rejected. The line comes first so that the report checked below has to
    // belong to the accepted line after it.
    ASSERT_FALSE(parse(expand({"quillet", "-f", "{rover}", "-p", "{pics}", "-n", "", "-c"})));
    ASSERT_TRUE(parse(expand({"quillet", "-f", "{rover}", "-p", "{pics}", "-n", "say \"hi\"", "-c"})));
    // Arguments with a blank or a quote are put in quotes and inner quotes are doubled, so say
    // "hi" becomes "say ""hi""". The rover path is expected without quotes, which holds as long as
    // the home path has no blank.
    EXPECT_EQ(engine_.getLastReport().substr(0, engine_.getLastReport().find('\n') + 1),
              "Arguments: quillet -f " + rover_ + " -p \"" + pictures_ + "\" -n \"say \"\"hi\"\"\" -c\n");
    EXPECT_NE(engine_.getLastReport().find("Pictures folder: " + pictures_ + " (4 pictures)\n"),
              std::string::npos);
}

TEST_F(QuilletEngine, NumbersIgnoreTheProcessLocale) {
    kel::test::CommaLocale locale;
    // Without an active comma locale the checks below would pass even for code that depends on the
    // locale, so the test must not go on then.
    ASSERT_TRUE(locale.active());
    ASSERT_TRUE(parse(expand({"quillet", "-f", "{rover}", "-p", "{pics}", "-u", "0.125", "-Q", "1.5:2.25"})))
        << engine_.getErrorString();
    // Covers both directions: "0.125" has to be read with a point, where a locale-bound parser
    // would stop after the 0, and written back with a point.
    EXPECT_NE(engine_.getLastReport().find("Rover antenna up offset (m): 0.1250\n"), std::string::npos);
    EXPECT_NE(engine_.getLastReport().find("Crop (GPS seconds): 1.500 to 2.250\n"), std::string::npos);
    // The comma stays an error even where the locale itself uses it as the decimal sign.
    EXPECT_FALSE(parse(expand({"quillet", "-f", "{rover}", "-p", "{pics}", "-u", "0,125"})));
}

TEST_F(QuilletEngine, RunWithPromptsCsvAndLog) {
    const std::string out = home_ + "/out";
    const std::string log = home_ + "/quillet.log";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    // The old file brings up the overwrite question, and its content has to be gone afterwards.
    // The earlier line in the log, by contrast, has to survive, because the log is appended to.
    ASSERT_TRUE(writeFile(out + "/quillet.csv", "old\n"));
    ASSERT_TRUE(writeFile(log, "earlier line\n"));
    setenv("KEL_QUILLET_LOGFILE", log.c_str(), 1);
    useScript("# steps at the end of the run\nask Name of the project?\nlog Script line \xC3\xA4\n");
    // In the order the prompts come: station 2 of the list, which is REF2, then "y" to overwrite,
    // then the reply to the script's ask line, which runs after the CSV file is written.
    recorder_.answers = {"2", "y", "Fields 2024"};

    ASSERT_TRUE(parse({"quillet", "-f", rover_, "-p", pictures_, "-o", out, "-r", "[auto]", "-C",
                       "FileName,Date,Time,FileSize,Latitude"}));
    EXPECT_TRUE(run()) << engine_.getErrorString();

    // Four pictures: steps of 100 / 5, the same message each time.
    const std::vector<std::pair<float, std::string>> steps = {
        {0.0f, "Reading the rover file"}, {20.0f, "Geotagging pictures"}, {40.0f, "Geotagging pictures"},
        {60.0f, "Geotagging pictures"},   {80.0f, "Geotagging pictures"}, {100.0f, "Geotagging done"}};
    // Compared exactly, which works because multiples of 20 have exact float values. Four pictures
    // give the steps 20, 40, 60 and 80 between the start at 0 and the end at 100.
    EXPECT_EQ(recorder_.steps, steps);

    // Must stop the test on failure, as the next lines index the prompts.
    ASSERT_EQ(recorder_.prompts.size(), 3u);
    EXPECT_EQ(recorder_.prompts[0], "Select the reference station:\n1) REF1\n2) REF2\n3) REF3\n");
    EXPECT_EQ(
        recorder_.prompts[1],
        "The file \"" + out + "/quillet.csv\" already exists.\nPress \"y\" if you want to overwrite it.");
    EXPECT_EQ(recorder_.prompts[2], "Name of the project?");

    const std::string report = engine_.getLastReport();
    EXPECT_EQ(report.rfind("Arguments: quillet -f ", 0), 0u);
    // The report quotes only the first line of a prompt: the list of stations and the hint about
    // pressing "y" are left out. The first and last entries are wrapped in std::string so that all
    // elements of the list have one type.
    for (const std::string& line :
         {std::string("Answer to \"Select the reference station:\": \"2\"\nReference station: REF2\n"),
          "Answer to \"The file \"" + out + "/quillet.csv\" already exists.\": \"y\"\n",
          "CSV file written: " + out + "/quillet.csv\n",
          std::string("Answer to \"Name of the project?\": \"Fields 2024\"\n")})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
    EXPECT_EQ(engine_.getErrorString(), "");
    EXPECT_EQ(engine_.getLastNavkitError(), 0u);

    // RFC 4180 quoting of the name with a comma and quotes; UTC dates of
    // the modification times; the stand-in leaves positions empty.
    EXPECT_EQ(readFile(out + "/quillet.csv"),
              "FileName,Date,Time,FileSize,Latitude\n"
              "a.jpg,2019-12-31,23:59:59,1,\n"
              "b.JPEG,1999-08-22,00:00:01,2,\n"
              "c.jpg,2021-03-04,05:06:07,3,\n"
              "\"x,\"\"y\"\".jpeg\",2024-02-29,12:00:00,5,\n");
    // No partial file may remain beside the finished CSV file.
    EXPECT_FALSE(std::ifstream(out + "/quillet.csv.part").good());

    // Compares the whole log, so it also shows what is kept out of it: the prompts' answers are in
    // the report only. The picture lines give the order of processing, which is also the order of
    // the CSV rows.
    EXPECT_EQ(readFile(log),
              "earlier line\n"
              "Geotagging run: 4 pictures in " +
                  pictures_ +
                  "\n"
                  "Reference station: REF2\n"
                  "Picture 1 of 4: a.jpg\n"
                  "Picture 2 of 4: b.JPEG\n"
                  "Picture 3 of 4: c.jpg\n"
                  "Picture 4 of 4: x,\"y\".jpeg\n"
                  "CSV file written: " +
                  out +
                  "/quillet.csv\n"
                  "Script line \xC3\xA4\n");
}

TEST_F(QuilletEngine, ExistingCsvFile) {
    const std::string out = home_ + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const struct {
        const char* what;
        const char* flag;  // extra option, or null
        const char* answer;
        int prompts;
        const char* written;  // file that gets the CSV, or null
    } cases[] = {
        {"declined", nullptr, "0", 1, nullptr},
        {"confirmed", nullptr, "y", 1, "name.csv"},
        {"never overwrite: the first free suffix", "-s", "y", 0, "name_2.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written anew for each case because the confirmed case overwrites
        // name.csv. With name.csv and name_1.csv taken, -s has to go on to name_2.csv.
        for (const char* name : {"name.csv", "name_1.csv"}) ASSERT_TRUE(writeFile(out + "/" + name, "old\n"));
        std::remove((out + "/name_2.csv").c_str());
        // Assigning to the member empties the prompts and answers but keeps its address, so
        // g_recorder still points to it.
        recorder_ = Recorder{};
        // The -s case gets a "y" too, which must remain unused: it expects no prompt at all.
        recorder_.answers = {c.answer};
        std::vector<std::string> line = {"quillet", "-f", rover_, "-p", pictures_, "-o",
                                         out,       "-n", "name", "-C", "FileName"};
        if (c.flag) line.push_back(c.flag);
        ASSERT_TRUE(parse(line));
        // Declining the overwrite is not a failure: the run returns true and the report says that
        // the file is kept.
        EXPECT_TRUE(run());
        EXPECT_EQ(static_cast<int>(recorder_.prompts.size()), c.prompts);
        for (const char* name : {"name.csv", "name_1.csv", "name_2.csv"}) {
            const bool gotCsv = c.written && std::string(c.written) == name;
            // For a file that does not exist readFile is expected to give empty text, which is how
            // the first two cases show that no name_2.csv appeared.
            const std::string expected = gotCsv ? "FileName\na.jpg\nb.JPEG\nc.jpg\n\"x,\"\"y\"\".jpeg\"\n"
                                         : std::string(name) == "name_2.csv" ? ""
                                                                             : "old\n";
            EXPECT_EQ(readFile(out + "/" + name), expected) << name;
        }
        if (!c.written) {
            EXPECT_NE(engine_.getLastReport().find("is kept; no CSV file written."), std::string::npos);
        }
    }
}

TEST_F(QuilletEngine, CancelBetweenPictures) {
    const std::string log = home_ + "/quillet.log";
    setenv("KEL_QUILLET_LOGFILE", log.c_str(), 1);
    recorder_.cancel = &cancel_;
    recorder_.cancelAtStep = 3;  // after the second picture's step
    // Without -o and -n the CSV file would be quillet.csv in the pictures folder, which is where
    // its absence is checked below.
    ASSERT_TRUE(parse({"quillet", "-f", rover_, "-p", pictures_}));
    EXPECT_FALSE(run());
    EXPECT_EQ(recorder_.steps.size(), 3u);
    EXPECT_NE(engine_.getLastReport().find("Cancelled after 2 of 4 pictures; no CSV file written.\n"),
              std::string::npos);
    // A cancelled run returns false with an empty error text and status 0, so only the report and
    // the log tell it from a failure.
    EXPECT_EQ(engine_.getErrorString(), "");
    EXPECT_EQ(engine_.getLastNavkitError(), 0u);
    EXPECT_FALSE(std::ifstream(pictures_ + "/quillet.csv").good());
    EXPECT_NE(readFile(log).find("Picture 2 of 4: b.JPEG\nCancelled after 2 of 4 pictures"),
              std::string::npos);
}

// Atomic because the worker thread counts while the test thread polls. The recorder's vectors have
// no such protection, so this test uses its own callback.
std::atomic<int> g_stepsSeen{0};
void countStep(float, const std::string&) { ++g_stepsSeen; }

// The cancel ends the pause after the first picture, which the run enters
// after that picture's step: the run ends before the pause (the longest a
// script gives, 60 s) could have.
TEST_F(QuilletEngine, CancelFromAnotherThreadEndsAPause) {
    constexpr std::chrono::milliseconds kPause(60000);
    useScript("delay " + std::to_string(kPause.count()) + "\n");  // after every picture
    ASSERT_TRUE(parse({"quillet", "-f", rover_, "-p", pictures_}));
    const auto start = std::chrono::steady_clock::now();
    // The prompt callback may be null here: no reference choice is asked for, the script has no
    // ask line, and the run ends before it gets to the CSV file.
    std::thread worker([this] { engine_.process(countStep, nullptr); });
    // The start step and the first picture's step: the worker is in its pause.
    while (g_stepsSeen < 2) std::this_thread::yield();
    // cancel_ is a plain bool that the worker reads at the same time, so it is written through
    // atomic_ref. Relaxed order is enough because the flag passes no other data along.
    std::atomic_ref<bool>(cancel_).store(true, std::memory_order_relaxed);
    // The join comes before the report is read, so the worker has finished with the engine by
    // then.
    worker.join();
    // Still 2: no second picture was started after the cancel.
    EXPECT_EQ(g_stepsSeen, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPause) << "the run sat the pause out";
    EXPECT_NE(engine_.getLastReport().find("Cancelled after 1 of 4 pictures"), std::string::npos);
}

TEST_F(QuilletEngine, FilesThatCannotBeOpened) {
    const struct {
        const char* what;
        const char* output;   // -o
        const char* logFile;  // KEL_QUILLET_LOGFILE
        const char* reportLine;
    } cases[] = {
        {"output folder under a file", "{home}/plain.txt/out", "{home}/q.log",
         "Error opening file: the output folder \"{home}/plain.txt/out\" cannot be created.\n"},
        {"log file under a file", "{home}", "{home}/plain.txt/q.log",
         "Error opening file: the log file \"{home}/plain.txt/q.log\" cannot be written.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Expanded together and used by position: 0 is the output folder, 1 the log file, 2 the
        // expected report line. Each case has one path that fails and one that works.
        const std::vector<std::string> texts = expand({c.output, c.logFile, c.reportLine});
        setenv("KEL_QUILLET_LOGFILE", texts[1].c_str(), 1);
        // Parsing accepts both lines, since a missing output folder is only noted; the failure
        // comes when the run tries to create or open something.
        ASSERT_TRUE(parse({"quillet", "-f", rover_, "-p", pictures_, "-o", texts[0]}));
        EXPECT_FALSE(run());
        EXPECT_EQ(engine_.getLastNavkitError(), kErrorOpeningFile);
        // These failures are told through the status and the report, and the error text stays
        // empty.
        EXPECT_EQ(engine_.getErrorString(), "");
        EXPECT_NE(engine_.getLastReport().find(texts[2]), std::string::npos) << engine_.getLastReport();
    }
    // The first case's log file has the line too.
    EXPECT_NE(readFile(home_ + "/q.log").find("Error opening file: the output folder"), std::string::npos);
}

TEST_F(QuilletEngine, ScriptedEndsOfARun) {
    const struct {
        const char* script;
        bool result;
        const char* error;
        kel_error_t status;
        bool csvWritten;
    } cases[] = {
        {"error Something broke\n", false, "Something broke", 0, true},
        {"status 0x800B0F9D\n", false, "", 0x800B0F9D, true},
        {"status 2148208541\nstatus 0x000B0F80\n", true, "", 0x000B0F80, true},  // the last word counts
        {"log\ndelay 0\n\n# note\n", true, "", 0, true},
        {"delay soon\n", false, "line 1: not understood.", 0, false},
        {"ask\n", false, "line 1: not understood.", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Removed first so that a CSV file found afterwards comes from this case. An old one would
        // also bring up the overwrite prompt, which the recorder would decline with "0".
        std::remove((pictures_ + "/quillet.csv").c_str());
        useScript(c.script);
        ASSERT_TRUE(parse({"quillet", "-f", rover_, "-p", pictures_}));
        // 2148208541 is 0x800B0F9D in decimal, so the third script first sets the word that fails
        // the second one. The later 0x000B0F80 replaces it and the run returns true.
        EXPECT_EQ(run(), c.result);
        EXPECT_NE(engine_.getErrorString().find(c.error), std::string::npos) << engine_.getErrorString();
        // Finding an empty text succeeds in any string, so cases that expect no error need this
        // exact comparison.
        if (c.error[0] == '\0') {
            EXPECT_EQ(engine_.getErrorString(), "");
        }
        EXPECT_EQ(engine_.getLastNavkitError(), c.status);
        // The script's error and status lines take effect after the CSV file is written, so it
        // exists although the run fails. A line that is not understood stops the run before that.
        EXPECT_EQ(std::ifstream(pictures_ + "/quillet.csv").good(), c.csvWritten);
    }
    setenv("KEL_QUILLET_TEST_SCRIPT", (home_ + "/missing.txt").c_str(), 1);
    // Runs again without parsing: the last accepted job is still there, and the script's new path
    // is picked up at run time.
    EXPECT_FALSE(run());
    EXPECT_NE(engine_.getErrorString().find("Cannot read the test script"), std::string::npos);
}

TEST_F(QuilletEngine, RunNeedsAnAcceptedCommandLine) {
    EXPECT_FALSE(run());
    EXPECT_EQ(engine_.getErrorString(), "No accepted command line to run.");
    // A rejected line leaves the last accepted job in place.
    ASSERT_TRUE(parse({"quillet", "-f", rover_, "-p", pictures_, "-n", "kept"}));
    // Rejected because -p is missing. The run that follows writes kept.csv, so it used the name
    // base of the line before.
    ASSERT_FALSE(parse({"quillet", "-f", rover_}));
    EXPECT_TRUE(run());
    EXPECT_TRUE(std::ifstream(pictures_ + "/kept.csv").good());
}

}  // namespace
