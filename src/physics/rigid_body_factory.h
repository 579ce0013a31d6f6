#pragma once
// Bodies that follow or drive bones: boxes laid along a bone, made from the bones' current
// positions in model space. The bones come in as plain positions (GetBonePosFactor), so the
// builders need no armature.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "physics/physics_world.h"

namespace physics {

// Writes a position (head functor) or a vector from the bone's head (tail functor) for a
// bone; false when the bone is not there.
class GetBonePosFactor {
public:
    virtual ~GetBonePosFactor() = default;
    virtual bool operator()(Vec3& out, int bone) const = 0;
};

// Heads: the translations of the bones' current model-space matrices.
class BoneHeadsFromMatrices : public GetBonePosFactor {
public:
    explicit BoneHeadsFromMatrices(std::span<const platform::Matrix> bones) : bones_(bones) {}
    bool operator()(Vec3& out, int bone) const override;

private:
    std::span<const platform::Matrix> bones_;
};

// Tails: one stored vector per bone.
class BoneVectors : public GetBonePosFactor {
public:
    explicit BoneVectors(std::span<const Vec3> vectors) : vectors_(vectors) {}
    bool operator()(Vec3& out, int bone) const override;

private:
    std::span<const Vec3> vectors_;
};

// The three shared materials: each is fixed by the values of the first body that asks for
// it and reused afterwards, whatever later callers pass.
enum class MaterialSlot { BoneBox, Body, HeadSphere };

class MaterialTable {
public:
    MaterialDesc Get(MaterialSlot slot, const MaterialDesc& firstValues);

private:
    std::once_flag once_[3];
    MaterialDesc values_[3];
};

// The table the viewer's builders share, for the life of the process.
MaterialTable& SharedMaterials();

// A body made for a bone, held by a shared pointer.
class RegisterdBody {
public:
    RegisterdBody(int boneId, std::shared_ptr<RigidActor> actor, float size, Transform initialPose)
        : boneId(boneId), actor(std::move(actor)), size(size), initialPose(initialPose) {}
    virtual ~RegisterdBody() = default;
    // The bone's pose that the body implies for the frame (its actor's frame pose): none for
    // a plain record.
    virtual std::optional<Transform> GetWorldPose() const { return std::nullopt; }

    int boneId;  // -1: the body drives no bone
    std::shared_ptr<RigidActor> actor;
    float size;  // length along the body's local Y
    Transform initialPose;
};

// A box running from the bone's head along +Y: the bone sits at its head end.
class RegisterdBodyStick : public RegisterdBody {
public:
    using RegisterdBody::RegisterdBody;
    std::optional<Transform> GetWorldPose() const override;
};

// A plate whose local +Y points back towards the bone's head.
class RegisterdBodyPlate : public RegisterdBody {
public:
    using RegisterdBody::RegisterdBody;
    std::optional<Transform> GetWorldPose() const override;
};

struct BoneBox {
    std::shared_ptr<RigidActor> actor;  // null when refused
    float length = 0;
};

// The settings of body making; builders fill it and change it between calls.
struct RigidBodyFactory {
    PhysicsWorld* world = nullptr;
    std::shared_ptr<Aggregate> aggregate;  // when set, new bodies join it
    const GetBonePosFactor* head = nullptr;
    const GetBonePosFactor* tail = nullptr;
    MaterialTable* materials = &SharedMaterials();
    int32_t kind = 0;  // 0 sticks, otherwise plates
    bool setDominance = false;
    uint8_t dominanceGroup = 0;
    float mass = 10.0f;  // density
    float bone_x = 1.0f;
    float bone_z = 1.0f;
    float scale = 1.0f;
    float MaxLinearVelocity = 20.0f;
    float MaxAngularVelocity = 20.0f;
    float MaxDepenetrationVelocity = 5.0f;
    uint32_t minPositionIters = 4;
    uint32_t minVelocityIters = 1;
    float materialStaticFriction = 0.5f;
    float materialDynamicFriction = 0.5f;
    float materialRestitution = 0.6f;

    // A box from the bone's head to the next bone's head (nextBone >= 0) or along the bone's
    // tail vector; `width` 0 takes bone_x. A missing bone or a bone of no length gives no
    // box and a logged warning.
    BoneBox CreateBoneBox(int bone, int nextBone, float width);
    std::shared_ptr<RegisterdBody> CreateKinematicBody(int bone, int nextBone);
    std::shared_ptr<RegisterdBody> CreateDynamicBody(int bone, int nextBone, float width);
    // An axis-aligned dynamic box of the full `size` centred at `position`.
    std::shared_ptr<RegisterdBody> CreateBody(int boneId, Vec3 position, Vec3 size);

    // The kinematic sphere of `radius` at the bone's head that the hair collides with,
    // outside any aggregate, with the head sphere's shared material; a plain record.
    std::shared_ptr<RegisterdBody> CreateHeadSphere(int bone, float radius);

    MaterialDesc FactoryMaterial() const {
        return {materialStaticFriction, materialDynamicFriction, materialRestitution};
    }
};

}  // namespace physics
