// The epoch host: the engine's front door to the position filters.
#include "engine/driver/epoch_host.h"

#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/driver/ppecompute_access.h"
#include "engine/filters/select/iono_estimate.h"
#include "engine/filters/select/meas_storage.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/runtime/gnss_time.h"

namespace Kel::Driver {
namespace {

// Drives the position filters one epoch at a time over a decoding-driver state that the
// constructor creates and the destructor releases. Navigation blocks go into that state's stores;
// selectEpoch then turns a rover record and an optional base into filter input, and computeEpoch
// runs the entry chosen for each filter and copies its solution out. The two share time_, so
// selection must come first. previousTime_ carries the last computed epoch forward for the
// interval, and the Doppler table and base rings persist between epochs until restart empties
// them.
constexpr double kNotSet = -2e10;
constexpr std::uint32_t kModeBlocks = kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides;
constexpr double kWeekSeconds = GnssTime::kSecondsPerWeek;

// Frequency index (0, 1) of a signal type and its place in signal-index
// order; false for types outside a dual-frequency pair.
bool frequencyOf(int type, int* freq, int* index) {
    // The range test comes first because type indexes both tables. On false the two outputs stay
    // untouched, so callers test the result before using them.
    if (type < 0 || type >= SIGNAL_TYPE_COUNT || kSigToFreqIdxTable[type] < 0) return false;
    *freq = kSigToFreqIdxTable[type];
    *index = kSigIndexTable[type].index;
    return true;
}

}  // namespace

EpochHost::EpochHost(const EpochHostSetup& setup)
    : presence_(std::make_unique<SignalPresence>()),
      baseHistory_(std::make_unique<BaseHistory>()),
      roverDoppler_(std::make_unique<RoverDopplerTable>()) {
    // On failure the constructor returns with started_ still false, which ok() reports, and
    // neither configure nor restart has run.
    if (PPECompute_InitQBNBlockProcessingDeferred(kNotSet, kNotSet, kModeBlocks, &state_) !=
        kPPEComputeSuccess)
        return;
    // The configuration and the a-priori record are written at creation;
    // the filter records wait for the first epoch (or the restart below).
    NavEngineContext& engine = PPEComputeDriverAccess::engine(*state_);
    if (setup.configure) setup.configure(engine.posFilterConfig);
    if (setup.apriori)
        restart(&*setup.apriori);
    else
        engine.posFilterApriori.latitude = kNotSet;  // the engine's set-up leaves the record zero
    wantFirstFix_ = setup.firstFix;
    started_ = true;
}

EpochHost::~EpochHost() { PPECompute_FreeQBNBlockProcessing(&state_); }

bool EpochHost::decodeNavBlock(const std::uint8_t* block) {
    return PPECompute_decodeNavMessage(&PPEComputeDriverAccess::engine(*state_), block, state_->tow,
                                       state_->week, state_->leapSeconds, nullptr, nullptr,
                                       nullptr) == kPPEComputeSuccess;
}

bool EpochHost::feedNavBlock(const std::uint8_t* block) {
    // The driver's block dispatch passes only ephemerides and raw frames; the
    // ionosphere and UTC parameters are decoded directly.
    const std::uint16_t number = QbnBlock_getNumber(block);
    if (number == QbnBlockNumber::GPSIon || number == QbnBlockNumber::GPSUtc) return decodeNavBlock(block);
    return PPECompute_handleNavBlock(block, state_) == kPPEComputeSuccess;
}

// The position is written first because PosFilter_init takes the a-priori record as an argument.
// Presence, base rings and Doppler table are replaced by empty ones, so no sample from before the
// restart is left in them. previousTime_ is not touched here; selectEpoch resets it after its own
// restart.
void EpochHost::restart(const HostApriori* apriori) {
    NavEngineContext& e = engine();
    e.posFilterApriori.latitude = apriori != nullptr ? apriori->latitude : kNotSet;
    e.posFilterApriori.longitude = apriori != nullptr ? apriori->longitude : 0.0;
    e.posFilterApriori.height = apriori != nullptr ? apriori->height : 0.0;
    PosFilter_init(&e.diffCorrContext, &e.extSensorContext, &e.posFilterState, &e.posFilterSpare,
                   &e.posFilterApriori, &e.posFilterWork, &e.posFilterOutput);
    *presence_ = SignalPresence{};
    *baseHistory_ = BaseHistory{};
    *roverDoppler_ = RoverDopplerTable{};
}

void EpochHost::selectEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out) {
    NavEngineContext& e = engine();
    FirstFix fix{};
    // The exact comparison works because the constant itself is stored as the mark. A failed fix
    // leaves the latitude at kNotSet, so the next epoch tries again; a successful one overwrites
    // it through restart.
    if (wantFirstFix_ && e.posFilterApriori.latitude == kNotSet && computeFirstFix(rover, stores(), &fix)) {
        const HostApriori apriori{fix.llh[0], fix.llh[1], fix.llh[2]};
        restart(&apriori);
        firstFix_ = fix;
        // A negative value means no epoch precedes this one, so computeEpoch passes an interval of
        // 0 rather than a span reaching across the restart.
        previousTime_ = -1.0;
    }
    // Weeks plus milliseconds of the week give continuous seconds: week 2300 with tow 345600000
    // gives 1391040000 + 345600 = 1391385600.
    time_ = rover.wnc * kWeekSeconds + rover.tow / 1000.0;
    const PosFilterReference& mainZd = e.posFilterOutput.solution[kGenKfMainZd].reference;
    context_.time = time_;
    context_.aprioriPos = Xyz(mainZd.refXyz[0], mainZd.refXyz[1], mainZd.refXyz[2]);
    std::memset(context_.avail, 0, sizeof context_.avail);
    for (int i = 0; i < rover.satCount && i < MEAS_MAX_SATELLITES; ++i)
        for (int s = 0; s < MEAS_SLOTS_PER_SATELLITE; ++s)
            if ((rover.sats[i].signals[s].flags & MEAS_FLAG_PRESENT) != 0)
                context_.avail[0][s / MEAS_SLOTS_PER_ANTENNA] = 1;
    context_.avail[1][0] = base != nullptr ? 1 : 0;
    std::memset(context_.status, 0, sizeof context_.status);
    e.posFilterState.measEpoch[1].stationId = base != nullptr ? base->stationId : -1;

    // The initialisers are positional, so their order must follow the member order of
    // DataSelectArgs.
    DataSelectArgs args{&e.posFilterConfig,
                        &context_,
                        &e.stores,
                        &e.diffCorrContext,
                        &e.posFilterState,
                        &e.posFilterWork.aux,
                        presence_.get(),
                        &rover,
                        base,
                        0,
                        baseHistory_.get(),
                        roverDoppler_.get(),
                        time_,
                        e.posFilterOutput.solution[kGenKfMainZd].clockBias};
    // Filled before the steps, which receive the table through args, and before pushBaseSamples,
    // which stores these Dopplers beside the base's code and phase.
    fillRoverDoppler(rover);
    for (int k = 0; k < kDataSelectSteps; ++k) out->stepResult[k] = dataSelectTable[k](args);
    // Pushed after the steps, so during selection the rings end with an earlier base epoch and
    // this one is added for the next call.
    if (base != nullptr) pushBaseSamples(*base);
    out->t = time_;
    std::memcpy(out->status, context_.status, sizeof out->status);
}

