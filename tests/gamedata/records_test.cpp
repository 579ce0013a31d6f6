/*
 * Builds small big-endian chunks with the demo writers, parses them with the record readers and
 * checks the resulting fields. The refusal tests start from a well-formed chunk and overwrite
 * single count, length or offset bytes, so they depend on the exact byte positions the writers
 * produce. A change to a writer's layout therefore means updating the patched indices too. Readers
 * report malformed input by throwing FormatError from the constructor.
 */
#include <gtest/gtest.h>

#include "demodata/be_writer.h"
#include "demodata/record_writers.h"
#include "gamedata/format_error.h"
#include "gamedata/records.h"

using namespace demodata;
using gamedata::vyntree::FormatError;

namespace {
// The two empty members leave the stored first key and count to the writer, which derives them
// from the keys; tests set them afterwards to store values that disagree.
MotionTrackDesc Track(std::initializer_list<MotionKeyDesc> keys) {
    return {keys, {}, {}};
}
}  // namespace

TEST(MotionRecord, BonesTakeNineTracksEach) {
    std::vector<MotionTrackDesc> tracks;
    for (int i = 0; i < 20; ++i) tracks.push_back(Track({{0, float(i)}, {1, float(i) + 0.5f}}));
    // An emptied track still takes its place among the nine of bone 0 but adds no keys, hence 19 x
    // 2 = 38 keys in total.
    tracks[4] = Track({});
    const gamedata::vyntree::Motion m(WriteMotion(tracks));
    ASSERT_EQ(m.tracks.size(), 20u);
    ASSERT_EQ(m.keys.size(), 38u);
    ASSERT_EQ(m.bones.size(), 2u);         // tracks 18 and 19 belong to no bone
    const auto& t = m.bones[1].tracks[3];  // track 12
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.keys[0].frame, 0);
    EXPECT_FLOAT_EQ(t.keys[0].value, 12.0f);
    EXPECT_FLOAT_EQ(t.keys[1].value, 12.5f);
    EXPECT_EQ(m.bones[0].tracks[4].count, 0);
    // Tracks 0 to 3 hold two keys each and track 4 none, so track 5 starts at key 8.
    EXPECT_EQ(m.tracks[5].firstKey, 8);
    EXPECT_EQ(m.tracks[5].keyCount, 2);
}

// The stored 16-bit count is read as signed, so 0xFFFF becomes -1 and the motion still loads. Code
// that loops over a track's keys has to cope with a negative count.
TEST(MotionRecord, StoredCountFFFFReadsAsMinusOne) {
    std::vector<MotionTrackDesc> tracks(9, Track({{0, 1.0f}}));
    tracks[2].storedKeyCount = 0xFFFF;
    gamedata::vyntree::Motion m(WriteMotion(tracks));
    EXPECT_EQ(m.bones[0].tracks[2].count, -1);
    // Moving a motion keeps its bones pointing at its keys.
    gamedata::vyntree::Motion moved = std::move(m);
    EXPECT_EQ(moved.bones[0].tracks[0].keys, moved.keys.data());
}

TEST(MotionRecord, MalformedChunksAreRefused) {
    std::vector<MotionTrackDesc> tracks(9, Track({{0, 1.0f}}));
    // Overrides the stored range of track 7 while the chunk keeps its nine real keys, so just the
    // range check can fail. For example, first 8 with count 2 would end at key 10.
    auto withTrack = [&](int32_t first, uint16_t count) {
        auto t = tracks;
        t[7].storedFirstKey = first;
        t[7].storedKeyCount = count;
        return WriteMotion(t);
    };
    EXPECT_THROW(gamedata::vyntree::Motion{withTrack(8, 2)}, FormatError);   // runs past the 9 keys
    EXPECT_THROW(gamedata::vyntree::Motion{withTrack(-1, 1)}, FormatError);  // negative first key
    EXPECT_THROW(gamedata::vyntree::Motion{withTrack(9, 1)}, FormatError);
    EXPECT_NO_THROW(gamedata::vyntree::Motion{withTrack(1000, 0)});  // no keys: nothing to check

    Bytes chunk = WriteMotion(tracks);
    // Sets the top byte of the big-endian count, turning 9 into 0x10000009.
    chunk[40] = 0x10;  // track count far beyond the chunk
    EXPECT_THROW(gamedata::vyntree::Motion{chunk}, FormatError);
    chunk = WriteMotion(tracks);
    // The offset's low byte changes, so the keys start late in the chunk and the nine of them no
    // longer fit behind it.
    chunk[55] = 0xF0;  // key offset moved near the end
    EXPECT_THROW(gamedata::vyntree::Motion{chunk}, FormatError);
    // Forty bytes end just before the track count, which starts at byte 40.
    EXPECT_THROW(gamedata::vyntree::Motion{Bytes(40, 0)}, FormatError);
}

