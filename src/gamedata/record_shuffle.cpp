/*
 * Reorders the bytes of fixed-size records and swaps arrays of 16-bit values, with SSSE3 where the
 * processor has it and byte by byte elsewhere. ShuffleRecords turns the RecordShuffle into window
 * masks once per call, then applies them to each record. SwapArray16 swaps blocks of eight values
 * and leaves the rest to the bytewise loop. Source and destination must be separate buffers, since
 * bytes already written would otherwise be read again.
 */
#include "gamedata/record_shuffle.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VYN_HAVE_SSSE3_PATH 1
#endif

namespace gamedata::vyntree::be {

namespace {

#ifdef VYN_HAVE_SSSE3_PATH

bool HasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// A record is covered by 16-byte windows at 0, 16, 32, ... and, when its size is no multiple
// of 16, one more ending at its last byte. Words never straddle a window (all start at a
// multiple of 4), so each window is one byte shuffle of itself.
struct Windows {
    size_t count = 0;
    size_t start[RecordShuffle::kMaxSize / 16 + 1] = {};
    alignas(16) uint8_t mask[RecordShuffle::kMaxSize / 16 + 1][16] = {};

    explicit Windows(const RecordShuffle& s) {
        const size_t size = s.Size();
        for (size_t w = 0; w + 16 <= size; w += 16) start[count++] = w;
        // The last window is moved back to end with the record, so nothing past the final record
        // is touched. A 36-byte record gets windows at 0, 16 and 20. This needs records of at
        // least 16 bytes.
        if (size % 16 != 0) start[count++] = size - 16;
        // From gives the source byte for a destination byte; subtracting the window start makes it
        // an index from 0 to 15, as the shuffle instruction expects.
        for (size_t k = 0; k < count; ++k)
            for (size_t b = 0; b < 16; ++b) mask[k][b] = uint8_t(s.From(start[k] + b) - start[k]);
    }
};

// The target attribute allows SSSE3 here without building the whole program for it, so call this
// only after HasSsse3 returned true.
__attribute__((target("ssse3"))) void ShuffleTwoWindows(uint8_t* dst, const uint8_t* src,
                                                        size_t count, size_t size,
                                                        const Windows& w) {
    const __m128i mask0 = _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask[0]));
    const __m128i mask1 = _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask[1]));
    const size_t second = w.start[1];
    for (size_t i = 0; i < count; ++i, src += size, dst += size) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(a, mask0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + second), _mm_shuffle_epi8(b, mask1));
    }
}

__attribute__((target("ssse3"))) void ShuffleWindows(uint8_t* dst, const uint8_t* src, size_t count,
                                                     size_t size, const Windows& w) {
    for (size_t i = 0; i < count; ++i, src += size, dst += size)
        for (size_t k = 0; k < w.count; ++k) {
            const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask[k]));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + w.start[k]));
            // Where windows overlap, bytes are stored twice with the same value, as both come from
            // the unchanged source.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w.start[k]),
                             _mm_shuffle_epi8(v, mask));
        }
}

__attribute__((target("ssse3"))) size_t SwapBlocks16(uint8_t* dst, const uint8_t* src,
                                                     size_t count) {
    const __m128i mask = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_shuffle_epi8(v, mask));
    }
    // The result counts values, not bytes: for 19 values it is 16, and the caller swaps the last
    // three.
    return i;
}

#endif

}  // namespace

void ShuffleRecordsBytewise(uint8_t* dst, const uint8_t* src, size_t count,
                            const RecordShuffle& shuffle) {
    const size_t size = shuffle.Size();
    for (size_t i = 0; i < count; ++i, src += size, dst += size)
        for (size_t j = 0; j < size; ++j) dst[j] = src[shuffle.From(j)];
}

void ShuffleRecords(uint8_t* dst, const uint8_t* src, size_t count, const RecordShuffle& shuffle) {
#ifdef VYN_HAVE_SSSE3_PATH
    if (HasSsse3()) {
        const Windows windows(shuffle);
        // Two windows cover record sizes above 16 and up to 32 bytes; other sizes take the general
        // loop.
        if (windows.count == 2)
            ShuffleTwoWindows(dst, src, count, shuffle.Size(), windows);
        else
            ShuffleWindows(dst, src, count, shuffle.Size(), windows);
        return;
    }
#endif
    ShuffleRecordsBytewise(dst, src, count, shuffle);
}

void SwapArray16Bytewise(uint8_t* dst, const uint8_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[2 * i] = src[2 * i + 1];
        dst[2 * i + 1] = src[2 * i];
    }
}

void SwapArray16(uint8_t* dst, const uint8_t* src, size_t count) {
    size_t done = 0;
#ifdef VYN_HAVE_SSSE3_PATH
    if (HasSsse3()) done = SwapBlocks16(dst, src, count);
#endif
    SwapArray16Bytewise(dst + 2 * done, src + 2 * done, count - done);
}

}  // namespace gamedata::vyntree::be
