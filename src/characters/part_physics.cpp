/*
 * Gathers what a character part holds, such as its bone tails, tree or chains and physics
 * settings, and passes it to the builder for that kind of part; the caller owns the returned body.
 */
#include "characters/character_physics.h"
#include "characters/composite_gltf.h"
#include "characters/gltf_model.h"
#include "characters/part_extractors.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

std::unique_ptr<PhysicsBody> MakeBodyPhysicsBody(TMDExtractorBody& extractor, Armature* armature) {
    return BuildTmdBodyPhysicsBody(extractor.physics, armature, int(extractor.hg),
                                   extractor.costume.kind, extractor.tree,
                                   TmdBoneTails(extractor.mesh), extractor.settings.physics);
}

// Hair takes the same inputs as the body except the costume kind, which its builder is not given.
std::unique_ptr<PhysicsBody> MakeHairPhysicsBody(TMDExtractorHair& extractor, Armature* armature) {
    return BuildTmdHairPhysicsBody(extractor.physics, armature, int(extractor.hg), extractor.tree,
                                   TmdBoneTails(extractor.mesh), extractor.settings.physics);
}

std::unique_ptr<PhysicsBody> GLTFExtractor::GetPhysicsBody(Armature* armature) {
    return BuildGltfPhysicsBody(physics, armature, int(hg), TailVectors(JointTails()), PhysChains(),
                                settings.physics);
}

// Tails and chain groups are read from stored members here, where the glTF version computes them
// through JointTails() and PhysChains(), so they must be filled before this call.
std::unique_ptr<PhysicsBody> CompositeGLTFExtractor::GetPhysicsBody(Armature* armature) {
    return BuildCompositePhysicsBody(physics, armature, int(hg), TailVectors(tails), chainGroups,
                                     settings.physics);
}

}  // namespace VYNHostGirl
