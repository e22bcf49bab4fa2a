// Navigation configuration: the steps that read the process-wide setting
// values (stored integers scaled by 10^decimals, enumerations, bit fields)
// and write the position-filter configuration and the two navigation areas
// of the engine context. User-ellipsoid relations as NIMA TR8350.2
// section 3 (b = a (1 - f), e^2 = f (2 - f), e'^2 = e^2 / (1 - e^2)).
#include "engine/filters/common/nav_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/filters/common/fault_detection.h"
#include "engine/models/troposphere.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"

// Turns stored settings into the units, codes and flags that the position filters work with.
// storeNetworkRTKConfig at the end drives the steps, and their order matters: the reference system
// comes first because its ellipsoid feeds the static position and the PPP seed, and the
// troposphere models come before the elevation mask that depends on them. The first two steps also
// report whether the time system or the static position changed, and a later step turns those
// reports into filter reset requests. Antenna lookup, seed position and filter reset run only
// while their pending flag is set, and then clear it. Values derived from the previous call stay
// in the configuration, so the same record has to be passed each time.
static dbg_module_t s_dbg = {"NavModule", "NavCfg", -1};

// Setting enumeration values.
static constexpr std::int32_t kAuto = -2;
static constexpr std::int32_t kPmModeStatic = 1;
static constexpr std::int32_t kPmModeRover = 2;
static constexpr std::int32_t kOn = 1;
static constexpr std::int32_t kGaSourceMovingBase = 1;
static constexpr std::int32_t kGaSourceMultiAntenna = 2;
static constexpr std::int32_t kManual = 1;
static constexpr int kAntennaMain = 0;
static constexpr int kAntennaAux1 = 1;
// The location rows index the al* tables and the antenna rows index the ao* tables, so Aux1 is row
// 0 in one and row 1 in the other. The two sets are not interchangeable.
static constexpr int kLocationAux1 = 0;
static constexpr int kLocationBase = 1;
static constexpr int kUserDatumRow1 = 0;
static constexpr int kUserDatumRow2 = 1;

// Bit numbers of the settings' bit fields (bit n: byte n / 8, mask 0x80 >> n % 8).
enum RoverModeBit { kRoverStandAlone = 0, kRoverSbas, kRoverDgps, kRoverPpp, kRoverRtkFloat, kRoverRtkFixed };
enum AttitudeModeBit { kAttitudeFloat = 0, kAttitudeFixed };
enum ResetLevelBit { kResetPvt = 0, kResetAmbRtk, kResetGnssAttitude, kResetAmbGnssAttitude };
enum PppSeedBit { kSeedDgps = 0, kSeedRtkFixed };
// Bit numbers within nuPVT; just the signals that storeSignalMask needs for its dual-frequency
// decision are listed, hence the gaps.
enum SignalBit {
    kSigGpsL1Ca = 0,
    kSigGpsL2Py = 2,
    kSigGpsL2C = 3,
    kSigGpsL5 = 4,
    kSigGalL1Bc = 17,
    kSigGalE6Bc = 19,
    kSigGalE5a = 20,
    kSigGalE5b = 21,
    kSigGalE5 = 22,
};

// Datum-name texts of correction networks whose datum is ETRS89.
static const char* const kEtrs89NetworkDatums[] = {"SRB_ETRS89-TO-UTM34", "SRB_ETRS89-TO-GK7"};
// Name of the correction network's datum (up to 100 characters).
static const char s_networkDatumName[101] = "NETWORK";

// First ten characters of the antenna types of integrated-antenna receivers,
// giving antenna-model classes 1, 2 and 3.
static const char kIntegratedAntennas[3][11] = {"VNTR_IA100", "VNTR_IA200", "VNTR_IA300"};

// 10^-v for v = 1..12 (index v).
static const double kPowersOfTen[13] = {1.0,  1e-1, 1e-2, 1e-3,  1e-4,  1e-5, 1e-6,
                                        1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};

// 10^exponent for a settings exponent -12..-1; 0 outside (gives critical value 0).
static double probabilityOfExponent(std::int32_t exponent) {
    // The range check keeps the index within 1..12 of the table. An exponent of -4 reads entry 4
    // and gives 1e-4, while 0 or -13 gives 0.0.
    if (exponent > -1 || exponent < -12) return 0.0;
    return kPowersOfTen[-exponent];
}

// ---------------------------------------------------------------------------
// Reference system

