// The built-in figure table (rows of each numbering, key order, scales), its checks of
// unknown keys, bad values and girl numbers, and the figure adjustments of glTF bodies.
#include <gtest/gtest.h>

#include "characters/body_armature.h"
#include "characters/figure_table.h"
#include "platform/fatal_error.h"
#include "skeleton_fixture.h"

namespace {

using namespace VYNHostGirl;

TEST(FigureTableTest, BuiltinRows) {
    const FigureTable& t = GetFigureTable();
    struct Case {
        int girl;
        float scale;
        std::vector<int32_t> firstSet, secondSet, standard;  // bones in row order
    };
    for (const Case& c : {
             Case{0, 1.0f, {6, 56, 55}, {6, 60, 59}, {6, 56, 55}},
             Case{1, 0.95f, {56, 55, 84, 77}, {60, 59, 65, 61}, {56, 55, 61, 57}},
             Case{3, 1.0f, {6, 56, 55, 84, 77}, {6, 60, 59, 65, 61}, {6, 56, 55, 61, 57}},
             Case{5, 1.04f, {56, 55}, {60, 59}, {56, 55}},
             Case{14, 1.01f, {6}, {6}, {6}},
             Case{18, 1.05f, {6}, {6}, {6}},
             Case{22, 1.02f, {6, 56, 55}, {6, 60, 59}, {6, 56, 55}},
         }) {
        EXPECT_FLOAT_EQ(t.scale[size_t(c.girl)], c.scale) << c.girl;
        const std::vector<int32_t>* want[] = {&c.firstSet, &c.secondSet, &c.standard};
        for (size_t n = 0; n < 3; ++n) {
            std::vector<int32_t> got;
            for (const FigureBoneAdjust& e : t.rows[n][size_t(c.girl)]) got.push_back(e.bone);
            EXPECT_EQ(got, *want[n]) << "girl " << c.girl << " numbering " << n;
        }
    }
    const FigureBoneAdjust& body0 = t.rows[2][0][0];
    EXPECT_FLOAT_EQ(body0.offset[1], -1.0f);
    const FigureBoneAdjust& breast7 = t.rows[0][7][1];
    EXPECT_FLOAT_EQ(breast7.offset[2], -0.5f);
    EXPECT_FLOAT_EQ(breast7.scale[0], 0.63f);
    EXPECT_FLOAT_EQ(breast7.scale[2], 0.53f);
    const FigureBoneAdjust& body16 = t.rows[1][16][0];
    EXPECT_FLOAT_EQ(body16.scale[1], 0.965f);
    // Every girl has a scale; rows of a girl number outside the table are empty.
    for (float s : t.scale) EXPECT_GT(s, 0.8f);
    EXPECT_TRUE(FigureRow(t, 23, true).empty());
    EXPECT_TRUE(FigureRow(t, -1, false).empty());
    EXPECT_EQ(FigureRow(t, 13, false).size(), 3u);
}

TEST(FigureTableTest, BadText) {
    // The text with its first row replaced by `first`.
    auto text = [](const std::string& first, int rows = 23) {
        std::string t = "[" + first;
        for (int i = 1; i < rows; ++i) t += R"(, {"scale": 1})";
        return t + "]";
    };
    EXPECT_NO_THROW(BuildFigureTable(text(R"({"Note": "x", "body": [[0,0,0],[1,1,1]]})")));
    // An unknown key, or a wrong number of rows, ends the viewer; the key is shown.
    try {
        BuildFigureTable(text(R"({"hips": [[0,0,0],[1,1,1]]})"));
        ADD_FAILURE() << "unknown key accepted";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        ASSERT_TRUE(e.box);
        EXPECT_NE(e.box->text.find("hips"), std::string::npos);
    }
    for (const std::string& bad : {text("{}", 22), text("{}", 24), std::string(R"({"body": 1})")})
        EXPECT_THROW(BuildFigureTable(bad), platform::FatalError) << bad;
    // Values of the wrong form are the JSON library's errors.
    for (const std::string& bad :
         {text(R"({"body": [[0,0],[1,1,1]]})"), text(R"({"body": "x"})"),
          text(R"({"scale": "big"})"), text(R"({"legL": [[0,0,0]]})"), std::string("[1, 2")})
        EXPECT_THROW(BuildFigureTable(bad), nlohmann::json::exception) << bad;
}

// A glTF girl 14 on a body whose standard id s is joint 70 - s, resting at (0, s, 0).
TEST(FigureTableTest, GltfAdjustments) {
    GLTFArmatureBody body(nullptr);
    std::vector<vyn_test::RestBone> rest(kStandardBoneCount);
    std::vector<std::vector<int>> children(kStandardBoneCount);
    for (int s = 0; s < 71; ++s) {
        body.standardBoneTable[size_t(s)] = 70 - s;
        rest[size_t(70 - s)] = {0, float(s), 0};
        if (s) children[70].push_back(70 - s);
    }
    std::array<std::vector<platform::Matrix>, 2> buffers;
    vyn_test::FillCpuArmature(body, rest, children, buffers);
    body.standardBoneTable[breast_R] = -1;  // this costume has no right breast

    std::map<int, platform::Matrix> out;
    MakeFigureAdjustments(14, out, body);
    ASSERT_EQ(out.size(), 2u);  // bone 0 and the body (standard 6, joint 64)
    // Bone 0 rests at y = 70: a uniform 1.01 about the origin of its own space.
    const platform::Vector4 p = platform::TransformPoint({1, 70, 0, 1}, out.at(0));
    EXPECT_NEAR(p.x, 1.01f, 1e-5f);
    EXPECT_NEAR(p.y, 70.0f, 1e-4f);
    // The body joint rests at y = 6: scale 0.975 about it, then up 0.5.
    const platform::Vector4 q = platform::TransformPoint({2, 8, 0, 1}, out.at(64));
    EXPECT_NEAR(q.x, 1.95f, 1e-5f);
    EXPECT_NEAR(q.y, 6 + 2 * 0.975f + 0.5f, 1e-5f);

    // Girl 0: both breasts listed, the right one has no joint and is skipped.
    out.clear();
    MakeFigureAdjustments(0, out, body);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(out.count(70 - breast_L));
    out.clear();
    MakeFigureAdjustments(23, out, body);
    MakeFigureAdjustments(-1, out, body);
    EXPECT_TRUE(out.empty());
}

}  // namespace
