// The reference-station finder. One object holds the settings of a job
// (input file, position, interval, radius, constellations, signal handling,
// blacklist, user-named station, proxy, keep directory), the open station
// database, the download manager, the lists a job collects while it tries
// stations, and the report text. It lives in a handle slot of type 5 under
// an SDK handle; the flat interface (tavrix/keltavrix.h) creates it, calls
// one setter per option and fetches the report.
//
// Every error it raises is a Kel::Error::ErrorCode of module 13 and
// submodule 17 ("Tavrix"): status word 0x800D1180 plus the code; its
// success word is 0x000D1180.
//
// Where the members live: settings and the object itself here
// (tavrix.cpp), progress in tavrix_progress.cpp, the database in
// station_db.cpp, ranking and station choice in station_ranking.cpp,
// download URLs in download_urls.cpp, the report in tavrix_report.cpp.
//
// One console run from the command line to the Qbn file, hop by hop (the
// epoch road of the position filters: engine/driver/epoch_host.h):
//   tavrix/main.cpp          main -> Run::execute: KELSDK_init,
//                            KELTavrix_create, scan and applySetters (the
//                            options onto the finder, KELTavrix_set*),
//                            runJob: KELTavrix_process
//   tavrix/keltavrix.cpp     the flat interface -> Kel::Tavrix::process
//   tavrix/tavrix_job.cpp    the finder job: processAttempt = readInputFile,
//                            selectStation, getNavigationData,
//                            downloadFiles, decompressFiles,
//                            convertRinexToQbn (tavrix_convert.cpp)
//   engine/rinex/kelrnxdec.cpp        KELRNXDec_create, _addFile, _convert
//   engine/rinex/rinex_decoder.cpp    Kel::RinexDecoder::convert ->
//                            decodePasses: navigation files, then
//                            observation files (RinexObs_decodeFile,
//                            rinex_obs_driver.cpp), each decoded into a
//                            stream of its own and merged into the shared
//                            one (rinex_stream_output.cpp)
//   engine/sdk/kelqbnstream.cpp       the Qbn stream handle it returns
//                            (Kel::QbnStream, qbn_stream.cpp)
//   file                     runJob: KELQBNStream_writeToFile ->
//                            QbnStream::writeToFile (a part file renamed
//                            into place), KELQBNStream_close
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/geometry.h"
#include "engine/runtime/kel_error.h"
#include "engine/sdk/stream_handle_base.h"
#include "tavrix/download_manager.h"
#include "tavrix/tavrix_station.h"

namespace Kel {

// Status words of the finder (module and submodule "Tavrix").
inline constexpr int kTavrixModule = Kel::Error::kModuleTavrix;
inline constexpr int kTavrixSubmodule = Kel::Error::kSubmoduleTavrix;
inline constexpr kel_error_t kTavrixSuccess =
    Kel::Error::packWord(0, kTavrixModule, kTavrixSubmodule, 1, Kel::Error::kCodeOk);
inline constexpr kel_error_t tavrixErrorWord(int code) {
    return Kel::Error::packWord(1, kTavrixModule, kTavrixSubmodule, 1, code);
}

// One station named by the user: a provider (empty: any provider) and a station name.
struct TavrixStationId {
    std::string provider;
    std::string station;
};

// Progress modes (progressMode) and the steps of the weight tables.
inline constexpr int kTavrixProgressNone = 0;
inline constexpr int kTavrixProgressStepKeep = 10;  // setProgress: stay on the current step

// One entry of a progress weight table: the step and its share of 100.
struct TavrixProgressWeight {
    int step;
    float weight;
};
inline constexpr int kTavrixProcessWeightCount = 10;
inline constexpr int kTavrixListWeightCount = 5;
extern const TavrixProgressWeight kTavrixProcessProgressWeights[kTavrixProcessWeightCount];
extern const TavrixProgressWeight kTavrixListProgressWeights[kTavrixListWeightCount];

// Databases of this user version and later offer the combined worldwide
// navigation files (table MixedNavUrls).
inline constexpr int kTavrixCombinedNavigationUserVersion = 4;

// Download groups: each group a list of files that together make one usable set.
using TavrixDownloadGroups = std::vector<std::vector<TavrixDownloadItem>>;

class Tavrix : public StreamHandleBase, public DownloadCallbackObject {
public:
    // Under the SDK handle; throws code 26 (0x800B0F9A) when it names no object.
    explicit Tavrix(kel_handle_t sdk);
    ~Tavrix() override;

