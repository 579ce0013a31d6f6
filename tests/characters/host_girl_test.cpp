// A girl assembled from her game costume on lavapipe: parts, armatures for a motion of
// either data set, the head, hair, microphone and accessories following the body, and the
// costumes and accessories that are refused.
#include <gtest/gtest.h>

#include "character_fixture.h"
#include "characters/host_girl.h"
#include "girl_fixture.h"
#include "testing/log_capture.h"

namespace {

using namespace VYNHostGirl;

// With the platform's row vectors, the image of the zero point is the matrix's translation, so
// this gives the place where a bone sits.
platform::Vector4 Origin(const platform::Matrix& m) {
    return platform::TransformPoint({0, 0, 0, 1}, m);
}

// Elements are compared one by one with EXPECT, so a mismatch reports each wrong cell with its row
// and column and the test goes on.
void ExpectNear(const platform::Matrix& got, const platform::Matrix& want,
                const std::string& what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-4f) << what << " [" << r << "][" << c << "]";
}

// The level and the text must be on the same line: rfind at position 0 accepts only lines that
// begin with "warning", so the same text logged at another level does not count.
bool Warned(const LogCapture& log, const std::string& part) {
    for (const std::string& line : log.Lines())
        if (line.rfind("warning", 0) == 0 && line.find(part) != std::string::npos) return true;
    return false;
}

// The calls build on each other: Girl makes the costume girl, BuildParts loads her, Dance gives
// her a motion, BuildArmatures joins the two, and only then does UpdateAttachments have bones to
// place.
class HostGirlTest : public vyn_test::CharacterGpuTest {
protected:
    // The girl was made with the base fixture's gpu pointer, so she has to go before the base
    // tears down.
    void TearDown() override {
        girl.reset();
        CharacterGpuTest::TearDown();
    }

    // Files are written first because building the girl reads them. The reference is good only
    // until the next call, which replaces the girl; loops over cases therefore fetch a new one
    // each time.
    HostGirl& Girl(uint32_t hg, bool firstSetCostume) {
        vyn_test::WriteGirlFiles(dir.Path().string(), int(hg));
        girl = vyn_test::MakeCostumeGirl(gpu.get(), nullptr, hg, firstSetCostume);
        return *girl;
    }

    // A dance of the given data set holding `pose` (identity elsewhere).
    void Dance(bool firstSet, std::vector<std::pair<size_t, platform::Matrix>> bones,
               size_t count = 88) {
        // The girl gets only a raw pointer, so the fixture keeps the dance alive. Call this after
        // Girl(), since a new girl does not have the dance set here. Bone numbers are those of the
        // motion's own set.
        dance = vyn_test::StillDance(firstSet, count);
        for (auto& [b, m] : bones) dance->pose[b] = m;
        girl->dance = dance.get();
    }

    platform::Matrix Bone(Armature& a, int bone) {
        platform::Matrix m;
        a.GetBoneMatrix(bone, m);
        return m;
    }

    std::unique_ptr<HostGirl> girl;
    std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
};

// A quarter turn about z: an arm held out along -x then points down.
const platform::Matrix kQuarter = platform::Matrix::RotationZ(1.5707963f);

