// Flat interface of the station finder and its CSV station list.
#include "tavrix/keltavrix.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/platform.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/kelsdk.h"
#include "tavrix/replace_file.h"
#include "tavrix/tavrix.h"

static_assert(offsetof(tavrix_result_t, resultInterval) ==
                  offsetof(tavrix_result_t, navigationConstellations) + 4,
              "the interval follows the navigation mask directly");

static dbg_module_t s_dbg = {"Tavrix", "KELTavrixWrapper", -1};

namespace {

const kel_error_t kNullPointer = Kel::tavrixErrorWord(Kel::Error::kCodeNullPointer);
const kel_error_t kAllocation = Kel::tavrixErrorWord(Kel::Error::kCodeAllocation);
const kel_error_t kNotWritable = Kel::tavrixErrorWord(Kel::Error::kCodeWriteFile);

// Runs one operation on the finder behind the handle; thrown errors become words.
template <typename Operation>
kel_error_t withFinder(kel_handle_t handle, Operation operation) {
    dbg_ResolveModule(s_dbg);
    try {
        Kel::KelHandle slot(handle);
        operation(*static_cast<Kel::Tavrix*>(slot.get(KEL_HANDLE_TAVRIX)));
    } catch (const Kel::Error::ErrorCode& e) {
        return e.getCode();
    } catch (const std::bad_alloc&) {
        return kAllocation;
    } catch (...) {
        return Kel::tavrixErrorWord(Kel::Error::kCodeUnexpected);
    }
    return Kel::kTavrixSuccess;
}

char* duplicate(const std::string& text) { return strdup(text.c_str()); }

std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// "GPS+GLO+GAL" of a constellation mask; empty for none.
std::string constellationShortNames(std::int32_t mask) {
    std::string names;
    for (const ConstellationInfo& row : constellationTable) {
        if ((mask & row.mask) == 0) continue;
        if (!names.empty()) names += '+';
        names += row.shortName;
    }
    return names;
}

std::string stationListCsv(const tavrix_station_list_t& list) {
    std::ostringstream csv;
    csv.imbue(std::locale::classic());
    csv << std::fixed << std::setprecision(3);
    csv << "Provider,Station Name,Latitude,Longitude,Altitude,Distance (km),Constellations,Receiver Type\n";
    for (std::int32_t i = 0; i < list.count; ++i) {
        const tavrix_station_t& s = list.stations[i];
        csv << textOf(s.provider) << ',' << textOf(s.name) << ',' << std::setprecision(9) << s.latitude << ','
            << s.longitude << ',' << std::setprecision(3) << s.height << ',' << s.distance << ','
            << constellationShortNames(s.constellations) << ',' << textOf(s.receiverType) << '\n';
    }
    return csv.str();
}

}  // namespace

tavrix_station_t toStationInfo(const Kel::TavrixStation& station) {
    const Xyz xyz(station.x, station.y, station.z);
    Llh llh;
    GT_convertXyzToLlh(&xyz, &llh);
    tavrix_station_t info;
    info.name = duplicate(station.name);
    info.provider = duplicate(station.serverName);
    info.latitude = llh.x * kRadiansToDegrees;
    info.longitude = llh.y * kRadiansToDegrees;
    info.height = llh.z;
    info.distance = station.distance;
    info.constellations = station.constellation;
    info.receiverType = duplicate(station.receiverType);
    return info;
}

kel_error_t KELTavrix_create(kel_handle_t sdk, kel_handle_t* out) {
    dbg_ResolveModule(s_dbg);
    try {
        Kel::KelHandle(sdk).get(KEL_HANDLE_SDK);
        if (out == nullptr) return kNullPointer;
        auto finder = std::make_unique<Kel::Tavrix>(sdk);
        const kel_error_t state = KELSDK_checkState(sdk);
        if (Kel::Error::isFailureWord(state)) return state;
        // The slot is taken only for a finder that is kept, so a failed
        // creation leaves no reserved slot behind.
        Kel::KelHandle slot(KEL_HANDLE_TAVRIX);
        slot.registerObject(finder.get(), out);
        finder.release();
    } catch (const Kel::Error::ErrorCode& e) {
        return e.getCode();
    } catch (const std::bad_alloc&) {
        return kAllocation;
    }
    return Kel::kTavrixSuccess;
}

kel_error_t KELTavrix_destroy(kel_handle_t finder) {
    dbg_ResolveModule(s_dbg);
    try {
        Kel::KelHandle slot(finder);
        const kel_error_t status = slot.get(KEL_HANDLE_TAVRIX)->close();
        if (Kel::Error::isFailureWord(status)) return status;
        slot.release();
    } catch (const Kel::Error::ErrorCode& e) {
        return e.getCode();
    }
    return Kel::kTavrixSuccess;
}

kel_error_t KELTavrix_process(kel_handle_t finder, kel_handle_t* stream, tavrix_result_t* result) {
    return withFinder(finder, [&](Kel::Tavrix& f) {
        Kel::TavrixProcessResult used;
        f.process(stream, result != nullptr ? &used : nullptr, true);
        if (result == nullptr) return;
        result->station = toStationInfo(used.station);
        result->navigationConstellations = used.navigationConstellations;
        result->resultInterval = used.resultInterval;
    });
}

kel_error_t KELTavrix_listStations(kel_handle_t finder, tavrix_station_list_t* out) {
    if (out == nullptr) return kNullPointer;
    return withFinder(finder, [&](Kel::Tavrix& f) {
        std::vector<Kel::TavrixStation> stations;
        f.listStations(stations);
        auto records = std::make_unique<tavrix_station_t[]>(stations.size());
        for (std::size_t i = 0; i < stations.size(); ++i) records[i] = toStationInfo(stations[i]);
        out->stations = records.release();
        out->count = std::int32_t(stations.size());
    });
}

