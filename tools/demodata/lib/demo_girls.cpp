#include "demodata/demo_girls.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <stdexcept>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/demo_stage.h"
#include "demodata/physics_writer.h"
#include "demodata/record_writers.h"

namespace fs = std::filesystem;

namespace demodata {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Mul(const Vec3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalized(const Vec3& a) {
    const float n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return Mul(a, 1.0f / n);
}
Vec3 Mirror(const Vec3& a) {
    return {-a[0], a[1], a[2]};
}

// ---- Skeletons -------------------------------------------------------------------------

constexpr int kStandardBones = 65;  // ids 0-64: the bones a body of either set has

// Rest places of the standard bones; her right side at -x.
std::array<Vec3, kStandardBones> StandardPlaces() {
    std::array<Vec3, kStandardBones> p{};
    p[0] = {0, 0, 0};
    p[1] = {0, 90, 0};
    p[2] = {0, 94, 0};
    p[3] = {0, 98, 0};
    p[4] = {0, 106, 0};
    p[5] = {0, 114, 0};
    p[6] = {0, 122, 0};
    p[7] = {0, 133, 0};
    p[8] = {0, 139, 0};
    p[9] = {-3.2f, 148, 8};
    p[10] = {3.2f, 148, 8};
    // Right arm (11-32); the left arm (33-54) mirrors it.
    p[11] = {-4, 130, 0};
    p[12] = {-16, 129, 0};
    p[13] = {-18, 117, 0};
    p[14] = {-20, 105, 0};
    p[15] = {-21.5f, 94, 0};
    p[16] = {-23, 83, 0};
    p[17] = {-23, 80, 2.5f};
    p[18] = {-23.3f, 77.5f, 3.5f};
    p[19] = {-23.6f, 75.5f, 4.2f};
    for (int f = 0; f < 4; ++f) {
        const float z = 2.0f - 1.4f * float(f);
        p[size_t(20 + 3 * f)] = {-23.5f, 77, z};
        p[size_t(21 + 3 * f)] = {-23.7f, 75, z};
        p[size_t(22 + 3 * f)] = {-23.9f, 73, z};
    }
    p[32] = {-23.3f, 79, 0.3f};
    for (int i = 11; i <= 32; ++i) p[size_t(i + 22)] = Mirror(p[size_t(i)]);
    p[55] = {-6, 119, 5};
    p[56] = Mirror(p[55]);
    p[57] = {-8, 90, 0};
    p[58] = {-8, 49, 0};
    p[59] = {-8, 8, 0};
    p[60] = {-8, 2, 10};
    for (int i = 57; i <= 60; ++i) p[size_t(i + 4)] = Mirror(p[size_t(i)]);
    return p;
}

// Parents of the standard bones in the first set's hierarchy (arm1 -> arm2 -> arm3 -> arm4
// -> wrist; the legs under body1).
int StandardParent(int id) {
    static const int kRight[] = {6,  11, 12, 13, 14, 15,       // 11 shoulder1 .. 16 wrist1
                                 16, 17, 18,                   // thumb
                                 16, 20, 21, 16, 23, 24,       // fingers 1, 2
                                 16, 26, 27, 16, 29, 30, 16};  // fingers 3, 4, palm
    if (id == 0) return -1;
    if (id <= 10) return id == 9 || id == 10 ? 8 : id - 1;
    if (id <= 32) return kRight[id - 11];
    if (id == 33) return 6;
    if (id <= 54) return kRight[id - 33] + 22;
    if (id <= 56) return 6;
    if (id == 57 || id == 61) return 3;
    return id - 1;  // leg2, foot1, foot2
}

// The second set's ids: parent id of each (the tree its bone paths walk) and the standard
// bone each stands for (the control bones stand at arm1 and arm3).
constexpr int kSecondSetIds = 69;
constexpr std::array<int, kSecondSetIds> kSecondSetParents = {
    -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  8,  6,  11, 12, 13, 14, 15, 16, 14, 18, 19, 14, 21,
    22, 14, 24, 25, 14, 27, 28, 14, 13, 13, 12, 12, 6,  35, 36, 37, 38, 39, 40, 38, 42, 43, 38,
    45, 46, 38, 48, 49, 38, 51, 52, 38, 37, 37, 36, 36, 6,  6,  3,  61, 62, 63, 3,  65, 66, 67};

int SecondSetStandard(int id) {
    if (id <= 11) return id;
    if (id == 12) return 12;  // Control1_R at arm1_R
    if (id == 13) return 14;  // Control2_R at arm3_R
    if (id <= 30) return id + 2;
    if (id <= 32) return id - 17;  // arm3_R, arm4_R
    if (id <= 34) return id - 21;  // arm1_R, arm2_R
    if (id == 35) return 33;
    if (id == 36) return 34;  // Control1_L at arm1_L
    if (id == 37) return 36;  // Control2_L at arm3_L
    if (id <= 54) return id;
    if (id <= 56) return id - 19;  // arm3_L, arm4_L
    if (id <= 58) return id - 23;  // arm1_L, arm2_L
    return id - 4;                 // breasts, legs
}

// Second-set id of a standard bone that a second-set body deforms with.
int SecondSetId(int standard) {
    for (int id = 0; id < kSecondSetIds; ++id)
        if (SecondSetStandard(id) == standard && id != 12 && id != 13 && id != 36 && id != 37)
            return id;
    throw std::logic_error("no second-set bone for a standard bone");
}

// First-set bone of a standard bone.
int FirstSetBone(int standard) {
    if (standard <= 56) return standard;
    return standard <= 60 ? standard + 20 : standard + 23;
}

struct Bone {
    Vec3 place{};
    int parent = -1;
};

// Body skeleton of either set: bone index -> place and parent.
std::vector<Bone> BodySkeleton(bool firstSet) {
    const auto places = StandardPlaces();
    std::vector<Bone> bones(firstSet ? kFirstSetBodyBones : kSecondSetBodyBones);
    if (firstSet) {
        for (int s = 0; s < kStandardBones; ++s) {
            const int parent = StandardParent(s);
            bones[size_t(FirstSetBone(s))] = {places[size_t(s)],
                                              parent < 0 ? -1 : FirstSetBone(parent)};
        }
        // Bones of the numbering that this costume does not move: leaves under whole_body.
        for (int b : {74, 75, 76, 81, 82, 83}) bones[size_t(b)] = {places[1], 1};
    } else {
        for (int id = 0; id < kSecondSetIds; ++id) {
            const int parent = kSecondSetParents[size_t(id)];
            bones[size_t(BodyBoneIndex(false, id))] = {
                places[size_t(SecondSetStandard(id))],
                parent < 0 ? -1 : BodyBoneIndex(false, parent)};
        }
    }
    // Skirt strands around the waist, the ribbon at the back.
    for (int s = 0; s < kSkirtStrands; ++s) {
        const float angle = float(s) * 2.0f * std::numbers::pi_v<float> / kSkirtStrands;
        for (int k = 0; k < kSkirtStrandBones; ++k) {
            const float r = (18.0f + 2.0f * float(k)) * std::cos(std::numbers::pi_v<float> / 5);
            const int parent = k == 0 ? 2 : SkirtBone(firstSet, s, k - 1);
            bones[size_t(SkirtBone(firstSet, s, k))] = {
                {r * std::sin(angle), 100.0f - 9.0f * float(k), r * std::cos(angle)}, parent};
        }
    }
    const int ribbon0 = firstSet ? 72 : 84;
    bones[size_t(ribbon0)] = {{0, 99, -9.5f}, 2};
    bones[size_t(ribbon0 + 1)] = {{0, 91, -10.5f}, ribbon0};
    return bones;
}

// Tail vectors: to the first child, or a leaf continues its parent's direction.
std::vector<Vec3> Tails(const std::vector<Bone>& bones) {
    std::vector<Vec3> tails(bones.size(), Vec3{0, 3, 0});
    std::vector<bool> done(bones.size(), false);
    for (size_t i = 0; i < bones.size(); ++i) {
        const int p = bones[i].parent;
        if (p >= 0 && !done[size_t(p)]) {
            tails[size_t(p)] = Sub(bones[i].place, bones[size_t(p)].place);
            done[size_t(p)] = true;
        }
    }
    for (size_t i = 0; i < bones.size(); ++i) {
        const int p = bones[i].parent;
        if (done[i] || p < 0) continue;
        const Vec3 t = tails[size_t(p)];
        const float n = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        tails[i] = n > 1e-3f ? Mul(t, std::min(1.0f, 4.0f / n)) : Vec3{0, 3, 0};
    }
    return tails;
}

void SetBones(TmdDesc& d, const std::vector<Bone>& bones, float unit) {
    const auto tails = Tails(bones);
    for (size_t i = 0; i < bones.size(); ++i) {
        const Vec3 p = Mul(bones[i].place, unit);
        // Inverse of the rest matrix: a translation back to the bone's place.
        d.boneMatrices.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1});
        d.bones.push_back({Mul(tails[i], unit), bones[i].parent});
    }
}

