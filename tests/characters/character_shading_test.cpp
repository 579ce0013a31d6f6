// How a character part is lit, on lavapipe with the validation layer on: a red glTF ball
// drawn by the deferred renderer under the rendering parameters a user starts with (the
// settings' defaults, which the demo writes). Its pixels keep the hue of its texture, the
// shade side keeps the ambient share of it, the specular value narrows the glint and the
// specular rate brightens it, and the hair highlight is a ring, not a wash.
// VYN_SHADING_PICTURE=FILE saves each picture as raw RGBA (FILE.<name>.rgba).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "character_fixture.h"
#include "characters/gltf_model.h"
#include "demodata/demo_set.h"
#include "demodata/gltf_writer.h"
#include "gltf_fixture.h"
#include "render/renderer_param.h"
#include "showdata/costume.h"
#include "testing/frame_driver.h"
#include "testing/log_capture.h"
#include "testing/perspective.h"

namespace {

using VYNHostGirl::GLTFExtractor;

constexpr uint32_t kSide = 96;
constexpr float kDistance = 4.0f;                         // camera to the ball's centre
constexpr std::array<uint8_t, 3> kTexel = {200, 40, 40};  // the ball's texture

// A ball of radius 1 about the origin, skinned to joint 0, wound counter-clockwise seen
// from outside as glTF front faces are.
demodata::GltfPrimitiveDesc Ball(int rings = 12, int segments = 24) {
    demodata::GltfPrimitiveDesc p;
    const float pi = 3.14159265f;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const float theta = pi * float(i) / float(rings),
                        phi = 2 * pi * float(j) / float(segments);
            demodata::GltfVertex v;
            v.position = {std::sin(theta) * std::cos(phi), std::cos(theta),
                          std::sin(theta) * std::sin(phi)};
            v.normal = v.position;
            v.uv0 = {0.5f, 0.5f};
            p.vertices.push_back(v);
        }
    const auto at = [&](int i, int j) { return uint32_t(i * (segments + 1) + j); };
    const auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        const auto& pa = p.vertices[a].position;
        const auto& pb = p.vertices[b].position;
        const auto& pc = p.vertices[c].position;
        const std::array<float, 3> u = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]},
                                   w = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        const std::array<float, 3> n = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                        u[0] * w[1] - u[1] * w[0]};
        const float out = n[0] * pa[0] + n[1] * pa[1] + n[2] * pa[2];
        if (std::fabs(out) < 1e-7f) return;  // the collapsed triangles at the poles
        if (out > 0)
            p.indices.insert(p.indices.end(), {a, b, c});
        else
            p.indices.insert(p.indices.end(), {a, c, b});
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return p;
}

struct Picture {
    std::vector<std::array<uint8_t, 4>> ball;  // the pixels well inside the ball's outline
    std::array<int, 3> Max() const {
        std::array<int, 3> m{0, 0, 0};
        for (const auto& p : ball)
            for (size_t c = 0; c < 3; ++c) m[c] = std::max(m[c], int(p[c]));
        return m;
    }
    // How many pixels have their green channel (the texture's 40) raised by `over`.
    size_t GreenAbove(int over) const {
        return size_t(std::count_if(ball.begin(), ball.end(),
                                    [&](const auto& p) { return p[1] > kTexel[1] + over; }));
    }
};

class CharacterShadingTest : public vyn_test::CharacterGpuTest {
protected:
    void SetUp() override {
        CharacterGpuTest::SetUp();
        section = demodata::DemoSettings()["window"];
        params[13] = section["specular_val"].get<float>();
        params[14] = section["specular_rate"].get<float>();
        host = std::make_unique<vyn_test::FrameDriver>(gpu->GetDevice(), kSide, kSide, false,
                                                       render::AllocateDescriptorBlock(4).gpuStart);
        host->SetCamera(0, platform::Matrix::Translation(0, 0, -kDistance),
                        vyn_test::Perspective(1.0f));
        host->SetCameraPosition(0, {0, 0, kDistance});
        renderer = vyn_test::MakeTestRenderer(gpu->GetDevice(), kSide, kSide);
        Build(kTexel);
    }

