/*
 * Writes 16-bit PCM sound as WAV bytes and makes sine tones to put in it. The header sizes come
 * from the sample count, so all samples must be ready beforehand.
 */
#include "demodata/wav_writer.h"

#include <cmath>
#include <numbers>

#include "platform/byte_order.h"

namespace demodata {

namespace {
// WAV fields are little-endian.
void Tag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}
}  // namespace

Bytes WriteWav16(const std::vector<int16_t>& samples, uint32_t sampleRate, uint16_t channels) {
    const uint32_t dataSize = uint32_t(samples.size() * 2);
    const uint16_t blockAlign = uint16_t(channels * 2);
    Bytes out;
    Tag(out, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the 44-byte header, so four samples give 36 +
    // 8 = 44.
    platform::AppendLE32(out, 36 + dataSize);
    Tag(out, "WAVE");
    Tag(out, "fmt ");
    platform::AppendLE32(out, 16);
    platform::AppendLE16(out, 1);  // PCM
    platform::AppendLE16(out, channels);
    platform::AppendLE32(out, sampleRate);
    platform::AppendLE32(out, sampleRate * blockAlign);
    platform::AppendLE16(out, blockAlign);
    platform::AppendLE16(out, 16);
    Tag(out, "data");
    platform::AppendLE32(out, dataSize);
    for (int16_t s : samples) platform::AppendLE16(out, uint16_t(s));
    return out;
}

std::vector<int16_t> SineTone(float frequency, float seconds, uint32_t sampleRate, int16_t peak) {
    const size_t count = size_t(seconds * float(sampleRate));
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        // The phase comes from i itself, not a running sum, so rounding errors do not build up. At
        // 250 Hz and 1000 samples a second, sample 1 is peak and sample 3 is -peak.
        const double phase = 2.0 * std::numbers::pi * frequency * double(i) / sampleRate;
        samples[i] = int16_t(std::lround(peak * std::sin(phase)));
    }
    return samples;
}

}  // namespace demodata
