// costume_list.json and karaoke_list.json readers on the same arbitrary text: every
// defect must come out as a reported failure, never a crash or an endless recursion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shows/costume.h"
#include "shows/fatal_error.h"
#include "shows/karaoke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        CostumeCatalog catalog = CostumeCatalog::FromText(text);
        for (const auto& [name, selector] : catalog.costumes)
            for (int32_t hg = 0; hg < kHostGirlCount; ++hg) (void)ResolveCostume(selector, hg);
    } catch (const shows::FatalError&) {
    }
    try {
        (void)ParseKaraokeList(text);
    } catch (const shows::FatalError&) {
    }
    return 0;
}
