#include "shows/lip_sync.h"

#include <cmath>

#include <gtest/gtest.h>

#include "demodata/container_writer.h"
#include "demodata/record_writers.h"
#include "showdata/karaoke.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

namespace {

using demodata::ContainerNode;
using demodata::MotionTrackDesc;

// Pose p moves bone 0 by (p, 0, 0); bone 1 is keyed only in odd poses, by (0, p, 0).
demodata::Bytes PoseMotion(int p, int bones = 2) {
    std::vector<MotionTrackDesc> tracks(9 * bones);
    tracks[0].keys = {{0, float(p)}};
    if (bones > 1 && p % 2) tracks[9 + 1].keys = {{0, float(p)}};
    for (int b = 2; b < bones; ++b) tracks[9 * b + 2].keys = {{0, 1.0f}};
    return demodata::WriteMotion(tracks);
}

demodata::Bytes FaceContainer(int bones = 2) {
    std::vector<ContainerNode> poses;
    for (int p = 0; p < shows::VYNLipSync::kPoseCount; ++p)
        poses.push_back(ContainerNode::Leaf(PoseMotion(p, bones)));
    return demodata::WriteContainer(ContainerNode::Table(std::move(poses)));
}

std::vector<shows::LipSyncScriptEntry> Script(std::initializer_list<std::pair<int, char>> entries) {
    std::vector<shows::LipSyncScriptEntry> out;
    for (auto [frame, code] : entries)
        out.push_back({static_cast<uint16_t>(frame), static_cast<uint8_t>(code), 0});
    return out;
}

std::vector<std::pair<uint32_t, int32_t>> Keys(const std::vector<shows::LipSyncKey>& keys) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const auto& k : keys) out.push_back({k.time, k.pose});
    return out;
}

class LipSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_.WriteBytes("GAMEDATA/VORL/mot/F06.CAT", FaceContainer());      // girl 5
        work_.WriteBytes("GAMEDATA/TULO/chr/hg15/15.cmf", FaceContainer());  // girl 13
    }
    std::shared_ptr<shows::VYNLipSync> Make(const std::vector<shows::LipSyncScriptEntry>& script,
                                            int hg = 5, bool muted = false) {
        return shows::CreateLipSync(script, hg, muted, &faces_);
    }
    ScopedWorkDir work_{"lip_sync"};
    shows::FaceMotionTable faces_{"GAMEDATA/VORL", "GAMEDATA/TULO"};
};

