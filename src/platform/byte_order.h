#pragma once
// Putting and getting little- and big-endian values in byte buffers: the one place for
// them, used by the readers, the writers and the tests alike.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Overwrite bytes already in the buffer (bounds-checked).
inline void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PutLE32(&b.at(at + 3) - 3, v);
}
inline void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PutBE32(&b.at(at + 3) - 3, v);
}

// Append to the end of the buffer.
inline void AppendLE16(std::vector<uint8_t>& b, uint16_t v) {
    b.resize(b.size() + 2);
    PutLE16(&b[b.size() - 2], v);
}
inline void AppendLE32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    PutLE32(&b[b.size() - 4], v);
}
inline void AppendBE16(std::vector<uint8_t>& b, uint16_t v) {
    b.resize(b.size() + 2);
    PutBE16(&b[b.size() - 2], v);
}
inline void AppendBE32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    PutBE32(&b[b.size() - 4], v);
}

inline uint16_t LE16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace platform
