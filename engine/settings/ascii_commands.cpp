// ASCII command handlers and their table (see ascii_commands.h).
#include "engine/settings/ascii_commands.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"
#include "engine/settings/antenna_services.h"
#include "engine/settings/build_info.h"
#include "engine/settings/conf_records.h"
#include "engine/settings/envident.h"
#include "engine/settings/expert_options.h"
#include "engine/settings/internal_status.h"
#include "engine/settings/mib_text.h"
#include "engine/settings/mib_walk.h"
#include "engine/settings/out_mux.h"
#include "engine/settings/rx_user_config.h"

static dbg_module_t s_dbg = {"settings", "asciicmd", -1};

namespace {

constexpr char kNextBlock[] = "\r\n---->\r\n";
constexpr int kHelpPiecesPerBlock = 20;
constexpr int kMibPiecesPerBlock = 10;
constexpr int kDebugLinesPerBlock = 10;
constexpr int kAntennasPerBlock = 50;
constexpr int kHistoryLineSize = 256 + 1;
constexpr std::size_t kIdentificationSize = 2048;
constexpr std::size_t kDisplayChunkSize = 4000;
constexpr int kDisplayChunks = 5;
constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n";

// Writes to the output stream and counts the bytes into the context.
class Reply {
public:
    Reply(std::FILE* out, AsciiCmdContext* context) : out_(out), context_(context) {}

    __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
        if (out_ == nullptr) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vfprintf(out_, format, ap);
        va_end(ap);
        count(n);
    }
    void write(const char* bytes, std::size_t length) {
        if (out_ == nullptr || length == 0) return;
        count(static_cast<int>(std::fwrite(bytes, 1, length, out_)));
    }
    void write(const std::string& text) { write(text.data(), text.size()); }
    void xml(const char* text) {
        if (out_ != nullptr) count(fxmlprintf(out_, text, 0, 0));
    }
    bool aborted() const { return context_ != nullptr && context_->abort != 0; }
    void clearAbort() {
        if (context_ != nullptr) context_->abort = 0;
    }

private:
    void count(int n) {
        if (n > 0 && context_ != nullptr) context_->bytesWritten += static_cast<std::uint32_t>(n);
    }
    std::FILE* out_;
    AsciiCmdContext* context_;
};

bool equalsIgnoringCase(const char* a, const char* b) { return MibTransl_compare(a, b) == 0; }

// Argument n of the argument text (blanks outside quotes dropped), "" when absent.
std::string argumentOf(const char* arguments, int n) {
    std::vector<char> buffer(CMDTRANSL_ARGUMENT_MAX + 1);
    CmdTransl_getArgument(arguments != nullptr ? arguments : "", n, 0, buffer.data(), buffer.size());
    return buffer.data();
}

// A number with one decimal, in the C locale.
std::string oneDecimal(double value) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("nan");
}

const char* groupCategory(const MibGroup& g) {
    const MibSectionDescriptor* s = mibRoot.sectionDescriptor(*mibRoot.objectsOf(g));
    return s != nullptr ? mibRoot.text(s->category) : "";
}

// ---------------------------------------------------------------------------
// lstCommandHelp

void writeHelpOverview(Reply& r, const char* echo) {
    r.print("$R; %s\r\n---->\r\n", echo);
    int piece = 0;
    auto emit = [&](const std::string& text) {
        if (r.aborted()) return false;
        if (piece % kHelpPiecesPerBlock == 0)
            r.print("%s$-- BLOCK %d / 0 C\r\n", piece == 0 ? "" : kNextBlock,
                    piece / kHelpPiecesPerBlock + 1);
        r.write(text);
        ++piece;
        return true;
    };
    std::string text;
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        if (!emit(std::string("MENU: ") + groupCategory(*g) + "\r\n")) return;
        for (int i = 0; i >= 0;) {
            i = MIB_translCommandList(mibRoot, mibRoot.objectsOf(*g), i, text);
            if (!emit(text)) return;
        }
    }
    const int lastBlock = piece == 0 ? 0 : (piece - 1) / kHelpPiecesPerBlock + 1;
    r.print("%s$-- BLOCK %d / 0 C\r\n", kNextBlock, lastBlock + 1);
    r.print("LIST-COMMANDS:\r\n");
    for (const AsciiCommand& c : asciiCommandTable)
        if (c.shortName != nullptr && c.help != nullptr) r.print("  %-4s, %s\r\n", c.shortName, c.name);
}

