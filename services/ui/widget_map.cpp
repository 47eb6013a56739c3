/*
 * Builds the widget map as one text from the top-level widgets and writes it to a file. A writer
 * parented to the application object rebuilds the text on each tick of its timer. It writes
 * through QSaveFile only when the text differs from what it last wrote. After the first failed
 * write it stops writing.
 */
#include "services/ui/widget_map.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace kiv {

namespace {

QString Escaped(QString text)
{
    // Backslashes are doubled first. Otherwise the backslash written for a tab or a line feed
    // would be doubled again.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

QString ShownText(const QWidget *w)
{
    // A check box is a QAbstractButton, so the first cast covers it. A tab bar gives only its
    // current tab's text here.
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (const auto *t = qobject_cast<const QTabBar *>(w))
        return t->tabText(t->currentIndex());
    return QString();
}

QString WindowName(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

class TWidgetMapWriter : public QObject {
public:
    TWidgetMapWriter(const QString &path, QObject *parent) : QObject(parent), FPath(path)
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Refresh(); });
        // The first map is built one interval after construction, not at once.
        timer->start(MapRefreshMs);
    }

private:
    void Refresh()
    {
        QString map;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            // winId() would create a native window, so windows without one are skipped.
            if (!top->isVisible() || !top->testAttribute(Qt::WA_WState_Created))
                continue;
            const QString window = Escaped(WindowName(top));
            map += QStringLiteral("W\t%1\t%2\t%3\n")
                       .arg(window)
                       .arg(top->winId())
                       .arg(Escaped(top->windowTitle()));
            for (QWidget *w : top->findChildren<QWidget *>()) {
                // Children that are windows of their own, such as dialogs, fail window() == top
                // and are listed under their own W line.
                if (w->objectName().isEmpty() || w->window() != top || !w->isVisibleTo(top))
                    continue;
                const QPoint at = w->mapTo(top, QPoint(0, 0));
                // The three-string arg fills %1 to %3 in one pass, so a percent sign inside a name
                // is not replaced again. Each following arg fills the lowest placeholder left.
                map += QStringLiteral("C\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
                           .arg(window, Escaped(w->objectName()),
                                QString::fromLatin1(w->metaObject()->className()))
                           .arg(at.x())
                           .arg(at.y())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(w->isEnabled() ? 1 : 0)
                           .arg(Escaped(ShownText(w)));
                // The tabs of a tab bar are no widgets: each one is a control of its own.
                if (const auto *tabs = qobject_cast<const QTabBar *>(w))
                    for (int i = 0; i < tabs->count(); ++i) {
                        // tabRect is in the tab bar's coordinates; moving it by the bar's place
                        // gives window coordinates.
                        const QRect r = tabs->tabRect(i).translated(at);
                        map += QStringLiteral("C\t%1\t%2.tab%3\tQTabBar::Tab\t%4\t%5\t%6\t%7\t%8\t%9\n")
                                   .arg(window, Escaped(w->objectName()))
                                   .arg(i)
                                   .arg(r.x())
                                   .arg(r.y())
                                   .arg(r.width())
                                   .arg(r.height())
                                   .arg(tabs->isTabEnabled(i) ? 1 : 0)
                                   .arg(Escaped(tabs->tabText(i)));
                    }
            }
        }
        // FFailed keeps a failed write from being retried, so the error is printed once.
        if (map == FWritten || FFailed)
            return;
        QSaveFile f(FPath);
        // Only commit renames the temporary file over the old map. An uncommitted QSaveFile is
        // discarded.
        if (!f.open(QIODevice::WriteOnly) || f.write(map.toUtf8()) < 0 || !f.commit()) {
            FFailed = true;
            std::fprintf(stderr, "Cannot write the widget map %s: %s\n", qPrintable(FPath),
                         qPrintable(f.errorString()));
            return;
        }
        FWritten = map;
    }

    QString FPath;
    QString FWritten;
    bool FFailed = false;
};

} // namespace

// The application object owns the writer; each call starts one more.
void StartWidgetMap(const QString &path) { new TWidgetMapWriter(path, QCoreApplication::instance()); }

} // namespace kiv
