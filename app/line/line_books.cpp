/*
 * Routes serial-number bookkeeping to one source picked from the options: the line database when
 * its URL parses, else the counter file, else consecutive numbers from the --serial start, kept in
 * memory. Open checks the counter file and reaches the database. Reserve hands out numbers and
 * passes any dropped reservations to AccountDropped, which turns them into notes and log records.
 * Settle stores each number's end where its source keeps it and puts --serial numbers proven
 * unused back for reuse.
 */
#include "app/line/line_books.h"
#include "app/sensor/app_startup.h"

#include "app/line/line_database.h"
#include "app/line/line_database_thread.h"
#include "app/line/line_files.h"
#include "app/line/line_run.h"
#include "app/line/serial_counter.h"

#include <QPair>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace flashwright {

// A missing or non-string field, and any text that maps to None, count as Unknown, so the number
// is not handed out again.
TSerialUse WorkerSerialUse(const nlohmann::json &result)
{
    const auto it = result.find("serial_used");
    if (it == result.end() || !it->is_string())
        return TSerialUse::Unknown;
    const TSerialUse use = SerialUseFromText(QString::fromStdString(it->get<std::string>()));
    return use == TSerialUse::None ? TSerialUse::Unknown : use;
}

TLineBooks::TLineBooks(const TLineOptions &options) : FOptions(options)
{
    TLineDbAddress address;
    // The database worker is made only for a URL that parses. With no URL or a bad one, FDatabase
    // stays null and Reserve falls back to the counter file or --serial.
    if (!options.Db.isEmpty() && ParseLineDbUrl(options.Db, address).isEmpty())
        FDatabase = std::make_unique<TLineDatabaseThread>(address, ProgramVersionLine(QStringLiteral("flashwright-cli")));
}

void TLineBooks::SetInterrupted(std::function<bool()> interrupted)
{
    if (FDatabase)
        FDatabase->SetInterrupted(std::move(interrupted));
}

TLineBooks::~TLineBooks() = default;

QString TLineBooks::Open(QStringList &notes)
{
    notes.clear();
    // The counter file is checked only when a serial is to be written.
    if (!FOptions.SerialCounter.isEmpty() && FOptions.WriteSerial)
        if (const QString problem = CheckSerialCounterFile(FOptions.SerialCounter); !problem.isEmpty())
            return problem;
    if (!FDatabase)
        return QString();
    QString note;
    const QString problem = FDatabase->Open(note);
    if (!note.isEmpty())
        notes << note;
    return problem;
}

QString TLineBooks::Reserve(int count, QStringList &numbers, QStringList &notes)
{
    numbers.clear();
    QList<QPair<QString, QString>> dropped; // number, reason
    QString problem;
    if (FDatabase) {
        problem = FDatabase->Reserve(count, numbers, dropped);
    } else if (!FOptions.SerialCounter.isEmpty()) {
        QList<TSerialUnknown> unknown;
        problem = ReserveSerials(FOptions.SerialCounter, count, numbers, unknown);
        for (const TSerialUnknown &u : unknown)
            dropped << qMakePair(u.Number, u.Reason);
    } else {
        // Numbers given back go out before any fresh one, lowest first.
        std::sort(FGivenBack.begin(), FGivenBack.end());
        const int again = std::min(count, int(FGivenBack.size()));
        // ConsecutiveSerials builds the list from the start up to the new total, and mid drops
        // those already handed out. Example: FHandedOut 3, count 2 and one number given back yield
        // only the 4th number as fresh, and FHandedOut becomes 4.
        const QStringList fresh =
            ConsecutiveSerials(FOptions.SerialToWrite, FHandedOut + count - again, problem).mid(FHandedOut);
        // On failure nothing is taken, so FGivenBack and FHandedOut stay as they were.
        if (problem.isEmpty()) {
            numbers = FGivenBack.mid(0, again) + fresh;
            FGivenBack.remove(0, again);
            FHandedOut += count - again;
        }
    }
    AccountDropped(dropped, notes);
    return problem;
}

void TLineBooks::AccountDropped(const QList<QPair<QString, QString>> &dropped, QStringList &notes)
{
    // Every dropped reservation gets a note. A --log record is written only when a log is set, and
    // a failed write is added to the note instead of failing the call.
    for (const auto &[number, reason] : dropped) {
        QString note = QStringLiteral("%1 is unknown from now on: %2").arg(number, reason);
        if (!FOptions.Log.isEmpty()) {
            TProductionRecord record;
            record.Time = QDateTime::currentDateTimeUtc();
            record.Host = StationHostName();
            record.Outcome = QString::fromLatin1(ReservationDroppedOutcome);
            record.Message = reason;
            record.SerialGiven = number;
            record.SerialUse = TSerialUse::Unknown;
            if (const QString problem = AppendProductionRecord(FOptions.Log, record); !problem.isEmpty())
                note += QStringLiteral("; ") + problem;
        }
        notes << note;
    }
}

QString TLineBooks::Settle(const QString &number, TSerialUse use, TProductionRecord record)
{
    QString warning;
    // The counter file is told the end of every number, whatever its use.
    if (!number.isEmpty() && !FOptions.SerialCounter.isEmpty())
        warning = ReleaseSerials(FOptions.SerialCounter, {TSerialEnd{number, use, record.Message}});
    // A number goes back for reuse within the run only when --serial is the source and it is
    // proven not to be on a sensor.
    if (!number.isEmpty() && !FDatabase && FOptions.SerialCounter.isEmpty() && use == TSerialUse::NotUsed)
        FGivenBack << number;
    if (FDatabase) {
        // The key joins host, process, time in milliseconds and port, so a record sent twice is
        // stored once.
        record.ProgramVersion = ProgramVersionLine(QStringLiteral("flashwright-cli"));
        record.Key = QStringLiteral("%1/%2/%3/%4")
                         .arg(record.Host)
                         .arg(CurrentProcessId())
                         .arg(record.Time.toMSecsSinceEpoch())
                         .arg(record.Port);
        // A record the database could not take is kept for later; that note is joined to any
        // counter-file warning with "; ".
        const QString kept = FDatabase->Finish(number, use, record);
        if (!kept.isEmpty())
            warning += (warning.isEmpty() ? QString() : QStringLiteral("; ")) + kept;
    }
    return warning;
}

} // namespace flashwright
