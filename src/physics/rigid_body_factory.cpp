/*
 * Turns bone positions into rigid actors and turns the actors' later poses back into bone poses.
 * Bone boxes pass through one shared builder, which checks its inputs, measures the bone, picks an
 * orientation and asks the world for the actor. Dynamic bodies then get their speed limits and
 * solver counts, and are wrapped in a stick or plate record according to `kind`. That record keeps
 * the pose at creation, against which the bone's rotation is later measured. A refused body is
 * logged and comes back as null, so callers must check for it.
 */
#include "physics/rigid_body_factory.h"

#include <cmath>

#include "platform/log.h"

namespace physics {

namespace {

// Shorter bones make boxes too thin to simulate.
constexpr float kMinBoneLength = 1e-4f;

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool BoneHeadsFromMatrices::operator()(Vec3& out, int bone) const {
    if (bone < 0 || size_t(bone) >= bones_.size()) return false;
    out = MatrixTranslation(bones_[size_t(bone)]);
    return true;
}

bool BoneVectors::operator()(Vec3& out, int bone) const {
    if (bone < 0 || size_t(bone) >= vectors_.size()) return false;
    out = vectors_[size_t(bone)];
    return true;
}

// The call_once flag lets concurrent first callers agree on one set of values: one of them writes,
// and the others wait before reading.
MaterialDesc MaterialTable::Get(MaterialSlot slot, const MaterialDesc& firstValues) {
    const int i = int(slot);
    std::call_once(once_[i], [&] { values_[i] = firstValues; });
    return values_[i];
}

MaterialTable& SharedMaterials() {
    static MaterialTable table;
    return table;
}

// Multiplying by the conjugate of the starting rotation leaves only the turn since creation, so an
// unmoved body gives the identity. The head lies half a length back along local Y: with size 4 and
// an unrotated actor at (0, 2, 0), it is at the origin.
std::optional<Transform> RegisterdBodyStick::GetWorldPose() const {
    const Transform now = actor->GetFramePose();
    return Transform{now.q * Conjugate(initialPose.q), now.p - Rotate(now.q, {0, size * 0.5f, 0})};
}

// As for the stick but with the offset's sign reversed, because here the head lies on the +Y side
// of the centre.
std::optional<Transform> RegisterdBodyPlate::GetWorldPose() const {
    const Transform now = actor->GetFramePose();
    return Transform{now.q * Conjugate(initialPose.q), now.p + Rotate(now.q, {0, size * 0.5f, 0})};
}

namespace {

BoneBox MakeBoneBox(RigidBodyFactory& f, int bone, int nextBone, float width, bool kinematic) {
    auto refuse = [&](const char* why) {
        platform::Log()->warn("physics: no body for bone {} (next {}): {}", bone, nextBone, why);
        return BoneBox{};
    };
    // The tail source is needed only when there is no next bone to measure to.
    if (!f.world || !f.head || (nextBone < 0 && !f.tail)) return refuse("no world or bone source");
    // Asking for the material here fixes the shared slot's values even if the bone is refused
    // further down.
    const MaterialDesc material = f.materials
                                      ? f.materials->Get(MaterialSlot::BoneBox, f.FactoryMaterial())
                                      : f.FactoryMaterial();
    Vec3 h0, d;
    if (!(*f.head)(h0, bone)) return refuse("the bone is missing");
    if (nextBone >= 0) {
        Vec3 h1;
        if (!(*f.head)(h1, nextBone)) return refuse("the next bone is missing");
        d = h1 - h0;
    } else if (!(*f.tail)(d, bone)) {
        return refuse("the bone has no tail vector");
    }
    const float length = Length(d);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!Finite(h0) || !Finite(d) || !(length >= kMinBoneLength)) return refuse("too short");
    const Vec3 centre = h0 + d * 0.5f;
    // `width` is a full width and is not scaled, while bone_x and bone_z are half extents
    // multiplied by `scale`. A width of 3 gives 1.5; a width of 0 with bone_x 1 and scale 2 gives
    // 2.
    const Vec3 halfExtents{width != 0 ? width * 0.5f : f.bone_x * f.scale, length * 0.5f,
                           f.bone_z * f.scale};
    if (!(halfExtents.x > 0) || !(halfExtents.z > 0)) return refuse("no width or depth");

