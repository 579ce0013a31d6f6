/*
 * Pins the pipeline descriptions derived for the scene's draw lists, the final composite and the
 * vertex layouts against values written out by hand. The first test builds the descriptions from
 * the desktop formats and then from the VR formats, and compares both results with the same table,
 * so the two modes must agree in every field checked. The second test adds up the element sizes of
 * each layout and compares the sum and the stride separately. No device is created; only plain
 * description values are compared.
 */
#include "render/pipeline_desc.h"

#include <numeric>

#include <gtest/gtest.h>

using namespace render;

namespace {

using enum BlendFactor;

// One expected pipeline. Rows are sorted by pipeline number, which is not the order of the draw
// lists, so each row carries its own list index.
struct Row {
    int number;
    // Index into the result of BuildScenePipelineDescs. List 5 is pipeline 2, while lists 1 to 4
    // are pipelines 3 to 6, so the number can't be computed as list + 1.
    int drawList;
    const char* vs;
    const char* hs;
    const char* ds;
    const char* ps;
    InputLayoutKind layout;
    PrimitiveTopology topology;
    // How many G-buffer formats the pipeline writes, counted from the first: 3 for lists 0 and 1,
    // 1 for the others.
    size_t targets;
    bool a2c;
    // Set in both three-target rows, where target 0 blends and targets 1 and 2 don't; a single
    // blend state shared by all targets couldn't express that.
    bool independent;
    // Source factor first, then destination factor, for target 0 only.
    BlendEquation color;
    BlendEquation alpha;
    bool depthWrite;
};

// The pipeline table the renderer is built to.
const Row kTable[] = {
    {1,
     0,
     "VSMain",
     "HSMain",
     "DSMain",
     "PSMain",
     InputLayoutKind::Character,
     PrimitiveTopology::Patch,
     3,
     true,
     true,
     {SrcAlpha, InvSrcAlpha},
     {One, Zero},
     true},
    {2,
     5,
     "VSMain",
     "HSMain",
     "DSMain",
     "PSMain",
     InputLayoutKind::Character,
     PrimitiveTopology::Patch,
     1,
     true,
     true,
     {InvSrcAlpha, SrcAlpha},
     {One, Zero},
     true},
    {3,
     1,
     "VSStage",
     "",
     "",
     "PSStage",
     InputLayoutKind::Stage,
     PrimitiveTopology::Triangle,
     3,
     true,
     true,
     {SrcAlpha, InvSrcAlpha},
     {SrcAlpha, One},
     true},
    {4,
     2,
     "VSStage",
     "",
     "",
     "PSStage2",
     InputLayoutKind::Stage,
     PrimitiveTopology::Triangle,
     1,
     true,
     true,
     {SrcAlpha, InvSrcAlpha},
     {One, Zero},
     true},
    {5,
     3,
     "VSSShadow",
     "",
     "",
     "PSSShadow",
     InputLayoutKind::Shadow,
     PrimitiveTopology::Triangle,
     1,
     true,
     false,
     {Zero, SrcColor},
     {SrcAlpha, One},
     false},
    {6,
     4,
     "VSSLight",
     "",
     "",
     "PSSLight",
     InputLayoutKind::Stage,
     PrimitiveTopology::Triangle,
     1,
     false,
     false,
     {SrcAlpha, InvSrcAlpha},
     {SrcAlpha, One},
     true},
};

}  // namespace

