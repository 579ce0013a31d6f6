// The stage on lavapipe with the validation layer on: a stage file made by the writers is
// loaded into GPU buffers, textures and material blocks and drawn through the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/stage_set.h"
#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/demo_stage.h"
#include "render/builtin_textures.h"
#include "render/dds.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/stage.h"
#include "render/texture_animation.h"
#include "testing/frame_driver.h"
#include "testing/gpu_fixture.h"
#include "testing/perspective.h"
#include "testing/test_renderer.h"
#include "testing/work_dir.h"

using namespace app;

namespace {

using demodata::ContainerNode;

constexpr uint32_t kSize = 32;
// Texels of the 2x2 texture, row by row: red, green / blue, yellow.
constexpr uint32_t kTexels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

// A point of the view plane at depth 5 that lands on pixel edge (px, py) of the target.
std::array<float, 3> AtPixel(float px, float py) {
    const float h = 5.0f * std::tan(3.14159265f / 8.0f);
    return {(px / (kSize / 2.0f) - 1.0f) * h, (1.0f - py / (kSize / 2.0f)) * h, -5.0f};
}

// Two quads of two triangles each, in parts of their own: the left one (material 0)
// shows the 2x2 texture, the right one (material 1) names no texture. Pixels 2-16 and
// 18-30 across, 2-16 down, so the texel centres fall on pixel centres 5 and 12.
std::string WriteTwoQuadStage(const std::filesystem::path& path) {
    demodata::StageMeshBuilder b(true);
    b.Material(0);
    b.Material(-1);
    auto quad = [&](uint32_t material, float x0, float x1) {
        const auto bl = AtPixel(x0, 16), br = AtPixel(x1, 16), tr = AtPixel(x1, 2),
                   tl = AtPixel(x0, 2);
        b.Quad(material, {{bl, br, tr, tl}});
        b.EndPart();
    };
    quad(0, 2, 16);
    quad(1, 18, 30);
    demodata::Image image(std::begin(kTexels), std::end(kTexels));
    const auto bytes = demodata::WriteContainer(
        ContainerNode::Table({ContainerNode::Leaf(demodata::WriteTmd(b.Desc())),
                              ContainerNode::Leaf(demodata::WriteImageSet({image}, 2))}));
    std::string error;
    EXPECT_TRUE(demodata::WriteFile(path.string(), std::string(bytes.begin(), bytes.end()), &error))
        << error;
    return path.string();
}

// Shows a fixed view in place of a texture slot.
class ShowView final : public VYN::TextureAnimation {
public:
    explicit ShowView(gfx::DescriptorHandle view) : view_(view) {}
    void Start(uint32_t) override {}
    void Update(uint32_t) override {}
    const gfx::DescriptorHandle* GetTexture() override { return &view_; }

private:
    gfx::DescriptorHandle view_;
};

class StageGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT",
               1);
        render::GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(log, kSize, kSize);
        desc.scaleDownRate = 1.0f;
        gpu = std::make_unique<render::GpuWrapper>(desc);
        host = std::make_unique<vyn_test::FrameDriver>(gpu->GetDevice(), kSize, kSize, false,
                                                       render::AllocateDescriptorBlock(4).gpuStart);
        host->SetCamera(0, platform::Matrix::Identity(), vyn_test::Perspective(1.0f));
        renderer = vyn_test::MakeTestRenderer(gpu->GetDevice(), kSize, kSize);
    }
    void TearDown() override {
        gpu->GetDevice().WaitIdle();
        stage.reset();
        renderer.reset();
        host.reset();
        gpu.reset();
        unsetenv("VK_LAYER_ENABLES");
        vyn_test::ExpectNoValidationMessages(log);
    }

    std::vector<uint8_t> Render() {
        renderer->Lists().Clear();
        stage->SubmitParts(renderer->Lists());
        host->RenderFrame(*renderer);
        return host->ReadTarget();
    }

    static void Expect(const std::vector<uint8_t>& image, uint32_t x, uint32_t y,
                       std::array<int, 3> want, const char* what) {
        const auto got = vyn_test::PixelAt(image, kSize, x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[c], 2) << what << " at " << x << "," << y << " channel " << c;
    }
    // The stage sampler filters anisotropically, and lavapipe's anisotropic filter spreads a
    // magnified texel over its neighbours; so a texel centre is checked to be far nearer to
    // its own texel's colour than to any other's.
    static void ExpectTexel(const std::vector<uint8_t>& image, uint32_t x, uint32_t y, int texel) {
        const auto got = vyn_test::PixelAt(image, kSize, x, y);
        auto distance = [&](uint32_t argb) {
            double d = 0;
            for (int c = 0; c < 3; ++c) {
                const double want = (argb >> (16 - 8 * c)) & 0xFF;
                d += (got[c] - want) * (got[c] - want);
            }
            return std::sqrt(d);
        };
        const double own = distance(kTexels[texel]);
        EXPECT_LT(own, 160) << "texel " << texel << " at " << x << "," << y;
        for (int other = 0; other < 4; ++other) {
            if (other == texel) continue;
            EXPECT_LT(own + 48, distance(kTexels[other]))
                << "texel " << texel << " at " << x << "," << y << " looks like " << other;
        }
    }
    // The four texels on the left quad, the default texture on the right one.
    static void ExpectStage(const std::vector<uint8_t>& image) {
        ExpectTexel(image, 5, 5, 0);
        ExpectTexel(image, 12, 5, 1);
        ExpectTexel(image, 5, 12, 2);
        ExpectTexel(image, 12, 12, 3);
        Expect(image, 24, 9, {132, 130, 255}, "default texture");
        Expect(image, 16, 28, {0, 0, 0}, "background");
    }

    vyn_test::ValidationLog log;
    std::unique_ptr<render::GpuWrapper> gpu;
    std::unique_ptr<vyn_test::FrameDriver> host;
    std::unique_ptr<render::VYNRenderer> renderer;
    std::unique_ptr<render::VYNStage> stage;
    TempDir temp{"stage_gpu"};
    const std::filesystem::path& dir = temp.Path();
};

