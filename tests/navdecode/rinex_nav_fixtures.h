// Test-side reader of the Galileo and GLONASS navigation records of the real
// RINEX files in ../shared/data (RINEX 2.11 GLONASS and 2.12 Galileo
// navigation files, RINEX 3.03/3.04 mixed navigation files), and their raw
// broadcast fields: the RINEX values divided by the ICD scale factors of the
// Galileo OS SIS ICD Issue 2.0 and the GLONASS ICD edition 5.1, rounded.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "tests/navdecode/gal_page_writer.h"
#include "tests/navdecode/glo_string_writer.h"

namespace rnxtest {

inline constexpr double kPi = std::numbers::pi;  // semicircles of the RINEX radians
inline constexpr std::int64_t kSecondsPerWeek = 604800;

// Lines of a text file; .gz files are read through gzip.
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    FILE* f = gz ? popen(("gzip -dc " + path).c_str(), "r") : std::fopen(path.c_str(), "r");
    if (f == nullptr) return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) lines.push_back(line);
    if (gz)
        pclose(f);
    else
        std::fclose(f);
    return lines;
}

// A number of width characters at col (Fortran D or E exponent); a blank
// field is 0. *ok turns false when the field holds anything else.
inline double number(const std::string& line, std::size_t col, std::size_t width, bool* ok) {
    std::string s = col < line.size() ? line.substr(col, width) : std::string();
    for (char& ch : s)
        if (ch == 'D' || ch == 'd') ch = 'E';
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return 0.0;
    std::size_t last = s.find_last_not_of(' ');
    const std::string t = s.substr(first, last - first + 1);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) *ok = false;
    return v;
}

// GPS seconds (no leap seconds) of a calendar date and time.
inline std::int64_t gpsSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Days from 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    constexpr std::int64_t kGpsEpochDays = 3657;  // 1980-01-06
    return (days - kGpsEpochDays) * 86400 + hour * 3600 + minute * 60 + second;
}

// --- Galileo ----------------------------------------------------------------

struct GalRecord {
    int prn = 0;
    std::int64_t toc = 0;  // GPS seconds of the epoch
    // Broadcast orbit lines as RINEX 3.04 table A8 lists them.
    double af0, af1, af2;
    double iodnav, crs, deltaN, m0;
    double cuc, e, cus, sqrtA;
    double toe, cic, omega0, cis;
    double i0, crc, omega, omegaDot;
    double idot, sources, week, spare;
    double sisa, health, bgdE5a, bgdE5b;
    bool ok = true;

    bool fnav() const { return (static_cast<int>(sources) & 2) != 0; }
    bool e1b() const { return (static_cast<int>(sources) & 1) != 0; }
    bool e5b() const { return (static_cast<int>(sources) & 4) != 0; }
    std::uint8_t svid() const { return static_cast<std::uint8_t>(70 + prn); }
    std::int64_t toeSeconds() const {
        return static_cast<std::int64_t>(week) * kSecondsPerWeek + std::llround(toe);
    }
};

struct GalHeader {
    bool iono = false;
    double ai[3] = {};
    bool utc = false;
    double a0 = 0, a1 = 0;
    long tot = 0, wnt = 0;
    bool leap = false;
    int dtLs = 0, dtLsf = 0, wnLsf = 0, dn = 0;
    bool gstGps = false;
    double a0g = 0, a1g = 0;
    long t0g = 0, wn0g = 0;
};

struct GalFile {
    GalHeader header;
    std::vector<GalRecord> records;
    int damaged = 0;  // records with a field that is not a number
};

