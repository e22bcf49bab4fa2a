// The table of tests/models/orbit_reference.py, written once per build into
// the build tree (KEL_ORBIT_REFERENCE_TABLE): navigation records as the store
// holds them, and per record the reference positions, clocks and group
// delays. Records are filled field by field from their names in the table.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/models/orbit_models.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/qbn/sbas_nav_payloads.h"

namespace kel::test {

// One record of the table.
struct ReferenceRecord {
    // The part before '#' names the file a record came from, which successiveEphemerides() uses
    // for grouping. Ids starting with "typed:" are left out there.
    std::string id;
    std::string type;  // GPSEph, GALEph, GEOEph, GLOEph, BDSEph, QZSEph, GPSAlm, GALAlm, BDSAlm, GEOAlm
    // Read as a plain integer after the type. With source it forms the index into orbitModelTable,
    // so both must agree with the order of that table.
    int constellation = 0;
    int source = 0;                        // 0 almanac, 1 ephemeris
    // Sized to the whole structure of the record's type and zeroed first, so a field the table
    // line doesn't name reads as 0 here while it has no entry in values.
    std::vector<std::uint8_t> bytes;       // the record (packed, so any address will do)
    // Integers are kept as doubles too, so callers can do arithmetic on any field without knowing
    // its stored width. Looking up a field the line didn't name with at() throws
    // std::out_of_range.
    std::map<std::string, double> values;  // the fields as written in the table
    // Points into bytes, so it holds only as long as this record lives and its bytes aren't
    // resized.
    const void* data() const { return bytes.data(); }
    // A copy of the record as its type.
    template <class Record>
    Record as() const {
        // Record must be the structure that belongs to type: sizeof r bytes are read whatever
        // bytes holds. Copying rather than casting the pointer avoids an access through an address
        // that may not be aligned for Record.
        Record r;
        std::memcpy(&r, bytes.data(), sizeof r);
        return r;
    }
};

// A position (P 80-s or Keplerian model, Q GLONASS 1-s steps), or F: none.
struct ReferencePosition {
    // Not checked against the records while loading, so a lookup with find() may give nullptr for
    // it.
    std::string id;
    double time;
    // True for P and Q lines, false for F lines.
    bool available;
    // All zero when available is false, since an F line's coordinates aren't read.
    double xyz[3];
};

// A C line: id, then time, bias and drift, all three written as hexadecimal floating-point
// numbers.
struct ReferenceClock {
    std::string id;
    double time;
    double bias;   // m
    double drift;  // m/s
};

// A D line: id, the signal as a decimal integer, then the delay as a hexadecimal floating-point
// number.
struct ReferenceGroupDelay {
    std::string id;
    int signal;
    double delay;  // m
};

// A W line: id, a time as a hexadecimal floating-point number and the week expected for it as a
// decimal integer.
struct ReferenceWeek {
    std::string id;
    double time;
    int week;
};

// Filled by load() and handed out as const by orbitReference(). Within each vector the entries
// keep the order of the table's lines.
struct ReferenceTable {
    std::vector<ReferenceRecord> records;
    // Holds indexes rather than pointers because records moves its elements as it grows. If an id
    // comes twice, both records stay in the vector and the index leads to the later one.
    std::map<std::string, std::size_t> byId;
    std::vector<ReferencePosition> positions;     // P and F lines
    std::vector<ReferencePosition> oneSecondGlo;  // Q lines
    std::vector<ReferenceClock> clocks;
    std::vector<ReferenceGroupDelay> groupDelays;
    std::vector<ReferenceWeek> weeks;
    // When set, the vectors may still hold what was read before the failing line, so filled
    // vectors alone don't prove a whole table.
    std::string error;  // empty when the table was read whole

