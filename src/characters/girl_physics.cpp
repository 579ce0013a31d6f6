/*
 * Builds the physics bodies of a girl's body and hair and drives them through warm-up and frame
 * steps. Both work on GirlPhysics, a set of raw pointers that owns nothing, so one taken from
 * PhysicsOf before BuildGirlPhysics replaced the bodies must not be used afterwards. Parallel work
 * goes through a TaskRunner that has to finish its tasks before it returns, because they capture
 * locals by reference.
 */
#include "characters/girl_physics.h"

#include <algorithm>
#include <exception>
#include <future>
#include <vector>

#include "characters/host_girl.h"
#include "platform/thread_pool.h"
#include "render/gfx/gfx.h"  // the parts' buffers

namespace VYNHostGirl {

std::unique_ptr<physics::PhysicsWorld> MakeGirlWorld() {
    return std::make_unique<physics::PhysicsWorld>(physics::PhysicsWorldDesc{});
}

void GirlPhysics::FollowBones() const {
    for (PhysicsBody* part : {body, hair})
        if (part) part->FollowBones();
}

void GirlPhysics::ApplyToBones() const {
    for (PhysicsBody* part : {body, hair})
        if (part) part->ApplyToBones();
}

void BuildGirlPhysics(HostGirl& girl) {
    // Both bodies go before either is rebuilt, so a part without extractor or armature ends with
    // none.
    girl.body.physicsBody.reset();
    girl.hair.physicsBody.reset();
    if (Extractor* body = girl.BodyExtractor(); body && girl.body.armature)
        girl.body.physicsBody = body->GetPhysicsBody(girl.body.armature.get());
    if (girl.hairExtractor && girl.hair.armature)
        girl.hair.physicsBody = girl.hairExtractor->GetPhysicsBody(girl.hair.armature.get());
}

GirlPhysics PhysicsOf(const HostGirl& girl) {
    return {girl.physics, girl.body.physicsBody.get(), girl.hair.physicsBody.get()};
}

namespace {

// Null worlds are skipped and first-seen order is kept: A, A, null, B gives A, B. No two tasks
// then simulate the same world.
std::vector<physics::PhysicsWorld*> DistinctWorlds(std::span<const GirlPhysics> girls) {
    std::vector<physics::PhysicsWorld*> worlds;
    for (const GirlPhysics& g : girls)
        if (g.world && std::find(worlds.begin(), worlds.end(), g.world) == worlds.end())
            worlds.push_back(g.world);
    return worlds;
}

}  // namespace

void WarmUpGirlPhysics(std::span<const GirlPhysics> girls, const physics::TaskRunner& run) {
    for (const GirlPhysics& g : girls) g.FollowBones();
    const auto worlds = DistinctWorlds(girls);
    run(worlds.size(),
        [&](std::size_t i) { worlds[i]->Simulate(kWarmUpSeconds, kWarmUpSubSteps); });
}

void StepGirlPhysics(std::span<const GirlPhysics> girls, float dt, const physics::TaskRunner& run) {
    const auto worlds = DistinctWorlds(girls);
    size_t withWorld = 0;
    for (const GirlPhysics& g : girls) withWorld += g.world != nullptr;
    // Equal counts mean no world is shared: A, B, null gives 2 and 2. A, A, B gives 2 against 3
    // and takes the path below, where stepping ends before bones are written.
    if (worlds.size() == withWorld) {
        // A world of her own: each girl steps and writes back in one task.
        run(girls.size(), [&](std::size_t i) {
            if (girls[i].world) girls[i].world->Simulate(dt);
            girls[i].ApplyToBones();
        });
        return;
    }
    physics::StepWorlds(worlds, dt, run);
    run(girls.size(), [&](std::size_t i) { girls[i].ApplyToBones(); });
}

physics::TaskRunner PoolTaskRunner(platform::ThreadPool& pool) {
    return [&pool](std::size_t count, const std::function<void(std::size_t)>& task) {
        std::vector<std::future<void>> done;
        platform::RunOnPoolAndCaller(pool, count, task, done);
        // Every future is waited for even after a failure, since running tasks still use the
        // caller's data; later exceptions are dropped.
        std::exception_ptr first;
        for (auto& f : done) {
            try {
                f.get();
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (first) std::rethrow_exception(first);
    };
}

}  // namespace VYNHostGirl
