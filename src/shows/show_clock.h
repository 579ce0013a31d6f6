#pragma once
// The clock a show runs by: the steady clock, held to the play position of the show's
// backing track while that plays, so that the dance stays on the music even when the sound
// device runs a little fast or slow.
#include <cstdint>
#include <optional>

namespace shows {

class ShowClock {
public:
    // The longest the clock runs on past the backing track's last position (a device that
    // stalls holds the show after this much).
    static constexpr uint32_t kMaxLeadMs = 50;

    // A show started at `startTime` (steady clock, ms).
    void Start(uint32_t startTime);
    // The show's time at steady time `now`. `audioMs`: the backing track's play position in
    // ms while it plays, nothing when the show has none or it has played out (the steady
    // clock then runs on from the last position). Never goes back.
    uint32_t Advance(uint32_t now, std::optional<uint32_t> audioMs);

    // Show time since the start.
    uint32_t Elapsed() const { return elapsed_; }

private:
    uint32_t start_ = 0;
    uint32_t elapsed_ = 0;
    bool anchored_ = false;
    uint32_t anchorAudio_ = 0;   // the last position read
    uint32_t anchorSteady_ = 0;  // when it was first read
    uint32_t lastLog_ = 0;
};

}  // namespace shows
