// The demo's glTF costumes: one costume file of its own, and a composite of two files
// worn on the reference body's skeleton (written here too, its bones where the costume's
// joints rest).
#include <cmath>
#include <filesystem>
#include <map>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/gltf_writer.h"
#include "demodata/tmd_writer.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace demodata {

namespace {

struct JointDesc {
    const char* name;
    const char* parent;
    std::array<float, 3> translation;
    int vorl;  // the first data set's bone of this standard bone; -1 for none
};

// The costume's skeleton: standard names, a rest pose about 1.7 m tall, and a ponytail
// chain under the head.
const std::vector<JointDesc>& Skeleton() {
    static const std::vector<JointDesc> joints = {
        {"bone_parent", nullptr, {0, 0, 0}, 0},
        {"whole_body", "bone_parent", {0, 0.9f, 0}, 1},
        {"waist_to_back", "whole_body", {0, 0.08f, 0}, 2},
        {"body1", "waist_to_back", {0, 0.08f, 0}, 3},
        {"body2", "body1", {0, 0.08f, 0}, 4},
        {"body3", "body2", {0, 0.08f, 0}, 5},
        {"body4", "body3", {0, 0.08f, 0}, 6},
        {"neck", "body4", {0, 0.08f, 0}, 7},
        {"head", "neck", {0, 0.08f, 0}, 8},
        {"shoulder1_R", "body4", {-0.06f, 0.04f, 0}, 11},
        {"arm1_R", "shoulder1_R", {-0.1f, 0, 0}, 12},
        {"arm2_R", "arm1_R", {-0.12f, 0, 0}, 13},
        {"arm3_R", "arm2_R", {-0.12f, 0, 0}, 14},
        {"arm4_R", "arm3_R", {-0.1f, 0, 0}, 15},
        {"wrist1_R", "arm4_R", {-0.1f, 0, 0}, 16},
        {"shoulder1_L", "body4", {0.06f, 0.04f, 0}, 33},
        {"arm1_L", "shoulder1_L", {0.1f, 0, 0}, 34},
        {"arm2_L", "arm1_L", {0.12f, 0, 0}, 35},
        {"arm3_L", "arm2_L", {0.12f, 0, 0}, 36},
        {"arm4_L", "arm3_L", {0.1f, 0, 0}, 37},
        {"wrist1_L", "arm4_L", {0.1f, 0, 0}, 38},
        {"leg1_R", "whole_body", {-0.1f, 0, 0}, 77},
        {"leg2_R", "leg1_R", {0, -0.42f, 0}, 78},
        {"foot1_R", "leg2_R", {0, -0.4f, 0}, 79},
        {"leg1_L", "whole_body", {0.1f, 0, 0}, 84},
        {"leg2_L", "leg1_L", {0, -0.42f, 0}, 85},
        {"foot1_L", "leg2_L", {0, -0.4f, 0}, 86},
        {"phys_0_0_0", "head", {0, 0.06f, -0.12f}, -1},
        {"phys_0_0_1", "phys_0_0_0", {0, -0.14f, -0.02f}, -1},
        {"phys_0_0_2", "phys_0_0_1", {0, -0.14f, 0}, -1},
    };
    return joints;
}

// The costume is laid out in metres, as glTF tools write it; it is worn in game units.
constexpr float kGameUnitsPerMetre = 100.0f;

void ToGameUnits(GltfDesc& d) {
    for (GltfNodeDesc& n : d.nodes)
        for (float& c : n.translation) c *= kGameUnitsPerMetre;
    for (auto& mesh : d.meshes)
        for (GltfPrimitiveDesc& p : mesh)
            for (GltfVertex& v : p.vertices)
                for (float& c : v.position) c *= kGameUnitsPerMetre;
}

// Nodes: the joints in order, then the mesh node.
GltfDesc SkeletonDesc() {
    GltfDesc d;
    std::map<std::string, int> index;
    for (const JointDesc& j : Skeleton()) {
        index[j.name] = int(d.nodes.size());
        d.nodes.push_back({j.name, j.translation, {}, -1});
        if (j.parent) d.nodes[size_t(index.at(j.parent))].children.push_back(index[j.name]);
        d.joints.push_back(index[j.name]);
    }
    d.nodes.push_back({"costume", {0, 0, 0}, {}, 0});
    return d;
}

std::map<std::string, std::array<float, 3>> RestOf(const GltfDesc& d) {
    const auto rest = GltfRestPositions(d);
    std::map<std::string, std::array<float, 3>> out;
    for (size_t i = 0; i < d.nodes.size(); ++i) out[d.nodes[i].name] = rest[i];
    return out;
}

uint16_t JointOf(const std::string& name) {
    const auto& s = Skeleton();
    for (size_t k = 0; k < s.size(); ++k)
        if (name == s[k].name) return uint16_t(k);
    return 0;
}

// A box between the rest positions of two joints (or around one), skinned to the first.
void Limb(GltfPrimitiveDesc& p, const std::map<std::string, std::array<float, 3>>& rest,
          const char* from, const char* to, float thickness) {
    const auto a = rest.at(from), b = to ? rest.at(to) : rest.at(from);
    std::array<float, 3> center, half;
    for (int c = 0; c < 3; ++c) {
        center[c] = (a[c] + b[c]) / 2;
        half[c] = std::max(std::abs(a[c] - b[c]) / 2, thickness);
    }
    AddGltfBox(p, center, half, JointOf(from));
}

GltfPrimitiveDesc BodyPrimitive(const std::map<std::string, std::array<float, 3>>& rest) {
    GltfPrimitiveDesc body;
    body.indexType = kGltfU16;
    body.material = 0;
    AddGltfBox(body, {0, rest.at("head")[1] + 0.1f, 0}, {0.09f, 0.11f, 0.1f}, JointOf("head"));
    Limb(body, rest, "neck", "head", 0.04f);
    for (const char* side : {"_R", "_L"}) {
        const std::string s = side;
        Limb(body, rest, ("arm1" + s).c_str(), ("arm3" + s).c_str(), 0.035f);
        Limb(body, rest, ("arm3" + s).c_str(), ("wrist1" + s).c_str(), 0.03f);
        Limb(body, rest, ("wrist1" + s).c_str(), nullptr, 0.04f);
        Limb(body, rest, ("leg1" + s).c_str(), ("leg2" + s).c_str(), 0.06f);
        Limb(body, rest, ("leg2" + s).c_str(), ("foot1" + s).c_str(), 0.05f);
        // The foot, from the ankle down to the floor (y = 0) and forward: she stands on it.
        const auto ankle = rest.at("foot1" + s);
        AddGltfBox(body, {ankle[0], ankle[1] / 2, ankle[2] + 0.045f}, {0.04f, ankle[1] / 2, 0.085f},
                   JointOf("foot1" + s));
    }
    return body;
}

GltfPrimitiveDesc DressPrimitive(const std::map<std::string, std::array<float, 3>>& rest) {
    GltfPrimitiveDesc dress;
    dress.indexType = kGltfU32;
    dress.material = 1;
    dress.texcoord1 = true;
    // The top ends where the skirt begins, a little below body1. The vertices of that seam,
    // on the top's hem and on the skirt's waistband, share their weights: whatever the
    // waist does, the two stay joined.
    const float waist = rest.at("body1")[1] - 0.01f, neck = rest.at("neck")[1] + 0.01f;
    const float hem = rest.at("whole_body")[1] - 0.24f;
    const size_t top = dress.vertices.size();
    AddGltfBox(dress, {0, (waist + neck) / 2, 0}, {0.15f, (neck - waist) / 2, 0.1f},
               JointOf("body2"));
    AddGltfBox(dress, {0, (hem + waist) / 2, 0}, {0.2f, (waist - hem) / 2, 0.14f},
               JointOf("whole_body"));
    for (size_t v = top; v < dress.vertices.size(); ++v) {
        GltfVertex& vertex = dress.vertices[v];
        if (std::abs(vertex.position[1] - waist) > 1e-4f) continue;
        vertex.joints = {JointOf("body2"), JointOf("whole_body"), 0, 0};
        vertex.weights = {0.5f, 0.5f, 0, 0};
    }
    for (const char* link : {"phys_0_0_0", "phys_0_0_1", "phys_0_0_2"}) {
        const auto p = rest.at(link);
        AddGltfBox(dress, {p[0], p[1] - 0.07f, p[2]}, {0.04f, 0.07f, 0.04f}, JointOf(link));
    }
    return dress;
}

std::vector<GltfMaterialDesc> Materials(const std::string& dressImage) {
    return {{"body.png", "", nullptr}, {dressImage, "", {{"outlineColor", {0.1, 0.05, 0.3}}}}};
}

// A 8x8 check pattern of two colours.
Bytes CheckPng(uint32_t a, uint32_t b) {
    std::vector<uint32_t> texels(64);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) texels[y * 8 + x] = ((x / 2 + y / 2) % 2) ? a : b;
    return WritePng(8, 8, texels);
}

