#include "app/line/line_run.h"

#include "app/sensor/device_texts.h"
#include "app/image/firmware_image.h"
#include "app/image/gbl_image.h"
#include "app/line/line_books.h"
#include "app/line/line_files.h"
#include "app/sensor/operation_outcome.h"
#include "app/line/production_log.h"
#include "app/line/serial_counter.h"
#include "comm/hotplug_watcher.h"
#include "comm/port_map.h"
#include "comm/serial_device_list.h"
#include "services/interrupt_signals.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace kiv;

namespace flashwright {

QStringList ConsecutiveSerials(const QString &first, int count, QString &problem)
{
    const int counterDigits = SerialCounterLength;
    const QString yymm = first.left(first.size() - counterDigits);
    const int start = first.right(counterDigits).toInt();
    const int last = start + count - 1;
    if (last > 9999) {
        problem = QStringLiteral("the %1 numbers from %2 on pass %3 (the counter behind %4 ends at 9999)")
                      .arg(count)
                      .arg(first, yymm + QStringLiteral("9999"), yymm);
        return {};
    }
    QStringList numbers;
    for (int c = start; c <= last; ++c)
        numbers << yymm + QStringLiteral("%1").arg(c, counterDigits, 10, QLatin1Char('0'));
    return numbers;
}

namespace {

// One sensor's job and what became of it.
struct TLineJob {
    QString Port;   // "COM33"
    int Number = 0; // 33
    QString Device;
    QString SerialGiven;
};

struct TLineResult {
    TLineJob Job;
    nlohmann::json Json; // the worker's result (plus "port", "serial_given", "seconds")
    bool Ok = false;
    bool Cancelled = false;
    QString Code; // "ok" or the failure's code
    QString Message;
    double Seconds = 0;
    TSerialUse SerialUse = TSerialUse::None;
};

// The progress of the running workers on the error stream: on a terminal one line per worker,
// drawn again in place; otherwise the workers' own lines with the port in front, a percentage at
// every tenth reached and at every change of phase.
class TLineProgress {
public:
    explicit TLineProgress(FILE *err) : FErr(err), FTty(isatty(fileno(err))) {}
    bool Tty() const { return FTty; }

    void Add(const QString &port)
    {
        FOrder << port;
        FText[port] = QStringLiteral("starting");
        Draw();
    }
    void Remove(const QString &port)
    {
        FOrder.removeAll(port);
        FText.remove(port);
        FPhase.remove(port);
        FTenth.remove(port);
        Draw();
    }
    // A line the worker printed on its error stream.
    void WorkerLine(const QString &port, const QString &line)
    {
        static const QRegularExpression percent(QStringLiteral("^(.*): ([0-9]+)% "));
        if (FTty) {
            if (line.contains(QLatin1String("warning:"))) {
                Above(port + QStringLiteral(": ") + line);
                return;
            }
            FText[port] = line;
            Draw();
            return;
        }
        // The phase is the process box's title, in front of its status.
        const QRegularExpressionMatch m = percent.match(line);
        const QString phase = m.hasMatch() ? m.captured(1) : line.section(QLatin1String(": "), 0, 0);
        const int tenth = m.hasMatch() ? m.captured(2).toInt() / 10 : -1;
        if (FPhase.contains(port) && FPhase[port] == phase && tenth <= FTenth.value(port, -1))
            return;
        FPhase[port] = phase;
        FTenth[port] = tenth;
        PrintLine(FErr, port + QStringLiteral(": ") + line);
    }
    // A line printed above the live lines (or simply printed without a terminal).
    void Above(const QString &line, FILE *to = nullptr)
    {
        Clear();
        PrintLine(to ? to : FErr, line);
        Draw();
    }
    void Clear()
    {
        if (FTty && FDrawn > 0) {
            std::fprintf(FErr, "\033[%dA\r\033[J", FDrawn);
            std::fflush(FErr);
        }
        FDrawn = 0;
    }
    void Bell(int times)
    {
        if (!FTty)
            return;
        for (int i = 0; i < times; ++i)
            std::fputc('\a', FErr);
        std::fflush(FErr);
    }

private:
    void Draw()
    {
        if (!FTty)
            return;
        Clear();
        for (const QString &port : FOrder)
            std::fprintf(FErr, "\r\033[K%s  %s\n", port.toUtf8().constData(),
                         FText[port].toUtf8().constData());
        FDrawn = int(FOrder.size());
        std::fflush(FErr);
    }

