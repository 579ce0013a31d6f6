/*
 * Supplies what differs between the four character parts: where the file lies, which textures go
 * at which index, which draw records are hidden and what shading values the materials get. Texture
 * positions carry meaning here, so the loading methods keep fixed places and the hair's finishing
 * step relies on the last one. The FinishModel methods write into the mapped material blocks, and
 * the hair also reads the texture views, so both have to exist by then. The body additionally
 * builds its armature in a fixed sequence that ends with the adjustments from BuildBodyMorphScale.
 */
#include "characters/part_extractors.h"
#include "render/gfx/gfx.h"

#include <cstdio>

#include "characters/morph_scale.h"
#include "gamedata/gtf.h"
#include "platform/data_roots.h"
#include "platform/log.h"
#include "platform/text.h"
#include "render/builtin_textures.h"
#include "render/gpu_wrapper.h"

namespace VYNHostGirl {

namespace {

// Two-digit file number of a girl: the numbering of the second data set skips 14.
std::string FileNumber(int hg) {
    char text[8];
    // Girl 0 gives "01" and 12 gives "13", then 13 gives "15" and 22 gives "24". Callers check the
    // range first.
    std::snprintf(text, sizeof(text), "%02d", hg <= 12 ? hg + 1 : hg + 2);
    return text;
}

bool IsGirl(int hg) {
    return hg >= 0 && hg < showdata::kHostGirlCount;
}

// Clears the group but keeps its place, so the numbers of later groups stay valid. A group the
// model lacks is ignored.
void EmptyGroup(TMDModel& model, size_t group) {
    if (group < model.drawRecordGroups.size()) model.drawRecordGroups[group].clear();
}

// Erasing moves later records of the group down by one, so a second removal in the same group
// would have to count from the shortened list.
void RemoveRecord(TMDModel& model, size_t group, size_t record) {
    if (group >= model.drawRecordGroups.size()) return;
    auto& records = model.drawRecordGroups[group];
    if (record < records.size()) records.erase(records.begin() + ptrdiff_t(record));
}

// Gives all materials of the model the same light direction, as three consecutive floats, and the
// same threshold. Each material's constants pointer must already be mapped.
void WriteShading(TMDModel& model, const std::array<float, 3>& ray, float diffuseThreshold) {
    for (ModelMaterial& m : model.materials) {
        for (int c = 0; c < 3; ++c) m.constants[render::kMaterialLightRay + c] = ray[size_t(c)];
        m.constants[render::kMaterialDiffuseThreshold] = diffuseThreshold;
    }
}

// Appends the textures of a set up to the first that could not be made (the loader has said
// why).
void AppendUntilMissing(std::vector<render::TextureLoader::Texture> loaded,
                        std::vector<render::TextureLoader::Texture>& out) {
    // Stopping instead of skipping keeps indices true to the file: from A, missing, C only A is
    // taken, since C would otherwise slide into the second place.
    for (auto& t : loaded) {
        if (!t) break;
        out.push_back(std::move(t));
    }
}

}  // namespace

std::string MakeFacePath(int hg) {
    if (!IsGirl(hg)) return {};
    const std::string nn = FileNumber(hg);
    // Girl 0 gets /chr/hd/face01.cat under the first root, girl 13 gets /chr/hg15/hg15.face under
    // the second.
    if (hg <= 12) return platform::GetVorlDataRoot() + "/chr/hd/face" + nn + ".cat";
    return platform::GetTuloDataRoot() + "/chr/hg" + nn + "/hg" + nn + ".face";
}

std::string MakeHairPath(int hg) {
    if (!IsGirl(hg)) return {};
    const std::string nn = FileNumber(hg);
    if (hg <= 12) return platform::GetVorlDataRoot() + "/chr/hr/hr" + nn + ".cat";
    return platform::GetTuloDataRoot() + "/c_hair/hg" + nn + ".hair";
}

std::string MakeMicPath(bool tuloPresent) {
    return (tuloPresent ? platform::GetTuloDataRoot() : platform::GetVorlDataRoot()) +
           "/krok/mic_mb.cat";
}

std::string PartFileName(const std::string& path) {
    // Without a separator the whole string is the name; a path ending in a separator gives an
    // empty one.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void LoadPartTextures(TMDExtractor& e, std::vector<render::TextureLoader::Texture>& out) {
    // Checked first because the code below takes texture set 0 for granted. `out` is left as it
    // was.
    if (e.tree.FindByMagic(gamedata::vyntree::kGtfMagic).empty()) {
        platform::Log()->warn("{}: no texture set", e.path);
        return;
    }
    gamedata::GTFFile set;
    const gamedata::vyntree::ByteView chunk = gamedata::vyntree::GetGTFChunk(e.tree, 0);
    // The chunk is copied into the set before Parse, which works on the set's own contents.
    set.bytes.assign(chunk.begin(), chunk.end());
    set.Parse();
    // Loaded into a separate list so that a failed texture can cut the set short without touching
    // what `out` already holds.
    std::vector<render::TextureLoader::Texture> loaded;
    e.gpu->GetTextureLoader()->LoadContainerTextures(loaded, set,
                                                     platform::Utf8ToAnsi(e.path).c_str(), 0);
    AppendUntilMissing(std::move(loaded), out);
}

// Body.

TMDExtractorBody::TMDExtractorBody(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                                   const showdata::VYNCostume& c, uint32_t girl, uint32_t state,
                                   const CharacterSettings& s)
    : TMDExtractor(gpu, world, c.file_path.string(), girl, state, true), costume(c), settings(s) {}

TMDExtractorBody::~TMDExtractorBody() = default;

int TMDExtractorBody::SkinTextureIndex(size_t count) const {
    int k = 0;
    if (costume.kind != showdata::CostumeKind::SeriesFirst) {
        // A missing node and an empty one both become an empty view, so a single test covers them
        // before the first byte is read.
        const gamedata::vyntree::ByteView data =
            tree.FindData({2, 1}).value_or(gamedata::vyntree::ByteView{});
        if (data.empty()) {
            platform::Log()->warn("{}: no skin texture index (node 2/1)", path);
            return -1;
        }
        k = data[0];
    }
    // Also catches a body without textures: index 0 with a count of 0 gives -1.
    if (size_t(k) >= count) {
        platform::Log()->warn("{}: skin texture index {} but {} textures", path, k, count);
        return -1;
    }
    return k;
}

// The container's own textures come first, because the skin index is checked against their number.
// The skin then takes over an existing place, so no other index moves. If the index is unusable
// the skin is dropped and the list stays as loaded.
void TMDExtractorBody::LoadTextures(TMDModel& model) {
    LoadPartTextures(*this, model.textures);
    render::TextureLoader::Texture skin = LoadCharacterTexture(int(hg), gpu, hg_state);
    const int k = SkinTextureIndex(model.textures.size());
    if (k >= 0) model.textures[size_t(k)] = std::move(skin);
}

void TMDExtractorBody::FinishModel(TMDModel& model) {
    const std::string name = PartFileName(path);
    // Applies to four exact, case-sensitive file names, each pair with its own setting.
    const bool simpler =
        ((name == "uni04_01.cat" || name == "uni04_02.cat") && settings.use_simpler_model_numie) ||
        ((name == "uni13_01.cat" || name == "uni13_02.cat") && settings.use_simpler_model_gorin);
    // Only one of the two groups is emptied: a simpler model loses group 3 and keeps group 2, even
    // if it would also meet the second condition. That condition leaves out unknown owners and
    // owners 7 and 11.
    if (simpler)
        EmptyGroup(model, 3);
    else if (costume.kind == showdata::CostumeKind::SeriesFirst && costume.orig_hg_num >= 0 &&
             costume.orig_hg_num != 7 && costume.orig_hg_num != 11)
        EmptyGroup(model, 2);
    if (name == "uni19.cos" || name == "uni19_01.cos") RemoveRecord(model, 0, 6);
    WriteShading(model, settings.RayForShade, settings.DiffuseThreshold);
}

// The order matters. The two data-set flags are set before the numbering is prepared, and the
// adjustments come last because BuildBodyMorphScale reads the bone count, bind matrices and
// boneIdTable. If the numbering fails, the half-built armature is destroyed and the caller gets
// null.
std::unique_ptr<TMDArmatureBody> TMDExtractorBody::CreateArmature(bool motionIsVorl) {
    auto a = std::make_unique<TMDArmatureBody>(gpu);
    a->bodyIsVorl = costume.kind == showdata::CostumeKind::SeriesFirst;
    a->motionIsVorl = motionIsVorl;
    FillArmatureBones(*a);
    FillArmatureChildren(*a);
    FillArmatureParents(*a);
    // The buffers hold four spare bones: the control bones take them.
    CreateBoneBuffers(*a);
    if (!a->PrepareNumbering(costume.file_path.string())) return nullptr;
    std::map<int, platform::Matrix> adjustments;
    BuildBodyMorphScale(*this, adjustments, *a);
    a->SetBoneAdjustments(adjustments);
    return a;
}

std::unique_ptr<Armature> TMDExtractorBody::CreateArmature() {
    return CreateArmature(costume.kind == showdata::CostumeKind::SeriesFirst);
}

std::unique_ptr<PhysicsBody> TMDExtractorBody::GetPhysicsBody(Armature* armature) {
    return MakeBodyPhysicsBody(*this, armature);
}

// Head.

TMDExtractorHead::TMDExtractorHead(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                                   uint32_t girl, uint32_t state, const CharacterSettings& s)
    : TMDExtractor(gpu, world, MakeFacePath(int(girl)), girl, state, true), settings(s) {}

TMDExtractorHead::~TMDExtractorHead() = default;

std::unique_ptr<PhysicsBody> TMDExtractorHead::GetPhysicsBody(Armature* armature) {
    return std::make_unique<PhysicsBody>(physics, armature);
}

// Starts from the girl's skin textures and rearranges them by index, mixing in the head's own
// textures and two ramps. The order depends on the girl.
void TMDExtractorHead::LoadTextures(TMDModel& model) {
    std::vector<render::TextureLoader::Texture>& t = model.textures;
    const std::string skinPath = GetCharacterTexturePath(int(hg));
    AppendUntilMissing(LoadSkinTextures(*gpu, skinPath), t);
    std::vector<render::TextureLoader::Texture> f;
    LoadPartTextures(*this, f);
    // The arrangement needs seven skin textures and five of the head's own; places that
    // the files leave empty show the flat default texture.
    const render::TextureLoader::Texture placeholder = render::GetDefaultNormalTexture(*gpu);
    // Both warnings come before the resizing, which would hide how many textures were really
    // loaded.
    if (t.size() < 7)
        platform::Log()->warn("skin texture {} holds {} textures, the head needs 7", skinPath,
                              t.size());
    if (f.size() < 5)
        platform::Log()->warn("{} holds {} textures, the head needs 5", path, f.size());
    // Taking the larger size means the lists can grow but never lose a texture. Afterwards each
    // empty place is filled, so the fixed indices below, up to t[6] and f[4], are valid.
    t.resize(std::max<size_t>(t.size(), 7));
    f.resize(std::max<size_t>(f.size(), 5));
    for (auto* list : {&t, &f})
        for (auto& texture : *list)
            if (!texture) texture = placeholder;
    uint32_t state = hg_state;
    // Keeps the lookup in the four-entry table below within bounds.
    if (state > 3) {
        platform::Log()->warn("host girl {}: texture variant {} taken as 0", hg, state);
        state = 0;
    }
    // Variant 0 picks skin texture 2, variant 2 picks 3, and variants 1 and 3 share 4.
    static constexpr size_t kVariantTexture[4] = {2, 4, 3, 4};
    // Copied out before the rearrangement, which overwrites places 2 to 4. For girl 14 in variant
    // 0, t[2] is replaced before x, taken from it, is written to t[3].
    const render::TextureLoader::Texture x = t[kVariantTexture[state]];
    const render::TextureLoader::Texture r = GetRampTexture(*gpu);
    const render::TextureLoader::Texture b = GetBodyRampTexture(*gpu);
    const render::TextureLoader::Texture old6 = t[6];
    // The common order here is old6, r, x, b, with later places left as the skin file has them.
    // The exceptions then patch it: girl 6 ends with old6, x, b, b, and girl 8 with old6, r, f[2],
    // r, x, b.
    if (hg < 13) {
        t[0] = old6;
        t[1] = r;
        t[2] = x;
        t[3] = b;
        if (hg == 1 || hg == 11) {
            t[4] = f[4];
            t[5] = r;
        } else if (hg == 6) {
            t[1] = x;
            t[2] = b;
        } else if (hg == 8) {
            t[4] = x;
            t[5] = b;
            t[2] = f[2];
            t[3] = r;
        }
    } else if (hg == 14) {
        t[0] = r;
        t[1] = f[1];
        t[2] = old6;
        t[3] = x;
        t[4] = b;
    } else if (hg == 18) {
        t[0] = f[0];
        t[1] = old6;
        t[2] = x;
        t[3] = b;
        t[4] = r;
    } else {
        t[0] = f[0];
        t[1] = old6;
        t[2] = r;
        t[3] = x;
        t[4] = b;
    }
    // Lands at index 7 when the skin file holds seven textures or fewer, and further back
    // otherwise.
    t.push_back(b);
}

void TMDExtractorHead::FinishModel(TMDModel& model) {
    // Heads below girl 13 lose groups 4 to 7 but keep those from 8 on, which is why the rules for
    // groups 8 and 9 name only such girls. The other heads lose everything from group 6.
    if (hg < 13)
        for (size_t g = 4; g <= 7; ++g) EmptyGroup(model, g);
    else
        for (size_t g = 6; g < model.drawRecordGroups.size(); ++g) EmptyGroup(model, g);
    if (hg == 11) EmptyGroup(model, 9);
    // cast_off is read here, so it has to be set before the model is finished.
    if (cast_off && (hg == 1 || hg == 8)) EmptyGroup(model, 8);
    if (hg == 14) RemoveRecord(model, 3, 1);
    WriteShading(model, settings.RayForShade, settings.DiffuseThreshold);
}

// Hair.

TMDExtractorHair::TMDExtractorHair(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                                   uint32_t girl, const CharacterSettings& s)
    : TMDExtractor(gpu, world, MakeHairPath(int(girl)), girl, 0, false), settings(s) {}

TMDExtractorHair::~TMDExtractorHair() = default;

std::unique_ptr<PhysicsBody> TMDExtractorHair::GetPhysicsBody(Armature* armature) {
    return MakeHairPhysicsBody(*this, armature);
}

void TMDExtractorHair::LoadTextures(TMDModel& model) {
    LoadPartTextures(*this, model.textures);
    // The ramp must stay the last texture: FinishModel finds its view with back().
    model.textures.push_back(GetRampTexture(*gpu));
}

void TMDExtractorHair::FinishModel(TMDModel& model) {
    // Hair uses the ray it shares with the stage and a fixed threshold of 0, not the
    // DiffuseThreshold setting that body and head use.
    WriteShading(model, settings.RayForStageAndHair, 0.0f);
    // Needs at least one view; since textureViews runs parallel to textures, the last one shows
    // the ramp added in LoadTextures.
    const gfx::DescriptorHandle ramp = model.textureViews.back();
    for (ModelMaterial& m : model.materials) {
        m.constants[render::kMaterialHairHighlight + 0] = settings.HairHighlightPosition;
        m.constants[render::kMaterialHairHighlight + 1] = settings.HairHighlightSharpness;
        m.constants[render::kMaterialHairHighlight + 2] = settings.HairHighlightIntensity;
        // Without this the slot would show the default black texture.
        m.extraTexture = ramp;
    }
}

// Microphone hand.

TMDExtractorMicHand::TMDExtractorMicHand(render::GpuWrapper* gpu, const std::string& p)
    : TMDExtractor(gpu, nullptr, p, 0, 0, true) {}

TMDExtractorMicHand::~TMDExtractorMicHand() = default;

void TMDExtractorMicHand::LoadTextures(TMDModel& model) {
    LoadPartTextures(*this, model.textures);
}

void TMDExtractorMicHand::AdjustVertices(std::vector<CharacterVertex>& vertices) {
    // The first weight is not raised to make up for the others: a vertex weighted 0.6 and 0.4
    // keeps 0.6.
    for (CharacterVertex& v : vertices) v.weight[1] = v.weight[2] = v.weight[3] = 0.0f;
}

}  // namespace VYNHostGirl
