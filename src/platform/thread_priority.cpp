#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
// On Linux the nice value belongs to each thread, addressed by its thread id.
id_t ThisThreadId() {
    return static_cast<id_t>(syscall(SYS_gettid));
}
}  // namespace

int ThisThreadNiceValue() {
    errno = 0;
    return getpriority(PRIO_PROCESS, ThisThreadId());
}

bool LowerThisThreadPriority() {
    const int now = ThisThreadNiceValue();
    if (errno != 0) return false;
    return setpriority(PRIO_PROCESS, ThisThreadId(), now + kBackgroundNiceIncrement) == 0;
}

}  // namespace platform
