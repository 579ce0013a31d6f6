/*
 * Turns a dance pose into bone transforms by translating the index of a pose matrix through a
 * numbering table and handing the matrix to TMDArmature::TransformBone. A game-data body goes from
 * the motion's numbering to its own through boneIdTable or tuloMotionRemap; a standard-skeleton
 * body goes by standard ids and standardBoneTable. Where motion and body drive the arms
 * differently, the hierarchy is changed beforehand with AddControlBones or ReparentControlBones.
 * The tables and child lists must therefore be ready before the first ApplyPose.
 */
#include "characters/body_armature.h"

#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

namespace {

// The control rig's joints in a numbering: shoulder1, arm1-4, wrist1 of each side.
constexpr std::array<int32_t, 12> kRigIds = {11, 12, 13, 14, 15, 16, 33, 34, 35, 36, 37, 38};

void ApplyMapped(TMDArmature& armature, const std::vector<platform::Matrix>& pose, auto&& target) {
    for (size_t i = 0; i < pose.size(); ++i) {
        // A negative target drops the matrix. If two motion bones share a target, TransformBone
        // multiplies the later transform onto the earlier one, so pose order matters.
        const int64_t j = target(i);
        if (j >= 0) armature.TransformBone(uint32_t(j), pose[i]);
    }
}

void WarnMissingJoint(const std::string& costume, const char* what, int64_t id) {
    platform::Log()->warn("costume {}: the skeleton has no bone for {} {}; the costume is refused",
                          costume, what, id);
}

}  // namespace

TMDArmatureBody::~TMDArmatureBody() = default;
GLTFArmatureBody::~GLTFArmatureBody() = default;

// The joints are checked before the first change, so a failure leaves the armature as it was. With
// n = 100 the right side gets bones 100 and 101, the left 102 and 103.
int AddControlBones(TMDArmature& a, const ControlRigJoints& joints) {
    const size_t n = a.BoneCount();
    for (int j : joints)
        if (j < 0 || size_t(j) >= n) return -1;
    a.children.resize(n + 4);
    // BoneCount() is the size of inverseBind, so from here on it includes the control bones and
    // TransformBone accepts them.
    a.inverseBind.resize(n + 4);
    for (int side = 0; side < 2; ++side) {
        const int* arm = joints.data() + 6 * side;  // shoulder1, arm1, arm2, arm3, arm4, wrist1
        const int control1 = int(n) + 2 * side, control2 = control1 + 1;
        // The shoulder now leads to Control1 alone, and arm1 to arm4 become leaves: they follow
        // their control bone and no longer turn one another.
        a.children[arm[0]] = {control1};
        a.children[control1] = {control2, arm[1], arm[2]};
        a.children[control2] = {arm[5], arm[3], arm[4]};
        for (int k = 1; k <= 4; ++k) a.children[arm[k]].clear();
        // Control1 rests where arm1 does and Control2 where arm3 does, so they turn about those
        // joints.
        a.inverseBind[control1] = a.inverseBind[arm[1]];
        a.inverseBind[control2] = a.inverseBind[arm[3]];
    }
    a.bind.resize(n + 4);
    for (size_t b = 0; b < n + 4; ++b)
        a.bind[b] = platform::MatrixInverse(nullptr, a.inverseBind[b]);
    // Parents are derived from the finished child lists, so GetParentBone agrees with the tree
    // that ResolveHierarchy walks.
    a.parents.resize(n + 4, -1);
    for (size_t b = 0; b < n + 4; ++b)
        for (int c : a.children[b])
            if (c >= 0 && size_t(c) < n + 4) a.parents[c] = int(b);
    return int(n);
}

// Exactly one of the four cases holds, since the two flags select it and the calls leave them
// alone.
void TMDArmatureBody::ApplyPose(const std::vector<platform::Matrix>& pose) {
    if (bodyIsVorl && motionIsVorl) ApplyVorlPoseToVorlBody(pose);
    if (!bodyIsVorl && !motionIsVorl) ApplyTuloPoseToTuloBody(pose);
    if (bodyIsVorl && !motionIsVorl) ApplyTuloPoseToVorlBody(pose);
    if (!bodyIsVorl && motionIsVorl) ApplyVorlPoseToTuloBody(pose);
}

void TMDArmatureBody::ApplyVorlPoseToVorlBody(const std::vector<platform::Matrix>& pose) {
    TMDArmature::ApplyPose(pose);
}

void TMDArmatureBody::ApplyTuloPoseToTuloBody(const std::vector<platform::Matrix>& pose) {
    ApplyMapped(*this, pose,
                [&](size_t i) { return i < kTuloBoneCount ? boneIdTable[i] : int64_t(-1); });
}

void TMDArmatureBody::ApplyTuloPoseToVorlBody(const std::vector<platform::Matrix>& pose) {
    // The remap is zero until PrepareTuloMotion fills it; before that the whole pose would land on
    // bone 0.
    ApplyMapped(*this, pose, [&](size_t i) {
        return i < kTuloBoneCount ? int64_t(tuloMotionRemap[i]) : int64_t(-1);
    });
}

void TMDArmatureBody::ApplyVorlPoseToTuloBody(const std::vector<platform::Matrix>& pose) {
    // Two steps: first-set bone to second-set id, then that id to the bone found for it in this
    // skeleton.
    ApplyMapped(*this, pose, [&](size_t i) {
        const int32_t t = MapBone(VorlToTuloBoneMap, int64_t(i));
        return t < 0 ? int64_t(-1) : boneIdTable[size_t(t)];
    });
}