    FILE *FErr;
    bool FTty;
    QStringList FOrder;
    QMap<QString, QString> FText, FPhase;
    QMap<QString, int> FTenth;
    int FDrawn = 0;
};

// The facts of the image that every worker sends, checked once before any worker starts.
struct TLineImage {
    QString Name;
    QString Sha256;
    QString Version; // the application's ("1.2.0.3"); empty without one
    QString Type;    // "plain", ...
};

// Reads and checks the image as the single-port update does; the failure's result when it is
// refused (nothing is touched then).
bool CheckLineImage(const TLineOptions &o, TLineImage &facts, QString &code, QString &message)
{
    const QByteArray name = o.FileBytes.isEmpty() ? QFile::encodeName(o.File) : o.FileBytes;
    TFirmwareImage image;
    message = ReadFirmwareImage(name, image);
    if (!message.isEmpty()) {
        code = FailureCode(TFailureKind::ImageRejected);
        return false;
    }
    const TGblImage g = CheckGblImage(image.Data);
    if (!g.Sound() && (g.IsGbl() || !o.AnyImage)) {
        code = FailureCode(g.IsGbl() ? TFailureKind::ImageDamaged : TFailureKind::ImageNotGbl);
        message = GblFaultText(g, image.DisplayName);
        return false;
    }
    facts.Name = image.DisplayName;
    facts.Version = g.HasApplication ? GblVersionDots(g.ApplicationVersion) : QString();
    facts.Type = g.IsGbl() ? GblImageTypeText(g.ImageType) : QString();
    facts.Sha256 =
        QString::fromLatin1(QCryptographicHash::hash(image.Data, QCryptographicHash::Sha256).toHex());
    return true;
}

// The workers: one child process per sensor.
// The production record of a result: a worker's, or that of a sensor refused before its worker
// started.
TProductionRecord RecordOf(const TLineResult &r, const TLineImage &image, const QString &station)
{
    TProductionRecord record;
    record.Time = QDateTime::currentDateTimeUtc();
    record.Host = StationHostName();
    record.Port = r.Job.Port;
    record.Device = r.Job.Device;
    record.ById = r.Job.Device.isEmpty() ? QString() : ByIdLinkOf(r.Job.Device, {});
    record.Image = image.Name;
    record.ImageSha256 = image.Sha256;
    record.Outcome = r.Code;
    record.Message = r.Message;
    record.SerialGiven = r.Job.SerialGiven;
    record.SerialUse = r.SerialUse;
    if (r.Json.contains("serial") && r.Json["serial"].is_string())
        record.SerialRead = QString::fromStdString(r.Json["serial"].get<std::string>());
    record.Seconds = r.Seconds;
    record.Station = station.isEmpty() ? record.Host : station;
    record.Operator = LoginName();
    record.Started = record.Time.addMSecs(-qint64(r.Seconds * 1000));
    if (r.Json.contains("serial_before") && r.Json["serial_before"].is_string())
        record.SerialBefore = QString::fromStdString(r.Json["serial_before"].get<std::string>());
    if (r.Json.contains("firmware_updated") && r.Json["firmware_updated"].is_boolean())
        record.FirmwareUpdated = r.Json["firmware_updated"].get<bool>() ? 1 : 0;
    record.ImageVersion = image.Version;
    record.ImageType = image.Type;
    return record;
}

// The line of a result that no worker wrote (--log); a failure to write it is added to the message.
void AppendLogLine(const TLineOptions &o, const TLineImage &image, TLineResult &r)
{
    const QString problem = AppendProductionRecord(o.Log, RecordOf(r, image, o.Station));
    if (!problem.isEmpty())
        r.Message += QStringLiteral("; ") + problem;
}

class TLineWorkers {
public:
    TLineWorkers(const TLineOptions &o, TLineProgress &progress, TLineImage image)
            : FOptions(o), FProgress(progress), FImage(std::move(image))
    {}
    ~TLineWorkers()
    {
        // Only reached with workers left when the parent itself fails: they end with it.
        for (auto &w : FWorkers)
            if (w->Process.state() != QProcess::NotRunning) {
                w->Process.kill();
                w->Process.waitForFinished(5000);
            }
    }
    TLineWorkers(const TLineWorkers &) = delete;
    TLineWorkers &operator=(const TLineWorkers &) = delete;

    std::function<void(const TLineResult &)> Finished;

    int Running() const
    {
        int n = 0;
        for (const auto &w : FWorkers)
            n += w->Process.state() != QProcess::NotRunning || !w->Reported;
        return n;
    }
    bool RunningOn(int number) const
    {
        for (const auto &w : FWorkers)
            if (w->Job.Number == number && !w->Reported)
                return true;
        return false;
    }

