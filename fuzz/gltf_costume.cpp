// The glTF costume reader on arbitrary files: the input is the glTF text, a NUL byte, then
// the bytes of every other file it names (its buffers). Everything a costume reads on the
// CPU is read: primitives, skin, chains, materials and their image URIs, and the
// composite's part loading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "characters/composite_gltf.h"
#include "characters/gltf_model.h"
#include "characters/standard_skeleton.h"
#include "platform/text.h"
#include "render/gfx/gfx.h"

namespace {

// Runs one input through two readers, both served from memory by the same file callbacks.
// ReadCostume loads the model and walks what a costume takes from it; the entry point then has
// LoadCompositePart read the same files, even when the first pass was refused. GLTFCostumeError is
// the accepted refusal; any other exception escapes to libFuzzer as a crash.
void ReadCostume(const VYNHostGirl::GltfFileAccess& files) {
    const auto model = VYNHostGirl::LoadGltf("costume.gltf", files);
    const size_t joints = VYNHostGirl::JointCount(*model);
    for (size_t m = 0; m < model->meshes.size(); ++m)
        for (size_t p = 0; p < model->meshes[m].primitives.size(); ++p) {
            // A refused primitive must not hide the ones after it, so its error stops here; an
            // error thrown outside this loop ends the whole pass.
            try {
                VYNHostGirl::ReadPrimitive(*model, int(m), int(p), "costume.gltf", joints, {});
            } catch (const VYNHostGirl::GLTFCostumeError&) {
            }
        }
    for (const tinygltf::Material& material : model->materials) {
        std::array<float, 3> rgb;
        VYNHostGirl::ReadOutlineColor(material.extras, rgb);
        VYNHostGirl::TextureImageName(*model, material.pbrMetallicRoughness.baseColorTexture.index);
        VYNHostGirl::TextureImageName(*model, material.normalTexture.index);
    }
    for (const tinygltf::Image& image : model->images) {
        std::string type;
        std::vector<uint8_t> bytes;
        if (!VYNHostGirl::DecodeDataUri(image.uri, type, bytes))
            VYNHostGirl::CostumeFilePath("", platform::UrlDecodeToAnsi(image.uri));
    }
    VYNHostGirl::ParsePhysChains(*model, [](int joint) { return joint; });
    VYNHostGirl::NodeToJoint(*model);
    const tinygltf::Skin& skin = VYNHostGirl::FirstSkin(*model, "costume.gltf");
    for (const platform::Matrix& m :
         VYNHostGirl::ReadInverseBindMatrices(*model, skin, "costume.gltf"))
        VYNHostGirl::InverseBindTranslation(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    const uint8_t* split = data;
    while (split < end && *split) ++split;
    const std::vector<uint8_t> text(data, split);
    // Steps over the NUL itself: the bytes 'A', 0, 'B' give text "A" and rest "B". Without a NUL,
    // split equals end, so everything is text, rest is empty and split + 1 is not formed.
    const std::vector<uint8_t> rest(split < end ? split + 1 : end, end);
    const VYNHostGirl::GltfFileAccess files = {
        [](const std::string&) { return true; },
        [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            // Both vectors are const, so each call hands out a fresh copy and the second reader
            // gets the same files as the first.
            return path == "costume.gltf" ? text : rest;
        }};
    try {
        ReadCostume(files);
    } catch (const VYNHostGirl::GLTFCostumeError&) {
    }
    VYNHostGirl::CompositeGLTFDesc desc;
    // All three arrays get one entry per standard bone, which keeps their lengths equal; the bones
    // have identity matrices and no children.
    desc.skeleton.assign(VYNHostGirl::kCompositeStandardBoneCount, platform::Matrix::Identity());
    desc.children.assign(VYNHostGirl::kCompositeStandardBoneCount, {});
    desc.tails.assign(VYNHostGirl::kCompositeStandardBoneCount, {0, 0, 0});
    try {
        VYNHostGirl::LoadCompositePart(desc, "costume.gltf", files);
    } catch (const VYNHostGirl::GLTFCostumeError&) {
    }
    return 0;
}
