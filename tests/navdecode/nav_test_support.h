// Helpers of the navigation-decoding tests: heap-allocated stores and
// decoder states, a Qbn block builder that writes fields at explicit body
// offsets, a writer of navigation-frame bits, and readers of the external-error buffer and the trace history.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/runtime/trace.h"
#include "tests/support/ext_errors.h"
#include "tests/support/trace_history.h"

namespace navtest {

// Every store and decoder state of one engine, on the heap.
struct Engine {
    std::unique_ptr<SatNavGPSStore> gps{new SatNavGPSStore};
    std::unique_ptr<SatNavGALStore> gal{new SatNavGALStore};
    std::unique_ptr<SatNavGLOStore> glo{new SatNavGLOStore};
    std::unique_ptr<DO229Store> sbas{new DO229Store};
    std::unique_ptr<SatNavBDSStore> bds{new SatNavBDSStore};
    std::unique_ptr<SatNavQZSStore> qzs{new SatNavQZSStore};
    std::unique_ptr<GPSDecoderState> gpsState{new GPSDecoderState};
    std::unique_ptr<SatNavGALDecoderState> galState{new SatNavGALDecoderState};
    std::unique_ptr<SatNavGLODecoderState> gloState{new SatNavGLODecoderState};
    std::unique_ptr<SatNavBDSDecoderState> bdsState{new SatNavBDSDecoderState};
    std::unique_ptr<QZSDecoderState> qzsState{new QZSDecoderState};
    SatNavStore stores{};
    SatNavDecoderStates states{};

    Engine() {
        SatNav_InitStores(gps.get(), gal.get(), glo.get(), sbas.get(), bds.get(), qzs.get(), &stores);
        SatNav_InitDecoderStates(gpsState.get(), galState.get(), gloState.get(), bdsState.get(),
                                 qzsState.get(), &states);
    }
};

// A Qbn block under construction: header of 8 bytes, then the body, whose
// fields are written at the body offsets of the block layout.
class Block {
public:
    Block(std::uint16_t number, std::size_t bodySize) : number_(number), bytes_(8 + bodySize, 0) {}

    template <class T>
    Block& put(std::size_t bodyOffset, T value) {
        std::memcpy(bytes_.data() + 8 + bodyOffset, &value, sizeof value);
        return *this;
    }
    Block& u8(std::size_t o, unsigned v) { return put<std::uint8_t>(o, static_cast<std::uint8_t>(v)); }
    Block& u16(std::size_t o, unsigned v) { return put<std::uint16_t>(o, static_cast<std::uint16_t>(v)); }
    Block& u32(std::size_t o, std::uint32_t v) { return put<std::uint32_t>(o, v); }
    Block& f32(std::size_t o, float v) { return put<float>(o, v); }
    Block& f64(std::size_t o, double v) { return put<double>(o, v); }
    Block& time(std::uint32_t towMs, std::uint16_t wnc) { return u32(0, towMs).u16(4, wnc); }
    Block& bytes(std::size_t o, const void* data, std::size_t n) {
        std::memcpy(bytes_.data() + 8 + o, data, n);
        return *this;
    }

    // Header filled in (sync, ID, Length rounded up to 4, CRC).
    std::vector<std::uint8_t> finish() const {
        std::vector<std::uint8_t> out(bytes_);
        out.resize((out.size() + 3) / 4 * 4, 0);
        QbnEncoder_finalizeBlock(number_, static_cast<std::uint32_t>(bytes_.size()), out.data());
        return out;
    }

private:
    std::uint16_t number_;
    std::vector<std::uint8_t> bytes_;
};

// Writes the low `length` bits of value at frame bit `first` (bit 0 = most
// significant bit of word 0); bits already set stay set.
inline void putBits(std::uint32_t* words, unsigned first, unsigned length, std::int64_t value) {
    for (unsigned i = 0; i < length; ++i) {
        const unsigned bit = first + i;
        if (((static_cast<std::uint64_t>(value) >> (length - 1 - i)) & 1u) != 0)
            words[bit / 32] |= 1u << (31 - bit % 32);
    }
}

// A raw navigation page (GPSRawCA 4017, GPSRawL2C 4018, GPSRawL5 4019,
// QZSRawL1CA 4066 ...): TOW 0, WNc 4, SVID 6 (Qbn numbering), crcPassed 7,
// viterbiCount 8, Source 9 (signal type in the low five bits), freqNr 10,
// rxChannel 11 (channel + 1), then the navigation words from 12.
inline std::vector<std::uint8_t> rawPageBlock(std::uint16_t number, std::uint32_t towMs, std::uint16_t wnc,
                                              std::uint8_t qbnSvid, std::uint8_t source,
                                              const std::uint32_t* words, int wordCount) {
    Block b(number, 12 + 4 * static_cast<std::size_t>(wordCount));
    b.time(towMs, wnc).u8(6, qbnSvid).u8(7, 1).u8(8, 0).u8(9, source).u8(10, 0).u8(11, 1);
    for (int i = 0; i < wordCount; ++i) b.u32(12 + 4 * static_cast<std::size_t>(i), words[i]);
    return b.finish();
}

// A cleared message on the heap, as the decoding driver hands to a decoder.
inline std::unique_ptr<Kel::Nav::Message> freshMessage() {
    auto m = std::make_unique<Kel::Nav::Message>();
    std::memset(m.get(), 0, sizeof *m);
    return m;
}

template <class T>
T readAt(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

using kel::test::extErrors;
using kel::test::historyContains;

}  // namespace navtest
