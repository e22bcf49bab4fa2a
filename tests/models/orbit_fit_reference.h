// The derivative table of tests/models/orbit_reference.py --fit, written
// once per build into the build tree (KEL_ORBIT_FIT_TABLE): per record of
// the reference table and time, the position and the central differences of
// the positions over +-0.5 s.
#pragma once

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

namespace kel::test {

struct FitReference {
    std::string id;  // record of the reference table
    double time;     // GPS s
    double xyz[3];   // m
    double v[3];     // m/s
    double a[3];     // m/s^2
};

struct FitReferenceTable {
    std::vector<FitReference> rows;
    std::string error;  // empty when the table was read whole
};

namespace orbit_fit_detail {

inline FitReferenceTable load() {
    FitReferenceTable table;
#ifdef KEL_ORBIT_FIT_TABLE
    const char* path = KEL_ORBIT_FIT_TABLE;
#else
    const char* path = "";
#endif
    std::ifstream file(path);
    if (!file) {
        table.error = std::string("cannot read the derivative table ") + path;
        return table;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        FitReference r{};
        const char* p = line.data();
        const char* end = p + line.size();
        const auto word = [&]() {
            while (p < end && *p == ' ') ++p;
            const char* begin = p;
            while (p < end && *p != ' ') ++p;
            return std::string(begin, p);
        };
        const auto number = [&](double* v) {
            while (p < end && *p == ' ') ++p;
            const auto res = std::from_chars(p, end, *v);
            p = res.ptr;
            return res.ec == std::errc();
        };
        bool ok = word() == "V";
        r.id = word();
        ok = ok && !r.id.empty() && number(&r.time);
        for (double* group : {r.xyz, r.v, r.a})
            for (int k = 0; ok && k < 3; ++k) ok = number(&group[k]);
        if (!ok || p != end) {
            table.error = std::string(path) + ": cannot read: " + line;
            return table;
        }
        table.rows.push_back(std::move(r));
    }
    if (table.rows.empty()) table.error = std::string(path) + ": no rows";
    return table;
}

}  // namespace orbit_fit_detail

// The table, read once per test program.
inline const FitReferenceTable& orbitFitReference() {
    static const FitReferenceTable table = orbit_fit_detail::load();
    return table;
}

}  // namespace kel::test