// The turned joint is the pivot. From arm1 the wrist is 0.4 out along -x, which a quarter turn
// makes 0.4 down: (-0.16, 1.38 - 0.4) = (-0.16, 0.98). From arm3 the reach is 0.2, giving (-0.36,
// 1.18).
TEST_F(HostGirlTest, MotionOfTheOtherDataSetTurnsTheArm) {
    // Wrist (standard 16) rests at (-0.56, 1.38); arm1 at (-0.16, 1.38), arm3 at (-0.36, 1.38).
    struct Case {
        // True means the first set, for the body and for the motion alike.
        bool body, motion;
        size_t motionBone;  // the motion's own numbering
        int wrist;          // the body's wrist bone
        float x, y;         // where the wrist ends, before the root's move
    };
    // Number 12 turns the same place in both numberings, but the joint at -0.36 is 14 in the first
    // set and 13 in the second. A motion applied without renumbering would bend the wrong joint in
    // the mixed cases.
    for (const Case& c : {Case{true, false, 12, 16, -0.16f, 0.98f},  // second-set Control1_R
                          Case{false, true, 12, 14, -0.16f, 0.98f},  // first-set arm1_R
                          Case{false, true, 14, 14, -0.36f, 1.18f},  // first-set arm3_R
                          Case{true, true, 14, 16, -0.36f, 1.18f},   // arm3 of its own set
                          Case{false, false, 13, 14, -0.36f, 1.18f}}) {
        const std::string what = std::string(c.body ? "first" : "second") + "-set body, " +
                                 (c.motion ? "first" : "second") + "-set motion bone " +
                                 std::to_string(c.motionBone);
        HostGirl& g = Girl(c.body ? 0 : 14, c.body);
        // The root moves the posed body as a whole, so 1 is added to the expected x and z becomes
        // 2, while y stays as the pose left it.
        g.rootMatrix = platform::Matrix::Translation(1, 0, 2);
        ASSERT_EQ(g.BuildParts(), BuildStatus::Built) << what;
        Dance(c.motion, {{c.motionBone, kQuarter}});
        ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built) << what;
        g.UpdateAttachments(1);
        const platform::Vector4 wrist = Origin(Bone(*g.BodyArmature(), c.wrist));
        EXPECT_NEAR(wrist.x, c.x + 1, 1e-4f) << what;
        EXPECT_NEAR(wrist.y, c.y, 1e-4f) << what;
        EXPECT_NEAR(wrist.z, 2, 1e-4f) << what;
        // The other arm keeps its rest place.
        const int otherWrist = c.body ? 38 : 38;
        const platform::Vector4 left = Origin(Bone(*g.BodyArmature(), otherWrist));
        EXPECT_NEAR(left.x, 0.56f + 1, 1e-4f) << what;
        EXPECT_NEAR(left.y, 1.38f, 1e-4f) << what;
    }
}

// Both data sets run through the same checks, with bone 8 as the head in each; the palm and the
// turned arm bone differ in number. The root is moved too, so an attachment that ignored it would
// be caught.
TEST_F(HostGirlTest, PartsHangOnTheirBodyBones) {
    for (bool firstSet : {true, false}) {
        HostGirl& g = Girl(firstSet ? 3 : 16, firstSet);
        g.hasMic = true;
        g.micBoneId = 30;
        g.rootMatrix = platform::Matrix::Translation(-1, 0, 0.5f);
        ASSERT_EQ(g.BuildParts(), BuildStatus::Built);
        // The neck bends: the head and hair go with it, the microphone with the right hand.
        Dance(firstSet, {{7, platform::Matrix::RotationX(0.4f)}, {firstSet ? 12u : 33u, kQuarter}});
        ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built);
        // The girl holds a pointer to this local, so it must live through the calls below. Its
        // shift of 0.01 along z tells the head, which plays the lip sync, from the hair, which
        // sits exactly on the body bone.
        const std::vector<platform::Matrix> face(85, platform::Matrix::Translation(0, 0, 0.01f));
        g.lipSync = &face;
        g.UpdateAttachments(0);
        Armature& body = *g.BodyArmature();
        const platform::Matrix head = Bone(body, 8);
        // Bending about x carries the 0.08 above the neck towards z: 0.08 * sin(0.4) is about
        // 0.031, and the root adds 0.5, so z is about 0.531.
        EXPECT_NEAR(Origin(head).z, 0.5f + 0.08f * std::sin(0.4f), 1e-4f);  // 8 cm above the neck
        ExpectNear(Bone(*g.hair.armature, 0), head, "hair");
        // The lip sync's pose comes first; the attachment is put before it.
        ExpectNear(Bone(*g.head.armature, 0), head * platform::Matrix::Translation(0, 0, 0.01f),
                   "head");
        // The same micBoneId of 30 ends on bone 32 of a first-set body, but stays 30 on a
        // second-set one.
        const int palm = firstSet ? 32 : 30;
        EXPECT_EQ(g.MicHandBone(), palm);
        // The grip offset stands before the palm's matrix, so it is measured in the palm's own
        // space and turns with the hand.
        ExpectNear(Bone(*g.mic.armature, 0),
                   platform::Matrix::Translation(-0.5f, -1.0f, 0) * Bone(body, palm), "microphone");

        render::DrawLists lists;
        g.AddToRenderer(lists);
        // The microphone flag is read when drawing, so clearing it changes the list without a
        // rebuild. The lists are emptied in between, or the second count would include the first.
        const size_t withMic = lists[render::DrawListIndex::Character].size();
        lists.Clear();
        g.hasMic = false;
        g.AddToRenderer(lists);
        EXPECT_EQ(lists[render::DrawListIndex::Character].size(),
                  withMic - 1);  // one quad in the hand

        // Releasing gives back the descriptors and resets the bone numbers to -1, meaning no bone,
        // so that nothing refers to the armatures that are gone.
        g.ReleaseParts();
        EXPECT_EQ(g.descriptorBlock.used, 0u);
        EXPECT_FALSE(g.HasParts());
        EXPECT_EQ(g.micBone, -1);
        EXPECT_EQ(g.shadowBones[0], -1);
    }
}

