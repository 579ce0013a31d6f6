/*
 * Turns plain descriptions into Vulkan pipeline layouts, shader modules and graphics pipelines.
 * Each descriptor of the root tables becomes a descriptor set of its own, numbered in table order,
 * and the static samplers form one more set after them. Shader code is looked up on disk, checked
 * and wrapped in a module; a graphics pipeline then combines modules with a layout, so both have
 * to exist first. Failed creation surfaces as VulkanError, which LoadShader turns into null. The
 * objects keep a reference to the Device, which must outlive them.
 */
#include "render/gfx/pipeline.h"

#include <unistd.h>
#include <fstream>

#include "render/gfx/common.h"
#include "render/gfx/device.h"

namespace gfx {

// Adds up the descriptors of the tables before this one. With tables of 2 and 3 descriptors,
// SetIndex(1, 2) is 2 + 2 = 4. A table index past the end counts all tables, which SamplerSetIndex
// and the last entry of firstSets_ rely on. The descriptor index is not checked against the table.
uint32_t RootSignatureDesc::SetIndex(uint32_t table, uint32_t descriptor) const {
    uint32_t set = 0;
    for (uint32_t t = 0; t < table && t < tables.size(); ++t)
        set += static_cast<uint32_t>(tables[t].descriptors.size());
    return set + descriptor;
}

uint32_t RootSignatureDesc::SamplerSetIndex() const {
    return SetIndex(static_cast<uint32_t>(tables.size()), 0);
}

PipelineLayout::PipelineLayout(Device& device, const RootSignatureDesc& desc)
    : device_(device), desc_(desc) {
    // Runs one step past the last table so that the total is stored too; SetCount subtracts
    // neighbouring entries. Tables of 2 and 3 descriptors give 0, 2, 5.
    for (uint32_t t = 0; t <= desc.tables.size(); ++t) firstSets_.push_back(desc.SetIndex(t, 0));
    std::vector<VkDescriptorSetLayout> sets;
    for (const RootTable& t : desc.tables) {
        for (DescriptorKind k : t.descriptors) {
            // The order of these pushes is the set numbering, so it has to match SetIndex: table
            // by table, descriptor by descriptor.
            sets.push_back(device.SingleDescriptorLayout(k == DescriptorKind::ConstantBuffer
                                                             ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                                             : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
        }
    }
    // The destructor does not run when a constructor throws, so handles made so far are destroyed
    // here before the exception leaves.
    auto fail = [&](VkResult r, const char* what) {
        if (r == VK_SUCCESS) return;
        Destroy();
        throw VulkanError(desc.name + ": " + what, r);
    };
    if (!desc.staticSamplers.empty()) {
        std::vector<VkSampler> handles;
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (size_t i = 0; i < desc.staticSamplers.size(); ++i) {
            // The Sampler objects are kept as members because the set layout refers to their
            // handles for as long as it is in use.
            samplers_.push_back(std::make_unique<Sampler>(device, desc.staticSamplers[i],
                                                          desc.name + " s" + std::to_string(i)));
            handles.push_back(samplers_.back()->Handle());
        }
        // A second loop, since the bindings point into handles: growing that vector while filling
        // it would move its elements and leave earlier pointers dangling.
        for (size_t i = 0; i < handles.size(); ++i) {
            VkDescriptorSetLayoutBinding b{};
            b.binding = static_cast<uint32_t>(i);
            b.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
            b.descriptorCount = 1;
            b.stageFlags = VK_SHADER_STAGE_ALL;
            b.pImmutableSamplers = &handles[i];
            bindings.push_back(b);
        }
        VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        li.bindingCount = static_cast<uint32_t>(bindings.size());
        li.pBindings = bindings.data();
        fail(vkCreateDescriptorSetLayout(device.Handle(), &li, nullptr, &samplerLayout_),
             "vkCreateDescriptorSetLayout");
        // The pool serves exactly one set, with one sampler descriptor for each binding.
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLER,
                                  static_cast<uint32_t>(handles.size())};
        VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pi.maxSets = 1;
        pi.poolSizeCount = 1;
        pi.pPoolSizes = &size;
        fail(vkCreateDescriptorPool(device.Handle(), &pi, nullptr, &samplerPool_),
             "vkCreateDescriptorPool");
        // The set needs no descriptor writes afterwards, because its samplers are immutable and
        // come from the layout.
        VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ai.descriptorPool = samplerPool_;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &samplerLayout_;
        fail(vkAllocateDescriptorSets(device.Handle(), &ai, &samplerSet_),
             "vkAllocateDescriptorSets");
        // Pushed last, so its position equals SamplerSetIndex().
        sets.push_back(samplerLayout_);
    }
    // Checked before the layout is created, since exceeding this limit is invalid usage and need
    // not come back as an error code. The sampler set counts too.
    if (sets.size() > device.Properties().limits.maxBoundDescriptorSets) {
        Destroy();
        throw VulkanError(desc.name + ": more descriptor sets than the device binds",
                          VK_ERROR_TOO_MANY_OBJECTS);
    }
    // A range of size zero is not allowed in Vulkan, so without push constants the range count is
    // 0 and this struct is ignored.
    VkPushConstantRange push{VK_SHADER_STAGE_ALL, 0, desc.pushConstantBytes};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    info.pushConstantRangeCount = desc.pushConstantBytes ? 1 : 0;
    info.pPushConstantRanges = &push;
    fail(vkCreatePipelineLayout(device.Handle(), &info, nullptr, &layout_),
         "vkCreatePipelineLayout");
    device.SetName(VK_OBJECT_TYPE_PIPELINE_LAYOUT, layout_, desc.name);
}

PipelineLayout::~PipelineLayout() {
    Destroy();
}

// Shared by the destructor and the failure paths of the constructor, so it copes with a partly
// built object. Destroying the pool also frees samplerSet_. The samplers go last, after the set
// layout that refers to them. Cleared handles make a repeated call harmless.
void PipelineLayout::Destroy() {
    VkDevice d = device_.Handle();
    if (layout_) vkDestroyPipelineLayout(d, layout_, nullptr);
    if (samplerPool_) vkDestroyDescriptorPool(d, samplerPool_, nullptr);
    if (samplerLayout_) vkDestroyDescriptorSetLayout(d, samplerLayout_, nullptr);
    layout_ = VK_NULL_HANDLE;
    samplerPool_ = VK_NULL_HANDLE;
    samplerLayout_ = VK_NULL_HANDLE;
    samplers_.clear();
}

ShaderModule::ShaderModule(Device& device, const std::vector<uint32_t>& code,
                           const std::string& name)
    : device_(device) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan takes the size in bytes, not in words.
    info.codeSize = code.size() * sizeof(uint32_t);
    info.pCode = code.data();
    Check(vkCreateShaderModule(device.Handle(), &info, nullptr, &module_), "vkCreateShaderModule");
    device.SetName(VK_OBJECT_TYPE_SHADER_MODULE, module_, name);
}

ShaderModule::~ShaderModule() {
    // A module may be destroyed once the pipelines using it have been created; they do not need it
    // afterwards.
    vkDestroyShaderModule(device_.Handle(), module_, nullptr);
}

std::filesystem::path ShaderPath(const std::string& name) {
    const std::filesystem::path local = std::filesystem::path("Shader") / (name + ".spv");
    // The error_code overloads report failures without throwing, so an unreadable directory counts
    // as a missing file.
    std::error_code ec;
    if (std::filesystem::exists(local, ec)) return local;
    // On Linux this link names the running executable, which finds the shaders whatever the
    // working directory is.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = exe.parent_path() / "Shader" / (name + ".spv");
        if (std::filesystem::exists(beside, ec)) return beside;
    }
    return local;
}

