// fuzz-seeds DIR: writes a small seed corpus for each fuzz target, DIR/<target>/<seed>,
// made by the format writers. A new target adds one function to kTargets.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/demo_show.h"
#include "demodata/demo_stage.h"
#include "demodata/gltf_writer.h"
#include "demodata/gtf_writer.h"
#include "demodata/physics_writer.h"
#include "demodata/record_writers.h"
#include "demodata/tmd_writer.h"
#include "gamedata/gtf.h"
#include "render/dds.h"

using namespace demodata;

namespace {

using Seeds = std::vector<std::pair<std::string, Bytes>>;

// Builds a mesh of one triangle, one group and one material. Only Record28 gets a bone and its
// matrix, since it is the one layout that writes weight and bone into its vertices. The caller
// passes a format number that suits the layout, because WriteTmd does not derive one from the
// other.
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

// One seed per layout that writes vertices. The two stage layouts share format number 0, so that
// field cannot tell 20-byte from 24-byte vertices.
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

// Five 4 by 4 textures with different attributes. The table ends at 12 + 5 * 36 = 192, so the
// blocks start at 256 and, each being 128 bytes or less, follow 128 bytes apart. ContainerSeeds
// and DdsSeeds reuse this set.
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

// Ten tracks of two keys each, at frames 0 and 1, so track 3 starts at key 6.
Bytes Motion() {
    std::vector<MotionTrackDesc> tracks(10);
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i].keys = {{0, float(i)}, {1, float(i) + 1.0f}};
    return WriteMotion(tracks);
}

// Only the first and last of the ten morph tables hold a record, which leaves eight zero counts
// between them. The empty braces clear the event arrays, so each record has one nonzero word.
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

// The first hair record has a strand of three bones, which needs the filler after an odd count,
// and one of two, which does not; the second record has no strands. Both flat writers take the
// same description and differ in the size of their group and strand records.
Seeds PhysicsSeeds() {
    const FlatPhysicsDesc flat = FlatFromGroups({{{1, 2}, {3}}, {{4}}});
    return {{"hair_nested", WriteHairPhysicsNested({{{1, 2, 3}, {4, 5}}, {}})},
            {"body_nested_a", WriteBodyPhysicsNestedA({{{1, 2}, {3}}})},
            {"body_nested_b", WriteBodyPhysicsNestedB({{{1, 2, 3, 4}}})},
            {"hair_flat", WriteHairPhysicsFlat(flat)},
            {"body_flat", WriteBodyPhysicsFlat(flat)}};
}

