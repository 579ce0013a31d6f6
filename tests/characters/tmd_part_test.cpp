// TMD parts: the vertices, draw records, materials and drawables built from the game's
// meshes, with malformed fixtures for the checks against what was loaded.
#include <gtest/gtest.h>

#include <cstring>

#include "character_fixture.h"
#include "testing/log_capture.h"

namespace {

using demodata::BoneStripDesc;
using demodata::TmdDesc;
using demodata::TmdMaterialDesc;

using VYNHostGirl::DecodeDrawRecordGroups;
using VYNHostGirl::TMDModel;

gamedata::TMDMesh Parse(const TmdDesc& desc) {
    return gamedata::TMDMesh(demodata::WriteTmd(desc));
}

bool Logged(const LogCapture& log, const std::string& part) {
    for (const std::string& line : log.Lines())
        if (line.rfind("warning", 0) == 0 && line.find(part) != std::string::npos) return true;
    return false;
}

TEST(TmdVerticesTest, FieldsOfTheVertex) {
    TmdDesc d = demodata::BoneStripMesh({.boneCount = 1});
    d.vertices[0].u = -512;
    d.vertices[0].v = -1024;
    d.vertices[1].v = 0;
    d.vertices[2].weight = {255, 0, 0, 0};
    d.vertices[2].bone = {7, 0, 0, 0};
    d.vertices[3].weight = {128, 127, 0, 0};
    d.vertices[3].bone = {3, 4, 0, 0};
    const auto v = VYNHostGirl::BuildTMDModelVertices(Parse(d), false, 16);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].texcoord0[0], -0.5f);
    EXPECT_FLOAT_EQ(v[0].texcoord0[1], 0.0f);
    EXPECT_FLOAT_EQ(v[1].texcoord0[1], 1.0f);
    EXPECT_EQ(std::vector<float>(v[2].weight, v[2].weight + 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint16_t>(v[2].boneNo, v[2].boneNo + 4),
              (std::vector<uint16_t>{7, 0, 0, 0}));
    EXPECT_FLOAT_EQ(v[3].weight[0], 128 / 255.0f);  // ordinary blends stay as stored
    EXPECT_FLOAT_EQ(v[3].weight[1], 127 / 255.0f);
    // The strip faces +z: clockwise front faces get +z normals and a full tangent frame.
    EXPECT_FLOAT_EQ(v[1].normal[2], 1.0f);
    EXPECT_FLOAT_EQ(v[1].tangent[0] * v[1].tangent[0] + v[1].tangent[1] * v[1].tangent[1], 1.0f);
    EXPECT_EQ(v[1].texcoord1[0], 0.0f);
}

// Four weights that name one bone must move the vertex once, where that bone puts it:
// the stored (decoded) weights of 1, 1, 1, 1 on bone 0 would otherwise add the bone's
// transform four times over in any skinning that sums weights.
TEST(TmdVerticesTest, RepeatedBoneWeightsTransformOnce) {
    TmdDesc strip = demodata::BoneStripMesh({.boneCount = 2, .repeatedTipWeights = true});
    TmdDesc decoded = strip;
    decoded.vertexFormat = 0x0165;  // 20-byte records: every weight 0xFF on bone 0
    decoded.layout = demodata::TmdVertexLayout::Record20;
    const platform::Matrix bone1 =
        platform::Matrix::Translation(0.5f, 0, 0) * platform::Matrix::RotationZ(1.0f);
    const platform::Matrix bones[2] = {platform::Matrix::Translation(0, 0, 3), bone1};
    auto skin = [&bones](const CharacterVertex& v) {
        platform::Vector4 sum;
        for (int k = 0; k < 4; ++k) {
            const platform::Vector4 p = platform::TransformPoint(
                {v.position[0], v.position[1], v.position[2], 1}, bones[v.boneNo[k]]);
            for (int c = 0; c < 3; ++c) sum[c] += v.weight[k] * p[c];
        }
        return sum;
    };
    struct Case {
        const char* name;
        TmdDesc mesh;
        size_t vertex;
        platform::Matrix transform;
    } cases[] = {{"four weights on bone 1", strip, 6, bone1},
                 {"decoded format, bone 0", decoded, 6, bones[0]}};
    for (const Case& c : cases) {
        const auto v = VYNHostGirl::BuildTMDModelVertices(Parse(c.mesh), false, 6);
        const CharacterVertex& tip = v[c.vertex];
        EXPECT_EQ(std::vector<float>(tip.weight, tip.weight + 4), (std::vector<float>{1, 0, 0, 0}))
            << c.name;
        const platform::Vector4 once = platform::TransformPoint(
            {tip.position[0], tip.position[1], tip.position[2], 1}, c.transform);
        const platform::Vector4 got = skin(tip);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], once[k], 1e-5f) << c.name;
    }
}

