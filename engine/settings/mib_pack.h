// The settings table as written, and its packing. A table is written as
// arrays of rows that point at each other and at their texts (the form of
// mib_table.cpp), read by the compiler only; mibpack::pack turns it, when
// the program compiles, into blocks of rows without addresses (texts as
// offsets into one block, rows and byte lists as indices), and the packed
// table's table() is the view (MibTable) the handlers read:
//
//   constexpr mibpack::Source kSource = mibpack::source(kGroups);
//   constexpr auto kPacked = mibpack::pack<mibpack::sizes(kSource)>(kSource);
//   constinit const MibTable mibRoot = kPacked.table(&mibSettings, callCallback);
//
// A descriptor's current values are named by the member of the values
// object that holds them (MIB_VALUES), its value callback by a MibCallback
// number that the table's caller of callbacks turns into the call, and an
// object's handlers by whether it has them (the handlers of its value
// kind). A wrong table does not compile, each check a function named for
// it below. A row checks itself as the compiler makes it (the constructors
// of the descriptor kinds and of Object), so that the message names the row
// ("in 'constexpr' expansion of" the constructor with the row's values: an
// object's name, a descriptor's value list and the member that MIB_VALUES
// names): a descriptor's kind field of another value kind than its type; a
// callback number outside the set (Mib_isCallback); an enum default outside
// its value list, or a list using the value 0; current values of another
// element type than the kind's or too small for every row; a descriptor of
// another role (section, command, tab or value) than its object's numbers
// give it; handlers on an object without a value. The packing (its
// functions are consteval) checks each group: an identifier {section,
// command, argument, row marker} twice; a row out of its place (see
// checkPlacement); and any count, index or offset past the row that keeps
// it. (No function address is compared: a sanitized build cannot compare
// those when compiling.)
//
// A namespace-scope constexpr table as written is kept by a build at -O0,
// with its addresses, although only the compiler reads it (and an inline
// one, though not kept, has addresses a sanitized build cannot compare when
// compiling): the settings table's rows are therefore the locals of a
// consteval function that hands the table to each step (mib_table.cpp).
// The packed table's rows are found by name (valueRowNamed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "engine/runtime/packed_texts.h"
#include "engine/settings/mib.h"

namespace mibpack {

// Compile-time failures of a table: each is called only where the table is
// wrong, and a call is no constant expression, so such a table does not
// compile and the diagnostic names the fault.
inline void valuesDoNotFitTheDescriptor() {}
inline void handlersOnAnObjectWithoutValue() {}
inline void valueListUsesZero() {}
inline void descriptorKindDisagreesWithItsType() {}
inline void unknownCallbackNumber() {}
inline void defaultOutsideItsValueList() {}
inline void identifierTwiceInAGroup() {}
inline void descriptorOfAnotherRole() {}
inline void valueRowAwayFromItsCommand() {}
inline void commandOrTabOutsideItsSection() {}
inline void noArgumentOfThatName() {}
using kel::narrowed;
using kel::tableCountDoesNotFitItsType;

// The text block: every empty (or null) text at offset 0, the others by a
// 16-bit offset (MibText).
using TextBytes = kel::TextBytes<kel::EmptyTexts::kShared>;
template <std::size_t B>
using TextPacker = kel::TextPacker<std::uint16_t, kel::EmptyTexts::kShared, B>;

// Element type of a current-value member.
enum class Element : std::uint8_t { kNone, kInt32, kInt64, kByte, kChar };

// The member of the values object holding a descriptor's current values.
struct Values {
    Element element = Element::kNone;
    std::uint32_t offset = 0;
    std::size_t bytes = 0;         // of the whole member
    const char* member = nullptr;  // its name, for the compiler's messages