kel_error_t KELTavrix_freeStationList(kel_handle_t, tavrix_station_list_t* list) {
    dbg_ResolveModule(s_dbg);
    if (list == nullptr) return Kel::kTavrixSuccess;
    for (std::int32_t i = 0; list->stations != nullptr && i < list->count; ++i) {
        std::free(list->stations[i].name);
        std::free(list->stations[i].provider);
        std::free(list->stations[i].receiverType);
    }
    delete[] list->stations;
    list->stations = nullptr;
    list->count = 0;
    return Kel::kTavrixSuccess;
}

kel_error_t KELTavrix_getReport(kel_handle_t finder, char** text) {
    if (text == nullptr) return kNullPointer;
    return withFinder(finder, [&](Kel::Tavrix& f) {
        char* copy = duplicate(f.getReport());
        if (copy == nullptr) throw std::bad_alloc();
        *text = copy;
    });
}

kel_error_t KELTavrix_writeStationListCsv(kel_handle_t, const tavrix_station_list_t* list, const char* path) {
    dbg_ResolveModule(s_dbg);
    if (list == nullptr || path == nullptr || (list->count > 0 && list->stations == nullptr))
        return kNullPointer;
    std::string text;
    try {
        text = stationListCsv(*list);
    } catch (const std::bad_alloc&) {
        return kAllocation;
    }
    if (!TavrixFile_writeReplacing(path, text)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "cannot write %s", path);
        return kNotWritable;
    }
    return Kel::kTavrixSuccess;
}

kel_error_t KELTavrix_setProgressCallback(kel_handle_t finder, kel_progress_cb_t callback) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setProgressCallback(callback); });
}

kel_error_t KELTavrix_setProgressCallback(kel_handle_t finder, kel_progress_user_cb_t callback,
                                          std::intptr_t user) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setProgressCallbackWithUserData(callback, user); });
}

kel_error_t KELTavrix_setProgressMask(kel_handle_t finder, std::int32_t mask) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setProgressMask(mask); });
}

void KELTavrix_setCancelFlag(kel_handle_t finder, bool* flag) {
    withFinder(finder, [&](Kel::Tavrix& f) { f.setJobCancelFlag(flag); });
}

kel_error_t KELTavrix_setInputFile(kel_handle_t finder, const char* path) {
    if (path == nullptr) return kNullPointer;
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setInputFile(path); });
}

kel_error_t KELTavrix_setKeepDirectory(kel_handle_t finder, const char* directory) {
    if (directory == nullptr) return kNullPointer;
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setKeepDirectory(directory); });
}

kel_error_t KELTavrix_setProxy(kel_handle_t finder, const char* proxy) {
    if (proxy == nullptr) return kNullPointer;
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setProxy(proxy); });
}

kel_error_t KELTavrix_setNoProxy(kel_handle_t finder, const char** hosts, std::int32_t count) {
    if (hosts == nullptr && count > 0) return kNullPointer;
    return withFinder(finder, [&](Kel::Tavrix& f) {
        std::vector<std::string> list;
        for (std::int32_t i = 0; i < count; ++i) list.push_back(textOf(hosts[i]));
        f.setNoProxy(list);
    });
}

kel_error_t KELTavrix_setBlacklist(kel_handle_t finder, const tavrix_station_id_t* pairs,
                                   std::int32_t count) {
    if (pairs == nullptr && count > 0) return kNullPointer;
    return withFinder(finder, [&](Kel::Tavrix& f) {
        std::vector<Kel::TavrixStationId> list;
        for (std::int32_t i = 0; i < count; ++i)
            list.push_back({textOf(pairs[i].provider), textOf(pairs[i].station)});
        f.setBlacklist(list);
    });
}

kel_error_t KELTavrix_setManualStation(kel_handle_t finder, const tavrix_station_t* station) {
    return withFinder(finder, [&](Kel::Tavrix& f) {
        if (station == nullptr)
            f.setManualStation(std::nullopt);
        else
            f.setManualStation(Kel::TavrixStationId{textOf(station->provider), textOf(station->name)});
    });
}

kel_error_t KELTavrix_setPositionXyz(kel_handle_t finder, double x, double y, double z) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setPositionXyz(Xyz(x, y, z)); });
}

kel_error_t KELTavrix_setPositionLlh(kel_handle_t finder, double latitude, double longitude, double height) {
    const double lat = latitude == UNKNOWN_VALUE ? latitude : latitude * kDegreesToRadians;
    const double lon = longitude == UNKNOWN_VALUE ? longitude : longitude * kDegreesToRadians;
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setPositionLlh(Llh(lat, lon, height)); });
}

kel_error_t KELTavrix_setStartTime(kel_handle_t finder, double gpsSeconds) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setStartTime(gpsSeconds); });
}

kel_error_t KELTavrix_setEndTime(kel_handle_t finder, double gpsSeconds) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setEndTime(gpsSeconds); });
}

kel_error_t KELTavrix_setRadius(kel_handle_t finder, std::int32_t km) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setRadius(km); });
}

kel_error_t KELTavrix_setConstellations(kel_handle_t finder, std::int32_t mask) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setConstellations(mask); });
}

kel_error_t KELTavrix_setAutoSignals(kel_handle_t finder, std::int32_t on) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setAutoSignals(on != 0); });
}

kel_error_t KELTavrix_setComputeDoppler(kel_handle_t finder, std::int32_t on) {
    return withFinder(finder, [&](Kel::Tavrix& f) { f.setComputeDoppler(on != 0); });
}
