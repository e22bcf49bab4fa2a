// Common base of the objects behind handles: parent accessor, temporary-file
// list and the rounding and filtering of progress reports.
#include "engine/sdk/stream_handle_base.h"

#include <cmath>
#include <cstdio>

#include "engine/runtime/platform.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/kelsdk.h"
#include "engine/sdk/sdk_handler.h"

static dbg_module_t s_dbg = {"StreamHandleBase", "StreamHandleBase", -1};

namespace Kel {

StreamHandleBase::StreamHandleBase(KelHandleType type) : type_(type), parent_(KEL_HANDLE_EMPTY) {}

StreamHandleBase::StreamHandleBase(KelHandleType type, kel_handle_t parent) : type_(type), parent_(parent) {}

StreamHandleBase::~StreamHandleBase() {
    for (const std::string& path : tempFiles_) {
        if (Platform_exists(path) && std::remove(path.c_str()) != 0)
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "could not remove temporary file %s", path.c_str());
    }
}

std::string StreamHandleBase::getSdkTempDir() const {
    const kel_handle_t sdk = parent_.publicHandle();
    if (Kel::Error::isFailureWord(KELSDK_checkState(sdk))) return std::string();
    try {
        KelHandle handle(sdk);
        const auto* sdkObject = dynamic_cast<const AbstractSdkHandler*>(handle.get(KEL_HANDLE_SDK));
        if (sdkObject == nullptr) return std::string();
        return sdkObject->getTempDir();
    } catch (const Kel::Error::ErrorCode&) {
        return std::string();
    }
}

void StreamHandleBase::reportProgress(std::int32_t mask, float percent, bool force) {
    if (progressCb_ == nullptr && progressUserCb_ == nullptr) return;
    if ((progressMask_ & mask) != mask) return;
    const float value = std::roundf(percent * 10.0f) / 10.0f;
    if (value == lastProgress_ && !force) return;
    lastProgress_ = value;
    if (progressCb_ != nullptr) progressCb_(mask, value);
    if (progressUserCb_ != nullptr) progressUserCb_(mask, value, userData_);
}

}  // namespace Kel
