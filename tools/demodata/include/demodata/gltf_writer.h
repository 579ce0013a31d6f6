#pragma once
// Writes glTF 2.0 costume files in the text form (.gltf with one external or data-URI
// buffer), from the glTF layout rules: accessors over buffer views over the buffer, tightly
// packed or interleaved, and PNG images (stored deflate blocks, no compression).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "demodata/be_writer.h"

namespace demodata {

// glTF component types.
inline constexpr int kGltfU8 = 5121, kGltfU16 = 5123, kGltfU32 = 5125, kGltfFloat = 5126;

struct GltfVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{0, 0, 1};
    std::array<float, 2> uv0{};
    std::array<float, 2> uv1{};
    std::array<uint16_t, 4> joints{};
    std::array<float, 4> weights{1, 0, 0, 0};
};

struct GltfPrimitiveDesc {
    std::vector<GltfVertex> vertices;
    std::vector<uint32_t> indices;
    int indexType = kGltfU16;  // kGltfU8, kGltfU16 or kGltfU32
    int jointType = kGltfU16;  // kGltfU8 or kGltfU16
    bool texcoord1 = false;
    int material = 0;
};

struct GltfMaterialDesc {
    std::string baseImage;          // image URI as written; empty: no base colour texture
    std::string normalImage;        // empty: none
    nlohmann::ordered_json extras;  // null: none
};

struct GltfNodeDesc {
    std::string name;
    std::array<float, 3> translation{};
    std::vector<int> children;
    int mesh = -1;
};

struct GltfDesc {
    std::vector<GltfNodeDesc> nodes;
    std::vector<int> joints;  // node of each joint; no skin when empty
    // Per joint its inverse bind matrix, column by column as glTF stores it; missing
    // ones are the translation by minus the node's rest position (its translations from
    // the root added up).
    std::vector<std::array<float, 16>> inverseBinds;
    std::vector<std::vector<GltfPrimitiveDesc>> meshes;
    std::vector<GltfMaterialDesc> materials;
    // One buffer view for all attributes of a primitive, with a byte stride, instead of
    // one tightly packed view per attribute.
    bool interleaved = false;
    // Bytes before each accessor's data inside its view, given as the accessor's offset.
    uint32_t accessorOffset = 0;
    // Bytes before each buffer view inside the buffer.
    uint32_t viewPadding = 0;
    std::string bufferUri = "costume.bin";  // empty: a base64 data URI
};

struct GltfFiles {
    nlohmann::ordered_json document;
    Bytes buffer;  // the contents of bufferUri (empty for a data URI)
    std::string Text() const { return document.dump(1); }
};

GltfFiles WriteGltf(const GltfDesc& desc);

// The rest position of each node: its translation added to its parents'.
std::vector<std::array<float, 3>> GltfRestPositions(const GltfDesc& desc);

// An 8-bit RGBA PNG of width x height, texels row by row as 0xAABBGGRR.
Bytes WritePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels);

// A box of 24 vertices and 12 triangles (counter-clockwise seen from outside, as glTF
// front faces are) around `center`,
// skinned wholly to `joint`, appended to `primitive`.
void AddGltfBox(GltfPrimitiveDesc& primitive, std::array<float, 3> center,
                std::array<float, 3> halfSize, uint16_t joint);

// A small costume on the standard skeleton: a body of boxes (16-bit indices, the skin
// texture "body.png") and a dress with a ponytail on the chain phys_0_0_0..2 (32-bit
// indices, the PNG texture `dressImage`, an outline colour).
GltfDesc DemoGltfCostume(const std::string& dressImage, const std::string& bufferUri);
// The standard bone names of the demo costume's skeleton, in joint order.
const std::vector<std::string>& DemoGltfJointNames();

// Writes the demo glTF costume and the two files of the demo composite below
// dir/costumes. Returns false with `error` set when a file cannot be written.
bool WriteDemoGltfCostumes(const std::string& dir, std::string* error);

}  // namespace demodata
