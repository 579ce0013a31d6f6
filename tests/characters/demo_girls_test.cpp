// The demo bodies on the body armature: the second set's ids resolve through its bone
// paths, and a dance of either numbering puts her hands and feet in the same places (sizes
// in centimetres).
#include <gtest/gtest.h>

#include <memory>

#include "characters/body_armature.h"
#include "demodata/demo_girls.h"
#include "gamedata/records.h"
#include "showdata/motion.h"
#include "skeleton_fixture.h"

using vyn_test::RestBone;
using VYNHostGirl::TMDArmatureBody;

namespace {

// A CPU body armature of the demo body of one set, numbered for a motion of `motionFirst`.
struct DemoBody {
    DemoBody(bool first, bool motionFirst) : mesh(demodata::GirlBodyMesh(first, 1.0f)) {
        std::vector<RestBone> rest;
        for (const auto& m : mesh.boneMatrices) rest.push_back({-m[12], -m[13], -m[14]});
        std::vector<std::vector<int>> children(rest.size());
        for (size_t i = 0; i < mesh.bones.size(); ++i)
            if (mesh.bones[i].parent >= 0) children[size_t(mesh.bones[i].parent)].push_back(int(i));
        vyn_test::FillCpuArmature(body, rest, children, buffers);
        body.bodyIsVorl = first;
        body.motionIsVorl = motionFirst;
    }

    // Where the rest-pose place of bone `id` (the body's numbering) is after posing by frame
    // `frame` of the demo dance of the motion's set.
    platform::Vector4 Posed(bool first, int id, int frame) {
        const auto bytes = demodata::DemoGirlDance(body.motionIsVorl, 120);
        showdata::VYNMotion dance(std::make_shared<gamedata::vyntree::Motion>(
            gamedata::vyntree::ByteView(bytes.data(), bytes.size())));
        std::vector<platform::Matrix> pose = dance.pose;  // one matrix per motion bone
        dance.SampleFrame(frame, pose);
        body.BeginFrame(0);
        body.ApplyPose(pose);
        body.Update();
        const int bone = body.GetBoneIndex(uint32_t(id));
        const auto& m = mesh.boneMatrices[size_t(demodata::BodyBoneIndex(first, id))];
        return platform::TransformPoint({-m[12], -m[13], -m[14], 1}, body.SkinningMatrix(bone));
    }

    demodata::TmdDesc mesh;
    TMDArmatureBody body{nullptr};
    std::array<std::vector<platform::Matrix>, 2> buffers;
};

}  // namespace

TEST(DemoGirlBodies, SecondSetIdsResolveThroughTheBonePaths) {
    for (bool motionFirst : {false, true}) {
        DemoBody b(false, motionFirst);
        ASSERT_TRUE(b.body.PrepareNumbering("uni15"));
        for (int id = 0; id < 69; ++id)
            EXPECT_EQ(b.body.GetBoneIndex(uint32_t(id)), demodata::BodyBoneIndex(false, id)) << id;
        // The trunk and the head anchor sit at the indices the physics and attachments use.
        for (int id : {3, 4, 5, 6, 8}) EXPECT_EQ(demodata::BodyBoneIndex(false, id), id);
    }
    DemoBody first(true, false);
    ASSERT_TRUE(first.body.PrepareNumbering("uni01"));
    EXPECT_EQ(first.body.BoneCount(), 88u + 4u);  // the control bones for the other set
}

// Frame 30 of the dance: the right arm raised and bent, the left leg stepping. Hands and
// feet land in the same place whichever numbering the dance and the body use, and away from
// where they rest.
TEST(DemoGirlBodies, DancesOfEitherSetPoseHandsAndFeetAlike) {
    struct Joint {
        int first, second;  // ids of the same joint in the two numberings
        const char* name;
    };
    const Joint joints[] = {{16, 14, "right wrist"},
                            {38, 38, "left wrist"},
                            {79, 63, "right ankle"},
                            {86, 67, "left ankle"},
                            {8, 8, "head"}};
    for (bool bodyFirst : {true, false}) {
        for (const Joint& j : joints) {
            const int id = bodyFirst ? j.first : j.second;
            DemoBody same(bodyFirst, bodyFirst), other(bodyFirst, !bodyFirst);
            ASSERT_TRUE(same.body.PrepareNumbering("same"));
            ASSERT_TRUE(other.body.PrepareNumbering("other"));
            const platform::Vector4 a = same.Posed(bodyFirst, id, 30),
                                    b = other.Posed(bodyFirst, id, 30);
            const std::string what = std::string(j.name) + (bodyFirst ? " on uni01" : " on uni15");
            EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
            EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
            EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
        }
        DemoBody b(bodyFirst, !bodyFirst);
        ASSERT_TRUE(b.body.PrepareNumbering("other"));
        const auto& m =
            b.mesh.boneMatrices[size_t(demodata::BodyBoneIndex(bodyFirst, bodyFirst ? 16 : 14))];
        const platform::Vector4 rest{-m[12], -m[13], -m[14], 1};
        const platform::Vector4 raised = b.Posed(bodyFirst, bodyFirst ? 16 : 14, 30);
        EXPECT_LT(raised.x, rest.x - 15) << "the right hand swings out to her right";
        EXPECT_GT(raised.z, rest.z + 5) << "and forward";
        EXPECT_GT(raised.y, rest.y + 10) << "and up";
    }
}
