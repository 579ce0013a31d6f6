// Every demo girl assembled as the show assembles her: her own set's demo costume and the
// other set's, a dance of either set, the microphone and her accessories, all without a
// warning; the head, hair and microphone hang where her body puts them. Her skirt stays
// whole however far apart its strands swing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "character_fixture.h"
#include "characters/character_physics.h"
#include "characters/host_girl.h"
#include "characters/tmd_model.h"
#include "demodata/demo_girls.h"
#include "testing/costume_girl.h"
#include "testing/log_capture.h"

namespace {

using namespace VYNHostGirl;

platform::Vector4 Origin(const platform::Matrix& m) {
    return platform::TransformPoint({0, 0, 0, 1}, m);
}

class DemoGirlHostTest : public vyn_test::CharacterGpuTest {
protected:
    void SetUp() override {
        CharacterGpuTest::SetUp();
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoGirls(dir.Path().string(), &error)) << error;
    }
    void TearDown() override {
        girl.reset();
        CharacterGpuTest::TearDown();
    }

    platform::Matrix Bone(Armature& a, int bone) {
        platform::Matrix m;
        a.GetBoneMatrix(bone, m);
        return m;
    }

    std::unique_ptr<HostGirl> girl;
};

TEST_F(DemoGirlHostTest, EveryGirlAssemblesInEitherCostumeForEitherDance) {
    struct Case {
        uint32_t hg;
        size_t accessories;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {12, 0}, {13, 0}, {14, 0}, {18, 1}, {20, 2}, {22, 1}};
    for (const Case& c : cases) {
        for (bool firstCostume : {true, false}) {
            for (bool firstDance : {true, false}) {
                const std::string what = "girl " + std::to_string(c.hg) +
                                         (firstCostume ? " in uni01" : " in uni15") +
                                         (firstDance ? ", first-set dance" : ", second-set dance");
                LogCapture log;
                girl = std::make_unique<HostGirl>(
                    gpu.get(), nullptr,
                    render::AllocateDescriptorBlock(HostGirl::kDescriptorCount));
                girl->hg = c.hg;
                auto costume = std::make_shared<showdata::VYNCostume>();
                costume->file_path =
                    firstCostume ? demodata::kFirstSetCostume : demodata::kSecondSetCostume;
                costume->kind = firstCostume ? showdata::CostumeKind::SeriesFirst
                                             : showdata::CostumeKind::SeriesSecond;
                costume->orig_hg_num = firstCostume ? -1 : 13;
                girl->SetCostume(costume);
                girl->hasMic = true;
                girl->micBoneId = c.hg % 2 ? 54 : 30;
                girl->rootMatrix = platform::Matrix::Translation(100, 0, -50);
                ASSERT_EQ(girl->BuildParts(), BuildStatus::Built) << what << log.Text();
                EXPECT_EQ(girl->accessories.size(), c.accessories) << what;

                const auto bytes = demodata::DemoGirlDance(firstDance, 60);
                std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
                auto motion = std::make_shared<gamedata::vyntree::Motion>(
                    gamedata::vyntree::ByteView(bytes.data(), bytes.size()));
                if (firstDance)
                    dance = std::make_shared<showdata::VYNKaraoke::VORLDance>(motion);
                else
                    dance = std::make_shared<showdata::VYNKaraoke::TULODance>(motion);
                dance->SampleFrame(30, dance->pose);
                girl->dance = dance.get();
                ASSERT_EQ(girl->BuildArmatures(), BuildStatus::Built) << what << log.Text();
                girl->UpdateAttachments(0);
                EXPECT_TRUE(log.Lines().empty()) << what << "\n" << log.Text();

                Armature& body = *girl->BodyArmature();
                const platform::Matrix head = Bone(body, body.GetBoneIndex(8));
                const platform::Vector4 at = Origin(head);
                EXPECT_NEAR(at.x, 100, 10) << what;
                // In her own set's costume her own morph and scale records shape her; in the
                // other set's the built-in figure table does.
                if (firstCostume == (c.hg < 13)) {
                    EXPECT_NEAR(at.y, 139, 10) << what << ": the head stands 139 cm up";
                }
                EXPECT_NEAR(Origin(Bone(*girl->hair.armature, 0)).y, at.y, 1e-4f) << what;
                // The fist of the microphone hand, built at (0.5, 1, 0), is in her palm.
                const int palm = girl->MicHandBone();
                ASSERT_GE(palm, 0) << what;
                const platform::Vector4 fist =
                    platform::TransformPoint({0.5f, 1.0f, 0, 1}, Bone(*girl->mic.armature, 0));
                const platform::Vector4 inPalm = Origin(Bone(body, palm));
                EXPECT_NEAR(fist.x, inPalm.x, 1e-4f) << what;
                EXPECT_NEAR(fist.y, inPalm.y, 1e-4f) << what;
                EXPECT_NEAR(fist.z, inPalm.z, 1e-4f) << what;
                for (const auto& a : girl->accessories) EXPECT_GE(a.bodyBone, 0) << what;
                render::DrawLists lists;
                girl->AddToRenderer(lists);
                EXPECT_GE(lists[render::DrawListIndex::Character].size(), 20u) << what;
                girl.reset();
            }
        }
    }
}