    // Gives nullptr for an unknown id. The pointer leads into records and stays good as long as
    // that vector isn't changed.
    const ReferenceRecord* find(const std::string& id) const {
        const auto it = byId.find(id);
        return it == byId.end() ? nullptr : &records[it->second];
    }
};

namespace orbit_reference_detail {

// "0x1.8p+3" / "-0x1.8p+3" as Python's float.hex() writes them.
inline bool parseHexDouble(std::string_view text, double* value) {
    // The sign comes off first because it stands before the "0x", and std::from_chars accepts no
    // such prefix in its hex format. For "-0x1.8p+3" it is left with "1.8p+3", which is 1.5 * 8 =
    // 12, and the result becomes -12.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    // Also turns away empty text, plain decimals and Python's "inf" and "nan", none of which begin
    // with "0x".
    if (text.substr(0, 2) != "0x") return false;
    text.remove_prefix(2);
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value, std::chars_format::hex);
    // The whole text must be used up, so trailing characters make it fail. On false the value may
    // already have been changed and mustn't be used.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    // Negating, rather than subtracting from zero, keeps the sign of a negative zero.
    if (negative) *value = -*value;
    return true;
}

// Reads a decimal integer with an optional minus sign. Empty text, a number too large for long
// long and leftovers such as the ".5" of "12.5" give false.
inline bool parseInteger(std::string_view text, long long* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Where a named field of a record lies and how it is stored.
struct FieldLayout {
    // Spelled exactly as the structure's member, because setField() compares it with the name in
    // the table.
    const char* name;
    std::size_t offset;
    std::size_t size;
    // Decides how the table text is read: hexadecimal floating-point when true, decimal integer
    // when false.
    bool floating;
};

// Takes name, offset, size and kind from the member itself, so a changed structure layout is
// followed without editing the lists. A renamed or removed member stops the build here.
#define KEL_FIELD(Record, member)                                                       \
    FieldLayout {                                                                       \
#member, offsetof(Record, member), sizeof(Record::member),                      \
            std::is_floating_point_v < std::remove_cvref_t < decltype(Record::member)>> \
    }

// Gives the fields that a table line may set for a record type. For an unknown type the list is
// empty and *size is left as it was, so callers test the list before they use the size.
inline const std::vector<FieldLayout>& fieldsOf(const std::string& type, std::size_t* size) {
    // Each entry pairs the size of the structure with its fields. A new field in the table needs
    // an entry here too, or setField() refuses the name and loading stops at that line.
    static const std::map<std::string, std::pair<std::size_t, std::vector<FieldLayout>>> kTypes = {
        {"GPSEph",
         {sizeof(SatNavGPSEph), {KEL_FIELD(SatNavGPSEph, IODE),      KEL_FIELD(SatNavGPSEph, SVID),
                                 KEL_FIELD(SatNavGPSEph, kind),      KEL_FIELD(SatNavGPSEph, SQRT_A),
                                 KEL_FIELD(SatNavGPSEph, A_DOT),     KEL_FIELD(SatNavGPSEph, DEL_N),
                                 KEL_FIELD(SatNavGPSEph, DEL_N_DOT), KEL_FIELD(SatNavGPSEph, M_0),
                                 KEL_FIELD(SatNavGPSEph, e),         KEL_FIELD(SatNavGPSEph, omega),
                                 KEL_FIELD(SatNavGPSEph, OMEGA_0),   KEL_FIELD(SatNavGPSEph, OMEGADOT),
                                 KEL_FIELD(SatNavGPSEph, i_0),       KEL_FIELD(SatNavGPSEph, IDOT),
                                 KEL_FIELD(SatNavGPSEph, C_is),      KEL_FIELD(SatNavGPSEph, C_ic),
                                 KEL_FIELD(SatNavGPSEph, C_rs),      KEL_FIELD(SatNavGPSEph, C_rc),
                                 KEL_FIELD(SatNavGPSEph, C_us),      KEL_FIELD(SatNavGPSEph, C_uc),
                                 KEL_FIELD(SatNavGPSEph, t_oe),      KEL_FIELD(SatNavGPSEph, t_oc),
                                 KEL_FIELD(SatNavGPSEph, a_f2),      KEL_FIELD(SatNavGPSEph, a_f1),
                                 KEL_FIELD(SatNavGPSEph, a_f0),      KEL_FIELD(SatNavGPSEph, T_gd),
                                 KEL_FIELD(SatNavGPSEph, ISC_L1CA),  KEL_FIELD(SatNavGPSEph, ISC_L2C),
                                 KEL_FIELD(SatNavGPSEph, ISC_L5I5),  KEL_FIELD(SatNavGPSEph, ISC_L5Q5),
                                 KEL_FIELD(SatNavGPSEph, WNt_oe),    KEL_FIELD(SatNavGPSEph, WNt_oc)}}},
        {"QZSEph",
         {sizeof(SatNavGPSLnavEph),
          {KEL_FIELD(SatNavGPSLnavEph, PRN),     KEL_FIELD(SatNavGPSLnavEph, SQRT_A),
           KEL_FIELD(SatNavGPSLnavEph, DEL_N),   KEL_FIELD(SatNavGPSLnavEph, M_0),
           KEL_FIELD(SatNavGPSLnavEph, e),       KEL_FIELD(SatNavGPSLnavEph, omega),
           KEL_FIELD(SatNavGPSLnavEph, OMEGA_0), KEL_FIELD(SatNavGPSLnavEph, OMEGADOT),
           KEL_FIELD(SatNavGPSLnavEph, i_0),     KEL_FIELD(SatNavGPSLnavEph, IDOT),
           KEL_FIELD(SatNavGPSLnavEph, C_is),    KEL_FIELD(SatNavGPSLnavEph, C_ic),
           KEL_FIELD(SatNavGPSLnavEph, C_rs),    KEL_FIELD(SatNavGPSLnavEph, C_rc),
           KEL_FIELD(SatNavGPSLnavEph, C_us),    KEL_FIELD(SatNavGPSLnavEph, C_uc),
           KEL_FIELD(SatNavGPSLnavEph, t_oe),    KEL_FIELD(SatNavGPSLnavEph, t_oc),
           KEL_FIELD(SatNavGPSLnavEph, a_f2),    KEL_FIELD(SatNavGPSLnavEph, a_f1),
           KEL_FIELD(SatNavGPSLnavEph, a_f0),    KEL_FIELD(SatNavGPSLnavEph, T_gd),
           KEL_FIELD(SatNavGPSLnavEph, WNt_oe),  KEL_FIELD(SatNavGPSLnavEph, WNt_oc)}}},
        {"GALEph",
         {sizeof(SatNavGALEph), {KEL_FIELD(SatNavGALEph, SVID),      KEL_FIELD(SatNavGALEph, Source),
                                 KEL_FIELD(SatNavGALEph, IODnav),    KEL_FIELD(SatNavGALEph, SQRT_A),
                                 KEL_FIELD(SatNavGALEph, M_0),       KEL_FIELD(SatNavGALEph, e),
                                 KEL_FIELD(SatNavGALEph, i_0),       KEL_FIELD(SatNavGALEph, omega),
                                 KEL_FIELD(SatNavGALEph, OMEGA_0),   KEL_FIELD(SatNavGALEph, OMEGADOT),
                                 KEL_FIELD(SatNavGALEph, IDOT),      KEL_FIELD(SatNavGALEph, DEL_N),
                                 KEL_FIELD(SatNavGALEph, C_uc),      KEL_FIELD(SatNavGALEph, C_us),
                                 KEL_FIELD(SatNavGALEph, C_rc),      KEL_FIELD(SatNavGALEph, C_rs),
                                 KEL_FIELD(SatNavGALEph, C_ic),      KEL_FIELD(SatNavGALEph, C_is),
                                 KEL_FIELD(SatNavGALEph, t_oe),      KEL_FIELD(SatNavGALEph, t_oc),
                                 KEL_FIELD(SatNavGALEph, a_f2),      KEL_FIELD(SatNavGALEph, a_f1),
                                 KEL_FIELD(SatNavGALEph, a_f0),      KEL_FIELD(SatNavGALEph, WNt_oe),
                                 KEL_FIELD(SatNavGALEph, WNt_oc),    KEL_FIELD(SatNavGALEph, BGD_L1E5a),
                                 KEL_FIELD(SatNavGALEph, BGD_L1E5b), KEL_FIELD(SatNavGALEph, BGD_L1AE6A)}}},
        {"BDSEph", {sizeof(SatNavBDSEph), {KEL_FIELD(SatNavBDSEph, PRN),      KEL_FIELD(SatNavBDSEph, SQRT_A),
                                           KEL_FIELD(SatNavBDSEph, e),        KEL_FIELD(SatNavBDSEph, i_0),
                                           KEL_FIELD(SatNavBDSEph, OMEGA_0),  KEL_FIELD(SatNavBDSEph, omega),
                                           KEL_FIELD(SatNavBDSEph, M_0),      KEL_FIELD(SatNavBDSEph, DEL_N),
                                           KEL_FIELD(SatNavBDSEph, OMEGADOT), KEL_FIELD(SatNavBDSEph, IDOT),
                                           KEL_FIELD(SatNavBDSEph, C_uc),     KEL_FIELD(SatNavBDSEph, C_us),
                                           KEL_FIELD(SatNavBDSEph, C_rc),     KEL_FIELD(SatNavBDSEph, C_rs),
                                           KEL_FIELD(SatNavBDSEph, C_ic),     KEL_FIELD(SatNavBDSEph, C_is),
                                           KEL_FIELD(SatNavBDSEph, t_oe),     KEL_FIELD(SatNavBDSEph, t_oc),
                                           KEL_FIELD(SatNavBDSEph, a_f0),     KEL_FIELD(SatNavBDSEph, a_f1),
                                           KEL_FIELD(SatNavBDSEph, a_f2),     KEL_FIELD(SatNavBDSEph, T_GD1),
                                           KEL_FIELD(SatNavBDSEph, T_GD2),    KEL_FIELD(SatNavBDSEph, WNt_oe),
                                           KEL_FIELD(SatNavBDSEph, WNt_oc)}}},
        {"GLOEph",
         {sizeof(SatNavGLOEph),
          {KEL_FIELD(SatNavGLOEph, SVID), KEL_FIELD(SatNavGLOEph, freqNr), KEL_FIELD(SatNavGLOEph, x),
           KEL_FIELD(SatNavGLOEph, y), KEL_FIELD(SatNavGLOEph, z), KEL_FIELD(SatNavGLOEph, dx),
           KEL_FIELD(SatNavGLOEph, dy), KEL_FIELD(SatNavGLOEph, dz), KEL_FIELD(SatNavGLOEph, ddx),
           KEL_FIELD(SatNavGLOEph, ddy), KEL_FIELD(SatNavGLOEph, ddz), KEL_FIELD(SatNavGLOEph, gamma),
           KEL_FIELD(SatNavGLOEph, tau), KEL_FIELD(SatNavGLOEph, dtau), KEL_FIELD(SatNavGLOEph, t_oe),
           KEL_FIELD(SatNavGLOEph, WNt_oe)}}},
        {"GEOEph",
         {sizeof(SatNavGEOEph),
          {KEL_FIELD(SatNavGEOEph, PRN), KEL_FIELD(SatNavGEOEph, t0), KEL_FIELD(SatNavGEOEph, XG),
           KEL_FIELD(SatNavGEOEph, YG), KEL_FIELD(SatNavGEOEph, ZG), KEL_FIELD(SatNavGEOEph, XGdot),
           KEL_FIELD(SatNavGEOEph, YGdot), KEL_FIELD(SatNavGEOEph, ZGdot), KEL_FIELD(SatNavGEOEph, XGdotdot),
           KEL_FIELD(SatNavGEOEph, YGdotdot), KEL_FIELD(SatNavGEOEph, ZGdotdot),
           KEL_FIELD(SatNavGEOEph, aGf0), KEL_FIELD(SatNavGEOEph, aGf1)}}},
        {"GPSAlm",
         {sizeof(SatNavGPSAlm),
          {KEL_FIELD(SatNavGPSAlm, PRN), KEL_FIELD(SatNavGPSAlm, e), KEL_FIELD(SatNavGPSAlm, t_oa),
           KEL_FIELD(SatNavGPSAlm, delta_i), KEL_FIELD(SatNavGPSAlm, OMEGADOT),
           KEL_FIELD(SatNavGPSAlm, SQRT_A), KEL_FIELD(SatNavGPSAlm, OMEGA_0), KEL_FIELD(SatNavGPSAlm, omega),
           KEL_FIELD(SatNavGPSAlm, M_0), KEL_FIELD(SatNavGPSAlm, a_f1), KEL_FIELD(SatNavGPSAlm, a_f0),
           KEL_FIELD(SatNavGPSAlm, WN_a)}}},
        {"GALAlm",
         {sizeof(SatNavGALAlm),
          {KEL_FIELD(SatNavGALAlm, SVID), KEL_FIELD(SatNavGALAlm, e), KEL_FIELD(SatNavGALAlm, t_oa),
           KEL_FIELD(SatNavGALAlm, delta_i), KEL_FIELD(SatNavGALAlm, OMEGADOT),
           KEL_FIELD(SatNavGALAlm, delta_SQRT_A), KEL_FIELD(SatNavGALAlm, OMEGA_0),
           KEL_FIELD(SatNavGALAlm, omega), KEL_FIELD(SatNavGALAlm, M_0), KEL_FIELD(SatNavGALAlm, a_f1),
           KEL_FIELD(SatNavGALAlm, a_f0), KEL_FIELD(SatNavGALAlm, WNa), KEL_FIELD(SatNavGALAlm, almSVID)}}},
        {"BDSAlm",
         {sizeof(SatNavBDSAlm),
          {KEL_FIELD(SatNavBDSAlm, PRN), KEL_FIELD(SatNavBDSAlm, WN_a), KEL_FIELD(SatNavBDSAlm, t_oa),
           KEL_FIELD(SatNavBDSAlm, SQRT_A), KEL_FIELD(SatNavBDSAlm, e), KEL_FIELD(SatNavBDSAlm, omega),
           KEL_FIELD(SatNavBDSAlm, M_0), KEL_FIELD(SatNavBDSAlm, OMEGA_0), KEL_FIELD(SatNavBDSAlm, OMEGADOT),
           KEL_FIELD(SatNavBDSAlm, delta_i), KEL_FIELD(SatNavBDSAlm, a_f0), KEL_FIELD(SatNavBDSAlm, a_f1)}}},
        {"GEOAlm",
         {sizeof(SatNavGEOAlm),
          {KEL_FIELD(SatNavGEOAlm, PRN), KEL_FIELD(SatNavGEOAlm, t_oa), KEL_FIELD(SatNavGEOAlm, XG),
           KEL_FIELD(SatNavGEOAlm, YG), KEL_FIELD(SatNavGEOAlm, ZG), KEL_FIELD(SatNavGEOAlm, XGdot),
           KEL_FIELD(SatNavGEOAlm, YGdot), KEL_FIELD(SatNavGEOAlm, ZGdot)}}},
    };
    // A static empty list, because the function returns a reference that must outlive the call.
    static const std::vector<FieldLayout> kNone;
    const auto it = kTypes.find(type);
    if (it == kTypes.end()) return kNone;
    *size = it->second.first;
    return it->second.second;
}

#undef KEL_FIELD

// Writes a field; false for an unknown name or value.
inline bool setField(ReferenceRecord* rec, const std::string& name, const std::string& text) {
    // Needed only to call fieldsOf(); the size was already used by parseRecord(), which must have
    // allocated bytes before any field is written.
    std::size_t size = 0;
    for (const FieldLayout& f : fieldsOf(rec->type, &size)) {
        if (name != f.name) continue;
        std::uint8_t* p = rec->bytes.data() + f.offset;
        if (f.floating) {
            double v = 0;
            if (!parseHexDouble(text, &v)) return false;
            rec->values[name] = v;
            // A field of the other floating size is copied as a double below.
            if (f.size == sizeof(float)) {
                const float single = static_cast<float>(v);
                // Going to float and back must give the same number: 0.5 passes, while the double
                // nearest to 0.1 is refused because rounding to float changes it. A record
                // therefore can't silently differ from the values map.
                if (static_cast<double>(single) != v) return false;  // the table writes singles exactly
                std::memcpy(p, &single, sizeof single);
            } else {
                std::memcpy(p, &v, sizeof v);
            }
            return true;
        }
        long long v = 0;
        if (!parseInteger(text, &v)) return false;
        rec->values[name] = static_cast<double>(v);
        // Made unsigned so that the shifts below work on the plain bit pattern; a negative number
        // becomes its two's complement.
        const std::uint64_t bits = static_cast<std::uint64_t>(v);
        // Writes the lowest byte first, as a little-endian machine stores the member, for any
        // integer width. With size 2, 604 (0x025C) becomes 5C 02 and -2 becomes FE FF.
        for (std::size_t i = 0; i < f.size; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        return true;
    }
    return false;
}

// Reads the rest of an R line: id, type, constellation, then any number of name=value fields. On
// false the record may be partly filled, and load() drops it.
inline bool parseRecord(std::istringstream& in, ReferenceRecord* rec) {
    if (!(in >> rec->id >> rec->type >> rec->constellation)) return false;
    std::size_t size = 0;
    // An unknown type ends here, before size is used.
    if (fieldsOf(rec->type, &size).empty()) return false;
    // Must come before the fields are read, since setField() writes straight into this memory.
    rec->bytes.assign(size, 0);
    // The last three letters decide: "GPSAlm" gives 0, "GPSEph" gives 1. This becomes the second
    // part of the index in orbitModelOf().
    rec->source = rec->type.size() > 3 && rec->type.compare(rec->type.size() - 3, 3, "Alm") == 0 ? 0 : 1;
    std::string field;
    while (in >> field) {
        const std::size_t eq = field.find('=');
        // Split at the first '=', so "SVID=12" gives the name "SVID" and the text "12". One field
        // without '=' or with an unknown name or unreadable value fails the whole record.
        if (eq == std::string::npos || !setField(rec, field.substr(0, eq), field.substr(eq + 1)))
            return false;
    }
    return true;
}

// Takes the next word as text first, because the stream's own extraction of a double isn't
// dependable for hexadecimal notation.
inline bool readHex(std::istringstream& in, double* v) {
    std::string text;
    return static_cast<bool>(in >> text) && parseHexDouble(text, v);
}

// Reads the table line by line and stops at the first line it can't read. Failures are reported
// through table.error rather than thrown, so tests must look at it before relying on the contents.
inline ReferenceTable load() {
    ReferenceTable table;
#ifdef KEL_ORBIT_REFERENCE_TABLE
    const char* path = KEL_ORBIT_REFERENCE_TABLE;
#else
    const char* path = "";
#endif
    std::ifstream file(path);
    if (!file) {
        table.error = std::string("cannot read the reference table ") + path;
        return table;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        // Counted before comments and empty lines are skipped, so the number in an error message
        // is the line's true place in the file.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        // A stream for each line keeps a line with too few values from taking its missing ones
        // from the next.
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        // Stays false for a tag that none of the branches knows, so an unknown line kind is an
        // error and not passed over.
        bool ok = false;
        if (tag == "R") {
            ReferenceRecord rec;
            ok = parseRecord(in, &rec);
            if (ok) {
                // The size before push_back is the index the new record will get. The id must be
                // copied here, before rec is moved from.
                table.byId[rec.id] = table.records.size();
                table.records.push_back(std::move(rec));
            }
        } else if (tag == "P" || tag == "Q" || tag == "F") {
            // Value-initialised, which gives an F line its zero coordinates.
            ReferencePosition p{};
            ok = static_cast<bool>(in >> p.id) && readHex(in, &p.time);
            p.available = tag != "F";
            // Skipped altogether for F lines; for P and Q it stops at the first coordinate that
            // can't be read.
            for (int k = 0; ok && p.available && k < 3; ++k) ok = readHex(in, &p.xyz[k]);
            // Q lines go to their own list, while P and F share positions, where available tells
            // them apart.
            if (ok) (tag == "Q" ? table.oneSecondGlo : table.positions).push_back(p);
        } else if (tag == "C") {
            ReferenceClock c{};
            ok = in >> c.id && readHex(in, &c.time) && readHex(in, &c.bias) && readHex(in, &c.drift);
            if (ok) table.clocks.push_back(c);
        } else if (tag == "D") {
            ReferenceGroupDelay d{};
            ok = in >> d.id >> d.signal && readHex(in, &d.delay);
            if (ok) table.groupDelays.push_back(d);
        } else if (tag == "W") {
            ReferenceWeek w{};
            ok = in >> w.id && readHex(in, &w.time) && in >> w.week;
            if (ok) table.weeks.push_back(w);
        }
        if (!ok) {
            table.error = std::string(path) + ":" + std::to_string(number) + ": cannot read: " + line;
            return table;
        }
    }
    // A readable file without an R line counts as a failure, so tests that loop over the records
    // can't pass by doing nothing.
    if (table.records.empty()) table.error = std::string(path) + ": no records";
    return table;
}

}  // namespace orbit_reference_detail

// The table, read once per test program.
inline const ReferenceTable& orbitReference() {
    // Built on the first call and kept until the program ends. Being const, it never moves its
    // records, so pointers into it can be handed out freely, as successiveEphemerides() does.
    static const ReferenceTable table = orbit_reference_detail::load();
    return table;
}

// The satellite number of a record (its SVID field, PRN where the record
// has none).
inline SVID svidOfRecord(const ReferenceRecord& rec) {
    const auto it = rec.values.find("SVID");
    // Throws std::out_of_range if the line gave neither field.
    return static_cast<SVID>(it != rec.values.end() ? it->second : rec.values.at("PRN"));
}

// The time a record's span is counted from (GPS s): toe, tb or t0 of an
// ephemeris, toa of an SBAS almanac; 0 for the other almanacs, whose toa
// has no full week.
inline double referenceTimeOf(const ReferenceRecord& rec) {
    const auto& v = rec.values;
    // The SBAS types come first because they have no WNt_oe; a GEOEph has source 1 and would
    // otherwise reach the general ephemeris case and throw.
    if (rec.type == "GEOEph") return v.at("t0");
    if (rec.type == "GEOAlm") return v.at("t_oa");
    // BeiDou time runs 14 s behind GPS time, so the 14 s are added to get GPS seconds. With WNt_oe
    // 2200 and t_oe 7200 this is 1330560000 + 7200 + 14 = 1330567214. It must stand before the
    // general case, which would leave the 14 s out.
    if (rec.type == "BDSEph") return v.at("WNt_oe") * 604800.0 + v.at("t_oe") + 14.0;
    if (rec.source == 1) return v.at("WNt_oe") * 604800.0 + v.at("t_oe");
    return 0.0;
}

// Two successive ephemerides of one satellite from one file and the middle
// of their reference times.
struct SuccessiveEphemerides {
    // Both pointers lead into the static table of orbitReference() and stay valid for the rest of
    // the program.
    const ReferenceRecord* first;
    const ReferenceRecord* second;
    double middle;  // GPS s
};

// Successive GPS, Galileo and GLONASS ephemerides of the files whose
// reference times (toe, tb) lie 0 < gap <= each model's span apart, minus the
// records named in `skip`.
inline std::vector<SuccessiveEphemerides> successiveEphemerides(const std::vector<std::string>& skip) {
    // Longest gap in seconds for each type. It also serves as the filter: a type without an entry
    // here takes no part.
    const std::map<std::string, double> spans = {{"GPSEph", 7200.0}, {"GALEph", 10800.0}, {"GLOEph", 1900.0}};
    std::map<std::string, std::vector<std::pair<double, const ReferenceRecord*>>> bySatellite;
    for (const ReferenceRecord& rec : orbitReference().records) {
        if (spans.count(rec.type) == 0 || rec.id.rfind("typed:", 0) == 0) continue;
        // The whole id must match, including the part after '#'.
        if (std::find(skip.begin(), skip.end(), rec.id) != skip.end()) continue;
        // For an id without '#', find() gives npos and the whole id is taken as the file.
        const std::string file = rec.id.substr(0, rec.id.find('#'));
        const double toe = rec.values.at("WNt_oe") * 604800.0 + rec.values.at("t_oe");
        // File and satellite number together form the key, so records from different files are
        // never paired. The cast to int makes the number read "12" rather than "12.000000".
        bySatellite[file + " " + std::to_string(static_cast<int>(rec.values.at("SVID")))].push_back(
            {toe, &rec});
    }
    std::vector<SuccessiveEphemerides> pairs;
    for (auto& [satellite, list] : bySatellite) {
        // Records needn't be in time order in the table. The stable sort keeps those with equal
        // times in table order, so of several equal ones the last in the table is paired with the
        // next later time.
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Starts at the second entry, so a satellite with a single record gives no pair.
        for (std::size_t i = 1; i < list.size(); ++i) {
            const double gap = list[i].first - list[i - 1].first;
            // Equal times have a gap of 0 and are passed over. For GPSEph a gap of exactly 7200 s
            // still counts and 7201 s doesn't; with times 0 and 7200 the middle is 3600.
            if (gap > 0.0 && gap <= spans.at(list[i].second->type))
                pairs.push_back(
                    {list[i - 1].second, list[i].second, (list[i - 1].first + list[i].first) / 2.0});
        }
    }
    return pairs;
}

// The orbit model of a record by the model table.
inline OrbitModelFunction orbitModelOf(const ReferenceRecord& rec) {
    // Two entries per constellation, almanac first: constellation 2 uses index 4 for an almanac
    // and 5 for an ephemeris. The constellation number isn't checked here, so it must be one that
    // orbitModelTable covers.
    return orbitModelTable[rec.constellation * 2 + rec.source];
}

}  // namespace kel::test
