#pragma once
// A screen capture without a key press, so scripts and tests can take a picture of a run:
// VYN_CAPTURE_FRAME=N asks for "capturedImage.dds" at the end of frame N (counted from 0),
// VYN_CAPTURE_SHOW_FRAME=N at the end of the Nth frame after the first show came on the
// stage (0: the frame it came on), whenever its load ends.
#include <cstdint>
#include <optional>

namespace app {

struct CaptureRequest {
    std::optional<uint64_t> frame;      // VYN_CAPTURE_FRAME
    std::optional<uint64_t> showFrame;  // VYN_CAPTURE_SHOW_FRAME

    // Whether frame `frame` is the one to capture; `firstShowFrame` is the frame the first
    // show came on, when it has.
    bool Wants(uint64_t frame, std::optional<uint64_t> firstShowFrame) const;
};

CaptureRequest CaptureRequestFromEnvironment();

}  // namespace app