    // Does nothing; the finder's success word.
    kel_error_t close() override;

    // The caller's cancel flag, also for the download manager: a download
    // under way ends once it is set.
    void setJobCancelFlag(bool* flag);

    // Settings. Each raises Kel::Error::ErrorCode as its comment says.
    // A non-empty path must exist (code 31); it resets position, interval
    // and signal mask so that values of an earlier file do not survive.
    void setInputFile(const std::string& path);
    // Stored first, valid or not; an unknown component raises code 13.
    void setPositionXyz(const Xyz& position);
    // Radians and metres, converted to ECEF on WGS84; an unknown component
    // leaves the position unknown and raises code 13.
    void setPositionLlh(const Llh& position);
    void setStartTime(double gpsSeconds);
    void setEndTime(double gpsSeconds);
    void setRadius(int km);
    void setConstellations(int mask);
    void setAutoSignals(bool useInputSignals);
    void setComputeDoppler(bool always);
    void setBlacklist(const std::vector<TavrixStationId>& stations);
    // None clears the user-named station. Otherwise opens or updates the
    // database and looks the station up; not found raises code 13. On any
    // failure no user-named station is left.
    void setManualStation(const std::optional<TavrixStationId>& station);
    // Refused by the download manager: code 13.
    void setProxy(const std::string& proxy);
    void setNoProxy(const std::vector<std::string>& hosts);
    // Empty: no keep directory. A path that is not writable: no keep directory, code 32.
    void setKeepDirectory(const std::string& path);

    // Copy of the report of the last run.
    std::string getReport() const;

    // Progress: percent of the step's weight (step 10 keeps the current
    // step), reported with mask progressMode; nothing in mode 0.
    void setProgress(float percent, int step);
    // Download progress: the finished fraction of the file in transfer.
    void progress(double fraction) override;
    // Appends the station to failedStations unless the same provider and
    // name are there; true when appended.
    bool addFailedStation(const TavrixStation& station);

    // Station database (station_db.cpp): finds the folder, refreshes
    // "version.txt" at most once a day, replaces the database when its
    // version changed or it is missing, opens, keys and checks it and
    // registers the SQL functions. Raises code 78 or 79.
    void initDatabase();
    // First-line number of a version file; 0 when unreadable or without digits.
    static int readVersionFile(const std::string& path);

    // Ranking (station_ranking.cpp). Signal types the ranking asks for.
    std::uint64_t wantedSignalMask() const;
    // The ranking query around the centre within the radius (km).
    std::string rankingQuery(const Xyz& centre, int radius) const;
    // Ranked stations, best first. A centre with an unknown component means
    // position; radius -1 means radius. Without a database the list stays empty.
    void rankStations(std::vector<TavrixStation>& out, double cx, double cy, double cz, int radius);
    // Fills the station named by its name and serverName; false when not found.
    bool lookupStation(TavrixStation& station);
    // Walks the candidates and takes the first one with a complete
    // observation group: its items are appended and the station copied.
    bool selectStation(std::vector<TavrixDownloadItem>& items, TavrixStation& chosen);

    // Download URLs (download_urls.cpp), over the interval widened by 300 s.
    TavrixDownloadGroups buildDownloadItems(TavrixStation station, int dataKind, int navigationMask);
    TavrixDownloadGroups buildMixedNavItems();
    // Appends the mirror of a RINEX 3 group with "_S_" and "_R_" swapped.
    static void addSwappedSourceGroup(TavrixDownloadGroups& groups, std::vector<std::string>& urls,
                                      int compression, const TavrixStation& station, int constellations);

