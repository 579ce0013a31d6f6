/*
 * Builds one engine on first use and draws 32-bit values from an engine.
 */
#include "platform/random.h"

namespace platform {

std::mt19937& GetRandomEngine() {
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

uint32_t RandomEngineNext(std::mt19937& engine) {
    return static_cast<uint32_t>(engine());
}

}  // namespace platform
