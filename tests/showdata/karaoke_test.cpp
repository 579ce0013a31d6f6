/*
 * Follows a karaoke song from its list entry to the loaded song. ParseKaraokeList turns JSON into
 * a map of entries with resolved paths, and VYNKaraoke picks one entry by name and reads its
 * dance, lip-sync cues and WAV files. The fixture writes a small set of files into a work
 * directory and parses a list over them, so each loading test starts from the same songs and may
 * overwrite a file before loading. Cue times go through CueFrameToMs, which is also tested alone
 * for its limits.
 */
#include "showdata/karaoke.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demodata/demo_show.h"
#include "demodata/wav_writer.h"
#include "platform/fatal_error.h"
#include "platform/paths.h"
#include "testing/work_dir.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs a load that must fail and hands back a copy of its fatal error. The failure is noted with
// ADD_FAILURE because FAIL() returns without a value and cannot stand in a function that returns
// one; the status 0 that follows matches no test here.
platform::FatalError ErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const platform::FatalError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return platform::FatalError(0, {});
}

}  // namespace

TEST(KaraokeList, EntriesGiveTheirFlagsPathsAndDefaults) {
    ScopedWorkDir dir("karaoke_entries");
    // Only this file's existence matters, because parsing the list does not read it. It makes
    // "dance.cat" resolve to the song's folder, while "lip.cat" is absent there.
    dir.Write("songs/a/dance.cat", "x");
    const auto songs = showdata::ParseKaraokeList(R"({
      // comments are allowed
      "own": {"series": "VORL", "title": "Own", "basedir": "songs\\a", "dance_motion": "dance.cat",
              "lip_sync": "lip.cat", "have_vorl_verison": true, "low_key": [3, 15, 2.7, 1e30], "mic_type": "R"},
      "lower": {"series": "vorl", "title": "t", "dance_motion": "d.cat", "lip_sync": "l.cat", "mic_type": "L"},
      "tulo": {"series": "Tulo.", "title": "t", "basedir": "songs/a", "dance_motion": "dance.cat",
               "lip_sync": "l.cat", "have_ex_verison": true, "mic_type": "r"},
      "nomic": {"series": "VORL", "title": "t", "dance_motion": "d.cat", "lip_sync": "l.cat"}
    })");
    ASSERT_EQ(songs.size(), 4u);
    const auto& own = songs.at("own");
    EXPECT_TRUE(own.firstSeries);
    EXPECT_FALSE(own.secondSeries);
    EXPECT_EQ(own.title, "Own");
    EXPECT_EQ(own.dance_motion, fs::path("songs/a/dance.cat"));
    // Missing in the song's folder: the data set's "krok" folder, taken without a test.
    EXPECT_EQ(own.lip_sync, fs::path("GAMEDATA/VORL/krok/lip.cat"));
    EXPECT_TRUE(own.have_vorl_verison);
    EXPECT_FALSE(own.have_ex_verison);
    // Fractions are cut, 2.7 to 2, and a number too large to convert, like 1e30, becomes -1.
    EXPECT_THAT(own.low_key, ElementsAre(3, 15, 2, -1));
    EXPECT_EQ(own.mic_type, showdata::MicType::Right);

    const auto& lower = songs.at("lower");
    EXPECT_FALSE(lower.firstSeries);  // only "VORL" exactly is the first data set
    EXPECT_TRUE(lower.secondSeries);
    // Without a basedir the file is taken from the data set's own folder.
    EXPECT_EQ(lower.dance_motion, fs::path("GAMEDATA/TULO/krok/d.cat"));
    EXPECT_EQ(lower.mic_type, showdata::MicType::Left);
    EXPECT_TRUE(lower.low_key.empty());

    EXPECT_EQ(songs.at("tulo").dance_motion, fs::path("songs/a/dance.cat"));
    EXPECT_TRUE(songs.at("tulo").have_ex_verison);
    // An unknown or missing microphone hand is the hand-held one, never undefined.
    EXPECT_EQ(songs.at("tulo").mic_type, showdata::MicType::Handheld);
    EXPECT_EQ(songs.at("nomic").mic_type, showdata::MicType::Handheld);
}

