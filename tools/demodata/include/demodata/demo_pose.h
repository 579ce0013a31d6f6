#pragma once
// Body costumes and dances for looking at a posed girl without a GPU: skeletons of either
// data set whose bones rest at plain points (no rotation), and motions built from a few
// keyed tracks.
#include <array>
#include <cstdint>
#include <vector>

#include "demodata/be_writer.h"

namespace demodata {

struct PoseBoneDesc {
    std::array<float, 3> rest{};  // the bone's origin in model space
    int32_t parent = -1;
};

// The first data set's numbering (88 bones): spine 1-6 up the y axis at y = bone, neck 7,
// head 8, the right arm 11-16 along +x at y = 5 (shoulder1 at x = 1 ... wrist1 at x = 6, each
// the child of the one before), the left arm 33-38 the same along -x, breasts 55/56, legs
// 77-80 and 84-87 under bone 2; every other bone rests at the origin under bone 0.
std::vector<PoseBoneDesc> FirstSetPoseSkeleton();
// The second data set's numbering (69 bones, index = id), its arm rig as the game has it:
// shoulder1 11 (x = 1), Control1 12 (x = 2) over arm1 33 (x = 2) and arm2 34 (x = 3),
// Control2 13 (x = 4) over the wrist 14 (x = 6), arm3 31 (x = 4) and arm4 32 (x = 5); the left
// side (35-37, 55-58, 38) the same along -x. The other bones rest where their first-set
// counterparts do.
std::vector<PoseBoneDesc> SecondSetPoseSkeleton();

struct PoseBodyDesc {
    std::vector<PoseBoneDesc> bones;
    bool secondSet = false;
    // The container's per-girl body scales (13 for the first set, 10 for the second); girls
    // not listed get 1.
    std::vector<float> scales;
};

// A body costume container: {0, 0} the mesh (the skeleton and one triangle on bone 0),
// {0, 1} a spare record, {0, 2} the morphs (no records) and {0, 3} the scales of its set.
Bytes WritePoseBody(const PoseBodyDesc& desc);

// Keys of one track of one motion bone, one key per frame from frame 0.
struct PoseTrackDesc {
    uint32_t bone = 0;
    uint32_t track = 0;  // 0-2 translation x, y, z; 3-5 rotation about x, y, z (radians)
    std::vector<float> values;
};

// A motion of `boneCount` bones (nine tracks each) with the given keyed tracks.
Bytes WritePoseMotion(uint32_t boneCount, const std::vector<PoseTrackDesc>& tracks);

// A dance container holding the motions in order.
Bytes WritePoseDance(const std::vector<Bytes>& motions);

}  // namespace demodata
