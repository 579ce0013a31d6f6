#include "physics/physics_world.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include "platform/log.h"
#include "platform/thread_pool.h"

namespace physics {

namespace {

constexpr float kPi = 3.1415927f;
// Hard joint limits correct most of their error each step; the D6 limits they stand for
// are rigid.
constexpr float kHardStopErp = 0.8f;
// How far (radians) a ring's joint may stand outside its angular range before the ring is
// closed towards its built pose.
constexpr float kRingAngularTolerance = 0.02f;
// A TGS-like sleep: bodies slower than this (units/s, rad/s) for Bullet's deactivation
// time go to sleep. It matches the mass-normalised sleep energy of the defaults we replace.
constexpr float kSleepLinear = 0.1f, kSleepAngular = 0.1f;
// Bounces below this closing speed (units/s) do not bounce (0.2 x the speed scale of 10).
constexpr float kBounceThreshold = 2.0f;
constexpr float kAngularDamping = 0.05f;

btVector3 ToBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
Vec3 FromBt(const btVector3& v) {
    return {float(v.x()), float(v.y()), float(v.z())};
}
btTransform ToBt(const Transform& t) {
    return btTransform(btQuaternion(t.q.x, t.q.y, t.q.z, t.q.w), ToBt(t.p));
}
Transform FromBt(const btTransform& t) {
    const btQuaternion q = t.getRotation();
    return {{float(q.x()), float(q.y()), float(q.z()), float(q.w())}, FromBt(t.getOrigin())};
}

// Materials combine by their mean, for friction as for restitution.
btScalar MeanFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getFriction() + b->getFriction()) * btScalar(0.5);
}
btScalar MeanRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
}

// A body of no mass is static to Bullet unless told otherwise; kinematic bodies must stay
// among the moving ones, awake.
void MarkKinematic(btRigidBody& body) {
    body.setCollisionFlags((body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                           ~btCollisionObject::CF_STATIC_OBJECT);
    body.setActivationState(DISABLE_DEACTIVATION);
}

// Kinematic pairs never touch, nor do two members of one aggregate without self-collision
// (their collision objects carry the aggregate's id as user index; -1 elsewhere).
struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) return false;
        const int ga = a->getUserIndex();
        return ga < 0 || ga != b->getUserIndex();
    }
};

// Bullet derives a kinematic body's velocity from its last move and solves the step with the
// body already at the end of that move; whatever hangs from it then settles where the anchor
// will be a substep later. Simulate instead solves each substep with the anchors at its
// start, moving at the speed that brings them to its end, so a body on a joint keeps to
// its anchor; Bullet is kept from overwriting those velocities.
class AnchoredWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
    void saveKinematicState(btScalar) override {}
};

// Penetration is resolved by split impulses only, so it never becomes velocity, and no
// faster than the slower of the two bodies' depenetration limits.
class CappedDepenetrationSolver : public btSequentialImpulseConstraintSolver {
protected:
    void convertContacts(btPersistentManifold** manifolds, int count,
                         const btContactSolverInfo& info) override;
};

bool Finite(const btTransform& t) {
    const btVector3& p = t.getOrigin();
    const btQuaternion q = t.getRotation();
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()) &&
           std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) &&
           std::isfinite(q.w());
}

bool Finite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

}  // namespace

struct WorldCore {
    explicit WorldCore(const PhysicsWorldDesc& d) : desc(d) {
        world.setGravity(btVector3(d.gravityX, d.gravityY, d.gravityZ));
        world.getPairCache()->setOverlapFilterCallback(&filter);
        btContactSolverInfo& info = world.getSolverInfo();
        info.m_numIterations = d.minSolverIterations;
        // Depenetration goes through split impulses, so it does not turn into velocity.
        info.m_splitImpulse = 1;
        info.m_splitImpulsePenetrationThreshold = 1e30f;  // every penetration
        info.m_restitutionVelocityThreshold = kBounceThreshold;
    }

    PhysicsWorldDesc desc;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    CappedDepenetrationSolver solver;
    AnchoredWorld world{&dispatcher, &broadphase, &solver, &configuration};
    PairFilter filter;
    int nextAggregateId = 0;
    float carry = 0;
    bool iterationsDirty = true;

    // Each dynamic body and the kinematic body its joints hang it from (the nearest one
    // through joints; none for a body that hangs from nothing), with its pose relative to
    // that anchor (or in the world) when the bodies and joints were last changed.
    // `previous` and `current` are its poses relative to the anchor (or in the world) after
    // the last two substeps, for the pose a frame draws.
    struct Hanging {
        btRigidBody* body;
        btRigidBody* anchor;
        btTransform rest;
        btTransform previous, current;
    };
    std::vector<Hanging> hanging;
    bool anchorsDirty = true;

    // The joints held after each substep, in the order a walk out from the kinematic bodies
    // meets them (so the corrections travel outwards within a pass): every joint with a
    // locked or limited linear axis (held to its range), and with projection also its
    // locked angular axes.
    struct Held {
        btRigidBody* a;
        btRigidBody* b;
        btTransform frameA, frameB;  // the joint's frames on each
        btVector3 lower, upper;      // the range of b's joint point in a's joint frame
        float radius;                // a distance limit (a sphere round a's point); < 0: none
        bool linear;                 // a linear axis is locked or limited
        float linearTolerance;
        float angularTolerance;  // < 0: the angular axes are not held
        // The body nearer the anchors, which the walk reached first: 0 a, 1 b, -1 neither
        // (a joint that closes a ring or meets the walk from another anchor).
        int parent;
        // The gap the solver leaves at this joint while nothing hurries it (a chain resting
        // under its load): it follows a smaller gap at once, and a larger one slowly while
        // the gap stays as it was the substep before. The hold corrects only what goes
        // beyond it, so it never fights the solver at rest.
        float steadyGap;
        float lastGap;
        // Every angular axis is limited (a skirt's cross-link): its bodies and all joined to
        // them are held as a ring.
        bool turns = false;
        // The range of each Euler angle (twist, swing 1, swing 2) as the solver measures it.
        btVector3 angularLower{-SIMD_INFINITY, -SIMD_INFINITY, -SIMD_INFINITY};
        btVector3 angularUpper{SIMD_INFINITY, SIMD_INFINITY, SIMD_INFINITY};
        // The joint belongs to a ring (joined bodies among which a cross-link closes a loop):
        // held by moving and turning its bodies, its angular range with it.
        bool ring = false;
    };
    // Each ring: its joints (indices into `held`) and its dynamic bodies with their
    // `hanging` entries.
    struct Ring {
        std::vector<std::size_t> links;
        std::vector<std::pair<btRigidBody*, std::size_t>> bodies;
    };
    std::vector<Ring> rings;
    std::vector<Held> held;
    // How fast a joint's steady gap follows a larger gap: a time constant of half a second.
    static constexpr float kSteadyGapSeconds = 0.5f;
    std::vector<btRigidBody*> heldBodies;  // the dynamic bodies of `held`, each once

    // The bodies joined by joints into one piece (a strand, a skirt), with the kinematic
    // bodies they hang from and their sprung joints. While none of a world's kinematic
    // bodies moves nothing outside does work on a piece, so its energy (kinetic, gravity's
    // and its springs') may only fall over a substep; what the solver's error correction or
    // the hold put in is taken back out of its speeds.
    struct Piece {
        std::vector<btRigidBody*> bodies;
        std::vector<const btGeneric6DofSpring2Constraint*> springs;
        bool guarded = true;  // false: a soft limit stores energy that is not counted
        double before = 0;
    };
    std::vector<Piece> pieces;
    bool stillThisSubstep = false;

    std::string label = "a physics world";
    bool warnedReset = false;
    double simulated = 0;
    int stalls = 0, resets = 0;

    void BeforeSubstep();
    void AfterSubstep();
    void UpdatePieces();
    double Energy(const Piece& piece) const;
    void KeepEnergy();
    void HoldJoints();
    btVector3 RangeError(const Held& link) const;
    bool TurnAndMove(const Held& link, const btVector3& point, const btVector3& n, btScalar excess);
    void HoldRing(const Ring& ring);
    void MarkRings();
    void CloseRing(const Ring& ring);
    bool WithinRange(const Ring& ring) const;
    void TurnIntoRange(const Held& link);
    // A joint's frames in the world, and the Euler angles of b's in a's (twist, swing 1,
    // swing 2, as the solver measures them) as they are and as its ranges clamp them.
    struct Angles {
        btMatrix3x3 fa, fb;
        btVector3 euler, inside;
    };
    static Angles MeasureAngles(const Held& link);
    static void Displace(btRigidBody& body, const btVector3& move, const btVector3& turn);
    void KeepOutOfColliders();
    void CapVelocities();
    void RecordRelativePoses();
    void UpdateFramePoses();
    void UpdateIterations();
    void UpdateAnchors();
    void UpdateHeldJoints();
    void CarryWithAnchors();
    void CarryJumps(float seconds);
    void ResetStrayBodies();
};

