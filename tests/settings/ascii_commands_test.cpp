// ASCII commands: every handler's reply byte for byte from the published
// reply formats (block heads, echo, error replies), the long listings cut
// into blocks and ended by the abort byte, the configuration listings in text
// and XML, antenna information through fake antenna services and from
// files written from the invented-antenna ANTEX file, the internal-
// status display, build information and the expert options.
#include "engine/settings/ascii_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/platform.h"
#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"
#include "engine/settings/antenna_services.h"
#include "engine/settings/build_info.h"
#include "engine/settings/envident.h"
#include "engine/settings/expert_options.h"
#include "engine/settings/internal_status.h"
#include "engine/settings/mib_text.h"
#include "engine/settings/out_mux.h"
#include "engine/settings/settings_values.h"
#include "tests/models/antenna_test_util.h"
#include "tests/settings/settings_test_util.h"
#include "tests/settings/text_capture.h"
#include "tests/support/comma_locale.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

// Runs the ASCII command handlers against in-memory streams and compares each whole reply with
// text the tests build themselves. The fixture's run() passes a handler the stream, the echo, the
// arguments and a shared context, and checks the byte count; runAborting() uses a stream that
// raises the context's abort byte in the middle of a listing. For long listings, helpers such as
// helpOverview and mibOverview take the pieces from the engine's own text writers and add the
// block heads, so those tests check paging and order rather than the wording. Settings, error
// lists and antenna services are global, so the order of steps within a test matters.
const char kNext[] = "\r\n---->\r\n";
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n";

// result is the handler's return value, not a sign that the argument was accepted: error replies
// starting with $R? come with true as well. False is expected here for the antenna overview when
// there are no antenna files.
struct Reply {
    bool result;
    std::string text;
};

// A stream that records what is written and sets the context's abort byte
// once the text holds the marker.
struct AbortingSink {
    std::string text;
    // Looked for in the whole text collected so far, so it is found even when the handler writes
    // it in several pieces.
    std::string marker;
    AsciiCmdContext* context;
};

// Write function of a cookie stream. The abort byte is raised while the handler is still inside
// its write, so the handler notices it at its next check and whatever it writes before that still
// lands in text. Answering the full size tells stdio that the write succeeded.
ssize_t sinkWrite(void* cookie, const char* data, size_t size) {
    auto* sink = static_cast<AbortingSink*>(cookie);
    sink->text.append(data, size);
    if (sink->text.find(sink->marker) != std::string::npos) sink->context->abort = 1;
    return static_cast<ssize_t>(size);
}

// Common ground of the command tests: one context per test, an isolated user environment and two
// ways to run a handler. Each test gets a new fixture object, so the context starts from zero, but
// within a test it is shared by all runs, and an abort byte set by hand stays set until a handler
// or runAborting clears it.
class AsciiCommandTest : public ::testing::Test {
protected:
    void SetUp() override { kel::test::initEngineTrace(); }
    // The service table is global and derived fixtures put fakes into it; restoring it here covers
    // them as well, even after a failed assertion.
    void TearDown() override { AntennaServices_restoreDefaults(); }

    // Runs a handler into a memory stream; every reply byte is counted into the context.
    Reply run(AsciiCmdHandler handler, const char* echo, const char* arguments) {
        kel::test::MemStream out;
        // Starts at 5 instead of 0 to tell adding from overwriting: after a reply of 20 bytes the
        // counter has to read 25, while a handler that merely stored its own count would leave 20.
        context_.bytesWritten = 5;
        const bool result = handler(out.get(), echo, arguments, &context_);
        const std::string text = out.text();
        EXPECT_EQ(context_.bytesWritten, 5 + text.size()) << echo;
        return {result, text};
    }

    // Runs a handler whose listing the interpreter aborts once marker was written.
    std::string runAborting(AsciiCmdHandler handler, const char* echo, const char* arguments,
                            const std::string& marker) {
        AbortingSink sink{std::string(), marker, &context_};
        cookie_io_functions_t functions{};
        functions.write = sinkWrite;
        std::FILE* stream = fopencookie(&sink, "w", functions);
        // Without buffering each write reaches sinkWrite at once. With a buffer the marker would
        // be seen at a later flush, and the listing would run on past the expected end.
        setvbuf(stream, nullptr, _IONBF, 0);
        // Clears what an earlier step of the same test may have left, so that the listing starts
        // normally and ends because of the marker.
        context_.abort = 0;
        handler(stream, echo, arguments, &context_);
        // Closed before the sink is read and goes out of scope, since the stream holds a pointer
        // to it.
        std::fclose(stream);
        return sink.text;
    }

    kel::test::ScopedUserEnv env_;
    AsciiCmdContext context_{0, 0};
};

// The XML of a reply without its framing lines ($R, $--, ---->).
std::string withoutFraming(const std::string& reply) {
    std::string xml;
    std::istringstream in(reply);
    std::string line;
    // getline takes off the line feed but leaves the carriage return, so adding the line feed back
    // below restores the original CR LF line ends.
    while (std::getline(in, line)) {
        // A framing line is recognised by its start. XML lines begin with a tag or with spaces, so
        // none of them is lost.
        if (line.rfind("$R", 0) == 0 || line.rfind("$--", 0) == 0 || line.rfind("---->", 0) == 0) continue;
        xml += line + "\n";
    }
    return xml;
}

// Hands the text to the external xmllint program and takes exit status 0 as well-formed. The
// program has to be installed where the tests run: the shell's failure to find it also gives a
// non-zero status and thus false.
bool wellFormed(const std::string& xml) {
    kel::test::TempDir dir;
    EXPECT_TRUE(kel::test::writeFile(dir.file("reply.xml"), xml));
    return std::system(("xmllint --noout " + dir.file("reply.xml") + " 2>&1").c_str()) == 0;
}

// Category text of a group, reached from its object table through the section descriptor.
const char* category(const MibGroup& g) {
    return mibRoot.text(mibRoot.sectionDescriptor(*mibRoot.objectsOf(g))->category);
}

// ---------------------------------------------------------------------------
// lstCommandHelp

// The overview: MENU line and command-list pieces of every group, a block head
// before pieces 0, 20, 40, ...; stops after piece `last` when given.
std::string helpOverview(const char* echo, int last = -1) {
    std::vector<std::string> pieces;
    // The group table has no count; an entry with id 0 marks its end.
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        pieces.push_back(std::string("MENU: ") + category(*g) + "\r\n");
        std::string text;
        for (int i = 0; i >= 0;) {
            // The return value is the index to go on from and turns negative after the last piece,
            // which ends the loop. The text of that last call is still a piece of the listing.
            i = MIB_translCommandList(mibRoot, mibRoot.objectsOf(*g), i, text);
            pieces.push_back(text);
        }
    }
    std::string reply = std::string("$R; ") + echo + "\r\n---->\r\n";
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        // Pieces count from 0 across all groups, not per group: piece 0 opens block 1, piece 20
        // block 2, piece 40 block 3. The separator is left out before the first head because the
        // reply line already ends with one.
        if (p % 20 == 0)
            reply += (p == 0 ? std::string() : std::string(kNext)) + "$-- BLOCK " +
                     std::to_string(p / 20 + 1) + " / 0 C\r\n";
        reply += pieces[p];
        // Returns straight after the piece, with no separator and no command list, which is how an
        // aborted listing ends.
        if (static_cast<int>(p) == last) return reply;
    }
    // The closing command list gets a block of its own. With 45 pieces the last one has index 44
    // and lies in block 3, so the list becomes block 4; with exactly 40 pieces it becomes block 3,
    // with no empty block in between.
    reply += std::string(kNext) + "$-- BLOCK " + std::to_string((pieces.size() - 1) / 20 + 2) + " / 0 C\r\n";
    reply +=
        "LIST-COMMANDS:\r\n"
        "  help, lstCommandHelp\r\n"
        "  lmd , lstMIBDescription\r\n"
        "  lif , lstInternalFile\r\n"
        "  lcf , lstConfigFile\r\n"
        "  lai , lstAntennaInfo\r\n";
    return reply;
}

