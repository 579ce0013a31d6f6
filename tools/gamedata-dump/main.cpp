// gamedata-dump: shows what the game data readers make of a container file.
//   tree FILE                 the container as JSON: {"offset", "size", "children"} per node
//   find FILE HEX             index paths and offsets of the nodes whose data starts with HEX
//   gtf FILE OUTDIR           every texture set of the container as OUTDIR/SET-ENTRY.dds
//   tmd|motion FILE [INDEX]   the INDEX-th (default 0) mesh or motion chunk as JSON
//   physics FILE [PATH]       the node at PATH ("0,7"; default {4}, {0,6} and {0,7}) read
//                             as each physics definition layout that accepts it
//   pose BODY DANCE [options] a body costume posed by a dance motion at a show time
//                             (pose_command.h); bad input ends it with status 1
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>
#include <nlohmann/json.hpp>

#include "gamedata/format_error.h"
#include "gamedata/gtf.h"
#include "gamedata/physics_defs.h"
#include "gamedata/records.h"
#include "gamedata/tmd.h"
#include "gamedata/vyntree.h"
#include "platform/log.h"
#include "pose_command.h"

using gamedata::vyntree::Bytes;
using gamedata::vyntree::IndexPath;
using nlohmann::ordered_json;

namespace {

// Marks mistakes in the command line, as opposed to bad data or failed writes. main must catch it
// ahead of std::exception, which it also derives from, or the usage text and status 2 would be
// lost.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Recurses once per nesting level. The size is that of the node's own data, and a leaf still gets
// an empty "children" array.
ordered_json TreeJson(const gamedata::vyntree::TreeNode& node) {
    ordered_json children = ordered_json::array();
    for (const auto& c : node.children) children.push_back(TreeJson(c));
    return {{"offset", node.offset}, {"size", node.data.size()}, {"children", children}};
}

// Drops white space first, so "56 59" and "5659" both give the two bytes 0x56 and 0x59.
Bytes ParseHex(const std::string& hex) {
    std::string digits;
    for (char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    // This test has to come before the conversion: std::stoul would accept a sign or "0x" and
    // throw its own exception on other text. An empty pattern is refused too, because in Find it
    // would match every node that has data.
    if (digits.empty() || digits.size() % 2 != 0 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError("HEX must be an even number of hexadecimal digits: " + hex);
    Bytes out;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Walks depth first, a node before its children, and adds each hit to out. path is one shared
// scratch list of the child indices down to the current node; each push is undone after the
// recursive call so that siblings start from the same prefix. A hit on the starting node has an
// empty path.
void Find(const gamedata::vyntree::TreeNode& node, const Bytes& pattern, IndexPath& path,
          ordered_json& out) {
    // The size test must stand before std::equal, which reads pattern.size() bytes from the node
    // without checking for its end.
    if (!node.data.empty() && node.data.size() >= pattern.size() &&
        std::equal(pattern.begin(), pattern.end(), node.data.begin()))
        out.push_back({{"path", path}, {"offset", node.offset}});
    for (size_t k = 0; k < node.children.size(); ++k) {
        path.push_back(int32_t(k));
        Find(node.children[k], pattern, path, out);
        path.pop_back();
    }
}

int32_t ParseIndex(const std::string& text) {
    // A number from 0 to 2^31 - 1, all of the text; anything else is a usage error that
    // names it (never the library's bare "stol").
    int32_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // std::from_chars skips no white space and takes no plus sign. "12x" leaves ptr at the x,
    // "2147483648" sets ec, and "-1" converts but fails on v < 0.
    if (text.empty() || ec != std::errc() || ptr != end || v < 0)
        throw UsageError("INDEX must be a number from 0 to 2147483647: \"" + text + "\"");
    return v;
}

// "0,7" becomes {0, 7}. Empty text gives an empty path, since std::getline then delivers no part,
// while the empty middle part of "0,,7" reaches ParseIndex and is a usage error.
IndexPath ParsePath(const std::string& text) {
    IndexPath path;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) path.push_back(ParseIndex(part));
    return path;
}

template <typename T, size_t N>
ordered_json Array(const T (&a)[N]) {
    return ordered_json(std::vector<T>(a, a + N));
}

ordered_json TmdJson(const gamedata::TMDMesh& m) {
    const gamedata::TMDHeader& h = m.header;
    char format[8];
    std::snprintf(format, sizeof format, "%04X", h.VertexFormatCode());
    ordered_json out;
    out["header"] = {
        {"vertexFormat", format},
        {"drawCommandOffset", h.drawCommandOffset},
        {"drawCommandCount", h.drawCommandCount},
        {"materialOffset", h.materialOffset},
        {"materialCount", h.materialCount},
        {"groupOffset", h.groupOffset},
        {"groupCount", h.groupCount},
        {"triangleOffset", h.triangleOffset},
        {"triangleCount", h.triangleCount},
        {"vertexCount", h.vertexCount},
        {"vertexOffset", h.vertexOffset},
        {"boneMatrixOffset", h.boneMatrixOffset},
        {"boneMatrixCount", h.boneMatrixCount},
        {"boneOffset", h.boneOffset},
        {"boneCount", h.boneCount},
    };
    // The reference is to a value inside out. ordered_json keeps its members in a vector, so
    // adding the next key can move them: finish filling one array before creating the next.
    auto& vertices = out["vertices"] = ordered_json::array();
    for (const auto& v : m.vertices)
        vertices.push_back({{"position", Array(v.position)},
                            {"weight", Array(v.weight)},
                            {"bone", Array(v.bone)},
                            {"u", v.u},
                            {"v", v.v}});
    auto& triangles = out["triangles"] = ordered_json::array();
    for (const auto& t : m.triangles) triangles.push_back(Array(t.index));
    auto& groups = out["groups"] = ordered_json::array();
    for (const auto& g : m.groups) groups.push_back({{"count", g.count}, {"first", g.first}});
    out["boneMatrices"] = m.boneMatrices;
    auto& bones = out["bones"] = ordered_json::array();
    for (const auto& b : m.bones) bones.push_back({{"tail", Array(b.tail)}, {"parent", b.parent}});
    auto& commands = out["drawCommands"] = ordered_json::array();
    for (const auto& c : m.drawCommands) commands.push_back({{"op", c.op}, {"arg", c.arg}});
    auto& materials = out["materials"] = ordered_json::array();
    for (const auto& mat : m.materials) {
        ordered_json textures = ordered_json::array();
        for (const auto& layer : mat.layers) textures.push_back(layer.texture);
        materials.push_back(
            {{"textures", textures}, {"color", Array(mat.color)}, {"word49", mat.word49}});
    }
    return out;
}

ordered_json MotionJson(const gamedata::vyntree::Motion& m) {
    ordered_json tracks = ordered_json::array();
    for (const auto& t : m.tracks)
        tracks.push_back({{"firstKey", t.firstKey}, {"keyCount", t.keyCount}});
    ordered_json keys = ordered_json::array();
    for (const auto& k : m.keys) keys.push_back({{"frame", k.frame}, {"value", k.value}});
    return {{"trackCount", m.tracks.size()},
            {"keyCount", m.keys.size()},
            {"boneCount", m.bones.size()},
            {"tracks", tracks},
            {"keys", keys}};
}

// Works for strand types with a boneCount and a fixed-size bones array. The whole array is printed
// whatever boneCount says, so entries past that count appear too.
template <typename Strand>
ordered_json BodyStrands(const std::vector<Strand>& strands) {
    ordered_json out = ordered_json::array();
    for (const auto& s : strands)
        out.push_back({{"boneCount", s.boneCount}, {"bones", Array(s.bones)}});
    return out;
}

// The JSON keeps groups, strands and bones as three separate lists, as the reader does, instead of
// nesting them. A strand is read by position: its element 1 is printed as the bone count.
template <typename Flat>
ordered_json FlatJson(const Flat& f) {
    ordered_json groups = ordered_json::array(), strands = ordered_json::array(),
                 bones = ordered_json::array();
    for (const auto& g : f.groups) groups.push_back({{"strandCount", g.StrandCount()}});
    for (const auto& s : f.strands) strands.push_back({{"boneCount", s[1]}});
    for (const auto& b : f.bones) bones.push_back({{"bone", b.bone}});
    return {{"groups", groups}, {"strands", strands}, {"bones", bones}};
}

// Hands the same bytes to five readers in turn and takes a non-empty result as acceptance. The
// tests are independent, so one node can appear under several names, and a node that none accepts
// gives an empty object.
ordered_json PhysicsJson(gamedata::vyntree::ByteView data) {
    ordered_json out = ordered_json::object();
    const gamedata::HairPhysicsNested hair(data);
    if (!hair.records.empty()) {
        auto& records = out["HairPhysicsNested"] = ordered_json::array();
        for (const auto& r : hair.records) {
            ordered_json segments = ordered_json::array();
            for (const auto& s : r.segments) segments.push_back({{"bones", s.bones}});
            records.push_back({{"segments", segments}});
        }
    }
    const gamedata::BodyPhysicsNestedA a(data);
    if (!a.records.empty()) {
        auto& records = out["BodyPhysicsNestedA"] = ordered_json::array();
        for (const auto& r : a.records) records.push_back({{"strands", BodyStrands(r.strands)}});
    }
    const gamedata::BodyPhysicsNestedB b(data);
    if (!b.records.empty()) {
        auto& records = out["BodyPhysicsNestedB"] = ordered_json::array();
        for (const auto& r : b.records) records.push_back({{"strands", BodyStrands(r.strands)}});
    }
    // Strands alone are enough for the hair layout to be shown, whereas the body layout below
    // needs at least one group.
    const gamedata::HairPhysicsFlat hairFlat(data);
    if (!hairFlat.groups.empty() || !hairFlat.strands.empty())
        out["HairPhysicsFlat"] = FlatJson(hairFlat);
    const gamedata::BodyPhysicsFlat bodyFlat(data);
    if (!bodyFlat.groups.empty()) out["BodyPhysicsFlat"] = FlatJson(bodyFlat);
    return out;
}

// Uses the FormatError from Node as the answer "no such node". Other exceptions pass through, so
// they are not mistaken for a missing path.
bool HasPath(const gamedata::vyntree::VYNTree& tree, const IndexPath& path) {
    try {
        tree.Node(path);
        return true;
    } catch (const gamedata::vyntree::FormatError&) {
        return false;
    }
}

// Reverses ParsePath: {0, 7} gives "0,7". The comma goes before each index but the first, and the
// empty path gives an empty key.
std::string PathKey(const IndexPath& path) {
    std::string s;
    for (int32_t i : path) s += (s.empty() ? "" : ",") + std::to_string(i);
    return s;
}

int Run(int argc, char** argv) {
    // Split off before the checks below because pose has its own options and error messages; even
    // "pose" without arguments goes to RunPose.
    if (argc >= 2 && std::string(argv[1]) == "pose") {
        // The characters' warnings (why a skeleton is refused) go with the command's message.
        spdlog::stderr_logger_st(platform::kLoggerName);
        return posecommand::RunPose({argv + 2, argv + argc}, std::cout, std::cerr);
    }
    if (argc < 3) throw UsageError("missing command or FILE");
    const std::string command = argv[1];
    static const char* const kCommands[] = {"tree", "find", "gtf", "tmd", "motion", "physics"};
    // Checked before the container is opened, so a misspelled command is reported as such even
    // when FILE cannot be read.
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
        throw UsageError("unknown command: " + command);
    const gamedata::vyntree::VYNTree tree(argv[2]);
    ordered_json out;
    if (command == "tree" && argc == 3) {
        out = TreeJson(tree.Root());
    } else if (command == "find" && argc == 4) {
        out = ordered_json::array();
        IndexPath path;
        Find(tree.Root(), ParseHex(argv[3]), path, out);
    } else if (command == "gtf" && argc == 4) {
        const std::filesystem::path dir(argv[3]);
        std::filesystem::create_directories(dir);
        out = ordered_json::array();
        const auto sets = tree.FindByMagic(gamedata::vyntree::kGtfMagic);
        // j counts the sets in the order FindByMagic returns them and k the entries within a set,
        // so the first entry of the third set becomes "2-0.dds".
        for (size_t j = 0; j < sets.size(); ++j) {
            gamedata::GTFFile set;
            set.bytes.assign(sets[j]->begin(), sets[j]->end());
            set.Parse();
            for (size_t k = 0; k < set.entries.size(); ++k) {
                const Bytes dds = set.ToDDS(k);
                // An entry without DDS data gets no file but is still listed below, with size 0.
                if (!dds.empty()) {
                    const auto file = dir / (std::to_string(j) + "-" + std::to_string(k) + ".dds");
                    std::ofstream f(file, std::ios::binary);
                    // One test covers opening and writing: if the file could not be opened, the
                    // stream has already failed and write does nothing.
                    if (!f.write(reinterpret_cast<const char*>(dds.data()),
                                 std::streamsize(dds.size())))
                        throw std::runtime_error("cannot write " + file.string());
                }
                const auto& e = set.entries[k];
                // The format is what remains of attribute above its low 24 bits: 0x12345678 gives
                // 0x12, printed as 18.
                out.push_back({{"set", j},
                               {"entry", k},
                               {"width", e.width},
                               {"height", e.height},
                               {"format", e.attribute >> 24},
                               {"size", dds.size()}});
            }
        }
    } else if ((command == "tmd" || command == "motion") && (argc == 3 || argc == 4)) {
        const int32_t index = argc == 4 ? ParseIndex(argv[3]) : 0;
        if (command == "tmd")
            out = TmdJson(gamedata::TMDMesh(gamedata::vyntree::GetTmdChunk(tree, index)));
        else
            out = MotionJson(
                gamedata::vyntree::Motion(gamedata::vyntree::GetMotionChunk(tree, index)));
    } else if (command == "physics" && (argc == 3 || argc == 4)) {
        std::vector<IndexPath> paths;
        if (argc == 4)
            paths.push_back(ParsePath(argv[3]));
        else
            paths = {{4}, {0, 6}, {0, 7}};
        out = ordered_json::object();
        for (const auto& path : paths) {
            // Only the default paths may be absent without complaint. A PATH given on the command
            // line goes straight to GetData, so a wrong one is not silently skipped.
            if (argc == 3 && !HasPath(tree, path)) continue;
            out[PathKey(path)] = PhysicsJson(tree.GetData(path));
        }
    } else {
        throw UsageError("wrong arguments for " + command);
    }
    // Printed only once the command has finished, so an exception before this leaves no partial
    // JSON on standard output. DDS files written before a failure do stay in OUTDIR.
    std::cout << out.dump(2) << "\n";
    return 0;
}

}  // namespace

// Turns the outcome into the exit status: 2 with the usage text for a wrong command line, 1 for
// other standard exceptions, otherwise what Run returned, which for pose may itself be 1.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "gamedata-dump: " << e.what() << "\n"
                  << "usage: gamedata-dump tree FILE | find FILE HEX | gtf FILE OUTDIR |\n"
                  << "       tmd FILE [INDEX] | motion FILE [INDEX] | physics FILE [PATH] |\n"
                  << "       pose BODY DANCE [--motion-index N] [--motion-set vorl|tulo]\n"
                  << "            [--kind first|second] [--girl G] [--orig O] [--loop] [--time T]\n"
                  << "            [--root X Y Z]\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "gamedata-dump: " << e.what() << "\n";
        return 1;
    }
}
