// Decoding of the Qbn measurement blocks MeasEpoch, GenMeasEpoch, MeasExtra
// and MeasFullRange into a MeasEpochRecord,
// and the carrier wavelengths and measurement slots of the signal types.
//
// Wavelengths use kSpeedOfLightMps and the carriers of the signal table
// (GLONASS FDMA channels from the frequency number).
//
// Every sub-block walk stays inside the block's Length: a sub-block that does
// not fit ends the walk, and the rest of that block is dropped.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/qbn/meas_block_layout.h"
#include "engine/qbn/meas_epoch.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_svid.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Decoding runs in two stages on one MeasEpochRecord. The epoch decode clears the record and fills
// its satellites from type-1 sub-blocks, each giving a main signal and a reference from which the
// type-2 sub-blocks behind it are rebuilt as offsets. The two add-on decoders then refine signals
// already in the record, found by receiver channel, antenna and signal type, so they have an
// effect only after the epoch block. Missing values travel as UNKNOWN_VALUE, or -1 for lock times
// in seconds.
static dbg_module_t s_dbg = {"QbnData", "MeasDecode", -1};

namespace {

namespace B = QbnBlockNumber;
namespace ME = QbnMeasLayout::MeasEpoch;
namespace T1 = QbnMeasLayout::Type1;
namespace T2 = QbnMeasLayout::Type2;
namespace AddOn = QbnMeasLayout::AddOn;
namespace MX = QbnMeasLayout::MeasExtra;
namespace FR = QbnMeasLayout::MeasFullRange;

constexpr std::uint32_t kSubBlocksOffset = ME::kSubBlocks;
// loadSubBlocks measures add-on blocks with kSubBlocksOffset, which is taken from the MeasEpoch
// layout, so both layouts must start their sub-blocks at the same byte.
static_assert(AddOn::kSubBlocks == ME::kSubBlocks);
// Lower bounds for the lengths a block declares for its sub-blocks. Longer ones are accepted,
// because the walk steps by the declared lengths and the extra bytes are passed over.
constexpr int kMinType1Length = T1::kMinLength;
constexpr int kMinType2Length = T2::kMinLength;
constexpr int kMeasExtraSubLength = MX::kSubBlockLength;
constexpr int kFullRangeSubLength = FR::kSubBlockLength;

constexpr double kCodeMsbUnitM = 4294967.296;  // 2^32 mm

// Measurement slot by signal type (-1 = not stored).
constexpr std::int8_t kMeasurementSlot[34] = {
    0,  1, 2, 3, 4, 5,     // 0-5 GPS
    0,  1,                 // 6-7 QZSS L1 C/A, L2C
    0,  1, 2, 3, 4,        // 8-12 GLONASS
    3,  4,                 // 13-14 BeiDou B1C, B2a
    0,                     // 15 NavIC L5
    0,  1, 2, 6, 4, 3, 5,  // 16-22 Galileo
    -1,                    // 23 L-band
    0,  1,                 // 24-25 SBAS
    2,  3,                 // 26-27 QZSS L5, L6
    0,  1, 2,              // 28-30 BeiDou B1I, B2I, B3I
    -1,                    // 31 no signal
    0,  0,                 // 32-33 QZSS L1C, L1 1,023 chips
};

// The byte counts quarters of a dB-Hz, and 255 means not available. Raw 160 gives 50.0 with the 10
// dB-Hz offset and 40.0 for signal types that go without it.
double cn0FromByte(std::uint8_t raw, std::uint8_t signalType) {
    if (raw == 255) return UNKNOWN_VALUE;
    const double offset = QbnRead_cn0WithoutOffset(signalType) ? 0.0 : 10.0;
    return raw * 0.25 + offset;
}

// Five bits cannot hold types from 32 on, so 31 is an escape: the upper five bits of the extension
// byte are then added to 32. Extension 0x08 gives type 33. Results can reach 63, so users of the
// type must cope with numbers beyond the 34 known ones.
std::uint8_t signalTypeFromField(std::uint8_t typeField, std::uint8_t extension) {
    const std::uint8_t number = typeField & 0x1F;
    return number == 31 ? static_cast<std::uint8_t>(32 + (extension >> 3)) : number;
}

// First satellite whose channel is rxChannel - 1 and, in its slots of the
// antenna, the first filled slot of the signal type; null when none.
SignalMeasRecord* findSignal(MeasEpochRecord* record, std::uint8_t rxChannel, unsigned antenna,
                             std::uint8_t signalType) {
    if (rxChannel == 0) return nullptr;
    // The clamp keeps the search inside sats even if satCount is out of range.
    const int count = std::clamp(record->satCount, 0, MEAS_MAX_SATELLITES);
    for (int i = 0; i < count; ++i) {
        SatMeasRecord& sat = record->sats[i];
        if (sat.channel != rxChannel - 1) continue;
        for (int s = 0; s < MEAS_SLOTS_PER_ANTENNA; ++s) {
            SignalMeasRecord& sig = sat.signals[antenna * MEAS_SLOTS_PER_ANTENNA + s];
            // Several signal types share a slot (QZSS L1 C/A and L1C both use slot 0), so the
            // stored type is compared as well. An add-on for a type that was overwritten in its
            // slot finds nothing.
            if ((sig.flags & MEAS_FLAG_PRESENT) != 0 && sig.signalType == signalType) return &sig;
        }
        return nullptr;
    }
    return nullptr;
}

// Copies the sub-blocks of an add-on block that fit inside its Length into a
// working buffer, brought to expectedLength bytes each; returns their count.
int loadSubBlocks(const std::uint8_t* block, int expectedLength, std::vector<std::uint8_t>& work) {
    const std::uint32_t length = QbnBlock_getLength(block);
    // Must precede the reads of the count and sub-block length, which lie in the fixed part, and
    // the unsigned subtraction below, which would wrap for a shorter block.
    if (length < kSubBlocksOffset) return 0;
    int count = block[AddOn::kN];
    const int stored = block[AddOn::kSBLength];
    if (stored == 0) return 0;
    // Rounds down, so a partial last sub-block is not counted: 100 bytes behind the fixed part
    // with 16-byte sub-blocks give 6.
    const int fitting = static_cast<int>((length - kSubBlocksOffset) / static_cast<std::uint32_t>(stored));
    if (count > fitting) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "block %u: %d of %d sub-blocks fit its length %u",
                  QbnBlock_getNumber(block), fitting, count, length);
        count = fitting;
    }
    if (count <= 0) return 0;
    // The bytes are copied at their stored length and then resized in place, so the buffer needs
    // room for the larger of the two lengths.
    const std::size_t room =
        static_cast<std::size_t>(count) * static_cast<std::size_t>(std::max(stored, expectedLength));
    // The buffer only grows and may hold bytes of earlier blocks behind the returned count;
    // callers must not read past that count.
    if (work.size() < room) work.resize(room);
    std::memcpy(work.data(), block + kSubBlocksOffset, static_cast<std::size_t>(count) * stored);
    QbnRead_resizeSubBlocks(work.data(), count, stored, expectedLength);
    return count;
}

}  // namespace

