/*
 * Picks the WAV files for a girl of a song and loads them into a voice set shared by successive
 * calls. AssignVoice settles both file indexes before it loads anything, so a girl without a part
 * leaves the set untouched. An empty set makes her the first singer: her backing track goes in
 * ahead of her voice, and its path decides which later girls may join. The order of the calls
 * therefore decides which backing track plays.
 */
#include "shows/voice_choice.h"

#include <algorithm>

#include "platform/log.h"
#include "showdata/karaoke.h"
#include "shows/audio.h"

namespace shows {

std::optional<size_t> VoiceFileIndex(const showdata::VYNKaraoke& song, int32_t hg) {
    if (song.wavFiles.empty() || hg < 0 || hg > 22) return std::nullopt;
    const bool firstGirl = hg <= 12;
    int64_t index = 0;
    if (song.firstSeries) {
        if (!firstGirl) return std::nullopt;
        const bool lowKey = !song.low_key.empty();
        const int64_t base = 2 * int64_t(hg);
        // Example with hg 3, so base 6, in a low-key song: neither flag gives 8, have_vorl_verison
        // alone gives 10, both flags give 12. The bounds check below still applies to each result.
        if (!song.have_vorl_verison)
            index = base + (song.have_ex_verison || !lowKey ? 1 : 2);
        else if (!song.have_ex_verison)
            index = base + (lowKey ? 4 : 2);
        else
            index = base + (lowKey ? 6 : 1);
    } else {
        if (firstGirl) return std::nullopt;
        // Girls 13 to 22 land on the odd indexes 1 to 19.
        index = 2 * int64_t(hg) - 25;
    }
    if (index < 0 || size_t(index) >= song.wavFiles.size()) return std::nullopt;
    return size_t(index);
}

size_t BackingTrackIndex(const showdata::VYNKaraoke& song, int32_t hg) {
    return std::find(song.low_key.begin(), song.low_key.end(), hg) != song.low_key.end() ? 1 : 0;
}

VoiceAssignment AssignVoice(VoiceSet& voices, const showdata::VYNKaraoke& song, int32_t hg,
                            std::filesystem::path& loadedBackingTrack) {
    VoiceAssignment out;
    const std::optional<size_t> voice = VoiceFileIndex(song, hg);
    const size_t backingIndex = BackingTrackIndex(song, hg);
    if (!voice || backingIndex >= song.wavFiles.size()) return out;
    const std::filesystem::path& backing = song.wavFiles[backingIndex];
    // A file that will not load is named with the girl it silences, so a user finds it.
    if (voices.Count() == 0) {
        if (!voices.LoadWav(backing.string())) {
            platform::Log()->warn(
                "girl {}: the backing track {} cannot be loaded; she sings no part", hg,
                backing.string());
            return out;
        }
        loadedBackingTrack = backing;
    } else if (backing != loadedBackingTrack) {
        return out;  // only girls sharing the first backing track sing
    }
    const std::string part = song.wavFiles[*voice].string();
    // A failed load is only logged: the backing track stays loaded, and she still counts as
    // voiced, unmuted and fit for a microphone.
    if (!voices.LoadWav(part))
        platform::Log()->warn("girl {}: her voice {} cannot be loaded; she sings in silence", hg,
                              part);
    out.voiced = true;
    out.muted = false;
    switch (song.mic_type) {
        case showdata::MicType::Right:
            out.hasMic = true;
            out.micBoneId = 30;
            break;
        case showdata::MicType::Left:
            out.hasMic = true;
            out.micBoneId = 54;
            break;
        default:
            break;
    }
    return out;
}

}  // namespace shows
