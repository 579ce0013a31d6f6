// GpuWrapper headless on lavapipe with validation on: frames, scene constants, capture,
// and texture uploads from a second thread while frames render.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/paths.h"
#include "render/dds.h"
#include "render/gpu_wrapper.h"
#include "render/texture_loader.h"
#include "testing/gpu_fixture.h"
#include "testing/work_dir.h"

using namespace render;

namespace {

// Clears the frame's target to a colour that changes every frame.
class ClearRenderer : public FrameRenderer {
public:
    // A single constant buffer table is enough for the layout, since this renderer clears and
    // never draws.
    explicit ClearRenderer(gfx::Device& device) {
        gfx::RootSignatureDesc rs;
        rs.tables = {{{gfx::DescriptorKind::ConstantBuffer}}};
        rs.name = "clear renderer";
        layout = std::make_unique<gfx::PipelineLayout>(device, rs);
    }
    // A call counts only if it is for eye 0 and brings three worker lists, so the total compared
    // later checks both. Input and frustums are stored for the tests to inspect once the frame has
    // ended.
    uint32_t RenderGBuffer(const FrameInput& frame, gfx::CommandList&,
                           std::span<gfx::CommandList* const> workers, gfx::CommandList&) override {
        gbufferCalls += (frame.eye == 0 && workers.size() == 3);
        inputs.push_back(frame);
        frustums.insert(frustums.end(), frame.cullingFrustums.begin(), frame.cullingFrustums.end());
        return 0;  // no worker list recorded: none is submitted
    }
    // The target arrives in Present and is left in RenderTarget. Tests read back buffers in
    // Present after EndFrame, so the return transition belongs to the caller of this method. The
    // counter goes up after the colour is chosen, which gives the first frame Color(0).
    void RenderFinal(const FrameInput&, gfx::CommandList& list,
                     const FrameTarget& target) override {
        EXPECT_EQ(target.state, gfx::ResourceState::Present);
        list.Transition(*target.color, target.state, gfx::ResourceState::RenderTarget);
        list.ClearRenderTarget(*target.color, Color(frames));
        list.ClearDepth(*target.depth, 1.0f);
        targets.push_back(target.color);
        ++frames;
    }
    const gfx::PipelineLayout& GetRootSignature() override { return *layout; }
    // Red rises and blue falls by a quarter per frame: frame 1 gives 0.25 and 0.75, frame 3 gives
    // 0.75 and 0.25. A buffer still holding another frame's picture is thus told apart.
    static std::array<float, 4> Color(int n) { return {n * 0.25f, 0.5f, 1.0f - n * 0.25f, 1.0f}; }