double QbnRead_getWavelength(std::uint8_t signalType, int freqNumber) {
    double hz;
    // clang-format off
    switch (signalType) {
        // Only these FDMA signals use freqNumber, which is the transmitted code less 8: code 9
        // gives 1, one step above the base carrier. Other types ignore the argument, so callers
        // may pass whatever those bits held.
        case SIGNAL_GLONASS_L1CA: case SIGNAL_GLONASS_L1P:
            hz = kGloL1BaseHz + freqNumber * static_cast<double>(kGloL1StepHz); break;
        case SIGNAL_GLONASS_L2P: case SIGNAL_GLONASS_L2CA:
            hz = kGloL2BaseHz + freqNumber * static_cast<double>(kGloL2StepHz); break;
        case SIGNAL_GPS_L2P: case SIGNAL_GPS_L2C: case SIGNAL_QZSS_L2C:
        case SIGNAL_GPS_L5: case SIGNAL_BEIDOU_B2A: case SIGNAL_NAVIC_L5: case SIGNAL_GALILEO_E5A:
        case SIGNAL_SBAS_L5: case SIGNAL_QZSS_L5:
        case SIGNAL_GLONASS_L3:
        case SIGNAL_GALILEO_E6A: case SIGNAL_GALILEO_E6BC: case SIGNAL_QZSS_L6:
        case SIGNAL_GALILEO_E5B: case SIGNAL_BEIDOU_B2I:
        case SIGNAL_GALILEO_E5ALTBOC:
        case SIGNAL_BEIDOU_B1I:
        case SIGNAL_BEIDOU_B3I:
            hz = kSignalTypeInfo[signalType].frequencyHz; break;
        // Also catches type numbers of 34 and above, which would otherwise index past the known
        // signal types.
        default: hz = kSignalTypeInfo[SIGNAL_GPS_L1CA].frequencyHz; break;  // every other type: L1
    }
    // clang-format on
    return kSpeedOfLightMps / hz;
}