// The first data set's reference body of composite costumes: 88 bones, the standard ones
// resting where the demo skeleton's joints rest, the others at the root.
Bytes ReferenceBody() {
    GltfDesc skeleton = SkeletonDesc();
    ToGameUnits(skeleton);
    const auto rest = RestOf(skeleton);
    TmdDesc d;
    d.boneMatrices.assign(88, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    d.bones.assign(88, {{0, 0.1f * kGameUnitsPerMetre, 0}, 0});
    d.bones[0].parent = -1;
    std::map<std::string, int> vorl;
    for (const JointDesc& j : Skeleton()) vorl[j.name] = j.vorl;
    for (const JointDesc& j : Skeleton()) {
        if (j.vorl < 0) continue;
        const auto& r = rest.at(j.name);
        auto& m = d.boneMatrices[size_t(j.vorl)];
        m[12] = -r[0], m[13] = -r[1], m[14] = -r[2];
        for (int k = 0; k < 3; ++k)
            d.bones[size_t(j.vorl)].tail[size_t(k)] = j.translation[size_t(k)] * kGameUnitsPerMetre;
        if (j.parent) d.bones[size_t(j.vorl)].parent = vorl.at(j.parent);
    }
    TmdVertexDesc v;
    v.weight = {255, 0, 0, 0};
    d.vertices = {v, v, v};
    d.vertices[1].position = {0.1f, 0, 0};
    d.vertices[2].position = {0, 0.1f, 0};
    d.triangles = {{0, 1, 2}};
    d.groups = {{1, 0}};
    d.drawCommands = {0x2000, 0x3000, 0x1000};
    d.materials = {TmdMaterialDesc{}};
    return WriteContainer(ContainerNode::Table({ContainerNode::Leaf(WriteTmd(d))}));
}

}  // namespace

