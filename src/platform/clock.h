#pragma once
#include <cstdint>

namespace platform {
// Milliseconds of a steady clock as an unsigned 32-bit count; it wraps after 49.7 days,
// so callers take differences unsigned.
uint32_t NowMs();

// The clock of every time limit: nanoseconds of a steady clock less the time the process
// spent stopped (SIGSTOP, Ctrl-Z, a debugger) until it was continued, so that no limit runs
// out while the process could not run.
uint64_t RunTimeNs();
uint64_t RunTimeMs();
// Starts the heartbeat that dates a stop; once, from the entry function before it makes any
// thread (SIGCONT stays blocked in the caller and the threads made after). Without it the
// run time is the steady clock's.
void StartRunTimeClock();
}  // namespace platform