// The eight lines of a record: first line epoch and clock, then the orbit
// lines of four numbers each (the last, the transmission time, is not read).
inline GalRecord galRecord(const std::vector<std::string>& l, std::size_t at, bool rinex3) {
    GalRecord r;
    bool ok = true;
    const std::string& e = l[at];
    int year, month, day, hour, minute, second;
    std::size_t clockCol;
    if (rinex3) {
        r.prn = std::atoi(e.substr(1, 2).c_str());
        year = std::atoi(e.substr(4, 4).c_str());
        month = std::atoi(e.substr(9, 2).c_str());
        day = std::atoi(e.substr(12, 2).c_str());
        hour = std::atoi(e.substr(15, 2).c_str());
        minute = std::atoi(e.substr(18, 2).c_str());
        second = std::atoi(e.substr(21, 2).c_str());
        clockCol = 23;
    } else {
        r.prn = std::atoi(e.substr(0, 2).c_str());
        year = 2000 + std::atoi(e.substr(3, 2).c_str());
        month = std::atoi(e.substr(6, 2).c_str());
        day = std::atoi(e.substr(9, 2).c_str());
        hour = std::atoi(e.substr(12, 2).c_str());
        minute = std::atoi(e.substr(15, 2).c_str());
        second = static_cast<int>(number(e, 17, 5, &ok));
        clockCol = 22;
    }
    r.toc = gpsSeconds(year, month, day, hour, minute, second);
    r.af0 = number(e, clockCol, 19, &ok);
    r.af1 = number(e, clockCol + 19, 19, &ok);
    r.af2 = number(e, clockCol + 38, 19, &ok);
    const std::size_t col = rinex3 ? 4 : 3;
    double* orbit[6][4] = {
        {&r.iodnav, &r.crs, &r.deltaN, &r.m0},    {&r.cuc, &r.e, &r.cus, &r.sqrtA},
        {&r.toe, &r.cic, &r.omega0, &r.cis},      {&r.i0, &r.crc, &r.omega, &r.omegaDot},
        {&r.idot, &r.sources, &r.week, &r.spare}, {&r.sisa, &r.health, &r.bgdE5a, &r.bgdE5b}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) *orbit[i][k] = number(l[at + 1 + i], col + 19 * k, 19, &ok);
    r.ok = ok;
    return r;
}

inline GalFile readGalileo(const std::string& path) {
    GalFile f;
    const std::vector<std::string> l = readLines(path);
    std::size_t at = 0;
    bool rinex3 = false;
    for (; at < l.size(); ++at) {
        const std::string& h = l[at];
        const std::string label = h.size() > 60 ? h.substr(60) : std::string();
        bool ok = true;
        if (label.find("RINEX VERSION") == 0) rinex3 = h[5] == '3';
        if (label.find("END OF HEADER") == 0) break;
        if (label.find("IONOSPHERIC CORR") == 0 && h.compare(0, 3, "GAL") == 0) {
            for (int i = 0; i < 3; ++i) f.header.ai[i] = number(h, 5 + 12 * i, 12, &ok);
            f.header.iono = ok;
        } else if (label.find("ION ALPHA") == 0) {
            for (int i = 0; i < 3; ++i) f.header.ai[i] = number(h, 2 + 12 * i, 12, &ok);
            f.header.iono = ok;
        } else if (label.find("TIME SYSTEM CORR") == 0) {
            const std::string sys = h.substr(0, 4);
            const double a0 = number(h, 5, 17, &ok), a1 = number(h, 22, 16, &ok);
            const long t = std::lround(number(h, 38, 7, &ok)), w = std::lround(number(h, 45, 5, &ok));
            if (sys == "GAUT") {
                f.header.utc = ok;
                f.header.a0 = a0;
                f.header.a1 = a1;
                f.header.tot = t;
                f.header.wnt = w;
            } else if (sys == "GAGP" || sys == "GPGA") {
                f.header.gstGps = ok;
                f.header.a0g = a0;
                f.header.a1g = a1;
                f.header.t0g = t;
                f.header.wn0g = w;
            }
        } else if (label.find("DELTA-UTC") == 0) {
            f.header.a0 = number(h, 3, 19, &ok);
            f.header.a1 = number(h, 22, 19, &ok);
            f.header.tot = std::lround(number(h, 41, 9, &ok));
            f.header.wnt = std::lround(number(h, 50, 9, &ok));
            f.header.utc = ok;
        } else if (label.find("LEAP SECONDS") == 0) {
            f.header.dtLs = static_cast<int>(number(h, 0, 6, &ok));
            f.header.dtLsf = static_cast<int>(number(h, 6, 6, &ok));
            f.header.wnLsf = static_cast<int>(number(h, 12, 6, &ok));
            f.header.dn = static_cast<int>(number(h, 18, 6, &ok));
            f.header.leap = ok;
        }
    }
    // RINEX 3 records start with their satellite letter; a RINEX 2 file holds
    // nothing but Galileo records of eight lines.
    for (++at; at + 7 < l.size();) {
        const std::string& s = l[at];
        if (s.empty() || (rinex3 && s[0] != 'E')) {
            ++at;
            continue;
        }
        const GalRecord r = galRecord(l, at, rinex3);
        if (r.ok)
            f.records.push_back(r);
        else
            ++f.damaged;
        at += 8;
    }
    return f;
}

