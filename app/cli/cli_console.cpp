/*
 * Prints an operation's course to the error stream. TCliView passes each message-log line on to
 * the model and echoes it when Echo is set. TProgressLine turns the process box's title, status
 * and percentage calls into one line, rewritten in place on a terminal and otherwise printed as a
 * new line for each change. TWarningEcho wraps the report log-file hook for its own lifetime.
 * TProgressLine keeps its last title, status, percentage and printed text, so a repeated call
 * prints nothing. SetTitle resets the percentage, so the rate clock restarts at the first
 * percentage after each new title.
 */
#include "app/cli/cli_console.h"

#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <algorithm>
#include <unistd.h>

using namespace kiv;

namespace flashwright {

void TCliView::AppendMessageLog(const QString &line)
{
    TUpdaterModel::AppendMessageLog(line);
    // The log quotes what the sensor sent.
    if (Echo)
        std::fprintf(Err, "%s\n", InertText(line).toUtf8().constData());
}

QByteArray TCliView::FileNameBytes() const
{
    // An empty FileBytes falls back to the model's own name bytes.
    return FileBytes.isEmpty() ? TUpdaterModel::FileNameBytes() : FileBytes;
}

TProgressLine::TProgressLine(FILE *err, qint64 fileSize, QString portName, QString device, int openAttempts,
                             bool everyPercent)
        : FErr(err), FFileSize(fileSize), FTty(isatty(fileno(err))), FEvery(everyPercent),
          FPortName(std::move(portName)), FDevice(std::move(device)), FOpenAttempts(openAttempts)
{}

void TProgressLine::SetTitle(const QString &text)
{
    FTitle = text;
    FPercent = -1;
    FStatus.clear();
    // The opening names the port and its device.
    Line(Opening() ? FPortName + (FDevice.isEmpty() ? QString() : QStringLiteral(" (") + FDevice + u')')
                   : QString());
}

void TProgressLine::SetStatus(const QString &text)
{
    // Percentages come through SetProgress; the port's retry notes through the attempts.
    if (text.isEmpty() || text == FStatus || text.endsWith(QLatin1Char('%')) || Opening())
        return;
    FStatus = text;
    Line(text);
}

void TProgressLine::SetProgress(int value)
{
    if (value == FPercent)
        return;
    if (Opening()) {
        // The port's retry k of n reports k * 100 / n after it failed; the next one follows.
        const int failed = FOpenAttempts > 0 ? (value * FOpenAttempts + 99) / 100 : 0;
        FPercent = value;
        if (failed < FOpenAttempts)
            Line(QStringLiteral("Opening %1: attempt %2 of %3")
                     .arg(FPortName)
                     .arg(failed + 1)
                     .arg(FOpenAttempts));
        return;
    }
    if (FPercent < 0)
        FClock.start();
    const int previous = FPercent;
    FPercent = value;
    const qint64 bytes = FFileSize * value / 100;
    // At least 1 ms, so the rate never divides by zero on the first percentage.
    const double seconds = std::max<qint64>(FClock.elapsed(), 1) / 1000.0;
    const QString progress = QStringLiteral("%1% %2/%3 bytes %4 KiB/s")
                                 .arg(value)
                                 .arg(bytes)
                                 .arg(FFileSize)
                                 .arg(bytes / 1024.0 / seconds, 0, 'f', 1);
    // Off a terminal and without everyPercent, only the first percentage and each one that enters
    // a new tenth are printed. After 7, the value 12 prints because 1 > 0, but 19 after 12 does
    // not.
    if (FTty || FEvery || previous < 0 || value / 10 > previous / 10)
        Line(progress);
}

bool TProgressLine::Opening() const { return FTitle == RdStr(QStringLiteral("ConnectToDevice")); }

void TProgressLine::Line(const QString &progress)
{
    const QString text = InertText(FTitle + (progress.isEmpty() ? QString() : QStringLiteral(": ") + progress));
    // Text identical to the last printed line is not printed again.
    if (text == FLast)
        return;
    FLast = text;
    if (FTty) {
        // Carriage return and erase-to-end rewrite the same terminal line. FOpen records that this
        // line still lacks its newline, which EndLine adds.
        std::fprintf(FErr, "\r\033[K%s", text.toUtf8().constData());
        FOpen = true;
    } else {
        std::fprintf(FErr, "%s\n", text.toUtf8().constData());
    }
    std::fflush(FErr);
}

void TProgressLine::EndLine()
{
    if (FOpen)
        std::fprintf(FErr, "\n");
    FOpen = false;
}

TWarningEcho::TWarningEcho(FILE *err) : FPrevious(ErrorProcLogFile())
{
    // The stream and the previous hook are captured by value, so every report is chained to the
    // hook that was in force at construction.
    SetErrorProcLogFile([err, previous = FPrevious](const TErrorInfo &i) {
        // Only warnings that carry every bit of mask M and have a message are echoed. An empty
        // message is replaced by the category when there is one.
        if (i.ERROR_Class == ercl_Warning && (i.ErrorMask & ermask::M) == ermask::M && i.sMsg)
            std::fprintf(err, "flashwright-cli: warning: %s\n",
                         (i.sMsg->isEmpty() && i.sCategory ? *i.sCategory : *i.sMsg).toUtf8().constData());
        if (previous)
            previous(i);
    });
}

TWarningEcho::~TWarningEcho() { SetErrorProcLogFile(FPrevious); }

} // namespace flashwright
