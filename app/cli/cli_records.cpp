/*
 * Reads production records for history and report from either the line database or the production
 * log, and prints them as text or as one JSON document. CheckRecordQuery must accept the options
 * first. PrintSerialHistory and PrintLineReport rely on it for the database address and the
 * grouping, and ignore the results of parsing them again. A source that cannot be read prints its
 * cause to the error stream, adds a JSON document with --json, and returns CliExitFailed.
 */
#include "app/cli/cli_records.h"

#include "app/line/line_database.h"
#include "app/line/line_history.h"
#include "app/sensor/operation_outcome.h"

#include <QRegularExpression>

namespace flashwright {

namespace {

// --since: a day of the calendar as YYYY-MM-DD; invalid when the text is none.
QDate SinceDate(const QString &text)
{
    // The pattern demands four, two and two digits joined by hyphens. A text that matches but
    // names no real day, such as 2023-02-30, still gives an invalid date.
    static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    return iso.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
}

// The records since the day from the source the options name: the database gives only those
// of serial (empty: all), the log all of them.
QString ReadRecords(const TCliOptions &o, const QString &serial, const QDate &since,
                    QList<TProductionRecord> &records)
{
    // Without --db the log is read. The log reader gets no serial number, so any narrowing to one
    // serial happens afterwards.
    if (o.Db.isEmpty())
        return ReadProductionLog(o.Log, since, records);
    TLineDbAddress address;
    // The result is ignored because CheckRecordQuery has already refused a URL that does not
    // parse.
    ParseLineDbUrl(o.Db, address); // checked with the arguments
    TLineDatabase database(address);
    return database.ReadRecords(serial, since, records);
}

// A failure of the run: the cause on the error stream, or a JSON document with --json.
int Fail(const TCliOptions &o, const char *code, const QString &message, FILE *out, FILE *err)
{
    if (o.Json)
        PrintLine(out, QString::fromStdString(
                           nlohmann::json{{"ok", false}, {"error", code}, {"message", message.toStdString()}}.dump()));
    // The cause reaches the error stream in both modes, after the JSON document when there is one.
    PrintLine(err, QStringLiteral("flashwright-cli: ") + message);
    return CliExitFailed;
}

} // namespace

QString CheckRecordQuery(const TCliOptions &o)
{
    const bool history = o.Command == QLatin1String("history");
    if (history && o.Action.trimmed().isEmpty())
        return QStringLiteral("history needs the serial number: history SERIAL (--db URL | --log FILE)");
    // Equal emptiness means both sources or neither were given; exactly one must be.
    if (o.Db.isEmpty() == o.Log.isEmpty())
        return QStringLiteral("%1 reads either --db URL or --log FILE").arg(o.Command);
    if (!o.Db.isEmpty()) {
        TLineDbAddress address;
        if (const QString problem = ParseLineDbUrl(o.Db, address); !problem.isEmpty())
            return QStringLiteral("--db: ") + problem;
    }
    // Any option of the sensor operations is refused here, even when a source is given.
    if (!o.Ports.isEmpty() || !o.File.isEmpty() || !o.Serial.isEmpty() || !o.Id.isEmpty() || !o.Station.isEmpty() ||
        !o.SerialCounter.isEmpty() || !o.Timing.isEmpty() || o.WriteSerial || o.AnyImage || o.IncludePresent ||
        o.Worker)
        return history ? QStringLiteral("history takes only SERIAL, --db or --log, and --json")
                       : QStringLiteral("report takes only --db or --log, --since, --by and --json");
    if (history && (!o.Since.isEmpty() || !o.By.isEmpty()))
        return QStringLiteral("--since and --by belong to report");
    if (!o.Since.isEmpty() && !SinceDate(o.Since).isValid())
        return QStringLiteral("--since: \"%1\" is no date (YYYY-MM-DD, UTC)").arg(o.Since);
    TReportGrouping grouping;
    // The text is parsed into a throwaway grouping only to test it.
    if (!o.By.isEmpty() && !ReportGroupingFromText(o.By, grouping))
        return QStringLiteral("--by: \"%1\" is none of day, station, firmware, outcome").arg(o.By);
    return QString();
}

int PrintSerialHistory(const TCliOptions &o, FILE *out, FILE *err)
{
    const QString serial = o.Action.trimmed();
    QList<TProductionRecord> history;
    // An invalid date is passed, so the read is not limited by a day.
    if (const QString problem = ReadRecords(o, serial, QDate(), history); !problem.isEmpty())
        return Fail(o, "records-not-read", problem, out, err);
    // HistoryOf is applied to whatever the source gave for this serial. An empty result is a
    // not-found failure, not an empty table.
    history = HistoryOf(history, serial);
    if (history.isEmpty())
        return Fail(o, "not-found", QStringLiteral("No record names the serial number %1.").arg(serial), out, err);
    if (o.Json)
        PrintLine(out, QString::fromStdString(HistoryDocument(serial, history).dump()));
    else
        PrintHistory(out, history);
    return CliExitDone;
}

int PrintLineReport(const TCliOptions &o, FILE *out, FILE *err)
{
    // Day is the grouping when --by is absent.
    TReportGrouping grouping = TReportGrouping::Day;
    if (!o.By.isEmpty())
        ReportGroupingFromText(o.By, grouping); // checked with the arguments
    // An absent --since gives an invalid date, the same value history passes to read without a
    // day.
    const QDate since = o.Since.isEmpty() ? QDate() : SinceDate(o.Since);
    QList<TProductionRecord> records;
    if (const QString problem = ReadRecords(o, QString(), since, records); !problem.isEmpty())
        return Fail(o, "records-not-read", problem, out, err);
    const TLineReportFigures report = ReportOf(records, grouping, since);
    if (o.Json)
        PrintLine(out, QString::fromStdString(ReportDocument(report).dump()));
    else
        PrintReport(out, report);
    return CliExitDone;
}

} // namespace flashwright
