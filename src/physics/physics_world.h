#pragma once
// The physics scene on Bullet: one discrete dynamics world with its collision
// configuration, dispatcher, broad phase and solver, released together.
#include <memory>

class btDiscreteDynamicsWorld;

namespace physics {

struct PhysicsWorldDesc {
    float gravityX = 0.0f, gravityY = -9.81f, gravityZ = 0.0f;
    int numThreads = 0;  // kept for the show's own threads; Bullet here steps on one thread
};

class PhysicsWorld {
public:
    explicit PhysicsWorld(const PhysicsWorldDesc& desc);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    btDiscreteDynamicsWorld& World();
    const PhysicsWorldDesc& Desc() const { return desc_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    PhysicsWorldDesc desc_;
};

}  // namespace physics
