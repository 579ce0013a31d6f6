#pragma once
// The three bone numberings of a character and the tables between them: the first data
// set's (bones up to 87), the second's (69 bones) and the standard skeleton of glTF and
// composite costumes (71 bones, named in the costume files).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VYNHostGirl {

// Standard bone ids; BONE_END counts them and names no bone.
enum StandardSkeleton : int32_t {
    bone_parent,
    whole_body,
    waist_to_back,
    body1,
    body2,
    body3,
    body4,
    neck,
    head,
    eye_R,
    eye_L,
    shoulder1_R,
    arm1_R,
    arm2_R,
    arm3_R,
    arm4_R,
    wrist1_R,
    thumb1_R,
    thumb2_R,
    thumb3_R,
    finger1_1_R,
    finger1_2_R,
    finger1_3_R,
    finger2_1_R,
    finger2_2_R,
    finger2_3_R,
    finger3_1_R,
    finger3_2_R,
    finger3_3_R,
    finger4_1_R,
    finger4_2_R,
    finger4_3_R,
    palm_R,
    shoulder1_L,
    arm1_L,
    arm2_L,
    arm3_L,
    arm4_L,
    wrist1_L,
    thumb1_L,
    thumb2_L,
    thumb3_L,
    finger1_1_L,
    finger1_2_L,
    finger1_3_L,
    finger2_1_L,
    finger2_2_L,
    finger2_3_L,
    finger3_1_L,
    finger3_2_L,
    finger3_3_L,
    finger4_1_L,
    finger4_2_L,
    finger4_3_L,
    palm_L,
    breast_R,
    breast_L,
    leg1_R,
    leg2_R,
    foot1_R,
    foot2_R,
    leg1_L,
    leg2_L,
    foot1_L,
    foot2_L,
    Control1_R,
    Control2_R,
    Control1_L,
    Control2_L,
    butt_R,
    butt_L,
    BONE_END
};

inline constexpr size_t kStandardBoneCount = BONE_END;  // 71
inline constexpr size_t kCompositeStandardBoneCount = 65;
inline constexpr size_t kTuloBoneCount = 69;
inline constexpr size_t kVorlBodyBoneCount = 88;

// Name to id: all 71 names and BONE_END (a reader must take 71 as "no id").
const std::map<std::string, int32_t>& StandardBoneIds();
// Name to id of ids 0-64 only: the standard bones of a composite skeleton.
const std::map<std::string, int32_t>& CompositeStandardBoneIds();

// Bone maps: index = bone in the source numbering, -1 = no counterpart.
extern const std::array<int32_t, 207> VorlToStandardBoneMap;
extern const std::array<int32_t, 69> TuloToStandardBoneMap;
extern const std::array<int32_t, 69> TuloToVorlBoneMap;
// Sends first-set arms to the second set's control rig (arm1 -> Control1, arm3 -> Control2).
extern const std::array<int32_t, 88> VorlToTuloBoneMap;

// Entry `index` of a map; -1 for an index outside it (motions may have more bones).
template <size_t N>
int32_t MapBone(const std::array<int32_t, N>& map, int64_t index) {
    return index >= 0 && size_t(index) < N ? map[size_t(index)] : -1;
}

// Where a second-set bone id sits in its body: the parent id and the child index under it
// (id 0 is the root, bone 0 itself).
struct BonePathStep {
    int32_t parent;
    int32_t child;
};
extern const std::array<BonePathStep, 69> SecondSetBonePaths;

// The full path of a second-set id: bone 0, then one child index per level. Empty for an
// id outside 0-68.
std::vector<int> SecondSetBonePath(int32_t id);

// Follows `path` (first element: the start bone, then child indices) through `children`.
// -1 for an empty path, and for a step to a child or bone that the lists do not have.
int ResolveBonePath(const std::vector<std::vector<int>>& children, const std::vector<int>& path);

}  // namespace VYNHostGirl
