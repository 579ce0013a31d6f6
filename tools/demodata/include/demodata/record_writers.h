#pragma once
// Writers of the small record chunks: motions, body morphs and scales of both data sets,
// stage texture mappings and song event tables.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "demodata/be_writer.h"

namespace demodata {

struct MotionKeyDesc {
    uint16_t frame = 0;
    float value = 0.0f;
};

struct MotionTrackDesc {
    std::vector<MotionKeyDesc> keys;
    // Stored in place of the real first-key index / key count when set (malformed data).
    std::optional<int32_t> storedFirstKey;
    std::optional<uint16_t> storedKeyCount;
};

// "omtd", header words at byte 40 (track count, track offset, key count, key offset), the
// 12-byte tracks and then the 8-byte keys, each track's keys following the previous ones.
Bytes WriteMotion(const std::vector<MotionTrackDesc>& tracks);

struct MorphBoneDesc {
    uint32_t part = 0;
    std::array<float, 3> translation{};
    std::array<float, 3> scale{};
};

struct MorphGroupDesc {
    int zerosBefore = 0;  // words of 0 stored before the group's count
    std::vector<MorphBoneDesc> records;
};

// First data set morphs: four leading blocks, then each group as its count, its 28-byte
// records and one spare word.
Bytes WriteVorlMorph(const std::vector<MorphGroupDesc>& groups);

// First data set scales: a count and one f32 per girl.
Bytes WriteVorlScale(const std::vector<float>& scales);

// Second data set scales: 24 words, the ten scales in words 4, 6, ..., 22 and `filler` in
// the others.
Bytes WriteTuloScale(const std::array<float, 10>& scales, uint32_t filler = 0xDEADBEEF);

struct MorphTableDesc {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint16_t bone = 0;
    uint16_t kind = 0;
};

// Second data set morphs: table counts in the low halves of words 2 to 11, records from
// byte 64, table after table.
Bytes WriteTuloMorph(const std::array<std::vector<MorphTableDesc>, 10>& tables);

// Byte 0, the count, the map bytes.
Bytes WriteTextureMapping(const std::vector<uint8_t>& map, uint8_t first = 0);

// Song event tables: the count at byte 0, records of 12 (or 8) words from byte 16.
Bytes WriteEventTable48(const std::vector<std::array<uint32_t, 12>>& records);
Bytes WriteEventTable32(const std::vector<std::array<uint32_t, 8>>& records);

}  // namespace demodata
