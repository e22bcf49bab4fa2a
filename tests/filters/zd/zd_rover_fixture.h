// Crafted epochs for the SBAS and DGPS rover tests: a static receiver, GPS
// (and other) satellites placed by azimuth and elevation at 20,000 km with
// their per-filter geometry, one signal each, and a filter set built
// through the data administration. The model records start valid with
// zero delays and variances, so the a-priori code residual of a node is
// its code minus the range unless a test sets them. Header only.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_seams.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_tables.h"
#include "engine/filters/common/sol_type.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

// Half a week into GPS week 1865: 1,127,952,000 + 302,400 = 1,128,254,400 s, so small time offsets
// in a test stay clear of a week change.
inline constexpr double kRoverTime = 1865.0 * 604800.0 + 302400.0;  // GPS s
inline constexpr double kRoverLat = 0.9;                            // rad
inline constexpr double kRoverLon = 0.2;
inline constexpr double kRoverHeight = 100.0;  // m
inline constexpr double kSatDistance = 20000e3;
inline constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// IS-GPS-200 fixes this rounded pi for semicircle conversion, so it is kept apart from the
// full-precision value in kDegToRad.
inline constexpr double kIcdPi = 3.1415926535898;

// The simulator's broadcast record (RINEX units) as the navigation store
// holds it (IS-GPS-200 semicircles).
inline SatNavGPSEph toLnav(const SimEphemeris& s) {
    // Fields that get no assignment below stay zero.
    SatNavGPSEph e{};
    e.kind = kListGPSLnav;
    e.SVID = s.prn;
    e.IODE = static_cast<std::uint8_t>(s.iode);
    e.IODC = static_cast<std::uint16_t>(s.iodc);
    e.t_oe = static_cast<std::uint32_t>(s.toe);
    e.t_oc = static_cast<std::uint32_t>(s.toc);
    // One week number serves both reference times, so toe and toc of the simulated record have to
    // lie in the same week.
    e.WNt_oe = e.WNt_oc = static_cast<std::uint16_t>(s.week);
    e.SQRT_A = s.sqrtA;
    e.DEL_N = static_cast<float>(s.deltaN / kIcdPi);
    // An angle of 1.5708 rad becomes 0.5 semicircle. Fields that the store keeps as float are
    // narrowed after the division, not before it.
    e.M_0 = s.m0 / kIcdPi;
    e.e = s.e;
    e.omega = s.omega / kIcdPi;
    e.OMEGA_0 = s.omega0 / kIcdPi;
    e.OMEGADOT = static_cast<float>(s.omegaDot / kIcdPi);
    e.i_0 = s.i0 / kIcdPi;
    e.IDOT = static_cast<float>(s.idot / kIcdPi);
    // The harmonic corrections are radians (C_i, C_u) and metres (C_r) in both formats, so they
    // are not divided by pi.
    e.C_is = static_cast<float>(s.cis);
    e.C_ic = static_cast<float>(s.cic);
    e.C_rs = static_cast<float>(s.crs);
    e.C_rc = static_cast<float>(s.crc);
    e.C_us = static_cast<float>(s.cus);
    e.C_uc = static_cast<float>(s.cuc);
    e.a_f0 = s.af0;
    e.a_f1 = static_cast<float>(s.af1);
    e.a_f2 = static_cast<float>(s.af2);
    e.T_gd = static_cast<float>(s.tgd);
    return e;
}