int QbnRead_measurementSlot(std::uint8_t signalType) {
    // Types the escape coding can produce beyond the table, 34 to 63, get -1 like the types that
    // are not stored.
    return signalType < 34 ? kMeasurementSlot[signalType] : -1;
}

bool QbnRead_isMeasBlock(const std::uint8_t* block) {
    const std::uint16_t number = QbnBlock_getNumber(block);
    return number == B::MeasExtra || number == B::MeasEpoch || number == B::MeasFullRange ||
           (number >= B::Meas3Ranges && number <= B::Meas3MP) || number == B::GenMeasEpoch;
}

void QbnRead_setEpochTime(MeasEpochRecord* record, std::uint32_t tow, std::uint16_t wnc) {
    record->tow = tow;
    record->wnc = wnc;
    // A known week gives status 2 whatever the time of week is; without it the status is 1 if the
    // time of week is known and 0 if neither is.
    record->weekKnown = wnc != MEAS_WNC_NOT_AVAILABLE ? 1 : 0;
    if (wnc != MEAS_WNC_NOT_AVAILABLE)
        record->timeStatus = 2;
    else
        record->timeStatus = tow != MEAS_TOW_NOT_AVAILABLE ? 1 : 0;
}

std::uint8_t QbnRead_commonFlagsFromBlock(std::uint8_t blockFlags) {
    // Keeps bits 0, 1 and 3 and moves bit 5 to bit 7; the others are dropped. Block flags 0x2F
    // become 0x8B, which the encoder turns back into 0x2F.
    return static_cast<std::uint8_t>((blockFlags & 0x0B) | ((blockFlags & 0x20) != 0 ? 0x80 : 0));
}

// Decodes the main signal and resets the reference, so it must run before the type-2 sub-blocks of
// the same satellite. It does no bounds check: the walk has to have confirmed that the sub-block
// fits.
void QbnRead_decodeType1SubBlock(const std::uint8_t* sub, std::uint16_t blockNumber, QbnDecodedSignal* out,
                                 QbnType1Reference* reference) {
    const std::uint8_t obsInfo = sub[T1::kObsInfo];
    out->antenna = sub[T1::kType] >> 5;
    out->signalType = signalTypeFromField(sub[T1::kType], obsInfo);
    // The type is replaced here, before the wavelength, carrier phase and C/N0 are derived from
    // it.
    if (blockNumber == B::GenMeasEpoch && kQbnSvidSbasUnshifted.contains(sub[T1::kSvid]))
        out->signalType = 24;
    // These are the same upper five bits that extend the signal type when its field holds 31.
    const int freqNumber = (obsInfo >> 3) - 8;
    const double wavelength = QbnRead_getWavelength(out->signalType, freqNumber);

    const std::uint32_t codeLsb = Le_getU32(sub + T1::kCodeLsb);
    const unsigned codeMsb = sub[T1::kMisc] & 0x0F;
    // All 36 bits zero means no pseudorange; the encoder writes 1 mm instead of a true zero to
    // keep the two apart. With codeMsb 5 and codeLsb 1000000000 the result is 21474836.48 +
    // 1000000 = 22474836.48 m.
    out->pseudorange =
        (codeLsb == 0 && codeMsb == 0) ? UNKNOWN_VALUE : codeLsb * 0.001 + codeMsb * kCodeMsbUnitM;

    const std::int32_t doppler = Le_getI32(sub + T1::kDoppler);
    out->doppler = doppler == INT32_MIN ? UNKNOWN_VALUE : doppler * 0.0001;

    const std::uint16_t carrierLsb = Le_getU16(sub + T1::kCarrierLsb);
    const std::int8_t carrierMsb = Le_getI8(sub + T1::kCarrierMsb);
    // The field is the phase less pseudorange / wavelength, in 0.001 cycle, as a signed 24-bit
    // number whose sign sits in the top byte. carrierMsb -1 with carrierLsb 65036 is -500, or -0.5
    // cycle. The most negative value marks a missing phase.
    out->carrierPhase = (carrierMsb == -128 && carrierLsb == 0)
                            ? UNKNOWN_VALUE
                            : (carrierMsb * 65536.0 + carrierLsb) * 0.001 + out->pseudorange / wavelength;

    out->cn0 = static_cast<float>(cn0FromByte(sub[T1::kCn0], out->signalType));
    const std::uint16_t lock = Le_getU16(sub + T1::kLockTime);
    // 65535 means not available. It becomes -1 because 0 is a valid lock time of less than a
    // second.
    out->lockTime = lock == 65535 ? -1 : lock;
    out->obsInfoFlag = blockNumber == B::MeasEpoch && (obsInfo & 0x04) != 0;

    reference->pseudorange = out->pseudorange;
    reference->doppler = out->doppler;
    reference->wavelength = wavelength;
    reference->glonassFreqNumber = freqNumber;
    // The type-2 decoder advances this index by one on each call, so the reference serves a single
    // pass over the satellite's further signals.
    reference->nextType2 = 0;
    reference->type2Count = sub[T1::kN2];
}

