// Accessory containers read without a GPU: the numbers of their texts, their offset
// records and which record a girl takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "characters/accessory.h"
#include "demodata/girl_parts.h"
#include "demodata/record_writers.h"
#include "render/gfx/gfx.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

namespace {

using namespace VYNHostGirl;

// Three outcomes are kept apart: a match that fits, a match too large for int32_t, and no match.
// The last two both give the value -1, so a caller needs the flags to tell them apart.
TEST(AccessoryTextTest, TaggedNumbers) {
    struct Case {
        // A std::string and not a char pointer, because one case carries a zero byte with more
        // text after it.
        std::string text;
        const char* pattern;
        bool found, inRange;
        int32_t value;
    };
    // The limit is on the value, not on the count of digits: 2147483647 fits and 2147483648 does
    // not, yet 21 digits that are mostly leading zeros still give 12. A zero byte ends the search,
    // so the Connect tag behind it is not found.
    const std::vector<Case> cases = {
        {"<Num_Model>3;", "<Num_Model>([0-9]);", true, true, 3},
        {"<Num_Model>12;", "<Num_Model>([0-9]);", false, false, -1},  // one digit only
        {"xx<Model>12;<Connect>7;", "<Model>([0-9]+);", true, true, 12},
        {"xx<Model>12;<Connect>7;", "<Connect>([0-9]+);", true, true, 7},
        {"<Connect>;", "<Connect>([0-9]+);", false, false, -1},
        {"<Connect>2147483647;", "<Connect>([0-9]+);", true, true, 2147483647},
        {"<Connect>2147483648;", "<Connect>([0-9]+);", true, false, -1},
        {"<Connect>000000000000000000012;", "<Connect>([0-9]+);", true, true, 12},
        {std::string("<Model>1;\0<Connect>2;", 21), "<Connect>([0-9]+);", false, false, -1},
        {"motions 4;", "([0-9]+);", true, true, 4},
        {"", "([0-9]+);", false, false, -1},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps one case's warning from counting for the next.
        LogCapture log;
        const TaggedNumber n = FindTaggedNumber(c.text, c.pattern, "test.cat");
        EXPECT_EQ(n.found, c.found) << c.text;
        EXPECT_EQ(n.inRange, c.inRange) << c.text;
        EXPECT_EQ(n.value, c.value) << c.text;
        // The warning belongs to a number that was found but does not fit. A missing number is
        // silent.
        EXPECT_EQ(log.Text().find("out of range") != std::string::npos, c.found && !c.inRange)
            << c.text;
    }
}

// A point (1, 2, 3) through the offset of translation t, angles a and scale s: scaled,
// turned (roll, pitch, yaw) and moved.
TEST(AccessoryTextTest, OffsetRecords) {
    // Three floats each for translation, angles and scale, then three that must not affect the
    // matrix. Point (1, 2, 3) is doubled to (2, 4, 6) and moved by (1, 2, 3) to (3, 6, 9); the
    // trailing nines leave no trace.
    const std::array<float, 12> first{1, 2, 3, 0, 0, 0, 2, 2, 2, 9, 9, 9};
    const std::array<float, 12> turned{0, 0, 0, 0, 1.5707963f, 0, 1, 1, 1, 0, 0, 0};
    // The parser gets no hint whether the header is there, so both forms must give the same keys
    // and offsets.
    for (bool header : {true, false}) {
        const auto bytes = demodata::WriteAccessoryOffsets(15, 63, {first, turned}, header);
        const auto r = ParseAccessoryOffsetRecord(bytes, 2, "a.cat");
        ASSERT_TRUE(r) << header;
        EXPECT_EQ(r->key0, 15);
        EXPECT_EQ(r->key1, 63);
        ASSERT_EQ(r->offsets.size(), 2u);
        const platform::Vector4 p = platform::TransformPoint({1, 2, 3, 1}, r->offsets[0]);
        EXPECT_FLOAT_EQ(p.x, 3);
        EXPECT_FLOAT_EQ(p.y, 6);
        EXPECT_FLOAT_EQ(p.z, 9);
        // A yaw of a quarter about y takes +x to -z.
        const platform::Vector4 q = platform::TransformPoint({1, 0, 0, 1}, r->offsets[1]);
        EXPECT_NEAR(q.x, 0, 1e-6f);
        EXPECT_NEAR(q.z, -1, 1e-6f);
    }
    LogCapture log;
    demodata::Bytes dumm = demodata::WriteAccessoryOffsets(1, 2, {first, first});
    // A record that starts with these four bytes is passed over silently. The empty log has to be
    // checked here, before the malformed records below write to it.
    std::memcpy(dumm.data(), "dumm", 4);
    EXPECT_FALSE(ParseAccessoryOffsetRecord(dumm, 2, "a.cat"));
    EXPECT_TRUE(log.Text().empty());
    // Too short for three models, or cut inside the key block.
    EXPECT_FALSE(ParseAccessoryOffsetRecord(demodata::WriteAccessoryOffsets(1, 2, {first, first}),
                                            3, "a.cat"));
    EXPECT_FALSE(
        ParseAccessoryOffsetRecord(gamedata::vyntree::ByteView(dumm.data(), 20), 0, "a.cat"));
    auto infinite = first;
    // Index 7 is the y scale. One bad float in the second offset refuses the whole record, the
    // good first offset included.
    infinite[7] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(ParseAccessoryOffsetRecord(
        demodata::WriteAccessoryOffsets(1, 2, {first, infinite}), 2, "a.cat"));
    EXPECT_NE(log.Text().find("not finite"), std::string::npos);
    EXPECT_NE(log.Text().find("cannot hold 3 offsets"), std::string::npos);
    // Model count 0: the keys alone.
    EXPECT_TRUE(ParseAccessoryOffsetRecord(demodata::WriteAccessoryOffsets(1, 2, {}), 0, "a.cat"));
}

class AccessoryContainerTest : public ::testing::Test {
protected:
    // Reads an accessory container written from `a` (no GPU is needed to read one).
    std::unique_ptr<TMDExtractorAcce> Read(const demodata::AccessoryDesc& a, uint32_t hg) {
        // Every call rewrites the same file name, so a test can change its description and read
        // again.
        dir.WriteBytes("acce.cat", demodata::WriteAccessory(a));
        return std::make_unique<TMDExtractorAcce>(nullptr, nullptr, "acce.cat", hg);
    }
    static demodata::AccessoryDesc Desc(bool secondSet) {
        demodata::AccessoryDesc a;
        a.modelCountText = "header <Num_Model>2; tail";
        a.motionCountText = "<Num_Motion>1;";
        // The second text has its tags in reverse order and the third has no Connect tag, which
        // must read as -1.
        a.entryTexts = {"<Model>1;<Connect>8;", "<Connect>30;<Model>0;", "<Model>0;"};
        // No turn and a scale of one, so the x translation set by the lambda passes unchanged into
        // the matrix and tells the records apart.
        const std::array<float, 12> unit{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
        auto at = [&](float x) {
            auto o = unit;
            o[0] = x;
            return o;
        };
        // Two offsets a record, one for each model. The first offsets have x = 1, 3, 5 and 7, the
        // values the lookup test expects.
        a.offsetRecords = {demodata::WriteAccessoryOffsets(0, 1, {at(1), at(2)}),
                           demodata::WriteAccessoryOffsets(15, 63, {at(3), at(4)}),
                           demodata::WriteAccessoryOffsets(3, 4, {at(5), at(6)}),
                           demodata::WriteAccessoryOffsets(15, 16, {at(7), at(8)})};
        a.secondSetLayout = secondSet;
        const auto chain = demodata::FigureMesh(demodata::ChainSkeleton(3, {0, 0, 0}, 0.1f), 0.02f);
        a.models = {chain, chain};
        a.motions = {demodata::WriteMotion(std::vector<demodata::MotionTrackDesc>(9))};
        return a;
    }

    ScopedWorkDir dir{"accessory"};
};

TEST_F(AccessoryContainerTest, CountsEntriesAndRecords) {
    for (bool secondSet : {false, true}) {
        const auto e = Read(Desc(secondSet), 15);
        EXPECT_TRUE(e->valid);
        EXPECT_EQ(e->modelCount, 2);
        EXPECT_EQ(e->motionCount, 1);
        // Of the values checked here, only this flag differs between the two layouts.
        EXPECT_EQ(e->connectIsTulo, secondSet ? 1 : 0);
        ASSERT_EQ(e->entries.size(), 3u);
        EXPECT_EQ(e->entries[0].model, 1);
        EXPECT_EQ(e->entries[0].connect, 8);
        EXPECT_EQ(e->entries[1].model, 0);
        EXPECT_EQ(e->entries[1].connect, 30);
        EXPECT_EQ(e->entries[2].connect, -1);
        ASSERT_EQ(e->offsetRecords.size(), 4u);
        // Girl 15 takes the record keyed (15, 63), girl 3 (3, 4); girl 16 has none and takes
        // the first. A first-set key (15, 16) is not girl 15's.
        struct Case {
            uint32_t hg;
            float x;
        };
        for (const Case c : {Case{15, 3}, Case{3, 5}, Case{16, 1}, Case{4, 1}}) {
            // The argument decides, not the girl the container was opened for: opened for 15, it
            // still finds girl 3's record with x = 5. Girl 4 appears only as a second key, in (3,
            // 4), so she falls back to the first record.
            const AccessoryOffsetRecord* r = e->OffsetRecordFor(c.hg);
            ASSERT_NE(r, nullptr);
            // Points are multiplied as row vectors, so the translation is in row 3.
            EXPECT_EQ(r->offsets[0].m[3][0], c.x) << "girl " << c.hg << " second set " << secondSet;
        }
        EXPECT_TRUE(e->LoadMotion(0));
        EXPECT_FALSE(e->LoadMotion(1));  // beyond the count
        EXPECT_FALSE(e->LoadMotion(-1));
        EXPECT_TRUE(e->SelectModel(1));
        EXPECT_FALSE(e->SelectModel(2));
        EXPECT_FALSE(e->SelectModel(-1));
    }
}

// A missing count falls back to a default and the container stays valid; a count that does not fit
// makes it invalid.
TEST_F(AccessoryContainerTest, DefaultsAndUntrustedCounts) {
    demodata::AccessoryDesc a = Desc(false);
    a.modelCountText = "no count here";
    a.motionCountText = "none";
    a.offsetRecords.clear();
    auto e = Read(a, 2);
    EXPECT_TRUE(e->valid);
    EXPECT_EQ(e->modelCount, 1);
    EXPECT_EQ(e->motionCount, 0);
    // With no records there is no first one to fall back on, so callers must handle null.
    EXPECT_EQ(e->OffsetRecordFor(2), nullptr);
    // The description still holds one motion, but the count read from the text is 0, and the count
    // governs.
    EXPECT_FALSE(e->LoadMotion(0));

    LogCapture log;
    a.motionCountText = "99999999999;";
    e = Read(a, 2);
    EXPECT_FALSE(e->valid);
    EXPECT_NE(log.Text().find("99999999999"), std::string::npos);
    // More motions counted than the container holds.
    a.motionCountText = "3;";
    // Opening does not compare the count with the contents. Index 2 is below the count of 3, but
    // only one motion is stored, so the shortage shows when that motion is loaded.
    e = Read(a, 2);
    EXPECT_TRUE(e->valid);
    EXPECT_FALSE(e->LoadMotion(2));
    EXPECT_NE(log.Text().find("no motion 2"), std::string::npos);
}

}  // namespace
