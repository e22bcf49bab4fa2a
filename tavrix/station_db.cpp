// Station database: location, update from the download location, opening
// with the page codec, integrity and format checks, and the SQL functions.
//
// Update without data loss: "version.txt" and "tavrix.db" are fetched into
// new files beside the local ones. A fetched database replaces the local one
// only after it opens, keys and passes the integrity check, and the fetched
// "version.txt" follows it only then; when no database download is due the
// fetched "version.txt" replaces the local one at once. A failed or damaged
// download leaves both local files as they were, so the next run tries again.
#include "tavrix/station_db.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/platform.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"
#include "tavrix/db_codec.h"
#include "tavrix/station_db_schema.h"
#include "tavrix/tavrix.h"

namespace {

static dbg_module_t s_dbg = {"Tavrix", "Database", -1};

constexpr char kPlainHeader[] = "SQLite format 3";  // first 15 bytes of a plain database file
constexpr std::size_t kPlainHeaderLength = sizeof kPlainHeader - 1;
constexpr int kSignalBits = SIGNAL_TYPE_COUNT;  // signal types 0 to 33
constexpr std::uint64_t kSignalBitsMask = (std::uint64_t(1) << kSignalBits) - 1;
constexpr double kSecondsPerDay = GnssTime::kSecondsPerDay;

const char* nonEmpty(const char* value) { return value != nullptr && value[0] != '\0' ? value : nullptr; }

std::int64_t nowUnixSeconds() { return std::int64_t(Platform_nowUtcNanoseconds() / 1000000000u); }

// A new name beside path for a file being fetched.
std::string newFileNameBeside(const std::string& path) {
    std::uint8_t random[6];
    Platform_randomBytes(random, sizeof random);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x.new", random[0], random[1], random[2],
                  random[3], random[4], random[5]);
    return path + suffix;
}

// True when the file starts with the plain SQLite header (a file that does
// not open counts as plain, so that opening it fails without a key).
bool isPlainDatabaseFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return true;
    char head[kPlainHeaderLength];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == kPlainHeaderLength && std::memcmp(head, kPlainHeader, kPlainHeaderLength) == 0;
}

bool passesIntegrityCheck(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    bool ok = true;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "integrity check: %s", sqlite3_errstr(rc));
            ok = false;
            break;
        }
        const unsigned char* text = sqlite3_column_text(st, 0);
        if (text == nullptr || std::strcmp(reinterpret_cast<const char*>(text), "ok") != 0) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "integrity check: %s",
                      text != nullptr ? (const char*)text : "NULL");
            ok = false;
        }
    }
    sqlite3_finalize(st);
    return ok;
}

void sqlDistance(sqlite3_context* ctx, int, sqlite3_value** v) {
    sqlite3_result_double(ctx, StationDb_distance(sqlite3_value_double(v[0]), sqlite3_value_double(v[1]),
                                                  sqlite3_value_double(v[2]), sqlite3_value_double(v[3]),
                                                  sqlite3_value_double(v[4]), sqlite3_value_double(v[5])));
}

void sqlIntervalByDate(sqlite3_context* ctx, int, sqlite3_value** v) {
    sqlite3_result_int(
        ctx, StationDb_intervalByDate(sqlite3_value_int(v[0]), sqlite3_value_int(v[1]),
                                      sqlite3_value_int(v[2]), sqlite3_value_double(v[3]), nowUnixSeconds()));
}

void sqlSignalsMatch(sqlite3_context* ctx, int, sqlite3_value** v) {
    sqlite3_result_double(ctx, StationDb_signalsMatch(std::uint64_t(sqlite3_value_int64(v[0])),
                                                      std::uint64_t(sqlite3_value_int64(v[1]))));
}

void sqlStationScore(sqlite3_context* ctx, int, sqlite3_value** v) {
    sqlite3_result_double(ctx, StationDb_stationScore(sqlite3_value_double(v[0]), sqlite3_value_double(v[1]),
                                                      sqlite3_value_int(v[2])));
}

}  // namespace

std::string StationDb_baseFolder() {
    if (const char* alternative = nonEmpty(Sys_getenv("TAVRIX_ALT_DB_LOCATION"))) return alternative;
    return Platform_userProfileDir();
}

