// Container parser on arbitrary bytes: the tree, its searches and path queries.
#include <cstddef>
#include <cstdint>

#include "gamedata/format_error.h"
#include "gamedata/vyntree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto tree = vyntree::VYNTree::FromBytes(vyntree::Bytes(data, data + size));
        tree.FindByMagic(vyntree::kTmdMagic);
        tree.FindByMagic({});
        for (int32_t i = 0; i < 3; ++i) {
            try {
                tree.GetChildrenData({i});
                tree.GetData({i, 0});
                vyntree::GetGTFChunk(tree, i);
            } catch (const vyntree::FormatError&) {
            }
        }
    } catch (const vyntree::FormatError&) {
    }
    return 0;
}
