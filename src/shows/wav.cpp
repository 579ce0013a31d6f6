/*
 * Turns the bytes of a WAV file into a format description and a copy of its samples. ReadWav
 * fetches the file and hands it to ParseWav, which walks the chunks up to the first data chunk and
 * judges the format only after the walk. Each refusal goes through Fail, which stores the reason
 * if the caller asked for one and returns an empty result.
 */
#include "shows/wav.h"

#include <cstring>
#include <string>

#include "platform/paths.h"

namespace shows {

namespace {

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor the
// alignment of p matters.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::optional<WavData> Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return std::nullopt;
}

}  // namespace

std::optional<WavData> ParseWav(const std::vector<uint8_t>& bytes, std::string* why) {
    const size_t size = bytes.size();
    const uint8_t* b = bytes.data();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return Fail(why, "no RIFF WAVE header");
    WavData wav;
    bool haveFormat = false, haveData = false;
    size_t at = 12;
    // `at` never exceeds `size` here, because the loop breaks below when it does; otherwise this
    // unsigned subtraction would wrap. Fewer than 8 bytes left over cannot hold a chunk header and
    // are ignored.
    while (size - at >= 8 && !haveData) {
        const uint8_t* chunk = b + at;
        const uint64_t length = U32(chunk + 4);
        if (length > size - at - 8) return Fail(why, "a chunk runs past the end of the file");
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return Fail(why, "the format chunk is too short");
            wav.formatTag = U16(body);
            wav.channels = U16(body + 2);
            wav.samplesPerSec = U32(body + 4);
            wav.avgBytesPerSec = U32(body + 8);
            wav.blockAlign = U16(body + 12);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Fail(why, "the data chunk comes before the format");
            wav.samples.assign(body, body + length);
            haveData = true;
        }
        at += 8 + length + (length & 1);  // chunks are padded to even sizes
        // An odd last chunk without its padding byte puts `at` one past the end: length 5 advances
        // by 14 where only 13 bytes remained.
        if (at > size) break;
    }
    if (!haveFormat) return Fail(why, "no format chunk");
    if (!haveData) return Fail(why, "no data chunk");
    if (wav.formatTag != 1)
        return Fail(why, "not PCM (format " + std::to_string(wav.formatTag) + ")");
    if (wav.channels == 0) return Fail(why, "no channels");
    if (wav.blockAlign == 0 || wav.samplesPerSec == 0) return Fail(why, "no sample size or rate");
    // The mixer has decoders for whole-byte samples only: anything else is created without
    // complaint and then crashes the audio thread, so it never becomes a voice.
    const uint32_t bits = uint32_t(wav.blockAlign) * 8 / wav.channels;
    // Four bytes for 2 channels give 16 bits. The remainder is tested as well because the division
    // truncates: 33 bytes for 16 channels would also come out as 16.
    if (wav.blockAlign % wav.channels != 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return Fail(why, "an unusable sample size (block alignment " +
                             std::to_string(wav.blockAlign) + " for " +
                             std::to_string(wav.channels) + " channels)");
    wav.bitsPerSample = static_cast<uint16_t>(bits);
    if (wav.samples.empty()) return Fail(why, "no samples");
    return wav;
}

std::optional<WavData> ReadWav(const std::string& path, std::string* why) {
    auto bytes = platform::ReadWholeFile(path);
    if (!bytes) return Fail(why, "cannot be read");
    return ParseWav(*bytes, why);
}

}  // namespace shows