// ---------------------------------------------------------------------------
// lstMIBDescription

void writeMibOverview(Reply& r, const char* echo) {
    r.print("$R; %s\r\n---->\r\n", echo);
    if (r.aborted()) return;
    std::string text;
    int position = 0;
    const MibGroup& first = mibRoot.groups[0];
    MibTransl_writeModule(mibRoot, mibRoot.objectsOf(first), MIB_TEXT_MODULE_NODE, first.id, 0, &position,
                          text);
    r.print("$-- BLOCK %d / 0 C\r\n%s", 1, text.c_str());
    int piece = 0;
    auto emit = [&] {
        ++piece;
        if (piece % kMibPiecesPerBlock == 0)
            r.print("%s$-- BLOCK %d / 0 C\r\n%s", kNextBlock, piece / kMibPiecesPerBlock + 1, text.c_str());
        else
            r.write(text);
    };
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        position = 0;
        for (int phase = 1; phase >= 1 && phase <= 3;) {
            if (r.aborted()) return;
            phase = MibTransl_writeModule(mibRoot, mibRoot.objectsOf(*g), MIB_TEXT_MODULE_NODE, g->id, phase,
                                          &position, text);
            emit();
        }
    }
    if (r.aborted()) return;
    MibTransl_writeModule(mibRoot, mibRoot.objectsOf(first), MIB_TEXT_MODULE_NODE, first.id, 4, &position,
                          text);
    emit();
}

void writeQbnTable(Reply& r, const char* echo, bool longForm) {
    auto page = [longForm](int number) {
        const auto print = longForm ? KELSNMP_printQbnTable : KELSNMP_printQbnTableShort;
        std::vector<char> buffer(print(nullptr, 0, number) + 1);
        print(buffer.data(), buffer.size(), number);
        return std::string(buffer.data());
    };
    r.print("$R; %s\r\n---->\r\n", echo);
    r.print("$-- BLOCK 1 / 2\r\n");
    r.write(page(1));
    r.print("%s$-- BLOCK 2 / 2\r\n", kNextBlock);
    r.write(page(2));
}

// Description of one command, every piece a block (cut below 4000 characters).
void writeCommandDescription(Reply& r, const char* echo, const MibObject* objects, int command, bool table) {
    r.print("$R; %s\r\n---->\r\n", echo);
    int block = 0;
    auto emit = [&](const std::string& piece) {
        std::vector<char> buffer(piece.begin(), piece.end());
        buffer.push_back('\0');
        char* position = buffer.data();
        char saved = '\0';
        for (;;) {
            const int more = MibTransl_splitText(&position, &saved);
            ++block;
            r.print("%s$-- BLOCK %d / 0\r\n%s", block == 1 ? "" : kNextBlock, block, position);
            if (more < 0) break;
        }
    };
    std::string text;
    if (table) {
        for (int part = 0; part >= 0;) {
            part = MibTransl_writeTablePart(mibRoot, objects, command, part, text);
            emit(text);
        }
    }
    for (int i = command; i >= 0;) {
        i = MibTransl_writeObject(mibRoot, objects, i, text);
        emit(text);
    }
}

// ---------------------------------------------------------------------------
// lstInternalFile

void writeDebugHistory(Reply& r, const char* echo) {
    r.clearAbort();
    r.print("$R; %s\r\n---->\r\n", echo);
    r.print("$-- BLOCK 1 / 0 C\r\n");
    int cursor = -1;
    char line[kHistoryLineSize];
    int lines = 0;
    while (!r.aborted()) {
        const int n = dbg_GetHistoryLine(&cursor, sizeof line, line);
        if (n <= 0) break;
        r.write(line, static_cast<std::size_t>(n));
        if (++lines % kDebugLinesPerBlock == 0)
            r.print("%s$-- BLOCK %d / 0 C\r\n", kNextBlock, lines / kDebugLinesPerBlock + 1);
    }
    r.print("\r\n");
}

