// The Vulkan loader unloads the driver and the validation layer when an instance goes
// away. Keeping them loaded for the whole program (a test program, or the viewer in a
// sanitized build) lets the leak checker name them in its reports (their own allocations
// are suppressed in lsan.supp) instead of showing frames of an unknown module.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepLoaded {
    KeepLoaded() {
        for (const char* lib : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }
} keepLoaded;

}  // namespace
