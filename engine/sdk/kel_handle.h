// Handles of the engine's flat interface and the process-wide handle manager.
//
// A caller keeps a kel_handle_t {object, slot id} and passes it back by value;
// only the id is used to find the slot, the object half is informational.
// The manager owns a list of slots that is never shrunk: the first slot is a
// dummy {type 0, id 0, null} that is never handed out, a slot of type 0 is
// free and is reused before a new one is appended, and every reuse gets a new
// id from a counter that runs 1001 .. 9999, 1000, 1001, ... so an old handle to
// a reused slot no longer matches.
//
// Ownership: the manager owns every object bound to a slot; releasing a slot
// deletes its object, except the SDK singleton (type 1), which the SDK's
// de-initialisation deletes itself.
//
// The manager is unlocked: handles are created, resolved and released by one
// thread at a time (one engine run at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/kel_error.h"

namespace Kel {
class StreamHandleBase;
}

// Public handle; passed by value.
struct kel_handle_t {
    void* object;
    std::int32_t id;
};

// Type of a slot and of the object bound to it.
enum KelHandleType : std::int32_t {
    KEL_HANDLE_EMPTY = 0,
    KEL_HANDLE_SDK = 1,
    KEL_HANDLE_QBN_STREAM = 2,
    KEL_HANDLE_RESERVED = 3,  // no object has this type; release treats it like the SDK
    KEL_HANDLE_RINEX_DECODER = 4,
    KEL_HANDLE_TAVRIX = 5,
};

// One entry of the handle table; free when type is 0.
struct KelHandleSlot {
    std::int32_t type;
    std::int32_t id;
    Kel::StreamHandleBase* object;
};

namespace Kel {

class KelHandleManager {
public:
    // The one manager of the process, created on first use and never destroyed.
    static KelHandleManager& instance();

    // Reserves the first free slot for the type with a fresh id, or appends one.
    KelHandleSlot* newSlot(std::int32_t type);
    // First slot (dummy included) whose id equals the argument; the dummy when none.
    KelHandleSlot* find(std::int32_t id);
    // Frees every slot bound to the object without deleting it; returns how many.
    int releaseSlotsOf(const StreamHandleBase* object);
    // Test-only: deletes every object the slots own, deletes the SDK object
    // (deinitSdk), frees every slot and restarts the ids, as at process start.
    void resetForTests();

    virtual ~KelHandleManager() = default;

private:
    KelHandleManager();
    static std::int32_t advanceId();

    // Slots keep their address for the life of the process.
    std::vector<std::unique_ptr<KelHandleSlot>> slots_;
};

// Short-lived accessor of one slot, built on the stack for one call (or held
// by an object for its parent). Destroying it leaves the slot untouched.
class KelHandle {
public:
    // Binds to the slot of the handle's id; throws code 26 when that slot is free.
    explicit KelHandle(kel_handle_t handle);
    // Binds to a newly reserved slot of the type (type 0 takes a slot that stays free).
    explicit KelHandle(KelHandleType type);
    virtual ~KelHandle() = default;

    KelHandle(const KelHandle&) = default;
    KelHandle& operator=(const KelHandle&) = default;

    // The bound object when slot type, object and object type all match; else throws code 26.
    StreamHandleBase* get(KelHandleType type) const;
    // Binds the object to the slot and writes {object, id} to out (when out is not null).
    void registerObject(StreamHandleBase* object, kel_handle_t* out);
    // Deletes the object (not for types 1 and 3) and frees the slot; code 30 when no object.
    void release();
    kel_handle_t publicHandle() const;

private:
    KelHandleSlot* slot_;
};

}  // namespace Kel
