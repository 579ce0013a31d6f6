#pragma once
// Game data is big-endian. These helpers read single values from a byte buffer and check
// ranges in 64-bit arithmetic, so that no count or offset taken from a file can wrap.
#include <bit>
#include <cstdint>
#include <cstring>

namespace gamedata::vyntree::be {

inline uint32_t U32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t U16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}
inline int16_t I16(const uint8_t* p) {
    return static_cast<int16_t>(U16(p));
}
inline float F32(const uint8_t* p) {
    return std::bit_cast<float>(U32(p));
}

inline uint32_t Swap32(uint32_t v) {
    return __builtin_bswap32(v);
}
inline uint16_t Swap16(uint16_t v) {
    return __builtin_bswap16(v);
}

// Converts `count` 32-bit words stored at `p` from big-endian in place.
inline void SwapWords32(void* p, size_t count) {
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, b + 4 * i, 4);
        v = Swap32(v);
        std::memcpy(b + 4 * i, &v, 4);
    }
}

// True when `count` records of `size` bytes starting at `offset` lie inside `total` bytes.
// Negative counts never fit; no records always fit, wherever their offset points.
inline bool Fits(int64_t offset, int64_t count, int64_t size, int64_t total) {
    if (count < 0 || size < 0) return false;
    if (size == 0 || count == 0) return true;
    if (offset < 0 || offset > total) return false;
    return count <= (total - offset) / size;
}

}  // namespace gamedata::vyntree::be
