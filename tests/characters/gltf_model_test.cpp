// glTF and composite costumes on lavapipe with the validation layer on: the model's parts,
// materials and textures, the body armature from the skin, the composite skeleton on the
// reference body, and the same mesh drawn from differently laid out files.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include <stb_image_write.h>

#include "character_fixture.h"
#include "characters/composite_gltf.h"
#include "characters/gltf_model.h"
#include "demodata/demo_set.h"
#include "demodata/demo_show.h"
#include "gamedata/tmd.h"
#include "gltf_fixture.h"
#include "platform/data_roots.h"
#include "render/renderer.h"
#include "showdata/costume.h"
#include "testing/frame_driver.h"
#include "testing/log_capture.h"
#include "testing/open_watch.h"
#include "testing/perspective.h"

namespace {

using demodata::GltfDesc;
using nlohmann::ordered_json;
using vyn_test::BoxPrimitive;
using vyn_test::ChainSkeleton;
using VYNHostGirl::CompositeGLTFDesc;
using VYNHostGirl::GLTFCostumeError;
using VYNHostGirl::GLTFExtractor;

class GltfModelTest : public vyn_test::CharacterGpuTest {
protected:
    // Writes `desc` as dir/name.gltf with its buffer and returns a costume for it.
    std::shared_ptr<showdata::VYNCostume> Write(const std::string& name, const GltfDesc& desc) {
        const demodata::GltfFiles f = demodata::WriteGltf(desc);
        dir.Write(name + ".gltf", f.Text());
        if (!desc.bufferUri.empty()) dir.WriteBytes(desc.bufferUri, f.buffer);
        auto costume = std::make_shared<showdata::VYNCostume>();
        costume->kind = showdata::CostumeKind::Gltf;
        costume->gltf_path = name + ".gltf";
        return costume;
    }
    std::unique_ptr<GLTFExtractor> Extractor(std::shared_ptr<showdata::VYNCostume> costume,
                                             uint32_t hg = 0) {
        auto e = std::make_unique<GLTFExtractor>(gpu.get(), nullptr, costume, hg, 0);
        e->descriptorBlock = &block;
        e->settings.RayForShade = {0.25f, -1.0f, 0.5f};
        e->settings.DiffuseThreshold = 0.75f;
        return e;
    }
    static GLTFExtractor::GLTFModel& AsGltf(VYNHostGirl::Model& m) {
        return static_cast<GLTFExtractor::GLTFModel&>(m);
    }
    static const CharacterVertex& VertexOf(const VYNHostGirl::GLTFMeshPart& part, size_t i) {
        return reinterpret_cast<const CharacterVertex*>(part.vertexBuffer->Mapped())[i];
    }
};

// The demo costume: a 16-bit and a 32-bit part, the skin shortcut "body.png", a remapped
// texture whose URI carries a percent escape, the outline colour and the shade settings.
TEST_F(GltfModelTest, DemoCostumeModel) {
    dir.WriteBytes(VYNHostGirl::GetCharacterTexturePath(0),
                   demodata::WriteSkinTextures({0xFF0000FF, 0xFF00FF00}, 2));
    auto costume = Write("dress", demodata::DemoGltfCostume("dress%20red.png", "dress.bin"));
    dir.WriteBytes("dress red.png", demodata::WritePng(1, 1, {0xFF0000FF}));
    dir.WriteBytes("blue.png", demodata::WritePng(1, 1, {0xFFFF0000}));
    costume->texture_remap["dress red.png"] = "blue.png";
    LogCapture log;
    auto extractor = Extractor(costume);
    auto model = extractor->CreateModel();
    auto& m = AsGltf(*model);
    ASSERT_EQ(m.meshParts.size(), 2u);
    EXPECT_EQ(m.meshParts[0].indexType, gfx::IndexFormat::U16);
    EXPECT_EQ(m.meshParts[1].indexType, gfx::IndexFormat::U32);
    EXPECT_EQ(m.meshParts[0].indexCount, 14u * 36);  // head, neck, six boxes a side
    EXPECT_EQ(m.meshParts[1].indexCount, 5u * 36);
    ASSERT_EQ(m.materials.size(), 2u);
    for (const auto& mat : m.materials) {
        EXPECT_TRUE(mat.baseTexture);
        EXPECT_TRUE(mat.extraTexture);
        EXPECT_FALSE(mat.normalTexture);
        EXPECT_EQ(mat.constants[0], 0.25f);
        EXPECT_EQ(mat.constants[2], 0.5f);
        EXPECT_EQ(mat.constants[render::kMaterialDiffuseThreshold], 0.75f);
    }
    const float* outline = m.materials[1].constants;
    EXPECT_NEAR(outline[4], 0.1f, 1e-6f);
    EXPECT_NEAR(outline[5], 0.05f, 1e-6f);
    EXPECT_NEAR(outline[6], 0.3f, 1e-6f);
    EXPECT_EQ(outline[7], 1.0f);
    EXPECT_EQ(outline[render::kMaterialOutlineFactor], 0.15f);
    EXPECT_EQ(m.materials[0].constants[4], 0.0f);
    EXPECT_EQ(m.materials[0].constants[render::kMaterialOutlineFactor], 0.0f);
    // Skin, body ramp, the remapped file, the ramp; the red file is never opened.
    ASSERT_EQ(m.loadedTextures.size(), 4u);
    EXPECT_EQ(m.loadedTextures[1], VYNHostGirl::GetBodyRampTexture(*gpu));
    EXPECT_EQ(m.loadedTextures[3], VYNHostGirl::GetRampTexture(*gpu));
    const auto& cache = gpu->GetTextureLoader()->texturesByPath;
    EXPECT_EQ(cache.count("blue.png"), 1u);
    EXPECT_EQ(cache.count("dress red.png"), 0u);
    EXPECT_EQ(log.Text().find("warn"), std::string::npos) << log.Text();
    // The chain of the ponytail, as joints.
    const auto chains = extractor->PhysChains();
    const auto& names = demodata::DemoGltfJointNames();
    ASSERT_EQ(chains.size(), 1u);
    ASSERT_EQ(chains[0].size(), 1u);
    ASSERT_EQ(chains[0][0].size(), 3u);
    EXPECT_EQ(names[size_t(chains[0][0][2])], "phys_0_0_2");
    EXPECT_EQ(extractor->JointTails()[1], (std::array<float, 3>{0, 90.0f, 0}));  // in cm
}

// A texture_remap key with escapes decoded: the URI %E3%81%82.png is "あ.png"; a missing
// texture file and a material without a base texture get the default with a warning.
TEST_F(GltfModelTest, TextureRemapMissingFilesAndDefaults) {
    GltfDesc d = ChainSkeleton({"bone_parent"});
    d.materials = {{"%E3%81%82.png", "", nullptr}, {"gone.png", "n%20b.png", nullptr}, {}};
    d.meshes = {{BoxPrimitive(0)}};
    d.meshes[0][0].material = 2;
    auto costume = Write("remap", d);
    costume->texture_remap["あ.png"] = "b.png";
    dir.WriteBytes("b.png", demodata::WritePng(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFF0000FF, 0}));
    dir.WriteBytes("n b.png", demodata::WritePng(1, 1, {0xFFFF8080}));
    LogCapture log;
    auto model = Extractor(costume)->CreateModel();
    auto& m = AsGltf(*model);
    ASSERT_EQ(m.materials.size(), 3u);
    EXPECT_TRUE(m.materials[0].baseTexture);
    EXPECT_FALSE(m.materials[1].baseTexture);
    EXPECT_TRUE(m.materials[1].normalTexture);
    EXPECT_FALSE(m.materials[2].baseTexture);
    EXPECT_EQ(gpu->GetTextureLoader()->texturesByPath.count("b.png"), 1u);
    const std::string text = log.Text();
    EXPECT_NE(text.find("warning テクスチャファイルが開けません。gone.png (glTF remap.gltf: "
                        "material 1 base texture"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("warning glTF remap.gltf: material 2 has no base texture image"),
              std::string::npos)
        << text;
    // Drawn with the defaults in place of the missing views.
    vyn_test::FrameDriver host(gpu->GetDevice(), kSize, kSize, false,
                               render::AllocateDescriptorBlock(4).gpuStart);
    const auto renderer = MakeRenderer();
    auto extractor = Extractor(costume);
    auto armature = extractor->CreateArmature(true);
    model->AddToRenderer(renderer->Lists(), armature.get());
    armature->BeginFrame(0);
    armature->Update();
    host.RenderFrame(*renderer);
}

// The armature: joints named by the standard skeleton (a later duplicate wins, BONE_END
// names no bone), translations only, the hierarchy and parents from the nodes, and the
// control bones for a second-set motion.
TEST_F(GltfModelTest, ArmatureFromTheSkin) {
    GltfDesc d = ChainSkeleton({"bone_parent", "breast_L", "BONE_END", "breast_L", "body1"});
    d.materials = {{}};
    d.meshes = {{BoxPrimitive(0)}};
    auto costume = Write("arm", d);
    auto armature = Extractor(costume)->CreateArmature(true);
    ASSERT_EQ(armature->BoneCount(), 5u);
    EXPECT_EQ(armature->GetBoneIndex(VYNHostGirl::breast_L), 3);
    EXPECT_EQ(armature->GetBoneIndex(VYNHostGirl::body1), 4);
    EXPECT_EQ(armature->GetBoneIndex(VYNHostGirl::bone_parent), 0);
    for (int id = 0; id < int(VYNHostGirl::kStandardBoneCount); ++id)
        EXPECT_NE(armature->GetBoneIndex(uint32_t(id)), 2) << id;
    EXPECT_EQ(armature->inverseBind[3].m[3][1], -3.0f);
    EXPECT_EQ(armature->bind[3].m[3][1], 3.0f);
    EXPECT_EQ(armature->children[1], std::vector<int>{2});
    EXPECT_EQ(armature->GetParentBone(4), 3);
    EXPECT_EQ(armature->GetParentBone(0), -1);

    // The demo costume has arms: a second-set motion adds the four control bones.
    auto demo = Write("demo", demodata::DemoGltfCostume("x.png", "demo.bin"));
    auto tulo = Extractor(demo)->CreateArmature(false);
    const size_t joints = demodata::DemoGltfJointNames().size();
    EXPECT_EQ(tulo->BoneCount(), joints + 4);
    EXPECT_EQ(tulo->GetBoneIndex(VYNHostGirl::Control1_R), int(joints));
    EXPECT_EQ(Extractor(demo)->CreateArmature(true)->GetBoneIndex(VYNHostGirl::Control1_R), -1);
}

TEST_F(GltfModelTest, BadCostumesThrowInsteadOfEnding) {
    GltfDesc notRoot = ChainSkeleton({"body1", "bone_parent"});
    notRoot.materials = {{}};
    notRoot.meshes = {{BoxPrimitive(0)}};
    try {
        Extractor(Write("root", notRoot))->CreateArmature(true);
        ADD_FAILURE() << "accepted";
    } catch (const GLTFCostumeError& e) {
        EXPECT_EQ(e.lines, (std::vector<std::string>{"Armatureのrootがbone_parentではありません。",
                                                     "root.gltf"}));
    }
    // A bad primitive stops the model, not the process.
    GltfDesc badJoint = notRoot;
    badJoint.meshes[0][0].vertices[3].joints[2] = 9;
    EXPECT_THROW(Extractor(Write("joint", badJoint))->CreateModel(), GLTFCostumeError);
    auto missing = std::make_shared<showdata::VYNCostume>();
    missing->gltf_path = "nowhere.gltf";
    EXPECT_THROW(Extractor(missing), GLTFCostumeError);
}

// The same two boxes written tightly packed and interleaved with offsets (and embedded)
// draw the same picture.
TEST_F(GltfModelTest, InterleavedAndPackedFilesDrawTheSamePicture) {
    GltfDesc d = ChainSkeleton({"bone_parent", "body1"});
    d.materials = {{"check.png", "", nullptr}};
    d.meshes = {{BoxPrimitive(0, demodata::kGltfU16, 0.4f), BoxPrimitive(1, demodata::kGltfU32)}};
    std::vector<uint32_t> check(16);
    for (uint32_t i = 0; i < 16; ++i) check[i] = (i + i / 4) % 2 ? 0xFF20C040 : 0xFFE0E0E0;
    dir.WriteBytes("check.png", demodata::WritePng(4, 4, check));

    vyn_test::FrameDriver host(gpu->GetDevice(), kSize, kSize, false,
                               render::AllocateDescriptorBlock(4).gpuStart);
    host.SetCamera(0,
                   platform::Matrix::RotationY(0.6f) * platform::Matrix::Translation(0, -0.7f, -3),
                   vyn_test::Perspective(1.0f));
    const auto renderer = MakeRenderer();
    auto draw = [&](const std::string& name, const GltfDesc& desc) {
        auto extractor = Extractor(Write(name, desc));
        extractor->settings = {};  // unshaded: the texture as it is
        auto model = extractor->CreateModel();
        auto armature = extractor->CreateArmature(true);
        renderer->Lists().Clear();
        model->AddToRenderer(renderer->Lists(), armature.get());
        std::vector<uint8_t> image;
        for (int frame = 0; frame < 2; ++frame) {  // both frame indices' bone buffers
            armature->BeginFrame(frame);
            armature->TransformBone(1, platform::Matrix::RotationZ(0.5f));
            armature->Update();
            host.RenderFrame(*renderer);
            image = host.ReadTarget();
        }
        gpu->GetDevice().WaitIdle();
        renderer->Lists().Clear();
        return image;
    };
    d.bufferUri = "packed.bin";
    const auto packed = draw("packed", d);
    size_t lit = 0;
    for (size_t i = 0; i < packed.size(); i += 4) lit += packed[i] + packed[i + 1] > 0;
    EXPECT_GT(lit, kSize * kSize / 20) << "the boxes cover part of the picture";
    d.interleaved = true;
    d.accessorOffset = 12;
    d.viewPadding = 8;
    d.bufferUri = "interleaved.bin";
    EXPECT_EQ(draw("interleaved", d), packed);
    d.bufferUri = "";
    EXPECT_EQ(draw("embedded", d), packed);
}

// A standard glTF box (counter-clockwise front faces, a normal per face as exporters
// write a hard edge) gets the normals of the same box read as the game's own parts
// (clockwise), pointing out of it. Without normals in the file the vertices at one corner
// are evened out into one normal, as the game's meshes are.
TEST_F(GltfModelTest, CounterClockwiseFilesGetTheGameMeshNormals) {
    demodata::GltfPrimitiveDesc box;
    demodata::AddGltfBox(box, {0, 0, 0}, {0.3f, 0.5f, 0.7f}, 0);
    demodata::TmdDesc tmd;
    for (const demodata::GltfVertex& v : box.vertices) {
        demodata::TmdVertexDesc t;
        t.position = v.position;
        t.weight = {255, 0, 0, 0};
        tmd.vertices.push_back(t);
    }
    for (size_t i = 0; i < box.indices.size(); i += 3)  // the game winds the other way
        tmd.triangles.push_back(
            {uint16_t(box.indices[i]), uint16_t(box.indices[i + 2]), uint16_t(box.indices[i + 1])});
    tmd.groups = {{uint16_t(tmd.triangles.size()), 0}};
    tmd.drawCommands = {0x2000, 0x3000, 0x1000};
    tmd.materials = {demodata::TmdMaterialDesc{}};
    tmd.boneMatrices = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    tmd.bones = {{{0, 0, 0}, -1}};
    const demodata::Bytes bytes = demodata::WriteTmd(tmd);
    const gamedata::TMDMesh mesh{gamedata::vyntree::ByteView(std::span<const uint8_t>(bytes))};
    const auto game = VYNHostGirl::BuildTMDModelVertices(mesh, false, 1);

    GltfDesc d = ChainSkeleton({"bone_parent"});
    d.materials = {{}};
    d.meshes = {{box}};
    vyn_test::MemoryFiles files;
    const auto model = VYNHostGirl::LoadGltf(files.PutGltf("box", d), files.Access());
    const auto gltf = VYNHostGirl::ReadPrimitive(*model, 0, 0, "box.gltf", 1, {});
    ASSERT_TRUE(gltf);
    ASSERT_EQ(gltf->vertices.size(), game.size());
    for (size_t i = 0; i < game.size(); ++i) {
        float outwards = 0;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(gltf->vertices[i].normal[c], game[i].normal[c], 1e-5f) << i;
            EXPECT_NEAR(gltf->vertices[i].normal[c], box.vertices[i].normal[size_t(c)], 1e-5f) << i;
            outwards += gltf->vertices[i].normal[c] * gltf->vertices[i].position[c];
        }
        EXPECT_GT(outwards, 0.0f) << "vertex " << i << " points into the box";
    }

