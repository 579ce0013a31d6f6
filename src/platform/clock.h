#pragma once
#include <cstdint>

namespace platform {
// Milliseconds of a steady clock as an unsigned 32-bit count; it wraps after 49.7 days,
// so callers take differences unsigned.
uint32_t NowMs();
}  // namespace platform