    void Start(const TLineJob &job)
    {
        auto w = std::make_unique<TWorker>();
        w->Job = job;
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
        pass("--timing", FOptions.Timing);
        pass("--station", FOptions.Station);
        pass("--lang", FOptions.Language);
        pass("--log", FOptions.Log);
        if (FOptions.AnyImage)
            args << QStringLiteral("--any-image");
        if (FOptions.Debug)
            args << QStringLiteral("--debug");
        // The worker names the port as this process does, also a device path's number of this run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!job.Device.isEmpty()) {
            const QString entry = QStringLiteral("%1=%2").arg(job.Number).arg(job.Device);
            const QString mapped = env.value(QStringLiteral("FLASHWRIGHT_PORTS"));
            env.insert(QStringLiteral("FLASHWRIGHT_PORTS"),
                       mapped.isEmpty() ? entry : mapped + QLatin1Char(';') + entry);
        }
        env.insert(QLatin1String(WorkerParentVariable), QString::number(CurrentProcessId()));
        w->Process.setProcessEnvironment(env);
        TWorker *worker = w.get();
        QObject::connect(&w->Process, &QProcess::readyReadStandardError, [this, worker] {
            worker->ErrBuffer += worker->Process.readAllStandardError();
            qsizetype end;
            while ((end = worker->ErrBuffer.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(worker->ErrBuffer.left(end)).trimmed();
                worker->ErrBuffer.remove(0, end + 1);
                if (!line.isEmpty())
                    FProgress.WorkerLine(worker->Job.Port, line);
            }
        });
        QObject::connect(&w->Process, &QProcess::finished, [this, worker] { Report(*worker); });
        QObject::connect(&w->Process, &QProcess::errorOccurred, [this, worker](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                Report(*worker);
        });
        FProgress.Add(job.Port);
        w->Clock.start();
        FWorkers.push_back(std::move(w));
        worker->Process.start(QCoreApplication::applicationFilePath(), args);
    }

    // Forwards a signal to every worker that still runs.
    void Signal(int sig)
    {
        FSignal = sig;
        for (const auto &w : FWorkers)
            if (w->Process.state() == QProcess::Running)
                // A worker that ended meanwhile is reported by its own finish.
                SendSignal(w->Process.processId(), sig);
    }

private:
    struct TWorker {
        TLineJob Job;
        QProcess Process;
        QByteArray ErrBuffer;
        QElapsedTimer Clock;
        bool Reported = false;
    };

    void Report(TWorker &w)
    {
        if (w.Reported)
            return;
        w.Reported = true;
        TLineResult r;
        r.Job = w.Job;
        r.Seconds = w.Clock.elapsed() / 1000.0;
        const QByteArray out = w.Process.readAllStandardOutput().trimmed();
        const QByteArray lastLine = out.mid(out.lastIndexOf('\n') + 1);
        nlohmann::json j = nlohmann::json::parse(lastLine.toStdString(), nullptr, false);
        const bool crashed =
            w.Process.exitStatus() != QProcess::NormalExit || w.Process.error() == QProcess::FailedToStart;
        if (!crashed && j.is_object() && j.contains("ok")) {
            r.Ok = j.value("ok", false);
            r.Cancelled = j.value("cancelled", false);
            r.Code = r.Ok ? QString::fromLatin1(ProductionOutcomeOk)
                          : QString::fromStdString(j.value("error", std::string("failed")));
            r.Message = QString::fromStdString(j.value("message", std::string()));
            if (!w.Job.SerialGiven.isEmpty())
                r.SerialUse = WorkerSerialUse(j);
        } else {
            // Ended without a result: what it did with its serial number cannot be known.
            r.Cancelled = FSignal != 0 && crashed;
            r.Code = r.Cancelled ? FailureCode(TFailureKind::Cancelled) : QStringLiteral("worker-failed");
            r.Message = w.Process.error() == QProcess::FailedToStart
                            ? QStringLiteral("The worker for %1 did not start: %2")
                                  .arg(w.Job.Port, w.Process.errorString())
                        : crashed ? QStringLiteral("The worker for %1 ended without a result (%2)")
                                        .arg(w.Job.Port, w.Process.errorString())
                                  : QStringLiteral("The worker for %1 ended with status %2 without a result")
                                        .arg(w.Job.Port)
                                        .arg(w.Process.exitCode());
            r.SerialUse = w.Job.SerialGiven.isEmpty() ? TSerialUse::None : TSerialUse::Unknown;
            j = nlohmann::json{{"ok", false},
                               {"cancelled", r.Cancelled},
                               {"error", r.Code.toStdString()},
                               {"message", r.Message.toStdString()}};
            if (!FOptions.Log.isEmpty())
                AppendLogLine(FOptions, FImage, r);
        }
        j["port"] = w.Job.Port.toStdString();
        j["device"] = w.Job.Device.toStdString();
        if (!w.Job.SerialGiven.isEmpty())
            j["serial_given"] = w.Job.SerialGiven.toStdString();
        j["seconds"] = double(qRound(r.Seconds * 10)) / 10;
        r.Json = j;
        FProgress.Remove(w.Job.Port);
        if (Finished)
            Finished(r);
    }

