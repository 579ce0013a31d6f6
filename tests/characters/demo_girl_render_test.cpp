// Two demo girls on lavapipe as the show assembles them, one of each data set in her own
// set's demo costume, seen from the demo's first camera preset and posed by the demo dance
// of the other set. Pixels show costume, skin, face and hair where the figure puts them, and
// the raised forearm where the retargeted motion puts it. VYN_DEMO_GIRL_PICTURE=FILE saves
// both pictures as raw RGBA (FILE.standing.rgba, FILE.dancing.rgba).
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

#include "characters/host_girl.h"
#include "demodata/demo_girls.h"
#include "demodata/demo_set.h"
#include "render/renderer.h"
#include "testing/frame_driver.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"
#include "testing/perspective.h"
#include "testing/test_renderer.h"
#include "testing/work_dir.h"

namespace {

using namespace VYNHostGirl;

constexpr uint32_t kWidth = 512, kHeight = 384;

class DemoGirlRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoGirls(dir.Path().string(), &error)) << error;
        gpu = std::make_unique<render::GpuWrapper>(
            vyn_test::ValidatedWrapperDesc(log, kWidth, kHeight));
        const auto section = demodata::DemoSettings()["window"];
        for (int k = 0; k < 3; ++k) {
            settings.RayForShade[size_t(k)] = section["RayForShade"][size_t(k)].get<float>();
            settings.RayForStageAndHair[size_t(k)] =
                section["RayForStageAndHair"][size_t(k)].get<float>();
        }
        settings.DiffuseThreshold = section["DiffuseThreshold"].get<float>();
    }
    void TearDown() override {
        gpu->GetDevice().WaitIdle();
        girls.clear();
        gpu.reset();
        vyn_test::ExpectNoValidationMessages(log);
    }

    // Girl hg in her own set's demo costume at (x, 0, 0), for a dance of the other set.
    HostGirl& AddGirl(uint32_t hg, float x) {
        const bool first = hg < 13;
        auto& g = *girls.emplace_back(std::make_unique<HostGirl>(
            gpu.get(), nullptr, render::AllocateDescriptorBlock(HostGirl::kDescriptorCount)));
        g.hg = hg;
        g.settings = settings;
        auto costume = std::make_shared<showdata::VYNCostume>();
        costume->file_path = first ? demodata::kFirstSetCostume : demodata::kSecondSetCostume;
        costume->kind =
            first ? showdata::CostumeKind::SeriesFirst : showdata::CostumeKind::SeriesSecond;
        costume->orig_hg_num = first ? -1 : 13;
        g.SetCostume(costume);
        g.rootMatrix = platform::Matrix::Translation(x, 0, 0);
        EXPECT_EQ(g.BuildParts(), BuildStatus::Built);
        const auto bytes = demodata::DemoGirlDance(!first, 120);
        auto motion = std::make_shared<gamedata::vyntree::Motion>(
            gamedata::vyntree::ByteView(bytes.data(), bytes.size()));
        if (first)
            dances.push_back(std::make_shared<showdata::VYNKaraoke::TULODance>(motion));
        else
            dances.push_back(std::make_shared<showdata::VYNKaraoke::VORLDance>(motion));
        g.dance = dances.back().get();
        EXPECT_EQ(g.BuildArmatures(), BuildStatus::Built);
        // The frame driver publishes no camera position, against which the silhouette bands
        // would be measured: no bands here.
        for (Model* m : {g.body.model.get(), g.head.model.get(), g.hair.model.get()})
            for (auto& material : m->materials) material.constants[12] = 0.0f;
        return g;
    }

    ScopedWorkDir dir{"vyn-demo-girls"};
    vyn_test::ValidationLog log;
    std::unique_ptr<render::GpuWrapper> gpu;
    CharacterSettings settings;
    std::deque<std::unique_ptr<HostGirl>> girls;
    std::vector<std::shared_ptr<showdata::VYNKaraoke::Dance>> dances;
};

