// Girls in glTF and composite costumes: the host girl builds her body from the costume's
// files, and a costume file that cannot be worn makes her fall back instead of ending the
// viewer. The demo's glTF girls stand on the floor, their dresses closed at the waist.
#include <gtest/gtest.h>

#include <cmath>

#include "character_fixture.h"
#include "characters/composite_gltf.h"
#include "characters/gltf_model.h"
#include "characters/host_girl.h"
#include "demodata/demo_girls.h"
#include "demodata/gltf_writer.h"
#include "girl_fixture.h"
#include "testing/log_capture.h"

namespace {

using namespace VYNHostGirl;

class GltfGirlTest : public vyn_test::CharacterGpuTest {
protected:
    void SetUp() override {
        CharacterGpuTest::SetUp();
        vyn_test::WriteGirlFiles(dir.Path().string(), 0);
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoGltfCostumes(dir.Path().string(), &error)) << error;
    }
    void TearDown() override {
        girl.reset();
        CharacterGpuTest::TearDown();
    }

    HostGirl& Girl(std::shared_ptr<showdata::VYNCostume> costume, uint32_t hg = 0) {
        girl = std::make_unique<HostGirl>(
            gpu.get(), nullptr, render::AllocateDescriptorBlock(HostGirl::kDescriptorCount));
        girl->hg = hg;
        girl->settings.DiffuseThreshold = 0.5f;
        girl->SetCostume(std::move(costume));
        return *girl;
    }
    static std::shared_ptr<showdata::VYNCostume> Single(const std::string& path) {
        auto c = std::make_shared<showdata::VYNCostume>();
        c->kind = showdata::CostumeKind::Gltf;
        c->gltf_path = path;
        return c;
    }
    // A game costume with a glTF mesh laid over it.
    static std::shared_ptr<showdata::VYNCostume> Over(const std::string& game,
                                                      const std::string& path) {
        auto c = std::make_shared<showdata::VYNCostume>();
        c->kind = showdata::CostumeKind::SeriesFirst;
        c->file_path = game;
        c->gltf_path = path;
        return c;
    }
    static std::shared_ptr<showdata::VYNCostume> Composite(
        std::vector<std::filesystem::path> files) {
        auto c = std::make_shared<showdata::VYNCostume>();
        c->kind = showdata::CostumeKind::CompositeGltf;
        c->gltf_files = std::move(files);
        return c;
    }
    void Dance(bool firstSet) {
        dance = vyn_test::StillDance(firstSet, firstSet ? 88 : 69);
        for (platform::Matrix& m : dance->pose) m = platform::Matrix::RotationY(0.1f);
        girl->dance = dance.get();
    }

    std::unique_ptr<HostGirl> girl;
    std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
};

TEST_F(GltfGirlTest, GirlsInTheDemoCostumes) {
    for (bool firstSet : {true, false}) {
        for (const auto& costume :
             {Single("costumes/dress/dress.gltf"),
              Composite({"costumes/composite/body.gltf", "costumes/composite/cloth.gltf"}),
              Over(vyn_test::CostumePath(true), "costumes/dress/over.gltf")}) {
            const std::string what =
                (costume->kind == showdata::CostumeKind::Gltf            ? "glTF"
                 : costume->kind == showdata::CostumeKind::CompositeGltf ? "composite"
                                                                         : "over the uniform") +
                std::string(firstSet ? ", first-set" : ", second-set");
            LogCapture log;
            HostGirl& g = Girl(costume);
            ASSERT_EQ(g.BuildParts(), BuildStatus::Built) << what << "\n" << log.Text();
            Dance(firstSet);
            ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built) << what << "\n" << log.Text();
            ASSERT_TRUE(g.body.model && g.body.armature) << what;
            EXPECT_GE(g.BodyArmature()->GetBoneIndex(head), 0) << what;
            // A glTF skeleton gains the control bones for the second set's dances; under
            // a laid-over mesh the game body's own armature is kept.
            if (costume->gltf_path.empty() || costume->kind == showdata::CostumeKind::Gltf) {
                EXPECT_EQ(g.BodyArmature()->GetBoneIndex(Control1_R) >= 0, !firstSet) << what;
            }
            g.UpdateAttachments(0);
            render::DrawLists lists;
            g.AddToRenderer(lists);
            EXPECT_GE(lists[render::DrawListIndex::Character].size(), 2u) << what;
        }
    }
}

