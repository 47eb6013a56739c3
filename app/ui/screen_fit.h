#pragma once
// Keeping a window on its screen: a window no bigger than the screen's free area (its frame
// included), placed inside it. Used when a window is first shown, so that a small screen or a
// large scale factor (QT_SCALE_FACTOR) never puts a title bar, a status bar or a button out of
// reach.
//
// Main thread only. Raises nothing.

#include <QRect>
#include <QSize>

class QWidget;

namespace flashwright::ui {

// What a window manager's frame adds to a window before the frame is known (title bar and
// borders), in device-independent pixels.
inline constexpr QSize FrameAllowance(16, 40);

// The largest client size of w that fits the free area of its screen with its frame (the frame
// as far as it is known, at least FrameAllowance when allowance is true). Empty without a
// screen.
QSize FreeClientSize(const QWidget *w, bool allowance);

// Resizes w to wanted, bounded by FreeClientSize and at least its minimum size, and moves it so
// that its frame lies inside the free area: centred when centre is true, else only as far as
// needed. Returns the client size it took.
QSize FitOnScreen(QWidget *w, QSize wanted, bool centre, bool allowance = true);

} // namespace flashwright::ui
