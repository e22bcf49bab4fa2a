// receiver.conf reader, environment lookup through it, directory creation and removal,
// and the engine's millisecond clock.
#include "engine/runtime/sys_env.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runtime/platform.h"

namespace {

// Longest name and longest value kept from one receiver.conf line.
constexpr std::size_t kMaxConfFieldLength = 259;
// The clock reads this many milliseconds until it is set.
constexpr std::uint64_t kClockOffsetMs = 17000;
constexpr std::uint64_t kNsPerMs = 1000000;

bool g_confLoaded = false;
bool g_clockSet = false;
std::uint64_t g_clockOriginNs = 0;

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Value of a receiver.conf line as Qt's INI reader gives it: unescaped double
// quotes are dropped; \\ \" \' \? \a \b \f \n \r \t \v stand for their
// characters; \x with hex digits and \ with octal digits (\0 among them) give
// one UTF-16 unit (the low 16 bits of the number), written as UTF-8, and two
// such units that form a surrogate pair give one character; any other escaped
// character, and a backslash at the end, are dropped; a leading "@@" reads as "@".
std::string decodeConfValue(const std::string& raw) {
    constexpr std::uint32_t kReplacement = 0xFFFD;  // a lone surrogate
    std::string out;
    std::uint32_t highSurrogate = 0;  // waiting for its low half
    auto flushSurrogate = [&] {
        if (highSurrogate != 0) appendUtf8(out, kReplacement);
        highSurrogate = 0;
    };
    auto putUnit = [&](std::uint32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            flushSurrogate();
            highSurrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (highSurrogate != 0)
                appendUtf8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
            else
                appendUtf8(out, kReplacement);
            highSurrogate = 0;
        } else {
            flushSurrogate();
            appendUtf8(out, unit);
        }
    };
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i++];
        if (c == '"') continue;
        if (c != '\\') {
            flushSurrogate();
            out.push_back(c);
            continue;
        }
        if (i == raw.size()) break;
        const char e = raw[i++];
        switch (e) {
            case 'a':
                putUnit('\a');
                break;
            case 'b':
                putUnit('\b');
                break;
            case 'f':
                putUnit('\f');
                break;
            case 'n':
                putUnit('\n');
                break;
            case 'r':
                putUnit('\r');
                break;
            case 't':
                putUnit('\t');
                break;
            case 'v':
                putUnit('\v');
                break;
            case '"':
            case '\'':
            case '?':
            case '\\':
                putUnit(static_cast<unsigned char>(e));
                break;
            case 'x': {
                if (i == raw.size() || hexDigit(raw[i]) < 0) break;  // "\x" without digits is dropped
                std::uint32_t unit = 0;
                for (; i < raw.size() && hexDigit(raw[i]) >= 0; ++i)
                    unit = ((unit << 4) | static_cast<std::uint32_t>(hexDigit(raw[i]))) & 0xFFFF;
                putUnit(unit);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    std::uint32_t unit = static_cast<std::uint32_t>(e - '0');
                    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++i)
                        unit = ((unit << 3) | static_cast<std::uint32_t>(raw[i] - '0')) & 0xFFFF;
                    putUnit(unit);
                }
                break;  // any other escaped character is dropped
        }
    }
    flushSurrogate();
    if (out.compare(0, 2, "@@") == 0) out.erase(0, 1);
    return out;
}

}  // namespace

std::string Sys_receiverConfPath() {
    const std::string profile = Platform_userProfileDir();
    // No per-user folder: no file (never a path relative to the working directory).
    if (profile.empty()) return {};
    return Platform_joinPath(Platform_joinPath(profile, ".vantoria"), "receiver.conf");
}

std::vector<std::pair<std::string, std::string>> Sys_readReceiverConf(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (path.empty()) return pairs;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return pairs;
    std::string name;
    std::string value;
    bool inValue = false;
    for (int c = std::fgetc(f);; c = std::fgetc(f)) {
        if (c == EOF || c == '\r' || c == '\n') {
            // Lines without '=' and section headings give nothing.
            if (inValue && !name.empty() && name[0] != '[')
                pairs.emplace_back(std::move(name), decodeConfValue(value));
            name.clear();
            value.clear();
            inValue = false;
            if (c == EOF) break;
            continue;
        }
        if (!inValue && c == '=') {
            inValue = true;
        } else if (!inValue) {
            if (name.size() < kMaxConfFieldLength) name.push_back(static_cast<char>(c));
        } else if (value.size() < kMaxConfFieldLength) {
            value.push_back(static_cast<char>(c));
        }
    }
    std::fclose(f);
    return pairs;
}

const char* Sys_getenv(const char* name) {
    if (!g_confLoaded) {
        g_confLoaded = true;
        for (const auto& [confName, confValue] : Sys_readReceiverConf(Sys_receiverConfPath())) {
            if (confValue.empty())
                unsetenv(confName.c_str());
            else
                setenv(confName.c_str(), confValue.c_str(), 1);
        }
    }
    if (name == nullptr) return nullptr;
    return std::getenv(name);
}

bool Sys_createDirectoryPath(const char* path) {
    if (path == nullptr) return false;
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string prefix = (!p.empty() && p[0] == '/') ? "/" : "";
    std::size_t pos = 0;
    while (pos < p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        if (end > pos) {
            prefix.append(p, pos, end - pos);
            prefix.push_back('/');
            if (!Platform_exists(prefix) && !Platform_makeDirectory(prefix)) return false;
        }
        pos = end + 1;
    }
    return true;
}

bool Sys_removeDirectoryIfEmpty(const char* path) {
    if (path == nullptr) return false;
    // Only "." and ".." (or a folder that cannot be listed) count as empty.
    const int entries = Platform_countDirectoryEntries(path, 3);
    if (entries <= 2 && Platform_isWritable(path)) Platform_removeDirectory(path);
    return !Platform_exists(path);
}

std::uint64_t getSystemTimeMs() {
    const std::uint64_t elapsed = g_clockSet ? Platform_nowUtcNanoseconds() - g_clockOriginNs : 0;
    return (elapsed + kClockOffsetMs * kNsPerMs) / kNsPerMs;
}

void setSystemTimeMs(std::uint64_t ms) {
    // Unsigned arithmetic wraps consistently, so values below the offset work too.
    g_clockOriginNs = Platform_nowUtcNanoseconds() - (ms - kClockOffsetMs) * kNsPerMs;
    g_clockSet = true;
}

bool isSystemTimeSet() { return g_clockSet; }

void sleepMs(std::uint32_t ms) { Platform_sleepMs(ms); }

void Sys_resetForTests() {
    g_confLoaded = false;
    g_clockSet = false;
    g_clockOriginNs = 0;
}
