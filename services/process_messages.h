#pragma once

namespace kiv {

// On the main thread: serves the hand-over queue and lets the application handle its queued
// events; returns false. On another thread it does nothing and returns true.
bool ProcessMessages();

} // namespace kiv