TEST_F(AsciiCommandTest, HelpOverviewInBlocksOfTwentyPieces) {
    const std::string expected = helpOverview("help");
    // Guards the test itself: block 5 exists from 61 pieces on, so the comparison below really
    // covers several block changes.
    EXPECT_NE(expected.find("$-- BLOCK 5 / 0 C\r\n"), std::string::npos);  // several blocks
    for (const char* argument : {"", "Overview", "OVERVIEW"}) {
        const Reply r = run(AsciiCmd_commandHelp, "help", argument);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.text, expected) << argument;
    }
}

TEST_F(AsciiCommandTest, AbortByteEndsTheHelpOverview) {
    context_.abort = 1;
    // With the abort byte set beforehand not even the first block head appears, just the reply
    // line and its separator.
    EXPECT_EQ(run(AsciiCmd_commandHelp, "help", "").text, "$R; help\r\n---->\r\n");
    // Aborted as block 2 opens: it ends after that block's first piece.
    EXPECT_EQ(runAborting(AsciiCmd_commandHelp, "help", "", "$-- BLOCK 2 / 0 C"), helpOverview("help", 20));
}

TEST_F(AsciiCommandTest, HelpOfOneCommandOrTableRowOrError) {
    const std::string head = "$R; help x\r\n---->\r\n$-- BLOCK 1 / 1\r\n";
    struct Case {
        const char* argument;
        std::string text;
    };
    // A command is found by its long or short name. A set name also lists its get form, while a
    // get name lists just itself. The refused ones are lad and advBuildInfo, whose table rows
    // carry no help text, and exePVTMode, whose prefix is unknown. An error reply replaces the
    // whole head and does not repeat the echo.
    const Case cases[] = {
        {"setPVTMode", head + "\r\n  setPVTMode (=spm), pmMode, pmRoverMode, pmRefPos, pmVIREO\r\n"
                              "  getPVTMode (=gpm)\r\n\r\n\"PVTMode\"\r\n\r\n"},
        {"gri", head + "\r\n  getReceiverInterface (=gri), riItem\r\n\r\n\"ReceiverInterface\"\r\n\r\n"},
        {"lcf", head + "\r\n  lstConfigFile (=lcf), File\r\n\r\nDisplay the configuration settings\r\n\r\n"},
        {"lstMIBDescription",
         head + "\r\n  lstMIBDescription (=lmd), Action\r\n\r\nDisplay the MIB description\r\n\r\n"},
        {"lad", "$R? lstCommandHelp: Argument 'Action' is invalid!\r\n"},
        {"advBuildInfo", "$R? lstCommandHelp: Argument 'Action' is invalid!\r\n"},
        {"exePVTMode", "$R? lstCommandHelp: Argument 'Action' is invalid!\r\n"},
    };
    for (const Case& c : cases) {
        const Reply r = run(AsciiCmd_commandHelp, "help x", c.argument);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.text, c.text) << c.argument;
    }
}

// ---------------------------------------------------------------------------
// lstMIBDescription

// The module in blocks: phase 0 in block 1, then every 10th piece opens a block.
std::string mibOverview(const char* echo, int last = -1) {
    std::string text;
    int position = 0;
    const MibGroup& first = mibRoot.groups[0];
    // Phase 0 writes the start of the module and is taken from the first group alone. It goes into
    // block 1 and is not counted as a piece.
    MibTransl_writeModule(mibRoot, mibRoot.objectsOf(first), 50, first.id, 0, &position, text);
    std::string reply = std::string("$R; ") + echo + "\r\n---->\r\n$-- BLOCK 1 / 0 C\r\n" + text;
    int piece = 0;
    // Counts the piece before testing it, so the head is written ahead of pieces 10, 20, 30 and so
    // on. Block 1 thus holds the phase 0 text and nine pieces, and piece 20 opens block 3. Answers
    // true when the piece to stop at has just been added.
    auto add = [&] {
        ++piece;
        if (piece % 10 == 0)
            reply += std::string(kNext) + "$-- BLOCK " + std::to_string(piece / 10 + 1) + " / 0 C\r\n";
        reply += text;
        return piece == last;
    };
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        // The position is carried between calls for one group and has to start at 0 again for the
        // next.
        position = 0;
        // Each call returns the phase to continue with. The same phase may come back several
        // times, each time with another piece, and a value outside 1 to 3 ends the group.
        for (int phase = 1; phase >= 1 && phase <= 3;) {
            phase = MibTransl_writeModule(mibRoot, mibRoot.objectsOf(*g), 50, g->id, phase, &position, text);
            if (add()) return reply;
        }
    }
    // Phase 4 closes the module once, after all groups, and again uses the first group's objects.
    // It counts as a piece, so it may open a block too.
    MibTransl_writeModule(mibRoot, mibRoot.objectsOf(first), 50, first.id, 4, &position, text);
    add();
    return reply;
}

TEST_F(AsciiCommandTest, MibOverviewInBlocksOfTenPieces) {
    const Reply r = run(AsciiCmd_mibDescription, "lmd", "overview");
    const std::string expected = mibOverview("lmd");
    // Block 30 needs at least 290 pieces, which makes sure that the block arithmetic is tested
    // over a long run.
    EXPECT_NE(expected.find("$-- BLOCK 30 / 0 C\r\n"), std::string::npos);
    EXPECT_EQ(r.text, expected);
    // Checks the ending against literal text, because the expected listing comes from the same
    // module writer as the reply and would share a wrong ending.
    const std::string end = "\r\nEND\r\n-- ========================================\r\n";
    EXPECT_EQ(r.text.substr(r.text.size() - end.size()), end);  // ends with the textual convention
}

TEST_F(AsciiCommandTest, AbortByteEndsTheMibOverview) {
    context_.abort = 1;
    EXPECT_EQ(run(AsciiCmd_mibDescription, "lmd", "Overview").text, "$R; lmd\r\n---->\r\n");
    // The head of block 3 is written ahead of piece 20. The abort byte is therefore already set
    // when that piece goes out, and the piece is still completed before the listing stops.
    EXPECT_EQ(runAborting(AsciiCmd_mibDescription, "lmd", "Overview", "$-- BLOCK 3 / 0 C"),
              mibOverview("lmd", 20));
}

