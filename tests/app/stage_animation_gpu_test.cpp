// The stage animations and the shadow in the GPU wrapper's own frames on lavapipe, with
// the validation layer on: the monitor shows the frame before, the demo floor lights play
// once the effects cue switches them on, and a girl's shadow darkens the floor below her.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/stage_host.h"
#include "app/stage_set.h"
#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/demo_stage.h"
#include "render/descriptor_heap.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/stage.h"
#include "render/stage_shadow.h"
#include "render/texture_animation.h"
#include "testing/gpu_fixture.h"
#include "testing/perspective.h"
#include "testing/test_renderer.h"
#include "testing/work_dir.h"

using namespace app;

namespace {

using Pixel = std::array<uint8_t, 4>;

// Frames rendered and kept by a headless GPU wrapper, as the viewer's frame loop renders
// them: wait, flip the frame index, update the animations, fill the draw lists, end the
// frame. The picture is read back from the back buffer the frame rendered into.
class WrapperFrames : public ::testing::Test {
protected:
    void Open(uint32_t width, uint32_t height, float scaleDownRate) {
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT",
               1);
        width_ = width;
        height_ = height;
        render::GpuWrapperDesc desc =
            vyn_test::ValidatedWrapperDesc(validation, int32_t(width), int32_t(height));
        desc.scaleDownRate = scaleDownRate;
        gpu = std::make_unique<render::GpuWrapper>(desc);
        renderer = vyn_test::MakeTestRenderer(gpu->GetDevice(), width, height);
        gpu->renderer = renderer.get();
    }
    void TearDown() override { Close(); }
    // Everything goes before the device; validation messages fail the test.
    void Close() {
        if (gpu) gpu->GetDevice().WaitIdle();
        shadow.reset();
        host.Release();
        stage.reset();
        if (gpu) gpu->renderer = nullptr;
        renderer.reset();
        gpu.reset();
        unsetenv("VK_LAYER_ENABLES");
        vyn_test::ExpectNoValidationMessages(validation);
    }

    void SetCamera(const platform::Matrix& view) {
        view_ = view;
        projection_ = vyn_test::Perspective(float(width_) / float(height_));
        for (uint32_t frame = 0; frame < render::GpuWrapper::kFrameCount; ++frame) {
            render::SceneConstants& c = *gpu->GetSceneConstants(frame, 0);
            std::memcpy(c.view, view_.m, sizeof(c.view));
            std::memcpy(c.projection, projection_.m, sizeof(c.projection));
        }
        frustum_ = render::CullingFrustumOf(*gpu->GetSceneConstants(0, 0));
    }

    // The pixel a world point lands on.
    std::array<int, 2> PixelOf(float x, float y, float z) const {
        const platform::Vector4 clip = platform::TransformPoint({x, y, z, 1}, view_ * projection_);
        return {int((clip.x / clip.w + 1) * 0.5f * float(width_)),
                int((1 - clip.y / clip.w) * 0.5f * float(height_))};
    }

    std::vector<uint8_t> Frame(uint32_t now, const std::function<void(render::DrawLists&)>& fill) {
        gpu->WaitForNextFrame();
        gpu->AdvanceFrameIndex();
        if (stage) render::ApplyTextureAnimations(stage->State(), now);
        host.UpdateAnimations(now);
        renderer->Lists().Clear();
        fill(renderer->Lists());
        gpu->EndFrame({&frustum_, 1});
        return gfx::ReadbackImage(gpu->GetDevice(), gpu->BackBuffer(gpu->GetBackBufferIndex()),
                                  gfx::ResourceState::Present);
    }
    std::vector<uint8_t> StageFrame(uint32_t now) {
        return Frame(now, [this](render::DrawLists& lists) {
            if (stage) stage->SubmitParts(lists);
            host.RegisterDrawables(lists);
            if (shadow) lists[render::DrawListIndex::Shadow].push_back(shadow.get());
        });
    }

    Pixel At(const std::vector<uint8_t>& image, int x, int y) const {
        return vyn_test::PixelAt(image, width_, uint32_t(x), uint32_t(y));
    }
    static int Difference(const Pixel& a, const Pixel& b) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
        return d;
    }
    static int Sum(const Pixel& p) { return p[0] + p[1] + p[2]; }

    vyn_test::ValidationLog validation;
    std::unique_ptr<render::GpuWrapper> gpu;
    std::unique_ptr<render::VYNRenderer> renderer;
    std::unique_ptr<render::VYNStage> stage;
    StageHost host;
    std::unique_ptr<render::StageShadow> shadow;
    uint32_t width_ = 0, height_ = 0;
    platform::Matrix view_ = platform::Matrix::Identity();
    platform::Matrix projection_ = platform::Matrix::Identity();
    render::ViewFrustum frustum_{};
};

