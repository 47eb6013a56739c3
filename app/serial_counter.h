#pragma once
// The serial counter file that the stations of a line share: the next new number ("YYMM" and a
// four-digit counter), the numbers given back because their write failed (handed out again
// first), and the numbers a station holds while it writes them. A number is reserved under the
// file's exclusive lock (app/line_files.h) before the sensor's update starts, so no two
// stations or workers ever get the same one; it is released as used only once it was written
// and read back. A number whose fate is unknown (the worker ended without telling, or the
// station holding it is gone) is never handed out again. Any thread; the file calls block while
// another station holds the lock.
//
// The file is text, one entry per line, written back whole:
//   next=25120007
//   free=25120003
//   reserved=25120005 station-2 4711        (number, host, process ID)
// Lines starting with '#' are comments (kept out when the file is written back). A counter of an
// earlier month starts again at YYMM0001 of the current one; the file is never set back.
// The file must exist: a missing file would silently start a second counter on a station
// whose path is mistyped. Create it with the first number: echo next=25120001 > counter.

#include "app/production_log.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace flashwright {

struct TSerialReservation {
    QString Number;
    QString Host;
    qint64 Pid = 0;
};

struct TSerialCounter {
    QString Next; // eight digits
    QStringList Free;
    QList<TSerialReservation> Reserved;
};

// Reads the file's text; empty on success, else what is wrong (naming the line).
QString ParseSerialCounter(const QByteArray &text, TSerialCounter &counter);
QByteArray SerialCounterText(const TSerialCounter &counter);

// Reserves count numbers for the process pid of host: given-back numbers of the month yymm first
// (lowest first), then new ones. Reservations of host whose process is gone (isRunning false)
// are dropped first. Empty on success, else why not (the month's counter is used up).
QString ReserveFromCounter(TSerialCounter &counter, int count, const QString &yymm, const QString &host,
                           qint64 pid, bool (*isRunning)(qint64), QStringList &numbers);
// The end of a reservation: Used drops it, NotUsed gives the number back, Unknown drops it for good.
void ReleaseToCounter(TSerialCounter &counter, const QString &number, TSerialUse use);

// The same on the file, under its lock, for this process and machine.
QString ReserveSerials(const QString &fileName, int count, QStringList &numbers);
QString ReleaseSerials(const QString &fileName, const QList<QPair<QString, TSerialUse>> &numbers);

} // namespace flashwright
