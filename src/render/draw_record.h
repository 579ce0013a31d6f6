#pragma once
#include <cstdint>

// One indexed draw of a mesh: a run of its index list drawn with one material.
struct DrawRecord {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t materialIndex = 0;
};
