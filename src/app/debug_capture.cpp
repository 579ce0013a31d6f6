#include "app/debug_capture.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace app {

std::optional<uint64_t> CaptureFrameFromEnvironment() {
    const char* text = std::getenv("VYN_CAPTURE_FRAME");
    if (!text || !*text) return std::nullopt;
    uint64_t frame = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, frame);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return frame;
}

}  // namespace app
