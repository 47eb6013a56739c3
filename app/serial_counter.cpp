/*
 * Keeps the serial counter file shared by a line's stations: it parses the file text into a
 * TSerialCounter, writes it back, and hands out and takes back numbers in memory. ReserveSerials
 * and ReleaseSerials run these through ChangeCounterFile, which reads and parses the file under
 * its lock, applies the change and writes the file back only when no step reported a problem.
 * Reserving drops dead reservations of this host, starts a new month's counter, then takes
 * given-back numbers lowest first and new ones after.
 */
#include "app/serial_counter.h"

#include "app/device_texts.h"
#include "app/line_files.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>

namespace flashwright {

namespace {

bool IsSerialNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{%1}$").arg(SerialNumberLength));
    return number.match(text).hasMatch();
}

// next= after the month's last number: YYMM and 10000 (no number is left until the month ends).
bool IsSpentMonth(const QString &next)
{
    // A spent next= is nine characters ("2512" and "10000"), one longer than a serial number, so
    // IsSerialNumber rejects it and only next= accepts this form.
    static const QRegularExpression spent(QStringLiteral("^[0-9]{%1}%2$")
                                              .arg(SerialNumberLength - SerialCounterLength)
                                              .arg(LastSerialCounter + 1));
    return spent.match(next).hasMatch();
}

QString MonthOf(const QString &number) { return number.left(SerialNumberLength - SerialCounterLength); }
int CounterOf(const QString &number) { return number.mid(SerialNumberLength - SerialCounterLength).toInt(); }
// Zero-pads the counter: ("2512", 7) gives "25120007"; 10000 gives the spent form, which CounterOf
// reads back as 10000.
QString NumberOf(const QString &yymm, int counter)
{
    return yymm + QStringLiteral("%1").arg(counter, SerialCounterLength, 10, QLatin1Char('0'));
}

} // namespace

QString ParseSerialCounter(const QByteArray &text, TSerialCounter &counter)
{
    // The counter is reset first; the first bad line ends the parse, with its 1-based number,
    // counting comments and blank lines.
    counter = TSerialCounter();
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also removes a trailing '\r', so CRLF files parse.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QStringList value =
            line.section(QLatin1Char('='), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto bad = [&] { return QStringLiteral("line %1 is not understood: %2").arg(i + 1).arg(line); };
        const bool spentNext = key == QLatin1String("next") && !value.isEmpty() && IsSpentMonth(value[0]);
        if (value.isEmpty() || !(IsSerialNumber(value[0]) || spentNext))
            return bad();
        // A second next= line finds Next set and is refused as not understood.
        if (key == QLatin1String("next") && value.size() == 1 && counter.Next.isEmpty()) {
            counter.Next = value[0];
        } else if (key == QLatin1String("free") && value.size() == 1) {
            counter.Free << value[0];
        } else if (key == QLatin1String("reserved") && value.size() == 3) {
            bool ok = false;
            const qint64 pid = value[2].toLongLong(&ok);
            if (!ok)
                return bad();
            counter.Reserved << TSerialReservation{value[0], value[1], pid};
        } else {
            return bad();
        }
    }
    if (counter.Next.isEmpty())
        return QStringLiteral("it holds no line next=YYMMnnnn");
    return QString();
}

// Writes next first, then free and reserved lines; '#' comments are not kept.
QByteArray SerialCounterText(const TSerialCounter &counter)
{
    QByteArray text = "next=" + counter.Next.toUtf8() + '\n';
    for (const QString &f : counter.Free)
        text += "free=" + f.toUtf8() + '\n';
    for (const TSerialReservation &r : counter.Reserved)
        text +=
            "reserved=" + r.Number.toUtf8() + ' ' + r.Host.toUtf8() + ' ' + QByteArray::number(r.Pid) + '\n';
    return text;
}

