// Normals and tangent frames of indexed triangle lists, and the vertices built from them.
#include "characters/vertex_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace vertex_frames;

void ExpectVec(const Float3& got, const Float3& want, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-5f) << what << " component " << c;
}

// A unit square in the x-y plane, counter-clockwise seen from +z, and a fifth vertex
// that no triangle uses.
const std::vector<Float3> kQuad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
const std::vector<uint16_t> kQuadIndices = {0, 1, 2, 0, 2, 3};

TEST(VertexFramesTest, NormalsOfAFlatQuadByWeightingAndWinding) {
    struct Case {
        uint32_t flags;
        float z;
    } cases[] = {{kWeightByAngle, 1},
                 {kWeightByArea, 1},
                 {kWeightEqual, 1},
                 {kWeightByAngle | kWindClockwise, -1},
                 {kWeightByArea | kWindClockwise, -1}};
    for (const Case& c : cases) {
        std::vector<Float3> normals(5, Float3{9, 9, 9});
        ASSERT_EQ(ComputeNormals(kQuadIndices.data(), 2, kQuad.data(), 5, c.flags, normals.data()),
                  kOk);
        for (int v = 0; v < 4; ++v) ExpectVec(normals[v], {0, 0, c.z}, "quad corner");
        ExpectVec(normals[4], {0, 0, 0}, "unused vertex");  // with or without the flag
    }
    // The same indices as 32-bit.
    const std::vector<uint32_t> wide(kQuadIndices.begin(), kQuadIndices.end());
    std::vector<Float3> normals(5);
    ASSERT_EQ(ComputeNormals(wide.data(), 2, kQuad.data(), 5, kWindClockwise, normals.data()), kOk);
    ExpectVec(normals[2], {0, 0, -1}, "32-bit indices");
}

TEST(VertexFramesTest, AngleWeightingFavoursTheWiderCorner) {
    // Two faces meet at vertex 0: a right angle facing +z and a thin sliver facing +x.
    const std::vector<Float3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0.1f, -1}, {0, 0, -1}};
    const std::vector<uint16_t> idx = {0, 1, 2, 0, 3, 4};
    std::vector<Float3> angle(5), equal(5);
    ASSERT_EQ(ComputeNormals(idx.data(), 2, p.data(), 5, kWeightByAngle, angle.data()), kOk);
    ASSERT_EQ(ComputeNormals(idx.data(), 2, p.data(), 5, kWeightEqual, equal.data()), kOk);
    EXPECT_GT(angle[0][2], equal[0][2]);  // the 90 degree corner pulls harder
    ExpectVec(equal[0], {-std::sqrt(0.5f), 0, std::sqrt(0.5f)}, "equal weights");
}

TEST(VertexFramesTest, SkippedDegenerateAndBadTriangles) {
    std::vector<Float3> normals(5, Float3{7, 7, 7});
    // A triangle with the 16-bit skip value is left out.
    const std::vector<uint16_t> skipped = {0, 1, 2, 0, 65535, 3};
    ASSERT_EQ(ComputeNormals(skipped.data(), 2, kQuad.data(), 5, 0, normals.data()), kOk);
    ExpectVec(normals[3], {0, 0, 0}, "vertex only in the skipped triangle");
    // Collinear positions add nothing.
    const std::vector<Float3> line = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    const std::vector<uint16_t> one = {0, 1, 2};
    ASSERT_EQ(ComputeNormals(one.data(), 1, line.data(), 3, 0, normals.data()), kOk);
    ExpectVec(normals[1], {0, 0, 0}, "collinear");
    // An index equal to the vertex count is unexpected, and nothing is written.
    normals.assign(5, Float3{7, 7, 7});
    const std::vector<uint16_t> outside = {0, 1, 2, 0, 2, 5};
    EXPECT_EQ(ComputeNormals(outside.data(), 2, kQuad.data(), 5, 0, normals.data()), kUnexpected);
    ExpectVec(normals[0], {7, 7, 7}, "untouched after a failure");
    std::vector<Float2> uv(5);
    EXPECT_EQ(ComputeTangentFrame(outside.data(), 2, kQuad.data(), normals.data(), uv.data(), 5,
                                  normals.data(), nullptr),
              kUnexpected);
}

TEST(VertexFramesTest, ArgumentChecks) {
    std::vector<Float3> out(5);
    std::vector<Float2> uv(5);
    const uint16_t* i16 = kQuadIndices.data();
    const Float3* p = kQuad.data();
    EXPECT_EQ(ComputeNormals(static_cast<const uint16_t*>(nullptr), 2, p, 5, 0, out.data()),
              kInvalidArgument);
    EXPECT_EQ(ComputeNormals(i16, 0, p, 5, 0, out.data()), kInvalidArgument);
    EXPECT_EQ(ComputeNormals(i16, 2, p, 0, 0, out.data()), kInvalidArgument);
    EXPECT_EQ(ComputeNormals(i16, 2, p, 65535, 0, out.data()), kInvalidArgument);
    EXPECT_EQ(ComputeNormals(i16, 0x60000000, p, 5, 0, out.data()), kArithmeticOverflow);
    EXPECT_EQ(ComputeTangentFrame(i16, 2, p, out.data(), uv.data(), 5, nullptr, nullptr),
              kInvalidArgument);
    EXPECT_EQ(ComputeTangentFrame(i16, 2, p, out.data(), nullptr, 5, out.data(), nullptr),
              kInvalidArgument);
    EXPECT_EQ(ComputeTangentFrame(i16, 2, p, out.data(), uv.data(), 65535, out.data(), nullptr),
              kInvalidArgument);
}

TEST(VertexFramesTest, TangentFrames) {
    std::vector<Float3> n(5, Float3{0, 0, 1});
    struct Case {
        const char* name;
        std::vector<Float2> uv;
        Float3 tangent, bitangent;
    } cases[] = {
        // u along +x, v along +y: the frame follows the texture.
        {"mapped", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {1, 0, 0}, {0, 1, 0}},
        // v running down the square flips the bitangent.
        {"v down", {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0}}, {1, 0, 0}, {0, -1, 0}},
        // All coordinates equal: r = 1 instead of a division by 0; the directions vanish
        // and the frame is rebuilt from the normal around the y axis.
        {"degenerate", std::vector<Float2>(5, Float2{0.5f, 0.5f}), {-1, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<Float3> t(5), b(5);
        ASSERT_EQ(ComputeTangentFrame(kQuadIndices.data(), 2, kQuad.data(), n.data(), c.uv.data(),
                                      5, t.data(), b.data()),
                  kOk)
            << c.name;
        ExpectVec(t[0], c.tangent, c.name);
        ExpectVec(b[0], c.bitangent, c.name);
        // The unused vertex has no directions at all: the same rebuilt frame.
        ExpectVec(t[4], {-1, 0, 0}, "unused vertex tangent");
        ExpectVec(b[4], {0, -1, 0}, "unused vertex bitangent");
    }
}

TEST(VertexFramesTest, ArcCosTable) {
    const Float4 r = VectorArcCos({1, 0, -1, 0.5f});
    EXPECT_NEAR(r[0], 0.0f, 1e-6f);
    EXPECT_NEAR(r[1], 1.5707963f, 1e-6f);
    EXPECT_NEAR(r[2], 3.1415927f, 1e-6f);
    EXPECT_NEAR(r[3], std::acos(0.5f), 1e-4f);
}

}  // namespace