// ---- Meshes ----------------------------------------------------------------------------

// Builds a skinned character mesh: pieces of quads, each one primitive group drawn by one
// record; EndGroup closes a draw-record group. Places are given in centimetres and stored
// times `unit`; vertices (not bones) are moved by `offset` besides.
class FigureBuilder {
public:
    explicit FigureBuilder(float unit, const Vec3& offset = {}) : unit_(unit), offset_(offset) {
        d_.vertexFormat = 0x09C7;
        d_.layout = TmdVertexLayout::Record28;
    }

    // `shade`: the extra texture that tints the side turned from the light (-1: none).
    void Material(int32_t texture, uint32_t argb, int32_t shade = -1) {
        TmdMaterialDesc m;
        m.textures[0] = texture;
        m.textures[4] = shade;
        // Outline colour: the texture's colour, darkened.
        for (int c = 0; c < 3; ++c)
            m.color[size_t(c)] = float((argb >> (16 - 8 * c)) & 0xFF) / 255.0f * 0.35f;
        m.word49 = std::bit_cast<uint32_t>(0.1f);
        d_.materials.push_back(m);
    }

    // Corners in counter-clockwise order seen from the side the quad faces, one bone each.
    void Quad(const std::array<Vec3, 4>& c, const std::array<int, 4>& bone) {
        const auto base = uint16_t(d_.vertices.size());
        static const int kUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            TmdVertexDesc v;
            v.position = Add(Mul(c[size_t(i)], unit_), offset_);
            v.weight = {255, 0, 0, 0};
            v.bone = {uint8_t(bone[size_t(i)]), 0, 0, 0};
            v.u = int16_t(kUv[i][0] * 1024);
            v.v = int16_t(kUv[i][1] * 1024 - 1024);
            d_.vertices.push_back(v);
        }
        // Clockwise seen from the front: the character pipelines' front faces.
        pieceTriangles_.push_back({base, uint16_t(base + 2), uint16_t(base + 1)});
        pieceTriangles_.push_back({base, uint16_t(base + 3), uint16_t(base + 2)});
    }
    void Quad(const std::array<Vec3, 4>& c, int bone) { Quad(c, {bone, bone, bone, bone}); }

    // A vertex that the triangles naming it share, blended over up to four bones (byte
    // weights adding up to 255); (u, v) from 0 to 1.
    uint16_t Vertex(const Vec3& p, const std::array<uint8_t, 4>& weight,
                    const std::array<uint8_t, 4>& bone, float u, float v) {
        TmdVertexDesc d;
        d.position = Add(Mul(p, unit_), offset_);
        d.weight = weight;
        d.bone = bone;
        d.u = int16_t(std::lround(u * 1024));
        d.v = int16_t(std::lround(v * 1024) - 1024);
        d_.vertices.push_back(d);
        return uint16_t(d_.vertices.size() - 1);
    }
    // A quad over shared vertices, corners in Quad's order.
    void Quad(const std::array<uint16_t, 4>& c) {
        pieceTriangles_.push_back({c[0], c[2], c[1]});
        pieceTriangles_.push_back({c[0], c[3], c[2]});
    }

    // A box with corners o + (±1) x + (0 or 1) y + (±1) z; bottom corners follow `bottom`,
    // top corners `top`. (x, y, z) must be right-handed. `faces` picks the faces by bit:
    // +z, -z, +x, -x, +y, -y.
    void Box(const Vec3& o, const Vec3& x, const Vec3& y, const Vec3& z, int bottom, int top,
             unsigned faces = 0x3F) {
        auto c = [&](int i, int j, int k) {
            return Add(Add(Add(o, Mul(x, float(2 * i - 1))), Mul(y, float(j))),
                       Mul(z, float(2 * k - 1)));
        };
        const std::array<int, 4> side = {bottom, bottom, top, top};
        if (faces & 1) Quad({c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)}, side);
        if (faces & 2) Quad({c(1, 0, 0), c(0, 0, 0), c(0, 1, 0), c(1, 1, 0)}, side);
        if (faces & 4) Quad({c(1, 0, 1), c(1, 0, 0), c(1, 1, 0), c(1, 1, 1)}, side);
        if (faces & 8) Quad({c(0, 0, 0), c(0, 0, 1), c(0, 1, 1), c(0, 1, 0)}, side);
        if (faces & 16) Quad({c(0, 1, 1), c(1, 1, 1), c(1, 1, 0), c(0, 1, 0)}, top);
        if (faces & 32) Quad({c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)}, bottom);
    }
    // An axis-aligned box from lo to hi.
    void Block(const Vec3& lo, const Vec3& hi, int bone, unsigned faces = 0x3F) {
        const Vec3 half = Mul(Sub(hi, lo), 0.5f);
        Box({lo[0] + half[0], lo[1], lo[2] + half[2]}, {half[0], 0, 0}, {0, hi[1] - lo[1], 0},
            {0, 0, half[2]}, bone, bone, faces);
    }
    // A box along the segment from a to b (mostly vertical), half widths hw across, hd deep.
    void Limb(const Vec3& a, const Vec3& b, float hw, float hd, int bone) {
        const Vec3 along = Sub(b, a);
        const Vec3 x = Normalized(Cross(along, {0, 0, 1}));
        const Vec3 z = Normalized(Cross(x, along));
        Box(a, Mul(x, hw), along, Mul(z, hd), bone, bone);
    }

    // Ends the quads added since the last piece as one primitive group drawn with `material`.
    void Piece(uint32_t material) {
        if (pieceTriangles_.empty()) return;
        const auto first = uint32_t(d_.triangles.size());
        d_.triangles.insert(d_.triangles.end(), pieceTriangles_.begin(), pieceTriangles_.end());
        d_.groups.push_back({uint16_t(pieceTriangles_.size()), first});
        pieceTriangles_.clear();
        if (int64_t(material) != currentMaterial_)
            d_.drawCommands.push_back(uint16_t(0x2000 | material));
        currentMaterial_ = material;
        d_.drawCommands.push_back(uint16_t(0x3000 | (d_.groups.size() - 1)));
    }
    void EndGroup() {
        d_.drawCommands.push_back(0x1000);
        currentMaterial_ = -1;  // every group sets its material again
    }

    TmdDesc Finish(const std::vector<Bone>& bones) {
        SetBones(d_, bones, unit_);
        return std::move(d_);
    }

