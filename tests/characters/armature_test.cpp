// Armatures built from TMD parts: bone buffer sizes, the rest pose, poses through the
// hierarchy, physics write-back, adjustments and bones that the hierarchy does not reach.
#include <gtest/gtest.h>

#include <cmath>

#include "character_fixture.h"
#include "platform/fatal_error.h"
#include "render/gfx/gfx.h"
#include "testing/log_capture.h"

namespace {

using VYNHostGirl::TMDArmature;

constexpr float kQuarterTurn = 1.5707963f;

platform::Vector4 Apply(const platform::Vector4& p, const platform::Matrix& m) {
    return platform::TransformPoint(p, m);
}

void ExpectPoint(const platform::Vector4& got, std::array<float, 3> want, const char* what) {
    EXPECT_NEAR(got.x, want[0], 1e-5f) << what;
    EXPECT_NEAR(got.y, want[1], 1e-5f) << what;
    EXPECT_NEAR(got.z, want[2], 1e-5f) << what;
}

void ExpectMatrix(const platform::Matrix& got, const platform::Matrix& want, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << what;
}

class ArmatureTest : public vyn_test::CharacterGpuTest {
protected:
    std::unique_ptr<TMDArmature> Armature(const demodata::TmdDesc& mesh) {
        auto a = Part("part.cat", mesh).CreateArmature();
        return std::unique_ptr<TMDArmature>(static_cast<TMDArmature*>(a.release()));
    }
};

TEST_F(ArmatureTest, BoneBufferSizes) {
    EXPECT_EQ(TMDArmature::BoneBufferSize(1), 512u);
    EXPECT_EQ(TMDArmature::BoneBufferSize(67), 4608u);
    EXPECT_EQ(TMDArmature::BoneBufferSize(88), 6144u);
    auto body = Armature(demodata::BoneStripMesh({.boneCount = 88}));
    EXPECT_EQ(body->BoneCount(), 88u);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(body->boneBuffers[f]->Size(), 6144u);
        EXPECT_EQ(body->frameMatrices[f].size(), 92u);
        EXPECT_TRUE(body->boneBufferViews[f]);
    }
    EXPECT_NE(body->boneBufferViews[0], body->boneBufferViews[1]);
    // A mesh without bone matrices: one bone whose matrices are identities.
    demodata::TmdDesc bare = demodata::BoneStripMesh({.boneCount = 1});
    bare.boneMatrices.clear();
    bare.bones.clear();
    auto one = Armature(bare);
    ASSERT_EQ(one->BoneCount(), 1u);
    EXPECT_EQ(one->inverseBind[0], platform::Matrix::Identity());
    EXPECT_EQ(one->bind[0], platform::Matrix::Identity());
    EXPECT_EQ(one->boneBuffers[0]->Size(), 512u);
    EXPECT_EQ(one->GetParentBone(0), -1);
    EXPECT_EQ(one->GetBoneIndex(0), -1);
}

TEST_F(ArmatureTest, RestPosePoseAndWriteBack) {
    auto a = Armature(demodata::BoneStripMesh({.boneCount = 3}));
    for (int frame : {0, 1}) {
        a->BeginFrame(frame);
        a->Update();
        for (int b = 0; b < 3; ++b) {
            platform::Matrix m;
            a->GetBoneMatrix(b, m);
            ExpectMatrix(m, a->bind[b], "rest pose");
        }
        // The first 64 bytes stay 0; bone 0's matrix follows.
        const float* raw = reinterpret_cast<const float*>(a->mappedBones[frame]);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(raw[i], 0.0f);
        EXPECT_EQ(raw[16], 1.0f);
    }
    EXPECT_EQ(a->GetParentBone(2), 1);

    // Bone 1 turns a quarter about z at its joint (0, 1, 0); bone 2 follows its parent.
    a->BeginFrame(0);
    a->TransformBone(1, platform::Matrix::RotationZ(kQuarterTurn));
    a->Update();
    ExpectPoint(Apply({0, 0.5f, 0, 1}, a->SkinningMatrix(0)), {0, 0.5f, 0}, "bone 0 stays");
    ExpectPoint(Apply({0, 2, 0, 1}, a->SkinningMatrix(1)), {-1, 1, 0}, "bone 1's tip");
    ExpectPoint(Apply({0, 3, 0, 1}, a->SkinningMatrix(2)), {-2, 1, 0}, "bone 2 follows");
    platform::Matrix bone2;
    a->GetBoneMatrix(2, bone2);
    ExpectPoint(Apply({0, 0, 0, 1}, bone2), {-1, 1, 0}, "bone 2's origin in model space");
    // The other frame's buffer was not touched.
    EXPECT_EQ(reinterpret_cast<const platform::Matrix*>(a->mappedBones[1] + 64)[1],
              platform::Matrix::Identity());

    // Physics write-back: the world matrix is what the bone reports, in the same frame.
    const platform::Matrix world = platform::Matrix::Translation(3, 4, 5);
    a->SetBoneWorldMatrix(2, world);
    platform::Matrix got;
    a->GetBoneMatrix(2, got);
    ExpectMatrix(got, world, "world matrix without adjustment");
    // With an adjustment A the skinning matrix is A x inverseBind x W.
    const platform::Matrix adjust = platform::Matrix::Scaling(2, 2, 2);
    a->SetBoneAdjustments({{2, adjust}});
    a->SetBoneWorldMatrix(2, world);
    ExpectMatrix(a->SkinningMatrix(2), adjust * a->inverseBind[2] * world, "adjusted write-back");
    // Adjustments act on the local matrices before the hierarchy (in model space).
    a->SetBoneAdjustments({{1, platform::Matrix::Scaling(2, 2, 2)}});
    a->BeginFrame(0);
    a->Update();
    ExpectPoint(Apply({0, 2, 0, 1}, a->SkinningMatrix(1)), {0, 4, 0}, "adjusted bone");
    ExpectPoint(Apply({0, 2, 0, 1}, a->SkinningMatrix(2)), {0, 4, 0}, "its child");
    // Bones past the armature are ignored.
    a->TransformBone(99, world);
    a->SetBoneWorldMatrix(99, world);
    a->GetBoneMatrix(99, got);
    EXPECT_EQ(got, platform::Matrix::Identity());
}

