// The demo girls' files read back through the game-data readers: containers, meshes,
// textures, records and strand definitions are well formed and consistent with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "demodata/demo_girls.h"
#include "gamedata/gtf.h"
#include "gamedata/physics_defs.h"
#include "gamedata/records.h"
#include "gamedata/tmd.h"
#include "gamedata/vyntree.h"
#include "testing/work_dir.h"

using gamedata::vyntree::VYNTree;

namespace {

// The demo files are written once into a temporary directory and the tests then read them. A test
// must not change anything under dir_, or a later one would see the change.
class DemoGirls : public ::testing::Test {
protected:
    // gtest runs this once, before the first test of the suite. The directory has to exist before
    // WriteDemoGirls gets its path.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>("demo_girls");
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoGirls(dir_->Path().string(), &error)) << error;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static VYNTree Open(const std::string& relative) { return VYNTree(dir_->File(relative)); }

    // Counts the textures of the tree's first GTF chunk and requires every one to convert to a
    // DDS. The check is an EXPECT because the function returns a value: an ASSERT returns without
    // one and would not compile here.
    static size_t TextureCount(const VYNTree& tree) {
        gamedata::GTFFile gtf;
        const auto chunk = gamedata::vyntree::GetGTFChunk(tree, 0);
        gtf.bytes.assign(chunk.begin(), chunk.end());
        gtf.Parse();
        for (size_t i = 0; i < gtf.entries.size(); ++i)
            EXPECT_FALSE(gtf.ToDDS(i).empty()) << "texture " << i;
        return gtf.entries.size();
    }

    static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<TempDir> DemoGirls::dir_;

// Checks what every character part needs of its mesh: one tree of bones from bone 0, every
// vertex on a bone of the mesh, triangles, groups and draw records in range, every record in
// a closed group, and every material's texture within the part's list of `textures`.
void ExpectWellFormed(const gamedata::TMDMesh& mesh, size_t textures, const std::string& what) {
    SCOPED_TRACE(what);
    const size_t bones = mesh.bones.size();
    ASSERT_GT(bones, 0u);
    EXPECT_EQ(mesh.boneMatrices.size(), bones);
    EXPECT_EQ(mesh.bones[0].parent, -1);
    // The parent links turned round into lists of children, so that the tree can be walked down
    // from bone 0. A parent may come after its child in the bone list; here it only has to be in
    // range.
    std::vector<std::vector<size_t>> children(bones);
    for (size_t i = 1; i < bones; ++i) {
        const int32_t p = mesh.bones[i].parent;
        ASSERT_TRUE(p >= 0 && size_t(p) < bones) << "bone " << i;
        children[size_t(p)].push_back(i);
    }
    std::vector<bool> reached(bones, false);
    // Walks down from bone 0 with a stack. Two bones that name each other as parent pass the range
    // check above, but neither is ever pushed, so the loop after the walk reports both as not
    // reached.
    std::vector<size_t> todo = {0};
    while (!todo.empty()) {
        const size_t b = todo.back();
        todo.pop_back();
        ASSERT_FALSE(reached[b]) << "bone " << b << " reached twice";
        reached[b] = true;
        todo.insert(todo.end(), children[b].begin(), children[b].end());
    }
    for (size_t i = 0; i < bones; ++i) EXPECT_TRUE(reached[i]) << "bone " << i;

    ASSERT_FALSE(mesh.vertices.empty());
    for (const auto& v : mesh.vertices) {
        // Whole, on bones of the mesh: blended vertices (a skirt's) share out 255.
        int total = 0;
        for (int k = 0; k < 4; ++k) {
            total += v.weight[k];
            // A slot of weight 0 has no pull on the vertex, so its bone number is left unchecked.
            if (v.weight[k]) {
                EXPECT_LT(v.bone[k], bones);
            }
        }
        EXPECT_EQ(total, 255);
    }
    for (const auto& t : mesh.triangles)
        for (uint16_t i : t.index) EXPECT_LT(i, mesh.vertices.size());
    for (const auto& g : mesh.groups) EXPECT_LE(g.first + g.count, mesh.triangles.size());
    ASSERT_FALSE(mesh.drawCommands.empty());
    EXPECT_EQ(mesh.drawCommands.back().op, 0x10) << "records after the last group are lost";
    // Op 0x20 picks a material, 0x30 draws a group of triangles and 0x10 closes the run. Closing
    // clears the flag, so a material does not carry over: 20 30 10 20 30 10 passes, while 20 30 10
    // 30 10 fails at its second 30.
    bool materialSet = false;
    for (const auto& c : mesh.drawCommands) {
        if (c.op == 0x20) {
            EXPECT_LT(c.arg, mesh.materials.size());
            materialSet = true;
        } else if (c.op == 0x30) {
            EXPECT_TRUE(materialSet) << "a record before any material";
            EXPECT_LT(c.arg, mesh.groups.size());
        } else {
            EXPECT_EQ(c.op, 0x10);
            materialSet = false;
        }
    }
    for (const auto& m : mesh.materials) {
        EXPECT_GE(m.layers[0].texture, 0);
        EXPECT_LT(size_t(m.layers[0].texture), textures);
        // Compared as signed numbers: a negative index passes here, where a conversion to size_t
        // would make it huge. Layer 0 has no such freedom and must name a texture.
        EXPECT_LT(m.layers[4].texture, int32_t(textures));  // the shade, when set
    }
}

size_t GroupCount(const gamedata::TMDMesh& mesh) {
    size_t n = 0;
    for (const auto& c : mesh.drawCommands) n += c.op == 0x10;
    return n;
}

// Splits the draw list at its 0x10 records and keeps the 0x30 arguments of each part. One group is
// kept open at the back: 30(a) 30(b) 10 30(c) 10 gives {a, b}, {c} and an empty one, which the
// last pop_back drops. Records after the final 0x10 would be dropped with it; ExpectWellFormed
// rules that out.
std::vector<std::vector<uint16_t>> GroupRecords(const gamedata::TMDMesh& mesh) {
    std::vector<std::vector<uint16_t>> groups(1);
    for (const auto& c : mesh.drawCommands) {
        if (c.op == 0x30) groups.back().push_back(c.arg);
        if (c.op == 0x10) groups.emplace_back();
    }
    groups.pop_back();
    return groups;
}

}  // namespace

