#pragma once
// Converting whole arrays of big-endian records to host order in one pass. A record type is
// described word by word; the conversion is then a fixed reordering of each record's bytes,
// done 16 bytes at a time where the processor can shuffle bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gamedata::vyntree::be {

class RecordShuffle {
public:
    static constexpr size_t kMaxSize = 256;

    // One letter per 4-byte word of the record: 'S' one 32-bit value (swapped), 'H' two
    // 16-bit values (each swapped), 'K' kept as stored. At least 4 and at most 64 words;
    // built while compiling, so a bad description does not compile.
    explicit consteval RecordShuffle(std::string_view words) : size_(4 * words.size()) {
        if (words.size() < 4 || size_ > kMaxSize) throw "record size out of range";
        for (size_t w = 0; w < words.size(); ++w) {
            for (size_t b = 0; b < 4; ++b) {
                const size_t j = 4 * w + b;
                switch (words[w]) {
                    case 'S':
                        from_[j] = uint8_t(4 * w + 3 - b);
                        break;
                    case 'H':
                        from_[j] = uint8_t(j ^ 1);
                        break;
                    case 'K':
                        from_[j] = uint8_t(j);
                        break;
                    default:
                        throw "unknown word kind";
                }
            }
        }
    }

    constexpr size_t Size() const { return size_; }
    // Byte j of a converted record is byte From(j) of the stored one.
    constexpr uint8_t From(size_t j) const { return from_[j]; }

private:
    size_t size_;
    std::array<uint8_t, kMaxSize> from_{};
};

// Converts `count` records of shuffle.Size() bytes at `src` into `dst`; the two must not
// overlap. Only the records' own bytes are read and written.
void ShuffleRecords(uint8_t* dst, const uint8_t* src, size_t count, const RecordShuffle& shuffle);
// The same a byte at a time, the way taken without byte shuffles.
void ShuffleRecordsBytewise(uint8_t* dst, const uint8_t* src, size_t count,
                            const RecordShuffle& shuffle);

// Converts `count` big-endian 16-bit values at `src` into `dst`; the two must not overlap.
void SwapArray16(uint8_t* dst, const uint8_t* src, size_t count);
void SwapArray16Bytewise(uint8_t* dst, const uint8_t* src, size_t count);

}  // namespace gamedata::vyntree::be