// Time-system setting -> time-system code and second code; 5 keeps the codes.
static void applyTimeSystem(RefSysRecord* r) {
    // Cleared first because only setting 5 sets it again; otherwise an earlier "keep" would
    // survive a change to an explicit time system.
    r->keepTimeSystem = 0;
    switch (tsSystem) {
        case 1:  // GST
            r->timeSystem = 0;
            r->timeFrame = 1;
            break;
        case 2:  // GPS
            r->timeSystem = 1;
            r->timeFrame = 0;
            break;
        case 3:
            r->timeSystem = 3;
            r->timeFrame = 3;
            break;
        case 4:  // BeiDou
            r->timeSystem = 2;
            r->timeFrame = 4;
            break;
        case 5:
            // timeSystem and timeFrame stay as the record held them, so storeRefSystems sees no
            // difference and reports no change.
            r->keepTimeSystem = 1;
            break;
        default:
            // After the assertion an unknown value gets the same codes as GPS, so the record still
            // holds a defined pair.
            KEL_ASSERT(s_dbg, false, "requested time system %d not supported", tsSystem);
            r->timeSystem = 1;
            r->timeFrame = 0;
            break;
    }
}

// Datum setting values shared by every datum list (WGS84, the national
// datums, User1 and User2) -> engine datum code; `other` for the rest.
static std::uint16_t mapCommonDatum(std::int32_t value, std::uint16_t other) {
    switch (value) {
        case 1:
            return 0;
        case 251:
            return kDatumCodeUser1;
        case 252:
            return kDatumCodeUser2;
        default:
            // Setting values in this range equal the engine codes, so a cast is enough. The range
            // relies on the constants between kDatumEtrs89 and kDatumGda2020 staying in step with
            // the settings enumeration.
            if (value >= kDatumEtrs89 && value <= kDatumGda2020) return static_cast<std::uint16_t>(value);
            return other;
    }
}

// Setting 250 takes the datum from the correction network: an exact match of its name with a
// listed text gives ETRS89, any other name gives no transformation. Unknown settings also end as
// no transformation, unlike in NavCfg_mapDatum, where they become code 0.
static std::uint16_t mapTargetDatum(std::int32_t value) {
    if (value == 250) {
        for (const char* name : kEtrs89NetworkDatums)
            if (std::strcmp(s_networkDatumName, name) == 0) return kDatumEtrs89;
        return kDatumNoTransformation;
    }
    return mapCommonDatum(value, kDatumNoTransformation);
}

// Scales one row of the user-datum settings. The negative factor on the rotations flips their sign
// as well as scaling them: a stored 20000000 becomes -2.0. A reference year of 201050 becomes
// 2010.5.
static void loadUserDatum(int row, UserDatumParams* u) {
    u->tx = static_cast<float>(udTx[row] * 1e-5);
    u->ty = static_cast<float>(udTy[row] * 1e-5);
    u->tz = static_cast<float>(udTz[row] * 1e-5);
    u->rx = static_cast<float>(udRx[row] * -1e-7);
    u->ry = static_cast<float>(udRy[row] * -1e-7);
    u->rz = static_cast<float>(udRz[row] * -1e-7);
    u->scale = static_cast<float>(udD[row] * 1e-8);
    u->txRate = static_cast<float>(udvTxVel[row] * 1e-5);
    u->tyRate = static_cast<float>(udvTyVel[row] * 1e-5);
    u->tzRate = static_cast<float>(udvTzVel[row] * 1e-5);
    // Rotation rates take the inverted sign of their rotations.
    u->rxRate = static_cast<float>(udvRxVel[row] * -1e-7);
    u->ryRate = static_cast<float>(udvRyVel[row] * -1e-7);
    u->rzRate = static_cast<float>(udvRzVel[row] * -1e-7);
    u->scaleRate = static_cast<float>(udvDVel[row] * 1e-8);
    u->epoch = static_cast<float>(udvRefYear[row] * 0.01);
}

// Derives the ellipsoid constants from the semi-major axis and the inverse flattening, the two
// stored values. With 6378137000 and 298257223563 the axis is 6378137.0 m, the inverse flattening
// 298.257223563 and b about 6356752.314 m.
static void loadEllipsoid(int row, GT_Ellipsoid* e) {
    const double a = static_cast<double>(ueA[row]) * 0.001;
    const double invF = static_cast<double>(ueInvf[row]) * 1e-9;
    const double f = 1.0 / invF;
    e->a = a;
    e->inverseFlattening = invF;
    e->b = (1.0 - f) * a;
    e->oneMinusE2 = (1.0 - f) * (1.0 - f);
    e->e2 = (2.0 - f) * f;
    // This is f (2 - f) / (1 - f)^2 with numerator and denominator multiplied by the square of
    // invF, which expresses it directly in the stored quantity.
    e->ep2 = (2.0 * invF - 1.0) / ((invF - 1.0) * (invF - 1.0));
}

