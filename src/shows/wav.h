#pragma once
// PCM WAV files: the RIFF chunks are walked with every size checked against the file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shows {

struct WavData {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    // Block alignment x 8 / channels, as the voices are created with; the file's own
    // bits-per-sample field is not used.
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> samples;
};

// The format and samples of a PCM WAV held in `bytes`; nothing (with `why` set) for a file
// that is not one: missing tags, chunk sizes past the end, no channels, a format other
// than PCM, samples of other than 8, 16, 24 or 32 bits (the mixer decodes no others), no
// samples.
std::optional<WavData> ParseWav(const std::vector<uint8_t>& bytes, std::string* why);
std::optional<WavData> ReadWav(const std::string& path, std::string* why);

}  // namespace shows
