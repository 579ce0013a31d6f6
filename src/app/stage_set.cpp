/*
 * Describes two stage sets as plain data and turns such data into material flags and animation
 * bindings. DressStage applies a description to a stage once it is loaded, while MakeStageEffects
 * prepares bindings that are kept aside for later. AttachEffectBindings and DetachEffectBindings
 * then add those bindings to the effects stage and take them out, with the caller's effectState
 * recording whether the effect is running. Material indices are checked against the loaded stage
 * before use, and animations are made through a factory, so the same steps work with any
 * implementation of it.
 */
#include "app/stage_set.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/data_roots.h"
#include "render/pattern_animation.h"
#include "render/texture_animation.h"

namespace app {

namespace {

// The floor lights of both data sets play seven patterns of these frame counts.
constexpr uint32_t kFloorFrames[] = {4, 16, 20, 8, 4, 2, 16};

// Pattern i takes texture set firstSet + i, so the sets must lie next to each other in the file:
// firstSet 4 uses sets 4 to 10, firstSet 1 uses sets 1 to 7.
std::vector<FloorPatternDesc> FloorPatterns(uint32_t firstSet) {
    std::vector<FloorPatternDesc> patterns;
    for (uint32_t i = 0; i < std::size(kFloorFrames); ++i)
        patterns.push_back({firstSet + i, kFloorFrames[i]});
    return patterns;
}

}  // namespace

StageSetDesc VorlStageSet() {
    StageSetDesc set;
    set.stageType = 0;
    set.root = platform::GetVorlDataRoot();
    const std::string stage = "field/stage/vorl_red_stv.cat";
    StageDesc first{.file = stage, .modelIndex = 0, .textureIndex = 1, .compactVertices = true};
    first.lightMaterials = {7, 8};
    // Speeds are per millisecond: 0.00012 moves the texture 0.12 units a second, one full repeat
    // in about 8.3 seconds.
    first.uvScrolls = {{9, 0.0f, 0.00012f}};
    // The aspect is 16:9 written out as a decimal.
    first.monitor = MonitorDesc{2, 1.7777778f, 0.95f};
    StageDesc club{.file = "field/club/vorl_red_fc.cat",
                   .modelIndex = 3,
                   .textureIndex = 0,
                   .mappingPath = {6},
                   .compactVertices = true};
    StageDesc sofa{.file = "field/sofa_table/vorl_red_st.cat",
                   .modelIndex = 4,
                   .textureIndex = 0,
                   .mappingPath = {0, 8},
                   .compactVertices = true};
    // The order matters: the first entry is the one that receives the effects, whose material
    // numbers below refer to it.
    set.stages = {first, club, sofa};
    // The effects read their textures from the same file as the first stage. The two effects use
    // different materials, 8 and 6, so each can take the Texture0 slot.
    set.effects = {.file = stage,
                   .floorPatterns = FloorPatterns(4),
                   .floorMaterial = 8,
                   .floorKind = render::TextureAnimationBindingKind::Texture0,
                   .patternSet = 3,
                   .patternRate = 6,
                   .patternMaterial = 6,
                   .patternKind = render::TextureAnimationBindingKind::Texture0};
    return set;
}

StageSetDesc TuloStageSet() {
    StageSetDesc set;
    set.stageType = 1;
    set.root = platform::GetTuloDataRoot();
    // The files of the stage named "no5c1": the stage, its interior and the sofas.
    const std::string name = "no5c1";
    // Gives "field/no5c1/no5c1"; the suffixes .stg, .inr and .sofa complete the three file names.
    const std::string base = "field/" + name + "/" + name;
    StageDesc first{.file = base + ".stg",
                    .modelIndex = 1,
                    .textureIndex = 8,
                    .mappingPath = {6},
                    .compactVertices = false};
    first.lightMaterials = {8};
    first.uvScrolls = {{6, 0.00015f, 0.0f}};
    StageDesc interior{.file = base + ".inr",
                       .modelIndex = 6,
                       .textureIndex = 0,
                       .mappingPath = {13},
                       .compactVertices = false};
    // A negative speed scrolls the other way. Material 0 has the fastest scroll here, one repeat
    // in about 1.8 seconds.
    interior.uvScrolls = {{25, 0.0003f, 0.0f},
                          {26, 0.0002f, 0.0f},
                          {27, 0.0f, 0.00045f},
                          {22, 0.0f, 0.00025f},
                          {0, 0.0f, -0.00055f}};
    interior.monitor = MonitorDesc{23, 1.3139449f, 0.7f};
    // The same file as `interior` with another model and mapping path, so it is built as a stage
    // of its own with its own flags and bindings.
    StageDesc interior2{.file = base + ".inr",
                        .modelIndex = 7,
                        .textureIndex = 0,
                        .mappingPath = {15},
                        .compactVertices = false};
    interior2.lightMaterials = {8};
    interior2.hiddenMaterials = {7};
    interior2.uvScrolls = {{8, 0.00025f, 0.0f}};
    StageDesc sofa{.file = base + ".sofa",
                   .modelIndex = 6,
                   .textureIndex = 0,
                   .mappingPath = {14},
                   .compactVertices = true};
    set.stages = {first, interior, interior2, sofa};
    // Both effects sit on material 0 here, the floor in Texture1 and the pattern in Texture0. The
    // kinds must stay different, or the two would compete for one slot.
    set.effects = {.file = base + ".stg",
                   .floorPatterns = FloorPatterns(1),
                   .floorMaterial = 0,
                   .floorKind = render::TextureAnimationBindingKind::Texture1,
                   .patternSet = 0,
                   .patternRate = 3,
                   .patternMaterial = 0,
                   .patternKind = render::TextureAnimationBindingKind::Texture0};
    return set;
}

std::shared_ptr<VYN::TextureAnimation> GpuStageAnimationFactory::UVOffset(float uSpeed,
                                                                          float vSpeed) {
    return std::make_shared<VYN::TextureAnimationUVOffset>(uSpeed, vSpeed);
}

std::shared_ptr<VYN::TextureAnimation> GpuStageAnimationFactory::Monitor(float aspect,
                                                                         float vrFactor) {
    return std::make_shared<VYN::TextureAnimationMonitor>(pictures_, aspect, vrFactor);
}

std::shared_ptr<VYN::TextureAnimation> GpuStageAnimationFactory::FloorLights(
    const std::string& path, std::span<const FloorPatternDesc> patterns) {
    // The patterns are added in the order given, which fixes their numbering. The finished object
    // is then moved into shared ownership, so `floor` must not be used after the return
    // expression.
    VYN::TextureAnimationPatternStageFloorLED floor(gpu_);
    for (const FloorPatternDesc& p : patterns) floor.AddPattern(path, p.textureSet, p.frames);
    return VYN::MakeSharedFloorLEDAnimation(std::move(floor));
}

std::shared_ptr<VYN::TextureAnimation> GpuStageAnimationFactory::LightPattern(
    const std::string& path, uint32_t textureSet, int32_t rate) {
    return VYN::MakeSharedPatternAnimation(
        VYN::TextureAnimationPattern(gpu_, path, textureSet, rate));
}

std::string StageFilePath(const StageSetDesc& set, const std::string& file) {
    return set.root + "/" + file;
}

namespace {

// Whether `material` names a material of a stage with `count`; reports it when not.
bool HasMaterial(size_t count, uint32_t material, const std::string& what,
                 std::vector<std::string>& problems) {
    // The index is unsigned, so this one comparison covers the whole range: with 9 materials 0 to
    // 8 pass and 9 is reported. A stage without materials rejects all of them.
    if (material < count) return true;
    problems.push_back(fmt::format("{}: the stage has {} materials, no material {}; skipped", what,
                                   count, material));
    return false;
}

}  // namespace

// Each entry is checked on its own, so one bad index costs that flag or binding and the rest still
// apply. The factory is called only after the check has passed, so no animation is made for a
// material that is not there.
void DressStage(render::StageMaterialState& stage, const StageDesc& def,
                StageAnimationFactory& factory, std::vector<std::string>& problems) {
    const size_t count = stage.materials.size();
    // The model index belongs in the label because two stages of one set can come from the same
    // file.
    const std::string label = fmt::format("{} model {}", def.file, def.modelIndex);
    for (uint32_t m : def.lightMaterials)
        if (HasMaterial(count, m, label + " light flag", problems)) stage.materials[m].light = 1;
    for (uint32_t m : def.hiddenMaterials)
        if (HasMaterial(count, m, label + " hidden flag", problems)) stage.materials[m].hidden = 1;
    for (const UVScrollDesc& s : def.uvScrolls)
        if (HasMaterial(count, s.material, label + " texture scroll", problems))
            stage.bindings.push_back({s.material, render::TextureAnimationBindingKind::Constants,
                                      factory.UVOffset(s.uSpeed, s.vSpeed)});
    // The scrolls are already bound at this point, so the monitor's bindings come after them in
    // the list.
    if (def.monitor && HasMaterial(count, def.monitor->material, label + " monitor", problems)) {
        const MonitorDesc& m = *def.monitor;
        // One animation object serves both bindings, so the texture and the constants come from
        // the same state. Two separate objects could drift apart.
        auto monitor = factory.Monitor(m.aspect, m.vrFactor);
        stage.bindings.push_back(
            {m.material, render::TextureAnimationBindingKind::Texture0, monitor});
        stage.bindings.push_back(
            {m.material, render::TextureAnimationBindingKind::Constants, monitor});
        stage.materials[m.material].forward = 1;
    }
}

std::vector<render::TextureAnimationBinding> MakeStageEffects(const StageSetDesc& set,
                                                              size_t effectsMaterialCount,
                                                              StageAnimationFactory& factory,
                                                              std::vector<std::string>& problems) {
    const StageEffectsDesc& e = set.effects;
    const std::string path = StageFilePath(set, e.file);
    std::vector<render::TextureAnimationBinding> effects;
    // The count must be that of the stage the effects will be attached to, since the indices are
    // not checked again when the bindings are appended.
    if (HasMaterial(effectsMaterialCount, e.floorMaterial, "floor lights", problems))
        effects.push_back(
            {e.floorMaterial, e.floorKind, factory.FloorLights(path, e.floorPatterns)});
    if (HasMaterial(effectsMaterialCount, e.patternMaterial, "light pattern", problems))
        effects.push_back({e.patternMaterial, e.patternKind,
                           factory.LightPattern(path, e.patternSet, e.patternRate)});
    return effects;
}

namespace {

// The first data set's effects draw these materials of the effects stage as lights.
constexpr uint32_t kVorlEffectLights[] = {7, 8};

// Does nothing when the stage has no materials or material 0 has no constants, so callers need no
// check of their own.
void SetEffectParameter(render::StageMaterialState& stage, float value) {
    if (!stage.materials.empty() && stage.materials[0].constants)
        stage.materials[0].constants->parameter = value;
}

}  // namespace

// effectState separates a first attach from a repeated one. When it is already 1 the bindings are
// still appended, but the animations keep their start time and the return value is false.
bool AttachEffectBindings(render::StageMaterialState* effectsStage,
                          const std::vector<render::TextureAnimationBinding>& stageEffects,
                          uint32_t& effectState, int32_t stageType, uint32_t now) {
    if (!effectsStage) return false;
    // The stage gets copies of the bindings, while the caller's list stays whole for detaching and
    // for the next attach.
    effectsStage->bindings.insert(effectsStage->bindings.end(), stageEffects.begin(),
                                  stageEffects.end());
    bool refill = false;
    if (effectState == 0) {
        for (const render::TextureAnimationBinding& e : stageEffects)
            if (e.animation) e.animation->Start(now);
        // A changed constant needs no refill. The light flag does, because it decides how the draw
        // lists treat the material.
        if (stageType == 1) {
            SetEffectParameter(*effectsStage, 1.0f);
        } else {
            for (uint32_t m : kVorlEffectLights)
                if (m < effectsStage->materials.size()) effectsStage->materials[m].light = 1;
            refill = true;
        }
    }
    effectState = 1;
    return refill;
}

void DetachEffectBindings(render::StageMaterialState* effectsStage,
                          const std::vector<render::TextureAnimationBinding>& stageEffects,
                          uint32_t& effectState, int32_t stageType) {
    if (!effectsStage) return;
    auto& bindings = effectsStage->bindings;
    for (const render::TextureAnimationBinding& e : stageEffects) {
        // Bindings are matched by material and not by animation, so one detach also clears the
        // copies of repeated attaches. A scroll or monitor bound to an effect material would go
        // too; the two sets here avoid that, with effects on 8 and 6 beside bindings on 9 and 2,
        // and effects on 0 beside a scroll on 6.
        std::erase_if(bindings, [&](const render::TextureAnimationBinding& b) {
            return b.material == e.material;
        });
        // The whole entry is put back, flags included. Both lists are checked because the saved
        // one may be shorter.
        if (e.material < effectsStage->materials.size() &&
            e.material < effectsStage->savedMaterials.size())
            effectsStage->materials[e.material] = effectsStage->savedMaterials[e.material];
    }
    // Comes after the restore: in the second data set the effects sit on material 0, so the value
    // must go into the entry that stays.
    if (stageType == 1) SetEffectParameter(*effectsStage, 0.0f);
    // Back to 0, so the next attach starts the animations again from its own time.
    effectState = 0;
}

}  // namespace app