struct RigidActor::Impl {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btRigidBody> body;
    float mass = 0;
    btVector3 inertia{0, 0, 0};
    bool hasTarget = false;
    bool freshTarget = false;  // set since the last Simulate
    float due = 0;             // seconds from the world's last substep to the target
    btTransform target;
    btTransform start;
    btTransform next;  // where a moving kinematic body ends the current substep
    bool hasFramePose = false;
    btTransform framePose;
    btVector3 heldMove{0, 0, 0};  // how far the hold moved the body this substep
    // How far the hold's turns carried the body's farthest point this substep.
    btScalar heldReach = 0;
};

struct Joint::Impl {
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
};

// --- RigidActor -------------------------------------------------------------------------

RigidActor::RigidActor(std::shared_ptr<WorldCore> world, std::shared_ptr<Aggregate> aggregate,
                       const RigidActorDesc& desc)
    : world_(std::move(world)),
      aggregate_(std::move(aggregate)),
      impl_(std::make_unique<Impl>()),
      material_(desc.material) {
    float volume = 0;
    if (desc.shape == ActorShape::Sphere) {
        impl_->shape = std::make_unique<btSphereShape>(desc.radius);
        volume = 4.0f / 3.0f * kPi * desc.radius * desc.radius * desc.radius;
    } else {
        impl_->shape = std::make_unique<btBoxShape>(ToBt(desc.halfExtents));
        volume = 8.0f * desc.halfExtents.x * desc.halfExtents.y * desc.halfExtents.z;
    }
    impl_->mass = desc.density * volume;
    impl_->shape->calculateLocalInertia(impl_->mass, impl_->inertia);
    btRigidBody::btRigidBodyConstructionInfo info(
        desc.kinematic ? 0.0f : impl_->mass, nullptr, impl_->shape.get(),
        desc.kinematic ? btVector3(0, 0, 0) : impl_->inertia);
    info.m_startWorldTransform = ToBt(desc.pose);
    info.m_friction = desc.material.dynamicFriction;
    info.m_restitution = desc.material.restitution;
    info.m_angularDamping = kAngularDamping;
    info.m_linearSleepingThreshold = kSleepLinear;
    info.m_angularSleepingThreshold = kSleepAngular;
    impl_->body = std::make_unique<btRigidBody>(info);
    btRigidBody& body = *impl_->body;
    body.setUserPointer(this);
    body.setUserIndex(aggregate_ && !aggregate_->SelfCollision() ? aggregate_->Id() : -1);
    if (desc.kinematic) MarkKinematic(body);
    if (aggregate_) {
        if (++aggregate_->actorCount_ == aggregate_->maxActors_ + 1)
            platform::Log()->warn("physics: an aggregate made for {} actors holds more",
                                  aggregate_->maxActors_);
    }
    world_->world.addRigidBody(&body);
    world_->iterationsDirty = true;
    world_->anchorsDirty = true;
}

RigidActor::~RigidActor() {
    world_->anchorsDirty = true;
    world_->world.removeRigidBody(impl_->body.get());
    if (aggregate_) --aggregate_->actorCount_;
}

Transform RigidActor::GetGlobalPose() const {
    return FromBt(impl_->body->getWorldTransform());
}

Transform RigidActor::GetFramePose() const {
    return impl_->hasFramePose ? FromBt(impl_->framePose) : GetGlobalPose();
}

void RigidActor::SetGlobalPose(const Transform& pose) {
    btRigidBody& body = *impl_->body;
    body.setWorldTransform(ToBt(pose));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    impl_->hasTarget = false;
    impl_->hasFramePose = false;  // moved by hand: its frames start again from here
    body.activate(true);
}

bool RigidActor::IsKinematic() const {
    return impl_->body->isKinematicObject();
}

void RigidActor::SetKinematic(bool kinematic) {
    if (kinematic == IsKinematic()) return;
    btRigidBody& body = *impl_->body;
    // The broad phase files kinematic bodies apart, so the body goes out and back in.
    world_->world.removeRigidBody(&body);
    if (kinematic) {
        body.setMassProps(0, btVector3(0, 0, 0));
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
        MarkKinematic(body);
    } else {
        body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        body.setMassProps(impl_->mass, impl_->inertia);
        body.forceActivationState(ACTIVE_TAG);
        impl_->hasTarget = false;
    }
    body.updateInertiaTensor();
    body.setInterpolationWorldTransform(body.getWorldTransform());
    impl_->hasFramePose = false;
    world_->world.addRigidBody(&body);
    world_->iterationsDirty = true;
    world_->anchorsDirty = true;
}

void RigidActor::SetKinematicTarget(const Transform& pose) {
    if (!IsKinematic()) return;
    const btTransform target = ToBt(pose);
    if (!Finite(target)) return;  // a broken bone pose leaves the body where it is going
    impl_->target = target;
    impl_->hasTarget = true;
    impl_->freshTarget = true;
}

Vec3 RigidActor::LinearVelocity() const {
    return FromBt(impl_->body->getLinearVelocity());
}
Vec3 RigidActor::AngularVelocity() const {
    return FromBt(impl_->body->getAngularVelocity());
}
void RigidActor::SetLinearVelocity(Vec3 v) {
    impl_->body->setLinearVelocity(ToBt(v));
    impl_->body->activate(true);
}
float RigidActor::Mass() const {
    return impl_->mass;
}

Vec3 RigidActor::HalfExtents() const {
    if (auto* box = dynamic_cast<const btBoxShape*>(impl_->shape.get()))
        return FromBt(box->getHalfExtentsWithMargin());
    const float r = float(static_cast<const btSphereShape*>(impl_->shape.get())->getRadius());
    return {r, r, r};
}

void RigidActor::SetSolverIterationCounts(uint32_t position, uint32_t velocity) {
    positionIters_ = position;
    velocityIters_ = velocity;
    world_->iterationsDirty = true;
}

bool RigidActor::BelongsTo(const PhysicsWorld& world) const {
    return world_ == world.core_;
}

// --- Joint ------------------------------------------------------------------------------

namespace {

// Spring2 springs pull with a force; an acceleration drive means the same pull whatever
// the masses, so its stiffness and damping are scaled by the pair's effective mass.
float EffectiveMass(const btRigidBody& a, const btRigidBody& b, bool angular) {
    auto inverse = [angular](const btRigidBody& r) -> float {
        if (r.isStaticOrKinematicObject()) return 0;
        if (!angular) return float(r.getInvMass());
        const btVector3 d = r.getInvInertiaDiagLocal();
        return float(d.x() + d.y() + d.z()) / 3.0f;
    };
    const float sum = inverse(a) + inverse(b);
    return sum > 0 ? 1.0f / sum : 0.0f;
}

// A limit with a stiffness is a spring and damper that acts beyond the limit. With the
// pair's effective mass m (or inertia) and substep h, implicit integration of that spring
// gives the row's error reduction h·k / (h·k + c) and its softness m / (h·(h·k + c)), which
// the solver divides into the row's impulse: the limit yields as the spring would, whatever
// the masses. Without a stiffness the limit is hard.
struct StopParams {
    float erp = kHardStopErp;
    float cfm = 0;
};

// The mass (linear axes) or inertia (angular axes) that one limit row of the joint moves:
// the pair's, about the joint's axis as it stands.
float RowMass(const btGeneric6DofSpring2Constraint& c, const btRigidBody& a, const btRigidBody& b,
              int axis) {
    auto inverse = [&](const btRigidBody& r) -> btScalar {
        if (r.isStaticOrKinematicObject()) return 0;
        if (axis < 3) return r.getInvMass();
        const btMatrix3x3 frame = a.getWorldTransform().getBasis() * c.getFrameOffsetA().getBasis();
        const btVector3 along = frame.getColumn(axis - 3);
        return along.dot(r.getInvInertiaTensorWorld() * along);
    };
    const btScalar sum = inverse(a) + inverse(b);
    return sum > 0 ? float(1 / sum) : 0.0f;
}

StopParams SoftStop(const JointLimitParams& p, float h, float mass) {
    if (p.stiffness <= 0 || mass <= 0) return {};
    const float hk = h * p.stiffness;
    const float sum = hk + std::max(p.damping, 0.0f);
    return {std::clamp(hk / sum, 0.001f, 1.0f), mass / (h * sum)};
}

void ConfigureSpring2(btGeneric6DofSpring2Constraint& c, const D6JointDesc& d, const btRigidBody& a,
                      const btRigidBody& b, float h) {
    for (int axis = 0; axis < 6; ++axis) {
        const D6Motion motion = d.motion[axis];
        float lo = 0, hi = 0;
        JointLimitParams params;
        if (motion == D6Motion::Free) {
            lo = 1;
            hi = -1;  // lower above upper frees the axis
        } else if (motion == D6Motion::Limited) {
            if (axis < 3) {
                const LinearLimitPair& pair = d.linear[axis];
                if (pair.set) {
                    lo = pair.lower, hi = pair.upper, params = pair.params;
                } else if (d.hasDistanceLimit) {
                    // The sphere of the distance limit becomes the cube around it.
                    lo = -d.distanceLimit, hi = d.distanceLimit, params = d.distanceParams;
                } else {
                    lo = 1, hi = -1;
                }
            } else if (axis == 3) {
                lo = d.twistLower, hi = d.twistUpper;
            } else {
                // The cone becomes a pyramid of the same half-angles. The middle Euler
                // angle must stay inside a quarter turn.
                const float half = axis == 4 ? std::min(d.coneYAngle, 0.49f * kPi) : d.coneZAngle;
                lo = -half, hi = half, params = d.coneParams;
            }
        }
        c.setLimit(axis, lo, hi);
        const StopParams stop = SoftStop(params, h, RowMass(c, a, b, axis));
        c.setParam(BT_CONSTRAINT_STOP_ERP, stop.erp, axis);
        if (stop.cfm > 0) c.setParam(BT_CONSTRAINT_STOP_CFM, stop.cfm, axis);
        c.setBounce(axis, params.restitution);
    }
    for (int axis = 0; axis < 6; ++axis) {
        if (d.motion[axis] == D6Motion::Locked) continue;
        const DriveDesc* drive = nullptr;
        if (axis < 3 && d.drives[axis].set) drive = &d.drives[axis];
        if (axis == 3 && d.drives[int(D6Drive::Twist)].set) drive = &d.drives[int(D6Drive::Twist)];
        if (axis > 3 && d.drives[int(D6Drive::Swing)].set) drive = &d.drives[int(D6Drive::Swing)];
        if (axis >= 3 && !drive && d.drives[int(D6Drive::Slerp)].set)
            drive = &d.drives[int(D6Drive::Slerp)];
        if (!drive) continue;
        const float scale = drive->acceleration ? EffectiveMass(a, b, axis >= 3) : 1.0f;
        c.enableSpring(axis, true);
        c.setStiffness(axis, drive->stiffness * scale);
        c.setDamping(axis, drive->damping * scale);
        c.setEquilibriumPoint(axis, 0);
    }
}

}  // namespace

