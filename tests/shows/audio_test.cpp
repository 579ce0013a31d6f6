#include "shows/audio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "demodata/wav_writer.h"
#include "platform/byte_order.h"
#include "shows/wav.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

namespace {

std::vector<uint8_t> Canonical(uint16_t channels = 1, uint32_t rate = 22050) {
    return demodata::WriteWav16(demodata::SineTone(440, 0.05f, rate, 8000), rate, channels);
}

TEST(Wav, CanonicalFileGivesTheVoiceFormat) {
    const auto bytes = Canonical(2, 22050);
    std::string why;
    const auto wav = shows::ParseWav(bytes, &why);
    ASSERT_TRUE(wav) << why;
    EXPECT_EQ(wav->formatTag, 1);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->samplesPerSec, 22050u);
    EXPECT_EQ(wav->blockAlign, 4);
    EXPECT_EQ(wav->bitsPerSample, 16);
    EXPECT_EQ(wav->samples.size(), bytes.size() - 44);
}

TEST(Wav, DamagedFilesGiveNoVoice) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"no RIFF tag", [](auto& b) { b[0] = 'X'; }},
        {"no WAVE tag", [](auto& b) { b[8] = 'X'; }},
        {"no format chunk", [](auto& b) { b[12] = 'x'; }},
        {"no data chunk", [](auto& b) { b[36] = 'x'; }},
        {"data size past the end", [](auto& b) { platform::PutLE32(b, 40, uint32_t(b.size())); }},
        {"format size past the end", [](auto& b) { platform::PutLE32(b, 16, 0xFFFFFFF0u); }},
        {"no channels", [](auto& b) { b[22] = 0; }},
        {"not PCM", [](auto& b) { b[20] = 3; }},
        {"cut inside the header", [](auto& b) { b.resize(30); }},
        {"empty", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        auto bytes = Canonical();
        c.damage(bytes);
        std::string why;
        EXPECT_FALSE(shows::ParseWav(bytes, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(Wav, ChunksBeforeTheDataAreSkipped) {
    auto bytes = Canonical();
    // A LIST chunk of odd length (padded) between the format and the data.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    bytes.insert(bytes.begin() + 36, list.begin(), list.end());
    const auto wav = shows::ParseWav(bytes, nullptr);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples.size(), bytes.size() - 44 - list.size());
}

// Formats the mixer has no decoder for (odd sample sizes), and formats other than plain PCM,
// never become voices: each is a warning naming the file, and the voices that did load play
// on without a crash.
TEST(VoiceSet, OddFormatsGiveNoVoiceAndAWarning) {
    struct Case {
        const char* file;
        uint16_t tag, channels, blockAlign, bits;
    };
    const Case cases[] = {
        {"four_bits.wav", 1, 2, 1, 4},        {"three_by_two.wav", 1, 3, 2, 5},
        {"one_bit.wav", 1, 8, 1, 1},          {"twelve_bits.wav", 1, 2, 3, 12},
        {"twenty_bits.wav", 1, 2, 5, 20},     {"float.wav", 3, 1, 4, 32},
        {"extensible.wav", 0xFFFE, 2, 4, 16},
    };
    ScopedWorkDir work("odd_voices");
    work.WriteBytes("back.wav", Canonical(1, 48000));
    for (const Case& c : cases) {
        auto bytes = Canonical(1, 48000);
        if (c.tag == 0xFFFE) {
            // The extended format chunk: 40 bytes, the sub-format's GUID starting with PCM.
            std::vector<uint8_t> ext(24, 0);
            ext[0] = 22;  // the size of the extension
            ext[2] = 16;  // valid bits
            ext[8] = 1;   // the sub-format: PCM
            bytes.insert(bytes.begin() + 36, ext.begin(), ext.end());
            platform::PutLE32(bytes, 16, 40);
            platform::PutLE32(bytes, 4, uint32_t(bytes.size() - 8));
        }
        platform::PutLE16(&bytes.at(20), c.tag);
        platform::PutLE16(&bytes.at(22), c.channels);
        platform::PutLE32(bytes, 28, 48000u * c.blockAlign);
        platform::PutLE16(&bytes.at(32), c.blockAlign);
        platform::PutLE16(&bytes.at(34), c.bits);
        std::string why;
        EXPECT_FALSE(shows::ParseWav(bytes, &why)) << c.file;
        work.WriteBytes(c.file, bytes);
    }
    LogCapture log;
    auto engine = shows::AudioEngine::Create(1.0f);
    shows::VoiceSet voices(engine);
    ASSERT_TRUE(voices.LoadWav("back.wav"));
    for (const Case& c : cases) EXPECT_FALSE(voices.LoadWav(c.file)) << c.file;
    EXPECT_EQ(voices.Count(), 1u);
    for (const Case& c : cases) {
        bool warned = false;
        for (const auto& line : log.Lines())
            warned |=
                line.find("warn") != std::string::npos && line.find(c.file) != std::string::npos;
        EXPECT_TRUE(warned) << c.file;
    }
    voices.AddReverbChains();
    voices.StartAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the mixer runs meanwhile
    voices.Clear();
}

// Voices on the real engine with the silent driver: a stereo vocal part gets a reverb that
// keeps its two channels, the backing track none.
TEST(VoiceSet, ReverbOnEveryVoiceButTheBackingTrack) {
    ScopedWorkDir work("voices");
    work.WriteBytes("back.wav", Canonical(2));
    work.WriteBytes("mono.WAV", Canonical(1));
    work.WriteBytes("stereo.wav", Canonical(2));
    work.Write("broken.wav", "RIFF....WAVE");
    LogCapture log;
    auto engine = shows::AudioEngine::Create(1.0f);
    shows::VoiceSet voices(engine);
    EXPECT_TRUE(voices.LoadWav("back.wav"));
    EXPECT_TRUE(voices.LoadWav("mono.wav"));  // found whatever its letter case
    EXPECT_TRUE(voices.LoadWav("stereo.wav"));
    EXPECT_FALSE(voices.LoadWav("missing.wav"));
    EXPECT_FALSE(voices.LoadWav("broken.wav"));
    ASSERT_EQ(voices.Count(), 3u);
    voices.AddReverbChains();
    voices.SetReverb(shows::ReverbParameters{});
    EXPECT_FALSE(voices.HasReverb(0));
    EXPECT_TRUE(voices.HasReverb(1));
    EXPECT_TRUE(voices.HasReverb(2));
    EXPECT_EQ(voices.Channels(2), 2);
    voices.StartAll();
    voices.Clear();
    EXPECT_EQ(voices.Count(), 0u);
    bool warned = false;
    for (const auto& line : log.Lines()) warned |= line.find("broken.wav") != std::string::npos;
    EXPECT_TRUE(warned);
}

}  // namespace

namespace {

// What the disk driver recorded: interleaved float stereo at the mastering rate.
struct Recording {
    std::vector<float> samples;
    uint32_t rate = 0;
    // Root mean square of both channels between two times in seconds.
    double Rms(double from, double to) const {
        const size_t a = size_t(from * rate) * 2,
                     b = std::min(samples.size(), size_t(to * rate) * 2);
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    }
};

// Plays a silent backing track and a short vocal burst for about a second, recorded by SDL's
// disk driver.
Recording Play(const TempDir& dir, float masterVolume, bool reverb) {
    const std::string out = (dir / "mix.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    Recording rec;
    {
        auto engine = shows::AudioEngine::Create(masterVolume);
        rec.rate = engine->MasterRate();
        shows::VoiceSet voices(engine);
        EXPECT_TRUE(voices.LoadWav((dir / "back.wav").string()));
        EXPECT_TRUE(voices.LoadWav((dir / "voice.wav").string()));
        if (reverb) {
            voices.AddReverbChains();
            voices.SetReverb(shows::ReverbParameters{});
        }
        voices.StartAll();
        // The driver mixes in real time; on a busy machine it may lag, so wait for a whole
        // second of mix (two float channels) rather than for a fixed time.
        const uintmax_t wanted = uintmax_t(rec.rate) * 2 * sizeof(float) * 11 / 10;
        for (int i = 0; i < 600; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::error_code ec;
            if (std::filesystem::file_size(out, ec) >= wanted && !ec) break;
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::ifstream in(out, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rec.samples.resize(raw.size() / sizeof(float));
    std::memcpy(rec.samples.data(), raw.data(), rec.samples.size() * sizeof(float));
    return rec;
}

// The vocal's dry signal ends after 0.25 s; its reverb goes on ringing, and the master
// volume silences everything.
TEST(VoiceSet, ReverbTailAndMasterVolumeInTheMix) {
    TempDir dir("mix");
    const uint32_t rate = 22050;
    dir.WriteBytes("back.wav",
                   demodata::WriteWav16(std::vector<int16_t>(rate * 3 / 2 * 2, 0), rate, 2));
    dir.WriteBytes("voice.wav",
                   demodata::WriteWav16(demodata::SineTone(440, 0.25f, rate, 20000), rate, 1));

    const Recording wet = Play(dir, 1.0f, true);
    ASSERT_GT(wet.rate, 0u);
    ASSERT_GT(wet.samples.size(), size_t(wet.rate));
    // The burst may start a little late: find the first sample above a whisper.
    size_t first = 0;
    while (first < wet.samples.size() && std::fabs(wet.samples[first]) < 0.01f) ++first;
    const double start = double(first / 2) / wet.rate;
    ASSERT_LT(start, 0.5) << "no dry signal";
    EXPECT_GT(wet.Rms(start + 0.05, start + 0.2), 0.05) << "dry signal";
    const double tail = wet.Rms(start + 0.35, start + 0.6);
    EXPECT_GT(tail, 1e-4) << "reverb tail after the dry signal";

    const Recording dry = Play(dir, 1.0f, false);
    size_t dryFirst = 0;
    while (dryFirst < dry.samples.size() && std::fabs(dry.samples[dryFirst]) < 0.01f) ++dryFirst;
    const double dryStart = double(dryFirst / 2) / dry.rate;
    EXPECT_LT(dry.Rms(dryStart + 0.35, dryStart + 0.6), tail / 10) << "no tail without reverb";

    const Recording silent = Play(dir, 0.0f, true);
    EXPECT_LT(silent.Rms(0, 1.0), 1e-6) << "master volume 0";
}

// A voice stopped while it plays (the next show chosen mid-song) fades out over a few
// milliseconds: the mix never steps from the tone to silence.
TEST(VoiceSet, AVoiceStoppedEarlyFadesOut) {
    TempDir dir("fade");
    const uint32_t rate = 48000;
    dir.WriteBytes("tone.wav",
                   demodata::WriteWav16(demodata::SineTone(440, 3.0f, rate, 20000), rate, 1));
    const std::string out = (dir / "mix.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    uint32_t mixRate = 0;
    {
        auto engine = shows::AudioEngine::Create(1.0f);
        mixRate = engine->MasterRate();
        shows::VoiceSet voices(engine);
        ASSERT_TRUE(voices.LoadWav((dir / "tone.wav").string()));
        voices.StartAll();
        // Bytes of mix written by the driver: wait in samples, not in wall time.
        const auto mixed = [&] {
            std::error_code ec;
            const uintmax_t size = std::filesystem::file_size(out, ec);
            return ec ? uintmax_t(0) : size / (2 * sizeof(float));
        };
        for (int i = 0; i < 500 && mixed() < mixRate * 3 / 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        voices.Clear();
        const uintmax_t stoppedAt = mixed();
        for (int i = 0; i < 500 && mixed() < stoppedAt + mixRate / 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::ifstream in(out, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> mix(raw.size() / sizeof(float));
    std::memcpy(mix.data(), raw.data(), mix.size() * sizeof(float));
    std::vector<float> left;
    for (size_t i = 0; i < mix.size(); i += 2) left.push_back(mix[i]);
    float peak = 0.0f, step = 0.0f;
    size_t end = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        peak = std::max(peak, std::fabs(left[i]));
        if (std::fabs(left[i]) > 1e-4f) end = i + 1;
        if (i > 0) step = std::max(step, std::fabs(left[i] - left[i - 1]));
    }
    ASSERT_GT(peak, 0.1f) << "the tone is in the mix";
    ASSERT_GT(end, size_t(mixRate) / 4) << "it played before the stop";
    ASSERT_LT(end + mixRate / 20, left.size()) << "the stop is in the recording";
    float last = 0.0f;  // the last millisecond before silence
    for (size_t i = end - mixRate / 1000; i < end; ++i) last = std::max(last, std::fabs(left[i]));
    EXPECT_LT(last, peak * 0.3f) << "the tone fades before it ends";
    // A 440 Hz tone moves at most 6% of its peak from one sample to the next; a cut, up to all of
    // it.
    EXPECT_LT(step, peak * 0.1f) << "no step in the mix";
}

// Without a sound device the voices are silent but still there: a file that would make a
// voice makes a silent one (a damaged one none, as with sound), and its position runs by
// the clock from the start to the file's length, so the show keeps its song's timing.
TEST(VoiceSet, WithoutAnEngineVoicesAreSilentAndKeepTheirLength) {
    ScopedWorkDir work("silent_voices");
    work.WriteBytes("long.wav", demodata::WriteWav16(std::vector<int16_t>(22050 * 20), 22050, 1));
    work.WriteBytes("short.wav", demodata::WriteWav16(std::vector<int16_t>(441), 22050, 1));
    work.Write("broken.wav", "RIFF....WAVE");
    shows::VoiceSet voices(nullptr);
    EXPECT_FALSE(voices.PositionOf(0).has_value());
    ASSERT_TRUE(voices.LoadWav("long.wav"));
    ASSERT_TRUE(voices.LoadWav("short.wav"));
    EXPECT_FALSE(voices.LoadWav("broken.wav"));
    EXPECT_FALSE(voices.LoadWav("missing.wav"));
    EXPECT_EQ(voices.Count(), 2u);
    voices.AddReverbChains();
    EXPECT_FALSE(voices.HasReverb(1)) << "a silent voice has no effect to set";
    voices.SetReverb(shows::ReverbParameters{});
    const auto before = voices.PositionOf(0);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->playedMs, 0u) << "not started yet";
    voices.StartAll();
    // The 20 ms voice has played out 100 ms later (a loaded machine only makes it later);
    // the 20 s one still plays, at a position no further than the time since its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto shortVoice = voices.PositionOf(1);
    ASSERT_TRUE(shortVoice.has_value());
    EXPECT_FALSE(shortVoice->playing);
    EXPECT_EQ(shortVoice->playedMs, 20u) << "held at its length";
    const auto longVoice = voices.PositionOf(0);
    ASSERT_TRUE(longVoice.has_value());
    EXPECT_TRUE(longVoice->playing);
    EXPECT_GE(longVoice->playedMs, 100u);
    voices.Truncate(1);
    EXPECT_EQ(voices.Count(), 1u);
    voices.Clear();
    EXPECT_EQ(voices.Count(), 0u);
}

}  // namespace
