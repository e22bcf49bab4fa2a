// Helpers shared by the SDK tests: the status word of a thrown error and a
// recorder of progress callbacks in both forms.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/runtime/kel_error.h"

namespace kel::test {

// Status word of the ErrorCode thrown by fn, 0 when nothing is thrown.
inline kel_error_t thrownWord(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Kel::Error::ErrorCode& e) {
        return e.getCode();
    }
    return 0;
}

// One recorded progress report.
struct ProgressCall {
    int form;  // 1 plain, 2 with user word
    std::int32_t mask;
    float percent;
    std::intptr_t user;
};

// Reports of plainCallback and userCallback, in call order; tests clear it.
inline std::vector<ProgressCall> g_calls;

inline void plainCallback(std::int32_t mask, float percent) { g_calls.push_back({1, mask, percent, 0}); }
inline void userCallback(std::int32_t mask, float percent, std::intptr_t user) {
    g_calls.push_back({2, mask, percent, user});
}

}  // namespace kel::test
