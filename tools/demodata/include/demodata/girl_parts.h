#pragma once
// Game-costume girls for tests and benchmarks: body skeletons numbered like each data set,
// a stick figure skinned to them, the body, head, hair, microphone and accessory containers
// in the layouts the viewer reads.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demodata/be_writer.h"
#include "demodata/demo_stage.h"
#include "demodata/tmd_writer.h"

namespace demodata {

using Vec3f = std::array<float, 3>;

// Bones at rest positions (no rotation) with their parents; a parent's children are in
// bone order.
struct FigureSkeleton {
    std::vector<Vec3f> rest;
    std::vector<int32_t> parents;
};

// Rest position of each of the 71 standard skeleton ids: a figure 1.6 tall standing at the
// origin, facing +z, arms held out sideways (right arm towards -x).
const std::array<Vec3f, 71>& StandardRestPositions();

// 88 bones numbered like the first data set (0-56 the standard bones, 77-80 and 84-87 the
// legs, the others small bones at the origin under bone 0); the arms are chains shoulder1
// -> arm1 -> ... -> wrist1.
FigureSkeleton FirstSetBodySkeleton();
// 69 bones numbered like the second data set, bone k = id k, hung as the second set's rig:
// Control1 over arm1, arm2 and Control2, Control2 over the wrist, arm3 and arm4.
FigureSkeleton SecondSetBodySkeleton();
// A chain of `count` bones from `base` upwards, `step` apart.
FigureSkeleton ChainSkeleton(uint32_t count, Vec3f base, float step);

// A quad facing +z (clockwise seen from +z) from each parent to each bone further than 1 mm from
// it, skinned wholly to the parent; `halfWidth` across. One primitive group and one draw group per
// quad, all of material 0 unless `groupCount` spreads them round robin over that many draw groups.
// The bone matrices are the inverses of the rest positions.
TmdDesc FigureMesh(const FigureSkeleton& skeleton, float halfWidth, uint32_t groupCount = 0);

// A game body container: the mesh, its texture set, the morph record at {0, 2}, the scale
// record at {0, 3} and the skin texture index as the first byte of {2, 1}.
struct GameBodyDesc {
    TmdDesc mesh;
    std::vector<Image> textures;
    std::optional<Bytes> morph, scale;
    std::optional<uint8_t> skinIndex;
};
Bytes WriteGameBody(const GameBodyDesc& desc);

// One offset record of an accessory, little-endian: the 16-byte "AO10" header when
// `header` is set, the keys (u16 at 2 and 6 of the key block), then 12 floats per model
// (translation, rotation angles, scale, three unused).
Bytes WriteAccessoryOffsets(uint16_t key0, uint16_t key1,
                            const std::vector<std::array<float, 12>>& offsets, bool header = true);

// An accessory container: the count texts, the entry texts (a heading first), the offset
// records (first set: children of {3}; second set: {3, 0} and the children of {3, 1}), then
// the models, their texture set and the motions.
struct AccessoryDesc {
    std::string modelCountText = "<Num_Model>1;";
    std::string motionCountText = "0;";
    std::vector<std::string> entryTexts;  // e.g. "<Model>0;<Connect>8;"
    std::vector<Bytes> offsetRecords;
    bool secondSetLayout = false;
    std::vector<TmdDesc> models;
    std::vector<Image> textures;
    std::vector<Bytes> motions;
};
Bytes WriteAccessory(const AccessoryDesc& desc);

}  // namespace demodata
