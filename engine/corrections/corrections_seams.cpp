// Seams of the reference-station store: every correction store function
// takes nothing and returns 0 until the correction stores are built.
#include "engine/corrections/corrections_seams.h"

#define KEL_DEFINE_DIFFCORR_STORE(name) \
    std::int32_t name(DiffCorrContext*, const std::uint8_t*, const DiffCorrStoreArgs&) { return 0; }
KEL_DIFFCORR_STORE_FUNCTIONS(KEL_DEFINE_DIFFCORR_STORE)
#undef KEL_DEFINE_DIFFCORR_STORE
