#pragma once
// Dynamics worlds on Bullet, behind the layer's own types: rigid actors (boxes and spheres,
// dynamic or kinematic), aggregates (sets of actors that do not collide with each other)
// and D6 joints. Each girl gets a world of her own, since girls never touch; the worlds of a
// show can then be stepped in parallel (StepWorlds). docs/physics.md maps the D6 joint and
// the other notions onto Bullet.
//
// Ownership: actors and joints are held by shared pointers. A joint keeps both of its
// actors alive, and an actor keeps its world alive, so whatever order their owners drop
// them in, a joint leaves its world before its actors and an actor before its world.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "physics/physics_math.h"

namespace physics {

struct PhysicsWorldDesc {
    float gravityX = 0.0f, gravityY = -9.81f, gravityZ = 0.0f;
    float fixedStep = 1.0f / 60.0f;
    // Per Simulate call unless the call says otherwise: a frame is simulated in full down to
    // 2 frames a second. A longer stall carries the bodies with their anchors instead.
    int maxSubSteps = 30;
    // A dynamic body farther than this from its anchor (the kinematic body its joints hang
    // it from), or not finite, is put back where it hangs at rest: 10 m in centimetres.
    float resetDistance = 1000.0f;
    // Bullet's sequential impulses converge more slowly per pass than a TGS solver, so no
    // world solves with fewer passes than this, whatever its bodies ask for.
    int minSolverIterations = 10;
    // After each substep, every joint with locked or limited linear axes puts its bodies
    // back to within this distance of its range (a strand whose anchor accelerates would
    // otherwise stretch by centimetres, a skirt's ring part). Looser than what the solver
    // leaves under a steady load, so a chain at rest is left to the solver. A joint with
    // projection holds to its own linear tolerance when that is tighter. 0 or less: only
    // joints with projection are held.
    float lockedJointTolerance = 0.25f;
    // A kinematic body whose target lies farther than this speed (units/s) or turn rate
    // (rad/s) allows over the time given has been put somewhere new, not moved: the bodies
    // that hang from it are carried there with it at once.
    float jumpSpeed = 3000.0f;
    float jumpTurnRate = 60.0f;
};

struct MaterialDesc {
    float staticFriction = 0.5f;
    float dynamicFriction = 0.5f;
    float restitution = 0.6f;
    bool operator==(const MaterialDesc&) const = default;
};

enum class ActorShape { Box, Sphere };

struct RigidActorDesc {
    Transform pose;
    ActorShape shape = ActorShape::Box;
    Vec3 halfExtents{0.5f, 0.5f, 0.5f};  // box
    float radius = 0.5f;                 // sphere
    float density = 1.0f;
    MaterialDesc material;
    bool kinematic = false;
};

class PhysicsWorld;
struct WorldCore;

// Actors added to one aggregate without self-collision never collide with each other.
class Aggregate {
public:
    Aggregate(int id, uint32_t maxActors, bool selfCollision)
        : id_(id), maxActors_(maxActors), selfCollision_(selfCollision) {}
    int Id() const { return id_; }
    uint32_t MaxActors() const { return maxActors_; }
    bool SelfCollision() const { return selfCollision_; }
    uint32_t ActorCount() const { return actorCount_; }

private:
    friend class RigidActor;
    int id_;
    uint32_t maxActors_;
    bool selfCollision_;
    uint32_t actorCount_ = 0;
};

class RigidActor {
public:
    ~RigidActor();
    RigidActor(const RigidActor&) = delete;
    RigidActor& operator=(const RigidActor&) = delete;

    Transform GetGlobalPose() const;
    // The pose to draw at the time Simulate has been given so far: between the last two
    // substeps, one substep behind, relative to the kinematic actor the body hangs from
    // (which is placed where its target is now). Frames that run no substep thus still
    // move their bodies with the bones. The global pose until the first substep.
    Transform GetFramePose() const;
    // Moves the actor at once (and, for a kinematic actor, without a velocity).
    void SetGlobalPose(const Transform& pose);
    bool IsKinematic() const;
    void SetKinematic(bool kinematic);
    // The pose a kinematic actor has at the end of the time the next Simulate is given,
    // moving there evenly over the substeps.
    void SetKinematicTarget(const Transform& pose);

