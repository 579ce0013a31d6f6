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
        demodata::GltfDesc d = vyn_test::ChainSkeleton({"bone_parent"});
        d.materials = {{"red.png", "", nullptr}};
        d.meshes = {{Ball()}};
        d.bufferUri = "ball.bin";
        const demodata::GltfFiles f = demodata::WriteGltf(d);
        dir.Write("ball.gltf", f.Text());
        dir.WriteBytes("ball.bin", f.buffer);
        const uint32_t red =
            0xFF000000u | uint32_t(kTexel[2]) << 16 | uint32_t(kTexel[1]) << 8 | kTexel[0];
        dir.WriteBytes("red.png", demodata::WritePng(2, 2, std::vector<uint32_t>(4, red)));
        auto costume = std::make_shared<showdata::VYNCostume>();
        costume->kind = showdata::CostumeKind::Gltf;
        costume->gltf_path = "ball.gltf";

        // The part as a girl's costume is built: the light and the diffuse threshold of
        // the settings, then the rendering parameters the application pushes.
        section = demodata::DemoSettings()["window"];
        extractor = std::make_unique<GLTFExtractor>(gpu.get(), nullptr, costume, 0, 0);
        extractor->descriptorBlock = &block;
        for (size_t k = 0; k < 3; ++k)
            extractor->settings.RayForShade[k] = section["RayForShade"][k].get<float>();
        extractor->settings.DiffuseThreshold = section["DiffuseThreshold"].get<float>();
        model = extractor->CreateModel();
        armature = extractor->CreateArmature(true);
        params[13] = section["specular_val"].get<float>();
        params[14] = section["specular_rate"].get<float>();

        host = std::make_unique<vyn_test::FrameDriver>(gpu->GetDevice(), kSide, kSide, false,
                                                       render::AllocateDescriptorBlock(4).gpuStart);
        host->SetCamera(0, platform::Matrix::Translation(0, 0, -kDistance),
                        vyn_test::Perspective(1.0f));
        host->SetCameraPosition(0, {0, 0, kDistance});
        renderer = vyn_test::MakeTestRenderer(gpu->GetDevice(), kSide, kSide);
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
};

TEST_F(CharacterShadingTest, DefaultsKeepTheTextureHue) {
    LogCapture log;
    ASSERT_EQ(params[13], 15.0f);  // the settings' defaults, as the demo writes them
    ASSERT_EQ(params[14], 0.035f);
    const Picture picture = Draw(params, "defaults");
    ASSERT_GT(picture.ball.size(), 1000u);
    int lit = 0, shaded = 0, darkest = 255;
    for (const auto& p : picture.ball) {
        const int r = p[0], other = std::max(p[1], p[2]);
        ASSERT_GT(r, 2 * other) << "a pixel of the red ball is not red: " << r << " " << int(p[1])
                                << " " << int(p[2]);
        lit += r >= kTexel[0] - 4;
        shaded += r < kTexel[0] * 3 / 4;
        darkest = std::min(darkest, r);
    }
    // The light falls from above: a lit side in the texture's colour, a shade side that
    // keeps the ambient share of it (about half) instead of going black.
    EXPECT_GT(lit, int(picture.ball.size()) / 5);
    EXPECT_GT(shaded, int(picture.ball.size()) / 20);
    EXPECT_GT(darkest, kTexel[0] * 2 / 5);
    // The glint at the default strength is small: nothing comes near white.
    EXPECT_LT(picture.Max()[1], kTexel[1] + 25);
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
    const size_t raised = ring.GreenAbove(plain.Max()[1] - kTexel[1] + 30);
    EXPECT_GT(raised, ring.ball.size() / 50);
    EXPECT_LT(raised, ring.ball.size() / 3);
    for (const auto& p : ring.ball) ASSERT_GT(int(p[0]), int(p[1]) + 60);
}

}  // namespace
