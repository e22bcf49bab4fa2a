// Measurement-epoch encoder: MeasEpochRecord -> MeasEpoch block
// revision 1. Pseudoranges are written in mm (36 bits on the main signal,
// 19-bit offsets on the others), carrier phases as 24-bit differences to
// code / wavelength in 0.001 cycle, Dopplers in 0.0001 Hz (the further
// signals as 21-bit offsets on the main Doppler scaled by the carrier ratio),
// C/N0 in 0.25 dB-Hz and lock times in seconds. Offsets are stored modulo
// their field widths; C/N0 and lock times saturate.
//
// Carrier frequencies come from the signal table (engine/runtime/signals.h);
// the decoder's wavelengths use the same carriers and c = 299,792,458 m/s.
#include "engine/qbn/meas_encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/qbn/meas_block_layout.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/qbn/qbn_svid.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"qbnencoder", "qbnmeas", -1};

namespace {

constexpr double kCodeWrapM = 68719476.736;  // 2^36 mm
namespace ME = QbnMeasLayout::MeasEpoch;
namespace T1 = QbnMeasLayout::Type1;
namespace T2 = QbnMeasLayout::Type2;

constexpr std::uint32_t kType1Length = T1::kMinLength;
constexpr std::uint32_t kType2Length = T2::kMinLength;

// Half away from zero with truncation, like roundToNearestInt, but in 64 bits
// so that values beyond the int range wrap into their field instead of
// overflowing; NaN gives 0.
std::int64_t roundToInt64(double x) {
    if (!(x == x)) return 0;
    if (x >= 9.0e18) return INT64_MAX;
    if (x <= -9.0e18) return INT64_MIN;
    return x >= 0 ? static_cast<std::int64_t>(x + 0.5) : static_cast<std::int64_t>(x - 0.5);
}

// Signal types the block can carry back: every type with a measurement slot.
// Type 31 would read back as 32 and type 23 (no slot) is dropped by the
// decoder; neither is written.
bool isWritable(const SignalMeasRecord& sig) {
    return sig.flags != 0 && sig.signalType < 34 && sig.signalType != 23 && sig.signalType != 31;
}

bool isGlonass(std::uint8_t svid) { return kSvidGlonass.contains(svid); }

// trunc(4 x C/N0), less 40 with the offset, limited to 0..254; 255 when not
// available. Below the offset the result is at most 0, from 254 + offset on
// at least 254, so the truncation only runs in between.
std::uint8_t cn0Byte(float cn0, bool withOffset) {
    if (!(cn0 >= kKnownAbove)) return 255;
    const double quarters = 4.0 * static_cast<double>(cn0);
    const int offset = withOffset ? 40 : 0;
    if (quarters < offset) return 0;
    if (quarters >= 254 + offset) return 254;
    return static_cast<std::uint8_t>(static_cast<int>(quarters) - offset);
}

std::uint8_t typeField(std::uint8_t signalType, int antenna) {
    const std::uint8_t number = signalType >= 32 ? 31 : signalType;
    return static_cast<std::uint8_t>(number | (antenna << 5));
}

// Bit (antenna x 7 + slot) set for every slot the block can carry.
unsigned writableSlots(const SatMeasRecord& sat) {
    unsigned mask = 0;
    for (int i = 0; i < MEAS_SLOTS_PER_SATELLITE; ++i)
        if (isWritable(sat.signals[i])) mask |= 1u << i;
    return mask;
}

// The main-signal passes over the writable slots of the satellite.
bool selectMain(const SatMeasRecord& sat, unsigned writable, int* antenna, int* slot) {
    const bool glonass = isGlonass(sat.svid);
    for (int pass = 1; pass <= 4; ++pass) {
        if (pass >= 3 && !glonass) break;
        for (int a = 0; a < MEAS_ANTENNAS; ++a) {
            int best = -1;
            std::uint32_t bestLock = 0;
            unsigned candidates = (writable >> (a * MEAS_SLOTS_PER_ANTENNA)) & 0x7Fu;
            while (candidates != 0) {
                const int s = std::countr_zero(candidates);
                candidates &= candidates - 1;
                const SignalMeasRecord& sig = sat.signals[a * MEAS_SLOTS_PER_ANTENNA + s];
                if (!isKnownAboveBound(sig.pseudorange)) continue;
                if ((pass == 1 || pass == 3) && !isKnownAboveBound(sig.doppler)) continue;
                if (pass <= 2) {
                    if (sig.signalType == 1 || sig.signalType == 2 || sig.signalType == 12) continue;
                    const std::uint32_t lock = static_cast<std::uint32_t>(sig.lockTime);
                    if (lock == 0xFFFFFFFFu) continue;
                    if (best < 0 || lock >= bestLock) {
                        best = s;
                        bestLock = lock;
                    }
                } else if (sig.signalType == 12) {
                    best = s;
                    break;
                }
            }
            if (best >= 0) {
                *antenna = a;
                *slot = best;
                return true;
            }
        }
    }
    *antenna = MEAS_ANTENNAS;
    *slot = MEAS_SLOTS_PER_ANTENNA;
    return false;
}

}  // namespace

