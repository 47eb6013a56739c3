/*
 * Keeps the shared serial counter as a TSerialCounter value and moves it between text and file.
 * ParseSerialCounter turns the file's lines into Next, Free, Reserved and Unknown and refuses any
 * file that contradicts itself, and SerialCounterText writes them back in that order.
 * ReserveFromCounter and ReleaseToCounter change only the value in memory. The file functions wrap
 * them in ChangeCounterFile, which opens and reads the file through TReplacedFile and parses it
 * against this machine's month before any change runs, so every change starts from the file's
 * current text.
 */
#include "app/line/serial_counter.h"

#include "app/sensor/device_texts.h"
#include "app/line/line_files.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace flashwright {

namespace {

bool IsSerialNumber(const QString &text)
{
    // Only exactly SerialNumberLength digits pass; the static pattern is built once, on the first
    // call.
    static const QRegularExpression number(QStringLiteral("^[0-9]{%1}$").arg(SerialNumberLength));
    return number.match(text).hasMatch();
}

// next= after the month's last number: YYMM and 10000 (no number is left until the month ends).
bool IsSpentMonth(const QString &next)
{
    // Matches the month's digits followed by LastSerialCounter + 1 written out, the value Next
    // takes once the month's last counter was handed out; it lets the parser accept the spent form
    // that IsSerialNumber refuses.
    static const QRegularExpression spent(QStringLiteral("^[0-9]{%1}%2$")
                                              .arg(SerialNumberLength - SerialCounterLength)
                                              .arg(LastSerialCounter + 1));
    return spent.match(next).hasMatch();
}

// The month is the leading digits before the counter's, and CounterOf reads the rest as a number:
// YYMM0007 gives month YYMM and counter 7, and the spent YYMM10000 gives counter 10000.
QString MonthOf(const QString &number) { return number.left(SerialNumberLength - SerialCounterLength); }
int CounterOf(const QString &number) { return number.mid(SerialNumberLength - SerialCounterLength).toInt(); }
QString NumberOf(const QString &yymm, int counter)
{
    // Pads the counter with zeros to SerialCounterLength digits, so counter 7 gives YYMM0007;
    // arg's width is a minimum, so a counter past that width is written in full, which is how the
    // spent form arises.
    return yymm + QStringLiteral("%1").arg(counter, SerialCounterLength, 10, QLatin1Char('0'));
}
// A number of a month that exists (MM 01 to 12) with a counter from 0001 on.
bool IsOfAMonth(const QString &number)
{
    // Only the last two digits of the month part are the month; a counter of 0000 never counts as
    // a number of a month.
    const int month = MonthOf(number).right(2).toInt();
    return month >= 1 && month <= 12 && CounterOf(number) >= 1;
}
// number comes before next (an earlier month, or the same month and a lower counter).
bool IsBelow(const QString &number, const QString &next)
{
    // Months compare as strings of equal length; counters compare as numbers, so the spent
    // next=YYMM10000 lies above every counter of its month.
    return MonthOf(number) < MonthOf(next) ||
           (MonthOf(number) == MonthOf(next) && CounterOf(number) < CounterOf(next));
}
// One line of the file: no line end may split an entry.
QString OneLine(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed(); }

} // namespace

QString CounterMonthToday() { return QDate::currentDate().toString(QStringLiteral("yyMM")); }

