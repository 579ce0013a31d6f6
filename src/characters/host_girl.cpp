/*
 * Turns one girl's costume into extractors, models and armatures, then poses and draws them.
 * BuildParts comes first, then BuildArmatures once `dance` is set; after that UpdateAttachments
 * poses the body and hangs the other parts on its bones, and AddToRenderer hands over the posed
 * armatures. The parts share one descriptor block: when it runs out, DescriptorBudgetExceeded
 * passes the per-part handlers and ends in RefuseOverBudget. ReleaseParts undoes a build and
 * rewinds the block, so another costume can be built afterwards.
 */
#include "characters/host_girl.h"

#include <atomic>
#include <string>

#include "platform/data_roots.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

namespace {

// Where the microphone sits in the hand's bone space.
const platform::Matrix& MicOffset() {
    static const platform::Matrix offset = platform::Matrix::Translation(-0.5f, -1.0f, 0.0f);
    return offset;
}

// Names the costume in warnings by the first source it has: the glTF path, then the game file,
// then the first of the composite's glTF files.
std::string CostumeName(const showdata::VYNCostume& c) {
    if (!c.gltf_path.empty()) return c.gltf_path.string();
    if (!c.file_path.empty()) return c.file_path.string();
    return c.gltf_files.empty() ? std::string("(no file)") : c.gltf_files.front().string();
}

}  // namespace

// The physics body reads and writes bones through the armature, so it goes before the armature
// does.
void HostGirl::Part::Release() {
    physicsBody.reset();
    armature.reset();
    model.reset();
}

HostGirl::HostGirl(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                   render::DescriptorBlock block)
    : gpu(gpu), physics(world), descriptorBlock(block) {
    // Parts that need more views than the girl has are a costume refused, not the end.
    descriptorBlock.budget = true;
}

// Left to the implicit member order, the extractors would go before the models, since they are
// declared later and members die in reverse. ReleaseParts deletes the parts first.
HostGirl::~HostGirl() {
    ReleaseParts();
}

// The order matters when a glTF mesh is worn over a game skeleton: both bodyExtractor and
// gltfExtractor are then set, and the game body must win because it supplies armature and physics.
Extractor* HostGirl::BodyExtractor() const {
    if (bodyExtractor) return bodyExtractor.get();
    if (gltfExtractor) return gltfExtractor.get();
    return compositeExtractor.get();
}

// False means either that `build` returned false or that it threw, since `built` is assigned only
// after a normal return. The bare `throw` in the callback passes on the exception being handled,
// so it depends on TryOrWarn calling the callback from inside its catch block.
template <class Build>
bool HostGirl::TryBuild(const char* what, Build&& build) {
    bool built = false;
    platform::TryOrWarn([&] { built = build(); },
                        [&](const std::exception& e) {
                            // The whole girl is refused (RefuseOverBudget).
                            if (dynamic_cast<const render::DescriptorBudgetExceeded*>(&e)) throw;
                            platform::Log()->warn("host girl {}: the {} cannot be built: {}", hg,
                                                  what, e.what());
                        });
    return built;
}

// Makes the extractor, then the model from it. On an ordinary failure the extractor is dropped
// again, so no later step finds one without a model. A budget overrun skips that reset, as it
// leaves by exception and RefuseOverBudget releases everything.
template <class E, class Make>
bool HostGirl::BuildPart(std::unique_ptr<E>& extractor, Part& part, const char* what, Make&& make) {
    const bool built = TryBuild(what, [&] {
        extractor = make();
        if (!extractor) return false;  // the maker has said why
        // Has to precede CreateModel: CreateTextureView and CreateRenderParamBuffer take their
        // descriptors through this pointer.
        extractor->descriptorBlock = &descriptorBlock;
        part.model = extractor->CreateModel();
        return true;
    });
    if (!built) extractor.reset();
    return built;
}