TEST(MorphRecords, VorlMorphGroupsSkipZerosAndSpareWords) {
    const MorphBoneDesc a{80, {1, 2, 3}, {4, 5, 6}};
    const MorphBoneDesc b{82, {-1, -2, -3}, {1, 1, 1}};
    // The two groups differ in their leading number and in length, so the second is found only if
    // the walk steps over exactly the first group's words.
    const gamedata::vyntree::VORLMorph morph(WriteVorlMorph({{2, {a, b}}, {0, {b}}}));
    ASSERT_EQ(morph.groups.size(), 2u);
    ASSERT_EQ(morph.groups[0].size(), 2u);
    ASSERT_EQ(morph.groups[1].size(), 1u);
    EXPECT_EQ(morph.groups[0][0].part, 80u);
    EXPECT_FLOAT_EQ(morph.groups[0][0].translation[2], 3.0f);
    EXPECT_FLOAT_EQ(morph.groups[0][0].scale[0], 4.0f);
    EXPECT_EQ(morph.groups[1][0].part, 82u);
    EXPECT_FLOAT_EQ(morph.groups[1][0].translation[1], -2.0f);
}

TEST(MorphRecords, VorlMorphWalkStaysInsideAndMovesForward) {
    const MorphBoneDesc a{6, {1, 2, 3}, {4, 5, 6}};
    Bytes good = WriteVorlMorph({{0, {a}}});
    // Group count larger than the records present.
    Bytes tooMany = good;
    // Bytes 40 to 43 hold the group's big-endian record count; it now claims five records where
    // one was written.
    tooMany[43] = 5;
    EXPECT_THROW(gamedata::vyntree::VORLMorph{tooMany}, FormatError);
    // A negative count would walk backwards forever.
    Bytes negative = good;
    negative[40] = negative[41] = negative[42] = negative[43] = 0xFF;
    EXPECT_THROW(gamedata::vyntree::VORLMorph{negative}, FormatError);
    // A leading block that points backwards or past the end.
    Bytes back = good;
    // Lengths count words after the length word itself. The one in word 4 becomes 0xFFFFFFFB, or
    // -5, so the next position would be 4 + 1 - 5 = 0 and the walk would repeat.
    back[16] = back[17] = back[18] = 0xFF;
    back[19] = 0xFB;  // block 2 length -5: back to word 0
    EXPECT_THROW(gamedata::vyntree::VORLMorph{back}, FormatError);
    Bytes past = good;
    // The first block's length becomes 200 words, which would put the next block at word 201.
    past[3] = 200;
    EXPECT_THROW(gamedata::vyntree::VORLMorph{past}, FormatError);
    EXPECT_THROW(gamedata::vyntree::VORLMorph{Bytes{}}, FormatError);
}

TEST(MorphRecords, Scales) {
    const gamedata::vyntree::VORLScale vorl(WriteVorlScale({1.0f, 1.1f, 0.9f}));
    ASSERT_EQ(vorl.values.size(), 3u);
    EXPECT_FLOAT_EQ(vorl.Scale(1), 1.1f);
    Bytes bad = WriteVorlScale({1.0f});
    bad[3] = 2;  // count 2, one value present
    EXPECT_THROW(gamedata::vyntree::VORLScale{bad}, FormatError);

    std::array<float, 10> s{};
    for (int i = 0; i < 10; ++i) s[size_t(i)] = 1.0f + 0.01f * float(i);
    Bytes tulo = WriteTuloScale(s);
    tulo.resize(tulo.size() + 16, 0xEE);  // everything after word 22 is ignored
    const gamedata::vyntree::TULOScale ts(tulo);
    ASSERT_EQ(ts.values.size(), 10u);
    EXPECT_FLOAT_EQ(ts.Scale(0), 1.0f);
    EXPECT_FLOAT_EQ(ts.Scale(9), 1.09f);
    // Words 0 to 22 take 23 x 4 = 92 bytes, so 91 is one byte short of the smallest chunk
    // accepted.
    EXPECT_THROW(gamedata::vyntree::TULOScale{Bytes(91, 0)}, FormatError);
}

