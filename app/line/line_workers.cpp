/*
 * Starts one child process per sensor and turns each one's end into a TLineResult. Each child runs
 * this program's single-port update in worker mode. Start builds the child's arguments and
 * environment and connects its signals: while it runs, its error lines feed the progress, and when
 * it finishes or fails to start, Report reads its last output line as JSON. Report then writes the
 * production-log line of a worker that left no result, drops the worker and calls Finished. Signal
 * records the signal it passes on, so Report can tell a cancelled worker from a failed one.
 */
#include "app/line/line_workers.h"

#include "app/line/line_books.h"
#include "app/line/line_files.h"
#include "app/line/line_report.h"
#include "app/line/line_run.h"
#include "app/line/line_timing.h"
#include "app/sensor/operation_outcome.h"
#include "comm/serial_device_list.h"
#include "services/interrupt_signals.h"

#include <QCoreApplication>

#include <algorithm>
#include <QDateTime>
#include <QProcessEnvironment>

using namespace kiv;

namespace flashwright {

// The production record of a result: a worker's, or that of a sensor refused before its worker
// started.
TProductionRecord RecordOf(const TLineResult &r, const TLineImage &image, const QString &station)
{
    TProductionRecord record;
    record.Time = QDateTime::currentDateTimeUtc();
    record.Host = StationHostName();
    record.Port = r.Job.Port;
    record.Device = r.Job.Device;
    // The by-id link is only looked up when the job has a device path; a job known only by its
    // port name leaves that column empty.
    record.ById = r.Job.Device.isEmpty() ? QString() : ByIdLinkOf(r.Job.Device, {});
    record.Image = image.Name;
    record.ImageSha256 = image.Sha256;
    record.Outcome = r.Code;
    record.Message = r.Message;
    record.SerialGiven = r.Job.SerialGiven;
    record.SerialUse = r.SerialUse;
    // Fields are taken from the worker's JSON only when present with the expected type; a result
    // built in Report has none of them, so SerialRead, SerialBefore and IdRead stay empty and
    // FirmwareUpdated stays -1.
    if (r.Json.contains("serial") && r.Json["serial"].is_string())
        record.SerialRead = QString::fromStdString(r.Json["serial"].get<std::string>());
    record.Seconds = r.Seconds;
    record.Station = station.isEmpty() ? record.Host : station;
    record.Operator = LoginName();
    // Back-dated from the record's time by the run's length: a 12.5 s run gives Time minus 12500
    // ms.
    record.Started = record.Time.addMSecs(-qint64(r.Seconds * 1000));
    if (r.Json.contains("serial_before") && r.Json["serial_before"].is_string())
        record.SerialBefore = QString::fromStdString(r.Json["serial_before"].get<std::string>());
    if (r.Json.contains("id_before") && r.Json["id_before"].is_string())
        record.IdRead = QString::fromStdString(r.Json["id_before"].get<std::string>());
    if (r.Json.contains("firmware_updated") && r.Json["firmware_updated"].is_boolean())
        record.FirmwareUpdated = r.Json["firmware_updated"].get<bool>() ? 1 : 0;
    record.ImageVersion = image.Version;
    record.ImageType = image.Type;
    return record;
}

// The line of a result that no worker wrote (--log); a failure to write it is added to the message.
void AppendLogLine(const TLineOptions &o, const TLineImage &image, TLineResult &r)
{
    // r is taken by reference, so a log failure added here reaches the result that Finished later
    // reports.
    const QString problem = AppendProductionRecord(o.Log, RecordOf(r, image, o.Station));
    if (!problem.isEmpty())
        r.Message += QStringLiteral("; ") + problem;
}

TLineWorkers::TLineWorkers(const TLineOptions &o, TLineProgress &progress, TLineImage image)
        : FOptions(o), FProgress(progress), FImage(std::move(image))
{}

TLineWorkers::~TLineWorkers()
{
    // Only reached with workers left when the parent itself fails: they end with it.
    for (auto &w : FWorkers) {
        // Disconnecting first keeps the finish of the process killed below from calling Report on
        // a worker being destroyed.
        QObject::disconnect(w->Process, nullptr, nullptr, nullptr);
        if (w->Process->state() != QProcess::NotRunning) {
            w->Process->kill();
            // Waits at most 5 s for each killed process before deleting it.
            w->Process->waitForFinished(5000);
        }
        delete w->Process;
    }
    // The processes of reported workers whose deletion waits for an event loop that has ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Report erases a worker through Drop before calling Finished, so this counts only workers whose
// result is still to come.
int TLineWorkers::Running() const { return int(FWorkers.size()); }

bool TLineWorkers::RunningOn(int number) const
{
    // A worker already marked Reported but not yet dropped counts as free.
    for (const auto &w : FWorkers)
        if (w->Job.Number == number && !w->Reported)
            return true;
    return false;
}

void TLineWorkers::Start(const TLineJob &job)
{
    auto w = std::make_unique<TWorker>();
    w->Job = job;
    w->Process = new QProcess;
    // A job with a serial number adds --write-serial and --serial. The timing always goes out,
    // since LineTiming never returns an empty list; station, language and log go out only when
    // set.
    QStringList args{QStringLiteral("update"),
                     QStringLiteral("--worker"),
                     QStringLiteral("--json"),
                     QStringLiteral("--port"),
                     job.Port,
                     QStringLiteral("--file"),
                     FOptions.File};
    if (!job.SerialGiven.isEmpty())
        args << QStringLiteral("--write-serial") << QStringLiteral("--serial") << job.SerialGiven;
    const auto pass = [&](const char *name, const QString &value) {
        if (!value.isEmpty())
            args << QLatin1String(name) << value;
    };
    pass("--timing", LineTiming(FOptions.Timing));
    pass("--station", FOptions.Station);
    pass("--lang", FOptions.Language);
    pass("--log", FOptions.Log);
    if (FOptions.AnyImage)
        args << QStringLiteral("--any-image");
    if (FOptions.Debug)
        args << QStringLiteral("--debug");
    // The worker names the port as this process does, also a device path's number of this run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Appends number=device to any inherited list, separated by ';': job 33 on /dev/ttyUSB0 with
    // an inherited "A" gives "A;33=/dev/ttyUSB0".
    if (!job.Device.isEmpty()) {
        const QString entry = QStringLiteral("%1=%2").arg(job.Number).arg(job.Device);
        const QString mapped = env.value(QStringLiteral("FLASHWRIGHT_PORTS"));
        env.insert(QStringLiteral("FLASHWRIGHT_PORTS"),
                   mapped.isEmpty() ? entry : mapped + QLatin1Char(';') + entry);
    }
    env.insert(QLatin1String(WorkerParentVariable), QString::number(CurrentProcessId()));
    w->Process->setProcessEnvironment(env);
    // The raw pointer is taken before the unique_ptr moves into FWorkers; the TWorker itself keeps
    // its address, so the lambdas may hold it.
    TWorker *worker = w.get();
    QObject::connect(w->Process, &QProcess::readyReadStandardError, [this, worker] {
        // The error stream arrives in arbitrary chunks: bytes are buffered and only whole lines
        // are passed on, so a trailing partial line waits for the next chunk. Blank lines are
        // dropped.
        worker->ErrBuffer += worker->Process->readAllStandardError();
        qsizetype end;
        while ((end = worker->ErrBuffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(worker->ErrBuffer.left(end)).trimmed();
            worker->ErrBuffer.remove(0, end + 1);
            if (!line.isEmpty())
                FProgress.WorkerLine(worker->Job.Port, line);
        }
    });
    // Both this and a FailedToStart error lead to Report; its Reported flag keeps a second call
    // from reporting the worker again.
    QObject::connect(w->Process, &QProcess::finished, [this, worker] { Report(*worker); });
    QObject::connect(w->Process, &QProcess::errorOccurred, [this, worker](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            Report(*worker);
    });
    // Everything Report needs is in place before start() is called: the progress entry, the clock
    // and the entry in FWorkers.
    FProgress.Add(job.Port);
    w->Clock.start();
    FWorkers.push_back(std::move(w));
    worker->Process->start(QCoreApplication::applicationFilePath(), args);
}

void TLineWorkers::Signal(int sig)
{
    // Set before forwarding, so that a worker dying of this signal is counted as cancelled in
    // Report.
    FSignal = sig;
    for (const auto &w : FWorkers)
        if (w->Process->state() == QProcess::Running)
            // A worker that ended meanwhile is reported by its own finish.
            SendSignal(w->Process->processId(), sig);
}

void TLineWorkers::Report(TWorker &w)
{
    if (w.Reported)
        return;
    w.Reported = true;
    TLineResult r;
    r.Job = w.Job;
    r.Seconds = w.Clock.elapsed() / 1000.0;
    // Only the last line of the trimmed output is parsed: "text\n{...}" gives "{...}". With no
    // line end, lastIndexOf gives -1, so mid(0) takes the whole output.
    const QByteArray out = w.Process->readAllStandardOutput().trimmed();
    const QByteArray lastLine = out.mid(out.lastIndexOf('\n') + 1);
    // Parsing without exceptions: text that is not JSON gives a discarded value, not an object,
    // and falls to the no-result branch.
    nlohmann::json j = nlohmann::json::parse(lastLine.toStdString(), nullptr, false);
    const bool crashed =
        w.Process->exitStatus() != QProcess::NormalExit || w.Process->error() == QProcess::FailedToStart;
    // A result counts only from a normal exit with an object holding "ok". A clean exit with other
    // output goes to the else branch as "worker-failed", with its exit status in the message.
    if (!crashed && j.is_object() && j.contains("ok")) {
        r.Ok = j.value("ok", false);
        r.Cancelled = j.value("cancelled", false);
        r.Code = r.Ok ? QString::fromLatin1(ProductionOutcomeOk)
                      : QString::fromStdString(j.value("error", std::string("failed")));
        r.Message = QString::fromStdString(j.value("message", std::string()));
        // SerialUse is read from the JSON only when a serial number was given; otherwise it stays
        // None.
        if (!w.Job.SerialGiven.isEmpty())
            r.SerialUse = WorkerSerialUse(j);
    } else {
        // Ended without a result: what it did with its serial number cannot be known.
        r.Cancelled = FSignal != 0 && crashed;
        r.Code = r.Cancelled ? FailureCode(TFailureKind::Cancelled) : QStringLiteral("worker-failed");
        r.Message = w.Process->error() == QProcess::FailedToStart
                        ? QStringLiteral("The worker for %1 did not start: %2")
                              .arg(w.Job.Port, w.Process->errorString())
                    : crashed ? QStringLiteral("The worker for %1 ended without a result (%2)")
                                    .arg(w.Job.Port, w.Process->errorString())
                              : QStringLiteral("The worker for %1 ended with status %2 without a result")
                                    .arg(w.Job.Port)
                                    .arg(w.Process->exitCode());
        r.SerialUse = w.Job.SerialGiven.isEmpty() ? TSerialUse::None : TSerialUse::Unknown;
        // Replaces whatever was parsed, so every reported JSON carries ok, cancelled, error and
        // message.
        j = nlohmann::json{{"ok", false},
                           {"cancelled", r.Cancelled},
                           {"error", r.Code.toStdString()},
                           {"message", r.Message.toStdString()}};
        // Only this branch writes the log line; a worker that produced a result has appended its
        // own.
        if (!FOptions.Log.isEmpty())
            AppendLogLine(FOptions, FImage, r);
    }
    j["port"] = w.Job.Port.toStdString();
    j["device"] = w.Job.Device.toStdString();
    if (!w.Job.SerialGiven.isEmpty())
        j["serial_given"] = w.Job.SerialGiven.toStdString();
    // Rounded to tenths: 12.34 s gives qRound(123.4) = 123, so 12.3.
    j["seconds"] = double(qRound(r.Seconds * 10)) / 10;
    r.Json = j;
    // Progress and the worker list are cleared before Finished, so a callback that starts a new
    // job on the same port finds RunningOn false.
    FProgress.Remove(w.Job.Port);
    // w is destroyed here; r holds copies, so nothing after this line reads w.
    Drop(w);
    if (Finished)
        Finished(r);
}

void TLineWorkers::Drop(TWorker &w)
{
    // Called from the process's own signal: the process object goes once that has returned.
    QObject::disconnect(w.Process, nullptr, nullptr, nullptr);
    w.Process->deleteLater();
    // Erasing the unique_ptr destroys the TWorker; its process object lives on until deleteLater
    // runs.
    const auto it = std::find_if(FWorkers.begin(), FWorkers.end(), [&w](const auto &p) { return p.get() == &w; });
    if (it != FWorkers.end())
        FWorkers.erase(it);
}

} // namespace flashwright