// Raw fields of a record: angles from radians to semicircles, then divided by
// the scale of their ICD field.
inline std::int64_t raw(double value, double scale) { return std::llround(value / scale); }

// SISA index of a value in metres (Galileo OS SIS ICD Issue 2.0, 5.1.12).
inline unsigned sisaIndex(double m) {
    if (m < 0) return 255;
    if (m < 0.5) return static_cast<unsigned>(std::lround(m / 0.01));
    if (m < 1.0) return 50 + static_cast<unsigned>(std::lround((m - 0.5) / 0.02));
    if (m < 2.0) return 75 + static_cast<unsigned>(std::lround((m - 1.0) / 0.04));
    if (m <= 6.0) return 100 + static_cast<unsigned>(std::lround((m - 2.0) / 0.16));
    return 255;
}

inline galtest::EphRaw galRaw(const GalRecord& r) {
    galtest::EphRaw x;
    x.svid = static_cast<unsigned>(r.prn);
    x.iodnav = static_cast<unsigned>(r.iodnav);
    x.toe = static_cast<unsigned>(raw(r.toe, 60));
    x.toc = static_cast<unsigned>(raw(static_cast<double>(r.toc % kSecondsPerWeek), 60));
    x.m0 = raw(r.m0 / kPi, 0x1p-31);
    x.e = static_cast<std::uint64_t>(raw(r.e, 0x1p-33));
    x.sqrtA = static_cast<std::uint64_t>(raw(r.sqrtA, 0x1p-19));
    x.omega0 = raw(r.omega0 / kPi, 0x1p-31);
    x.i0 = raw(r.i0 / kPi, 0x1p-31);
    x.omega = raw(r.omega / kPi, 0x1p-31);
    x.idot = raw(r.idot / kPi, 0x1p-43);
    x.omegaDot = raw(r.omegaDot / kPi, 0x1p-43);
    x.deltaN = raw(r.deltaN / kPi, 0x1p-43);
    x.cuc = raw(r.cuc, 0x1p-29);
    x.cus = raw(r.cus, 0x1p-29);
    x.crc = raw(r.crc, 0x1p-5);
    x.crs = raw(r.crs, 0x1p-5);
    x.cic = raw(r.cic, 0x1p-29);
    x.cis = raw(r.cis, 0x1p-29);
    x.af0 = raw(r.af0, 0x1p-34);
    x.af1 = raw(r.af1, 0x1p-46);
    x.af2 = raw(r.af2, 0x1p-59);
    x.bgdE5a = raw(r.bgdE5a, 0x1p-32);
    x.bgdE5b = raw(r.bgdE5b, 0x1p-32);
    x.sisaE5a = x.sisaE5b = sisaIndex(r.sisa);
    // RINEX SV health: bit 0 E1-B DVS, 1-2 E1-B HS, 3 E5a DVS, 4-5 E5a HS, 6 E5b DVS, 7-8 E5b HS.
    const unsigned h = static_cast<unsigned>(r.health);
    x.e1bDvs = h & 1;
    x.e1bHs = (h >> 1) & 3;
    x.e5aDvs = (h >> 3) & 1;
    x.e5aHs = (h >> 4) & 3;
    x.e5bDvs = (h >> 6) & 1;
    x.e5bHs = (h >> 7) & 3;
    return x;
}

inline galtest::IonoRaw ionoRaw(const GalHeader& h) {
    return {static_cast<unsigned>(raw(h.ai[0], 0x1p-2)), raw(h.ai[1], 0x1p-8), raw(h.ai[2], 0x1p-15), 0};
}

inline galtest::UtcRaw utcRaw(const GalHeader& h) {
    galtest::UtcRaw u;
    u.a0 = raw(h.a0, 0x1p-30);
    u.a1 = raw(h.a1, 0x1p-50);
    u.tot = static_cast<unsigned>(h.tot / 3600);
    u.wnot = static_cast<unsigned>(h.wnt % 256);
    u.dtLs = h.leap ? h.dtLs : 18;
    u.dtLsf = h.leap && h.wnLsf != 0 ? h.dtLsf : u.dtLs;
    u.wnlsf = static_cast<unsigned>(h.wnLsf % 256);
    u.dn = h.leap && h.dn != 0 ? static_cast<unsigned>(h.dn) : 7;
    return u;
}