namespace Kel::App::Mib::NavCfg {

void readRefSysTime(RefSysRecord* record) { applyTimeSystem(record); }

void storeRefSystems(RefSysRecord* record, std::uint8_t* timeSystemChanged) {
    // In static mode with a position chosen from the settings, the target datum is forced to no
    // transformation, whatever gdTargetDatum says. Static mode with Auto still uses the setting.
    const bool staticFromSettings = pmMode == kPmModeStatic && pmRefPos != kAuto;
    record->targetDatum = staticFromSettings ? kDatumNoTransformation : mapTargetDatum(gdTargetDatum);
    // Every value other than 251 loads row 2, so the user datum and the ellipsoid are filled even
    // when neither user datum is the target.
    const int row = (gdTargetDatum == 251) ? kUserDatumRow1 : kUserDatumRow2;
    loadUserDatum(row, &record->userDatum);
    loadEllipsoid(row, &record->ellipsoid);
    // Has to be read before applyTimeSystem overwrites the code, or the comparison below would
    // find no change.
    const std::int32_t previous = record->timeSystem;
    applyTimeSystem(record);
    *timeSystemChanged = (record->timeSystem != previous) ? 1 : 0;
}

}  // namespace Kel::App::Mib::NavCfg

// ---------------------------------------------------------------------------
// Mode and static position

std::uint16_t NavCfg_mapDatum(std::int32_t settingDatum) {
    // Setting 256 becomes code 255. Values that mapCommonDatum does not know become 0, the same
    // code as setting 1.
    return settingDatum == 256 ? 255 : mapCommonDatum(settingDatum, 0);
}

// PPP-seed column of the datum table: "Other" is taken as WGS84.
static std::uint16_t mapSeedDatum(std::int32_t settingDatum) {
    return settingDatum == 256 ? 0 : NavCfg_mapDatum(settingDatum);
}

// Geodetic position of settings values (deg x 10^9, deg x 10^9, m x 10^4).
static Llh llhOfSettings(std::int64_t latitude, std::int64_t longitude, std::int32_t altitude) {
    // For example, a latitude of 45000000000 is 45 degrees or about 0.785398 rad, and an altitude
    // of 1234567 is 123.4567 m.
    return Llh(static_cast<double>(latitude) * 1e-9 * kDegreesToRadians,
               static_cast<double>(longitude) * 1e-9 * kDegreesToRadians, altitude * 1e-4);
}

// The local frame is built from the latitude and longitude first because the conversion takes it
// as an input.
static Xyz xyzOfLlh(std::uint16_t datum, const Llh& llh, const GT_Ellipsoid* ellipsoid) {
    GT_LocalFrame frame;
    GT_computeLocalFrame(llh.x, llh.y, &frame);
    Xyz xyz;
    GT_convertLlhToXyzDatum(datum, &frame, &llh, ellipsoid, &xyz);
    return xyz;
}

// Fills both forms of the static position from one settings row: 1 to 5 select a geodetic row, 6
// to 10 a Cartesian one, and the missing form is computed. It only ever raises *changed, so the
// caller has to clear it beforehand.
static void storeStaticFromSettings(const GT_Ellipsoid* ellipsoid, PosFilterConfig* c,
                                    std::uint8_t* changed) {
    Llh llh;
    Xyz xyz;
    std::uint16_t datum = 0;
    if (pmRefPos >= 1 && pmRefPos <= 5) {
        const int row = pmRefPos - 1;
        llh = llhOfSettings(spgLatitude[row], spgLongitude[row], spgAltitude[row]);
        datum = NavCfg_mapDatum(spgDatum[row]);
        xyz = xyzOfLlh(datum, llh, ellipsoid);
    } else if (pmRefPos >= 6 && pmRefPos <= 10) {
        // Setting 6 is row 0 and setting 10 is row 4 of the Cartesian tables.
        const int row = pmRefPos - 6;
        xyz = Xyz(static_cast<double>(spcX[row]) * 1e-4, static_cast<double>(spcY[row]) * 1e-4,
                  static_cast<double>(spcZ[row]) * 1e-4);
        datum = NavCfg_mapDatum(spcDatum[row]);
        GT_convertXyzToLlhDatum(datum, &xyz, ellipsoid, &llh);
    } else {
        // A value outside 1..10 leaves staticPosition at the 0 the caller set, keeps the old
        // coordinates and reports no change.
        return;
    }
    c->staticPosition = 1;
    // Compared before the stored values are overwritten. Exact comparison works because unchanged
    // settings and ellipsoid run through the same arithmetic again; for a Cartesian row it is the
    // converted latitude, longitude and height that are compared.
    if (llh.x != c->staticLlh[0] || llh.y != c->staticLlh[1] || llh.z != c->staticLlh[2] ||
        datum != c->staticDatum)
        *changed = 1;
    c->staticLlh[0] = llh.x;
    c->staticLlh[1] = llh.y;
    c->staticLlh[2] = llh.z;
    c->staticXyz[0] = xyz.x;
    c->staticXyz[1] = xyz.y;
    c->staticXyz[2] = xyz.z;
    c->staticDatum = datum;
}

