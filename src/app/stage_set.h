#pragma once
// The stage sets of the two data sets as data, how a built stage is dressed with its
// flags and animations, and the stage effects that a song's cue switches on. Dressing and
// the effects work on the materials and bindings of a stage, so they run without a GPU;
// making the animations that play takes the GPU wrapper.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/stage_material.h"

namespace render {
class GpuWrapper;
}  // namespace render
namespace VYN {
class TextureAnimation;
class MonitorPictureSource;
}  // namespace VYN

namespace app {

struct UVScrollDesc {
    uint32_t material = 0;
    float uSpeed = 0.0f;  // texture units per millisecond
    float vSpeed = 0.0f;
};

// A monitor showing the rendered picture: bound as kind 1 (its texture) and then kind 0
// (fitting the picture), and drawn forward.
struct MonitorDesc {
    uint32_t material = 0;
    float aspect = 0.0f;
    float vrFactor = 0.0f;
};

struct StageDesc {
    std::string file;  // relative to the data-set root
    uint32_t modelIndex = 0;
    uint32_t textureIndex = 0;
    std::vector<int32_t> mappingPath;  // empty: no texture mapping
    bool compactVertices = false;
    std::vector<uint32_t> lightMaterials;
    std::vector<uint32_t> hiddenMaterials;
    std::vector<UVScrollDesc> uvScrolls;  // kind-0 bindings, in order
    std::optional<MonitorDesc> monitor;   // bound after the scrolls
};

struct FloorPatternDesc {
    uint32_t textureSet = 0;  // GTF set of the effects file
    uint32_t frames = 0;
};

// The two stage effects of the first (effects) stage.
struct StageEffectsDesc {
    std::string file;  // relative to the data-set root
    std::vector<FloorPatternDesc> floorPatterns;
    uint32_t floorMaterial = 0;
    render::TextureAnimationBindingKind floorKind = render::TextureAnimationBindingKind::Constants;
    uint32_t patternSet = 0;
    int32_t patternRate = 0;  // images per second
    uint32_t patternMaterial = 0;
    render::TextureAnimationBindingKind patternKind =
        render::TextureAnimationBindingKind::Constants;
};

struct StageSetDesc {
    int32_t stageType = 0;          // the data set: 0 first, 1 second
    std::string root;               // the data-set root
    std::vector<StageDesc> stages;  // in build order; the first receives the effects
    StageEffectsDesc effects;
};

StageSetDesc VorlStageSet();
StageSetDesc TuloStageSet();

// Makes the animations of a stage set; the stage set-up does not care how they play.
class StageAnimationFactory {
public:
    virtual ~StageAnimationFactory() = default;
    virtual std::shared_ptr<VYN::TextureAnimation> UVOffset(float uSpeed, float vSpeed) = 0;
    virtual std::shared_ptr<VYN::TextureAnimation> Monitor(float aspect, float vrFactor) = 0;
    virtual std::shared_ptr<VYN::TextureAnimation> FloorLights(
        const std::string& path, std::span<const FloorPatternDesc> patterns) = 0;
    virtual std::shared_ptr<VYN::TextureAnimation> LightPattern(const std::string& path,
                                                                uint32_t textureSet,
                                                                int32_t rate) = 0;
};

// The animations the viewer plays: textures and views made on the GPU wrapper; the monitors
// show the previous picture of `pictures`.
class GpuStageAnimationFactory final : public StageAnimationFactory {
public:
    GpuStageAnimationFactory(render::GpuWrapper& gpu,
                             std::shared_ptr<const VYN::MonitorPictureSource> pictures)
        : gpu_(gpu), pictures_(std::move(pictures)) {}
    std::shared_ptr<VYN::TextureAnimation> UVOffset(float uSpeed, float vSpeed) override;
    std::shared_ptr<VYN::TextureAnimation> Monitor(float aspect, float vrFactor) override;
    std::shared_ptr<VYN::TextureAnimation> FloorLights(
        const std::string& path, std::span<const FloorPatternDesc> patterns) override;
    std::shared_ptr<VYN::TextureAnimation> LightPattern(const std::string& path,
                                                        uint32_t textureSet, int32_t rate) override;

private:
    render::GpuWrapper& gpu_;
    std::shared_ptr<const VYN::MonitorPictureSource> pictures_;
};

// The file of a stage or of the effects under the set's root.
std::string StageFilePath(const StageSetDesc& set, const std::string& file);

// Sets the material flags of a built stage and binds its animations. A material the stage
// does not have is reported and that flag or binding skipped.
void DressStage(render::StageMaterialState& stage, const StageDesc& def,
                StageAnimationFactory& factory, std::vector<std::string>& problems);

// The bindings that attaching adds to the effects stage (floor lights, then the light
// pattern), skipping one whose material the effects stage lacks.
std::vector<render::TextureAnimationBinding> MakeStageEffects(const StageSetDesc& set,
                                                              size_t effectsMaterialCount,
                                                              StageAnimationFactory& factory,
                                                              std::vector<std::string>& problems);

// Appends the effect bindings to the effects stage; on the first attach starts them at
// `now` and switches the data set's effect on (second data set: material 0's parameter 1.0;
// first: materials 7 and 8 drawn as lights). Returns true when the draw lists must be
// refilled for changed flags. Without an effects stage nothing happens.
bool AttachEffectBindings(render::StageMaterialState* effectsStage,
                          const std::vector<render::TextureAnimationBinding>& stageEffects,
                          uint32_t& effectState, int32_t stageType, uint32_t now);

// Removes every binding of the effect materials from the effects stage and restores those
// materials as built; second data set: material 0's parameter back to 0.0.
void DetachEffectBindings(render::StageMaterialState* effectsStage,
                          const std::vector<render::TextureAnimationBinding>& stageEffects,
                          uint32_t& effectState, int32_t stageType);

}  // namespace app