// Decodes the next further signal from its offsets to the main one. Calls must follow the type-1
// decode with the same type1 pointer and the block's own sub-block lengths; the reference keeps
// the position between calls.
void QbnRead_decodeType2SubBlock(const std::uint8_t* type1, std::uint8_t sb1Length, std::uint8_t sb2Length,
                                 std::uint16_t blockNumber, QbnType1Reference* reference,
                                 QbnDecodedSignal* out) {
    // A call past the last sub-block reads nothing from the block and returns a signal with all
    // measurements unavailable.
    if (reference->nextType2 >= reference->type2Count) {
        *out = QbnDecodedSignal{
            0, 0, UNKNOWN_VALUE, UNKNOWN_VALUE, UNKNOWN_VALUE, static_cast<float>(UNKNOWN_VALUE), -1, false};
        return;
    }
    // Uses the declared lengths as strides, so sub-blocks longer than the known layout are still
    // found.
    const std::uint8_t* sub = type1 + sb1Length + static_cast<std::size_t>(sb2Length) * reference->nextType2;
    ++reference->nextType2;

    const std::uint8_t obsInfo = sub[T2::kObsInfo];
    out->antenna = sub[T2::kType] >> 5;
    out->signalType = signalTypeFromField(sub[T2::kType], obsInfo);
    const double wavelength = QbnRead_getWavelength(out->signalType, reference->glonassFreqNumber);

    // One byte holds both high parts: the low 3 bits for the code (-4..3) and the high 5 for the
    // Doppler (-16..15). Code offsets thus reach 262.143 m either way, and the remaining value, -4
    // with a zero low part, marks a missing pseudorange.
    const int codeMsb = Qbn_signExtend(sub[T2::kOffsetsMsb] & 0x07, 3);
    const int dopplerMsb = Qbn_signExtend(sub[T2::kOffsetsMsb] >> 3, 5);
    const std::uint16_t codeLsb = Le_getU16(sub + T2::kCodeOffsetLsb);
    // An offset is meaningless without its reference, so an unavailable main pseudorange,
    // recognised by the -1e10 bound, makes this one unavailable too.
    if ((codeMsb == -4 && codeLsb == 0) || reference->pseudorange < -1e10)
        out->pseudorange = UNKNOWN_VALUE;
    else
        out->pseudorange = (codeMsb * 65536.0 + codeLsb) * 0.001 + reference->pseudorange;

    const std::int8_t carrierMsb = Le_getI8(sub + T2::kCarrierMsb);
    const std::uint16_t carrierLsb = Le_getU16(sub + T2::kCarrierLsb);
    // The phase is relative to this signal's own pseudorange and wavelength, not the main
    // signal's, so the pseudorange must be rebuilt first.
    out->carrierPhase = (carrierMsb == -128 && carrierLsb == 0)
                            ? UNKNOWN_VALUE
                            : (carrierMsb * 65536.0 + carrierLsb) * 0.001 + out->pseudorange / wavelength;

    const std::uint16_t dopplerLsb = Le_getU16(sub + T2::kDopplerOffsetLsb);
    // Doppler scales with the carrier frequency, so the main Doppler is converted by the ratio of
    // the wavelengths before the offset is added. A main Doppler of -1000 Hz with wavelengths 0.19
    // m and 0.25 m predicts -760 Hz; an offset of 5000 units adds 0.5 Hz, giving -759.5 Hz.
    if ((dopplerMsb == -16 && dopplerLsb == 0) || reference->doppler < -1e10)
        out->doppler = UNKNOWN_VALUE;
    else
        out->doppler = (dopplerMsb * 65536.0 + dopplerLsb) * 0.0001 +
                       reference->doppler * reference->wavelength / wavelength;

    out->cn0 = static_cast<float>(cn0FromByte(sub[T2::kCn0], out->signalType));
    out->lockTime = sub[T2::kLockTime] == 255 ? -1 : sub[T2::kLockTime];
    out->obsInfoFlag = blockNumber == B::MeasEpoch && (obsInfo & 0x04) != 0;
}

