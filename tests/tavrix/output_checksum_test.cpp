// The outputs of the demo job and of the other end-to-end runs on the demo
// data stay byte for byte those of the program before its start-up and the
// decoding driver's state were made cheaper. The SHA-256 sums below were
// recorded from that program, built in Release as scripts/run.sh builds it
// (folder B), by this script run from the root of its checkout:
//
//   B=build-release; ROOT=$PWD; O=$(mktemp -d); D=$(mktemp -d)
//   bash scripts/demo.sh $B $O > /dev/null
//   export TAVRIX_URL=file://$ROOT/$B/demo/ TAVRIX_ALT_DB_LOCATION=$D HOME=$D TMP=$D
//   C=-1882182.8402,-4464343.6597,4136557.1040
//   $B/tavrix/tavrix -o $O/all.qbn -c $C -S 1216893600 -E 1216897200
//   $B/tavrix/tavrix -o $O/again.qbn -f $O/ceda.qbn -s GLONASS,Galileo
//   $B/tavrix/tavrix -o $O/day.qbn -c $C -S 1216857900 -E 1216943700 -s GLONASS,Galileo
//   F="ceda.qbn ceda.qbn.log stations.csv stations.csv.log all.qbn all.qbn.log again.qbn"
//   cd $O && for f in $F again.qbn.log day.qbn day.qbn.log; do
//     echo "$f $(sed -e "s|file://$ROOT/demo/data/|@DATA@/|g" -e "s|$O/|@OUT@/|g" $f | sha256sum)"; done
//
// The reports name the clone's demo data and the output folder; both are
// replaced by the placeholders before the sums are taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tavrix/tavrix_test_util.h"

namespace {

using kel::test::ProgramResult;

struct Expected {
    const char* file;
    const char* sha256;
};

// Every occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// SHA-256 (sha256sum) of a file after the placeholders replaced the demo
// data's URL and the output folder.
std::string sumOf(const std::string& folder, const std::string& name, const kel::test::TempDir& scratch) {
    std::string text = kel::test::readFile(folder + "/" + name);
    text = replaced(text, kel::test::fileUrl(kel::test::demoDataFolder()), "@DATA@/");
    text = replaced(text, kel::test::fileUrl(kel::test::sourceDir() + "/demo/data"), "@DATA@/");
    text = replaced(text, folder + "/", "@OUT@/");
    const std::string copy = scratch.file("sum.input");
    if (!kel::test::writeFile(copy, text)) return "cannot write " + copy;
    const std::string out = kel::test::commandOutput("sha256sum " + copy);
    return out.substr(0, out.find(' '));
}

void expectSums(const std::string& folder, const std::vector<Expected>& expected) {
    kel::test::TempDir scratch;
    for (const Expected& e : expected) EXPECT_EQ(sumOf(folder, e.file, scratch), e.sha256) << e.file;
}

TEST(TavrixOutputChecksums, DemoScriptJob) {
    kel::test::TempDir out;
    const ProgramResult r = kel::test::runDemoScript(out.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectSums(out.path(),
               {
                   {"ceda.qbn", "22f698be4ab4b9cc34adb6c0c6d7db779dbc305c1004c5fb8a65b53eb5723ba2"},
                   {"ceda.qbn.log", "1b4451fee4495555db3b0ad88075fd28771bf980a03dac142338abea86bab5e8"},
                   {"stations.csv", "55cf8c42aa6bf3d429cf928bff6fa9632386251981d84bec0849c0e07937f0a8"},
                   {"stations.csv.log", "fe43fc16e4c8511587024bedd5d1bf264a49b7a14c7efc9599dfc015935173d8"},
               });
}

TEST(TavrixOutputChecksums, OtherRunsOnTheDemoData) {
    kel::test::ConsoleEnv env;
    ASSERT_TRUE(env.serveDemoDatabase());
    const std::string folder = env.work().path();
    const std::string ceda = "-1882182.8402,-4464343.6597,4136557.1040";
    const std::vector<std::vector<std::string>> runs = {
        {"-o", env.out("ceda.qbn"), "-c", ceda, "-S", "1216893600", "-E", "1216897200", "-s",
         "GLONASS,Galileo"},
        {"-o", env.out("all.qbn"), "-c", ceda, "-S", "1216893600", "-E", "1216897200"},
        {"-o", env.out("again.qbn"), "-f", env.out("ceda.qbn"), "-s", "GLONASS,Galileo"},
        {"-o", env.out("day.qbn"), "-c", ceda, "-S", "1216857900", "-E", "1216943700", "-s",
         "GLONASS,Galileo"},
    };
    for (const std::vector<std::string>& args : runs) {
        const ProgramResult r = env.run(args);
        ASSERT_EQ(r.exitCode, 0) << args[1] << ": " << r.err;
    }
    expectSums(folder,
               {
                   {"ceda.qbn", "22f698be4ab4b9cc34adb6c0c6d7db779dbc305c1004c5fb8a65b53eb5723ba2"},
                   {"all.qbn", "7e8229b082faa413b7925ddd49405b74342b24b56283aa2a2e5026eba67d17bc"},
                   {"all.qbn.log", "dbe0206749974fbd87b70a6e4200b1d14bc4472828e50084288165dc765f97a7"},
                   {"again.qbn", "7efe2b3fc3004e10677067e890370471ffe9e0a28e5561b7b93749e11ea505c1"},
                   {"again.qbn.log", "fdc6823e988e6b68044f40b17d920cb1dd67947394465a4674857f7aaae9f2a5"},
                   {"day.qbn", "2fb8dfbfdb3061e229c48de8f06edb6bf3a428a47b9da4650a0001c6b06638e6"},
                   {"day.qbn.log", "b827bc70182275d58a3e9463b1c18390b5c9392c1dc93cf1a112965610fd538e"},
               });
}

}  // namespace
