// TMD mesh and stage mesh readers on arbitrary chunks.
#include <cstddef>
#include <cstdint>

#include "gamedata/format_error.h"
#include "gamedata/tmd.h"

// Swallows only FormatError, the readers' answer to malformed bytes, so any other exception still
// reaches the fuzzer, and each reader runs even when the one before it rejected the chunk.
template <typename F>
static void Try(F f) {
    try {
        f();
    } catch (const gamedata::vyntree::FormatError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gamedata::vyntree::Bytes chunk(data, data + size);
    Try([&] { gamedata::TMDMesh{chunk}; });
    Try([&] { gamedata::ConvertStageTMDCompact(gamedata::StageTMDCompact{chunk}); });
    Try([&] { gamedata::vyntree::StageTMDTulo{chunk}; });
    return 0;
}