    const TLineOptions &FOptions;
    TLineProgress &FProgress;
    TLineImage FImage;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    int FSignal = 0;
};

// The end of a finished worker's number and its record in the books (counter file, database).
void Settle(TLineBooks &books, const TLineResult &r, const TLineImage &image, TLineProgress &progress,
            const QString &station)
{
    const TProductionRecord record = RecordOf(r, image, station);
    const QString warning = books.Settle(r.Job.SerialGiven, r.SerialUse, record);
    if (!warning.isEmpty())
        progress.Above(QStringLiteral("flashwright-cli: warning: ") + warning);
}

// A run refused before any port was touched: one JSON document with --json, else the cause.
void PrintRefusal(const TLineOptions &o, FILE *out, FILE *err, const QString &code, const QString &message)
{
    if (o.Json)
        PrintLine(out, QString::fromStdString(nlohmann::json{{"ok", false},
                                                             {"error", code.toStdString()},
                                                             {"message", message.toStdString()},
                                                             {"ports", nlohmann::json::array()}}
                                                  .dump()));
    else
        PrintLine(err, QStringLiteral("flashwright-cli: ") + message);
}

// Reaches the line database before anything is touched; false (and says why) when it cannot.
bool BooksOpen(TLineBooks &books, const TLineOptions &o, FILE *out, FILE *err)
{
    QStringList notes;
    const QString problem = books.Open(notes);
    for (const QString &note : notes)
        PrintLine(err, QStringLiteral("flashwright-cli: ") + note);
    if (problem.isEmpty())
        return true;
    PrintRefusal(o, out, err, QStringLiteral("line-database"), problem);
    return false;
}

QString Padded(const QString &text, int width) { return text.leftJustified(width); }

// The given number as the table shows it: with what became of it unless it is on the sensor.
QString SerialCell(const TLineResult &r)
{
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

// The table at the end: port, device, outcome, serial, seconds; the failures' causes below.
void PrintTable(FILE *f, const QList<TLineResult> &results)
{
    const QStringList head{QStringLiteral("Port"), QStringLiteral("Device"), QStringLiteral("Outcome"),
                           QStringLiteral("Serial"), QStringLiteral("Seconds")};
    QList<QStringList> rows;
    for (const TLineResult &r : results) {
        const QString serial = r.Job.SerialGiven.isEmpty() ? QStringLiteral("-") : SerialCell(r);
        rows << QStringList{r.Job.Port, r.Job.Device.isEmpty() ? QStringLiteral("-") : r.Job.Device, r.Code,
                            serial, QString::number(r.Seconds, 'f', 1)};
    }
    QList<int> width;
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
    for (const QStringList &row : rows)
        line(row);
    int failed = 0;
    for (const TLineResult &r : results)
        if (!r.Ok) {
            ++failed;
            PrintLine(f, r.Job.Port + QStringLiteral(": ") + r.Message);
        }
    PrintLine(f, QStringLiteral("%1 of %2 sensors updated, %3 failed.")
                     .arg(results.size() - failed)
                     .arg(results.size())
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
    return {{"ok", succeeded == results.size() && !results.isEmpty()},
            {"succeeded", succeeded},
            {"failed", results.size() - succeeded},
            {"ports", ports}};
}

int SignalStatus(int sig) { return sig == SIGTERM ? CliExitTerminated : CliExitInterrupted; }

// The port of a --port text as this process names it, with its device.
TLineJob JobOf(const QString &text)
{
    TLineJob job;
    job.Number = PortNumberFromText(text);
    job.Port = PortNameOf(job.Number);
    job.Device = CurrentPortMap().DevicePath(job.Number);
    return job;
}

// Refuses the image before anything is touched; prints the refusal as the run's result.
bool ImageAccepted(const TLineOptions &o, FILE *out, FILE *err, TLineImage &image)
{
    QString code, message;
    if (CheckLineImage(o, image, code, message))
        return true;
    PrintRefusal(o, out, err, code, message);
    return false;
}

} // namespace

int RunLineUpdate(const TLineOptions &o, FILE *out, FILE *err)
{
    TLineImage image;
    if (!ImageAccepted(o, out, err, image))
        return CliExitUsage;
    QList<TLineJob> jobs;
    for (const QString &p : o.Ports)
        jobs << JobOf(p);
    TLineBooks books(o);
    if (!BooksOpen(books, o, out, err))
        return CliExitFailed;
    if (o.WriteSerial) {
        QStringList numbers, notes;
        const QString problem = books.Reserve(int(jobs.size()), numbers, notes);
        for (const QString &note : notes)
            PrintLine(err, QStringLiteral("flashwright-cli: warning: ") + note);
        if (!problem.isEmpty()) {
            PrintRefusal(o, out, err, QStringLiteral("no-serial-number"), problem);
            return CliExitFailed;
        }
        for (qsizetype i = 0; i < jobs.size(); ++i)
            jobs[i].SerialGiven = numbers[i];
    }

    TLineProgress progress(err);
    TInterruptSignals caught; // the line's timer forwards a signal to the workers
    books.SetInterrupted([&caught] { return caught.Caught() != 0; });
    QList<TLineResult> results;
    QEventLoop loop;
    TLineWorkers workers(o, progress, image);
    workers.Finished = [&](const TLineResult &r) {
        Settle(books, r, image, progress, o.Station);
        results << r;
        if (workers.Running() == 0)
            loop.quit();
    };
    for (const TLineJob &job : jobs)
        workers.Start(job);
    QTimer poll;
    int forwarded = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (caught.Caught() != 0 && forwarded != caught.Caught()) {
            forwarded = caught.Caught();
            workers.Signal(forwarded);
        }
    });
    poll.start(20);
    if (workers.Running() > 0)
        loop.exec();
    progress.Clear();

