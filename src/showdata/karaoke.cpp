/*
 * Turns the text of karaoke_list.json into a table of songs, then loads one chosen song's files
 * into a playable object. ParseKaraokeList runs ReadKaraokeSong on each entry, which settles the
 * file paths at that point, while the containers themselves are opened later, in VYNKaraoke::Load.
 * Defects in the list end in FatalError; an empty table or absent song files end in
 * std::runtime_error. The table behind GetKaraokeSongMap is built once and shared by the whole
 * process.
 */
#include "showdata/karaoke.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gamedata/format_error.h"
#include "gamedata/records.h"
#include "platform/data_roots.h"
#include "platform/fatal_error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::FatalError;

namespace showdata {

namespace {

constexpr const char* kReadErrorCaption = "karaoke_list.json読み込みエラー";

// A defective karaoke_list.json: the box with its caption, and the same text in the log.
// The log's line (and so the terminal's) names the file; the box's caption does.
FatalError ReadError(const std::string& text) {
    // Defective content carries the status -1, whereas a list that is absent or cannot be read
    // carries 1 in LoadKaraokeList.
    return FatalError(-1, {std::string(kReadErrorCaption) + ": " + text},
                      platform::MessageBoxText{text, kReadErrorCaption});
}

// An empty path counts as absent, and the error_code overload makes a failed lookup read as false
// instead of throwing.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(platform::ResolvePath(path.string()), ec);
}

// The song's own folder first, then the data set's "krok" folder (taken without a test).
fs::path FindSongFile(const KaraokeSong& song, const std::string& name) {
    // With an empty basedir this is just the bare name.
    const fs::path own = song.basedir / platform::NormalizePath(name);
    if (Exists(own)) return own;
    const std::string& root =
        song.firstSeries ? platform::GetVorlDataRoot() : platform::GetTuloDataRoot();
    return fs::path(root) / "krok" / platform::NormalizePath(name);
}

}  // namespace

// The series and basedir must be set before the two FindSongFile calls, which read both from the
// half-filled song.
KaraokeSong ReadKaraokeSong(const json& value) {
    KaraokeSong song;
    // Any series text other than "VORL" makes a second-series song, so the two flags are always
    // opposite.
    song.firstSeries = value.at("series").get<std::string>() == "VORL";
    song.secondSeries = !song.firstSeries;
    song.title = value.at("title").get<std::string>();
    if (value.contains("basedir"))
        song.basedir = platform::NormalizePath(value["basedir"].get<std::string>());
    song.dance_motion = FindSongFile(song, value.at("dance_motion").get<std::string>());
    song.lip_sync = FindSongFile(song, value.at("lip_sync").get<std::string>());
    if (value.contains("have_vorl_verison"))
        song.have_vorl_verison = value["have_vorl_verison"].get<bool>();
    if (value.contains("have_ex_verison"))
        song.have_ex_verison = value["have_ex_verison"].get<bool>();
    if (value.contains("low_key")) {
        const json& lowKey = value["low_key"];
        if (!lowKey.is_array()) lowKey.get<std::vector<int32_t>>();  // the library's type error
        for (const auto& hg : lowKey) song.low_key.push_back(platform::JsonToInt32(hg, -1));
    }
    // Without a usable "mic_type" the song is held in the hand rather than left undefined.
    song.mic_type = MicType::Handheld;
    if (value.contains("mic_type")) {
        // "H" and any unknown text keep the default, but a value that is not a string is a type
        // error that rejects the list.
        const std::string mic = value["mic_type"].get<std::string>();
        if (mic == "R") song.mic_type = MicType::Right;
        if (mic == "L") song.mic_type = MicType::Left;
    }
    return song;
}

KaraokeSongMap ParseKaraokeList(const std::string& text) {
    json root;
    try {
        root = platform::ParseJson(text);
    } catch (const json::parse_error& e) {
        // parse_error derives from json::exception, so it has to be caught first or the byte
        // position would be lost.
        throw ReadError(fmt::format("parse error at byte {} {}", e.byte, e.what()));
    } catch (const json::exception& e) {
        // A number too large for any type is refused without a byte position.
        throw ReadError(fmt::format("parse error {}", e.what()));
    }
    if (!root.is_object()) throw ReadError("the root is not an object");
    KaraokeSongMap songs(8);
    songs.max_load_factor(1.0f);
    for (const auto& [name, value] : root.items()) {
        // The library's error does not know which song it belongs to, so the name is added here.
        // One bad entry rejects the whole list.
        try {
            songs[name] = ReadKaraokeSong(value);
        } catch (const json::exception& e) {
            throw ReadError(fmt::format("song {}: {}", name, e.what()));
        }
    }
    return songs;
}

KaraokeSongMap LoadKaraokeList(const std::string& path) {
    bool missing = false;
    std::string reason;
    auto bytes = platform::ReadWholeFile(path, &missing, &reason);
    if (!bytes && missing)
        throw FatalError(1, {"karaoke_list.jsonがありません", platform::WhereLooked()},
                         platform::MessageBoxText{"karaoke_list.jsonがありません", "エラー"});
    if (!bytes) {
        const std::string text = "karaoke_list.json cannot be read: " + reason;
        throw FatalError(1, {text}, platform::MessageBoxText{text, "エラー"});
    }
    return ParseKaraokeList(std::string(bytes->begin(), bytes->end()));
}