// Rebuilds the table, indexed by solution type, from the flags already in the configuration. It
// therefore has to run after NavCfg_storePVTMode has settled the mode flags, including the
// moving-base bit.
static void enableSolutionTypes(PosFilterConfig* c) {
    std::memset(c->solTypeEnabled, 0, sizeof c->solTypeEnabled);
    const bool moving = (c->modeFlags & kModeMovingBase) != 0;
    if (c->standAlone) c->solTypeEnabled[3] = 1;
    if (c->sbas) c->solTypeEnabled[4] = 1;
    if (c->dgps) {
        c->solTypeEnabled[5] = 1;
        c->solTypeEnabled[0] = 1;
    }
    // With RTK also on, the RTK branch below sets entry 1 for a moving base instead, so
    // moving-base RTK enables 9 and 1.
    if (c->movingBaseDifferential && !c->rtk) c->solTypeEnabled[1] = 1;  // DGPS with a moving base
    if (c->ppp) c->solTypeEnabled[6] = 1;
    if (c->rtk) {
        c->solTypeEnabled[9] = 1;
        c->solTypeEnabled[moving ? 1 : 0] = 1;
    }
    if (c->multiAntennaAttitude[0]) {
        c->solTypeEnabled[7] = 1;
        c->solTypeEnabled[10] = 1;
    }
    if (c->staticPosition) c->solTypeEnabled[2] = 1;
}

void NavCfg_storePVTMode(const GT_Ellipsoid* ellipsoid, PosFilterConfig* c, std::uint8_t* refPosChanged) {
    // Only the bits rebuilt below are cleared. The attitude bits in the same byte stay as they are
    // here and are rewritten only when the attitude source is multi-antenna.
    c->modeFlags &= static_cast<std::uint8_t>(~(kModeRtkFloatOnly | kModeRtkFixedOnly | kModePpp));
    if (dcuMovingBase == kOn)
        c->modeFlags |= kModeMovingBase;
    else
        c->modeFlags &= static_cast<std::uint8_t>(~kModeMovingBase);
    // The flags are cleared so that a mode removed from the settings does not linger.
    // staticPosState is left out because it carries the progress of an Auto static position from
    // one call to the next.
    c->fixedBaseDifferential = 0;
    c->movingBaseDifferential = 0;
    c->staticPosition = 0;
    c->standAlone = 0;
    c->sbas = 0;
    c->dgps = 0;
    c->ppp = 0;
    c->multiAntennaAttitude[0] = 0;
    c->multiAntennaAttitude[1] = 0;
    c->rtk = 0;
    c->pvtOptionFlags &= static_cast<std::uint8_t>(~0x03u);
    *refPosChanged = 0;
    const bool moving = (c->modeFlags & kModeMovingBase) != 0;

    if (pmMode == kPmModeStatic) {
        c->refPosIdx = pmRefPos;
        if (pmRefPos != kAuto) {
            storeStaticFromSettings(ellipsoid, c, refPosChanged);
            c->staticPosState = 0;
        } else if (c->staticPosState == 2) {
            // With Auto, state 2 enables the static solution with the coordinates already in the
            // configuration. Any other state becomes 1 and enables the stand-alone solution
            // instead.
            c->staticPosition = 1;
        } else {
            c->staticPosState = 1;
            c->standAlone = 1;
        }
    } else if (pmMode == kPmModeRover) {
        // Leaving static mode drops the state, so a later return to static Auto begins at state 1
        // again.
        c->staticPosState = 0;
        const std::uint8_t* rover = pmRoverMode;
        if (Mib_testBit(rover, kRoverStandAlone)) c->standAlone = 1;
        if (Mib_testBit(rover, kRoverSbas)) c->sbas = 1;
        if (Mib_testBit(rover, kRoverDgps)) {
            // With a moving base, dgps stays 0. This keeps solution types 5 and 0 from being
            // enabled by DGPS, and movingBaseDifferential leads to type 1 instead.
            if (moving) {
                c->movingBaseDifferential = 1;
            } else {
                c->dgps = 1;
                c->fixedBaseDifferential = 1;
            }
        }
        if (Mib_testBit(rover, kRoverPpp)) {
            c->ppp = 1;
            c->modeFlags |= kModePpp;
        }
        const bool rtkFloat = Mib_testBit(rover, kRoverRtkFloat);
        const bool rtkFixed = Mib_testBit(rover, kRoverRtkFixed);
        if (rtkFloat || rtkFixed) {
            c->rtk = 1;
            if (moving)
                c->movingBaseDifferential = 1;
            else
                c->fixedBaseDifferential = 1;
            // The two "only" flags are exclusive: float alone sets one, fixed alone sets the
            // other, and with both bits set neither flag is raised, so neither kind is excluded.
            if (rtkFloat && !rtkFixed) c->modeFlags |= kModeRtkFloatOnly;
            if (rtkFixed && !rtkFloat) c->modeFlags |= kModeRtkFixedOnly;
        }
    }

    const bool multiAntenna = gaSource == kGaSourceMultiAntenna;
    c->multiAntennaAttitude[0] = multiAntenna ? 1 : 0;
    c->multiAntennaAttitude[1] = multiAntenna ? 1 : 0;
    if (multiAntenna) {
        const bool attFloat = Mib_testBit(gaMultiAntennaMode, kAttitudeFloat);
        const bool attFixed = Mib_testBit(gaMultiAntennaMode, kAttitudeFixed);
        c->modeFlags &= static_cast<std::uint8_t>(~(kModeAttitudeFloatOnly | kModeAttitudeFixedOnly));
        if (attFloat && !attFixed) c->modeFlags |= kModeAttitudeFloatOnly;
        if (attFixed && !attFloat) c->modeFlags |= kModeAttitudeFixedOnly;
    }
    // Last step, because the table is derived from the flags written above.
    enableSolutionTypes(c);
}

