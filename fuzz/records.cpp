// Every record chunk reader on the same arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "gamedata/format_error.h"
#include "gamedata/records.h"

// Constructing T is the whole test, as the constructor does the reading. FormatError is swallowed
// here, so one reader's refusal does not keep the later ones from running.
template <typename T>
static void Try(const gamedata::vyntree::Bytes& chunk) {
    try {
        T value(chunk);
        (void)value;
    } catch (const gamedata::vyntree::FormatError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copied once and passed on by const reference, so the readers get the same bytes.
    const gamedata::vyntree::Bytes chunk(data, data + size);
    Try<gamedata::vyntree::Motion>(chunk);
    Try<gamedata::vyntree::VORLMorph>(chunk);
    Try<gamedata::vyntree::VORLScale>(chunk);
    Try<gamedata::vyntree::TULOScale>(chunk);
    Try<gamedata::vyntree::TULOMorph>(chunk);
    Try<gamedata::vyntree::TexureMapping>(chunk);
    Try<gamedata::KaraokeEventTable48>(chunk);
    Try<gamedata::KaraokeEventTable32>(chunk);
    return 0;
}
