#pragma once
// Small big-endian record tables of the containers: motions, body morphs and scales of both
// data sets, the stage texture mapping and the song event tables. Each constructor takes the
// bytes of one chunk and keeps the values in host order. A chunk whose counts or offsets
// reach outside it is refused with a FormatError.
#include <array>
#include <cstdint>
#include <vector>

#include "gamedata/vyntree.h"

namespace gamedata {

namespace vyntree {

// 12 bytes in the chunk.
struct MotionTrack {
    int32_t firstKey = 0;
    int16_t keyCount = 0;
    uint8_t unread[6] = {};
};
static_assert(sizeof(MotionTrack) == 12);

// 8 bytes in the chunk: one key per frame.
struct MotionKey {
    uint16_t frame = 0;
    uint8_t unread[2] = {};
    float value = 0.0f;
};
static_assert(sizeof(MotionKey) == 8);

// One track as a bone sees it: its keys inside the motion's key vector. A count of zero or
// less (a stored 0xFFFF reads as -1) means the track has no keys.
struct MotionTrackKeys {
    const MotionKey* keys = nullptr;
    int32_t count = 0;
};

// Tracks 0-2 translate along x, y, z; 3-5 rotate about x, y, z (radians); 6-8 are unused.
struct MotionBone {
    std::array<MotionTrackKeys, 9> tracks;
};

// A motion chunk (leading bytes "omtd"). Bones point into the motion's own key vector, so a
// motion can be moved but not copied.
class Motion {
public:
    explicit Motion(ByteView chunk);
    Motion(const Motion&) = delete;
    Motion& operator=(const Motion&) = delete;
    Motion(Motion&&) = default;
    Motion& operator=(Motion&&) = default;

    std::vector<MotionTrack> tracks;
    std::vector<MotionKey> keys;
    std::vector<MotionBone> bones;  // track count / 9
};

// 28 bytes: part key (80 right breast, 82 left breast, 6 body, 110 right leg, 119 left leg),
// translation and scale.
struct MorphBoneRecord {
    uint32_t part = 0;
    float translation[3] = {};
    float scale[3] = {};
};
static_assert(sizeof(MorphBoneRecord) == 28);

// Body morphs of the first data set: one group per girl.
class VORLMorph {
public:
    explicit VORLMorph(ByteView chunk);
    std::vector<std::vector<MorphBoneRecord>> groups;
};

// Body scales of the first data set: entry g is the f32 scale of girl g, kept as its bits.
class VORLScale {
public:
    explicit VORLScale(ByteView chunk);
    float Scale(size_t index) const;
    std::vector<uint32_t> values;
};

// Body scales of the second data set: ten values, entry g - 13 for girl g.
class TULOScale {
public:
    explicit TULOScale(ByteView chunk);
    float Scale(size_t index) const;
    std::vector<uint32_t> values;
};

// 16 bytes: x, y, z, bone, kind (0 translation, other values scale).
struct MorphTableRecord {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint16_t bone = 0;
    uint16_t kind = 0;
};
static_assert(sizeof(MorphTableRecord) == 16);

// Body morphs of the second data set: table g - 13 for girl g.
class TULOMorph {
public:
    explicit TULOMorph(ByteView chunk);
    std::array<std::vector<MorphTableRecord>, 10> tables;
};

// Stage material texture index k means stage texture map[k].
class TexureMapping {
public:
    explicit TexureMapping(ByteView chunk);
    uint8_t first = 0;  // byte 0, unused
    std::vector<uint8_t> map;
};

}  // namespace vyntree

// Song event tables: a count at byte 0 and records from byte 16.
// First data set: word 0 on/off flag, word 1 frame, word 2 event type.
class KaraokeEventTable48 {
public:
    explicit KaraokeEventTable48(vyntree::ByteView chunk);
    int32_t count = 0;
    std::vector<std::array<uint32_t, 12>> records;
};

// Second data set: word 0 frame, word 1 event type, word 2 on/off flag.
class KaraokeEventTable32 {
public:
    explicit KaraokeEventTable32(vyntree::ByteView chunk);
    int32_t count = 0;
    std::vector<std::array<uint32_t, 8>> records;
};

}  // namespace gamedata
