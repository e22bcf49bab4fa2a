// Test-side checker of the data administration's invariants: the list
// structure of a filter's measurement set, the usage records of its used
// nodes and the per-slot and total counters, recounted from the set.
// Returns the findings (empty when all hold). Header only.
#pragma once

#include <string>
#include <vector>

#include "engine/filters/common/pos_filter_state.h"

namespace kel::test {

// Walks the list once and collects its nodes, then recounts code, phase and Doppler use from those
// nodes and compares the result with the satellites' usage records and the filter's counters.
// Nodes that use nothing are checked for links only, so the function can also run while a prepared
// blank node still hangs at the tail. nrSats, nrBases and the counts per constellation and source
// are not recounted here, so tests must check those themselves.
inline std::vector<std::string> dataAdminInvariantFindings(const FilterData& fd, const PosFilterMeasEpoch& ep,
                                                           int filterIdx) {
    std::vector<std::string> out;
    std::vector<const FilterMeas*> nodes;
    const FilterMeas* prev = nullptr;
    for (const FilterMeas* n = fd.measHead; n != nullptr; n = n->next) {
        // Bounds the walk: a cycle in the next links would otherwise never end. The early return
        // skips the counter checks, which would mean nothing on such a list.
        if (nodes.size() > static_cast<std::size_t>(kFilterMeasNodes)) {
            out.push_back("list does not end");
            return out;
        }
        if (n < fd.meas || n >= fd.meas + kFilterMeasNodes) out.push_back("node outside the pool");
        if (n->prev != prev) out.push_back("prev link broken at measIdx " + std::to_string(n->measIdx));
        nodes.push_back(n);
        prev = n;
    }
    std::uint16_t code[kPosFilterSignalSlots] = {}, phase[kPosFilterSignalSlots] = {},
                  doppler[kPosFilterSignalSlots] = {}, any[kPosFilterSignalSlots] = {};
    int nrCode = 0, nrPhase = 0, nrDoppler = 0;
    for (const FilterMeas* n : nodes) {
        const bool used = n->codeUsed != 0 || n->phaseUsed != 0 || n->dopplerUsed != 0;
        if (!used) continue;
        // The table gives two positions: slot selects the filter-wide counter, index selects the
        // signal inside one satellite's usage record.
        const SignalSlotIndex si = kSigIndexTable[n->sigType];
        const std::string id = "measIdx " + std::to_string(n->measIdx);
        code[si.slot] += n->codeUsed != 0;
        phase[si.slot] += n->phaseUsed != 0;
        doppler[si.slot] += n->dopplerUsed != 0;
        // Counts the node once however many observables it uses: a node with code, phase and
        // Doppler adds 1 here and 1 to each of the other three arrays.
        any[si.slot] += 1;
        nrCode += n->codeUsed != 0;
        nrPhase += n->phaseUsed != 0;
        nrDoppler += n->dopplerUsed != 0;
        const SatFilterUsage& u = ep.sat[n->satBlock].usage[filterIdx];
        const SatFilterUsageSignal& s = u.sig[si.index];
        int found = 0;
        // The second bound keeps the scan inside the index list even when count itself is wrong.
        // For count 2 and indices 0 and 1, a node with measIdx 1 gives found = 1; a lost entry
        // gives 0 and a duplicate 2.
        for (int k = 0; k < s.count && k < kPosFilterUsageMeasIdx; ++k) found += s.measIdx[k] == n->measIdx;
        if (found != 1) out.push_back(id + " listed " + std::to_string(found) + " times");
        if (u.state != 2) out.push_back(id + ": satellite state " + std::to_string(u.state));
        if (s.state != 2) out.push_back(id + ": signal state " + std::to_string(s.state));
    }
    // No list holds an index of a node that is not a used node of the set.
    std::size_t usedNodes = 0;
    for (const FilterMeas* n : nodes)
        usedNodes += n->codeUsed != 0 || n->phaseUsed != 0 || n->dopplerUsed != 0;
    std::size_t listed = 0;
    // Runs over every block of the epoch, not just the first nrSats, so an index left behind in a
    // block without used nodes is counted as well.
    for (const PosFilterSatMeasEpoch& b : ep.sat)
        for (const SatFilterUsageSignal& s : b.usage[filterIdx].sig)
            listed += static_cast<std::size_t>(s.count);
    // Each used node was already looked up above, so a differing total exposes leftover entries: 3
    // listed for 2 used nodes means one stale index.
    if (listed != usedNodes)
        out.push_back(std::to_string(listed) + " listed indices for " + std::to_string(usedNodes) +
                      " used nodes");
    const FilterUsageCounters& c = fd.usage;
    for (int k = 0; k < kPosFilterSignalSlots; ++k) {
        if (c.codePerSlot[k] != code[k]) out.push_back("codePerSlot " + std::to_string(k));
        if (c.phasePerSlot[k] != phase[k]) out.push_back("phasePerSlot " + std::to_string(k));
        if (c.dopplerPerSlot[k] != doppler[k]) out.push_back("dopplerPerSlot " + std::to_string(k));
        if (c.measPerSlot[k] != any[k]) out.push_back("measPerSlot " + std::to_string(k));
    }
    if (c.nrCode != nrCode) out.push_back("nrCode");
    if (c.nrPhase != nrPhase) out.push_back("nrPhase");
    if (c.nrDoppler != nrDoppler) out.push_back("nrDoppler");
    return out;
}

}  // namespace kel::test
