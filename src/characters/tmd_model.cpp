/*
 * Turns a parsed TMD mesh into a drawable model and an armature, and submits the model's parts for
 * drawing. CreateModel uploads the geometry, then builds textures, views, materials and draw
 * records in that order, since each of the later steps uses earlier results. AddToRenderer wraps
 * the records in parts tied to one armature and sorts them into two draw lists, from which Draw is
 * later called. The parts point into the model's records, and the armature is built separately
 * from the same mesh. Damaged references in the mesh are logged and left out or replaced, so the
 * rest can still be drawn.
 */
#include "characters/tmd_model.h"

#include <cstring>
#include <filesystem>

#include "platform/log.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"

namespace VYNHostGirl {

namespace {

// The one container whose material 1 is drawn in the forward pass.
constexpr const char* kForwardMaterialFile = "hed00019ac.cat";

// Copies the raw bytes, so both types must store their elements in the same order and size.
platform::Matrix ToMatrix(const gamedata::TMDMatrix& m) {
    platform::Matrix out;
    std::memcpy(out.m, m.data(), sizeof(out.m));
    return out;
}

// Accepts both slash styles; a path without a slash is returned whole, and one that ends in a
// slash gives an empty name.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TMDModel::~TMDModel() = default;

// The parts are kept between calls and rebuilt when the armature changes. The lists receive plain
// pointers to parts that the model owns, so lists filled earlier must no longer be used once a
// call with another armature has cleared them.
void TMDModel::AddToRenderer(render::DrawLists& lists, Armature* armature) {
    if (armature != lastArmature || parts.empty()) {
        lastArmature = armature;
        parts.clear();
        // Each part keeps a pointer to its record, so drawRecordGroups must not be changed while
        // parts built from it are in use. An emptied group simply yields no parts.
        for (const auto& group : drawRecordGroups)
            for (const render::DrawRecord& record : group)
                parts.push_back(std::make_unique<DrawablePart>(*this, record, armature));
    }
    for (const auto& part : parts) {
        // The material index needs no check here: records with a material past the count were
        // dropped when the groups were decoded.
        const bool forward = materials[part->record->materialIndex].forward;
        lists[forward ? render::DrawListIndex::CharacterForward : render::DrawListIndex::Character]
            .push_back(part.get());
    }
}

// Sets up what this part needs and draws its index range. Texture handles that CreateMaterials
// left empty are replaced by default views, so the three tables are always bound.
void TMDModel::DrawablePart::Draw(gfx::CommandList& list, render::VYNRenderer&) {
    const ModelMaterial& m = model->materials[record->materialIndex];
    const DefaultTextures& d = *model->defaults;
    list.SetPrimitiveTopology(gfx::Topology::PatchList);
    list.SetVertexBuffer(0, *model->vertexBuffer);
    list.SetIndexBuffer(*model->indexBuffer, 0, gfx::IndexFormat::U16);
    armature->BindBones(list);
    // The three texture tables in one bind; what the previous part bound is not bound again.
    list.SetGraphicsRootDescriptorTables(render::kRootTexture0,
                                         {m.baseTexture ? m.baseTexture : d.defaultNormalView,
                                          m.normalTexture ? m.normalTexture : d.defaultNormalView,
                                          m.extraTexture ? m.extraTexture : d.defaultBlackView});
    list.SetGraphicsRootDescriptorTable(render::kRootMaterial, m.constantBufferView);
    // One instance with base vertex 0, because the indices already count from the start of the
    // model's single vertex buffer.
    list.DrawIndexed(record->indexCount, 1, record->firstIndex, 0, 0);
}

// A faulty command costs only its own record: the walk collects faults beside the good parts, and
// both are handled after it ends.
std::vector<std::vector<render::DrawRecord>> DecodeDrawRecordGroups(const gamedata::TMDMesh& mesh,
                                                                    size_t materialCount) {
    // Triangles naming vertices past the mesh are mended when the indices are uploaded, so
    // the walk leaves them to that.
    const gamedata::TMDDrawWalk walk = WalkTMDDrawCommands(
        mesh.drawCommands,
        {.groups = mesh.groups, .triangles = mesh.triangles, .materialCount = materialCount});
    // A fault with neither group flag set is reported as a bad material.
    for (const gamedata::TMDDrawFault& f : walk.faults) {
        if (f.groupMissing)
            platform::Log()->warn("TMD draw: primitive group {} of {} skipped", f.group,
                                  mesh.groups.size());
        else if (f.groupPastTriangles)
            platform::Log()->warn(
                "TMD draw: primitive group {} reaches past the {} triangles, skipped", f.group,
                mesh.triangles.size());
        else
            platform::Log()->warn("TMD draw: material {} of {} skipped", f.material, materialCount);
    }
    return render::ToDrawRecords(walk.parts);
}

// Members are initialised in the order of their declaration, so path, tree and mesh must stay in
// that order in the class: the mesh is parsed from the tree. The inherited fields are set in the
// body because a constructor cannot initialise a base class's members in its list.
TMDExtractor::TMDExtractor(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                           const std::string& p, uint32_t girl, uint32_t state, bool smooth)
    : path(p), tree(p), mesh(gamedata::vyntree::GetTmdChunk(tree, 0)), smoothNormals(smooth) {
    this->gpu = gpu;
    physics = world;
    hg = girl;
    hg_state = state;
}

// FinishModel comes last because it may empty record groups or change constants, which must exist
// by then.
std::unique_ptr<Model> TMDExtractor::CreateModel() {
    auto model = std::make_unique<TMDModel>();
    model->gpu = gpu;
    model->defaults = CreateDefaultTextures(*gpu);
    UploadGeometry(*model);
    LoadTextures(*model);
    for (const render::TextureLoader::Texture& t : model->textures)
        CreateTextureView(*this, *model, t);
    // Materials refer to the views by texture number, so the views come first; the record decoding
    // in turn needs the final material count.
    CreateMaterials(*model);
    model->drawRecordGroups = DecodeDrawRecordGroups(mesh, model->materials.size());
    FinishModel(*model);
    return model;
}

// The vertex builder is told the bone count plus the armature's spare bones, not just the bones in
// the mesh.
void TMDExtractor::UploadGeometry(TMDModel& model) {
    std::vector<CharacterVertex> vertices =
        BuildTMDModelVertices(mesh, smoothNormals, ArmatureBoneCount() + TMDArmature::kSpareBones);
    // Runs before the index check, so that triangles are tested against the vertex count left by
    // the hook.
    AdjustVertices(vertices);
    // An index past the vertices would make the GPU read outside the vertex buffer: such
    // triangles collapse onto vertex 0 (and an empty mesh gets one vertex to point at).
    std::vector<uint16_t> indices;
    indices.reserve(mesh.triangles.size() * 3);
    size_t collapsed = 0;
    for (const gamedata::TMDTriangle& t : mesh.triangles) {
        // One bad index collapses the whole triangle: with 600 vertices, (5, 9, 700) becomes (0,
        // 0, 0). Dropping it instead would shift the later indices and break the ranges in the
        // draw records.
        const bool inside = t.index[0] < vertices.size() && t.index[1] < vertices.size() &&
                            t.index[2] < vertices.size();
        collapsed += !inside;
        for (uint16_t i : t.index) indices.push_back(inside ? i : 0);
    }
    if (collapsed)
        platform::Log()->warn("TMD {}: {} triangles name vertices past the {} of the mesh", path,
                              collapsed, vertices.size());
    if (vertices.empty()) vertices.resize(1);
    model.vertexCount = uint32_t(vertices.size());
    model.indexCount = uint32_t(indices.size());
    const uint64_t vertexBytes = vertices.size() * sizeof(CharacterVertex);
    model.vertexBuffer = gpu->CreateUploadBuffer(vertexBytes, "character vertices");
    std::memcpy(model.vertexBuffer->Mapped(), vertices.data(), vertexBytes);
    const uint64_t indexBytes = indices.size() * sizeof(uint16_t);
    // A mesh without triangles still gets a 4-byte buffer, so that no empty buffer is requested;
    // indexCount stays 0.
    model.indexBuffer =
        gpu->CreateUploadBuffer(std::max<uint64_t>(indexBytes, 4), "character indices");
    if (indexBytes) std::memcpy(model.indexBuffer->Mapped(), indices.data(), indexBytes);
}

// Adds one material per mesh material in the same order, which keeps the material indices of the
// draw records valid.
void TMDExtractor::CreateMaterials(TMDModel& model) {
    const bool forwardFile = FileName(path) == kForwardMaterialFile;
    // A negative number means the layer has no texture and is passed over silently; a number past
    // the views is logged. Both give an empty handle, for which Draw uses a default.
    auto view = [&](size_t material, int layer) -> gfx::DescriptorHandle {
        const int32_t k = mesh.materials[material].layers[layer].texture;
        if (k < 0) return {};
        if (size_t(k) >= model.textureViews.size()) {
            platform::Log()->warn("TMD {}: material {} layer {} names texture {} of {}", path,
                                  material, layer, k, model.textureViews.size());
            return {};
        }
        return model.textureViews[k];
    };
    for (size_t i = 0; i < mesh.materials.size(); ++i) {
        const gamedata::TMDMaterial& source = mesh.materials[i];
        // The reference holds only until the next emplace_back, which may move the materials.
        ModelMaterial& m = model.materials.emplace_back();
        m.baseTexture = view(i, 0);
        m.normalTexture = view(i, 3);
        m.extraTexture = view(i, 4);
        CreateRenderParamBuffer(*this, m);
        for (int c = 0; c < 3; ++c)
            m.constants[render::kMaterialOutlineColor + c] = source.color[c];
        m.constants[render::kMaterialOutlineColor + 3] = 1.0f;
        // Copies the four bytes unchanged, without numeric conversion: the bit pattern 0x3F800000
        // arrives as 1.0f.
        std::memcpy(&m.constants[render::kMaterialOutlineFactor], &source.word49, 4);
        m.forward = forwardFile && i == 1;
    }
}

// The bone arrays are filled before the buffers are made, so an override of CreateBoneBuffers sees
// the complete skeleton.
std::unique_ptr<Armature> TMDExtractor::CreateArmature() {
    auto armature = std::make_unique<TMDArmature>(gpu);
    FillArmatureBones(*armature);
    FillArmatureChildren(*armature);
    FillArmatureParents(*armature);
    CreateBoneBuffers(*armature);
    return armature;
}

// The mesh stores inverse bind matrices, and the bind pose is obtained by inverting them. A mesh
// without matrices gets one identity bone, matching the minimum of 1 in ArmatureBoneCount.
void TMDExtractor::FillArmatureBones(TMDArmature& a) const {
    a.inverseBind.clear();
    for (const gamedata::TMDMatrix& m : mesh.boneMatrices) a.inverseBind.push_back(ToMatrix(m));
    if (a.inverseBind.empty()) a.inverseBind.push_back(platform::Matrix::Identity());
    a.bind.clear();
    for (const platform::Matrix& m : a.inverseBind)
        a.bind.push_back(platform::MatrixInverse(nullptr, m));
}

// Children are listed in rising bone order, and paths made of child indices depend on that order.
// Parents {-1, 0, 0, 1} give {{1, 2}, {3}, {}, {}}.
void TMDExtractor::FillArmatureChildren(TMDArmature& a) const {
    a.children.assign(ArmatureBoneCount(), {});
    for (size_t i = 0; i < mesh.boneMatrices.size() && i < mesh.bones.size(); ++i) {
        const int32_t p = mesh.bones[i].parent;
        // A parent outside the bones, or the bone itself, would make no tree.
        if (p >= 0 && size_t(p) < a.children.size() && size_t(p) != i)
            a.children[p].push_back(int(i));
    }
}

// Parents are copied as the mesh gives them, without the range check used for the children, so a
// reader must test an entry before using it as an index. For a mesh without bones the list stays
// empty.
void TMDExtractor::FillArmatureParents(TMDArmature& a) const {
    a.parents.clear();
    for (size_t i = 0; i < mesh.boneMatrices.size() && i < mesh.bones.size(); ++i)
        a.parents.push_back(mesh.bones[i].parent);
}

// descriptorBlock must be set before this runs, since it is dereferenced without a test.
void TMDExtractor::CreateBoneBuffers(TMDArmature& armature) {
    armature.CreateBoneBuffers(*descriptorBlock);
}

}  // namespace VYNHostGirl
