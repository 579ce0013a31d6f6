/*
 * Translates bone numbers between three skeleton numberings, finds bone ids by name and locates
 * bones by their place in a hierarchy. The number maps are built at compile time from short lists
 * of runs, and the name tables on first use from one list of names. For a skeleton whose own
 * numbering differs, SecondSetBonePath turns an id into a list of child indices, and
 * ResolveBonePath follows that list through the actual child lists to a bone. In both the maps and
 * the path lookup, -1 means that there is no such bone.
 */
#include "characters/standard_skeleton.h"

#include <initializer_list>

namespace VYNHostGirl {

namespace {

// A name's position is its id, so the order must follow the StandardSkeleton enum exactly;
// NameTable relies on it.
constexpr const char* kStandardBoneNames[] = {
    "bone_parent", "whole_body",  "waist_to_back", "body1",       "body2",       "body3",
    "body4",       "neck",        "head",          "eye_R",       "eye_L",       "shoulder1_R",
    "arm1_R",      "arm2_R",      "arm3_R",        "arm4_R",      "wrist1_R",    "thumb1_R",
    "thumb2_R",    "thumb3_R",    "finger1_1_R",   "finger1_2_R", "finger1_3_R", "finger2_1_R",
    "finger2_2_R", "finger2_3_R", "finger3_1_R",   "finger3_2_R", "finger3_3_R", "finger4_1_R",
    "finger4_2_R", "finger4_3_R", "palm_R",        "shoulder1_L", "arm1_L",      "arm2_L",
    "arm3_L",      "arm4_L",      "wrist1_L",      "thumb1_L",    "thumb2_L",    "thumb3_L",
    "finger1_1_L", "finger1_2_L", "finger1_3_L",   "finger2_1_L", "finger2_2_L", "finger2_3_L",
    "finger3_1_L", "finger3_2_L", "finger3_3_L",   "finger4_1_L", "finger4_2_L", "finger4_3_L",
    "palm_L",      "breast_R",    "breast_L",      "leg1_R",      "leg2_R",      "foot1_R",
    "foot2_R",     "leg1_L",      "leg2_L",        "foot1_L",     "foot2_L",     "Control1_R",
    "Control2_R",  "Control1_L",  "Control2_L",    "butt_R",      "butt_L",      "BONE_END"};
// The 71 bones plus BONE_END make 72 names. This catches a missing or extra name, but not two
// names that changed places.
static_assert(std::size(kStandardBoneNames) == BONE_END + 1);

// Source bones first..last map to target, target + 1, ...
struct Run {
    // Both ends are inclusive: {77, 80, 57} sends 77, 78, 79 and 80 to 57, 58, 59 and 60.
    int first, last, target;
};

// Expands the runs into a full table; where runs overlap, the later one wins. The maps below are
// constexpr, so a source bone of N or more stops the build instead of writing outside the array.
template <size_t N>
constexpr std::array<int32_t, N> BuildMap(std::initializer_list<Run> runs) {
    std::array<int32_t, N> map{};
    // The fill is needed because a zeroed entry would read as bone 0, a real bone, and not as "no
    // counterpart".
    for (auto& entry : map) entry = -1;
    for (const Run& r : runs)
        for (int i = r.first; i <= r.last; ++i) map[size_t(i)] = r.target + (i - r.first);
    return map;
}

// lastId is inclusive and must not exceed BONE_END, the last position in the name list.
std::map<std::string, int32_t> NameTable(int32_t lastId) {
    std::map<std::string, int32_t> table;
    for (int32_t id = 0; id <= lastId; ++id) table.emplace(kStandardBoneNames[id], id);
    return table;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::map<std::string, int32_t>& StandardBoneIds() {
    static const std::map<std::string, int32_t> table = NameTable(BONE_END);
    return table;
}

// The last id is 65 - 1 = 64, foot2_L, so the Control and butt names and BONE_END are not found
// here.
const std::map<std::string, int32_t>& CompositeStandardBoneIds() {
    static const std::map<std::string, int32_t> table =
        NameTable(int32_t(kCompositeStandardBoneCount) - 1);
    return table;
}

// Bones 0-56 keep their numbers and the two legs move down to close the gaps: 77 becomes 57
// (leg1_R) and 84 becomes 61 (leg1_L). The extern declaration in the header gives this constant
// external linkage; constexpr alone would keep it private to this file.
constexpr std::array<int32_t, 207> VorlToStandardBoneMap =
    BuildMap<207>({{0, 56, 0}, {77, 80, 57}, {84, 87, 61}});

// Each of the 69 source bones has a target. Positions 12, 13, 36 and 37 hold the control bones
// (65-68), while the arm bones sit after the hands: 33 is arm1_R (12) and 31 is arm3_R (14).
constexpr std::array<int32_t, 69> TuloToStandardBoneMap = BuildMap<69>({{0, 11, 0},
                                                                        {12, 12, 65},
                                                                        {13, 13, 66},
                                                                        {14, 30, 16},
                                                                        {31, 31, 14},
                                                                        {32, 32, 15},
                                                                        {33, 33, 12},
                                                                        {34, 34, 13},
                                                                        {35, 35, 33},
                                                                        {36, 36, 67},
                                                                        {37, 37, 68},
                                                                        {38, 54, 38},
                                                                        {55, 55, 36},
                                                                        {56, 56, 37},
                                                                        {57, 57, 34},
                                                                        {58, 58, 35},
                                                                        {59, 68, 55}});

// The control bones 12, 13, 36 and 37 appear in no run and stay -1. The legs go back to the first
// set's numbers: 61 becomes 77 and 65 becomes 84.
constexpr std::array<int32_t, 69> TuloToVorlBoneMap = BuildMap<69>({{0, 11, 0},
                                                                    {14, 30, 16},
                                                                    {31, 31, 14},
                                                                    {32, 32, 15},
                                                                    {33, 33, 12},
                                                                    {34, 34, 13},
                                                                    {35, 35, 33},
                                                                    {38, 54, 38},
                                                                    {55, 55, 36},
                                                                    {56, 56, 37},
                                                                    {57, 57, 34},
                                                                    {58, 58, 35},
                                                                    {59, 59, 55},
                                                                    {60, 60, 56},
                                                                    {61, 64, 77},
                                                                    {65, 68, 84}});

// This is not the inverse of TuloToVorlBoneMap. Bone 12 goes to control bone 12 here, while the
// other map reaches 12 from bone 33. Second-set bones 31, 33, 55 and 57 are therefore nobody's
// target, and a motion sent through this map does not set them directly.
constexpr std::array<int32_t, 88> VorlToTuloBoneMap = BuildMap<88>({{0, 12, 0},
                                                                    {13, 13, 34},
                                                                    {14, 14, 13},
                                                                    {15, 15, 32},
                                                                    {16, 32, 14},
                                                                    {33, 33, 35},
                                                                    {34, 34, 36},
                                                                    {35, 35, 58},
                                                                    {36, 36, 37},
                                                                    {37, 37, 56},
                                                                    {38, 54, 38},
                                                                    {55, 55, 59},
                                                                    {56, 56, 60},
                                                                    {77, 80, 61},
                                                                    {84, 87, 65}});

// The position in the list is the bone id. A new entry must name a parent with a smaller id, or
// the walk in SecondSetBonePath may not end.
constexpr std::array<BonePathStep, 69> SecondSetBonePaths = {{
    {-1, 0}, {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},
    {8, 1},  {6, 1},  {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {14, 1}, {18, 0},
    {19, 0}, {14, 2}, {21, 0}, {22, 0}, {14, 3}, {24, 0}, {25, 0}, {14, 4}, {27, 0}, {28, 0},
    {14, 5}, {13, 1}, {13, 2}, {12, 1}, {12, 2}, {6, 2},  {35, 0}, {36, 0}, {37, 0}, {38, 0},
    {39, 0}, {40, 0}, {38, 1}, {42, 0}, {43, 0}, {38, 2}, {45, 0}, {46, 0}, {38, 3}, {48, 0},
    {49, 0}, {38, 4}, {51, 0}, {52, 0}, {38, 5}, {37, 1}, {37, 2}, {36, 1}, {36, 2}, {6, 3},
    {6, 4},  {3, 1},  {61, 0}, {62, 0}, {63, 0}, {3, 2},  {65, 0}, {66, 0}, {67, 0},
}};

// Climbs from the bone to the root, noting the child index at each level, then reverses the notes.
// For id 61 it notes 1 (under 3), then 0, 0, 0 for ids 3, 2 and 1, and the result is {0, 0, 0, 0,
// 1}.
std::vector<int> SecondSetBonePath(int32_t id) {
    if (id < 0 || size_t(id) >= SecondSetBonePaths.size()) return {};
    std::vector<int> reversed;
    // Every parent id is smaller than its child's, so the walk ends at the root.
    for (int32_t at = id; at > 0; at = SecondSetBonePaths[size_t(at)].parent)
        reversed.push_back(SecondSetBonePaths[size_t(at)].child);
    // The loop stops before id 0, so the start bone is added here; for id 0 itself the path is
    // just {0}.
    reversed.push_back(0);
    return {reversed.rbegin(), reversed.rend()};
}

// The first element is a bone number and the later ones are positions in a child list. With
// children {{1, 2}, {3}, {}, {}}, the path {0, 0, 0} goes from bone 0 to 1 and then to 3.
int ResolveBonePath(const std::vector<std::vector<int>>& children, const std::vector<int>& path) {
    int r = -1;
    for (size_t i = 0; i < path.size(); ++i) {
        const int e = path[i];
        if (i == 0) {
            // The start bone is taken as given; its range is checked when a second step needs its
            // child list.
            r = e;
            continue;
        }
        // A costume without this joint: no bone rather than a read past its lists.
        if (r < 0 || size_t(r) >= children.size() || e < 0 || size_t(e) >= children[r].size())
            return -1;
        r = children[r][e];
    }
    return r;
}

}  // namespace VYNHostGirl