// Every triangle of a glTF or composite model as this frame's armature poses it, three
// corners each.
void AddPosedTriangles(const Model& model, const TMDArmature& armature,
                       std::vector<platform::Vector4>& out) {
    if (const auto* composite =
            dynamic_cast<const CompositeGLTFExtractor::CompositeGLTFModel*>(&model)) {
        for (const auto& child : composite->children) AddPosedTriangles(*child, armature, out);
        return;
    }
    for (const GLTFMeshPart& part :
         dynamic_cast<const GLTFExtractor::GLTFModel&>(model).meshParts) {
        const auto* vertices =
            reinterpret_cast<const CharacterVertex*>(part.vertexBuffer->Mapped());
        const uint8_t* indices = part.indexBuffer->Mapped();
        for (uint32_t i = 0; i < part.indexCount; ++i) {
            const uint32_t v = part.indexType == gfx::IndexFormat::U32
                                   ? reinterpret_cast<const uint32_t*>(indices)[i]
                                   : reinterpret_cast<const uint16_t*>(indices)[i];
            out.push_back(vyn_test::Skinned(vertices[v], armature));
        }
    }
}

// Whether point (a, b) lies in a triangle of the corners seen along one axis (dropping
// coordinate `along`: 0 seen from her side, 2 from the front).
bool Covered(const std::vector<platform::Vector4>& corners, int along, float a, float b) {
    const int u = along == 0 ? 2 : 0;
    for (size_t t = 0; t + 2 < corners.size(); t += 3) {
        float side[3];
        for (int e = 0; e < 3; ++e) {
            const platform::Vector4 &p = corners[t + size_t(e)], &q = corners[t + (e + 1) % 3];
            side[e] = (q[u] - p[u]) * (b - p.y) - (q.y - p.y) * (a - p[u]);
        }
        const float eps = 1e-3f;
        if ((side[0] >= -eps && side[1] >= -eps && side[2] >= -eps) ||
            (side[0] <= eps && side[1] <= eps && side[2] <= eps))
            if (std::abs(side[0]) + std::abs(side[1]) + std::abs(side[2]) > eps) return true;
    }
    return false;
}

