#pragma once
// The demo songs: a sung song of about ten seconds (dance, lip-sync scripts and cues, a
// backing track, a low-key backing track and the voices) and a very short one that ends
// almost at once.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "demodata/be_writer.h"
#include "demodata/demo_show.h"

namespace demodata {

struct DemoSongTiming {
    static constexpr uint32_t kRate = 22050;  // Hz of every demo WAV (the reverb takes 20 kHz up)
    static constexpr int kDanceFrames = 600;  // ten seconds at 60 frames a second
    static constexpr int kShortDanceFrames = 30;
    // The first voice (girl 0's): a tone of kVoiceHz from kVoiceStart to kVoiceEnd, silence
    // after it; the backing track plays kBackingHz throughout.
    static constexpr float kVoiceHz = 880.0f;
    static constexpr float kSecondVoiceHz = 660.0f;
    static constexpr float kBackingHz = 220.0f;
    static constexpr float kVoiceStart = 0.5f, kVoiceEnd = 1.5f, kVoiceLength = 4.0f;
};

// The girls of the demo's sung show, in the selector's order, and their positions.
inline constexpr int kDemoSongGirls[] = {0, 3, 7};

struct LipSyncCode {
    uint16_t frame = 0;
    char code = 0;
};

// A lip-sync container of a first-data-set song: the cue table at leaf 2 and, below node
// 5, girl n's script at {5, 2n, 0} (a big-endian count and 4-byte entries).
Bytes WriteSongLipSync(const std::vector<CueDesc>& cues,
                       const std::vector<std::pair<int, std::vector<LipSyncCode>>>& scripts);

// A mono tone of `hz` from `start` to `end` seconds, silent elsewhere, `length` seconds.
std::vector<int16_t> ToneBurst(float hz, float start, float end, float length, int16_t peak);

nlohmann::ordered_json DemoSongEntries();
// selector.lua of the demo: a sung show of three girls and a free dance, in turn.
std::string DemoSongSelector();

// Writes the songs' folders into `dir`.
bool WriteDemoSongs(const std::string& dir, std::string* error);

}  // namespace demodata