void writeErrorRing(Reply& r, const char* echo, int category, const char* label) {
    r.print("$R; %s\r\n---->\r\n", echo);
    r.print("$-- BLOCK 1 / 1\r\n");
    std::vector<ExtErrorEntry> entries;  // newest first
    if (!ExtError_isEmpty(category)) {
        int cursor = -1;
        ExtErrorEntry entry;
        while (ExtError_dumpNextError(category, &cursor, &entry) > 0) entries.push_back(entry);
    }
    if (entries.empty()) {
        r.print("  No error information available!\r\n");
        return;
    }
    if (isSystemTimeSet())
        r.print("CURRENT TIME:%10u\r\n", static_cast<unsigned>(getSystemTimeMs() / 1000));
    else
        r.print("CURRENT TIME: ----------\r\n");
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        r.print("%10u %s-error %d: %s\r\n", static_cast<unsigned>(e->timeMs / 1000), label, e->code, e->text);
}

void writeIdentification(Reply& r, const char* echo) {
    std::vector<char> text(kIdentificationSize);
    int error = 0;
    const int length = envident_getRxXml(text.data(), text.size(), &error);
    if (error != 0 || length <= 0) {
        r.print("$R? %s: No identification info (%d)!\r\n", "lstInternalFile", error);
        return;
    }
    r.print("$R; %s\r\n---->\r\n", echo);
    r.print("$-- BLOCK 1 / 1\r\n");
    r.write(text.data(), static_cast<std::size_t>(length));
    r.print("\r\n");
}

// ---------------------------------------------------------------------------
// lstConfigFile

struct ConfigId {
    int id;
    const char* name;
};
// clang-format off
constexpr ConfigId kConfigIds[] = {{1, "Current"}, {2, "Boot"}, {3, "User1"}, {4, "User2"}, {10, "RxDefault"}};
// clang-format on
constexpr int kAvailableConfigs[] = {1, 10};

bool available(int id) {
    for (int a : kAvailableConfigs)
        if (a == id) return true;
    return false;
}

// Writes the listing of one configuration; false after a reply that ends the command.
bool writeConfiguration(Reply& r, const char* name, bool xml) {
    if (xml)
        r.print("    <ConfigFile name=\"%s\" ", name);
    else
        r.print("# Configuration File \"%s\"\r\n", name);
    if (rxusrcfg_isRxDefault(name)) {
        if (xml)
            r.print("equalToRxDefault=\"true\">\r\n        <Commands value=\"");
        else
            r.print("# Equal to RxDefault!");
    } else {
        if (xml)
            r.print("equalToRxDefault=\"false\">\r\n        <Commands value=\"");
        else
            r.print("# Different from RxDefault:");
        std::vector<std::uint8_t> message(RXUSRCFG_MESSAGE_SIZE);
        RxUserConfig config;
        if (rxusrcfg_asciiReadInit(&config, name, message.data(), 0) != 0) {
            r.print("$R? %s: Failed to open %s!\r\n", "lstConfigFile", name);
            return false;
        }
        std::vector<char> line(CMDTRANSL_TEXT_SIZE);
        while (rxusrcfg_asciiRead(&config, line.data(), line.size()) > 0) {
            r.print("\r\n");
            if (xml)
                r.xml(line.data());
            else
                r.write(line.data(), std::strlen(line.data()));
        }
        rxusrcfg_asciiReadClose(&config);
    }
    if (xml)
        r.print("\" />\r\n    </ConfigFile>\r\n");
    else
        r.print("\r\n");
    return true;
}

// ---------------------------------------------------------------------------
// lstAntennaInfo

