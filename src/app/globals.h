#pragma once
#include <cstdint>

// VR mode, set from the command line before the settings are read.
extern bool gVRMode;
// Client size recorded on a resize; 0 when no resize is pending.
extern int32_t gPendingWidth;
extern int32_t gPendingHeight;
