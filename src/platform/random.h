#pragma once
#include <cstdint>
#include <random>

namespace platform {

// The process-wide engine of the show-selection script: MT19937 seeded once from the
// system's random device. Only the main thread draws from it.
std::mt19937& GetRandomEngine();
uint32_t RandomEngineNext(std::mt19937& engine);

}  // namespace platform
