#pragma once
// Helpers of the widget tests: acting on the modal box that a call is about to show.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs act on the active modal window as soon as one is shown (checked every few milliseconds
// by a timer of the modal loop), once.
inline void WhenModalShown(std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}
