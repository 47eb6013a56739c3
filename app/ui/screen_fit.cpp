/*
 * Sizes a widget and places it within its screen's available geometry. FreeClientSize subtracts
 * the frame, either as known or at least FrameAllowance, from the free area. FitOnScreen resizes
 * against that bound and then moves the framed rectangle inside the free area. Without any screen,
 * nothing changes.
 */
#include "app/ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace flashwright::ui {

namespace {

const QScreen *ScreenOf(const QWidget *w)
{
    // A widget that is not yet on a screen falls back to the primary screen, which can itself be
    // null.
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

QSize FrameOf(const QWidget *w, bool allowance)
{
    const QSize frame = w->frameGeometry().size() - w->size();
    return allowance ? frame.expandedTo(FrameAllowance) : frame;
}

} // namespace

QSize FreeClientSize(const QWidget *w, bool allowance)
{
    const QScreen *s = ScreenOf(w);
    if (!s)
        return {};
    return s->availableGeometry().size() - FrameOf(w, allowance);
}

QSize FitOnScreen(QWidget *w, QSize wanted, bool centre, bool allowance)
{
    const QScreen *s = ScreenOf(w);
    if (!s)
        return w->size();
    const QSize most = FreeClientSize(w, allowance);
    w->resize(wanted.boundedTo(most).expandedTo(w->minimumSize()));
    const QRect free = s->availableGeometry();
    const QSize frame = FrameOf(w, allowance);
    QRect placed(w->frameGeometry().topLeft(), w->size() + frame);
    if (centre) {
        placed.moveCenter(free.center());
    } else {
        // Right and bottom are pulled in first, then left and top are pushed out. A frame larger
        // than the free area therefore ends at the free area's top-left corner.
        placed.moveRight(std::min(placed.right(), free.right()));
        placed.moveBottom(std::min(placed.bottom(), free.bottom()));
        placed.moveLeft(std::max(placed.left(), free.left()));
        placed.moveTop(std::max(placed.top(), free.top()));
    }
    w->move(placed.topLeft());
    return w->size();
}

} // namespace flashwright::ui