QString ParseSerialCounter(const QByteArray &text, const QString &yymm, TSerialCounter &counter)
{
    // Reset first: on failure counter holds what was parsed before the bad line, not the caller's
    // old value.
    counter = TSerialCounter();
    // Finds a number that stands on two lines, whatever its key, and after the loop each number at
    // or above next=.
    QMap<QString, int> lineOf; // every number but next=, with its line
    int nextLine = 0;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first '=' splits: a reason holding '=' stays whole, and a line without '=' has
        // the whole line as key and an empty rest, which fails as not understood.
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString rest = line.section(QLatin1Char('='), 1).trimmed();
        // Words split on spaces, so reserved= must have exactly number, host and process ID; a
        // host containing a space gives more words and is refused.
        const QStringList value = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString bad = QStringLiteral("line %1 is not understood: %2").arg(lineNo).arg(line);
        if (value.isEmpty())
            return bad;
        const QString &number = value[0];
        if (key == QLatin1String("next")) {
            // next= takes one word, a full number or the spent form; the spent form's counter
            // 10000 then passes IsOfAMonth's check of at least 1.
            if (value.size() != 1 || !(IsSerialNumber(number) || IsSpentMonth(number)))
                return bad;
            if (!counter.Next.isEmpty())
                return QStringLiteral("line %1: a second next= (the first is on line %2)").arg(lineNo).arg(nextLine);
            if (!IsOfAMonth(number))
                return QStringLiteral("line %1: next=%2 is no counter of a month (YYMM with MM from 01 to 12, "
                                      "then 0001 to 9999)")
                    .arg(lineNo)
                    .arg(number);
            // Only a month after yymm is refused here; an earlier month is accepted and restarted
            // later by ReserveFromCounter.
            if (MonthOf(number) > yymm)
                return QStringLiteral("line %1: next=%2 is of a month still to come (this machine's date "
                                      "says %3)")
                    .arg(lineNo)
                    .arg(number, yymm);
            counter.Next = number;
            nextLine = lineNo;
            continue;
        }
        if (!IsSerialNumber(number))
            return bad;
        if (!IsOfAMonth(number))
            return QStringLiteral("line %1: %2 is no serial number of a month").arg(lineNo).arg(number);
        if (key == QLatin1String("free") && value.size() == 1) {
            counter.Free << number;
        } else if (key == QLatin1String("reserved") && value.size() == 3) {
            bool ok = false;
            const qint64 pid = value[2].toLongLong(&ok);
            if (!ok || pid <= 0)
                return bad;
            counter.Reserved << TSerialReservation{number, value[1], pid};
        } else if (key == QLatin1String("unknown")) {
            // The reason is the rest of the line after the number, so unknown= takes any number of
            // words, or none.
            counter.Unknown << TSerialUnknown{number, rest.mid(number.size()).trimmed()};
        } else {
            return bad;
        }
        // The entry was already appended above, but the error return makes the partly filled
        // counter void.
        if (lineOf.contains(number))
            return QStringLiteral("line %1: %2 stands twice (also on line %3)").arg(lineNo).arg(number).arg(lineOf[number]);
        lineOf.insert(number, lineNo);
    }
    if (counter.Next.isEmpty())
        return QStringLiteral("it holds no line next=YYMMnnnn");
    // Done only after all lines, since next= may stand on any of them: a number not below next=
    // would be handed out a second time.
    for (auto it = lineOf.cbegin(); it != lineOf.cend(); ++it)
        if (!IsBelow(it.key(), counter.Next))
            return QStringLiteral("line %1: %2 is at or above next=%3 (line %4): it was never handed out")
                .arg(it.value())
                .arg(it.key(), counter.Next)
                .arg(nextLine);
    return QString();
}

// Comment lines of the read file are not in the value, so a write drops them; trimmed drops the
// space after an unknown number without a reason, which parses back with an empty reason.
QByteArray SerialCounterText(const TSerialCounter &counter)
{
    QByteArray text = "next=" + counter.Next.toUtf8() + '\n';
    for (const QString &f : counter.Free)
        text += "free=" + f.toUtf8() + '\n';
    for (const TSerialReservation &r : counter.Reserved)
        text += "reserved=" + r.Number.toUtf8() + ' ' + OneLine(r.Host).toUtf8() + ' ' + QByteArray::number(r.Pid) +
                '\n';
    for (const TSerialUnknown &u : counter.Unknown)
        text += ("unknown=" + u.Number + QLatin1Char(' ') + OneLine(u.Reason)).trimmed().toUtf8() + '\n';
    return text;
}