    Quat rotation;
    if (f.kind == 0) {
        rotation = BasisFromDirection(d);
    } else {
        // A plate needs a third point to fix its roll about the bone, and bone 0 supplies it.
        Vec3 root;
        if (!(*f.head)(root, 0)) return refuse("the root bone is missing");
        rotation = BasisFromThreePoints(h0, h0 + d, root);
    }
    RigidActorDesc desc;
    desc.pose = {rotation, centre};
    desc.shape = ActorShape::Box;
    desc.halfExtents = halfExtents;
    desc.density = f.mass;
    desc.material = material;
    desc.kinematic = kinematic;
    BoneBox box{f.world->CreateActor(desc, f.aggregate), length};
    if (f.setDominance) box.actor->SetDominanceGroup(f.dominanceGroup);
    return box;
}

void ApplyDynamicSettings(const RigidBodyFactory& f, RigidActor& actor) {
    actor.SetMaxLinearVelocity(f.MaxLinearVelocity);
    actor.SetMaxAngularVelocity(f.MaxAngularVelocity);
    actor.SetMaxDepenetrationVelocity(f.MaxDepenetrationVelocity);
    actor.SetSolverIterationCounts(f.minPositionIters, f.minVelocityIters);
}

std::shared_ptr<RegisterdBody> DynamicRecord(const RigidBodyFactory& f, int bone,
                                             std::shared_ptr<RigidActor> actor, float size) {
    // Read the pose before the actor is moved into the record, since the pointer is empty
    // afterwards.
    const Transform pose = actor->GetGlobalPose();
    if (f.kind == 0)
        return std::make_shared<RegisterdBodyStick>(bone, std::move(actor), size, pose);
    return std::make_shared<RegisterdBodyPlate>(bone, std::move(actor), size, pose);
}

}  // namespace

BoneBox RigidBodyFactory::CreateBoneBox(int bone, int nextBone, float width) {
    return MakeBoneBox(*this, bone, nextBone, width, false);
}

std::shared_ptr<RegisterdBody> RigidBodyFactory::CreateKinematicBody(int bone, int nextBone) {
    BoneBox box = MakeBoneBox(*this, bone, nextBone, 0, true);
    if (!box.actor) return nullptr;
    const Transform pose = box.actor->GetGlobalPose();
    return std::make_shared<RegisterdBody>(bone, std::move(box.actor), box.length, pose);
}

std::shared_ptr<RegisterdBody> RigidBodyFactory::CreateDynamicBody(int bone, int nextBone,
                                                                   float width) {
    BoneBox box = CreateBoneBox(bone, nextBone, width);
    if (!box.actor) return nullptr;
    ApplyDynamicSettings(*this, *box.actor);
    return DynamicRecord(*this, bone, std::move(box.actor), box.length);
}

std::shared_ptr<RegisterdBody> RigidBodyFactory::CreateBody(int boneId, Vec3 position, Vec3 size) {
    if (!world || !Finite(position) || !(size.x > 0) || !(size.y > 0) || !(size.z > 0)) {
        platform::Log()->warn("physics: no body for bone {}: no world, or no size", boneId);
        return nullptr;
    }
    RigidActorDesc desc;
    desc.pose = {{}, position};
    desc.halfExtents = size * 0.5f;
    desc.density = mass;
    desc.material =
        materials ? materials->Get(MaterialSlot::Body, FactoryMaterial()) : FactoryMaterial();
    auto actor = world->CreateActor(desc, aggregate);
    ApplyDynamicSettings(*this, *actor);
    // size.y serves as the length because the records offset along local Y.
    return DynamicRecord(*this, boneId, std::move(actor), size.y);
}

std::shared_ptr<RegisterdBody> RigidBodyFactory::CreateHeadSphere(int bone, float radius) {
    Vec3 p;
    // The order matters: `p` is filled by the head lookup before Finite reads it.
    if (!world || !head || !(*head)(p, bone) || !Finite(p) || !(radius > 0)) {
        platform::Log()->warn("physics: no head sphere at bone {}: bone missing or no size", bone);
        return nullptr;
    }
    RigidActorDesc desc;
    desc.pose = {{}, p};
    desc.shape = ActorShape::Sphere;
    desc.radius = radius;
    desc.density = 10;
    desc.material =
        materials ? materials->Get(MaterialSlot::HeadSphere, FactoryMaterial()) : FactoryMaterial();
    desc.kinematic = true;
    auto actor = world->CreateActor(desc);
    const Transform pose = actor->GetGlobalPose();
    // Size 0 and the base record type mean the sphere never reports a bone pose.
    return std::make_shared<RegisterdBody>(bone, std::move(actor), 0.0f, pose);
}

}  // namespace physics
