// A correction context for calling the RTCM 3 store functions directly with
// decoded records: every RTCM 3 kind enabled, RTK ages of 20 s, a GLONASS
// navigation store whose almanacs the tests fill, and the store arguments of
// a rover time. The navigation store holds Galileo and GLONASS stores.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"

namespace rtcm3test {

// GPS week and second of week of the fixture's rover (a Sunday noon).
inline constexpr double kFixtureWeek = 2000.0;
inline constexpr double kFixtureRover = kFixtureWeek * 604800.0 + 43200.0;

struct StoreFixture : ::testing::Test {
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        ExtError_init();
        initDiffCorrProcess(ctx.get(), nullptr, nullptr, nullptr);
        RTCM3_initState(&ctx->settings.rtcm3State);
        ctx->settings.maxRtkAge = 20.0;
        ctx->settings.maxCorrAge = 30.0;
        SatNav_InitStores(nullptr, gal.get(), glo.get(), nullptr, nullptr, nullptr, &stores);
    }

    // Store arguments of a rover time (GPS s) and leap seconds.
    DiffCorrStoreArgs args(double roverSeconds = kFixtureRover, std::int8_t leap = 18) {
        const auto ms = static_cast<std::uint64_t>(std::llround(roverSeconds * 1000.0));
        DiffCorrStoreArgs a{};
        a.timeLow = static_cast<std::uint32_t>(ms);
        a.timeHigh = static_cast<std::uint32_t>(ms >> 32);
        a.position = nullptr;
        a.leapSeconds = leap;
        a.stores = &stores;
        a.source = 2;
        return a;
    }

    // Gives a GLONASS slot a frequency index (channel + 8) by its almanac.
    void setGlonassFrequency(int slot, std::uint8_t index) {
        SatNavGLOAlm& alm = glo->almanacs[slot - 1];
        alm.N = 1;
        alm.freqNr = index;
        alm.SVID = static_cast<std::uint8_t>(37 + slot);
    }

    BaseStation* station(int id) {
        for (BaseStation& b : ctx->bases)
            if (b.stationId == id) return &b;
        return nullptr;
    }

    void disable(std::uint32_t kind) {
        ctx->settings.rtcm3State.enable[(kind + 1) / 8] &= static_cast<std::uint8_t>(~(0x80u >> (kind % 8)));
    }

    kel::test::ScopedUserEnv env;
    std::unique_ptr<DiffCorrContext> ctx = std::make_unique<DiffCorrContext>();
    std::unique_ptr<SatNavGLOStore> glo = std::make_unique<SatNavGLOStore>();
    std::unique_ptr<SatNavGALStore> gal = std::make_unique<SatNavGALStore>();
    SatNavStore stores{};
};

// A payload buffer holding a decoded record.
template <typename Record>
const std::uint8_t* bytesOf(const Record& r) {
    return reinterpret_cast<const std::uint8_t*>(&r);
}

}  // namespace rtcm3test