// Writes one signal into the slot of its type and reports whether it was kept, which the epoch
// decode uses to decide if the satellite counts. A second type with the same slot and antenna
// overwrites the first. Variances and corrections are not touched, so the caller must have cleared
// the satellite.
bool QbnRead_storeSignalMeas(SatMeasRecord* sat, std::uint8_t signalType, std::uint8_t antenna,
                             double pseudorange, double carrierPhase, double doppler, float cn0,
                             std::int32_t lockTimeSeconds, bool obsInfoFlag) {
    const int slot = QbnRead_measurementSlot(signalType);
    // The antenna field has three bits and can exceed the array, so both parts of the index are
    // checked before it is formed.
    if (antenna >= MEAS_ANTENNAS || slot < 0) return false;
    SignalMeasRecord& sig = sat->signals[antenna * MEAS_SLOTS_PER_ANTENNA + slot];
    sig.pseudorange = pseudorange;
    sig.carrierPhase = carrierPhase;
    sig.doppler = static_cast<float>(doppler);
    sig.cn0 = cn0;
    // Derived from the C/N0 of the epoch block; the add-on decoders change cn0 but not this field.
    sig.cn0Even = QbnRead_cn0Even(cn0);
    sig.signalType = signalType;
    sig.flags = static_cast<std::uint8_t>(MEAS_FLAG_PRESENT | (obsInfoFlag ? MEAS_FLAG_OBS_INFO : 0));
    // The record holds milliseconds, with 0 for not available. A lock reported as 0 s therefore
    // becomes 10 ms, and 5 s becomes 5000.
    if (lockTimeSeconds < 0)
        sig.lockTime = 0;
    else if (lockTimeSeconds == 0)
        sig.lockTime = 10;
    else
        sig.lockTime = lockTimeSeconds * 1000;
    return true;
}

// Positions the walk on the sub-block at walk->offset when it fits with its
// type-2 sub-blocks; null (end of walk) otherwise.
static const std::uint8_t* type1WalkCheck(QbnType1Walk* walk) {
    if (walk->index >= walk->count) return nullptr;
    const std::uint8_t* block = walk->block;
    const std::uint32_t sb1 = block[ME::kSB1Length];
    const std::uint32_t sb2 = block[ME::kSB2Length];
    bool fits = walk->offset + sb1 <= walk->length;
    // The type-1 part must be known to fit before its type-2 count is read; the second test then
    // covers all type-2 sub-blocks at once, so the decoders need no checks of their own.
    if (fits) {
        const std::uint32_t n2 = block[walk->offset + T1::kN2];
        fits = walk->offset + sb1 + n2 * sb2 <= walk->length;
    }
    if (!fits) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "type-1 sub-block %d of %d does not fit the block length %u",
                  walk->index + 1, walk->count, walk->length);
        // Makes later calls of the walk return null too, so it cannot resume behind a bad
        // sub-block.
        walk->index = walk->count;
        return nullptr;
    }
    return block + walk->offset;
}

