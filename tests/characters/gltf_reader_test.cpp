// The glTF costume reader on files of our own writer: attributes and indices through their
// accessors and views in any valid layout, the edge cases of primitives, skins and chains,
// and malformed files refused with a message that names the file and the primitive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>

#include "gltf_fixture.h"
#include "platform/text.h"
#include "testing/log_capture.h"
#include "testing/open_watch.h"
#include "testing/work_dir.h"

namespace {

using demodata::GltfDesc;
using demodata::GltfPrimitiveDesc;
using nlohmann::ordered_json;
using vyn_test::BoxPrimitive;
using vyn_test::ChainSkeleton;
using vyn_test::MemoryFiles;
using VYNHostGirl::GLTFCostumeError;
using VYNHostGirl::PrimitiveGeometry;

std::vector<PrimitiveGeometry> ReadAll(const tinygltf::Model& model, const std::string& path,
                                       const std::map<int, int>& remap = {}) {
    std::vector<PrimitiveGeometry> out;
    for (size_t m = 0; m < model.meshes.size(); ++m)
        for (size_t p = 0; p < model.meshes[m].primitives.size(); ++p)
            if (auto g = VYNHostGirl::ReadPrimitive(model, int(m), int(p), path,
                                                    VYNHostGirl::JointCount(model), remap))
                out.push_back(std::move(*g));
    return out;
}

std::vector<PrimitiveGeometry> Load(MemoryFiles& files, const std::string& name) {
    const auto model = VYNHostGirl::LoadGltf(name, files.Access());
    return ReadAll(*model, name);
}

// The demo costume in every layout: per attribute views or one interleaved view with a
// stride, accessor offsets, padded views, an external or an embedded buffer. Each gives
// the vertices and indices of the tightly packed file, bit for bit.
TEST(GltfReaderTest, EveryLayoutReadsTheSameVertices) {
    MemoryFiles files;
    const GltfDesc packed = demodata::DemoGltfCostume("dress.png", "packed.bin");
    const auto reference = Load(files, files.PutGltf("packed", packed));
    ASSERT_EQ(reference.size(), 2u);
    struct Layout {
        const char* name;
        bool interleaved;
        uint32_t accessorOffset, viewPadding;
        std::string bufferUri;
    } layouts[] = {{"interleaved", true, 0, 0, "a.bin"},
                   {"interleaved_offsets", true, 12, 8, "b.bin"},
                   {"packed_offsets", false, 16, 4, "c.bin"},
                   {"embedded", true, 4, 4, ""}};
    for (const Layout& l : layouts) {
        GltfDesc d = packed;
        d.interleaved = l.interleaved;
        d.accessorOffset = l.accessorOffset;
        d.viewPadding = l.viewPadding;
        d.bufferUri = l.bufferUri;
        const auto got = Load(files, files.PutGltf(l.name, d));
        ASSERT_EQ(got.size(), reference.size()) << l.name;
        for (size_t p = 0; p < got.size(); ++p) {
            ASSERT_EQ(got[p].vertices.size(), reference[p].vertices.size()) << l.name;
            EXPECT_EQ(std::memcmp(got[p].vertices.data(), reference[p].vertices.data(),
                                  got[p].vertices.size() * sizeof(CharacterVertex)),
                      0)
                << l.name << " primitive " << p;
            EXPECT_EQ(got[p].indices16, reference[p].indices16) << l.name;
            EXPECT_EQ(got[p].indices32, reference[p].indices32) << l.name;
        }
    }
    // What the packed file holds, element by element.
    const auto& body = reference[0];
    const GltfPrimitiveDesc& source = packed.meshes[0][0];
    for (size_t i = 0; i < body.vertices.size(); i += 7) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(body.vertices[i].position[c], source.vertices[i].position[c]);
        EXPECT_EQ(body.vertices[i].boneNo[0], source.vertices[i].joints[0]);
        EXPECT_EQ(body.vertices[i].weight[0], 1.0f);
        EXPECT_EQ(body.vertices[i].texcoord0[1], source.vertices[i].uv0[1]);
    }
}