void NavCfg_storePPPSeed(const GT_Ellipsoid* ellipsoid, PppSeedRecord* seed) {
    seed->enabled[0] = 1;
    seed->enabled[1] = 1;
    seed->seedFromDgps = Mib_testBit(pasMode, kSeedDgps) ? 1 : 0;
    seed->seedFromRtkFixed = Mib_testBit(pasMode, kSeedRtkFixed) ? 1 : 0;
    // The seed position is taken once per request. Later calls keep the stored position and its
    // valid flag, while the source and offset settings around this block are applied on each call.
    if (mibPppSeedPending) {
        const Llh llh = llhOfSettings(pssLatitude, pssLongitude, pssAltitude);
        seed->datum = mapSeedDatum(pssDatum);
        const Xyz xyz = xyzOfLlh(seed->datum, llh, ellipsoid);
        seed->position[0] = xyz.x;
        seed->position[1] = xyz.y;
        seed->position[2] = xyz.z;
        seed->latitude = llh.x;
        seed->longitude = llh.y;
        seed->height = llh.z;
        seed->valid = 1;
        mibPppSeedPending = 0;
    }
    // Offsets are in thousandths, so 1500 becomes 1.5. Outside manual mode the old offsets stay in
    // the record and just the mode byte tells that they do not apply.
    if (pdoMode == kManual) {
        seed->datumOffsetMode = 1;
        seed->offsetX = pdoDX * 0.001;
        seed->offsetY = pdoDY * 0.001;
        seed->offsetZ = pdoDZ * 0.001;
    } else {
        seed->datumOffsetMode = 0;
    }
}

// ---------------------------------------------------------------------------
// The whole conversion

static void storeRaim(PosFilterConfig* c) {
    // Zero and negative settings, such as Auto (-2), become 0 instead of wrapping in the unsigned
    // byte.
    c->integrityMonitoring = rlMode > 0 ? static_cast<std::uint8_t>(rlMode) : 0;
    // Each critical value is recomputed only when its setting differs from the one last used; the
    // last setting and the result are kept side by side in the configuration and must be changed
    // together.
    if (rlPfa != c->lastRlPfa) {
        c->lastRlPfa = rlPfa;
        c->probFalseAlarm = probabilityOfExponent(rlPfa);
        FDE_computeCriticalValueAlpha(c->probFalseAlarm, &c->criticalAlpha);
    }
    if (rlPmd != c->lastRlPmd) {
        c->lastRlPmd = rlPmd;
        c->probMissedDetection = probabilityOfExponent(rlPmd);
        FDE_computeCriticalValueBeta(c->probMissedDetection, &c->criticalBeta);
    }
    if (rlReliability != c->lastRlReliability) {
        c->lastRlReliability = rlReliability;
        // A setting of -3 gives a confidence of 0.999. An exponent outside -12..-1 gives exactly
        // 1.0.
        c->omConfidence = 1.0 - probabilityOfExponent(rlReliability);
        // Entry k - 1 holds the result for k degrees of freedom divided by k, so readers must
        // index with the redundancy minus one.
        for (int k = 1; k <= kPosFilterOmTableSize; ++k) {
            double q = 0.0;
            FDE_chiSquareQuantile(c->omConfidence, static_cast<std::uint32_t>(k), &q);
            c->omTable[k - 1] = q / k;
        }
    }
    // Outside the cached blocks because either term may have changed.
    FDE_sumCriticalValues(c->criticalAlpha, c->criticalBeta, &c->criticalSum);
}

static void storeFixedTestConstants(PosFilterConfig* c) {
    c->fixedBeta = 0.5;
    c->fixedAlpha = 1e-4;
    FDE_computeCriticalValueBeta(c->fixedBeta, &c->fixedCriticalBeta);
    FDE_computeCriticalValueAlpha(c->fixedAlpha, &c->fixedCriticalAlpha);
    // The critical value of beta 0.5 is 0: the sum is the alpha value itself.
    c->fixedCriticalSum = c->fixedCriticalAlpha + c->fixedCriticalBeta;
    c->fixedCriticalSumSquared = c->fixedCriticalSum * c->fixedCriticalSum;
}

