#include "gamedata/vyntree.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "gamedata/big_endian.h"
#include "gamedata/format_error.h"
#include "platform/paths.h"

namespace gamedata {

namespace vyntree {

namespace {

constexpr size_t kReadBlock = 0x100000;
// Leaves normally cover disjoint ranges; overlapping ranges come only from leaves whose
// first words happen to look like tables. Together they stay far below this.
constexpr uint64_t kDataSlack = uint64_t(1) << 20;
constexpr size_t kNodeSlack = 4096;
constexpr size_t kLookAhead = 16;

// Builds the node array in one pass: a node's children are given adjacent slots when its
// table is read, and each leaf's range is known then from its next sibling (or the parent's
// end), so no second walk is needed.
class Parser {
public:
    Parser(const Bytes& bytes, RecordVector<TreeNode>& nodes)
        : bytes_(bytes),
          size_(int64_t(bytes.size())),
          // Every node but the root comes from a 4-byte table word; twice that allows for
          // repeated entries and keeps small hostile files from building huge trees.
          nodeLimit_(std::min(VYNTree::kMaxNodes, kNodeSlack + bytes.size() / 2)),
          dataLimit_(uint64_t(size_) * 4 + kDataSlack),
          nodes_(nodes) {}

    void Parse() {
        nodes_.clear();
        // A guess from the file size that real files rarely outgrow; the array grows if needed.
        nodes_.reserve(std::min(nodeLimit_, size_t(64) + size_t(size_) / 256));
        nodes_.emplace_back();
        ParseNode(0, 0, size_, 0);
        // Children runs are linked only now: the array moved while it grew.
        for (const Run& run : runs_)
            nodes_[run.parent].children = TreeNodes(nodes_.data() + run.first, run.count);
    }

private:
    struct Run {
        size_t parent, first, count;
    };

    uint32_t WordAt(int64_t pos) const { return be::U32(bytes_.data() + pos); }

    // The number of entries of the table at `o`: 0 when the words there are no table.
    size_t CountEntries(int64_t o) const {
        size_t count = 0;
        int64_t prev = 0;
        bool allEqual = true;
        // A table that runs into the end of the file ends there; its entries stay.
        for (int64_t pos = o; pos + 4 <= size_; pos += 4) {
            const uint32_t w = WordAt(pos);
            if (w == 0xFFFFFFFFu) break;
            const int64_t value = int32_t(w);
            if (value < 1 || o + value > size_) return 0;
            if (value % 16 != 0 || value < prev) break;
            allEqual = allEqual && (count == 0 || value == prev);
            ++count;
            prev = value;
        }
        return count >= 4 && allEqual ? 0 : count;
    }

    // The node at `index` starts at `o`; as a leaf it reaches up to `end`.
    void ParseNode(size_t index, int64_t o, int64_t end, int depth) {
        nodes_[index] = TreeNode{int32_t(o), {}, {}};
        const size_t count = o == size_ ? 0 : CountEntries(o);
        if (count == 0) {
            AssignLeafData(index, o, end);
            return;
        }
        if (depth >= VYNTree::kMaxDepth)
            throw FormatError(
                fmt::format("container: tables nest deeper than {} levels at offset {}",
                            VYNTree::kMaxDepth, o));
        if (nodes_.size() + count > nodeLimit_)
            throw FormatError(
                fmt::format("container: more than {} nodes in {} bytes", nodeLimit_, size_));
        const size_t first = nodes_.size();
        nodes_.resize(first + count);
        runs_.push_back({index, first, count});
        int64_t childStart = o + int32_t(WordAt(o));
        for (size_t k = 0; k < count; ++k) {
            // Children lie far apart in a large file: ask for the first word of one a few
            // entries ahead while this one is parsed, instead of waiting for each in turn.
            if (k + kLookAhead < count)
                __builtin_prefetch(bytes_.data() + o +
                                   int32_t(WordAt(o + 4 * int64_t(k + kLookAhead))));
            const int64_t childEnd =
                k + 1 < count ? o + int32_t(WordAt(o + 4 * int64_t(k + 1))) : end;
            ParseNode(first + k, childStart, childEnd, depth + 1);
            childStart = childEnd;
        }
    }

    void AssignLeafData(size_t index, int64_t o, int64_t end) {
        if (end <= o) return;
        dataTotal_ += uint64_t(end - o);
        if (dataTotal_ > dataLimit_)
            throw FormatError(
                fmt::format("container: leaves overlap so much that together they exceed {} bytes",
                            dataLimit_));
        nodes_[index].data = ByteView(bytes_.data() + o, size_t(end - o));
    }

