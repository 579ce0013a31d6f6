#pragma once
// The physics of the girls of a show. Each girl has a world of her own (girls never touch),
// so the worlds step in parallel, one task per girl. Per frame the show runs FollowBones
// (the bones of the posed girls move the kinematic bodies), then StepGirlPhysics (each
// world steps and the simulated bodies write their bones); a starting show runs ten
// WarmUpGirlPhysics passes instead, which write nothing back.
#include <memory>
#include <span>

#include "characters/model.h"
#include "physics/physics_world.h"

namespace platform {
class ThreadPool;
}

namespace VYNHostGirl {

class HostGirl;

// The world of one girl: gravity along -Y, 60 Hz substeps; the threads value is the
// settings' physics thread count (each world steps on one thread).
std::unique_ptr<physics::PhysicsWorld> MakeGirlWorld();

// A girl's moving parts, in the order the show drives them: body, then hair. Either may be
// null.
struct GirlPhysics {
    physics::PhysicsWorld* world = nullptr;
    PhysicsBody* body = nullptr;
    PhysicsBody* hair = nullptr;

    void FollowBones() const;
    void ApplyToBones() const;
};

// The show's start, once the armatures have their first pose: the physics bodies of the
// girl's body (from the first present of her body extractors) and of her hair, each bound
// to its part's armature, in the girl's world. Bodies built before are let go first.
void BuildGirlPhysics(HostGirl& girl);
// The girl's world and the physics bodies of her body and hair.
GirlPhysics PhysicsOf(const HostGirl& girl);

// Half a second in up to 30 substeps: one warm-up pass of a starting show.
inline constexpr float kWarmUpSeconds = 0.5f;
inline constexpr int kWarmUpSubSteps = 30;

// Every girl's kinematic bodies follow her bones (on this thread); then every world
// simulates one warm-up pass, one task per world. Nothing is written back.
void WarmUpGirlPhysics(std::span<const GirlPhysics> girls, const physics::TaskRunner& run);

// Every world simulates `dt` seconds, then every girl's simulated bodies write her bones;
// one task per world, then one per girl. Girls that share a world step it once.
void StepGirlPhysics(std::span<const GirlPhysics> girls, float dt, const physics::TaskRunner& run);

// Runs the tasks on `pool` and waits for them all; the first exception a task threw goes
// on to the caller once every task has finished.
physics::TaskRunner PoolTaskRunner(platform::ThreadPool& pool);

}  // namespace VYNHostGirl
