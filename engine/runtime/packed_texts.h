// Small tables of texts packed when the program compiles: the texts in one
// block, each row the offset of its text, so the table holds no address and
// a position-independent program starts without relocating it. Written as
// an array of texts (null: none) or of (number, text) rows, read by the
// compiler only:
//
//   constexpr const char* kNames[] = {"GPS", nullptr, "GAL"};
//   constexpr auto kNamesPacked = kel::packTexts<kel::textBytes(kNames)>(kNames);
//   kNamesPacked[2]  // "GAL"; kNamesPacked[1] is null
//
// A table whose texts pass the 65,535 bytes an offset holds does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kel {

// Compile-time failure (no constant expression): the texts of a table pass
// what an offset of its rows holds.
inline void textsPassTheirOffsets() {}

inline constexpr std::uint16_t kNoText = std::numeric_limits<std::uint16_t>::max();

constexpr std::size_t textLength(const char* t) {
    std::size_t n = 0;
    while (t[n] != 0) ++n;
    return n;
}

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
            if (numbers[i] == number) return texts.data() + at[i];
        return nullptr;
    }
};

// Bytes of the block of a table's texts, each with its terminating 0.
template <std::size_t N>
constexpr std::size_t textBytes(const char* const (&texts)[N]) {
    std::size_t n = 0;
    for (const char* t : texts)
        if (t != nullptr) n += textLength(t) + 1;
    return n;
}
template <std::size_t N>
constexpr std::size_t textBytes(const NumberedText (&rows)[N]) {
    std::size_t n = 0;
    for (const NumberedText& r : rows) n += textLength(r.text) + 1;
    return n;
}

namespace packing {

// Appends t to the block at *at; its offset.
template <std::size_t B>
constexpr std::uint16_t append(std::array<char, B>& block, std::size_t& at, const char* t) {
    if (at >= kNoText) textsPassTheirOffsets();
    const auto offset = static_cast<std::uint16_t>(at);
    for (std::size_t i = 0; t[i] != 0; ++i) block[at++] = t[i];
    block[at++] = 0;
    return offset;
}

}  // namespace packing

// B is textBytes(texts).
template <std::size_t B, std::size_t N>
constexpr IndexedTexts<N, B> packTexts(const char* const (&texts)[N]) {
    IndexedTexts<N, B> p{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < N; ++i)
        p.at[i] = texts[i] != nullptr ? packing::append(p.texts, at, texts[i]) : kNoText;
    return p;
}
template <std::size_t B, std::size_t N>
constexpr NumberedTexts<N, B> packTexts(const NumberedText (&rows)[N]) {
    NumberedTexts<N, B> p{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < N; ++i) {
        p.numbers[i] = rows[i].number;
        p.at[i] = packing::append(p.texts, at, rows[i].text);
    }
    return p;
}

}  // namespace kel
