// Bone numberings: the name tables and bone maps, the second-set bone paths, and poses of
// either data set's motions on bodies of the other, checked by where bones end up.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/body_armature.h"
#include "characters/standard_skeleton.h"
#include "skeleton_fixture.h"

namespace {

using namespace VYNHostGirl;
using vyn_test::ExpectPosed;
using vyn_test::RestBone;

// One quarter turn keeps the expected points exact enough to work out by hand: an offset (dx, dy)
// from the pivot becomes (-dy, dx).
constexpr float kQuarterTurn = 1.5707963f;
const platform::Matrix kTurn =
    platform::Matrix::RotationZ(kQuarterTurn);  // counter-clockwise about z
// Put on pose entries that must be ignored. If one leaks into a bone, that bone lands about 100
// units away and the position check fails.
const platform::Matrix kFar = platform::Matrix::Translation(100, 100, 100);

// The two sizes differ by 7, the ids 65 to 71: the composite table stops at foot2_L (64), so the
// control bones, butt_L and BONE_END are looked up there without success.
TEST(StandardSkeletonTest, NameTables) {
    const auto& ids = StandardBoneIds();
    EXPECT_EQ(ids.size(), 72u);
    const auto& composite = CompositeStandardBoneIds();
    EXPECT_EQ(composite.size(), 65u);
    struct Case {
        const char* name;
        int32_t id;
        bool inComposite;
    };
    for (const Case& c :
         {Case{"bone_parent", 0, true}, Case{"head", 8, true}, Case{"shoulder1_R", 11, true},
          Case{"palm_R", 32, true}, Case{"palm_L", 54, true}, Case{"foot2_L", 64, true},
          Case{"Control1_R", 65, false}, Case{"Control2_L", 68, false}, Case{"butt_L", 70, false},
          Case{"BONE_END", 71, false}}) {
        // Stops the test here on a missing name, because at() on the next line would throw.
        ASSERT_TRUE(ids.count(c.name)) << c.name;
        EXPECT_EQ(ids.at(c.name), c.id) << c.name;
        EXPECT_EQ(composite.count(c.name), c.inComposite ? 1u : 0u) << c.name;
        if (c.inComposite) {
            EXPECT_EQ(composite.at(c.name), c.id) << c.name;
        }
    }
}

TEST(StandardSkeletonTest, BoneMapEntries) {
    struct Case {
        const char* map;
        // Wide enough to hold both -1 and 4294967295 as different values. In 32 bits they share
        // one bit pattern, and the table wants -1 for each.
        int64_t index;
        int32_t want;
    };
    // Picks the map by name, with VorlToTulo as the fallthrough for a name that matches none of
    // the first three.
    auto get = [](const std::string& map, int64_t i) {
        if (map == "VorlToStandard") return MapBone(VorlToStandardBoneMap, i);
        if (map == "TuloToStandard") return MapBone(TuloToStandardBoneMap, i);
        if (map == "TuloToVorl") return MapBone(TuloToVorlBoneMap, i);
        return MapBone(VorlToTuloBoneMap, i);
    };
    for (const Case& c : {
             // Naming Case in the first entry lets the list type be deduced for the bare braces
             // after it. The rows sit on both sides of each break: VorlToStandard runs to 56,
             // resumes at 77 with 57, has a hole at 83, goes on at 84 with 61 and ends at 87 with
             // 64.
             Case{"VorlToStandard", 0, 0}, {"VorlToStandard", 56, 56},
             {"VorlToStandard", 57, -1},   {"VorlToStandard", 76, -1},
             {"VorlToStandard", 77, 57},   {"VorlToStandard", 80, 60},
             {"VorlToStandard", 83, -1},   {"VorlToStandard", 84, 61},
             {"VorlToStandard", 87, 64},   {"VorlToStandard", 88, -1},
             {"VorlToStandard", 206, -1},  {"VorlToStandard", 207, -1},
             {"VorlToStandard", -1, -1},   {"TuloToStandard", 12, 65},
             {"TuloToStandard", 13, 66},   {"TuloToStandard", 14, 16},
             {"TuloToStandard", 30, 32},   {"TuloToStandard", 31, 14},
             {"TuloToStandard", 34, 13},   {"TuloToStandard", 36, 67},
             {"TuloToStandard", 58, 35},   {"TuloToStandard", 59, 55},
             {"TuloToStandard", 68, 64},   {"TuloToStandard", 69, -1},
             {"TuloToVorl", 12, -1},       {"TuloToVorl", 37, -1},
             {"TuloToVorl", 33, 12},       {"TuloToVorl", 60, 56},
             {"TuloToVorl", 61, 77},       {"TuloToVorl", 68, 87},
             {"VorlToTulo", 12, 12},       {"VorlToTulo", 13, 34},
             {"VorlToTulo", 14, 13},       {"VorlToTulo", 15, 32},
             {"VorlToTulo", 16, 14},       {"VorlToTulo", 34, 36},
             {"VorlToTulo", 35, 58},       {"VorlToTulo", 36, 37},
             {"VorlToTulo", 37, 56},       {"VorlToTulo", 57, -1},
             {"VorlToTulo", 80, 64},       {"VorlToTulo", 87, 68},
             {"VorlToTulo", 88, -1},       {"VorlToTulo", 4294967295, -1},
         })
        EXPECT_EQ(get(c.map, c.index), c.want) << c.map << "[" << c.index << "]";
}

TEST(StandardSkeletonTest, MapsAgreeWithEachOther) {
    // Second set -> first set -> standard is the direct second set -> standard.
    for (size_t i = 0; i < TuloToVorlBoneMap.size(); ++i) {
        const int32_t v = TuloToVorlBoneMap[i];
        // A second-set bone without a first-set partner must be one that the standard numbering
        // puts at 65 or above, as second-set 12 is: -1 in one map, 65 in the other.
        if (v >= 0)
            EXPECT_EQ(VorlToStandardBoneMap[size_t(v)], TuloToStandardBoneMap[i]) << i;
        else
            EXPECT_GE(TuloToStandardBoneMap[i], 65) << i;  // only the control bones
    }
    // First set -> second set -> first set returns, except on the arms, which go through
    // the control rig.
    for (size_t i = 0; i < VorlToTuloBoneMap.size(); ++i) {
        const int32_t t = VorlToTuloBoneMap[i];
        // Has to come before the lookup below, where -1 cast to size_t would index far outside the
        // map.
        if (t < 0) continue;
        // Arm bones do not come back to themselves. First-set 12 goes to second-set 12, a control
        // bone that maps to -1, while the bone that maps back to first-set 12 is second-set 33.
        const bool arm = (i >= 12 && i <= 15) || (i >= 34 && i <= 37);
        if (!arm) {
            EXPECT_EQ(TuloToVorlBoneMap[size_t(t)], int32_t(i)) << i;
        }
    }
}

// A path starts with an entry for the root and then gives the child slot to take at each level.
// Ids outside the second set give an empty path, which ResolveBonePath in turn answers with -1.
TEST(StandardSkeletonTest, BonePaths) {
    EXPECT_EQ(SecondSetBonePath(0), (std::vector<int>{0}));
    EXPECT_EQ(SecondSetBonePath(11), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(SecondSetBonePath(68), (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_TRUE(SecondSetBonePath(69).empty());
    EXPECT_TRUE(SecondSetBonePath(-1).empty());

    // Bone 0 has children 1 and 2, and bone 2 has child 3. Path {0, 1, 0} therefore goes from bone
    // 0 through slot 1 to bone 2, then through slot 0 to bone 3. Path {0, 0, 0} fails because bone
    // 1 has no children.
    const std::vector<std::vector<int>> children = {{1, 2}, {}, {3}, {}};
    struct Case {
        std::vector<int> path;
        int want;
    };
    for (const Case& c :
         {Case{{}, -1}, Case{{0}, 0}, Case{{0, 1}, 2}, Case{{0, 1, 0}, 3}, Case{{0, 2}, -1},
          Case{{0, 0, 0}, -1}, Case{{0, -1}, -1}, Case{{7, 0}, -1}, Case{{-1, 0}, -1}})
        EXPECT_EQ(ResolveBonePath(children, c.path), c.want) << c.path.size();
}

// A second-set body whose bone indices are not the ids: id 0 is bone 0, id k is bone 69 - k.
// The right arm lies along x at height 5; every other bone sits at the origin.
int TuloIndex(int id) {
    // As 69 is odd, no id but 0 equals its own index, so code that used an id directly as an index
    // would reach the wrong bone.
    return id == 0 ? 0 : 69 - id;
}

class TuloBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<RestBone> rest(kTuloBoneCount);
        // The control bones rest on the joints they steer: 12 shares x = 2 with 33, and 13 shares
        // x = 4 with 31. A turn of a control bone thus pivots at the arm joint itself.
        const std::pair<int, RestBone> arm[] = {{11, {1, 5, 0}}, {12, {2, 5, 0}}, {33, {2, 5, 0}},
                                                {34, {3, 5, 0}}, {13, {4, 5, 0}}, {31, {4, 5, 0}},
                                                {32, {5, 5, 0}}, {14, {6, 5, 0}}};
        for (auto [id, at] : arm) rest[size_t(TuloIndex(id))] = at;
        std::vector<std::vector<int>> children(kTuloBoneCount);
        for (int id = 1; id < int(kTuloBoneCount); ++id) {
            auto& under = children[size_t(TuloIndex(SecondSetBonePaths[size_t(id)].parent))];
            // Children are appended in rising id order, so the next free slot has to equal the
            // child number in the path table. Otherwise the tree would not match the paths that
            // PrepareNumbering follows.
            ASSERT_EQ(int(under.size()), SecondSetBonePaths[size_t(id)].child);
            under.push_back(TuloIndex(id));
        }
        vyn_test::FillCpuArmature(body, rest, children, buffers);
    }

    TMDArmatureBody body{nullptr};
    // One matrix buffer for each of the two frames, 0 and 1, that the tests pass to BeginFrame.
    std::array<std::vector<platform::Matrix>, 2> buffers;
};

TEST_F(TuloBodyTest, IdTableFollowsThePaths) {
    ASSERT_TRUE(body.PrepareNumbering("tulo body"));
    for (int id = 0; id < int(kTuloBoneCount); ++id)
        EXPECT_EQ(body.GetBoneIndex(uint32_t(id)), TuloIndex(id)) << id;
    // Ids just past the second set give bone 0 and not -1, so a result of 0 does not prove that
    // the id has a bone. From 255 on the answer is -1.
    for (uint32_t id : {69u, 200u, 254u}) EXPECT_EQ(body.GetBoneIndex(id), 0) << id;
    for (uint32_t id : {255u, 1000u, uint32_t(-1)}) EXPECT_EQ(body.GetBoneIndex(id), -1) << id;
}

TEST_F(TuloBodyTest, SecondSetMotion) {
    ASSERT_TRUE(body.PrepareNumbering("tulo body"));
    std::vector<platform::Matrix> pose(80, platform::Matrix::Identity());
    // The wrist is 4 to the right of the pivot (2, 5) and ends 4 above it, at (2, 9). Arm2 is 1 to
    // the right and ends at (2, 6).
    pose[12] = kTurn;  // Control1_R turns arm1 and arm2 and, through Control2, the hand
    for (size_t i = 69; i < pose.size(); ++i) pose[i] = kFar;
    // The order matters: BeginFrame chooses the frame, ApplyPose writes the motion's matrices into
    // it, and Update then carries them down the hierarchy.
    body.BeginFrame(0);
    body.ApplyPose(pose);
    body.Update();
    ExpectPosed(body, TuloIndex(14), {6, 5, 0}, {2, 9, 0}, "wrist under Control1");
    ExpectPosed(body, TuloIndex(34), {3, 5, 0}, {2, 6, 0}, "arm2 under Control1");
    ExpectPosed(body, TuloIndex(11), {1, 5, 0}, {1, 5, 0}, "shoulder stays");
    // Bone 0 is the one to watch, because ids 69 to 254 resolve to it and stray motion would show
    // up there.
    ExpectPosed(body, 0, {0, 0, 0}, {0, 0, 0}, "motion bones past 68 move nothing");
}

// First-set motion drives Control1 with arm1, second-set arm2 with arm2, and Control2 with arm3.
// In the first set arm3 hangs under arm2, so Control2 has to move there too, or a turn of arm2
// would leave the forearm and hand behind.
TEST_F(TuloBodyTest, FirstSetMotionTurnsTheControlRigThroughArm2) {
    // Must be set before PrepareNumbering, which moves the control bones for first-set motion.
    body.motionIsVorl = true;
    ASSERT_TRUE(body.PrepareNumbering("tulo body"));
    // Control2_R now hangs under arm2_R, no longer under Control1_R.
    EXPECT_EQ(body.GetParentBone(TuloIndex(13)), TuloIndex(34));
    EXPECT_EQ(body.children[size_t(TuloIndex(12))].size(), 2u);
    EXPECT_EQ(body.GetParentBone(TuloIndex(37)), TuloIndex(58));

    std::vector<platform::Matrix> pose(120, platform::Matrix::Identity());
    pose[13] = kTurn;  // first-set arm2_R: second-set arm2_R, about (3, 5)
    pose[14] = kTurn;  // first-set arm3_R: second-set Control2_R, about (4, 5)
    // First-set indices without a second-set bone, up to one far past the last mapped index, 87.
    for (int i : {57, 70, 76, 81, 83, 88, 119}) pose[size_t(i)] = kFar;
    body.BeginFrame(1);
    body.ApplyPose(pose);
    body.Update();
    // Wrist (6, 5): about (4, 5) to (4, 7), then about (3, 5) to (1, 6).
    ExpectPosed(body, TuloIndex(14), {6, 5, 0}, {1, 6, 0}, "wrist");
    // Control2's own turn does not move its joint, which is the pivot. Arm2's turn takes it from 1
    // right of (3, 5) to 1 above.
    ExpectPosed(body, TuloIndex(13), {4, 5, 0}, {3, 6, 0}, "Control2 follows arm2");
    ExpectPosed(body, TuloIndex(33), {2, 5, 0}, {2, 5, 0}, "arm1 stays");
    ExpectPosed(body, 0, {0, 0, 0}, {0, 0, 0}, "unmapped first-set bones move nothing");
}

TEST_F(TuloBodyTest, MissingJointRefusesTheCostume) {
    auto& hand = body.children[size_t(TuloIndex(14))];  // wrist: thumb and four fingers
    hand.pop_back();                                    // no finger4 (id 30)
    body.motionIsVorl = true;
    EXPECT_FALSE(body.PrepareNumbering("short hand"));
    // A costume whose Control1 has lost its Control2 child cannot be re-parented.
    TuloBodyTest::SetUp();
    body.motionIsVorl = true;
    // Called directly so that the id table is built from the intact tree. The refusal below then
    // comes from the re-parenting step and not from a path that fails to resolve.
    ASSERT_TRUE(body.BuildBoneIdTable("rig"));
    // Control2 leaves slot 0 of Control1, though both bones still exist and the id table still
    // names them.
    std::swap(body.children[size_t(TuloIndex(12))][0], body.children[size_t(TuloIndex(12))][1]);
    EXPECT_FALSE(body.ReparentControlBones("rig"));
}

// A first-set body of 88 bones: arms along x at height 5 (right at +x, left at -x), the
// arm chains shoulder1 -> arm1 -> ... -> wrist1 under bone 0, every other bone under 0.
class VorlBodyTest : public ::testing::Test {
protected:
    // Bones 11 to 16 and 33 to 38 form the two arms. Bone first + k rests at x = k + 1, so arm1,
    // arm2 and arm3 are at 2, 3 and 4 and the wrist at 6, mirrored on the left.
    void SetUp() override {
        std::vector<RestBone> rest(kVorlBodyBoneCount);
        std::vector<std::vector<int>> children(kVorlBodyBoneCount);
        for (int side : {0, 1}) {
            const int first = side == 0 ? 11 : 33;
            const float sign = side == 0 ? 1.0f : -1.0f;
            children[0].push_back(first);
            for (int k = 0; k < 6; ++k) {
                rest[size_t(first + k)] = {sign * float(k + 1), 5, 0};
                if (k < 5) children[size_t(first + k)].push_back(first + k + 1);
            }
        }
        // Skips both arm chains, which already have parents; adding them again would give those
        // bones two.
        for (int b = 1; b < int(kVorlBodyBoneCount); ++b)
            if ((b < 11 || b > 16) && (b < 33 || b > 38)) children[0].push_back(b);
        vyn_test::FillCpuArmature(body, rest, children, buffers);
        body.bodyIsVorl = true;
    }

    TMDArmatureBody body{nullptr};
    std::array<std::vector<platform::Matrix>, 2> buffers;
};

TEST_F(VorlBodyTest, FirstSetMotionMovesTheSameBones) {
    body.motionIsVorl = true;
    ASSERT_TRUE(body.PrepareNumbering("vorl body"));
    EXPECT_EQ(body.BoneCount(), 88u);
    // On a first-set body an id is its own index, and 254 comes back unchanged although there are
    // 88 bones. Compare the result with BoneCount before indexing by it.
    for (uint32_t id : {0u, 87u, 254u}) EXPECT_EQ(body.GetBoneIndex(id), int(id));
    EXPECT_EQ(body.GetBoneIndex(uint32_t(-1)), -1);
    std::vector<platform::Matrix> pose(100, platform::Matrix::Identity());
    pose[13] = kTurn;  // arm2_R about (3, 5)
    for (size_t i = 88; i < pose.size(); ++i) pose[i] = kFar;
    body.BeginFrame(0);
    body.ApplyPose(pose);
    body.Update();
    ExpectPosed(body, 16, {6, 5, 0}, {3, 8, 0}, "wrist");
    ExpectPosed(body, 12, {2, 5, 0}, {2, 5, 0}, "arm1 stays");
}

// A first-set body has no control bones, so PrepareNumbering appends four, which leaves the
// indices of the existing 88 bones as they were. Each arm is then rebuilt: shoulder, Control1, and
// Control2 under it.
TEST_F(VorlBodyTest, SecondSetMotionGetsFourControlBones) {
    ASSERT_TRUE(body.PrepareNumbering("vorl body"));
    const int n = 88;
    ASSERT_EQ(body.BoneCount(), 92u);
    EXPECT_EQ(body.controlBones, (std::array<int32_t, 4>{n, n + 1, n + 2, n + 3}));
    EXPECT_EQ(body.children[11], (std::vector<int>{n}));
    EXPECT_EQ(body.children[n], (std::vector<int>{n + 1, 12, 13}));
    EXPECT_EQ(body.children[n + 1], (std::vector<int>{16, 14, 15}));
    EXPECT_EQ(body.children[33], (std::vector<int>{n + 2}));
    EXPECT_EQ(body.children[n + 2], (std::vector<int>{n + 3, 34, 35}));
    EXPECT_EQ(body.children[n + 3], (std::vector<int>{38, 36, 37}));
    // The arm bones become leaves. The wrist now hangs directly under Control2, so turning an arm
    // bone itself no longer carries the hand.
    for (int b : {12, 13, 14, 15, 34, 35, 36, 37}) EXPECT_TRUE(body.children[b].empty()) << b;
    // The control bones rest where arm1 and arm3 do.
    for (auto [bone, x] : {std::pair{n, 2.0f}, {n + 1, 4.0f}, {n + 2, -2.0f}, {n + 3, -4.0f}}) {
        // Row 3 of the matrix holds the translation.
        EXPECT_NEAR(body.bind[size_t(bone)].m[3][0], x, 1e-6f) << bone;
        EXPECT_NEAR(body.bind[size_t(bone)].m[3][1], 5.0f, 1e-6f) << bone;
    }
    // Indexed by second-set motion bone, with the body's bone as the value. Motion bones 12 and 37
    // reach the added control bones, while 31 and 34 reach the body's own arm3 and arm2.
    EXPECT_EQ(body.tuloMotionRemap[12], n);
    EXPECT_EQ(body.tuloMotionRemap[37], n + 3);
    EXPECT_EQ(body.tuloMotionRemap[31], 14);
    EXPECT_EQ(body.tuloMotionRemap[34], 13);

    std::vector<platform::Matrix> pose(75, platform::Matrix::Identity());
    pose[12] = kTurn;  // Control1_R about (2, 5)
    pose[13] = kTurn;  // Control2_R about (4, 5)
    pose[36] = kTurn;  // Control1_L about (-2, 5)
    for (size_t i = 69; i < pose.size(); ++i) pose[i] = kFar;
    // Runs both frames, since the added bones need room in each frame's matrix buffer.
    for (int f : {0, 1}) {
        body.BeginFrame(f);
        body.ApplyPose(pose);
        body.Update();
        // Wrist (6, 5): about (4, 5) to (4, 7), then about (2, 5) to (0, 7).
        ExpectPosed(body, 16, {6, 5, 0}, {0, 7, 0}, "right wrist");
        // Uses a point half a unit past the joint, because the joint itself is Control2's pivot
        // and would not show that turn. (4.5, 5) goes to (4, 5.5) about (4, 5), then to (1.5, 7)
        // about (2, 5).
        ExpectPosed(body, 14, {4.5f, 5, 0}, {1.5f, 7, 0}, "arm3 under both controls");
        ExpectPosed(body, 12, {2.5f, 5, 0}, {2, 5.5f, 0}, "arm1 under Control1 only");
        // The left wrist is 4 to the left of (-2, 5), so the same counter-clockwise turn sends it
        // down to (-2, 1).
        ExpectPosed(body, 38, {-6, 5, 0}, {-2, 1, 0}, "left wrist");
        ExpectPosed(body, 0, {0, 0, 0}, {0, 0, 0}, "motion bones past 68 move nothing");
    }
}

TEST_F(VorlBodyTest, BodyTooSmallForTheControlRigIsRefused) {
    // Thirty bones include the right arm but not the left one, which starts at 33. The three
    // arrays shrink together to stay one entry per bone.
    body.inverseBind.resize(30);
    body.bind.resize(30);
    body.children.resize(30);
    EXPECT_FALSE(body.PrepareNumbering("small body"));
    // A refusal leaves the body as it was: no bone added, and the control bones still at -1.
    EXPECT_EQ(body.BoneCount(), 30u);
    EXPECT_EQ(body.controlBones[0], -1);
}

// A glTF body: standard id s is joint (s * 5) % 71 (the costume has no control bones of
// its own); the right arm as on the first-set body.
class GltfBodyTest : public ::testing::Test {
protected:
    // 71 is prime, so the 71 ids land on 71 different joints, and only id 0 keeps its number.
    // Joint(16) is 80 % 71 = 9.
    static int Joint(int s) { return (s * 5) % 71; }
    void SetUp() override {
        std::vector<RestBone> rest(kStandardBoneCount);
        std::vector<std::vector<int>> children(kStandardBoneCount);
        for (int s = 0; s < int(kStandardBoneCount); ++s) body.standardBoneTable[s] = Joint(s);
        // The joints these ids would have named stay in the tree under the root, but no standard
        // id leads to them.
        for (int s : {65, 66, 67, 68}) body.standardBoneTable[size_t(s)] = -1;
        for (int s = 1; s < int(kStandardBoneCount); ++s) {
            int parent = 0;
            // The shoulders 11 and 33 are left out of the ranges and hang under the root; the five
            // bones after each form a chain.
            if ((s >= 12 && s <= 16) || (s >= 34 && s <= 38)) parent = s - 1;
            children[size_t(Joint(parent))].push_back(Joint(s));
        }
        for (int k = 0; k < 6; ++k) {
            rest[size_t(Joint(11 + k))] = {float(k + 1), 5, 0};
            rest[size_t(Joint(33 + k))] = {-float(k + 1), 5, 0};
        }
        vyn_test::FillCpuArmature(body, rest, children, buffers);
    }

    GLTFArmatureBody body{nullptr};
    std::array<std::vector<platform::Matrix>, 2> buffers;
};

TEST_F(GltfBodyTest, FirstSetMotionReachesTheLegs) {
    body.motionIsVorl = true;
    std::vector<platform::Matrix> pose(210, platform::Matrix::Identity());
    pose[77] = platform::Matrix::Translation(0, 1, 0);  // leg1_R
    pose[60] = kFar;                                    // no standard bone
    pose[208] = kFar;                                   // past the map
    body.BeginFrame(0);
    body.ApplyPose(pose);
    // Reads the matrices before Update, so nothing is inherited yet: exactly one joint, Joint(57)
    // = 285 % 71 = 1, may differ from the identity.
    for (int j = 0; j < int(kStandardBoneCount); ++j)
        EXPECT_EQ(body.frameMatrices[0][j] == platform::Matrix::Identity(), j != Joint(57)) << j;
}

TEST_F(GltfBodyTest, SecondSetMotionThroughAddedControlBones) {
    EXPECT_EQ(body.GetBoneIndex(Control1_R), -1);
    EXPECT_EQ(body.GetBoneIndex(BONE_END), -1);
    ASSERT_TRUE(body.AddTuloControlBones("gltf body"));
    // The first added bone gets joint index 71. That equals the id BONE_END in number only;
    // BONE_END itself has no joint.
    const int n = 71;
    EXPECT_EQ(body.GetBoneIndex(Control1_R), n);
    EXPECT_EQ(body.GetBoneIndex(Control2_L), n + 3);
    EXPECT_EQ(body.children[size_t(n + 1)], (std::vector<int>{Joint(16), Joint(14), Joint(15)}));
    std::vector<platform::Matrix> pose(69, platform::Matrix::Identity());
    pose[12] = kTurn;  // Control1_R about arm1 (2, 5)
    body.BeginFrame(0);
    body.ApplyPose(pose);
    body.Update();
    ExpectPosed(body, Joint(16), {6, 5, 0}, {2, 9, 0}, "wrist");
    ExpectPosed(body, Joint(11), {1, 5, 0}, {1, 5, 0}, "shoulder stays");
}

TEST_F(GltfBodyTest, CostumeWithoutAnArmJointIsRefused) {
    // The right arm is still complete, yet the whole rig is refused, so Control1_R has no joint
    // afterwards either.
    body.standardBoneTable[arm3_L] = -1;
    EXPECT_FALSE(body.AddTuloControlBones("no left forearm"));
    EXPECT_EQ(body.BoneCount(), kStandardBoneCount);
    EXPECT_EQ(body.GetBoneIndex(Control1_R), -1);
}

}  // namespace