TEST(KaraokeList, FailuresCarryTheirBoxesAndStatuses) {
    // A missing list ends with status 1, while one that is there but cannot be used ends with -1.
    auto missing = ErrorOf([] { showdata::LoadKaraokeList("/nonexistent/karaoke_list.json"); });
    EXPECT_EQ(missing.status, 1);
    ASSERT_TRUE(missing.box);
    EXPECT_EQ(missing.box->text, "karaoke_list.jsonがありません");
    EXPECT_EQ(missing.box->caption, "エラー");
    // The log gets the same, and where the file was looked for.
    EXPECT_EQ(missing.lines,
              (std::vector<std::string>{"karaoke_list.jsonがありません", platform::WhereLooked()}));

    // The array lacks a value after its comma, so the error falls on the closing brace, the
    // eleventh byte.
    auto parse = ErrorOf([] { showdata::ParseKaraokeList("{\"a\": [1, }"); });
    EXPECT_EQ(parse.status, -1);
    ASSERT_TRUE(parse.box);
    EXPECT_EQ(parse.box->caption, "karaoke_list.json読み込みエラー");
    EXPECT_THAT(parse.box->text, StartsWith("parse error at byte 11 [json.exception.parse_error"));
    // The log's line names the file (the box has it in its caption).
    ASSERT_EQ(parse.lines.size(), 1u);
    EXPECT_THAT(parse.lines[0],
                StartsWith("karaoke_list.json読み込みエラー: parse error at byte 11"));

    auto overflow = ErrorOf([] { showdata::ParseKaraokeList("{\"a\": 1e99999}"); });
    EXPECT_EQ(overflow.status, -1);
    ASSERT_TRUE(overflow.box);
    EXPECT_THAT(overflow.box->text, HasSubstr("number overflow"));

    // In turn: no title, a series that is not a string, a low_key that is not an array, and a list
    // whose root is no object.
    for (
        const char* bad :
        {R"({"s": {"series": "VORL", "dance_motion": "d", "lip_sync": "l"}})",
         R"({"s": {"series": 1, "title": "t", "dance_motion": "d", "lip_sync": "l"}})",
         R"({"s": {"series": "VORL", "title": "t", "dance_motion": "d", "lip_sync": "l", "low_key": 3}})",
         R"([1, 2])"}) {
        auto type = ErrorOf([&] { showdata::ParseKaraokeList(bad); });
        EXPECT_EQ(type.status, -1) << bad;
        ASSERT_TRUE(type.box);
        EXPECT_EQ(type.box->caption, "karaoke_list.json読み込みエラー");
    }
}

TEST(KaraokeList, CueFramesBecomeMilliseconds) {
    EXPECT_EQ(showdata::CueFrameToMs(0), 0u);
    EXPECT_EQ(showdata::CueFrameToMs(1), 16u);
    EXPECT_EQ(showdata::CueFrameToMs(3), 50u);
    EXPECT_EQ(showdata::CueFrameToMs(59), 983u);
    EXPECT_EQ(showdata::CueFrameToMs(60), 1000u);
    EXPECT_EQ(showdata::CueFrameToMs(-5), 0u);
    // Past the end of the 32-bit clock the time stays at its end instead of wrapping.
    EXPECT_EQ(showdata::CueFrameToMs(257698037), 4294967283u);
    // 257698038 * 1000 / 60 is 4294967300, five more than 32 bits can hold.
    EXPECT_EQ(showdata::CueFrameToMs(257698038), UINT32_MAX);  // would wrap to 4
    EXPECT_EQ(showdata::CueFrameToMs(INT32_MAX), UINT32_MAX);
}

class KaraokeSongLoad : public ::testing::Test {
protected:
    // The files are written before the list is parsed, since parsing tests which ones exist. The
    // other way round, "dance.cat" would resolve to the data set's folder, where it is never
    // written.
    KaraokeSongLoad() : dir_("karaoke_load") {
        using namespace demodata;
        // Each cue is a frame, a kind and an on flag. The songs keep only the two of kind 3, at
        // 120 / 60 = 2 and 4 seconds.
        const std::vector<CueDesc> cues = {{0, 1, 1}, {120, 3, 1}, {240, 3, 0}};
        // The two motions differ in both size and length, so a test can tell which one was loaded.
        dir_.WriteBytes("songs/v/dance.cat",
                        WriteDanceContainer(DemoMotion(2, 5, 0.1f), DemoMotion(3, 40, 0.1f)));
        dir_.WriteBytes("songs/v/lip.cat", WriteLipSyncContainer(true, cues));
        // This file is not in the song's folder, so "tulo" finds it through the fallback.
        dir_.WriteBytes("GAMEDATA/TULO/krok/tulo_lip.cat", WriteLipSyncContainer(false, cues));
        const auto wav = WriteWav16(SineTone(440.0f, 0.01f, 8000, 100), 8000, 1);
        // ".wav" is a name without an extension to std::filesystem, and "a.WAV" differs in case,
        // so neither counts as a song's sound.
        for (const char* name : {"b.wav", "A.wav", "c.wav", "a.WAV", ".wav", "notes.txt"})
            dir_.WriteBytes(std::string("songs/v/") + name, wav);
        songs_ = showdata::ParseKaraokeList(R"({
          "vorl": {"series": "VORL", "title": "t", "basedir": "songs/v", "dance_motion": "dance.cat",
                   "lip_sync": "lip.cat", "low_key": [4], "mic_type": "L", "have_ex_verison": true},
          "tulo": {"series": "Tulo.", "title": "t", "basedir": "songs/v", "dance_motion": "dance.cat",
                   "lip_sync": "tulo_lip.cat", "mic_type": "R"},
          "nodance": {"series": "VORL", "title": "t", "dance_motion": "none.cat", "lip_sync": "lip.cat", "mic_type": "H"}
        })");
    }
    // Declared before songs_, so the directory is set up first and removed last.
    ScopedWorkDir dir_;
    showdata::KaraokeSongMap songs_;
};