QString ReserveFromCounter(TSerialCounter &counter, int count, const QString &yymm, const QString &host,
                           qint64 pid, bool (*isRunning)(qint64), QStringList &numbers,
                           QList<TSerialUnknown> &dropped)
{
    // The outputs are cleared first; on failure numbers stays empty but dropped still lists what
    // was moved to unknown.
    numbers.clear();
    dropped.clear();
    // A reservation of a process that is gone: the number may be on a sensor.
    for (qsizetype i = 0; i < counter.Reserved.size();) {
        const TSerialReservation &r = counter.Reserved[i];
        // A process ID tells something only on its own host, so only this host's reservations are
        // judged, and the caller's own pid is never taken as gone. After removeAt, i is not
        // advanced because the next entry moved into it.
        if (r.Host == host && r.Pid != pid && !isRunning(r.Pid)) {
            const TSerialUnknown u{r.Number,
                                   QStringLiteral("reserved by process %1 of %2, which ended without saying "
                                                  "what became of it")
                                       .arg(r.Pid)
                                       .arg(r.Host)};
            counter.Unknown << u;
            dropped << u;
            counter.Reserved.removeAt(i);
        } else {
            ++i;
        }
    }
    // A new month starts its counter again; the numbers of an earlier month stay unused.
    if (MonthOf(counter.Next) < yymm) {
        counter.Next = NumberOf(yymm, 1);
        counter.Free.removeIf([&](const QString &f) { return MonthOf(f) < yymm; });
        counter.Unknown.removeIf([&](const TSerialUnknown &u) { return MonthOf(u.Number) < yymm; });
    }
    QStringList free = counter.Free;
    // Only given-back numbers of Next's month are candidates, sorted so the lowest goes first;
    // taking from a copy leaves counter.Free as it was until all count numbers are found.
    free.removeIf([&](const QString &f) { return MonthOf(f) != MonthOf(counter.Next); });
    std::sort(free.begin(), free.end());
    QStringList taken;
    int next = CounterOf(counter.Next);
    // With free YYMM0003 and next=YYMM0007, count 3 takes 0003, then 0007 and 0008, and Next
    // becomes YYMM0009.
    for (int i = 0; i < count; ++i) {
        if (!free.isEmpty()) {
            taken << free.takeFirst();
            continue;
        }
        // This return leaves Free, Next and Reserved unchanged, though the loop over reservations
        // and the month restart above may already have changed counter.
        if (next > LastSerialCounter)
            return QStringLiteral("no number is left in %1 (the counter reached %2)")
                .arg(MonthOf(counter.Next))
                .arg(LastSerialCounter);
        taken << NumberOf(MonthOf(counter.Next), next++);
    }
    // Nothing is reserved unless every number could be had.
    counter.Free.removeIf([&](const QString &f) { return taken.contains(f); });
    // After the month's last counter Next takes the spent form, which the parser accepts through
    // IsSpentMonth.
    counter.Next = NumberOf(MonthOf(counter.Next), next);
    for (const QString &n : taken)
        counter.Reserved << TSerialReservation{n, host, pid};
    numbers = taken;
    return QString();
}

void ReleaseToCounter(TSerialCounter &counter, const QString &number, TSerialUse use, const QString &reason)
{
    // Every reservation of the number goes, whatever use says and whichever host held it.
    counter.Reserved.removeIf([&](const TSerialReservation &r) { return r.Number == number; });
    const bool unknown = std::any_of(counter.Unknown.cbegin(), counter.Unknown.cend(),
                                     [&](const TSerialUnknown &u) { return u.Number == number; });
    switch (use) {
    case TSerialUse::Used:
        break;
    case TSerialUse::NotUsed:
        // A number of a month that has passed is not handed out any more.
        if (!unknown && !counter.Free.contains(number) && MonthOf(number) == MonthOf(counter.Next))
            counter.Free << number;
        break;
    case TSerialUse::Unknown:
    // None is stored like Unknown; a number already unknown keeps its first reason.
    case TSerialUse::None:
        if (!unknown)
            counter.Unknown << TSerialUnknown{number, reason};
        break;
    }
}

