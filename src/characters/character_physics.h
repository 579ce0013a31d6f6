#pragma once
// The physics bodies of character parts: which bodies are made on which bones, with which
// sizes and settings, for game-data bodies and hair and for glTF and composite costumes.
// Kinematic boxes on the trunk, arms and legs follow the bones; breasts, skirts, cloth,
// hair and the named bone chains of glTF costumes are dynamic bodies on joints that drive
// their bones. Every builder returns the part's PhysicsBody, which owns all it made.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "characters/model.h"
#include "characters/physics_settings.h"
#include "gamedata/tmd.h"
#include "gamedata/vyntree.h"
#include "physics/chain_body_builder.h"
#include "physics/rigid_body_factory.h"
#include "showdata/costume.h"

namespace VYNHostGirl {

// The figure scale of girl `hg`; 1 for a girl outside the figure table.
float FigureScale(int hg);

// Bone heads: the translations of the armature's current model-space bone matrices. Bones
// past the armature's bones are missing.
class GetBoneHead : public physics::GetBonePosFactor {
public:
    explicit GetBoneHead(Armature& armature);
    bool operator()(physics::Vec3& out, int bone) const override;

private:
    Armature* armature_;
    size_t boneCount_;
};

// The tail vectors of a TMD mesh's bones (the tails the game-data builders take).
std::vector<physics::Vec3> TmdBoneTails(const gamedata::TMDMesh& mesh);

// A kinematic box from bone a to bone b (b < 0: along a's tail vector), added to the
// body's kinematic bodies; its actor. None when a is missing (logged as `what`).
std::shared_ptr<physics::RigidActor> AddKinematicBoneBody(physics::RigidBodyFactory& factory,
                                                          PhysicsBody& body, int a, int b,
                                                          const char* what = "bone");

struct JointBody {
    int bone;
    std::shared_ptr<physics::RigidActor> actor;
};
// A dynamic box along the bone's tail vector, added to the body's dynamic bodies and, with
// its bone, to `out`. Nothing for a missing bone.
void AddJointBody(physics::RigidBodyFactory& factory, PhysicsBody& body, int bone,
                  std::vector<JointBody>& out);

// Builds each group with one skirt-block factory in an aggregate of their own; plates for
// groups of more than four strands. `boxSize` > 0 replaces the block's box width and depth;
// `beforeGroup` runs before each group is built.
void BuildSkirtChains(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                      const physics::GetBonePosFactor& tails,
                      const std::vector<physics::ChainGroup>& groups,
                      const CharacterPhysicsSettings& settings, float boxSize = 0,
                      const std::function<void(const physics::ChainGroup&)>& beforeGroup = {});

// The chains named "phys_G_S_I" in the skin's joint names (index = armature bone), grouped
// and sorted, each group built as a skirt.
void BuildNamedPhysicsChains(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                             const physics::GetBonePosFactor& tails,
                             std::span<const std::string> jointNames,
                             const CharacterPhysicsSettings& settings);

// Tail vectors from three floats each (a glTF joint's translation, a stored tail).
std::vector<physics::Vec3> TailVectors(std::span<const std::array<float, 3>> tails);

// A glTF costume: trunk, arm and leg boxes, breasts, butt bodies and named chains, the
// chains given grouped and sorted (bone indices). `tails` holds per armature bone its joint
// node's translation. Null without a world or armature.
std::unique_ptr<PhysicsBody> BuildGltfPhysicsBody(
    physics::PhysicsWorld* world, Armature* armature, int hg, std::span<const physics::Vec3> tails,
    const std::vector<physics::ChainGroup>& namedChains, const CharacterPhysicsSettings& settings);
// The same, the chains found in the skin's joint names (index = armature bone).
std::unique_ptr<PhysicsBody> BuildGltfPhysicsBody(physics::PhysicsWorld* world, Armature* armature,
                                                  int hg, std::span<const physics::Vec3> tails,
                                                  std::span<const std::string> jointNames,
                                                  const CharacterPhysicsSettings& settings);

// A composite costume: as the glTF costume at scale 1, without butt bodies, with the chains
// of its description (boxes 0.5 wide and deep).
std::unique_ptr<PhysicsBody> BuildCompositePhysicsBody(
    physics::PhysicsWorld* world, Armature* armature, int hg, std::span<const physics::Vec3> tails,
    const std::vector<physics::ChainGroup>& chains, const CharacterPhysicsSettings& settings);

// The strands of a game costume's cloth: the flat record of node {0, 7} for a costume of
// the second data set, else the nested records of nodes {0, 6} and {0, 7}. A missing node
// gives no groups (logged); strands that run past the records end there (logged).
std::vector<physics::ChainGroup> ClothGroups(const gamedata::vyntree::VYNTree& tree,
                                             showdata::CostumeKind costumeKind);
// The strands of a hair container (node {4}): flat for girls 13 and up, else nested.
std::vector<physics::ChainGroup> HairGroups(const gamedata::vyntree::VYNTree& tree, int hg);

// A game-data body: trunk and leg boxes and breasts, then the cloth.
void BuildTrunkPhysics(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                       const physics::GetBonePosFactor& tails, int hg,
                       showdata::CostumeKind costumeKind, const CharacterPhysicsSettings& settings);
void BuildClothPhysics(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                       const physics::GetBonePosFactor& tails,
                       const std::vector<physics::ChainGroup>& groups,
                       const CharacterPhysicsSettings& settings);
std::unique_ptr<PhysicsBody> BuildTmdBodyPhysicsBody(physics::PhysicsWorld* world,
                                                     Armature* armature, int hg,
                                                     showdata::CostumeKind costumeKind,
                                                     const gamedata::vyntree::VYNTree& tree,
                                                     std::span<const physics::Vec3> tails,
                                                     const CharacterPhysicsSettings& settings);

// Game-data hair: the head sphere on hair bone 1 that the hair collides with, and the hair
// strands (never plates, dominance group 3).
void BuildHairPhysics(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                      const physics::GetBonePosFactor& tails, int hg,
                      const std::vector<physics::ChainGroup>& groups,
                      const CharacterPhysicsSettings& settings);
std::unique_ptr<PhysicsBody> BuildTmdHairPhysicsBody(physics::PhysicsWorld* world,
                                                     Armature* armature, int hg,
                                                     const gamedata::vyntree::VYNTree& tree,
                                                     std::span<const physics::Vec3> tails,
                                                     const CharacterPhysicsSettings& settings);

}  // namespace VYNHostGirl
