#pragma once
// The game's container files: nested tables of big-endian offsets whose leaves are the
// records (meshes, texture sets, motions, ...). A table is recognised by its shape alone.
#include <cstdint>
#include <string>
#include <vector>

namespace vyntree {

struct TreeNode {
    int32_t offset = 0;              // absolute byte offset in the file
    std::vector<TreeNode> children;  // in table order; empty for a leaf
    std::vector<uint8_t> data;       // copy of a leaf's bytes; empty for an inner node
};

using IndexPath = std::vector<int32_t>;
using Bytes = std::vector<uint8_t>;

class VYNTree {
public:
    // Limits that real data never comes near; deeper or larger trees are refused with a
    // FormatError, so hostile tables cannot exhaust the stack or memory. A tree also holds
    // at most 4096 + (file size / 2) nodes, and its leaves at most 4 x file size + 1 MiB.
    static constexpr int kMaxDepth = 128;
    static constexpr size_t kMaxNodes = size_t(1) << 20;

    // Reads and parses the file (resolved case-insensitively). A file whose size cannot be
    // queried throws std::filesystem::filesystem_error ("file_size"); one that cannot be
    // read, or is too large or malformed to be a tree, throws FormatError.
    explicit VYNTree(const std::string& path);

    // Parses bytes already in memory.
    static VYNTree FromBytes(Bytes bytes);

    // Every node data at or below `start` that begins with `pattern`, in pre-order.
    std::vector<const Bytes*> FindByMagic(const Bytes& pattern) const;
    std::vector<const Bytes*> FindByMagic(const Bytes& pattern, const TreeNode& start) const;

    // Path queries; an index out of range throws FormatError.
    Bytes GetData(const IndexPath& path) const;
    std::vector<Bytes> GetChildrenData(const IndexPath& path) const;
    size_t GetChildCount(const IndexPath& path) const;
    const TreeNode& Node(const IndexPath& path) const;

    const TreeNode& Root() const { return root_; }
    const Bytes& FileBytes() const { return bytes_; }

private:
    VYNTree() = default;
    void Build();

    Bytes bytes_;
    TreeNode root_;
};

// The `index`-th node (from 0, pre-order from the root) whose data begins with the record's
// leading bytes; an index out of range throws FormatError.
Bytes GetTmdChunk(const VYNTree& tree, int32_t index);     // "0dmt"
Bytes GetGTFChunk(const VYNTree& tree, int32_t index);     // 02 02 00 FF
Bytes GetMotionChunk(const VYNTree& tree, int32_t index);  // "omtd"

inline const Bytes kTmdMagic = {0x30, 0x64, 0x6D, 0x74};
inline const Bytes kGtfMagic = {0x02, 0x02, 0x00, 0xFF};
inline const Bytes kMotionMagic = {0x6F, 0x6D, 0x74, 0x64};

}  // namespace vyntree
