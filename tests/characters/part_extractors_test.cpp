// The body, head, hair and microphone-hand parts on lavapipe: which textures each part
// gets, which draw groups it hides, and what its materials carry.
#include <gtest/gtest.h>

#include <map>

#include "character_fixture.h"
#include "characters/part_extractors.h"
#include "demodata/demo_character.h"
#include "demodata/girl_parts.h"
#include "platform/data_roots.h"
#include "platform/text.h"
#include "render/builtin_textures.h"
#include "testing/log_capture.h"

namespace {

using namespace VYNHostGirl;
using demodata::Image;

// Both conditions must hold on the same log line: it starts with "warning" and contains `part`. A
// warning about another file, or an info line that names this one, does not count.
bool Warned(const LogCapture& log, const std::string& part) {
    for (const std::string& line : log.Lines())
        if (line.rfind("warning", 0) == 0 && line.find(part) != std::string::npos) return true;
    return false;
}

// Keeps the group order and gives an emptied group a 0 instead of dropping it, so a test can tell
// which group was hidden as well as how many records are left.
std::vector<size_t> GroupSizes(const TMDModel& m) {
    std::vector<size_t> sizes;
    for (const auto& g : m.drawRecordGroups) sizes.push_back(g.size());
    return sizes;
}

// A chain of `segments` quads spread round robin over `groups` draw groups.
demodata::TmdDesc Chain(uint32_t segments, uint32_t groups) {
    // A chain of n segments has n + 1 ends, so the skeleton gets one bone more than the mesh has
    // quads.
    return demodata::FigureMesh(demodata::ChainSkeleton(segments + 1, {0, 0, 0}, 0.1f), 0.05f,
                                groups);
}

std::vector<Image> Textures(size_t count, uint32_t first = 0xFF102030) {
    std::vector<Image> images;
    // Each image gets a value one higher than the last, so no two textures of a set are alike and
    // a texture in the wrong slot can be noticed.
    for (size_t k = 0; k < count; ++k) images.push_back(Image(16, first + uint32_t(k)));
    return images;
}

// Builds character parts from files written for each test and keeps them alive until TearDown. A
// test writes its part file first, then passes an extractor to Build, which creates the model and
// stores both. The helpers SetOf, SkinSet and ContainerSet load the same files again through the
// GPU's texture loader, which gives the textures a model is expected to hold.
class PartExtractorTest : public vyn_test::CharacterGpuTest {
protected:
    void SetUp() override {
        CharacterGpuTest::SetUp();
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoCharacters(dir.Path().string(), &error)) << error;
        // The values differ between the two rays and from axis to axis, and none is zero. A
        // material that takes the wrong ray, or mixes up its axes, therefore fails a comparison.
        settings.RayForShade = {0.1f, -0.2f, 0.3f};
        settings.RayForStageAndHair = {-0.4f, 0.5f, -0.6f};
        settings.DiffuseThreshold = 0.25f;
        settings.HairHighlightPosition = 0.7f;
        settings.HairHighlightSharpness = 12.0f;
        settings.HairHighlightIntensity = 0.3f;
    }
    void TearDown() override {
        // These members would otherwise outlive the base TearDown, since the fixture object is
        // destroyed only afterwards. Models go first, then the extractors that made them, while
        // the base fixture is still set up.
        models.clear();
        parts.clear();
        CharacterGpuTest::TearDown();
    }

    // Takes ownership of the extractor and returns its model. The reference stays valid when later
    // calls grow the vectors, because only the owning pointers move. The cast is unchecked, so E
    // must be an extractor whose CreateModel returns a TMDModel.
    template <class E>
    TMDModel& Build(std::unique_ptr<E> e) {
        // The block has to be in place before CreateModel runs on the next line.
        e->descriptorBlock = &block;
        models.push_back(e->CreateModel());
        parts.push_back(std::move(e));
        return static_cast<TMDModel&>(*models.back());
    }

