/*
 * Builds demo figures and packs them into container files. One table of rest positions in standard
 * bone ids feeds two body skeletons, each of which numbers the bones in its own way, while
 * ChainSkeleton makes plain chains. FigureMesh turns a skeleton into a skinned mesh of flat quads,
 * one for each parent-to-child segment with some length in x and y. Such meshes go into a
 * GameBodyDesc or an AccessoryDesc, whose writers place meshes, textures and records as nodes in a
 * fixed order.
 */
#include "demodata/girl_parts.h"

#include <cmath>
#include <cstring>

#include "demodata/container_writer.h"

namespace demodata {

namespace {

// The second data set's two bone tables below are copied from its layout on purpose, not
// shared with the viewer's (characters/standard_skeleton.cpp): the fixtures are written from
// the layouts, so that a fault in the viewer's tables shows in the tests instead of in both.

// Standard ids of the second data set's bones, from its bone table.
int32_t SecondSetStandardId(int32_t id) {
    // The 69 ids map onto standard ids 0 to 68 without a repeat. Ids 14 to 30 are the right hand,
    // two lower than in the standard order because 12 and 13 are the control bones 65 and 66: 14
    // gives 16, the wrist, and 30 gives 32, the palm.
    if (id <= 11) return id;
    if (id == 12) return 65;
    if (id == 13) return 66;
    if (id <= 30) return id + 2;
    static const int32_t kArms[] = {14, 15, 12, 13, 33, 67, 68};  // ids 31-37
    if (id <= 37) return kArms[id - 31];
    if (id <= 54) return id;
    static const int32_t kLeftArm[] = {36, 37, 34, 35};  // ids 55-58
    if (id <= 58) return kLeftArm[id - 55];
    return id - 4;  // 59-68: breasts and legs
}

// The second data set's rig: parent id and child index of every id from 1 on.
constexpr std::array<std::array<int32_t, 2>, 69> kSecondSetPaths = {{
    {-1, 0}, {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},
    {8, 1},  {6, 1},  {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {14, 1}, {18, 0},
    {19, 0}, {14, 2}, {21, 0}, {22, 0}, {14, 3}, {24, 0}, {25, 0}, {14, 4}, {27, 0}, {28, 0},
    {14, 5}, {13, 1}, {13, 2}, {12, 1}, {12, 2}, {6, 2},  {35, 0}, {36, 0}, {37, 0}, {38, 0},
    {39, 0}, {40, 0}, {38, 1}, {42, 0}, {43, 0}, {38, 2}, {45, 0}, {46, 0}, {38, 3}, {48, 0},
    {49, 0}, {38, 4}, {51, 0}, {52, 0}, {38, 5}, {37, 1}, {37, 2}, {36, 1}, {36, 2}, {6, 3},
    {6, 4},  {3, 1},  {61, 0}, {62, 0}, {63, 0}, {3, 2},  {65, 0}, {66, 0}, {67, 0},
}};

// Standard parents: the trunk is a chain, the arms chains from the shoulders, each finger a
// chain from the wrist, legs from body1.
int32_t StandardParent(int32_t id) {
    if (id == 0) return -1;
    if (id <= 8) return id - 1;
    if (id <= 10) return 8;
    for (int side = 0; side < 2; ++side) {
        const int32_t s = side == 0 ? 11 : 33;  // shoulder1
        if (id == s) return 6;
        if (id > s && id <= s + 5) return id - 1;  // arm1-4, wrist1
        if (id > s + 5 && id < s + 21) {           // thumb and fingers, 3 each
            // The first of each three ids hangs on the wrist. On the right s + 6 is 17, so 17 and
            // 20 return 16, while 18 returns 17.
            return (id - (s + 6)) % 3 == 0 ? s + 5 : id - 1;
        }
        if (id == s + 21) return s + 5;  // palm
    }
    if (id == 55 || id == 56) return 6;
    if (id == 57 || id == 61) return 3;
    if (id <= 64) return id - 1;
    return 0;
}

Vec3f Mirror(Vec3f v) {
    return {-v[0], v[1], v[2]};
}

}  // namespace

// Rest pose with y up and the right side at negative x. The table is built on the first call and
// shared by reference. Left entries are mirrored from right ones, so a right entry has to be set
// before the line that reads it.
const std::array<Vec3f, 71>& StandardRestPositions() {
    static const std::array<Vec3f, 71> table = [] {
        std::array<Vec3f, 71> p{};
        const float trunk[] = {0.0f, 0.9f, 0.95f, 1.0f, 1.1f, 1.2f, 1.3f, 1.42f, 1.5f};
        for (int i = 0; i <= 8; ++i) p[size_t(i)] = {0, trunk[i], 0};
        p[9] = {-0.03f, 1.56f, 0.08f};
        p[10] = Mirror(p[9]);
        // Right arm towards -x: shoulder1, arm1-4, wrist1, then the hand.
        const float arm[] = {-0.06f, -0.16f, -0.26f, -0.36f, -0.46f, -0.56f};
        for (int k = 0; k < 6; ++k) p[size_t(11 + k)] = {arm[k], 1.38f, 0};
        // Finger f lowers y and joint j moves outwards: f = 2, j = 1 is entry 24 at {-0.63, 1.35,
        // 0.01}, which the loop below mirrors to entry 46.
        for (int f = 0; f < 5; ++f)
            for (int j = 0; j < 3; ++j)
                p[size_t(17 + 3 * f + j)] = {-0.6f - 0.03f * float(j), 1.38f - 0.015f * float(f),
                                             0.01f};
        p[32] = {-0.6f, 1.38f, 0};
        for (int i = 11; i <= 32; ++i) p[size_t(i + 22)] = Mirror(p[size_t(i)]);
        p[55] = {-0.07f, 1.25f, 0.08f};
        p[56] = Mirror(p[55]);
        const Vec3f leg[] = {
            {-0.1f, 0.9f, 0}, {-0.1f, 0.5f, 0}, {-0.1f, 0.08f, 0}, {-0.1f, 0.02f, 0.1f}};
        for (int k = 0; k < 4; ++k) {
            p[size_t(57 + k)] = leg[k];
            p[size_t(61 + k)] = Mirror(leg[k]);
        }
        // The control bones share the exact position of an arm bone. In the second skeleton the
        // segment from id 13 to id 31 therefore has no length, and FigureMesh draws no quad for
        // it.
        p[65] = p[12];  // Control1 at arm1, Control2 at arm3
        p[66] = p[14];
        p[67] = p[34];
        p[68] = p[36];
        p[69] = {-0.09f, 0.85f, -0.08f};
        p[70] = Mirror(p[69]);
        return p;
    }();
    return table;
}

FigureSkeleton FirstSetBodySkeleton() {
    const auto& std = StandardRestPositions();
    FigureSkeleton s;
    // Bones 57 to 76 and 81 to 83 are not filled below. They stay at the origin under bone 0,
    // which is there too, so they get a matrix in the mesh but no quad.
    s.rest.assign(88, Vec3f{});
    s.parents.assign(88, 0);
    s.parents[0] = -1;
    for (int32_t b = 0; b <= 56; ++b) {
        s.rest[size_t(b)] = std[size_t(b)];
        s.parents[size_t(b)] = StandardParent(b);
    }
    for (int side = 0; side < 2; ++side)
        for (int32_t k = 0; k < 4; ++k) {
            // Legs take 77 to 80 and 84 to 87 here instead of the standard 57 to 64: k = 2 on the
            // left puts standard id 63 at bone 86, under bone 85.
            const int32_t bone = (side ? 84 : 77) + k, id = (side ? 61 : 57) + k;
            s.rest[size_t(bone)] = std[size_t(id)];
            s.parents[size_t(bone)] = k == 0 ? 3 : bone - 1;
        }
    return s;
}

FigureSkeleton SecondSetBodySkeleton() {
    const auto& std = StandardRestPositions();
    FigureSkeleton s;
    for (int32_t id = 0; id < 69; ++id) {
        // The position is looked up by standard id, but the parent is used as it stands, since the
        // path table already holds this set's own ids.
        s.rest.push_back(std[size_t(SecondSetStandardId(id))]);
        s.parents.push_back(kSecondSetPaths[size_t(id)][0]);
    }
    return s;
}

// Bone 0 is the root and bone i sits i * step above it, so a negative step makes the chain hang:
// base y 1 and step -0.1 put bone 3 at 0.7.
FigureSkeleton ChainSkeleton(uint32_t count, Vec3f base, float step) {
    FigureSkeleton s;
    for (uint32_t i = 0; i < count; ++i) {
        s.rest.push_back({base[0], base[1] + step * float(i), base[2]});
        s.parents.push_back(int32_t(i) - 1);
    }
    return s;
}

// With groupCount 0 each quad is a draw part of its own; otherwise quad g joins part g %
// groupCount. A parent index has to fit one byte and a quad number the low 12 bits of a draw
// command.
TmdDesc FigureMesh(const FigureSkeleton& s, float halfWidth, uint32_t groupCount) {
    TmdDesc d;
    d.materials.push_back({});
    d.materials[0].textures[0] = 0;
    d.materials[0].color = {0, 0, 0};
    std::vector<std::vector<uint32_t>> draws;
    for (size_t b = 0; b < s.rest.size(); ++b) {
        std::array<float, 16> inverse{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int c = 0; c < 3; ++c) inverse[size_t(12 + c)] = -s.rest[b][size_t(c)];
        d.boneMatrices.push_back(inverse);
        const int32_t p = s.parents[b];
        Vec3f tail{};
        if (p >= 0)
            for (int c = 0; c < 3; ++c)
                tail[size_t(c)] = s.rest[b][size_t(c)] - s.rest[size_t(p)][size_t(c)];
        d.bones.push_back({tail, p});
        // The matrix and the bone are added before this test, so both lists stay indexed by bone
        // even where no quad follows.
        if (p < 0) continue;
        const Vec3f a = s.rest[size_t(p)], e = s.rest[b];
        const float dx = e[0] - a[0], dy = e[1] - a[1];
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length < 1e-3f) continue;
        // Across the segment in the view plane.
        const float nx = -dy / length * halfWidth, ny = dx / length * halfWidth;
        const auto first = uint16_t(d.vertices.size());
        auto vertex = [&](Vec3f at, float sx, int16_t u, int16_t v) {
            TmdVertexDesc out;
            out.position = {at[0] + sx * nx, at[1] + sx * ny, at[2]};
            out.weight = {255, 0, 0, 0};
            // Both ends follow the parent with full weight, because the parent's rotation is what
            // swings this segment; the child only marks where it ends.
            out.bone = {uint8_t(p), 0, 0, 0};
            out.u = u;
            out.v = v;
            d.vertices.push_back(out);
        };
        vertex(a, -1, 0, 0);
        vertex(a, 1, 1024, 0);
        vertex(e, 1, 1024, -1024);
        vertex(e, -1, 0, -1024);
        const auto triangle = uint32_t(d.triangles.size());
        // Clockwise seen from +z: the front of a character faces the audience.
        d.triangles.push_back({first, uint16_t(first + 2), uint16_t(first + 1)});
        d.triangles.push_back({first, uint16_t(first + 3), uint16_t(first + 2)});
        const auto group = uint32_t(d.groups.size());
        d.groups.push_back({2, triangle});
        const size_t target = groupCount ? group % groupCount : group;
        if (draws.size() <= target) draws.resize(target + 1);
        draws[target].push_back(group);
    }
    // Too few quads still give groupCount parts, the last ones empty. Three quads with groupCount
    // 2 give 0x2000, 0x3000, 0x3002, 0x1000, 0x3001, 0x1000.
    if (groupCount && draws.size() < groupCount) draws.resize(groupCount);
    d.drawCommands.push_back(0x2000);
    for (const auto& g : draws) {
        for (uint32_t group : g) d.drawCommands.push_back(uint16_t(0x3000 | group));
        d.drawCommands.push_back(0x1000);
    }
    return d;
}

// Node 0 holds the records and node 1 the mesh. The skin table comes next if there is one, so
// textures land at node 3 with it and at node 2 without it.
Bytes WriteGameBody(const GameBodyDesc& desc) {
    using N = ContainerNode;
    std::vector<N> records = {N::Leaf(Words({0x62647931, 0, 0, 0})),
                              N::Leaf(Words({0x62647932, 0, 0, 0}))};
    if (desc.morph) records.push_back(N::Leaf(*desc.morph));
    if (desc.scale) {
        // A filler takes the place of a missing morph record, which keeps the scale record at
        // index 3.
        if (!desc.morph) records.push_back(N::Leaf(Words({0x6E6F6D6F, 0, 0, 0})));
        records.push_back(N::Leaf(*desc.scale));
    }
    std::vector<N> nodes = {N::Table(std::move(records)), N::Leaf(WriteTmd(desc.mesh))};
    if (desc.skinIndex) {
        Bytes index(16, 0);
        index[0] = *desc.skinIndex;
        index[1] = 0x53;  // keeps the leaf from reading as a table
        nodes.push_back(N::Table({N::Leaf(Words({0x736B696E, 0, 0, 0})), N::Leaf(index)}));
    }
    if (!desc.textures.empty()) nodes.push_back(N::Leaf(WriteImageSet(desc.textures, 4)));
    return WriteContainer(N::Table(std::move(nodes)));
}

// The result is an optional 16-byte header, a 16-byte key block and 48 bytes per offset, so two
// offsets with a header take 128 bytes. Numbers are stored low byte first: key0 0x0102 puts 0x02
// at byte 2 of the key block and 0x01 at byte 3.
Bytes WriteAccessoryOffsets(uint16_t key0, uint16_t key1,
                            const std::vector<std::array<float, 12>>& offsets, bool header) {
    Bytes out;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    if (header) {
        for (char c : std::string("AO10")) out.push_back(uint8_t(c));
        out.resize(16, 0);
    }
    const size_t keys = out.size();
    out.resize(keys + 16, 0);
    out[keys + 2] = uint8_t(key0), out[keys + 3] = uint8_t(key0 >> 8);
    out[keys + 6] = uint8_t(key1), out[keys + 7] = uint8_t(key1 >> 8);
    for (const auto& o : offsets)
        for (float f : o) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            u32(bits);
        }
    return out;
}

