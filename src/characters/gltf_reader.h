#pragma once
// Reading glTF costume files: loading the text form with its buffers, reading attributes and
// indices through their accessors and buffer views (every range checked), the skin's joints
// and inverse bind matrices, and the bone chains named phys_<group>_<strand>_<index>.
//
// A file that cannot be worn throws GLTFCostumeError: its lines name the file (and the
// primitive) and its status is 1. It does not end the viewer: the girl who wears it falls
// back as for a missing costume.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include <stdexcept>
#include "characters/character_vertex.h"
#include "platform/math.h"

namespace VYNHostGirl {

class GLTFCostumeError : public std::runtime_error {
public:
    explicit GLTFCostumeError(std::vector<std::string> lines);
    int status = 1;
    std::vector<std::string> lines;  // the message first, then the file and what is wrong
};

// How the loader reaches the glTF file and the files it names.
struct GltfFileAccess {
    std::function<bool(const std::string& path)> exists;
    std::function<std::optional<std::vector<uint8_t>>(const std::string& path)> read;
};
// Files on disk, names resolved case-insensitively.
GltfFileAccess DiskFileAccess();

// Loads a text glTF file with its buffers. Every buffer file is read through `files`, at
// the path CostumeFilePath gives inside the file's folder; a URI that leads elsewhere is
// refused with a warning naming the file, and nothing is looked for in the working
// directory. Images are neither read nor decoded here: the model's images carry their
// URI, media type and buffer view, and the materials load them. Failure (this includes a
// node under two parents and a cycle of nodes): "GLTFの初期化に失敗しました", the loader's
// error, the path.
std::shared_ptr<tinygltf::Model> LoadGltf(const std::string& path,
                                          const GltfFileAccess& files = DiskFileAccess());

// The file a costume's URI (escapes already decoded) names inside the costume's `folder`:
// `\` becomes `/`, and `.` and `..` are taken out. Empty when the URI is empty, absolute,
// carries a scheme or a drive, or leads out of the folder. Letter case is left to the
// file access, which matches names case-insensitively.
std::string CostumeFilePath(const std::string& folder, const std::string& uri);

// A base64 data URI ("data:[type];base64,..."): its media type and bytes. False for any
// other URI and for base64 that does not decode.
bool DecodeDataUri(const std::string& uri, std::string& mediaType, std::vector<uint8_t>& bytes);

// The elements of an accessor, checked to lie inside its buffer view and buffer.
struct AccessorData {
    const uint8_t* first = nullptr;  // element 0
    size_t count = 0;
    size_t stride = 0;  // bytes from one element to the next
    int componentType = 0;
    int type = 0;
    bool normalized = false;
    size_t elementSize = 0;
};
// False with the reason in `why` when the accessor, its view or its buffer is missing, the
// view lies outside the buffer, the stride is smaller than an element, or the elements
// reach past the view. Sparse accessors are not read.
bool ResolveAccessor(const tinygltf::Model& model, int index, AccessorData& out, std::string& why);

// Component count of a TINYGLTF_TYPE_* and byte size of a TINYGLTF_COMPONENT_TYPE_*; 0 for
// unknown ones.
size_t ComponentCount(int type);
size_t ComponentSize(int componentType);

// The vertices and indices of one indexed triangle primitive. 8- and 16-bit indices are
// kept as 16 bits, 32-bit ones as 32.
struct PrimitiveGeometry {
    std::vector<CharacterVertex> vertices;
    std::vector<uint16_t> indices16;
    std::vector<uint32_t> indices32;
    bool wideIndices = false;
    size_t IndexCount() const { return wideIndices ? indices32.size() : indices16.size(); }
};

// Reads primitive `primitive` of mesh `mesh` with fresh normals and tangents. Joint indices
// must lie below `jointCount`; with a non-empty `jointRemap` they then become the mapped
// bones (0 for joints it lacks). nullopt (with a warning) for a primitive that makes no
// part: one without indices or not made of triangles. A primitive that cannot be read
// throws GLTFCostumeError naming `path`, the mesh and the primitive.
std::optional<PrimitiveGeometry> ReadPrimitive(const tinygltf::Model& model, int mesh,
                                               int primitive, const std::string& path,
                                               size_t jointCount,
                                               const std::map<int, int>& jointRemap);

// The first skin; throws "GLTFにアーマチュアが存在しません。" when there is none and warns
// "GLTFに複数のアーマチュアが存在します。[0]を使用します" when there are more. Every joint
// must name a node.
const tinygltf::Skin& FirstSkin(const tinygltf::Model& model, const std::string& path);
// Joint count of the first skin, 0 without one.
size_t JointCount(const tinygltf::Model& model);
// Per node its joint in the first skin, -1 for nodes that are not joints.
std::vector<int> NodeToJoint(const tinygltf::Model& model);

// The skin's inverse bind matrices in the row-vector convention, one per joint (identities
// when the skin gives none). Throws when they are not floats, not MAT4 or too few.
std::vector<platform::Matrix> ReadInverseBindMatrices(const tinygltf::Model& model,
                                                      const tinygltf::Skin& skin,
                                                      const std::string& path);
// The pure translation that puts a point into the bone's space without turning it: the
// translation of `inverseBind` with the rotation taken back out. Scale is dropped.
platform::Matrix InverseBindTranslation(const platform::Matrix& inverseBind);

// A node's translation as floats, (0, 0, 0) without one.
std::array<float, 3> NodeTranslation(const tinygltf::Node& node);

// Chains of bones for the physics: groups of strands, each strand bones in chain order.
using PhysChainGroup = std::vector<std::vector<int>>;
// The chains named by joints phys_<group>_<strand>_<index>[_L|_R] of the first skin, grouped
// by group number and side, strands and bones in rising number; `boneOfJoint` gives the
// bone of a joint (-1 leaves the joint out). A number too large for an int leaves the joint
// out with a warning.
std::vector<PhysChainGroup> ParsePhysChains(const tinygltf::Model& model,
                                            const std::function<int(int joint)>& boneOfJoint);

// The outline colour of material extras {"outlineColor": [r, g, b, ...]}; false when the
// extras hold no such array of at least three numbers.
bool ReadOutlineColor(const tinygltf::Value& extras, std::array<float, 3>& rgb);

// The image of a texture index; null when the chain texture -> image is broken.
const tinygltf::Image* ImageOfTexture(const tinygltf::Model& model, int textureIndex);
// The image file name of a texture index: the URI of its image with percent escapes
// decoded; empty when the chain texture -> image is broken.
std::string TextureImageName(const tinygltf::Model& model, int textureIndex);

}  // namespace VYNHostGirl
