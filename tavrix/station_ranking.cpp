// Station search and ranking: one SQL query scores every station by
// distance, signal match and effective interval and orders them best first;
// the station choice walks that ranking (or the user-named station) and
// takes the first station whose download group exists on its server.
//
// Names put into the queries (blacklist, failed stations, the user-named
// station) have every single quote doubled.
#include <algorithm>
#include <iomanip>
#include <locale>

#include "engine/runtime/trace.h"
#include "tavrix/station_db.h"
#include "tavrix/tavrix.h"
#include "tavrix/url_templates.h"

namespace Kel {

namespace {

static dbg_module_t s_dbg = {"Tavrix", "Ranking", -1};

constexpr double kIntervalMarginSeconds = 300.0;  // the ranking looks 5 minutes beyond both ends
constexpr double kRtkWarningDistanceKm = 50.0;

std::string columnText(sqlite3_stmt* st, int column) {
    const unsigned char* text = sqlite3_column_text(st, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

// One exclusion term: the station under its provider, or under every provider.
std::string exclusionTerm(const TavrixStation& station) {
    if (station.serverName.empty()) return "(Stations.name='" + StationDb_escapeText(station.name) + "')";
    return "(serverName='" + StationDb_escapeText(station.serverName) + "' AND Stations.name='" +
           StationDb_escapeText(station.name) + "')";
}

}  // namespace

std::uint64_t Tavrix::wantedSignalMask() const {
    const std::uint64_t start = useAllSignals ? ~std::uint64_t(0) : signalMask;
    const int wantedConstellations = constellations & kTavrixNavkitConstellations;
    std::uint64_t wanted = 0;
    for (int type = 0; type < SIGNAL_TYPE_COUNT; ++type) {
        if ((start >> type & 1u) == 0) continue;
        const Constellation code = GetSignalConstellation(SignalType(type));
        for (const ConstellationInfo& row : constellationTable) {
            if (row.code == code && (row.mask & wantedConstellations) != 0)
                wanted |= std::uint64_t(1) << type;
        }
    }
    return wanted;
}

std::string Tavrix::rankingQuery(const Xyz& centre, int radiusKm) const {
    const double begin = startTime - kIntervalMarginSeconds;
    const double end = endTime + kIntervalMarginSeconds;
    std::ostringstream q;
    q.imbue(std::locale::classic());
    q << std::fixed << std::setprecision(3);
    q << "SELECT * FROM (SELECT Servers.name AS serverName, Stations.name, Stations.x, Stations.y, "
         "Stations.z, "
      << "intervalByDate(Stations.interval, Servers.decimationPeriod, Servers.decimationInterval, " << begin
      << ") AS intervalByDate, "
      << "distance(Stations.x,Stations.y,Stations.z," << centre.x << "," << centre.y << "," << centre.z
      << ") "
      << "AS distance, "
      << "signalsMatch(Stations.receiverSignals, " << wantedSignalMask() << ") AS signalsMatch, "
      << "Stations.country, Stations.r3DataSource, Stations.constellation, ReceiverTypes.type AS "
         "receiverType "
      << "FROM Stations INNER JOIN Servers ON Stations.server=Servers.id INNER JOIN ReceiverTypes ON "
         "Stations.receiverType=ReceiverTypes.id "
      << "WHERE (distance < " << radiusKm << ") AND (intervalByDate != 99999) "
      << "AND  (((Stations.removed = -1) OR (Stations.removed > " << end << ")) AND (Stations.installed < "
      << begin << ")) ";
    if (!blacklist.empty() || !failedStations.empty()) {
        q << " AND NOT (";
        bool first = true;
        for (const std::vector<TavrixStation>* list : {&blacklist, &failedStations}) {
            for (const TavrixStation& station : *list) {
                if (!first) q << " OR ";
                q << exclusionTerm(station);
                first = false;
            }
        }
        q << ") ";
    }
    q << ") ORDER BY stationScore(distance, signalsMatch, intervalByDate) DESC";
    return q.str();
}

void Tavrix::rankStations(std::vector<TavrixStation>& out, double cx, double cy, double cz, int radiusKm) {
    dbg_ResolveModule(s_dbg);
    out.clear();
    if (database == nullptr) return;
    const Xyz given(cx, cy, cz);
    const Xyz centre = given.isValid() ? given : position;
    const std::string query = rankingQuery(centre, radiusKm == -1 ? radius : radiusKm);
    releaseStatement();
    if (sqlite3_prepare_v2(database, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            TavrixStation s;
            s.serverName = columnText(statement, 0);
            s.name = columnText(statement, 1);
            s.x = sqlite3_column_double(statement, 2);
            s.y = sqlite3_column_double(statement, 3);
            s.z = sqlite3_column_double(statement, 4);
            s.interval = sqlite3_column_int(statement, 5);
            s.distance = sqlite3_column_double(statement, 6);
            s.signalsMatch = sqlite3_column_double(statement, 7);
            s.country = columnText(statement, 8);
            s.r3DataSource = columnText(statement, 9);
            s.constellation = sqlite3_column_int(statement, 10);
            s.receiverType = columnText(statement, 11);
            out.push_back(std::move(s));
        }
    } else {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "ranking query: %s", sqlite3_errmsg(database));
    }
    releaseStatement();
}

bool Tavrix::lookupStation(TavrixStation& station) {
    dbg_ResolveModule(s_dbg);
    if (database == nullptr) return false;
    const std::string query =
        "SELECT Stations.x, Stations.y, Stations.z, "
        "Stations.country, Stations.r3DataSource, Stations.constellation, Stations.interval "
        "FROM Stations INNER JOIN Servers ON Stations.server=Servers.id "
        "WHERE Stations.name='" +
        StationDb_escapeText(station.name) + "' AND Servers.name='" +
        StationDb_escapeText(station.serverName) + "'";
    releaseStatement();
    bool found = false;
    if (sqlite3_prepare_v2(database, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        station.x = sqlite3_column_double(statement, 0);
        station.y = sqlite3_column_double(statement, 1);
        station.z = sqlite3_column_double(statement, 2);
        station.distance = 0.0;
        station.signalsMatch = 0.0;
        station.country = columnText(statement, 3);
        station.r3DataSource = columnText(statement, 4);
        station.constellation = sqlite3_column_int(statement, 5);
        station.interval = sqlite3_column_int(statement, 6);
        found = true;
    }
    releaseStatement();
    return found;
}

bool Tavrix::selectStation(std::vector<TavrixDownloadItem>& items, TavrixStation& chosen) {
    dbg_ResolveModule(s_dbg);
    std::vector<TavrixStation> candidates;
    if (manualStationSet)
        candidates.push_back(manualStation);
    else
        rankStations(candidates, UNKNOWN_VALUE, UNKNOWN_VALUE, UNKNOWN_VALUE, -1);
    setProgress(0.0f, 4);

    const std::size_t n = candidates.size();
    for (std::size_t k = 0; k < n; ++k) {
        const TavrixStation& candidate = candidates[k];
        setProgress(float(double(k) * 50.0 / double(n)), 4);
        const std::string key = candidate.serverName + ":" + candidate.name;
        TavrixDownloadGroups groups =
            buildDownloadItems(candidate, FormattedUrls::kDataKindObservation, /*navigationMask=*/0);
        for (std::vector<TavrixDownloadItem>& group : groups) {
            bool complete = true;
            for (TavrixDownloadItem& item : group) {
                if (isCancelled()) continue;  // every file counts as present
                if (!downloadManager->exists(item.url, &item.size)) {
                    complete = false;
                    break;
                }
            }
            if (!complete) {
                if (std::find(noDataStations.begin(), noDataStations.end(), key) == noDataStations.end())
                    noDataStations.push_back(key);
                continue;
            }
            if (group.empty()) continue;

            items.insert(items.end(), group.begin(), group.end());
            noDataStations.erase(std::remove(noDataStations.begin(), noDataStations.end(), key),
                                 noDataStations.end());
            chosen = candidate;
            report << "- Using station: " << candidate.serverName << ":" << candidate.name;
            if (!manualStationSet) {
                report << " (" << std::fixed << std::setprecision(3) << candidate.distance << "km)";
                if (candidate.distance > kRtkWarningDistanceKm)
                    report << "\n  -> The distance to the basestation is larger than 50km,"
                           << "\n     this might reduce the availability of an RTK Fixed solution.";
            }
            report << "\n";
            return true;
        }
    }
    return false;
}

}  // namespace Kel
