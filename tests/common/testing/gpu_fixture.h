#pragma once
// A validated Vulkan device on lavapipe for the GPU tests: every warning or error the
// validation layer reports fails the test that caused it.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"

namespace vyn_test {

class ValidationLog {
public:
    void Add(const std::string& m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

inline gfx::DeviceDesc ValidatedDeviceDesc(ValidationLog& log) {
    gfx::DeviceDesc desc;
    desc.appName = "vyn tests";
    desc.validation = true;
    desc.onMessage = [&log](const std::string& m) { log.Add(m); };
    return desc;
}

// Fails the current test for every message the validation layer reported.
inline void ExpectNoValidationMessages(ValidationLog& log) {
    for (const std::string& m : log.Take()) ADD_FAILURE() << "validation: " << m;
}

// A wrapper of the given client size, headless unless a window is set, with validation
// reporting to `log`.
inline render::GpuWrapperDesc ValidatedWrapperDesc(ValidationLog& log, int32_t width,
                                                   int32_t height) {
    render::GpuWrapperDesc desc;
    desc.clientWidth = width;
    desc.clientHeight = height;
    desc.validation = true;
    desc.onMessage = [&log](const std::string& m) { log.Add(m); };
    return desc;
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override { device = std::make_unique<gfx::Device>(ValidatedDeviceDesc(log)); }
    void TearDown() override {
        device.reset();
        ExpectNoValidationMessages();
    }
    void ExpectNoValidationMessages() { vyn_test::ExpectNoValidationMessages(log); }
    ValidationLog log;
    std::unique_ptr<gfx::Device> device;
};

// The pixel at (x, y) of tightly packed 4-byte texels.
inline std::array<uint8_t, 4> PixelAt(const std::vector<uint8_t>& texels, uint32_t width,
                                      uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * width + x) * 4;
    return {texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
}

// The check shaders' pipeline (full-target triangle, tint times texture) into one
// R8G8B8A8_UNORM target; null when the shaders cannot be read.
inline std::unique_ptr<gfx::GraphicsPipeline> MakeCheckPipeline(gfx::Device& device,
                                                                const gfx::PipelineLayout& layout) {
    auto vs = gfx::LoadShader(device, "GfxCheckVS");
    auto ps = gfx::LoadShader(device, "GfxCheckPS");
    if (!vs || !ps) return nullptr;
    gfx::GraphicsPipelineDesc pd;
    pd.layout = &layout;
    pd.vs = vs.get();
    pd.ps = ps.get();
    pd.colorFormats = {VK_FORMAT_R8G8B8A8_UNORM};
    pd.name = "check pipeline";
    return std::make_unique<gfx::GraphicsPipeline>(device, pd);
}

// Draws the check shaders' full-target triangle into `target` (in RenderTarget, cleared
// first) with table 0 = `constants` and table 1 = `texture`.
inline void DrawCheckTriangle(gfx::Device& device, const gfx::PipelineLayout& layout,
                              const gfx::GraphicsPipeline& pipeline, const gfx::Image& target,
                              gfx::DescriptorHandle constants, gfx::DescriptorHandle texture) {
    device.ImmediateSubmit([&](gfx::CommandList& list) {
        list.SetGraphicsRootSignature(layout);
        list.SetGraphicsRootDescriptorTable(0, constants);
        list.SetGraphicsRootDescriptorTable(1, texture);
        gfx::ColorAttachment c{&target, VK_NULL_HANDLE, gfx::LoadOp::Clear, {0, 0, 0, 0}};
        gfx::RenderingDesc rd;
        rd.colors = {&c, 1};
        list.BeginRendering(rd);
        list.SetPipelineState(pipeline);
        const float w = float(target.Width()), h = float(target.Height());
        list.SetViewport({0, 0, w, h, 0, 1});
        list.SetScissor({0, 0, int32_t(w), int32_t(h)});
        list.SetPrimitiveTopology(gfx::Topology::TriangleList);
        list.Draw(3);
        list.EndRendering();
    });
}

// Every texel of `texture` as the shaders sample it: point sampling onto a target of
// width x height (the texture's own size when 0), through the check shaders with table 0 =
// a white tint written at `constantsSlot` and table 1 = the texture at `textureSlot`.
inline std::vector<uint8_t> SampleTexture(gfx::Device& device, const gfx::Image& texture,
                                          gfx::DescriptorHandle constantsSlot,
                                          gfx::DescriptorHandle textureSlot, uint32_t width = 0,
                                          uint32_t height = 0) {
    gfx::RootSignatureDesc rs;
    rs.tables = {{{gfx::DescriptorKind::ConstantBuffer}}, {{gfx::DescriptorKind::ShaderResource}}};
    gfx::SamplerDesc point;
    point.filter = gfx::Filter::Point;
    rs.staticSamplers = {point};
    gfx::PipelineLayout layout(device, rs);
    const auto pipeline = MakeCheckPipeline(device, layout);
    if (!pipeline) return {};
    gfx::BufferDesc bd;
    bd.size = 256;
    gfx::Buffer tint(device, bd);
    const float one[4] = {1, 1, 1, 1};
    std::memcpy(tint.Mapped(), one, sizeof one);
    gfx::DescriptorHeap& heap = device.Descriptors();
    heap.WriteConstantBufferView(constantsSlot, tint, 0, 256);
    heap.WriteShaderResourceView(textureSlot, texture);
    gfx::ImageDesc td;
    td.width = width ? width : texture.Width();
    td.height = height ? height : texture.Height();
    td.usage = gfx::kImageRenderTarget | gfx::kImageCopySource;
    td.initialState = gfx::ResourceState::RenderTarget;
    gfx::Image target(device, td);
    DrawCheckTriangle(device, layout, *pipeline, target, constantsSlot, textureSlot);
    return gfx::ReadbackImage(device, target, gfx::ResourceState::RenderTarget);
}

}  // namespace vyn_test
