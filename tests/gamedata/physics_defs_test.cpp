/*
 * Checks the readers of hair and body strand definitions, in their nested and flat forms, on
 * chunks built in memory. Good chunks must give back the bones, counts and tails that went in. Bad
 * ones are mostly made by writing one wrong number into a good chunk or cutting it short, and must
 * give empty lists instead of a partial result or an exception. The positions in the case tables
 * are byte offsets of big-endian 32-bit fields.
 */
#include <gtest/gtest.h>

#include "demodata/physics_writer.h"
#include "gamedata/physics_defs.h"
#include "platform/byte_order.h"

using namespace demodata;

namespace {
void PutU32(Bytes& b, size_t pos, uint32_t v) {
    platform::PutBE32(b, pos, v);
}
}  // namespace

TEST(PhysicsNested, HairSegmentsArePaddedToEvenBoneCounts) {
    // Bone numbers take two bytes each and are padded to an even count, so three bones fill 8
    // bytes as four do. The values that follow take four bytes per bone and are not padded, hence
    // 12 and 16.
    const Bytes chunk = WriteHairPhysicsNested({{{1, 2, 3}, {4, 5, 6, 7}}, {}});
    // One record of two segments: 4 + (4 + 8 + 12 + 44) + (4 + 8 + 16 + 44) + 56 bytes.
    EXPECT_EQ(chunk.size(), 16u + 4 + 68 + 72 + 56 + 4 + 56);
    const gamedata::HairPhysicsNested hair(chunk);
    ASSERT_EQ(hair.records.size(), 2u);
    ASSERT_EQ(hair.records[0].segments.size(), 2u);
    EXPECT_EQ(hair.records[0].segments[0].bones, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(hair.records[0].segments[1].bones, (std::vector<uint16_t>{4, 5, 6, 7}));
    EXPECT_EQ(hair.records[0].segments[0].values[2], 0x4402u);
    EXPECT_EQ(hair.records[0].segments[1].rest[0], 0x44);
    EXPECT_EQ(hair.records[0].tail[55], 0x7A);
    // A record without segments: its tail follows its count.
    EXPECT_TRUE(hair.records[1].segments.empty());
    EXPECT_EQ(hair.records[1].tail[0], 0x7A);
}

TEST(PhysicsNested, BodyRecords) {
    const gamedata::BodyPhysicsNestedA a(
        WriteBodyPhysicsNestedA({{{10, 11}, {12, 13, 14, 15, 16, 17}}, {}}));
    ASSERT_EQ(a.records.size(), 2u);
    ASSERT_EQ(a.records[0].strands.size(), 2u);
    EXPECT_EQ(a.records[0].strands[0].boneCount, 2u);
    EXPECT_EQ(a.records[0].strands[0].bones[1], 11);
    EXPECT_EQ(a.records[0].strands[1].bones[5], 17);
    EXPECT_EQ(a.records[0].strands[1].unread[15], 0x550Fu);
    EXPECT_EQ(a.records[0].strands[1].UsableBoneCount(), 6u);
    EXPECT_EQ(a.records[0].tail[67], 0x7A);
    EXPECT_TRUE(a.records[1].strands.empty());

    const gamedata::BodyPhysicsNestedB b(
        WriteBodyPhysicsNestedB({{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}));
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0].strands[0].boneCount, 10u);
    EXPECT_EQ(b.records[0].strands[0].bones[9], 10);
    EXPECT_EQ(b.records[0].strands[0].unread[10], 0x550Au);

    Bytes over = WriteBodyPhysicsNestedB({{{1, 2}}});
    // The strand starts at 16, after 8 bytes, one 4-byte offset and the record's strand count. Its
    // bone count is big-endian, so byte 3 is the lowest and the count becomes 40. The stored
    // number is kept, and UsableBoneCount cuts it to ten.
    over[16 + 3] = 40;  // a stored bone count beyond the ten slots
    const gamedata::BodyPhysicsNestedB c(over);
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(c.records[0].strands[0].boneCount, 40u);
    EXPECT_EQ(c.records[0].strands[0].UsableBoneCount(), 10u);
}