std::string StationDb_folder() {
    const std::string base = StationDb_baseFolder();
    if (base.empty()) return std::string();
    return base + "/.vantoria/tavrix/";
}

std::string StationDb_updateLocation() {
    if (const char* url = nonEmpty(Sys_getenv("TAVRIX_URL"))) return url;
    return kTavrixDefaultUpdateLocation;
}

bool StationDb_openChecked(const std::string& path, sqlite3** out) {
    *out = nullptr;
    DbCodec_registerVfs();
    const bool plain = isPlainDatabaseFile(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "cannot open %s", path.c_str());
        sqlite3_close(db);
        return false;
    }
    if (!plain) {
        KeyBuffer key = makeDatabaseKey();
        const int rc = DbCodec_key(db, "main", key.data, int(key.length));
        key.release();
        if (rc != SQLITE_OK) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "cannot key %s: %s", path.c_str(), sqlite3_errstr(rc));
            sqlite3_close(db);
            return false;
        }
    }
    if (!passesIntegrityCheck(db)) {
        sqlite3_close(db);
        return false;
    }
    *out = db;
    return true;
}

std::string StationDb_escapeText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        escaped += c;
        if (c == '\'') escaped += '\'';
    }
    return escaped;
}

double StationDb_distance(double x1, double y1, double z1, double x2, double y2, double z2) {
    const Xyz a(x1, y1, z1);
    const Xyz b(x2, y2, z2);
    double metres = 0.0;
    GT_computeDistance(&a, &b, &metres);
    return metres / 1000.0;
}

int StationDb_intervalByDate(int interval, int decimationPeriod, int decimationInterval, double begin,
                             std::int64_t nowUnixSeconds) {
    if (decimationPeriod == -1) return interval;
    const double days =
        std::floor((double(nowUnixSeconds - GnssTime::kGpsEpochUnixSeconds) - begin) / kSecondsPerDay);
    return double(decimationPeriod) - 1.0 > days ? interval : decimationInterval;
}

double StationDb_signalsMatch(std::uint64_t receiverSignals, std::uint64_t wanted) {
    const int w = __builtin_popcountll(wanted & kSignalBitsMask);
    const int m = __builtin_popcountll(wanted & receiverSignals & kSignalBitsMask);
    if (m > 1) return double(m) / double(w);
    return -10.0 * double(w) / double(w);
}

double StationDb_stationScore(double distance, double signalsMatch, int interval) {
    const int intervalTerm = std::max((29 - interval) + 1, 0);
    return 49.0 * std::exp(distance / -30.0) + (49.0 * signalsMatch + 0.0) +
           2.0 * (double(intervalTerm) / 29.0);
}

