/*
 * Chooses the counter file for the window's serial numbers and hands peeking, reserving and
 * releasing to the counter functions. A counter named in window.conf is used as it stands. The
 * window's own file is made only by Take, so until the first number is taken, Offered returns
 * empty with no problem. Take reserves one number and Settle records what became of it in the same
 * file.
 */
#include "app/ui/window_serials.h"

#include "app/line/serial_counter.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace flashwright {

namespace {

// "serial-counter=PATH" of window.conf, or empty.
QString ConfiguredCounter()
{
    QFile conf(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/flashwright/window.conf"));
    // A missing or unreadable window.conf means no counter is configured.
    if (!conf.open(QIODevice::ReadOnly))
        return QString();
    // The first line that starts with the key wins. Taking the section from 1 keeps any further
    // '=' inside the path.
    for (const QByteArray &line : conf.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(QLatin1String("serial-counter=")))
            return text.section(QLatin1Char('='), 1).trimmed();
    }
    return QString();
}

} // namespace

TWindowSerials::TWindowSerials()
{
    FFile = ConfiguredCounter();
    FOwn = FFile.isEmpty();
    if (FOwn)
        FFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/flashwright/serial-counter");
}

TWindowSerials::TWindowSerials(QString file, bool own) : FFile(std::move(file)), FOwn(own) {}

QString TWindowSerials::Offered(QString &problem) const
{
    problem.clear();
    // Only the window's own file may be missing without a problem. A configured file goes to
    // PeekSerial either way.
    if (FOwn && !QFileInfo::exists(FFile))
        return QString();
    QString number;
    problem = PeekSerial(FFile, number);
    return problem.isEmpty() ? number : QString();
}

QString TWindowSerials::Take(const QString &start, QString &problem)
{
    if (FOwn && !QFileInfo::exists(FFile)) {
        QDir().mkpath(QFileInfo(FFile).absolutePath());
        QFile made(FFile);
        // NewOnly: another window that made it meanwhile keeps its file.
        if (made.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            made.write("next=" + (start.isEmpty() ? CounterMonthToday() + QStringLiteral("0001") : start).toLatin1() + "\n");
    }
    QStringList numbers;
    QList<TSerialUnknown> dropped;
    // Asks for exactly one number. numbers.value(0) gives empty if none came back.
    problem = ReserveSerials(FFile, 1, numbers, dropped);
    return problem.isEmpty() ? numbers.value(0) : QString();
}

QString TWindowSerials::Settle(const QString &number, TSerialUse use, const QString &reason)
{
    // Wraps the single ending in the list that ReleaseSerials takes.
    return ReleaseSerials(FFile, {TSerialEnd{number, use, reason}});
}

} // namespace flashwright
