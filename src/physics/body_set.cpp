/*
 * Carries poses between bones and bodies in both directions and takes a set apart; a body with a
 * negative boneId is left out either way.
 */
#include "physics/body_set.h"

namespace physics {

void BodySet::Release() {
    // Left to themselves, the members would be destroyed in reverse order of declaration,
    // aggregates first.
    joints.clear();
    dynamicBodies.clear();
    kinematicBodies.clear();
    aggregates.clear();
}

void FollowBone(const RegisterdBody& body, const platform::Matrix& boneMatrix) {
    if (body.boneId < 0 || !body.actor) return;
    const Transform bone = FromMatrix(boneMatrix);
    const Quat q = bone.q * body.initialPose.q;
    // The offset is half the body's length along its own y axis: size 2 without rotation gives
    // bone.p plus 1 in y.
    body.actor->SetKinematicTarget({q, bone.p + Rotate(q, {0, body.size * 0.5f, 0})});
}

void FollowBones(const BodySet& set, std::span<const platform::Matrix> boneMatrices) {
    for (const auto& body : set.kinematicBodies)
        if (body->boneId >= 0 && size_t(body->boneId) < boneMatrices.size())
            FollowBone(*body, boneMatrices[size_t(body->boneId)]);
}

void ApplyToBones(
    const BodySet& set,
    const std::function<void(int bone, const platform::Matrix& world)>& setBoneWorldMatrix) {
    for (const auto& body : set.dynamicBodies) {
        if (body->boneId < 0) continue;
        if (const auto pose = body->GetWorldPose())
            setBoneWorldMatrix(body->boneId, ToMatrix(*pose));
    }
}

}  // namespace physics
