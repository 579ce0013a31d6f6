#pragma once
// The songs of karaoke_list.json and the loaded song of one show: its dance, lip-sync
// container, voice flags, WAV files and the cues that switch the stage effects.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gamedata/vyntree.h"
#include "showdata/motion.h"

namespace showdata {

// Microphone hand of a song; "H" is also what an entry without a usable "mic_type" gets.
enum class MicType : uint32_t { Right = 0, Left = 1, Handheld = 2 };

struct KaraokeSong {
    bool firstSeries = false;
    bool secondSeries = true;
    std::string title;
    std::filesystem::path basedir;
    std::filesystem::path dance_motion;
    std::filesystem::path lip_sync;
    bool have_vorl_verison = false;
    bool have_ex_verison = false;
    std::vector<int32_t> low_key;
    MicType mic_type = MicType::Handheld;
};

using KaraokeSongMap = std::unordered_map<std::string, KaraokeSong>;

struct KaraokeEvent {
    uint32_t time = 0;  // ms from the song's start
    uint32_t kind = 3;
    uint32_t on = 0;
};

// One song entry. Throws nlohmann::json's errors for missing keys or wrong types.
KaraokeSong ReadKaraokeSong(const nlohmann::json& value);

// The song table from the text or the file of a karaoke_list.json. Throws
// platform::FatalError with the message box and exit status of each failure.
KaraokeSongMap ParseKaraokeList(const std::string& text);
KaraokeSongMap LoadKaraokeList(const std::string& path);

// The process-wide song table, loaded from karaoke_list.json on first use; a missing or
// defective file throws platform::FatalError. The entry function uses it first.
const KaraokeSongMap& GetKaraokeSongMap();

// Frame of a cue table (60 frames a second) as milliseconds, rounded toward 0.
uint32_t CueFrameToMs(int32_t frame);

class VYNKaraoke {
public:
    class Dance;
    class VORLDance;
    class TULODance;

    VYNKaraoke() = default;  // no song: nothing loaded
    // Loads the song `name` of the process-wide table, or its first song when the name is
    // not there.
    explicit VYNKaraoke(const char* name);
    // The same from a given table. Throws when the table is empty or the song's files
    // cannot be read (std::filesystem::filesystem_error, vyntree::FormatError).
    VYNKaraoke(const std::string& name, const KaraokeSongMap& songs);

    void Load(const KaraokeSong& song);

    std::shared_ptr<Dance> dance;
    std::shared_ptr<gamedata::vyntree::VYNTree> lipSync;
    bool stageEffectOn = false;
    std::vector<KaraokeEvent> events;
    size_t cursor = 0;
    uint32_t startTime = 0;
    uint32_t now = 0;
    bool firstSeries = false;
    bool have_vorl_verison = false;
    bool have_ex_verison = false;
    std::vector<int32_t> low_key;
    MicType mic_type = MicType::Handheld;
    std::vector<std::filesystem::path> wavFiles;
};

// A song's dance, which also tells which data set's skeleton numbering its bones follow.
class VYNKaraoke::Dance : public VYNMotion {
public:
    using VYNMotion::VYNMotion;
    virtual bool IsFirstSeries() = 0;
    virtual bool IsSecondSeries() = 0;
};

class VYNKaraoke::VORLDance : public VYNKaraoke::Dance {
public:
    using Dance::Dance;
    bool IsFirstSeries() override { return true; }
    bool IsSecondSeries() override { return false; }
};

class VYNKaraoke::TULODance : public VYNKaraoke::Dance {
public:
    using Dance::Dance;
    bool IsFirstSeries() override { return false; }
    bool IsSecondSeries() override { return true; }
};

}  // namespace showdata
