// The SBAS ionospheric grid of tests/navdecode/reference/sbas_iono_grid.py
// (python3 written from RTCA DO-229 A.4.4.9, A.4.4.10) put into a DO-229
// store through MT 18 and MT 26 messages written at their DO-229 bit
// positions, with the script's rays and expected grid delays.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/navdecode/sbas_decoder.h"
#include "tests/navdecode/sbas_message_writer.h"
#include "tests/support/python_runner.h"

namespace sbastest {

struct GridRay {
    double latitude, longitude, azimuth, elevation;  // receiver (rad) and ray (rad)
    int dt;                                          // s after the grid's time
    bool found;
    double delay, variance, age;  // m, m^2, s
};

struct GridReference {
    bool loaded = false;
    std::uint32_t time = 0;  // GPS s the ages count from
    std::vector<GridRay> rays;
};

// Builds the grid of provider prn into store (initialised here).
inline GridReference loadReferenceGrid(DO229Store* store, std::uint8_t prn) {
    GridReference ref;
    const auto rows = kel::test::runPythonRows("tests/navdecode/reference/sbas_iono_grid.py", "grid");
    if (rows.empty() || rows[0].size() != 4 || rows[0][0] != 0) return ref;
    ref.time = static_cast<std::uint32_t>(rows[0][1]);
    const int referenceLatitude = static_cast<int>(rows[0][2]);
    const int referenceLongitude = static_cast<int>(rows[0][3]);
    struct Igp {
        unsigned number, givd, givei, age;
    };
    std::map<unsigned, unsigned> maskAges;
    std::map<unsigned, std::vector<Igp>> bands;
    for (const auto& r : rows) {
        if (r[0] == 1) maskAges[static_cast<unsigned>(r[1])] = static_cast<unsigned>(r[2]);
        if (r[0] == 2)
            bands[static_cast<unsigned>(r[1])].push_back(
                {static_cast<unsigned>(r[2]), static_cast<unsigned>(r[3]), static_cast<unsigned>(r[4]),
                 static_cast<unsigned>(r[5])});
        if (r[0] == 3)
            ref.rays.push_back({r[1], r[2], r[3], r[4], static_cast<int>(r[5]), r[6] != 0, r[7], r[8], r[9]});
    }

    std::memset(static_cast<void*>(store), 0, sizeof *store);
    DO229_initStore(store);
    auto message = std::make_unique<Kel::Nav::Message>();
    auto put = [&](const Message& m, std::uint32_t t,
                   bool (*storeFunction)(DO229Store*, const std::uint8_t*)) {
        std::memset(message.get(), 0, sizeof *message);
        const SatNavRawFrame f = frame(m, t, prn);
        std::int32_t length = 0;
        return SatNav_SBASDecode(&f, message.get(), &length) && storeFunction(store, message->payload);
    };
    const auto bandCount = static_cast<unsigned>(bands.size());
    for (const auto& [band, igps] : bands) {
        std::vector<unsigned> numbers;
        for (const Igp& g : igps) numbers.push_back(g.number);
        if (!put(igpMask(bandCount, band, 1, numbers), ref.time - maskAges[band], DO229_storeIGPMask))
            return ref;
        DO229Provider* p = DO229_getProvider(store, prn);
        p->referenceLatitude = static_cast<std::int8_t>(referenceLatitude);
        p->referenceLongitude = static_cast<std::int16_t>(referenceLongitude);
    }
    // MT 26: block b carries mask positions 15 b to 15 b + 14.
    for (const auto& [band, igps] : bands) {
        for (std::size_t first = 0; first < igps.size(); first += 15) {
            unsigned givd[15] = {};
            unsigned givei[15] = {};
            for (std::size_t i = first; i < igps.size() && i < first + 15; ++i) {
                if (igps[i].age != igps[first].age) return ref;  // one reception time per message
                givd[i - first] = igps[i].givd;
                givei[i - first] = igps[i].givei;
            }
            const Message m = ionoDelays(band, static_cast<unsigned>(first / 15), givd, givei, 1);
            if (!put(m, ref.time - igps[first].age, DO229_storeIonoDelays)) return ref;
        }
    }
    ref.loaded = true;
    return ref;
}

}  // namespace sbastest
