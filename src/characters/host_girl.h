#pragma once
// One girl on stage: her parts built from her costume (body, head, hair, accessories and the
// hand with the microphone), their armatures, and every frame's pose: the body by the dance
// and her root matrix, the other parts hung on body bones.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/accessory.h"
#include "characters/character_settings.h"
#include "characters/model.h"
#include "characters/part_extractors.h"
#include "render/descriptor_heap.h"
#include "render/draw_list.h"
#include "render/renderer_param.h"
#include "showdata/costume.h"
#include "showdata/karaoke.h"

namespace VYNHostGirl {

struct AccessoryPart {
    std::unique_ptr<Model> model;
    std::unique_ptr<Armature> armature;
    std::unique_ptr<PhysicsBody> physicsBody;  // stays null
    int32_t entryIndex = -1;                   // entry of the container
    platform::Matrix offset = platform::Matrix::Identity();
    std::unique_ptr<showdata::VYNMotion> motion;  // looping, or null
    int32_t connectBone = -1;                     // body bone id in the body's numbering
    int32_t bodyBone = -1;                        // the body armature's bone for connectBone
};

// What building a girl's parts came to.
enum class BuildStatus {
    Built,
    // The costume could not be built (a file missing or unreadable, a skeleton without a
    // bone it needs); a warning names it. The girl holds no parts; the show may build her
    // again in a fallback costume.
    CostumeFailed,
    // A head, hair or microphone file could not be read; a warning names it. Nothing of the
    // girl is built.
    PartFailed,
};

class HostGirl {
public:
    static constexpr uint32_t kDescriptorCount = 250;

    // `block`: the girl's descriptors (kDescriptorCount of them), every view of her parts.
    HostGirl(render::GpuWrapper* gpu, physics::PhysicsWorld* world, render::DescriptorBlock block);
    ~HostGirl();
    HostGirl(const HostGirl&) = delete;
    HostGirl& operator=(const HostGirl&) = delete;

    void SetCostume(std::shared_ptr<showdata::VYNCostume> c) { costume = std::move(c); }

    // Creates every extractor and model of the girl from hg, costume, hg_state, cast_off,
    // hasMic and settings. On failure the girl is left without parts; parts that need more
    // descriptors than her block holds are CostumeFailed (so is BuildArmatures then).
    [[nodiscard]] BuildStatus BuildParts();
    // Creates the armatures for `dance`'s data set (set `dance` first). CostumeFailed,
    // with the parts released, when the body's skeleton cannot take the motion.
    [[nodiscard]] BuildStatus BuildArmatures();
    // Poses every armature for frame index `frame` (0 or 1).
    void UpdateAttachments(int frame);
    // Deletes every part and extractor and rewinds the descriptor block.
    void ReleaseParts();

    void AddBuiltInAccessories();
    // Adds the models of one accessory container; a container that cannot be read, or
    // whose numbers are out of range, is skipped with a warning (false).
    bool AddAccessory(const std::string& path);
    // Index in the body armature of the bone the microphone hangs on, or -1.
    int MicHandBone();

    // Hands every part's drawables to the draw lists (the microphone only with hasMic).
    void AddToRenderer(render::DrawLists& lists);
    void SetRenderParams(const render::RendererParam& p);

    Armature* BodyArmature() const { return body.armature.get(); }
    // The extractor behind the body's armature and physics (TMD, glTF or composite).
    Extractor* BodyExtractor() const;
    bool HasParts() const { return body.model || body.armature || head.model; }

    // One part's model, armature and physics body.
    struct Part {
        std::unique_ptr<Model> model;
        std::unique_ptr<Armature> armature;
        std::unique_ptr<PhysicsBody> physicsBody;
        void Release();
    };

    render::GpuWrapper* gpu;
    physics::PhysicsWorld* physics;
    uint32_t hg = 0;
    Part body, head, hair, mic;
    std::vector<AccessoryPart> accessories;
    showdata::VYNKaraoke::Dance* dance = nullptr;            // drives the body
    const std::vector<platform::Matrix>* lipSync = nullptr;  // the lip sync's pose; drives the head
    bool bodyIsVorl = true;
    std::unique_ptr<TMDExtractorBody> bodyExtractor;
    std::unique_ptr<Extractor> gltfExtractor;
    std::shared_ptr<Extractor> compositeExtractor;
    std::unique_ptr<TMDExtractorHead> headExtractor;
    std::unique_ptr<TMDExtractorHair> hairExtractor;
    std::unique_ptr<TMDExtractorMicHand> micExtractor;
    std::vector<std::shared_ptr<TMDExtractorAcce>> accessoryExtractors;
    render::DescriptorBlock descriptorBlock;
    platform::Matrix rootMatrix = platform::Matrix::Identity();
    std::shared_ptr<showdata::VYNCostume> costume;
    uint32_t hg_state = 0;
    bool cast_off = false;
    bool hasMic = false;
    int32_t micBoneId = 30;  // second-set numbering: 30 right hand, 54 left
    int32_t micBone = -1;
    std::array<int32_t, 2> shadowBones{-1, -1};
    std::array<platform::Matrix, 2> shadowMatrices{platform::Matrix::Identity(),
                                                   platform::Matrix::Identity()};
    CharacterSettings settings;

private:
    BuildStatus BuildAllParts();
    BuildStatus BuildAllArmatures();
    // Every view of a girl's parts comes from her block: parts that need more are her
    // costume refused (CostumeFailed, with a warning and the parts released).
    BuildStatus RefuseOverBudget(const render::DescriptorBudgetExceeded& e);
    BuildStatus BuildBody();
    bool HasBodyBone(int bone) const;
    // Builds one part from a freshly made extractor; a file that cannot be read (or a
    // null extractor) gives false after a warning.
    // Runs `build`; an exception other than a fatal one is a warning and false.
    template <class Build>
    bool TryBuild(const char* what, Build&& build);
    template <class E, class Make>
    bool BuildPart(std::unique_ptr<E>& extractor, Part& part, const char* what, Make&& make);

    int headAnchor_ = -1;  // body bone the head and hair hang on
};

// glTF and composite bodies come from the glTF costume extractors (gltf_body.cpp): the
// extractor of the girl's costume (null, after a warning, when it cannot be made) and the
// body armature of such an extractor for a motion of the first (true) or second data set.
std::unique_ptr<Extractor> MakeGltfBodyExtractor(HostGirl& girl);
std::shared_ptr<Extractor> MakeCompositeBodyExtractor(HostGirl& girl);
std::unique_ptr<Armature> CreateGltfBodyArmature(Extractor& extractor, bool motionIsVorl);

}  // namespace VYNHostGirl
