// Our DDS reader on arbitrary bytes: it must never read outside them, and whatever it
// accepts must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = dds::Read({data, size}, nullptr);
    if (!image) return 0;
    const auto file = dds::Write(*image);
    auto again = dds::Read(file, nullptr);
    if (!again || again->pixels != image->pixels ||
        again->metadata.format != image->metadata.format ||
        again->metadata.mipLevels != image->metadata.mipLevels ||
        again->metadata.arraySize != image->metadata.arraySize)
        std::abort();
    return 0;
}