// One girl goes through four refusals in turn, and each step starts from what the last one left.
// This also checks that a failed build does not block the next.
TEST_F(HostGirlTest, RefusedCostumesReportTheirStatus) {
    LogCapture log;
    HostGirl& g = Girl(15, false);
    // A second-set body whose last leg bone is missing cannot be numbered.
    demodata::FigureSkeleton lacking = demodata::SecondSetBodySkeleton();
    // Rest places and parents are parallel lists, so both lose their last entry together.
    lacking.rest.pop_back();
    lacking.parents.pop_back();
    const std::string path = platform::GetTuloDataRoot() + "/chr/uni/uni16.cat";
    dir.WriteBytes(path, vyn_test::GameBodyFile(false, lacking));
    g.costume->file_path = path;
    // The file itself loads well; the lacking bone shows only when BuildArmatures numbers the
    // skeleton. That late failure must also drop the parts already built, which the checks below
    // confirm.
    ASSERT_EQ(g.BuildParts(), BuildStatus::Built);
    Dance(false, {});
    EXPECT_EQ(g.BuildArmatures(), BuildStatus::CostumeFailed);
    EXPECT_TRUE(Warned(log, "uni16.cat")) << log.Text();
    EXPECT_FALSE(g.HasParts());
    EXPECT_EQ(g.BodyArmature(), nullptr);
    g.UpdateAttachments(0);  // nothing to pose, nothing breaks

    // A costume file that is not there.
    log.Clear();
    g.costume->file_path = platform::GetTuloDataRoot() + "/chr/uni/none.cat";
    EXPECT_EQ(g.BuildParts(), BuildStatus::CostumeFailed);
    EXPECT_TRUE(Warned(log, "none.cat")) << log.Text();
    // A refused build leaves no descriptors taken, so repeated failures cannot use up the block.
    EXPECT_EQ(g.descriptorBlock.used, 0u);

    // No head file: the girl is not built at all.
    g.costume->file_path = vyn_test::CostumePath(false);
    // The costume path is good again, so the face file is the only thing lacking and the status is
    // PartFailed instead of CostumeFailed.
    std::filesystem::remove(dir / MakeFacePath(15));
    EXPECT_EQ(g.BuildParts(), BuildStatus::PartFailed);
    EXPECT_FALSE(g.HasParts());
    EXPECT_EQ(g.descriptorBlock.used, 0u);

    // No costume at all.
    g.SetCostume(nullptr);
    EXPECT_EQ(g.BuildParts(), BuildStatus::CostumeFailed);
}

