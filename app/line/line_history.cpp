/*
 * Reads the production log CSV into TProductionRecord lists and turns them into two views: the
 * history of one serial, and a report grouped by day, station, firmware or outcome.
 * ReadProductionLog parses records with its own RFC 4180 reader, maps columns by name from the
 * latest header line and filters by date. HistoryOf and ReportOf sort by time, and the Print and
 * Document functions render their results as aligned text columns or as JSON. ReportOf counts
 * every attempt, counts each unit once at its earliest attempt for the first-pass figures, and
 * ranks failure causes by how often they occur.
 */
#include "app/line/line_history.h"

#include "app/line/line_run_options.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace flashwright {

namespace {

// The fields of one CSV record as RFC 4180 writes them, from pos on; pos ends behind the
// record's line end. False for a quote that is never closed.
bool NextCsvRecord(const QByteArray &text, qsizetype &pos, QStringList &fields)
{
    fields.clear();
    QByteArray field;
    bool quoted = false;
    while (pos < text.size()) {
        const char c = text[pos++];
        // Inside quotes every byte is kept, line ends and commas included; a doubled quote is one
        // literal quote, and a single one closes the quoting.
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (pos < text.size() && text[pos] == '"') {
                field += '"';
                ++pos;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && pos < text.size() && text[pos] == '\n')
                ++pos;
            break;
        } else {
            field += c;
        }
    }
    // The last field is added even when empty: a,b, gives three fields and an empty line one empty
    // field. Example: x,"y""z" gives x and y"z.
    fields << QString::fromUtf8(field);
    return !quoted;
}

QDateTime LogTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // An unparsable text stays invalid, so callers can reject it; a valid time is converted to UTC
    // whatever offset it carried.
    return time.isValid() ? time.toUTC() : time;
}

// Empty cells print as a dash so that columns stay readable.
QString Shown(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// Prints rows as columns two blanks apart, each as wide as its widest cell; the first row heads.
void PrintColumns(FILE *f, const QList<QStringList> &rows, const QList<bool> &rightAligned = {})
{
    QList<qsizetype> width;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Rows may differ in length; the width list grows to the longest row.
            if (width.size() <= c)
                width << 0;
            width[c] = std::max(width[c], row[c].size());
        }
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            const bool right = c < rightAligned.size() && rightAligned[c];
            const bool last = c + 1 == row.size();
            // The last cell is padded only when right-aligned, so lines carry no trailing blanks.
            // Example: widths 4 and 6 with a left-aligned first column give "ab    xyz" for cells
            // ab and xyz.
            line += right ? row[c].rightJustified(width[c]) : last ? row[c] : row[c].leftJustified(width[c]);
            if (!last)
                line += QStringLiteral("  ");
        }
        PrintLine(f, line);
    }
}

std::string Std(const QString &text) { return text.toStdString(); }

QString YieldText(const TReportFigures &g)
{
    // Without units there is no first attempt to rate, so a dash is shown instead of a figure.
    return g.Units > 0 ? QString::number(g.FirstPassYield(), 'f', 1) + QLatin1Char('%') : QStringLiteral("-");
}

nlohmann::json FiguresDocument(const TReportFigures &g)
{
    // first_pass_yield is JSON null when there are no units, matching the dash of YieldText.
    return {{"attempts", g.Attempts},
            {"passed", g.Passed},
            {"failed", g.Failed},
            {"units", g.Units},
            {"first_pass", g.FirstPass},
            {"first_pass_yield", g.Units > 0 ? nlohmann::json(g.FirstPassYield()) : nlohmann::json()}};
}

// Only the exact ProductionOutcomeOk text passes; any other outcome, the empty one included,
// counts as a failure.
bool Passed(const TProductionRecord &r) { return r.Outcome == QLatin1String(ProductionOutcomeOk); }

QString GroupKey(const TProductionRecord &r, TReportGrouping grouping)
{
    switch (grouping) {
    case TReportGrouping::Day:
        // Groups by UTC date in yyyy-MM-dd form, which sorts chronologically as text in ReportOf's
        // map.
        return r.Time.toUTC().date().toString(Qt::ISODate);
    case TReportGrouping::Station:
        return r.Station;
    case TReportGrouping::Firmware:
        return r.ImageVersion;
    case TReportGrouping::Outcome:
        return r.Outcome;
    }
    // Reached only for a value outside the listed groupings.
    return QString();
}

