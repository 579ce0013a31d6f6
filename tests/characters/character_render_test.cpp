// Character parts on lavapipe with the validation layer on: the built-in textures as the
// shaders sample them, the skin textures, and a two-bone part drawn by the deferred
// renderer at rest and bent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "character_fixture.h"
#include "platform/data_roots.h"
#include "render/builtin_textures.h"
#include "render/renderer.h"
#include "testing/frame_driver.h"
#include "testing/log_capture.h"
#include "testing/perspective.h"

namespace {

using vyn_test::PixelAt;
using VYNHostGirl::TMDArmature;
using VYNHostGirl::TMDModel;

// The helpers use the base fixture's gpu and descriptor block, so a test can go from a texture to
// checked pixels in one line. Colour checks cover RGB only; a test that cares about alpha has to
// compare it separately.
class CharacterRenderTest : public vyn_test::CharacterGpuTest {
protected:
    // Every texel of `texture` as the shaders sample it (point sampling onto a target of
    // the texture's size).
    std::vector<uint8_t> Sample(const gfx::Image& texture) {
        // Two handles are taken on each call, so the demand on the block grows with the number of
        // textures a test samples: SkinTextures samples seven times and takes fourteen.
        const gfx::DescriptorHandle tint = block.Take();
        const gfx::DescriptorHandle view = block.Take();
        return vyn_test::SampleTexture(gpu->GetDevice(), texture, tint, view);
    }

    // Compares red, green and blue within an inclusive absolute tolerance in 8-bit steps.
    // EXPECT_NEAR is non-fatal, so one wrong channel does not hide the others.
    static void Expect(std::array<uint8_t, 4> got, std::array<int, 3> want, const std::string& what,
                       int tolerance = 2) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
    }
};

TEST_F(CharacterRenderTest, BuiltInTexturesSampleAsTheirTables) {
    const auto defaults = VYNHostGirl::CreateDefaultTextures(*gpu);
    EXPECT_EQ(VYNHostGirl::CreateDefaultTextures(*gpu), defaults);  // made once
    const auto normal = Sample(*defaults->normal);
    // 0.52 * 255 is 132.6 and 0.51 * 255 is 130.05, so the tolerance of 2 accepts either
    // truncation or rounding to 8 bits.
    Expect(PixelAt(normal, 4, 1, 1), {132, 130, 255}, "default normal");  // (0.52, 0.51, 1.0)
    const auto black = Sample(*defaults->black);
    // Steps of 9 run from 0 to 63, so both edge columns are covered. Black must match exactly, and
    // alpha gets its own check because Expect ignores it.
    for (uint32_t x = 0; x < 64; x += 9) {
        Expect(PixelAt(black, 64, x, 2), {0, 0, 0}, "black", 0);
        EXPECT_EQ(PixelAt(black, 64, x, 2)[3], 255);
    }
    struct Column {
        uint32_t x;
        std::array<int, 3> rgb;
    };
    // Columns sit on both sides of each change: 14 still has the first colour, 15 is the single
    // in-between texel, and 16 is already black.
    const std::vector<Column> ramp = {
        {0, {25, 16, 16}}, {14, {25, 16, 16}}, {15, {16, 12, 8}}, {16, {0, 0, 0}}, {63, {0, 0, 0}}};
    // This ramp does not simply fade out: it is black at 44 and 55, then brightens again from 56
    // to the right edge. A table that stayed black to the end would fail at 56.
    const std::vector<Column> bodyRamp = {{0, {0, 28, 33}},  {11, {0, 28, 33}}, {12, {5, 27, 33}},
                                          {15, {3, 25, 33}}, {16, {0, 20, 33}}, {17, {0, 16, 27}},
                                          {18, {0, 12, 22}}, {19, {0, 8, 16}},  {35, {0, 8, 16}},
                                          {36, {0, 7, 13}},  {38, {0, 5, 11}},  {39, {0, 4, 8}},
                                          {44, {0, 0, 0}},   {55, {0, 0, 0}},   {56, {0, 4, 8}},
                                          {61, {0, 5, 11}},  {63, {0, 7, 13}}};
    for (const auto& [texture, columns] :
         {std::pair{VYNHostGirl::GetRampTexture(*gpu), ramp},
          std::pair{VYNHostGirl::GetBodyRampTexture(*gpu), bodyRamp}}) {
        // Fatal checks, because the pixel lookups below assume rows of 64 texels and four rows.
        ASSERT_EQ(texture->Width(), 64u);
        ASSERT_EQ(texture->Height(), 4u);
        const auto texels = Sample(*texture);
        // Every row must hold the same colours. The tolerance is 1 because some listed steps are
        // tiny: columns 36 and 38 differ by only 2 in green and blue, which the default tolerance
        // would let pass for each other.
        for (const Column& c : columns)
            for (uint32_t y = 0; y < 4; ++y)
                Expect(PixelAt(texels, 64, c.x, y), c.rgb, "ramp column " + std::to_string(c.x), 1);
    }
}