// Goes through both costumes, the skin, head and hair of girls 0 to 22, and two microphones. The
// texture limit given to ExpectWellFormed differs by kind of part, because head and hair materials
// may count past the textures of one file.
TEST_F(DemoGirls, EveryPartReadsBackWellFormed) {
    for (bool first : {true, false}) {
        const VYNTree tree = Open(first ? demodata::kFirstSetCostume : demodata::kSecondSetCostume);
        const gamedata::TMDMesh mesh(gamedata::vyntree::GetTmdChunk(tree, 0));
        const size_t textures = TextureCount(tree);
        ExpectWellFormed(mesh, textures, first ? "first-set body" : "second-set body");
        EXPECT_EQ(mesh.bones.size(),
                  first ? demodata::kFirstSetBodyBones : demodata::kSecondSetBodyBones);
        EXPECT_EQ(GroupCount(mesh), 4u);
        // She stands on y = 0, her neck's top at 1.41 m (the head hangs on bone 8 above it).
        float low = 1e9f, high = -1e9f;
        for (const auto& v : mesh.vertices) {
            low = std::min(low, v.position[1]);
            high = std::max(high, v.position[1]);
        }
        EXPECT_NEAR(low, 0.0f, 1e-4f);
        EXPECT_NEAR(high, 141 * demodata::kDemoUnit, 1e-4f);
        // The skin replaces a texture the body draws with; the second set names it in {2, 1}.
        const auto skin = tree.GetData({2, 1});
        ASSERT_FALSE(skin.empty());
        // The first byte of {2, 1} is an index into the costume's textures. It has to agree with
        // the writer's choice, lie within the file's list and be what material 0 draws in its
        // first layer, or the skin would replace a texture that material does not use.
        EXPECT_EQ(skin[0], demodata::BodySkinTextureIndex(first));
        EXPECT_LT(skin[0], textures);
        EXPECT_EQ(mesh.materials[0].layers[0].texture, int32_t(skin[0]));
    }
    for (int hg = 0; hg < 23; ++hg) {
        const std::string who = "girl " + std::to_string(hg);
        const VYNTree skin = Open(demodata::SkinPath(hg));
        EXPECT_EQ(TextureCount(skin), 7u) << who;

        const VYNTree head = Open(demodata::FacePath(hg));
        EXPECT_GE(TextureCount(head), 5u) << who;
        const gamedata::TMDMesh headMesh(gamedata::vyntree::GetTmdChunk(head, 0));
        // Materials index the head's arranged list: the skin file's seven and the ramp.
        ExpectWellFormed(headMesh, 8, who + " head");
        const auto groups = GroupRecords(headMesh);
        // Girls 0 to 12 have ten groups in the head, 13 to 22 have eight. The check is fatal
        // because the fourth group is read next.
        ASSERT_EQ(groups.size(), hg < 13 ? 10u : 8u) << who;
        EXPECT_EQ(groups[3].size(), 2u) << who;

        const VYNTree hair = Open(demodata::HairPath(hg));
        const gamedata::TMDMesh hairMesh(gamedata::vyntree::GetTmdChunk(hair, 0));
        ExpectWellFormed(hairMesh, TextureCount(hair) + 1, who + " hair");
        ASSERT_GE(hairMesh.bones.size(), 2u);
        // HairStrandsAndFacePoses finds the strands' first bones under bone 1, so this link ties
        // them to the root.
        EXPECT_EQ(hairMesh.bones[1].parent, 0) << "the head sphere's bone";
    }
    for (const char* mic : {"GAMEDATA/VORL/krok/mic_mb.cat", "GAMEDATA/TULO/krok/mic_mb.cat"}) {
        const VYNTree tree = Open(mic);
        const gamedata::TMDMesh mesh(gamedata::vyntree::GetTmdChunk(tree, 0));
        ExpectWellFormed(mesh, TextureCount(tree), mic);
        EXPECT_EQ(mesh.bones.size(), 1u);
    }
}

