#include "gamedata/vyntree.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "gamedata/big_endian.h"
#include "gamedata/format_error.h"
#include "platform/paths.h"

namespace vyntree {

namespace {

constexpr size_t kReadBlock = 0x100000;
// Leaves normally cover disjoint ranges; overlapping ranges come only from leaves whose
// first words happen to look like tables. Their copies together stay far below this.
constexpr uint64_t kDataSlack = uint64_t(1) << 20;
constexpr size_t kNodeSlack = 4096;

class Parser {
public:
    explicit Parser(const Bytes& bytes)
        : bytes_(bytes),
          size_(int64_t(bytes.size())),
          // Every node but the root comes from a 4-byte table word; twice that allows for
          // repeated entries and keeps small hostile files from building huge trees.
          nodeLimit_(std::min(VYNTree::kMaxNodes, kNodeSlack + bytes.size() / 2)) {}

    TreeNode Parse() {
        TreeNode root;
        nodes_ = 1;
        ParseNode(root, 0, 0);
        dataLimit_ = uint64_t(size_) * 4 + kDataSlack;
        AssignLeafData(root, size_);
        return root;
    }

private:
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

    void ParseNode(TreeNode& node, int64_t o, int depth) {
        node.offset = int32_t(o);
        if (o == size_) return;
        const size_t count = CountEntries(o);
        if (count == 0) return;
        if (depth >= VYNTree::kMaxDepth)
            throw FormatError(
                fmt::format("container: tables nest deeper than {} levels at offset {}",
                            VYNTree::kMaxDepth, o));
        nodes_ += count;
        if (nodes_ > nodeLimit_)
            throw FormatError(
                fmt::format("container: more than {} nodes in {} bytes", nodeLimit_, size_));
        node.children.resize(count);
        for (size_t k = 0; k < count; ++k)
            ParseNode(node.children[k], o + int32_t(WordAt(o + 4 * int64_t(k))), depth + 1);
    }

    void AssignLeafData(TreeNode& node, int64_t end) {
        if (!node.children.empty()) {
            for (size_t k = 0; k < node.children.size(); ++k) {
                const int64_t childEnd =
                    k + 1 < node.children.size() ? node.children[k + 1].offset : end;
                AssignLeafData(node.children[k], childEnd);
            }
            return;
        }
        if (end <= node.offset) return;
        dataTotal_ += uint64_t(end - node.offset);
        if (dataTotal_ > dataLimit_)
            throw FormatError(fmt::format(
                "container: leaves overlap so much that their copies exceed {} bytes", dataLimit_));
        node.data.assign(bytes_.begin() + node.offset, bytes_.begin() + end);
    }

    const Bytes& bytes_;
    const int64_t size_;
    const size_t nodeLimit_;
    size_t nodes_ = 0;
    uint64_t dataTotal_ = 0;
    uint64_t dataLimit_ = 0;
};

std::string PathText(const IndexPath& path) {
    return fmt::format("{{{}}}", fmt::join(path, ", "));
}

void Collect(const TreeNode& node, const Bytes& pattern, std::vector<const Bytes*>& out) {
    if (node.data.size() >= pattern.size() &&
        std::equal(pattern.begin(), pattern.end(), node.data.begin()) && !node.data.empty())
        out.push_back(&node.data);
    for (const TreeNode& child : node.children) Collect(child, pattern, out);
}

Bytes NthMatch(const VYNTree& tree, const Bytes& magic, int32_t index, const char* what) {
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
    bytes_.reserve(size_t(size));
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(resolved.c_str(), "rb"), &std::fclose);
    if (!file) throw FormatError(fmt::format("container {}: cannot open", path));
    std::vector<uint8_t> block(kReadBlock);
    for (;;) {
        const size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got > 0) bytes_.insert(bytes_.end(), block.begin(), block.begin() + got);
        if (bytes_.size() > size_t(INT32_MAX))
            throw FormatError(fmt::format("container {}: grew past {} bytes", path, INT32_MAX));
        if (got < block.size()) break;
    }
    if (std::ferror(file.get())) throw FormatError(fmt::format("container {}: read error", path));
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
    root_ = Parser(bytes_).Parse();
}

std::vector<const Bytes*> VYNTree::FindByMagic(const Bytes& pattern) const {
    return FindByMagic(pattern, root_);
}

std::vector<const Bytes*> VYNTree::FindByMagic(const Bytes& pattern, const TreeNode& start) const {
    std::vector<const Bytes*> out;
    Collect(start, pattern, out);
    return out;
}

const TreeNode& VYNTree::Node(const IndexPath& path) const {
    const TreeNode* node = &root_;
    for (size_t i = 0; i < path.size(); ++i) {
        const int32_t k = path[i];
        if (k < 0 || size_t(k) >= node->children.size())
            throw FormatError(fmt::format("container path {}: index {} out of range ({} children)",
                                          PathText(path), k, node->children.size()));
        node = &node->children[size_t(k)];
    }
    return *node;
}

Bytes VYNTree::GetData(const IndexPath& path) const {
    return Node(path).data;
}

std::vector<Bytes> VYNTree::GetChildrenData(const IndexPath& path) const {
    std::vector<Bytes> out;
    for (const TreeNode& child : Node(path).children) out.push_back(child.data);
    return out;
}

size_t VYNTree::GetChildCount(const IndexPath& path) const {
    return Node(path).children.size();
}

Bytes GetTmdChunk(const VYNTree& tree, int32_t index) {
    return NthMatch(tree, kTmdMagic, index, "TMD");
}
Bytes GetGTFChunk(const VYNTree& tree, int32_t index) {
    return NthMatch(tree, kGtfMagic, index, "GTF");
}
Bytes GetMotionChunk(const VYNTree& tree, int32_t index) {
    return NthMatch(tree, kMotionMagic, index, "motion");
}

}  // namespace vyntree