// The path checks take both ends of each range: 0 to 12 come from the Vorl root, 13 to 22 from the
// Tulo root. The number in the file name is not always the index plus one, since 12 gives 13 but
// 13 gives 15.
TEST_F(CharacterRenderTest, SkinTextures) {
    EXPECT_EQ(VYNHostGirl::GetCharacterTexturePath(0),
              platform::GetVorlDataRoot() + "/chr/tex/01lirso.gtf");
    EXPECT_EQ(VYNHostGirl::GetCharacterTexturePath(12),
              platform::GetVorlDataRoot() + "/chr/tex/13gorin.gtf");
    EXPECT_EQ(VYNHostGirl::GetCharacterTexturePath(13),
              platform::GetTuloDataRoot() + "/chr/hg15/15yumpe.gtf");
    EXPECT_EQ(VYNHostGirl::GetCharacterTexturePath(22),
              platform::GetTuloDataRoot() + "/chr/hg24/24hulo.gtf");
    // Indices just outside the table on either side give an empty path.
    EXPECT_EQ(VYNHostGirl::GetCharacterTexturePath(23), "");
    EXPECT_EQ(VYNHostGirl::GetCharacterTexturePath(-1), "");

    // Girl 0 with two skins, girl 13 with one (malformed: variant 1 is missing), girl 1
    // with no file at all.
    dir.WriteBytes(VYNHostGirl::GetCharacterTexturePath(0),
                   demodata::WriteSkinTextures({0xFFFF0000, 0xFF00FF00}, 2));
    dir.WriteBytes(VYNHostGirl::GetCharacterTexturePath(13),
                   demodata::WriteSkinTextures({0xFF0000FF}, 1));
    const auto defaultNormal = render::GetDefaultNormalTexture(*gpu);
    // The low bit of `state` picks the skin, so 0 and 2 show the first and 1 and 3 the second.
    // `warns` marks the cases that must both log something and fall back to the default normal
    // texture, hence their {132, 130, 255}.
    struct Case {
        int hg;
        uint32_t state;
        std::array<int, 3> rgb;
        bool warns;
    } cases[] = {{0, 0, {255, 0, 0}, false},   {0, 2, {255, 0, 0}, false},
                 {0, 1, {0, 255, 0}, false},   {0, 3, {0, 255, 0}, false},
                 {13, 0, {0, 0, 255}, false},  {13, 3, {132, 130, 255}, true},
                 {1, 0, {132, 130, 255}, true}};
    for (const Case& c : cases) {
        // Created anew for each case, so a warning from one case cannot count for the next.
        LogCapture log;
        const auto texture = VYNHostGirl::LoadCharacterTexture(c.hg, gpu.get(), c.state);
        ASSERT_TRUE(texture);
        const std::string what =
            "girl " + std::to_string(c.hg) + " state " + std::to_string(c.state);
        Expect(PixelAt(Sample(*texture), texture->Width(), 1, 1), c.rgb, what);
        EXPECT_EQ(texture == defaultNormal, c.warns) << what;
        EXPECT_EQ(!log.Lines().empty(), c.warns) << what;
    }
}