// One table serves both ReportGroupingFromText and ReportGroupingText, so names and values stay
// paired.
constexpr struct {
    TReportGrouping Grouping;
    const char *Text;
} Groupings[] = {
    {TReportGrouping::Day, "day"},
    {TReportGrouping::Station, "station"},
    {TReportGrouping::Firmware, "firmware"},
    {TReportGrouping::Outcome, "outcome"},
};

} // namespace

QString ReadProductionLog(const QString &fileName, const QDate &since, QList<TProductionRecord> &records)
{
    records.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the production log %1: %2").arg(fileName, file.errorString());
    const QByteArray text = file.readAll();
    // readAll reports failures only through error(), so it is checked after reading.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Cannot read the production log %1: %2").arg(fileName, file.errorString());
    // Maps header names to indices and is rebuilt at each header line, so logs whose columns
    // differ in order or number are still read by name.
    QMap<QString, qsizetype> column;
    qsizetype pos = 0;
    QStringList fields;
    for (int line = 1; pos < text.size(); ++line) {
        const qsizetype start = pos;
        if (!NextCsvRecord(text, pos, fields))
            return QStringLiteral("The production log %1 has a quote that never ends in line %2").arg(fileName).arg(line);
        // Counts the line ends inside quoted fields: a record spanning three lines adds 2, so the
        // errors below name the record's last line and the next record starts at the right number.
        line += int(text.mid(start, pos - start).chopped(1).count('\n'));
        // A blank line gives one empty field and is skipped.
        if (fields.size() == 1 && fields[0].isEmpty())
            continue;
        // A header (the first line; also one that a file made again wrote further down).
        if (fields.first() == QLatin1String("time_utc")) {
            column.clear();
            for (qsizetype i = 0; i < fields.size(); ++i)
                column[fields[i]] = i;
            continue;
        }
        // Data before any header cannot be mapped to columns, so the whole read fails.
        if (column.isEmpty())
            return QStringLiteral("The production log %1 has no header line (time_utc,...)").arg(fileName);
        const auto cell = [&](const char *name) {
            const qsizetype i = column.value(QLatin1String(name), -1);
            // A column that the header lacks, or a row shorter than the header, gives an empty
            // value.
            return i >= 0 && i < fields.size() ? LogCellValue(fields[i]) : QString();
        };
        TProductionRecord r;
        r.Time = LogTime(cell("time_utc"));
        // A missing or unparsable time fails the whole read, not just the row.
        if (!r.Time.isValid())
            return QStringLiteral("The production log %1 has no time in line %2").arg(fileName).arg(line);
        r.Host = cell("host");
        r.Port = cell("port");
        r.Device = cell("device");
        r.ById = cell("by_id");
        r.Image = cell("image");
        r.ImageSha256 = cell("image_sha256");
        r.Outcome = cell("outcome");
        r.Message = cell("message");
        r.SerialGiven = cell("serial_given");
        // An empty serial_used means TSerialUse::None; any other text goes through
        // SerialUseFromText.
        r.SerialUse = cell("serial_used").isEmpty() ? TSerialUse::None : SerialUseFromText(cell("serial_used"));
        r.SerialRead = cell("serial_read");
        r.IdRead = cell("id_read");
        r.Seconds = cell("seconds").toDouble();
        // A row without a station value names its host as the station.
        r.Station = cell("station").isEmpty() ? r.Host : cell("station");
        r.Operator = cell("operator");
        r.Started = LogTime(cell("started_utc"));
        r.SerialBefore = cell("serial_before");
        const QString updated = cell("firmware_updated");
        // yes gives 1, no gives 0, anything else, an empty cell or a missing column included,
        // gives -1.
        r.FirmwareUpdated = updated == QLatin1String("yes") ? 1 : updated == QLatin1String("no") ? 0 : -1;
        r.ImageVersion = cell("image_version");
        r.ImageType = cell("image_type");
        // The filter comes after parsing, so rows older than since must still be well formed;
        // r.Time is already UTC here.
        if (since.isValid() && r.Time.date() < since)
            continue;
        records << r;
    }
    return QString();
}