BuildStatus HostGirl::RefuseOverBudget(const render::DescriptorBudgetExceeded& e) {
    platform::Log()->warn(
        "host girl {}: costume {} needs more than her {} descriptors ({}); refused", hg,
        costume ? CostumeName(*costume) : std::string("(none)"), descriptorBlock.capacity,
        e.what());
    // Also rewinds the block, so a fallback costume starts with the full capacity.
    ReleaseParts();
    return BuildStatus::CostumeFailed;
}

BuildStatus HostGirl::BuildParts() {
    try {
        return BuildAllParts();
    } catch (const render::DescriptorBudgetExceeded& e) {
        return RefuseOverBudget(e);
    }
}

BuildStatus HostGirl::BuildArmatures() {
    try {
        return BuildAllArmatures();
    } catch (const render::DescriptorBudgetExceeded& e) {
        return RefuseOverBudget(e);
    }
}

BuildStatus HostGirl::BuildAllParts() {
    // A rebuild must start from a rewound block; otherwise the new views would be taken on top of
    // the old parts' views and could exhaust it.
    if (HasParts()) ReleaseParts();
    if (!costume) {
        platform::Log()->warn("host girl {}: no costume", hg);
        return BuildStatus::CostumeFailed;
    }
    if (const BuildStatus s = BuildBody(); s != BuildStatus::Built) {
        ReleaseParts();
        return s;
    }
    bodyIsVorl = costume->kind == showdata::CostumeKind::SeriesFirst;
    // The chain stops at the first part that fails, and a girl without a microphone passes the
    // last link without building one. The head gets `cast_off` inside its maker because BuildPart
    // calls CreateModel right after the maker returns.
    const bool built =
        BuildPart(headExtractor, head, "head",
                  [&] {
                      auto e =
                          std::make_unique<TMDExtractorHead>(gpu, physics, hg, hg_state, settings);
                      e->cast_off = cast_off;
                      return e;
                  }) &&
        BuildPart(hairExtractor, hair, "hair",
                  [&] { return std::make_unique<TMDExtractorHair>(gpu, physics, hg, settings); }) &&
        (!hasMic || BuildPart(micExtractor, mic, "microphone hand", [&] {
            return std::make_unique<TMDExtractorMicHand>(gpu, MakeMicPath(settings.tuloPresent));
        }));
    if (!built) {
        ReleaseParts();
        return BuildStatus::PartFailed;
    }
    // Accessories are optional: one that is skipped leaves the result at Built. Only a descriptor
    // overrun among them refuses the girl.
    AddBuiltInAccessories();
    return BuildStatus::Built;
}

// Picks one of three routes. Without a glTF path, a CompositeGltf costume gets the composite
// extractor and the other kinds get the game body. With a glTF path the mesh comes from that file,
// and unless the kind is Gltf a game body is made as well. For example, SeriesSecond with a glTF
// path ends with body.model from gltfExtractor and the skeleton from bodyExtractor.
BuildStatus HostGirl::BuildBody() {
    const showdata::VYNCostume& c = *costume;
    auto makeTmd = [&] {
        return std::make_unique<TMDExtractorBody>(gpu, physics, c, hg, hg_state, settings);
    };
    bool built;
    if (c.gltf_path.empty() && c.kind == showdata::CostumeKind::CompositeGltf) {
        // Repeats the steps of BuildPart by hand because compositeExtractor is a shared_ptr, while
        // BuildPart takes a unique_ptr.
        built = TryBuild("composite body", [&] {
            compositeExtractor = MakeCompositeBodyExtractor(*this);
            if (!compositeExtractor) return false;
            compositeExtractor->descriptorBlock = &descriptorBlock;
            body.model = compositeExtractor->CreateModel();
            return true;
        });
    } else if (c.gltf_path.empty()) {
        built = BuildPart(bodyExtractor, body, "body", makeTmd);
    } else {
        built = BuildPart(gltfExtractor, body, "glTF body",
                          [&] { return MakeGltfBodyExtractor(*this); });
        // A glTF mesh worn over a game skeleton: the game body gives armature and physics.
        if (built && c.kind != showdata::CostumeKind::Gltf)
            built = TryBuild("body skeleton", [&] {
                // No CreateModel here, as the mesh already came from the glTF file. makeTmd either
                // returns an extractor or throws, so there is no null to check for.
                bodyExtractor = makeTmd();
                bodyExtractor->descriptorBlock = &descriptorBlock;
                return true;
            });
    }
    if (!built) {
        platform::Log()->warn("host girl {}: costume {} cannot be built", hg, CostumeName(c));
        return BuildStatus::CostumeFailed;
    }
    return BuildStatus::Built;
}