// 8-, 16- and 32-bit indices in one mesh: each part keeps its own index count (the
// accessor's, not its view's length), 8-bit ones become 16 bits, and all get normals and
// tangents computed afresh (the file's normals here point the wrong way).
TEST(GltfReaderTest, MixedIndexSizesWithFreshNormals) {
    MemoryFiles files;
    GltfDesc d = ChainSkeleton({"bone_parent", "body1"});
    d.materials = {{}};
    d.accessorOffset = 8;  // views longer than their indices
    d.meshes = {{BoxPrimitive(0, demodata::kGltfU8), BoxPrimitive(1, demodata::kGltfU16),
                 BoxPrimitive(1, demodata::kGltfU32)}};
    d.meshes[0][1].indices.resize(30);  // five triangles
    for (auto& p : d.meshes[0])
        for (auto& v : p.vertices) v.normal = {-v.normal[0], -v.normal[1], -v.normal[2]};
    const auto got = Load(files, files.PutGltf("mixed", d));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FALSE(got[0].wideIndices);
    EXPECT_EQ(got[0].IndexCount(), 36u);
    EXPECT_FALSE(got[1].wideIndices);
    EXPECT_EQ(got[1].IndexCount(), 30u);
    EXPECT_TRUE(got[2].wideIndices);
    EXPECT_EQ(got[2].IndexCount(), 36u);
    for (uint32_t i = 0; i < 36; ++i) EXPECT_EQ(got[0].indices16[i], d.meshes[0][0].indices[i]);
    for (const PrimitiveGeometry& g : got) {
        // Vertex 0 lies on the +x face of its box: its normal points out along +x.
        EXPECT_NEAR(g.vertices[0].normal[0], 1.0f, 1e-5f);
        const float* t = g.vertices[0].tangent;
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-4f);
    }
}

// TEXCOORD_1 where present, (0, 0) after a primitive that had it; byte joints (3, 7, 0, 0)
// widened; a composite's remap sends joints to its bones, and a joint it lacks to bone 0.
TEST(GltfReaderTest, TexcoordsJointsAndRemap) {
    MemoryFiles files;
    std::vector<std::string> names;
    for (int k = 0; k < 8; ++k) names.push_back(k ? "j" + std::to_string(k) : "bone_parent");
    GltfDesc d = ChainSkeleton(names);
    d.materials = {{}};
    GltfPrimitiveDesc withUv1 = BoxPrimitive(0), bytes = BoxPrimitive(0);
    withUv1.texcoord1 = true;
    for (auto& v : withUv1.vertices) v.uv1 = {0.5f, 0.25f};
    bytes.jointType = demodata::kGltfU8;
    for (auto& v : bytes.vertices) {
        v.joints = {3, 7, 0, 0};
        v.weights = {0.5f, 0.5f, 0, 0};
    }
    d.meshes = {{withUv1, bytes}};
    const std::string path = files.PutGltf("uv", d);
    const auto got = Load(files, path);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].vertices[5].texcoord1[0], 0.5f);
    EXPECT_EQ(got[0].vertices[5].texcoord1[1], 0.25f);
    EXPECT_EQ(got[1].vertices[5].texcoord1[0], 0.0f);
    EXPECT_EQ(got[1].vertices[5].texcoord1[1], 0.0f);
    const uint16_t want[4] = {3, 7, 0, 0};
    EXPECT_EQ(std::memcmp(got[1].vertices[5].boneNo, want, sizeof want), 0);

    const auto model = VYNHostGirl::LoadGltf(path, files.Access());
    const auto remapped = ReadAll(*model, path, {{3, 70}, {0, 66}});
    const uint16_t mapped[4] = {70, 0, 66, 66};
    EXPECT_EQ(std::memcmp(remapped[1].vertices[0].boneNo, mapped, sizeof mapped), 0);
}

