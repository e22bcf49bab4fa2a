// Table-driven engine of the generated message codecs: the record decoding
// rule, the dispatcher and the name tables (see kelcg_codec.h).
#include "engine/runtime/kelcg_codec.h"

#include <cstring>

namespace kelcg {

namespace {

constexpr const char* kOffsetText = "(*offset) >= loffset";

// Reads one value of field f at bit position `at` into dst with the runtime
// reader of its width and signedness.
void readValue(const Field& f, const std::uint8_t* data, std::uint16_t length, std::uint32_t at,
               std::uint8_t* dst) {
    switch (f.stride) {
        case 1:
            if (f.isSigned) {
                std::int8_t v;
                kelcg_getInt8(data, length, at, f.width, &v);
                std::memcpy(dst, &v, 1);
            } else {
                kelcg_getUInt8(data, length, at, f.width, dst);
            }
            break;
        case 2:
            if (f.isSigned) {
                std::int16_t v;
                kelcg_getInt16(data, length, at, f.width, &v);
                std::memcpy(dst, &v, 2);
            } else {
                std::uint16_t v;
                kelcg_getUInt16(data, length, at, f.width, &v);
                std::memcpy(dst, &v, 2);
            }
            break;
        case 4:
            if (f.isSigned) {
                std::int32_t v;
                kelcg_getInt32(data, length, at, f.width, &v);
                std::memcpy(dst, &v, 4);
            } else {
                std::uint32_t v;
                kelcg_getUInt32(data, length, at, f.width, &v);
                std::memcpy(dst, &v, 4);
            }
            break;
        default:
            if (f.isSigned) {
                std::int64_t v;
                kelcg_getInt64(data, length, at, f.width, &v);
                std::memcpy(dst, &v, 8);
            } else {
                std::uint64_t v;
                kelcg_getUInt64(data, length, at, f.width, &v);
                std::memcpy(dst, &v, 8);
            }
            break;
    }
}

// Stores a preset value in the member's width (little-endian host).
void storePreset(const Field& f, std::uint8_t* dst) {
    const std::uint64_t v = static_cast<std::uint64_t>(f.preset);
    std::memcpy(dst, &v, f.stride);
}

void setHeader(void* record, std::uint32_t kind, void* father) {
    kelcg_header h{kind, 0, father};
    std::memcpy(record, &h, sizeof h);
}

std::uint32_t consumedBitsOf(const void* record) {
    kelcg_header h;
    std::memcpy(&h, record, sizeof h);
    return h.consumedBits;
}

// The value of a plain field (its first value) as stored in the record.
std::uint64_t storedValue(const Field& f, const std::uint8_t* base) {
    std::uint64_t v = 0;
    std::memcpy(&v, base + f.offset, f.stride);
    return v;
}

bool slotSelected(const Field& slot, std::uint64_t selector) {
    for (std::uint8_t i = 0; i < slot.rangeCount; ++i)
        if (selector >= slot.ranges[i].first && selector <= slot.ranges[i].last) return true;
    return false;
}

bool hasSubRecords(const Record& r) {
    for (std::uint16_t i = 0; i < r.fieldCount; ++i)
        if (r.fields[i].isSubRecord()) return true;
    return false;
}

}  // namespace

std::int32_t decodeRecord(const Codec& codec, std::uint32_t kind, const std::uint8_t* state,
                          const std::uint8_t* data, std::uint16_t length, std::uint32_t* offset, void* father,
                          std::uint32_t declaredSize, void* record) {
    const Record& r = codec.records[kind];
    auto* base = static_cast<std::uint8_t*>(record);
    const std::uint32_t start = *offset;
    const std::uint64_t available = static_cast<std::uint64_t>(length) * 8u;
    const std::int32_t internalCode = codec.firstCodes[kind + 1] + 1;
    const std::int32_t lastSizeCode = internalCode + 1;
    const bool nestedSizeCheck = declaredSize != 0 && father != nullptr && hasSubRecords(r);
    std::uint32_t consumed = 0;

    // Header and presets.
    setHeader(record, kind, father);
    for (std::uint16_t i = 0; i < r.fieldCount; ++i) {
        const Field& f = r.fields[i];
        std::uint8_t* member = base + f.offset;
        if (f.form == FieldForm::kText) {
            kelcg_fill(member, ' ', static_cast<std::uint16_t>(f.count + 1));
        } else if (f.preset != kNoPreset) {
            if (f.isSubRecord()) {
                for (std::uint16_t e = 0; e < f.count; ++e)
                    setHeader(member + e * f.stride, static_cast<std::uint32_t>(f.preset), record);
            } else {
                storePreset(f, member);
            }
        }
    }

    // A declared size: the cursor before the start is a codec fault, more
    // bits than declared the given code, else the cursor moves to its end.
    auto checkSize = [&](std::int32_t code) -> std::int32_t {
        KELCG_ASSERT(*offset >= start, kOffsetText);
        if (*offset - start > declaredSize) return code;
        *offset = start + declaredSize;
        return 0;
    };

    std::int32_t error = 0;
    std::int32_t code = codec.firstCodes[kind];
    bool subRecordSeen = false;
    for (std::uint16_t i = 0; i < r.fieldCount && error == 0; ++i) {
        const Field& f = r.fields[i];
        std::uint8_t* member = base + f.offset;
        if (!f.isSubRecord()) {
            const std::int32_t fieldCode = code--;
            std::uint16_t read = 0;
            for (; read < f.count; ++read) {
                if (available < static_cast<std::uint64_t>(*offset) + f.width) {
                    error = fieldCode;
                    break;
                }
                readValue(f, data, length, *offset, member + read * f.stride);
                *offset += f.width;
                consumed += f.width;
            }
            if (f.form == FieldForm::kText) member[read] = 0;
            continue;
        }
        if (!subRecordSeen) {
            subRecordSeen = true;
            const std::int32_t sizeCode = code--;
            if (nestedSizeCheck) error = checkSize(sizeCode);
            if (error != 0) break;
        }
        if (f.form == FieldForm::kSlot && !slotSelected(f, storedValue(r.fields[f.selector], base))) continue;
        for (std::uint16_t e = 0; e < f.count && error == 0; ++e) {
            void* sub = member + e * f.stride;
            const std::int32_t result =
                decodeRecord(codec, f.subKind, state, data, length, offset, record, 0, sub);
            if (result < 0)
                error = result;
            else
                consumed += consumedBitsOf(sub);
        }
    }

    kelcg_header h;
    std::memcpy(&h, record, sizeof h);
    h.consumedBits = consumed;
    std::memcpy(record, &h, sizeof h);

    if (error == 0 && declaredSize != 0 && !nestedSizeCheck) error = checkSize(lastSizeCode);
    if (error != 0) return error;
    if (*offset < start) return internalCode;
    return static_cast<std::int32_t>(*offset - start);
}

std::int32_t dispatch(const Codec& codec, std::uint8_t* state, const std::uint8_t* data, std::uint16_t length,
                      void* out) {
    auto* typeMember = static_cast<std::uint8_t*>(out) + codec.typeMemberOffset;
    if (static_cast<std::uint32_t>(length) * 8u <= codec.typeBitOffset + codec.typeBitWidth) {
        if (state != nullptr) state[codec.unmatchedStateByte] = *typeMember;
        return codec.invalidMessageCode();
    }
    kelcg_getUInt8(data, length, codec.typeBitOffset, codec.typeBitWidth, typeMember);
    const std::uint8_t type = *typeMember;
    for (std::uint16_t i = 0; i < codec.dispatchCount; ++i) {
        const DispatchEntry& d = codec.dispatch[i];
        if (type != d.type) continue;
        if (state != nullptr && (state[(d.kind + 1) / 8] & (0x80u >> (d.kind % 8))) == 0)
            return codec.disabledCode(i);
        std::uint32_t offset = 0;
        const std::int32_t result =
            decodeRecord(codec, d.kind, state, data, length, &offset, nullptr, 0, out);
        if (result < 0) return result;
        if (offset > 0) return static_cast<std::int32_t>(offset);
    }
    if (state != nullptr) state[codec.unmatchedStateByte] = type;
    return codec.invalidMessageCode();
}

NameTable::NameTable(const Codec& codec) {
    const std::string p = std::string(codec.prefix) + "_ERR_";
    none_ = p + "NONE";
    errors_.push_back(p + "INVALID_CRC");
    for (std::uint32_t k = 0; k < codec.recordCount; ++k) {
        const Record& r = codec.records[k];
        if (r.fieldCount == 0) continue;
        const std::string s = p + r.word + "_";
        int firstSub = -1;
        for (int i = 0; i < r.fieldCount; ++i) {
            const Field& f = r.fields[i];
            if (!f.isSubRecord()) {
                errors_.push_back(s + f.name + "_EXT_BUFFER_OVERFLOW");
            } else if (firstSub < 0) {
                firstSub = i;
                errors_.push_back(s + f.name + "_SIZE_UNDERFLOW");
            }
        }
        if (firstSub != r.fieldCount - 1)
            errors_.push_back(s + r.fields[r.fieldCount - 1].name + "_SIZE_UNDERFLOW");
        errors_.push_back(s + "INTERNAL");
    }
    for (std::uint16_t i = 0; i < codec.dispatchCount; ++i)
        errors_.push_back(p + codec.records[codec.dispatch[i].kind].word + "_DISABLED");
    errors_.push_back(p + "INVALID_MESSAGE");
    errors_.push_back(p + "EOF");
    for (std::uint32_t k = 0; k < codec.recordCount; ++k)
        messages_.push_back(std::string(codec.prefix) + "_" + codec.records[k].word);
}

const char* NameTable::errorName(std::int32_t code) const {
    if (code >= 0) return none_.c_str();
    const std::int64_t index = -static_cast<std::int64_t>(code) - 1;
    if (index >= static_cast<std::int64_t>(errors_.size())) return "???";
    return errors_[static_cast<std::size_t>(index)].c_str();
}

const char* NameTable::messageName(std::uint32_t kind) const {
    return kind < messages_.size() ? messages_[kind].c_str() : "???";
}

}  // namespace kelcg
