#include "app/cli/cli_runner.h"

#include "app/cli/cli_commands.h"
#include "app/cli/cli_console.h"
#include "app/cli/cli_records.h"
#include "app/cli/cli_script.h"
#include "app/line/line_run.h"
#include "app/line/production_log.h"
#include "app/line/serial_counter.h"
#include "app/sensor/app_startup.h"
#include "app/sensor/operation_outcome.h"
#include "services/report_errors.h"

#include <nlohmann/json.hpp>

using namespace kiv;

namespace flashwright {

namespace {

// A refusal before anything is touched (exit 2): with --json a JSON document on the output that a
// wrapper can read, else the cause on the error stream (withUsage: followed by the usage text).
int Refuse(bool json, const QString &cause, bool withUsage, FILE *out, FILE *err)
{
    if (json) {
        PrintLine(out, QString::fromStdString(nlohmann::json{{"ok", false},
                                                             {"error", FailureCode(TFailureKind::InvalidInput).toStdString()},
                                                             {"message", cause.toStdString()}}
                                                  .dump()));
        PrintLine(err, QStringLiteral("flashwright-cli: ") + cause);
    } else if (withUsage) {
        std::fprintf(err, "flashwright-cli: %s\n\n%s", cause.toUtf8().constData(), CliUsage().toUtf8().constData());
    } else {
        PrintLine(err, QStringLiteral("flashwright-cli: ") + cause);
    }
    return CliExitUsage;
}

} // namespace

int RunCli(const QStringList &args, FILE *out, FILE *err, const QList<QByteArray> &rawArgs)
{
    if (!args.isEmpty() && args.first() == QLatin1String("script"))
        return RunCliScript(args.mid(1), out, err);
    TCliOptions o;
    const QString problem = ParseCliArguments(args, o, rawArgs);
    if (o.Help) {
        std::fprintf(out, "%s", CliUsage().toUtf8().constData());
        return CliExitDone;
    }
    if (o.Version) {
        std::fprintf(out, "%s\n", ProgramVersionLine(QStringLiteral("flashwright-cli")).toUtf8().constData());
        return CliExitDone;
    }
    // --json counts also when the arguments were refused before it was read.
    if (!problem.isEmpty())
        return Refuse(o.Json || args.contains(QLatin1String("--json")), problem, true, out, err);

    // The units' start and end reset the report hooks: the caller's log-file hook comes back.
    struct Stop {
        TErrorReportProc CallerLogFile = ErrorProcLogFile();
        ~Stop()
        {
            StopUnits();
            SetErrorProcLogFile(CallerLogFile);
        }
    } stop;
    StartUnits();
    TWarningEcho warnings(err);
    QString languageNote;
    LoadLanguage(o.Language, QString(), &languageNote);
    if (!languageNote.isEmpty())
        std::fprintf(err, "flashwright-cli: warning: %s\n", languageNote.toUtf8().constData());

    // Only read: the log is no file to write to here.
    if (o.Command == QLatin1String("history"))
        return PrintSerialHistory(o, out, err);
    if (o.Command == QLatin1String("report"))
        return PrintLineReport(o, out, err);
    // A log that cannot be written would lose the record of a sensor already updated.
    // A counter file that is damaged or cannot be replaced would stop the line halfway.
    if (!o.Worker) {
        QString problem = o.Log.isEmpty() ? QString() : CheckProductionLog(o.Log);
        if (problem.isEmpty() && !o.SerialCounter.isEmpty())
            problem = CheckSerialCounterFile(o.SerialCounter);
        if (!problem.isEmpty())
            return Refuse(o.Json, problem, false, out, err);
    }
    if (o.Command == QLatin1String("info"))
        return PrintImageInfo(o, out);
    if (o.Command == QLatin1String("db"))
        return InitLineDatabase(o, out, err);
    if (o.Command == QLatin1String("station"))
        return RunStation(o, out, err);
    // A result hook gets the line's result document: one port runs as a line of one.
    if (o.Ports.size() > 1 || (o.Command == QLatin1String("update") && o.OnResultGiven))
        return RunLineUpdate(o, out, err);
    if (o.Command == QLatin1String("ports"))
        return PrintSerialDevices(o.Json, out, err);
    return RunOperation(o, out, err);
}

} // namespace flashwright