Joint::Joint(std::shared_ptr<RigidActor> a0, const Transform& f0, std::shared_ptr<RigidActor> a1,
             const Transform& f1, const D6JointDesc& desc)
    : actor0_(std::move(a0)),
      actor1_(std::move(a1)),
      frame0_(f0),
      frame1_(f1),
      desc_(desc),
      impl_(std::make_unique<Impl>()) {
    btRigidBody& a = *actor0_->impl_->body;
    btRigidBody& b = *actor1_->impl_->body;
    impl_->constraint =
        std::make_unique<btGeneric6DofSpring2Constraint>(a, b, ToBt(f0), ToBt(f1), RO_XYZ);
    impl_->constraint->setUserConstraintPtr(this);
    WorldCore& core = *actor0_->world_;
    ConfigureSpring2(*impl_->constraint, desc, a, b, core.desc.fixedStep);
    core.world.addConstraint(impl_->constraint.get(), true);
    core.anchorsDirty = true;
    a.activate(true);
    b.activate(true);
}

Joint::~Joint() {
    WorldCore& core = *actor0_->world_;
    core.world.removeConstraint(impl_->constraint.get());
    core.anchorsDirty = true;
    impl_->constraint.reset();
}

// --- WorldCore --------------------------------------------------------------------------

void WorldCore::UpdateIterations() {
    int iterations = desc.minSolverIterations;
    const auto& bodies = world.getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); ++i) {
        const auto* actor = static_cast<const RigidActor*>(bodies[i]->getUserPointer());
        if (actor && !actor->IsKinematic())
            iterations = std::max<int>(
                iterations, int(actor->PositionIterations() + actor->VelocityIterations()));
    }
    world.getSolverInfo().m_numIterations = iterations;
    iterationsDirty = false;
}

void WorldCore::CapVelocities() {
    // Velocity limits, which Bullet keeps per world at most.
    const auto& bodies = world.getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); ++i) {
        btRigidBody* body = bodies[i];
        const auto* actor = static_cast<const RigidActor*>(body->getUserPointer());
        if (!actor || body->isKinematicObject() || !body->isActive()) continue;
        const btVector3 v = body->getLinearVelocity();
        const float speed = float(v.length());
        if (speed > actor->MaxLinearVelocity() && speed > 0)
            body->setLinearVelocity(v * (std::max(actor->MaxLinearVelocity(), 0.0f) / speed));
        const btVector3 w = body->getAngularVelocity();
        const float spin = float(w.length());
        if (spin > actor->MaxAngularVelocity() && spin > 0)
            body->setAngularVelocity(w * (std::max(actor->MaxAngularVelocity(), 0.0f) / spin));
    }
}

void WorldCore::BeforeSubstep() {
    // Still: every kinematic body stands where it stood (its velocity for this substep is
    // set before the step).
    stillThisSubstep = true;
    const auto& bodies = world.getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size() && stillThisSubstep; ++i)
        if (bodies[i]->isKinematicObject() &&
            (bodies[i]->getLinearVelocity().length2() > btScalar(1e-10) ||
             bodies[i]->getAngularVelocity().length2() > btScalar(1e-12)))
            stillThisSubstep = false;
    if (!stillThisSubstep) return;
    for (Piece& piece : pieces)
        if (piece.guarded) piece.before = Energy(piece);
}

void WorldCore::AfterSubstep() {
    if (!held.empty()) {
        HoldJoints();
        KeepOutOfColliders();
    }
    if (stillThisSubstep) KeepEnergy();
    // Last, so that nothing after the solver leaves a body faster than its limits.
    CapVelocities();
    RecordRelativePoses();
}

namespace {

// The inverse mass a body shows to an impulse along `n` at the offset `r` from its centre.
btScalar InverseMassAt(const btRigidBody& body, const btVector3& r, const btVector3& n) {
    if (body.isStaticOrKinematicObject()) return 0;
    const btVector3 rn = r.cross(n);
    return body.getInvMass() + rn.dot(body.getInvInertiaTensorWorld() * rn);
}

// Stops the points of `a` and `b` at the offsets ra, rb from their centres from parting
// further along `n` (b's point moving towards -n relative to a's), by an equal and opposite
// impulse pair. A perfectly inelastic impulse along one direction: it takes kinetic energy
// away and never adds any.
void StopParting(btRigidBody& a, const btVector3& ra, btRigidBody& b, const btVector3& rb,
                 const btVector3& n) {
    const btVector3 va = a.getLinearVelocity() + a.getAngularVelocity().cross(ra);
    const btVector3 vb = b.getLinearVelocity() + b.getAngularVelocity().cross(rb);
    const btScalar closing = (vb - va).dot(n);
    if (closing >= 0) return;
    const btScalar w = InverseMassAt(a, ra, n) + InverseMassAt(b, rb, n);
    if (!(w > SIMD_EPSILON)) return;
    const btVector3 impulse = n * (-closing / w);
    if (!b.isStaticOrKinematicObject()) b.applyImpulse(impulse, rb);
    if (!a.isStaticOrKinematicObject()) a.applyImpulse(-impulse, ra);
}

// The same about an axis: stops b turning away from a about `u`.
void StopTurningApart(btRigidBody& a, btRigidBody& b, const btVector3& u) {
    const btScalar closing = (b.getAngularVelocity() - a.getAngularVelocity()).dot(u);
    if (closing >= 0) return;
    auto inverse = [&u](const btRigidBody& r) -> btScalar {
        return r.isStaticOrKinematicObject() ? 0 : u.dot(r.getInvInertiaTensorWorld() * u);
    };
    const btScalar w = inverse(a) + inverse(b);
    if (!(w > SIMD_EPSILON)) return;
    const btVector3 impulse = u * (-closing / w);
    if (!b.isStaticOrKinematicObject()) b.applyTorqueImpulse(impulse);
    if (!a.isStaticOrKinematicObject()) a.applyTorqueImpulse(-impulse);
}

btScalar InverseMass(const btRigidBody& r) {
    return r.isStaticOrKinematicObject() ? 0 : r.getInvMass();
}

// The mean inverse inertia of a body, for sharing a turn between two.
btScalar InverseInertia(const btRigidBody& r) {
    if (r.isStaticOrKinematicObject()) return 0;
    const btVector3 d = r.getInvInertiaDiagLocal();
    return (d.x() + d.y() + d.z()) / 3;
}

// The radius of the sphere round a body's shape.
btScalar Radius(const btRigidBody& body) {
    btVector3 centre;
    btScalar radius = 0;
    body.getCollisionShape()->getBoundingSphere(centre, radius);
    return radius;
}

void Place(btRigidBody& body, const btTransform& pose) {
    body.setWorldTransform(pose);
    body.setInterpolationWorldTransform(pose);
}

// The number of passes over the held joints each substep: enough for a correction to
// spread along a strand and between two anchors.
constexpr int kHoldPasses = 4;

}  // namespace