private:
    float unit_;
    Vec3 offset_;
    TmdDesc d_;
    std::vector<std::array<uint16_t, 3>> pieceTriangles_;
    int64_t currentMaterial_ = -1;
};

Image Fill(uint32_t argb) {
    return Image(16, argb);
}
// Texture sets of the parts: 4x4 single colours.
Bytes Textures(const std::vector<uint32_t>& colours) {
    std::vector<Image> images;
    for (uint32_t c : colours) images.push_back(Fill(c));
    return WriteImageSet(images, 4);
}

ContainerNode Text(const std::string& text) {
    BeWriter w;
    w.Text(text).U8(0);
    return ContainerNode::Leaf(w.bytes);
}

// ---- Girls -----------------------------------------------------------------------------

// Per girl: skin tone, hair colour, hair highlight.
struct Looks {
    uint32_t skin, hair, highlight;
};
Looks GirlLooks(int hg) {
    static const uint32_t kSkins[] = {0xFFF6D5C2, 0xFFF0C8B0, 0xFFFADCCB, 0xFFE8BFA4};
    static const uint32_t kHair[][2] = {
        {0xFF5A3020, 0xFF8A5A40}, {0xFFE8C860, 0xFFF8E8A0}, {0xFF202028, 0xFF505068},
        {0xFFC04040, 0xFFE08080}, {0xFF6080D0, 0xFFA0C0F0}, {0xFF402030, 0xFF805060},
        {0xFFE0A0C0, 0xFFF8D0E0}, {0xFF806040, 0xFFB09070}, {0xFF30A070, 0xFF70D0A0}};
    const auto& h = kHair[size_t(hg) % std::size(kHair)];
    return {kSkins[size_t(hg) % std::size(kSkins)], h[0], h[1]};
}

uint32_t Tanned(uint32_t argb) {
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(float((argb >> shift) & 0xFF) * 0.82f) << shift;
    return out;
}

constexpr uint32_t kDark = 0xFF2A1E22;
// kHeadScale: heads a fifth larger than life, so that the face reads from the back of the room.
// The light the side turned from the light gets on top of the ambient: a dark warm tint, as
// the built-in ramps are (black would be none).
constexpr uint32_t kShade = 0xFF181014;

constexpr uint32_t kBlush = 0xFFF2A0A8;

}  // namespace

int32_t BodyBoneIndex(bool firstSet, int32_t id) {
    if (firstSet) return id >= 0 && id < int32_t(kFirstSetBodyBones) ? id : -1;
    if (id < 0 || id >= kSecondSetIds) return -1;
    return id <= 8 ? id : id + kSkirtStrands * kSkirtStrandBones;
}

int32_t SkirtBone(bool firstSet, int strand, int k) {
    return (firstSet ? 57 : 9) + strand * kSkirtStrandBones + k;
}

namespace {
constexpr int32_t kBodyShade = 6;  // the last of the body container's seven textures
}  // namespace

uint32_t BodySkinTextureIndex(bool firstSet) {
    return firstSet ? 0 : 5;
}

