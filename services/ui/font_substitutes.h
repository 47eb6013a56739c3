#pragma once
// The fonts the windows name ("Tahoma", "Arial", "Courier New", "Times New Roman") fall back to
// the metric-compatible Liberation fonts where those are not installed, so that text widths and
// line heights are the ones the windows' layouts are sized for. Main thread, once after the
// application object exists; calling it again does nothing more.

namespace kiv {

void InstallFontSubstitutes();

} // namespace kiv