    constexpr bool isSet() const { return element != Element::kNone; }
};

template <class Member>
consteval Values values(std::size_t offset, const char* member) {
    using E = std::remove_all_extents_t<Member>;
    constexpr Element element = std::is_same_v<E, std::int32_t>   ? Element::kInt32
                                : std::is_same_v<E, std::int64_t> ? Element::kInt64
                                : std::is_same_v<E, std::uint8_t> ? Element::kByte
                                : std::is_same_v<E, char>         ? Element::kChar
                                                                  : Element::kNone;
    static_assert(element != Element::kNone, "current values are int32, int64, uint8 or char elements");
    return Values{element, narrowed<std::uint32_t>(offset), sizeof(Member), member};
}

// The current values of a descriptor: member `name` of the values struct S.
#define MIB_VALUES_OF(S, name) ::mibpack::values<decltype(S::name)>(offsetof(S, name), #name)
// The engine's settings (settings_values.h).
#define MIB_VALUES(name) MIB_VALUES_OF(MibSettings, name)

struct EnumEntry {
    std::int32_t value;
    const char* name;  // "" ends a list (with the value 0)
    std::int32_t spare1 = 0;
    std::int32_t spare2 = 0;
};

struct BitName {
    std::int16_t bit;  // negative ends a list
    const char* name;
};

struct BitAlias {
    const std::uint8_t* mask;  // null ends a list
    const char* name;
    std::int32_t hidden;
    const char* formerName;
};

struct TypeHead {
    std::int32_t type;
    const char* unitParts;
    const char* layoutHints;
    const char* help;
    std::int32_t access;
    MibCallback callback;
    std::int32_t status;
    std::uint16_t rows;
};

// The current values hold `rows` elements of `bytes` bytes of the kind's element.
constexpr void checkValues(const Values& v, Element element, std::size_t rows, std::size_t bytes) {
    if (!v.isSet()) return;
    if (v.element != element || v.bytes < rows * bytes) valuesDoNotFitTheDescriptor();
}

// A descriptor's kind field is one of the two (read-write and read-create)
// of its type, and its callback one of the set.
constexpr void checkHead(const TypeHead& h, MibValueType kind, MibValueType readCreateKind) {
    if (h.type != kind && h.type != readCreateKind) descriptorKindDisagreesWithItsType();
    if (!Mib_isCallback(h.callback)) unknownCallbackNumber();
}

// The value descriptors, one kind each. Each constructor checks its row
// (the compiler's message names the row: see the head of this file).
struct EnumDescriptor : TypeHead {
    const EnumEntry* values;
    std::int32_t defaultValue;
    Values current;

    constexpr EnumDescriptor(const TypeHead& head, const EnumEntry* valueList, std::int32_t defaultEntry,
                             Values currentValues)
        : TypeHead(head), values(valueList), defaultValue(defaultEntry), current(currentValues) {
        checkHead(*this, MIB_TYPE_ENUM, MIB_TYPE_RC_ENUM);
        checkValues(current, Element::kInt32, rows, 4);
        bool listed = false;
        for (const EnumEntry* e = values; e->name[0] != 0; ++e) {
            if (e->value == 0) valueListUsesZero();
            listed = listed || e->value == defaultValue;
        }
        if (!listed) defaultOutsideItsValueList();
    }
};

struct IntDescriptor : TypeHead {
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t decimals;
    std::int32_t defaultValue;
    Values current;

    constexpr IntDescriptor(const TypeHead& head, std::int32_t least, std::int32_t most,
                            std::int32_t decimalDigits, std::int32_t defaultNumber, Values currentValues)
        : TypeHead(head),
          minimum(least),
          maximum(most),
          decimals(decimalDigits),
          defaultValue(defaultNumber),
          current(currentValues) {
        checkHead(*this, MIB_TYPE_INT, MIB_TYPE_RC_INT);
        checkValues(current, Element::kInt32, rows, 4);
    }
};

struct Int64Descriptor : TypeHead {
    std::int64_t minimum;
    std::int64_t maximum;
    std::int32_t decimals;
    std::int64_t defaultValue;
    Values current;