const KaraokeSongMap& GetKaraokeSongMap() {
    // If loading throws, the static stays uninitialised and the next call tries again.
    static const KaraokeSongMap songs = LoadKaraokeList("karaoke_list.json");
    return songs;
}

// Worked in double because frame * 1000 would overflow 32 bits. Frame 100 gives 1666.67 and so
// 1666 ms; frame -5 gives 0.
uint32_t CueFrameToMs(int32_t frame) {
    // A cue before the song's start is taken at the start.
    const double ms = std::trunc(static_cast<double>(frame) * 1000.0 / 60.0);
    if (ms <= 0.0) return 0u;
    // A cue past the end of the clock (a damaged table) never fires, rather than wrapping
    // round to the start of the song.
    constexpr double kLast = std::numeric_limits<uint32_t>::max();
    return ms >= kLast ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(ms);
}

VYNKaraoke::VYNKaraoke(const char* name) : VYNKaraoke(std::string(name), GetKaraokeSongMap()) {}

VYNKaraoke::VYNKaraoke(const std::string& name, const KaraokeSongMap& songs) {
    auto it = songs.find(name);
    if (it == songs.end()) {
        if (songs.empty())
            throw std::runtime_error("karaoke_list.json holds no song (selector.lua named \"" +
                                     name + "\")");
        // The substitute is whichever entry the hash map yields first, not the first one written
        // in the list.
        it = songs.begin();
        platform::Log()->warn(
            "selector.lua names the song \"{}\", which karaoke_list.json does not list; \"{}\" "
            "plays instead",
            name, it->first);
    }
    Load(it->second);
}

// Fills the object from the song's files. The playback fields cursor, startTime, now and
// stageEffectOn are not touched here.
void VYNKaraoke::Load(const KaraokeSong& song) {
    // Named here: the readers' own errors cannot name a file that is not there.
    for (const auto& [what, path] :
         {std::pair{"dance", &song.dance_motion}, std::pair{"lip-sync", &song.lip_sync}})
        if (!Exists(*path)) {
            // KaraokeSong keeps just the path that was chosen, so the candidate in the song's own
            // folder is rebuilt to let the message name both places.
            const fs::path own = song.basedir / path->filename();
            throw std::runtime_error(
                own == *path ? fmt::format("its {} file {} is missing", what, path->string())
                             : fmt::format("its {} file is missing: neither {} nor {}", what,
                                           own.string(), path->string()));
        }
    {
        // This tree is gone after the block while dance lives on; the lip-sync tree below is kept
        // as a member.
        const gamedata::vyntree::VYNTree danceTree(song.dance_motion.string());
        auto motion = std::make_shared<gamedata::vyntree::Motion>(
            gamedata::vyntree::GetMotionChunk(danceTree, 1));
        if (song.secondSeries)
            dance = std::make_shared<TULODance>(std::move(motion));
        else
            dance = std::make_shared<VORLDance>(std::move(motion));
    }
    // Must come before the cue tables, which are read out of this container.
    lipSync = std::make_shared<gamedata::vyntree::VYNTree>(song.lip_sync.string());
    firstSeries = song.firstSeries;
    have_vorl_verison = song.have_vorl_verison;
    have_ex_verison = song.have_ex_verison;
    low_key = song.low_key;
    mic_type = song.mic_type;

    wavFiles.clear();
    std::error_code ec;
    const fs::path dir =
        song.basedir.empty() ? fs::path() : fs::path(platform::ResolvePath(song.basedir.string()));
    if (!dir.empty() && fs::is_directory(dir, ec)) {
        // Subfolders are not entered and the extension must be exactly ".wav". A listing error
        // ends the loop quietly and keeps what was found.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".wav") wavFiles.push_back(it->path());
        // Directory order is unspecified, so sorting makes the list the same on every run.
        std::sort(wavFiles.begin(), wavFiles.end());
    }

    events.clear();
    try {
        // The table is looked up at {index} first, and at {index, 3} when that holds no data.
        const auto cueTable = [&](int32_t index) {
            const gamedata::vyntree::ByteView data = lipSync->GetData({index});
            return data.empty() ? lipSync->GetData({index, 3}) : data;
        };
        // Keeps type 3 records alone, in table order, and reduces any non-zero flag to 1.
        const auto add = [&](uint32_t frame, uint32_t type, uint32_t flag) {
            if (type == 3)
                events.push_back(
                    {CueFrameToMs(static_cast<int32_t>(frame)), 3, flag != 0 ? 1u : 0u});
        };
        if (firstSeries) {
            // Here the flag comes first: a record starting 1, 90, 3 becomes an event at 1500 ms
            // that switches on.
            for (const auto& r : gamedata::KaraokeEventTable48(cueTable(2)).records)
                add(r[1], r[2], r[0]);
        } else {
            // Here the flag comes last, so the same event starts 90, 3, 1.
            for (const auto& r : gamedata::KaraokeEventTable32(cueTable(1)).records)
                add(r[0], r[1], r[2]);
        }
    } catch (const gamedata::vyntree::FormatError& e) {
        // The song still plays; only its stage-effect cues are lost.
        events.clear();
        platform::Log()->warn("karaoke cue table unreadable in {}: {}", song.lip_sync.string(),
                              e.what());
    }
}

}  // namespace showdata
