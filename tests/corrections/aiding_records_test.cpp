// Reference-station measurement slots (per satellite and per signal) and
// the lookup of the coordinate-transformation record.
#include "engine/corrections/aiding_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A set whose memory holds a pattern, as a reused record would.
std::unique_ptr<BaseMeasSet> dirtySet() {
    auto set = std::make_unique<BaseMeasSet>();
    std::memset(set.get(), 0x5A, sizeof *set);
    set->satCount = 0;
    return set;
}

TEST(AidingRecords, SatelliteEntries) {
    auto set = dirtySet();
    EXPECT_EQ(getBaseSatMeas(set.get(), 12, 0, 0), nullptr);
    BaseSatMeas* g12 = getBaseSatMeas(set.get(), 12, 0, 1);
    ASSERT_NE(g12, nullptr);
    BaseSatMeas* r05 = getBaseSatMeas(set.get(), 42, 9, 1);
    ASSERT_NE(r05, nullptr);
    EXPECT_EQ(set->satCount, 2);
    EXPECT_EQ(r05->svid, 42);
    EXPECT_EQ(r05->freqNr, 9);
    for (const BaseSignalMeas& s : r05->signals) EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(getBaseSatMeas(set.get(), 12, 0, 1), g12);
    EXPECT_EQ(getBaseSatMeas(set.get(), 12, 0, 0), g12);

    for (int svid = 100; set->satCount < 50; ++svid)
        ASSERT_NE(getBaseSatMeas(set.get(), svid, 0, 1), nullptr);
    EXPECT_EQ(getBaseSatMeas(set.get(), 200, 0, 1), nullptr);
    EXPECT_EQ(set->satCount, 50);
    EXPECT_EQ(getBaseSatMeas(set.get(), 42, 0, 0), r05);
    // A count beyond the array is not trusted.
    set->satCount = 1000;
    EXPECT_EQ(getBaseSatMeas(set.get(), 201, 0, 1), nullptr);
}

TEST(AidingRecords, SignalSlots) {
    auto set = dirtySet();
    BaseSatMeas* sat = getBaseSatMeas(set.get(), 5, 0, 1);
    ASSERT_NE(sat, nullptr);
    // A free slot that happens to hold the type is not a match.
    sat->signals[2].signalType = 3;
    EXPECT_EQ(getBaseSignalMeas(sat, 3, 0), nullptr);

    BaseSignalMeas* l1 = getBaseSignalMeas(sat, 0, 1);
    ASSERT_EQ(l1, &sat->signals[0]);
    EXPECT_EQ(l1->signalType, 0);
    EXPECT_EQ(l1->flags, 0);
    EXPECT_EQ(l1->previous, nullptr);
    EXPECT_EQ(l1->lossOfContinuity, -1);
    EXPECT_EQ(l1->lockTime, -1);
    EXPECT_EQ(l1->slipCount, -1);
    EXPECT_EQ(l1->pseudorange, -2e10);
    EXPECT_EQ(l1->phase, -2e10);
    EXPECT_EQ(l1->phaseRange, -2e10);
    EXPECT_EQ(l1->cn0, -2e10f);
    EXPECT_EQ(l1->rangeSigma, -2e10f);
    EXPECT_EQ(l1->phaseSigma, -2e10f);
    EXPECT_EQ(l1->cycleAdjust, 0);
    EXPECT_EQ(l1->iod, 0xFFFF);
    // Until a measurement marks it, the slot is still free.
    EXPECT_EQ(getBaseSignalMeas(sat, 0, 0), nullptr);
    l1->flags = kBaseSignalPseudorange;
    EXPECT_EQ(getBaseSignalMeas(sat, 0, 0), l1);
    EXPECT_EQ(getBaseSignalMeas(sat, 0, 1), l1);

    for (SignalType t = 1; t < 7; ++t) getBaseSignalMeas(sat, t, 1)->flags = kBaseSignalPhase;
    EXPECT_EQ(getBaseSignalMeas(sat, 20, 1), nullptr);  // seven slots in use
    EXPECT_EQ(getBaseSignalMeas(nullptr, 0, 1), nullptr);
}

TEST(AidingRecords, InitialSlotKeepsTheStoreFields) {
    BaseSignalMeas s;
    std::memset(&s, 0x11, sizeof s);
    s.rangeKind = 2;
    s.phaseMinusRange = 12.5;
    EXPECT_EQ(initBaseSignalMeas(&s), &s);
    EXPECT_EQ(s.signalType, SIGNAL_TYPE_NONE);
    EXPECT_EQ(s.rangeKind, 2);
    EXPECT_EQ(s.phaseMinusRange, 12.5);
    EXPECT_EQ(s.flags, 0);
}

TEST(AidingRecords, TransformationRecord) {
    auto context = std::make_unique<DiffCorrContext>();
    std::memset(static_cast<void*>(context.get()), 0, sizeof *context);
    context->transformation.systemId = 17;
    std::strcpy(context->settings.targetCrsName, "ETRS89");
    const struct {
        std::int32_t selection;
        std::uint16_t systemId;
        const char* name;
        bool record;
        std::uint8_t handled;
    } cases[] = {
        {2, 17, "OTHER", false, 1},  // a message of another target
        {2, 17, "ETRS89", true, 1}, {2, 17, nullptr, true, 1},  {2, 18, "ETRS89", false, 0},
        {1, 17, "OTHER", true, 1},  {1, 18, nullptr, false, 0},
    };
    for (const auto& c : cases) {
        context->settings.targetCrsSelection = c.selection;
        std::uint8_t handled = 7;
        RefSysTransformation* r = getRefSysTransformation(context.get(), c.systemId, c.name, &handled);
        EXPECT_EQ(r == &context->transformation, c.record) << c.selection << " " << c.systemId;
        EXPECT_EQ(r == nullptr, !c.record);
        EXPECT_EQ(handled, c.handled) << c.selection << " " << c.systemId;
    }
}

}  // namespace