const std::vector<std::string>& DemoGltfJointNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const JointDesc& j : Skeleton()) out.push_back(j.name);
        return out;
    }();
    return names;
}

GltfDesc DemoGltfCostume(const std::string& dressImage, const std::string& bufferUri) {
    GltfDesc d = SkeletonDesc();
    const auto rest = RestOf(d);
    d.meshes = {{BodyPrimitive(rest), DressPrimitive(rest)}};
    d.materials = Materials(dressImage);
    d.bufferUri = bufferUri;
    ToGameUnits(d);
    return d;
}

bool WriteDemoGltfCostumes(const std::string& dir, std::string* error) {
    const fs::path root = fs::path(dir) / "costumes";
    const auto write = [&](const fs::path& path, const Bytes& bytes) {
        return WriteFile(path.string(), std::string(bytes.begin(), bytes.end()), error);
    };
    const auto writeGltf = [&](const fs::path& folder, const std::string& name, const GltfDesc& d) {
        const GltfFiles files = WriteGltf(d);
        return WriteFile((folder / (name + ".gltf")).string(), files.Text(), error) &&
               write(folder / d.bufferUri, files.buffer);
    };
    // The single-file costume; the catalogue remaps its dress texture to the blue one.
    const fs::path dress = root / "dress";
    if (!writeGltf(dress, "dress", DemoGltfCostume("dress%20red.png", "dress.bin")) ||
        !write(dress / "dress red.png", CheckPng(0xFF3030D0, 0xFFF0F0F0)) ||
        !write(dress / "dress_blue.png", CheckPng(0xFFD04030, 0xFFF0F0F0)) ||
        // The same dress worn over the first data set's uniform: the game body gives the
        // skeleton and physics, this file the mesh.
        !writeGltf(dress, "over", DemoGltfCostume("dress_blue.png", "over.bin")))
        return false;
    // The composite: the body in one file, the dress and its chain in the other.
    GltfDesc body = DemoGltfCostume("", "body.bin");
    body.joints.resize(body.joints.size() - 3);  // the ponytail's chain is the cloth's
    body.meshes[0].pop_back();
    body.materials.pop_back();
    GltfDesc cloth = DemoGltfCostume("cloth.png", "cloth.bin");
    cloth.meshes[0].erase(cloth.meshes[0].begin());
    cloth.meshes[0][0].material = 0;
    cloth.materials.erase(cloth.materials.begin());
    const fs::path composite = root / "composite";
    return writeGltf(composite, "body", body) && writeGltf(composite, "cloth", cloth) &&
           write(composite / "cloth.png", CheckPng(0xFF30B040, 0xFF206020)) &&
           write(fs::path(dir) / "GAMEDATA/VORL/chr/bd/ev/eve04_05.cat", ReferenceBody());
}

}  // namespace demodata