    Vec3 LinearVelocity() const;
    Vec3 AngularVelocity() const;
    void SetLinearVelocity(Vec3 v);
    float Mass() const;  // of the dynamic actor, also while kinematic
    Vec3 HalfExtents() const;
    MaterialDesc Material() const { return material_; }

    void SetMaxLinearVelocity(float v) { maxLinearVelocity_ = v; }
    void SetMaxAngularVelocity(float v) { maxAngularVelocity_ = v; }
    void SetMaxDepenetrationVelocity(float v) { maxDepenetrationVelocity_ = v; }
    void SetSolverIterationCounts(uint32_t position, uint32_t velocity);
    float MaxLinearVelocity() const { return maxLinearVelocity_; }
    float MaxAngularVelocity() const { return maxAngularVelocity_; }
    float MaxDepenetrationVelocity() const { return maxDepenetrationVelocity_; }
    uint32_t PositionIterations() const { return positionIters_; }
    uint32_t VelocityIterations() const { return velocityIters_; }

    void SetDominanceGroup(uint8_t group) { dominanceGroup_ = group; }
    uint8_t DominanceGroup() const { return dominanceGroup_; }
    const Aggregate* GetAggregate() const { return aggregate_.get(); }
    bool BelongsTo(const PhysicsWorld& world) const;

private:
    friend class PhysicsWorld;
    friend struct WorldCore;
    friend class Joint;
    struct Impl;
    RigidActor(std::shared_ptr<WorldCore> world, std::shared_ptr<Aggregate> aggregate,
               const RigidActorDesc& desc);

    std::shared_ptr<WorldCore> world_;
    std::shared_ptr<Aggregate> aggregate_;
    std::unique_ptr<Impl> impl_;
    MaterialDesc material_;
    float maxLinearVelocity_ = 1e30f;
    float maxAngularVelocity_ = 1e30f;
    float maxDepenetrationVelocity_ = 1e30f;
    uint32_t positionIters_ = 4, velocityIters_ = 1;
    uint8_t dominanceGroup_ = 0;
};

// A D6 joint: linear X, Y, Z and the angular twist (about X), swing 1 (about Y) and
// swing 2 (about Z) of actor 1's frame relative to actor 0's.
enum class D6Motion { Locked, Limited, Free };
enum class D6Axis { X, Y, Z, Twist, Swing1, Swing2 };
enum class D6Drive { X, Y, Z, Swing, Twist, Slerp };

struct JointLimitParams {
    float restitution = 0, bounceThreshold = 0, stiffness = 0, damping = 0, contactDistance = 0;
    bool operator==(const JointLimitParams&) const = default;
};

struct LinearLimitPair {
    bool set = false;
    float lower = 0, upper = 0;
    JointLimitParams params;
};

struct DriveDesc {
    bool set = false;
    float stiffness = 0, damping = 0, forceLimit = 3.4028235e38f;
    bool acceleration = true;
};

struct D6JointDesc {
    std::array<D6Motion, 6> motion{D6Motion::Locked, D6Motion::Locked, D6Motion::Locked,
                                   D6Motion::Locked, D6Motion::Locked, D6Motion::Locked};
    // Swing cone half-angles about Y and Z, radians; the D6 defaults are a quarter turn.
    float coneYAngle = 1.5707964f, coneZAngle = 1.5707964f;
    JointLimitParams coneParams;
    float twistLower = -1.5707964f, twistUpper = 1.5707964f;
    bool hasDistanceLimit = false;
    float distanceLimit = 0;
    JointLimitParams distanceParams;
    std::array<LinearLimitPair, 3> linear;
    std::array<DriveDesc, 6> drives;  // indexed by D6Drive
    bool projection = false;
    float projectionLinearTolerance = 1e10f;
    float projectionAngularTolerance = 3.1415927f;
};

class Joint {
public:
    ~Joint();
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;