const std::uint8_t* QbnRead_firstType1SubBlock(const std::uint8_t* block, QbnType1Walk* walk) {
    walk->block = block;
    walk->length = QbnBlock_getLength(block);
    walk->offset = kSubBlocksOffset;
    walk->index = 0;
    // A block too short for its fixed part gets count 0, and neither the sub-block lengths nor any
    // sub-block is read.
    walk->count = walk->length >= kSubBlocksOffset ? block[ME::kN1] : 0;
    // Shorter sub-blocks would make the decoders read fields out of the neighbouring data. The
    // type-2 length is tested even if no satellite has further signals.
    if (walk->count > 0 &&
        (block[ME::kSB1Length] < kMinType1Length || block[ME::kSB2Length] < kMinType2Length)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "sub-block lengths %u/%u below the minimum; block dropped",
                  block[ME::kSB1Length], block[ME::kSB2Length]);
        walk->count = 0;
    }
    return type1WalkCheck(walk);
}

const std::uint8_t* QbnRead_nextType1SubBlock(QbnType1Walk* walk) {
    if (walk->index >= walk->count) return nullptr;
    const std::uint8_t* block = walk->block;
    // The stride varies with the number of type-2 sub-blocks: lengths 20 and 12 with three further
    // signals advance 56 bytes. The count is read at the old offset, which the previous check has
    // already accepted.
    walk->offset += block[ME::kSB1Length] +
                    static_cast<std::uint32_t>(block[walk->offset + T1::kN2]) * block[ME::kSB2Length];
    ++walk->index;
    return type1WalkCheck(walk);
}

// Repacks the sub-blocks in place, cutting off surplus tail bytes or filling missing ones with
// zeros. The buffer must hold count times the larger length. The first sub-block stays where it
// is.
void QbnRead_resizeSubBlocks(std::uint8_t* subBlocks, int count, int storedLength, int expectedLength) {
    if (count <= 0 || storedLength == expectedLength) return;
    const std::size_t stored = static_cast<std::size_t>(storedLength);
    const std::size_t expected = static_cast<std::size_t>(expectedLength);
    if (expected < stored) {
        // Shrinking: front to back, each move goes to a lower address.
        for (int i = 1; i < count; ++i)
            std::memmove(subBlocks + i * expected, subBlocks + i * stored, expected);
    } else {
        // Growing: back to front, each move goes to a higher address.
        for (int i = count - 1; i >= 0; --i) {
            // Going from 12 to 16 bytes, the second sub-block moves from offset 12 to 16 before
            // the first one's tail, bytes 12 to 15, is cleared; the other order would destroy its
            // start.
            std::memmove(subBlocks + i * expected, subBlocks + i * stored, stored);
            std::memset(subBlocks + i * expected + stored, 0, expected - stored);
        }
    }
}

