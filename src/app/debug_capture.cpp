/*
 * Reads the capture frame numbers from the environment and tests each frame against them.
 */
#include "app/debug_capture.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {
std::optional<uint64_t> FrameFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    uint64_t frame = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, frame);
    // The whole text must be a number: "12x", "-1", " 12" and values beyond 64 bits count as
    // unset.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return frame;
}
}  // namespace

bool CaptureRequest::Wants(uint64_t n, std::optional<uint64_t> firstShowFrame) const {
    if (frame && n == *frame) return true;
    // A show that came on at frame 200 with showFrame 5 matches frame 205.
    return showFrame && firstShowFrame && n == *firstShowFrame + *showFrame;
}

CaptureRequest CaptureRequestFromEnvironment() {
    return {FrameFromEnvironment("VYN_CAPTURE_FRAME"),
            FrameFromEnvironment("VYN_CAPTURE_SHOW_FRAME")};
}

}  // namespace app