    constexpr Int64Descriptor(const TypeHead& head, std::int64_t least, std::int64_t most,
                              std::int32_t decimalDigits, std::int64_t defaultNumber, Values currentValues)
        : TypeHead(head),
          minimum(least),
          maximum(most),
          decimals(decimalDigits),
          defaultValue(defaultNumber),
          current(currentValues) {
        checkHead(*this, MIB_TYPE_INT64, MIB_TYPE_RC_INT64);
        checkValues(current, Element::kInt64, rows, 8);
    }
};

struct BitsDescriptor : TypeHead {
    std::int16_t byteLength;
    const BitName* names;
    const std::uint8_t* defaultBytes;
    const BitAlias* aliases;  // may be null: no alias
    Values current;

    constexpr BitsDescriptor(const TypeHead& head, std::int16_t length, const BitName* bitNames,
                             const std::uint8_t* defaults, const BitAlias* bitAliases, Values currentValues)
        : TypeHead(head),
          byteLength(length),
          names(bitNames),
          defaultBytes(defaults),
          aliases(bitAliases),
          current(currentValues) {
        checkHead(*this, MIB_TYPE_BITS, MIB_TYPE_RC_BITS);
        checkValues(current, Element::kByte, rows, byteLength > 0 ? static_cast<std::size_t>(byteLength) : 0);
    }
};

struct StringDescriptor : TypeHead {
    std::uint16_t maxLength;
    const char* defaultText;
    Values current;

    constexpr StringDescriptor(const TypeHead& head, std::uint16_t length, const char* defaultString,
                               Values currentValues)
        : TypeHead(head), maxLength(length), defaultText(defaultString), current(currentValues) {
        checkHead(*this, MIB_TYPE_STRING, MIB_TYPE_RC_STRING);
        checkValues(current, Element::kChar, rows, maxLength + 1u);
    }
};

struct SectionDescriptor {
    const char* moduleUpper;
    const char* moduleLower;
    const char* category;
    const char* help;
};

struct CommandDescriptor {
    std::int32_t kind;
    const char* help;
};

struct TabDescriptor {
    const char* title;
    const std::uint8_t* commands;  // zero-ended
};

// An object's descriptor, of whichever kind.
struct DescriptorRef {
    const SectionDescriptor* section = nullptr;
    const CommandDescriptor* command = nullptr;
    const TabDescriptor* tab = nullptr;
    const EnumDescriptor* enumeration = nullptr;
    const IntDescriptor* integer = nullptr;
    const Int64Descriptor* integer64 = nullptr;
    const BitsDescriptor* bits = nullptr;
    const StringDescriptor* string = nullptr;

    constexpr DescriptorRef() = default;
    constexpr DescriptorRef(std::nullptr_t) {}
    constexpr DescriptorRef(const SectionDescriptor* d) : section(d) {}
    constexpr DescriptorRef(const CommandDescriptor* d) : command(d) {}
    constexpr DescriptorRef(const TabDescriptor* d) : tab(d) {}
    constexpr DescriptorRef(const EnumDescriptor* d) : enumeration(d) {}
    constexpr DescriptorRef(const IntDescriptor* d) : integer(d) {}
    constexpr DescriptorRef(const Int64Descriptor* d) : integer64(d) {}
    constexpr DescriptorRef(const BitsDescriptor* d) : bits(d) {}
    constexpr DescriptorRef(const StringDescriptor* d) : string(d) {}

    constexpr bool isValue() const {
        return enumeration != nullptr || integer != nullptr || integer64 != nullptr || bits != nullptr ||
               string != nullptr;
    }
    constexpr bool isSet() const {
        return section != nullptr || command != nullptr || tab != nullptr || isValue();
    }
    constexpr const TypeHead* head() const {
        if (enumeration != nullptr) return enumeration;
        if (integer != nullptr) return integer;
        if (integer64 != nullptr) return integer64;
        if (bits != nullptr) return bits;
        return string;
    }
};

// The handlers an object has: those of its value kind (MibObject::handlers).
inline constexpr std::uint8_t kNoHandlers = 0;
inline constexpr std::uint8_t kGetHandler = MIB_HANDLER_GET;
inline constexpr std::uint8_t kSetGetHandlers = MIB_HANDLER_SET | MIB_HANDLER_GET;

// The role that an object's numbers give it; its descriptor must be of it.
enum class Role : std::uint8_t { kSection, kCommand, kTab, kValue, kNone };

constexpr Role roleOf(std::uint8_t command, std::uint8_t argument) {
    if (command >= MIB_COMMAND_TAB) return Role::kTab;
    if (command == 0) return argument == 0 ? Role::kSection : Role::kNone;
    return argument == 0 ? Role::kCommand : Role::kValue;
}

constexpr Role roleOf(const DescriptorRef& d) {
    if (d.section != nullptr) return Role::kSection;
    if (d.command != nullptr) return Role::kCommand;
    if (d.tab != nullptr) return Role::kTab;
    return d.isValue() ? Role::kValue : Role::kNone;
}

struct Object {
    std::uint8_t section;
    std::uint8_t command;
    std::uint8_t argument;
    std::uint8_t rowMarker;
    const char* name;  // "" with identifier 0.0.0.0 ends a group
    std::uint8_t handlers;
    DescriptorRef descriptor;