TEST(TmdVerticesTest, BonesPastTheArmatureLoseTheirWeight) {
    LogCapture log;
    TmdDesc d = demodata::BoneStripMesh({.boneCount = 1});
    d.vertices[0].weight = {200, 55, 0, 0};
    d.vertices[0].bone = {0, 250, 0, 0};
    const auto v = VYNHostGirl::BuildTMDModelVertices(Parse(d), false, 5);
    EXPECT_FLOAT_EQ(v[0].weight[0], 200 / 255.0f);
    EXPECT_EQ(v[0].weight[1], 0.0f);
    EXPECT_EQ(v[0].boneNo[1], 0);
    EXPECT_TRUE(Logged(log, "past the 5 of the armature"));
}

TEST(TmdVerticesTest, SmoothingStaysInsideEachPrimitiveGroup) {
    // Two segments meet at y = 1 with their own vertices; tilt the second so that its
    // normal differs, and put both in one group or in two.
    TmdDesc d = demodata::BoneStripMesh({.boneCount = 2});
    for (int i = 6; i < 8; ++i) d.vertices[i].position[2] = 1.0f;  // top of segment 1 leans
    for (bool oneGroup : {true, false}) {
        TmdDesc g = d;
        if (oneGroup) g.groups = {{4, 0}};
        const auto v = VYNHostGirl::BuildTMDModelVertices(Parse(g), true, 6);
        // Vertex 3 (top left of segment 0) and 4 (bottom left of segment 1) share (-0.2, 1, 0).
        const bool same = std::memcmp(v[3].normal, v[4].normal, sizeof v[3].normal) == 0;
        EXPECT_EQ(same, oneGroup);
    }
}

TEST(TmdDrawRecordsTest, StreamDecoding) {
    TmdDesc d = demodata::BoneStripMesh({.boneCount = 3});
    d.materials.resize(3);
    d.drawCommands = {0x2002, 0x3000, 0x3001, 0x1000, 0x3002};
    auto groups = DecodeDrawRecordGroups(Parse(d), 3);
    ASSERT_EQ(groups.size(), 1u);  // the record after the last 0x10 is dropped
    ASSERT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][1].firstIndex, 6u);
    EXPECT_EQ(groups[0][1].indexCount, 6u);
    EXPECT_EQ(groups[0][1].materialIndex, 2u);
    d.drawCommands = {0x2001, 0x3000, 0x1000, 0x1000, 0x4000, 0x3001, 0x1000};
    groups = DecodeDrawRecordGroups(Parse(d), 3);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_TRUE(groups[1].empty());  // two 0x10 in a row make an empty group
    EXPECT_EQ(groups[2].size(), 1u);
}

// Malformed streams: a group the mesh lacks, a group past the triangles, a material past
// the loaded ones. Each record is left out with a warning; the rest still draws.
TEST(TmdDrawRecordsTest, BadRecordsAreSkipped) {
    TmdDesc d = demodata::BoneStripMesh({.boneCount = 2});
    d.groups.push_back({2, 3});  // triangles 3-4 of 4
    struct Case {
        std::vector<uint16_t> stream;
        const char* warning;
    } cases[] = {{{0x2000, 0x3009, 0x3000, 0x1000}, "primitive group 9 of 3"},
                 {{0x2000, 0x3002, 0x3000, 0x1000}, "reaches past the 4 triangles"},
                 {{0x2005, 0x3001, 0x2000, 0x3000, 0x1000}, "material 5 of 1"}};
    for (const Case& c : cases) {
        LogCapture log;
        d.drawCommands = c.stream;
        const auto groups = DecodeDrawRecordGroups(Parse(d), 1);
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_EQ(groups[0].size(), 1u) << c.warning;
        EXPECT_EQ(groups[0][0].firstIndex, 0u);
        EXPECT_TRUE(Logged(log, c.warning)) << c.warning;
    }
}

class TmdModelTest : public vyn_test::CharacterGpuTest {};