TmdDesc GirlBodyMesh(bool firstSet, float unit) {
    const auto places = StandardPlaces();
    const auto bone = [&](int standard) {
        return firstSet ? FirstSetBone(standard) : BodyBoneIndex(false, SecondSetId(standard));
    };
    const auto at = [&](int standard) { return places[size_t(standard)]; };
    FigureBuilder f(unit);
    // Materials: skin, blouse, skirt, socks, shoes, tie; the container's textures hold the
    // skin's place at BodySkinTextureIndex and the costume colours around it.
    const uint32_t skin = BodySkinTextureIndex(firstSet);
    f.Material(int32_t(skin), 0xFFF0C8B0, kBodyShade);
    for (int32_t m = 1; m <= 5; ++m) f.Material(firstSet ? m : m - 1, 0xFF808080, kBodyShade);

    // Group 0: skin.
    f.Limb({0, 130, 0}, {0, 141, 0}, 3.5f, 3.5f, bone(7));
    for (int side = 0; side < 2; ++side) {
        const int o = side * 22;
        f.Limb(at(14 + o), at(16 + o), 3.0f, 3.0f, bone(14 + o));
        f.Limb(at(16 + o), Add(at(16 + o), {side ? 0.5f : -0.5f, -12, 0}), 2.8f, 1.6f,
               bone(16 + o));
        const int leg = 57 + 4 * side;
        f.Limb(Add(at(leg), {0, 2, 0}), at(leg + 1), 5.5f, 5.5f, bone(leg));
    }
    f.Piece(0);
    f.EndGroup();

    // Group 1: the costume.
    f.Block({-12.5f, 112, -8}, {12.5f, 132, 8}, bone(6));
    f.Block({-11, 98, -7}, {11, 113, 7}, bone(4));
    for (int side = 0; side < 2; ++side) {
        const Vec3 c = at(55 + side);
        f.Block(Add(c, {-4, -3.5f, 0}), Add(c, {4, 3.5f, 5.5f}), bone(55 + side));
        f.Block({side ? 4.0f : -17.0f, 125, -5.5f}, {side ? 17.0f : -4.0f, 132, 5.5f},
                bone(11 + 22 * side));
        f.Limb(at(12 + 22 * side), Add(at(14 + 22 * side), {0, -1, 0}), 3.6f, 3.6f,
               bone(12 + 22 * side));
    }
    f.Piece(1);
    f.Block({-12, 86, -7.5f}, {12, 100, 7.5f}, 2);
    // The skirt: one closed cone of shared vertices, as a game skirt is made, so that strands
    // swinging apart bend and stretch it but never open it. Rings at the waist, at each
    // joint of the strands and at the hem; each vertex is blended between the bones of the
    // two strands it lies between, at the depth of its ring. The seam at the back is two
    // columns in one place with the same weights: the texture wraps there.
    const float pi = std::numbers::pi_v<float>;
    constexpr int kColumns = kSkirtStrands * 4;
    std::array<std::array<uint16_t, kColumns + 1>, kSkirtStrandBones + 1> rings{};
    for (int level = 0; level <= kSkirtStrandBones; ++level) {
        const float y = 101.0f - 9.0f * float(level), r = 0.9f * (18.0f + 2.0f * float(level));
        const int k = std::min(level, kSkirtStrandBones - 1);  // the hem ends the last bones
        for (int c = 0; c <= kColumns; ++c) {
            const float a = -pi + 2 * pi * float(c) / kColumns;
            const float place = a * kSkirtStrands / (2 * pi);  // strand s hangs at angle s
            const float before = std::floor(place);
            const int s0 = (int(before) % kSkirtStrands + kSkirtStrands) % kSkirtStrands;
            const int s1 = (s0 + 1) % kSkirtStrands;
            const auto w1 = uint8_t(std::lround(255 * (place - before)));
            rings[size_t(level)][size_t(c)] = f.Vertex(
                {r * std::sin(a), y, r * std::cos(a)}, {uint8_t(255 - w1), w1, 0, 0},
                {uint8_t(SkirtBone(firstSet, s0, k)), uint8_t(SkirtBone(firstSet, s1, k)), 0, 0},
                float(c) / kColumns, float(level) / kSkirtStrandBones);
        }
    }
    for (size_t level = 0; level < kSkirtStrandBones; ++level) {
        const auto &top = rings[level], &bottom = rings[level + 1];
        for (size_t c = 0; c < kColumns; ++c)
            f.Quad({bottom[c], bottom[c + 1], top[c + 1], top[c]});
    }
    f.Piece(2);
    for (int side = 0; side < 2; ++side) {
        const int leg = 57 + 4 * side;
        f.Limb(Add(at(leg + 1), {0, 1, 0}), {at(leg)[0], 6, 0}, 4.2f, 4.2f, bone(leg + 1));
    }
    f.Piece(3);
    for (int side = 0; side < 2; ++side) {
        const float x = at(59 + 4 * side)[0];
        f.Block({x - 4, 0, -4}, {x + 4, 8, 13}, bone(59 + 4 * side));
    }
    f.Piece(4);
    f.EndGroup();

    // Group 2: the tie (worn by the costume's own girl only).
    f.Block({-1.6f, 116, 8}, {1.6f, 129, 9.2f}, bone(6));
    f.Piece(5);
    f.EndGroup();

    // Group 3: the ribbon at the back (left out by simpler models).
    const int ribbon = firstSet ? 72 : 84;
    f.Block({-5, 97, -10}, {5, 102, -7.6f}, 2);
    for (int k = 0; k < 2; ++k) {
        const float y0 = 99.0f - 8.0f * float(k), y1 = y0 - 8.0f, z = -10.5f - float(k);
        for (float x : {-2.5f, 2.5f})
            f.Quad({Vec3{x + 1.5f, y1, z}, {x - 1.5f, y1, z}, {x - 1.5f, y0, z}, {x + 1.5f, y0, z}},
                   ribbon + k);
    }
    f.Piece(5);
    f.EndGroup();
    return f.Finish(BodySkeleton(firstSet));
}

Bytes WriteGirlBody(bool firstSet, const std::array<uint32_t, 5>& colours, float unit) {
    // A conspicuous colour where the skin texture belongs: it must be replaced.
    std::vector<uint32_t> textures(colours.begin(), colours.end());
    textures.insert(textures.begin() + BodySkinTextureIndex(firstSet), 0xFF00FF40);
    textures.push_back(kShade);

    Bytes morph, scale, clothA, clothB;
    std::vector<std::vector<uint16_t>> skirt(kSkirtStrands);
    for (int s = 0; s < kSkirtStrands; ++s)
        for (int k = 0; k < kSkirtStrandBones; ++k)
            skirt[size_t(s)].push_back(uint16_t(SkirtBone(firstSet, s, k)));
    const int ribbon = firstSet ? 72 : 84;
    if (firstSet) {
        // One morph group per girl; the breasts, body and legs, and one key nothing reads.
        std::vector<MorphGroupDesc> groups;
        for (int g = 0; g < 13; ++g) {
            const float t = float(g % 3) * 0.3f, sc = 0.94f + 0.02f * float(g % 4);
            MorphGroupDesc group;
            group.zerosBefore = g == 0 ? 1 : 0;
            group.records = {{80, Mul({0, t, 0.2f}, unit), {sc, sc, sc}},
                             {82, Mul({0, t, 0.2f}, unit), {sc, sc, sc}},
                             {6, Mul({0, t - 0.3f, 0}, unit), {1, 1, 1}},
                             {110, {0, 0, 0}, {1.02f, 1, 1.02f}},
                             {119, {0, 0, 0}, {1.02f, 1, 1.02f}},
                             {99, {5, 5, 5}, {3, 3, 3}}};
            groups.push_back(group);
        }
        morph = WriteVorlMorph(groups);
        std::vector<float> scales;
        for (int g = 0; g < 13; ++g) scales.push_back(0.97f + 0.01f * float(g % 5));
        scale = WriteVorlScale(scales);
        clothA = WriteBodyPhysicsNestedA({skirt});
        clothB = WriteBodyPhysicsNestedB({{{uint16_t(ribbon), uint16_t(ribbon + 1)}}});
    } else {
        std::array<std::vector<MorphTableDesc>, 10> tables;
        std::array<float, 10> scales{};
        for (int g = 0; g < 10; ++g) {
            const float sc = 0.92f + 0.02f * float(g % 4);
            // Bone 59 names the left breast and 60 the right; 8 the body; 33 nothing.
            tables[size_t(g)] = {{sc, sc, sc, 59, 1},
                                 {sc, sc, sc, 60, 1},
                                 {0, 0.2f * float(g % 3) * unit, 0, 8, 0},
                                 {1, 1.01f, 1, 8, 1},
                                 {4 * unit, 4 * unit, 4 * unit, 33, 0}};
            scales[size_t(g)] = 0.98f + 0.01f * float(g % 4);
        }
        morph = WriteTuloMorph(tables);
        scale = WriteTuloScale(scales);
        std::vector<std::vector<uint32_t>> skirt32;
        for (const auto& strand : skirt) skirt32.emplace_back(strand.begin(), strand.end());
        clothB = WriteBodyPhysicsFlat(
            FlatFromGroups({skirt32, {{uint32_t(ribbon), uint32_t(ribbon + 1)}}}));
    }
    BeWriter skinIndex;
    skinIndex.U8(uint8_t(BodySkinTextureIndex(firstSet))).Zeros(15);
    const auto pad = [](const char* tag) { return Text(tag); };
    return WriteContainer(ContainerNode::Table({
        ContainerNode::Table({
            ContainerNode::Leaf(WriteTmd(GirlBodyMesh(firstSet, unit))),
            ContainerNode::Leaf(Textures(textures)),
            ContainerNode::Leaf(morph),
            ContainerNode::Leaf(scale),
            pad("BODY4"),
            pad("BODY5"),
            firstSet ? ContainerNode::Leaf(clothA) : pad("BODY6"),
            ContainerNode::Leaf(clothB),
        }),
        pad("COSTUME"),
        ContainerNode::Table({pad("TEXMAP"), ContainerNode::Leaf(skinIndex.bytes)}),
    }));
}

