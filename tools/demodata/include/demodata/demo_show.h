#pragma once
// The show files of the demo data set: costume_list.json, karaoke_list.json with one song
// (dance and lip-sync containers, two WAV files) and selector.lua.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "demodata/be_writer.h"

namespace demodata {

// A motion of `bones` bones whose rotation tracks hold one key per frame for frames
// 0..`lastFrame`, swinging by `amplitude` radians; bone 0 also stands at a fixed height.
Bytes DemoMotion(int bones, int lastFrame, float amplitude);

// A dance container: two motion chunks, of which a song dances the second.
Bytes WriteDanceContainer(const Bytes& firstMotion, const Bytes& danceMotion);

struct CueDesc {
    uint32_t frame = 0;
    uint32_t type = 3;  // 3 switches the stage effects
    uint32_t on = 1;
};

// A lip-sync container whose cue table sits where songs of the first data set read it
// (leaf 2) or, for the second, below node 1 as its child 3.
Bytes WriteLipSyncContainer(bool firstSeries, const std::vector<CueDesc>& cues);

nlohmann::ordered_json DemoCostumeList();
nlohmann::ordered_json DemoKaraokeList();
std::string DemoSelectorScript();

// Seeds for the fuzzing of the two lists: the demo files and a few variants.
std::vector<std::pair<std::string, Bytes>> ShowListSeeds();

// Writes the show files above, and the song's files, into the working directory `dir`.
bool WriteDemoShow(const std::string& dir, std::string* error);

}  // namespace demodata
