#pragma once
// The serial counter file that the stations of a line share: the next new number ("YYMM" and a
// four-digit counter), the numbers given back because a read-back proved that their sensor does
// not hold them (handed out again first), the numbers a station holds while it writes them, and
// the numbers that may be on a sensor although nobody confirmed it (never handed out again). A
// number is reserved under the file's lock (app/line/line_files.h, TReplacedFile) before the sensor's
// update starts, so no two stations or workers ever get the same one; what became of it is
// decided by the line's books (app/line/line_books.h) and only stored here. A reservation whose
// process is gone is kept as unknown, with its reason, never dropped silently. Any thread; the
// file calls block while another station holds the lock.
//
// The file is text, one entry per line, replaced whole (a new file renamed over the old one):
//   next=25120007
//   free=25120003
//   reserved=25120005 station-2 4711        (number, host, process ID)
//   unknown=25120004 the worker ended without a result
// Lines starting with '#' are comments (kept out when the file is written back). A counter of an
// earlier month starts again at YYMM0001 of the current one (the free and unknown numbers of the
// earlier month go); the file is never set back. A file that says something impossible (a
// number twice, a number at or above next=, a month that is none or still to come) is refused
// as a whole: a station that guessed would hand a number out twice.
// The file must exist: a missing file would silently start a second counter on a station
// whose path is mistyped. Create it with the first number: echo next=25120001 > counter.

#include "app/sensor/operation_outcome.h"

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

// A number that may be on a sensor, with the reason nobody knows.
struct TSerialUnknown {
    QString Number;
    QString Reason;
};

struct TSerialCounter {
    QString Next; // eight digits (YYMM10000 once the month's numbers are spent)
    QStringList Free;
    QList<TSerialReservation> Reserved;
    QList<TSerialUnknown> Unknown;
};

// This machine's month as the counter's numbers begin: "YYMM".
QString CounterMonthToday();

// Reads the file's text as of the month yymm (this machine's date); empty on success, else what
// is wrong, naming the line ("line 3: 25120005 stands twice (line 2)").
QString ParseSerialCounter(const QByteArray &text, const QString &yymm, TSerialCounter &counter);
QByteArray SerialCounterText(const TSerialCounter &counter);

// Reserves count numbers for the process pid of host: given-back numbers of the month yymm first
// (lowest first), then new ones. Reservations of host whose process is gone (isRunning false)
// become unknown first and are listed in dropped. Empty on success, else why not (the month's
// counter is used up; nothing is reserved then).
QString ReserveFromCounter(TSerialCounter &counter, int count, const QString &yymm, const QString &host,
                           qint64 pid, bool (*isRunning)(qint64), QStringList &numbers,
                           QList<TSerialUnknown> &dropped);
// Stores what became of a reserved number: Used drops the reservation, NotUsed gives the number
// back, Unknown keeps it as unknown with the reason.
void ReleaseToCounter(TSerialCounter &counter, const QString &number, TSerialUse use, const QString &reason);

// The same on the file, under its lock, for this process and machine.
QString ReserveSerials(const QString &fileName, int count, QStringList &numbers, QList<TSerialUnknown> &dropped);
struct TSerialEnd {
    QString Number;
    TSerialUse Use = TSerialUse::Unknown;
    QString Reason; // for Unknown
};
QString ReleaseSerials(const QString &fileName, const QList<TSerialEnd> &ends);
// The number ReserveSerials would give now, nothing reserved; empty on success, else the cause.
QString PeekSerial(const QString &fileName, QString &number);
// Whether the file can be read, is sound and can be replaced: checked before a run touches a
// sensor. Empty, or the failure naming the file.
QString CheckSerialCounterFile(const QString &fileName);

} // namespace flashwright
