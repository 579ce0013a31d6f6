#pragma once
// Sound: the audio engine with its mastering voice, and a show's voices (a backing track
// and the girls' vocal parts) with a reverb on every vocal part.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The engine's own types, as its header declares them.
typedef struct FAudio FAudio;
typedef struct FAudioVoice FAudioVoice;

namespace shows {

// The reverb of every vocal part, field by field as the game's reverb record holds them
// (its late-field switch included, which the engine's reverb here does not have).
struct ReverbParameters {
    float WetDryMix = 20.0f;
    uint32_t ReflectionsDelay = 140;
    uint8_t ReverbDelay = 8;
    uint8_t RearDelay = 5;
    uint8_t SideDelay = 0;
    uint8_t PositionLeft = 6;
    uint8_t PositionRight = 6;
    uint8_t PositionMatrixLeft = 27;
    uint8_t PositionMatrixRight = 27;
    uint8_t EarlyDiffusion = 8;
    uint8_t LateDiffusion = 8;
    uint8_t LowEQGain = 8;
    uint8_t LowEQCutoff = 4;
    uint8_t HighEQGain = 8;
    uint8_t HighEQCutoff = 4;
    float RoomFilterFreq = 5200.0f;
    float RoomFilterMain = 0.0f;
    float RoomFilterHF = 0.5f;
    float ReflectionsGain = 0.0f;
    float ReverbGain = 0.0f;
    float DecayTime = 3.0f;
    float Density = 100.0f;
    float RoomSize = 0.0f;
    bool DisableLateField = false;
};

// The engine and its mastering voice, released together.
class AudioEngine {
public:
    // Starts the engine and its mastering voice at `masterVolume`. A failure throws
    // platform::FatalError (status 1) naming the step that failed.
    static std::shared_ptr<AudioEngine> Create(float masterVolume);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    FAudio* Handle() const { return engine_; }
    uint32_t MasterChannels() const { return channels_; }
    uint32_t MasterRate() const { return rate_; }

private:
    AudioEngine() = default;
    FAudio* engine_ = nullptr;
    FAudioVoice* master_ = nullptr;  // the mastering voice
    uint32_t channels_ = 0;
    uint32_t rate_ = 0;
};

// The voices of one show: voice 0 is the backing track, every further voice one girl's
// vocal part. The sample buffers live as long as their voices. Without an engine (no sound
// device) the voices are silent: each WAV is still read and checked, and its position runs
// by the steady clock from StartAll, so a show keeps the timing it has with sound (its song
// ends with its backing track, its girls' mouths move).
class VoiceSet {
public:
    explicit VoiceSet(std::shared_ptr<AudioEngine> engine);
    ~VoiceSet();
    VoiceSet(const VoiceSet&) = delete;
    VoiceSet& operator=(const VoiceSet&) = delete;

    // Appends a voice playing the WAV file at `path` (not started). False, with a warning
    // for a file that exists but is no usable PCM WAV, when nothing was appended.
    bool LoadWav(const std::string& path);
    // A reverb effect on every voice but the backing track, enabled, with as many output
    // channels as the voice has.
    void AddReverbChains();
    // Applies `params` to the reverb of every voice but the backing track.
    void SetReverb(const ReverbParameters& params);
    // Starts every voice together.
    void StartAll();
    // Stops and destroys every voice and frees its samples; a voice still playing fades out
    // over a few milliseconds first (bounded wait), so the sound never steps to zero.
    void Clear();
    // The same for the voices from `count` on (the last appended first).
    void Truncate(size_t count);

    // Where voice `voice` is: milliseconds of its samples played, and whether it still has
    // samples to play. Nothing for a voice that does not exist.
    struct Position {
        uint32_t playedMs = 0;
        bool playing = false;
    };
    std::optional<Position> PositionOf(size_t voice) const;

    size_t Count() const { return voices_.size(); }
    uint16_t Channels(size_t voice) const { return voices_.at(voice).channels; }
    bool HasReverb(size_t voice) const { return voices_.at(voice).reverb; }

private:
    struct Voice {
        FAudioVoice* voice = nullptr;  // a source voice; null for a silent one
        std::vector<uint8_t> samples;  // empty for a silent voice
        uint64_t frames = 0;           // sample frames of the file
        uint32_t startedAt = 0;        // steady ms of StartAll, for a silent voice
        uint16_t channels = 0;
        uint32_t rate = 0;
        uint16_t blockAlign = 0;
        bool reverb = false;
        bool started = false;
    };
    void FadeOut(size_t count);

    std::shared_ptr<AudioEngine> engine_;
    std::vector<Voice> voices_;
};

}  // namespace shows
