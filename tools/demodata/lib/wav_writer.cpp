#include "demodata/wav_writer.h"

#include <cmath>
#include <numbers>

namespace demodata {

namespace {
// WAV fields are little-endian.
void Le(Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Tag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}
}  // namespace

Bytes WriteWav16(const std::vector<int16_t>& samples, uint32_t sampleRate, uint16_t channels) {
    const uint32_t dataSize = uint32_t(samples.size() * 2);
    const uint16_t blockAlign = uint16_t(channels * 2);
    Bytes out;
    Tag(out, "RIFF");
    Le(out, 36 + dataSize, 4);
    Tag(out, "WAVE");
    Tag(out, "fmt ");
    Le(out, 16, 4);
    Le(out, 1, 2);  // PCM
    Le(out, channels, 2);
    Le(out, sampleRate, 4);
    Le(out, sampleRate * blockAlign, 4);
    Le(out, blockAlign, 2);
    Le(out, 16, 2);
    Tag(out, "data");
    Le(out, dataSize, 4);
    for (int16_t s : samples) Le(out, uint16_t(s), 2);
    return out;
}

std::vector<int16_t> SineTone(float frequency, float seconds, uint32_t sampleRate, int16_t peak) {
    const size_t count = size_t(seconds * float(sampleRate));
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * double(i) / sampleRate;
        samples[i] = int16_t(std::lround(peak * std::sin(phase)));
    }
    return samples;
}

}  // namespace demodata
