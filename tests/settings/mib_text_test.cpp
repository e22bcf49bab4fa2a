// MIB text and command help: the module head and textual convention, group
// and identifier pieces, OBJECT-GROUPs, OBJECT-TYPEs of every kind, the
// table definitions, the command list with its headings, the help of one
// command, command lookup, comparisons and the text splitter. Expected texts
// are the published formats filled with the settings table's data.
#include "engine/settings/mib_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/settings/mib_pack.h"

namespace {

// Walks the group list until the entry whose id is 0, which ends it. An unknown id gives nullptr,
// and the tests use the result without a check, so pass only group ids that the settings table
// contains.
const MibObject* groupObjects(std::uint32_t id) {
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g)
        if (g->id == id) return mibRoot.objectsOf(*g);
    return nullptr;
}

// Scans one group's objects up to the empty name that ends them and compares names with case. The
// result counts from the group's first object, the same base that the writers use for their index,
// so it can be passed to them directly. A missing name gives -1.
int indexOf(const MibObject* objects, const char* name) {
    for (int i = 0; !objects[i].name.empty(); ++i)
        if (std::strcmp(mibRoot.text(objects[i].name), name) == 0) return i;
    return -1;
}

// Fills with blanks on the right and never cuts: "kel" at width 20 gets 17 blanks, while a name of
// 20 characters or more comes back unchanged.
std::string pad(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Opens the module head and closes the module end. It also precedes a command's ARGUMENTS heading
// and follows the last argument of a command.
const std::string kRuler = "-- ========================================\r\n";

TEST(MibTextModule, HeadAndTextualConventionAreByteExact) {
    const MibObject* g1 = groupObjects(1);
    std::string text;
    // The position starts away from zero, yet the whole head is expected, so phase 0 must not
    // depend on the incoming position.
    int position = 7;
    // The return value is the phase to ask for next, here 1 after the head.
    EXPECT_EQ(MibTransl_writeModule(mibRoot, g1, 50, 1, 0, &position, text), 1);
    const std::string head = kRuler +
                             "NAVKITExt DEFINITIONS ::= BEGIN\r\n\r\nIMPORTS\r\n"
                             "  enterprises            FROM SNMPv2-SMI\r\n"
                             "  OBJECT-GROUP           FROM SNMPV2-CONF\r\n"
                             "  TEXTUAL-CONVENTION     FROM SNMPv2-TC;\r\n\r\n" +
                             pad("kel", 20) + " OBJECT IDENTIFIER ::= { enterprises 61207 }\r\n" +
                             pad("navkit", 20) + " OBJECT IDENTIFIER ::= { kel 50 }\r\n";
    EXPECT_EQ(text, head);

    // Phase 4 is the last one, so -1 comes back instead of another phase. The string still holds
    // the head from the first call, so the comparison below also proves that each call replaces
    // the text instead of appending to it.
    EXPECT_EQ(MibTransl_writeModule(mibRoot, g1, 50, 1, 4, &position, text), -1);
    // Compared byte for byte, including the quoted description. Its example puts the low byte
    // first: 15 is 0F followed by seven zero bytes.
    const std::string end =
        "\r\n-- Predefinition for high precision FInt64 values\r\n"
        "Integer64 ::= TEXTUAL-CONVENTION\r\n"
        "    STATUS       current\r\n"
        "    DESCRIPTION\r\n"
        "      \"Litle endian representation of a 2's complement 64 bit integer\r\n"
        "       The serialisation of the value 15 as a result would give:\r\n"
        "       '0F00000000000000'H \"\r\n"
        "    SYNTAX       Opaque  (SIZE(8))\r\n"
        "\r\nEND\r\n" +
        kRuler;
    EXPECT_EQ(text, end);
}

// Drives the writer by hand through phases 1, 2 and 3. The caller keeps the position between
// calls: the same phase number comes back while that phase has more to write, and the next number
// comes back once it is done.
TEST(MibTextModule, GroupPhasesWriteOnePiecePerObject) {
    const MibObject* g11 = groupObjects(11);
    std::string text;
    int position = 0;
    EXPECT_EQ(MibTransl_writeModule(mibRoot, g11, 50, 11, 1, &position, text), 2);
    EXPECT_EQ(text, "\r\n-- file groups\r\n" + pad("file", 20) + " OBJECT IDENTIFIER ::= { navkit 11 }\r\n");

    // Phase 2: the section node, then the command node (its arguments skipped); the group then ends.
    EXPECT_EQ(MibTransl_writeModule(mibRoot, g11, 50, 11, 2, &position, text), 2);
    EXPECT_EQ(text,
              pad("fileConfiguration", 20) +
                  " OBJECT IDENTIFIER ::= { file 20 }\r\n--    G  <Configuration...> \"Configuration\"\r\n");
    // The section was object 0, so the next call resumes at object 1, the command.
    EXPECT_EQ(position, 1);
    // Only arguments follow the command, so this call already reports phase 3 along with the last
    // piece of phase 2.
    EXPECT_EQ(MibTransl_writeModule(mibRoot, g11, 50, 11, 2, &position, text), 3);
    // The command's identifier is its name with a leading c, and its parent is the section written
    // just before, not the group.
    EXPECT_EQ(text, "    c" + pad("CopyConfigFile", 25) +
                        " OBJECT IDENTIFIER ::= { fileConfiguration 10 }\r\n--    ~E <CopyConfigFile> "
                        "\"CopyConfigFile\"\r\n");
    // The position must be back at zero here, because phase 3 walks the same objects again from
    // the first one.
    EXPECT_EQ(position, 0);

    // Phase 3: one (here empty) piece per object, four objects.
    for (int i = 0; i < 3; ++i) {
        // The phase stays at 3 for the first three objects. An empty piece is a normal result and
        // does not mean the end.
        EXPECT_EQ(MibTransl_writeModule(mibRoot, g11, 50, 11, 3, &position, text), 3);
        EXPECT_EQ(text, "");
    }
    // The fourth object uses up the group, so the phase moves on to 4 and the position is reset.
    EXPECT_EQ(MibTransl_writeModule(mibRoot, g11, 50, 11, 3, &position, text), 4);
    EXPECT_EQ(position, 0);
}

// Collects the pieces of phases 2 and 3 in the way a real caller would, letting the returned phase
// end each loop. One position serves both loops, so the second relies on the first having left it
// at zero.
TEST(MibTextModule, IdentifiersAndObjectGroupsOfGroupOne) {
    const MibObject* g1 = groupObjects(1);
    std::vector<std::string> phase2;
    std::vector<std::string> phase3;
    std::string text;
    int position = 0;
    for (int phase = 2; phase == 2;) {
        phase = MibTransl_writeModule(mibRoot, g1, 50, 1, 2, &position, text);
        // Stored before the loop condition is tested, because the call that returns the next phase
        // also delivers the last piece of this one.
        phase2.push_back(text);
    }
    for (int phase = 3; phase == 3;) {
        phase = MibTransl_writeModule(mibRoot, g1, 50, 1, 3, &position, text);
        phase3.push_back(text);
    }
    // Phase 2: 3 sections, 9 commands, 8 tab and sub-menu entries (empty pieces).
    ASSERT_EQ(phase2.size(), 20u);
    EXPECT_EQ(phase2[0],
              pad("ioSelection", 20) +
                  " OBJECT IDENTIFIER ::= { communication 1 }\r\n--    G  <Selection...> \"Selection\"\r\n");
    // The parent is the identifier from the piece before, so the pieces only make sense in the
    // order they are returned.
    EXPECT_EQ(phase2[1],
              "    c" + pad("DataInOut", 25) +
                  " OBJECT IDENTIFIER ::= { ioSelection 10 }\r\n--    ~S <DataInOut> \"DataInOut\"\r\n");
    EXPECT_EQ(phase2[6], "");  // subQBNGroups, after 2 sections and 4 commands
    // Phase 3: one piece per object (40 objects).
    ASSERT_EQ(phase3.size(), 40u);
    // Phase 3 yields one piece per object, so an object's index is also the index of its piece. A
    // sub-menu entry is numbered under its section through 255, and the commands it lists carry
    // the same leading c as in phase 2.
    EXPECT_EQ(
        phase3[indexOf(g1, "subQBNGroups")],
        "\r\nsubQBNGroups OBJECT-GROUP\r\n    OBJECTS {\r\n      cQBNGroups }\r\n    STATUS  current\r\n"
        "    DESCRIPTION\r\n      \"<QBNGroups...> QBNGroups\"\r\n  ::= { ioOutput 255 1 }\r\n");
    // A tab entry is numbered through 254 instead of 255. With two commands, the first ends in a
    // comma and the last is followed by the closing brace.
    EXPECT_EQ(phase3[indexOf(g1, "tabDiffCorrInRTCM2")],
              "\r\ntabDiffCorrInRTCM2 OBJECT-GROUP\r\n    OBJECTS {\r\n      cRTCMv2Usage,\r\n"
              "      cRTCMv2Compatibility }\r\n    STATUS  current\r\n    DESCRIPTION\r\n"
              "      \"<DiffCorrInRTCM2> DiffCorrInRTCM2\"\r\n  ::= { ioInput 254 1 }\r\n");
    EXPECT_EQ(phase3[2], "");  // an argument
}

// ---------------------------------------------------------------------------
// OBJECT-TYPE

struct ObjectCase {
    std::uint32_t group;
    // Must match the table's spelling exactly, since it is looked up with indexOf.
    const char* name;
    std::string text;
    // True when the writer should return -1 after this object, false when it should return the
    // following index.
    bool last;
};

// Covers a command heading, an enumeration, scaled 32 and 64 bit integers, bit fields with and
// without a default, a string and a tab entry that writes nothing.
TEST(MibTextObject, OneObjectTypePerKind) {
    // Numbers are printed unscaled, with the factor in UnitParts. For tpTemperature the factor is
    // 0.1, so the default 150 means 15.0 degC and the range is -100.0 to 100.0. A 64 bit default
    // is written as eight bytes, lowest first: A8 A5 2A 7C 01 00 00 00 is 0x017C2AA5A8, or
    // 6378137000, which at 0.001 is 6378137 m and lies inside the printed range. Enumeration names
    // carry their values and bit names their bit numbers, so Static(1) is a value and PVT(0) is a
    // position.
    const std::vector<ObjectCase> cases = {
        {2, "pmPVTMode", kRuler + "-- PVTMode ARGUMENTS\r\n--\r\n\r\n", false},
        {2, "pmMode",
         "pmMode   OBJECT-TYPE\r\n"
         "    SYNTAX       Integer32 {\r\n\tStatic(1),\r\n\tRover(2) }\r\n"
         "    UnitParts    \" , Mode\"\r\n"
         "    MAX-ACCESS   read-write\r\n    STATUS       deprecated\r\n"
         "    DESCRIPTION\r\n      \"Mode\"\r\n"
         "    DEFVAL       { 2 }\r\n"
         "  ::= { cPVTMode 1 }\r\n\r\n",
         false},
        {2, "tpTemperature",
         "tpTemperature  OBJECT-TYPE\r\n"
         "    SYNTAX       Integer32 (-1000..1000)\r\n"
         "    UnitParts    \"0.1, degC, Temperature\"\r\n"
         "    MAX-ACCESS   read-write\r\n    STATUS       deprecated\r\n"
         "    DESCRIPTION\r\n      \"Temperature\"\r\n"
         "    DEFVAL       { 150 }\r\n"
         "  ::= { cTroposphereParameters 1 }\r\n\r\n",
         false},
        {2, "ueA",
         "ueA  OBJECT-TYPE\r\n"
         "    SYNTAX       Integer64\r\n"
         "    UnitParts    \"0.001 (6300000000 .. 6400000000), m, A\"\r\n"
         "    MAX-ACCESS   read-write\r\n    STATUS       deprecated\r\n"
         "    DESCRIPTION\r\n      \"A\"\r\n"
         "    DEFVAL       { "
         "{\r\n\t'A8'H,\r\n\t'A5'H,\r\n\t'2A'H,\r\n\t'7C'H,\r\n\t'01'H,\r\n\t'00'H,\r\n\t'00'H,\r\n"
         "\t'00'H } }\r\n"
         "  ::= { userEllipsoidEntry 2 }\r\n\r\n",
         false},
        // The longest line of the table's text (80 bytes with its CR LF) is written whole.
        {2, "spgLongitude",
         "spgLongitude  OBJECT-TYPE\r\n"
         "    SYNTAX       Integer64\r\n"
         "    UnitParts    \"0.000000001 (-180000000000 .. 180000000000), deg, Longitude\"\r\n"
         "    MAX-ACCESS   read-write\r\n    STATUS       deprecated\r\n"
         "    DESCRIPTION\r\n      \"Longitude\"\r\n"
         "    DEFVAL       { "
         "{\r\n\t'00'H,\r\n\t'00'H,\r\n\t'00'H,\r\n\t'00'H,\r\n\t'00'H,\r\n\t'00'H,\r\n\t'00'H,\r\n"
         "\t'00'H } }\r\n"
         "  ::= { staticPosGeodeticEntry 3 }\r\n\r\n",
         false},
        {2, "rnfLevel",
         "rnfLevel  OBJECT-TYPE\r\n"
         "    SYNTAX       BITS {\r\n\tPVT(0),\r\n\tAmbRTK(1),\r\n\tGNSSAttitude(2),\r\n\tAmbGNSSAttitude(3) "
         "}\r\n"
         "    UnitParts    \"1 , Level\"\r\n"
         "    MAX-ACCESS   read-create\r\n    STATUS       current\r\n"
         "    DESCRIPTION\r\n      \"Level\"\r\n"
         "    DEFVAL       { {\r\n\tPVT,\r\n\tAmbRTK,\r\n\tGNSSAttitude,\r\n\tAmbGNSSAttitude   } }\r\n"
         "  ::= { cResetNavFilter 1 }\r\n\r\n" +
             kRuler,
         true},
        {2, "pasMode",  // a bit field whose default is empty has no DEFVAL
         "pasMode  OBJECT-TYPE\r\n"
         "    SYNTAX       BITS {\r\n\tDGPS(0),\r\n\tRTKFixed(1) }\r\n"
         "    UnitParts    \"1 , Mode, BF_NONE\"\r\n"
         "    MAX-ACCESS   read-write\r\n    STATUS       deprecated\r\n"
         "    DESCRIPTION\r\n      \"Mode\"\r\n"
         "  ::= { cPPPAutoSeed 1 }\r\n\r\n" +
             kRuler,
         true},
        {2, "mpMarkerName",
         "mpMarkerName OBJECT-TYPE\r\n"
         "    SYNTAX       OCTET STRING (SIZE(1..60))\r\n"
         "    UnitParts    \" , MarkerName\"\r\n"
         "    MAX-ACCESS   read-create\r\n    STATUS       deprecated\r\n"
         "    DESCRIPTION\r\n      \"MarkerName\"\r\n"
         "    DEFVAL       { \"VNTR\" }\r\n"
         "  ::= { cMarkerParameters 1 }\r\n\r\n",
         false},
        {1, "tabQBNOut", "", true},
    };
    for (const ObjectCase& c : cases) {
        const MibObject* objects = groupObjects(c.group);
        const int i = indexOf(objects, c.name);
        // Stops the test on a misspelt or removed name, so that -1 is never passed on as an index.
        ASSERT_GE(i, 0) << c.name;
        // The old content must vanish even when the writer has nothing to say, which the tabQBNOut
        // case with its empty text checks.
        std::string text = "stale";
        EXPECT_EQ(MibTransl_writeObject(mibRoot, objects, i, text), c.last ? -1 : i + 1) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// A table of the test's own, packed as the settings table is.
namespace mib_text_test_table {
using namespace mibpack;
// Storage for the current values of the test table's three arguments. The descriptors refer to its
// members through MIB_VALUES_OF, so a renamed or retyped member has to be followed up there.
struct Values {
    std::uint8_t bits[2];
    std::int32_t km;
    std::int32_t fine;
};
// At namespace scope, so it starts out as zeros and lasts as long as the table that is given its
// address.
Values values;
// Bits count from the top of the first byte: 0x80 in byte 0 is bit 0, and 0x40 in byte 1 is bit 8
// + 1 = 9. This value therefore sets both A and B.
constexpr std::uint8_t kBoth[2] = {0x80, 0x40};
// Bit 0 alone, that is A without B.
constexpr std::uint8_t kFirst[2] = {0x80, 0x00};
constexpr std::uint8_t kAll[2] = {0x80, 0x40};
// Bit 9 lies in the second byte, so the field needs two bytes although it has only two names. The
// entry with -1 ends the list.
constexpr BitName kNames[] = {{0, "A"}, {9, "B"}, {-1, nullptr}};
// No bit set by default, so no DEFVAL line is expected for tsBits, as with pasMode above.
constexpr std::uint8_t kDefaults[2] = {0, 0};
// Each entry tries one rule of the alias lines. "Both" gives an Alias line; "_Grp" gives a Group
// line without its underscore, and its text "Former" is not printed. "Hidden", whose third field
// is 1, and the bare "_" give no line. The null entry ends the list.
constexpr BitAlias kAliases[] = {{kBoth, "Both", 0, nullptr},
                                 {kFirst, "_Grp", 0, "Former"},
                                 {kFirst, "Hidden", 1, nullptr},
                                 {kAll, "_", 0, nullptr},
                                 {nullptr, nullptr, 0, nullptr}};
constexpr SectionDescriptor kSection = {"NAVKIT", "navkit", "navigation", "--    G  <Test...> \"Test\""};
constexpr CommandDescriptor kCommand = {MIB_COMMAND_SET_GET, "--    ~S <TestCommand> \"TestCommand\""};
// The 2 after the common part is the length in bytes of the field, matching the arrays above, and
// it comes back as the first number in UnitParts.
constexpr BitsDescriptor kBits = {{MIB_TYPE_BITS, "", "", "      \"Bits\"", MIB_ACCESS_READ_WRITE,
                                   MibCallback::kNone, MIB_STATUS_CURRENT, 1},
                                  2,
                                  kNames,
                                  kDefaults,
                                  kAliases,
                                  MIB_VALUES_OF(Values, bits)};
// After the common part come the lowest and highest value, the scale and the default. The printed
// factor is ten to the minus scale, so -3 gives 1000.
constexpr IntDescriptor kKm = {{MIB_TYPE_INT, "km, Distance", "", "      \"Distance\"", MIB_ACCESS_READ_WRITE,
                                MibCallback::kNone, MIB_STATUS_CURRENT, 1},
                               -5,
                               5,
                               -3,
                               2,
                               MIB_VALUES_OF(Values, km)};
// The scale 4 gives the factor 0.0001. The default is 0 and is still printed as a DEFVAL, unlike
// the empty default of a bit field. The read-create type changes only the access line; the syntax
// remains Integer32.
constexpr IntDescriptor kFine = {{MIB_TYPE_RC_INT, "m, Fine", "", "      \"Fine\"", MIB_ACCESS_READ_CREATE,
                                  MibCallback::kNone, MIB_STATUS_CURRENT, 1},
                                 -7,
                                 7,
                                 4,
                                 0,
                                 MIB_VALUES_OF(Values, fine)};
// The leading numbers place an object: section 5, command 7, then the argument number, which is 0
// for the section and the command themselves. Arguments must directly follow their command, and
// the object with the empty name ends the list. The test below addresses these entries by
// position, so inserting one shifts its indexes.
constexpr Object kObjects[] = {
    {5, 0, 0, 0, "tsTest", kNoHandlers, &kSection},  {5, 7, 0, 0, "tsTestCommand", kNoHandlers, &kCommand},
    {5, 7, 1, 0, "tsBits", kSetGetHandlers, &kBits}, {5, 7, 2, 0, "tsKm", kSetGetHandlers, &kKm},
    {5, 7, 3, 0, "tsFine", kSetGetHandlers, &kFine}, {0, 0, 0, 0, "", kNoHandlers, nullptr},
};
// The group with id 0 ends the list, the same rule that groupObjects relies on.
constexpr Group kGroups[] = {{2, kObjects}, {0, nullptr}};
constexpr Source kSource = source(kGroups);
// The sizes are a template argument and so must be known at compile time, which is why the
// descriptors and lists feeding the packer are constexpr.
constexpr auto kPacked = pack<sizes(kSource)>(kSource);
const MibTable table = kPacked.table(&values, nullptr);
}  // namespace mib_text_test_table

TEST(MibTextObject, AliasGroupAndScaleLinesThroughATestTable) {
    const MibTable& table = mib_text_test_table::table;
    // The table has a single group, so its objects start at the front of the object list and
    // indexes 2, 3 and 4 are the three arguments.
    const MibObject* objects = table.objects;
    std::string text;
    EXPECT_EQ(MibTransl_writeObject(table, objects, 2, text), 3);
    // The alias values are printed as escaped bytes, and the lines appear in the order of
    // kAliases. The parent cTestCommand is the command's name with its ts prefix replaced by c.
    EXPECT_EQ(text,
              "tsBits  OBJECT-TYPE\r\n"
              "    SYNTAX       BITS {\r\n\tA(0),\r\n\tB(9) }\r\n"
              "    UnitParts    \"2 , , ,\"\r\n"
              "    MAX-ACCESS   read-write\r\n    STATUS       current\r\n"
              "    DESCRIPTION\r\n      \"Bits\"\r\n"
              "--  Alias:        \"\\x80\\x40\"  Both\r\n"
              "--  Group:        \"\\x80\\x00\"  Grp\r\n"
              "  ::= { cTestCommand 1 }\r\n\r\n");
    EXPECT_EQ(MibTransl_writeObject(table, objects, 3, text), 4);
    EXPECT_EQ(text,
              "tsKm  OBJECT-TYPE\r\n"
              "    SYNTAX       Integer32 (-5..5)\r\n"
              "    UnitParts    \"1000, km, Distance\"\r\n"
              "    MAX-ACCESS   read-write\r\n    STATUS       current\r\n"
              "    DESCRIPTION\r\n      \"Distance\"\r\n"
              "    DEFVAL       { 2 }\r\n"
              "  ::= { cTestCommand 2 }\r\n\r\n");
    // tsFine is the last argument before the end of the list, so -1 comes back and the text closes
    // with the ruler.
    EXPECT_EQ(MibTransl_writeObject(table, objects, 4, text), -1);
    EXPECT_EQ(text,
              "tsFine  OBJECT-TYPE\r\n"
              "    SYNTAX       Integer32 (-7..7)\r\n"
              "    UnitParts    \"0.0001, m, Fine\"\r\n"
              "    MAX-ACCESS   read-create\r\n    STATUS       current\r\n"
              "    DESCRIPTION\r\n      \"Fine\"\r\n"
              "    DEFVAL       { 0 }\r\n"
              "  ::= { cTestCommand 3 }\r\n\r\n" +
                  kRuler);
}

// The part number works like the phase of the module writer: each call returns the part to ask for
// next, and -1 after part 2.
TEST(MibTextTable, ThreePartsOfTheStreamTable) {
    const MibObject* g1 = groupObjects(1);
    const int command = indexOf(g1, "soQBNOutput");
    std::string text;
    EXPECT_EQ(MibTransl_writeTablePart(mibRoot, g1, command, 0, text), 1);
    // One line per argument in table order, with names padded to 21 characters plus one blank.
    // Only the type is given here, without range or default. The last line has the closing brace
    // where the others have a comma.
    EXPECT_EQ(text,
              kRuler +
                  "-- QBNOutput TABLE (predef, command, index)\r\n--\r\nQBNOutputEntry::= SEQUENCE {\r\n" +
                  "    " + pad("soStream", 21) + " Integer32,\r\n" + "    " + pad("soCd", 21) +
                  " Integer32,\r\n" + "    " + pad("soMessages", 21) + " BITS,\r\n" + "    " +
                  pad("soInterval", 21) + " Integer32 }\r\n\r\n");
    EXPECT_EQ(MibTransl_writeTablePart(mibRoot, g1, command, 1, text), 2);
    // The command itself becomes the table, under its section and with its own number 20.
    EXPECT_EQ(text,
              "cQBNOutput  OBJECT-TYPE\r\n    SYNTAX       SEQUENCE OF QBNOutputEntry\r\n"
              "    MAX-ACCESS   not-accessible\r\n    STATUS       current\r\n    DESCRIPTION\r\n"
              "      \"Command Table Entry\"\r\n  ::= { ioOutput 20 }\r\n\r\n");
    EXPECT_EQ(MibTransl_writeTablePart(mibRoot, g1, command, 2, text), -1);
    // The row object is named like the row type but with a small first letter. The command's first
    // argument, soStream, serves as the index.
    EXPECT_EQ(text,
              "qBNOutputEntry  OBJECT-TYPE\r\n    SYNTAX       QBNOutputEntry\r\n"
              "    MAX-ACCESS   not-accessible\r\n    STATUS       current\r\n    DESCRIPTION\r\n"
              "      \"Index = argument used as Entry\"\r\n    INDEX        { soStream }\r\n"
              "   ::= { cQBNOutput 1 }\r\n\r\n");
}

// ---------------------------------------------------------------------------
// Command help

TEST(MibCommandList, GroupOneWithItsTabAndSubMenuHeadings) {
    const MibObject* g1 = groupObjects(1);
    std::string all;
    std::string text;
    // Keeps the indexes the function chose to stop at, to be compared with the table's structure
    // at the end.
    std::vector<int> visited;
    // The returned index is fed straight back in, and a negative value ends the list. The last
    // call's text is still appended, since the condition is tested after the body.
    for (int i = 0; i >= 0;) {
        visited.push_back(i);
        i = MIB_translCommandList(mibRoot, g1, i, text);
        all += text;
    }
    // Each open heading indents what follows by two more blanks, so a command stands at 4 directly
    // in a section, at 6 in a sub-menu and at 8 in a tab inside a sub-menu. Short names are padded
    // to four characters, as in "sso ,". Commands that execute show exe and e in place of set and
    // s.
    const std::string expected =
        "  GROUP: ioSelection\r\n"
        "    sdio, setDataInOut\r\n"
        "    gdio, getDataInOut\r\n"
        "  GROUP: ioOutput\r\n"
        "    SUB: subQBNGroups\r\n"
        "      ssgp, setQBNGroups\r\n"
        "      gsgp, getQBNGroups\r\n"
        "    SUB: subQBNOut\r\n"
        "      TAB: tabQBNOut\r\n"
        "        sso , setQBNOutput\r\n"
        "        gso , getQBNOutput\r\n"
        "    SUB: subQBNOutOnce\r\n"
        "      esoc, exeQBNOnce\r\n"
        "      gsoc, getQBNOnce\r\n"
        "  GROUP: ioInput\r\n"
        "    SUB: subDiffCorrIn\r\n"
        "      TAB: tabDiffCorrInRTCM2\r\n"
        "        sr2u, setRTCMv2Usage\r\n"
        "        gr2u, getRTCMv2Usage\r\n"
        "        sr2c, setRTCMv2Compatibility\r\n"
        "        gr2c, getRTCMv2Compatibility\r\n"
        "      TAB: tabDiffCorrInRTCM3\r\n"
        "        sr3u, setRTCMv3Usage\r\n"
        "        gr3u, getRTCMv3Usage\r\n"
        "        sr3t, setRTCMv3CRSTransfo\r\n"
        "        gr3t, getRTCMv3CRSTransfo\r\n"
        "      TAB: tabDiffCorrInCMR2\r\n"
        "        sc2u, setCMRv2Usage\r\n"
        "        gc2u, getCMRv2Usage\r\n";
    EXPECT_EQ(all, expected);
    // One piece per section, command, tab and sub-menu entry; arguments are passed over.
    std::vector<int> expectedVisits;
    // Sections and commands have argument number 0. Tab and sub-menu entries carry a nonzero
    // argument number, so they have to be recognised by their command number, 254 or 255.
    for (int i = 0; !g1[i].name.empty(); ++i)
        if (g1[i].argument == 0 || g1[i].command >= 254) expectedVisits.push_back(i);
    EXPECT_EQ(visited, expectedVisits);
}

// The first line lists the arguments for set or exe, the second those needed for get. A get line
// names only the first argument, and only where that argument selects an entry, as soStream does;
// getPVTMode takes none. Commands that can only be read have no set line.
TEST(MibCommandHelp, SetExeAndGetLinesWithTheirArguments) {
    struct Case {
        std::uint32_t group;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {2, "pmPVTMode",
         "\r\n  setPVTMode (=spm), pmMode, pmRoverMode, pmRefPos, pmVIREO\r\n  getPVTMode (=gpm)\r\n\r\n"
         "\"PVTMode\"\r\n\r\n"},
        {1, "soQBNOutput",
         "\r\n  setQBNOutput (=sso), soStream, soCd, soMessages, soInterval\r\n  getQBNOutput (=gso), "
         "soStream\r\n\r\n"
         "\"QBNOutput\"\r\n\r\n"},
        {1, "dioDataInOut",  // the list stops at the read-only dioShow
         "\r\n  setDataInOut (=sdio), dioCd, dioInput, dioOutput\r\n  getDataInOut (=gdio), dioCd\r\n\r\n"
         "\"DataInOut\"\r\n\r\n"},
        {2, "pssPPPSetSeedGeod",
         "\r\n  exePPPSetSeedGeod (=epss), pssLatitude, pssLongitude, pssAltitude, pssDatum\r\n"
         "  getPPPSetSeedGeod (=gpss)\r\n\r\n\"PPPSetSeedGeod\"\r\n\r\n"},
        {250, "riReceiverInterface",
         "\r\n  getReceiverInterface (=gri), riItem\r\n\r\n\"ReceiverInterface\"\r\n\r\n"},
        {250, "rcReceiverCapabilities",
         "\r\n  getReceiverCapabilities (=grc)\r\n\r\n\"ReceiverCapabilities\"\r\n\r\n"},
    };
    for (const Case& c : cases) {
        const MibObject* objects = groupObjects(c.group);
        const int i = indexOf(objects, c.name);
        std::string text;
        const int next = MIB_translHelpCommand(mibRoot, objects, i, text);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_GT(next, i) << c.name;
        // The returned index must have passed all of the command's arguments and stopped where the
        // command list would stop too, which is the same condition as in the test above.
        EXPECT_EQ(objects[next].argument == 0 || objects[next].command >= 254, true) << c.name;
    }
    std::string text;
    // pmMode is an argument and not a command, so there is no help and no next index.
    EXPECT_EQ(MIB_translHelpCommand(mibRoot, groupObjects(2), indexOf(groupObjects(2), "pmMode"), text), -1);
    EXPECT_EQ(text, "");
}

// A long name is a three letter verb plus the command name, a short one is a single verb letter
// plus the abbreviation; case is ignored in both. The verb has to be one the command offers.
TEST(MibCommandLookup, LongAndShortNamesWithTheirVerbs) {
    struct Case {
        std::uint32_t group;
        const char* name;
        const char* command;  // null: not found
        // Expected to be true for commands whose get takes an entry argument, such as soQBNOutput,
        // and false whenever nothing is found.
        bool table;
        // Length of the verb at the front of the typed name: 3 for a long name, 1 for a short one,
        // 0 when nothing is found.
        int verbLength;
    };
    // The rejected names fail for different reasons: exePVTMode and ssoc use a verb their command
    // lacks, sri tries to set a read-only command, setPVTModeX and spmx have a character too many,
    // and "s" is a verb with no name behind it.
    const Case cases[] = {
        {2, "setPVTMode", "pmPVTMode", false, 3},
        {2, "SETpvtmode", "pmPVTMode", false, 3},
        {2, "getPVTMode", "pmPVTMode", false, 3},
        {2, "spm", "pmPVTMode", false, 1},
        {2, "GPM", "pmPVTMode", false, 1},
        {2, "exePVTMode", nullptr, false, 0},
        {2, "epm", nullptr, false, 0},
        {250, "gri", "riReceiverInterface", true, 1},
        {250, "sri", nullptr, false, 0},
        {250, "getReceiverCapabilities", "rcReceiverCapabilities", false, 3},
        {1, "exeQBNOnce", "socQBNOnce", false, 3},
        {1, "esoc", "socQBNOnce", false, 1},
        {1, "ssoc", nullptr, false, 0},
        {1, "setQBNOutput", "soQBNOutput", true, 3},
        {1, "sso", "soQBNOutput", true, 1},
        {2, "setPVTModeX", nullptr, false, 0},
        {2, "putPVTMode", nullptr, false, 0},
        {2, "s", nullptr, false, 0},
        {2, "", nullptr, false, 0},
        {2, "xpm", nullptr, false, 0},
        {2, "spmx", nullptr, false, 0},
    };
    for (const Case& c : cases) {
        const MibObject* objects = groupObjects(c.group);
        // Both outputs start with values that cannot be the expected ones, so the function has to
        // write them even when it finds no command.
        bool table = !c.table;
        int verb = -5;
        const int found = MIB_findCommand(mibRoot, objects, c.name, &table, &verb);
        EXPECT_EQ(found, c.command != nullptr ? indexOf(objects, c.command) : -1) << c.name;
        EXPECT_EQ(table, c.table) << c.name;
        EXPECT_EQ(verb, c.verbLength) << c.name;
    }
}

TEST(MibCompare, IgnoresTheCaseOfLettersOnly) {
    EXPECT_EQ(MibTransl_compare("abc", "ABC"), 0);
    EXPECT_EQ(MibTransl_compare("A_b", "a_B"), 0);
    EXPECT_LT(MibTransl_compare("abc", "ABD"), 0);
    EXPECT_GT(MibTransl_compare("abd", "ABC"), 0);
    EXPECT_LT(MibTransl_compare("ab", "ABC"), 0);  // a prefix compares smaller
    EXPECT_GT(MibTransl_compare("abc", "AB"), 0);
    // In ASCII these two differ by 0x20, just as a capital and its small letter do, so folding by
    // that bit without checking for letters would make them equal.
    EXPECT_NE(MibTransl_compare("[", "{"), 0);  // only letters are folded
    EXPECT_EQ(MibTransl_compareN("setPVT", "SETxyz", 3), 0);
    EXPECT_EQ(MibTransl_compareN("ab", "abc", 2), 0);
    // The limit reaches one past the end of "ab", so its terminator is compared with c and the
    // shorter string is smaller. With a limit of 2 the same pair is equal.
    EXPECT_LT(MibTransl_compareN("ab", "abc", 3), 0);
    EXPECT_EQ(MibTransl_compareN("x", "y", 0), 0);
}

// ---------------------------------------------------------------------------
// Splitting

std::vector<std::string> split(std::string text) {
    // The splitter ends a piece by writing a terminator into the text, so it needs a writable
    // copy.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* position = buffer.data();
    // Holds the character that a cut overwrote. It has to survive between calls, because the
    // following call puts it back.
    char saved = '\0';
    std::vector<std::string> pieces;
    // The bound makes a splitter that never reports the end fail the comparison instead of hanging
    // the test.
    for (int guard = 0; guard < 100; ++guard) {
        const int more = MibTransl_splitText(&position, &saved);
        // Copied at once, because the next call undoes the cut and the piece would then run on
        // into the rest of the text. The last piece arrives together with the negative result, so
        // it is stored before the loop ends.
        pieces.emplace_back(position);
        if (more < 0) break;
    }
    EXPECT_EQ(std::string(buffer.data()), text);  // every cut restored
    return pieces;
}

TEST(MibSplit, PiecesStayBelow4000CharactersAndEndAtLineFeeds) {
    std::string lines;
    for (int i = 0; i < 180; ++i) lines += std::string(49, 'a' + i % 26) + "\n";  // 9000 characters
    const std::vector<std::string> pieces = split(lines);
    ASSERT_EQ(pieces.size(), 3u);
    // Each line has 50 characters with its line feed. 79 lines make 3950, and an 80th would make
    // 4000, over the limit of 3999. The third piece holds the remaining 1100 characters.
    EXPECT_EQ(pieces[0], lines.substr(0, 3950));  // 79 whole lines
    EXPECT_EQ(pieces[1], lines.substr(3950, 3950));
    EXPECT_EQ(pieces[2], lines.substr(7900));

    // Exactly at the limit the text stays in one piece; with one character more and no line feed
    // to cut at, it is cut hard after 3999.
    EXPECT_EQ(split(std::string(3999, 'x')), std::vector<std::string>{std::string(3999, 'x')});
    const std::vector<std::string> noLineFeed = {std::string(3999, 'x'), "x"};
    EXPECT_EQ(split(std::string(4000, 'x')), noLineFeed);

    // Checks the edge of the search for a line feed. The one at index 3998 ends a piece of exactly
    // 3999 characters, and the one at 3999 is left to open the second piece.
    std::string lastPlace(4500, 'y');
    lastPlace[3998] = '\n';  // the last place before character 3999
    lastPlace[3999] = '\n';  // not before character 3999
    EXPECT_EQ(split(lastPlace),
              (std::vector<std::string>{lastPlace.substr(0, 3999), lastPlace.substr(3999)}));
    // A line feed is preferred even when it makes a very short piece: the first has 11 characters.
    // The remaining 4089 have none, so they are cut at 3999 and leave 90.
    std::string early(4100, 'z');
    early[10] = '\n';
    EXPECT_EQ(split(early),
              (std::vector<std::string>{early.substr(0, 11), early.substr(11, 3999), early.substr(4010)}));
}

}  // namespace
