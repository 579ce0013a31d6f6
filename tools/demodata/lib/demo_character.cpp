/*
 * Builds a simple skinned figure, a vertical strip with one quad per bone, and packs such a mesh
 * with its optional textures into a container. A separate path makes single-colour skin texture
 * sets and writes them to the characters' skin files.
 */
#include "demodata/demo_character.h"

#include "demodata/container_writer.h"
#include "demodata/demo_girls.h"
#include "demodata/demo_set.h"
#include "demodata/gtf_writer.h"

namespace demodata {

TmdDesc BoneStripMesh(const BoneStripDesc& s) {
    TmdDesc d;
    d.vertexFormat = 0x09C7;
    d.layout = TmdVertexLayout::Record28;
    d.materials = s.materials;
    // Lies outside the 12-bit argument range, so the first segment emits its material command.
    // Three bones with segmentMaterials {1, 1, 0} give 2001, 3000, 3001, 2000, 3002, 1000 in hex.
    uint32_t currentMaterial = UINT32_MAX;
    for (uint32_t i = 0; i < s.boneCount; ++i) {
        const float y0 = float(i) * s.segmentLength, y1 = y0 + s.segmentLength;
        // Vertices store bone indices as bytes, so boneCount must not exceed 256.
        const uint8_t bone = uint8_t(i);
        const bool repeated = s.repeatedTipWeights && i + 1 == s.boneCount;
        auto vertex = [&](float x, float y, bool top) {
            TmdVertexDesc v;
            v.position = {x, y, 0};
            if (top && repeated) {
                // One bone fills all four slots at full weight, so the weights add up to 1020
                // instead of 255.
                v.weight = {255, 255, 255, 255};
                v.bone = {bone, bone, bone, bone};
            } else {
                v.weight = {255, 0, 0, 0};
                v.bone = {bone, 0, 0, 0};
            }
            v.u = int16_t(x < 0 ? 0 : 1024);
            v.v = int16_t(top ? -1024 : 0);  // v = 0 at the top, 1 at the bottom
            d.vertices.push_back(v);
        };
        const auto first = uint16_t(d.vertices.size());
        // Neighbouring segments meet at the same height but share no vertices, so each quad
        // follows its own bone rigidly.
        vertex(-s.halfWidth, y0, false);  // bottom left
        vertex(s.halfWidth, y0, false);   // bottom right
        vertex(s.halfWidth, y1, true);    // top right
        vertex(-s.halfWidth, y1, true);   // top left
        // Clockwise seen from +z: the front of a character face.
        const auto triangle = uint32_t(d.triangles.size());
        d.triangles.push_back({first, uint16_t(first + 2), uint16_t(first + 1)});
        d.triangles.push_back({first, uint16_t(first + 3), uint16_t(first + 2)});
        d.groups.push_back({2, triangle});
        const uint32_t material = i < s.segmentMaterials.size() ? s.segmentMaterials[i] : 0;
        if (material != currentMaterial) d.drawCommands.push_back(uint16_t(0x2000 | material));
        currentMaterial = material;
        d.drawCommands.push_back(uint16_t(0x3000 | i));
        // Inverse of the rest matrix: a translation down to the bone's origin.
        std::array<float, 16> inverseBind{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y0, 0, 1};
        d.boneMatrices.push_back(inverseBind);
        // Bone 0 gets parent -1 and each later bone hangs from the one before it.
        d.bones.push_back({{0, s.segmentLength, 0}, int32_t(i) - 1});
    }
    d.drawCommands.push_back(0x1000);
    return d;
}

Bytes WriteCharacterPart(const TmdDesc& mesh, const std::vector<Image>& textures, uint32_t side) {
    std::vector<ContainerNode> nodes{ContainerNode::Leaf(WriteTmd(mesh))};
    if (!textures.empty()) nodes.push_back(ContainerNode::Leaf(WriteImageSet(textures, side)));
    return WriteContainer(ContainerNode::Table(std::move(nodes)));
}

// Colours repeat when count exceeds their number, so the list must not be empty unless count is 0.
Bytes WriteSkinTextures(const std::vector<uint32_t>& colours, size_t count) {
    constexpr uint32_t kSide = 4;
    std::vector<Image> images;
    for (size_t k = 0; k < count; ++k)
        images.push_back(Image(kSide * kSide, colours[k % colours.size()]));
    return WriteImageSet(images, kSide);
}

bool WriteDemoCharacters(const std::string& dir, std::string* error) {
    // Two skin tones (the plain and the tanned variant), then the head's textures.
    const std::vector<uint32_t> colours = {0xFFF0C8B4, 0xFFC89678, 0xFF303030, 0xFFFFFFFF,
                                           0xFF8080FF, 0xFF202020, 0xFFE0A0A0};
    const Bytes skin = WriteSkinTextures(colours, 7);
    // All 23 files get the same bytes; a failed write ends the loop and leaves the earlier files
    // in place.
    for (int hg = 0; hg < 23; ++hg)
        if (!WriteFile(dir + "/" + SkinPath(hg), std::string(skin.begin(), skin.end()), error))
            return false;
    return true;
}

}  // namespace demodata
