#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "demodata/be_writer.h"
#include "demodata/container_writer.h"
#include "gamedata/format_error.h"
#include "gamedata/vyntree.h"
#include "testing/work_dir.h"

using demodata::BeWriter;
using demodata::ContainerNode;
using demodata::Words;
using gamedata::vyntree::Bytes;
using gamedata::vyntree::FormatError;
using gamedata::vyntree::VYNTree;

namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Filled(size_t n, uint8_t v) {
    return Bytes(n, v);
}

// A leaf whose first word (0x01010101) is not a multiple of 16.
Bytes Payload(size_t n, uint8_t v = 1) {
    return Filled(n, v);
}

}  // namespace

TEST(ContainerTree, WriterRoundTripsNestedTree) {
    const ContainerNode root = ContainerNode::Table({
        ContainerNode::Leaf(Payload(16, 1)),
        ContainerNode::Table(
            {ContainerNode::Leaf(Payload(32, 2)), ContainerNode::Leaf(Payload(5, 3))}),
        ContainerNode::Leaf(Payload(48, 4)),
    });
    const VYNTree tree = VYNTree::FromBytes(demodata::WriteContainer(root));
    ASSERT_EQ(tree.GetChildCount({}), 3u);
    EXPECT_EQ(tree.GetData({0}), Payload(16, 1));
    EXPECT_EQ(tree.GetData({1}), Bytes{});  // an inner node has no data
    EXPECT_EQ(tree.GetChildCount({1}), 2u);
    EXPECT_EQ(tree.GetData({1, 0}), Payload(32, 2));
    // A leaf reaches to the next sibling: the writer's padding comes with it.
    EXPECT_EQ(tree.GetData({1, 1}), Concat({Payload(5, 3), Filled(11, 0)}));
    EXPECT_EQ(tree.GetData({2}), Payload(48, 4));
    const auto kids = tree.GetChildrenData({1});
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0], Payload(32, 2));
    EXPECT_EQ(tree.Node({1, 0}).offset, tree.Node({1}).offset + 16);
}

TEST(ContainerTree, EmptyAndEndMarkedFiles) {
    const VYNTree empty = VYNTree::FromBytes({});
    EXPECT_TRUE(empty.Root().children.empty());
    EXPECT_TRUE(empty.GetData({}).empty());

    // First word 0xFFFFFFFF: one leaf holding the whole file, its last byte included.
    const Bytes file = Concat({Words({0xFFFFFFFF, 0x10}), Bytes{9}});
    const VYNTree leaf = VYNTree::FromBytes(file);
    EXPECT_TRUE(leaf.Root().children.empty());
    EXPECT_EQ(leaf.GetData({}), file);
}

