/*
 * Generates two playable songs: dance and lip sync containers, WAV tracks made of sine tones, the
 * song list entries and the Lua script that picks each show. WriteDemoSongs assembles the binary
 * files, using SingingScript for the mouths and ToneBurst for the sound. The entries and the
 * script name those files by path, so a renamed file or folder must change in all of these places.
 */
#include "demodata/demo_song.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "demodata/container_writer.h"
#include "demodata/demo_girls.h"
#include "demodata/demo_set.h"
#include "demodata/record_writers.h"
#include "demodata/wav_writer.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace demodata {

namespace {
constexpr int kWavCount = 17;  // girl 7's voice of the low-key song is WAV 16

ContainerNode Placeholder(const char* text) {
    BeWriter w;
    w.Text(text).Zeros(12);
    return ContainerNode::Leaf(w.bytes);
}

// The script of a sung girl: expression A, mouth shape 1, a vowel every 12 frames.
std::vector<LipSyncCode> SingingScript(int frames) {
    // Both opening codes fall on frame 0, so expression and mouth shape are set from the start.
    std::vector<LipSyncCode> s = {{0, 'A'}, {0, '1'}};
    // The first vowel is e, since frame 12 gives index 1; a first comes at frame 60. A script of
    // 12 frames or fewer gets no vowels.
    for (int f = 12; f < frames; f += 12) s.push_back({uint16_t(f), "aeiou"[(f / 12) % 5]});
    // Takes effect halfway but is stored last, so the codes are not in frame order.
    s.push_back({uint16_t(frames / 2), 'B'});
    return s;
}
}  // namespace

// Puts the cue table in leaf 2 and the girls in a table at index 5. Each of the 13 girls takes two
// entries there, her script at 2n and a placeholder at 2n + 1, so girl 3's script is at index 6.
// Scripts for numbers outside 0 to 12 are not written.
Bytes WriteSongLipSync(const std::vector<CueDesc>& cues,
                       const std::vector<std::pair<int, std::vector<LipSyncCode>>>& scripts) {
    std::vector<std::array<uint32_t, 12>> records;
    for (const auto& c : cues) records.push_back({c.on, c.frame, c.type});
    std::vector<ContainerNode> girls;
    for (int n = 0; n < 13; ++n) {
        BeWriter script;
        for (const auto& [girl, codes] : scripts) {
            if (girl != n) continue;
            // A script is a 32-bit count followed by four-byte records: frame, code and a zero
            // byte. Each girl may appear in scripts only once, or a second count would follow her
            // first records.
            script.U32(uint32_t(codes.size()));
            for (const auto& c : codes) script.U16(c.frame).U8(uint8_t(c.code)).U8(0);
        }
        // A girl who does not sing still needs a script with a count of zero, which keeps the
        // later girls at their indices.
        if (script.Size() == 0) script.U32(0);
        girls.push_back(ContainerNode::Table({ContainerNode::Leaf(script.bytes)}));
        girls.push_back(Placeholder("LIPX"));
    }
    return WriteContainer(ContainerNode::Table(
        {Placeholder("LIP0"), Placeholder("LIP1"), ContainerNode::Leaf(WriteEventTable48(records)),
         Placeholder("LIP3"), Placeholder("LIP4"), ContainerNode::Table(std::move(girls))}));
}

// Times are in seconds. The buffer starts as silence and only the samples from start up to end are
// filled; a burst that runs past length is cut off there.
std::vector<int16_t> ToneBurst(float hz, float start, float end, float length, int16_t peak) {
    const uint32_t rate = DemoSongTiming::kRate;
    std::vector<int16_t> samples(size_t(length * float(rate)));
    const size_t from = size_t(start * float(rate)), to = size_t(end * float(rate));
    // The phase counts from the start of the buffer, not of the burst, so a burst may begin in the
    // middle of a wave.
    for (size_t i = from; i < to && i < samples.size(); ++i)
        samples[i] = int16_t(
            float(peak) * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / float(rate)));
    return samples;
}

// basedir and the two container names match what WriteDemoSongs writes. The short song is listed
// here but is not in the selector script's own list.
ordered_json DemoSongEntries() {
    return {{"demo_song",
             {{"series", "VORL"},
              {"title", "Demo Song"},
              {"basedir", "songs/demo"},
              {"dance_motion", "demo_dance.cat"},
              {"lip_sync", "demo_lip.cat"},
              {"have_vorl_verison", false},
              {"have_ex_verison", false},
              {"low_key", {3}},
              {"mic_type", "R"}}},
            {"short_song",
             {{"series", "VORL"},
              {"title", "Short Song"},
              {"basedir", "songs/short"},
              {"dance_motion", "short_dance.cat"},
              {"lip_sync", "short_lip.cat"},
              {"have_vorl_verison", false},
              {"have_ex_verison", false},
              {"mic_type", "L"}}}};
}