QList<TProductionRecord> HistoryOf(const QList<TProductionRecord> &records, const QString &serial)
{
    // An empty serial matches nothing, so records without serials never form a history.
    QList<TProductionRecord> history;
    for (const TProductionRecord &r : records)
        if (!serial.isEmpty() && (r.SerialGiven == serial || r.SerialBefore == serial))
            history << r;
    // stable_sort keeps file order among records with equal times.
    std::stable_sort(history.begin(), history.end(),
                     [](const TProductionRecord &a, const TProductionRecord &b) { return a.Time < b.Time; });
    return history;
}

void PrintHistory(FILE *f, const QList<TProductionRecord> &history)
{
    QList<QStringList> rows{{QStringLiteral("Time (UTC)"), QStringLiteral("Station"), QStringLiteral("Port"),
                             QStringLiteral("Outcome"), QStringLiteral("Firmware"), QStringLiteral("Serial"),
                             QStringLiteral("Used"), QStringLiteral("Before"), QStringLiteral("Identification")}};
    for (const TProductionRecord &r : history)
        rows << QStringList{r.Time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            Shown(r.Station),
                            Shown(r.Port),
                            Shown(r.Outcome),
                            Shown(r.ImageVersion),
                            Shown(r.SerialGiven),
                            Shown(SerialUseText(r.SerialUse)),
                            Shown(r.SerialBefore),
                            Shown(r.IdRead)};
    PrintColumns(f, rows);
}

nlohmann::json HistoryDocument(const QString &serial, const QList<TProductionRecord> &history)
{
    nlohmann::json list = nlohmann::json::array();
    for (const TProductionRecord &r : history)
        list.push_back({{"time", Std(r.Time.toUTC().toString(Qt::ISODateWithMs))},
                        {"station", Std(r.Station)},
                        {"port", Std(r.Port)},
                        {"outcome", Std(r.Outcome)},
                        {"message", Std(r.Message)},
                        {"firmware_version", Std(r.ImageVersion)},
                        {"serial_given", Std(r.SerialGiven)},
                        {"serial_used", Std(SerialUseText(r.SerialUse))},
                        {"serial_read", Std(r.SerialRead)},
                        {"serial_before", Std(r.SerialBefore)},
                        {"id_read", Std(r.IdRead)}});
    return {{"ok", true}, {"serial", Std(serial)}, {"records", list}};
}

bool ReportGroupingFromText(const QString &text, TReportGrouping &grouping)
{
    // grouping is left untouched when no name matches.
    for (const auto &g : Groupings)
        if (text == QLatin1String(g.Text)) {
            grouping = g.Grouping;
            return true;
        }
    return false;
}

QString ReportGroupingText(TReportGrouping grouping)
{
    for (const auto &g : Groupings)
        if (g.Grouping == grouping)
            return QString::fromLatin1(g.Text);
    return QString();
}

QString UnitIdentity(const TProductionRecord &r)
{
    // SerialBefore comes first, then IdRead unless it is IdentificationUnknown, then SerialGiven;
    // the prefix keeps a serial and an identification with the same text apart.
    if (!r.SerialBefore.isEmpty())
        return QStringLiteral("serial ") + r.SerialBefore;
    if (!r.IdRead.isEmpty() && r.IdRead != QLatin1String(IdentificationUnknown))
        return QStringLiteral("identification ") + r.IdRead;
    if (!r.SerialGiven.isEmpty())
        return QStringLiteral("serial ") + r.SerialGiven;
    // Empty when the record holds nothing that identifies its unit.
    return QString();
}