void writeAntennaRecord(Reply& r, const char* antenna) {
    const char* type = antenna;
    int setupId = 0;
    for (int row = 0; MIB_antennaRow(row) != nullptr; ++row) {
        if (equalsIgnoringCase(antenna, mibRoot.text(MIB_antennaRow(row)->name))) {
            type = MIB_antennaType(row);
            setupId = MIB_antennaSetupId(row);
            break;
        }
    }
    r.print("%s$-- BLOCK %d / 0 C\r\n", kNextBlock, 1);
    AntennaRecord record{};
    antennaServices.lookupAntennaByName(type, setupId, &record);
    record.name[sizeof record.name - 1] = '\0';
    r.print("    <Antenna ID=\"%s\"/>\r\n", record.name);
    const AntennaFreqCal* blocks[] = {&record.l1, &record.l2};
    const char* labels[] = {"L1", "L2"};
    for (int f = 0; f < 2; ++f) {
        const AntennaFreqCal& c = *blocks[f];
        r.print("        <%s>\r\n", labels[f]);
        r.print("            <offset north=\"%s\" east=\"%s\" up=\"%s\"/>\r\n", oneDecimal(c.north).c_str(),
                oneDecimal(c.east).c_str(), oneDecimal(c.up).c_str());
        for (int elevation = 90; elevation >= 0; elevation -= 5)
            r.print("            <phase elevation=\"%2d\" value=\"%s\"/>\r\n", elevation,
                    oneDecimal(c.pcv[elevation]).c_str());
        r.print("        </%s>\r\n", labels[f]);
    }
}

bool writeAntennaOverview(Reply& r) {
    AntennaOverview overview{};
    if (!antennaServices.initAntennaOverview(&overview)) return false;
    r.print("%s$-- BLOCK 2 / 0 C\r\n", kNextBlock);
    int count = 0;
    while (!r.aborted() && antennaServices.nextAntennaInOverview(&overview)) {
        overview.currentName[sizeof overview.currentName - 1] = '\0';
        r.print("    <Antenna ID=\"%s\"/>\r\n", overview.currentName);
        if (++count % kAntennasPerBlock == 0)
            r.print("%s$-- BLOCK %d / 0 C\r\n", kNextBlock, count / kAntennasPerBlock + 2);
    }
    antennaServices.closeAntennaOverview(&overview);
    return true;
}

// ---------------------------------------------------------------------------
// Expert options

struct Word {
    const char* word;
    std::int32_t value;
    const char* message;
};

// The entry whose word equals the argument (ignoring case unless exactCase), or null.
const Word* findWord(const std::string& argument, const Word* words, std::size_t count,
                     const char* exactWord) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool exact = exactWord != nullptr && std::strcmp(words[i].word, exactWord) == 0;
        if (exact ? argument == words[i].word : equalsIgnoringCase(argument.c_str(), words[i].word))
            return &words[i];
    }
    return nullptr;
}

template <typename Value, std::size_t N>
bool answerWord(std::FILE* out, const char* arguments, AsciiCmdContext* context, const char* command,
                const Word (&words)[N], Value* variable, const char* error, const char* exactWord = nullptr) {
    Reply r(out, context);
    const Word* w = findWord(argumentOf(arguments, 0), words, N, exactWord);
    if (w == nullptr) {
        r.print("$R? %s: %s\r\n", command, error);
        return true;
    }
    *variable = static_cast<Value>(w->value);
    r.print("$R! %s\r\n%s", command, w->message);
    return true;
}

constexpr char kOnOffError[] = "Argument [on|off] is invalid!";

// A decimal integer read as "%d" reads it (blanks, sign, digits; the rest
// ignored); false when there is none or it leaves the 32-bit range.
bool readInt32(const std::string& text, std::int32_t* value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > INT64_C(2147483648)) return false;
    }
    if (digits == 0) return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
    *value = static_cast<std::int32_t>(signedValue);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers

bool AsciiCmd_commandHelp(std::FILE* out, const char* echo, const char* arguments, AsciiCmdContext* context) {
    echo = echo != nullptr ? echo : "";
    Reply r(out, context);
    const std::string action = argumentOf(arguments, 0);
    if (action.empty() || equalsIgnoringCase(action.c_str(), "Overview")) {
        writeHelpOverview(r, echo);
        return true;
    }
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        const MibObject* objects = mibRoot.objectsOf(*g);
        const int command = MIB_findCommand(mibRoot, objects, action.c_str(), nullptr, nullptr);
        if (command < 0) continue;
        std::string text;
        MIB_translHelpCommand(mibRoot, objects, command, text);
        r.print("$R; %s\r\n---->\r\n", echo);
        r.print("$-- BLOCK 1 / 1\r\n");
        r.write(text);
        return true;
    }
    for (const AsciiCommand& c : asciiCommandTable) {
        if (c.reserved[0] != '\0' || c.shortName == nullptr || c.argument == nullptr ||
            c.argument[0] == '\0' || c.help == nullptr)
            continue;
        if (!equalsIgnoringCase(action.c_str(), c.name) && !equalsIgnoringCase(action.c_str(), c.shortName))
            continue;
        r.print("$R; %s\r\n---->\r\n", echo);
        r.print("$-- BLOCK 1 / 1\r\n");
        r.print("\r\n  %s (=%s), %s\r\n\r\n%s\r\n\r\n", c.name, c.shortName, c.argument, c.help);
        return true;
    }
    r.print("$R? %s: Argument 'Action' is invalid!\r\n", "lstCommandHelp");
    return true;
}

bool AsciiCmd_mibDescription(std::FILE* out, const char* echo, const char* arguments,
                             AsciiCmdContext* context) {
    echo = echo != nullptr ? echo : "";
    Reply r(out, context);
    const std::string action = argumentOf(arguments, 0);
    if (equalsIgnoringCase(action.c_str(), "Overview")) {
        writeMibOverview(r, echo);
        return true;
    }
    if (equalsIgnoringCase(action.c_str(), "QBNTable") || equalsIgnoringCase(action.c_str(), "QBNXTable")) {
        writeQbnTable(r, echo, equalsIgnoringCase(action.c_str(), "QBNXTable"));
        return true;
    }
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        bool table = false;
        const MibObject* objects = mibRoot.objectsOf(*g);
        const int command = MIB_findCommand(mibRoot, objects, action.c_str(), &table, nullptr);
        if (command < 0) continue;
        writeCommandDescription(r, echo, objects, command, table);
        return true;
    }
    r.print("$R? %s: Argument 'Action' is invalid!\r\n", "lstMIBDescription");
    return true;
}

bool AsciiCmd_internalFile(std::FILE* out, const char* echo, const char* arguments,
                           AsciiCmdContext* context) {
    echo = echo != nullptr ? echo : "";
    Reply r(out, context);
    const std::string file = argumentOf(arguments, 0);
    const char* f = file.c_str();
    if (equalsIgnoringCase(f, "Debug")) {
        writeDebugHistory(r, echo);
    } else if (equalsIgnoringCase(f, "Error")) {
        r.print("$R; %s\r\n---->\r\n", echo);
        r.print("$-- BLOCK 1 / 1\r\n");
        r.print("  No error information available!\r\n");
    } else if (equalsIgnoringCase(f, "SisError")) {
        writeErrorRing(r, echo, 0, "SIS");
    } else if (equalsIgnoringCase(f, "DiffCorrError")) {
        writeErrorRing(r, echo, 1, "DiffCorr");
    } else if (equalsIgnoringCase(f, "SetupError")) {
        writeErrorRing(r, echo, 3, "Setup");
    } else if (equalsIgnoringCase(f, "Identification")) {
        writeIdentification(r, echo);
    } else {
        r.print("$R? %s: Argument 'File' is invalid!\r\n", "lstInternalFile");
    }
    return true;
}