int TMDArmatureBody::GetBoneIndex(uint32_t id) {
    return id < kBoneIdCount ? int(boneIdTable[id]) : -1;
}

bool TMDArmatureBody::PrepareNumbering(const std::string& costume) {
    // The table must come first: its paths are walked through the child lists that
    // ReparentControlBones alters, and that method looks its bones up in the table.
    if (!BuildBoneIdTable(costume)) return false;
    if (bodyIsVorl && !motionIsVorl) return PrepareTuloMotion(costume);
    if (!bodyIsVorl && motionIsVorl) return ReparentControlBones(costume);
    return true;
}

bool TMDArmatureBody::BuildBoneIdTable(const std::string& costume) {
    if (bodyIsVorl) {
        for (size_t k = 0; k < kBoneIdCount; ++k) boneIdTable[k] = int64_t(k);
        return true;
    }
    // Ids from kTuloBoneCount up keep 0, so GetBoneIndex gives them the root bone, not -1.
    boneIdTable.fill(0);
    for (int32_t id = 0; id < int32_t(kTuloBoneCount); ++id) {
        const int bone = ResolveBonePath(children, SecondSetBonePath(id));
        if (bone < 0 || size_t(bone) >= BoneCount()) {
            WarnMissingJoint(costume, "second-set bone", id);
            return false;
        }
        boneIdTable[size_t(id)] = bone;
    }
    return true;
}

bool TMDArmatureBody::PrepareTuloMotion(const std::string& costume) {
    ControlRigJoints joints{};
    // On a first-set body the rig ids are bone indices already, matching the identity table.
    for (size_t k = 0; k < joints.size(); ++k) joints[k] = kRigIds[k];
    const int n = AddControlBones(*this, joints);
    if (n < 0) {
        WarnMissingJoint(costume, "the control bones' first-set arm bone", BoneCount());
        return false;
    }
    for (int k = 0; k < 4; ++k) controlBones[size_t(k)] = n + k;
    tuloMotionRemap = TuloToVorlBoneMap;
    // The control entries replace the general map: on a body of 120 bones, motion bone 12 turns
    // bone 120 and motion bone 37 turns 123.
    tuloMotionRemap[12] = n;
    tuloMotionRemap[13] = n + 1;
    tuloMotionRemap[36] = n + 2;
    tuloMotionRemap[37] = n + 3;
    return true;
}

bool TMDArmatureBody::ReparentControlBones(const std::string& costume) {
    // Control1's first child is Control2; it moves under arm2, which a first-set arm2 turns.
    for (auto [control1, control2, arm2] : {std::array{12, 13, 34}, std::array{36, 37, 58}}) {
        auto& under = children[size_t(boneIdTable[size_t(control1)])];
        // This makes sure that the erase below takes Control2 and no other child. A failure on the
        // left side comes after the right side has been moved.
        if (under.empty() || under.front() != boneIdTable[size_t(control2)]) {
            WarnMissingJoint(costume, "the control bone under second-set bone", control1);
            return false;
        }
        under.erase(under.begin());
        children[size_t(boneIdTable[size_t(arm2)])].push_back(int(boneIdTable[size_t(control2)]));
        parents.resize(BoneCount(), -1);
        parents[size_t(boneIdTable[size_t(control2)])] = int(boneIdTable[size_t(arm2)]);
    }
    return true;
}

void GLTFArmatureBody::ApplyPose(const std::vector<platform::Matrix>& pose) {
    if (motionIsVorl)
        ApplyVorlPose(pose);
    else
        ApplyTuloPose(pose);
}

void GLTFArmatureBody::ApplyVorlPose(const std::vector<platform::Matrix>& pose) {
    ApplyMapped(*this, pose, [&](size_t i) {
        const int32_t s = MapBone(VorlToStandardBoneMap, int64_t(i));
        return s < 0 ? int64_t(-1) : int64_t(GetBoneIndex(uint32_t(s)));
    });
}

void GLTFArmatureBody::ApplyTuloPose(const std::vector<platform::Matrix>& pose) {
    ApplyMapped(*this, pose, [&](size_t i) {
        const int32_t s = MapBone(TuloToStandardBoneMap, int64_t(i));
        return s < 0 ? int64_t(-1) : int64_t(GetBoneIndex(uint32_t(s)));
    });
}

int GLTFArmatureBody::GetBoneIndex(uint32_t id) {
    return id < kStandardBoneCount ? standardBoneTable[id] : -1;
}

bool GLTFArmatureBody::AddTuloControlBones(const std::string& costume) {
    ControlRigJoints joints{};
    for (size_t k = 0; k < joints.size(); ++k) {
        joints[k] = GetBoneIndex(uint32_t(kRigIds[k]));
        // Checked here too, so that the warning can name the missing joint.
        if (joints[k] < 0 || size_t(joints[k]) >= BoneCount()) {
            WarnMissingJoint(costume, "standard bone", kRigIds[k]);
            return false;
        }
    }
    const int n = AddControlBones(*this, joints);
    if (n < 0) return false;
    // Relies on the four control ids being consecutive in the order in which AddControlBones adds
    // the bones.
    for (int k = 0; k < 4; ++k) standardBoneTable[size_t(Control1_R + k)] = n + k;
    return true;
}

}  // namespace VYNHostGirl