TEST_F(AsciiCommandTest, QbnTablesInTwoBlocks) {
    for (const bool longForm : {false, true}) {
        // Indexed by page number, 1 and 2; entry 0 stays unused.
        std::string pages[3];
        for (int page = 1; page <= 2; ++page) {
            std::vector<char> buffer(20000);
            if (longForm)
                KELSNMP_printQbnTable(buffer.data(), buffer.size(), page);
            else
                KELSNMP_printQbnTableShort(buffer.data(), buffer.size(), page);
            pages[page] = buffer.data();
        }
        // Pins the heading of page 1 literally, so that a mix-up of long and short form shows even
        // though the pages themselves come from the engine's printers.
        EXPECT_EQ(
            pages[1].rfind(longForm ? "-- ========================================\r\n"
                                      "-- MIB Bit-Field to QBN-ID conversion table\r\n--\r\n"
                                    : "-- ========================================\r\n"
                                      "-- MIB Bit-Field to QBN-ID conversion table\r\n-- Short version\r\n",
                           0),
            0u);
        // The echo is repeated as given, whatever the argument says. The argument picks the form
        // without regard to case: QBNXTable gives the long one and qbntable the short one. With
        // the number of blocks known, the head reads 1 / 2 and carries no C.
        const Reply r = run(AsciiCmd_mibDescription, "lmd, QBNTable", longForm ? "QBNXTable" : "qbntable");
        EXPECT_EQ(r.text, "$R; lmd, QBNTable\r\n---->\r\n$-- BLOCK 1 / 2\r\n" + pages[1] + kNext +
                              "$-- BLOCK 2 / 2\r\n" + pages[2]);
    }
}

TEST_F(AsciiCommandTest, MibTextOfOneCommandOnePiecePerBlock) {
    struct Case {
        const char* argument;
        std::uint32_t group;
        const char* command;
        bool table;
    };
    const Case cases[] = {{"gpm", 2, "pmPVTMode", false}, {"setQBNOutput", 1, "soQBNOutput", true}};
    for (const Case& c : cases) {
        const MibObject* objects = nullptr;
        // Finds the group by id rather than by its place in the table, so reordering groups does
        // not break the cases.
        for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g)
            if (g->id == c.group) objects = mibRoot.objectsOf(*g);
        // Index of the command's object within its group. The search ends on a match alone, so a
        // case has to name a command that exists in that group.
        int command = 0;
        while (std::strcmp(mibRoot.text(objects[command].name), c.command) != 0) ++command;
        std::vector<std::string> pieces;
        std::string text;
        // A table command first gives the parts describing the table, then its objects; a plain
        // command starts with the objects directly. In both loops the writer returns the next
        // index, or a negative one after the last piece.
        if (c.table)
            for (int part = 0; part >= 0;) {
                part = MibTransl_writeTablePart(mibRoot, objects, command, part, text);
                pieces.push_back(text);
            }
        for (int i = command; i >= 0;) {
            i = MibTransl_writeObject(mibRoot, objects, i, text);
            pieces.push_back(text);
        }
        std::string expected = "$R; lmd\r\n---->\r\n";
        for (std::size_t k = 0; k < pieces.size(); ++k)
            expected += (k == 0 ? std::string() : std::string(kNext)) + "$-- BLOCK " + std::to_string(k + 1) +
                        " / 0\r\n" + pieces[k];
        // Fixes the number of pieces by hand. Without it a writer that stopped early would shorten
        // the expected text and the reply alike, and the comparison would still pass.
        EXPECT_EQ(pieces.size(), c.table ? 8u : 5u);
        EXPECT_EQ(run(AsciiCmd_mibDescription, "lmd", c.argument).text, expected) << c.argument;
    }
    // An unknown command and an empty argument are refused alike; this command has no default
    // listing, unlike the command help.
    EXPECT_EQ(run(AsciiCmd_mibDescription, "lmd", "setNothing").text,
              "$R? lstMIBDescription: Argument 'Action' is invalid!\r\n");
    EXPECT_EQ(run(AsciiCmd_mibDescription, "lmd", "").text,
              "$R? lstMIBDescription: Argument 'Action' is invalid!\r\n");
}

// ---------------------------------------------------------------------------
// lstInternalFile

dbg_module_t s_testTrace = {"test", "test", -1};

TEST_F(AsciiCommandTest, DebugHistoryInBlocksOfTenLines) {
    for (int i = 0; i < 23; ++i) KEL_TRACE(s_testTrace, KEL_LEVEL_DETAIL0, "history line %d", i);
    const std::vector<std::string> lines = kel::test::historyLines();
    // At least rather than exactly 23, since the history may also hold lines traced before this
    // test.
    ASSERT_GE(lines.size(), 23u);
    std::string expected = "$R; lif, Debug\r\n---->\r\n$-- BLOCK 1 / 0 C\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        expected += lines[i];
        if ((i + 1) % 10 == 0)
            expected += std::string(kNext) + "$-- BLOCK " + std::to_string((i + 1) / 10 + 1) + " / 0 C\r\n";
    }
    expected += "\r\n";
    context_.abort = 1;  // cleared by the handler
    EXPECT_EQ(run(AsciiCmd_internalFile, "lif, Debug", "debug").text, expected);
    // The abort byte ends the listing between lines.
    const std::string aborted = runAborting(AsciiCmd_internalFile, "lif, Debug", "Debug", lines[3]);
    EXPECT_EQ(aborted, "$R; lif, Debug\r\n---->\r\n$-- BLOCK 1 / 0 C\r\n" + lines[0] + lines[1] + lines[2] +
                           lines[3] + "\r\n");
}

// A constant time source, so that the times printed with the error entries are the same on every
// run and the replies can be compared as literal text.
std::uint64_t fixedClock() { return UINT64_C(1700000000000000000); }

TEST_F(AsciiCommandTest, ErrorListsEmptyAndFilledWithAndWithoutClock) {
    SdkHal_installTraceCallbacks();  // entries take the engine clock
    Platform_setClockSource(fixedClock);
    const std::string none = "---->\r\n$-- BLOCK 1 / 1\r\n  No error information available!\r\n";
    // Not yet initialised, then initialised and empty.
    EXPECT_EQ(run(AsciiCmd_internalFile, "lif", "SisError").text, "$R; lif\r\n" + none);
    // Both states give the same reply, so a listing may be asked for before the error lists are
    // set up.
    ExtError_init();
    EXPECT_EQ(run(AsciiCmd_internalFile, "lif", "Error").text, "$R; lif\r\n" + none);
    for (const char* file : {"SisError", "DiffCorrError", "SetupError"})
        EXPECT_EQ(run(AsciiCmd_internalFile, "lif", file).text, "$R; lif\r\n" + none) << file;

    // The first number picks the list: 0 is SIS, 1 DiffCorr and 3 Setup, as the replies below
    // show. The second is the error number printed with the entry.
    ExtError_trace(0, 14, "first %d", 1);  // at 17 s: the clock is not set
    ExtError_trace(0, 15, "second");
    EXPECT_EQ(run(AsciiCmd_internalFile, "lif", "siserror").text,
              "$R; lif\r\n---->\r\n$-- BLOCK 1 / 1\r\nCURRENT TIME: ----------\r\n"
              "        17 SIS-error 14: first 1\r\n        17 SIS-error 15: second\r\n");

    // 3,600,000 ms is shown as 3600 seconds. Once the time is set, the header prints it instead of
    // the dashes, and entries traced from here on carry it.
    setSystemTimeMs(3600000);
    ExtError_trace(1, 3, "diff");
    // Eleven entries are more than the list shows, so numbers 1 and 2 drop out and 3 to 11 remain.
    for (int i = 1; i <= 11; ++i) ExtError_trace(3, i, "setup %d", i);
    EXPECT_EQ(run(AsciiCmd_internalFile, "lif", "DiffCorrError").text,
              "$R; lif\r\n---->\r\n$-- BLOCK 1 / 1\r\nCURRENT TIME:      3600\r\n      3600 DiffCorr-error "
              "3: diff\r\n");
    std::string setup = "$R; lif\r\n---->\r\n$-- BLOCK 1 / 1\r\nCURRENT TIME:      3600\r\n";
    for (int i = 3; i <= 11; ++i)  // the ring lists its newest nine entries, oldest first
        setup += "      3600 Setup-error " + std::to_string(i) + ": setup " + std::to_string(i) + "\r\n";
    EXPECT_EQ(run(AsciiCmd_internalFile, "lif", "SetupError").text, setup);
    // The clock source is shared by the whole process; null takes the fixed one out again for
    // later tests.
    Platform_setClockSource(nullptr);
}