// ---- Head and face ---------------------------------------------------------------------

namespace {

// Where the head's materials find their colours in the head's arranged texture list of
// girl hg: face skin, dark features, blush, tears, and the shade (skin-file texture 5 where
// the arrangement keeps it).
std::array<int32_t, 5> HeadTextureIndices(int hg) {
    if (hg < 13) {
        const int32_t face = hg == 6 ? 1 : hg == 8 ? 4 : 2;
        const int32_t blush = hg == 1 || hg == 11 ? 4 : hg == 8 ? 2 : face;
        const int32_t shade = hg == 1 || hg == 8 || hg == 11 ? -1 : 5;
        return {face, 0, blush, 5, shade};
    }
    if (hg == 14) return {3, 2, 1, 5, 5};
    if (hg == 18) return {2, 1, 0, 5, 5};
    return {3, 1, 0, 5, 5};
}

std::vector<Bone> HeadBones() {
    return {{{0, 0, 0}, -1}, {{0, 4.2f, 9.6f}, 0}, {{0, 12.6f, 9.6f}, 0}};
}

// Flat quads on the face, facing +z at depth z.
void FaceQuad(FigureBuilder& f, float cx, float cy, float hw, float hh, float z, int bone) {
    f.Quad({Vec3{cx - hw, cy - hh, z},
            {cx + hw, cy - hh, z},
            {cx + hw, cy + hh, z},
            {cx - hw, cy + hh, z}},
           bone);
}

}  // namespace

Bytes WriteGirlHead(int hg, float unit) {
    const auto tex = HeadTextureIndices(hg);
    FigureBuilder f(unit * kHeadScale);
    f.Material(tex[0], GirlLooks(hg).skin, tex[4]);
    f.Material(tex[1], kDark);
    f.Material(tex[2], kBlush);
    f.Material(tex[3], 0xFF80C0FF);
    const bool first = hg < 13;
    const auto group = [&](auto&& build, uint32_t material) {
        build();
        f.Piece(material);
        f.EndGroup();
    };
    const auto ears = [&] {
        f.Block({-9, 7.5f, -1.5f}, {-7.9f, 12, 1.5f}, 0);
        f.Block({7.9f, 7.5f, -1.5f}, {9, 12, 1.5f}, 0);
    };
    const auto nose = [&] { f.Block({-0.6f, 6.4f, 9.4f}, {0.6f, 8, 10.3f}, 0); };
    // Pieces that only other expressions show: lids over the eyes, tears, a wide mouth.
    const auto lids = [&] {
        for (float x : {-3.4f, 3.4f}) FaceQuad(f, x, 9.5f, 1.8f, 2.1f, 9.9f, 0);
    };
    const auto tears = [&] {
        for (float x : {-3.4f, 3.4f}) FaceQuad(f, x, 5.5f, 0.6f, 1.6f, 9.9f, 0);
    };
    // The face: its front a primitive group of its own, so that it keeps a flat normal and
    // stays behind the features drawn on it when the rest of the head is rounded.
    f.Block({-8, 0.5f, -7.5f}, {8, 19.5f, 9.5f}, 0, 1);
    f.Piece(0);
    group([&] { f.Block({-8, 0.5f, -7.5f}, {8, 19.5f, 9.5f}, 0, 0x3E); }, 0);
    group(
        [&] {
            for (float x : {-3.4f, 3.4f}) FaceQuad(f, x, 9.5f, 1.5f, 1.8f, 9.65f, 0);
        },
        1);
    // The mouth: upper edge on the head, lower edge on the mouth bone, so it opens.
    f.Quad({Vec3{-2, 4.0f, 9.65f}, {2, 4.0f, 9.65f}, {2, 4.6f, 9.65f}, {-2, 4.6f, 9.65f}},
           {1, 1, 0, 0});
    f.Piece(1);
    f.EndGroup();
    for (float x : {-3.4f, 3.4f}) FaceQuad(f, x, 12.6f, 1.7f, 0.35f, 9.65f, 2);
    f.Piece(1);
    for (float x : {-4.8f, 4.8f}) FaceQuad(f, x, 6.5f, 1.1f, 0.6f, 9.62f, 0);
    f.Piece(2);
    f.EndGroup();
    if (first) {
        group(lids, 0);
        group(tears, 3);
        group([&] { FaceQuad(f, 0, 4, 3, 2, 9.9f, 0); }, 1);
        group(
            [&] {
                for (float x : {-3.4f, 3.4f}) FaceQuad(f, x, 9.5f, 2.5f, 3, 9.9f, 0);
            },
            1);
        group(ears, 0);
        group(nose, 0);
    } else {
        group(ears, 0);
        group(nose, 0);
        group(lids, 0);
        group(tears, 3);
    }
    // Five textures of the face's own: blush colours.
    return WriteContainer(ContainerNode::Table({
        ContainerNode::Leaf(WriteTmd(f.Finish(HeadBones()))),
        ContainerNode::Leaf(Textures({kBlush, kBlush, kBlush, kBlush, kBlush})),
    }));
}

Bytes WriteFacePoses(int hg, float unit) {
    static const std::array<int, 10> kExpressions = {1, 3, 5, 7, 9, 11, 13, 15, 17, 18};
    static const std::array<float, 10> kBrows = {0,    0.6f,  -0.5f, 0.3f, -0.3f,
                                                 0.8f, -0.8f, 0.4f,  0.2f, -0.2f};
    std::vector<ContainerNode> poses;
    for (int p = 0; p < 43; ++p) {
        std::vector<MotionTrackDesc> tracks(27);
        tracks[3].keys = {{0, 0.0f}};  // bone 0 held still
        if (p >= 19) {
            const int shape = (p - 19) / 3, variant = (p - 19) % 3;
            static const float kOpen[3] = {1.6f, 0.8f, 0.0f};
            tracks[9 + 1].keys = {
                {0, -kOpen[variant] * (0.7f + 0.1f * float(shape)) * unit * kHeadScale}};
        }
        for (size_t e = 0; e < kExpressions.size(); ++e)
            if (kExpressions[e] == p)
                tracks[18 + 1].keys = {
                    {0, kBrows[e] * (1.0f + 0.05f * float(hg % 3)) * unit * kHeadScale}};
        poses.push_back(ContainerNode::Leaf(WriteMotion(tracks)));
    }
    return WriteContainer(ContainerNode::Table(std::move(poses)));
}

// ---- Hair --------------------------------------------------------------------------------

