// Table-driven engine of the generated message codecs: the record decoding
// rule, the dispatcher and the name tables (see kelcg_codec.h).
#include "engine/runtime/kelcg_codec.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/runtime/byte_order.h"

namespace kelcg {

namespace {

constexpr const char* kOffsetText = "(*offset) >= loffset";

// Reads one value of field f at bit position `at` into dst with the runtime
// reader of its width and signedness.
void readValue(const FieldShape& f, std::uint8_t width, const std::uint8_t* data, std::uint16_t length,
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
void storePreset(const FieldShape& f, std::uint8_t* dst) {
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
std::uint64_t storedValue(const FieldShape& f, const std::uint8_t* base) {
    return loadUnsigned(base + f.offset, f.stride);
}

// Forms a derived member from the members read before it.
void formDerived(const FieldShape& f, std::uint8_t* base) {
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
        storeUnsigned(member, f.stride,
                      ((((raw * f.multiplier - f.minus) & mask) / f.divisor) + f.plus) & mask);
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

bool slotSelected(const Codec& codec, const FieldRow& slot, std::uint64_t selector) {
    const ValueRange* const ranges = codec.ranges + slot.ranges;
    for (std::uint8_t i = 0; i < slot.rangeCount; ++i)
        if (selector >= ranges[i].first && selector <= ranges[i].last) return true;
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

bool kindIn(const Codec& codec, const GuardRow& guard, std::uint32_t kind) {
    const ValueRange* const kinds = codec.ranges + guard.kinds;
    for (std::uint8_t i = 0; i < guard.kindCount; ++i)
        if (kind >= kinds[i].first && kind <= kinds[i].last) return true;
    return false;
}

// The values the fields of one record depend on: the record itself and its
// ancestors. Each ancestor is found the first time a field reaches it (the
// fathers do not change while the record is decoded); its guards are
// asserted at every reference, through the kinds' guard bits.
class Ancestry {
public:
    // passes[k]: bit i set when kind k satisfies guard i.
    Ancestry(const Codec& codec, const std::uint8_t* passes, const void* record)
        : codec_(codec), passes_(passes) {
        holders_[0] = record;
    }

    const Codec& codec() const { return codec_; }

    [[gnu::noinline]] std::uint64_t value(const ValueRef& ref) {
        if (ref.level == 0)
            return loadUnsigned(static_cast<const std::uint8_t*>(holders_[0]) + ref.offset, ref.bytes);
        const void* holder = ancestor(ref.level);
        if (ref.guards != 0) assertGuards(holder, ref);
        return loadUnsigned(static_cast<const std::uint8_t*>(holder) + ref.offset, ref.bytes);
    }

private:
    static constexpr int kLevels = 4;  // levels kept: the record and three ancestors

    // The record `level` fathers above, asserting each father on the way.
    const void* ancestor(int level) {
        if (level < known_) return holders_[level];
        int at = known_ - 1;
        const void* holder = holders_[at];
        while (at < level) {
            ++at;
            holder = headerOf(holder).kelcg_father;
            if (holder == nullptr) fatherMissing(__LINE__, at);
            if (at < kLevels) {
                holders_[at] = holder;
                known_ = at + 1;
            }
        }
        return holder;
    }

    // The reference's guards on the ancestor's kind; the first one failing,
    // in guard order, ends the process.
    void assertGuards(const void* holder, const ValueRef& ref) const {
        const std::uint32_t kind = headerOf(holder).kind;
        const unsigned asked = ref.guards & ((1u << codec_.guardCount) - 1u);
        if (kind < codec_.recordCount && (asked & ~passes_[kind]) == 0) return;
        for (std::uint8_t g = 0; g < codec_.guardCount; ++g) {
            if ((asked & (1u << g)) == 0 || kindIn(codec_, codec_.guards[g], kind)) continue;
            guardFailed(__LINE__, g, ref.level);
        }
    }

    // The failures, out of line: the lookups above then keep no strings on
    // their frames (nor a stack canary). value() itself stays one small call:
    // inlined into every caller it made the decoding loop slower, measured.
    [[noreturn, gnu::cold, gnu::noinline]] void fatherMissing(int line, int level) const {
        assertionFailed(line, ancestorText(codec_, level) + " != NULL");
    }
    [[noreturn, gnu::cold, gnu::noinline]] void guardFailed(int line, std::uint8_t g, int level) const {
        assertionFailed(line, std::string(codec_.prefix) + "_" + codec_.text(codec_.guards[g].macro) + "(" +
                                  ancestorText(codec_, level) + ")");
    }

    const Codec& codec_;
    const std::uint8_t* passes_;
    const void* holders_[kLevels];  // [0, known_) set
    int known_ = 1;                 // holders_[0, known_) found
};

bool holds(Ancestry& values, const ConditionRow& c) {
    const std::uint64_t v = values.value(c.value);
    if (c.mask != 0) return (v & c.mask) != 0;
    const ValueRange* const ranges = values.codec().ranges + c.ranges;
    for (std::uint8_t i = 0; i < c.rangeCount; ++i)
        if (v >= ranges[i].first && v <= ranges[i].last) return true;
    return false;
}

// Entries of a counted field: its count, times its second factor if any.
std::uint64_t entryCount(Ancestry& values, const FieldShape& f) {
    const std::uint64_t n = values.value(f.from);
    return f.times.isSet() ? n * values.value(f.times) : n;
}

// A derived member: set bits of a value, a product kept in 8 bits, the
// non-zero entries among the first n of an array, or a difference.
std::uint8_t derivedValue(Ancestry& values, const FieldRow* fields, const FieldShape& f,
                          const std::uint8_t* base) {
    if (f.form == FieldForm::kBitCount) {
        const std::uint64_t counted = values.value(f.from);
        return f.from.bytes <= 4 ? kelcg_countBits32(static_cast<std::uint32_t>(counted))
                                 : kelcg_countBits64(counted);
    }
    if (f.form == FieldForm::kProduct) return static_cast<std::uint8_t>(entryCount(values, f));
    if (f.form == FieldForm::kDifference) {
        const std::uint64_t v = values.value(f.from);
        return f.floorAtZero ? static_cast<std::uint8_t>(v > f.subtrahend ? v - f.subtrahend : 0)
                             : static_cast<std::uint8_t>(v - f.subtrahend);
    }
    const FieldShape& array = fields[f.selector];
    const std::uint64_t n = values.value(f.from);
    std::uint8_t ones = 0;
    for (std::uint64_t e = 0; e < n && e < array.count; ++e) {
        const std::uint64_t v = loadUnsigned(base + array.offset + e * array.stride, array.stride);
        ones = static_cast<std::uint8_t>(ones + (v != 0 ? 1 : 0));
    }
    return ones;
}

// (1 - 2 x sign) x magnitude x 2^exponent in the member's precision.
void storeSignMagnitude(const FieldShape& f, bool negative, std::uint64_t magnitude, std::uint8_t* dst) {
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
void presetFields(const FieldRow* fields, std::uint16_t fieldCount, std::uint8_t* base) {
    for (std::uint16_t i = 0; i < fieldCount; ++i) {
        const FieldShape& f = fields[i];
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

// The `width` bits (1-64) at bit `at`, MSB first, from a 64-bit window of
// the buffer; the caller has checked that they lie in its `length` bytes.
inline std::uint64_t fieldBits(const std::uint8_t* data, std::uint16_t length, std::uint32_t at,
                               unsigned width) {
    const std::uint32_t byte = at / 8u;
    const unsigned shift = at % 8u;
    std::uint64_t window = 0;
    if (byte + 8u <= length) {
        window = (static_cast<std::uint64_t>(Be_getU32(data + byte)) << 32) | Be_getU32(data + byte + 4u);
    } else {
        for (std::uint32_t i = 0; byte + i < length; ++i)
            window |= static_cast<std::uint64_t>(data[byte + i]) << (56u - 8u * i);
    }
    window <<= shift;
    if (shift + width > 64u) window |= data[byte + 8u] >> (8u - shift);  // the field ends in the ninth byte
    return window >> (64u - width);
}

// The low `bytes` bytes (1, 2, 4 or 8) of v stored at p, tested in turn.
inline void storeValue(std::uint8_t* p, std::uint32_t bytes, std::uint64_t v) {
    if (bytes == 1) {
        p[0] = static_cast<std::uint8_t>(v);
    } else if (bytes == 2) {
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, sizeof w);
    } else if (bytes == 4) {
        const auto w = static_cast<std::uint32_t>(v);
        std::memcpy(p, &w, sizeof w);
    } else {
        std::memcpy(p, &v, sizeof v);
    }
}

// Two's-complement value of the low `width` bits of v, in 64 bits.
std::uint64_t signExtended(std::uint64_t v, unsigned width) {
    if (width >= 64u) return v;
    const unsigned shift = 64u - width;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v << shift) >> shift);
}

// --- record plans --------------------------------------------------------------
//
// A codec's tables compiled once for decoding: per record the steps of its
// fields with their error codes numbered, the way each is decoded chosen,
// and whether the record has sub-records.

enum class StepKind : std::uint8_t {
    kValue,          // one plain value that fits its member in every width
    kValues,         // plain values, a text or check bytes
    kSubRecords,     // a sub-record (array) or a page slot
    kBitCopy,        //
    kSignMagnitude,  //
    kFormed,         // FieldForm::kDerived
    kCountedValue,   // set-bit count, product, ones count or difference with a value
    kPresetOnly,     // a difference without a value: its preset
};

// One field of a record: what its decoding reads, copied from the field so
// that a record's steps lie together.
struct Step {
    const FieldRow* field;        // the rest of the field
    const ConditionRow* present;  // read only when it holds
    const ConditionRow* wide;     // otherWidth when it holds
    ValueRef count;               // counted: the entry count
    std::uint32_t offset;         // of the member
    std::uint32_t stride;         // bytes per value or sub-record
    std::uint32_t subKind;        // sub-record or slot
    std::int32_t code;            // values: EXT_BUFFER_OVERFLOW; first sub-record field: SIZE_UNDERFLOW
    std::int32_t capacityCode;    // counted: INT_BUFFER_OVERFLOW
    std::uint16_t capacity;       // values, characters or sub-records
    std::uint8_t width;           // bits per value
    std::uint8_t otherWidth;      //
    StepKind kind;
    bool counted;
    bool firstSubRecord;
    bool fastRead;  // every width it takes fits its member: read through fieldBits
    bool isSigned;
    bool text;
    bool checkBytes;
    bool slot;
};

struct RecordPlan {
    std::uint32_t firstStep;
    std::uint16_t stepCount;
    bool hasSubRecords;
    bool hasPresets;
    std::int32_t internalCode;
    std::int32_t sizeCode;  // SIZE_UNDERFLOW of the check after the last field
};

// The SIZE_UNDERFLOW code of the size check after a record's last field:
// the last one in code order, named after the last field. When the last
// field is the first sub-record field that code is its own, and a counted
// one has its INT_BUFFER_OVERFLOW between that code and INTERNAL.
std::int32_t lastFieldSizeCode(const Codec& codec, std::uint32_t kind) {
    std::int32_t code = codec.firstCodes[kind];
    std::int32_t sizeCode = 0;
    forEachCode(codec.fieldsOf(kind), codec.records[kind].fieldCount, [&](int, CodeSuffix suffix) {
        if (suffix == CodeSuffix::kSizeUnderflow) sizeCode = code;
        --code;
    });
    return sizeCode;
}

// A width the member's reader takes as it is (the table builders hold
// every constant table to this).
bool fitsMember(unsigned width, std::uint32_t stride) {
    return width >= 1 && width <= 64 && storageBytes(width) == stride;
}

class CodecPlan {
public:
    explicit CodecPlan(const Codec& codec)
        : codec_(&codec),
          records_(codec.records),
          recordCount_(codec.recordCount),
          firstCodes_(codec.firstCodes) {
        plans_.reserve(codec.recordCount);
        passes_.resize(codec.recordCount);
        for (std::uint32_t kind = 0; kind < codec.recordCount; ++kind) {
            addRecord(codec, kind);
            for (std::uint8_t g = 0; g < codec.guardCount; ++g)
                if (kindIn(codec, codec.guards[g], kind))
                    passes_[kind] = static_cast<std::uint8_t>(passes_[kind] | (1u << g));
        }
    }

    // The plan was built from these tables.
    bool describes(const Codec& codec) const {
        return codec_ == &codec && records_ == codec.records && recordCount_ == codec.recordCount &&
               firstCodes_ == codec.firstCodes;
    }
    const RecordPlan& record(std::uint32_t kind) const { return plans_[kind]; }
    const std::uint8_t* guardPasses() const { return passes_.data(); }
    const Step* steps(const RecordPlan& p) const { return steps_.data() + p.firstStep; }

private:
    // Steps in field order, their codes counted as the decoding rule meets them.
    void addRecord(const Codec& codec, std::uint32_t kind) {
        const RecordRow& r = codec.records[kind];
        const FieldRow* const fields = codec.fieldsOf(kind);
        RecordPlan p{static_cast<std::uint32_t>(steps_.size()),
                     r.fieldCount,
                     false,
                     r.hasPresets,
                     codec.firstCodes[kind] - r.internalIndex,
                     lastFieldSizeCode(codec, kind)};
        std::int32_t code = codec.firstCodes[kind];
        for (std::uint16_t i = 0; i < r.fieldCount; ++i) {
            const FieldRow& f = fields[i];
            Step s{};
            s.field = &f;
            s.present = codec.condition(f.present);
            s.wide = codec.condition(f.wide);
            s.count = f.from;
            s.offset = f.offset;
            s.stride = f.stride;
            s.subKind = f.subKind;
            s.capacity = f.count;
            s.width = f.width;
            s.otherWidth = f.otherWidth;
            s.kind = StepKind::kValues;
            s.counted = f.isCounted();
            s.isSigned = f.isSigned;
            s.text = f.form == FieldForm::kText;
            s.checkBytes = f.form == FieldForm::kCheckBytes;
            s.slot = f.form == FieldForm::kSlot;
            if (f.form == FieldForm::kBitCopy) {
                s.kind = StepKind::kBitCopy;
            } else if (f.form == FieldForm::kSignMagnitude) {
                s.kind = StepKind::kSignMagnitude;
            } else if (f.isDerived()) {
                s.kind = f.form == FieldForm::kDerived ? StepKind::kFormed
                         : f.from.isSet()              ? StepKind::kCountedValue
                                                       : StepKind::kPresetOnly;
            } else {
                if (!f.isSubRecord()) {
                    s.code = code--;
                    s.fastRead =
                        fitsMember(f.width, f.stride) && (f.wide == 0 || fitsMember(f.otherWidth, f.stride));
                } else {
                    s.kind = StepKind::kSubRecords;
                    if (!p.hasSubRecords) {
                        p.hasSubRecords = true;
                        s.firstSubRecord = true;
                        s.code = code--;
                    }
                }
                if (s.counted) s.capacityCode = code--;
                if (s.counted && f.integerOverflowCode) --code;
            }
            if (s.kind == StepKind::kValues && s.fastRead && !s.counted && s.capacity == 1 &&
                f.form == FieldForm::kPlain)
                s.kind = StepKind::kValue;
            steps_.push_back(s);
        }
        plans_.push_back(p);
    }

    const Codec* codec_;
    const RecordRow* records_;
    std::uint32_t recordCount_;
    const std::int32_t* firstCodes_;
    std::vector<RecordPlan> plans_;
    std::vector<Step> steps_;
    std::vector<std::uint8_t> passes_;  // per kind, the guards it satisfies
};

// The plan of a codec (a table of static storage), built on its first use
// and kept for the process.
const CodecPlan& planOf(const Codec& codec) {
    static constexpr std::size_t kSlots = 64;
    static std::atomic<const CodecPlan*> slots[kSlots];
    for (const std::atomic<const CodecPlan*>& slot : slots) {
        const CodecPlan* plan = slot.load(std::memory_order_acquire);
        if (plan == nullptr) break;
        if (plan->describes(codec)) return *plan;
    }
    static std::mutex building;
    static std::vector<std::unique_ptr<CodecPlan>> overflow;  // codecs beyond the slots
    const std::lock_guard<std::mutex> lock(building);
    for (std::atomic<const CodecPlan*>& slot : slots) {
        const CodecPlan* plan = slot.load(std::memory_order_acquire);
        if (plan == nullptr) {
            plan = new CodecPlan(codec);
            slot.store(plan, std::memory_order_release);
            return *plan;
        }
        if (plan->describes(codec)) return *plan;
    }
    for (const std::unique_ptr<CodecPlan>& plan : overflow)
        if (plan->describes(codec)) return *plan;
    overflow.push_back(std::make_unique<CodecPlan>(codec));
    return *overflow.back();
}

// One decode call: the codec, its plan and the buffer.
struct Input {
    const Codec& codec;
    const CodecPlan& plan;
    const std::uint8_t* state;
    const std::uint8_t* data;
    std::uint16_t length;
};

// The decoding rule of one record (see kelcg_codec.h), by its plan.
std::int32_t decodePlanned(const Input& in, std::uint32_t kind, std::uint32_t* offset, void* father,
                           std::uint32_t declaredSize, void* record) {
    const RecordPlan& plan = in.plan.record(kind);
    const Step* const steps = in.plan.steps(plan);
    const std::uint16_t stepCount = plan.stepCount;
    const std::uint8_t* const data = in.data;
    const std::uint16_t length = in.length;
    auto* const base = static_cast<std::uint8_t*>(record);
    const std::uint32_t start = *offset;
    const std::uint64_t available = static_cast<std::uint64_t>(length) * 8u;
    const bool nestedSizeCheck = declaredSize != 0 && father != nullptr && plan.hasSubRecords;
    std::uint32_t at = start;  // the cursor, stored back before a sub-record and at the end
    std::uint32_t consumed = 0;

    setHeader(record, kind, father);
    if (plan.hasPresets) presetFields(in.codec.fieldsOf(kind), in.codec.records[kind].fieldCount, base);

    // A declared size: the cursor before the start is a codec fault, more
    // bits than declared the given code, else the cursor moves to its end.
    auto checkSize = [&](std::int32_t code) -> std::int32_t {
        KELCG_ASSERT(at >= start, kOffsetText);
        if (at - start > declaredSize) return code;
        at = start + declaredSize;
        return 0;
    };

    Ancestry values(in.codec, in.plan.guardPasses(), record);
    std::int32_t error = 0;
    for (std::uint16_t i = 0; i < stepCount && error == 0; ++i) {
        const Step& s = steps[i];
        std::uint8_t* const member = base + s.offset;
        if (s.kind == StepKind::kValue) {  // the common case, kept out of the switch
            if (s.present != nullptr && !holds(values, *s.present)) continue;
            const unsigned width = s.wide != nullptr && holds(values, *s.wide) ? s.otherWidth : s.width;
            if (available < static_cast<std::uint64_t>(at) + width) {
                error = s.code;
                continue;
            }
            std::uint64_t v = fieldBits(data, length, at, width);
            if (s.isSigned) v = signExtended(v, width);
            storeValue(member, s.stride, v);
            at += width;
            consumed += width;
            continue;
        }
        if (s.kind == StepKind::kSubRecords) {
            if (s.firstSubRecord && nestedSizeCheck) {
                error = checkSize(s.code);
                if (error != 0) break;
            }
            if (s.slot &&
                !slotSelected(in.codec, *s.field, storedValue(s.field[s.field->selector - i], base)))
                continue;
            if (s.present != nullptr && !holds(values, *s.present)) continue;
            const std::uint64_t entries = s.counted ? entryCount(values, *s.field) : s.capacity;
            for (std::uint64_t e = 0; e < entries && error == 0; ++e) {
                if (e >= s.capacity) {
                    error = s.capacityCode;
                    break;
                }
                void* const sub = member + e * s.stride;
                *offset = at;
                const std::int32_t result = decodePlanned(in, s.subKind, offset, record, 0, sub);
                at = *offset;
                if (result < 0)
                    error = result;
                else
                    consumed += headerOf(sub).consumedBits;
            }
            continue;
        }
        switch (s.kind) {
            case StepKind::kValue:
            case StepKind::kSubRecords:
                continue;
            case StepKind::kBitCopy:
                member[0] = static_cast<std::uint8_t>((values.value(s.field->from) >> s.field->bit) & 1u);
                continue;
            case StepKind::kSignMagnitude:
                storeSignMagnitude(*s.field, values.value(s.field->sign) != 0, values.value(s.field->from),
                                   member);
                continue;
            case StepKind::kFormed:
                formDerived(*s.field, base);
                continue;
            case StepKind::kCountedValue:
                member[0] = derivedValue(values, s.field - i, *s.field, base);
                continue;
            case StepKind::kPresetOnly:
                continue;
            case StepKind::kValues: {
                if (s.present != nullptr && !holds(values, *s.present)) continue;
                const unsigned width = s.wide != nullptr && holds(values, *s.wide) ? s.otherWidth : s.width;
                if (s.checkBytes) {
                    const std::uint32_t padding = (8u - at % 8u) % 8u;
                    at += padding;
                    consumed += padding;
                }
                const std::uint64_t entries = s.counted ? entryCount(values, *s.field) : s.capacity;
                const std::uint64_t held = entries < s.capacity ? entries : s.capacity;
                std::uint32_t read = 0;
                for (; read < held; ++read) {
                    if (available < static_cast<std::uint64_t>(at) + width) {
                        error = s.code;
                        break;
                    }
                    std::uint8_t* const dst = member + read * s.stride;
                    if (s.fastRead) {
                        std::uint64_t v = fieldBits(data, length, at, width);
                        if (s.isSigned) v = signExtended(v, width);
                        storeValue(dst, s.stride, v);
                    } else {
                        readValue(*s.field, static_cast<std::uint8_t>(width), data, length, at, dst);
                    }
                    at += width;
                    consumed += width;
                }
                if (error == 0 && entries > s.capacity) error = s.capacityCode;
                if (s.text) member[read] = 0;
                continue;
            }
        }
    }

    std::memcpy(base + offsetof(kelcg_header, consumedBits), &consumed, sizeof consumed);

    if (error == 0 && declaredSize != 0 && !nestedSizeCheck) error = checkSize(plan.sizeCode);
    *offset = at;
    if (error != 0) return error;
    if (at < start) return plan.internalCode;
    return static_cast<std::int32_t>(at - start);
}

}  // namespace

std::int32_t decodeRecord(const Codec& codec, std::uint32_t kind, const std::uint8_t* state,
                          const std::uint8_t* data, std::uint16_t length, std::uint32_t* offset, void* father,
                          std::uint32_t declaredSize, void* record) {
    const Input in{codec, planOf(codec), state, data, length};
    return decodePlanned(in, kind, offset, father, declaredSize, record);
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
        const RecordRow& r = codec.records[k];
        const FieldRow* const fields = codec.fieldsOf(k);
        const std::string s = p + codec.text(r.word) + "_";
        std::int32_t code = codec.firstCodes[k];
        forEachCode(fields, r.fieldCount, [&](int field, CodeSuffix suffix) {
            const std::string f = field >= 0 ? s + codec.text(fields[field].name) + "_" : s;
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
                name(codec.disabledCodes[k]) = p + codec.text(codec.records[k].word) + "_DISABLED";
    } else {
        for (std::uint16_t i = 0; i < codec.dispatchCount; ++i)
            name(codec.disabledCode(i)) =
                p + codec.text(codec.records[codec.dispatch[i].kind].word) + "_DISABLED";
    }
    name(codec.invalidMessageCode()) = p + "INVALID_MESSAGE";
    name(codec.eofCode()) = p + "EOF";
    for (std::uint32_t k = 0; k < codec.recordCount; ++k)
        messages_.push_back(std::string(codec.prefix) + "_" + codec.text(codec.records[k].word));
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
