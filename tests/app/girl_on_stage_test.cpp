// A girl of each data set on the demo stage, seen from the first camera preset of the demo
// settings, in the GPU wrapper's own frames on lavapipe with the validation layer on. A
// motion of the other data set holds her right arm down: the arm shows where the motion
// puts it and no longer where it rests; a bad accessory and a short skin file only warn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/camera.h"
#include "app/stage_host.h"
#include "app/stage_set.h"
#include "characters/girl_fixture.h"
#include "characters/host_girl.h"
#include "demodata/demo_set.h"
#include "demodata/demo_stage.h"
#include "render/frame_renderer.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/texture_animation.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

namespace {

using namespace VYNHostGirl;

constexpr uint32_t kWidth = 320, kHeight = 180;
constexpr float kScaleDownRate = 0.1f;  // the demo settings' scale

class GirlOnStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT",
               1);
        GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(validation, kWidth, kHeight);
        desc.scaleDownRate = kScaleDownRate;
        desc.tessellationFactorOutside = desc.tessellationFactorInside = 1.0f;  // the demo's
        gpu = std::make_unique<GpuWrapper>(desc);
        RendererSetup setup;
        setup.device = &gpu->GetDevice();
        setup.width = kWidth;
        setup.height = kHeight;
        setup.block = AllocateDescriptorBlock(VYNRenderer::BlockSize(false)).At(0);
        renderer = std::make_unique<VYNRenderer>(setup);
        gpu->renderer = renderer.get();

        // The first camera preset of the demo settings.
        const auto settings = demodata::DemoSettings();
        const auto& preset = settings["switcher_camera_list"][0];
        CameraPose pose;
        for (int k = 0; k < 3; ++k) {
            pose.position[size_t(k)] = preset["position"][size_t(k)].get<float>();
            pose.rotate[size_t(k)] = preset["rotate"][size_t(k)].get<float>();
        }
        LoadPreset(camera, pose);
        camera.Update();
        for (uint32_t frame = 0; frame < GpuWrapper::kFrameCount; ++frame) {
            SceneConstants& c = *gpu->GetSceneConstants(frame, 0);
            std::memcpy(c.view, camera.view.m, sizeof(c.view));
            std::memcpy(c.projection, camera.projection.m, sizeof(c.projection));
        }
        frustum = CullingFrustumOf(*gpu->GetSceneConstants(0, 0));
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoStages(".", &error)) << error;
    }
    void TearDown() override {
        if (gpu) gpu->GetDevice().WaitIdle();
        girl.reset();
        host.Release();
        gpu->renderer = nullptr;
        renderer.reset();
        gpu.reset();
        unsetenv("VK_LAYER_ENABLES");
        vyn_test::ExpectNoValidationMessages(validation);
    }

    // One frame as the viewer's loop makes it: the girl is posed for the frame's index, the
    // stage and (when `withGirl`) her parts fill the draw lists.
    std::vector<uint8_t> Frame(bool withGirl) {
        gpu->WaitForNextFrame();
        gpu->AdvanceFrameIndex();
        renderer->Lists().Clear();
        host.RegisterDrawables(renderer->Lists());
        if (withGirl) {
            girl->UpdateAttachments(int(gpu->GetFrameIndex()));
            girl->AddToRenderer(renderer->Lists());
        }
        gpu->EndFrame({&frustum, 1});
        return gfx::ReadbackImage(gpu->GetDevice(), gpu->BackBuffer(gpu->GetBackBufferIndex()),
                                  gfx::ResourceState::Present);
    }

    std::array<uint32_t, 2> PixelOf(float x, float y, float z) const {
        const Vector4 clip = TransformPoint({x, y, z, 1}, camera.view * camera.projection);
        return {uint32_t((clip.x / clip.w + 1) * 0.5f * float(kWidth)),
                uint32_t((1 - clip.y / clip.w) * 0.5f * float(kHeight))};
    }
    // The largest channel difference of a point between two frames.
    int Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   std::array<float, 3> p) const {
        const auto px = PixelOf(p[0], p[1], p[2]);
        const auto ca = vyn_test::PixelAt(a, kWidth, px[0], px[1]);
        const auto cb = vyn_test::PixelAt(b, kWidth, px[0], px[1]);
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(ca[c]) - int(cb[c])));
        return d;
    }

    ScopedWorkDir work{"girl_on_stage"};
    vyn_test::ValidationLog validation;
    std::unique_ptr<GpuWrapper> gpu;
    std::unique_ptr<VYNRenderer> renderer;
    StageHost host;
    Camera camera{int32_t(kWidth), int32_t(kHeight)};
    ViewFrustum frustum{};
    std::unique_ptr<HostGirl> girl;
};