// The demo's glTF girls, as the free dance shows them (the dress on girl 0, the composite on
// girl 7) and the dress over the uniform: standing still, the soles of their feet are on the
// floor (y = 0), not above it; bent at the waist, forward, sideways and twisted, the dress
// still hides everything from her hips to her neck, seen from the front and from the side.
TEST_F(GltfGirlTest, DemoGirlsStandOnTheFloorClosedAtTheWaist) {
    struct Case {
        std::shared_ptr<showdata::VYNCostume> costume;
        uint32_t hg;
        const char* what;
    } cases[] = {
        {Single("costumes/dress/dress.gltf"), 0, "the glTF dress"},
        {Composite({"costumes/composite/body.gltf", "costumes/composite/cloth.gltf"}), 7,
         "the composite"},
        {Over(demodata::kFirstSetCostume, "costumes/dress/over.gltf"), 0, "over the uniform"},
    };
    std::string error;
    ASSERT_TRUE(demodata::WriteDemoGirls(dir.Path().string(), &error)) << error;
    for (const Case& c : cases) {
        for (bool bent : {false, true}) {
            const std::string what = c.what + std::string(bent ? ", bent" : ", standing");
            LogCapture log;
            HostGirl& g = Girl(c.costume, c.hg);
            ASSERT_EQ(g.BuildParts(), BuildStatus::Built) << what << "\n" << log.Text();
            dance = vyn_test::StillDance(true, 88);
            if (bent) {
                dance->pose[3] = platform::Matrix::RotationX(0.35f);  // body1: forward
                dance->pose[4] = platform::Matrix::RotationZ(0.25f);  // body2: sideways
                dance->pose[5] = platform::Matrix::RotationY(0.3f);   // body3: twisted
            }
            girl->dance = dance.get();
            ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built) << what;
            g.UpdateAttachments(0);
            auto& armature = dynamic_cast<TMDArmature&>(*g.BodyArmature());
            std::vector<platform::Vector4> corners;
            AddPosedTriangles(*g.body.model, armature, corners);
            ASSERT_FALSE(corners.empty()) << what;

            if (!bent) {
                float lowest = 1e9f;
                for (const auto& p : corners) lowest = std::min(lowest, p.y);
                EXPECT_NEAR(lowest, 0.0f, 0.5f) << what << ": her soles against the floor (cm)";
            }
            // From the hips (whole_body) up to the neck.
            platform::Matrix hips, neckBone;
            armature.GetBoneMatrix(armature.GetBoneIndex(whole_body), hips);
            armature.GetBoneMatrix(armature.GetBoneIndex(neck), neckBone);
            const platform::Vector4 from = platform::TransformPoint({0, 0, 0, 1}, hips),
                                    to = platform::TransformPoint({0, 0, 0, 1}, neckBone);
            for (int along : {0, 2}) {
                int open = 0;
                float firstOpen = 0;
                for (int k = 0; k <= 100; ++k) {
                    const float f = float(k) / 100;
                    const int u = along == 0 ? 2 : 0;
                    const float a = from[u] + (to[u] - from[u]) * f;
                    const float b = from.y + (to.y - from.y) * f;
                    if (!Covered(corners, along, a, b) && open++ == 0) firstOpen = b;
                }
                EXPECT_EQ(open, 0) << what << (along == 0 ? ", from her side" : ", from the front")
                                   << ": open from y = " << firstOpen;
            }
        }
    }
}

