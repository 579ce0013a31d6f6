/*
 * Builds the physics bodies of a character part: kinematic boxes that follow trunk and limb bones,
 * and jointed dynamic bodies for breasts, butt, cloth and hair. The public builders run through
 * NewPhysicsBody, which makes the PhysicsBody and the sources of bone head and tail positions,
 * then calls a build step. That step configures a RigidBodyFactory and collects bodies, joints and
 * aggregates in body.bodies. Chains reach BuildChainGroups as groups of strands of bone numbers,
 * whether they come from joint names or from the stored cloth and hair records. The trunk is built
 * before what hangs from it, because later steps use its actor or look for its boxes.
 */
#include "characters/character_physics.h"

#include <functional>
#include <utility>

#include "characters/armature.h"
#include "characters/figure_table.h"
#include "characters/standard_skeleton.h"
#include "gamedata/format_error.h"
#include "gamedata/physics_defs.h"
#include "physics/breast_physics.h"
#include "physics/joint_factory.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"  // the armature's buffers
#include "showdata/costume.h"

namespace VYNHostGirl {

using physics::ChainGroup;
using physics::RigidBodyFactory;
using physics::Vec3;

namespace {
// The one of three settings that suits girl `hg`'s size class (M for an unknown girl).
template <class T>
const T& BySizeClass(int hg, const T& s, const T& m, const T& l) {
    // The result refers to one of the arguments, so it lives as long as the settings it was taken
    // from.
    switch (showdata::GetSizeClass(hg)) {
        case showdata::SizeClass::S:
            return s;
        case showdata::SizeClass::L:
            return l;
        default:
            return m;
    }
}
}  // namespace

// Body parameters and joint settings are chosen by the same size class, so the two sets handed to
// BuildBreastPhysics belong together.
const physics::PhysicsParams& CharacterPhysicsSettings::BreastParams(int hg) const {
    return BySizeClass(hg, breast_s, breast_m, breast_l);
}

const std::vector<physics::JointSettings>& CharacterPhysicsSettings::BreastJoints(int hg) const {
    return BySizeClass(hg, breast_joint_s, breast_joint_m, breast_joint_l);
}

float FigureScale(int hg) {
    const FigureTable& table = GetFigureTable();
    // A girl outside the table gets the neutral scale: sizes multiplied by it stay as they are.
    if (hg < 0 || hg >= FigureTable::kGirls) return 1.0f;
    return table.scale[size_t(hg)];
}

// Keeps a pointer, so the armature must outlive this object. The bone count is taken once, here:
// bones added later are refused, and an armature of another kind leaves the count 0, so that no
// bone has a position.
GetBoneHead::GetBoneHead(Armature& armature) : armature_(&armature), boneCount_(0) {
    // Every armature of the viewer is a TMD armature underneath; it knows its bone count.
    if (const auto* tmd = dynamic_cast<const TMDArmature*>(&armature))
        boneCount_ = tmd->BoneCount();
}

bool GetBoneHead::operator()(Vec3& out, int bone) const {
    // Without this check GetBoneMatrix would answer an unknown bone with the identity, and a body
    // would be placed at the origin. `out` is left untouched on failure.
    if (bone < 0 || size_t(bone) >= boneCount_) return false;
    platform::Matrix m;
    // This is the bone's current matrix, not its rest matrix, so bodies are placed by the pose
    // that stands in the bone buffer at building time.
    armature_->GetBoneMatrix(bone, m);
    out = physics::MatrixTranslation(m);
    return true;
}

// Entry i is the tail of mesh bone i; the order must be kept, because a tail is identified by its
// position in the list alone.
std::vector<Vec3> TmdBoneTails(const gamedata::TMDMesh& mesh) {
    std::vector<Vec3> tails;
    tails.reserve(mesh.bones.size());
    for (const gamedata::TMDBone& b : mesh.bones)
        tails.push_back({b.tail[0], b.tail[1], b.tail[2]});
    return tails;
}

// The record goes into the part's kinematic bodies and the caller also gets its actor, to hang
// joints from. Null means that nothing was added, either because bone `a` is missing or because
// the factory made no body. `b` may be -1; only `a` is checked.
std::shared_ptr<physics::RigidActor> AddKinematicBoneBody(RigidBodyFactory& factory,
                                                          PhysicsBody& body, int a, int b,
                                                          const char* what) {
    if (a < 0) {
        platform::Log()->warn("physics: no collision box on the {}: the skeleton lacks it", what);
        return nullptr;
    }
    auto record = factory.CreateKinematicBody(a, b);
    if (!record) return nullptr;
    body.bodies.kinematicBodies.push_back(record);
    return record->actor;
}

// Skips a missing bone without a warning. `out` receives just the bodies that were really made, so
// callers can join its entries without testing for null.
void AddJointBody(RigidBodyFactory& factory, PhysicsBody& body, int bone,
                  std::vector<JointBody>& out) {
    if (bone < 0) return;
    auto record = factory.CreateDynamicBody(bone, -1, 0);
    if (!record) return;
    body.bodies.dynamicBodies.push_back(record);
    out.push_back({bone, record->actor});
}

namespace {

// A bone listed in two strands counts twice. The sum is the room asked for in the aggregate.
size_t BoneCount(const std::vector<ChainGroup>& groups) {
    size_t n = 0;
    for (const ChainGroup& g : groups)
        for (const physics::Strand& s : g) n += s.size();
    return n;
}

// A factory with the defaults of body making, the bone sources and the world.
RigidBodyFactory BaseFactory(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                             const physics::GetBonePosFactor& tails) {
    RigidBodyFactory f;
    f.world = body.physics;
    // The factory holds the addresses of the two position sources, so they must outlive it.
    f.head = &heads;
    f.tail = &tails;
    return f;
}

// A new physics body bound to the armature, filled by `build` (body, heads, tails); none
// without a world or an armature.
template <typename Build>
std::unique_ptr<PhysicsBody> NewPhysicsBody(physics::PhysicsWorld* world, Armature* armature,
                                            std::span<const Vec3> tails, Build build) {
    if (!world || !armature) return nullptr;
    auto body = std::make_unique<PhysicsBody>(world, armature);
    // These sources are locals and the factories point at them, so `build` must not let a factory
    // survive its call.
    const GetBoneHead heads(*armature);
    const physics::BoneVectors tailVectors(tails);
    build(*body, heads, tailVectors);
    return body;
}

// One factory for the groups of one part, in an aggregate of their own; each group is a
// run of a chain builder whose bodies and joints go into the part. `beforeGroup` runs
// before each group is built.
void BuildChainGroups(PhysicsBody& body, RigidBodyFactory& f, const std::vector<ChainGroup>& groups,
                      const physics::PhysicsParams& block, bool plateMode,
                      const std::function<void(const ChainGroup&)>& beforeGroup = {}) {
    // Groups without bones add nothing, not even an empty aggregate, and `beforeGroup` is then not
    // called.
    const size_t bones = BoneCount(groups);
    if (bones == 0) return;
    // Sized by the bones of the whole part: two groups of 3 and 2 strands with 4 bones each ask
    // for (3 + 2) x 4 = 20.
    auto aggregate = body.physics->CreateAggregate(uint32_t(bones), false);
    body.bodies.aggregates.push_back(aggregate);
    // This changes the caller's factory, which stays tied to the aggregate afterwards. Bodies that
    // `beforeGroup` makes with a factory of its own do not go through it.
    f.aggregate = aggregate;
    // One joint factory serves the links along a strand, the other those between strands;
    // `enable_yoko_joint` is handed to the builder beside them.
    const physics::JointFactory along(body.physics, block.joint_vertical);
    const physics::JointFactory across(body.physics, block.joint_horizontal);
    for (const ChainGroup& group : groups) {
        // The hook runs first, so that a box it adds is already in the part when the chains of
        // this group are built.
        if (beforeGroup) beforeGroup(group);
        // A new builder per group sees that group's strands alone, so it cannot link strands of
        // different groups. Its results are moved out before the next group starts.
        physics::ChainBodyBuilder builder(f, along, across, block.enable_yoko_joint, plateMode);
        builder.BuildChains(group);
        builder.MoveInto(body.bodies);
    }
}

}  // namespace

void BuildSkirtChains(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                      const physics::GetBonePosFactor& tails, const std::vector<ChainGroup>& groups,
                      const CharacterPhysicsSettings& settings, float boxSize,
                      const std::function<void(const ChainGroup&)>& beforeGroup) {
    RigidBodyFactory f = BaseFactory(body, heads, tails);
    physics::ApplyBodyParams(f, settings.skirt);
    // The override has to follow ApplyBodyParams, or the settings could replace it. The composite
    // body passes 0.5 and gets 0.5 in both directions; cloth passes 0 and keeps what the settings
    // gave.
    if (boxSize > 0) f.bone_x = f.bone_z = boxSize;
    BuildChainGroups(body, f, groups, settings.skirt, true, beforeGroup);
}

namespace {

// Keeps the order of the groups and drops their names: the chain builders work from bone numbers
// alone.
std::vector<ChainGroup> NamedChains(std::span<const std::string> jointNames) {
    std::vector<ChainGroup> groups;
    for (auto& named : physics::GroupNamedChains(jointNames))
        groups.push_back(std::move(named.strands));
    return groups;
}

}  // namespace

void BuildNamedPhysicsChains(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                             const physics::GetBonePosFactor& tails,
                             std::span<const std::string> jointNames,
                             const CharacterPhysicsSettings& settings) {
    BuildSkirtChains(body, heads, tails, NamedChains(jointNames), settings);
}

// As in TmdBoneTails, position i stays bone i.
std::vector<Vec3> TailVectors(std::span<const std::array<float, 3>> tails) {
    std::vector<Vec3> out;
    out.reserve(tails.size());
    for (const auto& t : tails) out.push_back({t[0], t[1], t[2]});
    return out;
}

namespace {

// Searches the name table backwards by id, for log texts. An id without a name is written as its
// number, so a warning can still identify it.
std::string StandardBoneName(int id) {
    for (const auto& [name, i] : StandardBoneIds())
        if (i == id) return name;
    return std::to_string(id);
}

// The kinematic boxes of a body on the standard skeleton, then its breasts; the trunk
// actor (body4 to the neck), or none.
std::shared_ptr<physics::RigidActor> BuildStandardTrunk(PhysicsBody& body, Armature& armature,
                                                        RigidBodyFactory& f, int hg,
                                                        const CharacterPhysicsSettings& settings) {
    // At most 16 boxes are made here (4 trunk, 8 arm, 4 leg), which leaves room among the 30
    // places for the breast bodies, whose builder gets the same aggregate.
    auto aggregate = body.physics->CreateAggregate(30, false);
    body.bodies.aggregates.push_back(aggregate);
    f.aggregate = aggregate;
    // The boxes share one factory, so both widths are set anew for each box. Ids are translated
    // here: a missing `a` gives a warning with its standard name and no box, while a missing `b`
    // is passed on as -1.
    auto box = [&](int a, int b, float x, float z) {
        f.bone_x = x;
        f.bone_z = z;
        return AddKinematicBoneBody(f, body, armature.GetBoneIndex(uint32_t(a)),
                                    armature.GetBoneIndex(uint32_t(b)),
                                    StandardBoneName(a).c_str());
    };
    std::shared_ptr<physics::RigidActor> trunk;
    // A box reaches from a bone to the one with the next id, so these loops depend on the
    // numbering of the standard skeleton: arm4_R + 1, for example, must be the right wrist.
    for (int a : {body1, body2, body3, body4}) {
        auto actor = box(a, a + 1, 8.0f, 2.0f);
        // Just the uppermost box is kept as the trunk. It stays null if body4 is missing or its
        // body could not be made.
        if (a == body4) trunk = std::move(actor);
    }
    for (int a : {arm1_R, arm2_R, arm3_R, arm4_R, arm1_L, arm2_L, arm3_L, arm4_L})
        box(a, a + 1, 2.0f, 2.0f);
    for (int a : {leg1_L, leg2_L, leg1_R, leg2_R})
        box(a, a + 1, settings.leg_bone_x, settings.leg_bone_z);
    if (!trunk) platform::Log()->warn("physics: no trunk box (body4); nothing is hung from it");
    // Runs even without a trunk or without breast bones: they arrive as a null actor and as -1.
    // The left bone comes before the right one.
    physics::BuildBreastPhysics(f, body.bodies, settings.BreastParams(hg),
                                settings.BreastJoints(hg), aggregate, trunk,
                                armature.GetBoneIndex(breast_L), armature.GetBoneIndex(breast_R));
    return trunk;
}

}  // namespace

std::unique_ptr<PhysicsBody> BuildGltfPhysicsBody(physics::PhysicsWorld* world, Armature* armature,
                                                  int hg, std::span<const Vec3> tails,
                                                  std::span<const std::string> jointNames,
                                                  const CharacterPhysicsSettings& settings) {
    // Both overloads end in the same builder; this one only derives the groups from the joint
    // names.
    return BuildGltfPhysicsBody(world, armature, hg, tails, NamedChains(jointNames), settings);
}

std::unique_ptr<PhysicsBody> BuildGltfPhysicsBody(physics::PhysicsWorld* world, Armature* armature,
                                                  int hg, std::span<const Vec3> tails,
                                                  const std::vector<ChainGroup>& namedChains,
                                                  const CharacterPhysicsSettings& settings) {
    return NewPhysicsBody(
        world, armature, tails,
        [&](PhysicsBody& body, const GetBoneHead& heads, const physics::BoneVectors& tailVectors) {
            RigidBodyFactory f = BaseFactory(body, heads, tailVectors);
            // Has to be set before BuildStandardTrunk, which already creates bodies with this
            // factory.
            f.scale = FigureScale(hg);
            const auto trunk = BuildStandardTrunk(body, *armature, f, hg, settings);

            // Butt bodies hang from the trunk with the L class's joint, in the world itself.
            const int buttL = armature->GetBoneIndex(butt_L),
                      buttR = armature->GetBoneIndex(butt_R);
            // Both bones are required: a skeleton with a butt bone on one side alone gets no butt
            // body at all.
            if (buttL >= 0 && buttR >= 0) {
                if (!trunk) {
                    platform::Log()->warn(
                        "physics: no butt bodies without a trunk box to hang them from");
                } else {
                    const physics::JointFactory joints =
                        physics::FirstJointFactory(world, settings.breast_joint_l);
                    std::vector<JointBody> butts;
                    AddJointBody(f, body, buttL, butts);
                    AddJointBody(f, body, buttR, butts);
                    // A side whose body could not be made is absent from the list, and the other
                    // side is still joined.
                    for (const JointBody& b : butts) {
                        Vec3 p;
                        heads(p, b.bone);
                        // The pair of joints is placed at the head of the bone, where the dynamic
                        // body meets the trunk.
                        physics::CreateJointPair(joints, trunk, b.actor, p, body.bodies.joints);
                    }
                }
            }
            // Chains are built whether or not a trunk was found.
            BuildSkirtChains(body, heads, tailVectors, namedChains, settings);
        });
}

std::unique_ptr<PhysicsBody> BuildCompositePhysicsBody(physics::PhysicsWorld* world,
                                                       Armature* armature, int hg,
                                                       std::span<const Vec3> tails,
                                                       const std::vector<ChainGroup>& chains,
                                                       const CharacterPhysicsSettings& settings) {
    // Differs from the glTF body in three ways: the factory keeps its default scale instead of the
    // girl's figure scale, there are no butt bodies, and the chain boxes are 0.5 wide. The girl
    // still selects the breast settings.
    return NewPhysicsBody(
        world, armature, tails,
        [&](PhysicsBody& body, const GetBoneHead& heads, const physics::BoneVectors& tailVectors) {
            RigidBodyFactory f = BaseFactory(body, heads, tailVectors);
            BuildStandardTrunk(body, *armature, f, hg, settings);
            BuildSkirtChains(body, heads, tailVectors, chains, settings, 0.5f);
        });
}

namespace {

// Groups from the three flat lists: each group takes its count of the next strands, each
// strand its count (byte 1) of the next bones.
template <typename Group, typename StrandRecord>
std::vector<ChainGroup> GroupsFromFlat(const std::vector<Group>& groups,
                                       const std::vector<StrandRecord>& strands,
                                       const std::vector<gamedata::PhysicsBoneRecord>& bones,
                                       const char* what) {
    std::vector<ChainGroup> out;
    // The two cursors run on across groups, since the lists store counts and no start positions.
    // Groups of 2 and 1 strands with bone counts 3, 2 and 4 give the first group bones 0-2 and
    // 3-4, and the second bones 5-8.
    size_t nextStrand = 0, nextBone = 0;
    for (const Group& g : groups) {
        ChainGroup& group = out.emplace_back();
        for (uint16_t s = 0; s < g.StrandCount(); ++s) {
            // When a list runs short, what has been read so far is returned, including the
            // unfinished group. Its last strand may be incomplete, or the group may have no
            // strands.
            if (nextStrand >= strands.size()) {
                platform::Log()->warn("physics: {}: group {} wants more strands than stored", what,
                                      out.size() - 1);
                return out;
            }
            physics::Strand& strand = group.emplace_back();
            // The strand is consumed even if its count is 0. That keeps the following strands
            // aligned and leaves an empty strand in the group, which users of the groups must
            // expect.
            const uint8_t count = strands[nextStrand++][1];
            for (uint8_t b = 0; b < count; ++b) {
                if (nextBone >= bones.size()) {
                    platform::Log()->warn("physics: {}: strand wants more bones than stored", what);
                    return out;
                }
                strand.push_back(int(bones[nextBone++].bone));
            }
        }
    }
    return out;
}

// Serves both nested record types, as they offer the same members. Each record becomes a group and
// is appended, so groups already in `out` keep their places. A strand takes its usable bones, not
// its whole array.
template <typename Records>
void AppendNested(const Records& records, std::vector<ChainGroup>& out) {
    for (const auto& record : records) {
        ChainGroup& group = out.emplace_back();
        for (const auto& s : record.strands)
            group.emplace_back(s.bones, s.bones + s.UsableBoneCount());
    }
}

gamedata::vyntree::ByteView NodeData(const gamedata::vyntree::VYNTree& tree,
                                     const gamedata::vyntree::IndexPath& path, const char* what) {
    // A node that cannot be read costs the part its chains, not the whole character: the parsers
    // get an empty view after the warning. Other exceptions pass through.
    try {
        return tree.GetData(path);
    } catch (const gamedata::vyntree::FormatError& e) {
        platform::Log()->warn("physics: no {} definitions: {}", what, e.what());
        return {};
    }
}

}  // namespace

std::vector<ChainGroup> ClothGroups(const gamedata::vyntree::VYNTree& tree,
                                    showdata::CostumeKind costumeKind) {
    std::vector<ChainGroup> groups;
    // Node {0, 7} is read in either case but in a different layout, so the costume kind must match
    // the tree the data came from.
    if (costumeKind == showdata::CostumeKind::SeriesSecond) {
        const gamedata::BodyPhysicsFlat flat(NodeData(tree, {0, 7}, "cloth"));
        return GroupsFromFlat(flat.groups, flat.strands, flat.bones, "cloth");
    }
    // The groups of node 6 come before those of node 7, and chains are built in that order. If one
    // node is missing, the other is still used.
    AppendNested(gamedata::BodyPhysicsNestedA(NodeData(tree, {0, 6}, "cloth")).records, groups);
    AppendNested(gamedata::BodyPhysicsNestedB(NodeData(tree, {0, 7}, "cloth")).records, groups);
    return groups;
}

std::vector<ChainGroup> HairGroups(const gamedata::vyntree::VYNTree& tree, int hg) {
    const gamedata::vyntree::ByteView chunk = NodeData(tree, {4}, "hair");
    // Here the girl's number selects the layout, not the costume kind as for cloth; both layouts
    // sit in the same node.
    if (hg >= showdata::kFirstSecondSeriesGirl) {
        const gamedata::HairPhysicsFlat flat(chunk);
        return GroupsFromFlat(flat.groups, flat.strands, flat.bones, "hair");
    }
    std::vector<ChainGroup> groups;
    for (const gamedata::HairPhysicsRecord& record : gamedata::HairPhysicsNested(chunk).records) {
        ChainGroup& group = groups.emplace_back();
        for (const gamedata::HairSegment& s : record.segments)
            group.emplace_back(s.bones.begin(), s.bones.end());
    }
    return groups;
}

void BuildTrunkPhysics(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                       const physics::GetBonePosFactor& tails, int hg,
                       showdata::CostumeKind costumeKind,
                       const CharacterPhysicsSettings& settings) {
    Armature& armature = *body.armature;
    RigidBodyFactory f = BaseFactory(body, heads, tails);
    f.scale = FigureScale(hg);
    auto aggregate = body.physics->CreateAggregate(30, false);
    body.bodies.aggregates.push_back(aggregate);
    const bool second = costumeKind == showdata::CostumeKind::SeriesSecond;
    // First-set bone numbers are already indices of the armature. Second-set ids must go through
    // the table of the body, where a bone's index need not equal its id.
    auto id = [&](uint32_t bone) { return second ? armature.GetBoneIndex(bone) : int(bone); };
    auto box = [&](int a, int b, float x, float z) {
        f.bone_x = x;
        f.bone_z = z;
        // The factory is tied to the aggregate for the length of one box. BuildBreastPhysics
        // therefore receives a factory without one and gets the aggregate as a separate argument.
        f.aggregate = aggregate;
        auto actor = AddKinematicBoneBody(f, body, a, b);
        f.aggregate = nullptr;
        return actor;
    };
    // A row holds the two bones of one leg: 61 and 62, then 65 and 66 in the second set; 77 and
    // 78, then 84 and 85 in the first.
    const int legs[2][2] = {{id(second ? 61 : 77), id(second ? 62 : 78)},
                            {id(second ? 65 : 84), id(second ? 66 : 85)}};
    for (const auto& leg : legs) {
        // Each leg gets two boxes, one between its two bones and one that starts at the lower bone
        // and is given no end bone.
        box(leg[0], leg[1], settings.leg_bone_x, settings.leg_bone_z);
        box(leg[1], -1, settings.leg_bone_x, settings.leg_bone_z);
    }
    // Made before the breasts because they hang from this actor; the remaining trunk boxes have
    // nothing attached here and can follow.
    const auto trunk = box(5, -1, 8.0f, 2.0f);
    physics::BuildBreastPhysics(f, body.bodies, settings.BreastParams(hg),
                                settings.BreastJoints(hg), aggregate, trunk, second ? id(60) : 55,
                                second ? id(59) : 56);
    box(3, 4, 10.0f, 7.0f);
    box(4, 5, 10.0f, 6.0f);
    box(6, -1, 10.0f, 5.0f);
}

void BuildClothPhysics(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                       const physics::GetBonePosFactor& tails,
                       const std::vector<ChainGroup>& groups,
                       const CharacterPhysicsSettings& settings) {
    // Each group hangs from its parent bone: a thin kinematic box from the parent to the
    // first strand's root, unless a box already follows that bone.
    RigidBodyFactory anchors = BaseFactory(body, heads, tails);
    // A separate factory keeps this small width away from the chain bodies, which take theirs from
    // the skirt settings.
    anchors.bone_x = anchors.bone_z = 0.1f;
    BuildSkirtChains(body, heads, tails, groups, settings, 0, [&](const ChainGroup& group) {
        // Stored groups can have no strands or an empty first strand; without a root there is no
        // parent to look up.
        if (group.empty() || group.front().empty()) return;
        const int root = group.front().front();
        // The first strand stands for the group: its root alone decides which parent bone gets a
        // box.
        const int parent = body.armature->GetParentBone(root);
        // Groups that share a parent thus share one box. Boxes of the trunk count as well,
        // provided that they were built before the cloth. A root without a parent gives -1, for
        // which AddKinematicBoneBody warns and adds nothing.
        for (const auto& k : body.bodies.kinematicBodies)
            if (k->boneId == parent) return;
        AddKinematicBoneBody(anchors, body, parent, root, "parent of a cloth strand");
    });
}

std::unique_ptr<PhysicsBody> BuildTmdBodyPhysicsBody(physics::PhysicsWorld* world,
                                                     Armature* armature, int hg,
                                                     showdata::CostumeKind costumeKind,
                                                     const gamedata::vyntree::VYNTree& tree,
                                                     std::span<const physics::Vec3> tails,
                                                     const CharacterPhysicsSettings& settings) {
    return NewPhysicsBody(
        world, armature, tails,
        [&](PhysicsBody& body, const GetBoneHead& heads, const physics::BoneVectors& tailVectors) {
            // The trunk has to come first, so that the search for existing parent boxes in
            // BuildClothPhysics can find its boxes.
            BuildTrunkPhysics(body, heads, tailVectors, hg, costumeKind, settings);
            BuildClothPhysics(body, heads, tailVectors, ClothGroups(tree, costumeKind), settings);
        });
}

void BuildHairPhysics(PhysicsBody& body, const physics::GetBonePosFactor& heads,
                      const physics::GetBonePosFactor& tails, int hg,
                      const std::vector<ChainGroup>& groups,
                      const CharacterPhysicsSettings& settings) {
    // The head gets a factory of its own, so the hair's dominance group and body settings do not
    // apply to it. It is made even if there are no hair groups. Its size follows the girl: a
    // figure scale of 0.9 gives 5.5 x 0.9 = 4.95.
    RigidBodyFactory sphere = BaseFactory(body, heads, tails);
    if (auto head = sphere.CreateHeadSphere(1, 5.5f * FigureScale(hg)))
        body.bodies.kinematicBodies.push_back(std::move(head));

    RigidBodyFactory f = BaseFactory(body, heads, tails);
    // Dominance and body settings must be complete before BuildChainGroups, which creates the
    // bodies from this factory.
    f.setDominance = true;
    f.dominanceGroup = 3;
    physics::ApplyBodyParams(f, settings.hair);
    // Unlike skirts, hair is built with plate mode off.
    BuildChainGroups(body, f, groups, settings.hair, false);
}

std::unique_ptr<PhysicsBody> BuildTmdHairPhysicsBody(physics::PhysicsWorld* world,
                                                     Armature* armature, int hg,
                                                     const gamedata::vyntree::VYNTree& tree,
                                                     std::span<const physics::Vec3> tails,
                                                     const CharacterPhysicsSettings& settings) {
    return NewPhysicsBody(
        world, armature, tails,
        [&](PhysicsBody& body, const GetBoneHead& heads, const physics::BoneVectors& tailVectors) {
            // The girl's number is used twice: HairGroups picks the record layout by it, and
            // BuildHairPhysics the size of the head.
            BuildHairPhysics(body, heads, tailVectors, hg, HairGroups(tree, hg), settings);
        });
}

}  // namespace VYNHostGirl
