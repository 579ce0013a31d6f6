#pragma once
// The bodies, joints and aggregates of one moving part of a character, and the two ways
// they meet its bones each frame: kinematic bodies follow their bones, dynamic bodies
// drive theirs.
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "physics/rigid_body_factory.h"

namespace physics {

// Release drops the joints before the bodies they hold, then the aggregates.
struct BodySet {
    std::vector<std::shared_ptr<RegisterdBody>> kinematicBodies;
    std::vector<std::shared_ptr<RegisterdBody>> dynamicBodies;
    std::vector<std::shared_ptr<Joint>> joints;
    std::vector<std::shared_ptr<Aggregate>> aggregates;

    BodySet() = default;
    BodySet(BodySet&&) = default;
    BodySet& operator=(BodySet&&) = default;
    ~BodySet() { Release(); }
    void Release();
};

// Sets a kinematic body's target from its bone's current model-space matrix: the bone's
// rotation applied to the body's pose at creation, the body's bone end at the bone. A body
// that follows no bone stays where it is.
void FollowBone(const RegisterdBody& body, const platform::Matrix& bone);

// Sets each kinematic body's target from its bone's current model-space matrix:
// the bone's rotation applied to the body's pose at creation. A bone beyond the matrices
// leaves its body where it is.
void FollowBones(const BodySet& set, std::span<const platform::Matrix> boneMatrices);

// Hands each dynamic body's bone pose (rotation since creation, at the bone's end of the
// body) to `setBoneWorldMatrix`; bodies that drive no bone are skipped.
void ApplyToBones(
    const BodySet& set,
    const std::function<void(int bone, const platform::Matrix& world)>& setBoneWorldMatrix);

}  // namespace physics
