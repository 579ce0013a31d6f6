#pragma once
// Pipeline layouts built from root tables, shader modules and graphics pipelines built
// from a value description.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "render/gfx/resources.h"

namespace gfx {

class Device;

enum class DescriptorKind : uint8_t {
    ConstantBuffer,  // uniform buffer
    ShaderResource,  // sampled image (texture2D in GLSL)
};

// One root table: a run of consecutive heap slots, one descriptor each.
struct RootTable {
    std::vector<DescriptorKind> descriptors;
};

// The description of a root signature. Descriptor j of table t is bound as descriptor set
// SetIndex(t, j) (tables of one descriptor therefore make table n = set n), binding 0.
// The static samplers follow as one more set, sampler k at binding k, visible to all
// stages. At most 8 sets in all.
struct RootSignatureDesc {
    std::vector<RootTable> tables;
    std::vector<SamplerDesc> staticSamplers;
    uint32_t pushConstantBytes = 0;  // visible to all stages
    std::string name;

    uint32_t SetIndex(uint32_t table, uint32_t descriptor) const;
    uint32_t SamplerSetIndex() const;  // = number of descriptors in all tables
};

class PipelineLayout {
public:
    PipelineLayout(Device& device, const RootSignatureDesc& desc);  // throws VulkanError
    ~PipelineLayout();
    PipelineLayout(const PipelineLayout&) = delete;
    PipelineLayout& operator=(const PipelineLayout&) = delete;

    VkPipelineLayout Handle() const { return layout_; }
    const RootSignatureDesc& Desc() const { return desc_; }
    // The set of immutable samplers, bound with the layout (null without samplers).
    VkDescriptorSet SamplerSet() const { return samplerSet_; }
    // Desc().SetIndex(table, 0) and the number of tables, kept for binding tables per draw.
    uint32_t TableCount() const { return static_cast<uint32_t>(firstSets_.size()) - 1; }
    uint32_t FirstSet(uint32_t table) const { return firstSets_[table]; }
    uint32_t SetCount(uint32_t table) const { return firstSets_[table + 1] - firstSets_[table]; }

private:
    void Destroy();
    Device& device_;
    RootSignatureDesc desc_;
    std::vector<uint32_t> firstSets_;  // per table, then the total
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout samplerLayout_ = VK_NULL_HANDLE;
    VkDescriptorPool samplerPool_ = VK_NULL_HANDLE;
    VkDescriptorSet samplerSet_ = VK_NULL_HANDLE;
    std::vector<std::unique_ptr<Sampler>> samplers_;
};

class ShaderModule {
public:
    ShaderModule(Device& device, const std::vector<uint32_t>& code, const std::string& name);
    ~ShaderModule();
    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;
    VkShaderModule Handle() const { return module_; }

private:
    Device& device_;
    VkShaderModule module_ = VK_NULL_HANDLE;
};

// The file of shader `name`: "Shader/<name>.spv" in the working directory when it
// exists, otherwise the same beside the executable. Always returns a path (the first
// one when neither exists) so that failures can name it.
std::filesystem::path ShaderPath(const std::string& name);

// Reads the SPIR-V of shader `name` (see ShaderPath); nothing when it is missing or not
// SPIR-V.
std::optional<std::vector<uint32_t>> ReadShaderCode(const std::string& name);

// Loads shader `name` as a module named after it; null when the file cannot be read.
std::unique_ptr<ShaderModule> LoadShader(Device& device, const std::string& name);

enum class TopologyType : uint8_t { Triangle, Line, Point, Patch };
enum class CullMode : uint8_t { None, Front, Back };
enum class FillMode : uint8_t { Solid, Wireframe };
enum class Blend : uint8_t {
    Zero,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
};
enum class BlendOp : uint8_t { Add, Subtract, RevSubtract, Min, Max };

struct BlendTarget {
    bool enable = false;
    Blend src = Blend::One, dst = Blend::Zero;
    BlendOp op = BlendOp::Add;
    Blend srcAlpha = Blend::One, dstAlpha = Blend::Zero;
    BlendOp opAlpha = BlendOp::Add;
    uint8_t writeMask = 0xF;  // R=1 G=2 B=4 A=8
};

struct VertexElement {
    uint32_t location = 0;  // layout(location = n) in the vertex shader
    VkFormat format = VK_FORMAT_R32G32B32_SFLOAT;
    uint32_t offset = 0;
    uint32_t slot = 0;  // vertex buffer slot
};

struct GraphicsPipelineDesc {
    const PipelineLayout* layout = nullptr;
    const ShaderModule* vs = nullptr;
    const ShaderModule* hs = nullptr;  // tessellation control (optional)
    const ShaderModule* ds = nullptr;  // tessellation evaluation (optional)
    const ShaderModule* ps = nullptr;  // optional (depth only)
    std::vector<VertexElement> inputLayout;
    std::array<uint32_t, 4> strides{};  // per vertex-buffer slot
    TopologyType topology = TopologyType::Triangle;
    uint32_t patchControlPoints = 3;
    FillMode fill = FillMode::Solid;
    CullMode cull = CullMode::None;
    // Clockwise as seen on the screen (the viewport keeps clip-space y pointing up).
    bool frontCounterClockwise = false;
    bool depthClip = true;
    float depthBias = 0, depthBiasSlope = 0;
    bool alphaToCoverage = false;
    // Without independent blending every target uses blend[0].
    bool independentBlend = false;
    std::array<BlendTarget, 8> blend{};
    bool depthTest = false;
    bool depthWrite = false;
    VkCompareOp depthFunc = VK_COMPARE_OP_LESS_OR_EQUAL;
    std::vector<VkFormat> colorFormats;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    std::string name;
};

// Viewport and scissor are set on the command list; so is the primitive topology, which
// must be of the class given by the description.
class GraphicsPipeline {
public:
    GraphicsPipeline(Device& device, const GraphicsPipelineDesc& desc);  // throws VulkanError
    ~GraphicsPipeline();
    GraphicsPipeline(const GraphicsPipeline&) = delete;
    GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;
    VkPipeline Handle() const { return pipeline_; }
    const PipelineLayout& Layout() const { return *layout_; }

private:
    Device& device_;
    const PipelineLayout* layout_;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
};

}  // namespace gfx
