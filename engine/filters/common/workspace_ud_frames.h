// Small helpers the position filters and the RTK engine share: the work-space
// wrappers over arena 0 (the LIFO arena of engine/runtime/stack_arena.h; blocks
// are released in reverse order of their allocation), a holder that releases
// one block at scope exit, the float-to-double conversion of the filters, the
// covariance of a UD factor, the local east-north-up frame, look-ups in a
// filter's measurement list and the per-group index tables of an RTK state.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/runtime/kel_matrix.h"

// Sets arena 0 up over buffer (capacity bytes), forgetting every block.
void rtk2ToolsInitMemory(std::uint32_t capacity, void* buffer);
// A block of len bytes from arena 0; null when the arena is not set up or has
// too little space left.
void* rtk2ToolsAlloc(std::uint32_t len);
// Releases block p of arena 0, which must be the newest; nothing for null. An
// older block raises the arena's assertion and is not released.
void rtk2ToolsFree(void* p);
// f widened to double, except that both signs of the smallest denormal (bit
// patterns 0x00000001 and 0x80000001) give +1.401298464324817e-45.
double rtk2ToolsFloatToDouble(float f);

// One block of arena 0 taken at construction and released through
// rtk2ToolsFree when the scope ends; holders of one scope release in reverse
// order of their construction. get() is null when the arena refused it.
class ArenaBlockHolder {
public:
    explicit ArenaBlockHolder(std::uint32_t len) : block_(rtk2ToolsAlloc(len)) {}
    ~ArenaBlockHolder() { rtk2ToolsFree(block_); }
    ArenaBlockHolder(const ArenaBlockHolder&) = delete;
    ArenaBlockHolder& operator=(const ArenaBlockHolder&) = delete;

    void* get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    void* block_;
};

// out (n x n, n = DQ's length) = U D U^T of the factor UQ, DQ (backward skip
// vector required: otherwise the assertion "NULL skip vector"). Deficient
// states get +infinity on the diagonal. The arena is left as it was; a work
// block it refuses raises "NULL skip pointer" and leaves out unfilled.
void rtk2ToolsGetCovarianceMatrix(const Kel::Nav::KelMatrix* UQ, const Kel::Nav::KelVector* DQ,
                                  Kel::Nav::KelMatrix* out);

// R (3 x 3, plain storage) with rows east, north and up in ECEF for the
// geodetic llh (rad, rad, m).
void rtk2ToolsEnuRotation(const double llh[3], Kel::Nav::KelMatrix* R);
// y = R x and out = R C R^T. Both bring R into transposed storage first when
// it is not, and leave it so.
void rtk2ToolsRotateVector(const Kel::Nav::KelVector* x, Kel::Nav::KelMatrix* R, Kel::Nav::KelVector* y);
void rtk2ToolsRotateCovariance(const Kel::Nav::KelMatrix* C, Kel::Nav::KelMatrix* R,
                               Kel::Nav::KelMatrix* out);

// Look-ups in a measurement list linked by next; null when none.
// First node with svid and signal type.
FilterMeas* rtk2ToolsFindMeas(FilterMeas* head, std::uint8_t svid, std::int32_t signal);
// First node after node with its SVID.
FilterMeas* rtk2ToolsNextMeasOfSat(FilterMeas* node);
// First node before node with its SVID, else the first after it.
FilterMeas* rtk2ToolsOtherMeasOfSat(FilterMeas* head, FilterMeas* node);
// First node before node with its SVID.
FilterMeas* rtk2ToolsEarlierMeasOfSat(FilterMeas* head, FilterMeas* node);
