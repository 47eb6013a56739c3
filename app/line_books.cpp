/*
 * Chooses where serial numbers come from when it is built. That is the line database when --db
 * parses, otherwise the counter file, otherwise consecutive numbers from --serial. Reserve follows
 * that choice. Settle releases the number to the counter file when there is one and also stores
 * the record in the database when there is one, joining the warnings from both.
 */
#include "app/line_books.h"

#include "app/app_startup.h"
#include "app/line_database.h"
#include "app/line_files.h"
#include "app/line_run.h"
#include "app/serial_counter.h"

namespace flashwright {

TLineBooks::TLineBooks(const TCliOptions &options) : FOptions(options)
{
    TLineDbAddress address;
    // A Db text that does not parse leaves FDatabase null. Numbers then come from the counter file
    // or from --serial, and the parse problem is not reported here.
    if (!options.Db.isEmpty() && ParseLineDbUrl(options.Db, address).isEmpty())
        FDatabase = std::make_unique<TLineDatabase>(address);
}

TLineBooks::~TLineBooks() = default;

QString TLineBooks::Open() { return FDatabase ? FDatabase->Open() : QString(); }

QString TLineBooks::Reserve(int count, QStringList &numbers)
{
    numbers.clear();
    if (FDatabase)
        return FDatabase->Reserve(count, numbers);
    if (!FOptions.SerialCounter.isEmpty())
        return ReserveSerials(FOptions.SerialCounter, count, numbers);
    QString problem;
    // The whole list is generated from the start and the numbers already handed out are dropped.
    // For example, with FHandedOut 3 and count 2, five numbers are made and the last two kept. The
    // count advances only on success, so a failed reservation hands out nothing.
    numbers = ConsecutiveSerials(FOptions.SerialToWrite, FHandedOut + count, problem).mid(FHandedOut);
    if (problem.isEmpty())
        FHandedOut += count;
    return problem;
}

QString TLineBooks::Settle(const QString &number, TSerialUse use, TProductionRecord record)
{
    QString warning;
    if (!number.isEmpty() && !FOptions.SerialCounter.isEmpty())
        warning = ReleaseSerials(FOptions.SerialCounter, {{number, use}});
    if (FDatabase) {
        record.ProgramVersion = ProgramVersionLine(QStringLiteral("flashwright-cli"));
        // The key separates records by host, process, time in milliseconds and port.
        record.Key = QStringLiteral("%1/%2/%3/%4")
                         .arg(record.Host)
                         .arg(CurrentProcessId())
                         .arg(record.Time.toMSecsSinceEpoch())
                         .arg(record.Port);
        const QString kept = FDatabase->Finish(number, use, record);
        if (!kept.isEmpty())
            warning += (warning.isEmpty() ? QString() : QStringLiteral("; ")) + kept;
    }
    return warning;
}

} // namespace flashwright
