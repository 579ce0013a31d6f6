// Container parser on arbitrary bytes: the tree, its searches and path queries.
#include <cstddef>
#include <cstdint>

#include "gamedata/format_error.h"
#include "gamedata/vyntree.h"

// Parses a copy of the input and queries the tree; FormatError is the one accepted refusal, and
// any other exception escapes to libFuzzer as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto tree =
            gamedata::vyntree::VYNTree::FromBytes(gamedata::vyntree::Bytes(data, data + size));
        tree.FindByMagic(gamedata::vyntree::kTmdMagic);
        tree.FindByMagic({});
        for (int32_t i = 0; i < 3; ++i) {
            // Caught per index: a FormatError at 0 skips that index's remaining queries but still
            // lets 1 and 2 run.
            try {
                tree.GetChildrenData({i});
                tree.GetData({i, 0});
                gamedata::vyntree::GetGTFChunk(tree, i);
            } catch (const gamedata::vyntree::FormatError&) {
            }
        }
    } catch (const gamedata::vyntree::FormatError&) {
    }
    return 0;
}