    const std::shared_ptr<RigidActor>& Actor0() const { return actor0_; }
    const std::shared_ptr<RigidActor>& Actor1() const { return actor1_; }
    const D6JointDesc& Desc() const { return desc_; }
    // Joint frames in the actors' local spaces.
    const Transform& LocalFrame0() const { return frame0_; }
    const Transform& LocalFrame1() const { return frame1_; }

private:
    friend class PhysicsWorld;
    friend struct WorldCore;
    struct Impl;
    Joint(std::shared_ptr<RigidActor> a0, const Transform& f0, std::shared_ptr<RigidActor> a1,
          const Transform& f1, const D6JointDesc& desc);

    std::shared_ptr<RigidActor> actor0_, actor1_;
    Transform frame0_, frame1_;
    D6JointDesc desc_;
    std::unique_ptr<Impl> impl_;
};

class PhysicsWorld {
public:
    explicit PhysicsWorld(const PhysicsWorldDesc& desc);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    const PhysicsWorldDesc& Desc() const { return desc_; }

    std::shared_ptr<Aggregate> CreateAggregate(uint32_t maxActors, bool selfCollision);
    // Adds the actor to the world, inside `aggregate` when given.
    std::shared_ptr<RigidActor> CreateActor(const RigidActorDesc& desc,
                                            const std::shared_ptr<Aggregate>& aggregate = {});
    // Both actors must belong to this world. The two actors never collide with each other.
    std::shared_ptr<Joint> CreateD6Joint(const std::shared_ptr<RigidActor>& actor0,
                                         const Transform& frame0,
                                         const std::shared_ptr<RigidActor>& actor1,
                                         const Transform& frame1, const D6JointDesc& desc);

    // Advances by `dt` seconds in fixed substeps; time below one substep is carried over to
    // the next call. A kinematic target is the actor's pose at the end of the time given
    // (the call's `dt` after the time already carried); the actor moves there evenly over the
    // substeps, so a substep that ends before that time leaves it short of its target, on
    // its way, and the next call goes on from there. Each substep is solved with the
    // kinematic actors where it starts, moving at the speed that brings them to where it
    // ends, so the bodies on their joints keep up with them. A call that would need more
    // than `maxSubSteps` substeps (a stall) carries every jointed body rigidly with its anchor to
    // the anchor's target and lets it settle for kSettleSubSteps substeps; the rest of its
    // time is not simulated. After every substep, bodies that left their bounds or are not
    // finite are put back on their anchors (one warning for the world's label).
    void Simulate(float dt);
    void Simulate(float dt, int maxSubSteps);
    static constexpr int kSettleSubSteps = 4;

    // Names the world in warnings ("girl 3"); a new label may warn again.
    void SetLabel(std::string label);
    // Time simulated in substeps since the world was made, and the number of stalls and of
    // bodies put back.
    double SimulatedSeconds() const;
    int Stalls() const;
    int Resets() const;

    // What the world holds right now.
    int BodyCount() const;
    int JointCount() const;
    int SolverIterations() const;

private:
    friend class RigidActor;
    std::shared_ptr<WorldCore> core_;
    PhysicsWorldDesc desc_;
};

// Runs task(0) .. task(count - 1), possibly in parallel, and returns once all have run.
using TaskRunner =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// Runs the tasks one after another on the calling thread.
void RunTasksInOrder(std::size_t count, const std::function<void(std::size_t)>& task);

// Simulates every world by `dt` in at most `maxSubSteps` substeps (0: each world's own
// limit). The worlds are shared out among at most one task per processor this process may
// use, and at most `maxThreads` tasks (0: no further limit; the show gives its physics
// workers and its own thread), each task taking the next world that is not yet taken, the
// worlds with the most bodies first. Null entries are passed over.
void StepWorlds(std::span<PhysicsWorld* const> worlds, float dt, const TaskRunner& run,
                int maxSubSteps = 0, int maxThreads = 0);

}  // namespace physics
