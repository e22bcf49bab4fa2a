// The station finder object: construction, destruction and the setters.
#include "tavrix/tavrix.h"

#include <locale>

#include "engine/runtime/platform.h"
#include "engine/runtime/trace.h"

namespace Kel {

namespace {

static dbg_module_t s_dbg = {"Tavrix", "Tavrix", -1};

std::string positionText(const char* prefix, const Xyz& position) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << prefix << position;
    return text.str();
}

}  // namespace

Tavrix::Tavrix(kel_handle_t sdk) : StreamHandleBase(KEL_HANDLE_TAVRIX, sdk) {
    dbg_ResolveModule(s_dbg);
    errorFactory().setModule(kTavrixModule);
    errorFactory().setSubmodule(kTavrixSubmodule);
    report.imbue(std::locale::classic());
    downloadManager = std::make_unique<DownloadManager>();
    downloadManager->setCallbackObject(this);
}

Tavrix::~Tavrix() {
    downloadManager.reset();
    closeDatabase();
}

kel_error_t Tavrix::close() { return kTavrixSuccess; }

Kel::Error::ErrorCode Tavrix::error(int code, const std::string& detail) const {
    return errorFactory().makeErrorAt(code, detail, std::string(), 0);
}

void Tavrix::releaseStatement() {
    if (statement != nullptr) sqlite3_finalize(statement);
    statement = nullptr;
}

void Tavrix::closeDatabase() {
    releaseStatement();
    if (database != nullptr) sqlite3_close(database);
    database = nullptr;
}

void Tavrix::setInputFile(const std::string& path) {
    if (!path.empty() && !Platform_exists(path)) throw error(Kel::Error::kCodeReadFile, path);
    inputFile = path;
    if (!path.empty()) {
        position = Xyz::invalid();
        startTime = UNKNOWN_VALUE;
        endTime = UNKNOWN_VALUE;
        signalMask = ~std::uint64_t(0);
    }
}

void Tavrix::setPositionXyz(const Xyz& p) {
    position = p;
    if (!p.isValid())
        throw error(Kel::Error::kCodeInvalidArgument, positionText("invalid Xyz position: ", p));
}

void Tavrix::setPositionLlh(const Llh& p) {
    if (!p.isValid()) {
        position = Xyz::invalid();
        throw error(Kel::Error::kCodeInvalidArgument, positionText("invalid Llh position: ", p));
    }
    GT_LocalFrame frame;
    GT_computeLocalFrame(p.x, p.y, &frame);
    GT_convertLlhToXyz(&frame, &p, &position);
}

void Tavrix::setStartTime(double gpsSeconds) { startTime = gpsSeconds; }
void Tavrix::setEndTime(double gpsSeconds) { endTime = gpsSeconds; }
void Tavrix::setRadius(int km) { radius = km; }
void Tavrix::setConstellations(int mask) { constellations = mask; }
void Tavrix::setAutoSignals(bool useInputSignals) { useAllSignals = !useInputSignals; }
void Tavrix::setComputeDoppler(bool always) { computeDoppler = always; }

void Tavrix::setBlacklist(const std::vector<TavrixStationId>& stations) {
    blacklist.clear();
    for (const TavrixStationId& id : stations) {
        TavrixStation entry;
        entry.serverName = id.provider;
        entry.name = id.station;
        blacklist.push_back(std::move(entry));
    }
}

void Tavrix::setManualStation(const std::optional<TavrixStationId>& station) {
    manualStation = TavrixStation();
    manualStationSet = false;
    if (!station) return;
    try {
        manualStation.serverName = station->provider;
        manualStation.name = station->station;
        initDatabase();
        if (!lookupStation(manualStation))
            throw error(Kel::Error::kCodeInvalidArgument,
                        "invalid station: " + station->provider + " " + station->station);
        manualStationSet = true;
    } catch (...) {
        manualStation = TavrixStation();
        manualStationSet = false;
        throw;
    }
}

void Tavrix::setProxy(const std::string& proxy) {
    if (!downloadManager->setProxy(proxy))
        throw error(Kel::Error::kCodeInvalidArgument, "invalid proxy: " + proxy);
}

void Tavrix::setNoProxy(const std::vector<std::string>& hosts) {
    if (downloadManager->setNoProxy(hosts)) return;
    std::string detail = "invalid hosts: ";
    for (const std::string& host : hosts) detail += host + " ";
    throw error(Kel::Error::kCodeInvalidArgument, detail);
}

void Tavrix::setKeepDirectory(const std::string& path) {
    if (!path.empty() && !Platform_isWritable(path)) {
        keepDirectory.clear();
        throw error(Kel::Error::kCodeWriteFile, path);
    }
    keepDirectory = path;
}

std::string Tavrix::getReport() const { return report.str(); }

void Tavrix::setJobCancelFlag(bool* flag) {
    setCancelFlag(flag);
    downloadManager->setCancelFlag(flag);
}

bool Tavrix::addFailedStation(const TavrixStation& station) {
    for (const TavrixStation& failed : failedStations) {
        if (failed.serverName == station.serverName && failed.name == station.name) return false;
    }
    failedStations.push_back(station);
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "station %s:%s failed", station.serverName.c_str(),
              station.name.c_str());
    return true;
}

}  // namespace Kel
