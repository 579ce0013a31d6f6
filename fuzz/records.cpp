// Every record chunk reader on the same arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "gamedata/format_error.h"
#include "gamedata/records.h"

template <typename T>
static void Try(const vyntree::Bytes& chunk) {
    try {
        T value(chunk);
        (void)value;
    } catch (const vyntree::FormatError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vyntree::Bytes chunk(data, data + size);
    Try<vyntree::Motion>(chunk);
    Try<vyntree::VORLMorph>(chunk);
    Try<vyntree::VORLScale>(chunk);
    Try<vyntree::TULOScale>(chunk);
    Try<vyntree::TULOMorph>(chunk);
    Try<vyntree::TexureMapping>(chunk);
    Try<KaraokeEventTable48>(chunk);
    Try<KaraokeEventTable32>(chunk);
    return 0;
}