std::vector<std::vector<std::vector<uint32_t>>> HairStrands(int hg) {
    // Long hair: one group of five strands of three bones; twin tails: two groups of one
    // strand of four.
    if (hg % 2 == 0) {
        std::vector<std::vector<uint32_t>> group;
        for (uint32_t s = 0; s < 5; ++s) group.push_back({2 + 3 * s, 3 + 3 * s, 4 + 3 * s});
        return {group};
    }
    return {{{2, 3, 4, 5}}, {{6, 7, 8, 9}}};
}

Bytes WriteGirlHair(int hg, float unit) {
    const Looks looks = GirlLooks(hg);
    const auto strands = HairStrands(hg);
    std::vector<Bone> bones = {{{0, 0, 0}, -1}, {{0, 10, 0}, 0}};
    FigureBuilder f(unit * kHeadScale);
    f.Material(0, looks.hair);
    f.Material(1, looks.highlight);
    f.Block({-8.8f, 14, -8.8f}, {8.8f, 21, 10}, 1);
    f.Block({-8.8f, 2, -8.8f}, {8.8f, 14, -6.5f}, 1);
    f.Block({-8.9f, 6, -6.5f}, {-7.9f, 14, 4}, 1);
    f.Block({7.9f, 6, -6.5f}, {8.9f, 14, 4}, 1);
    f.Piece(0);
    f.Block({-8, 13.4f, 9.7f}, {8, 15.2f, 10.6f}, 1);
    f.Piece(1);
    f.EndGroup();
    if (hg % 2 == 0) {
        for (int s = 0; s < 5; ++s) {
            const float x = -6.0f + 3.0f * float(s);
            for (int k = 0; k < 3; ++k) {
                const float y0 = 4.0f - 10.0f * float(k), z = -9.5f - 0.5f * float(k);
                bones.push_back({{x, y0, z}, k == 0 ? 1 : int(bones.size()) - 1});
                const int b = int(bones.size()) - 1;
                f.Quad({Vec3{x + 1.7f, y0 - 10, z - 0.5f},
                        {x - 1.7f, y0 - 10, z - 0.5f},
                        {x - 1.7f, y0, z},
                        {x + 1.7f, y0, z}},
                       b);
            }
        }
    } else {
        for (int side = 0; side < 2; ++side) {
            const float sx = side ? 1.0f : -1.0f;
            for (int k = 0; k < 4; ++k) {
                const Vec3 top{sx * (10.0f + 0.5f * float(k)), 15.0f - 9.0f * float(k), -3};
                bones.push_back({top, k == 0 ? 1 : int(bones.size()) - 1});
                f.Limb(top, Add(top, {sx * 0.5f, -9, 0}), 1.6f, 1.6f, int(bones.size()) - 1);
            }
        }
    }
    f.Piece(0);
    f.EndGroup();

    Bytes physics;
    if (hg < 13) {
        NestedPhysicsDesc records;
        for (const auto& group : strands) {
            std::vector<std::vector<uint16_t>> segments;
            for (const auto& s : group) segments.emplace_back(s.begin(), s.end());
            records.push_back(segments);
        }
        physics = WriteHairPhysicsNested(records);
    } else {
        physics = WriteHairPhysicsFlat(FlatFromGroups(strands));
    }
    return WriteContainer(ContainerNode::Table({
        ContainerNode::Leaf(WriteTmd(f.Finish(bones))),
        ContainerNode::Leaf(Textures({looks.hair, looks.highlight})),
        Text("HAIR2"),
        Text("HAIR3"),
        ContainerNode::Leaf(physics),
    }));
}

// ---- Microphone hand, skins, accessories -----------------------------------------------

Bytes WriteMicHand(float unit) {
    // The fist is built around its centre and stored at (0.5, 1, 0), where the attachment's
    // fixed offset takes it to the palm.
    FigureBuilder f(unit, {0.5f, 1.0f, 0.0f});
    f.Material(0, 0xFFF0C8B0, 3);
    f.Material(1, 0xFFB0B0B8);
    f.Material(2, 0xFF303034);
    f.Block({-2.5f, -3, -2.5f}, {2.5f, 3, 2.5f}, 0);
    f.Piece(0);
    f.Block({-1.1f, -1.1f, 2.5f}, {1.1f, 1.1f, 14}, 0);
    f.Piece(1);
    f.Block({-2, -2, 14}, {2, 2, 18}, 0);
    f.Piece(2);
    f.EndGroup();
    return WriteContainer(ContainerNode::Table({
        ContainerNode::Leaf(WriteTmd(f.Finish({{{0, 0, 0}, -1}}))),
        ContainerNode::Leaf(Textures({0xFFF0C8B0, 0xFFB0B0B8, 0xFF303034, kShade})),
    }));
}

Bytes WriteGirlSkin(int hg) {
    const uint32_t skin = GirlLooks(hg).skin;
    const uint32_t blushing = 0xFF000000 | (skin & 0xFF0000) | ((skin & 0xFF00) * 9 / 10 & 0xFF00) |
                              ((skin & 0xFF) * 9 / 10 & 0xFF);
    return Textures({skin, Tanned(skin), skin, blushing, Tanned(skin), kShade, kDark});
}

