/*
 * Runs the updater's window operations from the command line. RunCli sends the script command to
 * RunCliScript; otherwise ParseCliArguments fills TCliOptions, the units start, the language
 * loads, and a TFlashwright_Main runs against a TCliView model in place of the window. While an
 * operation runs, TProgressLine draws the process box on the error stream, TFailureWatch collects
 * exception reports from the error log hook, and SIGINT and SIGTERM set Interrupted and the abort
 * flag. The result is printed as text or as one JSON object and mapped to status 0, 1, 2 or 130.
 */
#include "app/cli_runner.h"

#include "app/app_startup.h"
#include "app/cli_script.h"
#include "app/flashwright_main.h"
#include "comm/port_discovery.h"
#include "services/exceptions.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace kiv;

namespace flashwright {

namespace {

// The message log of the window is the terminal's error stream with --debug.
class TCliView : public TUpdaterModel {
public:
    // Replaced by RunCli with its own error stream.
    FILE *Err = stderr;
    bool Echo = false;
    // The model keeps its own log, and each line is also echoed when Echo is set, which RunCli
    // does for --debug.
    void AppendMessageLog(const QString &line) override
    {
        TUpdaterModel::AppendMessageLog(line);
        if (Echo)
            std::fprintf(Err, "%s\n", line.toUtf8().constData());
    }
};

// The process box as one progress line: title, status, percentage, bytes and rate.
class TProgressLine : public TProcessBoxView {
public:
    // isatty chooses between one row redrawn in place on a terminal and plain lines for pipes and
    // logs.
    TProgressLine(FILE *err, qint64 fileSize) : FErr(err), FFileSize(fileSize), FTty(isatty(fileno(err))) {}

    // Nothing is drawn on show; output starts with the title.
    void ShowBox(bool, bool) override {}
    void HideBox() override { EndLine(); }
    // A new title resets the percentage, so the next SetProgress restarts the clock. Off a
    // terminal the bare title is printed at once as its own line.
    void SetTitle(const QString &text) override
    {
        FTitle = text;
        FPercent = -1;
        if (!FTty)
            Line(QString());
    }
    void SetStatus(const QString &) override {}
    // A repeated value prints nothing. Bytes are estimated from the percentage of the file size:
    // 45% of 200000 bytes is 90000, and after 4 s that reads 22.0 KiB/s. Without --file, QFileInfo
    // gives size 0, so bytes and rate stay 0.
    void SetProgress(int value) override
    {
        if (value == FPercent)
            return;
        // The clock starts on the first value after a title, so the rate covers only the current
        // step.
        if (FPercent < 0)
            FClock.start();
        FPercent = value;
        const qint64 bytes = FFileSize * value / 100;
        // At least 1 ms keeps the rate finite on the first value.
        const double seconds = std::max<qint64>(FClock.elapsed(), 1) / 1000.0;
        const QString progress = QStringLiteral("%1% %2/%3 bytes %4 KiB/s")
                                     .arg(value)
                                     .arg(bytes)
                                     .arg(FFileSize)
                                     .arg(bytes / 1024.0 / seconds, 0, 'f', 1);
        // Without a terminal, one line every tenth keeps logs readable.
        if (FTty || value % 10 == 0)
            Line(progress);
    }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}

private:
    // On a terminal, a carriage return and the erase-line sequence redraw the same row and leave
    // it open for EndLine; otherwise each call writes a whole line. The flush shows progress at
    // once.
    void Line(const QString &progress)
    {
        const QString text = FTitle + (progress.isEmpty() ? QString() : QStringLiteral(": ") + progress);
        if (FTty) {
            std::fprintf(FErr, "\r\033[K%s", text.toUtf8().constData());
            FOpen = true;
        } else {
            std::fprintf(FErr, "%s\n", text.toUtf8().constData());
        }
        std::fflush(FErr);
    }
    // Closes an open progress row with a newline so the next output starts on a fresh line.
    void EndLine()
    {
        if (FOpen)
            std::fprintf(FErr, "\n");
        FOpen = false;
    }
    FILE *FErr;
    qint64 FFileSize;
    bool FTty;
    bool FOpen = false;
    QString FTitle;
    int FPercent = -1;
    QElapsedTimer FClock;
};

// Failures of the operations that swallow them are seen as their exception reports.
struct TFailureWatch {
    // Each exception-class report with a message adds that message, or its category when the
    // message is empty and a category is given. The lambda captures this, so the watch must stay
    // in place while the hook can fire. The destructor calls SetErrorProcLogFile without a
    // handler.
    QStringList Messages;
    TFailureWatch()
    {
        SetErrorProcLogFile([this](const TErrorInfo &i) {
            if (i.ERROR_Class == ercl_Exception && i.sMsg)
                Messages.append(i.sMsg->isEmpty() && i.sCategory ? *i.sCategory : *i.sMsg);
        });
    }
    ~TFailureWatch() { SetErrorProcLogFile(); }
};

// Atomic because the signal handler writes it; RunCli clears it before installing the handlers.
std::atomic<bool> Interrupted{false};

// Records the signal apart from the abort flag, because the operations clear that flag on their
// way out.
extern "C" void OnInterrupt(int)
{
    Interrupted = true;
    opAbort_SetAborted();
}

// Writes one UTF-8 line and adds the newline.
void Print(FILE *f, const QString &text) { std::fprintf(f, "%s\n", text.toUtf8().constData()); }

} // namespace

