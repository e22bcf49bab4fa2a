// Table-driven engine of the generated message codecs: the record decoding
// rule, the dispatcher and the name tables (see kelcg_codec.h).
#include "engine/runtime/kelcg_codec.h"

#include <cmath>
#include <cstring>

namespace kelcg {

namespace {

constexpr const char* kOffsetText = "(*offset) >= loffset";

// Reads one value of field f at bit position `at` into dst with the runtime
// reader of its width and signedness.
void readValue(const Field& f, std::uint8_t width, const std::uint8_t* data, std::uint16_t length,
               std::uint32_t at, std::uint8_t* dst) {
    switch (f.stride) {
        case 1:
            if (f.isSigned) {
                std::int8_t v;
                kelcg_getInt8(data, length, at, width, &v);
                std::memcpy(dst, &v, 1);
            } else {
                kelcg_getUInt8(data, length, at, width, dst);
            }
            break;
        case 2:
            if (f.isSigned) {
                std::int16_t v;
                kelcg_getInt16(data, length, at, width, &v);
                std::memcpy(dst, &v, 2);
            } else {
                std::uint16_t v;
                kelcg_getUInt16(data, length, at, width, &v);
                std::memcpy(dst, &v, 2);
            }
            break;
        case 4:
            if (f.isSigned) {
                std::int32_t v;
                kelcg_getInt32(data, length, at, width, &v);
                std::memcpy(dst, &v, 4);
            } else {
                std::uint32_t v;
                kelcg_getUInt32(data, length, at, width, &v);
                std::memcpy(dst, &v, 4);
            }
            break;
        default:
            if (f.isSigned) {
                std::int64_t v;
                kelcg_getInt64(data, length, at, width, &v);
                std::memcpy(dst, &v, 8);
            } else {
                std::uint64_t v;
                kelcg_getUInt64(data, length, at, width, &v);
                std::memcpy(dst, &v, 8);
            }
            break;
    }
}

// An unsigned value of 1, 2, 4 or 8 bytes at p (fixed-size loads: no
// store-forwarding stall after the byte-wise writes of the readers).
std::uint64_t loadUnsigned(const std::uint8_t* p, unsigned bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        default: {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
}

// The low `bytes` bytes of v stored at p (little-endian host).
void storeUnsigned(std::uint8_t* p, unsigned bytes, std::uint64_t v) {
    switch (bytes) {
        case 1:
            p[0] = static_cast<std::uint8_t>(v);
            break;
        case 2: {
            const auto w = static_cast<std::uint16_t>(v);
            std::memcpy(p, &w, sizeof w);
            break;
        }
        case 4: {
            const auto w = static_cast<std::uint32_t>(v);
            std::memcpy(p, &w, sizeof w);
            break;
        }
        default:
            std::memcpy(p, &v, sizeof v);
            break;
    }
}

// Stores a preset value in the member's width (little-endian host).
void storePreset(const Field& f, std::uint8_t* dst) {
    storeUnsigned(dst, f.stride, static_cast<std::uint64_t>(f.preset));
}

void setHeader(void* record, std::uint32_t kind, void* father) {
    kelcg_header h{kind, 0, father};
    std::memcpy(record, &h, sizeof h);
}

kelcg_header headerOf(const void* record) {
    kelcg_header h;
    std::memcpy(&h, record, sizeof h);
    return h;
}

// The value of a plain field (its first value) as stored in the record.
std::uint64_t storedValue(const Field& f, const std::uint8_t* base) {
    return loadUnsigned(base + f.offset, f.stride);
}

// Forms a derived member from the members read before it.
void formDerived(const Field& f, std::uint8_t* base) {
    if (f.derive == DerivedOp::kConstant) return;
    const std::uint64_t raw = loadUnsigned(base + f.source, f.sourceBytes);
    std::int64_t value = static_cast<std::int64_t>(raw);
    if (f.sourceSigned && f.sourceBytes < 8) {
        const unsigned shift = 64u - 8u * f.sourceBytes;
        value = static_cast<std::int64_t>(raw << shift) >> shift;
    }
    std::uint8_t* member = base + f.offset;
    if (f.derive == DerivedOp::kRatio) {
        const std::uint64_t mask = f.stride >= 8 ? ~0ull : (1ull << (8u * f.stride)) - 1u;
        storeUnsigned(member, f.stride, ((raw * f.multiplier) & mask) / f.divisor);
        return;
    }
    if (f.stride == sizeof(float)) {
        float v;
        if (f.derive == DerivedOp::kChoice) {
            v = static_cast<float>(raw != 0 ? f.ifSet : f.ifClear);
        } else {
            float factor;
            std::memcpy(&factor, base + f.factor, sizeof factor);
            v = static_cast<float>(value) * factor;
        }
        std::memcpy(member, &v, sizeof v);
    } else {
        double v;
        if (f.derive == DerivedOp::kChoice) {
            v = raw != 0 ? f.ifSet : f.ifClear;
        } else {
            double factor;
            std::memcpy(&factor, base + f.factor, sizeof factor);
            v = static_cast<double>(value) * factor;
        }
        std::memcpy(member, &v, sizeof v);
    }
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

// "<P>_AS_KELCG_HEADER(p)", "<P>_AS_KELCG_HEADER(<P>_AS_KELCG_HEADER(p)->kelcg_father)", ...:
// the expression of the record `levels` fathers above p.
std::string ancestorText(const Codec& codec, int levels) {
    std::string e = "p";
    for (int i = 0; i < levels; ++i)
        e = std::string(codec.prefix) + "_AS_KELCG_HEADER(" + e + ")->kelcg_father";
    return e;
}

[[noreturn]] void assertionFailed(int line, const std::string& text) {
    kelcg_assertFailed(__FILE__, line, text.c_str());
}

bool kindIn(const KindGuard& guard, std::uint32_t kind) {
    for (std::uint8_t i = 0; i < guard.kindCount; ++i)
        if (kind >= guard.kinds[i].first && kind <= guard.kinds[i].last) return true;
    return false;
}

// The value a field depends on, read from the record or one of its
// ancestors after the father and guard assertions.
std::uint64_t referencedValue(const Codec& codec, const ValueRef& ref, const void* record) {
    const void* holder = record;
    for (int level = 1; level <= ref.level; ++level) {
        holder = headerOf(holder).kelcg_father;
        if (holder == nullptr) assertionFailed(__LINE__, ancestorText(codec, level) + " != NULL");
    }
    if (ref.level > 0) {
        const std::uint32_t kind = headerOf(holder).kind;
        for (std::uint8_t g = 0; g < codec.guardCount; ++g) {
            if ((ref.guards & (1u << g)) == 0 || kindIn(codec.guards[g], kind)) continue;
            assertionFailed(__LINE__, std::string(codec.prefix) + "_" + codec.guards[g].macro + "(" +
                                          ancestorText(codec, ref.level) + ")");
        }
    }
    return loadUnsigned(static_cast<const std::uint8_t*>(holder) + ref.offset, ref.bytes);
}

bool holds(const Codec& codec, const Condition& c, const void* record) {
    const std::uint64_t v = referencedValue(codec, c.value, record);
    if (c.mask != 0) return (v & c.mask) != 0;
    for (std::uint8_t i = 0; i < c.rangeCount; ++i)
        if (v >= c.ranges[i].first && v <= c.ranges[i].last) return true;
    return false;
}

// Entries of a counted field: its count, times its second factor if any.
std::uint64_t entryCount(const Codec& codec, const Field& f, const void* record) {
    const std::uint64_t n = referencedValue(codec, f.from, record);
    return f.times.isSet() ? n * referencedValue(codec, f.times, record) : n;
}

// A derived member: set bits of a value, a product kept in 8 bits, the
// non-zero entries among the first n of an array, or a difference.
std::uint8_t derivedValue(const Codec& codec, const Record& r, const Field& f, const void* record,
                          const std::uint8_t* base) {
    if (f.form == FieldForm::kBitCount) {
        const std::uint64_t counted = referencedValue(codec, f.from, record);
        return f.from.bytes <= 4 ? kelcg_countBits32(static_cast<std::uint32_t>(counted))
                                 : kelcg_countBits64(counted);
    }
    if (f.form == FieldForm::kProduct) return static_cast<std::uint8_t>(entryCount(codec, f, record));
    if (f.form == FieldForm::kDifference) {
        const std::uint64_t v = referencedValue(codec, f.from, record);
        return f.floorAtZero ? static_cast<std::uint8_t>(v > f.subtrahend ? v - f.subtrahend : 0)
                             : static_cast<std::uint8_t>(v - f.subtrahend);
    }
    const Field& array = r.fields[f.selector];
    const std::uint64_t n = referencedValue(codec, f.from, record);
    std::uint8_t ones = 0;
    for (std::uint64_t e = 0; e < n && e < array.count; ++e) {
        std::uint64_t v = 0;
        std::memcpy(&v, base + array.offset + e * array.stride, array.stride);
        ones = static_cast<std::uint8_t>(ones + (v != 0 ? 1 : 0));
    }
    return ones;
}

// (1 - 2 x sign) x magnitude x 2^exponent in the member's precision.
void storeSignMagnitude(const Field& f, bool negative, std::uint64_t magnitude, std::uint8_t* dst) {
    if (f.stride == sizeof(float)) {
        const float v =
            (negative ? -1.0f : 1.0f) * static_cast<float>(magnitude) * std::ldexp(1.0f, f.exponent);
        std::memcpy(dst, &v, sizeof v);
    } else {
        const double v =
            (negative ? -1.0 : 1.0) * static_cast<double>(magnitude) * std::ldexp(1.0, f.exponent);
        std::memcpy(dst, &v, sizeof v);
    }
}

// Presets of the record's fields, before anything is read.
void presetFields(const Record& r, std::uint8_t* base) {
    for (std::uint16_t i = 0; i < r.fieldCount; ++i) {
        const Field& f = r.fields[i];
        std::uint8_t* member = base + f.offset;
        if (f.form == FieldForm::kText) {
            if (f.isCounted()) {
                member[0] = 0;
                member[f.count] = 0;
            } else {
                kelcg_fill(member, ' ', static_cast<std::uint16_t>(f.count + 1));
            }
        } else if (f.preset != kNoPreset) {
            if (f.isSubRecord()) {
                for (std::uint16_t e = 0; e < f.count; ++e)
                    setHeader(member + e * f.stride, static_cast<std::uint32_t>(f.preset), base);
            } else {
                storePreset(f, member);
            }
        }
    }
}

}  // namespace

std::int32_t decodeRecord(const Codec& codec, std::uint32_t kind, const std::uint8_t* state,
                          const std::uint8_t* data, std::uint16_t length, std::uint32_t* offset, void* father,
                          std::uint32_t declaredSize, void* record) {
    const Record& r = codec.records[kind];
    auto* base = static_cast<std::uint8_t*>(record);
    const std::uint32_t start = *offset;
    const std::uint64_t available = static_cast<std::uint64_t>(length) * 8u;
    const std::int32_t internalCode = codec.firstCodes[kind] - r.internalIndex;
    const std::int32_t lastSizeCode = internalCode + 1;
    const bool nestedSizeCheck = declaredSize != 0 && father != nullptr && hasSubRecords(r);
    std::uint32_t consumed = 0;

    setHeader(record, kind, father);
    if (r.hasPresets) presetFields(r, base);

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
        if (f.form == FieldForm::kBitCopy) {
            member[0] = static_cast<std::uint8_t>((referencedValue(codec, f.from, record) >> f.bit) & 1u);
            continue;
        }
        if (f.form == FieldForm::kSignMagnitude) {
            storeSignMagnitude(f, referencedValue(codec, f.sign, record) != 0,
                               referencedValue(codec, f.from, record), member);
            continue;
        }
        if (f.isDerived()) {
            if (f.form == FieldForm::kDerived)
                formDerived(f, base);
            else if (f.from.isSet())
                member[0] = derivedValue(codec, r, f, record, base);
            continue;
        }
        const bool isCounted = f.isCounted();
        if (!f.isSubRecord()) {
            const std::int32_t fieldCode = code--;
            const std::int32_t capacityCode = isCounted ? code-- : 0;
            if (isCounted && f.integerOverflowCode) --code;
            if (f.present != nullptr && !holds(codec, *f.present, record)) continue;
            const std::uint8_t width =
                f.wide != nullptr && holds(codec, *f.wide, record) ? f.otherWidth : f.width;
            if (f.form == FieldForm::kCheckBytes) {
                const std::uint32_t padding = (8u - *offset % 8u) % 8u;
                *offset += padding;
                consumed += padding;
            }
            const std::uint64_t entries = isCounted ? entryCount(codec, f, record) : f.count;
            std::uint16_t read = 0;
            for (std::uint64_t e = 0; e < entries; ++e) {
                if (isCounted && e >= f.count) {
                    error = capacityCode;
                    break;
                }
                if (available < static_cast<std::uint64_t>(*offset) + width) {
                    error = fieldCode;
                    break;
                }
                readValue(f, width, data, length, *offset, member + read * f.stride);
                *offset += width;
                consumed += width;
                ++read;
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
        const std::int32_t capacityCode = isCounted ? code-- : 0;
        if (isCounted && f.integerOverflowCode) --code;
        if (f.form == FieldForm::kSlot && !slotSelected(f, storedValue(r.fields[f.selector], base))) continue;
        if (f.present != nullptr && !holds(codec, *f.present, record)) continue;
        const std::uint64_t entries = isCounted ? entryCount(codec, f, record) : f.count;
        for (std::uint64_t e = 0; e < entries && error == 0; ++e) {
            if (isCounted && e >= f.count) {
                error = capacityCode;
                break;
            }
            void* sub = member + e * f.stride;
            const std::int32_t result =
                decodeRecord(codec, f.subKind, state, data, length, offset, record, 0, sub);
            if (result < 0)
                error = result;
            else
                consumed += headerOf(sub).consumedBits;
        }
    }

    kelcg_header h = headerOf(record);
    h.consumedBits = consumed;
    std::memcpy(record, &h, sizeof h);

    if (error == 0 && declaredSize != 0 && !nestedSizeCheck) error = checkSize(lastSizeCode);
    if (error != 0) return error;
    if (*offset < start) return internalCode;
    return static_cast<std::int32_t>(*offset - start);
}

namespace {

// The type field read at its place, or 0 for a field wider than 16 bits.
std::uint32_t readType(const Codec& codec, const std::uint8_t* data, std::uint16_t length) {
    if (codec.typeBitWidth <= 8) {
        std::uint8_t v;
        kelcg_getUInt8(data, length, codec.typeBitOffset, codec.typeBitWidth, &v);
        return v;
    }
    std::uint16_t v;
    kelcg_getUInt16(data, length, codec.typeBitOffset, codec.typeBitWidth, &v);
    return v;
}

void storeUnmatched(const Codec& codec, std::uint8_t* state, std::uint32_t type) {
    const std::uint16_t v = static_cast<std::uint16_t>(type);
    if (codec.typeBytes == 1)
        state[codec.unmatchedStateByte] = static_cast<std::uint8_t>(v);
    else
        std::memcpy(state + codec.unmatchedStateByte, &v, sizeof v);
}

}  // namespace

std::int32_t dispatch(const Codec& codec, std::uint8_t* state, const std::uint8_t* data, std::uint16_t length,
                      void* out) {
    auto* typeMember = static_cast<std::uint8_t*>(out) + codec.typeMemberOffset;
    if (static_cast<std::uint32_t>(length) * 8u <= codec.typeBitOffset + codec.typeBitWidth) {
        if (state != nullptr) {
            std::uint16_t held = 0;
            if (!codec.shortUnmatchedZero) std::memcpy(&held, typeMember, codec.typeBytes);
            storeUnmatched(codec, state, held);
        }
        return codec.invalidMessageCode();
    }
    const std::uint32_t type = readType(codec, data, length);
    const std::uint16_t typeValue = static_cast<std::uint16_t>(type);
    std::memcpy(typeMember, &typeValue, codec.typeBytes);
    const bool subTypeHeld =
        static_cast<std::uint32_t>(length) * 8u > codec.subTypeBitOffset + codec.subTypeBitWidth;
    for (std::uint16_t i = 0; i < codec.dispatchCount; ++i) {
        const DispatchEntry& d = codec.dispatch[i];
        if (type != d.type) continue;
        if (d.subType != kNoSubType) {
            if (!subTypeHeld) continue;
            std::uint16_t subType;
            kelcg_getUInt16(data, length, codec.subTypeBitOffset, codec.subTypeBitWidth, &subType);
            std::memcpy(static_cast<std::uint8_t*>(out) + codec.subTypeMemberOffset, &subType,
                        sizeof subType);
            if (subType != static_cast<std::uint32_t>(d.subType)) continue;
        }
        if (!isEnabled(state, d.kind)) return codec.disabledCode(i);
        std::uint32_t offset = 0;
        const std::int32_t result =
            decodeRecord(codec, d.kind, state, data, length, &offset, nullptr, 0, out);
        if (result < 0) return result;
        if (offset > 0) return static_cast<std::int32_t>(offset);
    }
    if (state != nullptr) storeUnmatched(codec, state, type);
    return codec.invalidMessageCode();
}

NameTable::NameTable(const Codec& codec) {
    const std::string p = std::string(codec.prefix) + "_ERR_";
    none_ = p + "NONE";
    errors_.resize(static_cast<std::size_t>(-static_cast<std::int64_t>(codec.eofCode())));
    auto name = [this](std::int32_t code) -> std::string& {
        return errors_[static_cast<std::size_t>(-static_cast<std::int64_t>(code) - 1)];
    };
    name(kInvalidCrcCode) = p + "INVALID_CRC";
    for (std::uint32_t k = 0; k < codec.recordCount; ++k) {
        const Record& r = codec.records[k];
        const std::string s = p + r.word + "_";
        std::int32_t code = codec.firstCodes[k];
        forEachCode(r.fields, r.fieldCount, [&](int field, CodeSuffix suffix) {
            const std::string f = field >= 0 ? s + r.fields[field].name + "_" : s;
            switch (suffix) {
                case CodeSuffix::kExtBufferOverflow:
                    name(code) = f + "EXT_BUFFER_OVERFLOW";
                    break;
                case CodeSuffix::kIntBufferOverflow:
                    name(code) = f + "INT_BUFFER_OVERFLOW";
                    break;
                case CodeSuffix::kSizeUnderflow:
                    name(code) = f + "SIZE_UNDERFLOW";
                    break;
                case CodeSuffix::kInternal:
                    name(code) = f + "INTERNAL";
                    break;
                case CodeSuffix::kChecksum:
                    name(code) = f + "CHECKSUM";
                    break;
                case CodeSuffix::kIntegerOverflow:
                    name(code) = f + "INTEGER_OVERFLOW";
                    break;
            }
            --code;
        });
    }
    if (codec.disabledCodes != nullptr) {
        for (std::uint32_t k = 0; k < codec.recordCount; ++k)
            if (codec.disabledCodes[k] != 0)
                name(codec.disabledCodes[k]) = p + codec.records[k].word + "_DISABLED";
    } else {
        for (std::uint16_t i = 0; i < codec.dispatchCount; ++i)
            name(codec.disabledCode(i)) = p + codec.records[codec.dispatch[i].kind].word + "_DISABLED";
    }
    name(codec.invalidMessageCode()) = p + "INVALID_MESSAGE";
    name(codec.eofCode()) = p + "EOF";
    for (std::uint32_t k = 0; k < codec.recordCount; ++k)
        messages_.push_back(std::string(codec.prefix) + "_" + codec.records[k].word);
}

const char* NameTable::errorName(std::int32_t code) const {
    if (code >= 0) return none_.c_str();
    const std::int64_t index = -static_cast<std::int64_t>(code) - 1;
    if (index >= static_cast<std::int64_t>(errors_.size())) return "???";
    const std::string& name = errors_[static_cast<std::size_t>(index)];
    return name.empty() ? "???" : name.c_str();
}

const char* NameTable::messageName(std::uint32_t kind) const {
    return kind < messages_.size() ? messages_[kind].c_str() : "???";
}

}  // namespace kelcg
