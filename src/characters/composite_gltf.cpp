/*
 * Joins several glTF files into one skeleton and makes the extractor that builds their models and
 * shared armature. InitCompositeSkeleton has to run first, since it resets the skeleton to the
 * standard bones; each LoadCompositePart then appends the added bones of one file and records how
 * its joints map to composite bones. The skeleton, children and tails lists run in parallel,
 * indexed by composite bone number. MakeCompositeGLTFExtractor copies the finished description,
 * from which CreateModel makes one child model per file and CreateArmature the one armature they
 * share.
 */
#include "characters/composite_gltf.h"

#include <cstring>
#include <optional>

#include "characters/figure_table.h"
#include "characters/standard_skeleton.h"
#include "gamedata/tmd.h"
#include "gamedata/vyntree.h"
#include "platform/data_roots.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

namespace {

// Says that an added bone is the parent of a standard bone.
constexpr const char* kAddedToStandard = "追加ボーンから標準ボーンへの親子関係があります。";

}  // namespace

std::string CompositeReferenceBodyPath() {
    return platform::GetVorlDataRoot() + "/chr/bd/ev/eve04_05.cat";
}

// Starts the three lists afresh, dropping bones added before. A standard bone without a
// counterpart in the reference body keeps an identity matrix, no children and a tail of 0.
void InitCompositeSkeleton(CompositeGLTFDesc& desc, const std::string& referenceBody) {
    std::optional<gamedata::TMDMesh> mesh;
    try {
        gamedata::vyntree::VYNTree tree(referenceBody);
        mesh.emplace(gamedata::vyntree::GetTmdChunk(tree, 0));
    } catch (const std::exception& e) {
        throw GLTFCostumeError(
            {"composite costume: the reference body cannot be read", referenceBody, e.what()});
    }
    // A bone needs both its matrix and its record, so the shorter list sets the count.
    const size_t n = std::min(mesh->boneMatrices.size(), mesh->bones.size());
    desc.skeleton.assign(kCompositeStandardBoneCount, platform::Matrix::Identity());
    desc.children.assign(kCompositeStandardBoneCount, {});
    desc.tails.assign(kCompositeStandardBoneCount, {0, 0, 0});
    // Every standard bone's tail needs its body bone: with bones missing they would shift.
    const bool alignTails = n >= kVorlBodyBoneCount;
    if (!alignTails)
        platform::Log()->warn(
            "composite costume: the reference body {} has {} of the {} bones, bone tails are "
            "left at 0",
            referenceBody, n, kVorlBodyBoneCount);
    for (size_t i = 0; i < n; ++i) {
        const int32_t s = MapBone(VorlToStandardBoneMap, int64_t(i));
        if (s < 0) continue;
        // 64 bytes are the 16 floats of one matrix.
        std::memcpy(desc.skeleton[size_t(s)].m, mesh->boneMatrices[i].data(), 64);
        if (alignTails) {
            const float* t = mesh->bones[i].tail;
            desc.tails[size_t(s)] = {t[0], t[1], t[2]};
        }
    }
    // Links two standard bones only if the body bone and its direct parent both have a standard
    // number; a parent without one is not replaced by its own parent. The test q != s keeps a bone
    // from becoming its own child should both map to the same number.
    for (size_t i = 0; i < n; ++i) {
        const int32_t s = MapBone(VorlToStandardBoneMap, int64_t(i));
        const int32_t p = mesh->bones[i].parent;
        if (s < 0 || p < 0 || size_t(p) >= n) continue;
        const int32_t q = MapBone(VorlToStandardBoneMap, p);
        if (q >= 0 && q != s) desc.children[size_t(q)].push_back(s);
    }
}

