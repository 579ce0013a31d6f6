/*
 * Lays a tree of nodes out depth first as nested offset tables and leaves padded to 16 bytes, then
 * reads the result back to confirm that it parses into the same tree. Nothing in the bytes marks a
 * node as table or leaf, so Check runs TableShapeAt on the nodes and throws where leaf data looks
 * like a table or a table's entry count differs.
 */
#include "demodata/container_writer.h"

#include <algorithm>
#include <string>

namespace demodata {

namespace {

uint32_t WordAt(const Bytes& b, size_t pos) {
    return (uint32_t(b[pos]) << 24) | (uint32_t(b[pos + 1]) << 16) | (uint32_t(b[pos + 2]) << 8) |
           uint32_t(b[pos + 3]);
}

size_t Align16(size_t n) {
    return (n + 15) / 16 * 16;
}

// Appends `node` at the end of `out` and records the offset of every node in pre-order.
void Lay(const ContainerNode& node, BeWriter& out) {
    const size_t start = out.Size();
    if (node.children.empty()) {
        out.Raw(node.data).PadTo(16);
        return;
    }
    // One word per child plus the terminator: 3 children take 16 bytes, 4 need 20 and so take 32.
    const size_t tableSize = Align16(4 * (node.children.size() + 1));
    out.Zeros(tableSize);
    for (size_t k = 0; k < node.children.size(); ++k) {
        // Offsets count from this table's own start, and must be taken before the child grows the
        // buffer.
        out.PutU32(start + 4 * k, uint32_t(out.Size() - start));
        Lay(node.children[k], out);
    }
    out.PutU32(start + 4 * node.children.size(), 0xFFFFFFFFu);
}

void Check(const ContainerNode& node, const Bytes& file, size_t offset, const std::string& path) {
    const std::vector<uint32_t> shape = TableShapeAt(file, offset);
    if (node.children.empty()) {
        if (!shape.empty())
            throw ContainerShapeError("leaf " + path + " at offset " + std::to_string(offset) +
                                      " starts with words that read as a table");
        return;
    }
    if (shape.size() != node.children.size())
        throw ContainerShapeError("table " + path + " reads back with " +
                                  std::to_string(shape.size()) + " entries instead of " +
                                  std::to_string(node.children.size()));
    for (size_t k = 0; k < shape.size(); ++k)
        Check(node.children[k], file, offset + shape[k], path + "/" + std::to_string(k));
}

}  // namespace

std::vector<uint32_t> TableShapeAt(const Bytes& file, size_t offset) {
    std::vector<uint32_t> entries;
    uint32_t last = 0;
    size_t pos = offset;
    for (; pos + 4 <= file.size(); pos += 4) {
        const uint32_t w = WordAt(file, pos);
        if (w == 0xFFFFFFFFu) break;
        // These values rule out a table altogether, while a misaligned or falling word below only
        // ends the list: 16, 32, 5 gives two entries.
        if (w == 0 || w >= 0x80000000u || offset + w > file.size()) return {};
        if (w % 16 != 0 || w < last) break;
        entries.push_back(w);
        last = w;
    }
    const bool allEqual = std::all_of(entries.begin(), entries.end(),
                                      [&](uint32_t e) { return e == entries.front(); });
    // Four or more equal words count as leaf data, so a table of four empty leaves fails Check.
    if (entries.size() >= 4 && allEqual) return {};
    return entries;
}

Bytes WriteContainer(const ContainerNode& root) {
    BeWriter out;
    Lay(root, out);
    Check(root, out.bytes, 0, "{}");
    return std::move(out.bytes);
}

}  // namespace demodata