// A position-level projection after the solver, as a position-based solver makes it: each
// joint that has left its range moves its two bodies back by translation alone, shared in
// the inverse ratio of their masses (a kinematic body does not move), and stops them from
// parting further by an inelastic impulse along the correction. A translation keeps every
// body's rotation, so the solver's locked and limited angular axes stay as it left them; a
// shared move keeps the pair's centre of mass where it is, so gravity's energy stays; and
// an inelastic impulse only takes kinetic energy away. Joints with projection also turn
// their bodies back when their locked angular axes have turned apart. A ring (HoldRing,
// CloseRing) is held as a whole, its bodies turned as well as moved.
//
// The error beyond a joint's range is measured against the gap the solver keeps there at
// rest (`steadyGap`): under a steady load the solver needs some gap, and taking it away
// every substep takes away the push that holds the load, so the bodies fall back each
// substep and the chain shakes.
btVector3 WorldCore::RangeError(const Held& link) const {
    const btTransform joint = link.a->getWorldTransform() * link.frameA;
    const btVector3 point = link.b->getWorldTransform() * link.frameB.getOrigin();
    const btVector3 local = joint.invXform(point);
    btVector3 inside = local;
    inside.setMax(link.lower);
    inside.setMin(link.upper);
    if (link.radius >= 0 && inside.length() > link.radius) inside *= link.radius / inside.length();
    return joint.getBasis() * (inside - local);
}

void WorldCore::HoldJoints() {
    const float follow = std::min(1.0f, desc.fixedStep / kSteadyGapSeconds);
    for (Held& link : held) {
        if (!link.linear || link.ring) continue;  // a ring is held to its range itself
        const float gap = float(RangeError(link).length());
        if (!std::isfinite(gap)) continue;
        const bool steady = link.lastGap >= 0 && std::abs(gap - link.lastGap) <= 0.05f * gap;
        link.lastGap = gap;
        if (gap < link.steadyGap)
            link.steadyGap = gap;
        else if (steady)
            link.steadyGap += (gap - link.steadyGap) * follow;
    }
    for (btRigidBody* body : heldBodies) {
        auto& impl = *static_cast<RigidActor*>(body->getUserPointer())->impl_;
        impl.heldMove.setZero();
        impl.heldReach = 0;
    }
    for (int pass = 0; pass < kHoldPasses; ++pass) {
        for (const Held& link : held) {
            btRigidBody& a = *link.a;
            btRigidBody& b = *link.b;
            // The first pass walks out from the anchors, each body moved against the body
            // nearer the anchors as it stands: a strand comes together in one pass. The
            // later passes share each correction between both bodies, which spreads what is
            // left where two walks meet or a ring closes.
            if (link.ring) continue;  // held as a whole below
            if (pass == 0 && link.parent < 0) continue;
            const bool aHeld = pass == 0 && link.parent == 0;
            const bool bHeld = pass == 0 && link.parent == 1;
            if (link.angularTolerance >= 0) {
                const btQuaternion want = a.getWorldTransform().getRotation() *
                                          link.frameA.getRotation() *
                                          link.frameB.getRotation().inverse();
                btQuaternion error = want * b.getWorldTransform().getRotation().inverse();
                if (error.w() < 0) error = -error;
                const btScalar angle = error.getAngle();
                const btScalar ia = aHeld ? 0 : InverseInertia(a);
                const btScalar ib = bHeld ? 0 : InverseInertia(b);
                if (angle > link.angularTolerance && ia + ib > 0) {
                    const btVector3 axis = error.getAxis();
                    const btScalar turn = angle;
                    btTransform pa = a.getWorldTransform(), pb = b.getWorldTransform();
                    pb.setRotation(btQuaternion(axis, turn * ib / (ia + ib)) * pb.getRotation());
                    pa.setRotation(btQuaternion(axis, -turn * ia / (ia + ib)) * pa.getRotation());
                    if (ib > 0) Place(b, pb);
                    if (ia > 0) Place(a, pa);
                    StopTurningApart(a, b, axis);
                }
            }
            if (!link.linear) continue;
            const btVector3 point = b.getWorldTransform() * link.frameB.getOrigin();
            const btVector3 error = RangeError(link);
            const btScalar length = error.length();
            const btScalar allowed = link.linearTolerance + link.steadyGap;
            if (!(length > allowed)) continue;  // also a lost value: reset later
            if (desc.resetDistance > 0 && length > desc.resetDistance) continue;
            const btVector3 n = error / length;
            const btScalar excess = length - allowed;
            const btScalar wa = aHeld ? 0 : InverseMass(a), wb = bHeld ? 0 : InverseMass(b);
            if (wa + wb <= 0) continue;
            const btVector3 move = n * excess;
            const btVector3 moveB = move * (wb / (wa + wb)), moveA = -move * (wa / (wa + wb));
            if (wb > 0) {
                btTransform pb = b.getWorldTransform();
                pb.getOrigin() += moveB;
                Place(b, pb);
                static_cast<RigidActor*>(b.getUserPointer())->impl_->heldMove += moveB;
            }
            if (wa > 0) {
                btTransform pa = a.getWorldTransform();
                pa.getOrigin() += moveA;
                Place(a, pa);
                static_cast<RigidActor*>(a.getUserPointer())->impl_->heldMove += moveA;
            }
            const btVector3 at = point + moveB;
            StopParting(a, at - a.getCenterOfMassPosition(), b, at - b.getCenterOfMassPosition(),
                        n);
        }
    }
    for (const Ring& ring : rings) {
        HoldRing(ring);
        CloseRing(ring);
    }
}

bool WorldCore::WithinRange(const Ring& ring) const {
    for (const std::size_t k : ring.links) {
        const Held& link = held[k];
        const btScalar allowed = link.linearTolerance;
        if (RangeError(link).length() > allowed + btScalar(1e-3)) return false;
        const Angles angles = MeasureAngles(link);
        if ((angles.inside - angles.euler).length() > btScalar(kRingAngularTolerance)) return false;
    }
    return true;
}

// A ring the passes above leave out of range is blended towards the pose it was built in
// relative to its anchors, as little as brings every joint of it back within range: the
// built pose has every joint in range, so some share of it always does (where the anchors
// have moved apart so that it does not, the ring is left as the passes left it). Each
// body's speed relative to its anchor's motion is cut by the same share.
void WorldCore::CloseRing(const Ring& ring) {
    if (WithinRange(ring)) return;
    struct Blend {
        btRigidBody* body;
        btTransform from, to;
        btVector3 anchorLinear, anchorAngular, anchorCentre;
    };
    std::vector<Blend> blends;
    for (const auto& [body, h] : ring.bodies) {
        const Hanging& hang = hanging[h];
        if (!hang.anchor) continue;
        blends.push_back({body, body->getWorldTransform(),
                          hang.anchor->getWorldTransform() * hang.rest,
                          hang.anchor->getLinearVelocity(), hang.anchor->getAngularVelocity(),
                          hang.anchor->getCenterOfMassPosition()});
    }
    auto place = [&blends](btScalar t) {
        for (const Blend& b : blends) {
            btTransform pose;
            pose.setOrigin(b.from.getOrigin().lerp(b.to.getOrigin(), t));
            pose.setRotation(b.from.getRotation().slerp(b.to.getRotation(), t));
            Place(*b.body, pose);
        }
    };
    place(1);
    if (!WithinRange(ring)) {
        place(0);
        return;
    }
    btScalar lo = 0, hi = 1;
    for (int i = 0; i < 10; ++i) {
        const btScalar mid = (lo + hi) / 2;
        place(mid);
        (WithinRange(ring) ? hi : lo) = mid;
    }
    place(hi);
    for (const Blend& b : blends) {
        auto& impl = *static_cast<RigidActor*>(b.body->getUserPointer())->impl_;
        impl.heldMove += b.body->getWorldTransform().getOrigin() - b.from.getOrigin();
        impl.heldReach += Radius(*b.body) * b.from.getRotation().angleShortestPath(
                                                b.body->getWorldTransform().getRotation());
        const btVector3 carried =
            b.anchorLinear +
            b.anchorAngular.cross(b.body->getCenterOfMassPosition() - b.anchorCentre);
        b.body->setLinearVelocity(carried + (b.body->getLinearVelocity() - carried) * (1 - hi));
        b.body->setAngularVelocity(b.anchorAngular +
                                   (b.body->getAngularVelocity() - b.anchorAngular) * (1 - hi));
    }
}

// Turns a body by the small rotation vector `turn` and moves it by `move`.
void WorldCore::Displace(btRigidBody& body, const btVector3& move, const btVector3& turn) {
    btTransform pose = body.getWorldTransform();
    pose.getOrigin() += move;
    const btScalar angle = turn.length();
    if (angle > SIMD_EPSILON)
        pose.setRotation((btQuaternion(turn / angle, angle) * pose.getRotation()).normalized());
    Place(body, pose);
    auto& impl = *static_cast<RigidActor*>(body.getUserPointer())->impl_;
    impl.heldMove += move;
    impl.heldReach += angle * Radius(body);
}