static void storeDynamics(PosFilterConfig* c) {
    c->dynamicsLevel = rdLevel >= 1 ? static_cast<std::uint8_t>(rdLevel) : 0;
    // motion setting -> motion code, unconstrained-motion bit
    struct MotionMap {
        std::int32_t setting;
        std::uint8_t code;
        std::uint8_t unconstrained;
    };
    static const MotionMap kMotion[] = {{1, 1, 0},  {11, 2, 0}, {21, 3, 1}, {31, 4, 0},
                                        {33, 5, 0}, {35, 6, 1}, {45, 8, 1}, {51, 10, 1}};
    // These defaults stay when no row matches rdMotion and equal the row of setting 31.
    c->motionCode = 4;
    c->unconstrainedMotion = 0;
    for (const MotionMap& m : kMotion)
        if (m.setting == rdMotion) {
            c->motionCode = m.code;
            c->unconstrainedMotion = m.unconstrained;
        }
}

// Zenith setting 1 gives model 0, 2 gives 1 and anything else 3. Model 3 forces mapping model 2,
// whatever the mapping setting says; storeElevationMask tests for both values.
static void storeTroposphere(NavCfgArea1* area1, PosFilterConfig* c) {
    c->zenithModel = tmZenithModel == 1 ? 0 : (tmZenithModel == 2 ? 1 : 3);
    if (c->zenithModel == 3)
        c->mappingModel = 2;
    else
        c->mappingModel = tmMappingModel == 1 ? 0 : 1;
    // Examples: 200 becomes 293.15 K, 101325 becomes 1013.25 hPa and a humidity of 50 becomes 0.5.
    c->temperatureK = static_cast<float>(tpTemperature * 0.1 + 273.15);
    c->pressureHPa = static_cast<float>(tpPressure * 0.01);
    c->relativeHumidity = static_cast<float>(tpHumidity / 100.0);
    // Position and day of year are inputs that must be in the records before this step; only the
    // four delay fields are written here.
    for (NavCfgTropoRecord& r : area1->tropo) {
        const Llh position(r.position[0], r.position[1], r.position[2]);
        float factor = 0.0f;
        TropoDelay_saastamoinenFactor(&position, &factor);
        TropoDelay_computeZenithDelays(c->zenithModel, &position, r.dayOfYear, factor, c->temperatureK,
                                       c->pressureHPa, c->relativeHumidity, &r.zenithHydrostatic,
                                       &r.zenithHydrostaticVariance, &r.zenithWet, &r.zenithWetVariance);
    }
}

static void storeElevationMask(PosFilterConfig* c) {
    const float mask = static_cast<float>(emMask[0] * kDegreesToRadians);
    c->elevationMask = mask;
    // Without a mapping model of 0 or 1 there is no lower bound to respect, so the mask itself is
    // the cutoff.
    if (c->zenithModel == 3 || c->mappingModel == 2) {
        c->tropoCutoff = mask;
    } else {
        // Mapping model 1 has a floor of 5 degrees and model 0 one of 3 degrees. With model 1, a
        // mask of 0 gives a cutoff of 5 degrees and a mask of 10 stays at 10.
        const float floor = static_cast<float>((c->mappingModel == 1 ? 5.0 : 3.0) * kDegreesToRadians);
        c->tropoCutoff = std::max(mask, floor);
    }
}

static void storeResetRequests(PosFilterConfig* c, std::uint8_t refPosChanged,
                               std::uint8_t timeSystemChanged) {
    // The requests are rebuilt on each conversion, so one that is not renewed lasts until the next
    // call. timeSystemResetRequest is outside this array and is only set here, not cleared.
    std::memset(c->resetRequest, 0, sizeof c->resetRequest);
    if (mibResetNavFilterPending) {
        if (Mib_testBit(rnfLevel, kResetPvt)) {
            for (int i = 0; i <= 6; ++i) c->resetRequest[i] = 1;
            c->resetRequest[9] = 1;
            c->resetRequest[10] = 1;
        }
        if (Mib_testBit(rnfLevel, kResetAmbRtk)) c->resetRequest[9] = 1;
        if (Mib_testBit(rnfLevel, kResetGnssAttitude)) {
            // A full attitude reset raises entries 12 and 13, while the ambiguity-only level
            // raises 13 alone.
            c->resetRequest[12] = 1;
            c->resetRequest[13] = 1;
        }
        if (Mib_testBit(rnfLevel, kResetAmbGnssAttitude)) c->resetRequest[13] = 1;
        // Cleared so that one user request causes one reset.
        mibResetNavFilterPending = 0;
    }
    // Entry 2 carries the same number as the static solution type in enableSolutionTypes.
    if (refPosChanged) c->resetRequest[2] = 1;
    if (timeSystemChanged) c->timeSystemResetRequest = 1;
}