TEST_F(TmdModelTest, MaterialsViewsAndDrawLists) {
    TmdMaterialDesc plain;
    plain.textures[0] = 0;
    plain.color = {0.25f, 0.5f, 0.75f};
    plain.word49 = Bits(0.125f);
    TmdMaterialDesc second = plain;
    second.textures[3] = 1;
    second.textures[4] = 0;
    TmdDesc mesh = demodata::BoneStripMesh(
        {.boneCount = 2, .materials = {plain, second}, .segmentMaterials = {0, 1}});
    const std::vector<demodata::Image> textures = {demodata::Image(16, 0xFF102030),
                                                   demodata::Image(16, 0xFF405060)};
    for (const char* file : {"hed00019ac.cat", "hed00018ac.cat"}) {
        auto& part = Part(file, mesh, textures);
        auto model = part.CreateModel();
        auto armature = part.CreateArmature();
        auto& m = static_cast<TMDModel&>(*model);
        ASSERT_EQ(m.textureViews.size(), 2u);
        ASSERT_EQ(m.materials.size(), 2u);
        EXPECT_EQ(m.materials[0].baseTexture, m.textureViews[0]);
        EXPECT_FALSE(m.materials[0].normalTexture);  // -1: the default normal at draw time
        EXPECT_EQ(m.materials[1].normalTexture, m.textureViews[1]);
        EXPECT_EQ(m.materials[1].extraTexture, m.textureViews[0]);
        ASSERT_TRUE(m.defaults);
        EXPECT_TRUE(m.defaults->defaultNormalView);
        EXPECT_TRUE(m.defaults->defaultBlackView);
        const float* c = m.materials[0].constants;
        EXPECT_EQ(std::vector<float>(c + 4, c + 8), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
        EXPECT_EQ(c[render::kMaterialOutlineFactor], 0.125f);
        EXPECT_EQ(c[0] + c[3] + c[11] + c[13] + c[14], 0.0f);
        render::RendererParam params;
        params[3] = 0.7f;
        params[13] = 2.0f;
        params[14] = 0.5f;
        m.SetRenderParams(params);
        EXPECT_EQ(c[3], 0.7f);
        EXPECT_EQ(c[13], 2.0f);
        EXPECT_EQ(c[14], 0.5f);
        EXPECT_EQ(c[4], 0.25f);  // the rest as the extractor wrote it

        render::DrawLists lists;
        m.AddToRenderer(lists, armature.get());
        const bool forwardFile = std::string(file) == "hed00019ac.cat";
        EXPECT_EQ(lists[render::DrawListIndex::Character].size(), forwardFile ? 1u : 2u) << file;
        EXPECT_EQ(lists[render::DrawListIndex::CharacterForward].size(), forwardFile ? 1u : 0u)
            << file;
        // The same armature again keeps the drawables; another rebuilds them.
        const auto* first = m.parts[0].get();
        lists.Clear();
        m.AddToRenderer(lists, armature.get());
        EXPECT_EQ(m.parts[0].get(), first);
        auto other = part.CreateArmature();
        m.AddToRenderer(lists, other.get());
        EXPECT_EQ(m.parts[0]->armature, other.get());
    }
}

// A material naming a texture the part did not load is drawn with the default texture.
TEST_F(TmdModelTest, TextureIndexPastTheLoadedTexturesUsesTheDefault) {
    LogCapture log;
    TmdMaterialDesc bad;
    bad.textures[0] = 3;
    bad.textures[3] = 0;
    TmdDesc mesh = demodata::BoneStripMesh({.boneCount = 1, .materials = {bad}});
    auto& part = Part("bad.cat", mesh, {demodata::Image(16, 0xFF00FF00)});
    auto model = part.CreateModel();
    const auto& m = static_cast<TMDModel&>(*model);
    EXPECT_FALSE(m.materials[0].baseTexture);
    EXPECT_EQ(m.materials[0].normalTexture, m.textureViews[0]);
    EXPECT_TRUE(Logged(log, "material 0 layer 0 names texture 3 of 1"));
}

// Triangles naming vertices the mesh lacks collapse instead of reading past the buffer.
TEST_F(TmdModelTest, TrianglesPastTheVerticesCollapse) {
    LogCapture log;
    TmdDesc mesh = demodata::BoneStripMesh({.boneCount = 1});
    mesh.triangles[1] = {0, 9, 2};
    auto model = Part("holes.cat", mesh).CreateModel();
    const auto& m = static_cast<TMDModel&>(*model);
    const auto* indices = reinterpret_cast<const uint16_t*>(m.indexBuffer->Mapped());
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6),
              (std::vector<uint16_t>{0, 2, 1, 0, 0, 0}));
    EXPECT_EQ(m.vertexCount, 4u);
    EXPECT_TRUE(Logged(log, "1 triangles name vertices past the 4"));
}

}  // namespace
