// fuzz-seeds DIR: writes a small seed corpus for each fuzz target, DIR/<target>/<seed>,
// made by the format writers. A new target adds one function to kTargets.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/demo_show.h"
#include "demodata/demo_stage.h"
#include "demodata/gtf_writer.h"
#include "demodata/physics_writer.h"
#include "demodata/record_writers.h"
#include "demodata/tmd_writer.h"
#include "gamedata/gtf.h"
#include "render/dds.h"

using namespace demodata;

namespace {

using Seeds = std::vector<std::pair<std::string, Bytes>>;

TmdDesc SmallMesh(uint16_t format, TmdVertexLayout layout) {
    TmdDesc s;
    s.vertexFormat = format;
    s.layout = layout;
    for (int i = 0; i < 3; ++i) {
        TmdVertexDesc v;
        v.position = {float(i), 1.0f, 0.0f};
        v.weight = {255, 0, 0, 0};
        v.u = int16_t(i * 512);
        s.vertices.push_back(v);
    }
    s.triangles = {{0, 1, 2}};
    s.groups = {{1, 0}};
    s.drawCommands = {0x2000, 0x3000, 0x1000};
    s.materials = {TmdMaterialDesc{}};
    if (layout == TmdVertexLayout::Record28) {
        std::array<float, 16> identity{};
        for (int i = 0; i < 4; ++i) identity[size_t(5 * i)] = 1.0f;
        s.boneMatrices = {identity};
        s.bones = {{{0, 1, 0}, -1}};
    }
    return s;
}

Seeds TmdSeeds() {
    return {{"record28", WriteTmd(SmallMesh(0x09C7, TmdVertexLayout::Record28))},
            {"record20", WriteTmd(SmallMesh(0x0165, TmdVertexLayout::Record20))},
            {"planar", WriteTmd(SmallMesh(0x01BF, TmdVertexLayout::Planar))},
            {"record24", WriteTmd(SmallMesh(0x00E7, TmdVertexLayout::Record24))},
            {"stage20", WriteTmd(SmallMesh(0x0000, TmdVertexLayout::Stage20))},
            {"stage24", WriteTmd(SmallMesh(0x0000, TmdVertexLayout::Stage24))}};
}

GtfTextureDesc Texture(uint32_t attribute, uint16_t side, Bytes texels) {
    GtfTextureDesc t;
    t.attribute = attribute;
    t.width = t.height = side;
    t.texels = std::move(texels);
    return t;
}

Bytes GtfSet() {
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | i * 0x111111u;
    return WriteGtf(
        {Texture(0x85010200, 4, SwizzledArgb(texels, 4)), Texture(0x86010200, 4, Bytes(8, 0x55)),
         Texture(0x88020200, 4, Bytes(32, 0x66)), Texture(0xA5010200, 4, LinearArgb(texels)),
         Texture(0xA3010200, 4, Bytes(32, 0x12))});
}

Seeds GtfSeeds() {
    std::vector<uint32_t> texels(64, 0x80FF8040u);
    return {{"set", GtfSet()},
            {"swizzled8", WriteGtf({Texture(0x9E010200, 8, SwizzledArgb(texels, 8))})}};
}

Bytes Motion() {
    std::vector<MotionTrackDesc> tracks(10);
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i].keys = {{0, float(i)}, {1, float(i) + 1.0f}};
    return WriteMotion(tracks);
}

Seeds RecordSeeds() {
    std::array<std::vector<MorphTableDesc>, 10> tables;
    tables[0] = {{1, 2, 3, 4, 0}};
    tables[9] = {{1, 2, 3, 5, 1}};
    std::array<float, 10> scales{};
    scales.fill(1.0f);
    std::array<uint32_t, 12> e48{};
    e48[1] = 60;
    std::array<uint32_t, 8> e32{};
    e32[0] = 60;
    return {{"motion", Motion()},
            {"vorl_morph", WriteVorlMorph({{1, {{80, {1, 2, 3}, {1, 1, 1}}}}, {0, {{6, {}, {}}}}})},
            {"vorl_scale", WriteVorlScale({1.0f, 0.9f})},
            {"tulo_scale", WriteTuloScale(scales)},
            {"tulo_morph", WriteTuloMorph(tables)},
            {"mapping", WriteTextureMapping({2, 0, 1})},
            {"events48", WriteEventTable48({e48, e48})},
            {"events32", WriteEventTable32({e32})}};
}