bool QbnEncoder_selectMainSignal(const SatMeasRecord* sat, int* antenna, int* slot) {
    return selectMain(*sat, writableSlots(*sat), antenna, slot);
}

void QbnEncoder_measType1(const SatMeasRecord* sat, int antenna, int slot, std::uint8_t* out,
                          double* referencePseudorangeMm, double* normalisedDoppler) {
    const SignalMeasRecord& sig = sat->signals[antenna * MEAS_SLOTS_PER_ANTENNA + slot];
    const double f1 = GetSignalFrequency(sig.signalType, sat->gloFreqCode);

    out[T1::kRxChannel] = sat->channel == 255 ? 255 : static_cast<std::uint8_t>(sat->channel + 1);
    out[T1::kType] = typeField(sig.signalType, antenna);
    out[T1::kSvid] = QbnEncoder_svidToQbnSvid(sat->svid);

    // Code: 36 bits of mm, negative ranges taken modulo 2^36 mm.
    // roundHalfAwayFromZero without the library floor: exact below 2^62.
    const double p = static_cast<double>(roundToInt64(sig.pseudorange * 1000.0));
    const double codeMm =
        p < 0 ? (std::fmod(sig.pseudorange, kCodeWrapM) + kCodeWrapM) * 1000.0 : sig.pseudorange * 1000.0;
    const double rounded = codeMm + 0.5;
    std::uint64_t code = (rounded > 0 && rounded < 1.8e19) ? static_cast<std::uint64_t>(rounded) : 0;
    if ((code & 0xFFFFFFFFFull) == 0) code = 1;
    Le_putU32(out + T1::kCodeLsb, static_cast<std::uint32_t>(code));
    out[T1::kMisc] = static_cast<std::uint8_t>((code >> 32) & 0x0F);
    *referencePseudorangeMm = p;

    if (isKnownAboveBound(sig.doppler)) {
        const std::int64_t d = roundToInt64(static_cast<double>(sig.doppler) * 10000.0);
        Le_putU32(out + T1::kDoppler, static_cast<std::uint32_t>(d));
        *normalisedDoppler = static_cast<double>(static_cast<std::int32_t>(d)) / 10000.0 / f1;
    } else {
        Le_putU32(out + T1::kDoppler, 0x80000000u);
        *normalisedDoppler = UNKNOWN_VALUE;
    }

    std::uint16_t lockSeconds;
    if (isKnownAboveBound(sig.carrierPhase)) {
        const std::int64_t w = roundToInt64(sig.carrierPhase * 1000.0 - p / kSpeedOfLightMps * f1);
        Le_putU16(out + T1::kCarrierLsb, static_cast<std::uint16_t>(w & 0xFFFF));
        out[T1::kCarrierMsb] = static_cast<std::uint8_t>((w >> 16) & 0xFF);
        const std::uint32_t lock = static_cast<std::uint32_t>(sig.lockTime);
        lockSeconds = lock >= 65534000u ? 65534 : static_cast<std::uint16_t>(lock / 1000u);
    } else {
        Le_putU16(out + T1::kCarrierLsb, 0);
        out[T1::kCarrierMsb] = 0x80;
        lockSeconds = 65535;
    }
    out[T1::kCn0] = cn0Byte(sig.cn0, true);
    Le_putU16(out + T1::kLockTime, lockSeconds);
    const unsigned x = sig.signalType >= 32 ? sig.signalType : sat->gloFreqCode;
    out[T1::kObsInfo] = static_cast<std::uint8_t>((sig.flags & MEAS_FLAG_WRITER) |
                                                  (sig.flags & MEAS_FLAG_OBS_INFO) | ((x << 3) & 0xFF));
    out[T1::kN2] = 0;
}

