// Every test program runs with the environment the tests need, however it is started
// (ctest, by hand, under a debugger): lavapipe, a silent audio driver, no modal boxes,
// and the known leaks of the libraries we link suppressed.
#include <cstdlib>

#include "lsan_suppressions.h"

extern "C" const char* __lsan_default_suppressions() { return kLsanSuppressions; }

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("VYN_NO_MESSAGE_BOX", "1", 0);
    }
} gTestEnvironment;
}  // namespace
