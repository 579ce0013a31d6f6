// A girl of each data set on the demo stage, seen from the first camera preset of the demo
// settings, in the GPU wrapper's own frames on lavapipe with the validation layer on. A
// motion of the other data set holds her right arm down: the arm shows where the motion
// puts it and no longer where it rests; a bad accessory and a short skin file only warn.
// Girls, stage and camera are all in centimetres; the scale-down rate scales girls and
// stage alike.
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
#include "testing/test_renderer.h"
#include "testing/work_dir.h"

using namespace app;

namespace {

using namespace VYNHostGirl;

constexpr uint32_t kWidth = 320, kHeight = 180;
constexpr float kCm = 100.0f;  // the girl fixture is 1.6 tall; the game's girls are in cm

float DemoScaleDownRate() {
    return demodata::DemoSettings()["window"]["scale_down_rate"].get<float>();
}

class GirlOnStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT",
               1);
        Open(DemoScaleDownRate());
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoStages(".", &error)) << error;
    }
    // A wrapper and renderer drawing the world times `scaleDownRate`, seen from the first
    // camera preset of the demo settings moved by the same scale.
    void Open(float scaleDownRate) {
        scale = scaleDownRate;
        render::GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(validation, kWidth, kHeight);
        desc.scaleDownRate = scaleDownRate;
        desc.tessellationFactorOutside = desc.tessellationFactorInside = 1.0f;  // the demo's
        gpu = std::make_unique<render::GpuWrapper>(desc);
        // The viewer's own look: outlines and grading as a show has them.
        renderer = vyn_test::MakeTestRenderer(gpu->GetDevice(), kWidth, kHeight,
                                              {.outlineThreshold = 0, .neutralTonemap = false});
        gpu->renderer = renderer.get();

        // The first camera preset of the demo settings.
        const auto settings = demodata::DemoSettings();
        const auto& preset = settings["switcher_camera_list"][0];
        CameraPose pose;
        for (int k = 0; k < 3; ++k) {
            pose.position[size_t(k)] = preset["position"][size_t(k)].get<float>() * scale;
            pose.rotate[size_t(k)] = preset["rotate"][size_t(k)].get<float>();
        }
        LoadPreset(camera, pose);
        camera.Update();
        for (uint32_t frame = 0; frame < render::GpuWrapper::kFrameCount; ++frame) {
            render::SceneConstants& c = *gpu->GetSceneConstants(frame, 0);
            std::memcpy(c.view, camera.view.m, sizeof(c.view));
            std::memcpy(c.projection, camera.projection.m, sizeof(c.projection));
        }
        frustum = render::CullingFrustumOf(*gpu->GetSceneConstants(0, 0));
    }
    void Close() {
        if (gpu) gpu->GetDevice().WaitIdle();
        girl.reset();
        host.Release();
        if (gpu) gpu->renderer = nullptr;
        renderer.reset();
        gpu.reset();
    }
    void TearDown() override {
        Close();
        unsetenv("VK_LAYER_ENABLES");
        vyn_test::ExpectNoValidationMessages(validation);
    }

    // Builds the stage set and girl `hg` in the body costume of the first or second data
    // set; a motion of the other data set holds her right arm down.
    void BuildGirl(const StageSetDesc& set, uint32_t hg, bool firstSetBody) {
        GpuStageAnimationFactory factory(*gpu, std::make_shared<VYN::WrapperMonitorSource>(*gpu));
        host.Build(set, *gpu, scale, factory);
        host.StartAnimations(0);

        girl = vyn_test::MakeCostumeGirl(gpu.get(), nullptr, hg, firstSetBody);
        ASSERT_EQ(girl->BuildParts(), BuildStatus::Built);
        // The other set's dance turns Control1_R (second set) or arm1_R (first set), bone 12
        // of either, a quarter about z: the arm held out along -x points down.
        dance = vyn_test::StillDance(!firstSetBody);
        dance->pose[12] = platform::Matrix::RotationZ(1.5707963f);
        girl->dance = dance.get();
        ASSERT_EQ(girl->BuildArmatures(), BuildStatus::Built);
        girl->SetRenderParams(render::RendererParam{});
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

    // The pixel of a point given in game units.
    std::array<uint32_t, 2> PixelOf(float x, float y, float z) const {
        const platform::Vector4 clip = platform::TransformPoint(
            {x * scale, y * scale, z * scale, 1}, camera.view * camera.projection);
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
    std::unique_ptr<render::GpuWrapper> gpu;
    std::unique_ptr<render::VYNRenderer> renderer;
    StageHost host;
    Camera camera{int32_t(kWidth), int32_t(kHeight)};
    render::ViewFrustum frustum{};
    std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
    std::unique_ptr<HostGirl> girl;
    float scale = 1.0f;
};

TEST_F(GirlOnStageTest, EachDataSetsGirlTakesTheOtherSetsArmMotion) {
    struct Case {
        StageSetDesc set;
        uint32_t hg;
        bool firstSetBody;
        int wrist;          // the body's right wrist
        float figureSlack;  // how far the figure table may move her wrist, in cm
    };
    // Girl 0 of the first data set also wears the second set's costume: the figure table
    // moves her bones by centimetres, so she still stands where her root puts her.
    const Case cases[] = {{VorlStageSet(), 0, true, 16, 0.01f},
                          {TuloStageSet(), 20, false, 14, 0.01f},
                          {TuloStageSet(), 0, false, 14, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("girl " + std::to_string(c.hg) + (c.firstSetBody ? " first" : " second"));
        LogCapture log;
        vyn_test::WriteGirlFiles(work.Path().string(), int(c.hg), 0.07f, kCm);
        if (c.hg == 20) {
            // Her accessory names a bone no body has, and her skin file is short.
            demodata::AccessoryDesc bad;
            bad.entryTexts = {"<Model>0;<Connect>300;"};
            bad.offsetRecords = {
                demodata::WriteAccessoryOffsets(20, 68, {{0, 0, 0, 0, 0, 0, 1, 1, 1}})};
            bad.models = {
                demodata::FigureMesh(demodata::ChainSkeleton(2, {0, 0, 0}, 0.1f * kCm), 5.0f)};
            work.WriteBytes(platform::GetTuloDataRoot() + "/acce/hed00018ac.cat",
                            demodata::WriteAccessory(bad));
            work.WriteBytes(GetCharacterTexturePath(int(c.hg)),
                            demodata::WriteSkinTextures({0xFFE0B0A0}, 3));
        }
        BuildGirl(c.set, c.hg, c.firstSetBody);

        const auto stage = Frame(false);
        const auto posed = Frame(true);
        platform::Matrix wrist;
        girl->BodyArmature()->GetBoneMatrix(c.wrist, wrist);
        EXPECT_NEAR(wrist.m[3][0], -16.0f, c.figureSlack);
        EXPECT_NEAR(wrist.m[3][1], 98.0f, c.figureSlack);
        EXPECT_NEAR(wrist.m[3][2], 0.0f, c.figureSlack);

        // Her head, trunk, left arm and the lowered right arm stand in front of the stage;
        // where the right arm rests nothing of her is drawn.
        for (auto p : {std::array<float, 3>{0, 158, 0}, {0, 115, 0}, {36, 138, 0}, {-16, 110, 0}})
            EXPECT_GT(Difference(stage, posed, p), 24) << p[0] << ", " << p[1];
        for (auto p : {std::array<float, 3>{-36, 138, 0}, {-50, 138, 0}})
            EXPECT_LE(Difference(stage, posed, p), 4) << p[0] << ", " << p[1];
        if (c.hg == 20) {
            EXPECT_NE(log.Text().find("bone 300"), std::string::npos) << log.Text();
            EXPECT_NE(log.Text().find("holds 3 textures"), std::string::npos) << log.Text();
        }
        gpu->GetDevice().WaitIdle();
        girl.reset();
        host.Release();
    }
}

// Girls are scaled by the scale-down rate like the stage: at half the rate, seen from a
// camera half as far, the girl on the stage looks the same.
TEST_F(GirlOnStageTest, GirlScalesWithTheStage) {
    vyn_test::WriteGirlFiles(work.Path().string(), 0, 0.07f, kCm);
    std::vector<uint8_t> pictures[2];
    const float rates[2] = {1.0f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rates[i]);
        Close();
        Open(rates[i]);
        BuildGirl(VorlStageSet(), 0, true);
        Frame(true);
        pictures[i] = Frame(true);
    }
    // Her head differs from the stage behind it in both, and the pictures agree everywhere
    // but on a few edge pixels.
    size_t differing = 0;
    for (size_t k = 0; k + 3 < pictures[0].size(); k += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int(pictures[0][k + c]) - int(pictures[1][k + c])));
        if (d > 8) ++differing;
    }
    EXPECT_LT(differing, size_t(kWidth * kHeight / 200));
    const auto head = PixelOf(0, 158, 0);
    const auto a = vyn_test::PixelAt(pictures[0], kWidth, head[0], head[1]);
    const auto b = vyn_test::PixelAt(pictures[1], kWidth, head[0], head[1]);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(int(a[ch]), int(b[ch]), 8);
}

}  // namespace