// Builds one epoch and one filter's measurement list in the order the rovers need. The constructor
// leaves a receiver without satellites and a list with one blank node. addSatellite fills a
// satellite block and the slot of the same number, addSignal extends that slot, and addNode turns
// one signal into a list node. finish then closes the list, and run hands everything to a rover.
// Satellites come before their signals and nodes, because the later calls copy range, wavelength
// and identity from them.
class RoverFixture {
public:
    explicit RoverFixture(std::int32_t solType, int filterIdx = 2) : filter(filterIdx) {
        dbg_Init(nullptr, 1, 0, 256);
        state = zeroed<PosFilterState>();
        aux = zeroed<PosFilterAux>();
        work = zeroed<PosFilterWorkArea>();
        sol = zeroed<PosFilterSolution>();
        // Comes after the zeroing, which would wipe whatever this call sets up in the work area.
        PosFilter_initWorkMatrices(work.get());
        PosFilter_initConfig(&config);
        // The overrides follow PosFilter_initConfig so that its defaults cannot replace them.
        config.timeRefSwitchAllowed = 0;
        config.zenithModel = 1;  // DO-229 troposphere
        config.mappingModel = 1;
        config.temperatureK = 288.15f;
        config.pressureHPa = 1013.25f;
        config.relativeHumidity = 0.5f;
        stores = SatNavStore{};
        // The zeroing left 0 in the second member; -1 replaces it, since 0 could pass for a real
        // number.
        for (CorrSourceRef& c : state->corrSource) c = {nullptr, -1};

        sol->time = sol->receiverTime = kRoverTime;
        sol->llh[0] = kRoverLat;
        sol->llh[1] = kRoverLon;
        sol->llh[2] = kRoverHeight;
        // The frame has to exist before the position conversion, and addSatellite later uses the
        // same frame to turn azimuth and elevation into ECEF.
        GT_computeLocalFrame(kRoverLat, kRoverLon, &frame);
        const Llh llh(kRoverLat, kRoverLon, kRoverHeight);
        GT_convertLlhToXyz(&frame, &llh, &rx);
        sol->xyz[0] = rx.x;
        sol->xyz[1] = rx.y;
        sol->xyz[2] = rx.z;
        sol->solType = solType;
        // The plain layout of eight states with the receiver clock at 4; it has no offset or
        // base-clock states, which the markers below spell out.
        sol->nrStates = 8;
        sol->clockIndex = 4;
        sol->reference.previousSolType = 16;
        sol->dimensionWords[0] = sol->dimensionWords[1] = 3;
        // After the zeroing the entries would read as state 0, so they need explicit markers. Only
        // table 0 is marked; the other tables keep their zeros.
        for (PosFilterOffsetIndex& o : sol->stateIndex[0].offsets) o = {kFilterMeasNone, 0xFFFF};
        for (PosFilterBaseClockIndex& b : sol->stateIndex[0].baseClocks) b = {kFilterMeasNone, -1};

        FilterData& d = fd();
        d.rxIdx = 0;
        d.rxIdx2 = 3;
        d.solType = solType;
        d.nrMeas = 0;
        // The list starts with a blank node that nrMeas does not count. `current` points at the
        // blank node that addNode fills next.
        d.measHead = &d.meas[0];
        d.meas[0].prev = d.meas[0].next = nullptr;
        current = &d.meas[0];
        state->measEpoch[0].valid = 1;
    }

    FilterData& fd() { return state->filterData[filter]; }
    PosFilterSatMeasEpoch& block(int b) { return state->measEpoch[0].sat[b]; }
    SatFilterData& slot(int b) { return state->satFilterData[b]; }
    SatFilterGeometry& geometry(int b) { return slot(b).filterGeometry[filter]; }
    // Follows sigIndexOf, so it gives the signal that addSatellite created, not one from
    // addSignal. Before addSatellite has run for b the index is still 0.
    SignalData& signal(int b) { return slot(b).sig[sigIndexOf[b]]; }

