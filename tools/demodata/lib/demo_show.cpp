/*
 * Makes the lists a show is chosen from, plus simple motion, dance and lip sync containers. The
 * costume list is built here, while the song list and the selector script come from the song code.
 * WriteDemoShow puts the lists and the script in the data directory and then has the songs
 * written. ShowListSeeds gives the same lists as bytes in memory, with a variant that uses more of
 * the costume list's forms.
 */
#include "demodata/demo_show.h"

#include <cmath>
#include <filesystem>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/demo_song.h"
#include "demodata/record_writers.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace demodata {

// Gives every bone a sine on tracks 3 to 5 of its nine and leaves the others without keys, except
// for bone 0's track 1. Frame lastFrame is included, so each sine has lastFrame + 1 keys.
Bytes DemoMotion(int bones, int lastFrame, float amplitude) {
    std::vector<MotionTrackDesc> tracks(size_t(bones) * 9);
    for (int b = 0; b < bones; ++b) {
        for (int axis = 0; axis < 3; ++axis) {
            auto& keys = tracks[size_t(b) * 9 + 3 + axis].keys;
            for (int f = 0; f <= lastFrame; ++f) {
                // The wave advances 2 radians per 60 frames, offset by bone and axis so that they
                // do not move in step. Bone 2, axis 1 is track 22 and starts at phase 1.6.
                const float phase = float(f) / 60.0f * 2.0f + float(b) * 0.3f + float(axis);
                keys.push_back({uint16_t(f), amplitude * std::sin(phase)});
            }
        }
    }
    // With no bones there is no track 1 to write to.
    if (bones > 0) tracks[1].keys = {{0, 0.9f}};  // bone 0 at hip height
    return WriteMotion(tracks);
}

Bytes WriteDanceContainer(const Bytes& firstMotion, const Bytes& danceMotion) {
    return WriteContainer(
        ContainerNode::Table({ContainerNode::Leaf(firstMotion), ContainerNode::Leaf(danceMotion)}));
}

// The two series differ in nesting and in field order. The first keeps its cue table in leaf 2 of
// the outer table, the other in leaf 3 of a table nested at index 1. The placeholders hold those
// positions.
Bytes WriteLipSyncContainer(bool firstSeries, const std::vector<CueDesc>& cues) {
    const auto placeholder = [](const char* text) {
        BeWriter w;
        w.Text(text).Zeros(12);
        return ContainerNode::Leaf(w.bytes);
    };
    if (firstSeries) {
        std::vector<std::array<uint32_t, 12>> records;
        // A cue at frame 60 of type 3, switched on, becomes 1, 60, 3 here but 60, 3, 1 in the
        // shorter record below. The remaining words are zero.
        for (const auto& c : cues) records.push_back({c.on, c.frame, c.type});
        return WriteContainer(
            ContainerNode::Table({placeholder("LIP0"), placeholder("LIP1"),
                                  ContainerNode::Leaf(WriteEventTable48(records))}));
    }
    std::vector<std::array<uint32_t, 8>> records;
    for (const auto& c : cues) records.push_back({c.frame, c.type, c.on});
    return WriteContainer(ContainerNode::Table(
        {placeholder("LIP0"),
         ContainerNode::Table({placeholder("LIPA"), placeholder("LIPB"), placeholder("LIPC"),
                               ContainerNode::Leaf(WriteEventTable32(records))})}));
}

// A braced list becomes a JSON object when each element is a pair starting with a string, and an
// array otherwise: the tags are arrays, the texture remap an object. Shortcuts and the dress worn
// over uni01 refer to costumes by group and name, so renaming one means changing those too.
ordered_json DemoCostumeList() {
    return {
        {"vorl_uniform",
         {{"base_dir", "GAMEDATA\\VORL\\cos"},
          {"series", "VORL"},
          {"tags", {"uniform"}},
          {"costume", {{"uni01", {{"file_name", "uni01.cos"}}}}}}},
        {"tulo_uniform",
         {{"base_dir", "GAMEDATA\\TULO\\cos"},
          {"series", "Tulo."},
          {"tags", {"uniform"}},
          {"costume", {{"uni15", {{"file_name", "uni15.cos"}, {"orig_hg_num", 13}}}}}}},
        {"gltf_costumes",
         {{"base_dir", "costumes"},
          {"costume",
           {{"dress",
             {{"gltf", "dress/dress.gltf"},
              {"texture_remap", {{"dress red.png", "dress_blue.png"}}},
              {"tags", {"gltf"}}}},
            {"composite_dress",
             {{"gltf", {"composite/body.gltf", "composite/cloth.gltf"}}, {"tags", {"gltf"}}}},
            {"dress_over_uni01",
             {{"gltf", "dress/over.gltf"}, {"group", "vorl_uniform"}, {"costume", "uni01"}}}}}}},
        {"shortcut",
         {{"uniform",
           {{"VORL", {{"group", "vorl_uniform"}, {"costume", "uni01"}}},
            {"Tulo.", {{"group", "tulo_uniform"}, {"costume", "uni15"}}}}},
          // What a girl wears when her costume's files are missing.
          {"original_uniform",
           {{"VORL", {{"group", "vorl_uniform"}, {"costume", "uni01"}}},
            {"Tulo.", {{"group", "tulo_uniform"}, {"costume", "uni15"}}}}}}},
    };
}

ordered_json DemoKaraokeList() {
    return DemoSongEntries();
}

std::string DemoSelectorScript() {
    return DemoSongSelector();
}

std::vector<std::pair<std::string, Bytes>> ShowListSeeds() {
    const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    ordered_json variations = DemoCostumeList();
    // Indexing adds a key that does not exist, so these group names must match DemoCostumeList or
    // the variation lands in a new group.
    variations["vorl_uniform"]["variation"] = {{"body.dds", {"body_b.dds", "body_c.dds"}},
                                               {"face.dds", ordered_json::array()}};
    variations["gltf_costumes"]["costume"]["multi"] = {{"gltf", {"a.gltf", "b.gltf"}},
                                                       {"texture_remap", {{"a", "b"}}}};
    ordered_json perGirl = ordered_json::array();
    // Even indices get the dress and odd ones uni01.
    for (int i = 0; i < 23; ++i) perGirl.push_back(i % 2 ? "uni01" : "dress");
    variations["shortcut"]["per_girl"] = perGirl;
    variations["shortcut"]["sizes"] = {{"S", {{"group", "vorl_uniform"}, {"costume", "uni01"}}},
                                       {"M", {{"group", "gltf_costumes"}, {"costume", "dress"}}},
                                       {"L", {{"group", "vorl_uniform"}, {"costume", "uni01"}}}};
    return {{"costume_list", bytes(DemoCostumeList().dump(1))},
            {"costume_variations", bytes(variations.dump())},
            {"karaoke_list", bytes(DemoKaraokeList().dump(1))}};
}

// Stops at the first failure, leaving the files already written in place and the message from the
// failed write in error.
bool WriteDemoShow(const std::string& dir, std::string* error) {
    const fs::path root(dir);
    return WriteFile((root / "costume_list.json").string(), DemoCostumeList().dump(2) + "\n",
                     error) &&
           WriteFile((root / "karaoke_list.json").string(), DemoKaraokeList().dump(2) + "\n",
                     error) &&
           WriteFile((root / "selector.lua").string(), DemoSelectorScript(), error) &&
           WriteDemoSongs(dir, error);
}

}  // namespace demodata