std::string DemoSongSelector() {
    // Select flips between song and free dance on each call, beginning with the song. place
    // centres the girls 150 apart: three of them stand at -150, 0 and 150. Next and Prev wrap
    // around, so with a single song both stay on it. In the free dance motion_no is 2 for the
    // first girl and 1 for the others, counting the dance container's leaves from zero.
    return R"(-- The demo's shows, in turn: a song sung by three girls, then a free dance.
local songs = {"demo_song"}
local current = 1
local sung = false

function Next()
  current = current % #songs + 1
end

function Prev()
  current = (current - 2) % #songs + 1
end

local function place(i, count)
  return {(i - (count + 1) / 2) * 150, 0.0, 0.0}
end

function Select()
  sung = not sung
  local settings = {}
  if sung then
    -- Girls of both data sets, each in her own set's uniform.
    local cast = {{0, "uniform"}, {13, "uniform"}, {3, "uniform"}}
    for i, g in ipairs(cast) do
      settings[i] = {hg_number = g[1], position = place(i, 3), hg_costume = COSTUME[g[2]]}
    end
    return {karaoke = songs[current], hg_settings = settings}
  end
  -- A girl in the other data set's uniform, one in the glTF dress, one in the composite.
  local cast = {{14, "uni01"}, {0, "dress"}, {7, "composite_dress"}}
  for i, g in ipairs(cast) do
    settings[i] = {
      hg_number = g[1],
      position = place(i, 3),
      hg_costume = COSTUME[g[2]],
      motion_file = "songs/demo/demo_dance.cat",
      motion_no = i == 1 and 2 or 1,
      motion_is_vorl = true,
      face_look = i == 2 and {65, 49} or {},
    }
  end
  return {hg_settings = settings}
end
)";
}

bool WriteDemoSongs(const std::string& dir, std::string* error) {
    using T = DemoSongTiming;
    const fs::path root(dir);
    // Both lambdas report through the caller's error, so a failed write needs only a return.
    const auto write = [&](const fs::path& path, const Bytes& bytes) {
        return WriteFile(path.string(), std::string(bytes.begin(), bytes.end()), error);
    };
    const auto wav = [&](const fs::path& path, const std::vector<int16_t>& samples) {
        return write(path, WriteWav16(samples, T::kRate, 1));
    };
    // Cues: stage effects on after one second, off at three, on again at four.
    const std::vector<CueDesc> cues = {{0, 1, 1}, {60, 3, 1}, {180, 3, 0}, {240, 3, 1}};
    std::vector<std::pair<int, std::vector<LipSyncCode>>> scripts;
    // Every sung girl gets the same script, so their mouths move together.
    for (int hg : kDemoSongGirls) scripts.push_back({hg, SingingScript(T::kDanceFrames)});

    const fs::path song = root / "songs" / "demo";
    const float seconds = float(T::kDanceFrames) / 60.0f;
    // The order of the leaves matters: the selector script picks leaf 1 or leaf 2 by number. The
    // lip sync is written only if the dance succeeded.
    if (!write(song / "demo_dance.cat",
               WriteContainer(ContainerNode::Table(
                   {ContainerNode::Leaf(DemoGirlDance(true, 30)),
                    ContainerNode::Leaf(DemoGirlDance(true, T::kDanceFrames)),
                    // The free dance's first girl travels across the stage.
                    ContainerNode::Leaf(DemoGirlDance(true, T::kDanceFrames, true))}))) ||
        !write(song / "demo_lip.cat", WriteSongLipSync(cues, scripts)))
        return false;
    // Every number from 00 to 16 gets a file, and those without a tone below stay silent.
    for (int i = 0; i < kWavCount; ++i) {
        std::vector<int16_t> samples(T::kRate / 10);  // a tenth of a second of silence
        if (i == 0) samples = ToneBurst(T::kBackingHz, 0.0f, seconds, seconds, 3000);
        // Three quarters of the frequency puts this backing a fourth below the first, so the two
        // can be told apart by ear.
        if (i == 1) samples = ToneBurst(T::kBackingHz * 0.75f, 0.0f, seconds, seconds, 3000);
        if (i == 2)
            samples = ToneBurst(T::kVoiceHz, T::kVoiceStart, T::kVoiceEnd, T::kVoiceLength, 12000);
        // Sounds from 2.5 to 3.5 seconds at half the peak of voice 2.
        if (i == 16) samples = ToneBurst(T::kSecondVoiceHz, 2.5f, 3.5f, T::kVoiceLength, 6000);
        char name[32];
        std::snprintf(name, sizeof name, "demo_%02d.wav", i);
        if (!wav(song / name, samples)) return false;
    }

    // The short song: half a second, girl 0 sings over the backing track.
    const fs::path shortSong = root / "songs" / "short";
    // Same layout as the long song, but with two leaves and no travelling dance. The voice sounds
    // from 0.1 to 0.4 seconds, inside the half second of backing.
    if (!write(shortSong / "short_dance.cat",
               WriteContainer(ContainerNode::Table(
                   {ContainerNode::Leaf(DemoGirlDance(true, 10)),
                    ContainerNode::Leaf(DemoGirlDance(true, T::kShortDanceFrames))}))) ||
        !write(shortSong / "short_lip.cat",
               WriteSongLipSync({{0, 3, 1}}, {{0, SingingScript(T::kShortDanceFrames)}})) ||
        !wav(shortSong / "short_00.wav", ToneBurst(T::kBackingHz, 0.0f, 0.5f, 0.5f, 3000)) ||
        !wav(shortSong / "short_01.wav", ToneBurst(T::kVoiceHz, 0.1f, 0.4f, 0.5f, 8000)))
        return false;

    return true;
}

}  // namespace demodata
