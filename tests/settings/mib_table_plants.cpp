// A small settings table of two groups packed by mibpack::pack, compiled
// (not run) by the tests of tests/CMakeLists.txt: as it stands it compiles
// (the two groups share identifiers, as the settings groups do); each
// MIB_PLANT_* below puts one wrong row into its second group, and each must
// stop the compile with the check that names it:
//   KIND              an int descriptor whose kind field says enum;
//   CALLBACK_NUMBER   a callback number outside MibCallback's set;
//   DEFAULT           an enum default its value list does not hold;
//   TWICE             a second row with an argument's identifier;
//   COMMAND_AS_VALUE  a command node given a value descriptor;
//   ARGUMENT_AS_COMMAND  an argument given a command descriptor;
//   TAB_AS_SECTION    a tab entry given a section descriptor;
//   LONG_TEXTS        texts past the 65,534 bytes that a text's offset
//                     reaches (the one bound of every packed table).
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/settings/mib.h"
#include "engine/settings/mib_pack.h"

namespace plant_table {

using namespace mibpack;

struct Values {
    std::int32_t mode;
    std::int32_t level[2];
    std::int32_t index[2];
};

#if defined(MIB_PLANT_KIND)
constexpr MibValueType kLevelKind = MIB_TYPE_ENUM;
#else
constexpr MibValueType kLevelKind = MIB_TYPE_INT;
#endif
#if defined(MIB_PLANT_CALLBACK_NUMBER)
constexpr auto kLevelCallback = static_cast<MibCallback>(200);
#else
constexpr MibCallback kLevelCallback = MibCallback::kStationInfo;
#endif
#if defined(MIB_PLANT_DEFAULT)
constexpr std::int32_t kModeDefault = 3;
#else
constexpr std::int32_t kModeDefault = 2;
#endif

#if defined(MIB_PLANT_LONG_TEXTS)
// A help text of 65,600 characters: the texts after it start past the offsets.
constexpr std::array<char, 65601> kLongHelp = [] {
    std::array<char, 65601> t{};
    for (std::size_t i = 0; i + 1 < t.size(); ++i) t[i] = 'x';
    return t;
}();
constexpr const char* kSectionHelp = kLongHelp.data();
#else
constexpr const char* kSectionHelp = "--    G  <Test...> \"Test\"";
#endif

// clang-format off
constexpr SectionDescriptor kSection = {"NAVKIT", "navkit", "navigation", kSectionHelp};
constexpr CommandDescriptor kCommand = {MIB_COMMAND_SET_GET, "--    ~S <Mode> \"Mode\""};
constexpr std::uint8_t kTabCommands[] = {10, 0};
constexpr TabDescriptor kTab = {"      \"<Test> Test\"", kTabCommands};
constexpr EnumEntry kModes[] = {{1, "Low", 0, 0}, {2, "High", 0, 0}, {0, "", 0, 0}};
constexpr EnumEntry kRows[] = {{1, "Row1", 0, 0}, {2, "Row2", 0, 0}, {0, "", 0, 0}};
constexpr EnumDescriptor kMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, MibCallback::kNone, MIB_STATUS_DEPRECATED, 1},
    kModes, kModeDefault, MIB_VALUES_OF(Values, mode)};
constexpr EnumDescriptor kIndex = {
    {MIB_TYPE_ENUM, " , Row", "TABLE_SPLIT", "      \"Row\"", MIB_ACCESS_READ_ONLY, MibCallback::kNone, MIB_STATUS_CURRENT, 2},
    kRows, 1, MIB_VALUES_OF(Values, index)};
constexpr IntDescriptor kLevel = {
    {kLevelKind, "m, Level", "TABLE_SPLIT", "      \"Level\"", MIB_ACCESS_READ_WRITE, kLevelCallback, MIB_STATUS_DEPRECATED, 2},
    -10, 10, 1, 0, MIB_VALUES_OF(Values, level)};

constexpr Object kFirstGroup[] = {
    {20, 0, 0, 0, "tsTest", kNoHandlers, &kSection},
    {20, 10, 0, 0, "tsMode", kNoHandlers, &kCommand},
    {20, 10, 1, 0, "tsModeValue", kSetGetHandlers, &kMode},
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};

constexpr Object kSecondGroup[] = {
    {20, 0, 0, 0, "otTest", kNoHandlers, &kSection},
#if defined(MIB_PLANT_COMMAND_AS_VALUE)
    {20, 10, 0, 0, "otLevels", kNoHandlers, &kLevel},
#else
    {20, 10, 0, 0, "otLevels", kNoHandlers, &kCommand},
#endif
    {20, 10, 1, 0xFF, "otRow", kGetHandler, &kIndex},
#if defined(MIB_PLANT_ARGUMENT_AS_COMMAND)
    {20, 10, 2, 0xFF, "otLevel", kNoHandlers, &kCommand},
#else
    {20, 10, 2, 0xFF, "otLevel", kSetGetHandlers, &kLevel},
#endif
#if defined(MIB_PLANT_TWICE)
    {20, 10, 2, 0xFF, "otLevelAgain", kSetGetHandlers, &kLevel},
#endif
#if defined(MIB_PLANT_TAB_AS_SECTION)
    {20, 254, 1, 0, "tabTest", kNoHandlers, &kSection},
#else
    {20, 254, 1, 0, "tabTest", kNoHandlers, &kTab},
#endif
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};
// clang-format on

constexpr Group kGroups[] = {{2, kFirstGroup}, {250, kSecondGroup}, {0, nullptr}};
constexpr Source kSource = source(kGroups);
constexpr Sizes kSizes = sizes(kSource);  // apart: the diagnostic names the check
constexpr auto kPacked = pack<kSizes>(kSource);
static_assert(kPacked.objects.size() == 4 + 6);

}  // namespace plant_table