// An accessory of two models keyed for girl 20, in the second set's layout: the first on
// the head (8), the second on the right palm (30); two motions.
demodata::AccessoryDesc TwoModelAccessory() {
    demodata::AccessoryDesc a;
    a.modelCountText = "<Num_Model>2;";
    a.motionCountText = "<Num_Motion>2;";
    a.entryTexts = {"<Model>0;<Connect>8;", "<Model>1;<Connect>30;"};
    // In these twelve floats the first three move the model and the seventh to ninth scale it.
    const std::array<float, 12> still{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    const std::array<float, 12> up{0, 0.2f, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    const std::array<float, 12> forward{0, 0, 0.1f, 0, 0, 0, 2, 2, 2, 0, 0, 0};
    // One record per key, with one offset per model. Girl 20 must get the last: up for model 0,
    // forward for model 1. The other two hold different values, so a wrong choice shows in the
    // matrices.
    a.offsetRecords = {demodata::WriteAccessoryOffsets(0, 1, {still, still}),
                       demodata::WriteAccessoryOffsets(15, 63, {forward, forward}),
                       demodata::WriteAccessoryOffsets(20, 68, {up, forward})};
    a.secondSetLayout = true;
    a.models = {demodata::FigureMesh(demodata::ChainSkeleton(2, {0, 0, 0}, 0.05f), 0.02f),
                demodata::FigureMesh(demodata::ChainSkeleton(3, {0, 0, 0}, 0.05f), 0.02f)};
    a.textures = vyn_test::FlatTextures(1, 0xFF808080);
    demodata::MotionTrackDesc turn;
    // Both keys hold 0.5, so the sampled angle does not depend on the frame between them.
    turn.keys = {{0, 0.5f}, {1, 0.5f}};
    std::vector<demodata::MotionTrackDesc> tracks(9);
    // Motion 0 is empty and motion 1 turns bone 0 through its fourth track, which lets a test see
    // which of the two was chosen.
    a.motions = {demodata::WriteMotion(tracks),
                 demodata::WriteMotion({{}, {}, {}, turn, {}, {}, {}, {}, {}})};
    return a;
}

TEST_F(HostGirlTest, AccessoriesFollowTheirBones) {
    HostGirl& g = Girl(20, false);
    dir.WriteBytes(platform::GetTuloDataRoot() + "/acce/hed00018ac.cat",
                   demodata::WriteAccessory(TwoModelAccessory()));
    g.rootMatrix = platform::Matrix::Translation(0.5f, 0, 0);
    ASSERT_EQ(g.BuildParts(), BuildStatus::Built);
    ASSERT_EQ(g.accessories.size(), 2u);
    EXPECT_EQ(g.accessoryExtractors[0], g.accessoryExtractors[1]);  // one container
    Dance(false, {{7, platform::Matrix::RotationX(0.3f)}}, 69);
    ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built);
    // Nothing advances the motions here, so each is sampled by hand into its own pose before
    // UpdateAttachments uses it.
    for (AccessoryPart& a : g.accessories) {
        ASSERT_TRUE(a.motion);
        a.motion->SampleFrame(0, a.motion->pose);
    }
    g.UpdateAttachments(1);
    Armature& body = *g.BodyArmature();
    // Model 0: its record's first offset (0.2 up) on the head; model 1: the second offset on
    // the palm. Each plays motion 1 of the container (girl 20): bone 0 turns by 0.5 about x,
    // the pose first and the attachment before it.
    const platform::Matrix turn = platform::Matrix::RotationX(0.5f);
    ExpectNear(Bone(*g.accessories[0].armature, 0),
               platform::Matrix::Translation(0, 0.2f, 0) * Bone(body, 8) * turn, "accessory 0");
    // Scale stands before the move, so the model doubles in size but its 0.1 shift does not.
    const platform::Matrix offset =
        platform::Matrix::Scaling(2, 2, 2) * platform::Matrix::Translation(0, 0, 0.1f);
    ExpectNear(Bone(*g.accessories[1].armature, 0), offset * Bone(body, 30) * turn, "accessory 1");
    // The chain's step of 0.05 lies inside the scaled model, so bone 1 lands 0.1 up and 0.1
    // forward in the palm's space before the turn is applied.
    ExpectNear(Bone(*g.accessories[1].armature, 1),
               platform::Matrix::Translation(0, 0.05f, 0) * offset * Bone(body, 30) * turn,
               "accessory 1 bone 1");
}

// Each of the first four entries has one fault and the fifth is good, so a bad entry must cost
// only itself and not the accessories after it.
TEST_F(HostGirlTest, AccessoriesWithBadNumbersAreSkipped) {
    LogCapture log;
    HostGirl& g = Girl(22, false);
    demodata::AccessoryDesc a = TwoModelAccessory();
    a.modelCountText = "<Num_Model>5;";
    const std::array<float, 12> fine{0, 0.1f, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    std::array<float, 12> broken = fine;
    // Float 4 of the third offset is not a number; the warning counts from zero and calls it
    // offset 2.
    broken[4] = std::numeric_limits<float>::quiet_NaN();
    // Three records carry girl 22's key: one not finite, one with two offsets where five models
    // are claimed, and one good. The search has to pass the first two and still reach the last.
    a.offsetRecords = {demodata::WriteAccessoryOffsets(0, 1, {fine, fine, fine, fine, fine}),
                       demodata::WriteAccessoryOffsets(22, 70, {fine, fine, broken, fine, fine}),
                       demodata::WriteAccessoryOffsets(22, 70, {fine, fine}),  // too short
                       demodata::WriteAccessoryOffsets(22, 70, {fine, fine, fine, fine, fine})};
    // In order: bone 300 does not exist, the model number does not fit an int, model 5 has no
    // mesh, and a missing Connect reads as bone -1. Only the last entry names both a mesh and a
    // bone.
    a.entryTexts = {"<Model>0;<Connect>300;", "<Model>99999999999;<Connect>8;",
                    "<Model>5;<Connect>8;", "<Model>1;", "<Model>1;<Connect>8;"};
    dir.WriteBytes(platform::GetTuloDataRoot() + "/acce/hed00019ac.cat",
                   demodata::WriteAccessory(a));
    ASSERT_EQ(g.BuildParts(), BuildStatus::Built);
    Dance(false, {}, 69);
    ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built);
    ASSERT_EQ(g.accessories.size(), 1u);
    // entryIndex is the place in the container's entry list, not in the girl's shorter list of
    // accessories: the only survivor is at 0 here but keeps 4.
    EXPECT_EQ(g.accessories[0].entryIndex, 4);
    for (const char* warning :
         {"offset 2 of record (22, 70) is not finite", "cannot hold 5 offsets",
          "number 99999999999 is out of range", "model 5 names no mesh", "bone 300", "bone -1"})
        EXPECT_TRUE(Warned(log, warning)) << warning << "\n" << log.Text();
    g.UpdateAttachments(0);
    render::DrawLists lists;
    g.AddToRenderer(lists);
    EXPECT_GT(lists[render::DrawListIndex::Character].size(), 0u);

    // A count too large for an int makes the whole container untrustworthy.
    a.motionCountText = "4294967296;";
    // 4294967296 is 2 to the 32nd and would wrap to 0 in 32 bits. The same path is written again,
    // and the next BuildParts reads the new content.
    dir.WriteBytes(platform::GetTuloDataRoot() + "/acce/hed00019ac.cat",
                   demodata::WriteAccessory(a));
    log.Clear();
    // Accessories are optional: the girl is still Built when their container is refused, unlike
    // with a missing head or costume.
    ASSERT_EQ(g.BuildParts(), BuildStatus::Built);
    EXPECT_TRUE(g.accessories.empty());
    EXPECT_TRUE(Warned(log, "4294967296")) << log.Text();
}

TEST_F(HostGirlTest, BuiltInAccessoriesByGirl) {
    struct Case {
        uint32_t hg;
        bool castOff;
        size_t parts;
    };
    // Casting off takes girl 18's accessories away but leaves girl 20's, and girl 19 has none. Two
    // parts are the two models of a single container.
    for (const Case c : {Case{18, false, 2}, Case{18, true, 0}, Case{20, true, 2},
                         Case{22, false, 2}, Case{19, false, 0}}) {
        HostGirl& g = Girl(c.hg, false);
        // All three containers are there for each girl, so the number of parts shows which one the
        // girl picks and not which files exist.
        for (const char* file : {"fac00014ac.cat", "hed00018ac.cat", "hed00019ac.cat"})
            dir.WriteBytes(platform::GetTuloDataRoot() + "/acce/" + file,
                           demodata::WriteAccessory(TwoModelAccessory()));
        // This must be set before BuildParts, which decides there whether the accessories are
        // loaded.
        g.cast_off = c.castOff;
        ASSERT_EQ(g.BuildParts(), BuildStatus::Built);
        EXPECT_EQ(g.accessories.size(), c.parts) << "girl " << c.hg << " cast off " << c.castOff;
        // Only girls 20 and 22 play the container's motions.
        for (const AccessoryPart& a : g.accessories)
            EXPECT_EQ(a.motion != nullptr, c.hg == 20 || c.hg == 22) << "girl " << c.hg;
    }
}

}  // namespace

