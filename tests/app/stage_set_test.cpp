/*
 * Checks how a stage set's description becomes texture animation bindings and material flags, and
 * how those bindings are run, attached and detached. A set goes through DressStage, stage by
 * stage, and then MakeStageEffects; both add warnings to one shared problem list. Recorded
 * animations are compared as text, so an expected list shows material, kind and parameters at
 * once. The effect tests attach to an already dressed stage, change its textures as a frame would,
 * and expect the detach to bring back the saved materials. That round trip relies on the saved
 * copy being taken before any dressing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/recording_animations.h"
#include "app/stage_set.h"
#include "render/texture_animation.h"

using namespace app;

namespace {

// A stage of `n` materials with a constant block each, saved as built.
struct FakeStage {
    // The constants are sized up front because each material keeps a pointer into this vector;
    // growing it later would leave those pointers dangling. Moving the vector keeps its buffer,
    // but the materials of a copied FakeStage would still point at the source's blocks.
    explicit FakeStage(size_t n) : constants(n) {
        for (size_t i = 0; i < n; ++i) {
            render::StageMaterial m;
            // The index starts at 100 so that a material's own texture differs from the view ids
            // the probe animations hand out: material 2 owns 102, while the probes use small
            // numbers such as 7 or 42.
            m.texture0 = {uint32_t(100 + i)};
            m.constants = &constants[i];
            state.materials.push_back(m);
        }
        // Saved last, so the copy holds the textures and constant pointers but none of the flags
        // that DressStage sets later.
        state.savedMaterials = state.materials;
    }
    std::vector<render::StageMaterialConstants> constants;
    render::StageMaterialState state;
};

// Gives "material/kind description", with the kind as its enum number, for example "9/0 uv offset
// 0 0.00012". An animation that is not a RecordingAnimation, such as a ProbeAnimation, or a null
// one, makes the cast yield null and prints "?".
std::string Describe(const render::TextureAnimationBinding& b) {
    auto* still = dynamic_cast<vyn_test::RecordingAnimation*>(b.animation.get());
    return std::to_string(b.material) + "/" + std::to_string(uint32_t(b.kind)) + " " +
           (still ? still->Description() : "?");
}

std::vector<std::string> Describe(const std::vector<render::TextureAnimationBinding>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(Describe(b));
    return out;
}

TEST(StageSets, FilesAndParametersOfBothDataSets) {
    struct Row {
        std::string file;
        uint32_t model, texture;
        std::vector<int32_t> mapping;
        bool compact;
    };
    // Flattens each stage into plain values, with the set's path already joined to the file name,
    // so that a mismatch points at one field of one row.
    auto rows = [](const StageSetDesc& set) {
        std::vector<Row> out;
        for (const StageDesc& s : set.stages)
            out.push_back({StageFilePath(set, s.file), s.modelIndex, s.textureIndex, s.mappingPath,
                           s.compactVertices});
        return out;
    };
    // ASSERT_EQ leaves only this lambda, not the test. It has to come first, since the loop
    // indexes both lists by the length of `got`.
    auto equal = [](const std::vector<Row>& got, const std::vector<Row>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].file, want[i].file) << i;
            EXPECT_EQ(got[i].model, want[i].model) << i;
            EXPECT_EQ(got[i].texture, want[i].texture) << i;
            EXPECT_EQ(got[i].mapping, want[i].mapping) << i;
            EXPECT_EQ(got[i].compact, want[i].compact) << i;
        }
    };
    const StageSetDesc vorl = VorlStageSet();
    EXPECT_EQ(vorl.stageType, 0);
    equal(rows(vorl), {{"GAMEDATA/VORL/field/stage/vorl_red_stv.cat", 0, 1, {}, true},
                       {"GAMEDATA/VORL/field/club/vorl_red_fc.cat", 3, 0, {6}, true},
                       {"GAMEDATA/VORL/field/sofa_table/vorl_red_st.cat", 4, 0, {0, 8}, true}});
    const StageSetDesc tulo = TuloStageSet();
    EXPECT_EQ(tulo.stageType, 1);
    // There is one row per stage, not per file: no5c1.inr appears twice, with models 6 and 7 and
    // different mapping paths.
    equal(rows(tulo), {{"GAMEDATA/TULO/field/no5c1/no5c1.stg", 1, 8, {6}, false},
                       {"GAMEDATA/TULO/field/no5c1/no5c1.inr", 6, 0, {13}, false},
                       {"GAMEDATA/TULO/field/no5c1/no5c1.inr", 7, 0, {15}, false},
                       {"GAMEDATA/TULO/field/no5c1/no5c1.sofa", 6, 0, {14}, true}});
}

// Dresses every stage of a set on fake stages of `materials` materials each and makes its
// effects; returns the stages' bindings as text, one list per stage, then the effects.
std::vector<std::vector<std::string>> DressAll(const StageSetDesc& set, size_t materials,
                                               std::vector<FakeStage>& stages,
                                               std::vector<std::string>& problems) {
    vyn_test::RecordingAnimationFactory factory;
    std::vector<std::vector<std::string>> out;
    for (const StageDesc& def : set.stages) {
        // Growing the vector can move the earlier stages, so the new one is reached through back()
        // afterwards and no reference is kept from one pass to the next.
        stages.emplace_back(materials);
        DressStage(stages.back().state, def, factory, problems);
        out.push_back(Describe(stages.back().state.bindings));
    }
    // Effects are made from the material count alone, without a stage. Their list comes last, so
    // its index equals the number of stages: 3 for the first data set, 4 for the second.
    out.push_back(Describe(MakeStageEffects(set, materials, factory, problems)));
    return out;
}

TEST(StageSets, FirstDataSetBindingsAndFlags) {
    std::vector<FakeStage> stages;
    std::vector<std::string> problems;
    const auto got = DressAll(VorlStageSet(), 10, stages, problems);
    EXPECT_TRUE(problems.empty());
    const std::string s = "GAMEDATA/VORL/field/stage/vorl_red_stv.cat";
    const std::vector<std::vector<std::string>> want = {
        {"9/0 uv offset 0 0.00012", "2/1 monitor 1.7777778 0.95", "2/0 monitor 1.7777778 0.95"},
        {},
        {},
        {"8/1 floor lights " + s + " 4:4 5:16 6:20 7:8 8:4 9:2 10:16",
         "6/1 light pattern " + s + " 3 6"},
    };
    EXPECT_EQ(got, want);
    const auto& first = stages[0].state;
    // Compares the pointers, because two separate monitors with equal parameters would print the
    // same text and pass the check above.
    EXPECT_EQ(first.bindings[1].animation, first.bindings[2].animation);  // one monitor
    // Goes through all ten materials, so a flag on a wrong material fails as well as a missing
    // one.
    for (size_t m = 0; m < 10; ++m) {
        EXPECT_EQ(first.materials[m].light, m == 7 || m == 8) << m;
        EXPECT_EQ(first.materials[m].forward, m == 2) << m;
        EXPECT_EQ(first.materials[m].hidden, 0) << m;
    }
}

TEST(StageSets, SecondDataSetBindingsAndFlags) {
    std::vector<FakeStage> stages;
    std::vector<std::string> problems;
    // The second stage binds materials up to 27, so 30 leaves nothing to skip and the problem list
    // must stay empty.
    const auto got = DressAll(TuloStageSet(), 30, stages, problems);
    EXPECT_TRUE(problems.empty());
    const std::string g = "GAMEDATA/TULO/field/no5c1/no5c1.stg";
    const std::vector<std::vector<std::string>> want = {
        {"6/0 uv offset 0.00015 0"},
        {"25/0 uv offset 0.0003 0", "26/0 uv offset 0.0002 0", "27/0 uv offset 0 0.00045",
         "22/0 uv offset 0 0.00025", "0/0 uv offset 0 -0.00055", "23/1 monitor 1.3139449 0.7",
         "23/0 monitor 1.3139449 0.7"},
        {"8/0 uv offset 0.00025 0"},
        {},
        {"0/2 floor lights " + g + " 1:4 2:16 3:20 4:8 5:4 6:2 7:16",
         "0/1 light pattern " + g + " 0 3"},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(stages[0].state.materials[8].light);
    EXPECT_TRUE(stages[1].state.materials[23].forward);
    EXPECT_TRUE(stages[2].state.materials[8].light);
    EXPECT_TRUE(stages[2].state.materials[7].hidden);
    // The four checks above name the expected flags; a total of 4 over all stages then rules out
    // any further flag.
    int flagged = 0;
    for (const auto& st : stages)
        for (const auto& m : st.state.materials) flagged += m.light + m.forward + m.hidden;
    EXPECT_EQ(flagged, 4);
}

TEST(StageSets, MaterialsTheStageLacksAreSkippedWithAWarning) {
    std::vector<FakeStage> stages;
    std::vector<std::string> problems;
    // Eight materials: the first data set's light flag on 8, the scroll on 9 and the floor
    // lights on 8 have no material; the rest is bound.
    const auto got = DressAll(VorlStageSet(), 8, stages, problems);
    // The scroll on material 9 is gone, but both monitor bindings on material 2 stay in their
    // order: one skipped entry does not stop the rest.
    EXPECT_EQ(got[0], (std::vector<std::string>{"2/1 monitor 1.7777778 0.95",
                                                "2/0 monitor 1.7777778 0.95"}));
    // Must hold before got[3][0] is read. Of the two effects only the light pattern on material 6
    // is left.
    ASSERT_EQ(got[3].size(), 1u);
    EXPECT_EQ(got[3][0].substr(0, 4), "6/1 ");
    // Material 7 is the last valid index of eight, so the flag next to the skipped one still has
    // to be set.
    EXPECT_TRUE(stages[0].state.materials[7].light);
    // The warnings come in working order: the first stage's flag, then its scroll, and the effects
    // last, as DressAll makes them after the stages.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("light flag: the stage has 8 materials, no material 8"),
              std::string::npos)
        << problems[0];
    EXPECT_NE(problems[1].find("texture scroll"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("floor lights"), std::string::npos) << problems[2];

    // A stage with no materials at all gets nothing.
    stages.clear();
    // DressAll appends to this list, so without the clear the count below would start from the
    // three earlier warnings.
    problems.clear();
    const auto none = DressAll(TuloStageSet(), 0, stages, problems);
    for (const auto& list : none) EXPECT_TRUE(list.empty());
    // Fully dressed, this set gives 11 bindings and 4 flags, yet 13 warnings are expected: they do
    // not match bindings and flags one to one.
    EXPECT_EQ(problems.size(), 13u);
}

// Counts its updates, writes its id into the u offset and shows its own view.
class ProbeAnimation final : public VYN::TextureAnimation {
public:
    explicit ProbeAnimation(uint32_t view, bool hasTexture = true)
        : view_{view}, hasTexture_(hasTexture) {}
    void Start(uint32_t now) override { started = now; }
    void Update(uint32_t now) override { updated = now; }
    // The view index doubles as the id, so one number shows whether the constants or a texture
    // slot was written.
    void Apply(render::StageMaterialConstants* c) override { c->uOffset = float(view_.index); }
    // Null stands for an animation without a texture. Otherwise the pointer leads into this object
    // and is valid only as long as the probe lives.
    const render::StageDescriptorHandle* GetTexture() override {
        return hasTexture_ ? &view_ : nullptr;
    }
    // Zero means not called yet, which works because the tests pass nonzero times.
    uint32_t started = 0, updated = 0;

private:
    render::StageDescriptorHandle view_;
    bool hasTexture_;
};

TEST(ApplyTextureAnimations, EachKindWritesItsPartOfTheMaterial) {
    FakeStage stage(3);
    auto a = std::make_shared<ProbeAnimation>(7);
    auto b = std::make_shared<ProbeAnimation>(8);
    auto none = std::make_shared<ProbeAnimation>(9, false);
    auto lost = std::make_shared<ProbeAnimation>(10);
    // Besides the three normal kinds, the list holds an animation without a texture, a kind value
    // of 5, and material 3, which is one past the end of a stage of three.
    stage.state.bindings = {{0, render::TextureAnimationBindingKind::Constants, a},
                            {1, render::TextureAnimationBindingKind::Texture0, a},
                            {1, render::TextureAnimationBindingKind::Texture1, b},
                            {2, render::TextureAnimationBindingKind::Texture0, none},
                            {2, render::TextureAnimationBindingKind(5), b},
                            {3, render::TextureAnimationBindingKind::Texture0, lost}};
    render::ApplyTextureAnimations(stage.state, 1234);
    // Updating does not depend on a usable target: `lost` gets the time although its material does
    // not exist.
    for (auto* p : {a.get(), b.get(), none.get(), lost.get()}) EXPECT_EQ(p->updated, 1234u);
    EXPECT_FLOAT_EQ(stage.constants[0].uOffset, 7.0f);
    EXPECT_EQ(stage.state.materials[1].texture0.index, 7u);
    EXPECT_EQ(stage.state.materials[1].texture1.index, 8u);
    EXPECT_EQ(stage.state.materials[2].texture0.index, 102u);  // no texture: keeps its own
    EXPECT_FLOAT_EQ(stage.constants[2].uOffset, 0.0f);         // unknown kind: update only
}

TEST(StageEffects, FirstDataSetAttachThenDetachRestoresTheMaterials) {
    const StageSetDesc set = VorlStageSet();
    FakeStage stage(10);
    vyn_test::RecordingAnimationFactory factory;
    std::vector<std::string> problems;
    DressStage(stage.state, set.stages[0], factory, problems);
    const auto own = Describe(stage.state.bindings);
    const auto effects = MakeStageEffects(set, 10, factory, problems);
    // Taken after the dressing, so unlike savedMaterials it includes the flags set there.
    const auto before = stage.state.materials;

    uint32_t state = 0;
    // The 0 matches this set's stageType. With it the call returns true and moves `state` from 0
    // to 1.
    EXPECT_TRUE(AttachEffectBindings(&stage.state, effects, state, 0, 5000));
    EXPECT_EQ(state, 1u);
    // Effects are expected behind the stage's own bindings, in their given order.
    auto after = own;
    for (const auto& e : effects) after.push_back(Describe(e));
    EXPECT_EQ(Describe(stage.state.bindings), after);
    for (const auto& e : effects)
        EXPECT_EQ(dynamic_cast<vyn_test::RecordingAnimation&>(*e.animation).StartTime(), 5000u);
    EXPECT_TRUE(stage.state.materials[7].light && stage.state.materials[8].light);

    // The frame loop swaps textures in; the detach undoes it.
    stage.state.materials[8].texture0 = {555};
    // 555 and 556 differ from the built indices 108 and 106, so a detach that left the textures
    // alone would be noticed.
    stage.state.materials[6].texture0 = {556};
    DetachEffectBindings(&stage.state, effects, state, 0);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(Describe(stage.state.bindings), own);
    // Materials 6 and 8 are back as built (8 loses the light flag the set-up gave it);
    // the others are untouched.
    for (uint32_t m : {6u, 8u}) {
        EXPECT_EQ(stage.state.materials[m].texture0, stage.state.savedMaterials[m].texture0);
        EXPECT_EQ(stage.state.materials[m].light, stage.state.savedMaterials[m].light);
    }
    // These flags came from the dressing and are absent from savedMaterials. They survive only
    // because the detach restores the effects' materials and not the whole list.
    EXPECT_TRUE(stage.state.materials[7].light);
    EXPECT_TRUE(stage.state.materials[2].forward);
    EXPECT_EQ(stage.state.materials[2].texture0, before[2].texture0);
}

TEST(StageEffects, SecondDataSetBothEffectsOnMaterialZero) {
    const StageSetDesc set = TuloStageSet();
    FakeStage stage(10);
    std::vector<std::string> problems;
    vyn_test::RecordingAnimationFactory factory;
    DressStage(stage.state, set.stages[0], factory, problems);
    // Effects that show textures, so the frame loop changes both slots of material 0.
    std::vector<render::TextureAnimationBinding> effects = {
        {0, render::TextureAnimationBindingKind::Texture1, std::make_shared<ProbeAnimation>(41)},
        {0, render::TextureAnimationBindingKind::Texture0, std::make_shared<ProbeAnimation>(42)}};
    uint32_t state = 0;
    EXPECT_FALSE(AttachEffectBindings(&stage.state, effects, state, 1, 77));
    // For stage type 1 the attach also marks the constant block of material 0; the detach has to
    // set it back to 0.
    EXPECT_FLOAT_EQ(stage.constants[0].parameter, 1.0f);
    // One scroll from the dressing plus the two effects.
    EXPECT_EQ(stage.state.bindings.size(), 3u);
    render::ApplyTextureAnimations(stage.state, 100);
    EXPECT_EQ(stage.state.materials[0].texture0.index, 42u);
    EXPECT_EQ(stage.state.materials[0].texture1.index, 41u);
    for (const auto& e : effects)
        EXPECT_EQ(static_cast<ProbeAnimation&>(*e.animation).started, 77u);

    DetachEffectBindings(&stage.state, effects, state, 1);
    // A probe left behind would show up as an extra entry ending in "?".
    EXPECT_EQ(Describe(stage.state.bindings),
              (std::vector<std::string>{"6/0 uv offset 0.00015 0"}));
    // Both effects share material 0, so the detach must bring back both slots: the built texture
    // 100 and an empty texture1.
    EXPECT_EQ(stage.state.materials[0].texture0.index, 100u);
    EXPECT_FALSE(stage.state.materials[0].texture1);
    EXPECT_FLOAT_EQ(stage.constants[0].parameter, 0.0f);
    EXPECT_EQ(state, 0u);
}

TEST(StageEffects, WithoutAStageNothingHappens) {
    uint32_t state = 0;
    std::vector<render::TextureAnimationBinding> effects = {
        {0, render::TextureAnimationBindingKind::Texture0, std::make_shared<ProbeAnimation>(1)}};
    // With a null stage neither call may change `state`, and the probe's start time of 0 shows
    // that no animation was started.
    EXPECT_FALSE(AttachEffectBindings(nullptr, effects, state, 2, 10));
    EXPECT_EQ(state, 0u);
    DetachEffectBindings(nullptr, effects, state, 2);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(static_cast<ProbeAnimation&>(*effects[0].animation).started, 0u);
}

}  // namespace