TEST_F(KaraokeSongLoad, FirstDataSetSong) {
    showdata::VYNKaraoke song("vorl", songs_);
    ASSERT_TRUE(song.dance);
    EXPECT_TRUE(song.dance->IsFirstSeries());
    EXPECT_EQ(song.dance->frameCount, 40);  // the second motion chunk is the dance
    EXPECT_EQ(song.dance->pose.size(), 3u);
    ASSERT_TRUE(song.lipSync);
    EXPECT_TRUE(song.firstSeries);
    EXPECT_TRUE(song.have_ex_verison);
    EXPECT_THAT(song.low_key, ElementsAre(4));
    EXPECT_EQ(song.mic_type, showdata::MicType::Left);
    EXPECT_FALSE(song.stageEffectOn);
    // Sorted byte-wise; upper case first; only the exact ".wav" extension.
    std::vector<std::string> names;
    for (const auto& p : song.wavFiles) names.push_back(p.filename().string());
    EXPECT_THAT(names, ElementsAre("A.wav", "b.wav", "c.wav"));
    ASSERT_EQ(song.events.size(), 2u);
    EXPECT_EQ(song.events[0].time, 2000u);
    EXPECT_EQ(song.events[0].on, 1u);
    EXPECT_EQ(song.events[0].kind, 3u);
    EXPECT_EQ(song.events[1].time, 4000u);
    EXPECT_EQ(song.events[1].on, 0u);
}

TEST_F(KaraokeSongLoad, SecondDataSetSongReadsItsCueTableBelowNodeOne) {
    showdata::VYNKaraoke song("tulo", songs_);
    // "vorl" reads this same dance file as the first data set; the entry's series decides, not the
    // file.
    EXPECT_TRUE(song.dance->IsSecondSeries());
    EXPECT_FALSE(song.firstSeries);
    EXPECT_EQ(song.mic_type, showdata::MicType::Right);
    ASSERT_EQ(song.events.size(), 2u);
    EXPECT_EQ(song.events[0].time, 2000u);
    EXPECT_EQ(song.events[1].on, 0u);
}

TEST_F(KaraokeSongLoad, UnknownNamePlaysTheFirstSongAndBrokenSongsThrow) {
    // With a single song in the map, there is no doubt which one is the first.
    showdata::KaraokeSongMap one{{"vorl", songs_.at("vorl")}};
    showdata::VYNKaraoke song("no such song", one);
    EXPECT_TRUE(song.firstSeries);
    EXPECT_EQ(song.wavFiles.size(), 3u);
    // A missing dance is named, where it was looked for.
    try {
        // The list accepted this path untested, so the missing file only shows when the song is
        // loaded.
        showdata::VYNKaraoke nodance("nodance", songs_);
        ADD_FAILURE() << "a song without its dance file loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("none.cat"), std::string::npos) << e.what();
    }
    // An empty map has no first song to fall back on.
    EXPECT_THROW(showdata::VYNKaraoke("x", showdata::KaraokeSongMap{}), std::runtime_error);
}

TEST_F(KaraokeSongLoad, DamagedCueFramesNeverFireAtTheStart) {
    dir_.WriteBytes("songs/v/lip.cat",
                    demodata::WriteLipSyncContainer(true, {{257698038, 3, 1}, {60, 3, 0}}));
    // The map holds only paths, so the song reads the lip-sync file that was just replaced.
    showdata::VYNKaraoke song("vorl", songs_);
    ASSERT_EQ(song.events.size(), 2u);
    // Wrapped to 32 bits, the first cue would fire at 4 ms. The events keep the table's order even
    // though the second is earlier.
    EXPECT_EQ(song.events[0].time, UINT32_MAX);
    EXPECT_EQ(song.events[1].time, 1000u);
}

TEST_F(KaraokeSongLoad, UnreadableCueTableLeavesNoCues) {
    // A lip-sync container without the cue leaf still loads the song.
    dir_.WriteBytes("songs/v/lip.cat",
                    demodata::WriteDanceContainer(demodata::DemoMotion(1, 1, 0),
                                                  demodata::DemoMotion(1, 1, 0)));
    // The replacement is a well-formed container with motions where the cues should be, which
    // costs the song its events but not its dance.
    showdata::VYNKaraoke song("vorl", songs_);
    EXPECT_TRUE(song.events.empty());
    EXPECT_TRUE(song.dance);
}
