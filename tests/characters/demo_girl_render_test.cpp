// Two demo girls on lavapipe, one of each data set, each posed by the demo dance of the other
// set: body with skin, head with face and hair attached to the body's head bone. Pixels show
// costume, skin, face and hair where the figure puts them, and the raised forearm where the
// retargeted motion puts it. VYN_DEMO_GIRL_PICTURE=FILE saves both pictures as raw RGBA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

#include "characters/body_armature.h"
#include "characters/character_textures.h"
#include "characters/tmd_model.h"
#include "demodata/demo_girls.h"
#include "gamedata/gtf.h"
#include "render/renderer.h"
#include "showdata/motion.h"
#include "testing/frame_driver.h"
#include "testing/gpu_fixture.h"
#include "testing/perspective.h"
#include "testing/work_dir.h"

namespace {

using VYNHostGirl::TMDArmature;
using VYNHostGirl::TMDArmatureBody;
using VYNHostGirl::TMDModel;
using Textures = std::vector<TextureLoader::Texture>;

// A part whose texture list is made by `arrange` from its container's textures.
class DemoPart final : public VYNHostGirl::TMDExtractor {
public:
    using Arrange = std::function<void(DemoPart&, Textures& container, Textures& out)>;
    DemoPart(GpuWrapper* gpu, const std::string& path, uint32_t hg, Arrange arrange,
             std::vector<size_t> hidden)
        : TMDExtractor(gpu, nullptr, path, hg, 0, true),
          arrange_(std::move(arrange)),
          hidden_(std::move(hidden)) {}
    std::unique_ptr<VYNHostGirl::PhysicsBody> GetPhysicsBody(VYNHostGirl::Armature*) override {
        return nullptr;
    }
    Textures Load(const vyntree::ByteView chunk, const std::string& key) {
        GTFFile set;
        set.bytes.assign(chunk.begin(), chunk.end());
        set.Parse();
        Textures out;
        dx12->GetTextureLoader()->LoadContainerTextures(out, set, key.c_str(), 0);
        return out;
    }

protected:
    void LoadTextures(TMDModel& model) override {
        Textures k = Load(vyntree::GetGTFChunk(tree, 0), path);
        arrange_(*this, k, model.textures);
    }
    void FinishModel(TMDModel& model) override {
        for (size_t g : hidden_) model.drawRecordGroups.at(g).clear();
    }

private:
    Arrange arrange_;
    std::vector<size_t> hidden_;
};

constexpr uint32_t kWidth = 192, kHeight = 160;

class DemoGirlRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // In centimetres, as the spots below are given.
        ASSERT_TRUE(demodata::WriteDemoGirls(dir.Path().string(), &error, 1.0f)) << error;
        gpu = std::make_unique<GpuWrapper>(vyn_test::ValidatedWrapperDesc(log, kWidth, kHeight));
        block = AllocateDescriptorBlock(250);
    }
    void TearDown() override {
        gpu->GetDevice().WaitIdle();
        girls.clear();
        gpu.reset();
        vyn_test::ExpectNoValidationMessages(log);
    }

    struct Girl {
        std::unique_ptr<DemoPart> body, head, hair;
        std::unique_ptr<VYNHostGirl::Model> bodyModel, headModel, hairModel;
        std::unique_ptr<TMDArmatureBody> bodyArmature;
        std::unique_ptr<VYNHostGirl::Armature> headArmature, hairArmature;
        Matrix root;
    };

    // Girl hg in her own set's demo costume at x, numbered for a dance of the other set.
    Girl& AddGirl(int hg, float x) {
        const bool first = hg < 13;
        Girl g;
        g.body = Part(first ? demodata::kFirstSetCostume : demodata::kSecondSetCostume, hg,
                      [first, hg](DemoPart& p, Textures& k, Textures& out) {
                          out = k;
                          out.at(demodata::BodySkinTextureIndex(first)) =
                              VYNHostGirl::LoadCharacterTexture(hg, p.dx12, 0);
                      });
        // The head's list: the skin file's textures arranged around the two ramps.
        g.head = Part(
            demodata::FacePath(hg), hg,
            [first, hg](DemoPart& p, Textures& f, Textures& out) {
                const std::string skin = demodata::SkinPath(hg);
                std::ifstream in(skin, std::ios::binary);
                vyntree::Bytes bytes((std::istreambuf_iterator<char>(in)), {});
                Textures t = p.Load(vyntree::ByteView(bytes.data(), bytes.size()), skin);
                const auto ramp = VYNHostGirl::GetRampTexture(*p.dx12);
                const auto bodyRamp = VYNHostGirl::GetBodyRampTexture(*p.dx12);
                const auto x = t.at(2), six = t.at(6);
                if (first) {
                    t[0] = six, t[1] = ramp, t[2] = x, t[3] = bodyRamp;
                } else {
                    t[0] = f.at(0), t[1] = six, t[2] = ramp, t[3] = x, t[4] = bodyRamp;
                }
                t.push_back(bodyRamp);
                out = t;
            },
            first ? std::vector<size_t>{4, 5, 6, 7} : std::vector<size_t>{6, 7});
        g.hair = Part(demodata::HairPath(hg), hg, [](DemoPart& p, Textures& k, Textures& out) {
            out = k;
            out.push_back(VYNHostGirl::GetRampTexture(*p.dx12));
        });
        g.bodyModel = g.body->CreateModel();
        g.headModel = g.head->CreateModel();
        g.hairModel = g.hair->CreateModel();
        // The frame driver publishes no camera position, against which the silhouette bands
        // would be measured: no bands here.
        for (auto* m : {g.bodyModel.get(), g.headModel.get(), g.hairModel.get()})
            for (auto& material : m->materials) material.constants[12] = 0.0f;
        g.bodyArmature = std::make_unique<TMDArmatureBody>(gpu.get());
        auto& a = *g.bodyArmature;
        g.body->FillArmatureBones(a);
        g.body->FillArmatureChildren(a);
        g.body->FillArmatureParents(a);
        g.body->CreateBoneBuffers(a);
        a.bodyIsVorl = first;
        a.motionIsVorl = !first;
        EXPECT_TRUE(a.PrepareNumbering("demo"));
        g.headArmature = g.head->CreateArmature();
        g.hairArmature = g.hair->CreateArmature();
        g.root = Matrix::Translation(x, 0, 0);
        girls.push_back(std::move(g));
        return girls.back();
    }

    // `hidden`: the draw-record groups the part leaves out for this girl.
    std::unique_ptr<DemoPart> Part(const std::string& path, int hg, DemoPart::Arrange arrange,
                                   std::vector<size_t> hidden = {}) {
        auto p = std::make_unique<DemoPart>(gpu.get(), path, uint32_t(hg), std::move(arrange),
                                            std::move(hidden));
        p->descriptorBlock = &block;
        return p;
    }

    // Poses every girl by frame `frame` of the dance of her other set.
    void Pose(int frameIndex, int frame) {
        for (Girl& g : girls) {
            const auto bytes = demodata::DemoGirlDance(g.bodyArmature->motionIsVorl, 120);
            VYNMotion dance(
                std::make_shared<vyntree::Motion>(vyntree::ByteView(bytes.data(), bytes.size())));
            std::vector<Matrix> pose = dance.pose;
            dance.SampleFrame(frame, pose);
            g.bodyArmature->BeginFrame(frameIndex);
            g.bodyArmature->ApplyPose(pose);
            g.bodyArmature->TransformBone(0, g.root);
            g.bodyArmature->Update();
            Matrix head;
            g.bodyArmature->GetBoneMatrix(8, head);
            for (auto* part : {g.headArmature.get(), g.hairArmature.get()}) {
                part->BeginFrame(frameIndex);
                part->TransformBone(0, head);
                part->Update();
            }
        }
    }

    ScopedWorkDir dir{"vyn-demo-girls"};
    vyn_test::ValidationLog log;
    std::unique_ptr<GpuWrapper> gpu;
    DescriptorBlock block;
    std::deque<Girl> girls;  // references to earlier girls stay valid
};

