/*
 * Opens the sound engine and plays a show's WAV files as a group of voices kept in one vector.
 * LoadWav appends a voice with its buffer already queued, AddReverbChains and SetReverb then work
 * on the loaded voices from index 1 up, and StartAll sets them off together. PositionOf reports
 * progress from the engine's counters, or from the clock when there is no engine. Voices leave the
 * set through Truncate, which fades them before it destroys them. The set shares ownership of the
 * engine, so the engine outlives its voices.
 */
#include "shows/audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <FAPO.h>
#include <FAudio.h>
#include <FAudioFX.h>

#include "platform/clock.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "shows/wav.h"

namespace shows {

namespace {

[[noreturn]] void AudioStartFailure(int step) {
    throw platform::FatalError(1, {"XAudioの初期化に失敗しました。step." + std::to_string(step)},
                               std::nullopt, platform::FatalLevel::Error);
}

// The engine's reverb takes its own record, shorter than the game's: every field is copied
// by name, never the block as a whole.
FAudioFXReverbParameters9 ToEngine(const ReverbParameters& p) {
    FAudioFXReverbParameters9 out{};
    out.WetDryMix = p.WetDryMix;
    out.ReflectionsDelay = p.ReflectionsDelay;
    out.ReverbDelay = p.ReverbDelay;
    out.RearDelay = p.RearDelay;
    out.SideDelay = p.SideDelay;
    out.PositionLeft = p.PositionLeft;
    out.PositionRight = p.PositionRight;
    out.PositionMatrixLeft = p.PositionMatrixLeft;
    out.PositionMatrixRight = p.PositionMatrixRight;
    out.EarlyDiffusion = p.EarlyDiffusion;
    out.LateDiffusion = p.LateDiffusion;
    out.LowEQGain = p.LowEQGain;
    out.LowEQCutoff = p.LowEQCutoff;
    out.HighEQGain = p.HighEQGain;
    out.HighEQCutoff = p.HighEQCutoff;
    out.RoomFilterFreq = p.RoomFilterFreq;
    out.RoomFilterMain = p.RoomFilterMain;
    out.RoomFilterHF = p.RoomFilterHF;
    out.ReflectionsGain = p.ReflectionsGain;
    out.ReverbGain = p.ReverbGain;
    out.DecayTime = p.DecayTime;
    out.Density = p.Density;
    out.RoomSize = p.RoomSize;
    return out;
}

}  // namespace

std::shared_ptr<AudioEngine> AudioEngine::Create(float masterVolume) {
    // The constructor is private, so make_shared cannot be used here. The pointer owns the object
    // from the start: when a later step throws, the destructor releases whatever had been created.
    std::shared_ptr<AudioEngine> audio(new AudioEngine());
    if (FAudioCreate(&audio->engine_, 0, FAUDIO_DEFAULT_PROCESSOR) != 0 || !audio->engine_)
        AudioStartFailure(2);
    if (FAudio_CreateMasteringVoice(audio->engine_, &audio->master_, FAUDIO_DEFAULT_CHANNELS,
                                    FAUDIO_DEFAULT_SAMPLERATE, 0, 0, nullptr) != 0 ||
        !audio->master_)
        AudioStartFailure(3);
    // Channels and rate were left to the engine's defaults above, so the values it settled on are
    // read back from the voice.
    FAudioVoiceDetails details{};
    FAudioVoice_GetVoiceDetails(audio->master_, &details);
    audio->channels_ = details.InputChannels;
    audio->rate_ = details.InputSampleRate;
    FAudioVoice_SetVolume(audio->master_, masterVolume, FAUDIO_COMMIT_NOW);
    return audio;
}

AudioEngine::~AudioEngine() {
    // The mastering voice belongs to the engine and is destroyed first. Both checks are needed
    // because a failed Create destroys a half-built object.
    if (master_) FAudioVoice_DestroyVoice(master_);
    if (engine_) {
        FAudio_StopEngine(engine_);
        FAudio_Release(engine_);
    }
}

VoiceSet::VoiceSet(std::shared_ptr<AudioEngine> engine) : engine_(std::move(engine)) {}

VoiceSet::~VoiceSet() {
    Clear();
}

bool VoiceSet::LoadWav(const std::string& path) {
    // A missing file gives no warning; one that exists but cannot be used does.
    if (!platform::FileExists(path)) return false;
    std::string why;
    std::optional<WavData> wav = ReadWav(platform::ResolvePath(path), &why);
    if (!wav) {
        platform::Log()->warn("voice {}: {}; no voice", path, why);
        return false;
    }
    Voice v;
    v.channels = wav->channels;
    v.rate = wav->samplesPerSec;
    v.blockAlign = wav->blockAlign;
    // One frame holds a sample for every channel: 176400 bytes with a block of 4 are 44100 frames.
    // A zero block size gives no frames instead of a division by zero.
    v.frames = wav->blockAlign ? wav->samples.size() / wav->blockAlign : 0;
    // A silent voice keeps the numbers but not the sample data, which goes with `wav`.
    if (!engine_) {
        voices_.push_back(std::move(v));
        return true;
    }
    FAudioWaveFormatEx format{};
    format.wFormatTag = wav->formatTag;
    format.nChannels = wav->channels;
    format.nSamplesPerSec = wav->samplesPerSec;
    format.nAvgBytesPerSec = wav->avgBytesPerSec;
    format.nBlockAlign = wav->blockAlign;
    format.wBitsPerSample = wav->bitsPerSample;
    if (FAudio_CreateSourceVoice(engine_->Handle(), &v.voice, &format, 0, FAUDIO_DEFAULT_FREQ_RATIO,
                                 nullptr, nullptr, nullptr) != 0 ||
        !v.voice) {
        platform::Log()->warn("voice {}: the voice cannot be created; no voice", path);
        return false;
    }
    // The engine is given a pointer into `samples`, not a copy. Moving the Voice, here or when
    // voices_ grows, hands the same heap block on, so the pointer stays good; resizing `samples`
    // after this would break it.
    v.samples = std::move(wav->samples);
    FAudioBuffer buffer{};
    buffer.Flags = FAUDIO_END_OF_STREAM;
    buffer.AudioBytes = static_cast<uint32_t>(v.samples.size());
    buffer.pAudioData = v.samples.data();
    FAudioSourceVoice_SubmitSourceBuffer(v.voice, &buffer, nullptr);
    voices_.push_back(std::move(v));
    return true;
}

void VoiceSet::AddReverbChains() {
    for (size_t i = 1; i < voices_.size(); ++i) {
        Voice& v = voices_[i];
        if (!v.voice) continue;  // silent
        FAPO* reverb = nullptr;
        if (FAudioCreateReverb9(&reverb, 0) != 0 || !reverb) {
            platform::Log()->warn("voice {}: no reverb effect", i);
            continue;
        }
        // The reverb gives out what it takes in: as many channels as the voice feeds it.
        FAudioEffectDescriptor descriptor{reverb, 1, v.channels};
        FAudioEffectChain chain{1, &descriptor};
        // The result is kept per voice so that SetReverb skips those whose chain could not be set.
        v.reverb = FAudioVoice_SetEffectChain(v.voice, &chain) == 0;
        if (!v.reverb) platform::Log()->warn("voice {}: the reverb cannot be attached", i);
        reverb->Release(reverb);  // the voice keeps its own reference
    }
}

void VoiceSet::SetReverb(const ReverbParameters& params) {
    if (voices_.size() < 2) return;
    const FAudioFXReverbParameters9 engineParams = ToEngine(params);
    // Effect 0 is the reverb, the only effect in the chain that AddReverbChains attaches.
    for (size_t i = 1; i < voices_.size(); ++i)
        if (voices_[i].reverb)
            FAudioVoice_SetEffectParameters(voices_[i].voice, 0, &engineParams, sizeof engineParams,
                                            FAUDIO_COMMIT_NOW);
}

void VoiceSet::StartAll() {
    if (voices_.empty()) return;
    if (!engine_) {
        // One reading serves all silent voices, so they share a start just as the audible ones do.
        const uint32_t now = platform::NowMs();
        for (Voice& v : voices_) {
            v.startedAt = now;
            v.started = true;
        }
        return;
    }
    // One operation set, so that the backing track and the vocals begin on the same sample.
    constexpr uint32_t kOperationSet = 1;
    // Start with an operation set only records the request; nothing is heard until the commit
    // below.
    for (Voice& v : voices_) {
        FAudioSourceVoice_Start(v.voice, 0, kOperationSet);
        v.started = true;
    }
    FAudio_CommitOperationSet(engine_->Handle(), kOperationSet);
}

std::optional<VoiceSet::Position> VoiceSet::PositionOf(size_t voice) const {
    if (voice >= voices_.size() || voices_[voice].rate == 0) return std::nullopt;
    const Voice& v = voices_[voice];
    Position p;
    if (!v.voice) {
        // The product is formed in 64 bits: 88200 frames at 44100 Hz give 2000 ms. Asked 2500 ms
        // after StartAll, the voice reports 2000 ms played and no longer playing.
        const uint64_t lengthMs = v.frames * 1000 / v.rate;
        // The 32-bit difference stays right when the millisecond counter wraps: from 4294967290 to
        // 10 is 16 ms. A voice not yet started stays at 0.
        const uint64_t ms = v.started ? uint32_t(platform::NowMs() - v.startedAt) : 0;
        p.playedMs = static_cast<uint32_t>(std::min(ms, lengthMs));
        p.playing = ms < lengthMs;
        return p;
    }
    FAudioVoiceState state{};
    FAudioSourceVoice_GetState(v.voice, &state, 0);
    p.playedMs = static_cast<uint32_t>(state.SamplesPlayed * 1000 / v.rate);
    // One buffer is submitted per voice, so the count drops to zero when the file has been played.
    // A loaded voice that has not been started counts as playing too.
    p.playing = state.BuffersQueued > 0;
    return p;
}

void VoiceSet::Clear() {
    Truncate(0);
}

void VoiceSet::FadeOut(size_t count) {
    // The mixer reads a voice's samples a block (10 ms) at a time from where it has played:
    // the fade is written far enough ahead of that, then played before the voice stops.
    constexpr uint64_t kAheadMs = 30, kFadeMs = 5;
    // The fade normally ends about 35 ms on; the limit keeps a voice that does not advance from
    // holding up the caller.
    constexpr uint32_t kMaxWaitMs = 200;
    struct Pending {
        const Voice* voice;
        uint64_t until;  // the frame the fade has ended by
    };
    // The entries point into voices_, which must not change size before the wait is over.
    std::vector<Pending> pending;
    for (size_t i = count; i < voices_.size(); ++i) {
        Voice& v = voices_[i];
        if (!v.voice || !v.started || v.blockAlign == 0 || v.channels == 0 || v.rate == 0) continue;
        FAudioVoiceState state{};
        FAudioSourceVoice_GetState(v.voice, &state, 0);
        if (state.BuffersQueued == 0) continue;  // played out
        const uint64_t frames = v.samples.size() / v.blockAlign;
        // At 48000 Hz with 48000 frames played, the fade starts at frame 49440 and is 240 frames
        // long. Its first frame has gain 239/240, its last, 49679, has 0, and the rest of the
        // buffer is silenced.
        const uint64_t from = state.SamplesPlayed + v.rate * kAheadMs / 1000;
        const uint64_t length = std::max<uint64_t>(1, v.rate * kFadeMs / 1000);
        // Bytes of one channel's sample: a block of 4 with 2 channels gives 2.
        const size_t bytes = v.blockAlign / v.channels;
        for (uint64_t f = from; f < frames; ++f) {
            const float gain =
                f < from + length ? 1.0f - float(f - from + 1) / float(length) : 0.0f;
            uint8_t* frame = v.samples.data() + f * v.blockAlign;
            for (uint16_t c = 0; c < v.channels; ++c) {
                uint8_t* p = frame + c * bytes;
                if (bytes == 1) {  // unsigned, silence at 128
                    p[0] = static_cast<uint8_t>(128 + std::lround((int(p[0]) - 128) * gain));
                    continue;
                }
                // The little-endian bytes are joined, then shifted up and back to spread the sign:
                // FE FF is read as 65534 and becomes -2; at gain 0.5 it is written back as -1, FF
                // FF.
                int64_t value = 0;
                for (size_t b = 0; b < bytes; ++b) value |= int64_t(p[b]) << (8 * b);
                const int shift = int(64 - 8 * bytes);
                value = (value << shift) >> shift;  // sign-extended
                value = std::llround(double(value) * gain);
                for (size_t b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(value >> (8 * b));
            }
        }
        // Near the end of the file the fade may not fit, so the target is capped at the last
        // frame.
        pending.push_back({&v, std::min(frames, from + length)});
    }
    const uint64_t start = platform::RunTimeMs();
    while (!pending.empty() && platform::RunTimeMs() - start < kMaxWaitMs) {
        std::erase_if(pending, [](const Pending& p) {
            FAudioVoiceState state{};
            FAudioSourceVoice_GetState(p.voice->voice, &state, 0);
            return state.BuffersQueued == 0 || state.SamplesPlayed >= p.until;
        });
        if (!pending.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void VoiceSet::Truncate(size_t count) {
    FadeOut(count);
    // The source voice reads from `samples`, so it is destroyed before pop_back frees them. A
    // count at or above the present size removes nothing.
    while (voices_.size() > count) {
        Voice& v = voices_.back();
        if (v.voice) {
            FAudioSourceVoice_Stop(v.voice, 0, FAUDIO_COMMIT_NOW);
            FAudioVoice_DestroyVoice(v.voice);
        }
        voices_.pop_back();
    }
}

}  // namespace shows
