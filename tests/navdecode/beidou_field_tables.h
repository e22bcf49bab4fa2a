// Test-side field tables of BeiDou D1 and D2 subframes (BDS SIS ICD B1I
// 5.2 and 5.3, information bits with parity removed): writing a subframe
// from a list of field tables, and the name of the first field that no
// longer fits a cut frame. Shared by the D1 and D2 codec tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace beidoutest {

// A field: name, width, two's complement, array elements.
struct Spec {
    const char* name;
    unsigned width;
    bool isSigned = false;
    unsigned count = 1;
};

// A table of fields and the type word its error names carry.
struct Part {
    const std::vector<Spec>* fields;
    const char* word;
};

// A subframe under construction: 72 bytes, bit 0 the MSB of byte 0.
struct Frame {
    std::uint8_t bytes[72] = {};
    unsigned bit = 0;
    std::vector<std::int64_t> values;  // written values in field order (array elements one by one)

    void put(unsigned length, std::int64_t value) {
        for (unsigned i = 0; i < length; ++i, ++bit)
            if (((static_cast<std::uint64_t>(value) >> (length - 1 - i)) & 1u) != 0)
                bytes[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
};

// Writes the fields of the parts in order. The first field of each name in
// `fixed` takes the value given; of the others every third is -3 or 5 and
// the rest alternately the largest value and the most negative (signed) or
// 1 (unsigned), so both ends of every width are read back.
inline Frame write(const std::vector<Part>& parts, std::vector<std::pair<std::string, std::int64_t>> fixed) {
    Frame f;
    unsigned index = 0;
    for (const Part& p : parts) {
        for (const Spec& s : *p.fields) {
            for (unsigned k = 0; k < s.count; ++k, ++index) {
                std::int64_t v = 0;
                bool isFixed = false;
                for (auto it = fixed.begin(); it != fixed.end(); ++it) {
                    if (it->first == s.name) {
                        v = it->second;
                        isFixed = true;
                        fixed.erase(it);
                        break;
                    }
                }
                if (!isFixed) {
                    if (s.width >= 3 && index % 3 == 2)
                        v = s.isSigned ? -3 : 5;
                    else if (index % 2 == 0)
                        v = s.isSigned ? (std::int64_t{1} << (s.width - 1)) - 1
                                       : static_cast<std::int64_t>((std::uint64_t{1} << s.width) - 1);
                    else
                        v = s.isSigned ? -(std::int64_t{1} << (s.width - 1)) : 1;
                }
                f.put(s.width, v);
                f.values.push_back(v);
            }
        }
    }
    return f;
}

inline unsigned totalBits(const std::vector<Part>& parts) {
    unsigned n = 0;
    for (const Part& p : parts)
        for (const Spec& s : *p.fields) n += s.width * s.count;
    return n;
}

// "<prefix>_ERR_<word>_<field>_EXT_BUFFER_OVERFLOW" of the first field that
// ends beyond 8 x length bits; empty when everything fits.
inline std::string firstFieldBeyond(const std::vector<Part>& parts, unsigned length, const char* prefix) {
    unsigned end = 0;
    for (const Part& p : parts)
        for (const Spec& s : *p.fields) {
            end += s.width * s.count;
            if (end > 8u * length)
                return std::string(prefix) + "_ERR_" + p.word + "_" + s.name + "_EXT_BUFFER_OVERFLOW";
        }
    return "";
}

// FraID: frame bits 15-17 (byte 1 mask 0x01, byte 2 masks 0x80 and 0x40).
inline void setFraId(Frame& f, unsigned fraId) {
    f.bytes[1] = static_cast<std::uint8_t>((f.bytes[1] & 0xFE) | (fraId >> 2));
    f.bytes[2] = static_cast<std::uint8_t>((f.bytes[2] & 0x3F) | ((fraId & 3) << 6));
}

// Word 1 and SOW; with the 1 reserved bit and the 7-bit page number of
// subframes 4 and 5 (D1) and 5 (D2).
inline const std::vector<Spec> kHeader = {{"PRE", 11}, {"REVH", 4}, {"FRAID", 3}, {"SOW", 20}};
inline const std::vector<Spec> kPageHeader = {{"PRE", 11}, {"REVH", 4}, {"FRAID", 3},
                                              {"SOW", 20}, {"REV", 1},  {"PNUM", 7}};

// Almanac of one satellite; `last` is AMEPID (almanac) or AMID (expanded).
inline std::vector<Spec> almanac(const char* last) {
    return {{"SQRTA", 24},       {"A1", 11, true},     {"A0", 11, true}, {"OMEGA0", 24, true},
            {"E", 17},           {"DELTAI", 16, true}, {"TOA", 8},       {"OMEGADOT", 17, true},
            {"OMEGA", 24, true}, {"M0", 24, true},     {last, 2}};
}

// D1 subframes 1-3 and subframe-5 pages 7, 8 and 10 (after the page header);
// D2 subframe-1 header and pages 1-10.
inline const std::vector<Spec> kD1Subframe1 = {
    {"SATH1", 1},        {"AODC", 5},        {"URAI", 4},         {"WN", 13},          {"TOC", 17},
    {"TGD1", 10, true},  {"TGD2", 10, true}, {"ALPHA0", 8, true}, {"ALPHA1", 8, true}, {"ALPHA2", 8, true},
    {"ALPHA3", 8, true}, {"BETA0", 8, true}, {"BETA1", 8, true},  {"BETA2", 8, true},  {"BETA3", 8, true},
    {"A2", 11, true},    {"A0", 24, true},   {"A1", 22, true},    {"AODE", 5}};
inline const std::vector<Spec> kD1Subframe2 = {{"DN", 16, true},  {"CUC", 18, true}, {"M0", 32, true},
                                               {"E", 32},         {"CUS", 18, true}, {"CRC", 18, true},
                                               {"CRS", 18, true}, {"SQRTA", 32},     {"TOE_MSB", 2}};
inline const std::vector<Spec> kD1Subframe3 = {
    {"TOE_LSB", 15},        {"I0", 32, true},    {"CIC", 18, true},
    {"OMEGADOT", 24, true}, {"CIS", 18, true},   {"IDOT", 14, true},
    {"OMEGA0", 32, true},   {"OMEGA", 32, true}, {"REV", 1}};
inline const std::vector<Spec> kD1Page7 = {{"HEAX", 9, false, 19}, {"REV", 7}};
inline const std::vector<Spec> kD1Page8 = {
    {"HEAX", 9, false, 11}, {"WNA", 8}, {"TOA", 8}, {"REV1", 8, false, 7}, {"REV2", 7}};
inline const std::vector<Spec> kD1Page10 = {{"DTLS", 8, true},      {"DTLSF", 8, true},  {"WNLSF", 8},
                                            {"A0UTC", 32, true},    {"A1UTC", 24, true}, {"DN", 8},
                                            {"REV1", 8, false, 11}, {"REV2", 2}};
inline const std::vector<Spec> kD2Sf1Pages[10] = {
    {{"SATH1", 1},
     {"AODC", 5},
     {"URAI", 4},
     {"WN", 13},
     {"TOC", 17},
     {"TGD1", 10, true},
     {"TGD2", 10, true},
     {"REV", 12}},
    {{"ALPHA0", 8, true},
     {"ALPHA1", 8, true},
     {"ALPHA2", 8, true},
     {"ALPHA3", 8, true},
     {"BETA0", 8, true},
     {"BETA1", 8, true},
     {"BETA2", 8, true},
     {"BETA3", 8, true},
     {"REV", 8}},
    {{"REV1", 38}, {"A0", 24, true}, {"A1_MSB", 4, true}, {"REV2", 6}},
    {{"A1_LSB", 18}, {"A2", 11, true}, {"AODE", 5}, {"DN", 16, true}, {"CUC_MSB", 14, true}, {"REV", 8}},
    {{"CUC_LSB", 4}, {"M0", 32, true}, {"CUS", 18, true}, {"E_MSB", 10}, {"REV", 8}},
    {{"E_LSB", 22}, {"SQRTA", 32}, {"CIC_MSB", 10, true}, {"REV", 8}},
    {{"CIC_LSB", 8}, {"CIS", 18, true}, {"TOE", 17}, {"I0_MSB", 21, true}, {"REV", 8}},
    {{"I0_LSB", 11}, {"CRC", 18, true}, {"CRS", 18, true}, {"OMEGADOT_MSB", 19, true}, {"REV", 6}},
    {{"OMEGADOT_LSB", 5}, {"OMEGA0", 32, true}, {"OMEGA_MSB", 27, true}, {"REV", 8}},
    {{"OMEGA_LSB", 5}, {"IDOT", 14, true}, {"REV1", 8, false, 6}, {"REV2", 5}},
};
inline const std::vector<Spec> kD2Sf1Header = {
    {"PRE", 11}, {"REVH", 4}, {"FRAID", 3}, {"SOW", 20}, {"PNUM1", 4}};
inline const std::vector<Spec> kD1Page24 = {
    {"HEAX", 9, false, 13}, {"AMID", 2}, {"REV1", 8, false, 7}, {"REV2", 3}};

}  // namespace beidoutest
