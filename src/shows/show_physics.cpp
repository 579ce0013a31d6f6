#include "shows/show_physics.h"

#include "characters/model.h"

namespace show_physics {
// The bodies' own follow and write-back join here as the character parts get bodies.
void FollowBones(VYNHostGirl::PhysicsBody*) {}
void ApplyToBones(VYNHostGirl::PhysicsBody*) {}
}  // namespace show_physics
