#pragma once
// The fonts the windows name ("Tahoma", "Arial", "Courier New", "Times New Roman") fall back to
// the metric-compatible Liberation fonts where the originals are not installed, so text widths
// and line heights match the designed layouts. Main thread, once after the application object
// exists; calling it again does nothing more.

namespace kiv {

void InstallFontSubstitutes();

} // namespace kiv
