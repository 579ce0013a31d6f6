/*
 * Builds a test body and its motions as bytes in memory, small enough to work out poses by hand. A
 * skeleton is a list of rest points and parent indices; the second set's borrows its rest points
 * from the first's. WritePoseBody turns such a list into a one-triangle model with per-girl
 * scales, while WritePoseMotion and WritePoseDance make the motions to play on it.
 */
#include "demodata/demo_pose.h"

#include "demodata/container_writer.h"
#include "demodata/record_writers.h"
#include "demodata/tmd_writer.h"

namespace demodata {

namespace {

constexpr uint32_t kTracksPerBone = 9;

// Parent of each second-set bone id, as the game's rig hangs them.
constexpr std::array<int32_t, 69> kSecondSetParents = {
    -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  8,  6,  11, 12, 13, 14, 15, 16, 14, 18, 19, 14, 21,
    22, 14, 24, 25, 14, 27, 28, 14, 13, 13, 12, 12, 6,  35, 36, 37, 38, 39, 40, 38, 42, 43, 38,
    45, 46, 38, 48, 49, 38, 51, 52, 38, 37, 37, 36, 36, 6,  6,  3,  61, 62, 63, 3,  65, 66, 67};

// The first-set bone whose rest point a second-set bone shares; the control bones take
// arm1's (Control1) and arm3's (Control2).
constexpr std::array<int32_t, 69> kSecondSetRestFrom = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 14, 15, 12, 13, 33, 34, 36, 38, 39, 40, 41, 42, 43, 44, 45,
    46, 47, 48, 49, 50, 51, 52, 53, 54, 36, 37, 34, 35, 55, 56, 77, 78, 79, 80, 84, 85, 86, 87};

// With no rotation the inverse just negates the point. The translation sits in the last four
// elements, so a rest point of (0, 3, 0) ends in 0, -3, 0, 1.
std::array<float, 16> InverseOfTranslation(const std::array<float, 3>& p) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1};
}

}  // namespace

std::vector<PoseBoneDesc> FirstSetPoseSkeleton() {
    // Bones not set below (57 to 76 and 81 to 83) stay at the origin under bone 0.
    std::vector<PoseBoneDesc> b(88, PoseBoneDesc{{0, 0, 0}, 0});
    b[0].parent = -1;
    for (int k = 1; k <= 8; ++k) b[size_t(k)] = {{0, float(k), 0}, k - 1};
    b[9] = {{0.5f, 8, 0}, 8};
    b[10] = {{-0.5f, 8, 0}, 8};
    for (int side = 0; side < 2; ++side) {
        const float sx = side == 0 ? 1.0f : -1.0f;
        const int first = side == 0 ? 11 : 33;  // shoulder1; arm1-4 and wrist1 follow
        for (int k = 0; k < 6; ++k)
            b[size_t(first + k)] = {{sx * float(k + 1), 5, 0}, k == 0 ? 6 : first + k - 1};
        // These sixteen bones all hang straight from the wrist and share one rest point: 17 to 32
        // under 16, 39 to 54 under 38.
        for (int f = first + 6; f < first + 22; ++f) b[size_t(f)] = {{sx * 7, 5, 0}, first + 5};
        b[size_t(55 + side)] = {{sx * 0.5f, 5.5f, 0.5f}, 6};
        const int leg = side == 0 ? 77 : 84;  // leg1, leg2, foot1, foot2
        b[size_t(leg)] = {{sx, 2, 0}, 2};
        b[size_t(leg + 1)] = {{sx, 1, 0}, leg};
        b[size_t(leg + 2)] = {{sx, 0, 0}, leg + 1};
        b[size_t(leg + 3)] = {{sx, 0, 1}, leg + 2};
    }
    return b;
}

// Both tables are indexed by second-set id and must stay equally long. Rest points are absolute,
// so a new parent does not move them: id 13 takes bone 14's (4, 5, 0) but hangs from id 12.
std::vector<PoseBoneDesc> SecondSetPoseSkeleton() {
    const std::vector<PoseBoneDesc> first = FirstSetPoseSkeleton();
    std::vector<PoseBoneDesc> b(kSecondSetParents.size());
    for (size_t id = 0; id < b.size(); ++id)
        b[id] = {first[size_t(kSecondSetRestFrom[id])].rest, kSecondSetParents[id]};
    return b;
}

Bytes WritePoseBody(const PoseBodyDesc& desc) {
    TmdDesc mesh;
    mesh.vertexFormat = 0x09C7;
    mesh.layout = TmdVertexLayout::Record28;
    for (const std::array<float, 3>& p : {std::array<float, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) {
        TmdVertexDesc v;
        v.position = p;
        v.weight = {255, 0, 0, 0};
        mesh.vertices.push_back(v);
    }
    mesh.triangles.push_back({0, 1, 2});
    mesh.groups.push_back({1, 0});
    mesh.drawCommands = {0x2000, 0x3000, 0x1000};
    mesh.materials.push_back(TmdMaterialDesc{});
    for (const PoseBoneDesc& bone : desc.bones) {
        // Matrix and bone are pushed together so that they share an index, which is also what the
        // parent numbers refer to.
        mesh.boneMatrices.push_back(InverseOfTranslation(bone.rest));
        mesh.bones.push_back({{0, 1, 0}, bone.parent});
    }

    const size_t girls = desc.secondSet ? 10 : 13;
    std::vector<float> scales(girls, 1.0f);
    // Missing scales stay 1 and surplus ones are ignored.
    for (size_t g = 0; g < girls && g < desc.scales.size(); ++g) scales[g] = desc.scales[g];
    Bytes morph, scale;
    if (desc.secondSet) {
        std::array<float, 10> tulo{};
        // The array's size must match the second set's count of 10 above.
        std::copy(scales.begin(), scales.end(), tulo.begin());
        morph = WriteTuloMorph({});
        scale = WriteTuloScale(tulo);
    } else {
        morph = WriteVorlMorph(std::vector<MorphGroupDesc>(girls));
        scale = WriteVorlScale(scales);
    }
    // Fills leaf 1, so that morph and scale land in leaves 2 and 3.
    BeWriter spare;
    spare.Text("pose");
    return WriteContainer(ContainerNode::Table({ContainerNode::Table(
        {ContainerNode::Leaf(WriteTmd(mesh)), ContainerNode::Leaf(spare.bytes),
         ContainerNode::Leaf(morph), ContainerNode::Leaf(scale)})}));
}

Bytes WritePoseMotion(uint32_t boneCount, const std::vector<PoseTrackDesc>& keyed) {
    std::vector<MotionTrackDesc> tracks(size_t(boneCount) * kTracksPerBone);
    for (const PoseTrackDesc& t : keyed) {
        // Entries outside the skeleton are dropped, as they would index past the tracks or into
        // another bone's.
        if (t.bone >= boneCount || t.track >= kTracksPerBone) continue;
        auto& keys = tracks[size_t(t.bone) * kTracksPerBone + t.track].keys;
        // A later entry for the same bone and track replaces the earlier one.
        keys.clear();
        for (size_t f = 0; f < t.values.size(); ++f) keys.push_back({uint16_t(f), t.values[f]});
    }
    return WriteMotion(tracks);
}

Bytes WritePoseDance(const std::vector<Bytes>& motions) {
    std::vector<ContainerNode> leaves;
    for (const Bytes& m : motions) leaves.push_back(ContainerNode::Leaf(m));
    return WriteContainer(ContainerNode::Table(std::move(leaves)));
}

}  // namespace demodata