    const auto bare = VYNHostGirl::LoadGltf(
        files.PutGltf("bare", d,
                      [](ordered_json& doc) {
                          doc["meshes"][0]["primitives"][0]["attributes"].erase("NORMAL");
                      }),
        files.Access());
    const auto smooth = VYNHostGirl::ReadPrimitive(*bare, 0, 0, "bare.gltf", 1, {});
    ASSERT_TRUE(smooth);
    for (size_t i = 0; i < box.vertices.size(); ++i)
        for (size_t j = 0; j < box.vertices.size(); ++j) {
            if (box.vertices[i].position != box.vertices[j].position) continue;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(smooth->vertices[i].normal[c], smooth->vertices[j].normal[c]) << i;
            float outwards = 0;
            for (int c = 0; c < 3; ++c)
                outwards += smooth->vertices[i].normal[c] * smooth->vertices[i].position[c];
            EXPECT_GT(outwards, 0.0f) << i;
        }
}

// Boxes lit from the camera: the face toward it shows its base colour in full. The base
// colour is white without a base texture, an embedded (data URI) image, and a file whose
// URI differs from its name in letter case and separators; files named as exporters name
// them: JPEG files as .jpeg and .JPG, escapes in lower case. An image URI that leaves the
// costume's folder is refused without opening the file, a missing file and an image larger
// than the device allows are warnings naming the file, and the default is drawn.
TEST_F(GltfModelTest, BoxesLitFromTheFrontShowTheirBaseColour) {
    const std::vector<uint32_t> red(4, 0xFF2020E0), green(4, 0xFF20C040), blue(4, 0xFFE08020);
    const demodata::Bytes redPng = demodata::WritePng(2, 2, red);
    std::string dataUri = "data:image/png;base64,";
    {
        static const char* const kDigits =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (size_t i = 0; i < redPng.size(); i += 3) {
            uint32_t v = uint32_t(redPng[i]) << 16;
            if (i + 1 < redPng.size()) v |= uint32_t(redPng[i + 1]) << 8;
            if (i + 2 < redPng.size()) v |= redPng[i + 2];
            dataUri += kDigits[(v >> 18) & 63];
            dataUri += kDigits[(v >> 12) & 63];
            dataUri += i + 1 < redPng.size() ? kDigits[(v >> 6) & 63] : '=';
            dataUri += i + 2 < redPng.size() ? kDigits[v & 63] : '=';
        }
    }
    dir.WriteBytes("box/sub/TEX.png", demodata::WritePng(2, 2, green));
    dir.WriteBytes("secret.png", demodata::WritePng(2, 2, blue));
    // JPEG files as an encoder writes them: one flat colour, which survives the encoding.
    const std::array<uint8_t, 8 * 8 * 3> orange = [] {
        std::array<uint8_t, 8 * 8 * 3> t;
        for (size_t i = 0; i < t.size(); i += 3) t[i] = 0xF0, t[i + 1] = 0x80, t[i + 2] = 0x20;
        return t;
    }();
    for (const char* name : {"box/dress.jpeg", "box/DRESS2.JPG"})
        ASSERT_TRUE(stbi_write_jpg(dir.File(name).c_str(), 8, 8, 3, orange.data(), 100));
    dir.WriteBytes("box/dress-red.png", demodata::WritePng(2, 2, red));
    dir.WriteBytes("box/\xE3\x81\x82.png", demodata::WritePng(2, 2, green));
    const uint32_t limit = gpu->GetDevice().Properties().limits.maxImageDimension2D;
    dir.WriteBytes(
        "box/wide.png",
        demodata::WritePng(limit + 1, 2, std::vector<uint32_t>(size_t(limit + 1) * 2, 0xFF2020E0)));
    struct Case {
        std::string image;
        std::array<int, 3> rgb;
        std::string warning;  // empty: none
    } cases[] = {
        {"", {255, 255, 255}, "has no base texture image"},
        {dataUri, {0xE0, 0x20, 0x20}, ""},
        {"Sub\\Tex.PNG", {0x40, 0xC0, 0x20}, ""},
        {"../secret.png", {255, 255, 255}, "lies outside the costume's folder; refused"},
        {"dress.jpeg", {0xF0, 0x80, 0x20}, ""},
        {"DRESS2.JPG", {0xF0, 0x80, 0x20}, ""},
        {"dress%2dred.png", {0xE0, 0x20, 0x20}, ""},
        {"%e3%81%82.png", {0x40, 0xC0, 0x20}, ""},
        {"gone.png", {255, 255, 255}, "テクスチャファイルが開けません。box/gone.png"},
        {"wide.png",
         {255, 255, 255},
         "テクスチャファイルが開けません。box/wide.png (glTF box/box9.gltf: material 0 base "
         "texture; the default is used: the image is " +
             std::to_string(limit + 1) + "x2, larger than the " + std::to_string(limit)},
    };
    vyn_test::FrameDriver host(gpu->GetDevice(), kSize, kSize, false,
                               render::AllocateDescriptorBlock(4).gpuStart);
    host.SetCamera(0, platform::Matrix::Translation(0, 0, -3), vyn_test::Perspective(1.0f));
    const auto renderer = MakeRenderer();
    int n = 0;
    for (const Case& c : cases) {
        GltfDesc d = ChainSkeleton({"bone_parent"});
        d.materials = {{c.image, "", nullptr}};
        d.meshes = {{BoxPrimitive(0)}};
        d.bufferUri = "box" + std::to_string(n) + ".bin";
        auto costume = Write("box/box" + std::to_string(n++), d);
        dir.WriteBytes("box/" + d.bufferUri, demodata::WriteGltf(d).buffer);
        LogCapture log;
        OpenWatch watch({dir.File("secret.png")});
        auto extractor = Extractor(costume);
        extractor->settings.RayForShade = {0, 0, -1};  // from the camera into the scene
        extractor->settings.DiffuseThreshold = 0.5f;
        auto model = extractor->CreateModel();
        auto armature = extractor->CreateArmature(true);
        EXPECT_EQ(watch.Opened(), std::set<std::string>{}) << c.image;
        renderer->Lists().Clear();
        model->AddToRenderer(renderer->Lists(), armature.get());
        armature->BeginFrame(0);
        armature->Update();
        host.RenderFrame(*renderer);
        const auto image = host.ReadTarget();
        gpu->GetDevice().WaitIdle();
        renderer->Lists().Clear();
        const auto centre = vyn_test::PixelAt(image, kSize, kSize / 2, kSize / 2);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(centre[ch], c.rgb[ch], 3) << c.image.substr(0, 40) << " channel " << ch;
        if (c.warning.empty())
            EXPECT_EQ(log.Text().find("warn"), std::string::npos) << log.Text();
        else
            EXPECT_NE(log.Text().find(c.warning), std::string::npos) << log.Text();
    }
}

