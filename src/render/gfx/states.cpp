/*
 * Holds the single table that turns a renderer state into the layout, access mask and stages of a
 * synchronization2 barrier. The lookup keeps no state and does not know whether the result
 * describes the side before or after the barrier, so each entry has to suit both. The layout
 * matters to images only.
 */
#include "render/gfx/states.h"

namespace gfx {

StateInfo DescribeState(ResourceState state, bool presentable) {
    switch (state) {
        // No stage and no access: a barrier from here waits for nothing and keeps no earlier
        // contents.
        case ResourceState::Undefined:
            return {VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_NONE};
        // The broadest entry: it synchronises with all commands and all memory access, so a
        // narrower state lets the GPU overlap more work.
        case ResourceState::Common:
            return {VK_IMAGE_LAYOUT_GENERAL,
                    VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                    VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
        case ResourceState::Present:
            // No access or stage is needed for presentation, because the semaphore given to the
            // present call does the ordering.
            if (presentable) {
                return {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_2_NONE,
                        VK_PIPELINE_STAGE_2_NONE};
            }
            // Our own frame images rest sampleable, so the last picture can be read back.
            return {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                    VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT};
        // Read access is included because blending, and loading the old contents, read the
        // attachment.
        case ResourceState::RenderTarget:
            return {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                    VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT};
        // Depth may be tested and written before or after the fragment shader, so both test stages
        // are named; the test itself needs the read access.
        case ResourceState::DepthWrite:
            return {VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
                        VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT};
        // Lets one image serve the depth test and fragment shader sampling at once. A read in an
        // earlier shader stage is not covered.
        case ResourceState::DepthRead:
            return {
                VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL,
                VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
                    VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT |
                    VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT};
        // Vertex and tessellation work need not wait on a barrier into this state.
        case ResourceState::PixelShaderResource:
            return {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                    VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT};
        // The tessellation bits are valid only on a device with tessellation shaders enabled.
        case ResourceState::NonPixelShaderResource:
            return {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                    VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                        VK_PIPELINE_STAGE_2_TESSELLATION_CONTROL_SHADER_BIT |
                        VK_PIPELINE_STAGE_2_TESSELLATION_EVALUATION_SHADER_BIT};
        case ResourceState::ShaderResource:
            return {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                    VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT};
        // ALL_TRANSFER takes in copies, blits, resolves and clears, so one state serves them all.
        case ResourceState::CopySource:
            return {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_2_TRANSFER_READ_BIT,
                    VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT};
        case ResourceState::CopyDest:
            return {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT};
        // HOST is named separately because ALL_COMMANDS does not include it, and host access is
        // valid only with that stage.
        case ResourceState::GenericRead:
            return {VK_IMAGE_LAYOUT_GENERAL,
                    VK_ACCESS_2_HOST_READ_BIT | VK_ACCESS_2_UNIFORM_READ_BIT |
                        VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT |
                        VK_ACCESS_2_TRANSFER_READ_BIT,
                    VK_PIPELINE_STAGE_2_HOST_BIT | VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
    }
    // Same as Common. A state added to the enum without a case above would silently end up here.
    return {VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
            VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
}

}  // namespace gfx
