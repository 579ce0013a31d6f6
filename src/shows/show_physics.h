#pragma once
// Where the show meets the girls' physics: kinematic bodies follow their bones before a
// step, simulated bodies drive their bones after one. A part without bodies does nothing.
namespace VYNHostGirl {
class PhysicsBody;
}

namespace show_physics {
void FollowBones(VYNHostGirl::PhysicsBody* body);
void ApplyToBones(VYNHostGirl::PhysicsBody* body);
}  // namespace show_physics