TEST_F(DemoGirlRender, BothSetsStandDressedAndDance) {
    Girl& vorl = AddGirl(0, -45);
    Girl& tulo = AddGirl(13, 45);

    vyn_test::FrameDriver host(gpu->GetDevice(), kWidth, kHeight, false,
                               AllocateDescriptorBlock(4).gpuStart);
    const Matrix view = Matrix::Translation(0, -88, -330);
    const Matrix projection = vyn_test::Perspective(float(kWidth) / float(kHeight));
    host.SetCamera(0, view, projection);
    RendererSetup setup;
    setup.device = &gpu->GetDevice();
    setup.width = kWidth;
    setup.height = kHeight;
    setup.block = AllocateDescriptorBlock(VYNRenderer::BlockSize(false)).gpuStart;
    setup.outlineThreshold = 1e9f;
    VYNRenderer renderer(setup);
    *renderer.Tonemap() = TonemapParams{};
    for (Girl& g : girls) {
        g.bodyModel->AddToRenderer(renderer.Lists(), g.bodyArmature.get());
        g.headModel->AddToRenderer(renderer.Lists(), g.headArmature.get());
        g.hairModel->AddToRenderer(renderer.Lists(), g.hairArmature.get());
    }
    // Frame 0 stands her nearly at rest; frame 30 has her right arm raised and bent forward.
    int frameIndex = 0;  // the driver's, which flips after every frame
    const auto render = [&](int frame, const char* name) {
        Pose(frameIndex, frame);
        host.RenderFrame(renderer);
        frameIndex ^= 1;
        auto image = host.ReadTarget();
        if (const char* file = std::getenv("VYN_DEMO_GIRL_PICTURE"))
            std::ofstream(std::string(file) + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        return image;
    };
    const auto standing = render(0, ".standing.rgba");
    const auto dancing = render(30, ".dancing.rgba");

    const auto pixel = [&](const std::vector<uint8_t>& image, const Girl& g, Vector4 p,
                           const TMDArmature* bone = nullptr, int boneIndex = 0) {
        Vector4 w = bone ? TransformPoint(p, bone->SkinningMatrix(uint32_t(boneIndex)))
                         : TransformPoint(p, g.root);
        const Vector4 clip = TransformPoint(w, view * projection);
        const auto x = uint32_t((clip.x / clip.w + 1) * 0.5f * kWidth);
        const auto y = uint32_t((1 - clip.y / clip.w) * 0.5f * kHeight);
        return vyn_test::PixelAt(image, kWidth, x, y);
    };
    const auto expect = [](std::array<uint8_t, 4> got, uint32_t argb, const char* what) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[size_t(c)], int((argb >> (16 - 8 * c)) & 0xFF), 24) << what << " " << c;
    };
    struct Spot {
        Vector4 at;
        uint32_t first, second;
        const char* what;
    };
    // Colours of girl 0 in uni01 and girl 13 in uni15 (skins 0xF6D5C2 and 0xE8BFA4).
    const Spot spots[] = {
        {{0, 122, 9, 1}, 0xFFF4F4F8, 0xFFD8E8FF, "blouse"},
        {{-9, 88, 16, 1}, 0xFF283C78, 0xFFB03040, "skirt"},
        {{0, 136, 4, 1}, 0xFFF6D5C2, 0xFFE8BFA4, "neck"},
        {{0, 141, 10, 1}, 0xFFF6D5C2, 0xFFE8BFA4, "chin"},
        {{-3.4f, 148.5f, 10, 1}, 0xFF2A1E22, 0xFF2A1E22, "right eye"},
        {{0, 158, 11, 1}, 0xFF5A3020, 0xFF6080D0, "hair"},
        {{8, 30, 5, 1}, 0xFF202840, 0xFFF0F0F0, "left sock"},
    };
    for (const Spot& s : spots) {
        expect(pixel(standing, vorl, s.at), s.first, s.what);
        expect(pixel(standing, tulo, s.at), s.second, s.what);
    }
    // The right forearm, raised by the other set's dance: midway between elbow and wrist,
    // on its front face, where the posed forearm bone takes it.
    for (Girl* g : {&vorl, &tulo}) {
        const bool first = g == &vorl;
        const int forearm = demodata::BodyBoneIndex(first, first ? 14 : 31);
        const Vector4 rest{-21.5f, 94, 3.2f, 1};
        expect(pixel(dancing, *g, rest, g->bodyArmature.get(), forearm),
               first ? 0xFFF6D5C2 : 0xFFE8BFA4, "raised forearm");
        const Vector4 moved =
            TransformPoint(rest, g->bodyArmature->SkinningMatrix(uint32_t(forearm)));
        EXPECT_LT(moved.x - (first ? -45.0f : 45.0f), -30) << "the arm swings out";
    }
}

}  // namespace