    // Checks the row (the compiler's message names the row: see the head of
    // this file): a descriptor of its role, handlers only with a value.
    constexpr Object(std::uint8_t sectionNumber, std::uint8_t commandNumber, std::uint8_t argumentNumber,
                     std::uint8_t marker, const char* objectName, std::uint8_t handlerFlags, DescriptorRef d)
        : section(sectionNumber),
          command(commandNumber),
          argument(argumentNumber),
          rowMarker(marker),
          name(objectName),
          handlers(handlerFlags),
          descriptor(d) {
        if (descriptor.isSet() && roleOf(descriptor) != roleOf(command, argument)) descriptorOfAnotherRole();
        if (handlers != kNoHandlers && !descriptor.isValue()) handlersOnAnObjectWithoutValue();
    }

    constexpr Role role() const { return roleOf(command, argument); }
    constexpr bool isTerminator() const {
        return section == 0 && command == 0 && argument == 0 && rowMarker == 0 && name[0] == 0;
    }
};

struct Group {
    std::uint32_t id;  // 0 ends the root
    const Object* objects;
};

// A table as written: its groups (each section node starts a section of
// the section index), ended by an all-zero group.
struct Source {
    const Group* groups;
};

template <std::size_t G>
consteval Source source(const Group (&groups)[G]) {
    return Source{groups};
}

// Sizes of the packed blocks.
struct Sizes {
    std::size_t groups = 0;  // with the all-zero end
    std::size_t objects = 0;
    std::size_t sectionRecords = 0;
    std::size_t sections = 0;
    std::size_t commands = 0;
    std::size_t tabs = 0;
    std::size_t values = 0;
    std::size_t enumEntries = 0;
    std::size_t bitNames = 0;
    std::size_t aliases = 0;
    std::size_t bytes = 0;
    std::size_t texts = 0;
};

constexpr std::size_t enumCount(const EnumEntry* e) {
    std::size_t n = 0;
    while (e[n].name[0] != 0) ++n;
    return n;
}

constexpr std::size_t bitNameCount(const BitName* n) {
    std::size_t k = 0;
    while (n != nullptr && n[k].bit >= 0) ++k;
    return k;
}

constexpr std::size_t aliasCount(const BitAlias* a) {
    std::size_t k = 0;
    while (a != nullptr && a[k].mask != nullptr) ++k;
    return k;
}

constexpr std::size_t commandListBytes(const std::uint8_t* c) {
    std::size_t k = 0;
    while (c != nullptr && c[k] != 0) ++k;
    return k + 1;
}

// Calls visit(object) for every object of every group, terminators too.
template <class Visit>
constexpr void forEachObject(const Source& s, Visit&& visit) {
    for (const Group* g = s.groups; g->id != 0; ++g) {
        const Object* o = g->objects;
        for (; !o->isTerminator(); ++o) visit(*o);
        visit(*o);
    }
}

consteval Sizes sizes(const Source& s) {
    Sizes z{};
    TextBytes texts;
    auto text = [&texts](const char* t) { texts.add(t); };
    for (const Group* g = s.groups; g->id != 0; ++g) {
        ++z.groups;
        ++z.sectionRecords;  // the end of the group's list
    }
    ++z.groups;
    forEachObject(s, [&](const Object& o) {
        ++z.objects;
        text(o.name);
        const DescriptorRef& d = o.descriptor;
        if (o.command == 0 && o.argument == 0 && !o.isTerminator()) ++z.sectionRecords;
        if (d.section != nullptr) {
            ++z.sections;
            text(d.section->moduleUpper);
            text(d.section->moduleLower);
            text(d.section->category);
            text(d.section->help);
        }
        if (d.command != nullptr) {
            ++z.commands;
            text(d.command->help);
        }
        if (d.tab != nullptr) {
            ++z.tabs;
            text(d.tab->title);
            z.bytes += commandListBytes(d.tab->commands);
        }
        if (d.isValue()) {
            ++z.values;
            const TypeHead* h = d.head();
            text(h->unitParts);
            text(h->layoutHints);
            text(h->help);
        }
        if (d.enumeration != nullptr) {
            const std::size_t n = enumCount(d.enumeration->values);
            z.enumEntries += n;
            for (std::size_t i = 0; i < n; ++i) text(d.enumeration->values[i].name);
        }
        if (d.bits != nullptr) {
            const BitsDescriptor& b = *d.bits;
            const std::size_t names = bitNameCount(b.names);
            const std::size_t aliases = aliasCount(b.aliases);
            const std::size_t length = b.byteLength > 0 ? static_cast<std::size_t>(b.byteLength) : 0;
            z.bitNames += names;
            for (std::size_t i = 0; i < names; ++i) text(b.names[i].name);
            z.aliases += aliases;
            for (std::size_t i = 0; i < aliases; ++i) {
                text(b.aliases[i].name);
                text(b.aliases[i].formerName);
            }
            z.bytes += length * (1 + aliases);
        }
        if (d.string != nullptr) text(d.string->defaultText);
    });
    z.texts = texts.bytes;
    constexpr std::size_t kIndexMax = std::numeric_limits<std::uint16_t>::max() - 1;  // MIB_NONE is no index
    if (z.objects > kIndexMax || z.sectionRecords > kIndexMax || z.sections > kIndexMax ||
        z.commands > kIndexMax || z.tabs > kIndexMax || z.values > kIndexMax || z.enumEntries > kIndexMax ||
        z.bitNames > kIndexMax || z.aliases > kIndexMax || z.bytes > kIndexMax)
        tableCountDoesNotFitItsType();
    return z;
}

// A table packed (see pack).
template <Sizes S>
struct Packed {
    std::array<MibGroup, S.groups> groups{};
    std::array<MibObject, S.objects> objects{};
    std::array<MibSectionRecord, S.sectionRecords> sectionRecords{};
    std::array<MibSectionDescriptor, S.sections> sections{};
    std::array<MibCommandDescriptor, S.commands> commands{};
    std::array<MibTabDescriptor, S.tabs> tabs{};
    std::array<MibTypeDescriptor, S.values> values{};
    std::array<MibEnumEntry, S.enumEntries> enumEntries{};
    std::array<MibBitName, S.bitNames> bitNames{};
    std::array<MibBitAlias, S.aliases> aliases{};
    std::array<std::uint8_t, S.bytes> bytes{};
    std::array<char, S.texts> texts{};

