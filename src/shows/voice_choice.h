#pragma once
// Which of a song's WAV files a girl sings and over which backing track.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace showdata {
class VYNKaraoke;
}

namespace shows {
class VoiceSet;

// Index of girl hg's vocal part in the song's sorted WAV list; nothing when the song has no
// part for her (the other data set's girls, or an index past the list).
std::optional<size_t> VoiceFileIndex(const showdata::VYNKaraoke& song, int32_t hg);

// The backing track she sings over: WAV 1 for a girl of the song's low-key list, else WAV 0.
size_t BackingTrackIndex(const showdata::VYNKaraoke& song, int32_t hg);

struct VoiceAssignment {
    bool voiced = false;
    bool hasMic = false;
    int32_t micBoneId = 0;
    bool muted = true;  // the mouth stays still without a voice
};

// Loads girl hg's voice into `voices`: the first voiced girl brings the backing track (voice
// 0, remembered in `loadedBackingTrack`); later girls sing only over the same track.
VoiceAssignment AssignVoice(VoiceSet& voices, const showdata::VYNKaraoke& song, int32_t hg,
                            std::filesystem::path& loadedBackingTrack);

}  // namespace shows