namespace {


// Locks, reads and parses the file, runs change and replaces the file with the changed counter.
template <class Change> QString ChangeCounterFile(const QString &fileName, Change change)
{
    // Each step runs only while problem is empty, so the first failure is the one returned; change
    // gets a counter parsed from the file's current text and decides itself whether to call
    // Replace.
    TReplacedFile file;
    QString problem = file.Open(fileName, false);
    QByteArray text;
    if (problem.isEmpty())
        problem = file.ReadAll(text);
    TSerialCounter counter;
    if (problem.isEmpty()) {
        problem = ParseSerialCounter(text, CounterMonthToday(), counter);
        if (!problem.isEmpty())
            problem = fileName + QStringLiteral(": ") + problem;
    }
    if (problem.isEmpty())
        problem = change(counter, file);
    // Every failure gets the "Serial counter: " prefix; parse failures also name the file, while
    // open and read failures carry TReplacedFile's text.
    return problem.isEmpty() ? QString() : QStringLiteral("Serial counter: ") + problem;
}

} // namespace

QString ReserveSerials(const QString &fileName, int count, QStringList &numbers, QList<TSerialUnknown> &dropped)
{
    return ChangeCounterFile(fileName, [&](TSerialCounter &counter, TReplacedFile &file) {
        // The numbers are reserved for this host and process, and ProcessIsRunning judges this
        // host's other reservations on the way.
        QString problem = ReserveFromCounter(counter, count, CounterMonthToday(), StationHostName(), CurrentProcessId(),
                                             ProcessIsRunning, numbers, dropped);
        if (!problem.isEmpty())
            problem = fileName + QStringLiteral(": ") + problem;
        else
            problem = file.Replace(SerialCounterText(counter));
        // This covers both an empty month and a failed Replace, so the caller never holds numbers
        // the file does not show as reserved.
        if (!problem.isEmpty()) {
            // Nothing was handed out.
            numbers.clear();
            dropped.clear();
        }
        return problem;
    });
}

QString ReleaseSerials(const QString &fileName, const QList<TSerialEnd> &ends)
{
    return ChangeCounterFile(fileName, [&](TSerialCounter &counter, TReplacedFile &file) {
        // All ends go into one parsed counter and one Replace; a number that was not reserved
        // still goes through ReleaseToCounter and may be added as free or unknown.
        for (const TSerialEnd &e : ends)
            ReleaseToCounter(counter, e.Number, e.Use, e.Reason);
        return file.Replace(SerialCounterText(counter));
    });
}

QString PeekSerial(const QString &fileName, QString &number)
{
    number.clear();
    // Replace is never called, so the file stays as it was; another station reserving in between
    // can make a later ReserveSerials give a different number.
    return ChangeCounterFile(fileName, [&](TSerialCounter &counter, TReplacedFile &) {
        // On a copy: nothing is written back.
        TSerialCounter copy = counter;
        QStringList numbers;
        QList<TSerialUnknown> dropped;
        const QString problem = ReserveFromCounter(copy, 1, CounterMonthToday(), StationHostName(), CurrentProcessId(),
                                                   ProcessIsRunning, numbers, dropped);
        number = numbers.value(0);
        return problem.isEmpty() ? problem : fileName + QStringLiteral(": ") + problem;
    });
}

QString CheckSerialCounterFile(const QString &fileName)
{
    // Passing the parse in ChangeCounterFile shows the file is sound; the change only asks
    // TReplacedFile whether the file can be replaced and writes nothing.
    return ChangeCounterFile(fileName, [](TSerialCounter &, TReplacedFile &file) { return file.CheckWritable(); });
}

} // namespace flashwright