Seeds PhysicsSeeds() {
    const FlatPhysicsDesc flat = FlatFromGroups({{{1, 2}, {3}}, {{4}}});
    return {{"hair_nested", WriteHairPhysicsNested({{{1, 2, 3}, {4, 5}}, {}})},
            {"body_nested_a", WriteBodyPhysicsNestedA({{{1, 2}, {3}}})},
            {"body_nested_b", WriteBodyPhysicsNestedB({{{1, 2, 3, 4}}})},
            {"hair_flat", WriteHairPhysicsFlat(flat)},
            {"body_flat", WriteBodyPhysicsFlat(flat)}};
}

Seeds ContainerSeeds() {
    const ContainerNode root = ContainerNode::Table({
        ContainerNode::Leaf(WriteTmd(SmallMesh(0x09C7, TmdVertexLayout::Record28))),
        ContainerNode::Table({ContainerNode::Leaf(GtfSet()), ContainerNode::Leaf(Motion())}),
        ContainerNode::Leaf(WriteTextureMapping({0, 1})),
    });
    return {{"tree", WriteContainer(root)},
            {"flat", WriteContainer(ContainerNode::Table({ContainerNode::Leaf(Motion())}))},
            {"equal_entries", Words({0x10, 0x10, 0x20, 0xFFFFFFFF, 1, 2, 3, 4, 5, 6, 7, 8})}};
}

// DDS images: the game sets' textures as the GTF conversion makes them, and the DX10 forms.
Seeds DdsSeeds() {
    GTFFile set;
    set.bytes = GtfSet();
    set.Parse();
    Seeds seeds;
    for (size_t i = 0; i < set.entries.size(); ++i)
        seeds.push_back({"gtf" + std::to_string(i), set.ToDDS(i)});
    ImageData r8 = dds::FromTexels(VK_FORMAT_R8_UNORM, 3, 2, {1, 2, 3, 4, 5, 6});
    seeds.push_back({"dx10_r8", dds::Write(r8)});
    ImageData cube;
    cube.metadata = {2, 2, 6, 2, VK_FORMAT_R8G8B8A8_UNORM, true};
    cube.pixels.assign(6 * (4 + 1) * 4, 0x7F);
    seeds.push_back({"cube", dds::Write(cube)});
    return seeds;
}

struct Target {
    const char* name;
    Seeds (*make)();
};

// Stage files: a first byte of flags (bit 0 compact vertices, bit 1 a mapping at node 2),
// then a container of a mesh, a texture set and a texture mapping.
Seeds StageMeshSeeds() {
    Seeds seeds;
    for (uint8_t flags : {0, 1, 2, 3}) {
        StageMeshBuilder b(flags & 1);
        b.Material(0);
        b.Material(-1);
        b.Panel(0, 0, 0, 1, 1, 0);
        b.EndPart();
        b.Panel(1, 1, 1, 2, 2, 0);
        b.EndPart();
        Bytes file = {flags};
        const Bytes container = WriteContainer(
            ContainerNode::Table({ContainerNode::Leaf(WriteTmd(b.Desc())),
                                  ContainerNode::Leaf(WriteImageSet({Image(4, 0xFF204060)}, 2)),
                                  ContainerNode::Leaf(WriteTextureMapping({0, 1}, 0x80))}));
        file.insert(file.end(), container.begin(), container.end());
        seeds.push_back({"stage" + std::to_string(flags), file});
    }
    return seeds;
}

const Target kTargets[] = {
    {"container", ContainerSeeds},
    {"tmd", TmdSeeds},
    {"gtf", GtfSeeds},
    {"records", RecordSeeds},
    {"physics", PhysicsSeeds},
    {"show_lists", ShowListSeeds},
    {"dds", DdsSeeds},
    {"stage_mesh", StageMeshSeeds},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const Target& t : kTargets) {
        for (const auto& [name, bytes] : t.make()) {
            std::string error;
            const std::string text(bytes.begin(), bytes.end());
            if (!WriteFile(dir + "/" + t.name + "/" + name, text, &error)) {
                std::fprintf(stderr, "fuzz-seeds: %s\n", error.c_str());
                return 1;
            }
        }
    }
    return 0;
}
