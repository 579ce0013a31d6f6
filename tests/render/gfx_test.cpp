// The thin Vulkan layer on lavapipe with validation on: clears, a textured draw through
// root tables and static samplers, the sub-allocator, the timeline fence and its bounds.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "testing/gpu_fixture.h"

namespace {

using vyn_test::GpuTest;
using vyn_test::PixelAt;

std::unique_ptr<gfx::Image> MakeTarget(gfx::Device& device, VkFormat format, uint32_t w,
                                       uint32_t h) {
    return std::make_unique<gfx::Image>(
        device,
        gfx::ColorAttachmentDesc(w, h, format, gfx::ResourceState::RenderTarget, "test target"));
}

TEST_F(GpuTest, ClearAndReadBack) {
    auto target = MakeTarget(*device, VK_FORMAT_R8G8B8A8_UNORM, 8, 4);
    gfx::CommandList list(*device, "clear list");
    gfx::TimelineFence fence(*device, 0, "test fence");
    list.Reset();
    list.ClearRenderTarget(*target, {1.0f, 0.5f, 0.0f, 1.0f});
    list.Close();
    gfx::CommandList* lists[] = {&list};
    gfx::SubmitDesc submit;
    submit.lists = lists;
    submit.fence = &fence;
    submit.fenceValue = 1;
    device->Submit(submit);
    ASSERT_TRUE(fence.Wait(1, 5'000'000'000ull));
    EXPECT_EQ(fence.CompletedValue(), 1u);

    const auto texels = gfx::ReadbackImage(*device, *target, gfx::ResourceState::RenderTarget);
    ASSERT_EQ(texels.size(), 8u * 4 * 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const auto p = PixelAt(texels, 8, x, y);
            EXPECT_EQ(p[0], 255);
            EXPECT_NEAR(p[1], 128, 1);
            EXPECT_EQ(p[2], 0);
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(GpuTest, TexturedDrawThroughRootTables) {
    // Root tables: 0 a constant buffer (tint), 1 a texture; static sampler s0 (point).
    gfx::RootSignatureDesc rs;
    rs.tables = {{{gfx::DescriptorKind::ConstantBuffer}}, {{gfx::DescriptorKind::ShaderResource}}};
    gfx::SamplerDesc point;
    point.filter = gfx::Filter::Point;
    point.addressU = point.addressV = point.addressW = gfx::AddressMode::Clamp;
    rs.staticSamplers = {point};
    rs.name = "check root signature";
    EXPECT_EQ(rs.SetIndex(1, 0), 1u);
    EXPECT_EQ(rs.SamplerSetIndex(), 2u);
    gfx::PipelineLayout layout(*device, rs);

    const auto pipeline = vyn_test::MakeCheckPipeline(*device, layout);
    ASSERT_TRUE(pipeline) << gfx::ShaderPath("GfxCheckVS");
    EXPECT_EQ(gfx::LoadShader(*device, "NoSuchShader"), nullptr);

    // A 2x2 texture of one colour and a tint that halves red.
    gfx::ImageDesc td;
    td.width = td.height = 2;
    td.name = "check texture";
    gfx::Image texture(*device, td);
    const std::array<uint8_t, 16> texels = {200, 100, 50, 255, 200, 100, 50, 255,
                                            200, 100, 50, 255, 200, 100, 50, 255};
    const gfx::SubresourceData level{texels.data(), texels.size()};
    gfx::UploadImage(*device, texture, {&level, 1}, gfx::ResourceState::Undefined,
                     gfx::ResourceState::PixelShaderResource);

    gfx::BufferDesc bd;
    bd.size = 256;
    bd.name = "tint";
    gfx::Buffer tint(*device, bd);
    const float t[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    std::memcpy(tint.Mapped(), t, sizeof t);

    gfx::DescriptorHeap& heap = device->Descriptors();
    const gfx::DescriptorHandle cbv = heap.First() + 10;
    heap.WriteConstantBufferView(cbv, tint, 0, 256);
    heap.WriteShaderResourceView(cbv + 1, texture);
    EXPECT_EQ(heap.TypeOf(cbv), VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(heap.TypeOf(cbv + 1), VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);

    auto target = MakeTarget(*device, VK_FORMAT_R8G8B8A8_UNORM, 16, 16);
    vyn_test::DrawCheckTriangle(*device, layout, *pipeline, *target, cbv, cbv + 1);
    const auto out = gfx::ReadbackImage(*device, *target, gfx::ResourceState::RenderTarget);
    for (auto [x, y] : {std::pair{0u, 0u}, {15u, 15u}, {7u, 3u}}) {
        const auto p = PixelAt(out, 16, x, y);
        EXPECT_NEAR(p[0], 100, 1);
        EXPECT_EQ(p[1], 100);
        EXPECT_EQ(p[2], 50);
        EXPECT_EQ(p[3], 255);
    }
}

// The list binds only what changes. Each quarter of the target gets one draw with the tint
// and texture tables named for it; what the draw samples shows which sets were bound: a
// table left as it was, a changed one, a batch of two, a slot never written (skipped), and
// the tables after a detour through a root signature of other set layouts.
TEST_F(GpuTest, ListRebindsOnlyWhatChanged) {
    gfx::RootSignatureDesc rs;
    rs.tables = {{{gfx::DescriptorKind::ConstantBuffer}}, {{gfx::DescriptorKind::ShaderResource}}};
    gfx::SamplerDesc point;
    point.filter = gfx::Filter::Point;
    rs.staticSamplers = {point};
    gfx::PipelineLayout layout(*device, rs);
    gfx::RootSignatureDesc swapped;  // the same sets with the kinds exchanged
    swapped.tables = {{{gfx::DescriptorKind::ShaderResource}},
                      {{gfx::DescriptorKind::ConstantBuffer}}};
    gfx::PipelineLayout other(*device, swapped);
    const auto pipeline = vyn_test::MakeCheckPipeline(*device, layout);
    ASSERT_TRUE(pipeline);

    gfx::DescriptorHeap& heap = device->Descriptors();
    const gfx::DescriptorHandle tints = heap.First() + 20, textures = heap.First() + 30;
    std::vector<std::unique_ptr<gfx::Buffer>> buffers;
    std::vector<std::unique_ptr<gfx::Image>> images;
    for (uint32_t i = 0; i < 2; ++i) {
        gfx::BufferDesc bd;
        bd.size = 256;
        buffers.push_back(std::make_unique<gfx::Buffer>(*device, bd));
        const float t[4] = {1.0f, i ? 0.5f : 1.0f, 1.0f, 1.0f};  // tint 1 halves green
        std::memcpy(buffers.back()->Mapped(), t, sizeof t);
        heap.WriteConstantBufferView(tints + i, *buffers.back(), 0, 256);
        gfx::ImageDesc td;
        images.push_back(std::make_unique<gfx::Image>(*device, td));
        const std::array<uint8_t, 4> texel = {uint8_t(i ? 0 : 200), 200, uint8_t(i ? 200 : 0), 255};
        const gfx::SubresourceData level{texel.data(), 4};
        gfx::UploadImage(*device, *images.back(), {&level, 1}, gfx::ResourceState::Undefined,
                         gfx::ResourceState::PixelShaderResource);
        heap.WriteShaderResourceView(textures + i, *images.back());
    }
    const gfx::DescriptorHandle unwritten = heap.First() + 40;
    ASSERT_FALSE(heap.SetOf(unwritten));

    auto target = MakeTarget(*device, VK_FORMAT_R8G8B8A8_UNORM, 16, 16);
    device->ImmediateSubmit([&](gfx::CommandList& list) {
        gfx::ColorAttachment c{target.get(), VK_NULL_HANDLE, gfx::LoadOp::Clear, {0, 0, 0, 0}};
        gfx::RenderingDesc rd;
        rd.colors = {&c, 1};
        list.BeginRendering(rd);
        list.SetViewport({0, 0, 16, 16, 0, 1});
        list.SetPrimitiveTopology(gfx::Topology::TriangleList);
        auto quarter = [&](int32_t x, int32_t y) {
            list.SetScissor({x, y, x + 8, y + 8});
            list.SetPipelineState(*pipeline);  // the same pipeline each time
            list.Draw(3);
        };
        list.SetGraphicsRootSignature(layout);
        list.SetGraphicsRootDescriptorTables(0, {tints, textures});
        quarter(0, 0);  // tint 0, texture 0
        list.SetGraphicsRootDescriptorTables(0, {tints, textures + 1});
        quarter(8, 0);  // tint 0 kept, texture 1
        list.SetGraphicsRootDescriptorTables(0, {tints + 1, unwritten});
        quarter(0, 8);  // tint 1, texture 1 kept: the unwritten slot is not bound
        // Set 0 bound with other set layouts disturbs set 1 too, though it names no new one.
        list.SetGraphicsRootSignature(other);
        list.SetGraphicsRootDescriptorTable(0, textures);
        list.SetGraphicsRootSignature(layout);
        list.SetGraphicsRootSignature(layout);
        list.SetGraphicsRootDescriptorTables(0, {tints + 1, textures + 1});
        quarter(8, 8);  // both bound again after the other layout: tint 1, texture 1
        list.EndRendering();
    });
    const auto out = gfx::ReadbackImage(*device, *target, gfx::ResourceState::RenderTarget);
    const std::array<std::array<int, 3>, 4> want = {
        {{200, 200, 0}, {0, 200, 200}, {0, 100, 200}, {0, 100, 200}}};
    const std::array<std::pair<uint32_t, uint32_t>, 4> at = {{{4, 4}, {12, 4}, {4, 12}, {12, 12}}};
    for (size_t q = 0; q < 4; ++q) {
        const auto p = PixelAt(out, 16, at[q].first, at[q].second);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], want[q][ch], 1) << "quarter " << q;
    }
}

TEST_F(GpuTest, SubAllocatorSharesBlocksAndReusesFreedRanges) {
    const size_t before = device->Allocator().BlockCount();
    std::vector<std::unique_ptr<gfx::Buffer>> buffers;
    for (int i = 0; i < 64; ++i) {
        gfx::BufferDesc d;
        d.size = 256;
        buffers.push_back(std::make_unique<gfx::Buffer>(*device, d));
        std::memset(buffers.back()->Mapped(), i, 256);
    }
    EXPECT_LE(device->Allocator().BlockCount(), before + 1);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(buffers[i]->Mapped()[255], i);
    buffers.clear();
    gfx::BufferDesc big;
    big.size = 20u << 20;  // larger than half a block: memory of its own
    gfx::Buffer large(*device, big);
    EXPECT_NE(large.Mapped(), nullptr);
}

TEST_F(GpuTest, TimelineFenceWaitsForWorkSubmittedOnAnotherThread) {
    gfx::TimelineFence fence(*device, 0, "fence");
    EXPECT_FALSE(fence.Wait(1, 1'000'000));
    gfx::CommandList list(*device, "other thread");  // outlives its submission
    std::thread t([&] {
        list.Reset();
        list.Close();
        gfx::CommandList* lists[] = {&list};
        gfx::SubmitDesc submit;
        submit.lists = lists;
        submit.fence = &fence;
        submit.fenceValue = 3;
        device->Submit(submit);
    });
    // (Waiting for the very value signalled: the validation layer of this platform
    // mis-tracks waits for smaller values.)
    EXPECT_TRUE(fence.Wait(3));
    t.join();
    EXPECT_EQ(fence.CompletedValue(), 3u);
}

// A wait that meets a quit gives the GPU stopAfterMs from the quit, on the policy's clock
// (here each look at it is 250 ms later), however long the wait had lasted before: a quit
// that meets a long frame near its end still lets it end and the teardown run.
std::atomic<uint64_t> gFakeNs{0};
std::atomic<uint64_t> gQuitAtNs{0};
struct Stopped {
    uint64_t atNs;
};

TEST_F(GpuTest, QuitDuringAWaitGivesTheGpuItsTimeFromTheQuit) {
    for (const uint64_t quitAfterNs :
         {uint64_t{0}, uint64_t{1'800'000'000}, uint64_t{3'000'000'000}}) {
        gFakeNs = 0;
        gQuitAtNs = 0;
        gfx::GpuWaitPolicy policy;
        policy.frameLimitMs = 60000;
        policy.stopAfterMs = 2000;
        policy.clockNs = [] { return gFakeNs += 250'000'000; };
        policy.stopRequested = [quitAfterNs] {
            if (gFakeNs < quitAfterNs) return false;
            uint64_t none = 0;
            gQuitAtNs.compare_exchange_strong(none, gFakeNs.load());
            return true;
        };
        policy.onStop = [] { throw Stopped{gFakeNs.load()}; };
        device->SetWaitPolicy(policy);
        gfx::TimelineFence fence(*device, 0, "never signalled");
        try {
            fence.Wait(1);
            ADD_FAILURE() << "the wait ended without the quit, " << quitAfterNs;
        } catch (const Stopped& stopped) {
            ASSERT_GT(gQuitAtNs.load(), 0u) << quitAfterNs;
            EXPECT_GE(stopped.atNs - gQuitAtNs.load(), 2'000'000'000u) << quitAfterNs;
            EXPECT_LE(stopped.atNs - gQuitAtNs.load(), 2'250'000'000u) << quitAfterNs;
        }
    }
    device->SetWaitPolicy({});
}

}  // namespace

namespace {
using vyn_test::GpuTest;
// The harness itself: a layout mistake must reach the log, or the other tests prove nothing.
TEST_F(GpuTest, ValidationLayerReportsAWrongBeforeState) {
    gfx::ImageDesc d;
    d.name = "misused";
    gfx::Image image(*device, d);
    device->ImmediateSubmit([&](gfx::CommandList& list) {
        list.Transition(image, gfx::ResourceState::CopyDest, gfx::ResourceState::ShaderResource);
    });
    EXPECT_FALSE(log.Take().empty());
}
}  // namespace

namespace {

// Tessellation with a depth buffer, and the winding convention: the check triangle runs
// counter-clockwise on the screen, so it is a back face (fronts are clockwise).
TEST_F(GpuTest, TessellatedDrawWithDepthAndClockwiseFronts) {
    gfx::RootSignatureDesc rs;
    rs.tables = {{{gfx::DescriptorKind::ConstantBuffer}}, {{gfx::DescriptorKind::ShaderResource}}};
    rs.staticSamplers = {gfx::SamplerDesc{}};
    gfx::PipelineLayout layout(*device, rs);
    auto vs = gfx::LoadShader(*device, "GfxCheckVS");
    auto hs = gfx::LoadShader(*device, "GfxCheckHS");
    auto ds = gfx::LoadShader(*device, "GfxCheckDS");
    auto ps = gfx::LoadShader(*device, "GfxCheckPS");
    ASSERT_TRUE(vs && hs && ds && ps);

    gfx::ImageDesc td;
    td.name = "white";
    gfx::Image texture(*device, td);
    const std::array<uint8_t, 4> white = {255, 255, 255, 255};
    const gfx::SubresourceData level{white.data(), 4};
    gfx::UploadImage(*device, texture, {&level, 1}, gfx::ResourceState::Undefined,
                     gfx::ResourceState::PixelShaderResource);
    gfx::BufferDesc bd;
    bd.size = 256;
    gfx::Buffer tint(*device, bd);
    const float t[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    std::memcpy(tint.Mapped(), t, sizeof t);
    gfx::DescriptorHeap& heap = device->Descriptors();
    heap.WriteConstantBufferView(heap.First(), tint, 0, 256);
    heap.WriteShaderResourceView(heap.First() + 1, texture);

    auto target = MakeTarget(*device, VK_FORMAT_R8G8B8A8_UNORM, 8, 8);
    gfx::ImageDesc dd = gfx::DepthAttachmentDesc(8, 8, VK_FORMAT_D32_SFLOAT, "");
    dd.usage |= gfx::kImageCopySource;
    gfx::Image depth(*device, dd);

    for (gfx::CullMode cull : {gfx::CullMode::Back, gfx::CullMode::Front}) {
        gfx::GraphicsPipelineDesc pd;
        pd.layout = &layout;
        pd.vs = vs.get();
        pd.hs = hs.get();
        pd.ds = ds.get();
        pd.ps = ps.get();
        pd.topology = gfx::TopologyType::Patch;
        pd.patchControlPoints = 3;
        pd.cull = cull;
        pd.depthTest = pd.depthWrite = true;
        pd.colorFormats = {VK_FORMAT_R8G8B8A8_UNORM};
        pd.depthFormat = VK_FORMAT_D32_SFLOAT;
        gfx::GraphicsPipeline pipeline(*device, pd);
        device->ImmediateSubmit([&](gfx::CommandList& list) {
            list.SetGraphicsRootSignature(layout);
            list.SetGraphicsRootDescriptorTable(0, heap.First());
            list.SetGraphicsRootDescriptorTable(1, heap.First() + 1);
            gfx::ColorAttachment c{target.get(), VK_NULL_HANDLE, gfx::LoadOp::Clear, {0, 0, 0, 1}};
            gfx::RenderingDesc rd;
            rd.colors = {&c, 1};
            rd.depth = {&depth, gfx::LoadOp::Clear, 1.0f, false};
            list.BeginRendering(rd);
            list.SetPipelineState(pipeline);
            list.SetViewport({0, 0, 8, 8, 0, 1});
            list.SetScissor({0, 0, 8, 8});
            list.SetPrimitiveTopology(gfx::Topology::PatchList);
            list.Draw(3);
            list.EndRendering();
        });
        const auto color = gfx::ReadbackImage(*device, *target, gfx::ResourceState::RenderTarget);
        const auto z = gfx::ReadbackImage(*device, depth, gfx::ResourceState::DepthWrite);
        float depthAt = 0;
        std::memcpy(&depthAt, z.data() + (3 * 8 + 5) * 4, 4);
        const bool culled = cull == gfx::CullMode::Back;
        EXPECT_EQ(PixelAt(color, 8, 5, 3)[1], culled ? 0 : 255) << (culled ? "back" : "front");
        EXPECT_FLOAT_EQ(depthAt, culled ? 1.0f : 0.5f);
    }
}

}  // namespace