TEST(ContainerTree, TableWordRules) {
    struct Case {
        const char* name;
        Bytes table;
        std::vector<int32_t> childOffsets;  // empty: the root is a leaf
    };
    const Case cases[] = {
        {"three entries", Words({0x10, 0x20, 0x30, 0xFFFFFFFF}), {0x10, 0x20, 0x30}},
        {"zero drops entries", Words({0x10, 0x20, 0}), {}},
        {"past the end drops entries", Words({0x10, 0x1000}), {}},
        {"negative word drops entries", Words({0x10, 0x80000000}), {}},
        {"0xFFFFFFFE drops entries", Words({0x10, 0xFFFFFFFE}), {}},
        {"0x7FFFFFF0 does not wrap", Words({0x10, 0x7FFFFFF0}), {}},
        {"not a multiple of 16 ends", Words({0x10, 0x20, 0x24}), {0x10, 0x20}},
        {"decreasing ends", Words({0x10, 0x20, 0x18}), {0x10, 0x20}},
        {"four equal entries are a leaf", Words({0x40, 0x40, 0x40, 0x40, 0xFFFFFFFF}), {}},
        {"three equal entries", Words({0x40, 0x40, 0x40, 0xFFFFFFFF}), {0x40, 0x40, 0x40}},
        {"equal first entries",
         Words({0x10, 0x10, 0x20, 0x30, 0xFFFFFFFF}),
         {0x10, 0x10, 0x20, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.table;
        file.resize(0x60, 0x01);  // contents that are no table
        const VYNTree tree = VYNTree::FromBytes(file);
        std::vector<int32_t> offsets;
        for (const auto& child : tree.Root().children) offsets.push_back(child.offset);
        EXPECT_EQ(offsets, c.childOffsets);
        if (c.childOffsets.empty()) {
            EXPECT_EQ(tree.GetData({}), file);
        }
    }
}

TEST(ContainerTree, LeafRangesFollowSiblings) {
    Bytes file = Words({0x10, 0x20, 0x30, 0xFFFFFFFF});
    file.resize(0x50, 0x01);
    const VYNTree tree = VYNTree::FromBytes(file);
    EXPECT_EQ(tree.GetData({0}).size(), 16u);
    EXPECT_EQ(tree.GetData({1}).size(), 16u);
    EXPECT_EQ(tree.GetData({2}), Bytes(file.begin() + 0x30, file.end()));

    // Equal entries each give a child; all but the last of them are empty.
    Bytes same = Words({0x40, 0x40, 0x40, 0xFFFFFFFF});
    same.resize(0x60, 0x01);
    const VYNTree sameTree = VYNTree::FromBytes(same);
    EXPECT_TRUE(sameTree.GetData({0}).empty());
    EXPECT_TRUE(sameTree.GetData({1}).empty());
    EXPECT_EQ(sameTree.GetData({2}).size(), 0x20u);
    const auto kids = sameTree.GetChildrenData({});  // empty ones included
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_TRUE(kids[0].empty() && kids[1].empty());
    EXPECT_EQ(kids[2], sameTree.GetData({2}));

    Bytes first = Words({0x10, 0x10, 0x20, 0x30, 0xFFFFFFFF});
    first.resize(0x40, 0x01);
    const VYNTree firstTree = VYNTree::FromBytes(first);
    EXPECT_TRUE(firstTree.GetData({0}).empty());
    EXPECT_EQ(firstTree.GetData({1}).size(), 16u);
}

TEST(ContainerTree, TableRunningIntoEndOfFileKeepsItsEntries) {
    // No end mark: the words up to the end of the file are the entries, no word past it is read.
    const Bytes file = Words({0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20, 0x20});
    const VYNTree tree = VYNTree::FromBytes(file);
    ASSERT_EQ(tree.GetChildCount({}), 8u);
    EXPECT_EQ(tree.GetData({2}), Bytes(file.begin() + 0x10, file.end()));
    EXPECT_TRUE(tree.GetData({7}).empty());  // a child at the very end is an empty leaf

    Bytes partial = Words({0x10, 0x10});
    partial.push_back(0x00);  // 0x10 reaches past the 9 bytes: no table
    EXPECT_EQ(VYNTree::FromBytes(partial).GetChildCount({}), 0u);
}

TEST(ContainerTree, FindByMagicIsPreOrder) {
    const Bytes a = Concat({gamedata::vyntree::kMotionMagic, Filled(12, 0xA)});
    const Bytes b = Concat({gamedata::vyntree::kMotionMagic, Filled(12, 0xB)});
    const Bytes c = Concat({gamedata::vyntree::kMotionMagic, Filled(12, 0xC)});
    const ContainerNode root = ContainerNode::Table({
        ContainerNode::Table({ContainerNode::Leaf(a), ContainerNode::Leaf(Payload(16))}),
        ContainerNode::Leaf(b),
        ContainerNode::Table({ContainerNode::Leaf(c)}),
    });
    const VYNTree tree = VYNTree::FromBytes(demodata::WriteContainer(root));
    const auto found = tree.FindByMagic(gamedata::vyntree::kMotionMagic);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(*found[0], a);
    EXPECT_EQ(*found[1], b);
    EXPECT_EQ(*found[2], c);
    EXPECT_EQ(gamedata::vyntree::GetMotionChunk(tree, 1), b);
    EXPECT_EQ(tree.FindByMagic(gamedata::vyntree::kMotionMagic, tree.Node({2})).size(), 1u);
    // A pattern longer than every leaf matches nothing.
    EXPECT_TRUE(tree.FindByMagic(Bytes(17, 0x6F)).empty());
}

TEST(ContainerTree, OutOfRangeIndicesThrow) {
    const VYNTree tree = VYNTree::FromBytes(
        demodata::WriteContainer(ContainerNode::Table({ContainerNode::Leaf(Payload(16))})));
    EXPECT_THROW(tree.GetData({1}), FormatError);
    EXPECT_THROW(tree.GetData({-1}), FormatError);
    EXPECT_THROW(tree.GetChildCount({0, 0}), FormatError);
    EXPECT_THROW(tree.GetChildrenData({3}), FormatError);
    EXPECT_THROW(gamedata::vyntree::GetTmdChunk(tree, 0), FormatError);
    EXPECT_THROW(gamedata::vyntree::GetGTFChunk(tree, -1), FormatError);
}

// Asking whether a node exists: the same node as Node() where the path stays in the tree,
// nothing (and no exception) where it leaves it.
TEST(ContainerTree, FindNodeAnswersWithoutThrowing) {
    const VYNTree tree = VYNTree::FromBytes(demodata::WriteContainer(ContainerNode::Table({
        ContainerNode::Leaf(Payload(16, 1)),
        ContainerNode::Table({ContainerNode::Leaf(Payload(32, 2))}),
    })));
    const std::vector<gamedata::vyntree::IndexPath> present = {{}, {0}, {1}, {1, 0}};
    for (const gamedata::vyntree::IndexPath& path : present) {
        EXPECT_EQ(tree.FindNode(path), &tree.Node(path)) << path.size();
        ASSERT_TRUE(tree.FindData(path).has_value());
        EXPECT_EQ(*tree.FindData(path), tree.GetData(path));
    }
    const std::vector<gamedata::vyntree::IndexPath> absent = {{2}, {-1}, {0, 0}, {1, 1}, {1, 0, 0}};
    for (const gamedata::vyntree::IndexPath& path : absent) {
        EXPECT_EQ(tree.FindNode(path), nullptr);
        EXPECT_FALSE(tree.FindData(path).has_value());
        EXPECT_THROW(tree.Node(path), FormatError);
    }
}

TEST(ContainerTree, HostileTablesAreRefused) {
    // A chain of one-entry tables far deeper than any real container.
    BeWriter chain;
    for (int i = 0; i < 4000; ++i) chain.U32(0x10).U32(0xFFFFFFFF).Zeros(8);
    chain.Fill(16, 1);
    EXPECT_THROW(VYNTree::FromBytes(chain.bytes), FormatError);

    // Tables of three equal entries pointing at further such tables: 3^depth nodes.
    BeWriter fan;
    for (int i = 0; i < 40; ++i) fan.U32(0x10).U32(0x10).U32(0x10).U32(0xFFFFFFFF);
    fan.Fill(16, 1);
    EXPECT_THROW(VYNTree::FromBytes(fan.bytes), FormatError);
}

TEST(ContainerTree, OverlappingLeavesCannotMultiplyTheFile) {
    // k small tables, each with a leaf reaching over one shared 64 KiB region: without a
    // bound the copies would take k x 64 KiB (256 MiB) for a file of about 150 KiB.
    const uint32_t k = 4000, leafArea = 0x10000;
    const uint32_t tableEnd = (4 * (k + 1) + 15) / 16 * 16;
    const uint32_t shared = tableEnd + 16 * k;
    const uint32_t size = shared + leafArea;
    BeWriter w;
    for (uint32_t i = 0; i < k; ++i) w.U32(tableEnd + 16 * i);
    w.U32(0xFFFFFFFF).PadTo(16);
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t at = tableEnd + 16 * i;
        w.U32(shared - at).U32(size - 16 - at).U32(0xFFFFFFFF).U32(0);
    }
    w.Fill(leafArea, 1);
    ASSERT_EQ(w.Size(), size);
    EXPECT_THROW(VYNTree::FromBytes(w.bytes), FormatError);

    // A few such tables are still read.
    BeWriter few;
    few.U32(16).U32(32).U32(0xFFFFFFFF).U32(0);
    few.U32(32).U32(0x1000 - 16 - 16).U32(0xFFFFFFFF).U32(0);
    few.U32(16).U32(0x1000 - 16 - 32).U32(0xFFFFFFFF).U32(0);
    few.Fill(0x1000 - 48, 1);
    const VYNTree tree = VYNTree::FromBytes(few.bytes);
    EXPECT_EQ(tree.GetData({0, 0}).size(), 0x1000u - 16 - 48);
    EXPECT_EQ(tree.GetData({1, 0}).size(), 0x1000u - 16 - 48);
}

TEST(ContainerTree, ReadsFilesCaseInsensitivelyAndReportsMissingOnes) {
    const TempDir temp("container_test");
    const auto& dir = temp.Path();
    const Bytes file = demodata::WriteContainer(
        ContainerNode::Table({ContainerNode::Leaf(Payload(0x200000 + 16))}));
    std::ofstream((dir / "Stage.CAT").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const VYNTree tree((dir / "stage.cat").string());
    EXPECT_EQ(tree.FileBytes(), file);
    EXPECT_EQ(tree.GetData({0}).size(), 0x200000u + 16);
    EXPECT_THROW(VYNTree((dir / "missing.cat").string()), std::filesystem::filesystem_error);
}

TEST(ContainerWriter, RefusesLeavesThatReadAsTables) {
    Bytes tableLike = Words({0x10, 0xFFFFFFFF});
    tableLike.resize(32, 1);
    EXPECT_THROW(demodata::WriteContainer(ContainerNode::Table({ContainerNode::Leaf(tableLike)})),
                 demodata::ContainerShapeError);
    // An empty leaf shares its offset with the next sibling, a table: it would read as one.
    EXPECT_THROW(
        demodata::WriteContainer(ContainerNode::Table(
            {ContainerNode::Leaf({}), ContainerNode::Table({ContainerNode::Leaf(Payload(16))})})),
        demodata::ContainerShapeError);
}
