// The character shadow: its cards, the light projections onto the floor, the per-girl bone
// matrices, and the object on lavapipe with its texture found or missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "demodata/demo_stage.h"
#include "platform/fatal_error.h"
#include "render/gpu_wrapper.h"
#include "render/stage_shadow.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

using namespace render;

namespace {

platform::Vector4 Transform(const platform::Vector4& p, const platform::Matrix& m) {
    platform::Vector4 out = platform::TransformPoint(p, m);
    // Divides by w to get a point. w itself is divided last, so x, y and z use the original value;
    // a zero w leaves the result as it is.
    for (int i = 0; i < 4; ++i) out[i] /= out.w == 0 ? 1.0f : out.w;
    return out;
}

void ExpectMatrixNear(const platform::Matrix& got, const platform::Matrix& want,
                      const std::string& what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5) << what << " [" << r << "][" << c << "]";
}

TEST(ShadowMesh, EightCardsInLightThenBoneOrder) {
    // Three position floats end at byte 12 and two texture floats at 20, followed by two
    // single-byte numbers.
    static_assert(offsetof(ShadowVertex, texcoord) == 12);
    static_assert(offsetof(ShadowVertex, shadowNo) == 20);
    static_assert(offsetof(ShadowVertex, boneNo) == 21);
    const ShadowMesh mesh = BuildShadowMesh();
    ASSERT_EQ(mesh.vertices.size(), 32u);
    ASSERT_EQ(mesh.indices.size(), 48u);
    // Eight cards of 4 vertices and 6 indices make 32 and 48. The light is card % 4 and the bone
    // card / 4, so card 6 is light 2, bone 1.
    for (uint32_t card = 0; card < 8; ++card) {
        for (uint32_t i = 0; i < 4; ++i) {
            const ShadowVertex& v = mesh.vertices[4 * card + i];
            EXPECT_EQ(v.shadowNo, card % 4) << card;
            EXPECT_EQ(v.boneNo, card / 4) << card;
        }
        const uint16_t b = uint16_t(4 * card);
        // Two triangles that share the edge between corners 1 and 2; card 1 gives 4, 6, 5 and 5,
        // 6, 7.
        const uint16_t want[6] = {
            b, uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(mesh.indices[6 * card + k], want[k]) << card;
    }
    // Vertices are written as 4 * card + corner: 28 + 1 is corner 1 of card 7, that is light 3 and
    // bone 1. The cards of lights 0 and 1 lie across x, those of lights 2 and 3 across z.
    struct Corner {
        uint32_t vertex;
        float x, y, z, u, v;
    } corners[] = {
        {0, 12, -30, 0, 0.25f, 0.55f},       // light 0, bone 0
        {3, -12, -65, 0, 0.75f, 0.25f},      //
        {4 + 1, 12, -65, 0, 0.25f, 0.25f},   // light 1, bone 0
        {8 + 0, -1, -30, 12, 0.25f, 0.55f},  // light 2, bone 0
        {8 + 3, -1, -65, -12, 0.75f, 0.25f},
        {16 + 2, 12, -30, 0, 0.75f, 0.55f},  // light 0, bone 1: mirrored
        {28 + 1, 1, -65, 12, 0.25f, 0.25f},  // light 3, bone 1
    };
    for (const Corner& c : corners) {
        const ShadowVertex& v = mesh.vertices[c.vertex];
        EXPECT_FLOAT_EQ(v.position[0], c.x) << c.vertex;
        EXPECT_FLOAT_EQ(v.position[1], c.y) << c.vertex;
        EXPECT_FLOAT_EQ(v.position[2], c.z) << c.vertex;
        EXPECT_FLOAT_EQ(v.texcoord[0], c.u) << c.vertex;
        EXPECT_FLOAT_EQ(v.texcoord[1], c.v) << c.vertex;
    }
}

TEST(ShadowProjection, PointsLandOnTheFloorAlongTheirLight) {
    const platform::Vector4 points[] = {{1, 5, 2, 1}, {-3, 0.3f, 4, 1}, {0.5f, 2.5f, -7, 1}};
    for (float stageHeight : {0.0f, 1.5f}) {
        // The shadow plane lies 0.3 above the stage height.
        const float floor = stageHeight + 0.3f;
        for (uint32_t n = 0; n < 4; ++n) {
            const platform::Vector4 light = ShadowLightDirection(n);
            const platform::Matrix s = ShadowProjection(light, stageHeight);
            // The second point, at y 0.3, is already on the floor at stage height 0 and must not
            // move. At height 1.5 it lies below the floor at 1.8, so t changes sign and the point
            // is projected the other way along the light.
            for (const platform::Vector4& p : points) {
                const platform::Vector4 q = Transform(p, s);
                // Moved along the light until it lies on the floor.
                const float t = (p.y - floor) / light.y;
                EXPECT_NEAR(q.y, floor, 1e-5) << n << " " << stageHeight;
                EXPECT_NEAR(q.x, p.x - t * light.x, 1e-4) << n << " " << stageHeight;
                EXPECT_NEAR(q.z, p.z - t * light.z, 1e-4) << n << " " << stageHeight;
            }
        }
    }
}

TEST(ShadowBoneMatrix, HeadingComesOutTranslationStays) {
    // The bone's third axis along +z already: unchanged.
    const platform::Matrix tilted =
        platform::Matrix::RotationX(0.3f) * platform::Matrix::Translation(1, 2, 3);
    // A tilt about x leaves no sideways part in the third axis, so there is no heading to take out
    // and the tilt must survive.
    ExpectMatrixNear(ShadowBoneMatrix(tilted), tilted, "tilted");
    // A girl turned about the vertical: the cards keep facing the fixed lights.
    for (float yaw : {0.7f, -2.5f, 3.1f}) {
        const platform::Matrix turned = platform::Matrix::Scaling(0.5f, 0.5f, 0.5f) *
                                        platform::Matrix::RotationY(yaw) *
                                        platform::Matrix::Translation(4, 1, -2);
        // Only the rotation goes; the scale of 0.5 and the position are the same as before.
        ExpectMatrixNear(
            ShadowBoneMatrix(turned),
            platform::Matrix::Scaling(0.5f, 0.5f, 0.5f) * platform::Matrix::Translation(4, 1, -2),
            "yaw " + std::to_string(yaw));
    }
}

TEST(ShadowDataRoot, SecondDataSetFirst) {
    // The second flag decides: when it is set the first does not matter.
    EXPECT_EQ(ShadowDataRoot({true, true}), platform::GetTuloDataRoot());
    EXPECT_EQ(ShadowDataRoot({false, true}), platform::GetTuloDataRoot());
    EXPECT_EQ(ShadowDataRoot({true, false}), platform::GetVorlDataRoot());
}

class StageShadowGpu : public ::testing::Test {
protected:
    void SetUp() override {
        gpu = std::make_unique<GpuWrapper>(vyn_test::ValidatedWrapperDesc(validation, 8, 8));
    }
    void TearDown() override {
        // The device is destroyed before the check so that messages from its teardown count too.
        gpu.reset();
        vyn_test::ExpectNoValidationMessages(validation);
    }
    // com/effect_tex.gtf with `count` images under `root`.
    static void WriteEffects(const TempDir& root, size_t count) {
        std::vector<demodata::Image> images(count, demodata::Image(16 * 16, 0x80404040));
        root.WriteBytes("com/effect_tex.gtf", demodata::WriteImageSet(images, 16));
    }
    static bool Logged(const LogCapture& log, const std::string& level, const std::string& text) {
        // The level has to start the line, while the text may stand anywhere in it.
        for (const std::string& line : log.Lines())
            if (line.rfind(level, 0) == 0 && line.find(text) != std::string::npos) return true;
        return false;
    }

    // Declared before the wrapper, so it also outlives it when members are destroyed in reverse
    // order.
    vyn_test::ValidationLog validation;
    std::unique_ptr<GpuWrapper> gpu;
};

TEST_F(StageShadowGpu, LightsAtTheStageHeightAndOneSlotPerGirl) {
    TempDir root("shadow_root");
    // Three images are enough for the shadow to find its texture; the next test shows that two are
    // not.
    WriteEffects(root, 3);
    LogCapture log;
    StageShadow shadow(*gpu, 1.5f, root.Path().string());
    EXPECT_TRUE(shadow.HasTexture());
    for (uint32_t n = 0; n < 4; ++n)
        ExpectMatrixNear(shadow.Constants().lights[n],
                         ShadowProjection(ShadowLightDirection(n), 1.5f), "light");

    // The first bone is turned by 0.5 about the vertical and must lose that turn. The second has
    // only a translation and comes out unchanged.
    const platform::Matrix bones[2] = {
        platform::Matrix::RotationY(0.5f) * platform::Matrix::Translation(1, 2, 3),
        platform::Matrix::Translation(-1, 0.5f, 0)};
    // The first and the last of the 24 slots.
    for (uint32_t girl : {0u, 23u}) {
        EXPECT_TRUE(shadow.Update(girl, bones));
        ExpectMatrixNear(shadow.Constants().bones[girl][0], platform::Matrix::Translation(1, 2, 3),
                         "girl " + std::to_string(girl));
        ExpectMatrixNear(shadow.Constants().bones[girl][1], bones[1], "second bone");
    }
    // Past the last slot: refused, logged once.
    EXPECT_FALSE(shadow.Update(24, bones));
    EXPECT_FALSE(shadow.Update(1000, bones));
    // Two updates were refused, but only one line may mention a girl, so a repeated refusal does
    // not fill the log.
    size_t warnings = 0;
    for (const std::string& line : log.Lines()) warnings += line.find("girl") != std::string::npos;
    EXPECT_EQ(warnings, 1u);

    EXPECT_EQ(shadow.InstanceCount(), 0);
    // The count is held between 0 and 24: 23 is kept, 30 becomes 24 with a warning, and -2 becomes
    // 0.
    shadow.SetInstanceCount(23);
    EXPECT_EQ(shadow.InstanceCount(), 23);
    shadow.SetInstanceCount(30);
    EXPECT_EQ(shadow.InstanceCount(), 24);
    EXPECT_TRUE(Logged(log, "warning", "only 24"));
    shadow.SetInstanceCount(-2);
    EXPECT_EQ(shadow.InstanceCount(), 0);
}

TEST_F(StageShadowGpu, WithoutItsTextureNoShadowIsDrawnAndTheReasonIsLogged) {
    TempDir missing("shadow_missing");
    TempDir short_("shadow_short");
    WriteEffects(short_, 2);
    // One root has no file at all, the other a file with too few images. Both must leave a usable
    // object without a texture instead of throwing.
    for (const TempDir* root : {&missing, &short_}) {
        // A fresh capture for each root, so the error of the first cannot pass for that of the
        // second.
        LogCapture log;
        StageShadow shadow(*gpu, 0.0f, root->Path().string());
        EXPECT_FALSE(shadow.HasTexture());
        EXPECT_TRUE(Logged(log, "error", "effect_tex.gtf")) << root->Path();
    }
}

TEST(StageShadowBuffers, AFailedBufferIsFatalWithAMessage) {
    // No validation: the layer would report the impossible size itself.
    gfx::DeviceDesc desc;
    desc.appName = "vyn tests";
    gfx::Device device(desc);
    try {
        // 2 to the power of 60 bytes is more than a device can provide, so creation must fail. The
        // name passed here is built into the message checked below.
        CreateShadowBuffer(device, uint64_t{1} << 60, "定数バッファ");
        // Reached only if nothing was thrown.
        FAIL() << "no error";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        ASSERT_EQ(e.lines.size(), 1u);
        EXPECT_NE(e.lines[0].find("影の定数バッファを作成できません"), std::string::npos)
            << e.lines[0];
    }
}

}  // namespace