    // Writes the body file, then builds it for a wearer. `owner` is the girl the costume belongs
    // to, with -1 used for none, and `hg` is the girl wearing it; the two may differ.
    TMDModel& Body(const std::string& file, showdata::CostumeKind kind, int owner, uint32_t hg,
                   const demodata::GameBodyDesc& desc) {
        dir.WriteBytes(file, demodata::WriteGameBody(desc));
        showdata::VYNCostume costume;
        costume.file_path = file;
        costume.kind = kind;
        costume.orig_hg_num = owner;
        return Build(
            std::make_unique<TMDExtractorBody>(gpu.get(), nullptr, costume, hg, 0, settings));
    }

    // The textures of a GTF set as the texture loader keeps them for `path`.
    std::vector<render::TextureLoader::Texture> SetOf(const std::string& path,
                                                      const gamedata::GTFFile& set) {
        // Comparing these with a model's textures works only because the loader returns the same
        // texture for the same path. The path therefore has to be spelled and converted as the
        // extractor does it.
        std::vector<render::TextureLoader::Texture> out;
        gpu->GetTextureLoader()->LoadContainerTextures(out, set, platform::Utf8ToAnsi(path).c_str(),
                                                       0);
        return out;
    }
    // A skin file is a bare GTF set and is parsed straight from its path, while a part container
    // needs its GTF chunk taken out first, as in ContainerSet.
    std::vector<render::TextureLoader::Texture> SkinSet(int hg) {
        const std::string path = GetCharacterTexturePath(hg);
        return SetOf(path, gamedata::GTFFile(path.c_str()));
    }
    std::vector<render::TextureLoader::Texture> ContainerSet(const std::string& path) {
        gamedata::vyntree::VYNTree tree(path);
        gamedata::GTFFile set;
        const auto chunk = gamedata::vyntree::GetGTFChunk(tree, 0);
        set.bytes.assign(chunk.begin(), chunk.end());
        // The bytes were filled in by hand instead of through the path constructor, so the set has
        // to be parsed explicitly before its textures can be loaded.
        set.Parse();
        return SetOf(path, set);
    }

    CharacterSettings settings;
    // Runs parallel to `parts`: models[i] was created by parts[i], since Build appends to both.
    std::vector<std::unique_ptr<Model>> models;
    std::vector<std::unique_ptr<TMDExtractor>> parts;
};

// Girls 0 to 12 live under the first data root with file number hg + 1, so 12 gives face13. Girls
// 13 to 22 live under the second with hg + 2, so 13 gives hg15 and 22 gives hg24.
TEST_F(PartExtractorTest, PartFiles) {
    EXPECT_EQ(MakeFacePath(0), platform::GetVorlDataRoot() + "/chr/hd/face01.cat");
    EXPECT_EQ(MakeFacePath(12), platform::GetVorlDataRoot() + "/chr/hd/face13.cat");
    EXPECT_EQ(MakeFacePath(13), platform::GetTuloDataRoot() + "/chr/hg15/hg15.face");
    EXPECT_EQ(MakeFacePath(22), platform::GetTuloDataRoot() + "/chr/hg24/hg24.face");
    EXPECT_EQ(MakeHairPath(3), platform::GetVorlDataRoot() + "/chr/hr/hr04.cat");
    EXPECT_EQ(MakeHairPath(14), platform::GetTuloDataRoot() + "/c_hair/hg16.hair");
    // One below and one above the valid range 0 to 22: both give an empty path.
    for (int hg : {-1, 23}) {
        EXPECT_EQ(MakeFacePath(hg), "") << hg;
        EXPECT_EQ(MakeHairPath(hg), "") << hg;
    }
    EXPECT_EQ(MakeMicPath(true), platform::GetTuloDataRoot() + "/krok/mic_mb.cat");
    EXPECT_EQ(MakeMicPath(false), platform::GetVorlDataRoot() + "/krok/mic_mb.cat");
}