TEST_F(AsciiCommandTest, IdentificationAndInvalidFile) {
    std::vector<char> document(2048);
    int error = 0;
    // Asks the engine for the same document with the same 2048-byte limit, so the reply is checked
    // for its framing and for carrying the document unchanged, whatever the identification holds.
    const int length = envident_getRxXml(document.data(), document.size(), &error);
    ASSERT_EQ(error, 0);
    const Reply r = run(AsciiCmd_internalFile, "lif, Identification", "Identification");
    EXPECT_EQ(r.text, "$R; lif, Identification\r\n---->\r\n$-- BLOCK 1 / 1\r\n" +
                          std::string(document.data(), static_cast<std::size_t>(length)) + "\r\n");
    EXPECT_TRUE(wellFormed(withoutFraming(r.text)));

    EXPECT_EQ(run(AsciiCmd_internalFile, "lif", "Nothing").text,
              "$R? lstInternalFile: Argument 'File' is invalid!\r\n");

    const std::string longSerial(2000, '7');  // the document no longer fits 2048 bytes
    // The table stores a bare pointer into longSerial, so the string has to outlive the request.
    envidentTable[9].currentValue = longSerial.c_str();
    EXPECT_EQ(run(AsciiCmd_internalFile, "lif", "Identification").text,
              "$R? lstInternalFile: No identification info (-1)!\r\n");
    // Put back to null before longSerial is destroyed at the end of the test; otherwise the global
    // table would keep a dangling pointer.
    envidentTable[9].currentValue = nullptr;
}

// ---------------------------------------------------------------------------
// lstConfigFile

const std::string kCurrentHead =
    std::string(kNext) + "$-- BLOCK 1 / 0\r\n# Configuration File \"Current\"\r\n";

TEST_F(AsciiCommandTest, ConfigFilesAsTextAtDefaultsAndAfterChanges) {
    struct Case {
        const char* arguments;
        std::string text;
    };
    // Has to run before the settings below are changed. Names and formats are accepted in either
    // case, and the format defaults to text. A known file name without contents and an unknown
    // name get the same reply, whereas a wrong format has its own.
    const std::vector<Case> atDefaults = {
        {"Current", "$R; lcf\r\n" + kCurrentHead + "# Equal to RxDefault!\r\n"},
        {"current, ASCII", "$R; lcf\r\n" + kCurrentHead + "# Equal to RxDefault!\r\n"},
        {"all", "$R; lcf\r\n" + kCurrentHead + "# Equal to RxDefault!\r\n"},
        {"RxDefault",
         "$R; lcf\r\n" + std::string(kNext) +
             "$-- BLOCK 1 / 0\r\n# Configuration File \"RxDefault\"\r\n# Equal to RxDefault!\r\n"},
        {"Boot", "$R? lstConfigFile: Argument 'File' could not be handled!\r\n"},
        {"User1", "$R? lstConfigFile: Argument 'File' could not be handled!\r\n"},
        {"Other", "$R? lstConfigFile: Argument 'File' could not be handled!\r\n"},
        {"Current, JSON", "$R? lstConfigFile: Argument 'Format' is invalid!\r\n"},
    };
    for (const Case& c : atDefaults)
        EXPECT_EQ(run(AsciiCmd_configFile, "lcf", c.arguments).text, c.text) << c.arguments;

    // Held in tenths: 200 is printed as 20.0.
    tpTemperature = 200;
    // Index 2 is Stream3 and 1000 ms is printed as sec1. Arguments that still have their default
    // are left empty in the command line, hence the two blanks between the commas.
    soInterval[2] = 1000;
    const std::string different = "$R; lcf\r\n" + kCurrentHead +
                                  "# Different from RxDefault:\r\n  setQBNOutput, Stream3, , , sec1"
                                  "\r\n  setTroposphereParameters, 20.0\r\n";
    EXPECT_EQ(run(AsciiCmd_configFile, "lcf", "Current").text, different);
    EXPECT_EQ(run(AsciiCmd_configFile, "lcf", "ALL, ascii").text, different);
    // Row 3 above is RxDefault, so inserting a row before it shifts this index. Its reply must not
    // change when the current settings do.
    EXPECT_EQ(run(AsciiCmd_configFile, "lcf", "RxDefault").text, atDefaults[3].text);
}

TEST_F(AsciiCommandTest, ConfigFilesAsXmlAtDefaultsAndAfterChanges) {
    // Declaration and root tag form block 1, one ConfigFile element block 2 and the closing tag
    // block 3. Just the element varies between the three replies, so open and close are shared.
    const std::string open = "$R; lcf\r\n$-- BLOCK 1 / 0\r\n" + std::string(kXmlDeclaration) +
                             "<ReceiverConfigurations version=\"0.1\">\r\n" + kNext + "$-- BLOCK 2 / 0\r\n";
    const std::string close = std::string(kNext) + "$-- BLOCK 3 / 0\r\n</ReceiverConfigurations>\r\n";
    const Reply atDefaults = run(AsciiCmd_configFile, "lcf", "Current, XML");
    EXPECT_EQ(atDefaults.text, open +
                                   "    <ConfigFile name=\"Current\" equalToRxDefault=\"true\">\r\n"
                                   "        <Commands value=\"\" />\r\n    </ConfigFile>\r\n" +
                                   close);
    EXPECT_TRUE(wellFormed(withoutFraming(atDefaults.text)));

    tpTemperature = 200;
    // Clears the whole field first, so that nothing of a longer earlier name remains behind the
    // new text's terminator.
    std::memset(mpMarkerName, 0, sizeof mpMarkerName);
    std::strcpy(mpMarkerName, "A&B<C>");  // not through the set handler: characters XML must escape
    const Reply changed = run(AsciiCmd_configFile, "lcf", "current, xml");
    // The commands sit inside an XML attribute: the quotes around the name become &quot;, &
    // becomes &amp; and the angle brackets &lt; and &gt;. Line ends are written as they are.
    EXPECT_EQ(changed.text,
              open +
                  "    <ConfigFile name=\"Current\" equalToRxDefault=\"false\">\r\n"
                  "        <Commands value=\"\r\n  setTroposphereParameters, 20.0"
                  "\r\n  setMarkerParameters, &quot;A&amp;B&lt;C&gt;&quot;\" />\r\n    </ConfigFile>\r\n" +
                  close);
    EXPECT_TRUE(wellFormed(withoutFraming(changed.text)));

    // Asked while the settings still differ: the defaults are compared with themselves, so the
    // flag stays true and the command list empty.
    const Reply rxDefault = run(AsciiCmd_configFile, "lcf", "RxDefault, XML");
    EXPECT_EQ(rxDefault.text, open +
                                  "    <ConfigFile name=\"RxDefault\" equalToRxDefault=\"true\">\r\n"
                                  "        <Commands value=\"\" />\r\n    </ConfigFile>\r\n" +
                                  close);
}

// ---------------------------------------------------------------------------
// lstAntennaInfo

