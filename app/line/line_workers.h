#pragma once
// The workers of a line run: one child process per sensor running this program's single-port
// update ("update --worker --json --port COMn ..."), with the port named as this process names
// it (a device path's number through FLASHWRIGHT_PORTS) and this process's ID in
// WorkerParentVariable. A worker's error stream feeds the progress (line_report.h); its last
// output line is its JSON result, read back when it ends. A worker that ends without a result
// (crashed, killed, not started) is reported as failed, or as cancelled when a signal was passed
// on to it, and its line is written to the production log here.
//
// Main thread only: the workers are QProcess objects served by the caller's event loop.
// TLineWorkers owns the processes; a worker is dropped once its result was reported (its process
// object goes when the event loop is back), so a station that runs all day keeps only the
// workers that run. A worker still running when TLineWorkers is destroyed (only when the parent
// itself fails) is killed and awaited, without a result. The options and the progress are the
// caller's and outlive it. Nothing raises: every failure is a worker's result.

#include "app/line/line_run_options.h"
#include "app/line/production_log.h"
#include "app/sensor/operation_outcome.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace flashwright {

class TLineProgress;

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

// The facts of the image that every worker sends, checked once before any worker starts.
struct TLineImage {
    QString Name;
    QString Sha256;
    QString Version; // the application's ("1.2.0.3"); empty without one
    QString Type;    // "plain", ...
};

// The production record of a result: a worker's, or that of a sensor refused before its worker
// started.
TProductionRecord RecordOf(const TLineResult &r, const TLineImage &image, const QString &station);
// The line of a result that no worker wrote (--log); a failure to write it is added to the message.
void AppendLogLine(const TLineOptions &o, const TLineImage &image, TLineResult &r);

class TLineWorkers {
public:
    TLineWorkers(const TLineOptions &o, TLineProgress &progress, TLineImage image);
    ~TLineWorkers();
    TLineWorkers(const TLineWorkers &) = delete;
    TLineWorkers &operator=(const TLineWorkers &) = delete;

    // Called once for each worker's result, when it ended.
    std::function<void(const TLineResult &)> Finished;

    // The workers that still run or whose result has not been reported.
    int Running() const;
    // Whether a worker for the port of that number has not reported yet.
    bool RunningOn(int number) const;

    void Start(const TLineJob &job);
    // Passes a signal on to every worker that still runs.
    void Signal(int sig);

private:
    struct TWorker {
        TLineJob Job;
        QProcess *Process = nullptr; // deleted later once reported (it may be in its own signal)
        QByteArray ErrBuffer;
        QElapsedTimer Clock;
        bool Reported = false;
    };

    void Report(TWorker &w);
    void Drop(TWorker &w);

    const TLineOptions &FOptions;
    TLineProgress &FProgress;
    TLineImage FImage;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    int FSignal = 0;
};

} // namespace flashwright