    // The results in the order of the ports given.
    QList<TLineResult> ordered;
    for (const TLineJob &job : jobs)
        for (const TLineResult &r : results)
            if (r.Job.Port == job.Port)
                ordered << r;
    if (o.Json)
        PrintLine(out, QString::fromStdString(LineDocument(ordered).dump()));
    else
        PrintTable(out, ordered);
    // The status says what the results say: a signal that came once every port had finished
    // cancelled nothing.
    bool failed = false, cancelled = false;
    for (const TLineResult &r : ordered) {
        failed = failed || !r.Ok;
        cancelled = cancelled || r.Cancelled;
    }
    if (cancelled && caught.Caught() != 0)
        return SignalStatus(caught.Caught());
    return failed ? CliExitFailed : CliExitDone;
}

namespace {

// The serial ports present now, by number, with their devices: the system's serial devices and
// the mapped ports whose device exists.
QMap<int, QString> PresentPorts()
{
    QMap<int, QString> ports;
    const std::optional<TSerialDeviceRecords> devices = ListSerialDevices();
    if (devices)
        for (const TSerialDeviceRecord &d : *devices) {
            const int number = d.Com > 0 ? d.Com : AdHocPortNumber(d.Device);
            if (number > 0)
                ports.insert(number, d.Device);
        }
    const TPortMap map = CurrentPortMap();
    for (auto it = map.Extras().cbegin(); it != map.Extras().cend(); ++it)
        if (SerialDeviceExists(it.value()))
            ports.insert(it.key(), it.value());
    return ports;
}

QString StationLine(const TLineResult &r)
{
    QString line = r.Job.Port +
                   (r.Job.Device.isEmpty() ? QString() : QStringLiteral(" (") + r.Job.Device + u')') +
                   QStringLiteral(": ") + (r.Ok ? QStringLiteral("done") : QStringLiteral("FAILED"));
    if (r.SerialUse == TSerialUse::Used || r.SerialUse == TSerialUse::Unknown)
        line += QStringLiteral(", serial ") + SerialCell(r);
    line += QStringLiteral(", %1 s").arg(r.Seconds, 0, 'f', 1);
    if (!r.Ok)
        line += QStringLiteral(": ") + r.Message;
    return line;
}

} // namespace

int RunStation(const TLineOptions &o, FILE *out, FILE *err)
{
    TLineImage image;
    if (!ImageAccepted(o, out, err, image))
        return CliExitUsage;
    TLineBooks books(o);
    if (!BooksOpen(books, o, out, err))
        return CliExitFailed;
    TLineProgress progress(err);
    TInterruptSignals caught; // the line's timer forwards a signal to the workers
    books.SetInterrupted([&caught] { return caught.Caught() != 0; });
    QList<TLineResult> results;
    QEventLoop loop;
    TLineWorkers workers(o, progress, image);
    bool ending = false;
    workers.Finished = [&](const TLineResult &r) {
        Settle(books, r, image, progress, o.Station);
        results << r;
        if (o.Json)
            progress.Above(QString::fromStdString(r.Json.dump()), out);
        else
            progress.Above(StationLine(r), out);
        progress.Bell(r.Ok ? 1 : 3);
        if (ending && workers.Running() == 0)
            loop.quit();
    };

    // A port counts as arrived when a scan finds it and the one before did not. A port that
    // arrives while its last worker still runs waits until that worker ended.
    QMap<int, QString> known = PresentPorts();
    if (o.IncludePresent)
        known.clear();
    else if (!known.isEmpty()) {
        QStringList names;
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            names << PortNameOf(it.key());
        progress.Above(QStringLiteral("Present now and left alone: ") + names.join(QStringLiteral(", ")));
    }
    QList<int> waiting;
    const auto start = [&](int number, const QString &device) {
        TLineJob job;
        job.Number = number;
        job.Port = PortNameOf(number);
        job.Device = device;
        progress.Above(QStringLiteral("%1 (%2) arrived").arg(job.Port, device));
        if (o.WriteSerial) {
            QStringList numbers, notes;
            const QString problem = books.Reserve(1, numbers, notes);
            for (const QString &note : notes)
                progress.Above(QStringLiteral("flashwright-cli: warning: ") + note);
            if (!problem.isEmpty()) {
                // Not touched: without a number the sensor would leave the line unnumbered.
                TLineResult r;
                r.Job = job;
                r.Code = QStringLiteral("no-serial-number");
                r.Message = problem;
                r.Json = nlohmann::json{{"ok", false},
                                        {"error", r.Code.toStdString()},
                                        {"message", problem.toStdString()},
                                        {"port", job.Port.toStdString()},
                                        {"device", device.toStdString()}};
                if (!o.Log.isEmpty())
                    AppendLogLine(o, image, r);
                workers.Finished(r);
                return;
            }
            job.SerialGiven = numbers.value(0);
        }
        workers.Start(job);
    };
    // A scan that waits for the line database serves events meanwhile: the next scan waits for it.
    bool scanning = false;
    const auto scan = [&] {
        if (ending || scanning)
            return;
        scanning = true;
        const auto done = qScopeGuard([&] { scanning = false; });
        const QMap<int, QString> now = PresentPorts();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!known.contains(it.key())) {
                if (workers.RunningOn(it.key()))
                    waiting << it.key();
                else
                    start(it.key(), it.value());
            }
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            if (!now.contains(it.key()))
                progress.Above(QStringLiteral("%1 (%2) left").arg(PortNameOf(it.key()), it.value()));
        for (qsizetype i = 0; i < waiting.size();) {
            if (!workers.RunningOn(waiting[i]) && now.contains(waiting[i])) {
                start(waiting[i], now.value(waiting[i]));
                waiting.removeAt(i);
            } else {
                ++i;
            }
        }
        known = now;
    };
    TSerialHotplugWatcher watcher;
    QObject::connect(&watcher, &TSerialHotplugWatcher::PortArrived, scan);
    QObject::connect(&watcher, &TSerialHotplugWatcher::PortRemoved, scan);
    QTimer rescan;
    QObject::connect(&rescan, &QTimer::timeout, scan);
    rescan.start(StationScanIntervalMs);
    QTimer poll;
    int forwarded = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (caught.Caught() == 0 || forwarded == caught.Caught())
            return;
        forwarded = caught.Caught();
        ending = true;
        workers.Signal(forwarded);
        if (workers.Running() == 0)
            loop.quit();
    });
    poll.start(20);
    progress.Above(QStringLiteral("Station: waiting for sensors on %1 (Ctrl+C ends)").arg(image.Name));
    QTimer::singleShot(0, scan);
    loop.exec();
    progress.Clear();
    if (!results.isEmpty())
        PrintTable(o.Json ? err : out, results);
    return SignalStatus(caught.Caught());
}

} // namespace flashwright