// A ring's joint is closed as a position-based solver closes it: the correction at the
// joint point is shared between moving and turning each body, in the ratio of what each
// gives to a push there (its inverse mass and its inverse inertia about the point). A ring
// of strands cannot close by moving its bodies alone, since the strands' locked joints fix
// their places once their turns are given.
bool WorldCore::TurnAndMove(const Held& link, const btVector3& point, const btVector3& n,
                            btScalar excess) {
    btRigidBody& a = *link.a;
    btRigidBody& b = *link.b;
    const btVector3 pa = a.getWorldTransform() * link.frameA.getOrigin();
    const btVector3 ra = pa - a.getCenterOfMassPosition(), rb = point - b.getCenterOfMassPosition();
    const btScalar w = InverseMassAt(a, ra, n) + InverseMassAt(b, rb, n);
    if (!(w > SIMD_EPSILON)) return false;
    const btScalar lambda = excess / w;  // b's point goes along n, a's against it
    if (!b.isStaticOrKinematicObject())
        Displace(b, n * (lambda * b.getInvMass()),
                 b.getInvInertiaTensorWorld() * rb.cross(n * lambda));
    if (!a.isStaticOrKinematicObject())
        Displace(a, n * (-lambda * a.getInvMass()),
                 a.getInvInertiaTensorWorld() * ra.cross(n * -lambda));
    const btVector3 at = b.getWorldTransform() * link.frameB.getOrigin();
    StopParting(a, (a.getWorldTransform() * link.frameA.getOrigin()) - a.getCenterOfMassPosition(),
                b, at - b.getCenterOfMassPosition(), n);
    return true;
}

namespace {

// Whether two collision objects may touch: as the broad phase's filter decides, and not
// when a joint links them.
bool MayTouch(const btCollisionObject* a, const btCollisionObject* b) {
    if (a == b) return false;
    if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) return false;
    const int ga = a->getUserIndex();
    if (ga >= 0 && ga == b->getUserIndex()) return false;
    return a->checkCollideWith(b) && b->checkCollideWith(a);
}

// The deepest penetration of one body into each thing it touches.
struct PenetrationProbe : btCollisionWorld::ContactResultCallback {
    explicit PenetrationProbe(const btCollisionObject* self) : self(self) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ContactResultCallback::needsCollision(proxy) &&
               MayTouch(self, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        if (cp.getDistance() >= 0) return 0;
        const bool selfIsA = w0->getCollisionObject() == self;
        const btCollisionObject* other =
            selfIsA ? w1->getCollisionObject() : w0->getCollisionObject();
        // The normal points from the other towards this body.
        const btVector3 n = selfIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        const btVector3 at = selfIsA ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB();
        for (Touch& t : touches)
            if (t.other == other) {
                if (cp.getDistance() < -t.depth) t = {other, n, at, -cp.getDistance()};
                return 0;
            }
        touches.push_back({other, n, at, -cp.getDistance()});
        return 0;
    }
    struct Touch {
        const btCollisionObject* other;
        btVector3 normal, at;
        btScalar depth;
    };
    const btCollisionObject* self;
    std::vector<Touch> touches;
};

}  // namespace

// The hold moves bodies where the contacts of the solver never looked. A body it moved into
// something it touches goes back out, by no more than the hold moved it (what was deeper
// before is the solver's to resolve, at its depenetration speed), and stops closing in.
void WorldCore::KeepOutOfColliders() {
    bool updated = false;
    for (btRigidBody* body : heldBodies) {
        RigidActor::Impl& impl = *static_cast<RigidActor*>(body->getUserPointer())->impl_;
        // A turn may carry a corner in as far as it swept.
        const btScalar moved = impl.heldMove.length() + impl.heldReach;
        if (!(moved > btScalar(1e-4))) continue;
        if (!updated) {
            world.updateAabbs();  // the kinematic bodies stand at the substep's end
            updated = true;
        }
        body->setWorldTransform(body->getWorldTransform());
        PenetrationProbe probe(body);
        world.contactTest(body, probe);
        for (const PenetrationProbe::Touch& t : probe.touches) {
            // Moving bodies push each other through the solver's contacts; the colliders
            // that follow the bones (head, trunk, limbs) are what a strand must not enter.
            if (!t.other->isStaticOrKinematicObject()) continue;
            const btScalar out = std::min(t.depth, moved);
            btTransform pose = body->getWorldTransform();
            pose.getOrigin() += t.normal * out;
            Place(*body, pose);
            auto* other = btRigidBody::upcast(const_cast<btCollisionObject*>(t.other));
            if (!other) continue;
            const btVector3 at = t.at + t.normal * out;
            StopParting(*other, at - other->getCenterOfMassPosition(), *body,
                        at - body->getCenterOfMassPosition(), t.normal);
        }
    }
}

void WorldCore::RecordRelativePoses() {
    for (Hanging& h : hanging) {
        const btTransform now =
            h.anchor ? h.anchor->getWorldTransform().inverse() * h.body->getWorldTransform()
                     : h.body->getWorldTransform();
        const auto* actor = static_cast<const RigidActor*>(h.body->getUserPointer());
        h.previous = actor->impl_->hasFramePose ? h.current : now;
        h.current = now;
    }
}

void WorldCore::UpdateFramePoses() {
    // The frame is drawn one substep behind the time given, between the last two substeps:
    // a steady lag, where drawing the last substep would lag by the time carried, which
    // changes from frame to frame. Relative to the anchor as it stands at the time given, so
    // the strand stays on the bone it hangs from.
    const float step = desc.fixedStep;
    const btScalar t = std::clamp(step > 0 ? carry / step : 0.0f, 0.0f, 1.0f);
    for (const Hanging& h : hanging) {
        btTransform relative;
        relative.setOrigin(h.previous.getOrigin().lerp(h.current.getOrigin(), t));
        relative.setRotation(h.previous.getRotation().slerp(h.current.getRotation(), t));
        RigidActor::Impl& impl = *static_cast<RigidActor*>(h.body->getUserPointer())->impl_;
        if (h.anchor) {
            const RigidActor::Impl& anchor =
                *static_cast<const RigidActor*>(h.anchor->getUserPointer())->impl_;
            impl.framePose =
                (anchor.hasTarget ? anchor.target : h.anchor->getWorldTransform()) * relative;
        } else {
            impl.framePose = relative;
        }
        impl.hasFramePose = true;
    }
}

void CappedDepenetrationSolver::convertContacts(btPersistentManifold** manifolds, int count,
                                                const btContactSolverInfo& info) {
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
    auto limit = [this](int id) {
        const btRigidBody* body = m_tmpSolverBodyPool[id].m_originalBody;
        const auto* actor = body && !body->isStaticOrKinematicObject()
                                ? static_cast<const RigidActor*>(body->getUserPointer())
                                : nullptr;
        return actor ? std::max(actor->MaxDepenetrationVelocity(), 0.0f) : 1e30f;
    };
    for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i) {
        btSolverConstraint& c = m_tmpSolverContactConstraintPool[i];
        const float speed = std::min(limit(c.m_solverBodyIdA), limit(c.m_solverBodyIdB));
        const btScalar most = speed * c.m_jacDiagABInv;
        if (c.m_rhsPenetration > most) c.m_rhsPenetration = most;
    }
}

namespace {

// A body's kinetic energy, moving and turning.
double KineticEnergy(const btRigidBody& body) {
    if (!(body.getInvMass() > 0)) return 0;
    const btVector3 w =
        body.getWorldTransform().getBasis().transpose() * body.getAngularVelocity();  // body axes
    const btVector3 d = body.getInvInertiaDiagLocal();
    double spin = 0;
    for (int k = 0; k < 3; ++k)
        if (d[k] > 0) spin += double(w[k]) * double(w[k]) / double(d[k]);
    return 0.5 * (double(body.getLinearVelocity().length2()) / double(body.getInvMass()) + spin);
}

}  // namespace

// Kinetic energy, gravity's and the sprung joints' of a piece.
double WorldCore::Energy(const Piece& piece) const {
    const btVector3 g = world.getGravity();
    double e = 0;
    for (const btRigidBody* body : piece.bodies) {
        if (!(body->getInvMass() > 0)) continue;
        e += KineticEnergy(*body) -
             double(g.dot(body->getCenterOfMassPosition())) / double(body->getInvMass());
    }
    for (const btGeneric6DofSpring2Constraint* c : piece.springs) {
        auto& joint = const_cast<btGeneric6DofSpring2Constraint&>(*c);
        joint.calculateTransforms();
        const btTranslationalLimitMotor2& linear = *joint.getTranslationalLimitMotor();
        for (int k = 0; k < 3; ++k) {
            if (!linear.m_enableSpring[k]) continue;
            const double x = joint.getRelativePivotPosition(k) - linear.m_equilibriumPoint[k];
            e += 0.5 * double(linear.m_springStiffness[k]) * x * x;
        }
        for (int k = 0; k < 3; ++k) {
            const btRotationalLimitMotor2& angular = *joint.getRotationalLimitMotor(k);
            if (!angular.m_enableSpring) continue;
            const double x = joint.getAngle(k) - angular.m_equilibriumPoint;
            e += 0.5 * double(angular.m_springStiffness) * x * x;
        }
    }
    return e;
}