// Joints, their tails and the named chains of one file: phys_2_1_0, phys_2_0_1, phys_2_0_0
// make one group of two strands in number order; _L and _R make groups of their own; keys
// sort as text ("10" before "2"); a number too large for an int (even one of 100,000
// digits) leaves its joint out, and so does a name that does not match.
TEST(GltfReaderTest, PhysChainsAndTails) {
    MemoryFiles files;
    GltfDesc d =
        ChainSkeleton({"bone_parent", "phys_2_1_0", "phys_2_0_1", "phys_2_0_0", "x_phys_3_0_0_L",
                       "phys_3_0_0_R", "phys_10_0_0", "phys_99999999999_0_0", "body1",
                       "phys_5_0_" + std::string(100000, '7'), "phys_6_0"});
    d.nodes[1].translation = {1, 2, 3};
    d.materials = {{}};
    d.meshes = {{BoxPrimitive(0)}};
    const auto model = VYNHostGirl::LoadGltf(files.PutGltf("chains", d), files.Access());
    LogCapture log;
    const auto groups = VYNHostGirl::ParsePhysChains(*model, [](int joint) { return joint + 100; });
    using Groups = std::vector<VYNHostGirl::PhysChainGroup>;
    EXPECT_EQ(groups, (Groups{{{106}}, {{103, 102}, {101}}, {{104}}, {{105}}}));
    EXPECT_NE(log.Text().find("phys_99999999999_0_0"), std::string::npos);
    EXPECT_EQ(VYNHostGirl::NodeTranslation(model->nodes[1]), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(VYNHostGirl::NodeTranslation(model->nodes[0]), (std::array<float, 3>{0, 0, 0}));
}

TEST(GltfReaderTest, InverseBindMatricesLoseTheirRotation) {
    // A joint resting at (1, 2, 3), turned a quarter about z: the inverse bind matrix
    // holds the inverse rotation; the armature keeps only minus the rest position.
    const platform::Matrix rest =
        platform::Matrix::RotationZ(1.5707963f) * platform::Matrix::Translation(1, 2, 3);
    const platform::Matrix inverse = platform::MatrixInverse(nullptr, rest);
    const platform::Matrix t = VYNHostGirl::InverseBindTranslation(inverse);
    const platform::Matrix want = platform::Matrix::Translation(-1, -2, -3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(t.m[r][c], want.m[r][c], 1e-5f) << r << c;
    // A scaled one keeps its translation unscaled: the scale is dropped.
    const platform::Matrix scaled =
        platform::Matrix::Scaling(2, 2, 2) * platform::Matrix::Translation(-4, 0, 0);
    EXPECT_NEAR(VYNHostGirl::InverseBindTranslation(scaled).m[3][0], -4.0f, 1e-5f);
}

TEST(GltfReaderTest, OutlineColourExtras) {
    struct Case {
        const char* extras;
        bool found;
        std::array<float, 3> rgb;
    } cases[] = {{R"({"outlineColor": [1, 0.5, 0]})", true, {1, 0.5f, 0}},
                 {R"({"outlineColor": [0.25, 1, 2, 9]})", true, {0.25f, 1, 2}},
                 {R"({"outlineColor": [1, 0.5]})", false, {}},
                 {R"({"outlineColor": [1, "a", 0]})", false, {}},
                 {R"({"outlineColor": 3})", false, {}},
                 {R"({"other": [1, 1, 1]})", false, {}},
                 {R"([1, 1, 1])", false, {}}};
    for (const Case& c : cases) {
        MemoryFiles files;
        GltfDesc d = ChainSkeleton({"bone_parent"});
        d.materials = {{"", "", ordered_json::parse(c.extras)}};
        d.meshes = {{BoxPrimitive(0)}};
        const auto model = VYNHostGirl::LoadGltf(files.PutGltf("m", d), files.Access());
        std::array<float, 3> rgb{};
        EXPECT_EQ(VYNHostGirl::ReadOutlineColor(model->materials[0].extras, rgb), c.found)
            << c.extras;
        if (c.found) {
            EXPECT_EQ(rgb, c.rgb) << c.extras;
        }
    }
}

// Malformed files: each is refused with status 1 and lines that name the file (and for a
// primitive, the mesh and primitive) and say what is wrong; nothing is read past a buffer.
TEST(GltfReaderTest, MalformedFilesAreRefusedWithTheirMessage) {
    using Edit = std::function<void(ordered_json&)>;
    auto attr = [](ordered_json& doc, const char* name) -> ordered_json& {
        const int a = doc["meshes"][0]["primitives"][1]["attributes"][name].get<int>();
        return doc["accessors"][size_t(a)];
    };
    auto indices = [](ordered_json& doc) -> ordered_json& {
        return doc["accessors"][doc["meshes"][0]["primitives"][1]["indices"].get<size_t>()];
    };
    struct Case {
        const char* name;
        Edit edit;
        std::vector<std::string> lines;  // each must appear in some line
    };
    const std::string prim = "bad.gltf mesh 0 primitive 1";
    const std::vector<Case> cases = {
        {"count past the view",
         [&](ordered_json& d) { attr(d, "NORMAL")["count"] = 25; },
         {"GLTFのプリミティブが読み込めません。", prim, "reaches past its view"}},
        {"accessor offset past the view",
         [&](ordered_json& d) { attr(d, "WEIGHTS_0")["byteOffset"] = 4; },
         {prim, "WEIGHTS_0", "reaches past its view"}},
        {"view past the buffer",
         [&](ordered_json& d) { d["bufferViews"][2]["byteLength"] = 1 << 20; },
         {"reaches past its buffer"}},
        {"view offset past the buffer",
         [&](ordered_json& d) { d["bufferViews"][8]["byteOffset"] = 1u << 31; },
         {prim, "reaches past its buffer"}},
        {"no such buffer",
         [&](ordered_json& d) { d["bufferViews"][8]["buffer"] = 3; },
         {prim, "names buffer 3"}},
        {"no such view",
         [&](ordered_json& d) { attr(d, "POSITION")["bufferView"] = 99; },
         {prim, "names buffer view 99"}},
        {"no such accessor",
         [&](ordered_json& d) { d["meshes"][0]["primitives"][1]["attributes"]["NORMAL"] = 77; },
         {prim, "NORMAL names accessor 77"}},
        {"stride below an element",
         [&](ordered_json& d) {
             d["bufferViews"][attr(d, "POSITION")["bufferView"].get<size_t>()]["byteStride"] = 8;
         },
         {prim, "stride 8"}},
        {"position missing",
         [&](ordered_json& d) { d["meshes"][0]["primitives"][1]["attributes"].erase("POSITION"); },
         {prim, "POSITION missing"}},
        {"weights missing",
         [&](ordered_json& d) { d["meshes"][0]["primitives"][1]["attributes"].erase("WEIGHTS_0"); },
         {prim, "WEIGHTS_0 missing"}},
        {"positions not floats",
         [&](ordered_json& d) { attr(d, "POSITION")["componentType"] = 5123; },
         {prim, "POSITION has the unsupported component type 5123"}},
        {"texcoords not normalized",
         [&](ordered_json& d) {
             attr(d, "TEXCOORD_0")["componentType"] = 5123;
             attr(d, "TEXCOORD_0")["count"] = 12;
         },
         {prim, "not normalized"}},
        {"fewer normals than positions",
         [&](ordered_json& d) { attr(d, "NORMAL")["count"] = 20; },
         {prim, "NORMAL has 20 elements for 24 vertices"}},
        {"joints not VEC4",
         [&](ordered_json& d) { attr(d, "JOINTS_0")["type"] = "VEC2"; },
         {"GLTFのJOINTがTINYGLTF_TYPE_VEC4でないため未対応", prim}},
        {"joints as floats",
         [&](ordered_json& d) {
             attr(d, "JOINTS_0")["componentType"] = 5126;
             attr(d, "JOINTS_0")["count"] = 12;  // inside the view
         },
         {"GLTFのJOINTのコンポーネントタイプが未対応", prim}},
        {"normalized joints",
         [&](ordered_json& d) { attr(d, "JOINTS_0")["normalized"] = true; },
         {prim, "JOINTS_0 is normalized"}},
        {"joint past the skin",
         [&](ordered_json& d) { d["skins"][0]["joints"] = {0}; },
         {prim, "JOINTS_0 names joint 1 of 1"}},
        {"index past the vertices",
         [&](ordered_json& d) {
             // The 16-bit indices read in pairs as 32-bit ones: 0 | 2 << 16 first.
             indices(d)["componentType"] = 5125;
             indices(d)["count"] = 18;
         },
         {prim, "past the 24 vertices"}},
        {"indices as floats",
         [&](ordered_json& d) {
             indices(d)["componentType"] = 5126;
             indices(d)["count"] = 18;
         },
         {prim, "indices of type"}},
        {"sparse accessor",
         [&](ordered_json& d) {
             attr(d, "POSITION")["sparse"] = {
                 {"count", 1},
                 {"indices", {{"bufferView", 0}, {"componentType", 5123}}},
                 {"values", {{"bufferView", 0}}}};
         },
         {prim, "is sparse"}},
        {"no material",
         [&](ordered_json& d) { d["meshes"][0]["primitives"][1].erase("material"); },
         {"GLTFのマテリアルが存在しましせん。", prim}},
        {"material past the list",
         [&](ordered_json& d) { d["meshes"][0]["primitives"][1]["material"] = 4; },
         {"GLTFのマテリアルが存在しましせん。", prim, "material 4 of 1"}},
        {"missing buffer file",
         [&](ordered_json& d) { d["buffers"][0]["uri"] = "gone.bin"; },
         {"GLTFの初期化に失敗しました", "bad.gltf"}},
        {"buffer shorter than said",
         [&](ordered_json& d) { d["buffers"][0]["byteLength"] = 1 << 24; },
         {"GLTFの初期化に失敗しました", "bad.gltf"}},
        {"not glTF",
         [&](ordered_json& d) {
             d = ordered_json::array({1, 2});
         },
         {"GLTFの初期化に失敗しました", "bad.gltf"}},
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        GltfDesc d = ChainSkeleton({"bone_parent", "body1"});
        d.materials = {{}};
        d.meshes = {{BoxPrimitive(0), BoxPrimitive(1)}};
        files.PutGltf("bad", d, c.edit);
        try {
            Load(files, "bad.gltf");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const GLTFCostumeError& e) {
            EXPECT_EQ(e.status, 1) << c.name;
            std::string all;
            for (const std::string& line : e.lines) all += line + "\n";
            for (const std::string& want : c.lines)
                EXPECT_NE(all.find(want), std::string::npos) << c.name << ": " << want << " in\n"
                                                             << all;
        }
    }
}

// Skin faults: no skin, several (a warning, skin 0 used), inverse bind matrices that are
// not floats, not MAT4, or too few.
TEST(GltfReaderTest, SkinsAreChecked) {
    using Edit = std::function<void(ordered_json&)>;
    struct Case {
        const char* name;
        Edit edit;
        std::string error;  // empty: accepted
    } cases[] = {
        {"no skin", [](ordered_json& d) { d.erase("skins"); },
         "GLTFにアーマチュアが存在しません。"},
        {"two skins", [](ordered_json& d) { d["skins"].push_back(d["skins"][0]); }, ""},
        {"matrices of shorts",
         [](ordered_json& d) {
             d["accessors"][d["skins"][0]["inverseBindMatrices"].get<size_t>()]["componentType"] =
                 5123;
         },
         "アーマチュアの逆バインド行列がfloatではありません。"},
        {"matrices as MAT3",
         [](ordered_json& d) {
             d["accessors"][d["skins"][0]["inverseBindMatrices"].get<size_t>()]["type"] = "MAT3";
         },
         "アーマチュアの逆バインド行列がMAT4ではありません。"},
        {"too few matrices",
         [](ordered_json& d) {
             d["accessors"][d["skins"][0]["inverseBindMatrices"].get<size_t>()]["count"] = 1;
         },
         "1 inverse bind matrices for 2 joints"},
        {"joint without node", [](ordered_json& d) { d["skins"][0]["joints"][1] = 40; },
         "joint node 40"},
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        GltfDesc d = ChainSkeleton({"bone_parent", "body1"});
        d.materials = {{}};
        d.meshes = {{BoxPrimitive(0)}};
        const auto model = VYNHostGirl::LoadGltf(files.PutGltf("skin", d, c.edit), files.Access());
        LogCapture log;
        try {
            const auto& skin = VYNHostGirl::FirstSkin(*model, "skin.gltf");
            const auto matrices = VYNHostGirl::ReadInverseBindMatrices(*model, skin, "skin.gltf");
            EXPECT_EQ(c.error, "") << c.name;
            EXPECT_EQ(matrices.size(), 2u);
            EXPECT_EQ(matrices[1].m[3][1], -1.0f);
        } catch (const GLTFCostumeError& e) {
            ASSERT_FALSE(e.lines.empty());
            std::string all;
            for (const std::string& line : e.lines) all += line + "\n";
            EXPECT_NE(all.find(c.error), std::string::npos) << c.name << ": " << all;
            EXPECT_NE(all.find("skin.gltf"), std::string::npos) << c.name;
        }
        if (std::string(c.name) == "two skins") {
            EXPECT_NE(log.Text().find("GLTFに複数のアーマチュアが存在します。[0]を使用します"),
                      std::string::npos);
        }
    }
}

}  // namespace

namespace {

// Every file a costume names is looked for inside its folder only: `\` is a separator,
// `.` and `..` are taken out, and whatever leads elsewhere is refused.
TEST(GltfReaderTest, CostumeFilePaths) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.png", "c/f/a.png"},
        {"sub\\B.PNG", "c/f/sub/B.PNG"},
        {"./x/../y.png", "c/f/y.png"},
        {"x//y.bin", "c/f/x/y.bin"},
        {"../f/a.png", ""},
        {"..", ""},
        {"x/../..", ""},
        {"x\\..\\..\\y", ""},
        {"/etc/passwd", ""},
        {"\\\\server\\share\\a.png", ""},
        {"C:\\a.png", ""},
        {"file:///etc/passwd", ""},
        {"", ""},
        {".", ""},
    };
    for (const auto& [uri, want] : cases)
        EXPECT_EQ(VYNHostGirl::CostumeFilePath("c/f", uri), want) << uri;
    EXPECT_EQ(VYNHostGirl::CostumeFilePath("", "a/../b.bin"), "b.bin");
}