bool AsciiCmd_configFile(std::FILE* out, const char* echo, const char* arguments, AsciiCmdContext* context) {
    echo = echo != nullptr ? echo : "";
    Reply r(out, context);
    const std::string format = argumentOf(arguments, 1);
    bool xml = false;
    if (equalsIgnoringCase(format.c_str(), "XML")) {
        xml = true;
    } else if (!format.empty() && !equalsIgnoringCase(format.c_str(), "ASCII")) {
        r.print("$R? %s: Argument 'Format' is invalid!\r\n", "lstConfigFile");
        return true;
    }
    const std::string file = argumentOf(arguments, 0);
    std::vector<const ConfigId*> selected;
    for (const ConfigId& c : kConfigIds) {
        const bool all = equalsIgnoringCase(file.c_str(), "all") && c.id >= 1 && c.id <= 4;
        if ((all || equalsIgnoringCase(file.c_str(), c.name)) && available(c.id)) selected.push_back(&c);
    }
    if (selected.empty()) {
        r.print("$R? %s: Argument 'File' could not be handled!\r\n", "lstConfigFile");
        return true;
    }
    r.print("$R; %s\r\n", echo);
    int block = 1;
    if (xml) {
        r.print("$-- BLOCK %d / 0\r\n", block++);
        r.print("%s", kXmlDeclaration);
        r.print("<ReceiverConfigurations version=\"0.1\">\r\n");
    }
    for (const ConfigId* c : selected) {
        r.print("%s$-- BLOCK %d / 0\r\n", kNextBlock, block++);
        if (!writeConfiguration(r, c->name, xml)) return true;
    }
    if (xml) {
        r.print("%s$-- BLOCK %d / 0\r\n", kNextBlock, block);
        r.print("</ReceiverConfigurations>\r\n");
    }
    return true;
}

bool AsciiCmd_antennaInfo(std::FILE* out, const char* echo, const char* arguments, AsciiCmdContext* context) {
    echo = echo != nullptr ? echo : "";
    Reply r(out, context);
    r.clearAbort();
    std::string antenna;
    for (const char* p = arguments != nullptr ? arguments : ""; *p != '\0'; ++p)
        if (*p != '"' && *p != '\'' && antenna.size() < static_cast<std::size_t>(CMDTRANSL_ARGUMENT_MAX))
            antenna += *p;
    r.print("$R; %s\r\n", echo);
    r.print("$-- BLOCK 1 / 0 C\r\n");
    r.print("%s", kXmlDeclaration);
    r.print("<AntennaInfo version=\"0.1\">\r\n");
    if (equalsIgnoringCase(antenna.c_str(), "overview")) {
        if (!writeAntennaOverview(r)) return false;
    } else {
        writeAntennaRecord(r, antenna.c_str());
    }
    r.print("</AntennaInfo>\r\n");
    return true;
}

bool processLADCommand(std::FILE* out, const char* echo, const char* arguments, AsciiCmdContext* context) {
    echo = echo != nullptr ? echo : "";
    (void)arguments;
    Reply r(out, context);
    r.print("$R; %s", echo);
    char* chunks = new (std::nothrow) char[kDisplayChunkSize * kDisplayChunks];
    if (chunks == nullptr) {
        r.print("\r\n");
        KEL_TRACE_ERROR(s_dbg, "malloc failed");
        return true;
    }
    std::size_t lengths[kDisplayChunks] = {};
    InternalStatus_AsciiDisplayOpen();
    for (int i = 0; i < kDisplayChunks; ++i)
        lengths[i] = InternalStatus_getAsciiDisplay(static_cast<std::uint32_t>(i), kDisplayChunkSize,
                                                    chunks + i * kDisplayChunkSize);
    InternalStatus_AsciiDisplayClose();
    for (int block = 1; block <= kDisplayChunks; ++block) {
        r.print("%s$-- BLOCK %d / %d\r\n", kNextBlock, block, kDisplayChunks);
        r.write(chunks + (block - 1) * kDisplayChunkSize, lengths[block - 1]);
    }
    delete[] chunks;
    return true;
}