using platform::Matrix;
using platform::Vector4;

float Distance(const Vector4& a, const Vector4& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// The skirt's strands swing as the physics writes them back, each its own way: neighbours
// flare in and out by up to 70 degrees, and each lower bone turns again about its joint. The
// skirt must bend without opening: no slit between neighbouring strands' bands (places
// where vertices meet at rest stay together), no hole in it but its waist and hem, and the
// strands the cloth records name are the ones that move it.
TEST_F(DemoGirlHostTest, SkirtStaysWholeWhenItsStrandsSwingApart) {
    for (bool firstSet : {true, false}) {
        const std::string what = firstSet ? "uni01" : "uni15";
        girl = std::make_unique<HostGirl>(
            gpu.get(), nullptr, render::AllocateDescriptorBlock(HostGirl::kDescriptorCount));
        girl->hg = firstSet ? 0 : 13;
        auto costume = std::make_shared<showdata::VYNCostume>();
        costume->file_path = firstSet ? demodata::kFirstSetCostume : demodata::kSecondSetCostume;
        costume->kind =
            firstSet ? showdata::CostumeKind::SeriesFirst : showdata::CostumeKind::SeriesSecond;
        girl->SetCostume(costume);
        ASSERT_EQ(girl->BuildParts(), BuildStatus::Built) << what;
        auto dance = vyn_test::StillDance(firstSet, firstSet ? 88 : 69);
        girl->dance = dance.get();
        ASSERT_EQ(girl->BuildArmatures(), BuildStatus::Built) << what;
        girl->UpdateAttachments(0);
        auto& armature = dynamic_cast<TMDArmature&>(*girl->BodyArmature());

        // The skirt: the cloth group of most strands, as the physics reads it.
        const gamedata::vyntree::VYNTree tree((dir.Path() / costume->file_path).string());
        std::vector<physics::ChainGroup> groups = ClothGroups(tree, costume->kind);
        ASSERT_FALSE(groups.empty()) << what;
        const physics::ChainGroup skirt =
            *std::max_element(groups.begin(), groups.end(),
                              [](const auto& a, const auto& b) { return a.size() < b.size(); });
        ASSERT_GE(skirt.size(), 3u) << what;
        std::map<int, size_t> strandOf;
        for (size_t s = 0; s < skirt.size(); ++s)
            for (int bone : skirt[s]) strandOf[bone] = s;

        // Each strand turns about its own tangent, neighbours the other way, every bone
        // below the first (the physics drives those) by a little more about its own joint.
        for (size_t s = 0; s < skirt.size(); ++s) {
            Matrix displacement = Matrix::Identity();
            for (size_t k = 1; k < skirt[s].size(); ++k) {
                Matrix world;
                armature.GetBoneMatrix(skirt[s][k], world);
                world = world * displacement;
                const Vector4 joint = platform::TransformPoint({0, 0, 0, 1}, world);
                const float around = std::atan2(joint.x, joint.z);
                const float turn = (s % 2 ? -1.0f : 1.0f) * (0.3f + 0.1f * float(s + k));
                displacement = displacement * Matrix::Translation(-joint.x, -joint.y, -joint.z) *
                               Matrix::RotationY(-around) * Matrix::RotationX(turn) *
                               Matrix::RotationY(around) *
                               Matrix::Translation(joint.x, joint.y, joint.z);
                armature.GetBoneMatrix(skirt[s][k], world);
                armature.SetBoneWorldMatrix(uint32_t(skirt[s][k]), world * displacement);
            }
        }

        const auto& model = dynamic_cast<const TMDModel&>(*girl->body.model);
        const auto* vertices =
            reinterpret_cast<const CharacterVertex*>(model.vertexBuffer->Mapped());
        const auto* indices = reinterpret_cast<const uint16_t*>(model.indexBuffer->Mapped());
        auto onSkirt = [&](const CharacterVertex& v) {
            for (int k = 0; k < 4; ++k)
                if (v.weight[k] > 0 && strandOf.count(v.boneNo[k])) return true;
            return false;
        };
        std::vector<uint32_t> skirtVertices;
        std::vector<Vector4> rest, posed;
        float top = -1e9f, hem = 1e9f, moved = 0;
        for (uint32_t i = 0; i < model.vertexCount; ++i) {
            const CharacterVertex& v = vertices[i];
            rest.push_back({v.position[0], v.position[1], v.position[2], 1});
            posed.push_back(vyn_test::Skinned(v, armature));
            if (!onSkirt(v)) continue;
            skirtVertices.push_back(i);
            top = std::max(top, v.position[1]), hem = std::min(hem, v.position[1]);
            moved = std::max(moved, Distance(rest.back(), posed.back()));
        }
        ASSERT_FALSE(skirtVertices.empty()) << what;
        EXPECT_GT(moved, 5.0f) << what << ": the strands move the skirt (cm)";

        // No slit: vertices that meet at rest meet when posed. A welded place per vertex.
        float slit = 0;
        std::vector<uint32_t> place(model.vertexCount);
        for (uint32_t i = 0; i < model.vertexCount; ++i) place[i] = i;
        for (uint32_t a : skirtVertices)
            for (uint32_t b : skirtVertices)
                if (b < a && Distance(rest[a], rest[b]) < 1e-3f) {
                    slit = std::max(slit, Distance(posed[a], posed[b]));
                    place[a] = place[b];
                }
        EXPECT_LT(slit, 1e-3f) << what << ": the widest slit between bands (cm)";

        // No hole: welded, every edge of the skirt's triangles has a triangle on each side
        // but the edges of the waist and the hem.
        std::map<std::pair<uint32_t, uint32_t>, int> edges;
        for (uint32_t t = 0; t + 2 < model.indexCount; t += 3) {
            if (!onSkirt(vertices[indices[t]]) || !onSkirt(vertices[indices[t + 1]]) ||
                !onSkirt(vertices[indices[t + 2]]))
                continue;
            for (int e = 0; e < 3; ++e) {
                const uint32_t a = place[indices[t + e]], b = place[indices[t + (e + 1) % 3]];
                ++edges[{std::min(a, b), std::max(a, b)}];
            }
        }
        for (const auto& [edge, count] : edges) {
            if (count == 2) continue;
            const float ya = rest[edge.first].y, yb = rest[edge.second].y;
            const bool rim = (ya == top && yb == top) || (ya == hem && yb == hem);
            EXPECT_TRUE(count == 1 && rim)
                << what << ": an edge from (" << rest[edge.first].x << ", " << ya << ", "
                << rest[edge.first].z << ") with " << count << " triangles";
        }
        girl.reset();
    }
}

}  // namespace
