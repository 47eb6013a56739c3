/*
 * Formats production records as CSV lines and appends them to a shared file through TLockedFile.
 * Each field first passes LogCellText, which keeps a spreadsheet from reading it as a formula, and
 * then CsvField, which quotes it. The header is handed to every append along with the line, and is
 * written only when the file is new.
 */
#include "app/line/production_log.h"

#include "app/line/line_files.h"

#include <QStringList>

namespace flashwright {

QByteArray CsvField(const QString &text)
{
    QByteArray field = text.toUtf8();
    // Quoting doubles the inner quotes: a"b,c becomes "a""b,c". A field without any of the four
    // characters is written bare.
    if (field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n'))
        field = '"' + field.replace('"', "\"\"") + '"';
    return field;
}

namespace {

// Whether a spreadsheet would take the text for a formula once its leading apostrophes are gone.
bool RunnableInSpreadsheet(const QString &text)
{
    qsizetype i = 0;
    // Leading apostrophes are skipped first, so "'=1" still counts as runnable and gets a second
    // apostrophe, which LogCellValue strips back.
    while (i < text.size() && text[i] == QLatin1Char('\''))
        ++i;
    static const QString starts = QStringLiteral("=+-@\t\r");
    // An empty text, or one made only of apostrophes, is never runnable.
    return i < text.size() && starts.contains(text[i]);
}

QByteArray CsvLine(const QStringList &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i)
        line += (i > 0 ? "," : "") + CsvField(LogCellText(fields[i]));
    return line + "\r\n";
}

} // namespace

QString LogCellText(const QString &text)
{
    return RunnableInSpreadsheet(text) ? QLatin1Char('\'') + text : text;
}

QString LogCellValue(const QString &cell)
{
    // Strips one apostrophe only when the rest would itself be runnable: "'=SUM" gives "=SUM",
    // while "'abc" stays whole.
    return cell.startsWith(QLatin1Char('\'')) && RunnableInSpreadsheet(cell.mid(1)) ? cell.mid(1) : cell;
}

QByteArray ProductionLogHeader()
{
    return CsvLine({QStringLiteral("time_utc"), QStringLiteral("host"), QStringLiteral("port"),
                    QStringLiteral("device"), QStringLiteral("by_id"), QStringLiteral("image"),
                    QStringLiteral("image_sha256"), QStringLiteral("outcome"), QStringLiteral("message"),
                    QStringLiteral("serial_given"), QStringLiteral("serial_used"),
                    QStringLiteral("serial_read"), QStringLiteral("id_read"), QStringLiteral("seconds"),
                    QStringLiteral("station"), QStringLiteral("operator"), QStringLiteral("started_utc"),
                    QStringLiteral("serial_before"), QStringLiteral("firmware_updated"),
                    QStringLiteral("image_version"), QStringLiteral("image_type")});
}

QByteArray ProductionLogLine(const TProductionRecord &r)
{
    // Columns follow the header's order. An invalid Started leaves its cell empty; FirmwareUpdated
    // writes 1 as yes, 0 as no and -1 as empty. Seconds have one decimal.
    return CsvLine({r.Time.toUTC().toString(Qt::ISODateWithMs), r.Host, r.Port, r.Device, r.ById, r.Image,
                    r.ImageSha256, r.Outcome, r.Message, r.SerialGiven, SerialUseText(r.SerialUse),
                    r.SerialRead, r.IdRead, QString::number(r.Seconds, 'f', 1), r.Station, r.Operator,
                    r.Started.isValid() ? r.Started.toUTC().toString(Qt::ISODateWithMs) : QString(), r.SerialBefore,
                    r.FirmwareUpdated < 0 ? QString() : QString::fromLatin1(r.FirmwareUpdated ? "yes" : "no"),
                    r.ImageVersion, r.ImageType});
}

QString CheckProductionLog(const QString &fileName)
{
    TLockedFile file;
    // Opening for appending is the whole check; no line is written.
    const QString problem = file.Open(fileName, true);
    return problem.isEmpty() ? QString() : QStringLiteral("Cannot write the production log ") + problem;
}

QString AppendProductionRecord(const QString &fileName, const TProductionRecord &record)
{
    TLockedFile file;
    QString problem = file.Open(fileName, true);
    if (problem.isEmpty())
        problem = file.Append(ProductionLogLine(record), ProductionLogHeader());
    return problem.isEmpty() ? QString() : QStringLiteral("Cannot write the production log ") + problem;
}

} // namespace flashwright
