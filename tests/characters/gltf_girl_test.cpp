// Girls in glTF and composite costumes: the host girl builds her body from the costume's
// files, and a costume file that cannot be worn makes her fall back instead of ending the
// viewer.
#include <gtest/gtest.h>

#include "character_fixture.h"
#include "characters/host_girl.h"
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

    HostGirl& Girl(std::shared_ptr<showdata::VYNCostume> costume) {
        girl = std::make_unique<HostGirl>(
            gpu.get(), nullptr, render::AllocateDescriptorBlock(HostGirl::kDescriptorCount));
        girl->hg = 0;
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