// Takes out of a piece's speeds what its energy gained over a still substep. Every body of
// the piece slows by one factor: a joint or contact whose bodies stopped parting (with the
// anchors still) still does not part, and no speed goes up.
void WorldCore::KeepEnergy() {
    for (Piece& piece : pieces) {
        if (!piece.guarded) continue;
        const double gained = Energy(piece) - piece.before;
        if (!(gained > 1e-9 * std::max(1.0, std::abs(piece.before)))) continue;
        double kinetic = 0;
        for (const btRigidBody* body : piece.bodies) kinetic += KineticEnergy(*body);
        if (!(kinetic > 0)) continue;
        const btScalar scale = btScalar(std::sqrt(std::max(0.0, kinetic - gained) / kinetic));
        for (btRigidBody* body : piece.bodies) {
            body->setLinearVelocity(body->getLinearVelocity() * scale);
            body->setAngularVelocity(body->getAngularVelocity() * scale);
        }
    }
}

void WorldCore::UpdatePieces() {
    pieces.clear();
    const auto& bodies = world.getNonStaticRigidBodies();
    std::vector<btRigidBody*> dynamic;
    for (int i = 0; i < bodies.size(); ++i)
        if (!bodies[i]->isStaticOrKinematicObject() && bodies[i]->getUserPointer())
            dynamic.push_back(bodies[i]);
    // Union-find over the joints between dynamic bodies.
    std::vector<std::size_t> parent(dynamic.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto index = [&dynamic](const btRigidBody* b) {
        return std::size_t(std::find(dynamic.begin(), dynamic.end(), b) - dynamic.begin());
    };
    auto root = [&parent](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (int i = 0; i < world.getNumConstraints(); ++i) {
        const btTypedConstraint* c = world.getConstraint(i);
        const std::size_t a = index(&c->getRigidBodyA()), b = index(&c->getRigidBodyB());
        if (a < dynamic.size() && b < dynamic.size()) parent[root(a)] = root(b);
    }
    std::vector<int> pieceOf(dynamic.size(), -1);
    for (std::size_t i = 0; i < dynamic.size(); ++i) {
        int& p = pieceOf[root(i)];
        if (p < 0) {
            p = int(pieces.size());
            pieces.emplace_back();
        }
        pieces[std::size_t(p)].bodies.push_back(dynamic[i]);
    }
    for (int i = 0; i < world.getNumConstraints(); ++i) {
        btTypedConstraint* c = world.getConstraint(i);
        std::size_t a = index(&c->getRigidBodyA());
        if (a >= dynamic.size()) a = index(&c->getRigidBodyB());
        if (a >= dynamic.size()) continue;
        Piece& piece = pieces[std::size_t(pieceOf[root(a)])];
        const auto* joint = static_cast<const Joint*>(c->getUserConstraintPtr());
        if (!joint || c->getConstraintType() != D6_SPRING_2_CONSTRAINT_TYPE) {
            piece.guarded = false;  // a joint we did not make
            continue;
        }
        const D6JointDesc& d = joint->Desc();
        bool soft =
            d.coneParams.stiffness > 0 || (d.hasDistanceLimit && d.distanceParams.stiffness > 0);
        for (const LinearLimitPair& pair : d.linear) soft |= pair.set && pair.params.stiffness > 0;
        if (soft) piece.guarded = false;
        bool sprung = false;
        for (const DriveDesc& drive : d.drives) sprung |= drive.set;
        if (sprung) piece.springs.push_back(static_cast<const btGeneric6DofSpring2Constraint*>(c));
    }
}

void WorldCore::UpdateAnchors() {
    hanging.clear();
    const auto& bodies = world.getNonStaticRigidBodies();
    // Breadth first from every kinematic body at once over the joints, so each body hangs
    // from the nearest anchor.
    std::vector<std::pair<btRigidBody*, btRigidBody*>> links;
    for (int i = 0; i < world.getNumConstraints(); ++i) {
        btTypedConstraint* c = world.getConstraint(i);
        links.emplace_back(&c->getRigidBodyA(), &c->getRigidBodyB());
    }
    std::vector<std::pair<btRigidBody*, btRigidBody*>> found;  // body, anchor
    std::vector<btRigidBody*> frontier;
    auto anchorOf = [&found](const btRigidBody* b) -> btRigidBody** {
        for (auto& [body, anchor] : found)
            if (body == b) return &anchor;
        return nullptr;
    };
    for (int i = 0; i < bodies.size(); ++i)
        if (bodies[i]->isKinematicObject()) {
            found.emplace_back(bodies[i], bodies[i]);
            frontier.push_back(bodies[i]);
        }
    while (!frontier.empty()) {
        std::vector<btRigidBody*> next;
        for (btRigidBody* from : frontier) {
            btRigidBody* anchor = *anchorOf(from);
            for (const auto& [a, b] : links) {
                btRigidBody* other = a == from ? b : b == from ? a : nullptr;
                if (!other || other->isStaticOrKinematicObject() || anchorOf(other)) continue;
                found.emplace_back(other, anchor);
                next.push_back(other);
            }
        }
        frontier = std::move(next);
    }
    for (int i = 0; i < bodies.size(); ++i) {
        btRigidBody* body = bodies[i];
        if (body->isKinematicObject() || !body->getUserPointer()) continue;
        btRigidBody** anchor = anchorOf(body);
        Hanging h{body, anchor ? *anchor : nullptr, body->getWorldTransform(), {}, {}};
        if (h.anchor) h.rest = h.anchor->getWorldTransform().inverse() * body->getWorldTransform();
        h.previous = h.current = h.rest;
        hanging.push_back(h);
    }
    UpdateHeldJoints();
    UpdatePieces();
    MarkRings();
    anchorsDirty = false;
}

void WorldCore::UpdateHeldJoints() {
    held.clear();
    heldBodies.clear();
    std::vector<const btRigidBody*> reached;
    auto isReached = [&reached](const btRigidBody* b) {
        return std::find(reached.begin(), reached.end(), b) != reached.end();
    };
    std::vector<bool> taken(std::size_t(world.getNumConstraints()), false);
    auto take = [&](int i) {
        taken[std::size_t(i)] = true;
        btTypedConstraint* c = world.getConstraint(i);
        const auto* joint = static_cast<const Joint*>(c->getUserConstraintPtr());
        btRigidBody* a = &c->getRigidBodyA();
        btRigidBody* b = &c->getRigidBodyB();
        if (!joint || !a->getUserPointer() || !b->getUserPointer() ||
            (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()))
            return;
        const D6JointDesc& d = joint->Desc();
        const bool aReached = a->isStaticOrKinematicObject() || isReached(a);
        const bool bReached = b->isStaticOrKinematicObject() || isReached(b);
        Held link{a,
                  b,
                  ToBt(joint->LocalFrame0()),
                  ToBt(joint->LocalFrame1()),
                  {},
                  {},
                  -1,
                  false,
                  desc.lockedJointTolerance,
                  -1,
                  aReached && !bReached   ? 0
                  : bReached && !aReached ? 1
                                          : -1,
                  0,
                  -1};
        for (int axis = 0; axis < 3; ++axis) {
            btScalar lo = -BT_LARGE_FLOAT, hi = BT_LARGE_FLOAT;
            if (d.motion[axis] == D6Motion::Locked) {
                lo = hi = 0;
                link.linear = true;
            } else if (d.motion[axis] == D6Motion::Limited) {
                if (d.linear[axis].set) {
                    lo = d.linear[axis].lower, hi = d.linear[axis].upper;
                    link.linear = true;
                } else if (d.hasDistanceLimit) {
                    link.radius = d.distanceLimit;
                    link.linear = true;
                }
            }
            link.lower[axis] = lo;
            link.upper[axis] = hi;
        }
        // A world hold of 0 or less leaves the linear axes to the solver unless projection
        // asks for them.
        const float tolerance = desc.lockedJointTolerance;
        if (d.projection)
            link.linearTolerance = tolerance > 0 ? std::min(tolerance, d.projectionLinearTolerance)
                                                 : d.projectionLinearTolerance;
        else if (!(tolerance > 0))
            link.linear = false;
        link.linearTolerance = std::max(link.linearTolerance, 0.0f);
        for (int axis = 0; axis < 3; ++axis) {
            const D6Motion m = d.motion[std::size_t(axis) + 3];
            if (m == D6Motion::Locked) {
                link.angularLower[axis] = link.angularUpper[axis] = 0;
            } else if (m == D6Motion::Limited) {
                const float half = axis == 1   ? std::min(d.coneYAngle, 0.49f * kPi)
                                   : axis == 2 ? d.coneZAngle
                                               : 0.0f;
                link.angularLower[axis] = axis == 0 ? d.twistLower : -half;
                link.angularUpper[axis] = axis == 0 ? d.twistUpper : half;
            }
        }
        link.turns = d.motion[3] == D6Motion::Limited && d.motion[4] == D6Motion::Limited &&
                     d.motion[5] == D6Motion::Limited;
        if (d.projection && d.motion[3] == D6Motion::Locked && d.motion[4] == D6Motion::Locked &&
            d.motion[5] == D6Motion::Locked)
            link.angularTolerance = d.projectionAngularTolerance;
        for (btRigidBody* r : {a, b})
            if (!r->isStaticOrKinematicObject() && !isReached(r)) reached.push_back(r);
        if (!link.linear && link.angularTolerance < 0) return;
        held.push_back(link);
        for (btRigidBody* r : {a, b})
            if (!r->isStaticOrKinematicObject() &&
                std::find(heldBodies.begin(), heldBodies.end(), r) == heldBodies.end())
                heldBodies.push_back(r);
    };
    // Walking out from the kinematic bodies, breadth first: a joint comes after the joints
    // nearer an anchor, so each pass carries a correction outwards along a strand.
    const auto& bodies = world.getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); ++i)
        if (bodies[i]->isKinematicObject()) reached.push_back(bodies[i]);
    for (std::size_t from = 0; from < reached.size(); ++from)
        for (int i = 0; i < world.getNumConstraints(); ++i) {
            btTypedConstraint* c = world.getConstraint(i);
            if (!taken[std::size_t(i)] &&
                (&c->getRigidBodyA() == reached[from] || &c->getRigidBodyB() == reached[from]))
                take(i);
        }
    for (int i = 0; i < world.getNumConstraints(); ++i)  // joints that hang from nothing
        if (!taken[std::size_t(i)]) take(i);
}

