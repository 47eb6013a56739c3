#pragma once
// The widget map: a text file that names every visible window of the program and the place of
// each named control in it, for tests that drive the program from outside with the keyboard and
// the mouse (they click a control at its place, they never call it). Off unless started:
// the program starts it when the environment variable FLASHWRIGHT_WIDGET_MAP names the file.
//
// Main thread only. The map is rewritten (a new file renamed over the old one, so a reader
// never sees half of it) whenever what it shows has changed, checked every MapRefreshMs while
// the event loop runs. One line per window and per control, fields separated by tabs; a tab,
// a line feed or a backslash inside a text is written as \t, \n or \\:
//   W <window> <X window id, decimal> <title>
//   C <window> <control> <class> <x> <y> <width> <height> <enabled 0|1> <text>
// <window> is the window's object name (its class name when it has none); x and y are the
// control's place in its window's client area. <text> is what a button, label, line edit,
// check box or the current tab of a tab bar shows, else empty. Each tab of a tab bar is a
// control of its own, named <tab bar>.tab<index>, of class QTabBar::Tab, with the tab's text.
// Writing failures are reported once on the error stream; the program goes on without the map.

#include <QString>

namespace kiv {

inline constexpr int MapRefreshMs = 100;

// Starts writing the map into path (owned by the application object, lives as long as it).
void StartWidgetMap(const QString &path);

} // namespace kiv
