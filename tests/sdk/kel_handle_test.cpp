// Handle table: slot reservation, lookup, type checks, release and id reuse.
#include "engine/sdk/kel_handle.h"

#include <gtest/gtest.h>

#include "engine/sdk/stream_handle_base.h"
#include "tests/sdk/sdk_test_util.h"

namespace {

using kel::test::thrownWord;

// Written out as literals, so a changed word in the engine makes these tests fail. This one stands
// for unknown ids as well as for type mismatches.
constexpr kel_error_t kInvalidHandle = 0x800B0F9A;
// Thrown when a null object is registered.
constexpr kel_error_t kAllocation = 0x800B0F92;
// Thrown when the slot already holds an object.
constexpr kel_error_t kAlreadyBound = 0x800B0F9D;
// Thrown when a slot is released that holds no object.
constexpr kel_error_t kNoObject = 0x800B0F9E;

// An object of any handle type that reports its own destruction.
class FakeObject : public Kel::StreamHandleBase {
public:
    // The counter may be null when a test does not care about destruction.
    FakeObject(KelHandleType type, int* deletions) : StreamHandleBase(type), deletions_(deletions) {}
    ~FakeObject() override {
        if (deletions_ != nullptr) ++*deletions_;
    }
    kel_error_t close() override { return 0; }

private:
    // Not owned. The counter has to outlive the object, because the destructor writes to it.
    int* deletions_;
};

// Creates an object of the type in a new slot and returns its handle.
kel_handle_t bindNew(KelHandleType type, int* deletions, FakeObject** objectOut = nullptr) {
    Kel::KelHandle handle(type);
    auto* object = new FakeObject(type, deletions);
    kel_handle_t out{};
    handle.registerObject(object, &out);
    if (objectOut != nullptr) *objectOut = object;
    return out;
}

// Ids run from 1000 to 9999, so 999 and 10000 are the nearest values outside. The constructor
// itself throws; no get() is needed.
TEST(KelHandle, UnknownIdsAndIdZeroAreInvalidHandles) {
    for (std::int32_t id : {0, 999, 10000, 123456, -1}) {
        EXPECT_EQ(thrownWord([&] { Kel::KelHandle h(kel_handle_t{nullptr, id}); }), kInvalidHandle) << id;
    }
}

// A lookup must name the exact type. Every other type, including the empty, SDK and reserved ones,
// is refused for the same live handle.
TEST(KelHandle, EveryObjectTypeIsFoundByItsOwnTypeOnly) {
    const KelHandleType types[] = {KEL_HANDLE_QBN_STREAM, KEL_HANDLE_RINEX_DECODER, KEL_HANDLE_TAVRIX};
    for (KelHandleType type : types) {
        FakeObject* object = nullptr;
        const kel_handle_t handle = bindNew(type, nullptr, &object);
        EXPECT_EQ(handle.object, object);
        Kel::KelHandle access(handle);
        EXPECT_EQ(access.get(type), object);
        EXPECT_EQ(access.publicHandle().id, handle.id);
        for (KelHandleType other : {KEL_HANDLE_EMPTY, KEL_HANDLE_SDK, KEL_HANDLE_QBN_STREAM,
                                    KEL_HANDLE_RESERVED, KEL_HANDLE_RINEX_DECODER, KEL_HANDLE_TAVRIX}) {
            if (other == type) continue;
            EXPECT_EQ(thrownWord([&] { access.get(other); }), kInvalidHandle) << type << " as " << other;
        }
        // Frees the slot and deletes the object made by bindNew, so nothing is left over for the
        // next type.
        access.release();
    }
}

// Lookup goes by id alone. A null or foreign pointer in the handle gives the same object, so the
// pointer a caller passes in is not used.
TEST(KelHandle, ObjectHalfOfAHandleIsIgnored) {
    int deletions = 0;
    FakeObject* object = nullptr;
    const kel_handle_t handle = bindNew(KEL_HANDLE_QBN_STREAM, &deletions, &object);
    int unrelated = 0;
    for (void* half : {static_cast<void*>(nullptr), static_cast<void*>(&unrelated)}) {
        Kel::KelHandle access(kel_handle_t{half, handle.id});
        EXPECT_EQ(access.get(KEL_HANDLE_QBN_STREAM), object);
    }
    Kel::KelHandle(handle).release();
    EXPECT_EQ(deletions, 1);
}

// Slots are reused but get a new id, so an old handle cannot reach the object that later moves
// into the same slot.
TEST(KelHandle, ReleasedHandleStaysInvalidWhenItsSlotIsReused) {
    int deletions = 0;
    const kel_handle_t first = bindNew(KEL_HANDLE_QBN_STREAM, &deletions);
    // Remembers the slot's address while the id is still valid; after the release the id no longer
    // leads to it.
    KelHandleSlot* firstSlot = Kel::KelHandleManager::instance().find(first.id);
    Kel::KelHandle(first).release();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(thrownWord([&] { Kel::KelHandle h(first); }), kInvalidHandle);

    // The freed slot is taken again before any new one, under a new id.
    FakeObject* second = nullptr;
    const kel_handle_t reused = bindNew(KEL_HANDLE_TAVRIX, &deletions, &second);
    EXPECT_EQ(Kel::KelHandleManager::instance().find(reused.id), firstSlot);
    EXPECT_NE(reused.id, first.id);
    EXPECT_EQ(thrownWord([&] { Kel::KelHandle h(first); }), kInvalidHandle);
    EXPECT_EQ(Kel::KelHandle(reused).get(KEL_HANDLE_TAVRIX), second);
    Kel::KelHandle(reused).release();
    EXPECT_EQ(deletions, 2);
}

// The id counter is shared by the whole process, so the starting value depends on the tests that
// ran before. The loop therefore steps until 9999 instead of counting a set number of ids.
TEST(KelHandle, IdsRunUpTo9999ThenRestartAt1000) {
    // A slot taken for type 0 stays free and only consumes one id.
    std::int32_t id = Kel::KelHandle(KEL_HANDLE_EMPTY).publicHandle().id;
    // The range has only 9000 ids, so the guard is reached only if 9999 is skipped.
    for (int guard = 0; id != 9999 && guard < 10000; ++guard) {
        const std::int32_t next = Kel::KelHandle(KEL_HANDLE_EMPTY).publicHandle().id;
        ASSERT_EQ(next, id + 1);
        id = next;
    }
    ASSERT_EQ(id, 9999);
    EXPECT_EQ(Kel::KelHandle(KEL_HANDLE_EMPTY).publicHandle().id, 1000);
    EXPECT_EQ(Kel::KelHandle(KEL_HANDLE_EMPTY).publicHandle().id, 1001);
}

// Release frees the slot for every type but deletes the object only for the three types expected
// to show 1.
TEST(KelHandle, ReleaseKeepsSdkAndReservedTypeObjectsAlive) {
    struct Case {
        KelHandleType type;
        int deletionsAfterRelease;
    };
    const Case cases[] = {{KEL_HANDLE_SDK, 0},
                          {KEL_HANDLE_RESERVED, 0},
                          {KEL_HANDLE_QBN_STREAM, 1},
                          {KEL_HANDLE_RINEX_DECODER, 1},
                          {KEL_HANDLE_TAVRIX, 1}};
    for (const Case& c : cases) {
        int deletions = 0;
        FakeObject* object = nullptr;
        const kel_handle_t handle = bindNew(c.type, &deletions, &object);
        Kel::KelHandle(handle).release();
        EXPECT_EQ(deletions, c.deletionsAfterRelease) << c.type;
        EXPECT_EQ(thrownWord([&] { Kel::KelHandle h(handle); }), kInvalidHandle) << c.type;
        // Release left this object alone, so the test still owns it.
        if (c.deletionsAfterRelease == 0) delete object;
    }
}

// Each rejected registration must leave the slot and the output handle as they were, so that a
// correct one can follow on the same KelHandle.
TEST(KelHandle, RegisterChecksNullThenBoundThenType) {
    int deletions = 0;
    Kel::KelHandle handle(KEL_HANDLE_QBN_STREAM);
    const std::int32_t id = handle.publicHandle().id;
    // The id -7 is a marker: it still being there shows that a failed call writes nothing to the
    // output.
    kel_handle_t out{nullptr, -7};

    EXPECT_EQ(thrownWord([&] { handle.registerObject(nullptr, &out); }), kAllocation);
    // May live on the stack, because a rejected object is not taken over by the slot.
    FakeObject wrongType(KEL_HANDLE_TAVRIX, nullptr);
    EXPECT_EQ(thrownWord([&] { handle.registerObject(&wrongType, &out); }), kInvalidHandle);
    // Nothing changed: the slot is still reserved and empty.
    EXPECT_EQ(out.id, -7);
    // The id is found, so the constructor succeeds; get() throws because the slot has no object
    // yet.
    EXPECT_EQ(thrownWord([&] { Kel::KelHandle(handle.publicHandle()).get(KEL_HANDLE_QBN_STREAM); }),
              kInvalidHandle);
    EXPECT_EQ(thrownWord([&] { handle.release(); }), kNoObject);

    auto* object = new FakeObject(KEL_HANDLE_QBN_STREAM, &deletions);
    handle.registerObject(object, &out);
    EXPECT_EQ(out.object, object);
    EXPECT_EQ(out.id, id);
    // Has the right type, so only the check for an already bound slot can reject it.
    FakeObject another(KEL_HANDLE_QBN_STREAM, nullptr);
    EXPECT_EQ(thrownWord([&] { handle.registerObject(&another, &out); }), kAlreadyBound);
    EXPECT_EQ(Kel::KelHandle(out).get(KEL_HANDLE_QBN_STREAM), object);

    handle.release();
    EXPECT_EQ(deletions, 1);
}

// Two types are compared with the request, the slot's and the object's. Changing only the slot
// makes the first match and leaves the second to refuse.
TEST(KelHandle, SlotWhoseObjectHasAnotherTypeRejectsGet) {
    // A stream slot that holds an object whose own type is 5 does not give a stream.
    Kel::KelHandle handle(KEL_HANDLE_TAVRIX);
    // Lives on the stack, so the slot must not be released, which would delete it. The test
    // empties the slot by hand instead.
    FakeObject finder(KEL_HANDLE_TAVRIX, nullptr);
    kel_handle_t out{};
    handle.registerObject(&finder, &out);
    KelHandleSlot* slot = Kel::KelHandleManager::instance().find(out.id);
    slot->type = KEL_HANDLE_QBN_STREAM;
    EXPECT_EQ(thrownWord([&] { Kel::KelHandle(out).get(KEL_HANDLE_QBN_STREAM); }), kInvalidHandle);
    *slot = KelHandleSlot{KEL_HANDLE_EMPTY, 0, nullptr};
}

// An unknown id yields one shared empty slot instead of null, so callers of find() have to look at
// its type or object to notice a miss.
TEST(KelHandleManager, FindOfAnUnknownIdGivesTheDummySlot) {
    Kel::KelHandleManager& manager = Kel::KelHandleManager::instance();
    KelHandleSlot* dummy = manager.find(0);
    EXPECT_EQ(dummy->type, KEL_HANDLE_EMPTY);
    EXPECT_EQ(dummy->object, nullptr);
    EXPECT_EQ(manager.find(424242), dummy);
    // The dummy is never handed out by newSlot.
    KelHandleSlot* taken = manager.newSlot(KEL_HANDLE_QBN_STREAM);
    EXPECT_NE(taken, dummy);
    // A new slot carries its type at once but no object. No object is ever bound here, so the slot
    // is emptied by hand to make it free again.
    EXPECT_EQ(taken->type, KEL_HANDLE_QBN_STREAM);
    EXPECT_EQ(taken->object, nullptr);
    *taken = KelHandleSlot{KEL_HANDLE_EMPTY, 0, nullptr};
}

}  // namespace