void EpochHost::fillRoverDoppler(const MeasEpochRecord& rover) {
    for (int i = 0; i < rover.satCount && i < MEAS_MAX_SATELLITES; ++i) {
        const SatMeasRecord& sat = rover.sats[i];
        int best[2] = {kPosFilterSignalIndices, kPosFilterSignalIndices};
        for (int s = 0; s < MEAS_SLOTS_PER_ANTENNA; ++s) {
            const SignalMeasRecord& m = sat.signals[s];
            int freq = 0, index = 0;
            if ((m.flags & MEAS_FLAG_PRESENT) == 0 || !frequencyOf(m.signalType, &freq, &index)) continue;
            // Entries are laid out as SVID x 2 + frequency: SVID 10 on the second frequency uses
            // entry 21. The bound is tested before best is updated, so an entry beyond the table
            // changes nothing.
            if (index >= best[freq] || sat.svid * 2 + freq >= kBaseHistoryEntries) continue;
            best[freq] = index;
            roverDoppler_->doppler[sat.svid * 2 + freq] = m.doppler;
        }
    }
}

void EpochHost::pushBaseSamples(const BaseStation& base) {
    const BaseMeasSet& set = base.epoch;
    if (set.valid == 0) return;
    for (int i = 0; i < set.satCount && i < kBaseMaxSats; ++i) {
        const BaseSatMeas& sat = set.sats[i];
        const BaseSignalMeas* first[2] = {nullptr, nullptr};
        int best[2] = {kPosFilterSignalIndices, kPosFilterSignalIndices};
        for (const BaseSignalMeas& m : sat.signals) {
            int freq = 0, index = 0;
            if ((m.flags & (kBaseSignalPseudorange | kBaseSignalPhase)) == 0 ||
                !frequencyOf(m.signalType, &freq, &index) || index >= best[freq])
                continue;
            best[freq] = index;
            first[freq] = &m;
        }
        for (int freq = 0; freq < 2; ++freq) {
            const int entry = sat.svid * 2 + freq;
            if (first[freq] == nullptr || entry >= kBaseHistoryEntries) continue;
            BaseSampleRing* rings = baseHistory_->rings[entry];
            const BaseSampleRing& code = rings[kBaseRingCode];
            // count keeps growing and its remainder by 4 is the slot: with count 6 the latest
            // sample is in slot 1 and the next goes to slot 2, over the oldest. The code ring
            // answers for all three because they are pushed together. A base epoch seen again at a
            // later rover epoch is skipped here.
            if (code.count > 0 && set.time <= code.times[(code.count - 1) % 4]) continue;
            SignalData s{};
            const SignalType type = first[freq]->signalType;
            copySignalRTK(first[freq], GetSignalWavelength(type, sat.freqNr),
                          GetSignalWavelengthSquared(type, sat.freqNr), &s, base.corrType);
            const double values[3] = {s.phase.value, s.code.value, roverDoppler_->doppler[entry]};
            // The values are listed in ring order and indexed by kind, so renumbering the ring
            // constants must stop the build.
            static_assert(kBaseRingCarrier == 0 && kBaseRingCode == 1 && kBaseRingDoppler == 2);
            for (int kind = 0; kind < 3; ++kind) {
                BaseSampleRing& r = rings[kind];
                r.values[r.count % 4] = values[kind];
                r.times[r.count % 4] = set.time;
                ++r.count;
            }
        }
    }
}

