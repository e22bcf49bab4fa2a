// Antenna files for the tests and the benchmark: the invented-antenna ANTEX
// file of tests/models/data, a generated ANTEX text of many types, both
// written in the two binary layouts by tools/antex_to_antenna_files.py, the
// records tests/models/antenna_reference.py expects from them, and a byte
// builder for hand-made files.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace kel::test {

inline std::string antennaFixture() { return sourceDir() + "/tests/models/data/antennas.atx"; }

// Points the engine's antenna-file variable at path (unset for "").
inline void useAntennaFile(const std::string& path) {
    if (path.empty())
        unsetenv("KEL_QUILLET_ANTINFO_FILE");
    else
        setenv("KEL_QUILLET_ANTINFO_FILE", path.c_str(), 1);
}

// Writes the antinfo and antex files of an ANTEX file; true on success.
inline bool convertAntex(const std::string& atx, const std::string& antinfo, const std::string& antex) {
    bool ok = false;
    runPython("tools/antex_to_antenna_files.py",
              "'" + atx + "' --antinfo '" + antinfo + "' --antex '" + antex + "' 2>/dev/null", &ok);
    return ok;
}

// An ANTEX 1.4 text of `types` invented antenna types, not in name order,
// each with an L1 and an L2 calibration; *names receives the 20-character
// names in the order of the text.
inline std::string generatedAntex(int types, std::vector<std::string>* names) {
    auto labelled = [](const std::string& text, const char* label) {
        std::string line = text;
        line.resize(60, ' ');
        return line + label + "\n";
    };
    static const char* const kPrefixes[] = {"QGN-", "QGN_", "QG9"};
    static const char* const kRadomes[] = {"NONE", "QRDM", "VXRD"};
    std::string text = labelled("     1.4            M", "ANTEX VERSION / SYST");
    text += labelled("A", "PCV TYPE / REFANT") + labelled("", "END OF HEADER");
    char buffer[200];
    for (int i = 0; i < types; ++i) {
        const int k = (i * 7919) % types;  // scrambles the name order
        std::snprintf(buffer, sizeof buffer, "%s%04d", kPrefixes[k % 3], k);
        std::string name = buffer;
        name.resize(16, ' ');
        name += kRadomes[(k / 3) % 3];
        names->push_back(name);
        text += labelled("", "START OF ANTENNA") + labelled(name, "TYPE / SERIAL NO");
        text +=
            labelled("     0.0  90.0   5.0", "ZEN1 / ZEN2 / DZEN") + labelled("     2", "# OF FREQUENCIES");
        for (const char* frequency : {"G01", "G02"}) {
            text += labelled(std::string("   ") + frequency, "START OF FREQUENCY");
            std::snprintf(buffer, sizeof buffer, "%10.2f%10.2f%10.2f", (k % 7) * 0.1, -(k % 5) * 0.1,
                          50.0 + k * 0.1);
            text += labelled(buffer, "NORTH / EAST / UP");
            std::string row = "   NOAZI";
            for (int z = 0; z <= 90; z += 5) {
                std::snprintf(buffer, sizeof buffer, "%8.2f", -(z / 5) * ((k % 4) + 1) * 0.1);
                row += buffer;
            }
            text += row + "\n" + labelled(std::string("   ") + frequency, "END OF FREQUENCY");
        }
        text += labelled("", "END OF ANTENNA");
    }
    return text;
}

// A generated ANTEX file of `types` types in folder and both binary files
// written from it; names in the files' order (sorted by bytes).
struct GeneratedAntennaFiles {
    std::string antinfo;
    std::string antex;
    std::vector<std::string> names;
    bool ok = false;
};

inline GeneratedAntennaFiles writeGeneratedAntennaFiles(const std::string& folder, int types) {
    GeneratedAntennaFiles files;
    const std::string atx = folder + "/generated.atx";
    files.antinfo = folder + "/generated.antinfo";
    files.antex = folder + "/generated.antex";
    files.ok =
        writeFile(atx, generatedAntex(types, &files.names)) && convertAntex(atx, files.antinfo, files.antex);
    std::sort(files.names.begin(), files.names.end());
    return files;
}