// Nodes 0 to 3 are present even when empty, and models start at node 4. Two models with textures
// use nodes 4 to 6, and motions follow from 7. The count texts are written as given, not derived
// from the lists.
Bytes WriteAccessory(const AccessoryDesc& desc) {
    using N = ContainerNode;
    auto text = [](const std::string& s) {
        Bytes b(s.begin(), s.end());
        b.push_back(0);
        return N::Leaf(std::move(b));
    };
    std::vector<N> entries = {text("<Accessory>")};
    for (const std::string& e : desc.entryTexts) entries.push_back(text(e));
    std::vector<N> records;
    for (const Bytes& r : desc.offsetRecords) records.push_back(N::Leaf(r));
    N offsets = N::Table({});
    // This layout keeps the first record apart and nests the others in a table, which is empty
    // when there is just one record. With no records, both layouts come down to one empty table.
    if (desc.secondSetLayout && !records.empty()) {
        N first = records.front();
        records.erase(records.begin());
        offsets = N::Table({first, N::Table(std::move(records))});
    } else {
        offsets = N::Table(std::move(records));
    }
    std::vector<N> nodes = {N::Table({text(desc.modelCountText)}),
                            N::Table({text(desc.motionCountText)}), N::Table(std::move(entries)),
                            std::move(offsets)};
    for (const TmdDesc& m : desc.models) nodes.push_back(N::Leaf(WriteTmd(m)));
    if (!desc.textures.empty()) nodes.push_back(N::Leaf(WriteImageSet(desc.textures, 4)));
    for (const Bytes& m : desc.motions) nodes.push_back(N::Leaf(m));
    return WriteContainer(N::Table(std::move(nodes)));
}

}  // namespace demodata
