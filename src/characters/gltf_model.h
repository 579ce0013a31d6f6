#pragma once
// glTF costumes: a text glTF file whose skin uses the standard skeleton's bone names becomes
// a model (one GPU part per indexed primitive, one material per glTF material) and a body
// armature over the skin's joints. The composite costume builds its child models with the
// same extractor, joint indices remapped to its own skeleton.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "characters/armature.h"
#include "characters/body_armature.h"
#include "characters/character_settings.h"
#include "characters/character_textures.h"
#include "characters/gltf_reader.h"
#include "characters/model.h"
#include "render/gfx/command_list.h"

namespace showdata {
struct VYNCostume;
}

namespace VYNHostGirl {

struct GLTFMeshPart {
    GLTFMeshPart();
    GLTFMeshPart(GLTFMeshPart&&) noexcept;
    GLTFMeshPart& operator=(GLTFMeshPart&&) noexcept;
    ~GLTFMeshPart();

    std::unique_ptr<gfx::Buffer> vertexBuffer, indexBuffer;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    gfx::IndexFormat indexType = gfx::IndexFormat::U16;
    int32_t materialIndex = 0;
};

class GLTFExtractor : public Extractor {
public:
    class GLTFModel : public Model {
    public:
        class DrawablePart final : public render::Drawable {
        public:
            DrawablePart(GLTFModel& model, int32_t partIndex, Armature* armature)
                : model(&model), partIndex(partIndex), armature(armature) {}
            void Draw(gfx::CommandList& list, render::VYNRenderer& renderer) override;

            GLTFModel* model;
            int32_t partIndex;
            Armature* armature;
        };

        ~GLTFModel() override;
        void AddToRenderer(render::DrawLists& lists, Armature* armature) override;

        std::vector<GLTFMeshPart> meshParts;
        std::vector<render::TextureLoader::Texture> loadedTextures;
        std::vector<std::unique_ptr<DrawablePart>> drawableParts;
        Armature* lastArmature = nullptr;
        std::shared_ptr<const DefaultTextures> defaults;
    };

    // A single-file costume: its glTF path. The file is loaded at once; a file that cannot
    // be loaded throws GLTFCostumeError.
    GLTFExtractor(render::GpuWrapper* gpu, physics::PhysicsWorld* physics,
                  std::shared_ptr<showdata::VYNCostume> costume, uint32_t hg, uint32_t hg_state);
    // One file of a composite costume: joint indices become jointRemap[joint] (0 when absent).
    GLTFExtractor(render::GpuWrapper* gpu, physics::PhysicsWorld* physics,
                  std::shared_ptr<showdata::VYNCostume> costume, const std::string& path,
                  uint32_t hg, uint32_t hg_state, std::map<int, int> jointRemap);

    // Throws GLTFCostumeError for a primitive or material that cannot be worn.
    std::unique_ptr<Model> CreateModel() override;
    // The armature comes from CreateArmature(bool), which needs the motion's data set.
    std::unique_ptr<Armature> CreateArmature() override { return nullptr; }
    // The named chains' bodies are built by the physics builders from PhysChains().
    std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature* armature) override;

    // The body armature over the skin's joints; throws GLTFCostumeError without a skin, with
    // unreadable inverse bind matrices, a first joint not named bone_parent, or (for a
    // second-set motion) without the arm joints the control bones hang on.
    std::unique_ptr<GLTFArmatureBody> CreateArmature(bool motionIsVorl);

    // What the physics builders need: per joint its tail (its node's translation) and the
    // bone chains named phys_<group>_<strand>_<index>[_L|_R], as joint indices.
    std::vector<std::array<float, 3>> JointTails() const;
    std::vector<PhysChainGroup> PhysChains() const;

    // How the file and its buffers and images are read (the disk, case-insensitively).
    GltfFileAccess files = DiskFileAccess();
    std::shared_ptr<tinygltf::Model> model;
    std::string directory;  // the folder of the file: base of texture paths
    std::string path;
    std::shared_ptr<showdata::VYNCostume> costume;
    std::map<int, int> jointRemap;
    std::vector<int32_t> nodeToJoint;
    // RayForShade and DiffuseThreshold go into every material.
    CharacterSettings settings;

private:
    void BuildMeshParts(GLTFModel& out);
    void BuildMaterials(GLTFModel& out);
    // The texture of an image: a data URI decoded, a buffer view, or the file its URI names
    // (escapes decoded, remapped) inside the costume's folder; null with a warning.
    render::TextureLoader::Texture LoadMaterialTexture(int textureIndex, int material,
                                                       const char* what, bool* skin);
    void LoadInverseBindMatrices(GLTFArmatureBody& armature);
    void BuildBoneChildren(GLTFArmatureBody& armature);
};

// The rest of the armature from its children lists: each bone's parent (-1 for roots).
void FillParentsFromChildren(TMDArmature& armature);

}  // namespace VYNHostGirl