// A camera above the floor at height `height` looking straight down, screen up along -z.
platform::Matrix LookDown(float x, float height, float z) {
    platform::Matrix m = platform::Matrix::Identity();
    m.m[1][1] = 0, m.m[1][2] = 1;   // world y is the view's backward axis
    m.m[2][1] = -1, m.m[2][2] = 0;  // world -z is the view's up
    m.m[3][0] = -x, m.m[3][1] = z, m.m[3][2] = -height;
    return m;
}

// ---- The monitor.

constexpr uint32_t kSize = 64;
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00;

// A point at depth 5 in front of the identity camera that lands on pixel edge (px, py).
std::array<float, 3> AtPixel(float px, float py) {
    const float h = 5.0f * std::tan(3.14159265f / 8.0f);
    return {(px / (kSize / 2.0f) - 1.0f) * h, (1.0f - py / (kSize / 2.0f)) * h, -5.0f};
}

// A panel (material 0, textures red and green) at pixels 4-28 across, and a monitor
// (material 1) at pixels 36-60, both 8-56 down.
void WriteMonitorStage(const TempDir& dir) {
    demodata::StageMeshBuilder b(true);
    b.Material(0);
    b.Material(-1);
    for (auto [material, x0, x1] : {std::tuple{0u, 4.0f, 28.0f}, {1u, 36.0f, 60.0f}}) {
        b.Quad(material, {{AtPixel(x0, 56), AtPixel(x1, 56), AtPixel(x1, 8), AtPixel(x0, 8)}});
        b.EndPart();
    }
    using demodata::ContainerNode;
    dir.WriteBytes(
        "monitor.cat",
        demodata::WriteContainer(ContainerNode::Table(
            {ContainerNode::Leaf(demodata::WriteTmd(b.Desc())),
             ContainerNode::Leaf(demodata::WriteImageSet(
                 {demodata::Image(16 * 16, kRed), demodata::Image(16 * 16, kGreen)}, 16))})));
}

TEST_F(WrapperFrames, MonitorShowsThePreviousFramesPicture) {
    TempDir dir("monitor_stage");
    WriteMonitorStage(dir);
    Open(kSize, kSize, 1.0f);
    SetCamera(platform::Matrix::Identity());
    stage = std::make_unique<render::VYNStage>(*gpu, (dir / "monitor.cat").string(), 0, 0,
                                               std::vector<int32_t>{}, true, 1.0f);
    // Bound as the stage set binds a monitor; aspect 1 shows the square picture whole.
    StageDesc def;
    def.monitor = MonitorDesc{1, 1.0f, 0.95f};
    GpuStageAnimationFactory factory(*gpu, std::make_shared<VYN::WrapperMonitorSource>(*gpu));
    std::vector<std::string> problems;
    DressStage(stage->State(), def, factory, problems);
    ASSERT_TRUE(problems.empty());
    const auto red = stage->TextureViews()[0], green = stage->TextureViews()[1];

    // The panel's centre (16, 32) appears on the monitor at (36 + 24 * 16/64, 8 + 48 * 32/64).
    const int panelX = 16, panelY = 32, monitorX = 42, monitorY = 32;
    stage->Materials()[0].texture0 = red;
    auto first = StageFrame(0);  // the monitor shows a picture no frame has rendered yet
    EXPECT_FLOAT_EQ(stage->Materials()[1].constants->picture, 1.0f);
    EXPECT_EQ(At(first, panelX, panelY), (Pixel{255, 0, 0, 255}));

    stage->Materials()[0].texture0 = green;
    auto second = StageFrame(16);
    EXPECT_EQ(At(second, panelX, panelY), (Pixel{0, 255, 0, 255}));
    EXPECT_LE(Difference(At(second, monitorX, monitorY), {255, 0, 0, 255}), 2)
        << "the monitor shows the frame before, whose panel was red";

    auto third = StageFrame(32);
    EXPECT_LE(Difference(At(third, monitorX, monitorY), {0, 255, 0, 255}), 2);
    // The background around the panel is shown too: the picture is not the panel texture.
    EXPECT_LE(Difference(At(third, 37, 10), {0, 0, 0, 255}), 2);
}

// ---- The demo stages.

