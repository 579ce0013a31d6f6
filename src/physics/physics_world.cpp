#include "physics/physics_world.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include "platform/log.h"

namespace physics {

namespace {

constexpr float kPi = 3.1415927f;
// Hard joint limits correct most of their error each step; the D6 limits they stand for
// are rigid.
constexpr float kHardStopErp = 0.8f;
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

    // The joints that put their bodies back after each substep, parents before children: a
    // tree grown from the kinematic bodies over joints whose linear axes are all locked (or
    // that ask for projection). Each body is held by the first such joint that reaches it.
    struct Held {
        const Joint* joint;
        btRigidBody* parent;
        btRigidBody* child;
        btTransform parentFrame, childFrame;  // the joint's frames on each
        float linearTolerance;                // < 0: the linear axes are not held
        float angularTolerance;               // < 0: the angular axes are not held
    };
    std::vector<Held> held;

    std::string label = "a physics world";
    bool warnedReset = false;
    double simulated = 0;
    int stalls = 0, resets = 0;

    void AfterSubstep();
    void HoldJoints();
    void RecordRelativePoses();
    void UpdateFramePoses();
    void UpdateIterations();
    void UpdateAnchors();
    void UpdateHeldJoints();
    void CarryWithAnchors();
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

void WorldCore::AfterSubstep() {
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
    if (!held.empty()) HoldJoints();
    RecordRelativePoses();
}

void WorldCore::HoldJoints() {
    // Parents come first, so each body is put back against where its parent ends up, and
    // the bodies beyond it follow in turn.
    for (const Held& link : held) {
        const btTransform& parent = link.parent->getWorldTransform();
        btTransform child = link.child->getWorldTransform();
        const btTransform joint = parent * link.parentFrame;
        bool turned = false, moved = false;
        if (link.angularTolerance >= 0) {
            const btQuaternion want = joint.getRotation() * link.childFrame.getRotation().inverse();
            const btQuaternion error = want * child.getRotation().inverse();
            if (error.getAngleShortestPath() > link.angularTolerance) {
                child.setRotation(want.normalized());
                turned = true;
            }
        }
        const btVector3 offset = child.getBasis() * link.childFrame.getOrigin();
        if (link.linearTolerance >= 0) {
            const btVector3 error = joint.getOrigin() - (child.getOrigin() + offset);
            const btScalar length = error.length();
            // A body that flew off or lost its values is put back on its anchor afterwards.
            if (!(length <= desc.resetDistance) && desc.resetDistance > 0) continue;
            if (length > link.linearTolerance) {
                child.getOrigin() += error * (1 - link.linearTolerance / length);
                moved = true;
            }
        }
        if (!turned && !moved) continue;
        link.child->setWorldTransform(child);
        link.child->setInterpolationWorldTransform(child);
        if (turned) link.child->setAngularVelocity(link.parent->getAngularVelocity());
        if (!moved) continue;
        // An impulse at the joint point stops the child's point from moving away from the
        // parent's, as the joint's rows would with the parent held: the part of the motion
        // that stretched the joint goes, the swing about the joint stays.
        const btVector3 at = joint.getOrigin() - parent.getOrigin();
        const btVector3 parentPoint =
            link.parent->getLinearVelocity() + link.parent->getAngularVelocity().cross(at);
        const btVector3 childPoint =
            link.child->getLinearVelocity() + link.child->getAngularVelocity().cross(offset);
        const btMatrix3x3 arm(0, -offset.z(), offset.y(), offset.z(), 0, -offset.x(), -offset.y(),
                              offset.x(), 0);
        btMatrix3x3 k = arm * link.child->getInvInertiaTensorWorld() * arm;
        k = btMatrix3x3(link.child->getInvMass(), 0, 0, 0, link.child->getInvMass(), 0, 0, 0,
                        link.child->getInvMass()) -
            k;
        if (std::abs(k.determinant()) < 1e-12) continue;
        link.child->applyImpulse(k.inverse() * (parentPoint - childPoint), offset);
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
    anchorsDirty = false;
}

void WorldCore::UpdateHeldJoints() {
    held.clear();
    std::vector<const btRigidBody*> reached;
    auto isReached = [&reached](const btRigidBody* b) {
        return std::find(reached.begin(), reached.end(), b) != reached.end();
    };
    const auto& bodies = world.getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); ++i)
        if (bodies[i]->isKinematicObject()) reached.push_back(bodies[i]);
    auto allLocked = [](const D6JointDesc& d, int first) {
        return d.motion[first] == D6Motion::Locked && d.motion[first + 1] == D6Motion::Locked &&
               d.motion[first + 2] == D6Motion::Locked;
    };
    // Breadth first, so each body is held from the side nearest its anchor.
    for (std::size_t from = 0; from < reached.size(); ++from) {
        for (int i = 0; i < world.getNumConstraints(); ++i) {
            btTypedConstraint* c = world.getConstraint(i);
            const auto* joint = static_cast<const Joint*>(c->getUserConstraintPtr());
            if (!joint) continue;
            const bool childIs1 = &c->getRigidBodyA() == reached[from];
            if (!childIs1 && &c->getRigidBodyB() != reached[from]) continue;
            btRigidBody* child = childIs1 ? &c->getRigidBodyB() : &c->getRigidBodyA();
            if (child->isStaticOrKinematicObject() || !child->getUserPointer() || isReached(child))
                continue;
            const D6JointDesc& d = joint->Desc();
            float linear = -1, angular = -1;
            if (allLocked(d, 0)) {
                if (desc.lockedJointTolerance > 0) linear = desc.lockedJointTolerance;
                if (d.projection)
                    linear = linear < 0 ? d.projectionLinearTolerance
                                        : std::min(linear, d.projectionLinearTolerance);
            }
            if (d.projection && allLocked(d, 3)) angular = d.projectionAngularTolerance;
            if (linear < 0 && angular < 0) continue;
            const Transform& f0 = joint->LocalFrame0();
            const Transform& f1 = joint->LocalFrame1();
            held.push_back({joint, const_cast<btRigidBody*>(reached[from]), child,
                            ToBt(childIs1 ? f0 : f1), ToBt(childIs1 ? f1 : f0), linear, angular});
            reached.push_back(child);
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

namespace {

// The processors this process may run on (fewer than the machine's when it is pinned to some).
std::size_t UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return std::size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void RunTasksInOrder(std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < count; ++i) task(i);
}

void StepWorlds(std::span<PhysicsWorld* const> worlds, float dt, const TaskRunner& run,
                int maxSubSteps, int maxThreads) {
    // At most one task per processor, each stepping the next world that no task has taken
    // yet: fewer threads to wake each step than one task per world, and a task that starts
    // late (its thread busy or put aside by the system) leaves the worlds to the others.
    std::atomic<std::size_t> next{0};
    const std::function<void(std::size_t)> task = [&](std::size_t) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < worlds.size();) {
            if (!worlds[i]) continue;
            if (maxSubSteps > 0)
                worlds[i]->Simulate(dt, maxSubSteps);
            else
                worlds[i]->Simulate(dt);
        }
    };
    std::size_t tasks = std::min(worlds.size(), UsableProcessors());
    if (maxThreads > 0) tasks = std::min(tasks, std::size_t(maxThreads));
    if (run)
        run(tasks, task);
    else
        RunTasksInOrder(tasks, task);
}

}  // namespace physics
