// Downloads of a job: the navigation files of the chosen station and of its
// neighbours (or one combined worldwide file), then every file of the job
// into a local file.
#include <climits>
#include <cstdint>

#include "engine/runtime/platform.h"
#include "engine/runtime/trace.h"
#include "tavrix/tavrix.h"
#include "tavrix/url_templates.h"

namespace Kel {

namespace {

static dbg_module_t s_dbg = {"Tavrix", "Downloads", -1};

enum : int {
    kStepStationChoice = 4,
    kStepDownload = 5,
};

// Compression codes whose files are used as downloaded (no unpacking).
bool isUnpacked(int compression) { return compression == 0 || compression == 1; }

// The local file name of a URL: its part after the last '/'.
std::string localName(const std::string& url) {
    const std::size_t slash = url.find_last_of('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace

bool Tavrix::groupExists(std::vector<TavrixDownloadItem>& group) {
    for (TavrixDownloadItem& item : group) {
        if (isCancelled()) continue;  // every file counts as present
        if (!downloadManager->exists(item.url, &item.size)) return false;
    }
    return !group.empty();
}

int Tavrix::getNavigationData(std::vector<TavrixDownloadItem>& items, const TavrixStation& chosen) {
    dbg_ResolveModule(s_dbg);
    int wanted = constellations & kTavrixNavkitConstellations;
    int found = 0;
    std::vector<TavrixDownloadItem> navigation;

    std::vector<TavrixStation> candidates;
    if (manualStationSet)
        candidates.push_back(manualStation);
    else
        rankStations(candidates, chosen.x, chosen.y, chosen.z, 2 * radius);
    setProgress(50.0f, kStepStationChoice);

    const std::size_t n = candidates.size();
    for (std::size_t k = 0; k < n; ++k) {
        setProgress(float((double(k) * 100.0 / double(n)) * 0.5 + 50.0), kStepStationChoice);
        TavrixDownloadGroups groups =
            buildDownloadItems(candidates[k], FormattedUrls::kDataKindNavigation, wanted);
        for (std::vector<TavrixDownloadItem>& group : groups) {
            if (group.empty() || (group.front().constellations & wanted) == 0) continue;
            if (!groupExists(group)) continue;
            const int mask = group.front().constellations;
            wanted &= ~mask;
            found |= mask;
            navigation.insert(navigation.end(), group.begin(), group.end());
        }
        if (wanted == 0) break;
    }

    bool combined = false;
    if (wanted != 0 && userVersion >= kTavrixCombinedNavigationUserVersion) {
        for (std::vector<TavrixDownloadItem>& group : buildMixedNavItems()) {
            if (!groupExists(group)) continue;
            items.insert(items.end(), group.begin(), group.end());
            combined = true;
            break;
        }
    }
    if (combined) {
        found = -1;
    } else {
        // Without a complete combined file the files found per station are
        // used, so the constellations they cover are not lost.
        items.insert(items.end(), navigation.begin(), navigation.end());
    }

    if (found > 0) {
        report << "- Found Navigation data for the following constellations:\n";
        for (const ConstellationInfo& row : constellationTable) {
            if ((row.mask & found) != 0) report << "  * " << row.name << "\n";
        }
    } else if (found == -1) {
        report << "- Since not for all constellations navigation data was found,\n"
               << "  a combined worldwide navigation file was downloaded\n";
    }
    return found;
}

void Tavrix::downloadFiles(std::vector<TavrixDownloadItem>& items, bool& failed) {
    dbg_ResolveModule(s_dbg);
    std::int64_t total = 0;
    for (const TavrixDownloadItem& item : items) total += item.size > 0 ? item.size : 0;
    downloadTotal = total > INT_MAX ? INT_MAX : int(total);
    downloadDone = 0;
    setProgress(0.0f, kStepDownload);
    report << "- RINEX Files:\n";

    const std::string directory = keepDirectory.empty() ? getSdkTempDir() : keepDirectory;
    for (TavrixDownloadItem& item : items) {
        if (isCancelled()) continue;
        report << "  * " << item.url << "\n";
        downloadCurrent = item.size;
        item.localPath = Platform_joinPath(directory, localName(item.url));

        // The download manager writes beside the target and renames only a
        // complete file, so a failure leaves a file already there untouched.
        // A transfer without a body creates no file and counts as failed.
        if (!downloadManager->download(item.url, item.localPath) || !Platform_exists(item.localPath)) {
            if (isCancelled()) continue;  // ended by the cancel flag: skipped, not failed
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "download of %s failed", item.url.c_str());
            if (addFailedStation(item.station)) {
                failed = true;
                return;
            }
            throw error(Kel::Error::kCodeInvalidRinex, item.localPath);
        }
        if (keepDirectory.empty() || !isUnpacked(item.compression)) addTempFile(item.localPath);
        if (std::int64_t(downloadDone) + downloadCurrent <= INT_MAX) downloadDone += downloadCurrent;
    }
}

}  // namespace Kel
