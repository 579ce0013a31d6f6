// The deferred renderer on lavapipe with the validation layer on (synchronisation
// validation included): pipelines, the composite of a known G-buffer, drawables of every
// list, culling, and frames recorded by three workers.
#include "render/renderer.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fatal_error.h"
#include "test_scene.h"
#include "testing/frame_driver.h"
#include "testing/gpu_fixture.h"

using namespace render;

namespace {

using vyn_test::FrameDriver;
using vyn_test::PixelAt;
using vyn_test::QuadDesc;
using vyn_test::QuadKind;
using vyn_test::TestScene;

constexpr gfx::DescriptorHandle kRendererBlock{1};
constexpr gfx::DescriptorHandle kSceneSlots{20};
constexpr gfx::DescriptorHandle kTestSlots{100};

class RendererTest : public vyn_test::GpuTest {
protected:
    void SetUp() override {
        // Hazards between the worker lists, the passes and the frames count as failures too.
        setenv("VK_LAYER_ENABLES",
               "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:VALIDATION_CHECK_"
               "ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT",
               1);
        GpuTest::SetUp();
    }
    void TearDown() override {
        GpuTest::TearDown();
        unsetenv("VK_LAYER_ENABLES");  // the other GPU tests of this program run without it
    }

    std::unique_ptr<VYNRenderer> MakeRenderer(uint32_t size, bool vr = false,
                                              float outlineThreshold = 0.5f) {
        RendererSetup setup;
        setup.device = device.get();
        setup.vr = vr;
        setup.width = setup.height = size;
        setup.block = kRendererBlock;
        setup.outlineThreshold = outlineThreshold;
        return std::make_unique<VYNRenderer>(setup);
    }

