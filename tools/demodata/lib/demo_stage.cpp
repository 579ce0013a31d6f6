#include "demodata/demo_stage.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/gtf_writer.h"
#include "demodata/record_writers.h"

namespace fs = std::filesystem;

namespace demodata {

StageMeshBuilder::StageMeshBuilder(bool compact, float unit) : unit_(unit) {
    def_.vertexFormat = 0;  // stage meshes do not look at it
    def_.layout = compact ? TmdVertexLayout::Stage20 : TmdVertexLayout::Stage24;
}

uint32_t StageMeshBuilder::Material(int32_t texture) {
    TmdMaterialDesc m;
    m.textures[0] = texture;
    def_.materials.push_back(m);
    return uint32_t(def_.materials.size() - 1);
}

void StageMeshBuilder::Quad(uint32_t material, const std::array<Point, 4>& corners, float uRepeat,
                            float vRepeat, Colour colour) {
    const uint16_t base = uint16_t(def_.vertices.size());
    const float uv[4][2] = {{0, vRepeat}, {uRepeat, vRepeat}, {uRepeat, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        TmdVertexDesc v;
        for (int k = 0; k < 3; ++k) v.position[k] = corners[i][k] * unit_;
        v.color = {colour.a, colour.r, colour.g, colour.b};  // stored A, R, G, B
        // u is stored as 1024 per texture width, v shifted by one texture height.
        v.u = int16_t(std::lround(uv[i][0] * 1024.0f));
        v.v = int16_t(std::lround(uv[i][1] * 1024.0f) - 1024);
        def_.vertices.push_back(v);
    }
    const uint32_t firstTriangle = uint32_t(def_.triangles.size());
    def_.triangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    def_.triangles.push_back({base, uint16_t(base + 2), uint16_t(base + 3)});
    def_.groups.push_back({2, firstTriangle});
    if (currentMaterial_ != material) {
        def_.drawCommands.push_back(uint16_t(0x2000 | material));
        currentMaterial_ = material;
    }
    def_.drawCommands.push_back(uint16_t(0x3000 | (def_.groups.size() - 1)));
}

void StageMeshBuilder::Panel(uint32_t material, float x0, float y0, float x1, float y1, float z,
                             float uRepeat, float vRepeat, Colour colour) {
    Quad(material, {{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}}, uRepeat, vRepeat,
         colour);
}

void StageMeshBuilder::Box(uint32_t material, const Point& lo, const Point& hi, Colour colour) {
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    Quad(material, {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, 1, 1, colour);
    Quad(material, {{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, 1, 1, colour);
    Quad(material, {{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}}, 1, 1, colour);
    Quad(material, {{{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}}, 1, 1, colour);
    Quad(material, {{{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}}, 1, 1, colour);
}

void StageMeshBuilder::EndPart() {
    def_.drawCommands.push_back(0x1000);
    currentMaterial_ = -1;
}

Bytes WriteImageSet(const std::vector<Image>& images, uint32_t side) {
    std::vector<GtfTextureDesc> defs;
    for (const Image& image : images) {
        GtfTextureDesc t;
        t.attribute = 0x85010200;  // 32-bit ARGB, one level, stored in Z order
        t.width = uint16_t(side);
        t.height = uint16_t(side);
        t.texels = SwizzledArgb(image, side);
        defs.push_back(std::move(t));
    }
    return WriteGtf(defs);
}

namespace {

constexpr uint32_t kSide = 16;
// The demo stages are laid out in decimetres and written in the game's centimetres.
constexpr float kUnit = 10.0f;
using Colour = StageMeshBuilder::Colour;

Image Fill(uint32_t argb) {
    return Image(kSide * kSide, argb);
}

Image Checker(uint32_t a, uint32_t b, uint32_t cell) {
    Image img(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            img[y * kSide + x] = ((x / cell + y / cell) & 1) ? b : a;
    return img;
}

// Stripes across x (vertical stripes) or across y.
Image Stripes(uint32_t a, uint32_t b, uint32_t width, bool vertical) {
    Image img(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            img[y * kSide + x] = (((vertical ? x : y) / width) & 1) ? b : a;
    return img;
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

Image Gradient(uint32_t top, uint32_t bottom) {
    Image img(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            img[y * kSide + x] = Mix(top, bottom, float(y) / float(kSide - 1));
    return img;
}

// Three upright bars: red, green, blue.
Image ColourBars() {
    Image img(kSide * kSide);
    const uint32_t bars[3] = {0xFFE02020, 0xFF20C020, 0xFF2040E0};
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) img[y * kSide + x] = bars[std::min(x * 3 / kSide, 2u)];
    return img;
}

// A soft round spot whose alpha falls off from the centre.
Image Spot(uint32_t rgb) {
    Image img(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const float dx = (x + 0.5f) / kSide - 0.5f, dy = (y + 0.5f) / kSide - 0.5f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 2.0f);
            img[y * kSide + x] = (uint32_t(std::lround(a * 255.0f)) << 24) | (rgb & 0xFFFFFF);
        }
    return img;
}

// The character shadow: a dark blob whose alpha fades out from the middle of the part the
// shadow cards use (u 0.25-0.75, v 0.25-0.55).
Image ShadowBlob() {
    Image img(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const float dx = ((x + 0.5f) / kSide - 0.5f) / 0.25f;
            const float dy = ((y + 0.5f) / kSide - 0.4f) / 0.15f;
            const float a = std::clamp(1.2f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            img[y * kSide + x] = (uint32_t(std::lround(a * 255.0f)) << 24) | 0x302838;
        }
    return img;
}

// Frames of a blinking pattern: `count` images of one colour on black, lit in turn.
std::vector<Image> Frames(uint32_t colour, int count) {
    std::vector<Image> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(Checker(i % 2 ? colour : 0xFF000000, i % 2 ? 0xFF000000 : colour, 4));
    return frames;
}

// The seven floor-light patterns, one colour each.
constexpr uint32_t kFloorColours[] = {0xFF40FFFF, 0xFFFF40FF, 0xFFFFFF40, 0xFF40FF40,
                                      0xFFFF4040, 0xFF4040FF, 0xFFFFFFFF};

// A stand-in mesh for the models of a file that the stage does not use.
Bytes OtherModel(bool compact) {
    StageMeshBuilder b(compact, kUnit);
    const uint32_t m = b.Material(-1);
    b.Panel(m, 0, 0, 1, 1, -100);
    b.EndPart();
    return WriteTmd(b.Desc());
}

// A leaf that reads as a leaf, never as a table.
ContainerNode Filler() {
    return ContainerNode::Leaf(Words({0xFFFFFFFF, 0, 0, 0}));
}

// Byte 0 of a mapping is not read; 0x80 keeps its first word from looking like a table entry.
ContainerNode Mapping(const std::vector<uint8_t>& map) {
    return ContainerNode::Leaf(WriteTextureMapping(map, 0x80));
}

bool Write(const fs::path& path, const Bytes& bytes, std::string* error) {
    return WriteFile(path.string(), std::string(bytes.begin(), bytes.end()), error);
}

// com/effect_tex.gtf of a data set: effect images, the shadow third.
bool WriteEffectTextures(const fs::path& root, std::string* error) {
    return Write(root / "com/effect_tex.gtf",
                 WriteImageSet({Spot(0xFFFFFF), Fill(0xFFFFFFFF), ShadowBlob()}, kSide), error);
}

// ---- First data set: a pink and purple club stage.

Bytes VorlStageMesh() {
    StageMeshBuilder b(true, kUnit);
    const uint32_t floor = b.Material(0), wall = b.Material(1), monitor = b.Material(2),
                   curtain = b.Material(3), edge = b.Material(4), pillar = b.Material(-1),
                   sign = b.Material(6), strip = b.Material(5), floorLight = b.Material(5),
                   band = b.Material(7);
    // Floor with its light strips and floor lights.
    b.Quad(floor, {{{-40, 0, 20}, {40, 0, 20}, {40, 0, -40}, {-40, 0, -40}}}, 8, 6);
    for (float x : {-26.0f, 24.5f})
        b.Quad(strip,
               {{{x, 0.05f, 10}, {x + 1.5f, 0.05f, 10}, {x + 1.5f, 0.05f, -38}, {x, 0.05f, -38}}},
               1, 8, {255, 120, 220, 255});
    for (float x : {-12.0f, -2.0f, 8.0f})
        for (float z : {-6.0f, 2.0f})
            b.Quad(floorLight,
                   {{{x, 0.06f, z + 4}, {x + 4, 0.06f, z + 4}, {x + 4, 0.06f, z}, {x, 0.06f, z}}});
    b.EndPart();
    // Back wall, curtains, the monitor, signs and the scrolling band.
    b.Panel(wall, -40, 0, 40, 40, -40, 4, 1);
    b.Panel(curtain, -40, 0, -28, 40, -39, 3, 1);
    b.Panel(curtain, 28, 0, 40, 40, -39, 3, 1);
    b.EndPart();
    b.Panel(monitor, -15, 14, 15, 31, -39.5f);
    b.Panel(sign, -25, 20, -18, 27, -39.5f);
    b.Panel(sign, 18, 20, 25, 27, -39.5f);
    b.Panel(band, -40, 34, 40, 38, -39.6f, 8, 1);
    b.EndPart();
    // Stage edge and pillars (the pillars have no texture of their own).
    b.Box(edge, {-30, 0, -12}, {30, 1.5f, -10}, {255, 220, 160, 255});
    b.Box(pillar, {-36, 0, -32}, {-32, 30, -28}, {200, 120, 220, 255});
    b.Box(pillar, {32, 0, -32}, {36, 30, -28}, {200, 120, 220, 255});
    b.EndPart();
    return WriteTmd(b.Desc());
}

std::vector<Image> VorlStageTextures() {
    return {Checker(0xFFE060A0, 0xFF301040, 4),
            Gradient(0xFF201050, 0xFF603080),
            ColourBars(),
            Stripes(0xFFC01830, 0xFF701020, 2, true),
            Stripes(0xFFFFD060, 0xFFC08020, 4, false),
            Spot(0xFFFFFF),
            Checker(0xFFFFC000, 0xFFFF6000, 8),
            Stripes(0xFF40E0FF, 0xFFFFFFFF, 4, true)};
}

bool WriteVorl(const fs::path& root, std::string* error) {
    // The stage file: the stage mesh, texture set 1 for it, set 3 for the light pattern and
    // sets 4 to 10 for the floor lights.
    std::vector<ContainerNode> stage = {
        ContainerNode::Leaf(VorlStageMesh()),
        ContainerNode::Leaf(WriteImageSet({Fill(0xFF808080)}, kSide)),
        ContainerNode::Leaf(WriteImageSet(VorlStageTextures(), kSide)),
        ContainerNode::Leaf(WriteImageSet({Fill(0xFF404040)}, kSide)),
        ContainerNode::Leaf(WriteImageSet(Frames(0xFFFFE040, 3), kSide))};
    for (uint32_t colour : kFloorColours)
        stage.push_back(ContainerNode::Leaf(WriteImageSet(Frames(colour, 2), kSide)));
    if (!Write(root / "field/stage/vorl_red_stv.cat", WriteContainer(ContainerNode::Table(stage)),
               error))
        return false;

    // The club: model 3, texture set 0 through the mapping at node 6.
    StageMeshBuilder club(true, kUnit);
    const uint32_t wood = club.Material(0), counter = club.Material(1), bottles = club.Material(2);
    for (float x : {-44.0f, 36.0f}) {
        club.Box(counter, {x, 0, 0}, {x + 8, 8, 14}, {255, 255, 255, 255});
        club.Box(wood, {x, 8, 0}, {x + 8, 9, 14});
        club.Panel(bottles, x, 9, x + 8, 14, 2);
    }
    club.EndPart();
    std::vector<ContainerNode> clubFile;
    for (int i = 0; i < 3; ++i) clubFile.push_back(ContainerNode::Leaf(OtherModel(true)));
    clubFile.push_back(ContainerNode::Leaf(WriteTmd(club.Desc())));
    clubFile.push_back(ContainerNode::Leaf(WriteImageSet(
        {Stripes(0xFF208040, 0xFFC0A020, 2, false), Stripes(0xFF804020, 0xFF603010, 2, true),
         Stripes(0xFF601020, 0xFF300810, 4, false)},
        kSide)));
    clubFile.push_back(Filler());
    clubFile.push_back(Mapping({2, 0, 1}));
    if (!Write(root / "field/club/vorl_red_fc.cat", WriteContainer(ContainerNode::Table(clubFile)),
               error))
        return false;

    // Sofas and tables: model 4, texture set 0 through the mapping at node {0, 8}.
    StageMeshBuilder sofa(true, kUnit);
    const uint32_t velvet = sofa.Material(0), glass = sofa.Material(1);
    for (float x : {-32.0f, 22.0f}) sofa.Box(velvet, {x, 0, 6}, {x + 10, 5, 14});
    for (float x : {-20.0f, 16.0f})
        sofa.Box(glass, {x, 0, 8}, {x + 4, 3, 12}, {200, 255, 255, 255});
    sofa.EndPart();
    std::vector<ContainerNode> first(8, Filler());
    first.push_back(Mapping({1, 0}));
    std::vector<ContainerNode> models;
    for (int i = 0; i < 4; ++i) models.push_back(ContainerNode::Leaf(OtherModel(true)));
    models.push_back(ContainerNode::Leaf(WriteTmd(sofa.Desc())));
    const ContainerNode sofaFile = ContainerNode::Table(
        {ContainerNode::Table(first), ContainerNode::Table(models),
         ContainerNode::Leaf(WriteImageSet(
             {Checker(0xFFA0E0FF, 0xFF80C0E0, 8), Stripes(0xFF6020A0, 0xFF401080, 2, true)},
             kSide))});
    if (!Write(root / "field/sofa_table/vorl_red_st.cat", WriteContainer(sofaFile), error))
        return false;
    return WriteEffectTextures(root, error) &&
           Write(root / "2dbg/2dbg00.gtf", WriteImageSet({Fill(0xFFFF00FF)}, kSide), error);
}

// ---- Second data set: a blue and teal hall.

Bytes TuloStageMesh() {
    StageMeshBuilder b(false, kUnit);
    // Materials name textures through the mapping at node 6.
    const uint32_t floor = b.Material(0), wall = b.Material(1), side = b.Material(2),
                   platform = b.Material(3), trim = b.Material(4), plain = b.Material(-1),
                   band = b.Material(5), arch = b.Material(6), beam = b.Material(7);
    b.Quad(floor, {{{-40, 0, 20}, {40, 0, 20}, {40, 0, -40}, {-40, 0, -40}}}, 6, 6);
    for (float x : {-22.0f, 20.0f})
        b.Quad(beam, {{{x, 0.05f, 8}, {x + 2, 0.05f, 8}, {x + 2, 0.05f, -36}, {x, 0.05f, -36}}}, 1,
               6, {120, 200, 255, 255});
    b.EndPart();
    b.Panel(wall, -40, 0, 40, 42, -40, 2, 1);
    b.Panel(side, -40, 0, -30, 42, -39, 1, 2);
    b.Panel(side, 30, 0, 40, 42, -39, 1, 2);
    b.Panel(band, -40, 36, 40, 40, -39.6f, 10, 1);
    b.Panel(arch, -30, 30, 30, 34, -39.5f, 6, 1);
    b.EndPart();
    b.Box(platform, {-28, 0, -36}, {28, 1, -14}, {160, 220, 255, 255});
    b.Box(trim, {-28, 1, -15}, {28, 1.5f, -14});
    for (float x : {-27.0f, 24.0f})
        b.Box(plain, {x, 0, -30}, {x + 3, 22, -27}, {80, 200, 200, 255});
    b.EndPart();
    return WriteTmd(b.Desc());
}

// Model 6 of the interior: the screen, its frame, tiles and scrolling bands.
Bytes TuloInteriorMesh() {
    StageMeshBuilder b(false, kUnit);
    // Texture names through the mapping: the screen shows the colour bars, its frame is dark.
    for (int i = 0; i < 28; ++i) b.Material(i == 23 ? 3 : i == 24 ? 4 : i % 6);
    b.Panel(0, -40, 42, 40, 50, -39.8f, 4, 2);  // 0: backdrop scrolling down
    for (int i = 1; i <= 21; ++i) {
        const float x = -41 + i * 3.7f;
        b.Panel(uint32_t(i), x - 1.5f, 26, x + 1.5f, 29, -39.7f);
    }
    b.Panel(22, -38, 2, -34, 26, -39.6f, 1, 3);  // column lights
    b.Panel(22, 34, 2, 38, 26, -39.6f, 1, 3);
    b.Panel(24, -17, 9, 17, 24, -39.7f, 1, 1, {40, 40, 60, 255});  // frame
    b.Panel(23, -15, 10, 15, 23, -39.5f);                          // screen, drawn forward
    b.Panel(25, -40, 0, 40, 2, -39.5f, 8, 1);
    b.Panel(26, -40, 3, -24, 5, -39.5f, 4, 1);
    b.Panel(27, 24, 3, 40, 5, -39.5f, 1, 4);
    b.EndPart();
    return WriteTmd(b.Desc());
}

// Model 7 of the interior: lights, and a cover over the screen that is never drawn.
Bytes TuloInteriorLightsMesh() {
    StageMeshBuilder b(false, kUnit);
    for (int32_t k : {0, 2, 0, 2, 0, 2, 0, 1, 1}) b.Material(k);
    for (int i = 0; i < 7; ++i)
        b.Box(uint32_t(i), {-30 + i * 9.0f, 40, -35}, {-28 + i * 9.0f, 41, -33});
    b.Panel(7, -16, 8, 16, 25, -39.4f, 1, 1, {0, 0, 0, 255});
    b.Quad(8, {{{-30, 0.07f, -10}, {30, 0.07f, -10}, {30, 0.07f, -13}, {-30, 0.07f, -13}}}, 6, 1);
    b.EndPart();
    return WriteTmd(b.Desc());
}

Bytes TuloSofaMesh() {
    StageMeshBuilder b(true, kUnit);
    const uint32_t seat = b.Material(0), back = b.Material(1);
    for (float x : {-34.0f, 22.0f}) {
        b.Box(seat, {x, 0, 6}, {x + 12, 3, 14});
        b.Box(back, {x, 3, 12}, {x + 12, 8, 14});
    }
    b.EndPart();
    return WriteTmd(b.Desc());
}

bool WriteTulo(const fs::path& root, std::string* error) {
    const fs::path folder = root / "field/no5c1";
    // The stage: model 1, texture set 8 through the mapping at node 6; set 0 is the light
    // pattern and sets 1 to 7 the floor lights.
    std::vector<ContainerNode> stage = {
        ContainerNode::Leaf(OtherModel(false)), ContainerNode::Leaf(TuloStageMesh()),
        ContainerNode::Leaf(WriteImageSet(Frames(0xFF80FFC0, 3), kSide))};
    std::vector<ContainerNode> floorSets;
    for (uint32_t colour : kFloorColours)
        floorSets.push_back(ContainerNode::Leaf(WriteImageSet(Frames(colour, 2), kSide)));
    stage.insert(stage.end(), floorSets.begin(), floorSets.begin() + 3);
    stage.push_back(Mapping({7, 1, 2, 3, 4, 5, 0, 6}));
    stage.insert(stage.end(), floorSets.begin() + 3, floorSets.end());
    stage.push_back(ContainerNode::Leaf(WriteImageSet(
        {Stripes(0xFF104060, 0xFF082030, 2, false), Gradient(0xFF102040, 0xFF206080),
         Stripes(0xFF204070, 0xFF103050, 4, true), Stripes(0xFF40C0C0, 0xFF208080, 8, false),
         Fill(0xFFE0F0FF), Stripes(0xFF80FFFF, 0xFF004060, 2, true), Spot(0x80E0FF),
         Checker(0xFF103858, 0xFF60C0D0, 4)},
        kSide)));
    if (!Write(folder / "no5c1.stg", WriteContainer(ContainerNode::Table(stage)), error))
        return false;

    // The interior: models 6 and 7 with texture set 0 through the mappings at 13 and 15.
    std::vector<ContainerNode> interior;
    for (int i = 0; i < 6; ++i) interior.push_back(ContainerNode::Leaf(OtherModel(false)));
    interior.push_back(ContainerNode::Leaf(TuloInteriorMesh()));
    interior.push_back(ContainerNode::Leaf(TuloInteriorLightsMesh()));
    interior.push_back(ContainerNode::Leaf(WriteImageSet(
        {Gradient(0xFF0A1A30, 0xFF1A4060), Checker(0xFF30A0FF, 0xFF1060A0, 8), ColourBars(),
         Stripes(0xFFFFFFFF, 0xFF60C0FF, 4, false), Fill(0xFF202838), Spot(0xC0FFFF)},
        kSide)));
    for (int i = 9; i < 13; ++i) interior.push_back(Filler());
    interior.push_back(Mapping({0, 1, 3, 2, 4, 5}));
    interior.push_back(Filler());
    interior.push_back(Mapping({4, 5, 1}));
    if (!Write(folder / "no5c1.inr", WriteContainer(ContainerNode::Table(interior)), error))
        return false;

    std::vector<ContainerNode> sofa;
    for (int i = 0; i < 6; ++i) sofa.push_back(ContainerNode::Leaf(OtherModel(true)));
    sofa.push_back(ContainerNode::Leaf(TuloSofaMesh()));
    sofa.push_back(ContainerNode::Leaf(
        WriteImageSet({Stripes(0xFF2060C0, 0xFF1040A0, 2, true), Fill(0xFF183060)}, kSide)));
    for (int i = 8; i < 14; ++i) sofa.push_back(Filler());
    sofa.push_back(Mapping({1, 0}));
    if (!Write(folder / "no5c1.sofa", WriteContainer(ContainerNode::Table(sofa)), error))
        return false;
    return WriteEffectTextures(root, error) &&
           Write(root / "2dbg/2dbg00.gtf", WriteImageSet({Fill(0xFF00FFFF)}, kSide), error);
}

}  // namespace

bool WriteDemoStages(const std::string& dir, std::string* error) {
    const fs::path root(dir);
    return WriteVorl(root / "GAMEDATA/VORL", error) && WriteTulo(root / "GAMEDATA/TULO", error);
}

}  // namespace demodata
