// Byte-order field accessors for wire records. The engine's own records (Qbn
// block bodies, message payloads, settings values, codec words) are
// little-endian: Le_*. The few outside formats read in network order (the
// SQLite file header, the RINEX SBAS message bytes taken as 32-bit words)
// use Be_*. The accessors assemble and split fields byte by byte (floats
// through memcpy of their bits) and never cast unaligned pointers. p points
// at the field's first byte.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint8_t Le_getU8(const std::uint8_t* p) { return p[0]; }
inline std::int8_t Le_getI8(const std::uint8_t* p) { return static_cast<std::int8_t>(p[0]); }
inline std::uint16_t Le_getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t Le_getI16(const std::uint8_t* p) { return static_cast<std::int16_t>(Le_getU16(p)); }
inline std::uint32_t Le_getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t Le_getI32(const std::uint8_t* p) { return static_cast<std::int32_t>(Le_getU32(p)); }
inline std::uint64_t Le_getU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Le_getU32(p)) | (static_cast<std::uint64_t>(Le_getU32(p + 4)) << 32);
}
inline std::int64_t Le_getI64(const std::uint8_t* p) { return static_cast<std::int64_t>(Le_getU64(p)); }
inline float Le_getF32(const std::uint8_t* p) {
    const std::uint32_t bits = Le_getU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline double Le_getF64(const std::uint8_t* p) {
    const std::uint64_t bits = Le_getU64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void Le_putU8(std::uint8_t* p, std::uint8_t v) { p[0] = v; }
inline void Le_putI8(std::uint8_t* p, std::int8_t v) { p[0] = static_cast<std::uint8_t>(v); }
inline void Le_putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Le_putI16(std::uint8_t* p, std::int16_t v) { Le_putU16(p, static_cast<std::uint16_t>(v)); }
inline void Le_putU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void Le_putI32(std::uint8_t* p, std::int32_t v) { Le_putU32(p, static_cast<std::uint32_t>(v)); }
inline void Le_putU64(std::uint8_t* p, std::uint64_t v) {
    Le_putU32(p, static_cast<std::uint32_t>(v));
    Le_putU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void Le_putI64(std::uint8_t* p, std::int64_t v) { Le_putU64(p, static_cast<std::uint64_t>(v)); }
inline void Le_putF32(std::uint8_t* p, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Le_putU32(p, bits);
}
inline void Le_putF64(std::uint8_t* p, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Le_putU64(p, bits);
}

inline std::uint16_t Be_getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t Be_getU32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