TEST_F(DemoGirlRender, BothSetsStandDressedAndDance) {
    LogCapture warnings;
    HostGirl& vorl = AddGirl(0, -60.0f);
    HostGirl& tulo = AddGirl(13, 60.0f);

    vyn_test::FrameDriver host(gpu->GetDevice(), kWidth, kHeight, false,
                               render::AllocateDescriptorBlock(4).gpuStart);
    // The demo's first camera preset: no turn, so the view is the move back from its place.
    const auto preset = demodata::DemoSettings()["switcher_camera_list"][0]["position"];
    const platform::Matrix view = platform::Matrix::Translation(
        -preset[0].get<float>(), -preset[1].get<float>(), -preset[2].get<float>());
    const platform::Matrix projection = vyn_test::Perspective(float(kWidth) / float(kHeight));
    host.SetCamera(0, view, projection);
    const auto renderer = vyn_test::MakeTestRenderer(gpu->GetDevice(), kWidth, kHeight);
    for (auto& g : girls) g->AddToRenderer(renderer->Lists());

    // Frame 0 stands her nearly at rest; frame 30 has her right arm raised and bent forward.
    int frameIndex = 0;  // the driver's, which flips after every frame
    const auto render = [&](int frame, const char* name) {
        for (auto& d : dances) d->SampleFrame(frame, d->pose);
        for (auto& g : girls) g->UpdateAttachments(frameIndex);
        host.RenderFrame(*renderer);
        frameIndex ^= 1;
        auto image = host.ReadTarget();
        if (const char* file = std::getenv("VYN_DEMO_GIRL_PICTURE"))
            std::ofstream(std::string(file) + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        return image;
    };
    const auto standing = render(0, ".standing.rgba");
    const auto dancing = render(30, ".dancing.rgba");
    EXPECT_TRUE(warnings.Lines().empty()) << warnings.Text();

    const auto pixel = [&](const std::vector<uint8_t>& image, const platform::Vector4& world) {
        const platform::Vector4 clip = platform::TransformPoint(world, view * projection);
        const auto x = uint32_t((clip.x / clip.w + 1) * 0.5f * kWidth);
        const auto y = uint32_t((1 - clip.y / clip.w) * 0.5f * kHeight);
        return vyn_test::PixelAt(image, kWidth, x, y);
    };
    const auto expect = [](std::array<uint8_t, 4> got, uint32_t argb, const std::string& what) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[size_t(c)], int((argb >> (16 - 8 * c)) & 0xFF), 24)
                << what << " channel " << c;
    };
    // A point of the figure (centimetres, at rest) where bone `bone` of `a` now puts it.
    const auto posed = [](Armature& a, const TMDExtractor& e, int bone, platform::Vector4 p,
                          float unit) {
        platform::Matrix m;
        a.GetBoneMatrix(bone, m);
        const auto& inverseBind = e.mesh.boneMatrices[size_t(bone)];
        const platform::Vector4 rest{p.x * unit, p.y * unit, p.z * unit, 1};
        return platform::TransformPoint(
            rest,
            platform::Matrix::Translation(inverseBind[12], inverseBind[13], inverseBind[14]) * m);
    };
    struct Spot {
        int bone;              // first-set body bone, -1 for the head
        int second;            // the same bone of the second set
        platform::Vector4 at;  // centimetres from her feet, or from the head's anchor
        uint32_t first, secondColour;
        const char* what;
    };
    // Colours of girl 0 in uni01 and girl 13 in uni15 (skins 0xF6D5C2 and 0xF0C8B0).
    const Spot spots[] = {
        {6, 6, {0, 122, 9, 1}, 0xFFF4F4F8, 0xFFD8E8FF, "blouse"},
        {58, 10, {-9, 88, 16, 1}, 0xFF283C78, 0xFFB03040, "skirt"},  // skirt strand 0
        {77, 61, {-8, 62, 6, 1}, 0xFFF6D5C2, 0xFFF0C8B0, "right thigh"},
        {85, 66, {8, 30, 5, 1}, 0xFF202840, 0xFFF0F0F0, "left sock"},
        {-1, -1, {0, 11, 10, 1}, 0xFFF6D5C2, 0xFFF0C8B0, "face"},
        {-1, -1, {0, 18.5f, 10.5f, 1}, 0xFF5A3020, 0xFF6080D0, "hair"},
    };
    for (const Spot& s : spots)
        for (HostGirl* g : {&vorl, &tulo}) {
            const bool first = g == &vorl;
            const auto& body = static_cast<TMDExtractor&>(*g->BodyExtractor());
            const auto& head = static_cast<TMDExtractor&>(*g->headExtractor);
            const int id = first ? s.bone : s.second;
            // The skirt's strands have no id of the second set: their bones come as indices.
            const int bone =
                id < 0 || (!first && id == 10) ? id : g->BodyArmature()->GetBoneIndex(uint32_t(id));
            const platform::Vector4 world =
                id < 0 ? posed(*g->head.armature, head, 0, s.at,
                               demodata::kDemoUnit * demodata::kHeadScale)
                       : posed(*g->BodyArmature(), body, bone, s.at, demodata::kDemoUnit);
            expect(pixel(standing, world), first ? s.first : s.secondColour,
                   std::string(s.what) + (first ? " of girl 0" : " of girl 13"));
        }
    // The right forearm, raised by the other set's dance: midway between elbow and wrist, on
    // its front face, where the posed forearm bone takes it, well out to her right.
    for (HostGirl* g : {&vorl, &tulo}) {
        const bool first = g == &vorl;
        Armature& body = *g->BodyArmature();
        const auto& e = static_cast<TMDExtractor&>(*g->BodyExtractor());
        const int forearm = body.GetBoneIndex(first ? 14 : 31);
        const platform::Vector4 moved =
            posed(body, e, forearm, {-21.5f, 94, 3.2f, 1}, demodata::kDemoUnit);
        expect(pixel(dancing, moved), first ? 0xFFF6D5C2 : 0xFFF0C8B0,
               first ? "raised forearm of girl 0" : "raised forearm of girl 13");
        EXPECT_LT(moved.x - g->rootMatrix.m[3][0], -30.0f) << "the arm swings out";
    }
}

}  // namespace