// A costume whose file cannot be worn: the girl is left without parts and the show can
// dress her in a fallback costume; the warning names the file and the primitive.
TEST_F(GltfGirlTest, BadCostumeFilesFallBack) {
    demodata::GltfDesc bad = demodata::DemoGltfCostume("x.png", "bad.bin");
    bad.meshes[0][1].vertices[0].joints[1] = 200;
    const demodata::GltfFiles f = demodata::WriteGltf(bad);
    dir.Write("costumes/bad/bad.gltf", f.Text());
    dir.WriteBytes("costumes/bad/bad.bin", f.buffer);
    demodata::GltfDesc armless = demodata::DemoGltfCostume("x.png", "armless.bin");
    armless.joints.resize(9);  // the trunk and the head only
    for (auto& p : armless.meshes[0])
        for (auto& v : p.vertices) v.joints = {0, 0, 0, 0};
    const demodata::GltfFiles a = demodata::WriteGltf(armless);
    dir.Write("costumes/bad/armless.gltf", a.Text());
    dir.WriteBytes("costumes/bad/armless.bin", a.buffer);

    // The demo costume with a ladder below its ponytail: two nodes per level, each the
    // child of both nodes of the level above.
    demodata::GltfDesc ladder = demodata::DemoGltfCostume("x.png", "ladder.bin");
    const int top = int(ladder.nodes.size());
    for (int level = 0; level < 40; ++level)
        for (int k = 0; k < 2; ++k)
            ladder.nodes.push_back({"n" + std::to_string(top + 2 * level + k),
                                    {0, 1, 0},
                                    level < 39
                                        ? std::vector<int>{top + 2 * level + 2, top + 2 * level + 3}
                                        : std::vector<int>{},
                                    -1});
    for (int n = top; n < top + 80; ++n) ladder.joints.push_back(n);
    ladder.nodes[2].children.insert(ladder.nodes[2].children.end(), {top, top + 1});
    const demodata::GltfFiles l = demodata::WriteGltf(ladder);
    dir.Write("costumes/bad/ladder.gltf", l.Text());
    dir.WriteBytes("costumes/bad/ladder.bin", l.buffer);

    struct Case {
        std::shared_ptr<showdata::VYNCostume> costume;
        bool atArmature;  // refused once the second-set motion is known
        std::string warning;
    } cases[] = {
        {Single("costumes/bad/bad.gltf"), false,
         "costumes/bad/bad.gltf mesh 0 primitive 1: JOINTS_0 names joint 200"},
        {Single("costumes/bad/gone.gltf"), false, "GLTFの初期化に失敗しました"},
        {Composite({"costumes/composite/body.gltf", "costumes/bad/bad.gltf"}), false,
         "costumes/bad/bad.gltf mesh 0 primitive 1"},
        {Single("costumes/bad/armless.gltf"), true, "arm joints"},
        {Single("costumes/bad/ladder.gltf"), false, "node 33 (n33) is a child of two parents"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        HostGirl& g = Girl(c.costume);
        BuildStatus status = g.BuildParts();
        if (c.atArmature) {
            ASSERT_EQ(status, BuildStatus::Built);
            Dance(false);
            status = g.BuildArmatures();
        }
        EXPECT_EQ(status, BuildStatus::CostumeFailed) << c.warning;
        EXPECT_FALSE(g.HasParts()) << c.warning;
        EXPECT_NE(log.Text().find(c.warning), std::string::npos) << log.Text();
    }
}

// Every view of a girl's parts comes from her 250 descriptors. A composite of 32 files
// with four views each fits; one of 64 does not, and is refused like any costume that
// cannot be worn (the show then dresses her in its fallback), after which she builds
// again.
TEST_F(GltfGirlTest, CompositeOverTheDescriptorBudgetFallsBack) {
    // The demo's cloth with a normal texture: base, normal and ramp views and constants.
    demodata::GltfDesc cloth = demodata::DemoGltfCostume("cloth.png", "cloth4.bin");
    cloth.meshes[0].erase(cloth.meshes[0].begin());
    cloth.meshes[0][0].material = 0;
    cloth.materials.erase(cloth.materials.begin());
    cloth.materials[0].normalImage = "cloth.png";
    const demodata::GltfFiles f = demodata::WriteGltf(cloth);
    dir.Write("costumes/composite/cloth4.gltf", f.Text());
    dir.WriteBytes("costumes/composite/cloth4.bin", f.buffer);
    auto composite = [](size_t files) {
        std::vector<std::filesystem::path> paths = {"costumes/composite/body.gltf"};
        paths.resize(files, "costumes/composite/cloth4.gltf");
        return Composite(paths);
    };
    {
        LogCapture log;
        HostGirl& g = Girl(composite(32));
        ASSERT_EQ(g.BuildParts(), BuildStatus::Built) << log.Text();
        Dance(true);
        ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built) << log.Text();
    }
    LogCapture log;
    HostGirl& g = Girl(composite(64));
    BuildStatus status = g.BuildParts();  // as a show builds her
    if (status == BuildStatus::Built) {
        Dance(true);
        status = g.BuildArmatures();
    }
    EXPECT_EQ(status, BuildStatus::CostumeFailed);
    EXPECT_FALSE(g.HasParts());
    EXPECT_NE(log.Text().find("host girl 0: costume costumes/composite/body.gltf needs more "
                              "than her 250 descriptors"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find("critical"), std::string::npos) << log.Text();
    g.SetCostume(Single("costumes/dress/dress.gltf"));
    ASSERT_EQ(g.BuildParts(), BuildStatus::Built) << log.Text();
    Dance(true);
    ASSERT_EQ(g.BuildArmatures(), BuildStatus::Built) << log.Text();
}

}  // namespace
