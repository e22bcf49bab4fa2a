// Test-side writers of the RTCM 3 network RTK messages (1014-1017,
// 1030-1032, 1037-1039), the ephemeris messages (1019, 1020, 1042, 1044-1046)
// and the proprietary 4089 sub-types 1 and 2, typed from the message tables
// (RTCM 10403 section 3.5 and its data fields; 4089 the system's own
// layout) apart from the codec's tables: each layout row gives the field's
// name, its first frame bit as the tables list it (kNoBit where the
// position depends on a count), its width and signedness. Field codes count
// down from the first body code of the message's code table; the entries of
// the correction and residual messages carry their entry codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_frames.h"
#include "tests/corrections/rtcm3_reference.h"

namespace rtcm3test {

// The largest unsigned value, which no real bit position can equal, so a test can tell a row
// without a fixed position from one that has a position to check.
inline constexpr unsigned kNoBit = ~0u;

// Rows of a layout stand in wire order and leave no gaps: where bits are given, a row's bit plus
// its width is the next row's bit, as in 36 + 12 = 48 for KEL_ID and TOW. Message bodies start at
// bit 36 because the 24-bit frame header and the 12-bit message number come first.
struct Slot {
    const char* name;
    // The writers below do not read this value; a field lands where the widths of the rows before
    // it put it. Reordering rows therefore moves fields on the wire even if the bit numbers stay
    // right.
    unsigned bit;  // first frame bit in the message table, kNoBit when it follows a count
    unsigned width;
    bool isSigned;
};
using Layout = std::vector<Slot>;

// The raw integer of a field at its extreme: all ones unsigned, the most
// negative or (high = false) the most positive two's complement value, 0
// for an unsigned field when high is false.
inline std::int64_t extreme(const Slot& s, bool high) {
    // Width 64 is handled apart because shifting a 64-bit integer by 64 is undefined; -1 has all
    // 64 bits set. For width 12 the result is 4095.
    const std::int64_t ones = s.width >= 64 ? -1 : (std::int64_t{1} << s.width) - 1;
    if (!s.isSigned) return high ? ones : 0;
    // For a signed width of 10 this is -512, and the positive end returned below is 512 - 1 = 511.
    const std::int64_t least = -(std::int64_t{1} << (s.width - 1));
    return high ? least : -least - 1;
}

// A name missing from the map reads as 0, so callers need to set just the fields they care about.
// A misspelt key is not reported: its field goes out as 0.
inline std::int64_t valueOf(const Fields& values, const std::string& name) {
    const auto it = values.find(name);
    return it != values.end() ? it->second : 0;
}

// Fields of a layout after the message number, codes firstCode, firstCode - 1, ...
inline void writeLayout(FrameWriter& w, const Layout& layout, const Fields& values, std::int32_t firstCode,
                        const std::string& prefix = "") {
    // The code drops by one per row, so adding or removing a row shifts the codes of all rows
    // after it, and the CRC code of that message has to move along with them.
    std::int32_t code = firstCode;
    for (const Slot& s : layout) {
        // The prefixed name is both the lookup key and the name given to the writer, so values for
        // repeated entries must be stored under the same prefix, such as CORRECTIONS[0].IODE.
        const std::string name = prefix + s.name;
        w.field(name, s.width, valueOf(values, name), code--);
    }
}

// A message of one fixed layout: preamble code P, the body codes from P - 4.
inline Frame writeFixed(std::int32_t preambleCode, unsigned number, const Layout& layout,
                        const Fields& values, std::int32_t crcCode) {
    // Codes run P for the writer, P - 3 for the message number, then P - 4 downwards for the body.
    // With n rows the CRC code passed in is P - 4 - n: message 1014 has P = -175 and 8 rows, so
    // the body takes -179 to -186 and the CRC -187.
    FrameWriter w(preambleCode);
    w.field("MESSAGE_NUMBER", 12, number, preambleCode - 3);
    writeLayout(w, layout, values, preambleCode - 4);
    return w.finish(crcCode);
}

// Values of every field of a layout at its extreme.
inline Fields extremes(const Layout& layout, bool high, const std::string& prefix = "") {
    // Keys are built as prefix plus name, exactly as writeLayout looks them up. Count and sub-type
    // fields get extremes too, so callers that need a consistent frame must overwrite those
    // afterwards.
    Fields out;
    for (const Slot& s : layout) out[prefix + s.name] = extreme(s, high);
    return out;
}

// --- 4089 --------------------------------------------------------------------

inline const Layout kVireo1Layout = {
    {"KEL_ID", 36, 12, false}, {"TOW", 48, 32, false},    {"WNC", 80, 16, false},
    {"STATUS", 96, 16, false}, {"X", 112, 40, true},      {"Y", 152, 40, true},
    {"Z", 192, 40, true},      {"DATUM", 232, 8, false},  {"VX", 240, 32, true},
    {"VY", 272, 32, true},     {"VZ", 304, 32, true},     {"DTOW", 336, 16, false},
    {"DELTAX", 352, 32, true}, {"DELTAY", 384, 32, true}, {"DELTAZ", 416, 32, true},
};
// The SIGMA rows are unsigned and the RHO rows signed at the same 24-bit width, so the high
// extreme is 16777215 for the former and -8388608 for the latter. The last row ends at bit 544, a
// whole number of bytes.
inline const Layout kVireo2Layout = {
    {"KEL_ID", 36, 12, false},
    {"TOW", 48, 32, false},
    {"WNC", 80, 16, false},
    {"STATUS", 96, 16, false},
    {"SIGMA_XX", 112, 24, false},
    {"SIGMA_YY", 136, 24, false},
    {"SIGMA_ZZ", 160, 24, false},
    {"RHO_XY", 184, 24, true},
    {"RHO_XZ", 208, 24, true},
    {"RHO_YZ", 232, 24, true},
    {"SIGMA_VXVX", 256, 24, false},
    {"SIGMA_VYVY", 280, 24, false},
    {"SIGMA_VZVZ", 304, 24, false},
    {"RHO_VXVY", 328, 24, true},
    {"RHO_VXVZ", 352, 24, true},
    {"RHO_VYVZ", 376, 24, true},
    {"SIGMA_DELTAXDELTAX", 400, 24, false},
    {"SIGMA_DELTAYDELTAY", 424, 24, false},
    {"SIGMA_DELTAZDELTAZ", 448, 24, false},
    {"RHO_DELTAXDELTAY", 472, 24, true},
    {"RHO_DELTAXDELTAZ", 496, 24, true},
    {"RHO_DELTAYDELTAZ", 520, 24, true},
};

// Sub-type 1: codes from -649, sub-type 2 from -672; values["KEL_ID"]
// defaults to the sub-type.
inline Frame writeVireo(unsigned subType, Fields values) {
    // The map is taken by value, so filling in the default leaves the caller's map alone. A value
    // already present is kept, which lets a test write a KEL_ID that disagrees with the layout
    // chosen below.
    if (values.count("KEL_ID") == 0) values["KEL_ID"] = subType;
    // Both sub-types go out under message number 4089 and differ on the wire by KEL_ID and what
    // follows it. Any subType other than 1 takes the second layout.
    return subType == 1 ? writeFixed(-649, 4089, kVireo1Layout, values, -668)
                        : writeFixed(-672, 4089, kVireo2Layout, values, -698);
}

// --- network RTK ---------------------------------------------------------------

inline const Layout k1014Layout = {
    {"NETWORK_ID", 36, 8, false},      {"SUBNETWORK_ID", 44, 4, false}, {"NR_OF_STATIONS", 48, 5, false},
    {"MASTER_ID", 53, 12, false},      {"AUXILIARY_ID", 65, 12, false}, {"DELTA_LATITUDE", 77, 20, true},
    {"DELTA_LONGITUDE", 97, 21, true}, {"DELTA_HEIGHT", 118, 23, true},
};

// The 38-bit coordinates reach from -137438953472 to 137438953471, beyond 32 bits, which is why
// raw values are carried as 64-bit integers.
inline const Layout k1032Layout = {
    {"REFERENCE_STATION_ID", 36, 12, false},
    {"PHYSICAL_REFERENCE_STATION_ID", 48, 12, false},
    {"ITRF_REALIZATION_YEAR", 60, 6, false},
    {"ECEF_X", 66, 38, true},
    {"ECEF_Y", 104, 38, true},
    {"ECEF_Z", 142, 38, true},
};

// Header of the correction messages: the GPS bit positions; GLONASS
// (20-bit epoch time) from glonassLayout().
inline Layout correctionHeader(bool glonass) {
    // The GPS epoch time is 3 bits wider than the GLONASS one, so all rows after it sit 3 bits
    // later: NR_OF_SATS is at 96 here and at 93 below. The first entry then starts at bit 100 or
    // 97. The 4-bit count limits a message to 15 entries.
    if (!glonass)
        return {{"NETWORK_ID", 36, 8, false},  {"SUBNETWORK_ID", 44, 4, false},
                {"EPOCH_TIME", 48, 23, false}, {"MULTIPLE_MESSAGE_INDICATOR", 71, 1, false},
                {"MASTER_ID", 72, 12, false},  {"AUXILIARY_ID", 84, 12, false},
                {"NR_OF_SATS", 96, 4, false}};
    return {{"NETWORK_ID", 36, 8, false},  {"SUBNETWORK_ID", 44, 4, false},
            {"EPOCH_TIME", 48, 20, false}, {"MULTIPLE_MESSAGE_INDICATOR", 68, 1, false},
            {"MASTER_ID", 69, 12, false},  {"AUXILIARY_ID", 81, 12, false},
            {"NR_OF_SATS", 93, 4, false}};
}

// Entries: ionospheric (28 bits), geometric (36), combined (53); residual (49).
enum class Entry { kIonospheric, kGeometric, kCombined };
// Rows are appended in wire order, since writeLayout emits them as they stand. Positions stay
// kNoBit because they depend on the entry's index: in message 1015, entry i starts at bit 100 + 28
// * i.
inline Layout entryLayout(Entry e) {
    Layout out = {{"SATELLITE_ID", kNoBit, 6, false},
                  {"AMBIGUITY_STATUS_FLAG", kNoBit, 2, false},
                  {"NON_SYNC_COUNT", kNoBit, 3, false}};
    // The combined entry passes both this test and the next, giving 11 common bits + 25 geometric
    // bits + 17 ionospheric bits = 53.
    if (e != Entry::kIonospheric) {
        out.push_back({"GEOMETRIC_CORRECTION_DIFFERENCE", kNoBit, 17, true});
        out.push_back({"IODE", kNoBit, 8, false});
    }
    // This row must come after the geometric block, because in the combined entry the ionospheric
    // difference is the last field.
    if (e != Entry::kGeometric) out.push_back({"IONOSPHERIC_CORRECTION_DIFFERENCE", kNoBit, 17, true});
    return out;
}
// Each entry type has its own run of codes, one per row of entryLayout: -50 to -53, -56 to -60 and
// -63 to -68. A row added to entryLayout would change the length of these runs.
inline std::int32_t entryFirstCode(Entry e) {
    return e == Entry::kIonospheric ? -50 : e == Entry::kGeometric ? -56 : -63;
}

// One code per row from -452, so the six fields end at -457. The widths add up to 49 bits.
inline const Layout kResidualEntry = {{"SATELLITE_ID", kNoBit, 6, false}, {"S_OC", kNoBit, 8, false},
                                      {"S_OD", kNoBit, 9, false},         {"S_OH", kNoBit, 6, false},
                                      {"S_IC", kNoBit, 10, false},        {"S_ID", kNoBit, 10, false}};

// Gives for example "CORRECTIONS[2]." for index 2; indices count from zero, and the trailing dot
// joins directly to the field name.
inline std::string entryPrefix(const char* array, std::size_t i) {
    return std::string(array) + "[" + std::to_string(i) + "].";
}

// 1015-1017 and 1037-1039 (number picks entry type and header); the
// header's NR_OF_SATS is the number of entries written unless values set it.
struct CorrectionMessage {
    unsigned number;
    // Plays the part of the preamble code P in writeFixed: the message number has B - 3 and the
    // header starts at B - 4.
    std::int32_t firstCode;  // B of the code table
    Entry entry;
    bool glonass;
};
inline CorrectionMessage correctionMessage(unsigned number) {
    switch (number) {
        case 1015:
            return {1015, -728, Entry::kIonospheric, false};
        case 1016:
            return {1016, -745, Entry::kGeometric, false};
        case 1017:
            return {1017, -762, Entry::kCombined, false};
        case 1037:
            return {1037, -856, Entry::kIonospheric, true};
        case 1038:
            return {1038, -873, Entry::kGeometric, true};
        // Any number not listed above also ends here and gets the description of 1039, so callers
        // must pass one of the six correction messages.
        default:
            return {1039, -890, Entry::kCombined, true};
    }
}
inline Frame writeCorrections(unsigned number, Fields values, std::size_t entries) {
    const CorrectionMessage m = correctionMessage(number);
    // The count is filled in only when absent, so a test can set a header count that differs from
    // the entries really written. Nothing here limits entries to the 15 that the 4-bit field can
    // express.
    if (values.count("NR_OF_SATS") == 0) values["NR_OF_SATS"] = static_cast<std::int64_t>(entries);
    // writeFixed cannot be used here because the body length depends on the entry count, so the
    // frame is put together in steps: message number, header, entries, CRC.
    FrameWriter w(m.firstCode);
    w.field("MESSAGE_NUMBER", 12, number, m.firstCode - 3);
    writeLayout(w, correctionHeader(m.glonass), values, m.firstCode - 4);
    // Codes restart at the same first code for every entry, so entries are told apart by the index
    // in the name and not by the code. Entries without values are written as zeros.
    for (std::size_t i = 0; i < entries; ++i)
        writeLayout(w, entryLayout(m.entry), values, entryFirstCode(m.entry), entryPrefix("CORRECTIONS", i));
    // The seven header fields use B - 4 to B - 10, and the entries have codes of their own. The
    // CRC is at B - 13, so B - 11 and B - 12 are not used by the writes here.
    return w.finish(m.firstCode - 13);
}

// 1030 (B -828, 20-bit epoch time) and 1031 (B -842, 17 bits).
inline Layout residualHeader(bool glonass) {
    // All later positions follow from this width: with 20 bits the header rows start at 36, 56, 68
    // and 75 and the first entry at bit 80; with 17 bits they start at 36, 53, 65 and 72 and the
    // first entry at bit 77.
    const unsigned e = glonass ? 17 : 20;
    return {{"EPOCH_TIME", 36, e, false},
            {"REFERENCE_STATION_ID", 36 + e, 12, false},
            {"N_REFS", 48 + e, 7, false},
            {"NR_OF_SATELLITES", 55 + e, 5, false}};
}
inline Frame writeResiduals(unsigned number, Fields values, std::size_t entries) {
    // Any number other than 1031 gets the header and codes of 1030, while the number itself is
    // written as passed.
    const bool glonass = number == 1031;
    const std::int32_t b = glonass ? -842 : -828;
    // As in writeCorrections, a count set by the caller wins over the number of entries. The field
    // has 5 bits, so 31 is the largest count it can state.
    if (values.count("NR_OF_SATELLITES") == 0)
        values["NR_OF_SATELLITES"] = static_cast<std::int64_t>(entries);
    FrameWriter w(b);
    w.field("MESSAGE_NUMBER", 12, number, b - 3);
    writeLayout(w, residualHeader(glonass), values, b - 4);
    for (std::size_t i = 0; i < entries; ++i)
        writeLayout(w, kResidualEntry, values, -452, entryPrefix("RESIDUALS", i));
    // The four header fields end at b - 7 and the CRC is at b - 10, leaving the same gap of two
    // codes as in the correction messages.
    return w.finish(b - 10);
}

// The last argument follows from the row count, so a changed layout needs a changed CRC code here.
inline Frame write1014(const Fields& values) { return writeFixed(-175, 1014, k1014Layout, values, -187); }
// Six rows from -442 end at -447, which puts the CRC at -448.
inline Frame write1032(const Fields& values) { return writeFixed(-438, 1032, k1032Layout, values, -448); }

// --- ephemerides -------------------------------------------------------------

inline const Layout k1019Layout = {
    {"SATELLITE_ID", 36, 6, false},   {"WEEK_NUMBER", 42, 10, false},
    {"SV_ACCURACY", 52, 4, false},    {"CODE_ON_L2", 56, 2, false},
    {"IDOT", 58, 14, true},           {"IODE", 72, 8, false},
    {"T_OC", 80, 16, false},          {"A_F2", 96, 8, true},
    {"A_F1", 104, 16, true},          {"A_F0", 120, 22, true},
    {"IODC", 142, 10, false},         {"C_RS", 152, 16, true},
    {"DELTA_N", 168, 16, true},       {"M_0", 184, 32, true},
    {"C_UC", 216, 16, true},          {"E", 232, 32, false},
    {"C_US", 264, 16, true},          {"SQRT_A", 280, 32, false},
    {"T_OE", 312, 16, false},         {"C_IC", 328, 16, true},
    {"OMEGA_0", 344, 32, true},       {"C_IS", 376, 16, true},
    {"I_0", 392, 32, true},           {"C_RC", 424, 16, true},
    {"OMEGA", 440, 32, true},         {"OMEGADOT", 472, 24, true},
    {"T_GD", 496, 8, true},           {"SV_HEALTH", 504, 6, false},
    {"L2P_DATA_FLAG", 510, 1, false}, {"FIT_INTERVAL", 511, 1, false},
};

// Field order and some widths differ from 1019 although many names agree: SATELLITE_ID has 4 bits
// instead of 6 and WEEK_NUMBER comes near the end. Rows cannot be copied between the two without
// checking both.
inline const Layout k1044Layout = {
    {"SATELLITE_ID", 36, 4, false}, {"T_OC", 40, 16, false},         {"A_F2", 56, 8, true},
    {"A_F1", 64, 16, true},         {"A_F0", 80, 22, true},          {"IODE", 102, 8, false},
    {"C_RS", 110, 16, true},        {"DELTA_N", 126, 16, true},      {"M_0", 142, 32, true},
    {"C_UC", 174, 16, true},        {"E", 190, 32, false},           {"C_US", 222, 16, true},
    {"SQRT_A", 238, 32, false},     {"T_OE", 270, 16, false},        {"C_IC", 286, 16, true},
    {"OMEGA_0", 302, 32, true},     {"C_IS", 334, 16, true},         {"I_0", 350, 32, true},
    {"C_RC", 382, 16, true},        {"OMEGA", 398, 32, true},        {"OMEGADOT", 430, 24, true},
    {"I_0_DOT", 454, 14, true},     {"CODE_ON_L2", 468, 2, false},   {"WEEK_NUMBER", 470, 10, false},
    {"URA", 480, 4, false},         {"SV_HEALTH", 484, 6, false},    {"T_GD", 490, 8, true},
    {"IODC", 498, 10, false},       {"FIT_INTERVAL", 508, 1, false},
};

// Many widths differ from the GPS layout, for example 17-bit T_OC and T_OE and 18-bit C_ terms
// against 16 bits there. The body ends at bit 535, so one padding bit fills the last byte.
inline const Layout k1042Layout = {
    {"SATELLITE_ID", 36, 6, false}, {"WEEK_NUMBER", 42, 13, false}, {"SV_URAI", 55, 4, false},
    {"IDOT", 59, 14, true},         {"AODE", 73, 5, false},         {"T_OC", 78, 17, false},
    {"A_2", 95, 11, true},          {"A_1", 106, 22, true},         {"A_0", 128, 24, true},
    {"AODC", 152, 5, false},        {"C_RS", 157, 18, true},        {"DELTA_N", 175, 16, true},
    {"M_0", 191, 32, true},         {"C_UC", 223, 18, true},        {"E", 241, 32, false},
    {"C_US", 273, 18, true},        {"SQRT_A", 291, 32, false},     {"T_OE", 323, 17, false},
    {"C_IC", 340, 18, true},        {"OMEGA_0", 358, 32, true},     {"C_IS", 390, 18, true},
    {"I_0", 408, 32, true},         {"C_RC", 440, 18, true},        {"OMEGA", 458, 32, true},
    {"OMEGADOT", 490, 24, true},    {"T_GD1", 514, 10, true},       {"T_GD2", 524, 10, true},
    {"SV_HEALTH", 534, 1, false},
};

// Bits 36-499 of 1045 and 1046.
inline Layout galileoLayout() {
    // The last row ends at 476 + 24 = 500, which is where both messages continue with rows of
    // their own. A width changed here would shift those rows as well.
    return {
        {"SATELLITE_ID", 36, 6, false}, {"WEEK_NUMBER", 42, 12, false}, {"IODNAV", 54, 10, false},
        {"SV_SISA", 64, 8, false},      {"IDOT", 72, 14, true},         {"T_OC", 86, 14, false},
        {"A_F2", 100, 6, true},         {"A_F1", 106, 21, true},        {"A_F0", 127, 31, true},
        {"C_RS", 158, 16, true},        {"DELTA_N", 174, 16, true},     {"M_0", 190, 32, true},
        {"C_UC", 222, 16, true},        {"E", 238, 32, false},          {"C_US", 270, 16, true},
        {"SQRT_A", 286, 32, false},     {"T_OE", 318, 14, false},       {"C_IC", 332, 16, true},
        {"OMEGA_0", 348, 32, true},     {"C_IS", 380, 16, true},        {"I_0", 396, 32, true},
        {"C_RC", 428, 16, true},        {"OMEGA", 444, 32, true},       {"OMEGADOT", 476, 24, true},
    };
}
inline Layout k1045Layout() {
    Layout l = galileoLayout();
    // The rows must go at the end, as the order of the vector decides both bit positions and
    // codes. The body ends at bit 520, which fills 65 bytes exactly.
    l.insert(l.end(), {{"BGD_E1_E5A", 500, 10, true},
                       {"E5A_HS", 510, 2, false},
                       {"E5A_DVS", 512, 1, false},
                       {"RESERVED1", 513, 7, false}});
    return l;
}
inline Layout k1046Layout() {
    Layout l = galileoLayout();
    // BGD_E1_E5A has the same place as in 1045, but from bit 510 on the two messages part. The
    // total of 528 bits needs no padding.
    l.insert(l.end(), {{"BGD_E1_E5A", 500, 10, true},
                       {"BGD_E1_E5B", 510, 10, true},
                       {"E5B_HS", 520, 2, false},
                       {"E5B_DVS", 522, 1, false},
                       {"E1_B_HS", 523, 2, false},
                       {"E1_B_DVS", 525, 1, false},
                       {"RESERVED1", 526, 2, false}});
    return l;
}

// 1020: sign bits (1 bit, "bit" coding) and magnitudes, unsigned.
inline const Layout k1020Layout = {
    {"SATELLITE_ID", 36, 6, false}, {"CHANNEL_NUMBER", 42, 5, false},
    {"CN", 47, 1, false},           {"CN_AVAILABLE", 48, 1, false},
    {"P1", 49, 2, false},           {"TK", 51, 12, false},
    {"B_MSB", 63, 1, false},        {"P2", 64, 1, false},
    {"TB", 65, 7, false},           {"DX_SB", 72, 1, false},
    {"DX_MAG", 73, 23, false},      {"X_SB", 96, 1, false},
    {"X_MAG", 97, 26, false},       {"DDX_SB", 123, 1, false},
    {"DDX_MAG", 124, 4, false},     {"DY_SB", 128, 1, false},
    {"DY_MAG", 129, 23, false},     {"Y_SB", 152, 1, false},
    {"Y_MAG", 153, 26, false},      {"DDY_SB", 179, 1, false},
    {"DDY_MAG", 180, 4, false},     {"DZ_SB", 184, 1, false},
    {"DZ_MAG", 185, 23, false},     {"Z_SB", 208, 1, false},
    {"Z_MAG", 209, 26, false},      {"DDZ_SB", 235, 1, false},
    {"DDZ_MAG", 236, 4, false},     {"P3", 240, 1, false},
    {"GAMMA_SB", 241, 1, false},    {"GAMMA_MAG", 242, 10, false},
    {"P", 252, 2, false},           {"L", 254, 1, false},
    {"TAU_SB", 255, 1, false},      {"TAU_MAG", 256, 21, false},
    {"DTAU_SB", 277, 1, false},     {"DTAU_MAG", 278, 4, false},
    {"E", 282, 5, false},           {"P4", 287, 1, false},
    {"F_T", 288, 4, false},         {"N_T", 292, 11, false},
    {"M", 303, 2, false},           {"ADDITIONAL_DATA_AVAILABLE", 305, 1, false},
    {"N_A", 306, 11, false},        {"TAU_C_SB", 317, 1, false},
    {"TAU_C_MAG", 318, 31, false},  {"N_4", 349, 5, false},
    {"TAU_GPS_SB", 354, 1, false},  {"TAU_GPS_MAG", 355, 21, false},
    {"L_N", 376, 1, false},         {"RESERVED1", 377, 7, false},
};

// The ephemeris messages: number, layout, first code, CRC code.
struct EphemerisMessage {
    unsigned number;
    // Held by value, so each description owns its rows and stays valid after the vector it came
    // from is gone.
    Layout layout;
    std::int32_t firstCode;
    std::int32_t crcCode;
    // The end of the last field rounded up to whole bytes, plus 3 CRC bytes. For 1042 that is 535
    // bits, hence 67 bytes, and 67 + 3 = 70. The writer does not use it; it is an independent
    // figure to compare a frame against.
    std::size_t bytes;  // whole frame
};
// In each row the CRC code equals the first code - 4 - the number of layout rows: 1019 has 30
// rows, so -191 - 4 - 30 = -225. Keep this relation when a layout changes.
inline std::vector<EphemerisMessage> ephemerisMessages() {
    return {{1019, k1019Layout, -191, -225, 67},   {1020, k1020Layout, -229, -283, 51},
            {1042, k1042Layout, -485, -517, 70},   {1044, k1044Layout, -521, -554, 67},
            {1045, k1045Layout(), -558, -590, 68}, {1046, k1046Layout(), -594, -629, 69}};
}
inline Frame writeEphemeris(const EphemerisMessage& m, const Fields& values) {
    return writeFixed(m.firstCode, m.number, m.layout, values, m.crcCode);
}

// --- samples -------------------------------------------------------------------

struct NetworkSample {
    // Identifies the sample by message, entry count where there is one, and extreme, as in "1015
    // x3 high" or "4089/1 low".
    std::string name;
    Frame frame;
};

// Correction messages with n entries at the extremes of every field.
inline Frame correctionsAt(unsigned number, std::size_t n, bool high) {
    const CorrectionMessage m = correctionMessage(number);
    Fields v = extremes(correctionHeader(m.glonass), high);
    for (std::size_t i = 0; i < n; ++i) {
        // The index in the prefix keeps the keys of different entries apart, so the merge below
        // does not drop any of them.
        const Fields e = extremes(entryLayout(m.entry), high, entryPrefix("CORRECTIONS", i));
        v.insert(e.begin(), e.end());
    }
    // This must follow the extremes call, which sets the count to 15 or 0 whatever n is.
    // writeCorrections keeps a count that is present, so without this line a frame with 3 entries
    // would announce 15 or none.
    v["NR_OF_SATS"] = static_cast<std::int64_t>(n);
    return writeCorrections(number, v, n);
}

inline Frame residualsAt(unsigned number, std::size_t n, bool high) {
    // The flag has to match the choice made in writeResiduals. A header of the other system would
    // give EPOCH_TIME an extreme of the wrong width, 20 bits against 17.
    Fields v = extremes(residualHeader(number == 1031), high);
    for (std::size_t i = 0; i < n; ++i) {
        const Fields e = extremes(kResidualEntry, high, entryPrefix("RESIDUALS", i));
        v.insert(e.begin(), e.end());
    }
    // Replaces the extreme of 31 or 0 by the real number of entries, for the same reason as in
    // correctionsAt.
    v["NR_OF_SATELLITES"] = static_cast<std::int64_t>(n);
    return writeResiduals(number, v, n);
}

// Every new type at both extremes (the 4089 sub-type kept), and the
// repeated blocks empty, partly and completely filled.
inline std::vector<NetworkSample> networkSamples() {
    // Each pass of the outer loop adds 34 frames: 2 of 4089, one each of 1014 and 1032, 18
    // correction, 6 residual and 6 ephemeris messages. Both passes together give 68.
    std::vector<NetworkSample> out;
    for (bool high : {true, false}) {
        const std::string h = high ? " high" : " low";
        for (unsigned sub : {1u, 2u}) {
            Fields v = extremes(sub == 1 ? kVireo1Layout : kVireo2Layout, high);
            // The extreme of this field would be 4095 or 0, neither of which names a sub-type, so
            // it is put back before writing.
            v["KEL_ID"] = sub;
            out.push_back({"4089/" + std::to_string(sub) + h, writeVireo(sub, v)});
        }
        out.push_back({"1014" + h, write1014(extremes(k1014Layout, high))});
        out.push_back({"1032" + h, write1032(extremes(k1032Layout, high))});
        // 15 is the most that the 4-bit satellite count can hold, so the last size fills the
        // message completely.
        for (unsigned number : {1015u, 1016u, 1017u, 1037u, 1038u, 1039u})
            for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{15}})
                out.push_back(
                    {std::to_string(number) + " x" + std::to_string(n) + h, correctionsAt(number, n, high)});
        // 31 is the limit of the 5-bit count. The longest frame here is 1030 with 31 entries: 80 +
        // 31 * 49 = 1599 bits, or 200 bytes before the CRC.
        for (unsigned number : {1030u, 1031u})
            for (std::size_t n : {std::size_t{0}, std::size_t{2}, std::size_t{31}})
                out.push_back(
                    {std::to_string(number) + " x" + std::to_string(n) + h, residualsAt(number, n, high)});
        // The extremes are taken from the same layout that writes the frame, so every key set here
        // is found again by writeLayout.
        for (const EphemerisMessage& m : ephemerisMessages())
            out.push_back({std::to_string(m.number) + h, writeEphemeris(m, extremes(m.layout, high))});
    }
    return out;
}

}  // namespace rtcm3test