    // Pixel at the centre of an NDC rectangle of a size x size target.
    static std::array<uint8_t, 4> At(const std::vector<uint8_t>& texels, uint32_t size, float x,
                                     float y) {
        const auto px = static_cast<uint32_t>((x + 1) * 0.5f * size);
        const auto py = static_cast<uint32_t>((1 - y) * 0.5f * size);
        return PixelAt(texels, size, px, py);
    }
};

void ExpectColor(const std::array<uint8_t, 4>& got, std::array<int, 3> want, const char* what,
                 int tolerance = 2) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

TEST_F(RendererTest, AllPipelinesBuildOnDesktopAndInVr) {
    for (const bool vr : {false, true}) {
        FrameDriver host(*device, 16, 16, vr, kSceneSlots);
        auto renderer = MakeRenderer(16, vr);
        for (int list = 0; list < kDrawListCount; ++list)
            EXPECT_NE(renderer->Pipeline(list).Handle(), VK_NULL_HANDLE);
        // UNORM in VR too: the composite encodes, so an sRGB target would encode twice.
        EXPECT_EQ(renderer->GBufferTarget(0, 0).Format(), VK_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(renderer->GBufferTarget(vr ? 3 : 1, 2).Format(), VK_FORMAT_R32_SFLOAT);
        EXPECT_EQ(renderer->WorkerCount(), 3u);
        // The root tables are the shaders' descriptor sets.
        const gfx::RootSignatureDesc& root = renderer->GetRootSignature().Desc();
        EXPECT_EQ(root.tables.size(), kRootTableCount);
        EXPECT_EQ(root.SetIndex(kRootTexture2, 0), uint32_t{VYN_SET_TEXTURE2});
        EXPECT_EQ(root.SamplerSetIndex(), uint32_t{VYN_SET_SAMPLERS});
        // The G-buffer views and the two constant views of the composite never share a slot.
        const gfx::DescriptorHeap& heap = device->Descriptors();
        const uint32_t views = vr ? 12 : 6;
        for (uint32_t i = 0; i < views; ++i)
            EXPECT_EQ(heap.TypeOf(kRendererBlock + i), VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) << i;
        for (uint32_t slot : {VYNRenderer::FinalConstantsSlot(vr), VYNRenderer::TonemapSlot(vr)}) {
            EXPECT_GE(slot, views);
            EXPECT_LT(slot, VYNRenderer::BlockSize(vr));
            EXPECT_EQ(heap.TypeOf(kRendererBlock + slot), VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        }
        // An empty frame still clears, composites and finishes cleanly.
        host.RenderFrame(*renderer);
        ExpectColor(At(host.ReadTarget(), 16, 0, 0), {0, 0, 0}, "empty frame");
    }
}

TEST_F(RendererTest, MissingShaderNamesItsPath) {
    RendererSetup setup;
    setup.device = device.get();
    setup.width = setup.height = 8;
    setup.block = kRendererBlock;
    std::vector<std::string> asked;
    setup.loadShader = [&asked](gfx::Device& d, const std::string& name) {
        asked.push_back(name);
        return name == "PSSLight" ? nullptr : gfx::LoadShader(d, name);
    };
    try {
        VYNRenderer renderer(setup);
        ADD_FAILURE() << "construction succeeded";
    } catch (const platform::FatalError& e) {
        // Logged at error level, status -1, one line naming the file.
        EXPECT_EQ(e.status, -1);
        EXPECT_EQ(e.level, platform::FatalLevel::Error);
        EXPECT_FALSE(e.box);
        ASSERT_EQ(e.lines.size(), 1u);
        EXPECT_EQ(e.lines[0],
                  "シェーダの読み込みに失敗しました" + gfx::ShaderPath("PSSLight").string());
        EXPECT_NE(e.lines[0].find("Shader/PSSLight.spv"), std::string::npos) << e.lines[0];
    }
    // The shaders are read in their fixed order, and nothing after the missing one.
    const std::vector<std::string> order = {"VSMain",    "PSMain",   "HSMain",   "DSMain",
                                            "VSStage",   "PSStage",  "PSStage2", "VSSShadow",
                                            "PSSShadow", "VSSLight", "PSSLight"};
    EXPECT_EQ(asked, order);
}

// A G-buffer written by hand: left half one colour at depth 10 without outline, right half
// another at depth 2 with a dark outline colour, fully opaque; the top row's left half holds
// nothing (depth 0). The colour target holds linear light under the 2.2 curve, so the
// defaults give it back as it is; the composite grades it and draws the outline colour on
// the near side of the depth jump only, against nothing drawn too.
TEST_F(RendererTest, KnownGBufferComposites) {
    constexpr uint32_t kSize = 16;
    constexpr std::array<int, 3> kOutline = {20, 10, 5};
    FrameDriver host(*device, kSize, kSize, false, kSceneSlots);
    auto renderer = MakeRenderer(kSize);
    std::vector<uint8_t> color(kSize * kSize * 4), outline(kSize * kSize * 4);
    std::vector<float> depth(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const size_t i = y * kSize + x;
            const bool left = x < kSize / 2;
            const std::array<uint8_t, 4> c = left ? std::array<uint8_t, 4>{51, 102, 153, 255}
                                                  : std::array<uint8_t, 4>{204, 153, 51, 255};
            std::memcpy(&color[4 * i], c.data(), 4);
            if (!left)
                for (int k = 0; k < 3; ++k) outline[4 * i + k] = uint8_t(kOutline[k]);
            outline[4 * i + 3] = left ? 0 : 255;
            depth[i] = left ? (y == 0 ? 0.0f : 10.0f) : 2.0f;
        }
    const gfx::SubresourceData levels[3] = {
        {color.data(), color.size()},
        {outline.data(), outline.size()},
        {reinterpret_cast<const uint8_t*>(depth.data()), depth.size() * 4}};
    for (uint32_t k = 0; k < 3; ++k)
        gfx::UploadImage(*device, renderer->GBufferTarget(0, k), {&levels[k], 1},
                         gfx::ResourceState::PixelShaderResource,
                         gfx::ResourceState::PixelShaderResource);

    struct Case {
        const char* name;
        TonemapParams params;
        std::array<int, 3> left, right;
    } cases[] = {
        {"defaults", {2.2f, 0, 1, 0, 0, {1, 1, 1}}, {51, 102, 153}, {204, 153, 51}},
        {"exposure doubles the light",
         {2.2f, 1, 1, 0, 0, {1, 1, 1}},
         {70, 140, 210},
         {255, 210, 70}},
        {"no saturation", {2.2f, 0, 0, 0, 0, {1, 1, 1}}, {95, 95, 95}, {158, 158, 158}},
        {"gamma 1 shows linear light", {1, 0, 1, 0, 0, {1, 1, 1}}, {7, 34, 83}, {156, 83, 7}},
        {"defog of a faint fog",
         {2.2f, 0, 1, 0, 1, {0.1f, 0.1f, 0.1f}},
         {30, 96, 150},
         {203, 150, 30}},
        // A full Defog with the white fog leaves the bright colours, not a black picture.
        {"defog 1 of a white fog", {2.2f, 0, 1, 0, 1, {1, 1, 1}}, {0, 0, 110}, {189, 110, 0}},
    };
    for (const Case& c : cases) {
        *renderer->Tonemap() = c.params;
        host.CompositeOnly(*renderer);
        const auto texels = host.ReadTarget();
        ExpectColor(PixelAt(texels, kSize, 2, 5), c.left, c.name);
        ExpectColor(PixelAt(texels, kSize, 12, 5), c.right, c.name);
        for (uint32_t y : {0u, 7u, 15u}) {
            ExpectColor(PixelAt(texels, kSize, 7, y), c.left, "no outline on the far side");
            if (std::string(c.name) == "defaults")
                ExpectColor(PixelAt(texels, kSize, 8, y), kOutline, "outline on the near side");
            ExpectColor(PixelAt(texels, kSize, 9, y), c.right, "beside the outline");
        }
    }
}

TEST_F(RendererTest, DrawableOfEachListAppearsWhereExpected) {
    constexpr uint32_t kSize = 64;
    FrameDriver host(*device, kSize, kSize, false, kSceneSlots);
    host.SetCamera(0, platform::Matrix::Identity(), vyn_test::Perspective(1.0f));
    auto renderer = MakeRenderer(kSize, false, 1000.0f);  // no outlines here
    TestScene scene(*device, kTestSlots);
    DrawLists& lists = renderer->Lists();
    // Geometry pass: a red character top left, a green stage part top right.
    lists[DrawListIndex::Character].push_back(&scene.Add(
        {QuadKind::Character, -0.9f, 0.1f, -0.1f, 0.9f, -5, {1, 1, 1, 1}, {255, 0, 0, 255}}));
    lists[DrawListIndex::Stage].push_back(&scene.Add({QuadKind::Stage,
                                                      0.1f,
                                                      0.1f,
                                                      0.9f,
                                                      0.9f,
                                                      -5,
                                                      {0, 1, 0, 1},
                                                      {255, 255, 255, 255},
                                                      0,
                                                      AxisAlignedBox{{0, 0, -5}, {5, 5, 1}}}));
    // Forward: a blue stage part, a grey shadow over the green part, a half-transparent
    // yellow light, and a character whose colour mostly lets the background through.
    lists[DrawListIndex::StageForward].push_back(
        &scene.Add({QuadKind::Stage, -0.9f, -0.9f, -0.5f, -0.1f, -5, {0, 0, 1, 1}}));
    lists[DrawListIndex::Shadow].push_back(&scene.Add(
        {QuadKind::Shadow, 0.5f, 0.5f, 0.9f, 0.9f, -4, {1, 1, 1, 1}, {128, 128, 128, 255}}));
    lists[DrawListIndex::StageLight].push_back(
        &scene.Add({QuadKind::Stage, 0.1f, -0.9f, 0.9f, -0.1f, -5, {1, 1, 0, 0.5f}}));
    lists[DrawListIndex::CharacterForward].push_back(&scene.Add(
        {QuadKind::Character, -0.4f, -0.9f, -0.1f, -0.1f, -5, {1, 1, 1, 1}, {0, 0, 255, 191}}));

    host.RenderFrame(*renderer);
    const auto texels = host.ReadTarget();
    ExpectColor(At(texels, kSize, -0.5f, 0.5f), {255, 0, 0}, "character (list 0)");
    ExpectColor(At(texels, kSize, 0.3f, 0.3f), {0, 255, 0}, "stage (list 1)");
    ExpectColor(At(texels, kSize, -0.7f, -0.5f), {0, 0, 255}, "forward stage (list 2)");
    ExpectColor(At(texels, kSize, 0.7f, 0.7f), {0, 128, 0}, "shadow over the stage (list 3)");
    ExpectColor(At(texels, kSize, 0.5f, -0.5f), {128, 128, 0}, "light (list 4)");
    ExpectColor(At(texels, kSize, -0.25f, -0.5f), {0, 0, 64}, "forward character (list 5)", 4);
    ExpectColor(At(texels, kSize, 0.0f, 0.95f), {0, 0, 0}, "background");
}

TEST_F(RendererTest, BoxOutsideFrustumIsNotDrawn) {
    constexpr uint32_t kSize = 32;
    FrameDriver host(*device, kSize, kSize, false, kSceneSlots);
    host.SetCamera(0, platform::Matrix::Identity(), vyn_test::Perspective(1.0f));
    auto renderer = MakeRenderer(kSize, false, 1000.0f);
    TestScene scene(*device, kTestSlots);
    // All three quads lie in view; only their boxes differ.
    auto stagePart = [&scene](float x0, std::array<float, 4> color, float boxZ) -> auto& {
        QuadDesc quad{QuadKind::Stage, x0, -0.9f, x0 + 0.8f, 0.9f, -5, color};
        quad.box = AxisAlignedBox{{0, 0, boxZ}, {1, 1, 1}};
        return scene.Add(quad);
    };
    auto& seen = stagePart(-0.9f, {1, 0, 0, 1}, -5);
    auto& behind = stagePart(0.1f, {0, 1, 0, 1}, 5);
    auto& forwardBehind = stagePart(0.1f, {0, 0, 1, 1}, 5);
    renderer->Lists()[DrawListIndex::Stage] = {&seen, &behind};
    renderer->Lists()[DrawListIndex::StageForward] = {&forwardBehind};
    for (int frame = 0; frame < 2; ++frame) host.RenderFrame(*renderer);
    const auto texels = host.ReadTarget();
    ExpectColor(At(texels, kSize, -0.5f, 0), {255, 0, 0}, "box in view");
    ExpectColor(At(texels, kSize, 0.5f, 0), {0, 0, 0}, "box behind the camera");
    EXPECT_EQ(seen.cullState, 1);
    EXPECT_EQ(behind.cullState, 0);
    EXPECT_EQ(forwardBehind.cullState, 0);
    EXPECT_EQ(seen.draws, 2);
    EXPECT_EQ(behind.draws + forwardBehind.draws, 0);
}

// Three workers record in parallel (each resetting its own list) or, below the parallel
// threshold, one worker records all three shares: over many frames both stay clean under
// synchronisation validation, and both draw the same picture.
TEST_F(RendererTest, ManyFramesWithThreeWorkersAreCleanAndMatchOneRecorder) {
    constexpr uint32_t kSize = 32;
    constexpr int kFrames = 40;
    FrameDriver host(*device, kSize, kSize, false, kSceneSlots);
    host.SetCamera(0, platform::Matrix::Translation(0, 0, 0), vyn_test::Perspective(1.0f));
    TestScene scene(*device, kTestSlots);
    // Seven characters and five stage parts (one of them culled), dealt out by stride;
    // the characters overlap their neighbours, so the order of the draws shows.
    std::vector<Drawable*> characters, stageParts;
    for (int i = 0; i < 7; ++i) {
        const float x = -0.9f + 0.25f * i;
        characters.push_back(&scene.Add(
            {QuadKind::Character,
             x,
             0.1f,
             x + 0.4f,
             0.9f,
             -5.0f - i,
             {1, 1, 1, 1},
             {static_cast<uint8_t>(30 * i), 200, 100, static_cast<uint8_t>(i ? 160 : 255)},
             0.5f}));
    }
    for (int i = 0; i < 5; ++i) {
        const float x = -0.9f + 0.35f * i;
        stageParts.push_back(
            &scene.Add({QuadKind::Stage,
                        x,
                        -0.9f,
                        x + 0.5f,
                        -0.1f,
                        -6,
                        {0.2f * i, 0.5f, 1, 0.7f},
                        {255, 255, 255, 255},
                        0,
                        AxisAlignedBox{{0, 0, i == 4 ? 6.0f : -6.0f}, {3, 3, 1}}}));
    }
    std::vector<std::vector<uint8_t>> images;
    for (const uint32_t threshold : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(threshold ? "one recorder" : "three recorders");
        RendererSetup setup;
        setup.device = device.get();
        setup.width = setup.height = kSize;
        setup.block = kRendererBlock;
        setup.outlineThreshold = 0.5f;
        setup.parallelThreshold = threshold;
        VYNRenderer renderer(setup);
        renderer.Lists()[DrawListIndex::Character] = characters;
        renderer.Lists()[DrawListIndex::Stage] = stageParts;
        for (int frame = 0; frame < kFrames; ++frame) {
            host.RenderFrame(renderer);
            ExpectNoValidationMessages();
        }
        for (Drawable* d : characters) {
            EXPECT_EQ(static_cast<TestScene::Quad*>(d)->draws, kFrames);
            static_cast<TestScene::Quad*>(d)->draws = 0;
        }
        EXPECT_EQ(static_cast<TestScene::Quad*>(stageParts[4])->draws, 0);
        EXPECT_EQ(stageParts[4]->cullState, 0);
        images.push_back(host.ReadTarget());
        ExpectColor(At(images.back(), kSize, -0.8f, 0.5f), {0, 200, 100}, "first character");
    }
    EXPECT_TRUE(images[0] == images[1]) << "the two ways of recording drew differently";
}

TEST_F(RendererTest, OneWorkerRecordsEveryElement) {
    constexpr uint32_t kSize = 16;
    FrameDriver host(*device, kSize, kSize, false, kSceneSlots);
    RendererSetup setup;
    setup.device = device.get();
    setup.width = setup.height = kSize;
    setup.block = kRendererBlock;
    setup.workerCount = 1;
    VYNRenderer renderer(setup);
    EXPECT_EQ(renderer.WorkerCount(), 1u);
    TestScene scene(*device, kTestSlots);
    for (int i = 0; i < 7; ++i)
        renderer.Lists()[i % 2 ? DrawListIndex::Stage : DrawListIndex::Character].push_back(
            &scene.Add({i % 2 ? QuadKind::Stage : QuadKind::Character, -0.5f, -0.5f, 0.5f, 0.5f}));
    host.RenderFrame(renderer);
    for (DrawListIndex k : kGeometryLists)
        for (Drawable* d : renderer.Lists()[k])
            EXPECT_EQ(static_cast<TestScene::Quad*>(d)->draws, 1);
}

TEST_F(RendererTest, VrFrameDrawsBothEyesWithOneDecision) {
    constexpr uint32_t kSize = 32;
    FrameDriver host(*device, kSize, kSize, true, kSceneSlots);
    // The right eye sits 3 units to the right of the left one.
    host.SetCamera(0, platform::Matrix::Identity(), vyn_test::Perspective(1.0f));
    host.SetCamera(1, platform::Matrix::Translation(-3, 0, 0), vyn_test::Perspective(1.0f));
    auto renderer = MakeRenderer(kSize, true, 1000.0f);
    TestScene scene(*device, kTestSlots);
    // Its geometry is in both views, but its box only in the right eye's.
    auto& rightOnly = scene.Add({QuadKind::Stage,
                                 -0.5f,
                                 -0.5f,
                                 0.5f,
                                 0.5f,
                                 -5,
                                 {1, 1, 1, 1},
                                 {255, 255, 255, 255},
                                 0,
                                 AxisAlignedBox{{3.5f, 0, -5}, {0.5f, 0.5f, 0.5f}}});
    renderer->Lists()[DrawListIndex::Stage] = {&rightOnly};
    host.RenderFrame(*renderer);
    EXPECT_EQ(rightOnly.cullState, 1);
    EXPECT_EQ(rightOnly.draws, 2);  // once per eye
    EXPECT_GT(At(host.ReadTarget(0), kSize, 0, 0)[0], 200);
}

}  // namespace