TEST_F(DemoGirls, BodyRecordsMorphsScalesAndCloth) {
    {
        const VYNTree tree = Open(demodata::kFirstSetCostume);
        const gamedata::TMDMesh mesh(gamedata::vyntree::GetTmdChunk(tree, 0));
        const gamedata::vyntree::VORLMorph morph(tree.GetData({0, 2}));
        ASSERT_EQ(morph.groups.size(), 13u);
        for (const auto& g : morph.groups) {
            std::set<uint32_t> keys;
            for (const auto& r : g) keys.insert(r.part);
            EXPECT_EQ(keys, (std::set<uint32_t>{6, 80, 82, 99, 110, 119}));
        }
        const gamedata::vyntree::VORLScale scale(tree.GetData({0, 3}));
        ASSERT_EQ(scale.values.size(), 13u);
        for (size_t g = 0; g < 13; ++g) EXPECT_NEAR(scale.Scale(g), 1.0f, 0.05f);
        // The skirt: five strands of three bones; the ribbon: one strand of two.
        const gamedata::BodyPhysicsNestedA skirt(tree.GetData({0, 6}));
        ASSERT_EQ(skirt.records.size(), 1u);
        ASSERT_EQ(skirt.records[0].strands.size(), 5u);
        const gamedata::BodyPhysicsNestedB ribbon(tree.GetData({0, 7}));
        ASSERT_EQ(ribbon.records.size(), 1u);
        ASSERT_EQ(ribbon.records[0].strands.size(), 1u);
        // Skirt strands go in at 0 to 4 and the ribbon at 5, so one loop can check them all.
        // UsableBoneCount limits the copy to the slots a strand has, even where its stored count
        // is larger.
        std::vector<std::vector<uint32_t>> strands;
        for (const auto& s : skirt.records[0].strands)
            strands.emplace_back(s.bones, s.bones + s.UsableBoneCount());
        const auto& r = ribbon.records[0].strands[0];
        strands.emplace_back(r.bones, r.bones + r.UsableBoneCount());
        for (size_t s = 0; s < strands.size(); ++s) {
            ASSERT_EQ(strands[s].size(), s < 5 ? 3u : 2u);
            for (size_t k = 1; k < strands[s].size(); ++k)
                EXPECT_EQ(mesh.bones[strands[s][k]].parent, int32_t(strands[s][k - 1]));
            EXPECT_EQ(mesh.bones[strands[s][0]].parent, 2) << "hangs from the waist";
        }
    }
    {
        const VYNTree tree = Open(demodata::kSecondSetCostume);
        const gamedata::TMDMesh mesh(gamedata::vyntree::GetTmdChunk(tree, 0));
        const gamedata::vyntree::TULOMorph morph(tree.GetData({0, 2}));
        for (const auto& table : morph.tables) {
            ASSERT_EQ(table.size(), 5u);
            EXPECT_EQ(table[0].bone, 59);
            EXPECT_EQ(table[2].bone, 8);
            EXPECT_EQ(table[2].kind, 0);
        }
        const gamedata::vyntree::TULOScale scale(tree.GetData({0, 3}));
        ASSERT_EQ(scale.values.size(), 10u);
        for (size_t g = 0; g < 10; ++g) EXPECT_NEAR(scale.Scale(g), 1.0f, 0.05f);
        const gamedata::BodyPhysicsFlat cloth(tree.GetData({0, 7}));
        ASSERT_EQ(cloth.groups.size(), 2u);
        EXPECT_EQ(cloth.groups[0].StrandCount(), 5);
        EXPECT_EQ(cloth.groups[1].StrandCount(), 1);
        ASSERT_EQ(cloth.strands.size(), 6u);
        // The flat chunk has one bone list for all strands, and byte 1 of a strand record says how
        // many bones it takes. The current strand starts at next: with counts 3, 3, 3, 3, 3, 2 it
        // runs 0, 3, 6, 9, 12, 15 and ends at 17.
        size_t next = 0;
        for (size_t s = 0; s < cloth.strands.size(); ++s) {
            const size_t n = cloth.strands[s][1];
            ASSERT_EQ(n, s < 5 ? 3u : 2u);
            ASSERT_LE(next + n, cloth.bones.size());
            for (size_t k = 0; k < n; ++k) {
                const uint32_t bone = cloth.bones[next + k].bone;
                ASSERT_LT(bone, mesh.bones.size());
                EXPECT_EQ(mesh.bones[bone].parent, k ? int32_t(cloth.bones[next + k - 1].bone) : 2);
            }
            next += n;
        }
        EXPECT_EQ(next, cloth.bones.size());
    }
}

