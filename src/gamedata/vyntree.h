#pragma once
// The game's container files: nested tables of big-endian offsets whose leaves are the
// records (meshes, texture sets, motions, ...). A table is recognised by its shape alone.
//
// A tree owns the file's bytes in one buffer and its nodes in one array; every leaf is a view
// into the buffer. Views and node references handed out stay valid while the tree lives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gamedata/record_vector.h"

namespace gamedata {

namespace vyntree {

using Bytes = std::vector<uint8_t>;

// Read-only bytes of a chunk, usually inside a tree. Compares by content, like a string view.
class ByteView : public std::span<const uint8_t> {
public:
    using std::span<const uint8_t>::span;
    constexpr ByteView() noexcept = default;
    constexpr ByteView(std::span<const uint8_t> s) noexcept : span(s) {}

    friend bool operator==(ByteView a, ByteView b) { return std::ranges::equal(a, b); }
    friend bool operator==(ByteView a, const Bytes& b) { return std::ranges::equal(a, b); }
};

struct TreeNode;

// The children of a node: a contiguous run of the tree's node array.
class TreeNodes {
public:
    TreeNodes() = default;
    TreeNodes(const TreeNode* first, size_t count) : first_(first), count_(count) {}
    const TreeNode* begin() const { return first_; }
    const TreeNode* end() const;
    const TreeNode* data() const { return first_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const TreeNode& operator[](size_t k) const;

private:
    const TreeNode* first_ = nullptr;
    size_t count_ = 0;
};

struct TreeNode {
    int32_t offset = 0;  // absolute byte offset in the file
    TreeNodes children;  // in table order; empty for a leaf
    ByteView data;       // a leaf's bytes in the file; empty for an inner node
};

inline const TreeNode* TreeNodes::end() const {
    return first_ + count_;
}
inline const TreeNode& TreeNodes::operator[](size_t k) const {
    return first_[k];
}

using IndexPath = std::vector<int32_t>;

class VYNTree {
public:
    // Limits that real data never comes near; deeper or larger trees are refused with a
    // FormatError, so hostile tables cannot exhaust the stack or memory. A tree also holds
    // at most 4096 + (file size / 2) nodes, and its leaves together cover at most
    // 4 x file size + 1 MiB (overlapping leaves counted each time), so that callers copying
    // every leaf stay bounded.
    static constexpr int kMaxDepth = 128;
    static constexpr size_t kMaxNodes = size_t(1) << 20;

    // Reads and parses the file (resolved case-insensitively). A file whose size cannot be
    // queried throws std::filesystem::filesystem_error ("file_size"); one that cannot be
    // read, or is too large or malformed to be a tree, throws FormatError.
    explicit VYNTree(const std::string& path);

    // Parses bytes already in memory; the tree keeps them.
    static VYNTree FromBytes(Bytes bytes);

    // Nodes and leaves point into the tree's own buffers: a copy would point into the
    // original, so trees are only moved.
    VYNTree(VYNTree&&) noexcept = default;
    VYNTree& operator=(VYNTree&&) noexcept = default;
    VYNTree(const VYNTree&) = delete;
    VYNTree& operator=(const VYNTree&) = delete;

    // Every node data at or below `start` that begins with `pattern`, in pre-order.
    std::vector<const ByteView*> FindByMagic(const Bytes& pattern) const;
    std::vector<const ByteView*> FindByMagic(const Bytes& pattern, const TreeNode& start) const;

    // Path queries; an index out of range throws FormatError.
    ByteView GetData(const IndexPath& path) const;
    std::vector<ByteView> GetChildrenData(const IndexPath& path) const;
    size_t GetChildCount(const IndexPath& path) const;
    const TreeNode& Node(const IndexPath& path) const;
    // The same for a node that may be absent: null, or no data, when the path leaves the tree.
    const TreeNode* FindNode(const IndexPath& path) const;
    std::optional<ByteView> FindData(const IndexPath& path) const;

    const TreeNode& Root() const { return nodes_.front(); }
    const Bytes& FileBytes() const { return bytes_; }

private:
    VYNTree() = default;
    void Build();

    Bytes bytes_;
    // The root first; each node's children side by side. Slots are written once, when their
    // node is parsed.
    RecordVector<TreeNode> nodes_;
};

// The `index`-th node (from 0, pre-order from the root) whose data begins with the record's
// leading bytes; an index out of range throws FormatError.
ByteView GetTmdChunk(const VYNTree& tree, int32_t index);     // "0dmt"
ByteView GetGTFChunk(const VYNTree& tree, int32_t index);     // 02 02 00 FF
ByteView GetMotionChunk(const VYNTree& tree, int32_t index);  // "omtd"

inline const Bytes kTmdMagic = {0x30, 0x64, 0x6D, 0x74};
inline const Bytes kGtfMagic = {0x02, 0x02, 0x00, 0xFF};
inline const Bytes kMotionMagic = {0x6F, 0x6D, 0x74, 0x64};

}  // namespace vyntree

}  // namespace gamedata
