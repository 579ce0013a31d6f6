#pragma once
// A screen capture without a key press: VYN_CAPTURE_FRAME=N asks for "capturedImage.dds" at
// the end of frame N (counted from 0), so scripts and tests can take a picture of a run.
#include <cstdint>
#include <optional>

namespace app {

std::optional<uint64_t> CaptureFrameFromEnvironment();

}  // namespace app
