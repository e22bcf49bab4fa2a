// Shared support of the selection tests through the epoch host.
#include "tests/filters/host/selection_support.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/trace.h"
#include "tests/navdecode/sbas_message_writer.h"

namespace kel::test {
namespace {

// Prepares inputs for selection tests: it sets up the runtime hooks, feeds SBAS corrections to an
// epoch host as encoded messages, and trims satellite lists. The corrections take the full path
// through message bits, raw blocks and the host's decoder instead of being written into the
// stores. Trimming works in place on rover records and base sets through one shared template.
constexpr int kLastGpsSvid = 32;

// Keeps the first gps GPS and glonass GLONASS entries of an array in place;
// returns the new count.
template <class Sat>
int keepIn(Sat* sats, int count, int gps, int glonass) {
    int out = 0, nGps = 0, nGlo = 0;
    for (int i = 0; i < count; ++i) {
        const bool isGps = sats[i].svid <= kLastGpsSvid;
        int& n = isGps ? nGps : nGlo;
        const int limit = isGps ? gps : glonass;
        if (limit >= 0 && n >= limit) continue;
        ++n;
        // out never passes i, so no unread entry is overwritten.
        sats[out++] = sats[i];
    }
    return out;
}

}  // namespace

bool SelectionEnvironment::setUp() {
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    glonass_ = writeSelectionGlonassFile(env_.dir());
    return !glonass_.empty();
}

// Sends the mask first, then the fast and the long-term corrections that refer to it through the
// same IODP. PRNs must be distinct GPS numbers: a duplicate would set one mask bit but take two
// places in the order.
bool feedSbasCorrections(EpochHost& host, std::uint8_t geoPrn, double t,
                         const std::vector<SbasSatellite>& sats) {
    using namespace sbastest;
    constexpr unsigned kIodp = 1;
    constexpr unsigned kUdrei = 5;
    constexpr std::size_t kFastPerMessage = 13;
    // Mask numbers of GPS PRNs are the PRNs; fast corrections and long-term
    // halves follow the mask order.
    std::vector<SbasSatellite> ordered = sats;
    std::sort(ordered.begin(), ordered.end(),
              [](const SbasSatellite& a, const SbasSatellite& b) { return a.prn < b.prn; });
    std::vector<Message> messages;
    Message mask = header(1);
    // The mask starts after the 14 header bits, so PRN 1 sets bit 14 and PRN 32 sets bit 45.
    for (const SbasSatellite& s : ordered) mask.put(14 + static_cast<unsigned>(s.prn) - 1, 1, 1);
    mask.put(224, 2, kIodp);
    messages.push_back(mask);
    // Message types count up from 2, with 13 satellites in each: 14 satellites fill type 2 and put
    // one in type 3.
    for (std::size_t first = 0, type = 2; first < ordered.size(); first += kFastPerMessage, ++type) {
        FastCorrections fast;
        fast.iodp = kIodp;
        for (std::size_t i = 0; i < kFastPerMessage; ++i) {
            fast.udrei[i] = first + i < ordered.size() ? kUdrei : 15;
            // Corrections are sent in steps of 0.125, rounded to the nearest: 1.0 becomes 8 and
            // -0.3 becomes -2.
            if (first + i < ordered.size())
                fast.prc[i] = static_cast<int>(std::lround(ordered[first + i].prc / 0.125));
        }
        messages.push_back(fastCorrections(static_cast<unsigned>(type), fast));
    }
    for (std::size_t first = 0; first < ordered.size(); first += 4) {
        LongTermHalf halves[2] = {};
        for (std::size_t k = 0; k < 4; ++k) {
            LongTermHalf& h = halves[k / 2];
            h.iodp = kIodp;
            if (first + k >= ordered.size()) continue;
            // Mask numbers are one-based places in the sorted list. The sixth satellite has first
            // 4 and k 1, so it goes to the second entry of the first half with mask number 6.
            h.entries[k % 2].maskNumber = static_cast<unsigned>(first + k + 1);
            h.entries[k % 2].iode = static_cast<unsigned>(ordered[first + k].iode);
        }
        messages.push_back(longTerm(halves[0], halves[1]));
    }
    // Fractions of a second are dropped: t = 1209600001.5 gives week 2000 and 1000 ms.
    const auto second = static_cast<std::uint32_t>(t);
    bool ok = true;
    for (const Message& m : messages) {
        const std::vector<std::uint8_t> block =
            geoRawL1(m, (second % 604800u) * 1000u, static_cast<std::uint16_t>(second / 604800u), geoPrn);
        // The decode call stands before && ok so that every message is still decoded after one
        // fails.
        ok = host.decodeNavBlock(block.data()) && ok;
    }
    return ok;
}

void keepSatellites(MeasEpochRecord* record, int gps, int glonass) {
    record->satCount =
        static_cast<decltype(record->satCount)>(keepIn(record->sats, record->satCount, gps, glonass));
}

void keepSatellites(BaseMeasSet* set, int gps, int glonass) {
    set->satCount = static_cast<decltype(set->satCount)>(keepIn(set->sats, set->satCount, gps, glonass));
    set->gpsCount = set->satCount;
}

}  // namespace kel::test