bool AsciiCmd_buildInfo(std::FILE* out, const char* echo, const char* arguments, AsciiCmdContext* context) {
    echo = echo != nullptr ? echo : "";
    (void)arguments;
    Reply r(out, context);
    r.print("$R! %s\r\n", echo);
    r.print("  WHO : %s\r\n", BuildInfo_getBuilder());
    r.print("  WHEN: %s\r\n", BuildInfo_getBuildTime());
    r.print("  URLS: %s\r\n", BuildInfo_getRepository());
    r.print("  DbgLevels: traces=%s%s%s%s asserts=%s%s%s\r\n", "0", "", "", "", "0", "", "");
    return true;
}

bool AsciiCmd_vireoSettings(std::FILE* out, const char*, const char* arguments, AsciiCmdContext* context) {
    static const Word words[] = {
        {"REJECTIONFLAGIGNORE", -1, "  Disabled usage of rejecton flag in VIREO!\r\n"},
        {"REJECTIONFLAGUSE", 1, "  Forced usage of rejecton flag in VIREO!\r\n"},
        {"REJECTIONFLAGAUTO", 0, "  Automated usage of rejecton flag in VIREO!\r\n"},
    };
    return answerWord(out, arguments, context, "advVIREOSettings", words, &advVireoRejectionFlagMode,
                      "Argument 'GNSSRejectionFlag' is invalid!");
}

bool AsciiCmd_sbasAidedPPP(std::FILE* out, const char*, const char* arguments, AsciiCmdContext* context) {
    static const Word words[] = {
        {"off", 0, "  Disabled SBAS aiding for PPP!\r\n"},
        {"on", 1, "  Enabled SBAS aiding for PPP!\r\n"},
    };
    return answerWord(out, arguments, context, "advSBASaidedPPP", words, &advSbasAidedPpp, kOnOffError);
}

bool AsciiCmd_usePlova(std::FILE* out, const char*, const char* arguments, AsciiCmdContext* context) {
    static const Word words[] = {
        {"off", 0, "  Disabled PLOVA!\r\n"},
        {"on", 1, "  Enabled PLOVA!\r\n"},
    };
    return answerWord(out, arguments, context, "advUsePLOVA", words, &advPlovaOption, kOnOffError);
}

bool AsciiCmd_useTCPhaseBiases(std::FILE* out, const char*, const char* arguments, AsciiCmdContext* context) {
    static const Word words[] = {
        {"off", 0, "  T*C phase biases NOT used\r\n"},
        {"reset", 1, "  Use T*C phase biases: reset ambs\r\n"},
        {"fix", 2, "  Use T*C phase biases: fix jumps\r\n"},
    };
    return answerWord(out, arguments, context, "advUseTCphaseBiases", words, &advTcPhaseBiasMode,
                      "Argument [off|reset|fix] is invalid");
}

bool AsciiCmd_fastReConvergence(std::FILE* out, const char*, const char* arguments,
                                AsciiCmdContext* context) {
    static const Word words[] = {
        {"off", 0, "  Disabled Fast ReConvergence!\r\n"},
        {"on", 1, "  Enabled Fast ReConvergence!\r\n"},
    };
    return answerWord(out, arguments, context, "advFastReConvergence", words, &NavCfg_fastReConvergence,
                      kOnOffError);
}

bool AsciiCmd_rtk2Mode(std::FILE* out, const char*, const char* arguments, AsciiCmdContext* context) {
    static const Word words[] = {
        {"auto", 3, "  RTK mode set to AUTO!\r\n"},
        {"g2", 0, "  RTK mode set to RTK2G2!\r\n"},
        {"light", 1, "  RTK mode set to RTK2LIGHT!\r\n"},
    };
    return answerWord(out, arguments, context, "advRTK2Mode", words, &advRtk2Mode,
                      "Argument 'Mode' is invalid!", "light");
}

bool AsciiCmd_noiseModelBaseline(std::FILE* out, const char*, const char* arguments,
                                 AsciiCmdContext* context) {
    Reply r(out, context);
    std::int32_t km = 0;
    if (!readInt32(argumentOf(arguments, 0), &km)) {
        r.print("$R? %s: Argument 'Baseline' is invalid!\r\n", "advNoiseModelBaseline");
        return true;
    }
    noiseModelBaselineKm = km;
    r.print("$R! %s\r\n  Noise model baseline set to %s km\r\n", "advNoiseModelBaseline",
            oneDecimal(static_cast<double>(km)).c_str());
    return true;
}

