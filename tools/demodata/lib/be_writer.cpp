/*
 * Appends big-endian numbers, text and filler to one growing byte vector. The appending methods
 * return the writer so that calls chain, while PutU32 takes a position, so a caller can reserve
 * space and fill in an offset once it is known.
 */
#include "demodata/be_writer.h"

#include <bit>

#include "platform/byte_order.h"

namespace demodata {

BeWriter& BeWriter::U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
}
BeWriter& BeWriter::U16(uint16_t v) {
    platform::AppendBE16(bytes, v);
    return *this;
}
BeWriter& BeWriter::U32(uint32_t v) {
    platform::AppendBE32(bytes, v);
    return *this;
}
BeWriter& BeWriter::F32(float v) {
    // Stores the float's bit pattern, so 1.0f becomes 3F 80 00 00.
    return U32(std::bit_cast<uint32_t>(v));
}
BeWriter& BeWriter::Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}
BeWriter& BeWriter::Text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
}
BeWriter& BeWriter::Zeros(size_t n) {
    return Fill(n, 0);
}
BeWriter& BeWriter::Fill(size_t n, uint8_t value) {
    bytes.insert(bytes.end(), n, value);
    return *this;
}
// Adds nothing when the size is already a multiple; alignment must not be 0.
BeWriter& BeWriter::PadTo(size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back(0);
    return *this;
}
void BeWriter::PutU32(size_t pos, uint32_t v) {
    platform::PutBE32(bytes, pos, v);
}

Bytes Words(std::initializer_list<uint32_t> words) {
    BeWriter w;
    for (uint32_t v : words) w.U32(v);
    return w.bytes;
}

}  // namespace demodata
