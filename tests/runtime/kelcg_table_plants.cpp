// A small codec packed by kelcg::pack, compiled (not run) by the tests of
// tests/CMakeLists.txt: as it stands it compiles; with KELCG_PLANT_WRONG_INDEX
// its ones count names a field that is no array (the cell mask's index one
// too low), with KELCG_PLANT_OVERFLOW its page slots need more ranges than
// the packed rows can index. Each plant must stop the compile with the check
// that names it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/runtime/kelcg_codec.h"

namespace {

enum : std::uint32_t { kNull = 0, kPage = 1, kFrame = 2 };

struct Page {
    kelcg_header header;
    std::uint8_t P;
};

// TYPE 4, MASK 16 (count of cells), N 4, CELLS (N entries of 1 bit), ONES
// (the set cells among the first MASK), then a page chosen by TYPE.
struct Frame {
    kelcg_header header;
    std::uint8_t TYPE;
    std::uint16_t MASK;
    std::uint8_t N;
    std::uint8_t CELLS[16];
    std::uint8_t ONES;
#if defined(KELCG_PLANT_OVERFLOW)
    Page PAGES[258];
#else
    Page PAGE;
#endif
};

#if defined(KELCG_PLANT_WRONG_INDEX)
constexpr std::uint16_t kCellsField = 2;  // N: a single value, not the array
#else
constexpr std::uint16_t kCellsField = 3;
#endif

constexpr std::array<kelcg::Field, 1> kPageFields = {KELCG_UNSIGNED(Page, P, 8)};
constexpr std::array<kelcg::Field, 5> kFrameHead = {
    KELCG_UNSIGNED(Frame, TYPE, 4),
    KELCG_UNSIGNED(Frame, MASK, 16),
    KELCG_UNSIGNED(Frame, N, 4),
    kelcg::counted(KELCG_UNSIGNED(Frame, CELLS, 1), KELCG_VALUE(Frame, N)),
    KELCG_ONES_COUNT(Frame, ONES, kCellsField, MASK),
};

#if defined(KELCG_PLANT_OVERFLOW)
// 258 slots of 255 ranges each: 65,790 ranges, past the 65,535 that a
// range index of the packed rows holds.
struct ManyRanges {
    kelcg::ValueRange ranges[255];
};
constexpr ManyRanges kMany = [] {
    ManyRanges m{};
    for (std::uint32_t i = 0; i < 255; ++i) m.ranges[i] = {i, i};
    return m;
}();
constexpr auto kFrameFields = [] {
    std::array<kelcg::Field, kFrameHead.size() + 258> f{};
    for (std::size_t i = 0; i < kFrameHead.size(); ++i) f[i] = kFrameHead[i];
    for (std::size_t k = 0; k < 258; ++k) {
        kelcg::Field slot = KELCG_SLOT(Frame, PAGES, kPage, 0, kMany.ranges);
        slot.offset += static_cast<std::uint32_t>(k * sizeof(Page));
        slot.count = 1;
        f[kFrameHead.size() + k] = slot;
    }
    return f;
}();
#else
constexpr kelcg::ValueRange kPageTypes[] = {{2, 3}};
constexpr auto kFrameFields =
    kelcg::join(kFrameHead, std::array<kelcg::Field, 1>{KELCG_SLOT(Frame, PAGE, kPage, 0, kPageTypes)});
#endif

constexpr std::array<kelcg::Field, 0> kNoFields{};
constexpr std::array<kelcg::Record, 3> kRecords = {kelcg::record("NULL", kNoFields),
                                                   kelcg::record("PAGE", kPageFields),
                                                   kelcg::record("FRAME", kFrameFields)};
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);
constexpr kelcg::DispatchEntry kDispatch[] = {{2, kFrame}, {3, kFrame}};
constexpr kelcg::CodecSource kSource = {
    "PLANT", kRecords.data(), 3, kFirstCodes.data(), kDispatch, 2, 0, 4, offsetof(Frame, TYPE), 1};
constexpr kelcg::PackedSizes kSizes = kelcg::packedSizes(kSource);  // apart: the diagnostic names the check
constexpr auto kPacked = kelcg::pack<kSizes>(kSource);
static_assert(kPacked.fields.size() == 1 + kFrameFields.size());

}  // namespace