TEST_F(StageGpuTest, TwoTriangleStageShowsItsTexels) {
    stage = std::make_unique<render::VYNStage>(*gpu, WriteTwoQuadStage(dir / "stage.cat"), 0, 0,
                                               std::vector<int32_t>{}, true, 1.0f);
    ASSERT_EQ(stage->Parts().size(), 2u);
    ASSERT_EQ(stage->TextureViews().size(), 1u);
    ASSERT_EQ(stage->Materials().size(), 2u);
    EXPECT_EQ(stage->Materials()[0].texture0, stage->TextureViews()[0]);
    EXPECT_FALSE(stage->Materials()[1].texture0);  // drawn with the default texture
    for (const render::StageMaterial& m : stage->Materials()) {
        EXPECT_FLOAT_EQ(m.constants->uScale, 1.0f);
        EXPECT_FLOAT_EQ(m.constants->vScale, 1.0f);
        EXPECT_FLOAT_EQ(m.constants->parameter, 0.0f);
    }
    // Boxes from the corners: the left quad spans pixels 2-16 at depth 5.
    const render::AxisAlignedBox& box = *stage->Parts()[0]->GetBoundingBox();
    EXPECT_NEAR(box.center[2], -5.0f, 1e-5);
    EXPECT_NEAR(box.extents[2], 0.0f, 1e-5);
    EXPECT_NEAR(box.center[0], (AtPixel(2, 0)[0] + AtPixel(16, 0)[0]) / 2, 1e-5);

    ExpectStage(Render());
    // A second frame (the other frame index) draws the same.
    ExpectStage(Render());
}

TEST_F(StageGpuTest, FlagsChooseTheListsAndAnAttachThenDetachRestores) {
    stage = std::make_unique<render::VYNStage>(*gpu, WriteTwoQuadStage(dir / "stage.cat"), 0, 0,
                                               std::vector<int32_t>{}, true, 1.0f);
    // Hidden: not drawn at all. Forward: drawn over the composite, the same colours.
    stage->Materials()[1].hidden = 1;
    stage->Materials()[0].forward = 1;
    auto image = Render();
    EXPECT_EQ(renderer->Lists()[render::DrawListIndex::StageForward].size(), 1u);
    EXPECT_EQ(renderer->Lists()[render::DrawListIndex::Stage].size(), 0u);
    ExpectTexel(image, 5, 5, 0);
    ExpectTexel(image, 12, 12, 3);
    Expect(image, 24, 9, {0, 0, 0}, "hidden quad");
    stage->Materials() = stage->SavedMaterials();

    // The second data set's effects on material 0, as the frame loop applies them: slot 0
    // shows the default texture and the effect parameter adds slot 1 (the default texture
    // too) on top: twice the light, (132, 130, 255) as 2.2-curve colours giving (181, 178,
    // 255). The detach brings the texels back.
    stage->AddConstantsAnimation(1, std::make_shared<ShowView>(gfx::DescriptorHandle{}));
    const std::vector<render::TextureAnimationBinding> effects = {
        {0, render::TextureAnimationBindingKind::Texture0,
         std::make_shared<ShowView>(stage->DefaultTextureView())}};
    uint32_t state = 0;
    AttachEffectBindings(&stage->State(), effects, state, 1, 10);
    render::ApplyTextureAnimations(stage->State(), 20);
    EXPECT_FLOAT_EQ(stage->Materials()[0].constants->parameter, 1.0f);
    image = Render();
    for (uint32_t p : {5u, 12u}) Expect(image, p, p, {181, 178, 255}, "effect on");
    Expect(image, 24, 9, {132, 130, 255}, "material without effect");

    DetachEffectBindings(&stage->State(), effects, state, 1);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(stage->Bindings().size(), 1u);
    EXPECT_EQ(stage->Bindings()[0].material, 1u);
    EXPECT_FLOAT_EQ(stage->Materials()[0].constants->parameter, 0.0f);
    render::ApplyTextureAnimations(stage->State(), 30);
    ExpectStage(Render());
}

}  // namespace