void QbnEncoder_measType2(const SignalMeasRecord* signal, int antenna, double referencePseudorangeMm,
                          double normalisedDoppler, std::uint8_t gloFreqCode, std::uint8_t* out) {
    const SignalMeasRecord& sig = *signal;
    const double f2 = GetSignalFrequency(sig.signalType, gloFreqCode);
    const double p = referencePseudorangeMm;

    out[T2::kType] = typeField(sig.signalType, antenna);
    out[T2::kCn0] = cn0Byte(sig.cn0, !QbnRead_cn0WithoutOffset(sig.signalType));

    std::uint8_t offsetsMsb;
    if (isKnownAboveBound(sig.pseudorange)) {
        const std::int64_t h = roundToInt64(sig.pseudorange * 1000.0 - p);
        Le_putU16(out + T2::kCodeOffsetLsb, static_cast<std::uint16_t>(h & 0xFFFF));
        offsetsMsb = static_cast<std::uint8_t>((h >> 16) & 0x07);
        if (isKnownAboveBound(sig.carrierPhase)) {
            const std::int64_t m = roundToInt64(sig.carrierPhase * 1000.0 -
                                                (static_cast<double>(h) + p) / kSpeedOfLightMps * f2);
            Le_putU16(out + T2::kCarrierLsb, static_cast<std::uint16_t>(m & 0xFFFF));
            out[T2::kCarrierMsb] = static_cast<std::uint8_t>((m >> 16) & 0xFF);
            const std::uint32_t lock = static_cast<std::uint32_t>(sig.lockTime);
            out[T2::kLockTime] = lock >= 254000u ? 254 : static_cast<std::uint8_t>(lock / 1000u);
        } else {
            out[T2::kCarrierMsb] = 0x80;
            Le_putU16(out + T2::kCarrierLsb, 0);
            out[T2::kLockTime] = 255;
        }
    } else {
        offsetsMsb = 0x04;
        out[T2::kCarrierMsb] = 0x80;
        Le_putU16(out + T2::kCodeOffsetLsb, 0);
        Le_putU16(out + T2::kCarrierLsb, 0);
        out[T2::kLockTime] = 255;
    }

    if (isKnownAboveBound(sig.doppler) && isKnownAboveBound(normalisedDoppler)) {
        const std::int64_t o =
            roundToInt64((static_cast<double>(sig.doppler) - normalisedDoppler * f2) * 10000.0);
        Le_putU16(out + T2::kDopplerOffsetLsb, static_cast<std::uint16_t>(o & 0xFFFF));
        offsetsMsb = static_cast<std::uint8_t>(offsetsMsb | (((o >> 16) & 0x1F) << 3));
    } else {
        Le_putU16(out + T2::kDopplerOffsetLsb, 0);
        offsetsMsb = static_cast<std::uint8_t>(offsetsMsb | 0x80);
    }
    out[T2::kOffsetsMsb] = offsetsMsb;
    const unsigned extension = sig.signalType >= 32 ? ((sig.signalType << 3) & 0xFF) : 0;
    out[T2::kObsInfo] = static_cast<std::uint8_t>((sig.flags & MEAS_FLAG_WRITER) |
                                                  (sig.flags & MEAS_FLAG_OBS_INFO) | extension);
}

std::uint16_t QbnEncoder_measEpoch(const MeasEpochRecord* record, std::uint32_t tow, std::uint16_t wnc,
                                   std::uint8_t* out) {
    std::uint8_t commonFlags = static_cast<std::uint8_t>((record->commonFlags & 0x0B) | 0x04);
    if ((record->commonFlags & 0x80) != 0) commonFlags |= 0x20;
    out[ME::kN1] = 0;
    out[ME::kSB1Length] = kType1Length;
    out[ME::kSB2Length] = kType2Length;
    out[ME::kCommonFlags] = commonFlags;
    out[ME::kCumClkJumps] = static_cast<std::uint8_t>(record->cumClkJumps & 0xFF);
    out[ME::kReserved] = 0;

    int satCount = record->satCount;
    if (satCount > MEAS_MAX_SATELLITES) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "satellite count %d above %d; the rest is dropped", satCount,
                  MEAS_MAX_SATELLITES);
        satCount = MEAS_MAX_SATELLITES;
    }
    std::uint32_t length = ME::kSubBlocks;
    std::uint8_t n1 = 0;
    for (int i = 0; i < satCount; ++i) {
        const SatMeasRecord& sat = record->sats[i];
        if (isGlonass(sat.svid) && (sat.gloFreqCode < 1 || sat.gloFreqCode > GLONASS_CHANNEL_INDEX_MAX))
            continue;
        const unsigned writable = writableSlots(sat);
        int mainAntenna;
        int mainSlot;
        if (writable == 0 || !selectMain(sat, writable, &mainAntenna, &mainSlot)) continue;
        std::uint8_t* type1 = out + length;
        double referenceMm;
        double normalisedDoppler;
        QbnEncoder_measType1(&sat, mainAntenna, mainSlot, type1, &referenceMm, &normalisedDoppler);
        length += kType1Length;
        ++n1;
        // Further signals in slot order: antenna 0 slots 0..6, then antenna 1.
        std::uint8_t n2 = 0;
        unsigned further = writable & ~(1u << (mainAntenna * MEAS_SLOTS_PER_ANTENNA + mainSlot));
        while (further != 0) {
            const int i = std::countr_zero(further);
            further &= further - 1;
            QbnEncoder_measType2(&sat.signals[i], i / MEAS_SLOTS_PER_ANTENNA, referenceMm, normalisedDoppler,
                                 sat.gloFreqCode, out + length);
            length += kType2Length;
            ++n2;
        }
        type1[T1::kN2] = n2;
    }
    out[ME::kN1] = n1;
    return QbnEncoder_finalizeTimedBlock(MEAS_EPOCH_BLOCK_ID, length, tow, wnc, out);
}
