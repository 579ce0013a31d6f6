#pragma once
#include <cstdint>
#include <vector>

#include "gamedata/tmd.h"

namespace render {

// One indexed draw of a mesh: a run of its index list drawn with one material.
struct DrawRecord {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t materialIndex = 0;
};

// The parts a mesh's draw-command walk produced, as draw records.
inline std::vector<std::vector<DrawRecord>> ToDrawRecords(
    const std::vector<std::vector<gamedata::TMDDrawRange>>& parts) {
    std::vector<std::vector<DrawRecord>> out;
    out.reserve(parts.size());
    for (const auto& part : parts) {
        std::vector<DrawRecord>& records = out.emplace_back();
        records.reserve(part.size());
        for (const gamedata::TMDDrawRange& r : part)
            records.push_back({r.firstIndex, r.indexCount, r.material});
    }
    return out;
}

}  // namespace render