TEST_F(DemoGirls, HairStrandsAndFacePoses) {
    for (int hg : {0, 1, 13, 14}) {
        SCOPED_TRACE(hg);
        const VYNTree hair = Open(demodata::HairPath(hg));
        const gamedata::TMDMesh mesh(gamedata::vyntree::GetTmdChunk(hair, 0));
        // Groups, then strands, then bones. Both hair formats are brought into this shape, so one
        // comparison with the writer's HairStrands serves girls on either side of 13.
        std::vector<std::vector<std::vector<uint32_t>>> groups;
        if (hg < 13) {
            const gamedata::HairPhysicsNested nested(hair.GetData({4}));
            for (const auto& r : nested.records) {
                groups.emplace_back();
                for (const auto& s : r.segments)
                    groups.back().emplace_back(s.bones.begin(), s.bones.end());
            }
        } else {
            const gamedata::HairPhysicsFlat flat(hair.GetData({4}));
            // Both indices run on across groups, since the flat lists do not start again for each
            // group; at() throws when the counts ask for more than is there.
            size_t strand = 0, bone = 0;
            for (const auto& g : flat.groups) {
                groups.emplace_back();
                for (uint16_t s = 0; s < g.StrandCount(); ++s, ++strand) {
                    groups.back().emplace_back();
                    for (uint8_t k = 0; k < flat.strands.at(strand)[1]; ++k, ++bone)
                        groups.back().back().push_back(flat.bones.at(bone).bone);
                }
            }
        }
        EXPECT_EQ(groups, demodata::HairStrands(hg));
        for (const auto& g : groups)
            for (const auto& s : g) {
                EXPECT_EQ(mesh.bones[s[0]].parent, 1);
                for (size_t k = 1; k < s.size(); ++k)
                    EXPECT_EQ(mesh.bones[s[k]].parent, int32_t(s[k - 1]));
            }

        // 43 one-frame poses of the head's three bones: the mouth poses open bone 1 widest
        // in the first variant of each shape and not at all in the third.
        const VYNTree faces = Open(demodata::FacePosePath(hg));
        ASSERT_EQ(faces.GetChildCount({}), 43u);
        for (int p = 0; p < 43; ++p) {
            const gamedata::vyntree::Motion pose(faces.GetData({p}));
            ASSERT_EQ(pose.bones.size(), 3u) << p;
            // Poses 19 to 42 are the mouth poses, three variants for each of eight shapes. (p -
            // 19) % 3 gives the variant: 19 is 0, 20 is 1, 21 is 2, and 22 starts the next shape.
            // Variant 1 has no check on its value.
            if (p < 19) continue;
            const auto& open = pose.bones[1].tracks[1];
            ASSERT_EQ(open.count, 1) << p;
            const float y = open.keys->value;
            if ((p - 19) % 3 == 0) {
                EXPECT_LT(y, -1.0f * demodata::kDemoUnit) << p;
            }
            if ((p - 19) % 3 == 2) {
                EXPECT_EQ(y, 0.0f) << p;
            }
        }
    }
}