namespace {

TEST_F(HostGirlTest, ConnectNumbersFollowTheContainersNumbering) {
    struct Case {
        bool secondSetLayout, firstSetBody;
        int32_t connect;
        int32_t bone;  // -1: the model is skipped
    };
    // Numbers stay as they are when container and body share a set. Across sets they are
    // translated: first-set 13 becomes 34, second-set 31 becomes 14. Second-set 12 and first-set
    // 60 find no bone on the other body, so their model is left out.
    for (const Case c :
         {Case{false, true, 13, 13}, Case{false, false, 13, 34}, Case{true, true, 31, 14},
          Case{true, false, 31, 31}, Case{true, true, 12, -1}, Case{false, false, 60, -1}}) {
        const std::string what = std::string(c.secondSetLayout ? "second" : "first") +
                                 "-set numbers on a " + (c.firstSetBody ? "first" : "second") +
                                 "-set body, connect " + std::to_string(c.connect);
        HostGirl& g = Girl(18, c.firstSetBody);
        demodata::AccessoryDesc a = TwoModelAccessory();
        a.secondSetLayout = c.secondSetLayout;
        // The list is cut to one entry, so the girl ends with one accessory or none.
        a.entryTexts = {"<Model>0;<Connect>" + std::to_string(c.connect) + ";"};
        dir.WriteBytes(platform::GetTuloDataRoot() + "/acce/fac00014ac.cat",
                       demodata::WriteAccessory(a));
        ASSERT_EQ(g.BuildParts(), BuildStatus::Built) << what;
        ASSERT_EQ(g.accessories.size(), c.bone < 0 ? 0u : 1u) << what;
        // A skipped model leaves the list empty, and reading its first element would then be out
        // of bounds.
        if (c.bone >= 0) {
            EXPECT_EQ(g.accessories[0].connectBone, c.bone) << what;
        }
    }
}

TEST_F(HostGirlTest, MicrophoneHandByBodyKind) {
    struct Case {
        bool firstSetBody;
        int32_t micBoneId;
        int hand;
    };
    // Only 30 is renumbered, to 32 on a first-set body; 54 is the same in both sets. Number 12 is
    // no hand there and gives -1.
    for (const Case c : {Case{true, 30, 32}, Case{true, 54, 54}, Case{false, 30, 30},
                         Case{false, 54, 54}, Case{true, 12, -1}}) {
        HostGirl& g = Girl(c.firstSetBody ? 1 : 17, c.firstSetBody);
        g.hasMic = true;
        g.micBoneId = c.micBoneId;
        ASSERT_EQ(g.BuildParts(), BuildStatus::Built);
        Dance(c.firstSetBody, {});
        ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built);
        EXPECT_EQ(g.MicHandBone(), c.hand) << c.micBoneId;
        g.UpdateAttachments(0);  // a hand the body lacks holds nothing
    }
}

}  // namespace
