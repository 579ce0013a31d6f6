// costume_list.json and karaoke_list.json readers on the same arbitrary text: every
// defect must come out as a reported failure, never a crash or an endless recursion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fatal_error.h"
#include "showdata/costume.h"
#include "showdata/karaoke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        showdata::CostumeCatalog catalog = showdata::CostumeCatalog::FromText(text);
        for (const auto& [name, selector] : catalog.costumes)
            for (int32_t hg = 0; hg < showdata::kHostGirlCount; ++hg)
                (void)showdata::ResolveCostume(selector, hg);
    } catch (const platform::FatalError&) {
    }
    try {
        (void)showdata::ParseKaraokeList(text);
    } catch (const platform::FatalError&) {
    }
    return 0;
}