// A NaN from physics or a motion never reaches the bone buffer: a bad write-back leaves the
// bone as animated, a bad local matrix leaves the bone at rest; one warning for all the
// armatures that share the flag (a girl's parts).
TEST_F(ArmatureTest, NonFiniteMatricesStayOffTheGpu) {
    LogCapture log;
    auto a = Armature(demodata::BoneStripMesh({.boneCount = 3}));
    auto b = Armature(demodata::BoneStripMesh({.boneCount = 3}));
    b->nonFiniteWarned = a->nonFiniteWarned;
    a->owner = "host girl 3";
    const float nan = std::nanf("");
    platform::Matrix bad = platform::Matrix::Translation(1, 2, 3);
    bad.m[3][0] = nan;

    a->BeginFrame(0);
    a->TransformBone(1, platform::Matrix::RotationZ(kQuarterTurn));
    a->Update();
    const platform::Matrix animated = a->SkinningMatrix(2);
    a->SetBoneWorldMatrix(2, bad);
    EXPECT_EQ(a->SkinningMatrix(2), animated);
    platform::Matrix infinite = platform::Matrix::Identity();
    infinite.m[0][0] = INFINITY;
    a->SetBoneWorldMatrix(1, infinite);

    a->BeginFrame(1);
    a->TransformBone(1, bad);
    a->Update();
    for (uint32_t bone = 0; bone < 3; ++bone)
        for (const auto& row : a->SkinningMatrix(bone).m)
            for (float v : row) EXPECT_TRUE(std::isfinite(v)) << "bone " << bone;
    EXPECT_EQ(a->SkinningMatrix(1), platform::Matrix::Identity());

    b->BeginFrame(0);
    b->Update();
    b->SetBoneWorldMatrix(0, bad);
    size_t warnings = 0;
    for (const std::string& line : log.Lines()) warnings += line.find("non-finite") != line.npos;
    EXPECT_EQ(warnings, 1u) << log.Text();
    EXPECT_NE(log.Text().find("host girl 3"), std::string::npos) << log.Text();
}

TEST_F(ArmatureTest, BonesOutsideTheHierarchyOfBoneZeroStayPut) {
    demodata::TmdDesc mesh = demodata::BoneStripMesh({.boneCount = 3});
    mesh.bones[2].parent = -1;  // a second root
    auto a = Armature(mesh);
    ASSERT_EQ(a->children[0], std::vector<int>{1});
    EXPECT_TRUE(a->children[1].empty());
    a->BeginFrame(1);
    a->TransformBone(0, platform::Matrix::Translation(5, 0, 0));
    a->Update();
    ExpectPoint(Apply({0, 1.5f, 0, 1}, a->SkinningMatrix(1)), {5, 1.5f, 0}, "reached child");
    ExpectPoint(Apply({0, 2.5f, 0, 1}, a->SkinningMatrix(2)), {0, 2.5f, 0}, "unreached bone");
}

TEST_F(ArmatureTest, ApplyPoseTakesAtMostTheBones) {
    auto a = Armature(demodata::BoneStripMesh({.boneCount = 2}));
    a->BeginFrame(0);
    a->ApplyPose({platform::Matrix::Translation(0, 0, 1), platform::Matrix::Translation(0, 0, 2),
                  platform::Matrix::Translation(9, 9, 9)});
    a->Update();
    ExpectPoint(Apply({0, 0, 0, 1}, a->SkinningMatrix(0)), {0, 0, 1}, "bone 0");
    ExpectPoint(Apply({0, 1, 0, 1}, a->SkinningMatrix(1)), {0, 1, 3}, "bone 1 with its parent");
    ExpectPoint(Apply({0, 0, 0, 1}, a->SkinningMatrix(2)), {0, 0, 0}, "spare place untouched");
}

// Buffers that cannot be mapped end the viewer with a message instead of a crash later.
// (Every memory type of lavapipe is host visible, so the fixture is the missing mapping
// itself: no buffer.)
TEST_F(ArmatureTest, UnmappedBuffersAreFatal) {
    auto unmapped = [] { return std::unique_ptr<gfx::Buffer>(); };
    TMDArmature armature(gpu.get());
    armature.inverseBind = armature.bind = {platform::Matrix::Identity()};
    try {
        armature.AdoptBoneBuffer(0, unmapped(), block);
        ADD_FAILURE() << "no error";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.lines, std::vector<std::string>{"内部エラー。boneResource->Mapに失敗。"});
    }
    VYNHostGirl::ModelMaterial material;
    try {
        VYNHostGirl::AdoptRenderParamBuffer(block, material, unmapped());
        ADD_FAILURE() << "no error";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.lines,
                  std::vector<std::string>{"内部エラー。renderParamResource->Mapに失敗。"});
    }
    EXPECT_EQ(block.used, 0u);  // no view was written for either
}

}  // namespace