TEST(PipelineDesc, DerivationMatchesTable) {
    for (const bool vr : {false, true}) {
        const GBufferFormats formats = vr ? VrGBufferFormats() : DesktopGBufferFormats();
        EXPECT_EQ(formats.targets[0], PixelFormat::R8G8B8A8Unorm);
        EXPECT_EQ(formats.targets[1], PixelFormat::R8G8B8A8Unorm);
        EXPECT_EQ(formats.targets[2], PixelFormat::R32Float);
        const auto descs = BuildScenePipelineDescs(formats);
        for (const Row& row : kTable) {
            // Both modes and all rows run through the same expectations, so a failure needs the
            // row number and mode to be traceable.
            SCOPED_TRACE(testing::Message() << "No." << row.number << (vr ? " VR" : " desktop"));
            const PipelineStateDesc& d = descs[row.drawList];
            EXPECT_EQ(PipelineNumber(row.drawList), row.number);
            EXPECT_EQ(d.vertexShader, row.vs);
            EXPECT_EQ(d.hullShader, row.hs);
            EXPECT_EQ(d.domainShader, row.ds);
            EXPECT_EQ(d.pixelShader, row.ps);
            EXPECT_EQ(d.layout, row.layout);
            EXPECT_EQ(d.topology, row.topology);
            // Must stop the test on a mismatch, because the loop below indexes d.targets up to
            // row.targets.
            ASSERT_EQ(d.targets.size(), row.targets);
            for (size_t t = 0; t < row.targets; ++t) EXPECT_EQ(d.targets[t], formats.targets[t]);
            EXPECT_EQ(d.alphaToCoverage, row.a2c);
            EXPECT_EQ(d.independentBlend, row.independent);
            EXPECT_TRUE(d.blend[0].blendEnable);
            EXPECT_EQ(d.blend[0].color, row.color);
            EXPECT_EQ(d.blend[0].alpha, row.alpha);
            EXPECT_EQ(d.blend[0].writeMask, 0xF);
            // Every other target keeps the default: blending off, 1 x source + 0 x destination.
            for (int t = 1; t < kMaxTargets; ++t) EXPECT_EQ(d.blend[t], TargetBlend{});
            EXPECT_EQ(d.depthWrite, row.depthWrite);
            EXPECT_TRUE(d.depthTest);
            EXPECT_EQ(d.depthFormat, PixelFormat::D32Float);
            EXPECT_EQ(d.cull, CullMode::None);
        }
        const PipelineStateDesc final = BuildFinalPipelineDesc(formats);
        EXPECT_EQ(final.vertexShader, "VSFinal");
        EXPECT_EQ(final.pixelShader, "PSFinal");
        EXPECT_EQ(final.layout, InputLayoutKind::Quad);
        EXPECT_EQ(final.targets, std::vector<PixelFormat>{PixelFormat::R8G8B8A8Unorm});
        EXPECT_FALSE(final.blend[0].blendEnable);
        EXPECT_FALSE(final.alphaToCoverage);
        // One check covers both flags: the composite neither tests nor writes depth, which matches
        // its having no depth format.
        EXPECT_FALSE(final.depthTest || final.depthWrite);
        EXPECT_EQ(final.depthFormat, PixelFormat::None);
        EXPECT_EQ(final.cull, CullMode::Back);
    }
}

TEST(PipelineDesc, VertexLayoutsPackTheirElements) {
    struct Case {
        InputLayoutKind kind;
        // Sum of the element sizes without trailing padding. It differs from the stride only for
        // Shadow, 22 against 24.
        uint32_t packed;
        uint32_t stride;
        size_t elements;
    } cases[] = {
        {InputLayoutKind::Character, 88, 88, 8},
        {InputLayoutKind::Stage, 36, 36, 3},
        {InputLayoutKind::Shadow, 22, 24, 4},  // two padding bytes end each shadow vertex
        {InputLayoutKind::Quad, 20, 20, 2},
    };
    for (const Case& c : cases) {
        const VertexLayout layout = GetVertexLayout(c.kind);
        const uint32_t packed = std::accumulate(
            layout.elements.begin(), layout.elements.end(), 0u,
            [](uint32_t sum, VertexElementFormat f) { return sum + ElementSize(f); });
        // Kept apart from the stride check so that padding can't hide a wrong element: a Shadow
        // element grown by two bytes would sum to 24 and still fit the stride.
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(layout.elements.size(), c.elements);
    }
}