struct FakeAntennas {
    // Script and record of the fake antenna services in one: names, abortContext and abortAfter
    // are set by a test, the other fields are filled in by the fakes.
    std::string askedName;
    int askedSetupId = -1;
    int names = 0;
    // Names handed out so far; also the number in the last name given.
    int given = 0;
    int closes = 0;
    AsciiCmdContext* abortContext = nullptr;
    // Compared with given after it has been counted up to at least 1, so the default -1 never
    // triggers an abort.
    int abortAfter = -1;
};
// Global because the services are plain functions without a context argument; the fixture resets
// it before each test.
FakeAntennas g_antennas;

// Finds any name and notes what was asked. The two frequencies get different offsets and curves of
// opposite slope, so that swapped frequencies, axes or elevations show in the text. At elevation
// 90, L1 has -45.0 and L2 has 90 / 4 + 0.5 = 23.0.
bool fakeLookup(const char* name, int setupId, AntennaRecord* out) {
    g_antennas.askedName = name;
    g_antennas.askedSetupId = setupId;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->name, sizeof out->name, "%s", name);
    out->found = 1;
    out->l1.north = 1.5;
    out->l1.east = -2.3;
    out->l1.up = 65.4;
    out->l2.north = -0.5;
    // Exactly representable in binary and halfway between two printed values; with one decimal it
    // comes out as 0.2, because the tie goes to the even digit.
    out->l2.east = 0.25;
    out->l2.up = 57.0;
    for (int e = 0; e <= 90; ++e) {
        out->l1.pcv[e] = -e / 2.0;
        out->l2.pcv[e] = e / 4.0 + 0.5;
    }
    return true;
}

bool fakeInitOverview(AntennaOverview* overview) {
    std::memset(overview, 0, sizeof *overview);
    overview->open = 1;
    return true;
}

// Gives ANT001, ANT002 and so on until the scripted number is used up, then answers false. When
// the abort is due, the byte is set but the name is still handed over, so a listing is expected to
// print that name before it stops.
bool fakeNextAntenna(AntennaOverview* overview) {
    if (g_antennas.given >= g_antennas.names) return false;
    ++g_antennas.given;
    std::snprintf(overview->currentName, sizeof overview->currentName, "ANT%03d          NONE",
                  g_antennas.given);
    if (g_antennas.given == g_antennas.abortAfter) g_antennas.abortContext->abort = 1;
    return true;
}

void fakeCloseOverview(AntennaOverview* overview) {
    // Counted so that a test can demand exactly one close, after a complete overview as well as
    // after an aborted one.
    ++g_antennas.closes;
    overview->open = 0;
}

const std::string kAntennaHead =
    "$-- BLOCK 1 / 0 C\r\n" + std::string(kXmlDeclaration) + "<AntennaInfo version=\"0.1\">\r\n";

// The record lines of fakeLookup's antenna.
std::string antennaRecord(const std::string& name) {
    // The record follows a separator and a head that again says block 1, the same number as the
    // block with the XML declaration.
    std::string text = std::string(kNext) + "$-- BLOCK 1 / 0 C\r\n    <Antenna ID=\"" + name + "\"/>\r\n";
    text += "        <L1>\r\n            <offset north=\"1.5\" east=\"-2.3\" up=\"65.4\"/>\r\n";
    char line[128];
    // Runs from the zenith down to the horizon in steps of 5, which gives 19 lines per frequency.
    // The width of 2 puts a space before the single digits 5 and 0.
    for (int e = 90; e >= 0; e -= 5) {
        std::snprintf(line, sizeof line, "            <phase elevation=\"%2d\" value=\"%.1f\"/>\r\n", e,
                      -e / 2.0);
        text += line;
    }
    text +=
        "        </L1>\r\n        <L2>\r\n            <offset north=\"-0.5\" east=\"0.2\" up=\"57.0\"/>\r\n";
    for (int e = 90; e >= 0; e -= 5) {
        std::snprintf(line, sizeof line, "            <phase elevation=\"%2d\" value=\"%.1f\"/>\r\n", e,
                      e / 4.0 + 0.5);
        text += line;
    }
    return text + "        </L2>\r\n";
}

// Same tests' ground with the antenna services replaced by the fakes, so replies do not depend on
// antenna files. The base class puts the engine's services back in its TearDown.
class AntennaCommandTest : public AsciiCommandTest {
protected:
    void SetUp() override {
        AsciiCommandTest::SetUp();
        g_antennas = FakeAntennas{};
        antennaServices.lookupAntennaByName = fakeLookup;
        antennaServices.initAntennaOverview = fakeInitOverview;
        antennaServices.nextAntennaInOverview = fakeNextAntenna;
        antennaServices.closeAntennaOverview = fakeCloseOverview;
    }
};

TEST_F(AntennaCommandTest, AntennaRowUsesItsTypeAndSetupId) {
    // Row 1 belongs to Aux1 and row 0 to Main. Name and set-up id are expected to reach the lookup
    // exactly as stored here.
    std::memset(aoType[1], 0, sizeof aoType[1]);
    std::strcpy(aoType[1], "TRM57971.00     NONE");
    aoSetupID[1] = 3;
    context_.abort = 1;  // cleared by the handler
    const Reply r = run(AsciiCmd_antennaInfo, "lai, Aux1", "aux1");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(g_antennas.askedName, "TRM57971.00     NONE");
    EXPECT_EQ(g_antennas.askedSetupId, 3);
    EXPECT_EQ(r.text, "$R; lai, Aux1\r\n" + kAntennaHead + antennaRecord("TRM57971.00     NONE") +
                          "</AntennaInfo>\r\n");
    EXPECT_TRUE(wellFormed(withoutFraming(r.text)));
}

TEST_F(AntennaCommandTest, TypeNameWithQuotesRemovedAndSetupIdZero) {
    // An argument that names no antenna row is taken as a type name: the quotes are stripped, the
    // inner spaces kept, and set-up id 0 is asked for.
    const Reply r = run(AsciiCmd_antennaInfo, "lai", "'ASH700936D_M    SNOW'");
    EXPECT_EQ(g_antennas.askedName, "ASH700936D_M    SNOW");
    EXPECT_EQ(g_antennas.askedSetupId, 0);
    EXPECT_EQ(r.text,
              "$R; lai\r\n" + kAntennaHead + antennaRecord("ASH700936D_M    SNOW") + "</AntennaInfo>\r\n");
    // The engine's own lookup answers UNKNOWN with zero offsets.
    AntennaServices_restoreDefaults();
    const Reply unknown = run(AsciiCmd_antennaInfo, "lai", "Main");
    // Searches for the start of the record alone; an unknown antenna is still answered with a
    // complete record under the name UNKNOWN, not with an error reply.
    EXPECT_NE(unknown.text.find(
                  "    <Antenna ID=\"UNKNOWN\"/>\r\n        <L1>\r\n            <offset north=\"0.0\" "
                  "east=\"0.0\" up=\"0.0\"/>\r\n            <phase elevation=\"90\" value=\"0.0\"/>\r\n"),
              std::string::npos);
}

TEST_F(AntennaCommandTest, OverviewOf120NamesHasBlocksTwoToFour) {
    g_antennas.names = 120;
    const Reply r = run(AsciiCmd_antennaInfo, "lai", "Overview");
    EXPECT_TRUE(r.result);
    std::string expected = "$R; lai\r\n" + kAntennaHead + kNext + "$-- BLOCK 2 / 0 C\r\n";
    char name[64];
    for (int i = 1; i <= 120; ++i) {
        std::snprintf(name, sizeof name, "    <Antenna ID=\"ANT%03d          NONE\"/>\r\n", i);
        expected += name;
        // A new head comes after every 50 names: names 1 to 50 are in block 2, 51 to 100 in block
        // 3 and 101 to 120 in block 4.
        if (i == 50) expected += std::string(kNext) + "$-- BLOCK 3 / 0 C\r\n";
        if (i == 100) expected += std::string(kNext) + "$-- BLOCK 4 / 0 C\r\n";
    }
    expected += "</AntennaInfo>\r\n";
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(g_antennas.closes, 1);
    EXPECT_TRUE(wellFormed(withoutFraming(r.text)));
}