// Little-endian bytes of a hand-made file, placed at given offsets.
struct FileBytes {
    std::string data;
    FileBytes& u8(std::size_t at, unsigned v) {
        if (data.size() < at + 1) data.resize(at + 1, '\0');
        data[at] = static_cast<char>(v & 0xFF);
        return *this;
    }
    FileBytes& u16(std::size_t at, unsigned v) { return u8(at, v).u8(at + 1, v >> 8); }
    FileBytes& u32(std::size_t at, std::uint32_t v) { return u16(at, v & 0xFFFF).u16(at + 2, v >> 16); }
    FileBytes& text(std::size_t at, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) u8(at + i, static_cast<unsigned char>(s[i]));
        return *this;
    }
    FileBytes& size(std::size_t n) {
        data.resize(n, '\0');
        return *this;
    }
};

// antinfo header: magic 0x155AA551 at 0, version 3.0 at 6, converter 1.0 at 8,
// identification at 10, count at 30.
inline FileBytes antinfoHeaderBytes(unsigned count) {
    FileBytes b;
    b.u32(0, 0x155AA551).u8(6, 3).u8(7, 0).u8(8, 1).u8(9, 0).text(10, "hand-made.atx").u16(30, count);
    return b.size(32);
}

// antex header: magic 0x5AA11AA5 at 0, version 1.0 at 4, converter 1.0 at 6,
// antenna count at 8, offset-record count at 10.
inline FileBytes antexHeaderBytes(unsigned antennas, unsigned offsets) {
    FileBytes b;
    b.u32(0, 0x5AA11AA5).u8(4, 1).u8(5, 0).u8(6, 1).u8(7, 0).u16(8, antennas).u16(10, offsets);
    return b.size(12);
}

// One expected antenna record of antenna_reference.py.
struct ExpectedAntenna {
    std::string layout;  // "antinfo" or "antex"
    int index = 0;
    std::string name;
    int setupId = 0;
    int antennaNumber = 0;
    std::vector<double> l1, l2;  // east, north, up, three zeros, pcv[0..90]
};

// The records antenna_reference.py expects from an ANTEX file; *ok tells
// whether it ran.
inline std::vector<ExpectedAntenna> referenceAntennas(const std::string& atx, bool* ok) {
    std::vector<ExpectedAntenna> result;
    const std::string out = runPython("tests/models/antenna_reference.py", "'" + atx + "'", ok);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
        if (fields.size() != 7) {
            *ok = false;
            break;
        }
        ExpectedAntenna a;
        a.layout = fields[0];
        a.index = std::stoi(fields[1]);
        a.name = fields[2];
        a.setupId = std::stoi(fields[3]);
        a.antennaNumber = std::stoi(fields[4]);
        for (auto [text, values] : {std::pair{&fields[5], &a.l1}, std::pair{&fields[6], &a.l2}}) {
            std::istringstream numbers(*text);
            for (std::string number; numbers >> number;) {
                double value = 0;
                std::from_chars(number.data(), number.data() + number.size(), value);
                values->push_back(value);
            }
        }
        result.push_back(a);
    }
    return result;
}

// The invented-antenna file written in both layouts into folder, and the
// records the reference expects from it.
struct FixtureAntennaFiles {
    std::string antinfo;
    std::string antex;
    std::vector<ExpectedAntenna> expected;
    bool ok = false;

    // The reference record of a layout, name and setup id; null when none.
    const ExpectedAntenna* find(const std::string& layout, const std::string& name, int setupId) const {
        for (const ExpectedAntenna& e : expected)
            if (e.layout == layout && e.name == name && e.setupId == setupId) return &e;
        return nullptr;
    }
};

inline FixtureAntennaFiles writeFixtureAntennaFiles(const std::string& folder) {
    FixtureAntennaFiles files;
    files.antinfo = folder + "/antennas.antinfo";
    files.antex = folder + "/antennas.antex";
    files.ok = convertAntex(antennaFixture(), files.antinfo, files.antex);
    bool ok = false;
    files.expected = referenceAntennas(antennaFixture(), &ok);
    files.ok = files.ok && ok;
    return files;
}

}  // namespace kel::test
