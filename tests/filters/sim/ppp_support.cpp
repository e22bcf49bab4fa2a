// PPP corrections for the epoch host.
#include "tests/filters/sim/ppp_support.h"

#include <cmath>

#include "engine/runtime/signals.h"

namespace kel::test {
namespace {

// Turns the simulated clock of each rover satellite into a precise-clock entry, written in place
// into the GPS or GLONASS correction set. The satellite number picks the set, the navigation store
// must hold a record for the transmit time, and the issue of data of that record is stamped on
// both halves of the entry. No state is kept between calls, and the entry of a skipped satellite
// stays as it was.
constexpr double kWeekSeconds = 604800.0;
constexpr std::int32_t kOrbitStored = 2;
constexpr std::int32_t kClockGps = 3;
constexpr std::int32_t kClockGlonass = 4;
constexpr std::uint16_t kGlonassIodStep = 15;

}  // namespace

double pppWrapClock(double x, double period) {
    // fmod keeps the sign of x, so a negative remainder is lifted by one period: -70 with period
    // 65.535 leaves -4.465 and returns 61.07.
    double y = std::fmod(x, period);
    if (y < 0.0) y += period;
    return y;
}

int writePppClockEntries(DiffCorrContext* context, const SatNavStore* stores, std::uint16_t week,
                         const SimReceiverTruth& rover) {
    int written = 0;
    for (const SimSatTruth& s : rover.sats[0]) {
        const SVID svid = static_cast<SVID>(s.svid);
        const bool glonass = kSvidGlonassSlots.contains(svid);
        RTCMVCorrectionSet** pair = glonass ? context->gloPair : context->gpsPair;
        if (pair == nullptr || *pair == nullptr) continue;
        // Satellites of other systems were given the GPS pair above; this test keeps them from
        // indexing gps with svid - 1.
        if (!glonass && !kSvidGps.contains(svid)) continue;
        const double t = week * kWeekSeconds + s.transmitTime;
        std::uint16_t iod = 0xFFFF;
        const void* record = nullptr;
        // The search only has to find a record; the iod it returns is replaced below by the one
        // read from that record.
        if (!SatNav_GetBestEphemeris(stores, s.svid, t, 0xFFFFFFFFu, &iod, 0, nullptr, &record) ||
            record == nullptr)
            continue;
        // GLONASS corrections carry the record's issue of data in 15-minute steps.
        iod = SatNav_RecordIOD(record, glonass ? kSatNavGLO : kSatNavGPS);
        // Integer division, so 90 to 104 all become 6.
        if (glonass) iod = static_cast<std::uint16_t>(iod / kGlonassIodStep);
        RTCMVEntry& e = glonass ? (*pair)->glonassA[kSvidGlonassSlots.indexOf(svid)] : (*pair)->gps[svid - 1];
        e.orbitState = kOrbitStored;
        e.orbitTime = t;
        e.orbitIod = iod;
        e.dX = e.dY = e.dZ = 0.0;
        e.dVx = e.dVy = e.dVz = 0.0;
        e.clockState = glonass ? kClockGlonass : kClockGps;
        e.clockTime = t;
        e.clockIod = iod;
        e.clockCorrection = pppWrapClock(s.clock, glonass ? kPppGlonassClockPeriod : kPppGpsClockPeriod);
        ++written;
    }
    return written;
}

}  // namespace kel::test