void QbnRead_decodeMeasEpoch(const std::uint8_t* block, MeasEpochRecord* record) {
    // Nothing of an earlier epoch survives, add-on values included. If the block is dropped below,
    // the record still has its time and defaults, with no satellites.
    std::memset(record, 0, sizeof *record);
    const std::uint16_t number = QbnBlock_getNumber(block);
    QbnRead_setEpochTime(record, QbnBlock_getTow(block), QbnBlock_getWnc(block));
    record->dopplerVarFactor = MEAS_DEFAULT_DOPPLER_VAR_FACTOR;
    record->cumClkJumps = MEAS_CLOCK_JUMPS_NOT_AVAILABLE;
    if (QbnBlock_getLength(block) < kSubBlocksOffset) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "block %u of length %u ends inside its fixed part; dropped",
                  number, QbnBlock_getLength(block));
        return;
    }
    // Revision 0 keeps the not-available marker set above.
    if (QbnBlock_getRevision(block) >= 1) record->cumClkJumps = Le_getI8(block + ME::kCumClkJumps);
    record->commonFlags = QbnRead_commonFlagsFromBlock(block[ME::kCommonFlags]);

    // Takes the satellites that come after the record is full, so that they are still decoded and
    // the drop is logged only for one with a storable signal.
    SatMeasRecord scratch;
    int k = 0;
    QbnType1Walk walk;
    for (const std::uint8_t* sub = QbnRead_firstType1SubBlock(block, &walk); sub != nullptr;
         sub = QbnRead_nextType1SubBlock(&walk)) {
        const std::uint8_t svid = QbnEncoder_qbnSvidToSvid(sub[T1::kSvid]);
        if (svid == SVID_NONE) continue;
        std::uint8_t gloFreqCode = 0;
        if (kSvidGlonass.contains(svid)) {
            // The code is the frequency number plus 8. A GLONASS satellite with a code out of
            // range is skipped, since its FDMA wavelengths depend on it.
            gloFreqCode = sub[T1::kObsInfo] >> 3;
            if (gloFreqCode < 1 || gloFreqCode > GLONASS_CHANNEL_INDEX_MAX) continue;
        }
        const std::uint8_t rxChannel = sub[T1::kRxChannel];
        // Channels count from 1 in the block and from 0 in the record: 5 is stored as 4, and
        // findSignal applies the same shift. With 0 or 255 there is no usable number, and the
        // satellite's index in the record stands in.
        const int channel = (rxChannel == 0 || rxChannel == 255) ? k : rxChannel - 1;
        if (channel >= MEAS_MAX_SATELLITES) continue;

        SatMeasRecord* sat = k < MEAS_MAX_SATELLITES ? &record->sats[k] : &scratch;
        // Needed for each satellite, because one that stored no signal leaves its channel and SVID
        // in the entry that the next one reuses.
        std::memset(sat, 0, sizeof *sat);
        sat->channel = static_cast<std::uint8_t>(channel);
        sat->svid = svid;
        sat->gloFreqCode = gloFreqCode;

        QbnType1Reference reference;
        QbnDecodedSignal sig;
        QbnRead_decodeType1SubBlock(sub, number, &sig, &reference);
        bool stored =
            QbnRead_storeSignalMeas(sat, sig.signalType, sig.antenna, sig.pseudorange, sig.carrierPhase,
                                    sig.doppler, sig.cn0, sig.lockTime, sig.obsInfoFlag);
        for (int j = 0; j < reference.type2Count; ++j) {
            QbnRead_decodeType2SubBlock(sub, block[ME::kSB1Length], block[ME::kSB2Length], number, &reference,
                                        &sig);
            stored |=
                QbnRead_storeSignalMeas(sat, sig.signalType, sig.antenna, sig.pseudorange, sig.carrierPhase,
                                        sig.doppler, sig.cn0, sig.lockTime, sig.obsInfoFlag);
        }
        // k stays unchanged, so a satellite without any stored signal takes no place in the
        // record.
        if (!stored) continue;
        if (k < MEAS_MAX_SATELLITES)
            ++k;
        else
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "epoch %u: more than %d satellites, SVID %u dropped",
                      record->tow, MEAS_MAX_SATELLITES, svid);
    }
    // Removes what a last satellite without stored signals may have left in the first unused
    // entry.
    if (k < MEAS_MAX_SATELLITES) std::memset(&record->sats[k], 0, sizeof record->sats[k]);
    record->satCount = k;
}