TEST_F(LipSyncTest, KeyTracksFollowTheScriptCodes) {
    using K = std::vector<std::pair<uint32_t, int32_t>>;
    struct Case {
        const char* name;
        std::vector<shows::LipSyncScriptEntry> script;
        bool muted;
        K face, mouth;
    };
    const Case cases[] = {
        {"empty script", {}, false, K{{0, 1}}, K{{0, 21}}},
        {"expression B at 30", Script({{30, 'B'}}), false, K{{0, 1}, {500, 1}, {550, 3}},
         K{{0, 21}}},
        // The open state set at the frame of a shape replaces the shape's own end key.
        {"shape 2 then l at 60", Script({{60, '2'}, {60, 'l'}}), false, K{{0, 1}},
         K{{0, 21}, {1000, 21}, {1100, 25}}},
        {"vowels step the open state", Script({{12, 'a'}, {30, 'e'}}), false, K{{0, 1}},
         K{{0, 21}, {200, 21}, {300, 20}, {500, 20}, {600, 19}}},
        {"muted ignores open codes and vowels", Script({{6, 'l'}, {12, 'a'}, {18, '3'}, {24, 'C'}}),
         true, K{{0, 1}, {400, 1}, {450, 5}}, K{{0, 21}, {300, 21}, {400, 30}}},
        {"a lower frame is skipped with its code", Script({{30, 'B'}, {20, 'C'}, {40, 'D'}}), false,
         K{{0, 1}, {500, 1}, {550, 3}, {666, 3}, {716, 7}}, K{{0, 21}}},
        {"unknown codes add nothing", Script({{10, 'z'}, {10, '#'}}), false, K{{0, 1}}, K{{0, 21}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lipSync = Make(c.script, 5, c.muted);
        EXPECT_EQ(Keys(lipSync->faceKeys), c.face);
        EXPECT_EQ(Keys(lipSync->mouthKeys), c.mouth);
        EXPECT_EQ(lipSync->script, nullptr);
    }
}

TEST_F(LipSyncTest, UpdateBlendsTheExpressionAndMultipliesTheMouth) {
    const auto lipSync = Make(Script({{30, 'B'}}));
    ASSERT_EQ(lipSync->results.size(), 85u) << "ready before the show starts";
    lipSync->Start(1000);
    // Empty mouth track: pose 21 throughout. Face pose 1 until 500 ms.
    lipSync->Update(1000 + 100);
    EXPECT_FLOAT_EQ(lipSync->results[0].m[3][0], 1 + 21);
    // Bone 1 is keyed in the odd poses 1 and 21: the product of both translations.
    EXPECT_FLOAT_EQ(lipSync->results[1].m[3][1], 1 + 21);
    lipSync->Update(1000 + 501);  // the cursor moves to the key at 500 ms
    lipSync->Update(1000 + 525);  // halfway between pose 1 (500 ms) and pose 3 (550 ms)
    EXPECT_FLOAT_EQ(lipSync->results[0].m[3][0], 2 + 21);
    lipSync->Update(1000 + 551);
    lipSync->Update(1000 + 2000);
    EXPECT_FLOAT_EQ(lipSync->results[0].m[3][0], 3 + 21);
    EXPECT_FLOAT_EQ(lipSync->results[2].m[0][0], 1.0f) << "unkeyed bones stay identity";
}

TEST_F(LipSyncTest, DegenerateDataStaysFinite) {
    // Two mouth keys at one time: the shape code and a vowel at the same frame.
    const auto lipSync = Make(Script({{0, '1'}, {0, 'a'}}));
    lipSync->Start(0);
    for (uint32_t t : {0u, 50u, 100u, 150u, 5000u}) {
        lipSync->Update(t);
        for (const platform::Matrix& m : lipSync->results)
            for (const auto& row : m.m)
                for (float v : row) ASSERT_TRUE(std::isfinite(v)) << "at " << t;
    }
    // Pose motions with more bones than a face has are read up to the face's bones.
    work_.WriteBytes("GAMEDATA/VORL/mot/f07.cat", FaceContainer(90));
    const auto wide = shows::CreateLipSync({}, 6, false, &faces_);
    ASSERT_EQ(wide->poses.size(), 43u);
    EXPECT_TRUE(wide->poses[0].present[84]);
}

TEST_F(LipSyncTest, MissingFaceFileWarnsAndKeepsThePoseIdentity) {
    LogCapture log;
    const auto lipSync = Make(Script({{30, 'B'}}), 7);  // no f08.cat
    ASSERT_EQ(lipSync->poses.size(), 43u);
    EXPECT_EQ(lipSync->faceMotion, nullptr);
    lipSync->Start(0);
    lipSync->Update(600);
    EXPECT_EQ(lipSync->results[0], platform::Matrix::Identity());
    bool warned = false;
    for (const auto& line : log.Lines()) warned |= line.find("warning") == 0;
    EXPECT_TRUE(warned);
}

// A girl of the other data set borrows another girl's script, keeps her own poses and her
// mouth still.
TEST_F(LipSyncTest, SongScriptsAreChosenPerDataSet) {
    auto scriptLeaf = [](std::vector<uint8_t> entries) {
        demodata::Bytes b = {0, 0, 0, uint8_t(entries.size() / 4)};
        b.insert(b.end(), entries.begin(), entries.end());
        return ContainerNode::Leaf(b);
    };
    // Second data set: {3, 0, 2 (n - 13)}; girl 13's script has a vowel and a letter.
    std::vector<ContainerNode> scripts{scriptLeaf({0, 12, 'a', 0, 0, 30, 'B', 0}),
                                       ContainerNode::Leaf({0}), scriptLeaf({0, 6, 'C', 0})};
    const demodata::Bytes song = demodata::WriteContainer(ContainerNode::Table(
        {ContainerNode::Leaf({1}), ContainerNode::Leaf({2}), ContainerNode::Leaf({3}),
         ContainerNode::Table({ContainerNode::Table(std::move(scripts))})}));
    work_.WriteBytes("song.cat", song);
    showdata::VYNKaraoke karaoke;
    karaoke.firstSeries = false;
    karaoke.lipSync = std::make_shared<gamedata::vyntree::VYNTree>("song.cat");

    const auto own = shows::LoadLipSync(karaoke, 13, -1, false, &faces_);
    EXPECT_FALSE(own->muted);
    EXPECT_EQ(own->faceKeys.size(), 3u);
    EXPECT_EQ(own->mouthKeys.size(), 3u);
    // Girl 5 borrows girl 14's script (a = 14): her own poses, a still mouth.
    const auto borrowed = shows::LoadLipSync(karaoke, 5, 14, false, &faces_);
    EXPECT_TRUE(borrowed->muted);
    EXPECT_EQ(Keys(borrowed->faceKeys),
              (std::vector<std::pair<uint32_t, int32_t>>{{0, 1}, {100, 1}, {150, 5}}));
    EXPECT_NE(borrowed->faceMotion, nullptr);
    // An alternative outside the other data set takes its first girl (13).
    EXPECT_EQ(shows::LoadLipSync(karaoke, 5, 3, false, &faces_)->faceKeys.size(), 3u);
}

TEST(LipSyncScript, CountBeyondTheDataIsCut) {
    const uint8_t data[] = {0, 0, 1, 0, 0x01, 0x02, 'A', 9};
    const auto entries = shows::ParseLipSyncScript(data, sizeof data);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].frame, 0x0102);
    EXPECT_EQ(entries[0].code, 'A');
    EXPECT_TRUE(shows::ParseLipSyncScript(data, 3).empty());
}

TEST(FaceMotionTable, PathsOfBothDataSets) {
    shows::FaceMotionTable table("V", "T");
    EXPECT_EQ(table.PathOf(0), "V/mot/f01.cat");
    EXPECT_EQ(table.PathOf(12), "V/mot/f13.cat");
    EXPECT_EQ(table.PathOf(13), "T/chr/hg15/15.cmf");
    EXPECT_EQ(table.PathOf(22), "T/chr/hg24/24.cmf");
    EXPECT_EQ(table.Get(23), nullptr);
    EXPECT_EQ(table.Get(-1), nullptr);
}

}  // namespace
