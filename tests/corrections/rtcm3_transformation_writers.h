// Test-side writers of the RTCM 3 coordinate-transformation messages
// 1021-1027, typed from the message tables of RTCM 10403 section 3.5.9
// (order, width, signedness, bit positions) apart from the codec's tables.
// 1021 and 1022 carry two counted names; their later fields are listed at
// their offset from s = 46 + 8 x (source + target characters). Field codes
// count down from each message's first body code; the grid points of 1023
// and 1024 carry the codes of their entry type (-364, -369).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_frames.h"
#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_reference.h"

namespace rtcm3test {

// 1021 after the names, bits from s.
inline const Layout k1021Body = {
    {"SYSTEM_IDENTIFICATION_NUMBER", 0, 8, false},
    {"UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR", 8, 10, false},
    {"PLATE_NUMBER", 18, 5, false},
    {"COMPUTATION_INDICATOR", 23, 4, false},
    {"HEIGHT_INDICATOR", 27, 2, false},
    {"PHIV", 29, 19, true},
    {"LAMBDAV", 48, 20, true},
    {"DPHIV", 68, 14, false},
    {"DLAMBDAV", 82, 14, false},
    {"DX", 96, 23, true},
    {"DY", 119, 23, true},
    {"DZ", 142, 23, true},
    {"R1", 165, 32, true},
    {"R2", 197, 32, true},
    {"R3", 229, 32, true},
    {"DS", 261, 25, true},
    {"ADD_AS", 286, 24, false},
    {"ADD_BS", 310, 25, false},
    {"ADD_AT", 335, 24, false},
    {"ADD_BT", 359, 25, false},
    {"HORIZONTAL_QUALITY_INDICATOR", 384, 3, false},
    {"VERTICAL_QUALITY_INDICATOR", 387, 3, false},
    {"RESERVED1", 390, 4, false},
};

// 1022 after the names, bits from s: the rows of 1021 up to DS, the
// rotation point (3 x 35 bits), then the rows of 1021 from ADD_AS 105 bits
// later, with a 3-bit RESERVED1.
inline Layout badekasBody() {
    Layout out(k1021Body.begin(), k1021Body.begin() + 16);
    out.insert(out.end(), {{"XP", 286, 35, true}, {"YP", 321, 35, true}, {"ZP", 356, 35, true}});
    for (auto it = k1021Body.begin() + 16; it != k1021Body.end(); ++it)
        out.push_back({it->name, it->bit + 105, it->width, it->isSigned});
    out.back().width = 3;
    return out;
}
inline const Layout k1022Body = badekasBody();

// 1023: before and after the grid (grid points at 144 + 27 i).
inline const Layout k1023Head = {
    {"SYSTEM_IDENTIFICATION_NUMBER", 36, 8, false},
    {"HORIZONTAL_SHIFT_INDICATOR", 44, 1, false},
    {"VERTICAL_SHIFT_INDICATOR", 45, 1, false},
    {"PHI0", 46, 21, true},
    {"LAMBDA0", 67, 22, true},
    {"DPHI", 89, 12, false},
    {"DLAMBDA", 101, 12, false},
    {"MEAN_DPHI", 113, 8, true},
    {"MEAN_DLAMBDA", 121, 8, true},
    {"MEAN_DH", 129, 15, true},
};
inline const Layout k1023Tail = {
    {"HORIZONTAL_INTERPOLATION_METHOD_INDICATOR", 576, 2, false},
    {"VERTICAL_INTERPOLATION_METHOD_INDICATOR", 578, 2, false},
    {"HORIZONTAL_GRID_QUALITY_INDICATOR", 580, 3, false},
    {"VERTICAL_GRID_QUALITY_INDICATOR", 583, 3, false},
    {"MJD_NUMBER", 586, 16, false},
    {"RESERVED1", 602, 6, false},
};

// 1024: before and after the grid (grid points at 156 + 27 i).
inline const Layout k1024Head = {
    {"SYSTEM_IDENTIFICATION_NUMBER", 36, 8, false},
    {"HORIZONTAL_SHIFT_INDICATOR", 44, 1, false},
    {"VERTICAL_SHIFT_INDICATOR", 45, 1, false},
    {"N0", 46, 25, true},
    {"E0", 71, 26, false},
    {"DN", 97, 12, false},
    {"DE", 109, 12, false},
    {"MEAN_DN", 121, 10, true},
    {"MEAN_DE", 131, 10, true},
    {"MEAN_DH", 141, 15, true},
};
inline const Layout k1024Tail = {
    {"HORIZONTAL_INTERPOLATION_METHOD_INDICATOR", 588, 2, false},
    {"VERTICAL_INTERPOLATION_METHOD_INDICATOR", 590, 2, false},
    {"HORIZONTAL_GRID_QUALITY_INDICATOR", 592, 3, false},
    {"VERTICAL_GRID_QUALITY_INDICATOR", 595, 3, false},
    {"MJD_NUMBER", 598, 16, false},
};

inline const Layout kLlhPoint = {
    {"DPHI", kNoBit, 9, true}, {"DLAMBDA", kNoBit, 9, true}, {"DH", kNoBit, 9, true}};
inline const Layout kEnuPoint = {{"DN", kNoBit, 9, true}, {"DE", kNoBit, 9, true}, {"DH", kNoBit, 9, true}};

inline const Layout k1025Layout = {
    {"SYSTEM_IDENTIFICATION_NUMBER", 36, 8, false},
    {"PROJECTION_TYPE", 44, 6, false},
    {"LANO", 50, 34, true},
    {"LONO", 84, 35, true},
    {"ADD_SNO", 119, 30, false},
    {"FE", 149, 36, false},
    {"FN", 185, 35, true},
};
inline const Layout k1026Layout = {
    {"SYSTEM_IDENTIFICATION_NUMBER", 36, 8, false},
    {"PROJECTION_TYPE", 44, 6, false},
    {"LAFO", 50, 34, true},
    {"LOFO", 84, 35, true},
    {"LASP1", 119, 34, true},
    {"LASP2", 153, 34, true},
    {"EFO", 187, 36, false},
    {"NFO", 223, 35, true},
};
inline const Layout k1027Layout = {
    {"SYSTEM_IDENTIFICATION_NUMBER", 36, 8, false},
    {"PROJECTION_TYPE", 44, 6, false},
    {"RECTIFICATION_FLAG", 50, 1, false},
    {"LAPC", 51, 34, true},
    {"LOPC", 85, 35, true},
    {"AZIL", 120, 35, false},
    {"DIFF_ARSG", 155, 26, true},
    {"ADD_SIL", 181, 30, false},
    {"EPC", 211, 36, false},
    {"NPC", 247, 35, true},
};

// The body of 1021 or 1022 at bit positions s + offset.
inline Layout transformationLayout(unsigned number, std::size_t sourceLength, std::size_t targetLength) {
    Layout out = number == 1021 ? k1021Body : k1022Body;
    const unsigned s = 46 + 8 * static_cast<unsigned>(sourceLength + targetLength);
    for (Slot& slot : out) slot.bit += s;
    return out;
}

// 1021 (codes from -287, CRC -320) or 1022 (from -324, CRC -360); each name
// is written with its length as counter unless values set the counter.
inline Frame writeTransformation(unsigned number, const std::string& source, const std::string& target,
                                 const Fields& values) {
    const std::int32_t b = number == 1021 ? -287 : -324;
    FrameWriter w(b);
    w.field("MESSAGE_NUMBER", 12, number, b - 3);
    auto name = [&](const char* counter, const char* array, const std::string& text, std::int32_t code) {
        const auto it = values.find(counter);
        w.field(counter, 5, it != values.end() ? it->second : static_cast<std::int64_t>(text.size()), code);
        for (std::size_t i = 0; i < text.size(); ++i)
            w.field(std::string(array) + "[" + std::to_string(i) + "]", 8, static_cast<std::uint8_t>(text[i]),
                    code - 1);
    };
    name("SOURCE_NAME_COUNTER", "SOURCE_NAME", source, b - 4);
    name("TARGET_NAME_COUNTER", "TARGET_NAME", target, b - 7);
    writeLayout(w, number == 1021 ? k1021Body : k1022Body, values, b - 10);
    return w.finish(number == 1021 ? -320 : -360);
}

// 1023 (codes from -779, grid -364, tail -794, CRC -800) and 1024 (-804,
// -369, -819, CRC -824): the 16 points RESIDUALS[i].NAME.
inline Frame writeGrid(unsigned number, const Fields& values) {
    const bool plane = number == 1024;
    const std::int32_t b = plane ? -804 : -779;
    FrameWriter w(b);
    w.field("MESSAGE_NUMBER", 12, number, b - 3);
    writeLayout(w, plane ? k1024Head : k1023Head, values, b - 4);
    for (std::size_t i = 0; i < 16; ++i)
        writeLayout(w, plane ? kEnuPoint : kLlhPoint, values, plane ? -369 : -364,
                    entryPrefix("RESIDUALS", i));
    writeLayout(w, plane ? k1024Tail : k1023Tail, values, plane ? -819 : -794);
    return w.finish(plane ? -824 : -800);
}

// 1025 (codes from -374, CRC -385), 1026 (-389, -401), 1027 (-405, -419).
inline Frame writeProjection(unsigned number, const Fields& values) {
    switch (number) {
        case 1025:
            return writeFixed(-374, 1025, k1025Layout, values, -385);
        case 1026:
            return writeFixed(-389, 1026, k1026Layout, values, -401);
        default:
            return writeFixed(-405, 1027, k1027Layout, values, -419);
    }
}

// Every field of a grid message at one extreme.
inline Fields gridExtremes(unsigned number, bool high) {
    const bool plane = number == 1024;
    Fields v = extremes(plane ? k1024Head : k1023Head, high);
    const Fields tail = extremes(plane ? k1024Tail : k1023Tail, high);
    v.insert(tail.begin(), tail.end());
    for (std::size_t i = 0; i < 16; ++i) {
        const Fields p = extremes(plane ? kEnuPoint : kLlhPoint, high, entryPrefix("RESIDUALS", i));
        v.insert(p.begin(), p.end());
    }
    return v;
}

inline const Layout& projectionLayout(unsigned number) {
    return number == 1025 ? k1025Layout : number == 1026 ? k1026Layout : k1027Layout;
}

// Every type at both extremes; 1021 and 1022 with empty, short and full names.
inline std::vector<NetworkSample> transformationSamples() {
    std::vector<NetworkSample> out;
    const std::string full(31, '~');
    std::string bytes;
    for (int i = 0; i < 31; ++i) bytes += static_cast<char>(i * 8 + 1);  // any byte but 0
    for (bool high : {true, false}) {
        const std::string h = high ? " high" : " low";
        for (unsigned number : {1021u, 1022u}) {
            const Fields v = extremes(number == 1021 ? k1021Body : k1022Body, high);
            const std::string n = std::to_string(number);
            out.push_back({n + " no names" + h, writeTransformation(number, "", "", v)});
            out.push_back({n + " short names" + h, writeTransformation(number, "ETRS89", "DHDN", v)});
            out.push_back({n + " full names" + h, writeTransformation(number, full, bytes, v)});
        }
        for (unsigned number : {1023u, 1024u})
            out.push_back({std::to_string(number) + h, writeGrid(number, gridExtremes(number, high))});
        for (unsigned number : {1025u, 1026u, 1027u})
            out.push_back({std::to_string(number) + h,
                           writeProjection(number, extremes(projectionLayout(number), high))});
    }
    return out;
}

}  // namespace rtcm3test
