/*
 * Defines the shared VR flag and pending client size, initially off and zero.
 */
#include "app/globals.h"

bool gVRMode = false;
int32_t gPendingWidth = 0;
int32_t gPendingHeight = 0;
