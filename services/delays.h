#pragma once
// Paced waits that keep the window alive and serve the workers' hand-overs.

#include <chrono>
#include <cstdint>

namespace kiv {

void Delay(std::uint32_t ms, bool processMsgs = true, bool checkAbort = true);

// Milliseconds on the 64-bit monotonic clock.
inline std::int64_t TickCount64()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace kiv