static void storeSignalMask(PosFilterConfig* c) {
    std::memcpy(c->signalMask, nuPVT, sizeof c->signalMask);
    // Both frequencies have to come from the same system: GPS L1 C/A with Galileo E5a alone still
    // counts as single frequency, while one complete pair in either system clears the flag.
    const bool gpsDual =
        Mib_testBit(nuPVT, kSigGpsL1Ca) &&
        (Mib_testBit(nuPVT, kSigGpsL2Py) || Mib_testBit(nuPVT, kSigGpsL2C) || Mib_testBit(nuPVT, kSigGpsL5));
    const bool galDual = Mib_testBit(nuPVT, kSigGalL1Bc) &&
                         (Mib_testBit(nuPVT, kSigGalE6Bc) || Mib_testBit(nuPVT, kSigGalE5a) ||
                          Mib_testBit(nuPVT, kSigGalE5b) || Mib_testBit(nuPVT, kSigGalE5));
    c->singleFrequency = (gpsDual || galDual) ? 0 : 1;
}

static void storeMaxAges(PosFilterConfig* c) {
    // dcuMaxAge is an upper bound for each of the four ages, stored in tenths: a correction age of
    // 200 with a cap of 100 gives min(20.0, 10.0) = 10.0.
    const double cap = dcuMaxAge / 10.0;
    const std::int32_t ages[4] = {dcaDGPSCorr, dcaRTKCorr, dcaPPPCorr, dcaIono};
    for (int i = 0; i < 4; ++i) c->maxCorrAge[i] = static_cast<float>(std::min(ages[i] / 10.0, cap));
}

static void baselineAttitudeOf(int row, double sign, BaselineAttitude* out) {
    std::memset(out, 0, sizeof *out);
    // A row that is not set manually keeps the zeroed result.
    if (alMode[row] != kManual) return;
    // The sign reverses the whole vector before the angles are computed, as used for the moving
    // base. A stored 12500 is 1.25.
    const double v[3] = {sign * alDeltaX[row] * 1e-4, sign * alDeltaY[row] * 1e-4,
                         sign * alDeltaZ[row] * 1e-4};
    GT_computeBaselineAttitude(v, out->angles, &out->xNegative);
}

static void storeAttitude(PosFilterConfig* c) {
    c->attitudeMultiAntenna = gaSource == kGaSourceMultiAntenna ? 1 : 0;
    c->attitudeMovingBase = gaSource == kGaSourceMovingBase ? 1 : 0;
    // Both baselines are zeroed first. gaSource selects at most one of the two sources, so the
    // other one stays zero.
    std::memset(&c->baselineMultiAntenna, 0, sizeof c->baselineMultiAntenna);
    std::memset(&c->baselineMovingBase, 0, sizeof c->baselineMovingBase);
    if (c->attitudeMultiAntenna) baselineAttitudeOf(kLocationAux1, 1.0, &c->baselineMultiAntenna);
    if (c->attitudeMovingBase) baselineAttitudeOf(kLocationBase, -1.0, &c->baselineMovingBase);

    double heading = toHeading * 0.001 * kDegreesToRadians;
    // fmod keeps the sign of its first argument, hence the added turn below: a heading of -90
    // degrees becomes 270, and 450 becomes 90.
    heading = std::fmod(heading, 2.0 * kPi);
    if (heading < 0.0) heading += 2.0 * kPi;
    c->attitudeOffset[0] = heading;
    c->attitudeOffset[1] = toPitch * 0.001 * kDegreesToRadians;
    c->attitudeOffset[2] = 0.0;
}

static bool isOfferedSatellite(int svid) {
    return kSvidGps.contains(svid) || kSvidGlonassSlots.contains(svid) || kSvidGalileo.contains(svid) ||
           kSvidSbas.contains(svid) || kSvidBeiDou.contains(svid) || kSvidNavic.contains(svid);
}

static void storeSatellites(PosFilterConfig* c) {
    // The satellite number is both the array index and the bit number in suSatellite. A set bit
    // has no effect for numbers outside the listed systems.
    for (int n = 0; n < kPosFilterSatelliteCount; ++n)
        c->satEnabled[n] = (isOfferedSatellite(n) && Mib_testBit(suSatellite, n)) ? 1 : 0;
    std::memcpy(c->signalMaskFilter, nuPVT, sizeof c->signalMaskFilter);
}

