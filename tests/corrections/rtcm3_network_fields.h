// The fields a decoded network RTK, ephemeris or 4089 record holds for its
// frame, by the names the writers and the python3 reader use (entries
// CORRECTIONS[i].NAME and RESIDUALS[i].NAME as far as the count goes); the
// 4089 status-bit copies are left out, the 1020 values are the bits of
// their float or double (NAME_VALUE).
#pragma once

#include <cstring>
#include <iterator>
#include <string>

#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_reference.h"

namespace rtcm3test {

namespace detail {

#define RTCM3_PUT(name) f[prefix + #name] = r.name
#define RTCM3_PUT_EACH(name) RTCM3_PUT(name);

template <class R>
void frame(const R& r, Fields& f) {
    const std::string prefix;
    RTCM3_PUT(PREAMBLE);
    RTCM3_PUT(RESERVED);
    RTCM3_PUT(MESSAGE_LENGTH);
    RTCM3_PUT(MESSAGE_NUMBER);
    for (int i = 0; i < 3; ++i) f["CRC[" + std::to_string(i) + "]"] = r.CRC[i];
}

// clang-format off
#define RTCM3_GPS_FIELDS(EACH) \
    EACH(SATELLITE_ID) EACH(WEEK_NUMBER) EACH(SV_ACCURACY) EACH(CODE_ON_L2) EACH(IDOT) EACH(IODE) \
    EACH(T_OC) EACH(A_F2) EACH(A_F1) EACH(A_F0) EACH(IODC) EACH(C_RS) EACH(DELTA_N) EACH(M_0) \
    EACH(C_UC) EACH(E) EACH(C_US) EACH(SQRT_A) EACH(T_OE) EACH(C_IC) EACH(OMEGA_0) EACH(C_IS) \
    EACH(I_0) EACH(C_RC) EACH(OMEGA) EACH(OMEGADOT) EACH(T_GD) EACH(SV_HEALTH) EACH(L2P_DATA_FLAG) \
    EACH(FIT_INTERVAL)
#define RTCM3_GLO_FIELDS(EACH) \
    EACH(SATELLITE_ID) EACH(CHANNEL_NUMBER) EACH(CN) EACH(CN_AVAILABLE) EACH(P1) EACH(TK) \
    EACH(B_MSB) EACH(P2) EACH(TB) EACH(DX_SB) EACH(DX_MAG) EACH(X_SB) EACH(X_MAG) EACH(DDX_SB) \
    EACH(DDX_MAG) EACH(DY_SB) EACH(DY_MAG) EACH(Y_SB) EACH(Y_MAG) EACH(DDY_SB) EACH(DDY_MAG) \
    EACH(DZ_SB) EACH(DZ_MAG) EACH(Z_SB) EACH(Z_MAG) EACH(DDZ_SB) EACH(DDZ_MAG) EACH(P3) \
    EACH(GAMMA_SB) EACH(GAMMA_MAG) EACH(P) EACH(L) EACH(TAU_SB) EACH(TAU_MAG) EACH(DTAU_SB) \
    EACH(DTAU_MAG) EACH(E) EACH(P4) EACH(F_T) EACH(N_T) EACH(M) EACH(ADDITIONAL_DATA_AVAILABLE) \
    EACH(N_A) EACH(TAU_C_SB) EACH(TAU_C_MAG) EACH(N_4) EACH(TAU_GPS_SB) EACH(TAU_GPS_MAG) EACH(L_N) \
    EACH(RESERVED1)
#define RTCM3_BDS_FIELDS(EACH) \
    EACH(SATELLITE_ID) EACH(WEEK_NUMBER) EACH(SV_URAI) EACH(IDOT) EACH(AODE) EACH(T_OC) EACH(A_2) \
    EACH(A_1) EACH(A_0) EACH(AODC) EACH(C_RS) EACH(DELTA_N) EACH(M_0) EACH(C_UC) EACH(E) EACH(C_US) \
    EACH(SQRT_A) EACH(T_OE) EACH(C_IC) EACH(OMEGA_0) EACH(C_IS) EACH(I_0) EACH(C_RC) EACH(OMEGA) \
    EACH(OMEGADOT) EACH(T_GD1) EACH(T_GD2) EACH(SV_HEALTH)
#define RTCM3_QZSS_FIELDS(EACH) \
    EACH(SATELLITE_ID) EACH(T_OC) EACH(A_F2) EACH(A_F1) EACH(A_F0) EACH(IODE) EACH(C_RS) \
    EACH(DELTA_N) EACH(M_0) EACH(C_UC) EACH(E) EACH(C_US) EACH(SQRT_A) EACH(T_OE) EACH(C_IC) \
    EACH(OMEGA_0) EACH(C_IS) EACH(I_0) EACH(C_RC) EACH(OMEGA) EACH(OMEGADOT) EACH(I_0_DOT) \
    EACH(CODE_ON_L2) EACH(WEEK_NUMBER) EACH(URA) EACH(SV_HEALTH) EACH(T_GD) EACH(IODC) \
    EACH(FIT_INTERVAL)
#define RTCM3_GALILEO_FIELDS(EACH) \
    EACH(SATELLITE_ID) EACH(WEEK_NUMBER) EACH(IODNAV) EACH(SV_SISA) EACH(IDOT) EACH(T_OC) EACH(A_F2) \
    EACH(A_F1) EACH(A_F0) EACH(C_RS) EACH(DELTA_N) EACH(M_0) EACH(C_UC) EACH(E) EACH(C_US) \
    EACH(SQRT_A) EACH(T_OE) EACH(C_IC) EACH(OMEGA_0) EACH(C_IS) EACH(I_0) EACH(C_RC) EACH(OMEGA) \
    EACH(OMEGADOT) EACH(BGD_E1_E5A)
#define RTCM3_VIREO_HEAD(EACH) \
    EACH(KEL_ID) EACH(TOW) EACH(WNC) EACH(STATUS)
#define RTCM3_VIREO1_FIELDS(EACH) \
    EACH(X) EACH(Y) EACH(Z) EACH(DATUM) EACH(VX) EACH(VY) EACH(VZ) EACH(DTOW) EACH(DELTAX) \
    EACH(DELTAY) EACH(DELTAZ)
#define RTCM3_VIREO2_FIELDS(EACH) \
    EACH(SIGMA_XX) EACH(SIGMA_YY) EACH(SIGMA_ZZ) EACH(RHO_XY) EACH(RHO_XZ) EACH(RHO_YZ) \
    EACH(SIGMA_VXVX) EACH(SIGMA_VYVY) EACH(SIGMA_VZVZ) EACH(RHO_VXVY) EACH(RHO_VXVZ) EACH(RHO_VYVZ) \
    EACH(SIGMA_DELTAXDELTAX) EACH(SIGMA_DELTAYDELTAY) EACH(SIGMA_DELTAZDELTAZ) \
    EACH(RHO_DELTAXDELTAY) EACH(RHO_DELTAXDELTAZ) EACH(RHO_DELTAYDELTAZ)
#define RTCM3_NETWORK_HEADER(EACH) \
    EACH(NETWORK_ID) EACH(SUBNETWORK_ID) EACH(EPOCH_TIME) EACH(MULTIPLE_MESSAGE_INDICATOR) \
    EACH(MASTER_ID) EACH(AUXILIARY_ID) EACH(NR_OF_SATS)
#define RTCM3_ENTRY_START(EACH) \
    EACH(SATELLITE_ID) EACH(AMBIGUITY_STATUS_FLAG) EACH(NON_SYNC_COUNT)
// clang-format on

template <class M, class Each>
void corrections(const M& m, Fields& f, Each&& each) {
    frame(m, f);
    const auto& r = m;
    const std::string prefix;
    RTCM3_NETWORK_HEADER(RTCM3_PUT_EACH)
    for (unsigned i = 0; i < m.NR_OF_SATS && i < 15; ++i)
        each(m.CORRECTIONS[i], entryPrefix("CORRECTIONS", i));
}

// The 1020 values as the bits of their IEEE 754 float or double, as
// signed integers (NAME_VALUE).
inline void glonassValues(const RTCM3_GlonassEphemerisMessage& r, Fields& f) {
    auto bits32 = [&f](const char* name, float v) {
        std::int32_t b;
        std::memcpy(&b, &v, sizeof b);
        f[name] = b;
    };
    auto bits64 = [&f](const char* name, double v) {
        std::int64_t b;
        std::memcpy(&b, &v, sizeof b);
        f[name] = b;
    };
    bits32("DX_VALUE", r.DX_VALUE);
    bits64("X_VALUE", r.X_VALUE);
    bits32("DDX_VALUE", r.DDX_VALUE);
    bits32("DY_VALUE", r.DY_VALUE);
    bits64("Y_VALUE", r.Y_VALUE);
    bits32("DDY_VALUE", r.DDY_VALUE);
    bits32("DZ_VALUE", r.DZ_VALUE);
    bits64("Z_VALUE", r.Z_VALUE);
    bits32("DDZ_VALUE", r.DDZ_VALUE);
    bits32("GAMMA_VALUE", r.GAMMA_VALUE);
    bits32("TAU_VALUE", r.TAU_VALUE);
    bits32("DTAU_VALUE", r.DTAU_VALUE);
    bits32("TAU_C_VALUE", r.TAU_C_VALUE);
    bits32("TAU_GPS_VALUE", r.TAU_GPS_VALUE);
}

// The fields without the 1020 values (what a writer wrote).
inline Fields wireFields(Fields f) {
    for (auto it = f.begin(); it != f.end();)
        it = it->first.ends_with("_VALUE") ? f.erase(it) : std::next(it);
    return f;
}

}  // namespace detail

inline Fields networkRecordFields(const RTCM3_Record& rec) {
    Fields f;
    switch (rec.header.kind) {
        case RTCM3_VIREO_1: {
            const VIREO_1& r = rec.vireo1;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_VIREO_HEAD(RTCM3_PUT_EACH) RTCM3_VIREO1_FIELDS(RTCM3_PUT_EACH) break;
        }
        case RTCM3_VIREO_2: {
            const VIREO_2& r = rec.vireo2;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_VIREO_HEAD(RTCM3_PUT_EACH) RTCM3_VIREO2_FIELDS(RTCM3_PUT_EACH) break;
        }
        case RTCM3_MESSAGE_TYPE_1014: {
            const auto& r = rec.mt1014;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_PUT(NETWORK_ID);
            RTCM3_PUT(SUBNETWORK_ID);
            RTCM3_PUT(NR_OF_STATIONS);
            RTCM3_PUT(MASTER_ID);
            RTCM3_PUT(AUXILIARY_ID);
            RTCM3_PUT(DELTA_LATITUDE);
            RTCM3_PUT(DELTA_LONGITUDE);
            RTCM3_PUT(DELTA_HEIGHT);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1015:
        case RTCM3_MESSAGE_TYPE_1037:
            detail::corrections(
                rec.ionosphericCorrections, f, [&f](const auto& r, const std::string& prefix) {
                    RTCM3_ENTRY_START(RTCM3_PUT_EACH) RTCM3_PUT(IONOSPHERIC_CORRECTION_DIFFERENCE);
                });
            break;
        case RTCM3_MESSAGE_TYPE_1016:
        case RTCM3_MESSAGE_TYPE_1038:
            detail::corrections(rec.geometricCorrections, f, [&f](const auto& r, const std::string& prefix) {
                RTCM3_ENTRY_START(RTCM3_PUT_EACH) RTCM3_PUT(GEOMETRIC_CORRECTION_DIFFERENCE);
                RTCM3_PUT(IODE);
            });
            break;
        case RTCM3_MESSAGE_TYPE_1017:
        case RTCM3_MESSAGE_TYPE_1039:
            detail::corrections(rec.combinedCorrections, f, [&f](const auto& r, const std::string& prefix) {
                RTCM3_ENTRY_START(RTCM3_PUT_EACH)
                RTCM3_PUT(GEOMETRIC_CORRECTION_DIFFERENCE);
                RTCM3_PUT(IODE);
                RTCM3_PUT(IONOSPHERIC_CORRECTION_DIFFERENCE);
            });
            break;
        case RTCM3_MESSAGE_TYPE_1030:
        case RTCM3_MESSAGE_TYPE_1031: {
            const auto& m = rec.residuals;
            detail::frame(m, f);
            {
                const auto& r = m;
                const std::string prefix;
                RTCM3_PUT(EPOCH_TIME);
                RTCM3_PUT(REFERENCE_STATION_ID);
                RTCM3_PUT(N_REFS);
                RTCM3_PUT(NR_OF_SATELLITES);
            }
            for (unsigned i = 0; i < m.NR_OF_SATELLITES && i < 31; ++i) {
                const auto& r = m.RESIDUALS[i];
                const std::string prefix = entryPrefix("RESIDUALS", i);
                RTCM3_PUT(SATELLITE_ID);
                RTCM3_PUT(S_OC);
                RTCM3_PUT(S_OD);
                RTCM3_PUT(S_OH);
                RTCM3_PUT(S_IC);
                RTCM3_PUT(S_ID);
            }
            break;
        }
        case RTCM3_MESSAGE_TYPE_1032: {
            const auto& r = rec.mt1032;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_PUT(REFERENCE_STATION_ID);
            RTCM3_PUT(PHYSICAL_REFERENCE_STATION_ID);
            RTCM3_PUT(ITRF_REALIZATION_YEAR);
            RTCM3_PUT(ECEF_X);
            RTCM3_PUT(ECEF_Y);
            RTCM3_PUT(ECEF_Z);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1019: {
            const auto& r = rec.mt1019;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_GPS_FIELDS(RTCM3_PUT_EACH) break;
        }
        case RTCM3_MESSAGE_TYPE_1020: {
            const auto& r = rec.mt1020;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_GLO_FIELDS(RTCM3_PUT_EACH)
            detail::glonassValues(r, f);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1042: {
            const auto& r = rec.mt1042;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_BDS_FIELDS(RTCM3_PUT_EACH) break;
        }
        case RTCM3_MESSAGE_TYPE_1044: {
            const auto& r = rec.mt1044;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_QZSS_FIELDS(RTCM3_PUT_EACH) break;
        }
        case RTCM3_MESSAGE_TYPE_1045: {
            const auto& r = rec.mt1045;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_GALILEO_FIELDS(RTCM3_PUT_EACH) RTCM3_PUT(E5A_HS);
            RTCM3_PUT(E5A_DVS);
            RTCM3_PUT(RESERVED1);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1046: {
            const auto& r = rec.mt1046;
            const std::string prefix;
            detail::frame(r, f);
            RTCM3_GALILEO_FIELDS(RTCM3_PUT_EACH)
            RTCM3_PUT(BGD_E1_E5B);
            RTCM3_PUT(E5B_HS);
            RTCM3_PUT(E5B_DVS);
            RTCM3_PUT(E1_B_HS);
            RTCM3_PUT(E1_B_DVS);
            RTCM3_PUT(RESERVED1);
            break;
        }
        default:
            break;
    }
    return f;
}

#undef RTCM3_GPS_FIELDS
#undef RTCM3_GLO_FIELDS
#undef RTCM3_BDS_FIELDS
#undef RTCM3_QZSS_FIELDS
#undef RTCM3_GALILEO_FIELDS
#undef RTCM3_VIREO_HEAD
#undef RTCM3_VIREO1_FIELDS
#undef RTCM3_VIREO2_FIELDS
#undef RTCM3_NETWORK_HEADER
#undef RTCM3_ENTRY_START
#undef RTCM3_PUT
#undef RTCM3_PUT_EACH

}  // namespace rtcm3test
