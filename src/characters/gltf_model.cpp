/*
 * Turns one parsed glTF file into two separate products, a drawable model and a body armature. The
 * constructor loads the file; CreateModel then copies the geometry into GPU buffers and builds the
 * materials in file order, so that a part's glTF material index selects its material directly.
 * CreateArmature reads the first skin, links its joints and then applies the girl's figure and,
 * where the motion needs them, the control bones. A costume that cannot be worn ends in
 * GLTFCostumeError, while a texture that fails to load leaves an empty handle for which drawing
 * substitutes a default.
 */
#include "characters/gltf_model.h"

#include <cstring>
#include <filesystem>

#include "characters/figure_table.h"
#include "characters/standard_skeleton.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"
#include "showdata/costume.h"

namespace VYNHostGirl {

namespace {

constexpr const char* kSkinTextureName = "body.png";
// Serves two refusals: an empty list of inverse bind matrices and a first joint with another name.
constexpr const char* kRootNotBoneParent = "Armatureのrootがbone_parentではありません。";
constexpr float kOutlineFactor = 0.15f;
constexpr const char* kNoControlRig =
    "glTF costume: the arm joints for a motion of the second data set are missing";

std::string CostumeName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

// Defaulted here, where gfx.h is included, because destroying or replacing the unique_ptr members
// needs gfx::Buffer to be a complete type.
GLTFMeshPart::GLTFMeshPart() = default;
GLTFMeshPart::GLTFMeshPart(GLTFMeshPart&&) noexcept = default;
GLTFMeshPart& GLTFMeshPart::operator=(GLTFMeshPart&&) noexcept = default;
GLTFMeshPart::~GLTFMeshPart() = default;

GLTFExtractor::GLTFModel::~GLTFModel() = default;

void GLTFExtractor::GLTFModel::AddToRenderer(render::DrawLists& lists, Armature* armature) {
    // Each drawable keeps the armature pointer it was made with, so another armature or a changed
    // part count forces a rebuild; otherwise the same objects are reused. The lists receive raw
    // pointers into drawableParts, so they must be finished with before a rebuild or the model's
    // end.
    if (armature != lastArmature || drawableParts.size() != meshParts.size()) {
        lastArmature = armature;
        drawableParts.clear();
        for (size_t i = 0; i < meshParts.size(); ++i)
            drawableParts.push_back(std::make_unique<DrawablePart>(*this, int32_t(i), armature));
    }
    for (const auto& part : drawableParts)
        lists[render::DrawListIndex::Character].push_back(part.get());
}

void GLTFExtractor::GLTFModel::DrawablePart::Draw(gfx::CommandList& list, render::VYNRenderer&) {
    const GLTFMeshPart& p = model->meshParts[size_t(partIndex)];
    const ModelMaterial& m = model->materials[size_t(p.materialIndex)];
    const DefaultTextures& d = *model->defaults;
    // The armature is dereferenced without a test, so a model may only be drawn with one that
    // exists and outlives the drawable.
    armature->BindBones(list);
    // A patch list feeds the tessellation stages, so the pipeline in use must have them.
    list.SetPrimitiveTopology(gfx::Topology::PatchList);
    list.SetVertexBuffer(0, *p.vertexBuffer);
    list.SetIndexBuffer(*p.indexBuffer, 0, p.indexType);
    // A material without a base texture shows glTF's default base colour, white.
    list.SetGraphicsRootDescriptorTables(render::kRootTexture0,
                                         {m.baseTexture ? m.baseTexture : d.defaultWhiteView,
                                          m.normalTexture ? m.normalTexture : d.defaultNormalView,
                                          m.extraTexture ? m.extraTexture : d.defaultBlackView});
    list.SetGraphicsRootDescriptorTable(render::kRootMaterial, m.constantBufferView);
    list.DrawIndexed(p.indexCount, 1, 0, 0, 0);
}

// The costume pointer is copied and not moved, since another argument reads it and the order in
// which arguments are evaluated is unspecified. A null costume gives an empty path.
GLTFExtractor::GLTFExtractor(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                             std::shared_ptr<showdata::VYNCostume> c, uint32_t girl, uint32_t state)
    : GLTFExtractor(gpu, world, c, c ? c->gltf_path.string() : std::string(), girl, state, {}) {
    // Filled by this constructor only; an extractor made for one file of a composite leaves it
    // empty.
    nodeToJoint = NodeToJoint(*model);
}

GLTFExtractor::GLTFExtractor(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                             std::shared_ptr<showdata::VYNCostume> c, const std::string& p,
                             uint32_t girl, uint32_t state, std::map<int, int> remap)
    : path(platform::NormalizePath(p)), costume(std::move(c)), jointRemap(std::move(remap)) {
    this->gpu = gpu;
    physics = world;
    hg = girl;
    hg_state = state;
    // Taken from the normalized path; texture names are later resolved against this folder.
    directory = std::filesystem::path(path).parent_path().string();
    model = LoadGltf(path, files);
}

std::unique_ptr<Model> GLTFExtractor::CreateModel() {
    auto out = std::make_unique<GLTFModel>();
    out->gpu = gpu;
    out->defaults = CreateDefaultTextures(*gpu);
    BuildMeshParts(*out);
    BuildMaterials(*out);
    // The settings are copied at this moment, so they have to be assigned between construction and
    // CreateModel. The loop needs the finished material list and therefore follows BuildMaterials.
    for (ModelMaterial& m : out->materials) {
        for (int c = 0; c < 3; ++c)
            m.constants[render::kMaterialLightRay + c] = settings.RayForShade[c];
        m.constants[render::kMaterialDiffuseThreshold] = settings.DiffuseThreshold;
    }
    return out;
}

void GLTFExtractor::BuildMeshParts(GLTFModel& out) {
    const size_t joints = JointCount(*model);
    for (size_t mesh = 0; mesh < model->meshes.size(); ++mesh) {
        for (size_t prim = 0; prim < model->meshes[mesh].primitives.size(); ++prim) {
            auto geometry = ReadPrimitive(*model, int(mesh), int(prim), path, joints, jointRemap);
            // A primitive without geometry is skipped, so a part's index can be lower than the
            // running number of its primitive.
            if (!geometry) continue;
            GLTFMeshPart part;
            part.materialIndex = model->meshes[mesh].primitives[prim].material;
            part.vertexCount = uint32_t(geometry->vertices.size());
            part.indexCount = uint32_t(geometry->IndexCount());
            const uint64_t vertexBytes = geometry->vertices.size() * sizeof(CharacterVertex);
            part.vertexBuffer = gpu->CreateUploadBuffer(vertexBytes, "glTF vertices");
            std::memcpy(part.vertexBuffer->Mapped(), geometry->vertices.data(), vertexBytes);
            const void* indices = geometry->wideIndices
                                      ? static_cast<const void*>(geometry->indices32.data())
                                      : static_cast<const void*>(geometry->indices16.data());
            // The width follows wideIndices, and buffer size and index format must agree: 300
            // indices take 600 bytes as U16 or 1200 as U32.
            const uint64_t indexBytes = uint64_t(part.indexCount) * (geometry->wideIndices ? 4 : 2);
            part.indexType = geometry->wideIndices ? gfx::IndexFormat::U32 : gfx::IndexFormat::U16;
            // At least 4 bytes are requested, so a primitive with no indices still gets a valid
            // buffer; the copy is then skipped and the draw covers nothing.
            part.indexBuffer =
                gpu->CreateUploadBuffer(std::max<uint64_t>(indexBytes, 4), "glTF indices");
            if (indexBytes) std::memcpy(part.indexBuffer->Mapped(), indices, indexBytes);
            out.meshParts.push_back(std::move(part));
        }
    }
}

// The source is chosen in a fixed order: data URI, buffer view, named file. A null `skin` turns
// off the body texture substitution, so a normal map named body.png is loaded like any other file.
render::TextureLoader::Texture GLTFExtractor::LoadMaterialTexture(int textureIndex, int material,
                                                                  const char* what, bool* skin) {
    const tinygltf::Image* image = ImageOfTexture(*model, textureIndex);
    if (!image || (image->uri.empty() && image->bufferView < 0)) {
        platform::Log()->warn("glTF {}: material {} has no {} texture image, the default is used",
                              path, material, what);
        return nullptr;
    }
    render::TextureLoader& loader = *gpu->GetTextureLoader();
    // Returns nullptr so that callers can log and give up in one statement; the value converts to
    // an empty Texture.
    const auto fail = [&](const std::string& which, const std::string& why) {
        platform::Log()->warn(
            "glTF {}: material {} {} texture {} not loaded, the default is used: {}", path,
            material, what, which, why);
        return nullptr;
    };
    const auto fromMemory = [&](const std::string& which, const std::vector<uint8_t>& bytes,
                                const std::string& mediaType) -> render::TextureLoader::Texture {
        // glTF names images by media type: image/png, image/jpeg.
        const std::string type = mediaType.substr(mediaType.find('/') + 1);
        std::string why;
        render::TextureLoader::Texture t = loader.LoadTextureFromMemory(bytes, type, &why);
        return t ? t : fail(which, why);
    };
    const std::string imageName = "image " + std::to_string(textureIndex);
    // An embedded image: decoded here, never cached (another costume's image of the same
    // number is another image).
    if (image->uri.compare(0, 5, "data:") == 0) {
        std::string mediaType;
        std::vector<uint8_t> bytes;
        if (!DecodeDataUri(image->uri, mediaType, bytes))
            return fail("(data URI)", "not a base64 data URI");
        return fromMemory("(data URI)", bytes, mediaType);
    }
    if (image->uri.empty()) {
        // An image with neither URI nor view was refused above, so the index is at least 0 here
        // and the casts to size_t cannot wrap.
        const int v = image->bufferView;
        if (size_t(v) >= model->bufferViews.size()) return fail(imageName, "no such buffer view");
        const tinygltf::BufferView& view = model->bufferViews[size_t(v)];
        if (view.buffer < 0 || size_t(view.buffer) >= model->buffers.size())
            return fail(imageName, "no such buffer");
        const auto& data = model->buffers[size_t(view.buffer)].data;
        // The offset is tested first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. With 100 bytes of data, offset 80 and length 30, 30 exceeds the
        // remaining 20 and the view is refused.
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
            return fail(imageName, "its view reaches past its buffer");
        const auto first = data.begin() + ptrdiff_t(view.byteOffset);
        return fromMemory(imageName, {first, first + ptrdiff_t(view.byteLength)}, image->mimeType);
    }
    std::string name = platform::UrlDecodeToAnsi(image->uri);
    // The decoded name is compared before the costume's remapping, so a remap entry for body.png
    // has no effect on a base texture. The girl's own texture replaces the file, and the flag
    // makes BuildMaterials choose the body ramp.
    if (skin && name == kSkinTextureName) {
        *skin = true;
        return LoadCharacterTexture(int(hg), gpu, hg_state);
    }
    if (costume) {
        auto it = costume->texture_remap.find(name);
        if (it != costume->texture_remap.end()) name = it->second;
    }
    // Checked after remapping, so a replacement name is held to the costume's folder as well.
    const std::string inside = CostumeFilePath(directory, name);
    if (inside.empty()) {
        platform::Log()->warn(
            "glTF {}: material {} {} texture {} lies outside the costume's folder; refused, the "
            "default is used",
            path, material, what, name);
        return nullptr;
    }
    const std::string file = platform::ResolvePath(inside);
    std::string why;
    // The resolved path is the key, so different spellings that resolve to one file share it.
    // `why` is set from inside the callback and may stay empty, which the warning below allows
    // for.
    render::TextureLoader::Texture texture =
        loader.GetTextureByKey(file, [&]() -> render::TextureLoader::Texture {
            const auto bytes = files.read(file);
            if (!bytes) {
                why = "it cannot be read";
                return nullptr;
            }
            // The extension as the file names it, in any letter case.
            const size_t dot = file.rfind('.');
            const size_t slash = file.rfind('/');
            const std::string ext =
                dot == std::string::npos || (slash != std::string::npos && dot < slash)
                    ? std::string()
                    : file.substr(dot + 1);
            return loader.LoadTextureFromMemory(*bytes, ext, &why);
        });
    if (!texture)
        platform::Log()->warn(
            "テクスチャファイルが開けません。{} (glTF {}: material {} {} texture; the default is "
            "used{})",
            file, path, material, what, why.empty() ? "" : ": " + why);
    return texture;
}

void GLTFExtractor::BuildMaterials(GLTFModel& out) {
    for (size_t i = 0; i < model->materials.size(); ++i) {
        const tinygltf::Material& source = model->materials[i];
        ModelMaterial& m = out.materials.emplace_back();
        bool skin = false;
        // An empty handle tells Draw to use the default. A view does not own its texture, so
        // loadedTextures holds a reference for the model's lifetime.
        auto add = [&](const render::TextureLoader::Texture& t) -> gfx::DescriptorHandle {
            if (!t) return {};
            out.loadedTextures.push_back(t);
            return CreateTextureView(*this, out, t);
        };
        m.baseTexture = add(LoadMaterialTexture(source.pbrMetallicRoughness.baseColorTexture.index,
                                                int(i), "base", &skin));
        // Must follow the base texture, whose loading sets `skin`.
        m.extraTexture = add(skin ? GetBodyRampTexture(*gpu) : GetRampTexture(*gpu));
        // A negative index means the material names no normal map, which is normal and passes
        // without a warning; a missing base texture is logged.
        if (source.normalTexture.index >= 0)
            m.normalTexture =
                add(LoadMaterialTexture(source.normalTexture.index, int(i), "normal", nullptr));
        CreateRenderParamBuffer(*this, m);
        std::array<float, 3> rgb;
        // Without an outline colour in the extras, the colour and factor constants are left as
        // they are.
        if (ReadOutlineColor(source.extras, rgb)) {
            for (int c = 0; c < 3; ++c) m.constants[render::kMaterialOutlineColor + c] = rgb[c];
            m.constants[render::kMaterialOutlineColor + 3] = 1.0f;
            m.constants[render::kMaterialOutlineFactor] = kOutlineFactor;
        }
    }
    // Every part names a material that exists (ReadPrimitive refuses the others).
}

std::unique_ptr<GLTFArmatureBody> GLTFExtractor::CreateArmature(bool motionIsVorl) {
    auto armature = std::make_unique<GLTFArmatureBody>(gpu);
    armature->motionIsVorl = motionIsVorl;
    // Has to come first: FirstSkin in there deals with a file without a skin, while the steps
    // after it index skins[0] unchecked.
    LoadInverseBindMatrices(*armature);
    BuildBoneChildren(*armature);
    FillParentsFromChildren(*armature);
    armature->CreateBoneBuffers(*descriptorBlock);
    const tinygltf::Skin& skin = model->skins[0];
    // Maps standard bone ids to joint indices: if joint 7 has the name with id 12, entry 12
    // becomes 7. Joints with other names are passed over, and of two joints with the same name the
    // later one wins.
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        auto it = StandardBoneIds().find(model->nodes[size_t(skin.joints[j])].name);
        if (it != StandardBoneIds().end() && it->second >= 0 &&
            size_t(it->second) < kStandardBoneCount)
            armature->standardBoneTable[size_t(it->second)] = int32_t(j);
    }
    std::map<int, platform::Matrix> adjustments;
    // The figure records use standard numbering and are applied in bone space, so the table above
    // and both sets of bind matrices must be ready.
    MakeFigureAdjustments(int(hg), adjustments, *armature);
    armature->SetBoneAdjustments(adjustments);
    // Only motions of the second data set need these bones. Failure refuses the whole armature,
    // since such a motion could not drive the arms.
    if (!motionIsVorl && !armature->AddTuloControlBones(CostumeName(path)))
        throw GLTFCostumeError({kNoControlRig, path});
    return armature;
}

void GLTFExtractor::LoadInverseBindMatrices(GLTFArmatureBody& armature) {
    const tinygltf::Skin& skin = FirstSkin(*model, path);
    armature.inverseBind = ReadInverseBindMatrices(*model, skin, path);
    if (armature.inverseBind.empty()) throw GLTFCostumeError({kRootNotBoneParent, path});
    // Replaced before the bind matrices are computed, so that bind and inverseBind stay inverses
    // of each other.
    for (platform::Matrix& m : armature.inverseBind) m = InverseBindTranslation(m);
    armature.bind.clear();
    for (const platform::Matrix& m : armature.inverseBind)
        armature.bind.push_back(platform::MatrixInverse(nullptr, m));
}

void GLTFExtractor::BuildBoneChildren(GLTFArmatureBody& armature) {
    const tinygltf::Skin& skin = model->skins[0];
    if (model->nodes[size_t(skin.joints[0])].name != "bone_parent")
        throw GLTFCostumeError({kRootNotBoneParent, path});
    // Built afresh, so this works without relying on the nodeToJoint member.
    const std::vector<int> table = NodeToJoint(*model);
    armature.children.assign(skin.joints.size(), {});
    // glTF lists children as node indices, which are turned into joint indices here. If joint 2
    // has child nodes 9 and 10, with table entries 3 and -1, its list becomes {3}. A joint below a
    // node outside the skin is thus not linked through it and becomes a root unless another joint
    // lists it.
    for (size_t j = 0; j < skin.joints.size(); ++j)
        for (int child : model->nodes[size_t(skin.joints[j])].children)
            if (child >= 0 && size_t(child) < table.size() && table[size_t(child)] >= 0)
                armature.children[j].push_back(table[size_t(child)]);
}

// Children lists {1, 2}, {}, {} give parents -1, 0, 0. Indices out of range are ignored, and a
// bone listed twice keeps the first parent found. Previous parents are discarded.
void FillParentsFromChildren(TMDArmature& armature) {
    armature.parents.assign(armature.children.size(), -1);
    for (size_t b = 0; b < armature.children.size(); ++b)
        for (int c : armature.children[b])
            if (c >= 0 && size_t(c) < armature.parents.size() && armature.parents[size_t(c)] < 0)
                armature.parents[size_t(c)] = int(b);
}

std::vector<std::array<float, 3>> GLTFExtractor::JointTails() const {
    std::vector<std::array<float, 3>> tails;
    if (model->skins.empty()) return tails;
    // An invalid node yields a zero tail and is not skipped, so that entry j still belongs to
    // joint j.
    for (int node : model->skins[0].joints)
        tails.push_back(node >= 0 && size_t(node) < model->nodes.size()
                            ? NodeTranslation(model->nodes[size_t(node)])
                            : std::array<float, 3>{0, 0, 0});
    return tails;
}

// The identity mapping keeps this file's own joint indices; jointRemap is not applied here.
std::vector<PhysChainGroup> GLTFExtractor::PhysChains() const {
    return ParsePhysChains(*model, [](int joint) { return joint; });
}

}  // namespace VYNHostGirl
