// Handle manager and handle accessor (see kel_handle.h for the invariants).
// Every failure is thrown as an SDK error (module 11, submodule 15) carrying
// this file and the line of the throw.
#include "engine/sdk/kel_handle.h"

#include "engine/runtime/trace.h"
#include "engine/sdk/sdk_handler.h"
#include "engine/sdk/stream_handle_base.h"

static dbg_module_t s_dbg = {"KelHandle", "KelHandle", -1};

namespace {

using Kel::Error::kCodeAllocation;
using Kel::Error::kCodeCloseFile;
using Kel::Error::kCodeInvalidHandle;
using Kel::Error::kCodeOpenFile;

constexpr std::int32_t kFirstHandleId = 1000;
constexpr std::int32_t kLastHandleId = 9999;

std::int32_t s_nextHandleId = kFirstHandleId;

[[noreturn]] void throwHandleError(int code, int line) {
    throw Kel::Error::ErrorCode(1, Kel::kSdkModule, Kel::kSdkSubmodule, 1, code, std::string(), __FILE_NAME__,
                                line);
}

}  // namespace

namespace Kel {

KelHandleManager::KelHandleManager() {
    slots_.push_back(std::make_unique<KelHandleSlot>(KelHandleSlot{KEL_HANDLE_EMPTY, 0, nullptr}));
}

KelHandleManager& KelHandleManager::instance() {
    static KelHandleManager* s_manager = new KelHandleManager();
    return *s_manager;
}

std::int32_t KelHandleManager::advanceId() {
    ++s_nextHandleId;
    if (s_nextHandleId > kLastHandleId) s_nextHandleId = kFirstHandleId;
    return s_nextHandleId;
}

KelHandleSlot* KelHandleManager::newSlot(std::int32_t type) {
    for (std::size_t i = 1; i < slots_.size(); ++i) {
        KelHandleSlot* slot = slots_[i].get();
        if (slot->type == KEL_HANDLE_EMPTY) {
            slot->type = type;
            slot->id = advanceId();
            return slot;
        }
    }
    slots_.push_back(std::make_unique<KelHandleSlot>(KelHandleSlot{type, advanceId(), nullptr}));
    return slots_.back().get();
}

KelHandleSlot* KelHandleManager::find(std::int32_t id) {
    for (const auto& slot : slots_) {
        if (slot->id == id) return slot.get();
    }
    return slots_.front().get();
}

int KelHandleManager::releaseSlotsOf(const StreamHandleBase* object) {
    if (object == nullptr) return 0;
    int released = 0;
    for (std::size_t i = 1; i < slots_.size(); ++i) {
        KelHandleSlot* slot = slots_[i].get();
        if (slot->object == object) {
            *slot = KelHandleSlot{KEL_HANDLE_EMPTY, 0, nullptr};
            ++released;
        }
    }
    return released;
}

void KelHandleManager::resetForTests() {
    for (std::size_t i = 1; i < slots_.size(); ++i) {
        KelHandleSlot* slot = slots_[i].get();
        StreamHandleBase* object = slot->object;
        if (object == nullptr || slot->type == KEL_HANDLE_SDK || slot->type == KEL_HANDLE_RESERVED) continue;
        releaseSlotsOf(object);
        delete object;
    }
    if (currentSdkHandler() != nullptr) deinitSdk();
    for (std::size_t i = 1; i < slots_.size(); ++i) *slots_[i] = KelHandleSlot{KEL_HANDLE_EMPTY, 0, nullptr};
    s_nextHandleId = kFirstHandleId;
}

KelHandle::KelHandle(kel_handle_t handle) : slot_(KelHandleManager::instance().find(handle.id)) {
    if (slot_->type == KEL_HANDLE_EMPTY) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "no object behind handle id %d", static_cast<int>(handle.id));
        throwHandleError(kCodeInvalidHandle, __LINE__);
    }
}

KelHandle::KelHandle(KelHandleType type) : slot_(KelHandleManager::instance().newSlot(type)) {}

StreamHandleBase* KelHandle::get(KelHandleType type) const {
    if (slot_->type != type || slot_->object == nullptr || slot_->object->getType() != type) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "handle id %d is not of type %d", static_cast<int>(slot_->id),
                  static_cast<int>(type));
        throwHandleError(kCodeInvalidHandle, __LINE__);
    }
    return slot_->object;
}

void KelHandle::registerObject(StreamHandleBase* object, kel_handle_t* out) {
    if (object == nullptr) throwHandleError(kCodeAllocation, __LINE__);
    if (slot_->object != nullptr) throwHandleError(kCodeOpenFile, __LINE__);
    if (object->getType() != slot_->type) throwHandleError(kCodeInvalidHandle, __LINE__);
    slot_->object = object;
    if (out != nullptr) *out = kel_handle_t{object, slot_->id};
}

void KelHandle::release() {
    if (slot_->object == nullptr) throwHandleError(kCodeCloseFile, __LINE__);
    StreamHandleBase* object = slot_->object;
    const bool ownsObject = slot_->type != KEL_HANDLE_SDK && slot_->type != KEL_HANDLE_RESERVED;
    // Free the slot first: a destructor may itself take or release handles.
    *slot_ = KelHandleSlot{KEL_HANDLE_EMPTY, 0, nullptr};
    if (ownsObject) delete object;
}

kel_handle_t KelHandle::publicHandle() const { return kel_handle_t{slot_->object, slot_->id}; }

}  // namespace Kel
