#pragma once
// Body armatures: they take a dance motion of either data set, whatever numbering the body
// itself has. A game-data body numbers its bones like its own data set; glTF and composite
// bodies use the standard skeleton. A motion of the second set drives arms through control
// bones (Control1 over arm1 and arm2, Control2 over the wrist, arm3 and arm4), which bodies
// of the other kinds get added.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "characters/armature.h"
#include "characters/standard_skeleton.h"

namespace VYNHostGirl {

class TMDArmatureBody : public TMDArmature {
public:
    static constexpr size_t kBoneIdCount = 255;

    explicit TMDArmatureBody(render::GpuWrapper* gpu) : TMDArmature(gpu) { controlBones.fill(-1); }
    ~TMDArmatureBody() override;

    // One matrix per motion bone, in the motion's numbering.
    void ApplyPose(const std::vector<platform::Matrix>& pose) override;
    // The bone of an id in the body's own numbering; -1 for an id outside the table.
    int GetBoneIndex(uint32_t id) override;

    // The numbering steps of building a body armature, once its bones, hierarchy and bone
    // buffers are filled: the id table, then the control bones or the re-parenting that a
    // motion of the other data set needs. false, after a warning naming `costume`, when
    // the skeleton lacks a joint they need; the armature must then not be used.
    bool PrepareNumbering(const std::string& costume);

    bool BuildBoneIdTable(const std::string& costume);
    // First-set body, second-set motion: four control bones after the body's own.
    bool PrepareTuloMotion(const std::string& costume);
    // Second-set body, first-set motion: Control2 hangs under arm2.
    bool ReparentControlBones(const std::string& costume);

    void ApplyVorlPoseToVorlBody(const std::vector<platform::Matrix>& pose);
    void ApplyTuloPoseToTuloBody(const std::vector<platform::Matrix>& pose);
    void ApplyTuloPoseToVorlBody(const std::vector<platform::Matrix>& pose);
    void ApplyVorlPoseToTuloBody(const std::vector<platform::Matrix>& pose);

    bool bodyIsVorl = false;    // first-set numbering
    bool motionIsVorl = false;  // the dance motion uses the first-set numbering
    std::array<int64_t, kBoneIdCount> boneIdTable{};
    std::array<int32_t, 4> controlBones{};  // Control1_R, Control2_R, Control1_L, Control2_L
    std::array<int32_t, kTuloBoneCount> tuloMotionRemap{};
};

class GLTFArmatureBody : public TMDArmature {
public:
    explicit GLTFArmatureBody(render::GpuWrapper* gpu) : TMDArmature(gpu) {
        standardBoneTable.fill(-1);
    }
    ~GLTFArmatureBody() override;

    void ApplyPose(const std::vector<platform::Matrix>& pose) override;
    // The joint of a standard id; -1 for an id outside the table or without a joint.
    int GetBoneIndex(uint32_t id) override;

    void ApplyVorlPose(const std::vector<platform::Matrix>& pose);
    void ApplyTuloPose(const std::vector<platform::Matrix>& pose);
    // Adds Control1_R, Control2_R, Control1_L, Control2_L after the joints for a second-set
    // motion. false, after a warning naming `costume`, when a shoulder, arm or wrist joint
    // they hang on is missing; nothing is changed then.
    bool AddTuloControlBones(const std::string& costume);

    bool motionIsVorl = false;
    std::array<int32_t, kStandardBoneCount> standardBoneTable{};
};

// The standard, first-set or second-set bones that the control rig is built on, as bone
// indices of an armature: shoulder1, arm1-4 and wrist1, right side then left.
using ControlRigJoints = std::array<int, 12>;

// Adds the four control bones after the armature's n bones (n + 4 matrices in all) and
// hangs the arms under them; returns n, or -1 (nothing changed) when a joint is missing.
int AddControlBones(TMDArmature& armature, const ControlRigJoints& joints);

}  // namespace VYNHostGirl