    // The view of a program: the packed blocks, the object holding the
    // current values and the caller of the callbacks.
    constexpr MibTable table(void* valuesObject, MibCallbackCaller caller) const {
        return MibTable{groups.data(),   objects.data(), sectionRecords.data(), sections.data(),
                        commands.data(), tabs.data(),    values.data(),         enumEntries.data(),
                        bitNames.data(), aliases.data(), bytes.data(),          texts.data(),
                        valuesObject,    caller};
    }
};

// No two objects of a group (its terminator left out) share an identifier.
constexpr void checkIdentifiers(const Object* objects) {
    std::size_t n = 0;
    while (!objects[n].isTerminator()) ++n;
    auto* ids = new std::uint32_t[n];
    for (std::size_t i = 0; i < n; ++i) {
        const Object& o = objects[i];
        ids[i] = static_cast<std::uint32_t>(o.section) << 24 | static_cast<std::uint32_t>(o.command) << 16 |
                 static_cast<std::uint32_t>(o.argument) << 8 | o.rowMarker;
        for (std::size_t j = 0; j < i; ++j)
            if (ids[j] == ids[i]) identifierTwiceInAGroup();
    }
    delete[] ids;
}

// Every row of a group (its terminator left out) lies in its place, where
// the serializer's walk (conf_records.cpp), which takes a value row's
// command from the last node before it, finds it: a value row follows its
// own command node (same section and command) with only value rows between;
// a command node and a tab or sub-menu entry lie inside their section
// (after its section node, before the next one). Command numbers need not
// ascend.
constexpr void checkPlacement(const Object* objects) {
    bool inSection = false;
    bool inCommand = false;
    std::uint8_t section = 0;
    std::uint8_t command = 0;
    for (const Object* o = objects; !o->isTerminator(); ++o) {
        switch (o->role()) {
            case Role::kSection:
                inSection = true;
                inCommand = false;
                section = o->section;
                break;
            case Role::kCommand:
                if (!inSection || o->section != section) commandOrTabOutsideItsSection();
                inCommand = true;
                command = o->command;
                break;
            case Role::kTab:
                if (!inSection || o->section != section) commandOrTabOutsideItsSection();
                inCommand = false;
                break;
            case Role::kValue:
                if (!inCommand || o->section != section || o->command != command)
                    valueRowAwayFromItsCommand();
                break;
            case Role::kNone:
                inCommand = false;
                break;
        }
    }
}

// The tables of s packed: texts into one block, rows referring to rows and
// byte lists by index. S is sizes(s).
template <Sizes S>
consteval Packed<S> pack(const Source& s) {
    Packed<S> p{};
    std::size_t at[11] = {};  // next free row of each block, in the order of Sizes
    enum Block {
        kGroups,
        kObjects,
        kSectionRecords,
        kSections,
        kCommands,
        kTabs,
        kValues,
        kEnums,
        kBits,
        kAliases,
        kBytes
    };
    TextPacker<S.texts> texts(p.texts);
    auto text = [&texts](const char* t) { return MibText{texts.add(t)}; };
    auto bytes = [&](const std::uint8_t* b, std::size_t n) {
        const auto r = narrowed<std::uint16_t>(at[kBytes]);
        for (std::size_t i = 0; i < n; ++i) p.bytes[at[kBytes]++] = b[i];
        return r;
    };
    auto head = [&](const TypeHead& h, const Values& current) {
        MibTypeDescriptor d{};
        d.type = h.type;
        d.unitParts = text(h.unitParts);
        d.layoutHints = text(h.layoutHints);
        d.help = text(h.help);
        d.access = h.access;
        d.callback = h.callback;
        d.status = h.status;
        d.rows = h.rows;
        d.current = current.isSet() ? current.offset : MIB_NO_VALUES;
        return d;
    };
    auto value = [&](const DescriptorRef& r) {
        MibTypeDescriptor d{};
        if (r.enumeration != nullptr) {
            const EnumDescriptor& e = *r.enumeration;
            d = head(e, e.current);
            d.values = narrowed<std::uint16_t>(at[kEnums]);
            const std::size_t n = enumCount(e.values);
            d.valueCount = narrowed<std::uint16_t>(n);
            for (std::size_t i = 0; i < n; ++i)
                p.enumEntries[at[kEnums]++] = {e.values[i].value, text(e.values[i].name)};
            d.defaultValue = e.defaultValue;
        } else if (r.integer != nullptr) {
            const IntDescriptor& i = *r.integer;
            d = head(i, i.current);
            d.minimum = i.minimum;
            d.maximum = i.maximum;
            d.decimals = i.decimals;
            d.defaultValue = i.defaultValue;
        } else if (r.integer64 != nullptr) {
            const Int64Descriptor& i = *r.integer64;
            d = head(i, i.current);
            d.minimum = i.minimum;
            d.maximum = i.maximum;
            d.decimals = i.decimals;
            d.defaultValue = i.defaultValue;
        } else if (r.bits != nullptr) {
            const BitsDescriptor& b = *r.bits;
            const std::size_t length = b.byteLength > 0 ? static_cast<std::size_t>(b.byteLength) : 0;
            d = head(b, b.current);
            d.byteLength = b.byteLength;
            d.names = narrowed<std::uint16_t>(at[kBits]);
            const std::size_t names = bitNameCount(b.names);
            d.nameCount = narrowed<std::uint16_t>(names);
            for (std::size_t i = 0; i < names; ++i)
                p.bitNames[at[kBits]++] = {b.names[i].bit, text(b.names[i].name)};
            d.defaultBytes = bytes(b.defaultBytes, length);
            d.aliases = narrowed<std::uint16_t>(at[kAliases]);
            const std::size_t aliases = aliasCount(b.aliases);
            d.aliasCount = narrowed<std::uint16_t>(aliases);
            for (std::size_t i = 0; i < aliases; ++i) {
                const BitAlias& a = b.aliases[i];
                p.aliases[at[kAliases]++] = {bytes(a.mask, length), text(a.name), a.hidden,
                                             text(a.formerName)};
            }
        } else {
            const StringDescriptor& t = *r.string;
            d = head(t, t.current);
            d.maxLength = t.maxLength;
            d.defaultText = text(t.defaultText);
        }
        return d;
    };
    for (const Group* g = s.groups; g->id != 0; ++g) {
        checkIdentifiers(g->objects);
        checkPlacement(g->objects);
        p.groups[at[kGroups]++] = MibGroup{g->id, narrowed<std::uint16_t>(at[kObjects]),
                                           narrowed<std::uint16_t>(at[kSectionRecords])};
        const Object* o = g->objects;
        for (;; ++o) {
            MibObject row{o->section, o->command, o->argument, o->rowMarker, text(o->name), MIB_NONE, 0};
            const DescriptorRef& d = o->descriptor;
            if (o->command == 0 && o->argument == 0 && !o->isTerminator())
                p.sectionRecords[at[kSectionRecords]++] = {narrowed<std::uint16_t>(at[kObjects])};
            if (d.section != nullptr) {
                row.descriptor = narrowed<std::uint16_t>(at[kSections]);
                p.sections[at[kSections]++] = {text(d.section->moduleUpper), text(d.section->moduleLower),
                                               text(d.section->category), text(d.section->help)};
            } else if (d.command != nullptr) {
                row.descriptor = narrowed<std::uint16_t>(at[kCommands]);
                p.commands[at[kCommands]++] = {d.command->kind, text(d.command->help)};
            } else if (d.tab != nullptr) {
                row.descriptor = narrowed<std::uint16_t>(at[kTabs]);
                const MibText title = text(d.tab->title);
                p.tabs[at[kTabs]++] = {title, bytes(d.tab->commands, commandListBytes(d.tab->commands))};
            } else if (d.isValue()) {
                row.descriptor = narrowed<std::uint16_t>(at[kValues]);
                p.values[at[kValues]++] = value(d);
            }
            row.handlers = o->handlers;
            p.objects[at[kObjects]++] = row;
            if (o->isTerminator()) break;
        }
        p.sectionRecords[at[kSectionRecords]++] = {MIB_NONE};
    }
    p.groups[at[kGroups]++] = MibGroup{0, MIB_NONE, MIB_NONE};
    return p;
}

// Row in the packed value descriptors of the argument named `name`.
template <Sizes S>
consteval std::uint16_t valueRowNamed(const Packed<S>& p, const char* name) {
    for (const MibObject& o : p.objects) {
        if (o.argument == 0 || o.command == 0 || o.command >= MIB_COMMAND_TAB || o.descriptor == MIB_NONE)
            continue;
        const char* t = p.texts.data() + o.name.at;
        std::size_t i = 0;
        while (t[i] != 0 && t[i] == name[i]) ++i;
        if (t[i] == name[i]) return o.descriptor;
    }
    noArgumentOfThatName();
    return MIB_NONE;
}

}  // namespace mibpack