TEST_F(GirlOnStageTest, EachDataSetsGirlTakesTheOtherSetsArmMotion) {
    struct Case {
        StageSetDesc set;
        uint32_t hg;
        bool firstSetBody;
        int wrist;  // the body's right wrist
    };
    const Case cases[] = {{VorlStageSet(), 0, true, 16}, {TuloStageSet(), 20, false, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE("girl " + std::to_string(c.hg));
        LogCapture log;
        vyn_test::WriteGirlFiles(work.Path().string(), int(c.hg), 0.07f);
        if (!c.firstSetBody) {
            // Her accessory names a bone no body has, and her skin file is short.
            demodata::AccessoryDesc bad;
            bad.entryTexts = {"<Model>0;<Connect>300;"};
            bad.offsetRecords = {
                demodata::WriteAccessoryOffsets(20, 68, {{0, 0, 0, 0, 0, 0, 1, 1, 1}})};
            bad.models = {demodata::FigureMesh(demodata::ChainSkeleton(2, {0, 0, 0}, 0.1f), 0.05f)};
            work.WriteBytes(GetTuloDataRoot() + "/acce/hed00018ac.cat",
                            demodata::WriteAccessory(bad));
            work.WriteBytes(GetCharacterTexturePath(int(c.hg)),
                            demodata::WriteSkinTextures({0xFFE0B0A0}, 3));
        }
        GpuStageAnimationFactory factory(*gpu, std::make_shared<VYN::WrapperMonitorSource>(*gpu));
        host.Build(c.set, *gpu, kScaleDownRate, factory);
        host.StartAnimations(0);

        girl = std::make_unique<HostGirl>(gpu.get(), nullptr,
                                          AllocateDescriptorBlock(HostGirl::kDescriptorCount));
        girl->hg = c.hg;
        auto costume = std::make_shared<VYNCostume>();
        costume->file_path = vyn_test::CostumePath(c.firstSetBody);
        costume->kind = c.firstSetBody ? SeriesFirst : SeriesSecond;
        costume->orig_hg_num = int32_t(c.hg);
        girl->SetCostume(costume);
        ASSERT_EQ(girl->BuildParts(), BuildStatus::Built);
        // The other set's dance turns Control1_R (second set) or arm1_R (first set), bone 12
        // of either, a quarter about z: the arm held out along -x points down.
        std::shared_ptr<VYNKaraoke::Dance> dance;
        if (c.firstSetBody)
            dance = std::make_shared<VYNKaraoke::TULODance>(nullptr);
        else
            dance = std::make_shared<VYNKaraoke::VORLDance>(nullptr);
        dance->pose.assign(88, Matrix::Identity());
        dance->pose[12] = Matrix::RotationZ(1.5707963f);
        girl->dance = dance.get();
        ASSERT_EQ(girl->BuildArmatures(), BuildStatus::Built);
        girl->SetRenderParams(RendererParam{});

        const auto stage = Frame(false);
        const auto posed = Frame(true);
        Matrix wrist;
        girl->BodyArmature()->GetBoneMatrix(c.wrist, wrist);
        EXPECT_NEAR(wrist.m[3][0], -0.16f, 1e-4f);
        EXPECT_NEAR(wrist.m[3][1], 0.98f, 1e-4f);

        // Her head, trunk, left arm and the lowered right arm stand in front of the stage;
        // where the right arm rests nothing of her is drawn.
        for (auto p : {std::array<float, 3>{0, 1.58f, 0},
                       {0, 1.15f, 0},
                       {0.36f, 1.38f, 0},
                       {-0.16f, 1.1f, 0}})
            EXPECT_GT(Difference(stage, posed, p), 24) << p[0] << ", " << p[1];
        for (auto p : {std::array<float, 3>{-0.36f, 1.38f, 0}, {-0.5f, 1.38f, 0}})
            EXPECT_LE(Difference(stage, posed, p), 4) << p[0] << ", " << p[1];
        if (!c.firstSetBody) {
            EXPECT_NE(log.Text().find("bone 300"), std::string::npos) << log.Text();
            EXPECT_NE(log.Text().find("holds 3 textures"), std::string::npos) << log.Text();
        }
        gpu->GetDevice().WaitIdle();
        girl.reset();
        host.Release();
    }
}

}  // namespace
