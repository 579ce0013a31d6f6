// GTF texture sets to DDS on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "gamedata/gtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gamedata::GTFFile file;
    file.bytes.assign(data, data + size);
    file.Parse();
    for (size_t i = 0; i < file.entries.size() && i < 64; ++i) file.ToDDS(i);
    return 0;
}