// For owner 12 the gorin setting decides and for owner 3 the numie setting: when on, group 3 is
// emptied, when off, group 2. Owner 2 loses group 2 with both settings on, and the remaining rows
// expect nothing hidden.
TEST_F(PartExtractorTest, BodyHidesGroupsByCostumeAndSetting) {
    struct Case {
        const char* file;
        showdata::CostumeKind kind;
        int owner;
        bool numie, gorin;
        std::vector<size_t> groups;  // records per draw group after finishing
    };
    // Seven segments over five groups: 2, 2, 1, 1, 1 records.
    const std::vector<Case> cases = {
        {"uni13_01.cat", showdata::CostumeKind::SeriesFirst, 12, false, true, {2, 2, 1, 0, 1}},
        {"uni13_02.cat", showdata::CostumeKind::SeriesFirst, 12, false, false, {2, 2, 0, 1, 1}},
        {"uni04_02.cat", showdata::CostumeKind::SeriesFirst, 3, true, false, {2, 2, 1, 0, 1}},
        {"uni04_01.cat", showdata::CostumeKind::SeriesFirst, 3, false, true, {2, 2, 0, 1, 1}},
        {"uni02.cat", showdata::CostumeKind::SeriesFirst, 2, true, true, {2, 2, 0, 1, 1}},
        {"uni08.cat", showdata::CostumeKind::SeriesFirst, 7, false, false, {2, 2, 1, 1, 1}},
        {"uni12.cat", showdata::CostumeKind::SeriesFirst, 11, false, false, {2, 2, 1, 1, 1}},
        {"unix.cat", showdata::CostumeKind::SeriesFirst, -1, false, false, {2, 2, 1, 1, 1}},
        {"uni15.cat", showdata::CostumeKind::SeriesSecond, 2, false, false, {2, 2, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // The settings are changed before Body, because the extractor receives them at
        // construction and the model is finished inside that call.
        settings.use_simpler_model_numie = c.numie;
        settings.use_simpler_model_gorin = c.gorin;
        demodata::GameBodyDesc desc{Chain(7, 5), Textures(2), {}, {}, 0};
        TMDModel& m = Body(c.file, c.kind, c.owner, 2, desc);
        EXPECT_EQ(GroupSizes(m), c.groups) << c.file << " owner " << c.owner;
        for (const ModelMaterial& material : m.materials) {
            // The y part -0.2 comes from RayForShade; the stage and hair ray would give 0.5. The
            // zero highlight below shows that the hair settings do not reach a body.
            EXPECT_EQ(material.constants[render::kMaterialLightRay + 1], -0.2f);
            EXPECT_EQ(material.constants[render::kMaterialDiffuseThreshold], 0.25f);
            EXPECT_EQ(material.constants[render::kMaterialHairHighlight], 0.0f);
        }
    }
    // Record 6 of group 0 goes from the uni19 costumes; the records after it move down.
    for (const char* file : {"uni19.cos", "uni19_01.cos", "uni20.cos"}) {
        // Twenty segments over two groups give ten records each. Record 6 of group 0 is segment
        // 12, starting at index 72; once it is removed, segment 14 takes its place, starting at
        // 84. The uni20 body is the control that keeps all ten.
        TMDModel& m = Body(file, showdata::CostumeKind::SeriesSecond, -1, 18,
                           {Chain(20, 2), Textures(1), {}, {}, 0});
        const bool removed = std::string(file) != "uni20.cos";
        ASSERT_EQ(m.drawRecordGroups[0].size(), removed ? 9u : 10u) << file;
        // Segment k's two triangles start at index 6 k; group 0 holds the even segments.
        EXPECT_EQ(m.drawRecordGroups[0][6].firstIndex, removed ? 6u * 14 : 6u * 12) << file;
        EXPECT_EQ(m.drawRecordGroups[1].size(), 10u) << file;
    }
}

// A first-series body gets the skin in texture 0 whatever its index says. A second-series body
// uses the index, which must be below the texture count of 3; at 3, at 255 or with no index it
// keeps its own textures and logs a warning.
TEST_F(PartExtractorTest, BodySkinTakesTheIndexedTexture) {
    LogCapture log;
    struct Case {
        showdata::CostumeKind kind;
        std::optional<uint8_t> index;
        int replaced;  // -1: none, with a warning
    };
    for (const Case& c : {Case{showdata::CostumeKind::SeriesFirst, std::nullopt, 0},
                          Case{showdata::CostumeKind::SeriesFirst, 2, 0},
                          Case{showdata::CostumeKind::SeriesSecond, 2, 2},
                          Case{showdata::CostumeKind::SeriesSecond, 0, 0},
                          Case{showdata::CostumeKind::SeriesSecond, 3, -1},
                          Case{showdata::CostumeKind::SeriesSecond, 255, -1},
                          Case{showdata::CostumeKind::SeriesSecond, std::nullopt, -1}}) {
        // Without this, a warning from an earlier case would stay in the capture for the later
        // ones.
        log.Clear();
        // The model count grows with each case, so each body gets a new file name and cannot pick
        // up textures cached for an earlier one.
        const std::string file = "body" + std::to_string(models.size()) + ".cat";
        TMDModel& m = Body(file, c.kind, -1, 14, {Chain(2, 1), Textures(3), {}, {}, c.index});
        const auto own = ContainerSet(file);
        const auto skin = LoadCharacterTexture(14, gpu.get(), 0);
        ASSERT_EQ(m.textures.size(), 3u);
        // Checks the untouched slots too: with index 2, slots 0 and 1 must still hold the
        // container's own textures.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m.textures[size_t(k)], k == c.replaced ? skin : own[size_t(k)])
                << file << " texture " << k;
        // Works both ways: a warning must appear when nothing was replaced and must be absent when
        // the skin went in.
        EXPECT_EQ(Warned(log, file), c.replaced < 0) << file << "\n" << log.Text();
    }
}

// Each list has eight entries and ends in S6, B. The state picks one skin texture: 0 gives S2, 2
// gives S3, and 1 and 3 give S4. The girl decides where that one goes and which slots take the
// head's own textures or the ramp.
TEST_F(PartExtractorTest, HeadArrangesSkinFaceAndRamps) {
    // Skin textures S0-S6 of each girl, head textures F0-F4, ramp R, body ramp B.
    struct Case {
        uint32_t hg, state;
        std::vector<std::string> want;  // the head's texture list
    };
    const std::vector<Case> cases = {
        {0, 0, {"S6", "R", "S2", "B", "S4", "S5", "S6", "B"}},
        {3, 2, {"S6", "R", "S3", "B", "S4", "S5", "S6", "B"}},
        {3, 1, {"S6", "R", "S4", "B", "S4", "S5", "S6", "B"}},
        {3, 3, {"S6", "R", "S4", "B", "S4", "S5", "S6", "B"}},
        {1, 0, {"S6", "R", "S2", "B", "F4", "R", "S6", "B"}},
        {11, 0, {"S6", "R", "S2", "B", "F4", "R", "S6", "B"}},
        {6, 0, {"S6", "S2", "B", "B", "S4", "S5", "S6", "B"}},
        {8, 0, {"S6", "R", "F2", "R", "S2", "B", "S6", "B"}},
        {14, 0, {"R", "F1", "S6", "S2", "B", "S5", "S6", "B"}},
        {18, 2, {"F0", "S6", "S3", "B", "R", "S5", "S6", "B"}},
        {20, 1, {"F0", "S6", "R", "S4", "B", "S5", "S6", "B"}},
    };
    for (const Case& c : cases) {
        const std::string path = MakeFacePath(int(c.hg));
        // Five textures provide F0 to F4, enough for the highest one the lists name.
        dir.WriteBytes(path, demodata::WriteCharacterPart(Chain(2, 1), Textures(5, 0xFF405060), 4));
        // Each girl's skin file differs, so that no two tests share cached textures.
        TMDModel& m =
            Build(std::make_unique<TMDExtractorHead>(gpu.get(), nullptr, c.hg, c.state, settings));
        std::map<std::string, render::TextureLoader::Texture> named = {
            {"R", GetRampTexture(*gpu)}, {"B", GetBodyRampTexture(*gpu)}};
        const auto skin = SkinSet(int(c.hg)), face = ContainerSet(path);
        // Names come from the sets as loaded. If a set were too short, the lookup below would
        // create an empty texture for the missing name, and the comparison would fail instead of
        // reading out of bounds.
        for (size_t k = 0; k < skin.size(); ++k) named["S" + std::to_string(k)] = skin[k];
        for (size_t k = 0; k < face.size(); ++k) named["F" + std::to_string(k)] = face[k];
        ASSERT_EQ(m.textures.size(), c.want.size()) << "girl " << c.hg;
        for (size_t k = 0; k < c.want.size(); ++k)
            EXPECT_EQ(m.textures[k], named[c.want[k]])
                << "girl " << c.hg << " state " << c.state << " texture " << k << " is not "
                << c.want[k];
        EXPECT_EQ(m.textureViews.size(), m.textures.size());
    }
}

// Skin slots up to S6 need seven textures and the head needs five, so both files fall short, and
// state 7 is not a known variant. Each problem gets its own warning, and the flat normal texture
// fills in so that all eight slots are still set.
TEST_F(PartExtractorTest, HeadWithTooFewTexturesWarnsAndStillBuilds) {
    LogCapture log;
    dir.WriteBytes(GetCharacterTexturePath(4), demodata::WriteSkinTextures({0xFF00FF00}, 3));
    dir.WriteBytes(MakeFacePath(4), demodata::WriteCharacterPart(Chain(2, 1), Textures(2), 4));
    TMDModel& m = Build(std::make_unique<TMDExtractorHead>(gpu.get(), nullptr, 4, 7, settings));
    EXPECT_TRUE(Warned(log, "holds 3 textures, the head needs 7")) << log.Text();
    EXPECT_TRUE(Warned(log, "holds 2 textures, the head needs 5")) << log.Text();
    EXPECT_TRUE(Warned(log, "texture variant 7")) << log.Text();
    const auto flat = render::GetDefaultNormalTexture(*gpu);
    ASSERT_EQ(m.textures.size(), 8u);
    EXPECT_EQ(m.textures[0], flat);  // skin texture 6 is missing
    EXPECT_EQ(m.textures[1], GetRampTexture(*gpu));
    for (const auto& t : m.textures) EXPECT_TRUE(t);
}

// Group 8 of girl 8 shows the effect of cast_off: emptied when set, kept when not. Girls 2 and 17
// have few groups, which shows that hiding neither adds entries nor touches groups 0 to 5 there.
TEST_F(PartExtractorTest, HeadHidesGroupsByGirl) {
    struct Case {
        uint32_t hg;
        bool castOff;
        uint32_t groups;
        std::vector<size_t> sizes;
    };
    // One record per group, except where a group is emptied or loses a record.
    const std::vector<Case> cases = {
        {8, true, 10, {1, 1, 1, 1, 0, 0, 0, 0, 0, 1}},
        {8, false, 10, {1, 1, 1, 1, 0, 0, 0, 0, 1, 1}},
        {1, true, 9, {1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {11, false, 10, {1, 1, 1, 1, 0, 0, 0, 0, 1, 0}},
        {2, false, 3, {1, 1, 1}},
        {20, false, 9, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {17, false, 6, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        dir.WriteBytes(MakeFacePath(int(c.hg)),
                       demodata::WriteCharacterPart(Chain(c.groups, c.groups), Textures(5), 4));
        auto e = std::make_unique<TMDExtractorHead>(gpu.get(), nullptr, c.hg, 0, settings);
        // Has to be set before Build, which creates the model and hides the groups in the same
        // call.
        e->cast_off = c.castOff;
        TMDModel& m = Build(std::move(e));
        EXPECT_EQ(GroupSizes(m), c.sizes) << "girl " << c.hg << " cast off " << c.castOff;
    }
    // Girl 14 keeps groups 0-5 and loses record 1 of group 3.
    dir.WriteBytes(MakeFacePath(14), demodata::WriteCharacterPart(Chain(18, 6), Textures(5), 4));
    // Eighteen segments over six groups give three records each, so group 3 holds segments 3, 9
    // and 15. Dropping record 1 removes segment 9, and segment 15 moves into its place with first
    // index 90.
    TMDModel& m = Build(std::make_unique<TMDExtractorHead>(gpu.get(), nullptr, 14, 0, settings));
    EXPECT_EQ(GroupSizes(m), (std::vector<size_t>{3, 3, 3, 2, 3, 3}));
    EXPECT_EQ(m.drawRecordGroups[3][1].firstIndex, 6u * 15);  // segments 3, 15 remain
    for (const ModelMaterial& material : m.materials)
        EXPECT_EQ(material.constants[render::kMaterialLightRay + 2], 0.3f);
}

// The container's two textures come first and the ramp is appended as the third, so the materials'
// extra texture must be the view of the last slot.
TEST_F(PartExtractorTest, HairEndsWithTheRamp) {
    dir.WriteBytes(MakeHairPath(5), demodata::WriteCharacterPart(Chain(3, 1), Textures(2), 4));
    TMDModel& m = Build(std::make_unique<TMDExtractorHair>(gpu.get(), nullptr, 5, settings));
    ASSERT_EQ(m.textures.size(), 3u);
    EXPECT_EQ(m.textures.back(), GetRampTexture(*gpu));
    for (const ModelMaterial& material : m.materials) {
        EXPECT_EQ(material.extraTexture, m.textureViews.back());
        // Hair takes RayForStageAndHair, whose x is -0.4, where a body or head takes RayForShade.
        // The diffuse threshold stays 0 although the settings hold 0.25.
        EXPECT_EQ(material.constants[render::kMaterialLightRay + 0], -0.4f);
        EXPECT_EQ(material.constants[render::kMaterialHairHighlight + 0], 0.7f);
        EXPECT_EQ(material.constants[render::kMaterialHairHighlight + 1], 12.0f);
        EXPECT_EQ(material.constants[render::kMaterialHairHighlight + 2], 0.3f);
        EXPECT_EQ(material.constants[render::kMaterialDiffuseThreshold], 0.0f);
    }
}

TEST_F(PartExtractorTest, MicrophoneHandFollowsOneBone) {
    demodata::TmdDesc mesh = Chain(2, 1);
    for (auto& v : mesh.vertices) {
        // The four weights add up to 255, a full set of influences, so the test can see whether
        // the first is kept as it is or scaled up after the others are dropped.
        v.weight = {128, 64, 32, 31};
        v.bone = {0, 1, 2, 3};
    }
    const std::string path = MakeMicPath(false);
    dir.WriteBytes(path, demodata::WriteCharacterPart(mesh, Textures(2), 4));
    auto e = std::make_unique<TMDExtractorMicHand>(gpu.get(), path);
    // Checked before Build, which moves the extractor away and leaves `e` null.
    EXPECT_EQ(e->hg, 0u);
    EXPECT_EQ(e->physics, nullptr);
    EXPECT_EQ(e->GetPhysicsBody(nullptr), nullptr);
    TMDModel& m = Build(std::move(e));
    EXPECT_EQ(m.textures.size(), 2u);
    const auto* v = reinterpret_cast<const CharacterVertex*>(m.vertexBuffer->Mapped());
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
        // The first weight stays 128/255, about 0.502, and is not raised to 1 when the other three
        // are cleared.
        EXPECT_NEAR(v[i].weight[0], 128 / 255.0f, 1e-6f) << i;
        EXPECT_EQ(v[i].weight[1] + v[i].weight[2] + v[i].weight[3], 0.0f) << i;
    }
    // This extractor is given no settings, so the ray, highlight and threshold constants must be
    // zero even though the fixture's settings are not.
    for (const ModelMaterial& material : m.materials)
        for (uint32_t k :
             {uint32_t(render::kMaterialLightRay), render::kMaterialLightRay + 2,
              uint32_t(render::kMaterialHairHighlight), render::kMaterialHairHighlight + 2,
              uint32_t(render::kMaterialDiffuseThreshold)})
            EXPECT_EQ(material.constants[k], 0.0f) << k;
}

}  // namespace