TEST(PhysicsNested, BadChunksGiveEmptyResults) {
    const Bytes good = WriteHairPhysicsNested({{{1, 2, 3}}});
    struct Case {
        const char* name;
        size_t pos;
        uint32_t value;
    };
    // With one record the offset is at 8, the segment count at 12 and the first bone count at 16.
    // 0x40000000 bones at four bytes each come to 2^32, which is 0 in 32-bit arithmetic and would
    // seem to fit.
    const Case cases[] = {
        {"negative record count", 0, 0xFFFFFFFF},
        {"record count past the table", 0, 0x10000000},
        {"record offset past the end", 8, 0x7FFFFFF0},
        {"negative segment count", 12, 0x80000000},
        {"segment count past the end", 12, 2},
        {"negative bone count", 16, 0xFFFFFFFE},
        {"bone count past the end", 16, 0x40000000},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        PutU32(bad, c.pos, c.value);
        EXPECT_TRUE(gamedata::HairPhysicsNested(bad).records.empty()) << c.name;
    }
    Bytes body = WriteBodyPhysicsNestedA({{{1}}});
    body.pop_back();  // the tail is one byte short
    EXPECT_TRUE(gamedata::BodyPhysicsNestedA(body).records.empty());
    EXPECT_TRUE(gamedata::BodyPhysicsNestedB(Bytes{1, 2}).records.empty());

    // Many records sharing one offset cannot multiply the copies without bound.
    BeWriter w;
    // The 20000 offsets fill 80000 bytes after the first 8, so all point at 80008, where a single
    // record of 1000 strands begins. Each record is in range by itself; copied 20000 times, its
    // 80000 bytes of strands would come to 1.6 GB from a chunk of about 160 KB.
    w.U32(20000).U32(0);
    for (int i = 0; i < 20000; ++i) w.U32(80008);
    w.U32(1000).Fill(80 * 1000 + 68, 0);
    EXPECT_TRUE(gamedata::BodyPhysicsNestedA(w.bytes).records.empty());
}

TEST(PhysicsFlat, ListsAndGroupCounts) {
    // This makes strands of 2, 1 and 3 bones and one bone list, 5 to 10. strands[2] is therefore
    // the second group's strand, and its first bone is at 2 + 1 = 3 in the list.
    const FlatPhysicsDesc def = FlatFromGroups({{{5, 6}, {7}}, {{8, 9, 10}}});
    const gamedata::HairPhysicsFlat hair(WriteHairPhysicsFlat(def));
    ASSERT_EQ(hair.groups.size(), 2u);
    EXPECT_EQ(hair.groups[0].StrandCount(), 2);
    EXPECT_EQ(hair.groups[1].StrandCount(), 1);
    EXPECT_EQ(hair.groups[0].words[6], 0x6006u);
    ASSERT_EQ(hair.strands.size(), 3u);
    EXPECT_EQ(hair.strands[2][1], 3);     // byte 1, as stored
    EXPECT_EQ(hair.strands[2][0], 0x51);  // strand records are never converted
    ASSERT_EQ(hair.bones.size(), 6u);
    EXPECT_EQ(hair.bones[5].bone, 10u);

    const gamedata::BodyPhysicsFlat body(WriteBodyPhysicsFlat(def));
    ASSERT_EQ(body.groups.size(), 2u);
    EXPECT_EQ(body.groups[1].StrandCount(), 1);
    EXPECT_EQ(body.groups[1].tail[1], 0x6100u);
    EXPECT_EQ(body.strands.size(), 3u);
    EXPECT_EQ(body.bones[3].bone, 8u);

    // No groups: the body lists all stay empty, the hair reads its strands and bones.
    const FlatPhysicsDesc noGroups{{}, {2}, {1, 2}};
    const gamedata::BodyPhysicsFlat emptyBody(WriteBodyPhysicsFlat(noGroups));
    EXPECT_TRUE(emptyBody.groups.empty());
    EXPECT_TRUE(emptyBody.strands.empty());
    EXPECT_TRUE(emptyBody.bones.empty());
    const gamedata::HairPhysicsFlat hairNoGroups(WriteHairPhysicsFlat(noGroups));
    EXPECT_TRUE(hairNoGroups.groups.empty());
    EXPECT_EQ(hairNoGroups.strands.size(), 1u);
    EXPECT_EQ(hairNoGroups.bones.size(), 2u);
}

TEST(PhysicsFlat, BadChunksGiveEmptyResults) {
    const FlatPhysicsDesc def = FlatFromGroups({{{5, 6}, {7}}});
    const Bytes good = WriteBodyPhysicsFlat(def);
    struct Case {
        const char* name;
        size_t pos;
        uint32_t value;
    };
    // The header is six 32-bit fields, a count and an offset for groups, strands and bones in
    // turn. The good chunk has three bones, so a bone count of 4 is already one too many.
    const Case cases[] = {
        {"negative group count", 0, 0xFFFFFFFF}, {"group offset past the end", 4, 0x7FFFFFFF},
        {"strand count past the end", 8, 1000},  {"negative bone offset", 20, 0x80000000},
        {"bone count past the end", 16, 4},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        PutU32(bad, c.pos, c.value);
        const gamedata::BodyPhysicsFlat f(bad);
        EXPECT_TRUE(f.groups.empty() && f.strands.empty() && f.bones.empty()) << c.name;
    }
    // Groups asking for more strands, or strands for more bones, than are present.
    EXPECT_TRUE(
        gamedata::HairPhysicsFlat(WriteHairPhysicsFlat({{3}, {1, 1}, {1, 2}})).groups.empty());
    // The strands ask for 1 + 2 = 3 bones and the list has two.
    EXPECT_TRUE(
        gamedata::BodyPhysicsFlat(WriteBodyPhysicsFlat({{2}, {1, 2}, {1, 2}})).bones.empty());
    // One byte short of the 24-byte header.
    EXPECT_TRUE(gamedata::HairPhysicsFlat(Bytes(23, 0)).groups.empty());
}