    // Job (tavrix_job.cpp). Builds the reference data and writes the handle
    // of the new stream into *output; result (may be null) gets the station
    // used, the navigation mask and the interval. The flat interface passes
    // first = true; a station that fails is replaced by the next one of the
    // ranking within the same call. Returns without writing *output when the
    // job is cancelled.
    void process(kel_handle_t* output, TavrixProcessResult* result, bool first);
    // The ranked stations around the position within the radius, best first.
    void listStations(std::vector<TavrixStation>& out);
    // Completes the position, the interval and the signal mask from the
    // input file where they are unknown, then checks what the job needs.
    void readInputFile();
    // Progress callback handed to the streams and decoders the finder drives;
    // the user word is the finder.
    static void childProgress(std::int32_t mask, float percent, std::intptr_t user);

    // Downloads (tavrix_downloads.cpp). Appends the navigation items of the
    // chosen station and its neighbours (or of the combined file); returns the
    // mask of constellations found, -1 for the combined file, or 0.
    int getNavigationData(std::vector<TavrixDownloadItem>& items, const TavrixStation& chosen);
    // Downloads every item beside the output (keep directory) or into the
    // temporary directory; a failed download marks its station as failed,
    // sets failed and stops.
    void downloadFiles(std::vector<TavrixDownloadItem>& items, bool& failed);
    // Unpacks ".gz" and ".Z" files next to themselves (tavrix_decompress.cpp).
    void decompressFiles(std::vector<TavrixDownloadItem>& items, bool& failed);
    // Converts the files into a new Qbn stream (tavrix_convert.cpp); an
    // unusable result marks the stations as failed or raises.
    void convertRinexToQbn(kel_handle_t* output, const std::vector<TavrixDownloadItem>& items,
                           double& interval, bool& failed);

    // Report (tavrix_report.cpp): restarts it with the settings section.
    void reportSettings();
    // End section: cancel note, error lines of the word, remarks; empties
    // noDataStations and failedStations.
    void reportRemarks(kel_error_t word);

    // Closes the database connection (and the statement) when open.
    void closeDatabase();

    // Settings and state of a job, in the order of the finder's data model.
    std::string inputFile;
    Xyz position;                                  // rover position, ECEF m
    double startTime = UNKNOWN_VALUE;              // GPS s
    double endTime = UNKNOWN_VALUE;                // GPS s
    int radius = 100;                              // km; 0 = not set
    int constellations = 15;                       // constellationTable bits
    std::uint64_t signalMask = ~std::uint64_t(0);  // bit i = signal type i; all ones = not known
    std::vector<TavrixStation> blacklist;          // serverName and name only
    std::vector<TavrixStation> failedStations;
    std::vector<std::string> noDataStations;  // "serverName:name"
    bool computeDoppler = false;
    TavrixStation manualStation;
    bool manualStationSet = false;
    std::string keepDirectory;
    bool useAllSignals = false;
    std::unique_ptr<DownloadManager> downloadManager;
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    int progressMode = kTavrixProgressNone;
    int progressStep = kTavrixProgressStepKeep;
    int downloadTotal = 0;    // bytes of the download batch
    int downloadCurrent = 0;  // bytes of the file in transfer
    int downloadDone = 0;     // bytes of the batch's finished files
    std::ostringstream report;
    bool intervalFromInput = false;
    bool positionFromInput = false;
    int userVersion = 0;  // "PRAGMA user_version;" of the database

private:
    // Finalizes the shared statement slot.
    void releaseStatement();
    // One attempt of process: true when a station failed and the next one is due.
    bool processAttempt(kel_handle_t* output, TavrixProcessResult* result);
    // Progress 100 at the last step; no more progress reports.
    void endProgress();
    // Asks the server for every item of the group (none while cancelled,
    // then every item counts as present), storing the sizes; true when all
    // exist and the group is not empty.
    bool groupExists(std::vector<TavrixDownloadItem>& group);
    // Builds an error of the finder.
    Kel::Error::ErrorCode error(int code, const std::string& detail = std::string()) const;
};

}  // namespace Kel