int StationDb_registerFunctions(sqlite3* db) {
    struct Function {
        const char* name;
        int arguments;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    static const Function kFunctions[] = {
        {"distance", 6, sqlDistance},
        {"intervalByDate", 4, sqlIntervalByDate},
        {"signalsMatch", 2, sqlSignalsMatch},
        {"stationScore", 3, sqlStationScore},
    };
    for (const Function& f : kFunctions) {
        const int rc = sqlite3_create_function_v2(db, f.name, f.arguments, SQLITE_ANY, nullptr, f.fn, nullptr,
                                                  nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

namespace Kel {

int Tavrix::readVersionFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    // strtol with base 10 over the first line, in the C locale, saturating at the int range.
    int c = std::fgetc(f);
    while (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r') c = std::fgetc(f);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::fgetc(f);
    }
    long long value = 0;
    while (c >= '0' && c <= '9') {
        if (value <= 2147483648LL) value = value * 10 + (c - '0');
        c = std::fgetc(f);
    }
    std::fclose(f);
    if (negative) value = -value;
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483648LL) return int(-2147483647 - 1);
    return int(value);
}

void Tavrix::initDatabase() {
    dbg_ResolveModule(s_dbg);
    setProgress(0.0f, 2);

    const std::string folder = StationDb_folder();
    if (folder.empty()) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0,
                  "neither TAVRIX_ALT_DB_LOCATION nor a user-profile folder is set");
        throw error(Kel::Error::kCodeTavrixDatabaseMissing);
    }
    const std::string base = StationDb_baseFolder();
    const std::string vantoria = base + "/.vantoria";
    if (!Platform_exists(vantoria)) Platform_makeDirectory(vantoria);
    if (!Platform_exists(folder)) Platform_makeDirectory(folder);
    const std::string location = StationDb_updateLocation();
    const std::string versionPath = folder + kTavrixVersionFileName;
    const std::string databasePath = folder + kTavrixDatabaseFileName;

    // Local version, and whether it is due to be fetched again.
    bool haveVersion = Platform_exists(versionPath);
    const bool haveDatabase = Platform_exists(databasePath);
    int oldNumber = -1;
    bool fetchVersion = true;
    if (haveVersion) {
        oldNumber = readVersionFile(versionPath);
        if (oldNumber < 1) {
            haveVersion = false;
        } else {
            std::int64_t modified = 0;
            fetchVersion = Platform_modificationTime(versionPath, &modified) &&
                           nowUnixSeconds() - modified >= kTavrixVersionRefreshSeconds;
        }
    }

    std::string fetchedVersionPath;
    if (fetchVersion) {
        int size = 0;
        if (downloadManager->exists(location + kTavrixVersionFileName, &size)) {
            downloadTotal = downloadCurrent = size;
            downloadDone = 0;
            if (!isCancelled()) {
                const std::string target = newFileNameBeside(versionPath);
                if (downloadManager->download(location + kTavrixVersionFileName, target) &&
                    Platform_exists(target)) {
                    fetchedVersionPath = target;
                    haveVersion = true;
                }
            }
        }
    }
    setProgress(0.0f, 3);

    const int newNumber =
        haveVersion ? readVersionFile(fetchedVersionPath.empty() ? versionPath : fetchedVersionPath) : -1;
    const bool versionValid = haveVersion && newNumber >= 1;
    if (!haveDatabase || !versionValid || oldNumber != newNumber) {
        closeDatabase();
        int size = 0;
        if (!isCancelled() && downloadManager->exists(location + kTavrixDatabaseFileName, &size)) {
            downloadTotal = downloadCurrent = size;
            downloadDone = 0;
            const std::string target = newFileNameBeside(databasePath);
            sqlite3* fetched = nullptr;
            if (downloadManager->download(location + kTavrixDatabaseFileName, target) &&
                StationDb_openChecked(target, &fetched)) {
                sqlite3_close(fetched);
                if (std::rename(target.c_str(), databasePath.c_str()) == 0) {
                    if (!fetchedVersionPath.empty() &&
                        std::rename(fetchedVersionPath.c_str(), versionPath.c_str()) == 0)
                        fetchedVersionPath.clear();
                } else {
                    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "cannot replace %s", databasePath.c_str());
                }
            } else {
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "no usable database from %s", location.c_str());
            }
            std::remove(target.c_str());
        }
        // Without a new database the local version file stays as it was.
        if (!fetchedVersionPath.empty()) std::remove(fetchedVersionPath.c_str());
    } else if (!fetchedVersionPath.empty() &&
               std::rename(fetchedVersionPath.c_str(), versionPath.c_str()) != 0) {
        std::remove(fetchedVersionPath.c_str());
    }

    if (!Platform_exists(databasePath)) throw error(Kel::Error::kCodeTavrixDatabaseMissing);

    closeDatabase();
    if (!StationDb_openChecked(databasePath, &database) ||
        StationDb_registerFunctions(database) != SQLITE_OK) {
        closeDatabase();
        // A damaged local database is fetched again by the next run.
        std::remove(versionPath.c_str());
        throw error(Kel::Error::kCodeTavrixDatabaseMissing);
    }

    // Every row must name the layout this system reads; the last other value is reported.
    bool incompatible = false;
    std::string formatDetail;
    if (sqlite3_prepare_v2(database, "SELECT formatVersionMajor FROM Versions", -1, &statement, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int format = sqlite3_column_int(statement, 0);
            if (format != kStationDbFormatVersionMajor) {
                incompatible = true;
                formatDetail = std::to_string(format);
            }
        }
    }
    releaseStatement();

    userVersion = 0;
    if (sqlite3_prepare_v2(database, "PRAGMA user_version;", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) userVersion = sqlite3_column_int(statement, 0);
    }
    releaseStatement();

    if (incompatible) throw error(Kel::Error::kCodeTavrixDatabaseIncompatible, formatDetail);
}

}  // namespace Kel
