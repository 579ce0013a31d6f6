#pragma once
// The four TMD parts of a girl in a game costume: the body (the costume), the head with
// her face, the hair and the hand that holds the microphone. Each has its own file,
// texture list, hidden groups and material constants.
#include <memory>
#include <string>

#include "characters/body_armature.h"
#include "characters/character_settings.h"
#include "characters/tmd_model.h"
#include "showdata/costume.h"

namespace VYNHostGirl {

// Part files of girl hg (0-22); empty for any other number.
std::string MakeFacePath(int hg);
std::string MakeHairPath(int hg);
// The microphone hand: the second data set's file when that set is installed.
std::string MakeMicPath(bool tuloPresent);

// "uni04_01.cat" and the like: the last component of a path with either separator.
std::string PartFileName(const std::string& path);

class TMDExtractorBody : public TMDExtractor {
public:
    // Opens the costume's game container (throws as TMDExtractor does).
    TMDExtractorBody(render::GpuWrapper* gpu, physics::PhysicsWorld* physics,
                     const showdata::VYNCostume& costume, uint32_t hg, uint32_t hg_state,
                     const CharacterSettings& settings = {});
    ~TMDExtractorBody() override;

    // The body's armature for a motion of the first (true) or second data set, with its
    // numbering, control bones and morph and scale adjustments. Null, after a warning
    // naming the costume, when the skeleton lacks a bone the numbering needs.
    std::unique_ptr<TMDArmatureBody> CreateArmature(bool motionIsVorl);
    // For a motion of the body's own data set.
    std::unique_ptr<Armature> CreateArmature() override;
    std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature* armature) override;

    // The texture that the skin replaces: 0 for a first-set costume, else the first byte of
    // node {2, 1}. -1 (after a warning) when that index names no texture of `count`.
    int SkinTextureIndex(size_t count) const;

    showdata::VYNCostume costume;
    CharacterSettings settings;

protected:
    void LoadTextures(TMDModel& model) override;
    void FinishModel(TMDModel& model) override;
};

class TMDExtractorHead : public TMDExtractor {
public:
    TMDExtractorHead(render::GpuWrapper* gpu, physics::PhysicsWorld* physics, uint32_t hg,
                     uint32_t hg_state, const CharacterSettings& settings = {});
    ~TMDExtractorHead() override;
    // An empty body: the head has nothing simulated.
    std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature* armature) override;

    bool cast_off = false;
    CharacterSettings settings;

protected:
    void LoadTextures(TMDModel& model) override;
    void FinishModel(TMDModel& model) override;
};

class TMDExtractorHair : public TMDExtractor {
public:
    TMDExtractorHair(render::GpuWrapper* gpu, physics::PhysicsWorld* physics, uint32_t hg,
                     const CharacterSettings& settings = {});
    ~TMDExtractorHair() override;
    std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature* armature) override;

    CharacterSettings settings;

protected:
    void LoadTextures(TMDModel& model) override;
    void FinishModel(TMDModel& model) override;
};

class TMDExtractorMicHand : public TMDExtractor {
public:
    // Girl 0, variant 0, no physics.
    TMDExtractorMicHand(render::GpuWrapper* gpu, const std::string& path);
    ~TMDExtractorMicHand() override;
    std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature*) override { return nullptr; }

protected:
    void LoadTextures(TMDModel& model) override;
    void FinishModel(TMDModel&) override {}
    // Each vertex follows only its first bone, with its first weight.
    void AdjustVertices(std::vector<CharacterVertex>& vertices) override;
};

// The textures of the container's first texture set, appended to `out` (none when the
// container has no texture set).
void LoadPartTextures(TMDExtractor& extractor, std::vector<render::TextureLoader::Texture>& out);

// The simulated bodies of a game-data body and of hair, built by the character physics
// (part_physics.cpp); null for none.
std::unique_ptr<PhysicsBody> MakeBodyPhysicsBody(TMDExtractorBody& extractor, Armature* armature);
std::unique_ptr<PhysicsBody> MakeHairPhysicsBody(TMDExtractorHair& extractor, Armature* armature);

}  // namespace VYNHostGirl