TEST_F(AntennaCommandTest, AbortByteEndsTheOverview) {
    g_antennas.names = 120;
    g_antennas.abortContext = &context_;
    g_antennas.abortAfter = 3;
    const Reply r = run(AsciiCmd_antennaInfo, "lai", "overview");
    // After the abort no further name is written, but the closing tag is, so the XML stays
    // complete.
    EXPECT_EQ(
        r.text,
        "$R; lai\r\n" + kAntennaHead + kNext +
            "$-- BLOCK 2 / 0 C\r\n    <Antenna ID=\"ANT001          NONE\"/>\r\n"
            "    <Antenna ID=\"ANT002          NONE\"/>\r\n    <Antenna ID=\"ANT003          NONE\"/>\r\n"
            "</AntennaInfo>\r\n");
    EXPECT_EQ(g_antennas.closes, 1);
}

// Uses the plain fixture and thus the engine's own services. The head is already written when the
// overview cannot be opened, so the reply ends there without a closing tag, and false tells the
// caller about it.
TEST_F(AsciiCommandTest, OverviewWithoutAntennaFilesAnswersFalse) {
    const Reply r = run(AsciiCmd_antennaInfo, "lai", "overview");
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.text, "$R; lai\r\n" + kAntennaHead);
}

// The engine's antenna services on files written from the invented-antenna
// ANTEX file; expected values from tests/models/antenna_reference.py.
class AntennaFileCommandTest : public AsciiCommandTest {
protected:
    void SetUp() override {
        AsciiCommandTest::SetUp();
        files_ = kel::test::writeFixtureAntennaFiles(env_.home());
        // A fatal failure in SetUp keeps the test body from running on files that were not
        // written.
        ASSERT_TRUE(files_.ok);
    }

    const kel::test::ExpectedAntenna& find(const std::string& layout, const std::string& name, int setupId) {
        // Static because the function returns a reference, which has to stay valid after the call
        // when nothing matches.
        static const kel::test::ExpectedAntenna kNone;
        const kel::test::ExpectedAntenna* e = files_.find(layout, name, setupId);
        if (e == nullptr) ADD_FAILURE() << name;
        return e != nullptr ? *e : kNone;
    }

    kel::test::FixtureAntennaFiles files_;
};

// The record block of the reply: name, then per frequency the offsets and
// the variations at elevations 90, 85, ..., 0 (values: east, north, up, three
// zeros, pcv[0..90]).
std::string recordLines(const std::string& name, const std::vector<double>& l1,
                        const std::vector<double>& l2) {
    std::string text = std::string(kNext) + "$-- BLOCK 1 / 0 C\r\n    <Antenna ID=\"" + name + "\"/>\r\n";
    char line[160];
    for (const auto& [label, v] : {std::pair{"L1", &l1}, std::pair{"L2", &l2}}) {
        text += std::string("        <") + label + ">\r\n";
        // The expected vectors hold east before north while the reply prints north first, hence
        // the order 1, 0, 2.
        std::snprintf(line, sizeof line, "            <offset north=\"%.1f\" east=\"%.1f\" up=\"%.1f\"/>\r\n",
                      (*v)[1], (*v)[0], (*v)[2]);
        text += line;
        // The variations start at index 6, so elevation 90 is element 96, the last of 97.
        for (int e = 90; e >= 0; e -= 5) {
            std::snprintf(line, sizeof line, "            <phase elevation=\"%2d\" value=\"%.1f\"/>\r\n", e,
                          (*v)[6 + e]);
            text += line;
        }
        text += std::string("        </") + label + ">\r\n";
    }
    return text;
}

TEST_F(AntennaFileCommandTest, OneAntennaFromEitherLayout) {
    kel::test::useAntennaFile(files_.antinfo);
    std::memset(aoType[0], 0, sizeof aoType[0]);
    // Given without the radome part: the lookup has to find the entry whose name ends in NONE, and
    // the reply carries the full name from the file.
    std::strcpy(aoType[0], "QXA-2200");
    aoSetupID[0] = 5;
    const kel::test::ExpectedAntenna& main = find("antinfo", "QXA-2200        NONE", 5);
    Reply r = run(AsciiCmd_antennaInfo, "lai, Main", "Main");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.text, "$R; lai, Main\r\n" + kAntennaHead + recordLines(main.name, main.l1, main.l2) +
                          "</AntennaInfo>\r\n");
    EXPECT_TRUE(wellFormed(withoutFraming(r.text)));

    kel::test::useAntennaFile(files_.antex);
    const kel::test::ExpectedAntenna& edge = find("antex", "ZKB-EDGE12      NONE", 0);
    r = run(AsciiCmd_antennaInfo, "lai", "'ZKB-EDGE12'");
    EXPECT_EQ(r.text,
              "$R; lai\r\n" + kAntennaHead + recordLines(edge.name, edge.l1, edge.l2) + "</AntennaInfo>\r\n");

    // The lookup minds the case of a type name, so this spelling is unknown although the same
    // letters in capitals were just found. The vectors of 97 zeros cover offsets, unused values
    // and all elevations.
    r = run(AsciiCmd_antennaInfo, "lai", "zkb-edge12");
    EXPECT_EQ(r.text, "$R; lai\r\n" + kAntennaHead +
                          recordLines("UNKNOWN", std::vector<double>(97), std::vector<double>(97)) +
                          "</AntennaInfo>\r\n");
}

TEST_F(AntennaFileCommandTest, OverviewOf300TypesInBlocksOf50) {
    const kel::test::GeneratedAntennaFiles files = kel::test::writeGeneratedAntennaFiles(env_.home(), 300);
    ASSERT_TRUE(files.ok);
    const std::vector<std::string>& names = files.names;
    std::string expected = "$R; lai\r\n" + kAntennaHead + kNext + "$-- BLOCK 2 / 0 C\r\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        expected += "    <Antenna ID=\"" + names[i] + "\"/>\r\n";
        // The head follows every 50th name without looking ahead. The 300th name therefore opens
        // block 8 (300 / 50 + 2), which holds nothing but the closing tag.
        if ((i + 1) % 50 == 0)
            expected += kNext + ("$-- BLOCK " + std::to_string((i + 1) / 50 + 2) + " / 0 C\r\n");
    }
    expected += "</AntennaInfo>\r\n";
    // Both file layouts hold the same types, so one expected text has to fit both.
    for (const std::string& path : {files.antex, files.antinfo}) {
        kel::test::useAntennaFile(path);
        const Reply r = run(AsciiCmd_antennaInfo, "lai", "overview");
        EXPECT_TRUE(r.result) << path;
        EXPECT_EQ(r.text, expected) << path;
    }
}

// ---------------------------------------------------------------------------
// lstASCIIDisplay, advBuildInfo

