#pragma once
// The game's definitions of the bone chains that move with physics: which bones form a
// strand and which strands belong together. A chunk whose counts or offsets do not fit it
// gives an empty result and a logged warning.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "gamedata/vyntree.h"

// First data set: a record count, an offset table, and per record its sub-records and a tail.

namespace gamedata {

struct HairSegment {
    std::vector<uint16_t> bones;
    std::vector<uint32_t> values;  // unused
    std::array<uint8_t, 44> rest{};
};

struct HairPhysicsRecord {
    std::vector<HairSegment> segments;
    std::array<uint8_t, 56> tail{};
};

class HairPhysicsNested {
public:
    explicit HairPhysicsNested(vyntree::ByteView chunk);
    std::vector<HairPhysicsRecord> records;
};

// 80 bytes; the strand's bones are the first boneCount of `bones`.
struct BodyPhysicsStrandA {
    uint32_t boneCount = 0;
    uint16_t bones[6] = {};
    uint32_t unread[16] = {};
    // The stored count may exceed the six slots; this never does.
    size_t UsableBoneCount() const { return std::min<size_t>(boneCount, 6); }
};
static_assert(sizeof(BodyPhysicsStrandA) == 80);

// 68 bytes.
struct BodyPhysicsStrandB {
    uint32_t boneCount = 0;
    uint16_t bones[10] = {};
    uint32_t unread[11] = {};
    size_t UsableBoneCount() const { return std::min<size_t>(boneCount, 10); }
};
static_assert(sizeof(BodyPhysicsStrandB) == 68);

template <typename Strand, size_t TailSize>
struct BodyPhysicsRecord {
    std::vector<Strand> strands;
    std::array<uint8_t, TailSize> tail{};
};

class BodyPhysicsNestedA {
public:
    explicit BodyPhysicsNestedA(vyntree::ByteView chunk);
    std::vector<BodyPhysicsRecord<BodyPhysicsStrandA, 68>> records;
};

class BodyPhysicsNestedB {
public:
    explicit BodyPhysicsNestedB(vyntree::ByteView chunk);
    std::vector<BodyPhysicsRecord<BodyPhysicsStrandB, 56>> records;
};

// Second data set: three flat lists (groups, strands, bones), each level consumed in order.

struct HairPhysicsGroup {  // 36 bytes
    uint32_t words[7] = {};
    uint16_t halves[4] = {};
    uint16_t StrandCount() const { return halves[3]; }  // byte 34
};
static_assert(sizeof(HairPhysicsGroup) == 36);

struct BodyPhysicsGroup {  // 44 bytes
    uint32_t words[7] = {};
    uint16_t halves[4] = {};
    uint32_t tail[2] = {};
    uint16_t StrandCount() const { return halves[3]; }  // byte 34
};
static_assert(sizeof(BodyPhysicsGroup) == 44);

struct PhysicsBoneRecord {
    uint32_t bone = 0;
    uint32_t unread = 0;
};

// Strand records stay as stored; byte 1 is the strand's bone count.
using HairStrandRecord = std::array<uint8_t, 12>;
using BodyStrandRecord = std::array<uint8_t, 8>;

class HairPhysicsFlat {
public:
    explicit HairPhysicsFlat(vyntree::ByteView chunk);
    std::vector<HairPhysicsGroup> groups;
    std::vector<HairStrandRecord> strands;
    std::vector<PhysicsBoneRecord> bones;
};

// A chunk whose group count is 0 gives three empty lists.
class BodyPhysicsFlat {
public:
    explicit BodyPhysicsFlat(vyntree::ByteView chunk);
    std::vector<BodyPhysicsGroup> groups;
    std::vector<BodyStrandRecord> strands;
    std::vector<PhysicsBoneRecord> bones;
};

}  // namespace gamedata
