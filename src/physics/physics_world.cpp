#include "physics/physics_world.h"

#include <btBulletDynamicsCommon.h>

namespace physics {

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
};

PhysicsWorld::PhysicsWorld(const PhysicsWorldDesc& desc)
    : impl_(std::make_unique<Impl>()), desc_(desc) {
    impl_->world.setGravity(btVector3(desc.gravityX, desc.gravityY, desc.gravityZ));
}

PhysicsWorld::~PhysicsWorld() = default;

btDiscreteDynamicsWorld& PhysicsWorld::World() {
    return impl_->world;
}

}  // namespace physics