    // Satellite block b (also its satellite-filter slot): the SVID at azimuth
    // and elevation (degrees), one signal, the model records valid and zero.
    void addSatellite(int b, int svid, double azDeg, double elDeg, SignalType sigType = SIGNAL_GPS_L1CA,
                      std::uint8_t gloFreqCode = 0) {
        const double az = azDeg * kDegToRad;
        const double el = elDeg * kDegToRad;
        // Azimuth counts from north towards east: azimuth 90 and elevation 30 degrees give (0.866,
        // 0, 0.5).
        const double enu[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el)};
        double dir[3];
        GT_rotateEnuToXyz(&frame, enu, dir);
        double satPos[3];
        for (int k = 0; k < 3; ++k) satPos[k] = (&rx.x)[k] + kSatDistance * dir[k];
        addSatelliteAt(b, svid, satPos, sigType, gloFreqCode);
    }

    // The same for a satellite at an ECEF position (m).
    void addSatelliteAt(int b, int svid, const double satPos[3], SignalType sigType = SIGNAL_GPS_L1CA,
                        std::uint8_t gloFreqCode = 0) {
        PosFilterMeasEpoch& e = state->measEpoch[0];
        // The count reaches up to the highest block used, so adding block 3 alone gives 4, with
        // three empty blocks below it.
        if (e.nrSats <= b) e.nrSats = static_cast<std::uint8_t>(b + 1);
        PosFilterSatMeasEpoch& s = block(b);
        s = PosFilterSatMeasEpoch{};
        s.svid = static_cast<std::uint8_t>(svid);
        s.constellation = static_cast<std::uint8_t>(GetSignalConstellation(sigType));
        s.gloFreqCode = gloFreqCode;
        s.nrAnt = 1;
        s.satFilterSlot[0] = static_cast<std::uint8_t>(b);
        s.satFilterSlot[1] = kFilterMeasNone;
        s.nrEph = 1;
        // Reverse lookup from SVID to block; a second satellite with the same SVID takes over the
        // entry.
        e.satIdxBySvid[svid] = static_cast<std::uint8_t>(b);
        PreProcGeometry g{};
        for (int k = 0; k < 3; ++k) g.satPos[k] = satPos[k];
        PreProcSatState st{};
        for (int k = 0; k < 3; ++k) st.pos[k] = g.satPos[k];
        // A receiver at rest. The line-of-sight call writes range, angles and row into g, which is
        // why the copies into the filter geometry follow it. The range correction it returns is
        // not used.
        const double still[3] = {0.0, 0.0, 0.0};
        double rangeCorr = 0.0;
        PreProc_computeLineOfSight(&frame, &rx, still, &g, &st, &rangeCorr);
        SatFilterGeometry& fg = geometry(b);
        fg.orbitValid = fg.losValid = 1;
        fg.epochTime = kRoverTime;
        // Signal travel time taken off the reception time, about 0.067 s for 20,000 km.
        fg.txTime = kRoverTime - g.range / kSpeedOfLightMps;
        for (int k = 0; k < 3; ++k) fg.satPos[k] = g.satPos[k];
        fg.sinElevation = g.sinElevation;
        fg.elevation = g.elevation;
        fg.azimuth = g.azimuth;
        for (int k = 0; k < 5; ++k) fg.row[k] = g.row[k];
        fg.range = g.range;

        SatFilterData& sd = slot(b);
        sd.svid = svid;
        sd.nrSignals = 1;
        // Has to be recorded before signal(b) or addNode can find this signal.
        sigIndexOf[b] = kSigIndexTable[sigType].index;
        SignalData& sig = sd.sig[sigIndexOf[b]];
        sig.present = 1;
        sig.sigType = sigType;
        sig.wavelength = GetSignalWavelength(sigType, gloFreqCode);
        sig.wavelength2 = GetSignalWavelengthSquared(sigType, gloFreqCode);
        // Code equal to the range makes the residual zero by construction; a test adds its own
        // error to this value.
        sig.code = {g.range, 100000, 0, 0.0f};
        // Carrier and Doppler are marked unknown, in line with the code-only nodes of addNode.
        sig.phase = {UNKNOWN_VALUE, -1, 0, 0.0f};
        sig.doppler = {UNKNOWN_VALUE, -1, 0xFF, 0.0f};
        sig.cn0 = 45.0f;

        SatClockCorr& clock = s.clockCorr[0];
        clock = SatClockCorr{};
        clock.valid = 1;
        clock.sigType = sigType;
        s.tropoCorr = TropoCorr{};
        s.tropoCorr.valid = 1;
        // Ionosphere records are kept per filter, so only the fixture's own filter gets a valid
        // one. The second record stays at its defaults.
        IonoCorr& a = s.usage[filter].ionoA;
        a = IonoCorr{};
        a.valid = 1;
        a.model = 7;
        a.sigType1 = a.sigType2 = 0xFF;
        s.usage[filter].ionoB = IonoCorr{};
    }

    // A further signal of block b, its code the range.
    void addSignal(int b, SignalType sigType) {
        // Needs the satellite first, for its range and frequency code. sigIndexOf is left alone,
        // so addNode reaches this signal only when given its type. Adding a type twice would count
        // it twice in nrSignals.
        SignalData& sig = slot(b).sig[kSigIndexTable[sigType].index];
        sig = SignalData{};
        sig.present = 1;
        sig.sigType = sigType;
        sig.wavelength = GetSignalWavelength(sigType, block(b).gloFreqCode);
        sig.wavelength2 = GetSignalWavelengthSquared(sigType, block(b).gloFreqCode);
        sig.code = {geometry(b).range, 100000, 0, 0.0f};
        sig.phase = {UNKNOWN_VALUE, -1, 0, 0.0f};
        sig.doppler = {UNKNOWN_VALUE, -1, 0xFF, 0.0f};
        sig.cn0 = 45.0f;
        ++slot(b).nrSignals;
    }

    // A code-only node of block b's signal (or another of its signals) with
    // correction source src.
    FilterMeas* addNode(int b, int src, bool sbasFlag = false, SignalType sigType = SIGNAL_TYPE_NONE) {
        FilterData& d = fd();
        // Fills the blank node at the tail in place; no node is created until the append below.
        FilterMeas* n = current;
        const SignalData& sig =
            sigType == SIGNAL_TYPE_NONE ? signal(b) : slot(b).sig[kSigIndexTable[sigType].index];
        n->next = nullptr;
        n->measIdx = d.nrMeas;
        n->rxIdx = 0;
        n->satBlock = static_cast<std::uint8_t>(b);
        n->satFilterSlot = static_cast<std::uint8_t>(b);
        n->rxIdx2 = kFilterMeasNone;
        n->sigType = sig.sigType;
        n->sigIdx = static_cast<std::uint8_t>(kSigIndexTable[sig.sigType].index);
        n->srcIdx = static_cast<std::uint8_t>(src);
        n->ephSlot = 0;
        n->svid = block(b).svid;
        n->constellation = block(b).constellation;
        n->gloFreqCode = block(b).gloFreqCode;
        n->sbasCorrected = sbasFlag ? 1 : 0;
        // The usage flags are set before the counter call, which receives the node and so must see
        // it complete.
        n->codeUsed = 1;
        n->phaseUsed = 0;
        n->dopplerUsed = 0;
        DA_increaseCounterSignalUsage(n, &block(b).usage[filter], &d.usage);
        // Counts per source apply to DGPS sources alone: kCorrSourceFirstDgps + 2 adds to
        // perSource[2], while a source outside the range is left out.
        if (src >= kCorrSourceFirstDgps && src < kCorrSourceFirstDgps + kFilterDgpsSources)
            ++d.usage.perSource[src - kCorrSourceFirstDgps];
        ++d.nrMeas;
        // Moves `current` on to a new blank tail, so the filled node is returned through n.
        DA_appendMeasurement(&current);
        return n;
    }
    void finish() {
        // Removes the blank tail that the last addNode left, which would otherwise be walked as a
        // measurement. Call once, after the last addNode and before run.
        DA_dropLastNode(&current);
        DA_countSignalUsage(&state->measEpoch[0], filter, &fd());
    }

    std::int32_t run(RoverErrorFn rover, std::uint8_t boot = 0) {
        // One solution object serves as all three solution arguments, so what the rover writes
        // through one shows through the others. The row count comes back in `rows`.
        return rover(filter, boot, &stores, &config, aux.get(), &fd(), state->measEpoch, state->satFilterData,
                     state->corrSource, &sol->reference, sol.get(), sol.get(), work->design, 0, 0, &rows,
                     work->normal, work->rhs, state.get(), work.get(), sol.get(), 0);
    }

    // Walks the links instead of reading nrMeas, so a node that a rover has unlinked no longer
    // counts.
    int nodeCount() {
        int n = 0;
        for (FilterMeas* m = fd().measHead; m != nullptr; m = m->next) ++n;
        return n;
    }
    // With several signals of a satellite in the list, the first in list order is returned; null
    // if the block has no node.
    FilterMeas* nodeOf(int b) {
        for (FilterMeas* m = fd().measHead; m != nullptr; m = m->next)
            if (m->satBlock == b) return m;
        return nullptr;
    }

    template <typename T>
    static std::unique_ptr<T> zeroed() {
        // The memset also overwrites any default member values, so every non-zero start value has
        // to be set again by the constructor.
        std::unique_ptr<T> p(new T);
        std::memset(static_cast<void*>(p.get()), 0, sizeof(T));
        return p;
    }

    // Selects the filter data, the geometry and the usage records alike; one fixture exercises one
    // filter.
    int filter;
    std::unique_ptr<PosFilterState> state;
    std::unique_ptr<PosFilterAux> aux;
    std::unique_ptr<PosFilterWorkArea> work;
    std::unique_ptr<PosFilterSolution> sol;
    PosFilterConfig config{};
    SatNavStore stores{};
    GT_LocalFrame frame{};
    Xyz rx;
    FilterMeas* current = nullptr;
    // Stays -1 if the rover returns without writing a row count.
    std::int32_t rows = -1;
    int sigIndexOf[kPosFilterEpochSatellites] = {};
};

}  // namespace kel::test
