#pragma once
// Writes container files: nested tables of big-endian offsets with the records as leaves.
#include <stdexcept>
#include <vector>

#include "demodata/be_writer.h"

namespace demodata {

// A node to write: a table of `children`, or (no children) a leaf holding `data`.
struct ContainerNode {
    Bytes data;
    std::vector<ContainerNode> children;

    static ContainerNode Leaf(Bytes bytes) { return {std::move(bytes), {}}; }
    static ContainerNode Table(std::vector<ContainerNode> nodes) { return {{}, std::move(nodes)}; }
};

// Thrown when the laid-out file would not read back as the given tree, e.g. a leaf whose
// first words have the shape of a table.
class ContainerShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lays out each table as its entry words and an end mark, padded to 16 bytes, followed by
// its children in order; every leaf is padded with zeros to a multiple of 16 bytes (so a
// leaf reads back with that padding). Checks the result by shape before returning it.
Bytes WriteContainer(const ContainerNode& root);

// The entries (offsets relative to `offset`) that the words at `offset` form as a table,
// or none when they are no table.
std::vector<uint32_t> TableShapeAt(const Bytes& file, size_t offset);

}  // namespace demodata
