#pragma once
// Helpers of the widget tests: acting on the modal box that a call is about to show.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// Runs act once on the active modal window as soon as one is shown and active (keyboard
// shortcuts reach only the active window), checked every few milliseconds by a timer that the
// modal loop serves. A window that is not activated within 5 s is acted on all the same, so a
// failing platform ends the test with a failure rather than a hang.
inline void WhenModalShown(std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer();
    timer->setInterval(5);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (!w->isActiveWindow() && ++*ticks < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}
