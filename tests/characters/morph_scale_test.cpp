// Body adjustments of game costumes: the container's morph and scale records for a girl of
// the costume's own data set, the figure table for a girl of the other one.
#include <gtest/gtest.h>

#include "characters/morph_scale.h"
#include "characters/standard_skeleton.h"
#include "demodata/container_writer.h"
#include "demodata/record_writers.h"
#include "skeleton_fixture.h"
#include "testing/log_capture.h"

namespace {

using namespace VYNHostGirl;
using demodata::ContainerNode;
using vyn_test::RestBone;

struct Vec3 {
    float x, y, z;
};

// An adjustment is scale, then move, in the bone's own space: the bone's origin p goes to
// p + t and p + (1, 1, 1) to p + s + t.
void ExpectAdjust(const std::map<int, platform::Matrix>& out, int bone, RestBone p, Vec3 s, Vec3 t,
                  const std::string& what) {
    const auto it = out.find(bone);
    ASSERT_NE(it, out.end()) << what << ": no adjustment of bone " << bone;
    const platform::Vector4 origin = platform::TransformPoint({p.x, p.y, p.z, 1}, it->second);
    const platform::Vector4 corner =
        platform::TransformPoint({p.x + 1, p.y + 1, p.z + 1, 1}, it->second);
    const float want[2][3] = {{p.x + t.x, p.y + t.y, p.z + t.z},
                              {p.x + s.x + t.x, p.y + s.y + t.y, p.z + s.z + t.z}};
    const platform::Vector4 got[2] = {origin, corner};
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[k][c], want[k][c], 2e-5f)
                << what << ": bone " << bone << (k ? " corner" : " origin") << " axis " << c;
}

// A body container with the morph record at {0, 2} and the scale record at {0, 3}; either
// may be left out.
gamedata::vyntree::VYNTree BodyContainer(std::optional<demodata::Bytes> morph,
                                         std::optional<demodata::Bytes> scale) {
    std::vector<ContainerNode> records = {ContainerNode::Leaf(demodata::Bytes(16, 0x11)),
                                          ContainerNode::Leaf(demodata::Bytes(16, 0x22))};
    if (morph) records.push_back(ContainerNode::Leaf(*morph));
    if (scale) records.push_back(ContainerNode::Leaf(*scale));
    return gamedata::vyntree::VYNTree::FromBytes(
        demodata::WriteContainer(ContainerNode::Table({ContainerNode::Table(std::move(records))})));
}

// First-set body: bone j rests at (0.1 j, 1 + 0.02 j, -0.05 j), every bone under bone 0.
RestBone VorlRest(int j) {
    return {0.1f * float(j), 1.0f + 0.02f * float(j), -0.05f * float(j)};
}

// Second-set body whose bone indices are not its ids: id 0 is bone 0, id k bone 69 - k.
int TuloIndex(int id) {
    return id == 0 ? 0 : 69 - id;
}
RestBone TuloRest(int bone) {
    return {0.1f * float(bone), 1.0f, 0.03f * float(bone)};
}

class MorphScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<RestBone> rest;
        std::vector<std::vector<int>> children(kVorlBodyBoneCount);
        for (int j = 0; j < int(kVorlBodyBoneCount); ++j) {
            rest.push_back(VorlRest(j));
            if (j > 0) children[0].push_back(j);
        }
        vyn_test::FillCpuArmature(vorl, rest, children, vorlBuffers);
        vorl.bodyIsVorl = true;
        ASSERT_TRUE(vorl.BuildBoneIdTable("vorl"));

        std::vector<RestBone> tuloRest;
        for (int b = 0; b < int(kTuloBoneCount); ++b) tuloRest.push_back(TuloRest(b));
        std::vector<std::vector<int>> tuloChildren(kTuloBoneCount);
        for (int id = 1; id < int(kTuloBoneCount); ++id)
            tuloChildren[size_t(TuloIndex(SecondSetBonePaths[size_t(id)].parent))].push_back(
                TuloIndex(id));
        vyn_test::FillCpuArmature(tulo, tuloRest, tuloChildren, tuloBuffers);
        ASSERT_TRUE(tulo.BuildBoneIdTable("tulo"));
    }

    // Morph groups of the first set: group k moves the body by (k, 2, 3) and holds a right
    // breast record and one of a part that is no bone.
    static demodata::Bytes VorlMorphs(int groups) {
        std::vector<demodata::MorphGroupDesc> g;
        g.resize(size_t(groups));
        for (int k = 0; k < groups; ++k)
            g[size_t(k)].records = {{6, {float(k), 2, 3}, {1, 1, 1}},
                                    {80, {1, 2, 3}, {0.5f, 0.6f, 0.7f}},
                                    {99, {9, 9, 9}, {9, 9, 9}}};
        return demodata::WriteVorlMorph(g);
    }
    // Scale of first-set girl g: 1 + g / 100.
    static demodata::Bytes VorlScales(int count) {
        std::vector<float> s;
        for (int g = 0; g < count; ++g) s.push_back(1.0f + float(g) / 100.0f);
        return demodata::WriteVorlScale(s);
    }

    std::map<int, platform::Matrix> Build(int girl, showdata::CostumeKind kind, int owner,
                                          const gamedata::vyntree::VYNTree& tree,
                                          const TMDArmatureBody& body) {
        showdata::VYNCostume costume;
        costume.file_path = "costume.cat";
        costume.kind = kind;
        costume.orig_hg_num = owner;
        std::map<int, platform::Matrix> out;
        BuildBodyMorphScale(girl, costume, tree, out, body);
        return out;
    }

    LogCapture log;
    TMDArmatureBody vorl{nullptr}, tulo{nullptr};
    std::array<std::vector<platform::Matrix>, 2> vorlBuffers, tuloBuffers;
};

TEST_F(MorphScaleTest, FirstSetGirlReadsHerGroup) {
    const gamedata::vyntree::VYNTree tree = BodyContainer(VorlMorphs(13), VorlScales(13));
    struct Case {
        int girl, owner;
        int group;  // -1: no group is read
    };
    for (const Case c : {Case{5, 5, -1}, Case{7, 3, 6}, Case{2, 3, 2}, Case{4, -1, 4},
                         Case{0, 5, 0}, Case{12, 11, 11}}) {
        const std::string what =
            "girl " + std::to_string(c.girl) + " owner " + std::to_string(c.owner);
        const auto out = Build(c.girl, showdata::CostumeKind::SeriesFirst, c.owner, tree, vorl);
        const float s = 1.0f + float(c.girl) / 100.0f;
        ExpectAdjust(out, 0, VorlRest(0), {s, s, s}, {0, 0, 0}, what);
        if (c.group < 0) {
            EXPECT_EQ(out.size(), 1u) << what;
            continue;
        }
        // Only the body and the breast: the part key 99 names no bone. z is mirrored.
        EXPECT_EQ(out.size(), 3u) << what;
        ExpectAdjust(out, 6, VorlRest(6), {1, 1, 1}, {float(c.group), 2, -3}, what);
    }
}

TEST_F(MorphScaleTest, FirstSetBreastsFollowSizeClasses) {
    const gamedata::vyntree::VYNTree tree = BodyContainer(VorlMorphs(13), VorlScales(13));
    struct Case {
        int girl, owner;
        Vec3 scale, offset;
    };
    const Case cases[] = {
        {10, 1, {0.5f, 0.6f, 0.7f}, {0.7f, 1.4f, -2.1f}},  // L costume on S girl: 70 %
        {1, 2, {1.51f, 1.51f, 1.45f}, {0, 0, 0.2f}},       // S costume of girl 2 on L girl
        {5, 7, {0.5f, 0.6f, 0.7f}, {0, 0, 0.2f}},          // S costume of girl 7 on L girl
        {3, 1, {0.5f, 0.6f, 0.7f}, {1, 2, -3}},            // L on M: as recorded
        {10, 30, {0.5f, 0.6f, 0.7f}, {1, 2, -3}},          // owner no host girl: as recorded
    };
    for (const Case& c : cases) {
        const auto out = Build(c.girl, showdata::CostumeKind::SeriesFirst, c.owner, tree, vorl);
        ExpectAdjust(out, 55, VorlRest(55), c.scale, c.offset,
                     "girl " + std::to_string(c.girl) + " owner " + std::to_string(c.owner));
    }
}