TEST(MorphRecords, TuloMorphTables) {
    std::array<std::vector<MorphTableDesc>, 10> tables;
    tables[0] = {{1, 2, 3, 7, 0}};
    // Tables 1 and 2 stay empty between filled ones, so table 3 is right only if empty tables take
    // no records from their neighbours.
    tables[3] = {{4, 5, 6, 8, 1}, {7, 8, 9, 9, 2}};
    const Bytes chunk = WriteTuloMorph(tables);
    const gamedata::vyntree::TULOMorph m(chunk);
    EXPECT_EQ(m.tables[0].size(), 1u);
    EXPECT_EQ(m.tables[1].size(), 0u);
    ASSERT_EQ(m.tables[3].size(), 2u);
    EXPECT_FLOAT_EQ(m.tables[3][1].z, 9.0f);
    EXPECT_EQ(m.tables[3][1].bone, 9);
    EXPECT_EQ(m.tables[3][1].kind, 2);
    // Empty tables need no bytes past the counts.
    EXPECT_NO_THROW(gamedata::vyntree::TULOMorph(WriteTuloMorph({})));
    EXPECT_EQ(WriteTuloMorph({}).size(), 64u);
    // The reader is content with 48 bytes of zero counts, although the writer produces 64 for the
    // same empty tables.
    EXPECT_NO_THROW(gamedata::vyntree::TULOMorph(Bytes(48, 0)));
    // Dropping a single byte leaves the last record incomplete, which refuses the whole chunk
    // instead of returning the records before it.
    Bytes cut(chunk.begin(), chunk.end() - 1);
    EXPECT_THROW(gamedata::vyntree::TULOMorph{cut}, FormatError);
}

TEST(StageRecords, TextureMapping) {
    // A big-endian 16-bit count, here 3, comes before one byte per entry. A count of 4 over the
    // same three bytes throws, and so does a chunk too short for the count.
    const gamedata::vyntree::TexureMapping m(Bytes{0x00, 0x03, 0x02, 0x00, 0x01});
    EXPECT_EQ(m.map, (Bytes{2, 0, 1}));
    EXPECT_EQ(gamedata::vyntree::TexureMapping(WriteTextureMapping({5, 6}, 9)).map, (Bytes{5, 6}));
    EXPECT_THROW(gamedata::vyntree::TexureMapping(Bytes{0x00, 0x04, 0x02, 0x00, 0x01}),
                 FormatError);
    EXPECT_THROW(gamedata::vyntree::TexureMapping(Bytes{0x00}), FormatError);
}

TEST(SongRecords, EventTables) {
    std::array<uint32_t, 12> r48{};
    r48[0] = 1;
    r48[1] = 600;
    r48[2] = 3;
    const gamedata::KaraokeEventTable48 t48(WriteEventTable48({r48, r48}));
    EXPECT_EQ(t48.count, 2);
    ASSERT_EQ(t48.records.size(), 2u);
    EXPECT_EQ(t48.records[1][1], 600u);

    std::array<uint32_t, 8> r32{};
    r32[0] = 120;
    r32[2] = 1;
    const gamedata::KaraokeEventTable32 t32(WriteEventTable32({r32}));
    ASSERT_EQ(t32.records.size(), 1u);
    EXPECT_EQ(t32.records[0][0], 120u);

    // A count of 0 yields nothing whatever follows.
    Bytes zero = WriteEventTable32({r32, r32});
    // Byte 3 is the low byte of the big-endian count, so 2 becomes 0 and both records behind it
    // are left unread.
    zero[3] = 0;
    EXPECT_TRUE(gamedata::KaraokeEventTable32(zero).records.empty());
    EXPECT_TRUE(gamedata::KaraokeEventTable48(Bytes(4, 0)).records.empty());
    Bytes over = WriteEventTable48({r48});
    over[3] = 2;
    EXPECT_THROW(gamedata::KaraokeEventTable48{over}, FormatError);
    Bytes negative = WriteEventTable32({r32});
    // Setting the sign bit makes the count 0x80000001, which is negative as a signed value and
    // must be refused, unlike a count of 0.
    negative[0] = 0x80;
    EXPECT_THROW(gamedata::KaraokeEventTable32{negative}, FormatError);
}