TEST(GltfReaderTest, DataUris) {
    struct Case {
        std::string uri;
        bool ok;
        std::string type, bytes;
    } cases[] = {
        {"data:image/png;base64,iVBORw==", true, "image/png", "\x89PNG"},
        {"data:application/octet-stream;base64,AAEC", true, "application/octet-stream",
         std::string("\0\1\2", 3)},
        {"data:;base64,YWI", true, "", "ab"},
        {"data:image/png;base64,YQ==", true, "image/png", "a"},
        {"data:image/png;base64,Y", false, "", ""},
        {"data:image/png;base64,YQ==YQ==", false, "", ""},
        {"data:image/png;base64,Y*Q=", false, "", ""},
        {"data:image/png,abc", false, "", ""},
        {"image.png", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string type;
        std::vector<uint8_t> bytes;
        ASSERT_EQ(VYNHostGirl::DecodeDataUri(c.uri, type, bytes), c.ok) << c.uri;
        if (!c.ok) continue;
        EXPECT_EQ(type, c.type) << c.uri;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.uri;
    }
}

// Buffer URIs that lead out of the costume's folder, or to a file only the working
// directory holds, are refused before anything is opened; the parser opens no image at
// all (not even one inside the folder), and the model keeps the images' URIs for the
// materials.
TEST(GltfReaderTest, UrisThatLeaveTheFolderOpenNothing) {
    ScopedWorkDir dir("vyn-gltf-uris");
    const GltfDesc base = [] {
        GltfDesc d = ChainSkeleton({"bone_parent"});
        d.materials = {{"tex.png", "../secret.png", nullptr}};
        d.meshes = {{BoxPrimitive(0)}};
        d.bufferUri = "costume.bin";
        return d;
    }();
    const demodata::GltfFiles files = demodata::WriteGltf(base);
    const std::string secret(files.buffer.begin(), files.buffer.end());
    dir.Write("costumes/c/costume.bin", secret);
    dir.Write("costumes/c/tex.png", "not read by the parser");
    dir.Write("costumes/secret.png", "outside");
    dir.Write("costumes/secret.bin", secret);
    dir.Write("secret.bin", secret);
    dir.Write("fallback.bin", secret);  // only in the working directory
    const std::vector<std::string> watched = {
        dir.File("costumes/secret.bin"), dir.File("secret.bin"), dir.File("fallback.bin"),
        dir.File("costumes/secret.png"), dir.File("costumes/c/tex.png")};
    const std::string absolute = dir.File("secret.bin");
    const std::vector<std::string> uris = {
        "../secret.bin",      "..\\secret.bin",  "../../secret.bin", "sub/../../secret.bin",
        "%2E%2E/secret.bin",  "..%5Csecret.bin", "./../SECRET.BIN",  absolute,
        "file://" + absolute, "fallback.bin"};
    for (const std::string& uri : uris) {
        ordered_json doc = files.document;
        doc["buffers"][0]["uri"] = uri;
        dir.Write("costumes/c/costume.gltf", doc.dump());
        LogCapture log;
        OpenWatch watch(watched);
        ASSERT_TRUE(watch.Watching(watched.size()));
        EXPECT_THROW(VYNHostGirl::LoadGltf("costumes/c/costume.gltf"), GLTFCostumeError) << uri;
        EXPECT_EQ(watch.Opened(), std::set<std::string>{}) << uri;
        if (uri != "fallback.bin") {
            EXPECT_NE(log.Text().find("glTF costumes/c/costume.gltf: the buffer"),
                      std::string::npos)
                << uri << "\n"
                << log.Text();
        }
    }
    // The same file with its own buffer loads; its images stay unread.
    dir.Write("costumes/c/costume.gltf", files.Text());
    OpenWatch watch(watched);
    const auto model = VYNHostGirl::LoadGltf("costumes/c/costume.gltf");
    EXPECT_EQ(watch.Opened(), std::set<std::string>{});
    ASSERT_EQ(model->images.size(), 2u);
    EXPECT_EQ(model->images[0].uri, "tex.png");
    EXPECT_EQ(model->images[1].uri, "../secret.png");
    EXPECT_TRUE(model->images[0].image.empty());
}

// A ladder of nodes each the child of both nodes of the level above would be resolved
// once per path (2^40 times at the bottom): it is refused at once, naming the file. So is
// a cycle of nodes.
TEST(GltfReaderTest, NodesUnderTwoParentsAreRefused) {
    MemoryFiles files;
    GltfDesc ladder = ChainSkeleton({"bone_parent"});
    ladder.nodes.clear();
    ladder.joints.clear();
    ladder.nodes.push_back({"bone_parent", {0, 0, 0}, {1, 2}, -1});
    constexpr int kLevels = 40;
    for (int level = 0; level < kLevels; ++level)
        for (int k = 0; k < 2; ++k) {
            const int self = int(ladder.nodes.size());
            std::vector<int> below;
            if (level + 1 < kLevels) below = {self + 2 - k, self + 3 - k};
            ladder.nodes.push_back({"n" + std::to_string(self), {0, 1, 0}, below, -1});
        }
    for (size_t i = 0; i < ladder.nodes.size(); ++i) ladder.joints.push_back(int(i));
    ladder.nodes.push_back({"mesh", {0, 0, 0}, {}, 0});
    ladder.materials = {{}};
    ladder.meshes = {{BoxPrimitive(0)}};
    ladder.inverseBinds.assign(ladder.joints.size(),
                               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const std::string name = files.PutGltf("ladder", ladder);
    auto refused = std::async(std::launch::async, [&]() -> std::string {
        try {
            VYNHostGirl::LoadGltf(name, files.Access());
        } catch (const GLTFCostumeError& e) {
            return e.what();
        }
        return "accepted";
    });
    // Refused in microseconds; a resolution per path would never end.
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::string why = refused.get();
    EXPECT_NE(why.find("ladder.gltf"), std::string::npos) << why;
    EXPECT_NE(why.find("is a child of two parents"), std::string::npos) << why;

    GltfDesc cycle = ChainSkeleton({"bone_parent", "a", "b"});
    cycle.nodes[2].children = {1};
    cycle.materials = {{}};
    cycle.meshes = {{BoxPrimitive(0)}};
    cycle.inverseBinds.assign(3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    try {
        VYNHostGirl::LoadGltf(files.PutGltf("cycle", cycle), files.Access());
        ADD_FAILURE() << "accepted";
    } catch (const GLTFCostumeError& e) {
        EXPECT_NE(std::string(e.what()).find("two parents"), std::string::npos) << e.what();
    }
    GltfDesc loop = ChainSkeleton({"bone_parent", "a", "b"});
    loop.nodes[0].children.clear();
    loop.nodes[2].children = {1};
    loop.materials = {{}};
    loop.meshes = {{BoxPrimitive(0)}};
    loop.inverseBinds.assign(3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    try {
        VYNHostGirl::LoadGltf(files.PutGltf("loop", loop), files.Access());
        ADD_FAILURE() << "accepted";
    } catch (const GLTFCostumeError& e) {
        EXPECT_NE(std::string(e.what()).find("cycle"), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

// The Khronos sample models of Debian's assimp-testmodels (written by other tools, some of
// them broken on purpose): each loads or is refused with a message, and nothing crashes.
// Loaded files go through every reader a costume meets on the CPU.
TEST(GltfCorpusTest, SampleModelsLoadOrAreRefused) {
    const std::filesystem::path root = "/usr/share/assimp/models/glTF2";
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << root << " is missing: scripts/setup-deps installs assimp-testmodels";
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".gltf") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    ASSERT_GE(paths.size(), 20u);
    size_t loaded = 0, embeddedImages = 0;
    for (const auto& p : paths) {
        const std::string path = p.string();
        SCOPED_TRACE(path);
        LogCapture log;
        try {
            const auto model = VYNHostGirl::LoadGltf(path);
            ++loaded;
            for (const tinygltf::Image& image : model->images) {
                std::string type;
                std::vector<uint8_t> bytes;
                if (VYNHostGirl::DecodeDataUri(image.uri, type, bytes)) {
                    EXPECT_FALSE(bytes.empty());
                    ++embeddedImages;
                } else if (!image.uri.empty()) {
                    EXPECT_FALSE(VYNHostGirl::CostumeFilePath(p.parent_path().string(),
                                                              platform::UrlDecodeToAnsi(image.uri))
                                     .empty())
                        << image.uri;
                }
            }
            for (size_t m = 0; m < model->meshes.size(); ++m)
                for (size_t k = 0; k < model->meshes[m].primitives.size(); ++k) {
                    try {
                        VYNHostGirl::ReadPrimitive(*model, int(m), int(k), path,
                                                   VYNHostGirl::JointCount(*model), {});
                    } catch (const GLTFCostumeError& e) {
                        EXPECT_GE(e.lines.size(), 2u);
                    }
                }
            VYNHostGirl::ParsePhysChains(*model, [](int joint) { return joint; });
            if (!model->skins.empty()) {
                try {
                    const auto& skin = VYNHostGirl::FirstSkin(*model, path);
                    for (const platform::Matrix& m :
                         VYNHostGirl::ReadInverseBindMatrices(*model, skin, path))
                        VYNHostGirl::InverseBindTranslation(m);
                } catch (const GLTFCostumeError& e) {
                    EXPECT_GE(e.lines.size(), 2u);
                }
            }
        } catch (const GLTFCostumeError& e) {
            ASSERT_GE(e.lines.size(), 3u);
            EXPECT_EQ(e.lines[0], "GLTFの初期化に失敗しました");
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
        }
    }
    EXPECT_GE(loaded, paths.size() / 2);
    EXPECT_GE(embeddedImages, 1u);  // BoxTextured-glTF-Embedded
}

}  // namespace