inline galtest::GstGpsRaw gstGpsRaw(const GalHeader& h) {
    return {raw(h.a0g, 0x1p-35), raw(h.a1g, 0x1p-51), static_cast<unsigned>(h.t0g / 3600),
            static_cast<unsigned>(h.wn0g % 64)};
}

// --- GLONASS ----------------------------------------------------------------

struct GloRecord {
    int slot = 0;
    std::int64_t utc = 0;  // epoch (t_b) in UTC, seconds from the GPS epoch without leap seconds
    double minusTau, gamma, frameTime;
    double x, dx, ddx, health;
    double y, dy, ddy, freq;
    double z, dz, ddz, age;
    bool ok = true;

    std::uint8_t svid() const { return static_cast<std::uint8_t>(37 + slot); }
};

// RINEX 2.11 GLONASS navigation records (four lines each).
inline std::vector<GloRecord> readGlonass(const std::string& path) {
    std::vector<GloRecord> out;
    const std::vector<std::string> l = readLines(path);
    std::size_t at = 0;
    while (at < l.size() && l[at].find("END OF HEADER") == std::string::npos) ++at;
    for (++at; at + 3 < l.size(); at += 4) {
        const std::string& e = l[at];
        if (e.size() < 22) break;
        GloRecord r;
        bool ok = true;
        r.slot = std::atoi(e.substr(0, 2).c_str());
        r.utc = gpsSeconds(2000 + std::atoi(e.substr(3, 2).c_str()), std::atoi(e.substr(6, 2).c_str()),
                           std::atoi(e.substr(9, 2).c_str()), std::atoi(e.substr(12, 2).c_str()),
                           std::atoi(e.substr(15, 2).c_str()), static_cast<int>(number(e, 17, 5, &ok)));
        r.minusTau = number(e, 22, 19, &ok);
        r.gamma = number(e, 41, 19, &ok);
        r.frameTime = number(e, 60, 19, &ok);
        double* lines[3][4] = {
            {&r.x, &r.dx, &r.ddx, &r.health}, {&r.y, &r.dy, &r.ddy, &r.freq}, {&r.z, &r.dz, &r.ddz, &r.age}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) *lines[i][k] = number(l[at + 1 + i], 3 + 19 * k, 19, &ok);
        r.ok = ok;
        out.push_back(r);
    }
    return out;
}

inline constexpr std::int64_t kGpsMinusUtc2018 = 18;
inline constexpr std::int64_t kMoscowMinusUtc = 10800;

// Raw strings 1-4 of a record sent in the frame starting at frameStartUtc
// (seconds from the GPS epoch, UTC): P1 code 1 (30 min), GLONASS-M, FT 2.
inline glotest::EphRaw gloRaw(const GloRecord& r, std::int64_t frameStartUtc, unsigned nt) {
    glotest::EphRaw x;
    const std::int64_t moscow = (frameStartUtc + kMoscowMinusUtc) % 86400;
    x.p1 = 1;
    x.tkHours = static_cast<unsigned>(moscow / 3600);
    x.tkMinutes = static_cast<unsigned>(moscow % 3600 / 60);
    x.tkHalf = moscow % 60 == 30 ? 1 : 0;
    x.x = raw(r.x, 0x1p-11);
    x.y = raw(r.y, 0x1p-11);
    x.z = raw(r.z, 0x1p-11);
    x.dx = raw(r.dx, 0x1p-20);
    x.dy = raw(r.dy, 0x1p-20);
    x.dz = raw(r.dz, 0x1p-20);
    x.ddx = raw(r.ddx, 0x1p-30);
    x.ddy = raw(r.ddy, 0x1p-30);
    x.ddz = raw(r.ddz, 0x1p-30);
    x.bn = r.health != 0 ? 4 : 0;  // the health flag is the first bit of Bn
    x.tb = static_cast<unsigned>((r.utc + kMoscowMinusUtc) % 86400 / 900);
    x.gamma = raw(r.gamma, 0x1p-40);
    x.tau = raw(-r.minusTau, 0x1p-30);  // RINEX holds -tau_n
    x.e = static_cast<unsigned>(r.age);
    x.ft = 2;
    x.nt = nt;
    x.n = static_cast<unsigned>(r.slot);
    x.m = 1;
    return x;
}

}  // namespace rnxtest