TEST_F(MorphScaleTest, MissingGroupsAndScalesAreWarnedAndSkipped) {
    // Three groups and three scales for girl 7: neither her scale nor her group exists.
    const auto shortRecords = Build(7, showdata::CostumeKind::SeriesFirst, -1,
                                    BodyContainer(VorlMorphs(3), VorlScales(3)), vorl);
    EXPECT_TRUE(shortRecords.empty());
    EXPECT_NE(log.Text().find("no morph group 7"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("index 7 is needed"), std::string::npos) << log.Text();

    // A container without records at all.
    log.Clear();
    EXPECT_TRUE(
        Build(7, showdata::CostumeKind::SeriesFirst, -1, BodyContainer({}, {}), vorl).empty());
    EXPECT_NE(log.Text().find("no morph record"), std::string::npos) << log.Text();
    EXPECT_TRUE(
        Build(15, showdata::CostumeKind::SeriesSecond, -1, BodyContainer({}, {}), tulo).empty());

    // A body too small for the records' bones.
    TMDArmatureBody tiny{nullptr};
    std::array<std::vector<platform::Matrix>, 2> buffers;
    vyn_test::FillCpuArmature(tiny, {VorlRest(0), VorlRest(1)}, {{1}, {}}, buffers);
    tiny.bodyIsVorl = true;
    ASSERT_TRUE(tiny.BuildBoneIdTable("tiny"));
    log.Clear();
    const auto out = Build(7, showdata::CostumeKind::SeriesFirst, -1,
                           BodyContainer(VorlMorphs(13), VorlScales(13)), tiny);
    EXPECT_EQ(out.size(), 1u);  // the body scale on bone 0
    EXPECT_NE(log.Text().find("which the body lacks"), std::string::npos) << log.Text();
}

TEST_F(MorphScaleTest, SecondSetGirlInFirstSetCostumeComparesOwnerAndWearer) {
    const gamedata::vyntree::VYNTree tree = BodyContainer(VorlMorphs(13), VorlScales(13));
    // Girl 16 (L, no breast entries) in a costume of girl 2 (S).
    auto out = Build(16, showdata::CostumeKind::SeriesFirst, 2, tree, vorl);
    ExpectAdjust(out, 0, VorlRest(0), {1.03f, 1.03f, 1.03f}, {0, 0, 0}, "16 in 2");
    ExpectAdjust(out, 55, VorlRest(55), {1 / 0.65f, 1 / 0.65f, 1 / 0.665f}, {0, 0, 0.3f},
                 "16 in 2");
    ExpectAdjust(out, 56, VorlRest(56), {1 / 0.65f, 1 / 0.65f, 1 / 0.665f}, {0, 0, 0.2f},
                 "16 in 2");
    ExpectAdjust(out, 6, VorlRest(6), {0.965f, 0.965f, 0.965f}, {0, 0.5f, 0}, "16 in 2");
    EXPECT_EQ(out.size(), 4u);

    // Girl 13 (M: breasts (0, 0.4, 0), (0.8, 0.8, 0.7)) in a costume of girl 7 (S).
    out = Build(13, showdata::CostumeKind::SeriesFirst, 7, tree, vorl);
    ExpectAdjust(out, 55, VorlRest(55), {0.8f / 0.61f, 0.8f / 0.61f, 0.7f / 0.55f}, {0, 0.1f, 0.3f},
                 "13 in 7");
    ExpectAdjust(out, 56, VorlRest(56), {0.8f / 0.61f, 0.8f / 0.61f, 0.7f / 0.55f}, {0, 0.1f, 0.2f},
                 "13 in 7");

    // Without an owner her own row applies as it stands.
    out = Build(17, showdata::CostumeKind::SeriesFirst, -1, tree, vorl);
    ExpectAdjust(out, 55, VorlRest(55), {0.7f, 0.7f, 0.6f}, {0, 0.4f, -0.3f}, "17 alone");
    ExpectAdjust(out, 6, VorlRest(6), {0.975f, 0.975f, 0.975f}, {0, 0.5f, 0}, "17 alone");
    EXPECT_EQ(out.size(), 4u);
}

TEST_F(MorphScaleTest, SecondSetRecordsComposeOnTheirBones) {
    std::array<std::vector<demodata::MorphTableDesc>, 10> tables;
    tables[2] = {{1, 2, 3, 59, 0},          // right breast record: moves the left breast
                 {2, 2, 2, 59, 1},          // then scales it
                 {1.1f, 1.1f, 1.1f, 8, 3},  // bone 8 of the record is the body
                 {5, 5, 5, 7, 0}};          // no such morph bone
    tables[3] = {{0, 0, 1, 60, 0}};
    std::array<float, 10> scales{};
    for (int k = 0; k < 10; ++k) scales[size_t(k)] = 1.0f + 0.01f * float(k);
    const gamedata::vyntree::VYNTree tree =
        BodyContainer(demodata::WriteTuloMorph(tables), demodata::WriteTuloScale(scales));

    const auto out = Build(15, showdata::CostumeKind::SeriesSecond, 16, tree, tulo);
    EXPECT_EQ(out.size(), 3u);
    ExpectAdjust(out, 0, TuloRest(0), {1.02f, 1.02f, 1.02f}, {0, 0, 0}, "girl 15");
    // Translation then scale: the origin goes to p + S t, the corner to p + S (1 + t).
    ExpectAdjust(out, TuloIndex(60), TuloRest(TuloIndex(60)), {2, 2, 2}, {2, 4, 6}, "girl 15");
    ExpectAdjust(out, TuloIndex(6), TuloRest(TuloIndex(6)), {1.1f, 1.1f, 1.1f}, {0, 0, 0},
                 "girl 15");

    const auto other = Build(16, showdata::CostumeKind::SeriesSecond, -1, tree, tulo);
    ExpectAdjust(other, TuloIndex(59), TuloRest(TuloIndex(59)), {1, 1, 1}, {0, 0, 1}, "girl 16");
}

TEST_F(MorphScaleTest, FirstSetGirlInSecondSetCostumeUsesTheFigureRow) {
    const gamedata::vyntree::VYNTree tree = BodyContainer({}, {});
    const auto out = Build(3, showdata::CostumeKind::SeriesSecond, -1, tree, tulo);
    // Girl 3: breasts, legs and body, in the second-set numbering through the id table.
    struct Case {
        int id;
        Vec3 scale, offset;
    };
    for (const Case& c :
         {Case{59, {0.8f, 0.85f, 0.7f}, {0, 0.5f, 0}}, Case{60, {0.8f, 0.85f, 0.7f}, {0, 0.5f, 0}},
          Case{61, {1.05f, 1, 1.05f}, {0, 0, 0}}, Case{65, {1.05f, 1, 1.05f}, {0, 0, 0}},
          Case{6, {1, 1, 1}, {0, 1, 0}}})
        ExpectAdjust(out, TuloIndex(c.id), TuloRest(TuloIndex(c.id)), c.scale, c.offset,
                     "id " + std::to_string(c.id));
    ExpectAdjust(out, 0, TuloRest(0), {1, 1, 1}, {0, 0, 0}, "scale");
    EXPECT_EQ(out.size(), 6u);
    // glTF kinds never reach the game-costume adjustments.
    EXPECT_TRUE(Build(3, showdata::CostumeKind::Gltf, -1, tree, tulo).empty());
}

}  // namespace
