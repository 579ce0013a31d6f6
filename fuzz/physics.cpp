// Every physics definition reader on the same arbitrary bytes; they never throw.
#include <cstddef>
#include <cstdint>

#include "gamedata/physics_defs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gamedata::vyntree::Bytes chunk(data, data + size);
    gamedata::HairPhysicsNested hair(chunk);
    gamedata::BodyPhysicsNestedA bodyA(chunk);
    gamedata::BodyPhysicsNestedB bodyB(chunk);
    gamedata::HairPhysicsFlat hairFlat(chunk);
    gamedata::BodyPhysicsFlat bodyFlat(chunk);
    return 0;
}