TLineReportFigures ReportOf(const QList<TProductionRecord> &records, TReportGrouping grouping, const QDate &since)
{
    TLineReportFigures report;
    report.Grouping = grouping;
    report.Since = since;
    QList<TProductionRecord> sorted;
    // since is compared with the UTC date; an invalid since keeps every record.
    for (const TProductionRecord &r : records)
        if (!since.isValid() || r.Time.toUTC().date() >= since)
            sorted << r;
    // Sorting by time makes the first record met for a unit its earliest attempt, the only one
    // that feeds Units and FirstPass.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TProductionRecord &a, const TProductionRecord &b) { return a.Time < b.Time; });
    QMap<QString, TReportFigures> groups;
    QMap<QString, int> failures;
    QSet<QString> seen;
    for (const TProductionRecord &r : std::as_const(sorted)) {
        const QString key = GroupKey(r, grouping);
        // groups is a QMap, so groups come out in key order, with the empty key first.
        TReportFigures &g = groups[key];
        g.Key = key;
        const bool passed = Passed(r);
        // Each attempt counts in its group and in the total alike.
        for (TReportFigures *figures : {&g, &report.Total}) {
            ++figures->Attempts;
            ++(passed ? figures->Passed : figures->Failed);
        }
        if (!passed)
            ++failures[r.Outcome];
        const QString unit = UnitIdentity(r);
        // A unit counts once, in the group of its earliest attempt; a record without identity
        // counts as a new unit every time. Example: serial S fails, then passes: attempts 2,
        // passed 1, failed 1, units 1, first pass 0.
        if (unit.isEmpty() || !seen.contains(unit)) {
            seen.insert(unit);
            for (TReportFigures *figures : {&g, &report.Total}) {
                ++figures->Units;
                figures->FirstPass += passed;
            }
        }
    }
    report.Groups = groups.values();
    for (auto it = failures.cbegin(); it != failures.cend(); ++it)
        report.Failures << qMakePair(it.key(), it.value());
    // The most frequent cause comes first; the stable sort keeps equal counts in the map's
    // alphabetical order.
    std::stable_sort(report.Failures.begin(), report.Failures.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return report;
}

void PrintReport(FILE *f, const TLineReportFigures &report)
{
    QString heading = QStringLiteral("Records by %1").arg(ReportGroupingText(report.Grouping));
    if (report.Since.isValid())
        heading += QStringLiteral(" since %1 (UTC)").arg(report.Since.toString(Qt::ISODate));
    PrintLine(f, heading + QLatin1Char(':'));
    QString head = ReportGroupingText(report.Grouping);
    // Capitalises the grouping name for the column head, so day becomes Day.
    head[0] = head[0].toUpper();
    QList<QStringList> rows{{head, QStringLiteral("Attempts"), QStringLiteral("Passed"), QStringLiteral("Failed"),
                             QStringLiteral("Units"), QStringLiteral("First pass"), QStringLiteral("Yield")}};
    const auto row = [](const QString &key, const TReportFigures &g) {
        return QStringList{key,
                           QString::number(g.Attempts),
                           QString::number(g.Passed),
                           QString::number(g.Failed),
                           QString::number(g.Units),
                           QString::number(g.FirstPass),
                           YieldText(g)};
    };
    for (const TReportFigures &g : report.Groups)
        rows << row(Shown(g.Key), g);
    rows << row(QStringLiteral("Total"), report.Total);
    // The key column is left-aligned and every count right-aligned.
    PrintColumns(f, rows, {false, true, true, true, true, true, true});
    if (report.Failures.isEmpty()) {
        PrintLine(f, QStringLiteral("No failures."));
        return;
    }
    PrintLine(f, QStringLiteral("Failures by cause:"));
    QList<QStringList> causes{{QStringLiteral("Cause"), QStringLiteral("Attempts")}};
    for (const auto &[cause, count] : report.Failures)
        causes << QStringList{Shown(cause), QString::number(count)};
    PrintColumns(f, causes, {false, true});
}

nlohmann::json ReportDocument(const TLineReportFigures &report)
{
    nlohmann::json groups = nlohmann::json::array();
    for (const TReportFigures &g : report.Groups) {
        nlohmann::json item = FiguresDocument(g);
        item["key"] = Std(g.Key);
        groups.push_back(item);
    }
    nlohmann::json failures = nlohmann::json::array();
    for (const auto &[cause, count] : report.Failures)
        failures.push_back({{"cause", Std(cause)}, {"attempts", count}});
    // since is JSON null when no date limited the report.
    return {{"ok", true},
            {"by", Std(ReportGroupingText(report.Grouping))},
            {"since", report.Since.isValid() ? nlohmann::json(Std(report.Since.toString(Qt::ISODate))) : nlohmann::json()},
            {"groups", groups},
            {"total", FiguresDocument(report.Total)},
            {"failures", failures}};
}

} // namespace flashwright