// Nests one table inside another and puts the outputs of other writers in the leaves. The
// equal_entries seed is spelled out as raw words, bypassing WriteContainer, so that its first two
// words can be the same 0x10.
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
    gamedata::GTFFile set;
    set.bytes = GtfSet();
    set.Parse();
    Seeds seeds;
    for (size_t i = 0; i < set.entries.size(); ++i)
        seeds.push_back({"gtf" + std::to_string(i), set.ToDDS(i)});
    render::ImageData r8 = dds::FromTexels(VK_FORMAT_R8_UNORM, 3, 2, {1, 2, 3, 4, 5, 6});
    seeds.push_back({"dx10_r8", dds::Write(r8)});
    render::ImageData cube;
    cube.metadata = {2, 2, 6, 2, VK_FORMAT_R8G8B8A8_UNORM, true};
    // Six faces, each with a 2 by 2 level of 4 pixels and a 1 by 1 level of 1, at 4 bytes a pixel:
    // 120 bytes.
    cube.pixels.assign(6 * (4 + 1) * 4, 0x7F);
    seeds.push_back({"cube", dds::Write(cube)});
    return seeds;
}

Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// setting.json: the demo file, with comments and CRLF, and with values at their edges.
Seeds SettingsSeeds() {
    const auto demo = DemoSettings();
    auto edges = demo;
    // edges is a separate copy, so these values do not reach the other two seeds. 2147483647 is
    // the largest 32-bit signed integer.
    edges["window"]["window_x"] = 2147483647;
    edges["vr"]["window_y"] = 0;
    edges["physx"]["breast_joint_s"] = nlohmann::ordered_json::parse("[[[[[1, {\"a\": [2]}]]]]]");
    std::string crlf = "// settings\r\n" + demo.dump(1);
    // The first line already ends in CRLF, with its newline at index 12, and the dump begins with
    // a brace, so the first newline to change is at 14. Each insertion moves the newline to at +
    // 1; searching from at + 2 keeps it from being found again.
    for (size_t at = crlf.find('\n', 14); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    return {{"demo", TextBytes(demo.dump())},
            {"comments_crlf", TextBytes(crlf)},
            {"edges", TextBytes(edges.dump())}};
}

// The selector's result, in the byte layout that fuzz/selector_result.cpp decodes.
namespace result {
// The numbers are part of the byte layout, so the order must match the decoder and a new key must
// not shift the others. They stay below 128, where Index begins.
enum Key : uint8_t {
    kKaraoke,
    kHgSettings,
    kHgNumber,
    kPosition,
    kHgCostume,
    kTextureMap,
    kHgState,
    kCastOff,
    kFacePattern,
    kMotionFile,
    kMotionNo,
    kMotionIsVorl,
    kFaceLook,
    kSeven,
    kTwoAndAHalf,
    kUni01
};
// Adds 32768 to make n unsigned and stores it high byte first: -2 becomes 32766, or 0x7F 0xFE. n
// must lie between -32768 and 32767.
Bytes Num(int n) {
    const int u = n + 32768;
    return {1, uint8_t(u >> 8), uint8_t(u), 0};
}
Bytes Special(uint8_t i) {
    return {2, i};
}
Bytes Str(Key k) {
    return {3, k};
}
Bytes Bool(bool b) {
    return {4, uint8_t(b)};
}
Bytes Costume(uint8_t i) {
    return {5, i};
}
// Maps a one-based array index to a key byte from 128 up: 1 gives 128, 3 gives 130. Past index 128
// the byte would wrap round to the Key numbers.
uint8_t Index(int i) {
    return uint8_t(128 + i - 1);
}
using Entries = std::vector<std::pair<uint8_t, Bytes>>;
// Writes the kind, the number of entries, then each key byte followed by its value. Values carry
// no length, so their own bytes have to tell where they end. The count is one byte, which limits a
// table to 255 entries.
Bytes Fields(uint8_t kind, const Entries& entries) {
    Bytes out = {kind, uint8_t(entries.size())};
    for (const auto& [key, value] : entries) {
        out.push_back(key);
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}
Bytes Table(const Entries& entries) {
    return Fields(6, entries);
}
// A table read through __index: 0 a prototype, 1 an error, 2 an endless loop.
Bytes Proto(const Entries& entries, uint8_t how) {
    Bytes out = Fields(7, entries);
    out.push_back(how);
    return out;
}
Bytes Girls(const Bytes& girl) {
    return Table({{kHgSettings, Table({{Index(1), girl}})}});
}
}  // namespace result

// girl and edges are built once, then used alone and together in two_girls. The raising seed puts
// the __index table at the top level rather than inside the settings.
Seeds SelectorResultSeeds() {
    using namespace result;
    const Bytes girl =
        Table({{kHgNumber, Num(3)},
               {kPosition, Table({{Index(1), Num(1)}, {Index(2), Num(-2)}, {Index(3), Num(3)}})},
               {kHgCostume, Costume(1)},
               {kTextureMap, Table({{kSeven, Str(kUni01)}})},
               {kFaceLook, Table({{Index(1), Num(4)}, {Index(2), Str(kSeven)}})},
               {kMotionFile, Str(kSeven)},
               {kCastOff, Bool(true)},
               {kHgState, Str(kTwoAndAHalf)}});
    const Bytes edges = Table({{kHgNumber, Special(3)},
                               {kFacePattern, Special(2)},
                               {kMotionNo, Special(5)},
                               {kHgCostume, Table({{Index(1), Costume(0)}, {Index(2), Num(7)}})},
                               {kMotionIsVorl, Bool(false)}});
    return {{"girl", Girls(girl)},
            {"edges", Girls(edges)},
            {"prototype",
             Girls(Proto({{kHgNumber, Num(5)},
                          {kHgCostume, Table({{Index(1), Costume(0)}, {Index(2), Costume(2)}})}},
                         0))},
            {"raising", Proto({{kKaraoke, Str(kSeven)}}, 1)},
            {"two_girls", Table({{kHgSettings, Table({{Index(1), girl}, {Index(2), edges}})},
                                 {kKaraoke, Str(kUni01)}})}};
}

// glTF costumes: the text, a NUL byte, then the buffer (fuzz/gltf_costume.cpp).
Seeds GltfCostumeSeeds() {
    Seeds seeds;
    const auto add = [&](const std::string& name, const GltfDesc& d) {
        const GltfFiles f = WriteGltf(d);
        const std::string text = f.document.dump();
        Bytes input(text.begin(), text.end());
        // The JSON dump escapes control characters, so the first zero byte is the end of the text.
        input.push_back(0);
        input.insert(input.end(), f.buffer.begin(), f.buffer.end());
        seeds.push_back({name, std::move(input)});
    };
    GltfDesc demo = DemoGltfCostume("dress%20red.png", "costume.bin");
    add("demo", demo);
    demo.interleaved = true;
    demo.accessorOffset = 4;
    demo.viewPadding = 4;
    add("interleaved", demo);
    GltfDesc small;
    small.nodes = {{"bone_parent", {0, 0, 0}, {1}, -1},
                   {"phys_1_0_0_L", {0, 1, 0}, {}, -1},
                   {"mesh", {0, 0, 0}, {}, 0}};
    small.joints = {0, 1};
    small.materials = {{"a.png", "n.png", {{"outlineColor", {1, 0.5, 0}}}}};
    GltfPrimitiveDesc p;
    p.indexType = kGltfU8;
    p.jointType = kGltfU8;
    p.texcoord1 = true;
    AddGltfBox(p, {0, 0, 0}, {1, 1, 1}, 1);
    small.meshes = {{p}};
    small.bufferUri = "";
    add("embedded_bytes", small);
    // Files other tools wrote: the glTF sample models of Debian's assimp-testmodels, each
    // with the file of its first buffer when it has one.
    const std::filesystem::path samples = "/usr/share/assimp/models/glTF2";
    // With the error code the iterator does not throw on a missing directory: it compares equal to
    // end, and the loop adds nothing.
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(samples, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() != ".gltf") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes input(text.begin(), text.end());
        input.push_back(0);
        try {
            const auto doc = nlohmann::json::parse(text);
            const std::string uri = doc.at("buffers").at(0).at("uri").get<std::string>();
            // A data: URI keeps the buffer inside the text itself, so there is nothing to append.
            // A file that cannot be opened adds no bytes.
            if (uri.rfind("data:", 0) != 0) {
                std::ifstream bin(it->path().parent_path() / uri, std::ios::binary);
                input.insert(input.end(), std::istreambuf_iterator<char>(bin),
                             std::istreambuf_iterator<char>());
            }
        } catch (const std::exception&) {
            // no external buffer: the text alone
        }
        // The relative path keeps files of the same name in different folders apart, and slashes
        // are replaced because main uses the result as one file name.
        std::string name = "sample_" + std::filesystem::relative(it->path(), samples).string();
        for (char& c : name)
            if (c == '/' || c == ' ') c = '_';
        seeds.push_back({name, std::move(input)});
    }
    return seeds;
}

struct Target {
    const char* name;
    Seeds (*make)();
};

// A stage mesh of two materials and `panels` panels (four vertices each) in two parts.
Bytes StageTmd(bool compact, int panels) {
    // One more panel goes into the second part, so the mesh has 4 * (panels + 1) vertices.
    StageMeshBuilder b(compact);
    b.Material(0);
    b.Material(-1);
    for (int i = 0; i < panels; ++i) b.Panel(uint32_t(i % 2), float(i), 0, float(i + 1), 1, 0);
    b.EndPart();
    b.Panel(1, 1, 1, 2, 2, 0);
    b.EndPart();
    return WriteTmd(b.Desc());
}

// Stage files: a first byte of flags (bit 0 compact vertices, bit 1 a mapping at node 2,
// bits 2-4 the model number, bit 5 the texture set, bit 6 the name "no5c1.inr"), then a
// container of meshes, a texture set and a texture mapping.
Seeds StageMeshSeeds() {
    Seeds seeds;
    // The meshes come first, so with one mesh the texture set is node 1 and the mapping node 2,
    // where flag bit 1 places it. meshes is taken by value, so moving out of it leaves the
    // caller's vector whole.
    const auto add = [&](const std::string& name, uint8_t flags, std::vector<Bytes> meshes) {
        std::vector<ContainerNode> nodes;
        for (Bytes& mesh : meshes) nodes.push_back(ContainerNode::Leaf(std::move(mesh)));
        nodes.push_back(ContainerNode::Leaf(WriteImageSet({Image(4, 0xFF204060)}, 2)));
        nodes.push_back(ContainerNode::Leaf(WriteTextureMapping({0, 1}, 0x80)));
        Bytes file = {flags};
        const Bytes container = WriteContainer(ContainerNode::Table(std::move(nodes)));
        file.insert(file.end(), container.begin(), container.end());
        seeds.push_back({name, std::move(file)});
    };
    // Bit 0 must agree with the vertex form of the mesh, hence flags & 1.
    for (uint8_t flags : {0, 1, 2, 3})
        add("stage" + std::to_string(flags), flags, {StageTmd(flags & 1, 1)});
    // Model 6 of "no5c1.inr" with texture set 0: the coordinate fix, skipped on a small
    // mesh and applied on one of the 29,608 vertices it needs.
    constexpr uint8_t kFix = 0x40 | (6 << 2) | 1;
    std::vector<Bytes> models(6, StageTmd(true, 1));
    // Six meshes come before it, so this one is node 6, the model number in kFix.
    models.push_back(StageTmd(true, 1));
    add("stage_fix_skipped", kFix, models);
    // 7402 - 1 = 7401 panels plus the one in the second part give 7402 * 4 = 29608 vertices.
    models.back() = StageTmd(true, 29608 / 4 - 1);
    add("stage_fix", kFix, models);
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
    {"settings", SettingsSeeds},
    {"selector_result", SelectorResultSeeds},
    {"gltf_costume", GltfCostumeSeeds},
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
            // Built from iterators, the string keeps the zero bytes inside a seed.
            const std::string text(bytes.begin(), bytes.end());
            // The first failed write ends the run, so later targets are not written, while files
            // already written stay.
            if (!WriteFile(dir + "/" + t.name + "/" + name, text, &error)) {
                std::fprintf(stderr, "fuzz-seeds: %s\n", error.c_str());
                return 1;
            }
        }
    }
    return 0;
}