TEST_F(DemoGirls, AccessoriesTagTheirModels) {
    struct Case {
        const char* file;
        size_t models, motions;
        bool tuloConnects;
    };
    for (const Case& c : {Case{"fac00014ac.cat", 1, 0, true}, Case{"hed00018ac.cat", 2, 2, false},
                          Case{"hed00019ac.cat", 1, 1, true}}) {
        SCOPED_TRACE(c.file);
        const VYNTree tree = Open(std::string("GAMEDATA/TULO/acce/") + c.file);
        // Takes the data as text up to its first zero byte, so padding after that is not compared.
        // An entry read this way must contain one.
        const auto text = [&](const gamedata::vyntree::IndexPath& path) {
            const auto d = tree.GetData(path);
            return std::string(reinterpret_cast<const char*>(d.data()));
        };
        EXPECT_EQ(text({0, 0}), "<Num_Model>" + std::to_string(c.models) + ";");
        EXPECT_EQ(text({1, 0}), std::to_string(c.motions) + ";");
        // Child 0 of {2} stands before the models' entries, so model i is tagged at i + 1; two
        // models make three children.
        ASSERT_EQ(tree.GetChildCount({2}), c.models + 1);
        for (size_t i = 0; i < c.models; ++i)
            EXPECT_EQ(text({2, int32_t(i + 1)}), "<Model>" + std::to_string(i) + ";<Connect>8;");
        const size_t textures = TextureCount(tree);
        for (size_t i = 0; i < c.models; ++i) {
            const gamedata::TMDMesh mesh(gamedata::vyntree::GetTmdChunk(tree, int32_t(i)));
            ExpectWellFormed(mesh, textures, "model " + std::to_string(i));
        }
        EXPECT_EQ(tree.FindByMagic({'0', 'd', 'm', 't'}).size(), c.models);
        EXPECT_EQ(tree.FindByMagic({'o', 'm', 't', 'd'}).size(), c.motions);
        // The count of {3} is tested first, so {3, 1} is asked for only when it exists.
        const bool tulo = tree.GetChildCount({3}) > 1 && tree.GetChildCount({3, 1}) > 0;
        EXPECT_EQ(tulo, c.tuloConnects);
    }
}

// Builds the dances in memory, without the fixture's files. The first set's motion covers 88 bones
// and the second's 69. The bytes stay in a named local, so their storage lives as long as the
// Motion made from a view of them.
TEST_F(DemoGirls, DancesStayWithinEachNumbering) {
    for (bool first : {true, false}) {
        const auto bytes = demodata::DemoGirlDance(first, 120);
        const gamedata::vyntree::Motion dance(
            gamedata::vyntree::ByteView(bytes.data(), bytes.size()));
        EXPECT_EQ(dance.bones.size(), first ? 88u : 69u);
        // Bone 0 stays where the show puts her.
        for (const auto& t : dance.bones[0].tracks) EXPECT_EQ(t.count, 0);
    }
}
