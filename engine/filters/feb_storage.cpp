// Front-end bias storage: start-up and the in-memory image.
#include "engine/filters/feb_storage.h"

#include <cstring>

namespace {

constexpr int kMainDdFilterIdx = 3;
constexpr int kFebValues = 2;

FEBiasStorage s_storage;
float s_values[kFebValues];
float s_variances[kFebValues];

}  // namespace

FEBiasStorage& febStorage() { return s_storage; }

void FEBiasNVRAM_clear() { std::memset(&s_storage.image, 0, sizeof s_storage.image); }

void initFEBStorage(int filterIdx) {
    if (filterIdx != kMainDdFilterIdx) return;
    FEBiasStorage& s = s_storage;
    std::memset(s_values, 0, sizeof s_values);
    std::memset(s_variances, 0, sizeof s_variances);
    Kel::Nav::vectorInit(&s.storedValues, Kel::Nav::kVectorPlain, kFebValues, s_values);
    Kel::Nav::vectorInit(&s.storedVars, Kel::Nav::kVectorPlain, kFebValues, s_variances);
    s.lastTestTime = 0.0;
    for (double& v : s.windowSums) v = 0.0;
    for (double& v : s.longSums) v = 0.0;
    s.windowCount = 0;
    s.warmup = 0;
    s.longCount = 0;
    s.firstTestDone = 0;
    s.quality = 0;
    s.storedValid = 0;
    FEBiasNVRAM_clear();
}