    // The ball in a texture of one colour, as a girl's glTF costume is built: the light and
    // the diffuse threshold of the settings, then the rendering parameters the application
    // pushes.
    void Build(std::array<uint8_t, 3> texel) {
        if (model) gpu->GetDevice().WaitIdle();
        renderer->Lists().Clear();
        const std::string name = "ball" + std::to_string(++built);
        demodata::GltfDesc d = vyn_test::ChainSkeleton({"bone_parent"});
        d.materials = {{name + ".png", "", nullptr}};
        d.meshes = {{Ball()}};
        d.bufferUri = name + ".bin";
        const demodata::GltfFiles f = demodata::WriteGltf(d);
        dir.Write(name + ".gltf", f.Text());
        dir.WriteBytes(name + ".bin", f.buffer);
        const uint32_t argb =
            0xFF000000u | uint32_t(texel[2]) << 16 | uint32_t(texel[1]) << 8 | texel[0];
        dir.WriteBytes(name + ".png", demodata::WritePng(2, 2, std::vector<uint32_t>(4, argb)));
        auto costume = std::make_shared<showdata::VYNCostume>();
        costume->kind = showdata::CostumeKind::Gltf;
        costume->gltf_path = name + ".gltf";

        extractor = std::make_unique<GLTFExtractor>(gpu.get(), nullptr, costume, 0, 0);
        extractor->descriptorBlock = &block;
        for (size_t k = 0; k < 3; ++k)
            extractor->settings.RayForShade[k] = section["RayForShade"][k].get<float>();
        extractor->settings.DiffuseThreshold = section["DiffuseThreshold"].get<float>();
        model = extractor->CreateModel();
        armature = extractor->CreateArmature(true);
        model->AddToRenderer(renderer->Lists(), armature.get());
    }
    void TearDown() override {
        gpu->GetDevice().WaitIdle();
        renderer.reset();
        host.reset();
        armature.reset();
        model.reset();
        extractor.reset();
        CharacterGpuTest::TearDown();
    }

    // The ball drawn with `p`, and the pixels inside 90% of its outline's radius.
    Picture Draw(const render::RendererParam& p, const std::string& name) {
        model->SetRenderParams(p);
        armature->BeginFrame(frameIndex);
        armature->Update();
        host->RenderFrame(*renderer);
        frameIndex ^= 1;
        const auto image = host->ReadTarget();
        if (const char* file = std::getenv("VYN_SHADING_PICTURE"))
            std::ofstream(std::string(file) + "." + name + ".rgba", std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // The outline of a ball of radius 1 at distance d subtends asin(1/d).
        const float cot = 1.0f / std::tan(3.14159265f / 8.0f);
        const float radius = std::tan(std::asin(1.0f / kDistance)) * cot * kSide / 2;
        Picture picture;
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const float dx = float(x) + 0.5f - kSide / 2.0f,
                            dy = float(y) + 0.5f - kSide / 2.0f;
                if (std::sqrt(dx * dx + dy * dy) < 0.9f * radius)
                    picture.ball.push_back(vyn_test::PixelAt(image, kSide, x, y));
            }
        return picture;
    }

    nlohmann::ordered_json section;
    std::unique_ptr<GLTFExtractor> extractor;
    std::unique_ptr<VYNHostGirl::Model> model;
    std::unique_ptr<VYNHostGirl::Armature> armature;
    std::unique_ptr<vyn_test::FrameDriver> host;
    std::unique_ptr<render::VYNRenderer> renderer;
    render::RendererParam params;  // ambient HostGirl as the application starts it
    int frameIndex = 0;
    int built = 0;
};

// Hue in degrees of a colour that has one.
double Hue(int r, int g, int b) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx == mn) return 0;
    const double d = mx - mn;
    double h = mx == r ? (g - b) / d : mx == g ? 2 + (b - r) / d : 4 + (r - g) / d;
    return std::fmod(h * 60 + 360, 360);
}

double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