// Expects BuildParts to have returned Built: head and hair extractors are used below without a
// null check.
BuildStatus HostGirl::BuildAllArmatures() {
    if (!costume || !BodyExtractor()) return BuildStatus::CostumeFailed;
    // The motion's data set decides, not the costume's: a SeriesSecond costume under a
    // first-series dance gives true. The costume's kind counts only while no dance is set.
    const bool m =
        dance ? dance->IsFirstSeries() : costume->kind == showdata::CostumeKind::SeriesFirst;
    if (bodyExtractor)
        body.armature = bodyExtractor->CreateArmature(m);
    else if (gltfExtractor)
        body.armature = CreateGltfBodyArmature(*gltfExtractor, m);
    else
        body.armature = CreateGltfBodyArmature(*compositeExtractor, m);
    if (!body.armature) {
        platform::Log()->warn("host girl {}: costume {} cannot take the motion", hg,
                              CostumeName(*costume));
        ReleaseParts();
        return BuildStatus::CostumeFailed;
    }
    Armature& b = *body.armature;
    // The head hangs on the body's head bone, found through the body's own numbering.
    headAnchor_ = b.GetBoneIndex(8);
    if (!HasBodyBone(headAnchor_)) {
        platform::Log()->warn(
            "host girl {}: costume {} has no head bone; the head hangs on the "
            "body's root",
            hg, CostumeName(*costume));
        // Bone 0 is the one UpdateAttachments places with rootMatrix, so the head still travels
        // with the girl.
        headAnchor_ = 0;
    }
    head.armature = headExtractor->CreateArmature();
    hair.armature = hairExtractor->CreateArmature();
    if (hasMic && micExtractor) mic.armature = micExtractor->CreateArmature();
    // `accessories` and `accessoryExtractors` run in parallel and must be erased at the same
    // index. `i` advances only past a kept entry: when entry 1 of 3 is dropped, entry 2 slides
    // into slot 1 and is examined next.
    for (size_t i = 0; i < accessories.size();) {
        AccessoryPart& a = accessories[i];
        TMDExtractorAcce& e = *accessoryExtractors[i];
        a.bodyBone = a.connectBone < 0 ? -1 : b.GetBoneIndex(uint32_t(a.connectBone));
        // Entries of one container share an extractor, and its selection still stands at whichever
        // entry was chosen last, so each model is selected again before its armature is created.
        const bool selected = e.SelectModel(e.entries[size_t(a.entryIndex)].model);
        if (!HasBodyBone(a.bodyBone) || !selected) {
            platform::Log()->warn(
                "accessory {}: model {} hangs on bone {} that the body lacks; "
                "skipped",
                e.path, a.entryIndex, a.connectBone);
            accessories.erase(accessories.begin() + ptrdiff_t(i));
            accessoryExtractors.erase(accessoryExtractors.begin() + ptrdiff_t(i));
            continue;
        }
        a.armature = e.CreateArmature();
        ++i;
    }
    // One warning per girl about non-finite bone matrices, whichever part has them.
    const auto warned = std::make_shared<std::atomic<bool>>(false);
    const auto share = [&](Armature* a) {
        // The cast gives null for a null armature as well as for another type, so the microphone's
        // can be passed even when it was never made.
        if (auto* t = dynamic_cast<TMDArmature*>(a)) {
            t->owner = "host girl " + std::to_string(hg);
            t->nonFiniteWarned = warned;
        }
    };
    share(body.armature.get());
    share(head.armature.get());
    share(hair.armature.get());
    share(mic.armature.get());
    for (AccessoryPart& a : accessories) share(a.armature.get());
    return BuildStatus::Built;
}