TEST_F(AsciiCommandTest, AsciiDisplayInFiveBlocksOfItsChunks) {
    std::string empty = "$R; lad";
    // All five heads are written even when there is nothing to show. The first separator also ends
    // the reply line, which is why the text starts without a line end after the command.
    for (int i = 1; i <= 5; ++i) empty += std::string(kNext) + "$-- BLOCK " + std::to_string(i) + " / 5\r\n";
    EXPECT_EQ(run(processLADCommand, "lad", "").text, empty);

    // 10,000 bytes fill two blocks of 4000 and half of the third, leaving the last two empty;
    // 20,000 fill all five exactly.
    for (const std::uint16_t length : {std::uint16_t{10000}, std::uint16_t{20000}}) {
        InternalStatusDisplay& display = InternalStatus_displayState();
        // The letters repeat every 23 places, which does not divide 4000, so chunks begin with
        // different letters: chunk 0 with a, chunk 1 with v (4000 % 23 = 21). A chunk sent in the
        // wrong block is noticed.
        for (std::size_t i = 0; i < kInternalStatusDisplaySize; ++i)
            display.text[i] = static_cast<char>('a' + i % 23);
        display.length = length;
        const std::string shown(display.text, length);
        std::string expected = "$R; lad";
        for (std::size_t i = 1; i <= 5; ++i) {
            expected += std::string(kNext) + "$-- BLOCK " + std::to_string(i) + " / 5\r\n";
            const std::size_t start = (i - 1) * 4000;  // block i carries chunk i - 1
            if (start < shown.size()) expected += shown.substr(start, 4000);
        }
        EXPECT_EQ(run(processLADCommand, "lad", "").text, expected) << length;
        // The handler has to give up its hold on the display by the time it returns.
        EXPECT_EQ(display.openCount, 0);
    }
    // The display state is global; cleared so that the filled text does not appear in later
    // replies.
    InternalStatus_clearDisplayState();
}

TEST_F(AsciiCommandTest, BuildInformation) {
    // Builder and repository are asked of the engine because they depend on the build; everything
    // else in the reply is literal.
    EXPECT_EQ(run(AsciiCmd_buildInfo, "advBuildInfo", "").text,
              std::string("$R! advBuildInfo\r\n  WHO : ") + BuildInfo_getBuilder() +
                  "\r\n  WHEN: 2020-03-06T12:12:23+0100\r\n  URLS: " + BuildInfo_getRepository() +
                  "\r\n  DbgLevels: traces=0 asserts=0\r\n");
}

// ---------------------------------------------------------------------------
// Expert options

TEST_F(AsciiCommandTest, ExpertOptionsSetTheirVariablesOrAnswerTheirErrors) {
    // Checks the start values before any case changes them. They are not all zero: fast
    // re-convergence starts enabled and the RTK mode starts at 3, the value of AUTO.
    EXPECT_EQ(advVireoRejectionFlagMode, 0);
    EXPECT_EQ(advSbasAidedPpp, 0);
    EXPECT_EQ(advPlovaOption, 0);
    EXPECT_EQ(advTcPhaseBiasMode, 0);
    EXPECT_EQ(NavCfg_fastReConvergence, 1);
    EXPECT_EQ(advRtk2Mode, 3);
    EXPECT_EQ(noiseModelBaselineKm, 0);
    EXPECT_EQ(advIonosphereIntensity, 0);

    // value reads the variable when it is called, after the handler has run, and hides the
    // different types of the options behind int.
    struct Case {
        AsciiCmdHandler handler;
        const char* argument;
        const char* reply;
        std::function<int()> value;
        int expected;
    };
    auto vireo = [] { return static_cast<int>(advVireoRejectionFlagMode); };
    auto sbas = [] { return static_cast<int>(advSbasAidedPpp); };
    auto plova = [] { return static_cast<int>(advPlovaOption); };
    auto tc = [] { return static_cast<int>(advTcPhaseBiasMode); };
    auto fast = [] { return static_cast<int>(NavCfg_fastReConvergence); };
    auto rtk = [] { return static_cast<int>(advRtk2Mode); };
    auto noise = [] { return static_cast<int>(noiseModelBaselineKm); };
    auto iono = [] { return static_cast<int>(advIonosphereIntensity); };
    const Case cases[] = {
        {AsciiCmd_vireoSettings, "RejectionFlagIgnore",
         "$R! advVIREOSettings\r\n  Disabled usage of rejecton flag in VIREO!\r\n", vireo, -1},
        {AsciiCmd_vireoSettings, "REJECTIONFLAGUSE",
         "$R! advVIREOSettings\r\n  Forced usage of rejecton flag in VIREO!\r\n", vireo, 1},
        {AsciiCmd_vireoSettings, "bad", "$R? advVIREOSettings: Argument 'GNSSRejectionFlag' is invalid!\r\n",
         vireo, 1},
        {AsciiCmd_vireoSettings, "rejectionflagauto",
         "$R! advVIREOSettings\r\n  Automated usage of rejecton flag in VIREO!\r\n", vireo, 0},
        {AsciiCmd_sbasAidedPPP, "ON", "$R! advSBASaidedPPP\r\n  Enabled SBAS aiding for PPP!\r\n", sbas, 1},
        {AsciiCmd_sbasAidedPPP, "1", "$R? advSBASaidedPPP: Argument [on|off] is invalid!\r\n", sbas, 1},
        {AsciiCmd_sbasAidedPPP, "off", "$R! advSBASaidedPPP\r\n  Disabled SBAS aiding for PPP!\r\n", sbas, 0},
        {AsciiCmd_usePlova, "On", "$R! advUsePLOVA\r\n  Enabled PLOVA!\r\n", plova, 1},
        {AsciiCmd_usePlova, "yes", "$R? advUsePLOVA: Argument [on|off] is invalid!\r\n", plova, 1},
        {AsciiCmd_usePlova, "OFF", "$R! advUsePLOVA\r\n  Disabled PLOVA!\r\n", plova, 0},
        {AsciiCmd_useTCPhaseBiases, "reset",
         "$R! advUseTCphaseBiases\r\n  Use T*C phase biases: reset ambs\r\n", tc, 1},
        {AsciiCmd_useTCPhaseBiases, "FIX", "$R! advUseTCphaseBiases\r\n  Use T*C phase biases: fix jumps\r\n",
         tc, 2},
        {AsciiCmd_useTCPhaseBiases, "on", "$R? advUseTCphaseBiases: Argument [off|reset|fix] is invalid\r\n",
         tc, 2},
        {AsciiCmd_useTCPhaseBiases, "Off", "$R! advUseTCphaseBiases\r\n  T*C phase biases NOT used\r\n", tc,
         0},
        {AsciiCmd_fastReConvergence, "off", "$R! advFastReConvergence\r\n  Disabled Fast ReConvergence!\r\n",
         fast, 0},
        {AsciiCmd_fastReConvergence, "", "$R? advFastReConvergence: Argument [on|off] is invalid!\r\n", fast,
         0},
        {AsciiCmd_fastReConvergence, "on", "$R! advFastReConvergence\r\n  Enabled Fast ReConvergence!\r\n",
         fast, 1},
        {AsciiCmd_rtk2Mode, "light", "$R! advRTK2Mode\r\n  RTK mode set to RTK2LIGHT!\r\n", rtk, 1},
        {AsciiCmd_rtk2Mode, "G2", "$R! advRTK2Mode\r\n  RTK mode set to RTK2G2!\r\n", rtk, 0},
        {AsciiCmd_rtk2Mode, "LIGHT", "$R? advRTK2Mode: Argument 'Mode' is invalid!\r\n", rtk, 0},
        {AsciiCmd_rtk2Mode, "Light", "$R? advRTK2Mode: Argument 'Mode' is invalid!\r\n", rtk, 0},
        {AsciiCmd_rtk2Mode, "AUTO", "$R! advRTK2Mode\r\n  RTK mode set to AUTO!\r\n", rtk, 3},
        {AsciiCmd_noiseModelBaseline, "25",
         "$R! advNoiseModelBaseline\r\n  Noise model baseline set to 25.0 km\r\n", noise, 25},
        {AsciiCmd_noiseModelBaseline, "-3km",
         "$R! advNoiseModelBaseline\r\n  Noise model baseline set to -3.0 km\r\n", noise, -3},
        {AsciiCmd_noiseModelBaseline, "abc", "$R? advNoiseModelBaseline: Argument 'Baseline' is invalid!\r\n",
         noise, -3},
        {AsciiCmd_noiseModelBaseline, "2147483648",
         "$R? advNoiseModelBaseline: Argument 'Baseline' is invalid!\r\n", noise, -3},
        {AsciiCmd_noiseModelBaseline, "-99999999999",
         "$R? advNoiseModelBaseline: Argument 'Baseline' is invalid!\r\n", noise, -3},
        {AsciiCmd_noiseModelBaseline, "", "$R? advNoiseModelBaseline: Argument 'Baseline' is invalid!\r\n",
         noise, -3},
        {AsciiCmd_noiseModelBaseline, "-2147483648",
         "$R! advNoiseModelBaseline\r\n  Noise model baseline set to -2147483648.0 km\r\n", noise, INT32_MIN},
        {AsciiCmd_noiseModelBaseline, "+2147483647",
         "$R! advNoiseModelBaseline\r\n  Noise model baseline set to 2147483647.0 km\r\n", noise, INT32_MAX},
        {AsciiCmd_ionosphere, "low", "$R! advIonosphere\r\n  Ionosphere intensity set to low!\r\n", iono, 1},
        {AsciiCmd_ionosphere, "Moderate", "$R! advIonosphere\r\n  Ionosphere intensity set to moderate!\r\n",
         iono, 2},
        {AsciiCmd_ionosphere, "HIGH", "$R! advIonosphere\r\n  Ionosphere intensity set to high!\r\n", iono,
         3},
        {AsciiCmd_ionosphere, "extreme", "$R? advIonosphere: Argument 'Intensity' is invalid!\r\n", iono, 3},
        {AsciiCmd_ionosphere, "auto", "$R! advIonosphere\r\n  Ionosphere intensity set to auto!\r\n", iono,
         0},
    };
    // The rows depend on their order: a refused argument must leave the value set by the row
    // before, as 1 remains after the bad VIREO argument. The RTK modes are matched with their
    // exact case, so LIGHT is refused, while HIGH is accepted for the ionosphere. The baseline
    // reads a leading number and ignores what follows, so -3km gives -3; 2147483648 is one more
    // than a 32-bit integer holds and is refused.
    for (const Case& c : cases) {
        // The echo is a dummy: these replies name the command by its own fixed name, so the word
        // must not appear in them.
        const Reply r = run(c.handler, "echo", c.argument);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.text, c.reply) << c.argument;
        EXPECT_EQ(c.value(), c.expected) << c.argument;
    }
    EXPECT_EQ(run(AsciiCmd_dpvtMode, "echo", "OFF").text, "$R! advDPVTMode\r\n  DPVT Mode set to Off\r\n");
    // Unlike the other options, an unknown mode is answered with $R! and a message instead of an
    // error reply.
    EXPECT_EQ(run(AsciiCmd_dpvtMode, "echo", "on").text,
              "$R! advDPVTMode\r\n  DPVT Mode 'on' not recognized\r\n");
}