// The two-bone strip: segment 0 (bone 0, material 0) shows the first texture, segment 1
// (bone 1, material 1) the second. At rest
// it stands along +y; with bone 1 turned a quarter about z at its joint the upper segment
// points to -x. Pixels are checked where the projection of each shape puts them.
TEST_F(CharacterRenderTest, TwoBonePartAtRestAndBent) {
    setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
    demodata::TmdMaterialDesc base, upper;
    base.textures[0] = 0;
    base.color = {0, 0, 0};
    upper.textures[0] = 1;
    const auto mesh = demodata::BoneStripMesh({.boneCount = 2,
                                               .materials = {base, upper},
                                               .segmentMaterials = {0, 1},
                                               .repeatedTipWeights = true});
    // Texture order matters, as the materials refer to it by index: segment 1 uses material 1,
    // which uses texture 1, so 0xFFFF8000 must appear as {255, 128, 0}.
    auto& part =
        Part("body.cat", mesh, {demodata::Image(16, 0xFF28C878), demodata::Image(16, 0xFFFF8000)});
    auto model = part.CreateModel();
    auto armature = part.CreateArmature();

    vyn_test::FrameDriver host(gpu->GetDevice(), kSize, kSize, false,
                               render::AllocateDescriptorBlock(4).gpuStart);
    // Moves the joint at (0, 1, 0) to (0, 0, -5) in view space, on the camera's axis.
    const platform::Matrix view = platform::Matrix::Translation(0, -1, -5);
    const platform::Matrix projection = vyn_test::Perspective(1.0f);
    host.SetCamera(0, view, projection);
    const auto renderer = MakeRenderer();
    // The model is added once and both frames draw from the same lists; only the armature's pose
    // changes between them.
    model->AddToRenderer(renderer->Lists(), armature.get());
    ASSERT_EQ(renderer->Lists()[render::DrawListIndex::Character].size(), 2u);

    // Projects a world point to a pixel: divide by w, map -1..1 to 0..kSize, and flip y because
    // image rows run downwards. The point must be in view, since a negative result would not
    // survive the unsigned cast.
    auto pixelOf = [&](std::array<float, 3> p) {
        const platform::Vector4 clip =
            platform::TransformPoint({p[0], p[1], p[2], 1}, view * projection);
        return std::array<uint32_t, 2>{uint32_t((clip.x / clip.w + 1) * 0.5f * kSize),
                                       uint32_t((1 - clip.y / clip.w) * 0.5f * kSize)};
    };
    int frameIndex = 0;  // the driver's, which flips after every frame
    // Renders one frame and returns its pixels. The bend goes in between BeginFrame and Update, so
    // that Update works from the new pose before drawing; null leaves the bones as they are.
    auto frame = [&](const platform::Matrix* bend) {
        armature->BeginFrame(frameIndex);
        if (bend) armature->TransformBone(1, *bend);
        armature->Update();
        host.RenderFrame(*renderer);
        frameIndex ^= 1;
        return host.ReadTarget();
    };
    auto expectAt = [&](const std::vector<uint8_t>& image, std::array<float, 3> p,
                        std::array<int, 3> rgb, const char* what) {
        const auto px = pixelOf(p);
        Expect(PixelAt(image, kSize, px[0], px[1]), rgb, what);
    };
    const std::array<int, 3> texture = {40, 200, 120}, second = {255, 128, 0}, none = {0, 0, 0};

    const auto rest = frame(nullptr);
    expectAt(rest, {0, 0.5f, 0}, texture, "rest: segment 0");
    expectAt(rest, {0, 1.5f, 0}, second, "rest: segment 1");
    expectAt(rest, {0, 1.9f, 0}, second, "rest: near the tip");
    expectAt(rest, {-0.6f, 1.0f, 0}, none, "rest: left of the joint");
    expectAt(rest, {0.6f, 0.5f, 0}, none, "rest: right of segment 0");

    const platform::Matrix quarter = platform::Matrix::RotationZ(1.5707963f);
    const auto bent = frame(&quarter);
    // Read after the bent frame, so it is the matrix that the armature's Update produced for that
    // pose.
    const platform::Matrix s1 = static_cast<TMDArmature&>(*armature).SkinningMatrix(1);
    for (const auto& [p, what] : {std::pair{std::array<float, 3>{0, 1.5f, 0}, "bent: segment 1"},
                                  std::pair{std::array<float, 3>{0, 1.9f, 0}, "bent: the tip"}}) {
        const platform::Vector4 moved = platform::TransformPoint({p[0], p[1], p[2], 1}, s1);
        expectAt(bent, {moved.x, moved.y, moved.z}, second, what);
    }
    // The two checks above follow the armature's own matrix, so this one fixes the place
    // independently: the point at y = 1.9 lies 0.9 above the joint, and a quarter turn takes that
    // offset to (-0.9, 0), giving (-0.9, 1.0).
    expectAt(bent, {-0.9f, 1.0f, 0}, second, "bent: the tip where one transform puts it");
    expectAt(bent, {0, 0.5f, 0}, texture, "bent: segment 0 stays");
    // Coloured at rest, this spot must now be empty, which shows that the segment moved rather
    // than being drawn in both poses.
    expectAt(bent, {0, 1.6f, 0}, none, "bent: where segment 1 stood");
    unsetenv("VK_LAYER_ENABLES");
}

}  // namespace