// The body must be finished first, because the other parts read its bone matrices after its
// Update. Each armature goes through the same order: begin the frame, apply a pose if there is
// one, place bone 0, update. Without a body armature nothing is posed.
void HostGirl::UpdateAttachments(int f) {
    if (!body.armature) return;
    Armature& b = *body.armature;
    b.BeginFrame(f);
    if (dance) b.ApplyPose(dance->pose);
    b.TransformBone(0, rootMatrix);
    b.Update();
    platform::Matrix h;
    b.GetBoneMatrix(headAnchor_, h);
    if (head.armature) {
        head.armature->BeginFrame(f);
        if (lipSync) head.armature->ApplyPose(*lipSync);
        head.armature->TransformBone(0, h);
        head.armature->Update();
    }
    if (hair.armature) {
        hair.armature->BeginFrame(f);
        hair.armature->TransformBone(0, h);
        hair.armature->Update();
    }
    if (hasMic && mic.armature) {
        const int bone = MicHandBone();
        if (bone >= 0) {
            platform::Matrix k;
            b.GetBoneMatrix(bone, k);
            mic.armature->BeginFrame(f);
            // With row vectors the left factor acts first: the microphone's origin goes to (-0.5,
            // -1, 0) in the hand's space and only then through the hand's matrix. Swapped, the
            // offset would no longer turn with the hand. The accessories' offsets below follow the
            // same rule.
            mic.armature->TransformBone(0, MicOffset() * k);
            mic.armature->Update();
        }
    }
    for (AccessoryPart& a : accessories) {
        if (!a.armature) continue;
        platform::Matrix m;
        b.GetBoneMatrix(a.bodyBone, m);
        a.armature->BeginFrame(f);
        if (a.motion) a.armature->ApplyPose(a.motion->pose);
        a.armature->TransformBone(0, a.offset * m);
        a.armature->Update();
    }
}

// Parts go before the extractors that made them, and the block is rewound only once the models
// holding its views are gone. The bone indices belong to the deleted armature, so they return to
// -1; that also makes MicHandBone search again. Costume, dance and settings stay for the next
// build.
void HostGirl::ReleaseParts() {
    for (Part* p : {&body, &head, &hair, &mic}) p->Release();
    accessories.clear();
    accessoryExtractors.clear();
    bodyExtractor.reset();
    gltfExtractor.reset();
    compositeExtractor.reset();
    headExtractor.reset();
    hairExtractor.reset();
    micExtractor.reset();
    descriptorBlock.Reset();
    micBone = -1;
    shadowBones = {-1, -1};
    headAnchor_ = -1;
}

void HostGirl::AddBuiltInAccessories() {
    const char* file = nullptr;
    if (hg == 18 && !cast_off) file = "fac00014ac.cat";
    if (hg == 20) file = "hed00018ac.cat";
    if (hg == 22) file = "hed00019ac.cat";
    if (file) AddAccessory(platform::GetTuloDataRoot() + "/acce/" + file);
}

