// Every physics definition reader on the same arbitrary bytes; they never throw.
#include <cstddef>
#include <cstdint>

#include "gamedata/physics_defs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vyntree::Bytes chunk(data, data + size);
    HairPhysicsNested hair(chunk);
    BodyPhysicsNestedA bodyA(chunk);
    BodyPhysicsNestedB bodyB(chunk);
    HairPhysicsFlat hairFlat(chunk);
    BodyPhysicsFlat bodyFlat(chunk);
    return 0;
}