    std::unique_ptr<gfx::PipelineLayout> layout;
    int frames = 0;
    int gbufferCalls = 0;
    std::vector<const gfx::Image*> targets;
    std::vector<FrameInput> inputs;
    std::vector<ViewFrustum> frustums;  // as handed down, in order
};

class GpuWrapperTest : public ::testing::Test {
protected:
    // A 32x16 output at render scale 2 gives the 64x32 size the tests expect. The rate and the two
    // tessellation factors all differ, so swapped fields in the scene constants would be noticed.
    void SetUp() override {
        GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(log, 32, 16);
        desc.renderScale = 2;
        desc.scaleDownRate = 0.5f;
        desc.tessellationFactorOutside = 3;
        desc.tessellationFactorInside = 4;
        gpu = std::make_unique<GpuWrapper>(desc);
    }
    // The wrapper goes first so that messages raised during its teardown are in the log when it is
    // checked.
    void TearDown() override {
        gpu.reset();
        vyn_test::ExpectNoValidationMessages(log);
    }
    // Declared before gpu, so it is destroyed after the wrapper whose description was built from
    // it.
    vyn_test::ValidationLog log;
    std::unique_ptr<GpuWrapper> gpu;
};

TEST_F(GpuWrapperTest, BuildsAtTheScaledSizeWithSceneConstants) {
    EXPECT_TRUE(gpu->Headless());
    EXPECT_EQ(gpu->RenderWidth(), 64u);
    EXPECT_EQ(gpu->RenderHeight(), 32u);
    for (uint32_t i = 0; i < GpuWrapper::kSceneBlockCount; ++i) {
        const SceneConstants* s = gpu->GetSceneConstants(i);
        // Measured in bytes from block 0: the blocks lie back to back at a stride of 256, whatever
        // the size of the struct.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(s) -
                      reinterpret_cast<const uint8_t*>(gpu->GetSceneConstants(0)),
                  256 * i);
        EXPECT_EQ(s->scaleDownRate, 0.5f);
        EXPECT_EQ(s->renderWidth, 64.0f);
        EXPECT_EQ(s->renderHeight, 32.0f);
        EXPECT_EQ(s->tessellation_factor_outside, 3.0f);
        EXPECT_EQ(s->tessellation_factor_inside, 4.0f);
    }
    // The own block is the first of the heap; its slots hold the scene constants, then
    // the back buffers.
    gfx::DescriptorHeap& heap = gpu->GetDevice().Descriptors();
    using Slot = GpuWrapper::OwnSlot;
    EXPECT_EQ(gpu->OwnBlockHandle(0).index, 1u);
    for (uint32_t i = 0; i < GpuWrapper::kSceneBlockCount; ++i)
        EXPECT_EQ(heap.TypeOf(gpu->OwnBlockHandle(Slot::kSceneConstants + i)),
                  VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    for (uint32_t i = 0; i < GpuWrapper::kBackBufferCount; ++i)
        EXPECT_EQ(heap.TypeOf(gpu->OwnBlockHandle(Slot::kBackBuffers + i)),
                  VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    // The eye targets of a headset have slots of their own after the back buffers.
    EXPECT_GE(Slot::kEyeTargets, Slot::kBackBuffers + GpuWrapper::kBackBufferCount);
    EXPECT_EQ(Slot::kCount, Slot::kEyeTargets + GpuWrapper::kMaxEyes * GpuWrapper::kFrameCount);
    // Only the own block has been carved at this point, so the shared heap's cursor is its
    // starting index 1 plus that block's size.
    EXPECT_EQ(GlobalDescriptorHeap::Instance().CpuCursor().index, 1u + GpuWrapper::kOwnBlockSize);
    // The scene constants of a frame and eye: one block per frame on the desktop, one per
    // frame and eye with a headset.
    EXPECT_EQ(GpuWrapper::SceneBlock(1, 0, 1), 1u);
    // The block number follows frame * eyes + eye: 1 * 2 + 1 = 3 here, against 1 * 1 + 0 = 1 on
    // the desktop.
    EXPECT_EQ(GpuWrapper::SceneBlock(1, 1, 2), 3u);
    EXPECT_EQ(gpu->SceneConstantsView(1, 0), gpu->OwnBlockHandle(Slot::kSceneConstants + 1));
    EXPECT_EQ(gpu->GetSceneConstants(1, 0), gpu->GetSceneConstants(1));
    auto upload = gpu->CreateUploadBuffer(257);
    EXPECT_EQ(upload->Size(), 512u);
    EXPECT_NE(upload->Mapped(), nullptr);
}

// The desktop camera handed down with a frame lands in that frame's scene constants (and
// nowhere else), and the frame is culled against its frustum.
TEST_F(GpuWrapperTest, FrameCameraGoesIntoItsFramesConstants) {
    ClearRenderer renderer(gpu->GetDevice());
    gpu->renderer = &renderer;
    platform::Matrix projection = platform::Matrix::Identity();
    projection.m[0][0] = 1.5f;
    projection.m[1][1] = 2.0f;
    // Read with row vectors, a point at z gets clip z = -z - 0.1 and w = -z. Depth is then 0 at z
    // = -0.1 and approaches 1 with distance, with no finite far plane.
    projection.m[2][2] = -1.0f;
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = -0.1f;
    projection.m[3][3] = 0.0f;
    std::vector<FrameCamera> cameras;
    for (float x : {3.0f, -7.0f}) {
        FrameCamera camera;
        camera.view = platform::Matrix::Translation(x, 1.0f, -2.0f);
        camera.projection = projection;
        // The position is the negated view translation, as it must be for a view without rotation.
        // The direction is no unit vector and does not match the view; it is just a value that
        // differs per frame, to show that it is copied unchanged.
        camera.position = {-x, -1.0f, 2.0f};
        camera.direction = {0.0f, 0.0f, x};
        ASSERT_TRUE(gpu->WaitForNextFrame(1000));
        gpu->AdvanceFrameIndex();
        // Taken by value after the index has advanced and before EndFrame writes: the advance
        // decides which of the two blocks is the other one, and a reference would only compare the
        // block with itself.
        const SceneConstants other = *gpu->GetSceneConstants(1 - gpu->GetFrameIndex(), 0);
        gpu->EndFrame(camera);
        const SceneConstants& c = *gpu->GetSceneConstants(gpu->GetFrameIndex(), 0);
        EXPECT_EQ(std::memcmp(c.view, camera.view.m, sizeof(c.view)), 0);
        EXPECT_EQ(std::memcmp(c.projection, camera.projection.m, sizeof(c.projection)), 0);
        EXPECT_EQ(std::memcmp(c.cameraPosition, camera.position.data(), sizeof(c.cameraPosition)),
                  0);
        EXPECT_EQ(std::memcmp(c.viewDirection, camera.direction.data(), sizeof(c.viewDirection)),
                  0);
        EXPECT_EQ(c.scaleDownRate, 0.5f) << "the rest of the block stays";
        EXPECT_EQ(c.renderWidth, 64.0f);
        EXPECT_EQ(
            std::memcmp(&other, gpu->GetSceneConstants(1 - gpu->GetFrameIndex(), 0), sizeof(other)),
            0)
            << "the other frame's block is left alone";
        cameras.push_back(camera);
    }
    // One frustum per frame: the desktop has a single eye.
    ASSERT_EQ(renderer.frustums.size(), cameras.size());
    for (size_t n = 0; n < cameras.size(); ++n) {
        // The expected value comes from the same function on the same matrices, so exact
        // comparison is fine. This checks which camera was handed down, not the frustum
        // arithmetic.
        const ViewFrustum expected = CullingFrustum(cameras[n].view, cameras[n].projection);
        EXPECT_EQ(renderer.frustums[n].origin, expected.origin);
        EXPECT_EQ(renderer.frustums[n].orientation, expected.orientation);
        EXPECT_EQ(renderer.frustums[n].rightSlope, expected.rightSlope);
        EXPECT_EQ(renderer.frustums[n].topSlope, expected.topSlope);
        EXPECT_EQ(renderer.frustums[n].farZ, expected.farZ);
    }
    // Without this, a frustum that ignored the camera would pass the loop above.
    EXPECT_NE(renderer.frustums[0].origin, renderer.frustums[1].origin);
    // The renderer is a local and dies before TearDown destroys the wrapper, so the wrapper must
    // let go of it here.
    gpu->renderer = nullptr;
}

TEST_F(GpuWrapperTest, FramesCycleBackBuffersAndClear) {
    ClearRenderer renderer(gpu->GetDevice());
    gpu->renderer = &renderer;
    std::vector<uint32_t> backBuffers, frameIndices;
    for (int n = 0; n < 4; ++n) {
        ASSERT_TRUE(gpu->WaitForNextFrame(1000));
        // The frame index advances before the frame is drawn, so the first frame recorded has
        // index 1, while the first back buffer is 0.
        gpu->AdvanceFrameIndex();
        frameIndices.push_back(gpu->GetFrameIndex());
        gpu->EndFrame();
        backBuffers.push_back(gpu->GetBackBufferIndex());
        // After EndFrame the back buffer index still names the buffer just drawn; it has not moved
        // on to the next one.
        EXPECT_EQ(renderer.targets.back(), &gpu->BackBuffer(gpu->GetBackBufferIndex()));
    }
    // Back buffers repeat every three frames and frame indices every two, so neither can be
    // derived from the other.
    EXPECT_EQ(backBuffers, (std::vector<uint32_t>{0, 1, 2, 0}));
    EXPECT_EQ(frameIndices, (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_EQ(renderer.gbufferCalls, 4);
    // Each frame hands down its index and the view of its own scene constants.
    for (size_t n = 0; n < renderer.inputs.size(); ++n) {
        EXPECT_EQ(renderer.inputs[n].frameIndex, frameIndices[n]);
        EXPECT_EQ(renderer.inputs[n].sceneConstants, gpu->SceneConstantsView(frameIndices[n], 0));
    }
    // Back buffer 1 holds frame 1's colour, back buffer 0 frame 3's.
    for (auto [buffer, frame] : {std::pair{1u, 1}, {0u, 3}}) {
        const auto texels = gfx::ReadbackImage(gpu->GetDevice(), gpu->BackBuffer(buffer),
                                               gfx::ResourceState::Present);
        const auto c = ClearRenderer::Color(frame);
        // The last pixel of the 64x32 image, so a clear or readback that stops short would show.
        const auto p = vyn_test::PixelAt(texels, 64, 63, 31);
        // Frame 1's red is 0.25 * 255 = 63.75, hence the tolerance of one step.
        EXPECT_NEAR(p[0], c[0] * 255, 1);
        EXPECT_NEAR(p[1], c[1] * 255, 1);
        EXPECT_NEAR(p[2], c[2] * 255, 1);
    }
    gpu->renderer = nullptr;
    gpu->EndFrame();  // without a renderer the frame is black
}

TEST_F(GpuWrapperTest, CaptureEqualsTheReadbackAndIsWrittenOncePerRequest) {
    ClearRenderer renderer(gpu->GetDevice());
    gpu->renderer = &renderer;
    const TempDir dir("capture");
    const auto path = dir / "capture.dds";
    gpu->capturePath = path.string();
    gpu->EndFrame();
    // Setting a path alone writes nothing; the request flag is what triggers a capture.
    EXPECT_FALSE(std::filesystem::exists(path));
    gpu->captureRequested = true;
    gpu->EndFrame();
    // EndFrame clears the flag itself, and the file is complete by the time it returns, so it can
    // be read straight away.
    EXPECT_FALSE(gpu->captureRequested);
    auto bytes = platform::ReadWholeFile(path.string());
    ASSERT_TRUE(bytes);
    std::string error;
    auto image = dds::Read(*bytes, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->metadata.width, 64u);
    EXPECT_EQ(image->metadata.height, 32u);
    // Compares every byte of the file's pixels with the buffer just drawn, so row padding or a
    // capture of another buffer would fail.
    EXPECT_EQ(image->pixels,
              gfx::ReadbackImage(gpu->GetDevice(), gpu->BackBuffer(gpu->GetBackBufferIndex()),
                                 gfx::ResourceState::Present));
    // Removing the file makes its absence after the next frame proof that one request writes one
    // capture.
    std::filesystem::remove(path);
    gpu->EndFrame();
    EXPECT_FALSE(std::filesystem::exists(path));

    // A capture that cannot be written is logged and the frame goes on.
    gpu->capturePath = "/nonexistent-dir/capturedImage.dds";
    gpu->captureRequested = true;
    gpu->EndFrame();
    // The flag is cleared on failure too, so a bad path is not tried again every frame.
    EXPECT_FALSE(gpu->captureRequested);
}

TEST_F(GpuWrapperTest, UploadsFromASecondThreadWhileFramesRender) {
    ClearRenderer renderer(gpu->GetDevice());
    gpu->renderer = &renderer;
    auto loader = gpu->GetTextureLoader();
    std::atomic<bool> done{false};
    // A plain int is enough: only the worker writes it, and the main thread reads it after the
    // join. The done flag is polled while the worker runs and has to be atomic.
    int uploaded = 0;
    std::thread worker([&] {
        std::vector<uint8_t> texels(16 * 16 * 4, 77);
        const auto file = dds::Write(dds::FromTexels(VK_FORMAT_R8G8B8A8_UNORM, 16, 16, texels));
        for (int i = 0; i < 20; ++i) {
            // Declared inside the loop, so each upload starts from an empty texture and a success
            // cannot be counted twice.
            TextureLoader::Texture t;
            loader->CreateTextureFromDDSMemory(t, file.data(), file.size());
            uploaded += t != nullptr;
        }
        done = true;
    });
    int frames = 0;
    // Renders for as long as uploads go on, and at least five frames even if the worker finishes
    // first.
    while (!done || frames < 5) {
        gpu->AdvanceFrameIndex();
        gpu->EndFrame();
        ++frames;
    }
    worker.join();
    EXPECT_EQ(uploaded, 20);
}

}  // namespace
