#pragma once
// The desktop renderer as the drawing tests use it, in a descriptor block of its own.
#include <cstdint>
#include <memory>

#include "render/descriptor_heap.h"
#include "render/gfx/gfx.h"
#include "render/renderer.h"

namespace vyn_test {

struct TestRendererLook {
    // The default draws no outlines: they would darken every rim against the empty background.
    float outlineThreshold = 1e9f;
    // No grading: textures and colours come out as authored.
    bool neutralTonemap = true;
};

inline std::unique_ptr<render::VYNRenderer> MakeTestRenderer(gfx::Device& device, uint32_t width,
                                                             uint32_t height,
                                                             const TestRendererLook& look = {}) {
    render::RendererSetup setup;
    setup.device = &device;
    setup.width = width;
    setup.height = height;
    setup.block = render::AllocateDescriptorBlock(render::VYNRenderer::BlockSize(false)).gpuStart;
    setup.outlineThreshold = look.outlineThreshold;
    auto renderer = std::make_unique<render::VYNRenderer>(setup);
    if (look.neutralTonemap) *renderer->Tonemap() = render::TonemapParams{};
    return renderer;
}

}  // namespace vyn_test
