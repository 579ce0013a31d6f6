/*
 * Checks which WAV files a girl sings from and what happens when they cannot be used.
 * VoiceFileIndex and BackingTrackIndex work out positions in the song's file list from its flags,
 * its low_key list and the girl's number. AssignVoice loads those files into a VoiceSet and
 * records the backing track in a path that the caller passes on from girl to girl, so the order of
 * the calls matters.
 */
#include "shows/voice_choice.h"

#include <gtest/gtest.h>

#include "demodata/wav_writer.h"
#include "showdata/karaoke.h"
#include "shows/audio.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

namespace {

// wavs sets the length of the list, which lets a test end it just before an index: 19 names stop
// at index 18, so girl 22's index 19 falls outside.
showdata::VYNKaraoke Song(bool first, bool vorl, bool ex, std::vector<int32_t> lowKey,
                          size_t wavs = 40) {
    showdata::VYNKaraoke song;
    song.firstSeries = first;
    song.have_vorl_verison = vorl;
    song.have_ex_verison = ex;
    song.low_key = std::move(lowKey);
    for (size_t i = 0; i < wavs; ++i)
        song.wavFiles.push_back("w" + std::to_string(100 + i) + ".wav");
    return song;
}

TEST(VoiceChoice, IndexTable) {
    struct Case {
        bool first, vorl, ex;
        std::vector<int32_t> lowKey;
        int32_t hg;
        std::optional<size_t> index;
    };
    // In the plain cases girl 5 gets 2 * 5 + 1 = 11, and the second data set counts from girl 13,
    // so girl 22 gets 2 * (22 - 13) + 1 = 19. A low_key list matters even to a girl it does not
    // name: {1} moves girl 5 from 11 to 12. Girls outside the song's data set get no index.
    const Case cases[] = {
        {true, false, false, {}, 5, 11},
        {true, false, false, {1}, 5, 12},
        {true, false, true, {1}, 5, 11},
        {true, true, false, {}, 5, 12},
        {true, true, false, {5}, 5, 14},
        {true, true, true, {}, 5, 11},
        {true, true, true, {2}, 5, 16},
        {true, false, false, {}, 13, std::nullopt},
        {false, false, false, {}, 13, 1},
        {false, true, true, {3}, 22, 19},
        {false, false, false, {}, 3, std::nullopt},
        {false, false, false, {}, 23, std::nullopt},
        {true, false, false, {}, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        const showdata::VYNKaraoke song = Song(c.first, c.vorl, c.ex, c.lowKey);
        EXPECT_EQ(shows::VoiceFileIndex(song, c.hg), c.index) << "girl " << c.hg;
    }
    // Past the end of the list, or an empty list: no voice.
    EXPECT_EQ(shows::VoiceFileIndex(Song(false, false, false, {}, 19), 22), std::nullopt);
    EXPECT_EQ(shows::VoiceFileIndex(Song(true, false, false, {}, 0), 0), std::nullopt);
    // Here it does matter who is named: girl 5 is in the list and takes track 1, while girl 4 is
    // not and keeps track 0.
    EXPECT_EQ(shows::BackingTrackIndex(Song(true, true, false, {5}), 5), 1u);
    EXPECT_EQ(shows::BackingTrackIndex(Song(true, true, false, {5}), 4), 0u);
}

// Voice 0 is the backing track of the first girl with a voice; a later girl over another
// backing track stays silent with her mouth still.
TEST(VoiceChoice, OnlyGirlsSharingTheFirstBackingTrackSing) {
    ScopedWorkDir work("voice_choice");
    showdata::VYNKaraoke song = Song(true, false, false, {2}, 0);
    const auto wav = demodata::WriteWav16(std::vector<int16_t>(64, 0), 22050, 1);
    for (int i = 0; i < 8; ++i) {
        song.wavFiles.push_back("song/" + std::to_string(i) + ".wav");
        work.WriteBytes(song.wavFiles.back().string(), wav);
    }
    song.mic_type = showdata::MicType::Left;
    auto engine = shows::AudioEngine::Create(1.0f);
    shows::VoiceSet voices(engine);
    // Starts empty; the first call fills it in, and the later calls must get the same variable to
    // be held to that backing track.
    std::filesystem::path loaded;
    const shows::VoiceAssignment a =
        shows::AssignVoice(voices, song, 0, loaded);  // WAV 2 over WAV 0
    EXPECT_TRUE(a.voiced);
    EXPECT_FALSE(a.muted);
    EXPECT_TRUE(a.hasMic);
    EXPECT_EQ(a.micBoneId, 54);
    EXPECT_EQ(loaded, song.wavFiles[0]);
    // One is the backing track, the other girl 0's own voice.
    EXPECT_EQ(voices.Count(), 2u);
    // Her voice would be WAV 2 * 2 + 2 = 6, which is in the list and on disk, so it is the backing
    // track that silences her, not a missing file.
    const shows::VoiceAssignment b =
        shows::AssignVoice(voices, song, 2, loaded);  // low key: WAV 1 differs
    EXPECT_FALSE(b.voiced);
    EXPECT_TRUE(b.muted);
    EXPECT_FALSE(b.hasMic);
    const shows::VoiceAssignment c =
        shows::AssignVoice(voices, song, 3, loaded);  // WAV 8: past the list
    EXPECT_FALSE(c.voiced);
    // Neither of the two later girls added anything to the set.
    EXPECT_EQ(voices.Count(), 2u);
}

// A voice or backing track that will not load is a warning naming the file and the girl.
TEST(VoiceChoice, AFileThatWillNotLoadIsNamedWithTheGirl) {
    struct Case {
        const char* what;
        bool backingMissing, voiceBroken;
        const char* named;
    };
    const Case cases[] = {
        {"missing voice", false, false, "song/1.wav"},
        {"broken voice", false, true, "song/1.wav"},
        {"missing backing track", true, false, "song/0.wav"},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps the files of one case from satisfying the next.
        ScopedWorkDir work("voice_missing");
        showdata::VYNKaraoke song = Song(true, false, false, {}, 0);
        for (int i = 0; i < 4; ++i) song.wavFiles.push_back("song/" + std::to_string(i) + ".wav");
        const auto wav = demodata::WriteWav16(std::vector<int16_t>(64, 0), 22050, 1);
        if (!c.backingMissing) work.WriteBytes("song/0.wav", wav);
        if (c.voiceBroken) work.Write("song/1.wav", "RIFF....WAVE");
        LogCapture log;
        auto engine = shows::AudioEngine::Create(1.0f);
        shows::VoiceSet voices(engine);
        std::filesystem::path loaded;
        shows::AssignVoice(voices, song, 0, loaded);
        // A failed voice leaves the backing track loaded, hence 1. Without the backing track
        // nothing is loaded.
        EXPECT_EQ(voices.Count(), c.backingMissing ? 0u : 1u) << c.what;
        bool named = false;
        // The level, the girl and the file must all stand in the same line; finding them spread
        // over several lines is not enough.
        for (const auto& line : log.Lines())
            named |= line.rfind("warn", 0) == 0 && line.find("girl 0") != std::string::npos &&
                     line.find(c.named) != std::string::npos;
        EXPECT_TRUE(named) << c.what << ": " << log.Text();
    }
}

}  // namespace