// The pieces whose held joints include one with every angular axis limited (a skirt's
// cross-link): rings of strands, each held as a whole by moving and turning its bodies.
void WorldCore::MarkRings() {
    rings.clear();
    std::unordered_map<const btRigidBody*, std::size_t> piece;
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (const btRigidBody* body : pieces[p].bodies) piece.emplace(body, p);
    auto pieceOf = [&piece, this](const btRigidBody* body) {
        const auto it = piece.find(body);
        return it == piece.end() ? pieces.size() : it->second;
    };
    std::vector<Ring> byPiece(pieces.size());
    std::vector<bool> closed(pieces.size(), false);
    for (std::size_t k = 0; k < held.size(); ++k) {
        std::size_t p = pieceOf(held[k].a);
        if (p == pieces.size()) p = pieceOf(held[k].b);
        if (p == pieces.size()) continue;
        byPiece[p].links.push_back(k);
        closed[p] = closed[p] || (held[k].turns && held[k].linear);
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (!closed[p]) continue;
        for (const std::size_t k : byPiece[p].links) held[k].ring = true;
        for (std::size_t h = 0; h < hanging.size(); ++h)
            if (pieceOf(hanging[h].body) == p) byPiece[p].bodies.emplace_back(hanging[h].body, h);
        rings.push_back(std::move(byPiece[p]));
    }
}

WorldCore::Angles WorldCore::MeasureAngles(const Held& link) {
    Angles m;
    m.fa = link.a->getWorldTransform().getBasis() * link.frameA.getBasis();
    m.fb = link.b->getWorldTransform().getBasis() * link.frameB.getBasis();
    const btMatrix3x3 rel = m.fa.transpose() * m.fb;  // Rx * Ry * Rz
    m.euler = btVector3(btAtan2(-rel[1][2], rel[2][2]),
                        btAsin(btClamped(rel[0][2], btScalar(-1), btScalar(1))),
                        btAtan2(-rel[0][1], rel[0][0]));
    m.inside = m.euler;
    m.inside.setMax(link.angularLower);
    m.inside.setMin(link.angularUpper);
    return m;
}

// Turns the two bodies of a ring's joint so that each Euler angle of the joint (as the
// solver measures them) comes back within its range, the turn shared in the ratio of their
// inverse inertias about its axis, and stops them turning further apart.
void WorldCore::TurnIntoRange(const Held& link) {
    btRigidBody& a = *link.a;
    btRigidBody& b = *link.b;
    const Angles m = MeasureAngles(link);
    const btVector3& inside = m.inside;
    if ((inside - m.euler).length2() < btScalar(1e-8)) return;
    const btMatrix3x3 want = btMatrix3x3(btQuaternion(btVector3(1, 0, 0), inside.x())) *
                             btMatrix3x3(btQuaternion(btVector3(0, 1, 0), inside.y())) *
                             btMatrix3x3(btQuaternion(btVector3(0, 0, 1), inside.z()));
    btQuaternion turn;
    (m.fa * want * m.fb.transpose()).getRotation(turn);
    if (turn.w() < 0) turn = -turn;
    const btScalar angle = turn.getAngle();
    if (!(angle > SIMD_EPSILON)) return;
    const btVector3 u = turn.getAxis();
    auto inverse = [&u](const btRigidBody& r) -> btScalar {
        return r.isStaticOrKinematicObject() ? 0 : u.dot(r.getInvInertiaTensorWorld() * u);
    };
    const btScalar ia = inverse(a), ib = inverse(b);
    if (!(ia + ib > SIMD_EPSILON)) return;
    if (ib > 0) Displace(b, btVector3(0, 0, 0), u * (angle * ib / (ia + ib)));
    if (ia > 0) Displace(a, btVector3(0, 0, 0), u * (-angle * ia / (ia + ib)));
    StopTurningApart(a, b, u);
}

// A ring is held as a position-based solver holds it, joint after joint, several times
// over: each joint's angles come back within their ranges, then its point within its linear
// range by moving and turning both bodies. The ring's loops need the passes to close.
void WorldCore::HoldRing(const Ring& ring) {
    for (int pass = 0; pass < kHoldPasses; ++pass) {
        for (const std::size_t k : ring.links) {
            const Held& link = held[k];
            TurnIntoRange(link);
            const btVector3 error = RangeError(link);
            const btScalar length = error.length();
            const btScalar allowed = link.linearTolerance;
            if (!(length > allowed)) continue;
            if (desc.resetDistance > 0 && length > desc.resetDistance) continue;
            const btVector3 point = link.b->getWorldTransform() * link.frameB.getOrigin();
            TurnAndMove(link, point, error / length, length - allowed);
        }
    }
}

void WorldCore::CarryWithAnchors() {
    for (const Hanging& h : hanging) {
        if (!h.anchor) continue;
        const auto* actor = static_cast<const RigidActor*>(h.anchor->getUserPointer());
        if (!actor || !actor->impl_->hasTarget) continue;
        const btTransform move = actor->impl_->target * actor->impl_->start.inverse();
        h.body->setWorldTransform(move * h.body->getWorldTransform());
        h.body->setInterpolationWorldTransform(h.body->getWorldTransform());
        h.body->setLinearVelocity(btVector3(0, 0, 0));
        h.body->setAngularVelocity(btVector3(0, 0, 0));
    }
}

void WorldCore::CarryJumps(float seconds) {
    const float most = desc.jumpSpeed * seconds;
    const float mostTurn = desc.jumpTurnRate * seconds;
    auto jumps = [&](const btRigidBody* body) {
        const auto* actor = static_cast<const RigidActor*>(body->getUserPointer());
        if (!actor || !actor->impl_->hasTarget) return false;
        const RigidActor::Impl& impl = *actor->impl_;
        return impl.start.getOrigin().distance(impl.target.getOrigin()) > most ||
               impl.start.getRotation().angleShortestPath(impl.target.getRotation()) > mostTurn;
    };
    if (!(most > 0) || !(mostTurn > 0)) return;
    const auto& bodies = world.getNonStaticRigidBodies();
    bool any = false;
    for (int i = 0; i < bodies.size() && !any; ++i)
        any = bodies[i]->isKinematicObject() && jumps(bodies[i]);
    if (!any) return;
    for (const Hanging& h : hanging) {
        if (!h.anchor || !jumps(h.anchor)) continue;
        const RigidActor::Impl& anchor =
            *static_cast<const RigidActor*>(h.anchor->getUserPointer())->impl_;
        const btTransform move = anchor.target * anchor.start.inverse();
        Place(*h.body, move * h.body->getWorldTransform());
        h.body->setLinearVelocity(move.getBasis() * h.body->getLinearVelocity());
        h.body->setAngularVelocity(move.getBasis() * h.body->getAngularVelocity());
    }
    for (int i = 0; i < bodies.size(); ++i) {
        if (!bodies[i]->isKinematicObject() || !jumps(bodies[i])) continue;
        RigidActor::Impl& impl = *static_cast<RigidActor*>(bodies[i]->getUserPointer())->impl_;
        Place(*bodies[i], impl.target);
        impl.start = impl.target;
    }
}

void WorldCore::ResetStrayBodies() {
    int put = 0;
    const float bound = desc.resetDistance;
    for (Hanging& h : hanging) {
        btRigidBody& body = *h.body;
        const btTransform& pose = body.getWorldTransform();
        bool stray = !Finite(pose) || !Finite(body.getLinearVelocity()) ||
                     !Finite(body.getAngularVelocity());
        const btTransform home = h.anchor ? h.anchor->getWorldTransform() * h.rest : h.rest;
        if (!stray && bound > 0) stray = pose.getOrigin().distance(home.getOrigin()) > bound;
        if (!stray) continue;
        body.setWorldTransform(home);
        body.setInterpolationWorldTransform(home);
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
        body.clearForces();
        h.previous = h.current = h.rest;
        ++put;
    }
    if (put == 0) return;
    resets += put;
    if (!warnedReset) {
        warnedReset = true;
        platform::Log()->warn(
            "physics: {} bodies of {} left their bounds or lost their values; put back on their "
            "anchors (further ones are not reported)",
            put, label);
    }
}

