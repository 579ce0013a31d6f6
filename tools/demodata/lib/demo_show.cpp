#include "demodata/demo_show.h"

#include <cmath>
#include <filesystem>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/record_writers.h"
#include "demodata/wav_writer.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace demodata {

Bytes DemoMotion(int bones, int lastFrame, float amplitude) {
    std::vector<MotionTrackDesc> tracks(size_t(bones) * 9);
    for (int b = 0; b < bones; ++b) {
        for (int axis = 0; axis < 3; ++axis) {
            auto& keys = tracks[size_t(b) * 9 + 3 + axis].keys;
            for (int f = 0; f <= lastFrame; ++f) {
                const float phase = float(f) / 60.0f * 2.0f + float(b) * 0.3f + float(axis);
                keys.push_back({uint16_t(f), amplitude * std::sin(phase)});
            }
        }
    }
    if (bones > 0) tracks[1].keys = {{0, 0.9f}};  // bone 0 at hip height
    return WriteMotion(tracks);
}

Bytes WriteDanceContainer(const Bytes& firstMotion, const Bytes& danceMotion) {
    return WriteContainer(
        ContainerNode::Table({ContainerNode::Leaf(firstMotion), ContainerNode::Leaf(danceMotion)}));
}

Bytes WriteLipSyncContainer(bool firstSeries, const std::vector<CueDesc>& cues) {
    const auto placeholder = [](const char* text) {
        BeWriter w;
        w.Text(text).Zeros(12);
        return ContainerNode::Leaf(w.bytes);
    };
    if (firstSeries) {
        std::vector<std::array<uint32_t, 12>> records;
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
          {"costume", {{"uni01_t", {{"file_name", "uni01.cos"}, {"orig_hg_num", 13}}}}}}},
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
            {"Tulo.", {{"group", "tulo_uniform"}, {"costume", "uni01_t"}}}}}}},
    };
}

ordered_json DemoKaraokeList() {
    return {{"demo_song",
             {{"series", "VORL"},
              {"title", "Demo Song"},
              {"basedir", "songs/demo"},
              {"dance_motion", "demo_dance.cat"},
              {"lip_sync", "demo_lip.cat"},
              {"have_vorl_verison", false},
              {"have_ex_verison", false},
              {"low_key", {3}},
              {"mic_type", "H"}}}};
}

std::string DemoSelectorScript() {
    return R"(-- Chooses the demo shows: the one song, sung by five girls in a row.
local songs = {"demo_song"}
local current = 1
local girls = {0, 3, 7, 13, 18}

function Next()
  current = current % #songs + 1
end

function Prev()
  current = (current - 2) % #songs + 1
end

function Select()
  local order = ShuffleArray(girls)
  local settings = {}
  for i, hg in ipairs(order) do
    settings[i] = {
      hg_number = hg,
      position = {(i - 3) * 1.2, 0.0, RandomRangeReal(-0.2, 0.2)},
      hg_costume = COSTUME["uniform"],
    }
  end
  return {karaoke = songs[current], hg_settings = settings}
end
)";
}

std::vector<std::pair<std::string, Bytes>> ShowListSeeds() {
    const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    ordered_json variations = DemoCostumeList();
    variations["vorl_uniform"]["variation"] = {{"body.dds", {"body_b.dds", "body_c.dds"}},
                                               {"face.dds", ordered_json::array()}};
    variations["gltf_costumes"]["costume"]["multi"] = {{"gltf", {"a.gltf", "b.gltf"}},
                                                       {"texture_remap", {{"a", "b"}}}};
    ordered_json perGirl = ordered_json::array();
    for (int i = 0; i < 23; ++i) perGirl.push_back(i % 2 ? "uni01" : "dress");
    variations["shortcut"]["per_girl"] = perGirl;
    variations["shortcut"]["sizes"] = {{"S", {{"group", "vorl_uniform"}, {"costume", "uni01"}}},
                                       {"M", {{"group", "gltf_costumes"}, {"costume", "dress"}}},
                                       {"L", {{"group", "vorl_uniform"}, {"costume", "uni01"}}}};
    return {{"costume_list", bytes(DemoCostumeList().dump(1))},
            {"costume_variations", bytes(variations.dump())},
            {"karaoke_list", bytes(DemoKaraokeList().dump(1))}};
}

bool WriteDemoShow(const std::string& dir, std::string* error) {
    const fs::path root(dir);
    const auto write = [&](const fs::path& path, const Bytes& bytes) {
        return WriteFile(path.string(), std::string(bytes.begin(), bytes.end()), error);
    };
    const fs::path song = root / "songs" / "demo";
    constexpr uint32_t kRate = 22050;
    // Cues: stage effects on after one second, off at three, on again at four.
    const std::vector<CueDesc> cues = {{0, 1, 1}, {60, 3, 1}, {180, 3, 0}, {240, 3, 1}};
    return WriteFile((root / "costume_list.json").string(), DemoCostumeList().dump(2) + "\n",
                     error) &&
           WriteFile((root / "karaoke_list.json").string(), DemoKaraokeList().dump(2) + "\n",
                     error) &&
           WriteFile((root / "selector.lua").string(), DemoSelectorScript(), error) &&
           write(song / "demo_dance.cat",
                 WriteDanceContainer(DemoMotion(4, 30, 0.2f), DemoMotion(24, 300, 0.4f))) &&
           write(song / "demo_lip.cat", WriteLipSyncContainer(true, cues)) &&
           write(song / "demo_00.wav", WriteWav16(SineTone(440.0f, 1.0f, kRate, 8000), kRate, 1)) &&
           write(song / "demo_01.wav", WriteWav16(SineTone(330.0f, 1.0f, kRate, 8000), kRate, 1));
}

}  // namespace demodata
