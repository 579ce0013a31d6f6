// TMD mesh and stage mesh readers on arbitrary chunks.
#include <cstddef>
#include <cstdint>

#include "gamedata/format_error.h"
#include "gamedata/tmd.h"

template <typename F>
static void Try(F f) {
    try {
        f();
    } catch (const vyntree::FormatError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vyntree::Bytes chunk(data, data + size);
    Try([&] { TMDMesh{chunk}; });
    Try([&] { ConvertStageTMDCompact(StageTMDCompact{chunk}); });
    Try([&] { vyntree::StageTMDTulo{chunk}; });
    return 0;
}