// Printed to standard output for --help, and after the problem on the error stream when the
// arguments are wrong.
QString CliUsage()
{
    return QStringLiteral(
        "Usage: flashwright-cli <command> [options]\n"
        "Commands:\n"
        "  update        upload the firmware file to the sensor (--port, --file)\n"
        "  read-serial   read the sensor's serial number (--port)\n"
        "  write-serial  write a serial number and read it back (--port, --serial)\n"
        "  read-id       read the identification number (--port)\n"
        "  write-id      write an identification number and read it back (--port, --id)\n"
        "  ports         list the serial ports\n"
        "Options:\n"
        "  --port COMn|DEVICE   the sensor's port (COM number or device path)\n"
        "  --file FILE          the firmware image (*.gbl)\n"
        "  --serial NUMBER      serial number to write; with update, written after the firmware\n"
        "  --write-serial       update: write --serial after the firmware and advance it\n"
        "  --id TEXT            identification to write (up to 16 characters)\n"
        "  --lang NAME          language file to use (for example English or Deutsch)\n"
        "  --timing LIST        shorter device pauses for benches: step=MS,start=MS,retry=MS,attempts=N,\n"
        "                       openattempts=N,openpause=MS\n"
        "  --json               print the result as JSON\n"
        "  --debug              print every report line (the message log) on the error stream\n"
        "Exit status: 0 done, 1 failed, 2 wrong arguments, 130 cancelled.\n");
}

// Walks the words once. The first bare word is the command, and a later value option replaces an
// earlier one. After the walk, --help skips every check. Otherwise the command must be known, and
// each rule on required options is checked in turn, with the first failure returned.
QString ParseCliArguments(const QStringList &args, TCliOptions &o)
{
    static const QStringList commands{QStringLiteral("update"), QStringLiteral("read-serial"),
                                      QStringLiteral("write-serial"), QStringLiteral("read-id"),
                                      QStringLiteral("write-id"), QStringLiteral("ports")};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Advances i past the value, so the outer loop does not read the value again as a word.
        auto value = [&](QString &target) -> bool {
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            o.Help = true;
        else if (a == QLatin1String("--json"))
            o.Json = true;
        else if (a == QLatin1String("--debug"))
            o.Debug = true;
        else if (a == QLatin1String("--write-serial"))
            o.WriteSerial = true;
        else if (a == QLatin1String("--show-serial"))
            o.ShowSerialBox = true;
        else if (a == QLatin1String("--port") || a == QLatin1String("--file") || a == QLatin1String("--serial") ||
                 a == QLatin1String("--id") || a == QLatin1String("--timing") || a == QLatin1String("--lang")) {
            // The chained conditional picks the field to set; --timing is the last branch.
            QString v;
            if (!value(v))
                return QStringLiteral("%1 needs a value").arg(a);
            (a == QLatin1String("--port")     ? o.Port
             : a == QLatin1String("--file")   ? o.File
             : a == QLatin1String("--serial") ? o.Serial
             : a == QLatin1String("--id")     ? o.Id
             : a == QLatin1String("--lang")   ? o.Language
                                              : o.Timing) = v;
        } else if (a.startsWith(QLatin1String("--")))
            return QStringLiteral("unknown option %1").arg(a);
        else if (o.Command.isEmpty())
            o.Command = a;
        else
            return QStringLiteral("unexpected argument %1").arg(a);
    }
    // Help skips the checks, so "--help" works even with incomplete arguments.
    if (o.Help)
        return QString();
    if (!commands.contains(o.Command))
        return o.Command.isEmpty() ? QStringLiteral("no command given") : QStringLiteral("unknown command %1").arg(o.Command);
    // Only "ports" runs without a port.
    if (o.Command != QLatin1String("ports") && o.Port.isEmpty())
        return QStringLiteral("--port is needed");
    if (o.Command == QLatin1String("update") && o.File.isEmpty())
        return QStringLiteral("--file is needed");
    // --serial is required for write-serial, and for any command given --write-serial.
    if ((o.Command == QLatin1String("write-serial") || o.WriteSerial) && o.Serial.isEmpty())
        return QStringLiteral("--serial is needed");
    if (o.Command == QLatin1String("write-id") && o.Id.isEmpty())
        return QStringLiteral("--id is needed");
    // A throwaway TUpdaterTiming checks the list, so a bad --timing gives status 2 before anything
    // starts.
    if (!o.Timing.isEmpty() && !TUpdaterTiming().Parse(o.Timing))
        return QStringLiteral("--timing: use step=MS,start=MS,retry=MS,attempts=N,openattempts=N,openpause=MS");
    return QString();
}

