// The RTK problem of the RTK2 benchmarks: MAIN DD states (LIGHT, front-end
// biases) over the filters' arena, 30 dual-frequency satellites (GPS 12,
// Galileo 12, BeiDou 6) in the state layout and one MAIN DD measurement node
// per satellite and signal, in group order.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/stack_arena.h"

namespace kel::bench {

inline constexpr int kMainDd = 3;

struct RtkBenchGroup {
    std::uint8_t constellation;
    std::uint8_t firstSvid;
    int count;
    std::uint8_t signal1, signal2;
};
inline constexpr RtkBenchGroup kRtkBenchGroups[] = {
    {CONSTELLATION_GPS, 1, 12, SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C},
    {CONSTELLATION_GALILEO, 71, 12, SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A},
    {CONSTELLATION_BEIDOU, 171, 6, SIGNAL_BEIDOU_B1I, SIGNAL_BEIDOU_B2I},
};

inline KelStackArena* arena() { return kelstGetArena(0); }

// The filters' arena (set up on construction) and the filter state that holds
// the MAIN DD node list.
struct RtkBenchSetup {
    RtkBenchSetup() : buffer(kPosFilterArenaBytes), pf(std::make_unique<PosFilterState>()) {
        rtk2ToolsInitMemory(kPosFilterArenaBytes, buffer.data());
    }

    // A fresh MAIN DD state of the layout, without satellites.
    static void initState(RtkState& s) {
        rtk2AppInit(kRtkModeLight, true, s);
        initShapeParams(s);
    }

    // The rover position with unit variances, nothing fixed, then every
    // satellite and signal of the groups in the layout and in MAIN DD's node
    // list; after the two nodes of a satellite, perSatellite(group, index in
    // group, svid, the two nodes) completes them. The active list is sorted
    // at the end.
    template <class PerSatellite>
    void addSatellites(RtkState& s, PerSatellite&& perSatellite) {
        const double rover[3] = {4027878.309, 307048.356, 4919477.439};
        std::vector<float> values(static_cast<std::size_t>(s.nrNonAmbStates), 0.0f);
        std::vector<float> variances(static_cast<std::size_t>(s.nrNonAmbStates), 1.0f);
        rtkStateInitFromPosition(s, rover, values.data(), variances.data());
        std::memset(s.ambFixedFlag, 0, static_cast<std::size_t>(s.nrAmb2 + s.nrPairStates));
        FilterData& list = pf->filterData[kMainDd];
        list.measHead = nullptr;
        list.nrMeas = 0;
        FilterMeas* last = nullptr;
        for (const RtkBenchGroup& g : kRtkBenchGroups)
            for (int i = 0; i < g.count; ++i) {
                const auto svid = static_cast<std::uint8_t>(g.firstSvid + i);
                FilterMeas* nodes[2] = {nullptr, nullptr};
                int k = 0;
                for (std::uint8_t sig : {g.signal1, g.signal2}) {
                    genericStateAdd(&s.genState, g.constellation, svid, sig);
                    FilterMeas& node = list.meas[list.nrMeas];
                    node = FilterMeas{};
                    node.svid = svid;
                    node.sigType = sig;
                    node.constellation = g.constellation;
                    node.measIdx = list.nrMeas++;
                    node.prev = last;
                    (last != nullptr ? last->next : list.measHead) = &node;
                    last = &node;
                    nodes[k++] = &node;
                }
                perSatellite(g, i, svid, nodes);
            }
        genericStateSortActive(&s.genState);
    }

    std::vector<std::uint8_t> buffer;
    std::unique_ptr<PosFilterState> pf;
};

}  // namespace kel::bench