// Adds variances, corrections and finer lock and C/N0 values to signals already stored. No times
// are compared, so the caller must pair the block with the record of the same epoch.
void QbnRead_applyMeasExtra(const std::uint8_t* block, MeasEpochRecord* record) {
    static thread_local std::vector<std::uint8_t> work;
    if (QbnBlock_getLength(block) < AddOn::kSubBlocks) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "MeasExtra of length %u ends inside its fixed part; dropped",
                  QbnBlock_getLength(block));
        return;
    }
    const unsigned revision = QbnBlock_getRevision(block);
    const float factor = Le_getF32(block + MX::kDopplerVarFactor);
    // A factor of zero leaves the one already in the record, which the epoch decode set to the
    // default.
    if (factor != 0.0f) record->dopplerVarFactor = factor;

    const int count = loadSubBlocks(block, kMeasExtraSubLength, work);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* sub = work.data() + static_cast<std::size_t>(i) * kMeasExtraSubLength;
        const unsigned antenna = sub[MX::kType] >> 5;
        if (antenna >= MEAS_ANTENNAS) continue;
        // The upper five bits of kMisc extend the signal type, while its low three bits hold the
        // C/N0 fraction used below.
        SignalMeasRecord* sig = findSignal(record, sub[MX::kRxChannel], antenna,
                                           signalTypeFromField(sub[MX::kType], sub[MX::kMisc]));
        if (sig == nullptr) continue;
        const std::uint16_t codeVar = Le_getU16(sub + MX::kCodeVariance);
        const std::uint16_t carrierVar = Le_getU16(sub + MX::kCarrierVariance);
        const std::uint16_t lock = Le_getU16(sub + MX::kLockTime);
        sig->codeVariance =
            codeVar == 65535 ? static_cast<float>(UNKNOWN_VALUE) : static_cast<float>(codeVar * 0.0001);
        sig->carrierVariance = carrierVar == 65535 ? static_cast<float>(UNKNOWN_VALUE)
                                                   : static_cast<float>(carrierVar * 0.000001);
        // Replaces the epoch block's lock time under the same convention: 0 s becomes 10 ms, 65535
        // becomes 0 for not available, and 12 s becomes 12000.
        sig->lockTime = lock == 0 ? 10 : lock == 65535 ? 0 : lock * 1000;
        sig->mpCorrection = Le_getI16(sub + MX::kMpCorrection);
        sig->smoothingCorrection = Le_getI16(sub + MX::kSmoothingCorrection);
        // The fields below depend on the block revision; for older revisions the counter and
        // carrier correction are set to 0 instead of being read.
        sig->cumLossCont = revision >= 1 ? sub[MX::kCumLossCont] : 0;
        sig->carrierMpCorrection = revision >= 2 ? Le_getI8(sub + MX::kCarMpCorrection) : 0;
        if (revision >= 2 && (sub[MX::kInfo] & 0x01) != 0) sig->flags |= MEAS_FLAG_EXTRA_INFO;
        // Adds up to 7/32 = 0.21875 dB-Hz, filling in below the 0.25 step of the epoch block.
        // Since it adds to cn0, the same block must not be applied twice.
        if (revision >= 3) sig->cn0 += static_cast<float>((sub[MX::kMisc] & 0x07) * 0.03125);
    }
}

// Replaces pseudorange and carrier phase of stored signals with full values that need no reference
// signal.
void QbnRead_applyMeasFullRange(const std::uint8_t* block, MeasEpochRecord* record) {
    static thread_local std::vector<std::uint8_t> work;
    const unsigned revision = QbnBlock_getRevision(block);
    const int count = loadSubBlocks(block, kFullRangeSubLength, work);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* sub = work.data() + static_cast<std::size_t>(i) * kFullRangeSubLength;
        const unsigned antenna = sub[FR::kFreqAntenna] >> 5;
        if (antenna >= MEAS_ANTENNAS) continue;
        // The type has a whole byte here, so the escape through 31 is not used.
        const std::uint8_t signalType = sub[FR::kSignalType];
        SignalMeasRecord* sig = findSignal(record, sub[FR::kRxChannel], antenna, signalType);
        if (sig == nullptr) continue;
        const double pseudorange = Le_getF64(sub + FR::kPseudorange);
        const double wavelength = QbnRead_getWavelength(signalType, (sub[FR::kFreqAntenna] & 0x1F) - 8);
        sig->pseudorange = pseudorange;
        // The sum is the phase in metres, and the division turns it into cycles.
        sig->carrierPhase = (pseudorange + Le_getF32(sub + FR::kCarrierMinusCode)) / wavelength;
        // Hundredths of a dB-Hz: 4525 gives 45.25. This overwrites cn0, including a fraction added
        // earlier from MeasExtra, so the order of the two add-ons affects the result.
        if (revision >= 1) sig->cn0 = static_cast<float>(Le_getI16(sub + FR::kCn0) / 100.0);
    }
}
