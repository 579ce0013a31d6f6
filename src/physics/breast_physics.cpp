/*
 * Hangs a dynamic cube from the trunk at each of two bones, through parallel chains of joints.
 * BuildBreastPhysics first loads the shared factory with the settings, then makes the cubes that
 * drive bones, and last the joints with the detached bodies between them. Bodies and joints end up
 * in the BodySet; the actors handed around here serve to connect them.
 */
#include "physics/breast_physics.h"

#include <algorithm>
#include <vector>

#include "platform/log.h"

namespace physics {

namespace {

// The solver takes 1 to 255 passes per body.
uint32_t Iterations(int32_t n) {
    // Clamping comes before the cast, so -3 gives 1 instead of a huge unsigned number, and 300
    // gives 255.
    return uint32_t(std::clamp(n, 1, 255));
}

}  // namespace

void ApplyBodyParams(RigidBodyFactory& f, const PhysicsParams& p) {
    f.mass = p.mass;
    f.MaxLinearVelocity = p.MaxLinearVelocity;
    f.MaxAngularVelocity = p.MaxAngularVelocity;
    f.MaxDepenetrationVelocity = p.MaxDepenetrationVelocity;
    f.minPositionIters = Iterations(p.minPositionIters);
    f.minVelocityIters = Iterations(p.minVelocityIters);
    f.materialStaticFriction = p.materialStaticFriction;
    f.materialDynamicFriction = p.materialDynamicFriction;
    f.materialRestitution = p.materialRestitution;
    f.bone_x = p.bone_x;
    f.bone_z = p.bone_z;
}

std::shared_ptr<RigidActor> CreateBreastLinkBody(RigidBodyFactory& factory, BodySet& set, int bone,
                                                 const std::shared_ptr<Aggregate>& aggregate,
                                                 bool detached, float edge) {
    Vec3 p;
    if (bone < 0) {
        // A skeleton without breast bones (many glTF costumes) simply has no breast bodies.
        platform::Log()->debug("physics: the skeleton has no breast bone; no breast body made");
        return nullptr;
    }
    if (!factory.head || !(*factory.head)(p, bone)) {
        platform::Log()->warn("physics: no breast body for bone {}: the bone is missing", bone);
        return nullptr;
    }
    // The aggregate is lent to the factory for this one call, so that bodies made later do not
    // join it by accident.
    factory.aggregate = aggregate;
    auto body = factory.CreateBody(bone, p, {edge, edge, edge});
    factory.aggregate = nullptr;
    if (!body) return nullptr;
    // With -1 here ApplyToBones skips the body, so the links inside a chain do not compete with
    // the end body for the bone.
    if (detached) body->boneId = -1;
    body->actor->SetDominanceGroup(2);
    set.dynamicBodies.push_back(body);
    return body->actor;
}

void BuildBreastPhysics(RigidBodyFactory& factory, BodySet& set, const PhysicsParams& params,
                        const std::vector<JointSettings>& jointList,
                        const std::shared_ptr<Aggregate>& aggregate,
                        const std::shared_ptr<RigidActor>& trunk, int boneA, int boneB) {
    ApplyBodyParams(factory, params);
    factory.aggregate = nullptr;
    if (!trunk) {
        platform::Log()->warn("physics: no trunk body to hang the breasts from; none made");
        return;
    }
    struct Link {
        int bone;
        std::shared_ptr<RigidActor> actor;
    };
    std::vector<Link> links;
    for (int bone : {boneA, boneB})
        if (auto actor = CreateBreastLinkBody(factory, set, bone, aggregate, false, params.bone_x))
            links.push_back({bone, std::move(actor)});

    const auto factories = JointFactoryList(factory.world, jointList);
    // With joint_count 2 and three factories, a breast gets two chains, each running trunk,
    // detached body, detached body, breast: six CreateJointPair calls and four extra bodies.
    for (int32_t n = 0; n < params.joint_count; ++n) {
        for (const Link& link : links) {
            Vec3 p;
            (*factory.head)(p, link.bone);
            std::shared_ptr<RigidActor> prev;
            for (std::size_t k = 0; k < factories.size(); ++k) {
                // This reference can alias prev, so prev may be replaced only once the joint using
                // it is made.
                const std::shared_ptr<RigidActor>& a = prev ? prev : trunk;
                if (k + 1 == factories.size()) {
                    CreateJointPair(*factories[k], a, link.actor, p, set.joints);
                } else {
                    auto nb = CreateBreastLinkBody(factory, set, link.bone, aggregate, true,
                                                   params.bone_x);
                    // The chain ends short of the breast; detached bodies already made for it stay
                    // in the set.
                    if (!nb) break;
                    CreateJointPair(*factories[k], a, nb, p, set.joints);
                    prev = std::move(nb);
                }
            }
        }
    }
}

}  // namespace physics
