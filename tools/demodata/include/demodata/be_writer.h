#pragma once
// Appends big-endian values to a byte vector: the building block of every game-format writer.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace demodata {

using Bytes = std::vector<uint8_t>;

class BeWriter {
public:
    BeWriter& U8(uint8_t v);
    BeWriter& U16(uint16_t v);
    BeWriter& I16(int16_t v) { return U16(uint16_t(v)); }
    BeWriter& U32(uint32_t v);
    BeWriter& I32(int32_t v) { return U32(uint32_t(v)); }
    BeWriter& F32(float v);
    BeWriter& Raw(const Bytes& b);
    BeWriter& Text(const std::string& s);  // the characters, no terminator
    BeWriter& Zeros(size_t n);
    BeWriter& Fill(size_t n, uint8_t value);
    BeWriter& PadTo(size_t alignment);    // zeros up to a multiple of `alignment`
    void PutU32(size_t pos, uint32_t v);  // overwrites four bytes already written
    size_t Size() const { return bytes.size(); }

    Bytes bytes;
};

// Big-endian words.
Bytes Words(std::initializer_list<uint32_t> words);

}  // namespace demodata