// --- PhysicsWorld -----------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(const PhysicsWorldDesc& desc) : desc_(desc) {
    static std::once_flag combine;
    std::call_once(combine, [] {
        gCalculateCombinedFrictionCallback = &MeanFriction;
        gCalculateCombinedRestitutionCallback = &MeanRestitution;
    });
    core_ = std::make_shared<WorldCore>(desc);
}

PhysicsWorld::~PhysicsWorld() = default;

std::shared_ptr<Aggregate> PhysicsWorld::CreateAggregate(uint32_t maxActors, bool selfCollision) {
    return std::make_shared<Aggregate>(core_->nextAggregateId++, maxActors, selfCollision);
}

std::shared_ptr<RigidActor> PhysicsWorld::CreateActor(const RigidActorDesc& desc,
                                                      const std::shared_ptr<Aggregate>& aggregate) {
    return std::shared_ptr<RigidActor>(new RigidActor(core_, aggregate, desc));
}

std::shared_ptr<Joint> PhysicsWorld::CreateD6Joint(const std::shared_ptr<RigidActor>& actor0,
                                                   const Transform& frame0,
                                                   const std::shared_ptr<RigidActor>& actor1,
                                                   const Transform& frame1,
                                                   const D6JointDesc& desc) {
    if (!actor0 || !actor1 || actor0 == actor1 || !actor0->BelongsTo(*this) ||
        !actor1->BelongsTo(*this)) {
        platform::Log()->warn("physics: a joint needs two actors of one world; none made");
        return nullptr;
    }
    return std::shared_ptr<Joint>(new Joint(actor0, frame0, actor1, frame1, desc));
}

void PhysicsWorld::Simulate(float dt) {
    Simulate(dt, desc_.maxSubSteps);
}

void PhysicsWorld::Simulate(float dt, int maxSubSteps) {
    WorldCore& core = *core_;
    const float h = desc_.fixedStep;
    if (!(dt > 0) || !(h > 0) || !std::isfinite(dt)) return;
    // From the last substep to the end of the time given.
    const float span = core.carry + dt;
    // A frame of exactly one substep must not miss it by rounding.
    const double wanted = double(span) / double(h) + 1e-3;
    const bool stall = wanted >= double(std::max(maxSubSteps, 1)) + 1.0;
    const int steps = stall ? kSettleSubSteps : int(wanted);
    core.carry = stall ? 0.0f : std::max(0.0f, span - float(steps) * h);
    if (core.iterationsDirty) core.UpdateIterations();
    if (core.anchorsDirty) core.UpdateAnchors();

    btAlignedObjectArray<btRigidBody*>& bodies = core.world.getNonStaticRigidBodies();
    bool moved = false;
    for (int i = 0; i < bodies.size(); ++i) {
        auto* actor = static_cast<RigidActor*>(bodies[i]->getUserPointer());
        if (!actor || !actor->impl_->hasTarget) continue;
        RigidActor::Impl& impl = *actor->impl_;
        // A target set since the last call is due at the end of this one; an older one
        // that is not reached yet keeps its time.
        if (impl.freshTarget) impl.due = span;
        impl.freshTarget = false;
        impl.start = bodies[i]->getWorldTransform();
        if (!(impl.start.getOrigin() == impl.target.getOrigin()) ||
            !(impl.start.getRotation() == impl.target.getRotation()))
            moved = true;
    }
    // An anchor put somewhere new (faster than anything can follow) carries what hangs from
    // it there at once, as a stall does, and the substeps go on from there.
    if (!stall) core.CarryJumps(std::max(span, h));
    if (steps <= 0) {
        core.UpdateFramePoses();
        return;
    }
    if (stall) {
        // Too long to simulate: everything moves with its anchor at once and settles there.
        core.CarryWithAnchors();
        for (int i = 0; i < bodies.size(); ++i) {
            auto* actor = static_cast<RigidActor*>(bodies[i]->getUserPointer());
            if (!actor || !actor->impl_->hasTarget) continue;
            RigidActor::Impl& impl = *actor->impl_;
            bodies[i]->setWorldTransform(impl.target);
            bodies[i]->setInterpolationWorldTransform(impl.target);
            impl.start = impl.target;
            impl.due = 0;
        }
        ++core.stalls;
    }
    // Bullet does not wake bodies that hang on a kinematic one when it moves.
    if (moved)
        for (int i = 0; i < bodies.size(); ++i)
            if (!bodies[i]->isKinematicObject()) bodies[i]->activate(true);

    // Kinematic bodies without a target stand still.
    for (int i = 0; i < bodies.size(); ++i) {
        const auto* actor = static_cast<const RigidActor*>(bodies[i]->getUserPointer());
        if (!bodies[i]->isKinematicObject() || (actor && actor->impl_->hasTarget)) continue;
        bodies[i]->setLinearVelocity(btVector3(0, 0, 0));
        bodies[i]->setAngularVelocity(btVector3(0, 0, 0));
    }
    for (int k = 1; k <= steps; ++k) {
        // Each anchor stands where the substep starts and moves to where it is when the
        // substep ends: on its way to its target, at an even pace.
        for (int i = 0; i < bodies.size(); ++i) {
            auto* actor = static_cast<RigidActor*>(bodies[i]->getUserPointer());
            if (!actor || !actor->impl_->hasTarget) continue;
            RigidActor::Impl& impl = *actor->impl_;
            const float t = impl.due > 0 ? std::min(1.0f, float(k) * h / impl.due) : 1.0f;
            impl.next.setOrigin(impl.start.getOrigin().lerp(impl.target.getOrigin(), t));
            impl.next.setRotation(impl.start.getRotation().slerp(impl.target.getRotation(), t));
            btVector3 linear, angular;
            btTransformUtil::calculateVelocity(bodies[i]->getWorldTransform(), impl.next, h, linear,
                                               angular);
            bodies[i]->setLinearVelocity(linear);
            bodies[i]->setAngularVelocity(angular);
        }
        core.BeforeSubstep();
        core.world.stepSimulation(h, 0);
        for (int i = 0; i < bodies.size(); ++i) {
            const auto* actor = static_cast<const RigidActor*>(bodies[i]->getUserPointer());
            if (!actor || !actor->impl_->hasTarget) continue;
            bodies[i]->setWorldTransform(actor->impl_->next);
            bodies[i]->setInterpolationWorldTransform(actor->impl_->next);
        }
        core.AfterSubstep();
    }
    if (!stall) core.simulated += double(steps) * double(h);
    for (int i = 0; i < bodies.size(); ++i) {
        auto* actor = static_cast<RigidActor*>(bodies[i]->getUserPointer());
        if (!actor || !actor->impl_->hasTarget) continue;
        RigidActor::Impl& impl = *actor->impl_;
        const float done = float(steps) * h;
        if (done >= impl.due - 1e-6f) {
            impl.hasTarget = false;  // reached
            impl.due = 0;
        } else {
            impl.due -= done;
        }
    }
    core.ResetStrayBodies();
    core.UpdateFramePoses();
}

void PhysicsWorld::SetLabel(std::string label) {
    core_->label = std::move(label);
    core_->warnedReset = false;
}

double PhysicsWorld::SimulatedSeconds() const {
    return core_->simulated;
}

int PhysicsWorld::Stalls() const {
    return core_->stalls;
}

int PhysicsWorld::Resets() const {
    return core_->resets;
}

int PhysicsWorld::BodyCount() const {
    return core_->world.getNumCollisionObjects();
}

int PhysicsWorld::JointCount() const {
    return core_->world.getNumConstraints();
}

int PhysicsWorld::SolverIterations() const {
    if (core_->iterationsDirty) core_->UpdateIterations();
    return core_->world.getSolverInfo().m_numIterations;
}

void RunTasksInOrder(std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < count; ++i) task(i);
}

void StepWorlds(std::span<PhysicsWorld* const> worlds, float dt, const TaskRunner& run,
                int maxSubSteps, int maxThreads) {
    // At most one task per processor, each stepping the next world that no task has taken
    // yet: fewer threads to wake each step than one task per world, and a task that starts
    // late (its thread busy or put aside by the system) leaves the worlds to the others.
    // The worlds with the most bodies go first, so that no task is left stepping a large
    // world alone at the end while the others have finished.
    std::vector<PhysicsWorld*> order;
    order.reserve(worlds.size());
    for (PhysicsWorld* w : worlds)
        if (w) order.push_back(w);
    std::stable_sort(order.begin(), order.end(), [](const PhysicsWorld* a, const PhysicsWorld* b) {
        return a->BodyCount() > b->BodyCount();
    });
    std::atomic<std::size_t> next{0};
    const std::function<void(std::size_t)> task = [&](std::size_t) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
            if (maxSubSteps > 0)
                order[i]->Simulate(dt, maxSubSteps);
            else
                order[i]->Simulate(dt);
        }
    };
    std::size_t tasks = std::min<std::size_t>(order.size(), platform::UsableProcessors());
    if (maxThreads > 0) tasks = std::min(tasks, std::size_t(maxThreads));
    if (run)
        run(tasks, task);
    else
        RunTasksInOrder(tasks, task);
}

}  // namespace physics
