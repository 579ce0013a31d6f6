/*
 * Passes each call on to the body it is given; a null body is skipped.
 */
#include "shows/show_physics.h"

#include "characters/model.h"

namespace show_physics {

void FollowBones(VYNHostGirl::PhysicsBody* body) {
    if (body) body->FollowBones();
}

void ApplyToBones(VYNHostGirl::PhysicsBody* body) {
    if (body) body->ApplyToBones();
}

}  // namespace show_physics