static void storePpp(PosFilterConfig* c) {
    c->pppCorrSource = (lpcSource == 1 || lpcSource == 2) ? static_cast<std::uint8_t>(lpcSource) : 0;
    // Correction source 1 switches fast re-convergence off; otherwise the expert option decides.
    c->pppFastReConvergence = c->pppCorrSource == 1 ? 0 : NavCfg_fastReConvergence;
    c->pppBaseFix = lpcSource == 1 ? 0 : 1;
    c->fixedValue15 = 15;
    c->fixedValue500 = 500;
    std::memset(&c->unoffered, 0, sizeof c->unoffered);
    // Has to follow the memset, which would erase it.
    c->unoffered.one = 1;
}

static void storeRtkNormTest(PosFilterConfig* c) {
    for (int f = 0; f < 2; ++f) {
        c->rtkNormLimit[f] = 0.2f;
        c->rtkAdopScale[f] = 4.4f;
    }
}

namespace Kel::App::Mib::NavCfg {

void storeNetworkRTKConfig(std::uint8_t firstFlag, std::uint8_t secondFlag, NavCfgArea1* area1,
                           NavCfgArea2* area2, PosFilterConfig* c) {
    // The records in area1 are kept from an earlier call when no antenna setting changed, so the
    // caller must not clear area1 between calls.
    if (mibAntennaChanged) {
        for (int row : {kAntennaMain, kAntennaAux1}) {
            AntennaRecord record;
            lookupAntennaByName(aoType[row], aoSetupID[row], &record);
            area1->antenna[row] = record;
        }
        mibAntennaChanged = 0;
    }

    std::uint8_t timeSystemChanged = 0;
    // Must precede the PVT mode step, which converts the static position with the ellipsoid stored
    // here.
    storeRefSystems(&c->refSys, &timeSystemChanged);
    std::uint8_t refPosChanged = 0;
    NavCfg_storePVTMode(&c->refSys.ellipsoid, c, &refPosChanged);

    for (int row : {kAntennaMain, kAntennaAux1}) {
        c->antennaOffset[row][0] = aoDeltaE[row] * 1e-4;
        c->antennaOffset[row][1] = aoDeltaN[row] * 1e-4;
        c->antennaOffset[row][2] = aoDeltaU[row] * 1e-4;
    }
    // Only the first ten characters count, so a type starting with "VNTR_IA200" gives class 2
    // whatever follows. No match leaves 0.
    c->antennaModelClass = 0;
    for (int i = 0; i < 3; ++i)
        if (std::strncmp(aoType[kAntennaMain], kIntegratedAntennas[i], 10) == 0)
            c->antennaModelClass = static_cast<std::uint8_t>(i + 1);

    storeRaim(c);
    storeFixedTestConstants(c);
    storeDynamics(c);
    c->networkRtkType = nrcNetworkType == 2 ? 1 : 0;

    area2->refSysDatum = c->refSys.targetDatum;
    area2->reserved = 0;
    area2->timeSystem = c->refSys.timeSystem;

    c->sbasProviderCfg = static_cast<std::int16_t>(sbcSatellite);
    c->sbasFlags = 0;
    // Mode 3 sets both flags, mode 1 neither, and any other value just the precision-approach
    // flag.
    if (sbcNavMode == 3) c->sbasFlags |= kSbasMixedSystems;
    if (sbcNavMode != 1) c->sbasFlags |= kSbasPrecisionApproach;
    c->do229Version = sbcDO229Version == kAuto ? 3 : static_cast<std::uint16_t>(sbcDO229Version);

    storeTroposphere(area1, c);
    // Needs the zenith and mapping models written by the step before.
    storeElevationMask(c);
    c->healthMaskOn = hmMask[0] == kOn ? 1 : 0;
    storeResetRequests(c, refPosChanged, timeSystemChanged);

    for (int row = 0; row < 2; ++row) {
        // A stored ratio of 300 becomes 3.0; the search volume is in thousandths.
        c->fixRatio[row] = static_cast<float>(frRatio[row] * 0.01);
        c->fixSearchVolume[row] = static_cast<float>(frSearchVolume[row] * 0.001);
    }
    storeSignalMask(c);
    storeMaxAges(c);

    c->dgpsBaseSelection = dcuBaseSelection;
    c->dgpsBaseId = dcuBaseID;
    c->dgpsMaxBases = dcuMaxBase;
    c->dgpsMaxBaseline = static_cast<float>(dcuMaxBaseline);
    c->sensorMode = pmVIREO;

    c->callerFlags[0] = firstFlag == 1 ? 1 : 0;
    c->callerFlags[1] = secondFlag == 1 ? 1 : 0;

    storeAttitude(c);
    c->rtcm2StandardPrc = r2cPRCType != 2 ? 1 : 0;
    c->rtcm2GloTodTb = r2cGLOToD == 2 ? 1 : 0;

    NavCfg_storePPPSeed(&c->refSys.ellipsoid, &c->pppSeed);
    storeSatellites(c);
    storePpp(c);
    storeRtkNormTest(c);
}

}  // namespace Kel::App::Mib::NavCfg