class CompositeTest : public GltfModelTest {
protected:
    void SetUp() override {
        GltfModelTest::SetUp();
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoGltfCostumes(dir.Path().string(), &error)) << error;
        dir.WriteBytes(VYNHostGirl::GetCharacterTexturePath(0),
                       demodata::WriteSkinTextures({0xFF0000FF}, 1));
    }
    std::string Put(const std::string& name, const GltfDesc& d) {
        Write(name, d);
        return name + ".gltf";
    }
};

// The reference body gives the 65 standard bones, their hierarchy and tails (only from a
// body of all 88 bones).
TEST_F(CompositeTest, SkeletonFromTheReferenceBody) {
    CompositeGLTFDesc desc;
    VYNHostGirl::InitCompositeSkeleton(desc);
    ASSERT_EQ(desc.skeleton.size(), 65u);
    ASSERT_EQ(desc.children.size(), 65u);
    ASSERT_EQ(desc.tails.size(), 65u);
    EXPECT_NEAR(desc.skeleton[VYNHostGirl::head].m[3][1], -146.0f, 1e-3f);  // rests at 146 cm
    EXPECT_NEAR(desc.skeleton[VYNHostGirl::leg2_L].m[3][1], -48.0f, 1e-3f);
    EXPECT_NEAR(desc.tails[VYNHostGirl::leg2_L][1], -42.0f, 1e-4f);
    EXPECT_EQ(desc.children[VYNHostGirl::leg1_L], std::vector<int>{VYNHostGirl::leg2_L});
    EXPECT_EQ(desc.children[VYNHostGirl::neck], std::vector<int>{VYNHostGirl::head});

    // A body of 60 bones: its tails would shift, so none are taken.
    demodata::BoneStripDesc strip;
    strip.boneCount = 60;
    dir.WriteBytes("short.cat",
                   demodata::WriteCharacterPart(demodata::BoneStripMesh(strip), {}, 4));
    LogCapture log;
    CompositeGLTFDesc shortDesc;
    VYNHostGirl::InitCompositeSkeleton(shortDesc, "short.cat");
    EXPECT_EQ(shortDesc.tails[5], (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(shortDesc.skeleton[5].m[3][1], -5.0f);
    EXPECT_NE(log.Text().find("has 60 of the 88 bones"), std::string::npos) << log.Text();
    CompositeGLTFDesc none;
    EXPECT_THROW(VYNHostGirl::InitCompositeSkeleton(none, "absent.cat"), GLTFCostumeError);
}

// Two files: a standard name in both maps to its standard bone in both; added bones follow
// the standard ones in the order met, with tails (x, -y, z); the same chain name in two files
// makes two groups.
TEST_F(CompositeTest, PartsShareTheSkeleton) {
    GltfDesc a = ChainSkeleton({"bone_parent", "body4", "phys_1_0_0", "phys_1_0_1"});
    a.nodes[2].translation = {1, 2, 3};
    a.materials = {{}};
    a.meshes = {{BoxPrimitive(3)}};
    a.bufferUri = "a.bin";
    GltfDesc b = ChainSkeleton({"bone_parent", "phys_1_0_0", "body4"});
    b.nodes[1].children.clear();
    b.nodes[0].children = {1, 2};
    b.materials = {{}};
    b.meshes = {{BoxPrimitive(1)}};
    b.bufferUri = "b.bin";
    CompositeGLTFDesc desc;
    VYNHostGirl::InitCompositeSkeleton(desc);
    VYNHostGirl::LoadCompositePart(desc, Put("a", a));
    VYNHostGirl::LoadCompositePart(desc, Put("b", b));
    ASSERT_EQ(desc.skeleton.size(), 68u);
    ASSERT_EQ(desc.parts.size(), 2u);
    EXPECT_EQ(desc.parts[0].jointRemap, (std::map<int, int>{{0, 0}, {1, 6}, {2, 65}, {3, 66}}));
    EXPECT_EQ(desc.parts[1].jointRemap, (std::map<int, int>{{0, 0}, {1, 67}, {2, 6}}));
    EXPECT_EQ(desc.tails[65], (std::array<float, 3>{1, -2, 3}));
    EXPECT_EQ(desc.children[6].back(), 65);  // body4 -> phys_1_0_0 of file a
    EXPECT_EQ(desc.children[65], std::vector<int>{66});
    EXPECT_EQ(desc.children[0].back(), 67);
    using Groups = std::vector<VYNHostGirl::PhysChainGroup>;
    EXPECT_EQ(desc.chainGroups, (Groups{{{65, 66}}, {{67}}}));

    // The extractor: one child model per file with composite bone numbers in its vertices,
    // and a 68-bone armature whose standard ids are the bones 0-64.
    desc.costume = std::make_shared<showdata::VYNCostume>();
    auto extractor = VYNHostGirl::MakeCompositeGLTFExtractor(desc, gpu.get(), nullptr, 0, 0);
    extractor->descriptorBlock = &block;
    auto model = extractor->CreateModel();
    auto& composite = static_cast<VYNHostGirl::CompositeGLTFExtractor::CompositeGLTFModel&>(*model);
    ASSERT_EQ(composite.children.size(), 2u);
    EXPECT_EQ(VertexOf(AsGltf(*composite.children[0]).meshParts[0], 0).boneNo[0], 66);
    EXPECT_EQ(VertexOf(AsGltf(*composite.children[1]).meshParts[0], 0).boneNo[0], 67);
    auto armature = extractor->CreateArmature(true);
    EXPECT_EQ(armature->BoneCount(), 68u);
    EXPECT_EQ(armature->GetBoneIndex(VYNHostGirl::foot2_L), 64);
    EXPECT_EQ(armature->GetBoneIndex(VYNHostGirl::butt_R), -1);
    EXPECT_EQ(armature->GetParentBone(66), 65);
    {
        const auto renderer = MakeRenderer();
        model->AddToRenderer(renderer->Lists(), armature.get());
        EXPECT_EQ(renderer->Lists()[render::DrawListIndex::Character].size(), 2u);
    }
}

TEST_F(CompositeTest, AddedBoneOverAMeshNodeIsRefused) {
    GltfDesc a = ChainSkeleton({"bone_parent", "phys_1_0_0"});
    a.nodes[1].children = {2};  // the mesh node
    a.materials = {{}};
    a.meshes = {{BoxPrimitive(1)}};
    CompositeGLTFDesc desc;
    VYNHostGirl::InitCompositeSkeleton(desc);
    try {
        VYNHostGirl::LoadCompositePart(desc, Put("a", a));
        ADD_FAILURE() << "accepted";
    } catch (const GLTFCostumeError& e) {
        EXPECT_EQ(e.lines, (std::vector<std::string>{
                               "追加ボーンから標準ボーンへの親子関係があります。", "a.gltf",
                               "親ボーン名", "phys_1_0_0", "子ボーンID", "-1"}));
    }
}

// The demo catalogue's glTF costumes load: the costume and the composite of two files,
// both with their armatures for either data set's motions.
TEST_F(CompositeTest, DemoCatalogueCostumes) {
    dir.Write("costume_list.json", demodata::DemoCostumeList().dump());
    const showdata::CostumeCatalog catalog =
        showdata::CostumeCatalog::FromFile("costume_list.json");
    const auto dress = showdata::ResolveCostume(catalog.costumes.at("dress"), 0);
    const auto composite = showdata::ResolveCostume(catalog.costumes.at("composite_dress"), 0);
    ASSERT_TRUE(dress && composite);
    ASSERT_TRUE(showdata::CostumeFilesExist(*dress));
    ASSERT_TRUE(showdata::CostumeFilesExist(*composite));
    LogCapture log;
    auto single = std::make_unique<GLTFExtractor>(gpu.get(), nullptr, dress, 0, 0);
    single->descriptorBlock = &block;
    single->CreateModel();
    single->CreateArmature(false);
    EXPECT_EQ(gpu->GetTextureLoader()->texturesByPath.count("costumes/dress/dress_blue.png"), 1u);
    CompositeGLTFDesc desc;
    desc.costume = composite;
    VYNHostGirl::InitCompositeSkeleton(desc);
    for (const auto& file : composite->gltf_files)
        VYNHostGirl::LoadCompositePart(desc, file.string());
    EXPECT_EQ(desc.skeleton.size(), 68u);  // the three ponytail bones
    EXPECT_EQ(desc.chainGroups.size(), 1u);
    auto extractor = VYNHostGirl::MakeCompositeGLTFExtractor(desc, gpu.get(), nullptr, 0, 0);
    extractor->descriptorBlock = &block;
    extractor->CreateModel();
    EXPECT_EQ(extractor->CreateArmature(false)->BoneCount(), 72u);
    EXPECT_EQ(log.Text().find("warn"), std::string::npos) << log.Text();
}

}  // namespace