void EpochHost::computeEpoch(HostEpochRecord* out) {
    NavEngineContext& e = engine();
    // Subtracted in double before narrowing: at about 1.39e9 s neighbouring float values lie 128 s
    // apart, which would swallow the interval.
    const float interval = previousTime_ < 0.0 ? 0.0f : static_cast<float>(time_ - previousTime_);
    for (int f = 0; f < kPosFilterFilterCount; ++f) {
        HostFilterRecord& r = out->filter[f];
        const FilterData& d = e.posFilterState.filterData[f];
        r.solType = d.solType;
        r.altSolType = d.altSolType;
        // A SOLTYPE outside the table, negative included, is treated like an empty table entry:
        // nothing runs and the status is 0.
        r.entry =
            d.solType >= 0 && d.solType < kSolTypeComputeEntries ? solTypeComputeTable[d.solType] : nullptr;
        r.status = r.entry != nullptr
                       ? r.entry(f, &e.stores, &e.posFilterConfig, time_, interval, &e.posFilterWork.aux,
                                 &e.posFilterState, &e.posFilterOutput, &e.posFilterWork)
                       : 0;
        // Copied even when no entry ran; the record then shows what the output block already held
        // for this filter.
        const PosFilterSolution& s = e.posFilterOutput.solution[f];
        r.boot = s.boot;
        r.kfInit = s.kfInit;
        std::memcpy(r.xyz, s.xyz, sizeof r.xyz);
        r.clockBias = s.clockBias;
    }
    // Moved on only after the loop, so all filters of an epoch get the same interval.
    previousTime_ = time_;
}

void EpochHost::runEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out) {
    selectEpoch(rover, base, out);
    computeEpoch(out);
}

}  // namespace Kel::Driver
