/*
 * Checks the record shuffling and 16-bit swapping routines in two ways. A hand-written byte order
 * pins down what each shape letter does, then seeded random data is run through the fast and
 * bytewise versions, which must agree. The second check proves only agreement, so the first
 * anchors the actual meaning.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "gamedata/record_shuffle.h"

using gamedata::vyntree::be::RecordShuffle;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Iota(size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), uint8_t(0));
    return b;
}

Bytes Random(size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

}  // namespace

TEST(RecordShuffle, WordKindsReorderBytes) {
    static constexpr RecordShuffle kMixed("SKHKS");
    const Bytes stored = Iota(2 * kMixed.Size());
    Bytes out(stored.size());
    gamedata::vyntree::be::ShuffleRecords(out.data(), stored.data(), 2, kMixed);
    // In one 20-byte record S reverses four bytes (0..3 become 3, 2, 1, 0), K keeps four, and H
    // swaps within two pairs (8, 9, 10, 11 become 9, 8, 11, 10).
    const Bytes first = {3, 2, 1, 0, 4, 5, 6, 7, 9, 8, 11, 10, 12, 13, 14, 15, 19, 18, 17, 16};
    Bytes expected = first;
    for (uint8_t b : first) expected.push_back(uint8_t(b + 20));
    EXPECT_EQ(out, expected);

    Bytes swapped(6);
    gamedata::vyntree::be::SwapArray16(swapped.data(), Iota(6).data(), 3);
    EXPECT_EQ(swapped, (Bytes{1, 0, 3, 2, 5, 4}));
}

// The 16-byte path against the bytewise one, for the record shapes the readers use and
// counts around the block sizes; the buffers are exact, so the sanitizers see any byte read
// or written outside them.
TEST(RecordShuffle, FastPathMatchesBytewise) {
    static constexpr RecordShuffle kShapes[] = {
        RecordShuffle("SSSKKKH"),
        RecordShuffle("SSSKH"),
        RecordShuffle("SSSKKH"),
        RecordShuffle("SSSS"),
        RecordShuffle("HKKKKS"),
        RecordShuffle("SSSSSSSSSSSSSSSS"),
        RecordShuffle("SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"),
    };
    // The fixed seed makes a failing shape and count repeat on the next run.
    std::mt19937 rng(7);
    for (const RecordShuffle& shape : kShapes) {
        for (size_t count : {0, 1, 2, 3, 7, 33}) {
            SCOPED_TRACE(testing::Message() << shape.Size() << " bytes x " << count);
            const Bytes src = Random(shape.Size() * count, rng);
            Bytes fast(src.size()), bytewise(src.size());
            gamedata::vyntree::be::ShuffleRecords(fast.data(), src.data(), count, shape);
            gamedata::vyntree::be::ShuffleRecordsBytewise(bytewise.data(), src.data(), count,
                                                          shape);
            EXPECT_EQ(fast, bytewise);
        }
    }
    // Counts 0 to 40 cover 0 to 80 bytes, so each possible tail after whole 16-byte blocks occurs,
    // such as count 9 leaving one element.
    for (size_t count = 0; count <= 40; ++count) {
        SCOPED_TRACE(count);
        const Bytes src = Random(2 * count, rng);
        Bytes fast(src.size()), bytewise(src.size());
        gamedata::vyntree::be::SwapArray16(fast.data(), src.data(), count);
        gamedata::vyntree::be::SwapArray16Bytewise(bytewise.data(), src.data(), count);
        EXPECT_EQ(fast, bytewise);
    }
}