// Sorts the joints of the skin by node name: known names take their standard number, the others
// get the next free one. With 65 bones present, the first added joint becomes 65 and the next 66,
// and a second file carries on from there. The bones are appended before the hierarchy is checked,
// so after that error the description still holds them.
void LoadCompositePart(CompositeGLTFDesc& desc, const std::string& path,
                       const GltfFileAccess& files) {
    const auto model = LoadGltf(path, files);
    const tinygltf::Skin& skin = FirstSkin(*model, path);
    const std::vector<platform::Matrix> inverseBind = ReadInverseBindMatrices(*model, skin, path);
    const std::vector<int> nodeToJoint = NodeToJoint(*model);
    std::map<int, int> standard, added;
    for (size_t k = 0; k < skin.joints.size(); ++k) {
        const tinygltf::Node& node = model->nodes[size_t(skin.joints[k])];
        auto it = CompositeStandardBoneIds().find(node.name);
        if (it != CompositeStandardBoneIds().end()) {
            standard[int(k)] = it->second;
            continue;
        }
        added[int(k)] = int(desc.skeleton.size());
        desc.skeleton.push_back(InverseBindTranslation(inverseBind[k]));
        desc.children.emplace_back();
        const std::array<float, 3> t = NodeTranslation(node);
        desc.tails.push_back({t[0], -t[1], t[2]});
    }
    // A second pass, because a child may come later in the joint list than its parent and the map
    // of added bones must be complete.
    for (size_t k = 0; k < skin.joints.size(); ++k) {
        const tinygltf::Node& node = model->nodes[size_t(skin.joints[k])];
        const auto parentAdded = added.find(int(k));
        for (int c : node.children) {
            // No added bone has the key -1, so a child outside the node list is an error under an
            // added bone and is passed over under a standard one.
            const int j = c >= 0 && size_t(c) < nodeToJoint.size() ? nodeToJoint[size_t(c)] : -1;
            const auto childAdded = added.find(j);
            if (parentAdded != added.end()) {
                if (childAdded == added.end())
                    throw GLTFCostumeError({kAddedToStandard, path, "親ボーン名", node.name,
                                            "子ボーンID", std::to_string(j)});
                desc.children[size_t(parentAdded->second)].push_back(childAdded->second);
            } else if (childAdded != added.end()) {
                // The lookup cannot fail, as every joint is in one of the two maps. Links between
                // two standard bones are left out because the reference body has already supplied
                // them.
                desc.children[size_t(standard.at(int(k)))].push_back(childAdded->second);
            }
        }
    }
    // The chains name joints of this file; the callback turns them into composite bone numbers,
    // with -1 for a joint that is not an added bone.
    for (PhysChainGroup& g : ParsePhysChains(*model, [&](int joint) {
             auto it = added.find(joint);
             return it == added.end() ? -1 : it->second;
         }))
        desc.chainGroups.push_back(std::move(g));
    CompositeGLTFPart part{path, standard};
    // The two maps share no joint, so the insertion loses nothing.
    part.jointRemap.insert(added.begin(), added.end());
    desc.parts.push_back(std::move(part));
}

void CompositeGLTFExtractor::CompositeGLTFModel::AddToRenderer(render::DrawLists& lists,
                                                               Armature* armature) {
    // One armature serves every child, since their joint indices already refer to the composite
    // skeleton.
    for (auto& child : children) child->AddToRenderer(lists, armature);
}

void CompositeGLTFExtractor::CompositeGLTFModel::SetRenderParams(const render::RendererParam& p) {
    for (auto& child : children) child->SetRenderParams(p);
}

// Hands descriptorBlock and settings on to each child, so the owner must have set them before this
// call.
std::unique_ptr<Model> CompositeGLTFExtractor::CreateModel() {
    auto out = std::make_unique<CompositeGLTFModel>();
    out->gpu = gpu;
    for (const CompositeGLTFPart& part : parts) {
        GLTFExtractor child(gpu, physics, costume, part.path, hg, hg_state, part.jointRemap);
        child.descriptorBlock = descriptorBlock;
        child.settings = settings;
        out->children.push_back(child.CreateModel());
    }
    return out;
}

// The order matters: parents are derived from the child lists, and the figure adjustments are
// computed from the bind matrices and their inverses. descriptorBlock is dereferenced and must be
// set by then.
std::unique_ptr<GLTFArmatureBody> CompositeGLTFExtractor::CreateArmature(bool motionIsVorl) {
    auto armature = std::make_unique<GLTFArmatureBody>(gpu);
    armature->motionIsVorl = motionIsVorl;
    armature->inverseBind = skeleton;
    for (const platform::Matrix& m : skeleton)
        armature->bind.push_back(platform::MatrixInverse(nullptr, m));
    armature->children = children;
    FillParentsFromChildren(*armature);
    armature->CreateBoneBuffers(*descriptorBlock);
    // Only the standard bones 0-64 exist here; the others wait for the control bones.
    for (size_t s = 0; s < kCompositeStandardBoneCount && s < skeleton.size(); ++s)
        armature->standardBoneTable[s] = int32_t(s);
    std::map<int, platform::Matrix> adjustments;
    MakeFigureAdjustments(int(hg), adjustments, *armature);
    armature->SetBoneAdjustments(adjustments);
    // Motions of the first data set skip this call altogether, so a body without arm joints fails
    // only for the second set.
    if (!motionIsVorl && !armature->AddTuloControlBones("composite costume"))
        throw GLTFCostumeError(
            {"composite costume: the reference body has no arm joints for a "
             "motion of the second data set"});
    return armature;
}

// The lists are copies, while the costume is shared with the description. The settings keep their
// defaults until the owner changes them.
std::shared_ptr<CompositeGLTFExtractor> MakeCompositeGLTFExtractor(const CompositeGLTFDesc& desc,
                                                                   render::GpuWrapper* gpu,
                                                                   physics::PhysicsWorld* world,
                                                                   uint32_t hg, uint32_t hg_state) {
    auto e = std::make_shared<CompositeGLTFExtractor>();
    e->gpu = gpu;
    e->physics = world;
    e->hg = hg;
    e->hg_state = hg_state;
    e->skeleton = desc.skeleton;
    e->children = desc.children;
    e->tails = desc.tails;
    e->chainGroups = desc.chainGroups;
    e->costume = desc.costume;
    e->parts = desc.parts;
    return e;
}

}  // namespace VYNHostGirl
