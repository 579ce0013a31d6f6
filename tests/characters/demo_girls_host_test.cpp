// Every demo girl assembled as the show assembles her: her own set's demo costume and the
// other set's, a dance of either set, the microphone and her accessories, all without a
// warning; the head, hair and microphone hang where her body puts them.
#include <gtest/gtest.h>

#include "character_fixture.h"
#include "characters/host_girl.h"
#include "demodata/demo_girls.h"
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

}  // namespace