// At the settings a user starts with, a fully lit texel comes out as its own colour within
// a few levels (the ball's most common colour is its flat lit side), the shade side is
// darker with the same hue and keeps the ambient share, nothing clips to white, and the
// glint is a small spot toward white. Dark, light and saturated texels alike: lifted
// colours (a texture sampled as it is and gamma-encoded again) fail the first check.
TEST_F(CharacterShadingTest, DefaultsShowTheTexelLitAndItsHueInShade) {
    LogCapture log;
    ASSERT_EQ(params[13], 15.0f);  // the settings' defaults, as the demo writes them
    ASSERT_EQ(params[14], 0.035f);
    const std::array<uint8_t, 3> texels[] = {
        {40, 140, 50}, {40, 60, 120}, {200, 40, 40}, {240, 200, 176}, {42, 30, 34}};
    for (const auto& texel : texels) {
        Build(texel);
        const std::string what = "texel " + std::to_string(texel[0]) + "," +
                                 std::to_string(texel[1]) + "," + std::to_string(texel[2]);
        const Picture picture = Draw(params, "texel" + std::to_string(built));
        ASSERT_GT(picture.ball.size(), 1000u) << what;
        std::map<std::array<int, 3>, size_t> counts;
        for (const auto& p : picture.ball) ++counts[{p[0], p[1], p[2]}];
        const auto lit = std::max_element(counts.begin(), counts.end(),
                                          [](auto& a, auto& b) { return a.second < b.second; });
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(lit->first[c], texel[c], 3) << what << " " << c;
        EXPECT_GT(lit->second, picture.ball.size() / 5) << what;

        const int top = std::max({texel[0], texel[1], texel[2]}),
                  bottom = std::min({texel[0], texel[1], texel[2]});
        const double hue = Hue(texel[0], texel[1], texel[2]);
        size_t shaded = 0, glint = 0;
        int darkest = 255;
        for (const auto& p : picture.ball) {
            const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
            ASSERT_LT(mn, 250) << what << ": a pixel clipped to white";
            if (mn > bottom + 15) {
                ++glint;
                continue;
            }
            darkest = std::min(darkest, mx);
            if (mx < top * 9 / 10) {
                ++shaded;
                ASSERT_LT(HueDistance(Hue(p[0], p[1], p[2]), hue), 12)
                    << what << ": a shaded pixel of another hue " << int(p[0]) << "," << int(p[1])
                    << "," << int(p[2]);
            }
        }
        // The light falls from above: a shade side below that keeps the ambient share of
        // the colour instead of going black.
        EXPECT_GT(shaded, picture.ball.size() / 20) << what;
        EXPECT_GT(darkest, top * 6 / 10) << what;
        EXPECT_GT(glint, 0u) << what;
        EXPECT_LT(glint, picture.ball.size() / 10) << what;
    }
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST_F(CharacterShadingTest, SpecularValueNarrowsAndRateBrightensTheGlint) {
    const auto with = [&](float value, float rate, const char* name) {
        render::RendererParam p = params;
        p[13] = value;
        p[14] = rate;
        return Draw(p, name);
    };
    // The glint's size: pixels raised by a quarter of full scale at full strength.
    const Picture broad = with(15.0f, 1.0f, "value15"), narrow = with(60.0f, 1.0f, "value60");
    const size_t broadArea = broad.GreenAbove(64), narrowArea = narrow.GreenAbove(64);
    EXPECT_GT(narrowArea, 0u);
    EXPECT_LT(narrowArea * 2, broadArea) << narrowArea << " vs " << broadArea;
    // Its brightness: the peak rises with the rate.
    const Picture faint = with(15.0f, 0.035f, "rate0035"), bright = with(15.0f, 0.5f, "rate05");
    EXPECT_GT(bright.Max()[1], faint.Max()[1] + 80);
    EXPECT_GT(faint.Max()[1], kTexel[1]);  // a glint even at the default
    // No strength, no glint, whatever the exponent.
    EXPECT_EQ(with(0.00001f, 0.0f, "rate0").GreenAbove(3), 0u);
}

// The hair highlight as the demo's settings give it: a ring brightened by its intensity,
// not the whole lit side; the hue stays.
TEST_F(CharacterShadingTest, HairHighlightIsARing) {
    const Picture plain = Draw(params, "plain");
    for (auto& m : model->materials) {
        m.constants[render::kMaterialHairHighlight] = section["HairHighlightPosition"].get<float>();
        m.constants[render::kMaterialHairHighlight + 1] =
            section["HairHighlightSharpness"].get<float>();
        m.constants[render::kMaterialHairHighlight + 2] =
            section["HairHighlightIntensity"].get<float>();
    }
    const Picture ring = Draw(params, "hair");
    ASSERT_EQ(ring.ball.size(), plain.ball.size());
    size_t raised = 0;
    for (size_t i = 0; i < ring.ball.size(); ++i) raised += ring.ball[i][1] > plain.ball[i][1] + 30;
    EXPECT_GT(raised, ring.ball.size() / 50);
    EXPECT_LT(raised, ring.ball.size() / 3);
    for (const auto& p : ring.ball) ASSERT_GT(int(p[0]), int(p[1]) + 30);
}

}  // namespace