int RunCli(const QStringList &args, FILE *out, FILE *err)
{
    // "script" as the first word hands every remaining word to the script command, so its options
    // never reach ParseCliArguments.
    if (!args.isEmpty() && args.first() == QLatin1String("script"))
        return RunCliScript(args.mid(1), out, err);
    TCliOptions o;
    const QString problem = ParseCliArguments(args, o);
    // Help wins over any argument problem.
    if (o.Help) {
        std::fprintf(out, "%s", CliUsage().toUtf8().constData());
        return 0;
    }
    if (!problem.isEmpty()) {
        std::fprintf(err, "flashwright-cli: %s\n\n%s", problem.toUtf8().constData(), CliUsage().toUtf8().constData());
        return 2;
    }

    // The units start only after the arguments pass. The destructor of Stop stops them on every
    // return, including the early return of "ports".
    StartUnits();
    struct Stop {
        ~Stop() { StopUnits(); }
    } stop;
    // A missing language file is only a warning, and the run goes on.
    if (!LoadLanguage(o.Language))
        std::fprintf(err, "flashwright-cli: no language file found beside the program; message keys are shown instead\n");
    nlohmann::json result;
    result["command"] = o.Command.toStdString();

    // Runs before the progress view and signal handlers are installed. It prints one port per
    // line, or puts the list under "ports" in JSON, and always returns 0.
    if (o.Command == QLatin1String("ports")) {
        TSerialPortList ports;
        FillSerialPortsList(ports, QString());
        nlohmann::json list = nlohmann::json::array();
        for (const TSerialPortEntry &entry : ports) {
            list.push_back(entry.Text.toStdString());
            if (!o.Json)
                Print(out, entry.Text);
        }
        result["ok"] = true;
        result["ports"] = list;
        if (o.Json)
            Print(out, QString::fromStdString(result.dump()));
        return 0;
    }

    // The list has already been checked, so parsing it again cannot fail.
    TUpdaterTiming timing;
    timing.Parse(o.Timing);
    TCliView view;
    view.Err = err;
    view.Echo = o.Debug;
    view.Port = o.Port;
    view.File = o.File;
    view.SerialNr = o.Serial;
    view.UserIdWrite = o.Id;
    view.ShowSerialBox = o.ShowSerialBox;
    // The serial panel is on for --write-serial and for the commands whose name contains "serial":
    // read-serial and write-serial.
    view.PanelSN = o.WriteSerial || o.Command.contains(QLatin1String("serial"));
    view.WriteSerial = o.WriteSerial;

    // The file size is read once here; the view stays installed until the operation's block has
    // ended.
    TProgressLine progress(err, QFileInfo(o.File).size());
    SetProcessBoxView(&progress);
    // Cleared first so a signal from an earlier run does not count. The previous SIGINT handler is
    // kept to be put back, while SIGTERM returns to the default.
    Interrupted = false;
    auto previous = std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    bool ok = false;
    bool cancelled = false;
    QString message;
    {
        // main and the watch live in an inner block, so both are gone before the progress view and
        // the handlers are reset.
        TFlashwright_Main main(view, timing);
        main.SetDebugMode(o.Debug);
        TFailureWatch failures;
        try {
            if (o.Command == QLatin1String("update")) {
                ok = main.btnUpdateClick();
                if (o.WriteSerial)
                    result["serial"] = main.LastSerial().toStdString();
            } else if (o.Command == QLatin1String("read-serial")) {
                // Success needs no exception report and an 8-character serial from LastSerial,
                // while the printed serial is the text the view shows.
                main.Read_SN_1();
                ok = failures.Messages.isEmpty() && main.LastSerial().size() == 8;
                result["serial"] = view.SerialReadText.toStdString();
            } else if (o.Command == QLatin1String("write-serial")) {
                // The expected text is o.Serial after TrimCopy and the PrepareSn call, and the
                // read-back text shown by the view is compared with it.
                QString expected = TrimCopy(o.Serial, 1, 8);
                PrepareSn(expected);
                main.bSN_WriteClick();
                // Success needs no report and an exact read-back. A mismatch without any report
                // gets its own message naming both values.
                ok = failures.Messages.isEmpty() && view.SerialReadText == expected;
                result["serial"] = view.SerialReadText.toStdString();
                if (failures.Messages.isEmpty() && !ok)
                    message = QStringLiteral("read back %1, expected %2").arg(view.SerialReadText, expected);
            } else if (o.Command == QLatin1String("read-id")) {
                // Reading the identification succeeds unless an exception report was logged.
                main.bID_ReadClick();
                ok = failures.Messages.isEmpty();
                result["id"] = view.UserIdReadText.toStdString();
            } else {
                main.bID_WriteClick();
                // The expected identification is the first 16 characters of --id after TrimCopy,
                // compared with the text read back.
                const QString expected = TrimCopy(o.Id, 1, 16);
                ok = failures.Messages.isEmpty() && view.UserIdReadText == expected;
                result["id"] = view.UserIdReadText.toStdString();
                if (failures.Messages.isEmpty() && !ok)
                    message = QStringLiteral("read back \"%1\", expected \"%2\"").arg(view.UserIdReadText, expected);
            }
        } catch (const EAbort &e) {
            // A failed opening has been reported by the channel already.
            ok = false;
            // A message already set is kept; otherwise the abort's own text is used.
            if (message.isEmpty())
                message = e.Message();
        } catch (const std::exception &e) {
            ok = false;
            // Any other exception fails the operation with its text.
            message = ExceptionMessage(e);
        }
        // The operations clear the abort flag on their way out; the interrupt is kept apart.
        cancelled = Interrupted.load();
        // The message comes from the first source that has one: a message set above, the last
        // failure report when the operation failed, the view's status text, then "Done" when it
        // succeeded.
        if (message.isEmpty() && !ok && !failures.Messages.isEmpty())
            message = failures.Messages.last();
        if (message.isEmpty())
            message = !view.StatusText.isEmpty() ? view.StatusText : (ok ? QStringLiteral("Done") : QString());
    }
    // The process box view and the signal handlers are reset once the operation has ended.
    SetProcessBoxView(nullptr);
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, SIG_DFL);

    // The result fields are written after the operation, so "serial" or "id" from the command
    // comes before them.
    result["ok"] = ok;
    result["cancelled"] = cancelled;
    result["message"] = message.toStdString();
    // JSON comes as one line on standard output; plain text puts the message first.
    if (o.Json)
        Print(out, QString::fromStdString(result.dump()));
    else {
        Print(out, message);
        // Only the serial and identification commands set these keys, so other commands print just
        // the message.
        if (result.contains("serial"))
            Print(out, QStringLiteral("Serial: ") + QString::fromStdString(result["serial"].get<std::string>()));
        if (result.contains("id"))
            Print(out, QStringLiteral("Identification: ") + QString::fromStdString(result["id"].get<std::string>()));
    }
    // Cancelled counts only when the operation failed: an operation that finished despite Ctrl+C
    // still returns 0.
    if (cancelled && !ok)
        return 130;
    return ok ? 0 : 1;
}

} // namespace flashwright
