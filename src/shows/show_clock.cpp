#include "shows/show_clock.h"

#include <algorithm>

#include "platform/log.h"

namespace shows {

void ShowClock::Start(uint32_t startTime) {
    *this = ShowClock{};
    start_ = startTime;
    lastLog_ = startTime;
}

uint32_t ShowClock::Advance(uint32_t now, std::optional<uint32_t> audioMs) {
    uint32_t estimate = now - start_;
    bool fresh = false;
    if (audioMs) {
        // The mixer moves the position a whole block at a time: between blocks the steady
        // clock fills in, up to a limit.
        if (!anchored_ || *audioMs != anchorAudio_) {
            anchored_ = true;
            anchorAudio_ = *audioMs;
            anchorSteady_ = now;
            fresh = true;
        }
        estimate = anchorAudio_ + std::min(now - anchorSteady_, kMaxLeadMs);
    } else if (anchored_) {
        estimate = anchorAudio_ + (now - anchorSteady_);
    }
    // Never back: a frame already shown stays shown.
    if (int32_t(estimate - elapsed_) > 0) elapsed_ = estimate;
    if (fresh && now - lastLog_ >= 1000) {
        lastLog_ = now;
        platform::Log()->debug("show clock {} ms, audio clock {} ms", elapsed_, anchorAudio_);
    }
    return start_ + elapsed_;
}

}  // namespace shows
