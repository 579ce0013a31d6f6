#pragma once
// PCM WAV files with the plain 44-byte header (RIFF, "fmt " of 16 bytes, "data").
#include <cstdint>
#include <vector>

#include "demodata/be_writer.h"

namespace demodata {

// Interleaved 16-bit samples for `channels` channels at `sampleRate`.
Bytes WriteWav16(const std::vector<int16_t>& samples, uint32_t sampleRate, uint16_t channels);

// A mono sine tone of `seconds` at `frequency` Hz and the given peak amplitude.
std::vector<int16_t> SineTone(float frequency, float seconds, uint32_t sampleRate, int16_t peak);

}  // namespace demodata
