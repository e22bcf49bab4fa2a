// Settings values as a configuration request sets and reads them: the input
// picks objects of the settings table (group, then object), a row, a value
// length, an operation byte and value bytes; each choice goes, in a record
// of exactly 8 + length bytes, through the object's set handler, its get
// handler and, for a text argument, Mib_checkString. Every input starts from
// the default settings and an empty per-user folder.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/settings/mib.h"
#include "engine/settings/mib_walk.h"
#include "fuzz/fuzz_support.h"

namespace {

int objectCount(const MibObject* objects) {
    int n = 0;
    while (!Mib_isTerminator(objects[n])) ++n;
    return n;
}

int groupCount() {
    int n = 0;
    while (mibRoot.groups[n].id != 0) ++n;
    return n;
}

std::vector<std::uint8_t> makeRecord(std::uint32_t groupId, const MibObject& object, std::uint8_t row,
                                     std::uint8_t length, std::uint8_t operation,
                                     const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> record(sizeof(ConfValueHeader) + length, 0);
    const bool column = object.rowMarker == 0xFF;
    const ConfValueHeader header{length,
                                 static_cast<std::uint8_t>(groupId),
                                 object.section,
                                 object.command,
                                 static_cast<std::uint8_t>(column ? 1 : object.argument),
                                 static_cast<std::uint8_t>(column ? object.argument : 0),
                                 row,
                                 operation};
    std::memcpy(record.data(), &header, sizeof header);
    for (std::size_t i = 0; i < value.size() && i < length; ++i) record[sizeof header + i] = value[i];
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::clearHomeFolder();
    Conf_resetToDefaults(mibRoot);
    static const int groups = groupCount();
    kel::fuzz::InputCursor in(data, size);
    while (in.remaining() > 0) {
        const MibGroup& group = mibRoot.groups[in.byte() % groups];
        const MibObject* objects = mibRoot.objectsOf(group);
        const int count = objectCount(objects);
        if (count == 0) continue;
        const MibObject& object = objects[in.u16() % count];
        // Rows from -1 up: the handlers must refuse a row outside the table.
        const int row = static_cast<int>(in.byte()) - 1;
        const std::uint8_t length = in.byte();
        const std::uint8_t operation = in.byte();
        const std::vector<std::uint8_t> value = in.bytes(in.byte());
        const MibTypeDescriptor* descriptor = mibRoot.typeDescriptor(object);
        if (object.hasSet()) {
            std::vector<std::uint8_t> record =
                makeRecord(group.id, object, static_cast<std::uint8_t>(row + 1), length, operation, value);
            Mib_set(mibRoot, object, row, length, record.data());
        }
        if (object.hasGet()) {
            std::vector<std::uint8_t> record =
                makeRecord(group.id, object, static_cast<std::uint8_t>(row + 1), length, operation, value);
            Mib_get(mibRoot, object, row, length, record.data());
        }
        if (object.hasGet() && Mib_valueKind(descriptor) == MIB_TYPE_STRING) {
            const std::vector<std::uint8_t> record =
                makeRecord(group.id, object, static_cast<std::uint8_t>(row + 1), length, operation, value);
            Mib_checkString(descriptor, length, record.data());
        }
    }
    return 0;
}