class DemoStageFrames : public WrapperFrames {
protected:
    // The stage in centimetres drawn times `rate` (by default the demo's desktop scale), and
    // a camera 120 cm above the floor looking down on the lights.
    void Build(const StageSetDesc& set, float rate = 1.0f) {
        rate_ = rate;
        Open(160, 90, rate);
        SetCamera(LookDown(0, 120 * rate, 40 * rate));
        GpuStageAnimationFactory factory(*gpu, std::make_shared<VYN::WrapperMonitorSource>(*gpu));
        host.Build(set, *gpu, rate, factory);
        host.StartAnimations(0);
    }
    // The pixel of a point in game units.
    std::array<int, 2> GamePixel(float x, float y, float z) const {
        return PixelOf(x * rate_, y * rate_, z * rate_);
    }
    // Floor points amid the cells of the middle floor light (first data set) and of the
    // floor's glow (second).
    std::vector<std::array<int, 2>> FloorPixels() const {
        std::vector<std::array<int, 2>> out;
        for (float x : {-15.0f, 15.0f})
            for (float z : {35.0f, 45.0f}) out.push_back(GamePixel(x, 0.0f, z));
        return out;
    }

    float rate_ = 1.0f;

    ScopedWorkDir work_{"demo_stage_frames"};
};

TEST_F(DemoStageFrames, FloorLightsPlayOnceTheCueSwitchesTheEffectsOn) {
    std::string error;
    ASSERT_TRUE(demodata::WriteDemoStages(".", &error)) << error;
    for (const StageSetDesc& set : {VorlStageSet(), TuloStageSet()}) {
        SCOPED_TRACE(set.root);
        Build(set);
        const auto points = FloorPixels();
        auto changed = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
            int count = 0;
            for (const auto& p : points)
                count += Difference(At(a, p[0], p[1]), At(b, p[0], p[1])) > 40;
            return count;
        };
        // Before the cue the floor stands still.
        const auto before1 = StageFrame(1000), before2 = StageFrame(1100);
        EXPECT_EQ(changed(before1, before2), 0);
        // The cue: the first pattern switches frames every 66 ms from here.
        EXPECT_EQ(host.AttachEffects(2000, set.stageType), set.stageType == 0);
        const auto on1 = StageFrame(2010), on2 = StageFrame(2100);
        EXPECT_GE(changed(on1, on2), int(points.size()) / 2);
        EXPECT_GE(changed(before2, on1), 1) << "the effects change the floor";
        // Detached they stand still again.
        host.DetachEffects(set.stageType);
        const auto off1 = StageFrame(2200), off2 = StageFrame(2300);
        EXPECT_EQ(changed(off1, off2), 0);
        Close();
    }
}

TEST_F(DemoStageFrames, AGirlsShadowDarkensTheFloorBelowHer) {
    std::string error;
    ASSERT_TRUE(demodata::WriteDemoStages(".", &error)) << error;
    // The shadow is scaled like the stage: at the desktop's scale and at half of it.
    for (float rate : {1.0f, 0.5f}) {
        SCOPED_TRACE(rate);
        Build(VorlStageSet(), rate);
        shadow = std::make_unique<render::StageShadow>(*gpu, 0.0f, VorlStageSet().root);
        ASSERT_TRUE(shadow->HasTexture());
        // In game units: girl 0 stands at (0, 40) of the floor, her shadow bones 60.3 up, so
        // the middles of her cards are 12.8 up; girl 1 stands at (60, 40).
        auto bones = [&](float x) {
            const platform::Matrix bone =
                platform::Matrix::RotationY(0.8f) * platform::Matrix::Translation(x, 60.3f, 40);
            return std::array<platform::Matrix, 2>{bone, bone};
        };
        ASSERT_TRUE(shadow->Update(0, bones(0.0f).data()));
        ASSERT_TRUE(shadow->Update(1, bones(60.0f).data()));
        // Light 0 flattens the middle of girl 0's first card onto the floor plane 0.3 up,
        // 25 toward -z; light 2 likewise toward -x.
        const auto spot0 = GamePixel(0, 0.3f, 40 - 25), spot2 = GamePixel(-25, 0.3f, 40);
        const auto girl1 = GamePixel(60, 0.3f, 40 - 25);
        const auto far = GamePixel(-70, 0, 85);

        shadow->SetInstanceCount(0);
        const auto none = StageFrame(100);
        shadow->SetInstanceCount(1);
        const auto one = StageFrame(100);
        shadow->SetInstanceCount(2);
        const auto two = StageFrame(100);
        for (const auto& p : {spot0, spot2}) {
            EXPECT_LT(Sum(At(one, p[0], p[1])), Sum(At(none, p[0], p[1])) * 0.6)
                << "shadow at " << p[0] << "," << p[1];
        }
        EXPECT_LE(Difference(At(one, girl1[0], girl1[1]), At(none, girl1[0], girl1[1])), 2)
            << "girl 1 is past the instance count";
        EXPECT_LT(Sum(At(two, girl1[0], girl1[1])), Sum(At(none, girl1[0], girl1[1])) * 0.6);
        EXPECT_LE(Difference(At(two, far[0], far[1]), At(none, far[0], far[1])), 2);
        Close();
    }
}

}  // namespace