TEST_F(AsciiCommandTest, NumbersArePrintedInTheCLocale) {
    // Active until the end of the test. Under a locale with a decimal comma, plain printf
    // formatting would give 12,0, which would break the reply format.
    kel::test::CommaLocale comma;
    EXPECT_EQ(run(AsciiCmd_noiseModelBaseline, "echo", "12").text,
              "$R! advNoiseModelBaseline\r\n  Noise model baseline set to 12.0 km\r\n");
}

// ---------------------------------------------------------------------------
// Table

TEST(AsciiCommandTable, RowsInOrder) {
    // One expected table row. A null shortName or help stands for a command without one and is not
    // the same as an empty text.
    struct Row {
        const char* name;
        const char* shortName;
        int min, max;
        AsciiCmdHandler handler;
        const char* argument;
        const char* help;
        int level;
    };
    const Row rows[] = {
        {"lstCommandHelp", "help", 0, 1, AsciiCmd_commandHelp, "Action", "Display a short help for a command",
         1},
        {"lstMIBDescription", "lmd", 1, 1, AsciiCmd_mibDescription, "Action", "Display the MIB description",
         1},
        {"lstInternalFile", "lif", 1, 1, AsciiCmd_internalFile, "File", "Display an internal file", 2},
        {"lstConfigFile", "lcf", 1, 2, AsciiCmd_configFile, "File", "Display the configuration settings", 2},
        {"lstAntennaInfo", "lai", 1, 1, AsciiCmd_antennaInfo, "Antenna", "Display the antenna information",
         2},
        {"lstASCIIDisplay", "lad", 0, 0, processLADCommand, "", nullptr, 2},
        {"advBuildInfo", nullptr, 0, 0, AsciiCmd_buildInfo, "", nullptr, 1},
        {"advVIREOSettings", nullptr, 1, 1, AsciiCmd_vireoSettings, "VIREOSettings", nullptr, 3},
        {"advSBASaidedPPP", nullptr, 1, 1, AsciiCmd_sbasAidedPPP, "[on|off]", nullptr, 3},
        {"advUsePLOVA", nullptr, 1, 1, AsciiCmd_usePlova, "[on|off]", nullptr, 3},
        {"advUseTCphaseBiases", nullptr, 1, 1, AsciiCmd_useTCPhaseBiases, "[off|reset|fix]", nullptr, 3},
        {"advFastReConvergence", nullptr, 1, 1, AsciiCmd_fastReConvergence, "[on|off]", nullptr, 3},
        {"advRTK2Mode", nullptr, 1, 1, AsciiCmd_rtk2Mode, "Mode", nullptr, 3},
        {"advNoiseModelBaseline", nullptr, 1, 1, AsciiCmd_noiseModelBaseline, "Baseline", nullptr, 3},
        {"advIonosphere", nullptr, 1, 1, AsciiCmd_ionosphere, "Intensity", nullptr, 3},
        {"advDPVTMode", nullptr, 1, 1, AsciiCmd_dpvtMode, "DPVT Age", nullptr, 3},
    };
    // Compares by position, so a command added to the table needs a row here at the same place;
    // the loop runs to the engine's count and indexes rows with it.
    for (int i = 0; i < ASCII_COMMAND_COUNT; ++i) {
        const AsciiCommand& c = asciiCommandTable[i];
        EXPECT_STREQ(c.name, rows[i].name);
        // The string comparison accepts two null pointers as equal and tells null from an empty
        // string, so rows without a short name need no special case.
        EXPECT_STREQ(c.shortName, rows[i].shortName);
        EXPECT_EQ(c.minArguments, rows[i].min);
        EXPECT_EQ(c.maxArguments, rows[i].max);
        EXPECT_EQ(c.handler, rows[i].handler);
        EXPECT_STREQ(c.argument, rows[i].argument);
        EXPECT_STREQ(c.help, rows[i].help);
        EXPECT_EQ(c.level, rows[i].level);
        EXPECT_STREQ(c.reserved, "");
    }
}

}  // namespace