// Makes one extractor for the container and one AccessoryPart per usable entry; true when at least
// one was added. The costume should be set first, since its kind decides the bone numbering.
bool HostGirl::AddAccessory(const std::string& path) {
    std::shared_ptr<TMDExtractorAcce> e;
    if (!platform::TryOrWarn(
            [&] { e = std::make_shared<TMDExtractorAcce>(gpu, physics, path, hg); },
            [&](const std::exception& error) {
                platform::Log()->warn("accessory {} cannot be read: {}", path, error.what());
            }))
        return false;
    if (!e->valid) return false;
    e->descriptorBlock = &descriptorBlock;
    const AccessoryOffsetRecord* record = e->OffsetRecordFor(hg);
    const showdata::CostumeKind kind = costume ? costume->kind : showdata::CostumeKind::SeriesFirst;
    bool added = false;
    for (size_t i = 0; i < e->entries.size(); ++i) {
        const AccessoryModelEntry& entry = e->entries[i];
        // Offsets pair with entries by position: with 2 offsets and 3 models, entry 2 is skipped.
        // A container without a record for this girl loses all its entries this way.
        if (!record || i >= record->offsets.size()) {
            platform::Log()->warn("accessory {}: no offset for model {}; skipped", path, i);
            continue;
        }
        if (!e->SelectModel(entry.model)) {
            platform::Log()->warn("accessory {}: model {} names no mesh; skipped", path,
                                  entry.model);
            continue;
        }
        AccessoryPart part;
        part.entryIndex = int32_t(i);
        part.offset = record->offsets[i];
        if (hg == 20) part.motion = e->LoadMotion(1);
        if (hg == 22) part.motion = e->LoadMotion(0);
        const int32_t c = entry.connect;
        // With connectIsTulo at 0 the entry counts bones in the first set's numbering, otherwise
        // in the second's. It is mapped only when the body is of the opposite series; for the glTF
        // kinds the number stays as read.
        if (e->connectIsTulo == 0)
            part.connectBone =
                kind == showdata::CostumeKind::SeriesSecond ? MapBone(VorlToTuloBoneMap, c) : c;
        else
            part.connectBone =
                kind == showdata::CostumeKind::SeriesFirst ? MapBone(TuloToVorlBoneMap, c) : c;
        if (part.connectBone < 0) {
            platform::Log()->warn(
                "accessory {}: model {} connects to bone {} that has no "
                "counterpart; skipped",
                path, i, c);
            continue;
        }
        // This is outside the TryOrWarn above, so during BuildParts a descriptor overrun here
        // refuses the whole costume instead of dropping one accessory.
        part.model = e->CreateModel();
        accessories.push_back(std::move(part));
        accessoryExtractors.push_back(e);
        added = true;
    }
    return added;
}

// Also false when there is no body armature or it is not a TMDArmature, so callers need no check
// of their own.
bool HostGirl::HasBodyBone(int bone) const {
    const auto* a = dynamic_cast<const TMDArmature*>(body.armature.get());
    return a && bone >= 0 && size_t(bone) < a->BoneCount();
}

// The answer is cached in micBone, while -1 is looked up again on each call. After a change of
// micBoneId a bone already found stays in use until micBone is set back to -1. In the default case
// 54 is looked up as itself and 30 as 32; any other id finds no bone.
int HostGirl::MicHandBone() {
    if (micBone >= 0 || !body.armature || !costume) return micBone;
    Armature& b = *body.armature;
    switch (costume->kind) {
        case showdata::CostumeKind::SeriesFirst:
            micBone = MapBone(TuloToVorlBoneMap, micBoneId);
            break;
        case showdata::CostumeKind::SeriesSecond:
            micBone = b.GetBoneIndex(uint32_t(micBoneId));
            break;
        default:
            if (micBoneId == 54) micBone = b.GetBoneIndex(54);
            if (micBoneId == 30) micBone = b.GetBoneIndex(32);
            break;
    }
    // A hand the body does not have holds no microphone.
    if (!HasBodyBone(micBone)) micBone = -1;
    return micBone;
}

// A part is drawn only when it has both model and armature, so nothing is drawn between BuildParts
// and BuildArmatures.
void HostGirl::AddToRenderer(render::DrawLists& lists) {
    for (Part* p : {&body, &head, &hair})
        if (p->model && p->armature) p->model->AddToRenderer(lists, p->armature.get());
    if (hasMic && mic.model && mic.armature) mic.model->AddToRenderer(lists, mic.armature.get());
    for (AccessoryPart& a : accessories)
        if (a.model && a.armature) a.model->AddToRenderer(lists, a.armature.get());
}

void HostGirl::SetRenderParams(const render::RendererParam& p) {
    for (Part* part : {&body, &head, &hair, &mic})
        if (part->model) part->model->SetRenderParams(p);
    for (AccessoryPart& a : accessories)
        if (a.model) a.model->SetRenderParams(p);
}

}  // namespace VYNHostGirl