namespace {

// An offset record: optional "AO10" header, the key block, one 48-byte matrix record per
// model (translation, rotation, scale, three unread floats), all little-endian.
ContainerNode OffsetRecord(uint16_t key0, uint16_t key1, const std::vector<std::array<float, 9>>& m,
                           bool header) {
    Bytes b;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    if (header) {
        for (char c : std::string("AO10")) b.push_back(uint8_t(c));
        u32(1), u32(0), u32(0);
    }
    // The unread halves are 0xFFFF, so that the node never reads as a table.
    u32(0xFFFFu | uint32_t(key0) << 16), u32(0xFFFFu | uint32_t(key1) << 16), u32(0), u32(0);
    for (const auto& r : m) {
        for (float v : r) u32(std::bit_cast<uint32_t>(v));
        for (int i = 0; i < 3; ++i) u32(0);
    }
    return ContainerNode::Leaf(b);
}

ContainerNode NoRecord() {
    return ContainerNode::Leaf(Bytes{'d', 'u', 'm', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

std::array<float, 9> Place(float unit, float x, float y, float z, float roll = 0) {
    return {x * unit, y * unit, z * unit, 0, 0, roll, 1, 1, 1};
}

Bytes WriteAccessory(int modelCount, const std::vector<Bytes>& motions,
                     const std::vector<int>& connects, ContainerNode offsets,
                     const std::vector<TmdDesc>& models, const std::vector<uint32_t>& colours) {
    std::vector<ContainerNode> entries = {Text("ACCESSORY")};
    for (size_t i = 0; i < connects.size(); ++i)
        entries.push_back(
            Text("<Model>" + std::to_string(i) + ";<Connect>" + std::to_string(connects[i]) + ";"));
    std::vector<ContainerNode> meshes, motionNodes;
    for (const auto& m : models) meshes.push_back(ContainerNode::Leaf(WriteTmd(m)));
    for (const auto& m : motions) motionNodes.push_back(ContainerNode::Leaf(m));
    std::vector<ContainerNode> root = {
        ContainerNode::Table({Text("<Num_Model>" + std::to_string(modelCount) + ";")}),
        ContainerNode::Table({Text(std::to_string(motions.size()) + ";")}),
        ContainerNode::Table(std::move(entries)),
        std::move(offsets),
        ContainerNode::Table(std::move(meshes)),
        ContainerNode::Leaf(Textures(colours)),
    };
    if (!motionNodes.empty()) root.push_back(ContainerNode::Table(std::move(motionNodes)));
    return WriteContainer(ContainerNode::Table(std::move(root)));
}

// A motion of `bones` bones whose bone `bone` turns about one axis, one key per frame.
Bytes TurningMotion(int bones, int bone, int axis, int lastFrame, float amplitude, bool spin) {
    std::vector<MotionTrackDesc> tracks(size_t(bones) * 9);
    for (int f = 0; f <= lastFrame; ++f) {
        const float phase = 2 * std::numbers::pi_v<float> * float(f) / float(lastFrame);
        tracks[size_t(bone * 9 + 3 + axis)].keys.push_back(
            {uint16_t(f), spin ? phase : amplitude * std::sin(phase)});
    }
    return WriteMotion(tracks);
}

}  // namespace

Bytes WriteGlasses(float unit) {
    unit *= kHeadScale;
    FigureBuilder f(unit);
    f.Material(0, 0xFF303040);
    for (float x : {-3.4f, 3.4f}) {
        f.Block({x - 2.2f, 1.6f, 0}, {x + 2.2f, 2.1f, 0.4f}, 0);
        f.Block({x - 2.2f, -2.1f, 0}, {x + 2.2f, -1.6f, 0.4f}, 0);
        f.Block({x - 2.2f, -1.6f, 0}, {x - 1.7f, 1.6f, 0.4f}, 0);
        f.Block({x + 1.7f, -1.6f, 0}, {x + 2.2f, 1.6f, 0.4f}, 0);
    }
    f.Block({-1.2f, 0.6f, 0}, {1.2f, 1.0f, 0.4f}, 0);
    f.Block({-8.6f, 1.2f, -10}, {-8.2f, 1.6f, 0}, 0);
    f.Block({8.2f, 1.2f, -10}, {8.6f, 1.6f, 0}, 0);
    f.Piece(0);
    f.EndGroup();
    // Second-set connect ids: {3, 0} and the children of {3, 1} are the records.
    ContainerNode offsets = ContainerNode::Table({
        OffsetRecord(18, 66, {Place(unit, 0, 9.5f, 9.8f)}, true),
        ContainerNode::Table(
            {OffsetRecord(13, 61, {Place(unit, 0, 9.5f, 9.8f)}, false), NoRecord()}),
    });
    return WriteAccessory(1, {}, {8}, std::move(offsets), {f.Finish({{{0, 0, 0}, -1}})},
                          {0xFF303040});
}

Bytes WriteHat(float unit) {
    unit *= kHeadScale;
    FigureBuilder beret(unit);
    beret.Material(0, 0xFFC03048);
    beret.Block({-9.6f, 0, -9.4f}, {9.6f, 3.5f, 9.8f}, 0);
    beret.Block({-1, 3.5f, -1}, {1, 5, 1}, 0);
    beret.Piece(0);
    beret.EndGroup();
    FigureBuilder ribbon(unit);
    ribbon.Material(1, 0xFFF0E060);
    for (int k = 0; k < 2; ++k) {
        const float y0 = -6.0f * float(k);
        ribbon.Quad({Vec3{1.5f, y0 - 6, 0}, {-1.5f, y0 - 6, 0}, {-1.5f, y0, 0}, {1.5f, y0, 0}}, k);
    }
    ribbon.Piece(0);
    ribbon.EndGroup();
    // First-set connect ids: every child of {3} is a record, two matrices each.
    ContainerNode offsets = ContainerNode::Table({
        OffsetRecord(13, 61, {Place(unit, 0, 19, 0), Place(unit, 0, 19, -9.6f)}, true),
        OffsetRecord(20, 68, {Place(unit, 0, 19, 0, 0.12f), Place(unit, 0, 19, -9.6f)}, true),
    });
    return WriteAccessory(
        2, {TurningMotion(2, 1, 0, 60, 0.1f, false), TurningMotion(2, 1, 0, 120, 0.35f, false)},
        {8, 8}, std::move(offsets),
        {beret.Finish({{{0, 0, 0}, -1}}), ribbon.Finish({{{0, 0, 0}, -1}, {{0, -6, 0}, 0}})},
        {0xFFC03048, 0xFFF0E060});
}

Bytes WriteHairClip(float unit) {
    unit *= kHeadScale;
    FigureBuilder f(unit);
    f.Material(0, 0xFFF080B0);
    f.Material(1, 0xFFFFF0A0);
    f.Block({-2, -2, -0.5f}, {2, 2, 0.8f}, 0);
    f.Piece(0);
    f.Quad({Vec3{-2.5f, -2.5f, 1.2f}, {2.5f, -2.5f, 1.2f}, {2.5f, 2.5f, 1.2f}, {-2.5f, 2.5f, 1.2f}},
           1);
    f.Piece(1);
    f.EndGroup();
    // Second-set ids; {3, 0} holds no record, so girl 22's record is the first child of {3, 1}.
    ContainerNode offsets = ContainerNode::Table({
        NoRecord(),
        ContainerNode::Table({OffsetRecord(22, 70, {Place(unit, 6.5f, 17, 6)}, true)}),
    });
    return WriteAccessory(1, {TurningMotion(2, 1, 2, 120, 0, true)}, {8}, std::move(offsets),
                          {f.Finish({{{0, 0, 0}, -1}, {{0, 0, 1.2f}, 0}})},
                          {0xFFF080B0, 0xFFFFF0A0});
}

// ---- Dance -----------------------------------------------------------------------------

DanceTravel DemoDanceTravel(int frame) {
    // A second in place, then across the stage and back, every ten seconds: 3.5 s to 430 cm
    // along x (well past the demo's 200 cm homing dead zone, so a camera following her
    // moves) on an arc 70 cm along z that takes her behind the other girls, clear of them and
    // short of the stage edge, a second there, 3.5 s back, a second home.
    constexpr int kStill = 60, kCross = 210, kStay = 60;
    constexpr float kAcross = 430.0f, kOut = 70.0f;
    const float pi = std::numbers::pi_v<float>;
    const int f = frame % 600;
    float progress = 0.0f;  // 0 at her place, 1 across the stage
    if (f <= kStill) {
        progress = 0.0f;
    } else if (f <= kStill + kCross) {
        progress = float(f - kStill) / float(kCross);
    } else if (f <= kStill + kCross + kStay) {
        progress = 1.0f;
    } else if (f <= kStill + 2 * kCross + kStay) {
        progress = 1.0f - float(f - kStill - kCross - kStay) / float(kCross);
    }
    const float eased = 0.5f - 0.5f * std::cos(pi * progress);
    return {kAcross * eased, kOut * std::sin(pi * progress)};
}

Bytes DemoGirlDance(bool firstSet, int lastFrame, bool travelling) {
    const int bones = firstSet ? int(kFirstSetBodyBones) : kSecondSetIds;
    std::vector<MotionTrackDesc> tracks(size_t(bones) * 9);
    const auto track = [&](int bone, int axis, auto&& value) {
        auto& keys = tracks[size_t(bone * 9 + 3 + axis)].keys;
        for (int f = 0; f <= lastFrame; ++f) {
            const float phase = 2 * std::numbers::pi_v<float> * float(f) / 60.0f;
            keys.push_back({uint16_t(f), value(phase)});
        }
    };
    const auto wave = [](float phase) { return 0.5f - 0.5f * std::cos(phase); };
    const float pi = std::numbers::pi_v<float>;
    // Arm raise and elbow: the first set's arm1 and arm3, the second set's control bones.
    const int armR = 12, elbowR = firstSet ? 14 : 13;
    const int armL = firstSet ? 34 : 36, elbowL = firstSet ? 36 : 37;
    const int legR = firstSet ? 77 : 61, legL = firstSet ? 84 : 65;
    track(armR, 2, [&](float p) { return -(0.25f + 0.9f * wave(p)); });
    track(armL, 2, [&](float p) { return 0.25f + 0.9f * wave(p + pi); });
    track(elbowR, 0, [&](float p) { return -(0.2f + 1.0f * wave(p)); });
    track(elbowL, 0, [&](float p) { return -(0.2f + 1.0f * wave(p + pi)); });
    track(legR, 0, [&](float p) { return -0.3f * wave(p); });
    track(legR + 1, 0, [&](float p) { return 0.5f * wave(p); });
    track(legL, 0, [&](float p) { return -0.3f * wave(p + pi); });
    track(legL + 1, 0, [&](float p) { return 0.5f * wave(p + pi); });
    track(1, 2, [&](float p) { return 0.05f * std::sin(p); });
    track(5, 1, [&](float p) { return 0.15f * std::sin(p * 0.5f); });
    track(8, 0, [&](float p) { return 0.08f * std::sin(2 * p); });
    if (travelling) {
        // The hips carry her across the stage and back (bone 0 stays where the show puts
        // her), so that a camera following her visibly moves.
        auto& travelX = tracks[size_t(1 * 9 + 0)].keys;
        auto& travelZ = tracks[size_t(1 * 9 + 2)].keys;
        for (int f = 0; f <= lastFrame; ++f) {
            const DanceTravel t = DemoDanceTravel(f);
            travelX.push_back({uint16_t(f), t.x});
            travelZ.push_back({uint16_t(f), t.z});
        }
    }
    return WriteMotion(tracks);
}

// ---- Files -------------------------------------------------------------------------------

namespace {
std::string Two(int n) {
    return std::string(1, char('0' + n / 10)) + char('0' + n % 10);
}
int FileNumber(int hg) {
    return hg < 13 ? hg + 1 : hg + 2;
}
}  // namespace

std::string FacePath(int hg) {
    const std::string nn = Two(FileNumber(hg));
    return hg < 13 ? "GAMEDATA/VORL/chr/hd/face" + nn + ".cat"
                   : "GAMEDATA/TULO/chr/hg" + nn + "/hg" + nn + ".face";
}

std::string FacePosePath(int hg) {
    const std::string nn = Two(FileNumber(hg));
    return hg < 13 ? "GAMEDATA/VORL/mot/f" + nn + ".cat"
                   : "GAMEDATA/TULO/chr/hg" + nn + "/" + nn + ".cmf";
}

std::string HairPath(int hg) {
    const std::string nn = Two(FileNumber(hg));
    return hg < 13 ? "GAMEDATA/VORL/chr/hr/hr" + nn + ".cat"
                   : "GAMEDATA/TULO/c_hair/hg" + nn + ".hair";
}

std::string SkinPath(int hg) {
    static const char* const kNames[] = {
        "VORL/chr/tex/01lirso.gtf",   "VORL/chr/tex/02tavu.gtf",     "VORL/chr/tex/03koba.gtf",
        "VORL/chr/tex/04numie.gtf",   "VORL/chr/tex/05sorbe.gtf",    "VORL/chr/tex/06dela.gtf",
        "VORL/chr/tex/07pafu.gtf",    "VORL/chr/tex/08kilme.gtf",    "VORL/chr/tex/09tobe.gtf",
        "VORL/chr/tex/10wenu.gtf",    "VORL/chr/tex/11jitsel.gtf",   "VORL/chr/tex/12vabiko.gtf",
        "VORL/chr/tex/13gorin.gtf",   "TULO/chr/hg15/15yumpe.gtf",   "TULO/chr/hg16/16selvi.gtf",
        "TULO/chr/hg17/17brune.gtf",  "TULO/chr/hg18/18okatel.gtf",  "TULO/chr/hg19/19fiwa.gtf",
        "TULO/chr/hg20/20tirel.gtf",  "TULO/chr/hg21/21belnaro.gtf", "TULO/chr/hg22/22pomue.gtf",
        "TULO/chr/hg23/23dabeda.gtf", "TULO/chr/hg24/24hulo.gtf"};
    return std::string("GAMEDATA/") + kNames[hg];
}

bool WriteDemoGirls(const std::string& dir, std::string* error, float unit) {
    const fs::path root(dir);
    const auto write = [&](const std::string& relative, const Bytes& bytes) {
        return WriteFile((root / relative).string(), std::string(bytes.begin(), bytes.end()),
                         error);
    };
    for (int hg = 0; hg < 23; ++hg) {
        if (!write(SkinPath(hg), WriteGirlSkin(hg)) ||
            !write(FacePath(hg), WriteGirlHead(hg, unit)) ||
            !write(FacePosePath(hg), WriteFacePoses(hg, unit)) ||
            !write(HairPath(hg), WriteGirlHair(hg, unit)))
            return false;
    }
    const Bytes mic = WriteMicHand(unit);
    return write(kFirstSetCostume,
                 WriteGirlBody(true, {0xFFF4F4F8, 0xFF283C78, 0xFF202840, 0xFF503020, 0xFFC02030},
                               unit)) &&
           write(kSecondSetCostume,
                 WriteGirlBody(false, {0xFFD8E8FF, 0xFFB03040, 0xFFF0F0F0, 0xFF202020, 0xFFE0C020},
                               unit)) &&
           write("GAMEDATA/VORL/krok/mic_mb.cat", mic) &&
           write("GAMEDATA/TULO/krok/mic_mb.cat", mic) &&
           write("GAMEDATA/TULO/acce/fac00014ac.cat", WriteGlasses(unit)) &&
           write("GAMEDATA/TULO/acce/hed00018ac.cat", WriteHat(unit)) &&
           write("GAMEDATA/TULO/acce/hed00019ac.cat", WriteHairClip(unit));
}

}  // namespace demodata
