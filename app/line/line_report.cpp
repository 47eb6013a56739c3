/*
 * Turns line-run results into text for an operator: live progress on the error stream, a final
 * table, a JSON document and a one-line summary per finished sensor. TLineProgress keeps each
 * running port's text in FOrder/FText; on a terminal Draw erases the FDrawn lines it drew last and
 * draws them again, and Above prints a line between a Clear and a Draw so it stays above the live
 * block. Without a terminal, WorkerLine prints filtered lines instead, using FPhase/FTenth per
 * port. TLineTally bounds the rows a long station run keeps for PrintTable, counting the dropped
 * ones.
 */
#include "app/line/line_report.h"

#include "services/process_box.h"
#include "services/string_utils.h"

#include <QRegularExpression>

#include <algorithm>
#include <unistd.h>

namespace flashwright {

namespace {

QString Padded(const QString &text, int width) { return text.leftJustified(width); }

// The given number as the table shows it: with what became of it unless it is on the sensor.
QString SerialCell(const TLineResult &r)
{
    // Used and None show the bare number; the other two uses add what became of it.
    switch (r.SerialUse) {
    case TSerialUse::Used:
    case TSerialUse::None:
        break;
    case TSerialUse::NotUsed:
        return r.Job.SerialGiven + QStringLiteral(" (not written)");
    case TSerialUse::Unknown:
        return r.Job.SerialGiven + QStringLiteral(" (not confirmed)");
    }
    return r.Job.SerialGiven;
}

} // namespace

// Whether err is a terminal is fixed here; Draw, Clear's escape codes and Bell all depend on it.
TLineProgress::TLineProgress(FILE *err) : FErr(err), FTty(isatty(fileno(err))) {}

void TLineProgress::Add(const QString &port)
{
    FOrder << port;
    FText[port] = QStringLiteral("starting");
    Draw();
}

void TLineProgress::Remove(const QString &port)
{
    // Every map entry goes, so a port that arrives again starts its phase and tenth tracking
    // afresh.
    FOrder.removeAll(port);
    FText.remove(port);
    FPhase.remove(port);
    FTenth.remove(port);
    Draw();
}

void TLineProgress::WorkerLine(const QString &port, const QString &text)
{
    // A worker's line may quote its sensor.
    const QString line = kiv::InertText(text);
    // For "Writing: 47% ..." this captures phase "Writing" and 47, so tenth 4.
    static const QRegularExpression percent(QStringLiteral("^(.*): ([0-9]+)% "));
    if (FTty) {
        // On a terminal a warning goes above the live block so a redraw cannot overwrite it; any
        // other line replaces the port's live text.
        if (line.contains(QLatin1String("warning:"))) {
            Above(port + QStringLiteral(": ") + line);
            return;
        }
        FText[port] = line;
        Draw();
        return;
    }
    // A percentage counts at every tenth of its phase (the process box's title in front of it);
    // any other line (a new phase, an attempt to open the port or to reach the bootloader) counts
    // when it differs from the one before, so a wait that takes long shows each attempt. The
    // device's pauses between the attempts (kiv::PauseText, after which the attempt's status
    // comes back) are no progress.
    static const QString pause = [] {
        // The prefix of the pause text up to and including its first ": ".
        const QString text = kiv::PauseText(0);
        return text.left(text.indexOf(QLatin1String(": ")) + 2);
    }();
    // A pause line either starts with that prefix or follows the process box's title.
    if (line.startsWith(pause) || line.contains(QLatin1String(": ") + pause))
        return;
    const QRegularExpressionMatch m = percent.match(line);
    const QString phase = m.hasMatch() ? m.captured(1) : line;
    // A line without a percentage gets -1, so repeating it in the same phase is dropped.
    const int tenth = m.hasMatch() ? m.captured(2).toInt() / 10 : -1;
    // "Writing: 43%" then "Writing: 47%" gives tenth 4 twice and the second is dropped; "Writing:
    // 50%" (5) prints.
    if (FPhase.contains(port) && FPhase[port] == phase && tenth <= FTenth.value(port, -1))
        return;
    FPhase[port] = phase;
    FTenth[port] = tenth;
    PrintLine(FErr, port + QStringLiteral(": ") + line);
}

void TLineProgress::Above(const QString &line, FILE *to)
{
    Clear();
    PrintLine(to ? to : FErr, line);
    Draw();
}

void TLineProgress::Clear()
{
    if (FTty && FDrawn > 0) {
        // Moves the cursor up FDrawn lines, to the line start, and erases to the end of the
        // screen.
        std::fprintf(FErr, "\033[%dA\r\033[J", FDrawn);
        std::fflush(FErr);
    }
    // Reset even without a terminal, so a later Clear never moves up past lines it did not draw.
    FDrawn = 0;
}

void TLineProgress::Bell(int times)
{
    if (!FTty)
        return;
    for (int i = 0; i < times; ++i)
        std::fputc('\a', FErr);
    std::fflush(FErr);
}

void TLineProgress::Draw()
{
    if (!FTty)
        return;
    Clear();
    for (const QString &port : FOrder)
        std::fprintf(FErr, "\r\033[K%s  %s\n", port.toUtf8().constData(),
                     FText[port].toUtf8().constData());
    // Records the count so the next Clear moves up exactly over these lines.
    FDrawn = int(FOrder.size());
    std::fflush(FErr);
}

void TLineTally::Add(TLineResult r, int keep)
{
    // The JSON document is dropped; the table does not use it.
    r.Json = nlohmann::json();
    Rows << std::move(r);
    // With keep 100, the 101st result pushes the oldest into Earlier, and into EarlierFailed when
    // it failed.
    while (Rows.size() > keep) {
        ++Earlier;
        EarlierFailed += !Rows.first().Ok;
        Rows.removeFirst();
    }
}

// A tally with Earlier 0, so every result is listed.
void PrintTable(FILE *f, const QList<TLineResult> &results) { PrintTable(f, TLineTally{results}); }

// The table at the end: port, device, outcome, serial, seconds; the failures' causes below.
void PrintTable(FILE *f, const TLineTally &tally)
{
    const QList<TLineResult> &results = tally.Rows;
    const QStringList head{QStringLiteral("Port"), QStringLiteral("Device"), QStringLiteral("Outcome"),
                           QStringLiteral("Serial"), QStringLiteral("Seconds")};
    QList<QStringList> rows;
    for (const TLineResult &r : results) {
        const QString serial = r.Job.SerialGiven.isEmpty() ? QStringLiteral("-") : SerialCell(r);
        rows << QStringList{r.Job.Port, r.Job.Device.isEmpty() ? QStringLiteral("-") : r.Job.Device, r.Code,
                            serial, QString::number(r.Seconds, 'f', 1)};
    }
    QList<int> width;
    // Each column is as wide as its longest cell or its header.
    for (qsizetype c = 0; c < head.size(); ++c) {
        int w = int(head[c].size());
        for (const QStringList &row : rows)
            w = std::max(w, int(row[c].size()));
        width << w;
    }
    const auto line = [&](const QStringList &cells) {
        QString text;
        for (qsizetype c = 0; c < cells.size(); ++c)
            text += c + 1 < cells.size() ? Padded(cells[c], width[c] + 2) : cells[c];
        PrintLine(f, text);
    };
    line(head);
    if (tally.Earlier > 0)
        PrintLine(f, QStringLiteral("(%1 earlier sensors are not listed: %2 updated, %3 failed)")
                         .arg(tally.Earlier)
                         .arg(tally.Earlier - tally.EarlierFailed)
                         .arg(tally.EarlierFailed));
    for (const QStringList &row : rows)
        line(row);
    // Starts from the dropped failures so the summary counts every sensor, e.g. 3 earlier failed
    // plus 1 listed gives 4.
    int failed = tally.EarlierFailed;
    for (const TLineResult &r : results)
        if (!r.Ok) {
            ++failed;
            PrintLine(f, r.Job.Port + QStringLiteral(": ") + kiv::InertText(r.Message));
        }
    PrintLine(f, QStringLiteral("%1 of %2 sensors updated, %3 failed.")
                     .arg(tally.Total() - failed)
                     .arg(tally.Total())
                     .arg(failed));
}

nlohmann::json LineDocument(const QList<TLineResult> &results)
{
    int succeeded = 0;
    nlohmann::json ports = nlohmann::json::array();
    for (const TLineResult &r : results) {
        succeeded += r.Ok;
        ports.push_back(r.Json);
    }
    // An empty result list is not ok.
    return {{"ok", succeeded == results.size() && !results.isEmpty()},
            {"succeeded", succeeded},
            {"failed", results.size() - succeeded},
            {"ports", ports}};
}

QString StationLine(const TLineResult &r)
{
    QString line = r.Job.Port +
                   (r.Job.Device.isEmpty() ? QString() : QStringLiteral(" (") + r.Job.Device + u')') +
                   QStringLiteral(": ") + (r.Ok ? QStringLiteral("done") : QStringLiteral("FAILED"));
    // NotUsed and None leave the serial out of the line.
    if (r.SerialUse == TSerialUse::Used || r.SerialUse == TSerialUse::Unknown)
        line += QStringLiteral(", serial ") + SerialCell(r);
    line += QStringLiteral(", %1 s").arg(r.Seconds, 0, 'f', 1);
    if (!r.Ok)
        line += QStringLiteral(": ") + kiv::InertText(r.Message);
    return line;
}

} // namespace flashwright