// Opened at the end so that tellg gives the file size. Each failure gives nullopt, whether the
// file is missing, cut short or of the wrong kind.
std::optional<std::vector<uint32_t>> ReadShaderCode(const std::string& name) {
    std::ifstream in(ShaderPath(name), std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    // SPIR-V is a stream of 32-bit words, so a size such as 10 bytes cannot be valid. Rejecting
    // zero here also makes the read of code[0] below valid, and a failed tellg gives -1.
    if (size <= 0 || size % 4 != 0) return std::nullopt;
    std::vector<uint32_t> code(static_cast<size_t>(size) / 4);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(code.data()), size)) return std::nullopt;
    // Compared in host byte order, so a file with swapped bytes is rejected as well.
    if (code[0] != 0x07230203u) return std::nullopt;  // the SPIR-V magic number
    return code;
}

// Null covers both unreadable code and a module the driver refuses, so callers have one case to
// test. The reason for the failure is not passed on.
std::unique_ptr<ShaderModule> LoadShader(Device& device, const std::string& name) {
    auto code = ReadShaderCode(name);
    if (!code) return nullptr;
    try {
        return std::make_unique<ShaderModule>(device, *code, name);
    } catch (const VulkanError&) {
        return nullptr;
    }
}

namespace {
// Alpha factors go through the same mapping as colour factors. The return after the switch serves
// values outside the enumeration.
VkBlendFactor ToVk(Blend b) {
    switch (b) {
        case Blend::Zero:
            return VK_BLEND_FACTOR_ZERO;
        case Blend::One:
            return VK_BLEND_FACTOR_ONE;
        case Blend::SrcColor:
            return VK_BLEND_FACTOR_SRC_COLOR;
        case Blend::InvSrcColor:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        case Blend::SrcAlpha:
            return VK_BLEND_FACTOR_SRC_ALPHA;
        case Blend::InvSrcAlpha:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case Blend::DestAlpha:
            return VK_BLEND_FACTOR_DST_ALPHA;
        case Blend::InvDestAlpha:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        case Blend::DestColor:
            return VK_BLEND_FACTOR_DST_COLOR;
        case Blend::InvDestColor:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    }
    return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination and RevSubtract the opposite. Min and Max ignore the blend
// factors.
VkBlendOp ToVk(BlendOp op) {
    switch (op) {
        case BlendOp::Add:
            return VK_BLEND_OP_ADD;
        case BlendOp::Subtract:
            return VK_BLEND_OP_SUBTRACT;
        case BlendOp::RevSubtract:
            return VK_BLEND_OP_REVERSE_SUBTRACT;
        case BlendOp::Min:
            return VK_BLEND_OP_MIN;
        case BlendOp::Max:
            return VK_BLEND_OP_MAX;
    }
    return VK_BLEND_OP_ADD;
}

// The topology is dynamic state, so this only fixes the class; a command list can still choose a
// strip for a pipeline created with the matching list.
VkPrimitiveTopology DefaultTopology(TopologyType t) {
    switch (t) {
        case TopologyType::Triangle:
            return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        case TopologyType::Line:
            return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case TopologyType::Point:
            return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        case TopologyType::Patch:
            return VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
    }
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}
}  // namespace

// Gathers the state in local structs that point to one another and to local vectors, so all of
// them have to live until vkCreateGraphicsPipelines returns. The layout is kept by pointer and
// must outlive any use of Layout().
GraphicsPipeline::GraphicsPipeline(Device& device, const GraphicsPipelineDesc& desc)
    : device_(device), layout_(desc.layout) {
    if (!desc.layout || !desc.vs) throw VulkanError(desc.name + ": no layout or vertex shader");
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    auto addStage = [&](const ShaderModule* m, VkShaderStageFlagBits stage) {
        // Optional stages are passed as null and leave no entry.
        if (!m) return;
        VkPipelineShaderStageCreateInfo s{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        s.stage = stage;
        s.module = m->Handle();
        // The entry point of every shader has to be called main.
        s.pName = "main";
        stages.push_back(s);
    };
    addStage(desc.vs, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.hs, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT);
    addStage(desc.ds, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT);
    addStage(desc.ps, VK_SHADER_STAGE_FRAGMENT_BIT);

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // One bit per vertex buffer slot that some element reads. Elements in slots 0 and 2 give
    // binary 101, so only those two get a binding below, even if other strides are set. Slots have
    // to lie within strides, 0 to 3.
    uint32_t usedSlots = 0;
    for (const VertexElement& e : desc.inputLayout) {
        attributes.push_back({e.location, e.slot, e.format, e.offset});
        usedSlots |= 1u << e.slot;
    }
    for (uint32_t s = 0; s < desc.strides.size(); ++s) {
        if (usedSlots & (1u << s))
            bindings.push_back({s, desc.strides[s], VK_VERTEX_INPUT_RATE_VERTEX});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // For patches this is the patch list, which goes together with the tessellation stages.
    assembly.topology = DefaultTopology(desc.topology);

    VkPipelineTessellationStateCreateInfo tessellation{
        VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO};
    tessellation.patchControlPoints = desc.patchControlPoints;

    VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are fixed here; the rectangles are dynamic and must be set before drawing.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // In Vulkan, clamping depth replaces clipping against the near and far planes, hence the
    // inversion.
    raster.depthClampEnable = desc.depthClip ? VK_FALSE : VK_TRUE;
    raster.polygonMode = desc.fill == FillMode::Solid ? VK_POLYGON_MODE_FILL : VK_POLYGON_MODE_LINE;
    raster.cullMode = desc.cull == CullMode::None    ? VK_CULL_MODE_NONE
                      : desc.cull == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                     : VK_CULL_MODE_BACK_BIT;
    // The viewport is flipped (clip-space y up), which mirrors the winding that Vulkan sees.
    raster.frontFace =
        desc.frontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Either factor alone turns the bias on, so a purely slope-scaled bias works too. The clamp
    // stays 0, which means no limit.
    raster.depthBiasEnable = desc.depthBias != 0 || desc.depthBiasSlope != 0;
    raster.depthBiasConstantFactor = desc.depthBias;
    raster.depthBiasSlopeFactor = desc.depthBiasSlope;
    // Widths other than 1 need the wideLines device feature.
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // One sample per pixel, so the attachments must be single-sampled.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    multisample.alphaToCoverageEnable = desc.alphaToCoverage;

    VkPipelineDepthStencilStateCreateInfo depth{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // With the depth test off Vulkan does not write depth either, whatever depthWrite says. To
    // write without comparing, enable the test with VK_COMPARE_OP_ALWAYS.
    depth.depthTestEnable = desc.depthTest;
    depth.depthWriteEnable = desc.depthWrite;
    depth.depthCompareOp = desc.depthFunc;

    std::vector<VkPipelineColorBlendAttachmentState> blends;
    for (size_t i = 0; i < desc.colorFormats.size(); ++i) {
        // One state per colour attachment, as Vulkan requires, even when all of them repeat
        // blend[0]. With independent blending the index runs over the colour formats, so there may
        // be at most 8.
        const BlendTarget& b = desc.blend[desc.independentBlend ? i : 0];
        VkPipelineColorBlendAttachmentState s{};
        s.blendEnable = b.enable;
        s.srcColorBlendFactor = ToVk(b.src);
        s.dstColorBlendFactor = ToVk(b.dst);
        s.colorBlendOp = ToVk(b.op);
        s.srcAlphaBlendFactor = ToVk(b.srcAlpha);
        s.dstAlphaBlendFactor = ToVk(b.dstAlpha);
        s.alphaBlendOp = ToVk(b.opAlpha);
        // The mask bits have the same values as Vulkan's colour component flags, so 0xF writes all
        // four channels and no conversion is needed.
        s.colorWriteMask = b.writeMask;
        blends.push_back(s);
    }
    VkPipelineColorBlendStateCreateInfo blend{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = static_cast<uint32_t>(blends.size());
    blend.pAttachments = blends.data();

    // A command list has to set all three before its first draw with this pipeline. The count
    // below must follow the length of this array.
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                       VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 3;
    dynamic.pDynamicStates = dynamics;

    // Chained through pNext in place of a render pass: the pipeline is for dynamic rendering, and
    // the attachments it is used with must have these formats. VK_FORMAT_UNDEFINED for depth means
    // no depth attachment.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = static_cast<uint32_t>(desc.colorFormats.size());
    rendering.pColorAttachmentFormats = desc.colorFormats.data();
    rendering.depthAttachmentFormat = desc.depthFormat;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    // Tessellation state matters only with a control shader, so patchControlPoints is ignored
    // without one.
    info.pTessellationState = desc.hs ? &tessellation : nullptr;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = desc.layout->Handle();
    // No pipeline cache is passed, so this may compile the shaders in full; better done at load
    // time than during a frame.
    Check(vkCreateGraphicsPipelines(device.Handle(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_),
          "vkCreateGraphicsPipelines");
    device.SetName(VK_OBJECT_TYPE_PIPELINE, pipeline_, desc.name);
}

GraphicsPipeline::~GraphicsPipeline() {
    // The GPU must have finished all work that uses the pipeline by now; nothing here waits for
    // it.
    vkDestroyPipeline(device_.Handle(), pipeline_, nullptr);
}

}  // namespace gfx
