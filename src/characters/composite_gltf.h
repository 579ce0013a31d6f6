#pragma once
// Composite costumes: several glTF files worn together on one skeleton. The standard bones
// (ids 0-64) come from a reference body of the first data set's game data; every other
// joint of a file becomes an added bone after them. Each file's model is an ordinary glTF
// model whose joint indices are remapped to the composite skeleton.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "characters/gltf_model.h"

namespace VYNHostGirl {

struct CompositeGLTFPart {
    std::string path;
    std::map<int, int> jointRemap;  // joint of the file's skin -> composite bone
};

struct CompositeGLTFDesc {
    std::shared_ptr<showdata::VYNCostume> costume;
    std::vector<platform::Matrix>
        skeleton;  // per bone its inverse bind matrix: 65 standard, then added
    std::vector<std::vector<int>> children;
    std::vector<std::array<float, 3>> tails;
    std::vector<PhysChainGroup> chainGroups;  // of all files, file by file
    std::vector<CompositeGLTFPart> parts;
};

// The reference body's container, below the first data set's root.
std::string CompositeReferenceBodyPath();

// Fills skeleton, children and tails with the 65 standard bones of the reference body.
// Without the reference body the costume cannot be built (GLTFCostumeError). The tails are
// taken only from a body with all 88 bones; with fewer they stay 0, with a warning.
void InitCompositeSkeleton(CompositeGLTFDesc& desc,
                           const std::string& referenceBody = CompositeReferenceBodyPath());
// Adds one glTF file: its added bones, their hierarchy and chains, and its part record.
// Throws GLTFCostumeError for a file that cannot be loaded, has no skin, unreadable inverse
// bind matrices, or a standard bone (or a node that is not a joint) under an added bone.
void LoadCompositePart(CompositeGLTFDesc& desc, const std::string& path,
                       const GltfFileAccess& files = DiskFileAccess());

class CompositeGLTFExtractor : public Extractor {
public:
    class CompositeGLTFModel : public Model {
    public:
        void AddToRenderer(render::DrawLists& lists, Armature* armature) override;
        void SetRenderParams(const render::RendererParam& p) override;
        std::vector<std::unique_ptr<Model>> children;
    };

    // Builds every file's model (each file is read again); GLTFCostumeError as for glTF.
    std::unique_ptr<Model> CreateModel() override;
    std::unique_ptr<Armature> CreateArmature() override { return nullptr; }
    // The named chains' bodies are built by the physics builders from chainGroups and tails.
    std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature* armature) override;
    // Throws GLTFCostumeError when a second-set motion finds no arm joints for its
    // control bones.
    std::unique_ptr<GLTFArmatureBody> CreateArmature(bool motionIsVorl);

    std::vector<platform::Matrix> skeleton;
    std::vector<std::vector<int>> children;
    std::vector<std::array<float, 3>> tails;
    std::vector<PhysChainGroup> chainGroups;
    std::shared_ptr<showdata::VYNCostume> costume;
    std::vector<CompositeGLTFPart> parts;
    CharacterSettings settings;
};

// The extractor with copies of the description; the owner then sets descriptorBlock.
std::shared_ptr<CompositeGLTFExtractor> MakeCompositeGLTFExtractor(const CompositeGLTFDesc& desc,
                                                                   render::GpuWrapper* gpu,
                                                                   physics::PhysicsWorld* physics,
                                                                   uint32_t hg, uint32_t hg_state);

}  // namespace VYNHostGirl
