// Tables packed when the program compiles: their texts in one block, each
// row keeping the offset of its text, so the table holds no address and a
// position-independent program starts without relocating it. One packer
// serves every such table (the small name tables below, the settings
// table, the Qbn block catalogue and the generated codecs' names):
//
//   TextPacker<Offset, EmptyTexts> fills a block of 0-terminated texts and
//   names each by an offset of type Offset. The bound rule, the same for
//   every table: a text must start below the largest Offset (that value is
//   kept for "no text"); a table whose texts pass it does not compile.
//   TextBytes<EmptyTexts> counts the bytes of the block beforehand.
//
// Small tables written as an array of texts (null: none) or of (number,
// text) rows are read by the compiler only:
//
//   constexpr const char* kNames[] = {"GPS", nullptr, "GAL"};
//   constexpr auto kNamesPacked = kel::packTexts<kel::textBytes(kNames)>(kNames);
//   kNamesPacked[2]  // "GAL"; kNamesPacked[1] is null
//
// narrowed<T>(value) is the packers' check of every count and index a
// packed row keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace kel {

// Compile-time failures of a table. Each is called only where a table is
// wrong, and a call is no constant expression, so a table that reaches one
// does not compile and the diagnostic names the check.
//
// A count, index or offset that the row type keeping it cannot hold.
inline void tableCountDoesNotFitItsType() {}
// A text starting where the offset type of its rows no longer reaches.
inline void textsPassTheirOffsets() {}

// `value` as T: a table whose count or index T cannot hold does not compile
// (no silent wrap onto another row).
template <class T, class V>
constexpr T narrowed(V value) {
    if (!std::in_range<T>(value)) tableCountDoesNotFitItsType();
    return static_cast<T>(value);
}

constexpr std::size_t textLength(const char* t) {
    std::size_t n = 0;
    while (t[n] != 0) ++n;
    return n;
}

// How a block keeps empty texts: each with a 0 byte of its own, or all of
// them (and null texts) as the block's first byte, offset 0.
enum class EmptyTexts : std::uint8_t { kOwn, kShared };

// Bytes of a block that a TextPacker of the same EmptyTexts fills with the
// texts added, in any order.
template <EmptyTexts E>
struct TextBytes {
    std::size_t bytes = E == EmptyTexts::kShared ? 1 : 0;

    constexpr void add(const char* t) {
        if (t == nullptr || (E == EmptyTexts::kShared && t[0] == 0)) return;
        bytes += textLength(t) + 1;
    }
};

// Fills `block` with 0-terminated texts and names each by its offset.
template <class Offset, EmptyTexts E, std::size_t B>
class TextPacker {
public:
    static_assert(std::is_unsigned_v<Offset>, "a text offset is unsigned");
    // Offset of no text: a null text when empty texts are not shared.
    static constexpr Offset kNone = std::numeric_limits<Offset>::max();

    constexpr explicit TextPacker(std::array<char, B>& block) : block_(block) {
        if constexpr (E == EmptyTexts::kShared) block_[at_++] = 0;
    }

    constexpr Offset add(const char* t) {
        if (t == nullptr) return E == EmptyTexts::kShared ? 0 : kNone;
        if (E == EmptyTexts::kShared && t[0] == 0) return 0;
        if (at_ >= kNone) textsPassTheirOffsets();
        const auto offset = static_cast<Offset>(at_);
        for (std::size_t i = 0; t[i] != 0; ++i) block_[at_++] = t[i];
        block_[at_++] = 0;
        return offset;
    }

private:
    std::array<char, B>& block_;
    std::size_t at_ = 0;
};

// --- small name tables -------------------------------------------------------

inline constexpr std::uint16_t kNoText = std::numeric_limits<std::uint16_t>::max();

// Texts by index, null where there is none.
template <std::size_t N, std::size_t B>
struct IndexedTexts {
    std::array<std::uint16_t, N> at{};  // offset of each text in the block, kNoText: none
    std::array<char, B> texts{};

    static constexpr std::size_t size() { return N; }
    constexpr const char* operator[](std::size_t i) const {
        return at[i] == kNoText ? nullptr : texts.data() + at[i];
    }
};

// (number, text) as written; found by number when packed.
struct NumberedText {
    int number;
    const char* text;
};

template <std::size_t N, std::size_t B>
struct NumberedTexts {
    std::array<int, N> numbers{};
    std::array<std::uint16_t, N> at{};
    std::array<char, B> texts{};

    static constexpr std::size_t size() { return N; }
    // The text of a number, null when the table has none.
    constexpr const char* find(int number) const {
        for (std::size_t i = 0; i < N; ++i)
            if (numbers[i] == number) return at[i] == kNoText ? nullptr : texts.data() + at[i];
        return nullptr;
    }
};

// Bytes of the block of a table's texts.
template <std::size_t N>
constexpr std::size_t textBytes(const char* const (&texts)[N]) {
    TextBytes<EmptyTexts::kOwn> n;
    for (const char* t : texts) n.add(t);
    return n.bytes;
}
template <std::size_t N>
constexpr std::size_t textBytes(const NumberedText (&rows)[N]) {
    TextBytes<EmptyTexts::kOwn> n;
    for (const NumberedText& r : rows) n.add(r.text);
    return n.bytes;
}

// B is textBytes(texts).
template <std::size_t B, std::size_t N>
constexpr IndexedTexts<N, B> packTexts(const char* const (&texts)[N]) {
    static_assert(TextPacker<std::uint16_t, EmptyTexts::kOwn, B>::kNone == kNoText);
    IndexedTexts<N, B> p{};
    TextPacker<std::uint16_t, EmptyTexts::kOwn, B> block(p.texts);
    for (std::size_t i = 0; i < N; ++i) p.at[i] = block.add(texts[i]);
    return p;
}
template <std::size_t B, std::size_t N>
constexpr NumberedTexts<N, B> packTexts(const NumberedText (&rows)[N]) {
    NumberedTexts<N, B> p{};
    TextPacker<std::uint16_t, EmptyTexts::kOwn, B> block(p.texts);
    for (std::size_t i = 0; i < N; ++i) {
        p.numbers[i] = rows[i].number;
        p.at[i] = block.add(rows[i].text);
    }
    return p;
}

}  // namespace kel