    const Bytes& bytes_;
    const int64_t size_;
    const size_t nodeLimit_;
    const uint64_t dataLimit_;
    RecordVector<TreeNode>& nodes_;
    std::vector<Run> runs_;
    uint64_t dataTotal_ = 0;
};

std::string PathText(const IndexPath& path) {
    return fmt::format("{{{}}}", fmt::join(path, ", "));
}

void Collect(const TreeNode& node, const Bytes& pattern, std::vector<const ByteView*>& out) {
    if (node.data.size() >= pattern.size() &&
        std::equal(pattern.begin(), pattern.end(), node.data.begin()) && !node.data.empty())
        out.push_back(&node.data);
    for (const TreeNode& child : node.children) Collect(child, pattern, out);
}

ByteView NthMatch(const VYNTree& tree, const Bytes& magic, int32_t index, const char* what) {
    const auto matches = tree.FindByMagic(magic);
    if (index < 0 || size_t(index) >= matches.size())
        throw FormatError(
            fmt::format("container has no {} chunk {} ({} found)", what, index, matches.size()));
    return *matches[size_t(index)];
}

}  // namespace

VYNTree::VYNTree(const std::string& path) {
    const std::string resolved = platform::ResolvePath(path);
    const uintmax_t size = std::filesystem::file_size(resolved);
    if (size > uintmax_t(INT32_MAX))
        throw FormatError(fmt::format("container {}: {} bytes is too large", path, size));
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(resolved.c_str(), "rb"), &std::fclose);
    if (!file) throw FormatError(fmt::format("container {}: cannot open", path));
    // Straight into the tree's buffer, in blocks; a file that grew since its size was taken
    // is read on to its end, within the size limit.
    bytes_.resize(size_t(size));
    size_t have = 0;
    for (;;) {
        if (have == bytes_.size()) {
            const int c = std::fgetc(file.get());
            if (c == EOF) break;
            if (have >= size_t(INT32_MAX))
                throw FormatError(fmt::format("container {}: grew past {} bytes", path, INT32_MAX));
            bytes_.resize(have + std::min(kReadBlock, size_t(INT32_MAX) - have));
            bytes_[have++] = uint8_t(c);
        }
        const size_t want = std::min(kReadBlock, bytes_.size() - have);
        const size_t got = std::fread(bytes_.data() + have, 1, want, file.get());
        have += got;
        if (got < want) break;
    }
    if (std::ferror(file.get())) throw FormatError(fmt::format("container {}: read error", path));
    bytes_.resize(have);
    Build();
}

VYNTree VYNTree::FromBytes(Bytes bytes) {
    if (bytes.size() > size_t(INT32_MAX))
        throw FormatError(fmt::format("container: {} bytes is too large", bytes.size()));
    VYNTree tree;
    tree.bytes_ = std::move(bytes);
    tree.Build();
    return tree;
}

void VYNTree::Build() {
    Parser(bytes_, nodes_).Parse();
}

std::vector<const ByteView*> VYNTree::FindByMagic(const Bytes& pattern) const {
    return FindByMagic(pattern, Root());
}

std::vector<const ByteView*> VYNTree::FindByMagic(const Bytes& pattern,
                                                  const TreeNode& start) const {
    std::vector<const ByteView*> out;
    Collect(start, pattern, out);
    return out;
}

namespace {

// Follows `path` from `node`; returns the node it reaches, or the last node reached and the
// index that leaves it.
struct Walked {
    const TreeNode* node;
    std::optional<int32_t> outside;
};

Walked Walk(const TreeNode* node, const IndexPath& path) {
    for (const int32_t k : path) {
        if (k < 0 || size_t(k) >= node->children.size()) return {node, k};
        node = &node->children[size_t(k)];
    }
    return {node, std::nullopt};
}

}  // namespace

const TreeNode& VYNTree::Node(const IndexPath& path) const {
    const Walked w = Walk(&Root(), path);
    if (w.outside)
        throw FormatError(fmt::format("container path {}: index {} out of range ({} children)",
                                      PathText(path), *w.outside, w.node->children.size()));
    return *w.node;
}

const TreeNode* VYNTree::FindNode(const IndexPath& path) const {
    const Walked w = Walk(&Root(), path);
    return w.outside ? nullptr : w.node;
}

std::optional<ByteView> VYNTree::FindData(const IndexPath& path) const {
    if (const TreeNode* node = FindNode(path)) return node->data;
    return std::nullopt;
}

ByteView VYNTree::GetData(const IndexPath& path) const {
    return Node(path).data;
}

std::vector<ByteView> VYNTree::GetChildrenData(const IndexPath& path) const {
    const TreeNodes& children = Node(path).children;
    std::vector<ByteView> out;
    out.reserve(children.size());
    for (const TreeNode& child : children) out.push_back(child.data);
    return out;
}

size_t VYNTree::GetChildCount(const IndexPath& path) const {
    return Node(path).children.size();
}

ByteView GetTmdChunk(const VYNTree& tree, int32_t index) {
    return NthMatch(tree, kTmdMagic, index, "TMD");
}
ByteView GetGTFChunk(const VYNTree& tree, int32_t index) {
    return NthMatch(tree, kGtfMagic, index, "GTF");
}
ByteView GetMotionChunk(const VYNTree& tree, int32_t index) {
    return NthMatch(tree, kMotionMagic, index, "motion");
}

}  // namespace vyntree

}  // namespace gamedata
