#include "demodata/be_writer.h"

#include <bit>

namespace demodata {

BeWriter& BeWriter::U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
}
BeWriter& BeWriter::U16(uint16_t v) {
    bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v));
    return *this;
}
BeWriter& BeWriter::U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    return *this;
}
BeWriter& BeWriter::F32(float v) {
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
BeWriter& BeWriter::PadTo(size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back(0);
    return *this;
}
void BeWriter::PutU32(size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(pos + i) = uint8_t(v >> (24 - 8 * i));
}

Bytes Words(std::initializer_list<uint32_t> words) {
    BeWriter w;
    for (uint32_t v : words) w.U32(v);
    return w.bytes;
}

}  // namespace demodata