QString ReserveFromCounter(TSerialCounter &counter, int count, const QString &yymm, const QString &host,
                           qint64 pid, bool (*isRunning)(qint64), QStringList &numbers)
{
    numbers.clear();
    // Only this host's dead processes are checked; their numbers are dropped, not freed, since
    // whether they were written is unknown.
    counter.Reserved.removeIf(
        [&](const TSerialReservation &r) { return r.Host == host && r.Pid != pid && !isRunning(r.Pid); });
    // A new month starts its counter again; numbers given back in an earlier month stay unused.
    if (MonthOf(counter.Next) < yymm) {
        // Months compare as equal-length digit strings: Next "25110042" with yymm "2512" becomes
        // "25120001", and free numbers of 2511 are removed.
        counter.Next = NumberOf(yymm, 1);
        counter.Free.removeIf([&](const QString &f) { return MonthOf(f) < yymm; });
    }
    // Free and next are copied and written back only after the loop: count 3, Free {25120009,
    // 25120003}, Next 25120007 takes 25120003, 25120009, 25120007 and leaves Next 25120008.
    QStringList free = counter.Free;
    std::sort(free.begin(), free.end());
    QStringList taken;
    int next = CounterOf(counter.Next);
    for (int i = 0; i < count; ++i) {
        if (!free.isEmpty()) {
            taken << free.takeFirst();
            continue;
        }
        // The month rollover and dropped reservations above are already in counter, but
        // ChangeCounterFile writes nothing when a problem is returned.
        if (next > LastSerialCounter)
            return QStringLiteral("no number is left in %1 (the counter reached %2)")
                .arg(MonthOf(counter.Next))
                .arg(LastSerialCounter);
        taken << NumberOf(MonthOf(counter.Next), next++);
    }
    // Nothing changes unless every number could be had.
    counter.Free = free;
    counter.Next = NumberOf(MonthOf(counter.Next), next);
    for (const QString &n : taken)
        counter.Reserved << TSerialReservation{n, host, pid};
    numbers = taken;
    return QString();
}

void ReleaseToCounter(TSerialCounter &counter, const QString &number, TSerialUse use)
{
    // Removes the number's reservation whatever host holds it; only NotUsed puts it in Free, once.
    counter.Reserved.removeIf([&](const TSerialReservation &r) { return r.Number == number; });
    if (use == TSerialUse::NotUsed && !counter.Free.contains(number))
        counter.Free << number;
}

namespace {

// Opens, reads and parses the file, runs change and writes the counter back.
template <class Change> QString ChangeCounterFile(const QString &fileName, Change change)
{
    TLockedFile file;
    QString problem = file.Open(fileName, false);
    QByteArray text;
    if (problem.isEmpty())
        problem = file.ReadAll(text);
    TSerialCounter counter;
    if (problem.isEmpty()) {
        problem = ParseSerialCounter(text, counter);
        if (!problem.isEmpty())
            problem = fileName + QStringLiteral(": ") + problem;
    }
    // Each step runs only when the ones before reported nothing, so a parse or change problem
    // leaves the file as it was.
    if (problem.isEmpty())
        problem = change(counter);
    if (problem.isEmpty())
        problem = file.Replace(SerialCounterText(counter));
    return problem.isEmpty() ? QString() : QStringLiteral("Serial counter: ") + problem;
}

} // namespace

QString ReserveSerials(const QString &fileName, int count, QStringList &numbers)
{
    // numbers is filled before the file is written back, so a failed write still returns numbers;
    // the returned text decides.
    return ChangeCounterFile(fileName, [&](TSerialCounter &counter) {
        const QString problem =
            ReserveFromCounter(counter, count, QDate::currentDate().toString(QStringLiteral("yyMM")),
                               StationHostName(), CurrentProcessId(), ProcessIsRunning, numbers);
        return problem.isEmpty() ? problem : fileName + QStringLiteral(": ") + problem;
    });
}

QString ReleaseSerials(const QString &fileName, const QList<QPair<QString, TSerialUse>> &numbers)
{
    // Every number of the list is released in one locked read and write.
    return ChangeCounterFile(fileName, [&](TSerialCounter &counter) {
        for (const auto &[number, use] : numbers)
            ReleaseToCounter(counter, number, use);
        return QString();
    });
}

} // namespace flashwright
