#pragma once
// Background threads that yield the cores to the frame: a build beside the running stage
// (files decoded, bodies settled) may take longer, the frame must not.

namespace platform {

// How much less CPU priority a background thread takes (a nice increment: with nice 10
// against 0 a thread gets about a tenth of a core both want).
inline constexpr int kBackgroundNiceIncrement = 10;

// Lowers the calling thread's CPU priority by kBackgroundNiceIncrement (never raises it).
// Threads it starts afterwards inherit the lower priority. An unprivileged process cannot
// take the priority back, so this is for threads that stay in the background. False when
// the system refused (the thread then runs on at its priority).
bool LowerThisThreadPriority();

// The calling thread's nice value (higher is less priority).
int ThisThreadNiceValue();

}  // namespace platform