bool AsciiCmd_ionosphere(std::FILE* out, const char*, const char* arguments, AsciiCmdContext* context) {
    static const Word words[] = {
        {"auto", 0, "  Ionosphere intensity set to auto!\r\n"},
        {"low", 1, "  Ionosphere intensity set to low!\r\n"},
        {"moderate", 2, "  Ionosphere intensity set to moderate!\r\n"},
        {"high", 3, "  Ionosphere intensity set to high!\r\n"},
    };
    return answerWord(out, arguments, context, "advIonosphere", words, &advIonosphereIntensity,
                      "Argument 'Intensity' is invalid!");
}

bool AsciiCmd_dpvtMode(std::FILE* out, const char*, const char* arguments, AsciiCmdContext* context) {
    Reply r(out, context);
    const std::string value = argumentOf(arguments, 0);
    if (equalsIgnoringCase(value.c_str(), "off"))
        r.print("$R! %s\r\n  DPVT Mode set to Off\r\n", "advDPVTMode");
    else
        r.print("$R! %s\r\n  DPVT Mode '%s' not recognized\r\n", "advDPVTMode", value.c_str());
    return true;
}

// clang-format off
const AsciiCommand asciiCommandTable[ASCII_COMMAND_COUNT] = {
    {"lstCommandHelp",        "help",  0, 1, AsciiCmd_commandHelp,       "Action",          "Display a short help for a command", 1, ""},
    {"lstMIBDescription",     "lmd",   1, 1, AsciiCmd_mibDescription,    "Action",          "Display the MIB description",        1, ""},
    {"lstInternalFile",       "lif",   1, 1, AsciiCmd_internalFile,      "File",            "Display an internal file",           2, ""},
    {"lstConfigFile",         "lcf",   1, 2, AsciiCmd_configFile,        "File",            "Display the configuration settings", 2, ""},
    {"lstAntennaInfo",        "lai",   1, 1, AsciiCmd_antennaInfo,       "Antenna",         "Display the antenna information",    2, ""},
    {"lstASCIIDisplay",       "lad",   0, 0, processLADCommand,          "",                nullptr,                              2, ""},
    {"advBuildInfo",          nullptr, 0, 0, AsciiCmd_buildInfo,         "",                nullptr,                              1, ""},
    {"advVIREOSettings",      nullptr, 1, 1, AsciiCmd_vireoSettings,     "VIREOSettings",   nullptr,                              3, ""},
    {"advSBASaidedPPP",       nullptr, 1, 1, AsciiCmd_sbasAidedPPP,      "[on|off]",        nullptr,                              3, ""},
    {"advUsePLOVA",           nullptr, 1, 1, AsciiCmd_usePlova,          "[on|off]",        nullptr,                              3, ""},
    {"advUseTCphaseBiases",   nullptr, 1, 1, AsciiCmd_useTCPhaseBiases,  "[off|reset|fix]", nullptr,                              3, ""},
    {"advFastReConvergence",  nullptr, 1, 1, AsciiCmd_fastReConvergence, "[on|off]",        nullptr,                              3, ""},
    {"advRTK2Mode",           nullptr, 1, 1, AsciiCmd_rtk2Mode,          "Mode",            nullptr,                              3, ""},
    {"advNoiseModelBaseline", nullptr, 1, 1, AsciiCmd_noiseModelBaseline, "Baseline",       nullptr,                              3, ""},
    {"advIonosphere",         nullptr, 1, 1, AsciiCmd_ionosphere,        "Intensity",       nullptr,                              3, ""},
    {"advDPVTMode",           nullptr, 1, 1, AsciiCmd_dpvtMode,          "DPVT Age",        nullptr,                              3, ""},
};
// clang-format on
