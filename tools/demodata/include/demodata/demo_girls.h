#pragma once
// The complete girls of the demo data set: body costume containers of both data sets with
// their morph, scale and cloth records, heads with faces and face poses, hair with its
// strands, the hand holding the microphone, skin texture sets and accessories. Every part is
// one small low-poly figure, y up, facing +z, her right side at -x, feet at y = 0, about
// 1.6 m tall. Sizes are given in centimetres, the game's own model units, and written times
// `unit`: the demo writes them as they are (kDemoUnit), like its stage and cameras.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "demodata/be_writer.h"
#include "demodata/tmd_writer.h"

namespace demodata {

// Scene units per centimetre of the figure in the demo data set.
inline constexpr float kDemoUnit = 1.0f;
// Heads, hair and head accessories are drawn this much larger than the body's measure.
inline constexpr float kHeadScale = 1.2f;

// Bone counts of the two body skeletons: the first data set's numbering up to 87; the
// second set's 69 ids plus 15 skirt and 2 ribbon bones.
inline constexpr uint32_t kFirstSetBodyBones = 88;
inline constexpr uint32_t kSecondSetBodyBones = 86;

// The body's bone index of a bone id of its own numbering (first set: the id itself;
// second set: ids 0-8 in place, ids 9-68 after the 15 skirt bones). -1 outside.
int32_t BodyBoneIndex(bool firstSet, int32_t id);

// The skirt: five strands of three bones, hanging from the waist (bone 2).
inline constexpr int kSkirtStrands = 5;
inline constexpr int kSkirtStrandBones = 3;
int32_t SkirtBone(bool firstSet, int strand, int k);

// The body mesh of either set (bone matrices are translations to each bone's rest place).
TmdDesc GirlBodyMesh(bool firstSet, float unit = kDemoUnit);

// A body costume container: {0, 0} mesh, {0, 1} textures, {0, 2} morphs, {0, 3} scales,
// {0, 6} and {0, 7} cloth strands (skirt and ribbon), {2, 1} the index of the texture the
// skin replaces (read for the second set). `colours`: blouse, skirt, socks, shoes, tie. Draw
// groups: 0 skin, 1 costume, 2 tie (left out when the costume names its girl), 3 ribbon.
Bytes WriteGirlBody(bool firstSet, const std::array<uint32_t, 5>& colours, float unit = kDemoUnit);
// The texture of the body container that the girl's skin texture replaces.
uint32_t BodySkinTextureIndex(bool firstSet);

// Head of girl hg (0-22): mesh with bones 0 (anchor), 1 (mouth), 2 (brows) and the face's
// texture set; materials index the head's arranged texture list for that girl.
Bytes WriteGirlHead(int hg, float unit = kDemoUnit);
// The 43 one-frame face poses of girl hg, pose p at node {p}.
Bytes WriteFacePoses(int hg, float unit = kDemoUnit);
// Hair of girl hg: mesh (bone 0 anchor, bone 1 skull centre, then the strands), textures,
// and the strand definition at node {4}.
Bytes WriteGirlHair(int hg, float unit = kDemoUnit);
// Strands of girl hg's hair: groups of strands of hair bone numbers.
std::vector<std::vector<std::vector<uint32_t>>> HairStrands(int hg);
// The hand holding the microphone (one bone; the palm at (0.5, 1, 0)).
Bytes WriteMicHand(float unit = kDemoUnit);
// Skin texture set of girl hg: seven 4x4 textures (body, tanned body, face, blushing face,
// tanned face, shade, dark features).
Bytes WriteGirlSkin(int hg);

// The built-in accessory containers of the second data set: glasses ("fac00014ac.cat"), a
// hat with a swinging ribbon and two motions ("hed00018ac.cat"), a hair clip whose sparkle
// (material 1) turns ("hed00019ac.cat").
Bytes WriteGlasses(float unit = kDemoUnit);
Bytes WriteHat(float unit = kDemoUnit);
Bytes WriteHairClip(float unit = kDemoUnit);

// A dance of `lastFrame` + 1 frames numbered for either set: arms raised and bent in turn,
// steps, hip sway and a nod; travelling, the hips also carry her sideways across the stage
// and back. Bone 0 stays still.
Bytes DemoGirlDance(bool firstSet, int lastFrame, bool travelling = false);
// How far (cm, along x and z) the dance's hips have travelled at `frame` (none in its
// first second): across the stage and back.
struct DanceTravel {
    float x, z;
};
DanceTravel DemoDanceTravel(int frame);

// The files of the girls relative to the working directory (forward slashes).
std::string FacePath(int hg);
std::string FacePosePath(int hg);
std::string HairPath(int hg);
std::string SkinPath(int hg);
inline constexpr const char* kFirstSetCostume = "GAMEDATA/VORL/cos/uni01.cos";
inline constexpr const char* kSecondSetCostume = "GAMEDATA/TULO/cos/uni15.cos";

// Writes every girl's files under dir: skins, heads, face poses and hair of all 23 girls,
// the two body costumes, the microphone hand of both sets and the accessories.
bool WriteDemoGirls(const std::string& dir, std::string* error, float unit = kDemoUnit);

}  // namespace demodata
